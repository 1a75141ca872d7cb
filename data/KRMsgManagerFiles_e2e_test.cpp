// Pictures over a real channel to the local service: A's picture with its
// full-size original reaches B with the original's address, and B forwards
// it to C by its file id, without a new upload.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_files_e2e_test {

using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// The uid is also the key under which the other accounts look up their conversation with this one.
struct Account {
  const char* phone;
  const char* password;
  const char* uid;
};
constexpr Account kA{"13900000021", "pass-a", "30021"};
constexpr Account kB{"13900000022", "pass-b", "30022"};
constexpr Account kC{"13900000023", "pass-c", "30023"};

// The shade becomes the red channel. Calling this with a different size and shade for each file
// gives different pictures, so a byte comparison with the original can't pass on the smaller
// picture.
base::Data jpeg(double w, double h, double shade) {
  return ui::Image::withColor(ui::Color::rgba(shade, 0.3, 0.5), {w, h}, 1)->jpegData(0.4);
}

// Failure counts as an end too, so a failed send stops the wait at once and the caller must still
// check `sent()`. A mask is used because the result is ORed into a status that already holds other
// flags.
bool ended(const MsgPtr& msg) {
  return (msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
}

// One service runs for the whole test, while accounts sign in and out one after another, each with
// a new client. What one account sent is therefore kept by the service until the next one signs
// in.
class MsgFilesEndToEndTest : public test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-files-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `dataDir_` holds the real directory name only from
    // here on.
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    service::ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    auto& store = host_->store();
    for (const auto& a : {kA, kB, kC}) {
      store.putAccount({a.phone, a.password, a.uid});
      store.updateUser(a.uid, {{"name", std::string("user ") + a.uid}});
    }
  }

  // The client stops before its service, and the directory goes last because the service's data
  // lies in it. This also signs out the last account, or whichever one a failed assertion left
  // signed in.
  void TearDown() override {
    signOut();
    LocalServiceTest::TearDown();
    base::file::remove(dataDir_);
  }

  // One client at a time: the message manager is the process's shared one.
  void signInAs(const Account& a) {
    // The manager is fetched anew for each account, since `signOut` purges the shared one.
    startClient();
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(a.phone, a.password, a.uid));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  void signOut() {
    // The fixture's own reference goes first, so it doesn't keep the old account's manager alive
    // past the purge.
    manager_.reset();
    stopClient();
    KRMsgManager::purgeSharedInstance();
  }

  // The latest message of the conversation with `peer` once it is a picture.
  MsgPtr receivedPictureFrom(const std::string& peer) {
    // Stays null on a timeout, which fails the test without stopping it, so callers assert the
    // result before using it.
    MsgPtr found;
    EXPECT_TRUE(waitFor([&] {
      auto c = manager_->getConversationByUserId(peer);
      auto latest = c ? c->latestMsg() : nullptr;
      if (latest && latest->msgType == KRMsgType::kPicture) found = latest;
      return found != nullptr;
    })) << "no picture from " << peer;
    return found;
  }

  std::string dataDir_;
  std::shared_ptr<KRMsgManager> manager_;
};

TEST_F(MsgFilesEndToEndTest, PictureWithOriginalReachesBAndIsForwardedToCByFileId) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kA));
  auto toB = manager_->getAndCreateConversationByUserId(kB.uid);
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = manager_->getMsgId();
  msg->msgType = KRMsgType::kPicture;
  msg->peerUserId = toB->peerId;
  msg->isSender = true;
  msg->msgStatus = KRMsgItemInfo::kStatusRead;
  msg->setExtContent(manager_->extendMsgInfoFor(toB, msg->msgId));
  const std::string path = KRChatFiles::getImageStorePathWithMsgId(msg->msgId);
  const std::string nail = KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId);
  const std::string original = KRChatFiles::getOriginalImageStorePathWithMsgId(msg->msgId);
  const base::Data originalBytes = jpeg(640, 480, 0.9);
  ASSERT_TRUE(base::file::writeAtomically(path, jpeg(320, 240, 0.8)));
  ASSERT_TRUE(base::file::writeAtomically(nail, jpeg(100, 75, 0.7)));
  // The original must be on disk before the send: the queue uploads it first only if it finds a
  // regular file there, and otherwise sends the picture without an original address.
  ASSERT_TRUE(base::file::writeAtomically(original, originalBytes));
  // The tag must come from the message id, because upload and transfer results find their queued
  // message by comparing that same value.
  manager_->sendFileWithMsg(msg, toB, kB.uid, path, nail, original, 4, 60,
                            static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)));
  ASSERT_TRUE(waitFor([&] { return ended(msg); }));
  ASSERT_TRUE(msg->sent()) << "status " << msg->msgStatus;
  ASSERT_TRUE(msg->serMsgId());

  // The original is on the picture service, at the address the message carries.
  const std::string prefix = host_->apiBaseUrl() + "/pic/";
  const std::string url = msg->originalImageUrl().value_or("");
  ASSERT_TRUE(url.starts_with(prefix) && url.ends_with("/0")) << url;
  // Cuts off the prefix and the two characters of "/0": if "abc/0" follows the prefix, the count
  // is 5 - 2 = 3, leaving "abc".
  const std::string picId = url.substr(prefix.size(), url.size() - prefix.size() - 2);
  EXPECT_EQ(host_->store().fileBytes(picId), originalBytes);
  // No wait is needed: the file is removed once its upload succeeds, before the picture's own
  // transfer starts.
  EXPECT_FALSE(base::file::exists(original)) << "the uploaded original is deleted";
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kB));
  auto atB = receivedPictureFrom(kA.uid);
  ASSERT_TRUE(atB);
  EXPECT_EQ(atB->originalImageUrl(), url);
  const std::string fileId = atB->msgDic().value("fileid", "");
  ASSERT_FALSE(fileId.empty());
  EXPECT_TRUE(base::file::exists(KRChatFiles::getThumbImageStorePathWithMsgId(atB->msgId)));

  auto toC = manager_->getAndCreateConversationByUserId(kC.uid);
  ASSERT_EQ(KRShareBySendMsgUtils::shareImageBySendMsg(toC, atB, nullptr), std::nullopt);
  ASSERT_FALSE(manager_->sendingMsgs().empty());
  // Taken right after sharing, because a finished send is erased from the list. The shared pointer
  // keeps the message readable afterwards.
  MsgPtr forwarded = manager_->sendingMsgs().back();
  ASSERT_TRUE(waitFor([&] { return ended(forwarded); }));
  EXPECT_TRUE(forwarded->sent()) << "status " << forwarded->msgStatus;
  signOut();

  ASSERT_NO_FATAL_FAILURE(signInAs(kC));
  auto atC = receivedPictureFrom(kB.uid);
  ASSERT_TRUE(atC);
  // A new upload would show up here as a different id.
  EXPECT_EQ(atC->msgDic().value("fileid", ""), fileId) << "forwarded by its file id, not uploaded again";
  EXPECT_EQ(atC->originalImageUrl(), url);
  EXPECT_TRUE(base::file::exists(KRChatFiles::getThumbImageStorePathWithMsgId(atC->msgId)));
}

}  // namespace
}  // namespace parlix
