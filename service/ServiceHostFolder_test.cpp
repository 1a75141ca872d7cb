// The service on a data folder of its own, as an operator runs it: the
// gateway's key is the folder's (so a restart keeps every client's
// credentials), it does not start without its compiled-in limits, and it
// says how many stored files that records name the folder lost. Real
// sockets and threads.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/FileUtil.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "service/ConfigRoutes.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace service_host_folder_test {

namespace fs = std::filesystem;

class ServiceHostFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / "parlix-host-folder-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(root_.data()));
    dir_ = root_ + "/data";
  }
  void TearDown() override {
    setShippedDefaultsTextForTesting(std::nullopt);
    base::file::remove(root_);
  }

  // A host on the folder with no world; its notes are kept in notes().
  std::unique_ptr<ServiceHost> start(ServiceHostOptions options = {}, base::Error* error = nullptr) {
    options.dataDir = dir_;
    options.note = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      notes_.push_back(line);
    };
    return ServiceHost::start(std::move(options), error);
  }
  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::string keyPath() const { return dir_ + "/" + std::string(kGatewayKeyFile); }

  std::string root_, dir_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

TEST_F(ServiceHostFolderTest, TheGatewaysKeyIsTheFoldersSoARestartKeepsItsClientsCredentials) {
  std::string publicKey, credential;
  {
    auto host = start();
    ASSERT_TRUE(host);
    publicKey = host->gateway().publicKeyPem();
    credential = CredentialCipher::encrypt("secret", publicKey).value_or("");
    ASSERT_FALSE(credential.empty());
  }
  ASSERT_TRUE(fs::exists(keyPath())) << "made on the first start";
  EXPECT_EQ(fs::status(keyPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  for (int restart = 0; restart < 2; ++restart) {
    auto host = start();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->gateway().publicKeyPem(), publicKey);
    EXPECT_EQ(host->gateway().decryptCredential(credential), "secret") << "a client's credential still opens";
  }

  // A key given overrides the folder's and leaves it as it is.
  const auto before = base::file::readString(keyPath());
  ServiceHostOptions given;
  given.gateway.privateKeyPem = test::suitePrivateKey();
  auto host = start(given);
  ASSERT_TRUE(host);
  EXPECT_NE(host->gateway().publicKeyPem(), publicKey);
  EXPECT_FALSE(host->gateway().decryptCredential(credential));
  EXPECT_EQ(base::file::readString(keyPath()), before);
}

// Never a new key in its stead: that would sign every client out.
TEST_F(ServiceHostFolderTest, AFolderKeyItCannotReadIsRefusedNamingItsPath) {
  ASSERT_TRUE(start());
  for (const std::string& damage : {std::string("-----BEGIN PRIVATE KEY-----\ngarbage\n"),
                                    std::string(65 * 1024, 'k')}) {
    SCOPED_TRACE(damage.size());
    base::file::writeAtomically(keyPath(), damage, nullptr, 0600);
    base::Error error;
    EXPECT_FALSE(start({}, &error));
    EXPECT_EQ(error.description.rfind(keyPath() + ": ", 0), 0u) << error.description;
    EXPECT_NE(error.description.find("not a private key"), std::string::npos) << error.description;
    EXPECT_NE(error.description.find("move it aside"), std::string::npos) << "the next step: " << error.description;
    if (damage.size() > 64 * 1024) EXPECT_NE(error.description.find("larger than"), std::string::npos) << "not read";
    EXPECT_EQ(base::file::readString(keyPath()), damage) << "left as it was found";
  }
}

TEST_F(ServiceHostFolderTest, WithoutItsDefaultsAndLimitsTheServiceDoesNotStart) {
  struct Case {
    const char* name;
    const char* defaults;
  };
  const Case cases[] = {
      {"not JSON", "{\"config\": {"},
      {"no limits", R"({"config": {"limits": {}}, "version": {}})"},
      {"no configuration", R"({"service_limits": {"field_bytes": {"uid": 64}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setShippedDefaultsTextForTesting(c.defaults);
    base::Error error;
    EXPECT_FALSE(start({}, &error));
    EXPECT_NE(error.description.find("defaults"), std::string::npos) << error.description;
  }
  setShippedDefaultsTextForTesting(std::nullopt);
  EXPECT_TRUE(start()) << "the compiled-in ones";
}

// A files folder emptied or half restored: the start counts what records
// name and the folder lacks, and says it once with the count.
TEST_F(ServiceHostFolderTest, StoredFilesThatRecordsNameButTheFolderLostAreCounted) {
  std::vector<std::string> files;
  {
    auto store = ServiceStore::open(dir_);
    ASSERT_TRUE(store);
    for (int i = 0; i < 5; ++i) {
      files.push_back(store->storeFile(base::dataFromString(test::pngHead()), "image/png", ServiceStore::FileKind::Avatar));
      store->putUser(std::to_string(20001 + i), {{"avatar", files.back()}});
    }
    // Named by nothing: not worth a word.
    fs::remove(dir_ + "/files/" + store->storeFile(base::Data{1, 2, 3}, "", ServiceStore::FileKind::Unknown));
  }
  auto waitForNotes = [&](size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (notes().size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return notes();
  };
  fs::remove(dir_ + "/files/" + files[1]);
  fs::remove(dir_ + "/files/" + files[3]);
  auto host = start();
  ASSERT_TRUE(host);
  const auto said = waitForNotes(1);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind(dir_ + "/files: 2 stored files", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("put back a copy"), std::string::npos) << "the next step: " << said[0];
  host->stop();
  EXPECT_EQ(notes().size(), 1u) << "said once";
}

}  // namespace service_host_folder_test
}  // namespace parlix::service
