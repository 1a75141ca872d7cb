#pragma once
// Fixture of the conversation-list screens: the recording engine signed in as
// "10001", a logged-in message manager, placeholder screens for what the
// lists open, helpers to make conversations and to answer requests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/MyStatusBarOverlay.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/KRChatFiles.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "chat/test/ClosedImageHost.h"

namespace parlix::test {

class ConversationListTest : public ShellEngineTest {
 protected:
  static constexpr const char* kMe = "10001";

  void SetUp() override {
    ShellEngineTest::SetUp();
    pointPicturesAtAClosedPort();
    engine_ = makeEngine();
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    KRScreenFactories::resetForTesting();
    VoicemediaManager::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    engine_->setUid(kMe);
    engine_->setConnectState(2);
    auto me = std::make_shared<KRUserInfo>();
    me->uid = kMe;
    me->avatarId = "a1";
    engine_->setUserInfo(me);
    manager_ = KRMsgManager::shareInstancePtr();
    manager_->login();
    groups_ = KRGroupsManager::shareInstancePtr();
    // The menu guide covers the window until seen; its own test clears this.
    base::UserDefaults::standard().setObject(base::PlistValue("YES"), "MsgMainViewController_1");
  }

  void TearDown() override {
    nav.reset();
    window.reset();
    if (manager_) manager_->logout();
    manager_.reset();
    groups_.reset();
    env_.runUntilIdle();
    KRMsgManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
    VoicemediaManager::purgeSharedInstance();
    // The list hides the banner when it appears, which makes the manager.
    MyStatusBarManager::logout();
    MyStatusBarOverlay::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    av::CaptureDevice::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    ShellEngineTest::TearDown();
  }

  // (Public: tables of cases set up through these.)
 public:
  // A stored conversation; `time` > 0 gives it a latest message of that time.
  std::shared_ptr<KRConversationInfo> conv(const std::string& peer, uint64_t time, int unread = 0) {
    auto c = manager_->getConversationByUserId(peer);
    if (!c) {
      c = KRConversationInfo::initWithUser(peer, "name-" + peer);
      manager_->insertConversation(c);
    }
    if (peer.rfind("G", 0) == 0) c->setGroupChat(true);
    if (time > 0) {
      auto msg = std::make_shared<KRMsgItemInfo>();
      msg->msgId = time;
      msg->createTime = time;
      msg->peerUserId = peer;
      msg->isGroupMsg = c->groupChat();
      msg->isSender = true;
      msg->msgType = 1;
      c->setLatestMsg(msg);
    }
    c->unreadedNum = unread;
    return c;
  }
  std::shared_ptr<KRConversationInfo> shielded(const std::string& peer, uint64_t time, int unread = 0) {
    auto c = conv(peer, time, unread);
    c->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
    return c;
  }
  std::shared_ptr<KRConversationInfo> room(const std::string& peer, uint64_t time, int unread = 0,
                                           bool newMsgs = false) {
    auto c = conv(peer, time, unread);
    c->setConversationType(KRConversationInfo::kTypeChatRoom, false);
    c->shieldhasNewMsgs = newMsgs;
    return c;
  }
  void pin(const std::string& peer) { manager_->chatFiles().setChatTopByUser(peer, true); }
  // A user the sender cache knows already, as an earlier reply leaves it.
  void cacheUser(const std::string& uid, const std::string& name) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic({{"id", uid}, {"nickname", name}, {"avatar", "av-" + uid}});
    manager_->setGroupMemberToLocalGcvs(user, "-1");
  }

  // A joined group record.
  std::shared_ptr<KRGroupInfo> group(const std::string& gid, const std::string& name, int cat1,
                                     std::optional<std::string> remind = std::nullopt, int cat2 = 0) {
    auto g = std::make_shared<KRGroupInfo>();
    nlohmann::json dict = {{"gid", gid}, {"name", name}, {"cat1", cat1}, {"cat2", cat2}, {"avatar", "av-" + gid}};
    g->setGroupInfoByDic(dict);
    g->cat2 = cat2;
    if (remind) g->setGroupremind(remind);
    groups_->addGroupInfo(g);
    manager_->setLocalGroupCat(g, gid);
    return g;
  }


 protected:
  // The last request sent to `url`, or null.
  const KorvaleEngine::ShortRequest* lastSent(const std::string& url) const {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->url == url) return &*it;
    }
    return nullptr;
  }
  // A field of the last request to `url` ("" when missing).
  std::string sentField(const std::string& url, const std::string& key) const {
    auto request = lastSent(url);
    if (!request) return "";
    auto fields = KRCommonUtils::getParamDictFrom(request->params);
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : "";
  }
  size_t sentCount(const std::string& url) const {
    size_t n = 0;
    for (const auto& r : sent_) n += r.url == url;
    return n;
  }
  // Answers the last request to `url` with `reply` (a whole reply object).
  void answer(const std::string& url, const nlohmann::json& reply) {
    auto request = lastSent(url);
    ASSERT_TRUE(request) << url;
    engine_->onShortResponse(nullptr, reply.dump(), request->tag, std::nullopt);
    env_.runUntilIdle();
    driver.settle();
  }
  static nlohmann::json ok(nlohmann::json result = nlohmann::json::object()) {
    return {{"apistatus", 1}, {"result", std::move(result)}};
  }
  static nlohmann::json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error", text}, {"error_code", code}}}};
  }

  // The screen on top of the navigation stack as a placeholder, or null.
  std::shared_ptr<KRPlaceholderScreen> topPlaceholder() const {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }

  std::shared_ptr<KRMsgManager> manager_;
  std::shared_ptr<KRGroupsManager> groups_;
};

}  // namespace parlix::test
