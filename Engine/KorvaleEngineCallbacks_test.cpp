// The engine as the SDK's delegate: listener fan-out, received items,
// notices, the sign-in result, per-request results and unread numbers.

#include <gtest/gtest.h>

#include <map>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "sdk/Core/YondaSDKDelegate.h"

namespace parlix::test {
namespace korvale_engine_callbacks_test {

using Log = std::vector<std::string>;

// Writes a line for each callback it hears.
class LoggingListener : public KorvaleEngineListener {
 public:
  LoggingListener(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void onRecvMsg(YondaSDK*, const std::string& messageId, const std::string& fromUid, const std::string&, int32_t,
                 int32_t, const base::Data&, const base::Data&, const Err&) override {
    log_.push_back(name_ + " msg " + messageId + " from " + fromUid);
  }
  void onRecvGroupMsg(YondaSDK*, const std::string&, const std::string& peerId, const std::string&, int32_t, int32_t,
                      const std::string& content, const std::optional<nlohmann::json>& contentDic, const std::string&,
                      const Err&) override {
    log_.push_back(name_ + " group " + peerId + " " + content + " json " + (contentDic ? contentDic->dump() : "none"));
  }
  void onRecvGroupVoice(YondaSDK*, const std::string&, const std::string& peerId, const std::string&,
                        const std::string&, int32_t, int32_t, const base::Data&, const base::Data&,
                        const Err&) override {
    log_.push_back(name_ + " groupvoice " + peerId);
  }
  void onRecvGroupFile(YondaSDK*, const std::string&, const std::string& peerId, const std::string&, int32_t, int32_t,
                       const std::string&, const base::Data&, const base::Data&, uint64_t, uint32_t,
                       const Err&) override {
    log_.push_back(name_ + " groupfile " + peerId);
  }
  void onPushNotice(YondaSDK*, const OptData&, const Err&) override { log_.push_back(name_ + " push"); }
  void onRecvNoticeMessage(YondaSDK*, const std::string&, int32_t type, const std::string&) override {
    log_.push_back(name_ + " notice " + std::to_string(type));
  }
  void conferenceWillbeEndWith(const std::string& roomId, const std::string& groupId, int32_t) override {
    log_.push_back(name_ + " conference " + roomId + " " + groupId);
  }
  void onyondaAuth(YondaSDK*, const nlohmann::json&, const Err& e) override {
    log_.push_back(name_ + " auth " + (e ? e->domain + " " + std::to_string(e->code) : std::string("ok")));
  }
  void onConnectState(YondaSDK*, int32_t state) override {
    log_.push_back(name_ + " state " + std::to_string(state));
  }
  void onFileProgress(YondaSDK*, int32_t tag, uint32_t index, uint32_t limit, const Err&) override {
    log_.push_back(name_ + " progress " + std::to_string(tag) + " " + std::to_string(index) + "/" +
                   std::to_string(limit));
  }

 private:
  std::string name_;
  Log& log_;
};

// An account manager that logs its login and, like the real ones, joins the
// engine's listeners.
class LoggingManager : public KRAccountService {
 public:
  LoggingManager(std::string name, Log& log, KorvaleEngine& engine) : name_(std::move(name)), log_(log) {
    listener_ = std::make_shared<LoggingListener>(name_, log_);
    engine_ = &engine;
  }
  void login() override {
    log_.push_back(name_ + " login");
    engine_->addNoTagYondaDelegate(listener_);
  }
  void logout() override { log_.push_back(name_ + " logout"); }

 private:
  std::string name_;
  Log& log_;
  KorvaleEngine* engine_;
  std::shared_ptr<LoggingListener> listener_;
};

class LoggingSettings : public KRSettingConfigService {
 public:
  explicit LoggingSettings(Log& log) : log_(log) {}
  void staticInstance() override { log_.push_back("settings create"); }
  void logout() override { log_.push_back("settings logout"); }
  void setUserCfg(const nlohmann::json& user) override { log_.push_back("settings user " + user.value("id", "")); }
  bool bAutoSave2Album() override { return false; }
  void setBUExt1Modified(bool v) override { log_.push_back(std::string("settings ext1 ") + (v ? "yes" : "no")); }

 private:
  Log& log_;
};

class FakeMsgManager : public KRMsgManagerService {
 public:
  std::map<std::string, ConversationPtr> conversations;
  std::vector<std::string> announced;
  uint64_t now = 1700000000;

  ConversationPtr getConversationByUserId(const std::string& peerId) override {
    auto it = conversations.find(peerId);
    return it == conversations.end() ? nullptr : it->second;
  }
  ConversationPtr getAndCreateConversationByUserId(const std::string& peerId) override {
    auto& c = conversations[peerId];
    if (!c) c = KRConversationInfo::initWithUser(peerId, std::nullopt);
    return c;
  }
  uint64_t getMsgId() override { return 1; }
  uint64_t getCreateTime() override { return now; }
  std::string downloadFilePathFor(const std::string&) override { return {}; }
  void noticeShiledGroupUnreadedNumChanged(const ConversationPtr& c) override { announced.push_back(c->peerId); }
  int remindTagAtGroup(const std::string&) override { return -1; }
  int remindIndexWith(const std::optional<std::string>&) override { return -1; }
  std::vector<MsgItemPtr> getLocalLatestMessagesForUserId(const std::string&, int) override { return {}; }
  void deleteMsgWithMsgItem(const MsgItemPtr&, const std::string&) override {}
  std::vector<std::string> getGreetConversationUnreadedMsgUids(const std::string&) override { return {}; }
  void setMsgReadedForConversation(const ConversationPtr&) override {}
  void changeMsgNotifyStyle(const ConversationPtr&) override {}
  bool setConversationIsChatRoom(int, const std::string&) override { return true; }
  void clearAllMsgsByUserId(const std::string&) override {}
  void lookUpArrivingItems(const std::vector<ArrivingItem>& items) override {
    for (const auto& item : items) arriving.push_back(item.peerId + "|" + item.serverId + "|" + item.extContent);
  }
  std::vector<std::string> arriving;
};

class CallbackTest : public EngineTest {
 protected:
  YondaSDKDelegate& sdk() { return *engine_->sdkDelegateForTesting(); }
  Log log_;
};

TEST_F(CallbackTest, ListenersHearEachItemOnceInRegistrationOrderWhileTheyLive) {
  auto a = std::make_shared<LoggingListener>("a", log_);
  auto b = std::make_shared<LoggingListener>("b", log_);
  auto silent = std::make_shared<KorvaleEngineListener>();
  engine_->addNoTagYondaDelegate(a);
  engine_->addNoTagYondaDelegate(silent);
  engine_->addNoTagYondaDelegate(b);
  engine_->addNoTagYondaDelegate(a);

  // Received items are delivered before the callback returns.
  sdk().onRecvMsg(nullptr, "m1", "7", "8", 2, 100, {}, {}, std::nullopt);
  EXPECT_EQ(log_, (Log{"a msg m1 from 7", "b msg m1 from 7"}));

  b.reset();
  engine_->removeNoTagYondaDelegate(silent);
  log_.clear();
  sdk().onRecvMsg(nullptr, "m2", "7", "8", 1, 100, {}, {}, std::nullopt);
  EXPECT_EQ(log_, (Log{"a msg m2 from 7"}));

  engine_->removeNoTagYondaDelegate(a);
  log_.clear();
  sdk().onRecvMsg(nullptr, "m3", "7", "8", 1, 100, {}, {}, std::nullopt);
  EXPECT_TRUE(log_.empty());
}

TEST_F(CallbackTest, GroupItemsArriveUnderTheGroupPeerIdWithTheBodyParsed) {
  auto a = std::make_shared<LoggingListener>("a", log_);
  engine_->addNoTagYondaDelegate(a);
  sdk().onRecvGroupMsg(nullptr, "m", "55", "7", 1, 0, base::dataFromString(R"({"a":1})"), {}, std::nullopt);
  sdk().onRecvGroupMsg(nullptr, "m", "55", "7", 1, 0, base::dataFromString("plain"), {}, std::nullopt);
  sdk().onRecvGroupVoice(nullptr, "m", "55", "7", "span", 1, 0, {}, {}, std::nullopt);
  sdk().onRecvGroupFile(nullptr, "m", "55", "7", 3, 0, "fid", {}, {}, 10, 5, std::nullopt);
  // Conference group ids stay as the SDK gives them.
  sdk().conferenceWillbeEndWith("room", "55", 30);
  env_.runUntilIdle();
  EXPECT_EQ(log_, (Log{R"(a group G55 {"a":1} json {"a":1})", "a group G55 plain json none", "a groupvoice G55",
                       "a groupfile G55", "a conference room 55"}));
}

// What people wrote stays out of the log: ids, kinds and sizes are enough.
// A release build leaves it out at every level.
TEST_F(CallbackTest, ReceivedTextsAndExtensionsAreNotLogged) {
  const std::string text = "今晚七点在老地方见";
  const std::string ext = R"({"secretplan":"north gate"})";
  const auto body = base::dataFromString(text);
  const auto extBody = base::dataFromString(ext);
  std::vector<base::LogLevel> levels = {base::LogLevel::info};
#ifdef NDEBUG
  levels.push_back(base::LogLevel::verbose);
#endif
  base::Log::addCaptureSink();
  for (base::LogLevel level : levels) {
    SCOPED_TRACE(int(level));
    base::Log::setMinLevel(level);
    base::Log::clearCaptured();
    for (int32_t kind : {1, 17}) sdk().onRecvMsg(nullptr, "m1", "7", "8", kind, 100, body, extBody, std::nullopt);
    sdk().onRecvGroupMsg(nullptr, "m2", "55", "7", 1, 100, body, extBody, std::nullopt);
    sdk().onRecvSubscribeMsg(nullptr, "m3", "7", "8", 1, "", 0, "", {}, 0, 0, 100, body, extBody, std::nullopt);
    env_.runUntilIdle();
    const auto lines = base::Log::capturedLines();
    int mentions = 0;
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("老地方"), std::string::npos) << line;
      EXPECT_EQ(line.find("north gate"), std::string::npos) << line;
      if (line.find("m1") != std::string::npos || line.find("m2") != std::string::npos ||
          line.find("m3") != std::string::npos)
        ++mentions;
    }
    EXPECT_GE(mentions, 4) << "each item is still logged by id";
  }
  base::Log::setMinLevel(base::LogLevel::info);
  base::Log::removeCaptureSink();
}

TEST_F(CallbackTest, OtherCallbacksArriveInALaterTurnAndWebPresenceIsRemembered) {
  auto a = std::make_shared<LoggingListener>("a", log_);
  engine_->addNoTagYondaDelegate(a);
  sdk().onPushNotice(nullptr, std::nullopt, std::nullopt);
  sdk().onRecvNoticeMessage(nullptr, "7", 1027, "");
  EXPECT_TRUE(log_.empty());
  env_.runUntilIdle();
  EXPECT_EQ(log_, (Log{"a push", "a notice 1027"}));
  EXPECT_EQ(engine_->webOnlineNoticeType(), 1027);
  sdk().onRecvNoticeMessage(nullptr, "7", 1000, "");
  env_.runUntilIdle();
  EXPECT_EQ(engine_->webOnlineNoticeType(), 1027);
  sdk().onRecvNoticeMessage(nullptr, "7", 1028, "");
  env_.runUntilIdle();
  EXPECT_EQ(engine_->webOnlineNoticeType(), 1028);

  sdk().onConnectState(nullptr, 4);
  sdk().onConnected(nullptr);
  env_.runUntilIdle();
  EXPECT_EQ(engine_->connectState(), 2);
  EXPECT_TRUE(engine_->isConnected());
  sdk().onDisconnect(nullptr, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(engine_->connectState(), 1);
  EXPECT_FALSE(engine_->isConnected());
}

TEST_F(CallbackTest, FirstSignInLogsTheManagersInBeforeTheListenersHearIt) {
  EngineServices::setGroupsManager(nullptr);
  auto groups = std::make_shared<LoggingManager>("groups", log_, *engine_);
  auto contacts = std::make_shared<LoggingManager>("contacts", log_, *engine_);
  auto feeds = std::make_shared<LoggingManager>("feeds", log_, *engine_);
  EngineServices::setContactsManager(contacts);
  EngineServices::setFeedPulishManager(feeds);
  EngineServices::setSettingConfig(std::make_shared<LoggingSettings>(log_));
  // The groups slot takes the richer interface; log its login the same way.
  struct Groups : KRGroupsManagerService {
    std::shared_ptr<LoggingManager> inner;
    void login() override { inner->login(); }
    std::shared_ptr<KRGroupInfo> getGroupInfoByGid(const std::string&) override { return nullptr; }
  };
  auto g = std::make_shared<Groups>();
  g->inner = groups;
  EngineServices::setGroupsManager(g);

  int notified = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  base::ScopedObservation observation(
      center, center.addObserver(std::string(KorvaleEngine::kUserInfoChangedNotification), nullptr,
                                 [&](const base::Notification&) { ++notified; }));

  setSdkUserId("1001");
  auto* instance = engine_->ruZoduInstance().get();
  engine_->onyondaAuth(instance, {{"id", "1001"}, {"name", "Ann"}}, std::nullopt);
  EXPECT_EQ(log_, (Log{"settings ext1 yes", "settings user 1001", "groups login", "contacts login", "feeds login",
                       "settings create"}));
  env_.runUntilIdle();
  EXPECT_EQ(std::vector<std::string>(log_.begin() + 6, log_.end()),
            (Log{"groups auth ok", "contacts auth ok", "feeds auth ok"}));
  EXPECT_EQ(engine_->uid(), "1001");
  EXPECT_TRUE(engine_->isAuthed());
  EXPECT_TRUE(engine_->isFirstLoginInThisDevice());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(engine_->userInfo()->uid, "1001");
  EXPECT_TRUE(base::file::exists(base::Sandbox::documentsPath() + "/accounts/1001/myUserInfo.xml"));

  // A second result (a reconnection) logs nobody in and saves nothing.
  log_.clear();
  engine_->onyondaAuth(instance, {{"id", "1001"}}, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(log_, (Log{"groups auth ok", "contacts auth ok", "feeds auth ok"}));
  EXPECT_FALSE(engine_->isFirstLoginInThisDevice()) << "the account folder exists now";
  EXPECT_EQ(notified, 1);
}

// Sign-in and sign-out go on without a service that is not registered, and
// say so in the log.
TEST_F(CallbackTest, MissingServicesAreSkippedWithALogLine) {
  EngineServices::resetForTesting();
  auto contacts = std::make_shared<LoggingManager>("contacts", log_, *engine_);
  EngineServices::setContactsManager(contacts);
  base::Log::addCaptureSink();
  base::Log::clearCaptured();

  setSdkUserId("1001");
  engine_->onyondaAuth(engine_->ruZoduInstance().get(), {{"id", "1001"}}, std::nullopt);
  env_.runUntilIdle();
  engine_->logout();
  auto lines = base::Log::capturedLines();
  base::Log::removeCaptureSink();

  EXPECT_EQ(std::count(log_.begin(), log_.end(), "contacts login"), 1);
  auto logged = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  const char* missingAtSignIn[] = {"groups manager", "message manager", "feed publishing manager", "settings store"};
  for (const char* name : missingAtSignIn) {
    EXPECT_EQ(logged(std::string("sign-in: no ") + name + " registered, skipped"), 1) << name;
  }
  EXPECT_EQ(logged("sign-in: no contacts manager"), 0);
  const char* missingAtSignOut[] = {"voice media manager", "status bar manager",      "message manager",
                                    "groups manager",      "feed publishing manager", "user guide store",
                                    "settings store",      "chat background manager", "phone-book match manager",
                                    "Weibo authorisation manager"};
  for (const char* name : missingAtSignOut) {
    EXPECT_EQ(logged(std::string("sign-out: no ") + name + " registered, skipped"), 1) << name;
  }
  EXPECT_EQ(logged("sign-out: no contacts manager"), 0);
}

TEST_F(CallbackTest, SignInWithoutAUserIdReachesTheListenersAsAFailure) {
  auto a = std::make_shared<LoggingListener>("a", log_);
  engine_->addNoTagYondaDelegate(a);
  engine_->onyondaAuth(engine_->ruZoduInstance().get(), nlohmann::json(), std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(log_, (Log{"a auth internal error! 10000"}));
  EXPECT_FALSE(engine_->isAuthed());
  EXPECT_EQ(engine_->uid(), "");
  EXPECT_FALSE(engine_->isLogining());
}

TEST_F(CallbackTest, RequestResultsReachTheTagsBlock) {
  std::vector<BlockCall> sent, sentNoId, failed, file, timedOut;
  int32_t t1 = 201, t2 = 202, t3 = 203, t4 = 204, t5 = 205;
  engine_->addOnAppServiceBlock(recorder(sent), t1);
  engine_->addOnAppServiceBlock(recorder(sentNoId), t2);
  engine_->addOnAppServiceBlock(recorder(failed), t3);
  engine_->addOnAppServiceBlock(recorder(file), t4);
  engine_->addOnAppServiceBlock(recorder(timedOut), t5);
  auto lost = base::Error::make("YondaErrorDomain", 32, "operation timeout");

  sdk().onSendPreBack(nullptr, t1);
  sdk().onSendMsg(nullptr, t1, 1700, "srv-1", std::nullopt);
  sdk().onSendFile(nullptr, t2, 1701, "", std::nullopt);
  sdk().onForward(nullptr, t3, 1702, "srv-3", lost);
  sdk().onGetFile(nullptr, "fid-9", t4, std::nullopt);
  sdk().onTimeout(nullptr, t5, base::Error::make("Short Request timeout", 504, ""));
  sdk().onTimeout(nullptr, t5, base::Error::make("Short Request timeout", 504, ""));
  env_.runUntilIdle();

  ASSERT_EQ(sent.size(), 2u) << "the pre-send acknowledgement keeps the block";
  EXPECT_EQ(sent[0].reply, (nlohmann::json{{"apistatus", 1}, {"presend", true}}));
  EXPECT_EQ(sent[1].reply, (nlohmann::json{{"apistatus", 1}, {"time", 1700}, {"msgid", "srv-1"}}));
  ASSERT_EQ(sentNoId.size(), 1u);
  EXPECT_EQ(sentNoId[0].reply, (nlohmann::json{{"apistatus", 1}, {"time", 1701}}));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].reply) << "a confirmation with an error is a failure";
  EXPECT_EQ(failed[0].error, lost);
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].reply, (nlohmann::json{{"fid", "fid-9"}}));
  ASSERT_EQ(timedOut.size(), 1u);
  EXPECT_EQ(timedOut[0].error->code, 504);
}

TEST_F(CallbackTest, ProgressReachesTheDelegateAndTheBlockWhichBothStay) {
  auto delegate = std::make_shared<LoggingListener>("d", log_);
  engine_->setFileProgressDelegate(delegate);
  std::vector<std::string> seen;
  engine_->addFileProgressBlock(
      [&](uint32_t index, uint32_t limit, const std::optional<base::Error>& e) {
        seen.push_back(std::to_string(index) + "/" + std::to_string(limit) + (e ? " error" : ""));
      },
      7);
  sdk().onFileProgress(nullptr, 7, 1, 3, std::nullopt);
  sdk().onFileProgress(nullptr, 7, 2, 3, base::Error::make("x", 1, ""));
  sdk().onFileProgress(nullptr, 8, 1, 1, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(log_, (Log{"d progress 7 1/3", "d progress 7 2/3", "d progress 8 1/1"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"1/3", "2/3"}));
}

class UnreadTest : public CallbackTest {
 protected:
  void SetUp() override {
    CallbackTest::SetUp();
    manager_ = std::make_shared<FakeMsgManager>();
    EngineServices::setMsgManager(manager_);
    engine_->setGlobalDefaultConfig({{"variables", {{"max_msg_buffer_size", 50}}}});
  }
  KRConversationInfo::Ptr conversation(const std::string& peerId, int32_t sequence) {
    auto c = manager_->getAndCreateConversationByUserId(peerId);
    c->setMsgSequece(sequence);
    return c;
  }
  std::shared_ptr<FakeMsgManager> manager_;
};

// A reply's items are announced to the message manager keyed as it keys
// what it takes in: a group's by the group's peer id, the user's own by the
// receiver and without its extension (only received ones are found by it).
TEST_F(UnreadTest, ArrivingItemsAreKeyedAsTheMessageManagerKeysThem) {
  engine_->setUid("1001");
  const auto ext = base::dataFromString(R"({"message_iden":"7_1001_3"})");
  sdk().onSyncItemsArriving(nullptr, {{"m1", "7", "1001", std::nullopt, ext},
                                      {"m2", "1001", "7", std::nullopt, ext},
                                      {"m3", "7", "55", "55", ext},
                                      {"m4", "7", "1001", std::nullopt, {}}});
  env_.runUntilIdle();
  EXPECT_EQ(manager_->arriving,
            (std::vector<std::string>{"7|m1|" + base::stringFromData(ext), "7|m2|",
                                      KRCommonUtils::GroupChatIdFromGroupId("55") + "|m3|" + base::stringFromData(ext),
                                      "7|m4|"}));
}

TEST_F(UnreadTest, ACountEqualToTheBufferLimitStartsANewSegment) {
  auto at = conversation("7", 3);
  auto below = conversation("8", 3);
  auto above = conversation("9", 3);
  auto group = conversation("G55", 0);
  sdk().onRecvUnreadNumberUserGroup(nullptr,
                                    {{"7", {{"num", 50}}}, {"8", {{"num", 49}}}, {"9", R"({"num":51})"},
                                     {"10", {{"num", 50}}}},
                                    {{"55", R"({"num":50,"time":5})"}, {"56", {{"num", 50}}}});
  EXPECT_EQ(at->msgSequece(), 4);
  EXPECT_EQ(below->msgSequece(), 3);
  EXPECT_EQ(above->msgSequece(), 3);
  EXPECT_EQ(group->msgSequece(), 2) << "a segment of 0 counts as 1";
  EXPECT_FALSE(manager_->getConversationByUserId("10")) << "missing conversations are not created";
  EXPECT_FALSE(manager_->getConversationByUserId("G56"));

  // Without the setting the limit is 0: entries without a count qualify.
  engine_->setGlobalDefaultConfig(nlohmann::json::object());
  sdk().onRecvUnreadNumberUserGroup(nullptr, {{"8", nlohmann::json::object()}}, nlohmann::json::object());
  EXPECT_EQ(below->msgSequece(), 4);
}

TEST_F(UnreadTest, ShieldedGroupCountsUpdateAndAnnounceOnlyWhatChanged) {
  auto known = conversation("G1", 0);
  known->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
  known->unreadedNum = 4;
  known->setLatestMsgRecvTime(1600000000);
  sdk().onRecvUnreadNumberBlockGroup(nullptr, {{"1", {{"num", 4}, {"time", 1600000000}}},
                                               {"2", R"({"num":3,"time":1650000000})"},
                                               {"3", {{"num", 1}}}});
  EXPECT_EQ(manager_->announced, (std::vector<std::string>{"G2", "G3"}));
  EXPECT_FALSE(known->shieldhasNewMsgs);
  auto created = manager_->getConversationByUserId("G2");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->unreadedNum, 3);
  EXPECT_TRUE(created->shieldhasNewMsgs);
  EXPECT_EQ(created->latestMsgRecvTime(), 1650000000u);
  EXPECT_EQ(manager_->getConversationByUserId("G3")->latestMsgRecvTime(), manager_->now);

  // Without a time the current one differs each time: announced again.
  manager_->now += 5;
  sdk().onRecvUnreadNumberBlockGroup(nullptr, {{"3", {{"num", 1}}}});
  EXPECT_EQ(manager_->announced.back(), "G3");
  EXPECT_EQ(manager_->announced.size(), 3u);
}

}  // namespace
}  // namespace parlix::test
