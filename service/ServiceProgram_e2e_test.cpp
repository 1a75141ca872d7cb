// parlix-service as an operator starts it on a data folder: a folder it
// cannot use is one line on stderr naming the path (and for a damaged store
// the next step) and a non-zero exit, before anything listens; --reseed gives
// a folder that lost its store a new one whose ids go on above the old ones;
// a restart keeps its clients signed in; a kill that leaves a damaged
// journal is said and gives no id twice; files the folder lost are counted;
// and the program installed to a prefix runs from there alone. Real
// processes, each wait bounded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include "platform/base/FileUtil.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"
#include "service/StoreJournal.h"
#include "service/test/BlockingGatewayClient.h"
#include "testing/ChildProcess.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace service_program_e2e_test {

namespace fs = std::filesystem;

// The user a root test runs the service as, so a folder's modes bind it.
constexpr uid_t kNobody = 65534;

using Client = test::BlockingGatewayClient;

// Two demo accounts.
constexpr const char* kAnn = "13800000001";
constexpr const char* kAnnPassword = "demo-pass-1";
constexpr const char* kAnnUid = "20001";
constexpr const char* kBen = "13800000002";
constexpr const char* kBenPassword = "demo-pass-2";
constexpr const char* kBenUid = "20002";

// A signed-in client of the gateway on `port`: its password goes encrypted
// with the public key the service wrote, as a client's settings hold it.
std::unique_ptr<Client> signedIn(uint16_t port, const std::string& username, const std::string& password,
                                 const std::string& publicKey) {
  auto client = std::make_unique<Client>();
  if (!client->connect(port)) return nullptr;
  const auto credential = CredentialCipher::encrypt(password, publicKey);
  auto reply = client->roundTrip(Client::passwordHandshake(username, credential.value_or("")));
  EXPECT_TRUE(reply);
  if (!reply) return nullptr;
  EXPECT_EQ(reply->code(), kCodeAccepted) << username << ": " << reply->message();
  return reply->code() == kCodeAccepted ? std::move(client) : nullptr;
}

// Sends `text` from `from` to `to`; the message id the gateway confirmed it with.
std::string sendText(Client& client, const std::string& from, const std::string& to, const std::string& text) {
  wire::SyncReq req;
  req.set_folderid(from + "-conv-" + to);
  req.set_synckey("0");
  *req.add_clientchanges() = test::typedTextItem("c-" + text, text);
  wire::FenroPacket packet;
  packet.set_sort(2);
  packet.set_callbackid("07");
  packet.set_content(req.SerializeAsString());
  auto reply = client.roundTrip(packet);
  wire::SyncResp resp;
  if (!reply || reply->code() != kCodeAccepted || !resp.ParseFromString(reply->content()) ||
      resp.clientchanges_size() != 1) {
    return {};
  }
  return resp.clientchanges(0).content();
}

// The message ids of a folder, oldest first.
std::vector<std::string> messageIds(Client& client, const std::string& folderId) {
  auto reply = client.roundTrip(Client::syncRequest(folderId));
  wire::SyncResp resp;
  std::vector<std::string> ids;
  if (reply && reply->code() == kCodeAccepted && resp.ParseFromString(reply->content())) {
    for (const auto& item : resp.serverchanges()) ids.push_back(item.index());
  }
  return ids;
}

// Public: the case tables damage folders through it.
class ServiceProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / "parlix-service-program-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(root_.data()));
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    dir_ = root_ + "/data";
  }
  void TearDown() override {
    stop(SIGKILL);
    // A folder made read-only must be writable again to be removed.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    base::file::remove(root_);
  }

  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Starts the program on the folder; as `nobody` when `unprivileged` and the
  // test runs as root.
  void start(std::vector<std::string> extra = {}, bool unprivileged = false) {
    std::vector<std::string> args = {PARLIX_SERVICE_PROGRAM, "--data", dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    run(std::move(args), unprivileged);
  }
  // Runs `args` (a program and its arguments) with stdout and stderr in the
  // test's folder, from the folder "/" (nothing relative to find there).
  void run(std::vector<std::string> args, bool unprivileged = false) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = ::open((root_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((root_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const bool dropRoot = unprivileged && ::geteuid() == 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (dropRoot && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
      if (::chdir("/") != 0) ::_exit(125);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    ASSERT_GT(pid_, 0);
  }

  // The exit status, or nothing when it still runs after `seconds`.
  std::optional<int> waitExit(double seconds) { return parlix::test::waitExit(pid_, seconds); }
  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string output(const char* name) const { return base::file::readString(root_ + "/" + name).value_or(""); }
  // Waits until the program says its last part listens.
  bool waitListening(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output("stdout").find("statistics listening on") != std::string::npos) return true;
      if (waitExit(0)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The port a part printed it listens on ("gateway", "api"); 0 when none.
  uint16_t listeningPort(const std::string& part) const {
    const std::string out = output("stdout");
    const std::string line = part + " listening on 127.0.0.1:";
    const size_t at = out.find(line);
    return at == std::string::npos ? 0 : uint16_t(std::stoi(out.substr(at + line.size())));
  }
  // Waits until stderr holds `text`.
  bool waitStderr(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output("stderr").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Lines of stderr that are the program's own (not the log's).
  std::vector<std::string> saidLines() const {
    std::vector<std::string> lines;
    std::istringstream in(output("stderr"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("parlix-service: ", 0) == 0) lines.push_back(line);
    return lines;
  }

  // A folder the program seeded and stopped on, as a second start finds it.
  void makeUsedFolder() {
    start();
    ASSERT_TRUE(waitListening(60)) << output("stderr");
    stop(SIGTERM);
    ASSERT_TRUE(fs::exists(path(ServiceStore::kStoreFile)));
  }
  // The last message id the folder's store handed out.
  int64_t storedMessageCounter() {
    SQLite::Database db(path(ServiceStore::kStoreFile), SQLite::OPEN_READONLY);
    SQLite::Statement s(db, "SELECT value FROM counters WHERE name = 'message'");
    return s.executeStep() ? s.getColumn(0).getInt64() : -1;
  }

  std::string root_;
  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(ServiceProgramTest, AFolderItCannotUseIsOneLineNamingThePathAndNothingListens) {
  struct Case {
    const char* name;
    std::function<void(ServiceProgramTest&)> damage;
    std::string named;
    const char* what;
    bool unprivileged = false;
    // What the line tells the operator to do.
    const char* nextStep = nullptr;
  };
  const Case cases[] = {
      {"a read-only folder",
       [](ServiceProgramTest& t) {
         std::error_code ec;
         if (::geteuid() == 0) {
           for (const auto& e : fs::recursive_directory_iterator(t.dir_)) ::chown(e.path().c_str(), kNobody, kNobody);
           ::chown(t.dir_.c_str(), kNobody, kNobody);
         }
         for (const auto& e : fs::recursive_directory_iterator(t.dir_)) {
           fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::remove, ec);
         }
         fs::permissions(t.dir_, fs::perms::owner_write, fs::perm_options::remove, ec);
       },
       dir_, "cannot be written", true},
      {"a store it may not write, in a folder it may",
       [](ServiceProgramTest& t) {
         if (::geteuid() == 0) {
           for (const auto& e : fs::recursive_directory_iterator(t.dir_)) ::chown(e.path().c_str(), kNobody, kNobody);
           ::chown(t.dir_.c_str(), kNobody, kNobody);
           ::chown(t.path(ServiceStore::kStoreFile).c_str(), 0, 0);
         }
         fs::permissions(t.path(ServiceStore::kStoreFile),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       path(ServiceStore::kStoreFile), "cannot be written", true},
      {"a garbage file as the store",
       [](ServiceProgramTest& t) {
         base::file::writeAtomically(t.path(ServiceStore::kStoreFile), std::string(8192, 'x'));
       },
       path(ServiceStore::kStoreFile), "not a database", false, "move it aside and start again with --reseed"},
      {"a malformed store",
       [](ServiceProgramTest& t) {
         // Every page after the first, where the schema is.
         const auto size = fs::file_size(t.path(ServiceStore::kStoreFile));
         std::fstream f(t.path(ServiceStore::kStoreFile), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096);
         const std::string junk(size - 4096, '\xff');
         f.write(junk.data(), std::streamsize(junk.size()));
       },
       path(ServiceStore::kStoreFile), "malformed", false, "or put back a copy of the folder"},
      {"the store deleted",
       [](ServiceProgramTest& t) { fs::remove(t.path(ServiceStore::kStoreFile)); },
       path(ServiceStore::kStoreFile), "--reseed"},
      {"the files folder deleted",
       [](ServiceProgramTest& t) { fs::remove_all(t.path(ServiceStore::kFilesFolder)); },
       path(ServiceStore::kFilesFolder), "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::file::remove(dir_);
    makeUsedFolder();
    c.damage(*this);
    start({}, c.unprivileged);
    const auto status = waitExit(60);
    ASSERT_TRUE(status) << "still running: " << output("stdout");
    EXPECT_EQ(*status, 1) << output("stderr");
    const std::string err = output("stderr");
    EXPECT_EQ(err.rfind("parlix-service: " + c.named + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.what), std::string::npos) << err;
    if (c.nextStep) EXPECT_NE(err.find(c.nextStep), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(output("stdout").find("listening"), std::string::npos) << output("stdout");
  }
}

TEST_F(ServiceProgramTest, ReseedGivesALostStoreANewWorldWithIdsAboveTheOldOnes) {
  makeUsedFolder();
  const int64_t before = storedMessageCounter();
  ASSERT_GT(before, 100000);
  fs::remove(path(ServiceStore::kStoreFile));

  start({"--reseed"});
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  stop(SIGTERM);
  const int64_t reseeded = storedMessageCounter();
  EXPECT_GT(reseeded, before) << "the new world's messages come after the old ones";

  // A second start on the folder, with the option or without, keeps it.
  for (bool reseed : {false, true}) {
    SCOPED_TRACE(reseed ? "again with --reseed" : "again");
    start(reseed ? std::vector<std::string>{"--reseed"} : std::vector<std::string>{});
    ASSERT_TRUE(waitListening(60)) << output("stderr");
    stop(SIGTERM);
    EXPECT_EQ(storedMessageCounter(), reseeded) << "nothing seeded again";
  }
}

// The key is the folder's: stopped and started twice on the same folder and
// port, the service takes both clients' stored credentials again, and what
// they said before is still there.
TEST_F(ServiceProgramTest, ARestartKeepsItsClientsSignedInAndChatting) {
  const std::string keyOut = root_ + "/gateway-public.pem";
  start({"--public-key-out", keyOut});
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  const std::string publicKey = base::file::readString(keyOut).value_or("");
  ASSERT_FALSE(publicKey.empty());
  const uint16_t port = listeningPort("gateway");
  std::vector<std::string> sent;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run + 1));
    if (run > 0) {
      stop(SIGTERM);
      start({"--port", std::to_string(port), "--public-key-out", keyOut});
      ASSERT_TRUE(waitListening(60)) << output("stderr");
      EXPECT_EQ(base::file::readString(keyOut), publicKey) << "the same key";
    }
    auto ann = signedIn(port, kAnn, kAnnPassword, publicKey);
    auto ben = signedIn(port, kBen, kBenPassword, publicKey);
    ASSERT_TRUE(ann && ben);
    const std::string id = sendText(*ann, kAnnUid, kBenUid, "hello " + std::to_string(run));
    ASSERT_FALSE(id.empty());
    sent.push_back(id);
    const auto received = messageIds(*ben, std::string(kBenUid) + "-conv-" + kAnnUid);
    for (const auto& s : sent) EXPECT_NE(std::find(received.begin(), received.end(), s), received.end()) << s;
    // Ann's reply comes back the other way.
    EXPECT_FALSE(sendText(*ben, kBenUid, kAnnUid, "got it " + std::to_string(run)).empty());
  }
  EXPECT_TRUE(saidLines().empty()) << output("stderr");
}

// Killed, then its journal's newest frames cut off (a torn write, a copy cut
// short): the start says the store lost committed writes, in one line with
// what to do, and the next message's id is above every one it confirmed.
TEST_F(ServiceProgramTest, AKillThatLeftADamagedJournalIsSaidAndNoIdIsGivenTwice) {
  const std::string keyOut = root_ + "/gateway-public.pem";
  start({"--public-key-out", keyOut});
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  const std::string publicKey = base::file::readString(keyOut).value_or("");
  int64_t confirmedTop = 0;
  {
    auto ann = signedIn(listeningPort("gateway"), kAnn, kAnnPassword, publicKey);
    ASSERT_TRUE(ann);
    for (int i = 0; i < 10; ++i) {
      const std::string id = sendText(*ann, kAnnUid, kBenUid, "text " + std::to_string(i));
      ASSERT_FALSE(id.empty());
      confirmedTop = std::max<int64_t>(confirmedTop, std::stoll(id));
    }
  }
  stop(SIGKILL);
  const std::string db = path(ServiceStore::kStoreFile);
  const auto journal = readJournalState(db);
  ASSERT_TRUE(journal) << "a kill leaves the journal's index";
  ASSERT_GE(journal->committed - journal->copied, 2) << "the texts' writes are still in the journal";
  constexpr int64_t kFrame = 24 + 4096;
  fs::resize_file(db + "-wal", uintmax_t(32 + (journal->committed - 2) * kFrame));

  start();
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  const auto said = saidLines();
  ASSERT_EQ(said.size(), 1u) << output("stderr");
  EXPECT_EQ(said[0].rfind("parlix-service: " + db + ": ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("lost"), std::string::npos) << said[0];
  auto ann = signedIn(listeningPort("gateway"), kAnn, kAnnPassword, publicKey);
  ASSERT_TRUE(ann);
  const std::string next = sendText(*ann, kAnnUid, kBenUid, "after the kill");
  ASSERT_FALSE(next.empty());
  EXPECT_GT(std::stoll(next), confirmedTop) << "an id the receiver may hold already";
}

// The files folder emptied (a backup restored without it): the service runs
// and says how many stored files that records name are gone.
TEST_F(ServiceProgramTest, AFilesFolderThatLostFilesIsSaidWithTheCount) {
  makeUsedFolder();
  int removed = 0;
  for (const auto& e : fs::directory_iterator(path(ServiceStore::kFilesFolder))) removed += fs::remove(e.path());
  ASSERT_GT(removed, 0);
  start();
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  ASSERT_TRUE(waitStderr("stored files that records name are missing", 30)) << output("stderr");
  const auto said = saidLines();
  ASSERT_EQ(said.size(), 1u) << output("stderr");
  const std::string head = "parlix-service: " + path(ServiceStore::kFilesFolder) + ": ";
  ASSERT_EQ(said[0].rfind(head, 0), 0u) << said[0];
  const int count = std::stoi(said[0].substr(head.size()));
  EXPECT_GT(count, 0);
  EXPECT_LE(count, removed);
}

// `cmake --install` to a prefix: the program and what it reads (its demo
// world, both bundles) lie there, it names no folder of the checkout, and it
// runs from the prefix with the checkout out of its sight (a mount namespace
// that covers it, where the machine allows one) with its world and limits.
TEST_F(ServiceProgramTest, TheInstalledServiceRunsFromItsPrefixAlone) {
  const std::string prefix = root_ + "/prefix";
  run({PARLIX_CMAKE, "--install", PARLIX_BUILD_DIR, "--prefix", prefix, "--component", "service", "--strip"});
  const auto installed = waitExit(300);
  ASSERT_EQ(installed, 0) << output("stdout") << output("stderr");
  const std::string program = prefix + "/bin/parlix-service";
  for (const std::string& file :
       {program, prefix + "/share/parlix/service/demo-world.json", prefix + "/share/parlix/bundle/settings.json",
        prefix + "/share/parlix/generated-bundle/.parlix-generated-bundle"}) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  const std::string bytes = base::file::readString(program).value_or("");
  ASSERT_FALSE(bytes.empty());
  // A sanitizer's own tables (its globals, its type names) name the source
  // files; such a build is never installed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PARLIX_INSTRUMENTED 1
#endif
#endif
#ifndef PARLIX_INSTRUMENTED
  EXPECT_EQ(bytes.find(PARLIX_SOURCE_DIR "/"), std::string::npos) << "a path of the checkout in the program";
#endif

  // Out of sight where a mount namespace can be had; the prefix is outside the checkout.
  std::vector<std::string> args = {program, "--data", dir_};
  for (const char* flags : {"-m", "-rm"}) {
    run({"unshare", flags, "true"});
    if (waitExit(30) == 0) {
      args.insert(args.begin(), {"unshare", flags, "sh", "-c", "mount -t tmpfs tmpfs \"$0\" && exec \"$@\"",
                                 PARLIX_SOURCE_DIR});
      break;
    }
  }
  if (args.front() != "unshare") std::cerr << "no mount namespace here: the checkout stays in sight\n";
  run(args);
  ASSERT_TRUE(waitListening(60)) << output("stderr");
  httplib::Client http("127.0.0.1", listeningPort("api"));
  auto config = http.Get("/common/config");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 200);
  EXPECT_NE(config->body.find("\"limits\""), std::string::npos) << config->body;
  auto overlong = http.Get("/common/config?uid=" + std::string(65, '1'));
  ASSERT_TRUE(overlong);
  EXPECT_EQ(overlong->status, 400) << "its limits hold: " << overlong->body;
  stop(SIGTERM);
  SQLite::Database store(path(ServiceStore::kStoreFile), SQLite::OPEN_READONLY);
  EXPECT_GT(store.execAndGet("SELECT count(*) FROM accounts").getInt(), 0) << "the installed demo world";
  EXPECT_GT(store.execAndGet("SELECT count(*) FROM image_host_files WHERE path LIKE '/emoji/system/%'").getInt(), 0)
      << "sticker packs from the installed generated bundle";
}

}  // namespace service_program_e2e_test
}  // namespace parlix::service
