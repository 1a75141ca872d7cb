/*
 * Drives the message manager's file sending queue and checks that one transfer runs at a time, in
 * order, whatever ends it. Messages go in through sendFileWithMsg; a hook records the call that
 * would reach the SDK and accepts or refuses it. The tests then play the SDK by calling the
 * engine's callbacks with the message's tag and draining the main queue, where the manager settles
 * the message and starts the next one. Full-size uploads go over HTTP to a local API service, so
 * those tests wait for a reply. The last two tests use the real main queue instead of the mock
 * environment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRFileTransferDelegate.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "data/test/SignedInDataTest.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix {
namespace kr_msg_manager_files_test {

using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
using ConversationPtr = KRMsgManager::ConversationPtr;
using Call = KRMsgManager::FileTransferCall;

// The hook's calls, the engine's callbacks and the resend entries name a message by this number,
// so every test derives it from the msgId in the same way.
int32_t tagOf(const MsgPtr& msg) { return static_cast<int32_t>(KRMsgManager::tagForMsgId(msg->msgId)); }

// Counts progress reports.
class ProgressDelegate : public KRFileTransferDelegate {
 public:
  // The error is ignored; reports are kept in order of arrival, so a lost, repeated or swapped
  // report shows in a comparison of the whole list.
  void onFileProgress(YondaSDK*, int32_t tag, uint32_t index, uint32_t limit,
                      const std::optional<base::Error>&) override {
    // Tag 7 at piece 1 of 2 becomes "7 1/2".
    reports.push_back(std::to_string(tag) + " " + std::to_string(index) + "/" + std::to_string(limit));
  }
  std::vector<std::string> reports;
};

// Mock time, the engine's hosts at a local API service (the picture
// service), and the SDK's file operations answered by the test.
class KRMsgManagerFilesTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    manager_ = KRMsgManager::shareInstancePtr();
    manager_->login();
    // Stands in for the SDK's transfer call. Returning true means the transfer is under way and
    // holds the queue until the test delivers its result; returning false is a refusal on the
    // spot, after which no result follows.
    manager_->fileTransferForTesting = [this](const Call& call, base::Error* error) {
      // Recorded before the refusal is decided, so callsFor counts refused attempts as well as
      // accepted ones.
      calls_.push_back(call);
      // Counts down, so a value of 1 refuses the next transfer and lets the one after it through.
      if (refuseNext_ > 0) {
        --refuseNext_;
        if (error) *error = base::Error{"YondaErrorDomain", 31, "network disconnected", {}};
        return false;
      }
      return true;
    };
    peer_ = manager_->getAndCreateConversationByUserId("20002");
  }

  void TearDown() override {
    // The test's reference is released before the shared instance is purged, and the queue is
    // drained while the base fixture's environment still exists, so tasks left by the logout run
    // here and not in a later test.
    manager_->logout();
    manager_.reset();
    KRMsgManager::purgeSharedInstance();
    env_.runUntilIdle();
    SignedInDataTest::TearDown();
  }

  // The message with the files written for it; `original` stays empty when the picture has no
  // full-size file, and send() turns that into nullopt.
  struct Picture {
    MsgPtr msg;
    std::string path;
    std::string nail;
    std::string original;
  };

  // A picture message as the screens build it, its files written.
  Picture newPicture(const ConversationPtr& conversation, bool withOriginal = false) {
    Picture p;
    p.msg = std::make_shared<KRMsgItemInfo>();
    // The id has to come first: the ext content and all the file paths below are derived from it.
    p.msg->msgId = manager_->getMsgId();
    p.msg->msgType = KRMsgType::kPicture;
    p.msg->peerUserId = conversation->peerId;
    p.msg->isSender = true;
    // The starting status matters to the tests: a sent picture is expected to keep this bit, and a
    // refused one to have exactly this value.
    p.msg->msgStatus = KRMsgItemInfo::kStatusRead;
    p.msg->isGroupMsg = conversation->groupChat();
    p.msg->setExtContent(manager_->extendMsgInfoFor(conversation, p.msg->msgId));
    p.path = KRChatFiles::getImageStorePathWithMsgId(p.msg->msgId);
    p.nail = KRChatFiles::getThumbImageStorePathWithMsgId(p.msg->msgId);
    EXPECT_TRUE(base::file::writeAtomically(p.path, std::string_view("picture")));
    EXPECT_TRUE(base::file::writeAtomically(p.nail, std::string_view("thumb")));
    if (withOriginal) {
      p.original = KRChatFiles::getOriginalImageStorePathWithMsgId(p.msg->msgId);
      EXPECT_TRUE(base::file::writeAtomically(p.original, std::string_view("full-size")));
    }
    return p;
  }

  // Queued with the caller's file type 1: the SDK gets 4 all the same.
  void send(const Picture& p, const ConversationPtr& conversation) {
    // A group is addressed by its groupId() and a single chat by its peerId; the two differ for
    // groups, as conversation "G555" has the target "555".
    manager_->sendFileWithMsg(p.msg, conversation, conversation->groupChat() ? conversation->groupId() : conversation->peerId,
                              p.path, p.nail, p.original.empty() ? std::nullopt : std::optional(p.original), 1, 60,
                              tagOf(p.msg));
  }

  void deliverPreSend(const MsgPtr& msg) {
    // The engine passes the report on through the main queue, so without the drain the manager
    // would not have seen it when the test goes on.
    engine_->onSendPreBack(nullptr, tagOf(msg));
    env_.runUntilIdle();
  }
  // Ends a transfer as the SDK would. After the drain the message is settled and the next queued
  // file, if there is one, has already been handed to the hook, so callers can check both at once.
  void deliverResult(const MsgPtr& msg, int32_t time, const std::optional<std::string>& serverId,
                     const std::optional<base::Error>& error = std::nullopt) {
    engine_->onSendFile(nullptr, tagOf(msg), time, serverId, error);
    env_.runUntilIdle();
  }

  size_t callsFor(const MsgPtr& msg) const {
    size_t n = 0;
    // The comparison adds 1 for a matching tag and 0 otherwise.
    for (const auto& c : calls_) n += c.tag == tagOf(msg);
    return n;
  }

  std::shared_ptr<KRMsgManager> manager_;
  ConversationPtr peer_;
  std::vector<Call> calls_;
  // How many of the coming transfers the hook refuses.
  int refuseNext_ = 0;
};

// Covers both ways a transfer ends, success and time-out, and that either one releases the queue.
TEST_F(KRMsgManagerFilesTest, TwoQuickPicturesGoOneAtATime) {
  auto first = newPicture(peer_);
  auto second = newPicture(peer_);
  send(first, peer_);
  send(second, peer_);

  ASSERT_EQ(calls_.size(), 1u) << "the second waits for the first";
  const Call& call = calls_[0];
  EXPECT_FALSE(call.group);
  // No file id means a plain upload and not a forward of a file the server already has.
  EXPECT_FALSE(call.fileId);
  EXPECT_EQ(call.target, "20002");
  EXPECT_EQ(call.path, first.path);
  EXPECT_EQ(call.nailPath, first.nail);
  EXPECT_EQ(call.extBody, first.msg->extContent());
  // send() passed file type 1, yet the call carries 4.
  EXPECT_EQ(call.fileType, 4);
  EXPECT_EQ(call.timeout, 60);
  EXPECT_EQ(manager_->sendingFileItem(), first.msg);
  // The sending list holds the waiting picture too, whereas sendingFileItem is just the one under
  // way.
  EXPECT_EQ(manager_->sendingMsgs().size(), 2u);
  ASSERT_TRUE(manager_->msgDataBase()->getMessage(first.msg->msgId)) << "stored before it is sent";

  deliverResult(first.msg, 1700000100, std::string("1-2-7"));
  // The whole value is compared, not one bit: the picture began as kStatusRead and gains the sent
  // bit, 1 | 2 = 3, with nothing else set.
  EXPECT_EQ(first.msg->msgStatus, 1 | 2);
  // The time in the result replaces the local creation time.
  EXPECT_EQ(first.msg->createTime, 1700000100u);
  EXPECT_EQ(first.msg->serMsgId(), "1-2-7");
  EXPECT_TRUE(manager_->msgDataBase()->getMessage(first.msg->msgId)->sent());
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].tag, tagOf(second.msg));
  // A settled message leaves the sending list, so a lookup no longer finds it.
  EXPECT_EQ(manager_->getSendingMsgByTag(first.msg->msgId), nullptr);

  // A time-out fails it with the current time, and the queue is empty.
  env_.advance(30);
  // Read after the clock has moved 30 seconds, so the expected time cannot be mistaken for the one
  // the message was created with.
  const auto now = static_cast<uint64_t>(base::Clock::now());
  // The result carries time 0, so the manager has to supply the time itself.
  deliverResult(second.msg, 0, std::nullopt, base::Error{"YondaErrorDomain", 32, "timeout", {}});
  EXPECT_EQ(second.msg->msgStatus & KRMsgManager::kStatusFailed, KRMsgManager::kStatusFailed);
  EXPECT_EQ(second.msg->createTime, now);
  EXPECT_TRUE(manager_->sendFileMsgs().empty());
  EXPECT_TRUE(manager_->sendingMsgs().empty());
  EXPECT_FALSE(manager_->sendingFileItem());
  EXPECT_EQ(calls_.size(), 2u);
}

// The channel dropped before the result: the picture is not failed but waits
// for its resend, and the next file starts.
TEST_F(KRMsgManagerFilesTest, ResultLostWithTheChannelKeepsThePictureForResend) {
  auto first = newPicture(peer_);
  auto second = newPicture(peer_);
  send(first, peer_);
  send(second, peer_);
  // Code 31 is treated unlike the 32 of the time-out test: the same domain and the same empty
  // result, but the failed bit stays clear and a resend entry is kept.
  deliverResult(first.msg, 0, std::nullopt, base::Error{"YondaErrorDomain", 31, "Network is disconnect", {}});
  EXPECT_EQ(first.msg->msgStatus & KRMsgManager::kStatusFailed, 0);
  // Still in the sending list, although it no longer occupies the queue.
  EXPECT_EQ(manager_->getSendingMsgByTag(first.msg->msgId), first.msg);
  const auto* entry = manager_->reSendEntryFor(first.msg->msgId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->rType, KRMsgManager::kReSendKindFile);
  ASSERT_TRUE(entry->file);
  EXPECT_EQ(entry->file->fileName, first.path);
  EXPECT_EQ(manager_->sendingFileItem(), second.msg);
  EXPECT_EQ(callsFor(second.msg), 1u);
}

TEST_F(KRMsgManagerFilesTest, FullSizePictureIsUploadedFirstAndDeleted) {
  // The picture id in the reply is the middle of the address built from it: "p77" gives the
  // service's base address followed by "/pic/p77/0".
  api_.setReply("POST", "/weiphoto/upload_pic", {{"apistatus", 1}, {"picid", "p77"}});
  auto p = newPicture(peer_, true);
  send(p, peer_);
  EXPECT_TRUE(calls_.empty()) << "the transfer waits for the upload";

  // The upload is real HTTP to the local service, so its reply arrives some time after send()
  // returns.
  ASSERT_TRUE(waitFor([&] { return !calls_.empty(); }));
  auto upload = api_.lastRequest("/weiphoto/upload_pic");
  ASSERT_TRUE(upload);
  ASSERT_TRUE(upload->part("pic"));
  EXPECT_EQ(upload->part("pic")->content, "full-size");
  const std::string url = api_.baseUrl() + "/pic/p77/0";
  EXPECT_EQ(p.msg->originalImageUrl(), url);
  // The ext body has to be taken after the upload; one captured when the picture was queued would
  // lack the address.
  EXPECT_EQ(Json::parse(calls_[0].extBody).value("originalImageUrl", ""), url) << "the transfer carries the address";
  // Once uploaded, the local full-size file has no further use and is removed.
  EXPECT_FALSE(base::file::exists(p.original));
  // The address has to reach the stored row as well as the message in memory.
  EXPECT_EQ(manager_->msgDataBase()->getMessage(p.msg->msgId)->originalImageUrl(), url);
}

// Two reasons not to upload: there is nothing to read, or the address is known already. In both
// the transfer starts inside send(), without waiting for HTTP.
TEST_F(KRMsgManagerFilesTest, FullSizeUploadIsSkippedWithoutFileOrWithAKnownAddress) {
  struct Case {
    const char* name;
    bool removeFile;
    std::optional<std::string> knownUrl;
  } cases[] = {{"file deleted", true, std::nullopt}, {"address known", false, std::string("http://img/pic/old/0")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    auto p = newPicture(peer_, true);
    if (c.removeFile) ASSERT_TRUE(base::file::remove(p.original));
    if (c.knownUrl) p.msg->setOrignalImageUrl(*c.knownUrl);
    send(p, peer_);
    ASSERT_EQ(calls_.size(), 1u) << "sent at once";
    // With the file deleted the expected value is nullopt, so this also checks that no address was
    // made up.
    EXPECT_EQ(p.msg->originalImageUrl(), c.knownUrl);
    EXPECT_EQ(base::file::exists(p.original), !c.removeFile) << "an unused full-size file stays";
    // Ends the transfer so that the next round finds an empty queue; otherwise its picture would
    // wait and calls_ would stay empty.
    deliverResult(p.msg, 1700000100, std::string("1-2-8"));
  }
  // Drained before counting, so that an upload started late would still show up.
  env_.runUntilIdle();
  EXPECT_EQ(api_.requestCount("/weiphoto/upload_pic"), 0u);
}

// Covers a refusal by the service and a successful reply without the picture id that the address
// needs. Both must fail the picture and release the queue.
TEST_F(KRMsgManagerFilesTest, FailedFullSizeUploadFailsThePictureAndStartsTheNextOnce) {
  struct Case {
    const char* name;
    Json reply;
  } cases[] = {{"refused", service::ApiServer::failure("no", "20401")},
               {"no picture id", {{"apistatus", 1}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    api_.setReply("POST", "/weiphoto/upload_pic", c.reply);
    auto first = newPicture(peer_, true);
    auto second = newPicture(peer_);
    send(first, peer_);
    send(second, peer_);
    // Waits for the failed bit and not for a call, because the first picture never reaches the
    // hook.
    ASSERT_TRUE(waitFor([&] { return (first.msg->msgStatus & KRMsgManager::kStatusFailed) != 0; }));
    env_.runUntilIdle();
    EXPECT_EQ(callsFor(first.msg), 0u) << "the picture is not transferred";
    // Exactly one: the failure must start the next file, and no second path may start it again.
    EXPECT_EQ(callsFor(second.msg), 1u) << "the next is started once";
    EXPECT_FALSE(first.msg->originalImageUrl());
    EXPECT_EQ(manager_->getSendingMsgByTag(first.msg->msgId), nullptr);
    // The stored row is failed too, so the failure is still there when the message is read back
    // from the database.
    EXPECT_EQ(manager_->msgDataBase()->getMessage(first.msg->msgId)->msgStatus & KRMsgManager::kStatusFailed,
              KRMsgManager::kStatusFailed);
    // Leaves the queue empty for the second case.
    deliverResult(second.msg, 1700000100, std::string("1-2-9"));
    EXPECT_TRUE(manager_->sendFileMsgs().empty());
  }
}

// The overload with a file id forwards a file by that id. The same checks run for a single chat
// and a group, which differ in the group flag and the target.
TEST_F(KRMsgManagerFilesTest, FileIdSelectsTheForwardWithLengthAndSliceSize) {
  auto group = manager_->getAndCreateConversationByUserId("G555");
  struct Case {
    ConversationPtr conversation;
    bool group;
    std::string target;
  } cases[] = {{peer_, false, "20002"}, {group, true, "555"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    calls_.clear();
    auto p = newPicture(c.conversation);
    // The numbers after the empty original path are the file type 4, the length 123456, the piece
    // size 51200 and the time-out 1800; the checks below make sure that none of them are swapped
    // on the way.
    manager_->sendFileWithMsg(p.msg, c.conversation, c.target, std::string("f9"), std::string("testpath"), p.nail,
                              std::nullopt, 4, 123456, 51200, 1800, tagOf(p.msg));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].fileId, "f9");
    EXPECT_EQ(calls_[0].group, c.group);
    EXPECT_EQ(calls_[0].target, c.target);
    EXPECT_EQ(calls_[0].fileLength, 123456u);
    EXPECT_EQ(calls_[0].pieceSize, 51200u);
    EXPECT_EQ(calls_[0].timeout, 1800);
    // Frees the queue for the group's round.
    deliverResult(p.msg, 1700000100, std::string("1-2-10"));
  }
}

// The pre-send report is an intermediate step: it neither settles the picture nor releases the
// queue. The result that follows does both.
TEST_F(KRMsgManagerFilesTest, PreSendKeepsThePictureAtTheHead) {
  auto first = newPicture(peer_);
  auto second = newPicture(peer_);
  send(first, peer_);
  send(second, peer_);
  deliverPreSend(first.msg);
  EXPECT_EQ(manager_->sendingFileItem(), first.msg);
  EXPECT_EQ(manager_->sendFileMsgs().front(), first.msg);
  // Masks both final bits at once, so zero means neither sent nor failed.
  EXPECT_EQ(first.msg->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed), 0);
  EXPECT_EQ(callsFor(second.msg), 0u);

  deliverResult(first.msg, 1700000100, std::string("1-2-11"));
  EXPECT_EQ(first.msg->msgStatus & KRMsgManager::kStatusSent, KRMsgManager::kStatusSent);
  EXPECT_EQ(callsFor(second.msg), 1u);
}

TEST_F(KRMsgManagerFilesTest, EveryProgressReportReachesEachDelegateOnce) {
  auto a = std::make_shared<ProgressDelegate>();
  auto b = std::make_shared<ProgressDelegate>();
  auto gone = std::make_shared<ProgressDelegate>();
  // Both a and b are added twice, so a manager that kept duplicates would give them four reports
  // instead of two.
  for (const auto& d : {a, b, a, b, gone}) manager_->addFileDelegate(d);
  // Removed before the transfer starts, so it must not hear of any progress.
  manager_->removeFileDelegate(gone.get());
  auto p = newPicture(peer_);
  send(p, peer_);
  // The engine hands the SDK's reports to the manager on the main queue.
  engine_->onFileProgress(nullptr, tagOf(p.msg), 1, 2, std::nullopt);
  engine_->onFileProgress(nullptr, tagOf(p.msg), 2, 2, std::nullopt);
  env_.runUntilIdle();
  const std::string t = std::to_string(tagOf(p.msg));
  const std::vector<std::string> expected = {t + " 1/2", t + " 2/2"};
  EXPECT_EQ(a->reports, expected);
  EXPECT_EQ(b->reports, expected);
  EXPECT_TRUE(gone->reports.empty());
}

// A group of the subscription type posts its pictures through the engine's own request and not the
// SDK hook. The queue still sends one at a time, and a refusal is shown to the user as a message.
TEST_F(KRMsgManagerFilesTest, UnionPictureGoesThroughTheEngineAndShowsItsRefusal) {
  auto unionCvs = manager_->createConversationWithUserId("G777", std::string("Union"));
  // The type is what selects the other route; the send() calls are the same as in the other tests.
  unionCvs->setConversationType(KRConversationInfo::kTypeSubscription, false);
  auto first = newPicture(unionCvs);
  auto second = newPicture(unionCvs);
  send(first, unionCvs);
  send(second, unionCvs);
  EXPECT_TRUE(calls_.empty()) << "not through the SDK";
  auto posts = sentTo("/message/send/subscribe");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].tag, tagOf(first.msg));
  // The request body is the file's bytes, the "picture" that newPicture wrote, and not its path.
  EXPECT_EQ(posts[0].data, std::optional(base::Data({'p', 'i', 'c', 't', 'u', 'r', 'e'})));
  EXPECT_NE(posts[0].params.find("ftype=4"), std::string::npos) << posts[0].params;
  // The id is sent without the leading "G" of the peer id "G777".
  EXPECT_NE(posts[0].params.find("subscribe_id=777"), std::string::npos) << posts[0].params;

  const uint64_t created = first.msg->createTime;
  // The reply deliberately has a time and a msgid; the checks below show that neither is taken
  // over.
  ASSERT_NO_FATAL_FAILURE(answer(tagOf(first.msg), Json{{"apistatus", 1}, {"time", 5}, {"msgid", "x"}}));
  env_.runUntilIdle();
  EXPECT_TRUE(first.msg->sent());
  EXPECT_EQ(first.msg->createTime, created) << "a union reply carries no time of the item";
  EXPECT_FALSE(first.msg->serMsgId());
  // One post before the answer and two after it: the reply is what starts the second picture.
  ASSERT_EQ(sentTo("/message/send/subscribe").size(), 2u);

  answer(tagOf(second.msg),
         Json{{"apistatus", 0}, {"result", {{"error", {{"uid", "9"}, {"error_content", "not allowed"}}}}}});
  // A failed assertion inside answer() returns just from that helper, so the test has to stop here
  // itself.
  if (HasFatalFailure()) return;
  env_.runUntilIdle();
  auto latest = unionCvs->latestMsg();
  ASSERT_TRUE(latest);
  // The refusal's error_content becomes a message in the conversation, and isSender is false so
  // that it appears as incoming.
  EXPECT_EQ(latest->msgBody(), "not allowed");
  EXPECT_FALSE(latest->isSender);
  EXPECT_TRUE(manager_->sendFileMsgs().empty());
}

// A transfer refused at once gets no result: it must not hold the files
// behind it. It keeps its place in the sending list and a resend entry.
TEST_F(KRMsgManagerFilesTest, RefusedPictureDoesNotBlockTheQueueAndIsResentLater) {
  auto first = newPicture(peer_, true);
  // The original path is still passed to send(), but with its file gone no upload is made, so the
  // transfer is tried at once.
  ASSERT_TRUE(base::file::remove(first.original));
  auto second = newPicture(peer_);
  // Refuses the first picture alone; the second is accepted.
  refuseNext_ = 1;
  send(first, peer_);
  send(second, peer_);
  EXPECT_EQ(callsFor(first.msg), 1u);
  EXPECT_EQ(callsFor(second.msg), 1u) << "the next file goes on";
  EXPECT_EQ(manager_->sendingFileItem(), second.msg);
  EXPECT_EQ(manager_->getSendingMsgByTag(first.msg->msgId), first.msg);
  EXPECT_EQ(first.msg->msgStatus, KRMsgItemInfo::kStatusRead) << "waits for its resend, not failed";

  const auto* entry = manager_->reSendEntryFor(first.msg->msgId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->rType, KRMsgManager::kReSendKindFile);
  ASSERT_TRUE(entry->file);
  EXPECT_EQ(entry->file->fileName, first.path);
  EXPECT_EQ(entry->file->nailFile, first.nail);
  // The missing full-size file is left out of the entry, so the resend does not look for it again.
  EXPECT_FALSE(entry->file->orginalImagePath);
  EXPECT_EQ(entry->file->tag, tagOf(first.msg));

  // Resent while the second is under way: it waits its turn.
  KRMsgManager::FileSendParams params = *entry->file;
  // Resends from a copy of the stored parameters, so the call does not depend on the entry staying
  // in place while the manager works on it.
  manager_->sendFileWithMsg(first.msg, params);
  // Still the refused attempt; the resend has not been tried yet.
  EXPECT_EQ(callsFor(first.msg), 1u);
  EXPECT_EQ(manager_->sendingMsgs().size(), 2u) << "a resend is not listed twice";
  deliverResult(second.msg, 1700000100, std::string("1-2-12"));
  EXPECT_EQ(callsFor(first.msg), 2u) << "the result starts the resent file";
  deliverResult(first.msg, 1700000101, std::string("1-2-13"));
  EXPECT_EQ(first.msg->msgStatus & KRMsgManager::kStatusSent, KRMsgManager::kStatusSent);
  // A successful result removes the resend entry, so the picture is not sent a third time.
  EXPECT_EQ(manager_->reSendEntryFor(first.msg->msgId), nullptr);
  EXPECT_TRUE(manager_->sendingMsgs().empty());
}

// A new login empties the sending list; a transfer of the old session that
// never ended must not hold the new session's queue.
TEST_F(KRMsgManagerFilesTest, TransferLeftFromAnEarlierLoginDoesNotHoldTheQueue) {
  auto stale = newPicture(peer_);
  send(stale, peer_);
  manager_->logout();
  manager_->login();
  // Fetched again, because the conversation belongs to the session that has just ended.
  peer_ = manager_->getAndCreateConversationByUserId("20002");
  auto fresh = newPicture(peer_);
  send(fresh, peer_);
  EXPECT_EQ(callsFor(fresh.msg), 1u);
  // The stale picture is gone from the queue, not merely passed over.
  EXPECT_EQ(manager_->sendFileMsgs(), std::vector<MsgPtr>{fresh.msg});
  deliverResult(stale.msg, 1700000100, std::string("1-2-14"));
  EXPECT_EQ(manager_->sendingFileItem(), fresh.msg) << "a late result of the old session changes nothing";
}

// The SDK reports progress and results on its own thread; the engine hands
// them to the main queue, where the queue moves on.
TEST(KRMsgManagerFilesThreadsTest, ResultsFromAnotherThreadMoveTheQueueOn) {
  // Uses the real main queue, so nothing runs until the test pumps it with runFor.
  test::RealQueueAccount account;
  auto& manager = account.manager = KRMsgManager::shareInstancePtr();
  manager->login();
  std::vector<int32_t> started;
  // Records the tag and accepts; `started` needs no lock, since the hook runs on the main thread
  // alone: the SDK thread merely queues work.
  manager->fileTransferForTesting = [&started](const Call& call, base::Error*) {
    started.push_back(call.tag);
    return true;
  };
  auto delegate = std::make_shared<ProgressDelegate>();
  manager->addFileDelegate(delegate);
  auto conversation = manager->getAndCreateConversationByUserId("20002");
  std::vector<MsgPtr> msgs;
  for (int i = 0; i < 2; ++i) {
    auto msg = std::make_shared<KRMsgItemInfo>();
    msg->msgId = manager->getMsgId();
    msg->msgType = KRMsgType::kPicture;
    msg->peerUserId = "20002";
    msg->isSender = true;
    manager->sendFileWithMsg(msg, conversation, "20002", std::string("p"), std::string("n"), std::nullopt, 4, 60,
                             tagOf(msg));
    msgs.push_back(msg);
  }
  ASSERT_EQ(started.size(), 1u);
  // The tag and the engine are captured by value, so the thread does not touch the message or the
  // test's list.
  std::thread sdkThread([engine = account.engine, first = tagOf(msgs[0])] {
    engine->onFileProgress(nullptr, first, 1, 1, std::nullopt);
    engine->onSendFile(nullptr, first, 1700000123, std::string("1-2-42"), std::nullopt);
  });
  // Joined before the main queue is pumped, so both reports are already queued and their handling
  // cannot overlap with the thread.
  sdkThread.join();
  // Bounded: fails instead of hanging when the results never arrive.
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return started.size() == 2; }));
  EXPECT_EQ(delegate->reports, std::vector<std::string>{std::to_string(tagOf(msgs[0])) + " 1/1"});
  EXPECT_TRUE(msgs[0]->sent());
  // The progress report changed nothing in the queue; the result started the second message.
  EXPECT_EQ(started.back(), tagOf(msgs[1]));
}

// The full-size upload's reply comes from the HTTP client's thread to the
// main queue, which then starts the transfer: on real threads, bounded.
TEST(KRMsgManagerFilesThreadsTest, FullSizeUploadReplyStartsTheTransferOnTheMainQueue) {
  service::ApiServer api;
  ASSERT_TRUE(api.start());
  api.setReply("POST", "/weiphoto/upload_pic", {{"apistatus", 1}, {"picid", "p5"}});
  const nlohmann::json hosts = test::localPlatformHosts(api.baseUrl());
  // Both platforms get the local service's hosts, so the upload reaches it whichever platform is
  // in use.
  DeploymentSettings::overrideForTests({{"platforms", {{"1", hosts}, {"2", hosts}}}});
  base::test::ScopedSandbox sandbox;
  std::vector<KorvaleEngine::ShortRequest> sent;
  // Shared with the engine's recorder, because requests may be recorded on a thread other than the
  // test's.
  std::mutex sentMutex;
  auto engine = test::makeRecordingOfflineEngine(sent, &sentMutex);
  auto manager = KRMsgManager::shareInstancePtr();
  manager->login();
  std::vector<Call> started;
  manager->fileTransferForTesting = [&started](const Call& call, base::Error*) {
    started.push_back(call);
    return true;
  };
  auto conversation = manager->getAndCreateConversationByUserId("20002");
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgId = manager->getMsgId();
  msg->msgType = KRMsgType::kPicture;
  msg->peerUserId = "20002";
  msg->isSender = true;
  const std::string original = KRChatFiles::getOriginalImageStorePathWithMsgId(msg->msgId);
  // Written before sending, since a missing full-size file would skip the upload and start the
  // transfer at once.
  ASSERT_TRUE(base::file::writeAtomically(original, std::string_view("full-size")));
  manager->sendFileWithMsg(msg, conversation, "20002", std::string("p"), std::string("n"), original, 4, 60,
                           tagOf(msg));
  // The reply may have arrived by now, but it cannot act until the main queue is pumped below.
  EXPECT_TRUE(started.empty());
  // Bounded: fails instead of hanging when the reply never arrives.
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return !started.empty(); }));
  EXPECT_EQ(msg->originalImageUrl(), api.baseUrl() + "/pic/p5/0");
  EXPECT_FALSE(base::file::exists(original));

  // There is no fixture here, so the clean-up is by hand: the manager goes before the engine it
  // uses, each local reference before its shared instance is purged, and the API service after
  // both. The host override is undone last.
  manager->logout();
  manager.reset();
  KRMsgManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
  api.stop();
  DeploymentSettings::reset();
}

}  // namespace
}  // namespace parlix
