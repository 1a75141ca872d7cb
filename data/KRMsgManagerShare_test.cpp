/*
 * Exercises sharing by message: most tests hand a source message to the KRShareBySendMsgUtils
 * functions, then read what KRMsgManager queued in sendingMsgs and which file transfer it asked
 * for. The fixture puts a recorder in place of the transfer, so a picture that goes out ends as a
 * Call in calls_. A share that is accepted returns nullopt, a refused one returns the text to
 * show. Which path a picture takes depends on the files a test writes beforehand: a thumbnail for
 * the source message, a full picture, or neither.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace kr_msg_manager_share_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConversationPtr = KRMsgManager::ConversationPtr;
using Call = KRMsgManager::FileTransferCall;
using Utils = KRShareBySendMsgUtils;

// The tests measure sizes and never look at the content, so one flat colour is enough.
ui::ImagePtr picture(double w, double h) { return ui::Image::withColor(ui::Color::rgba(0.2, 0.4, 0.6), {w, h}, 1); }

class KRShareBySendMsgTest : public test::LoggedInMsgManagerTest {
 protected:
  // The base SetUp has to run first: manager_ comes from the base fixture and is dereferenced
  // right after it. The hook returns true, so the manager takes the transfer as started and its
  // message stays queued for the checks.
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    manager_->fileTransferForTesting = [this](const Call& call, base::Error*) {
      calls_.push_back(call);
      return true;
    };
    peer_ = manager_->getAndCreateConversationByUserId("20002");
  }

  // A picture message received from the peer: its body as the receive
  // pipeline writes it.
  MsgPtr receivedPicture(const std::string& fileId, const std::optional<std::string>& url = std::nullopt) {
    // The id is fresh, so the storage paths derived from it belong to this message alone. Length
    // and piece size are strings in the body, though a forwarded Call carries them as numbers. The
    // peer 20003 differs from the share target 20002, which lets a test see that the copy was
    // readdressed.
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgId = manager_->getMsgId();
    msg->msgType = KRMsgType::kPicture;
    msg->peerUserId = "20003";
    msg->setMsgBody(Json{{"fileid", fileId}, {"length", "123456"}, {"pieceSize", "51200"}}.dump());
    msg->setExtContent(Json{{"uinfo", {{"id", "20003"}}}}.dump());
    if (url) msg->setOrignalImageUrl(*url);
    return msg;
  }

  // An empty path gives false instead of a write, so the ASSERT_TRUE around a call also catches a
  // path that could not be built.
  bool writePicture(const std::string& path, double w, double h) {
    return !path.empty() && base::file::writeAtomically(path, picture(w, h)->jpegData(0.4));
  }

  // The message the last queued call is for.
  MsgPtr queued() const { return manager_->sendingMsgs().empty() ? nullptr : manager_->sendingMsgs().back(); }

  ConversationPtr peer_;
  std::vector<Call> calls_;
};

TEST_F(KRShareBySendMsgTest, ThumbnailsKeepTheLongerSideAtMost100OrBecomeSquares) {
  // showW, showH and square are what getImageShowSizeFor should give, thumbW and thumbH what
  // thumbnailFor should. For 300x900, scaling to a height of 100 leaves a width of 33.3; the shown
  // width is then 50, the flag is set and the thumbnail becomes 100x100. 60x40 is shown enlarged
  // to 100x66.7, yet its thumbnail stays 60x40.
  struct Case {
    double w, h;
    double showW, showH;
    int square;
    double thumbW, thumbH;
  } cases[] = {
      {300, 900, 50, 100, 1, 100, 100},        // too narrow: a filled square
      {900, 300, 100, 100.0 / 3, 0, 100, 100.0 / 3},
      {60, 40, 100, 200.0 / 3, 0, 60, 40},     // small pictures keep their size
      {40, 100, 50, 100, 1, 100, 100},
      {200, 200, 100, 100, 0, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Reset for each case because the function sets the flag but does not clear it: a 1 left from
    // 300x900 would fail the 900x300 case.
    int square = 0;
    ui::Size shown = Utils::getImageShowSizeFor(picture(c.w, c.h), &square);
    EXPECT_NEAR(shown.width, c.showW, 0.01);
    EXPECT_NEAR(shown.height, c.showH, 0.01);
    EXPECT_EQ(square, c.square);
    auto thumb = Utils::thumbnailFor(picture(c.w, c.h));
    ASSERT_TRUE(thumb);
    // The tolerance of one leaves room for whole pixels: 33.33 may come out as 33 or 34.
    EXPECT_NEAR(thumb->size().width, c.thumbW, 1);
    EXPECT_NEAR(thumb->size().height, c.thumbH, 1);
  }
  int flag = 1;
  Utils::getImageShowSizeFor(picture(900, 300), &flag);
  EXPECT_EQ(flag, 1) << "the flag is never cleared";
}

TEST_F(KRShareBySendMsgTest, RefusalsSendNothing) {
  auto text = std::make_shared<KRMsgItemInfo>();
  text->msgType = KRMsgType::kText;
  text->setMsgBody(std::string("hi"));
  // No file is written for this id, which is how the case stands for a picture deleted from disk.
  auto ownDeleted = std::make_shared<KRMsgItemInfo>();
  ownDeleted->msgId = manager_->getMsgId();
  ownDeleted->msgType = KRMsgType::kPicture;
  ownDeleted->isSender = true;
  // Nothing is stored under the name f404 and no thumbnail exists, so neither forwarding nor
  // uploading has anything to work with.
  auto receivedNoFiles = receivedPicture("f404");

  const std::string invalid(Utils::kInvalidItemText), noPicture(Utils::kInvalidPictureText);
  int called = 0;
  auto callback = [&] { ++called; };
  struct Case {
    const char* name;
    // Each share is wrapped in a function so that it runs inside the loop, under the trace of its
    // own case, and not while the table is built.
    std::function<std::optional<std::string>()> share;
    std::string expected;
  } cases[] = {
      {"no conversation", [&] { return Utils::shareBySendMsg(nullptr, text, callback); }, invalid},
      {"no message", [&] { return Utils::shareBySendMsg(peer_, nullptr, std::string("c"), callback); }, invalid},
      {"not a picture", [&] { return Utils::shareImageBySendMsg(peer_, text, callback); }, invalid},
      {"no image", [&] { return Utils::shareImageBySendMsg(peer_, ui::ImagePtr(), std::nullopt, callback); }, invalid},
      {"own picture deleted", [&] { return Utils::shareBySendMsg(peer_, ownDeleted, callback); }, noPicture},
      {"received, nothing local", [&] { return Utils::shareImageBySendMsg(peer_, receivedNoFiles, callback); },
       noPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.share(), c.expected);
  }
  // Checked once after the loop: the counter, the calls and the queue add up over the cases, so a
  // single refusal that sent something would show here.
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(manager_->sendingMsgs().empty());
}

TEST_F(KRShareBySendMsgTest, ForwardedTextIsFollowedByItsCommentAndAPictureGoesAlone) {
  // The fixed id 41 and the identifier "old" are markers: finding either in the queued copy would
  // mean that it was not given its own.
  auto place = std::make_shared<KRMsgItemInfo>();
  place->msgId = 41;
  place->msgType = KRMsgType::kPlace;
  place->setMsgBody(std::string(R"({"id":10004,"body":{"address":"Main St"}})"));
  place->setExtContent(Json{{"message_iden", "old"}}.dump());
  int called = 0;
  EXPECT_EQ(Utils::shareBySendMsg(peer_, place, std::string("look"), [&] { ++called; }), std::nullopt);
  // The callback runs once for the whole share, although two messages are queued.
  EXPECT_EQ(called, 1);
  const auto& sent = manager_->sendingMsgs();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->msgBody(), place->msgBody());
  EXPECT_EQ(sent[0]->msgType, KRMsgType::kPlace);
  EXPECT_NE(sent[0]->msgId, place->msgId);
  EXPECT_NE(sent[0]->extContentDic().value("message_iden", ""), "old") << "a fresh extension";
  EXPECT_EQ(sent[1]->msgBody(), "look");
  EXPECT_EQ(sent[1]->msgType, KRMsgType::kText);

  // A picture's comment is not sent.
  auto pic = receivedPicture("f9");
  // With this thumbnail on disk the picture can go by its file id; without it, and with no full
  // picture either, the share would be refused.
  ASSERT_TRUE(writePicture(KRChatFiles::getThumbImageStorePathWithMsgId(pic->msgId), 80, 60));
  EXPECT_EQ(Utils::shareBySendMsg(peer_, pic, std::string("nice"), [&] { ++called; }), std::nullopt);
  EXPECT_EQ(called, 2);
  // The queue grows from 2 to 3 and not to 4, so the comment "nice" made no message. The single
  // call belongs to the picture, as the place and its comment need no file transfer.
  EXPECT_EQ(manager_->sendingMsgs().size(), 3u);
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(KRShareBySendMsgTest, PictureWithReadableThumbnailIsForwardedByFileId) {
  // The conversation is known as "G555", but the transfer has to name the group as "555" and tell
  // the kind by its group flag.
  auto group = manager_->getAndCreateConversationByUserId("G555");
  struct Case {
    ConversationPtr conversation;
    std::string target;
    bool group;
  } cases[] = {{peer_, "20002", false}, {group, "555", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Cleared so that calls_[0] is the call of this case.
    calls_.clear();
    auto source = receivedPicture("f9", std::string("http://img/pic/p1/0"));
    // At 80x60 the picture is below the limit of 100, so the width of 80 must survive into the new
    // message's thumbnail.
    ASSERT_TRUE(writePicture(KRChatFiles::getThumbImageStorePathWithMsgId(source->msgId), 80, 60));
    EXPECT_EQ(Utils::shareImageBySendMsg(c.conversation, source, nullptr), std::nullopt);

    ASSERT_EQ(calls_.size(), 1u);
    auto msg = queued();
    ASSERT_TRUE(msg);
    const Call& call = calls_[0];
    // The values come from the source's body, the string "123456" arriving as the number 123456. A
    // file id in the call means that the file already uploaded is referred to again.
    EXPECT_EQ(call.fileId, "f9");
    EXPECT_EQ(call.fileLength, 123456u);
    EXPECT_EQ(call.pieceSize, 51200u);
    EXPECT_EQ(call.path, "testpath");
    EXPECT_EQ(call.group, c.group);
    EXPECT_EQ(call.target, c.target);
    EXPECT_EQ(call.fileType, 4);
    EXPECT_EQ(call.timeout, 1800);
    // The tag is derived from the new message's id; it is what the result below is matched by.
    EXPECT_EQ(call.tag, static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)));
    EXPECT_EQ(call.nailPath, KRChatFiles::getThumbImageStorePathWithMsgId(msg->msgId));
    auto thumb = ui::Image::fromFile(call.nailPath);
    ASSERT_TRUE(thumb) << "the thumbnail is written for the new id";
    EXPECT_EQ(thumb->size().width, 80);

    EXPECT_EQ(msg->msgType, KRMsgType::kPicture);
    EXPECT_TRUE(msg->isSender);
    EXPECT_EQ(msg->isGroupMsg, c.group);
    EXPECT_EQ(msg->peerUserId, c.conversation->peerId);
    EXPECT_EQ(msg->msgDic(), source->msgDic());
    EXPECT_EQ(msg->originalImageUrl(), "http://img/pic/p1/0");
    EXPECT_TRUE(msg->extContentDic().contains("message_iden"));
    // Answers the transfer under its tag, so the group case does not start with the first one
    // still open.
    manager_->handleFileSendResult(call.tag, Json{{"apistatus", 1}, {"time", 1700000000}, {"msgid", "1-2-3"}},
                                   std::nullopt);
  }
}

TEST_F(KRShareBySendMsgTest, PictureWithoutThumbnailIsUploadedAgain) {
  const std::string sdkFolder = engine_->yondaInstanceDocPath();
  ASSERT_FALSE(sdkFolder.empty());
  // A downloaded picture lies in the SDK folder under its file id. No thumbnail is written for
  // either source, which rules out forwarding by id.
  ASSERT_TRUE(writePicture(sdkFolder + "/f9", 300, 200));
  auto own = std::make_shared<KRMsgItemInfo>();
  own->msgId = manager_->getMsgId();
  own->msgType = KRMsgType::kPicture;
  own->isSender = true;
  ASSERT_TRUE(writePicture(KRChatFiles::getImageStorePathWithMsgId(own->msgId), 300, 200));

  struct Case {
    const char* name;
    MsgPtr source;
  } cases[] = {{"received, downloaded", receivedPicture("f9", std::string("http://img/pic/p1/0"))},
               {"own, stored", own}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    EXPECT_EQ(Utils::shareImageBySendMsg(peer_, c.source, nullptr), std::nullopt);
    ASSERT_EQ(calls_.size(), 1u);
    auto msg = queued();
    const Call& call = calls_[0];
    // Without a file id the call is an upload, and its path is the copy stored for the new
    // message, not the source's file.
    EXPECT_FALSE(call.fileId);
    EXPECT_EQ(call.path, KRChatFiles::getImageStorePathWithMsgId(msg->msgId));
    auto full = ui::Image::fromFile(call.path);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size().width, 300);
    auto thumb = ui::Image::fromFile(call.nailPath);
    ASSERT_TRUE(thumb);
    // 300x200 scaled to a longer side of 100 gives 100x66.7, hence 67 within one.
    EXPECT_NEAR(thumb->size().width, 100, 1);
    EXPECT_NEAR(thumb->size().height, 67, 1);
    EXPECT_EQ(msg->originalImageUrl(), c.source->originalImageUrl());
    manager_->handleFileSendResult(call.tag, Json{{"apistatus", 1}, {"time", 1700000000}}, std::nullopt);
  }
}

// The file id comes from the sender: it names a file in the SDK folder only
// as a plain file name.
TEST_F(KRShareBySendMsgTest, ReceivedFileIdNamesOnlyAFileInsideTheSdkFolder) {
  const std::string sdkFolder = engine_->yondaInstanceDocPath();
  // The outside file really exists, so the nullopt expected for it below comes from its name and
  // not from a missing file.
  ASSERT_TRUE(writePicture(sdkFolder + "/../outside.jpg", 300, 200));
  ASSERT_TRUE(writePicture(sdkFolder + "/inside.jpg", 300, 200));
  EXPECT_EQ(Utils::getImagePathFromImageMsg(receivedPicture("inside.jpg")), sdkFolder + "/inside.jpg");
  // Joined to the folder, ".." would name its parent and an empty id the folder itself; neither is
  // a file name.
  for (const char* id : {"../outside.jpg", "/etc/passwd", "..", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Utils::getImagePathFromImageMsg(receivedPicture(id)), std::nullopt);
  }
  EXPECT_EQ(Utils::shareImageBySendMsg(peer_, receivedPicture("../outside.jpg"), nullptr),
            std::string(Utils::kInvalidPictureText));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(KRShareBySendMsgTest, ShareTargets) {
  auto user = std::make_shared<KRUserInfo>();
  user->uid = "20005";
  std::shared_ptr<KRGroupInfo> out;
  auto c = Utils::getShareToConversationWithObject(user, &out);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->peerId, "20005");
  // For a user the group output stays null; it is filled by the group case that follows.
  EXPECT_FALSE(out);

  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic(Json{{"gid", "555"}, {"name", "Five"}});
  c = Utils::getShareToConversationWithObject(group, &out);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->peerId, "G555");
  EXPECT_EQ(out, group);

  // A conversation is its own target, so the same object comes back.
  EXPECT_EQ(Utils::getShareToConversationWithObject(peer_, &out), peer_);
  // The member is passed as a KRUserInfo pointer, so the refusal has to depend on the object's
  // real type, not on the pointer's.
  auto member = std::make_shared<KRGroupMemberInfo>();
  member->uid = "20006";
  EXPECT_FALSE(Utils::getShareToConversationWithObject(std::shared_ptr<KRUserInfo>(member), &out))
      << "only a user record itself";
}

}  // namespace
}  // namespace parlix
