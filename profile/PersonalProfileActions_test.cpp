// The profile page's actions on another user, tapped as a person does,
// against the local service: the footer button, greetings, following and
// unfollowing, the more sheets and what each request changes locally.
#include <gtest/gtest.h>

#include <future>
#include <initializer_list>
#include <map>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgDataBase.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "service/UserRelations.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace personal_profile_actions_test {

using nlohmann::json;
using Page = PersonalProfileViewController;
using service::ApiServer;

// Keeps one entry for each notice the page sends about a follow change. The length shows how often
// the page told its delegate and the values what it told; an empty list means no notice at all,
// which differs from a notice of false.
class FollowingWatcher : public PersonalProfileVcDelegate {
 public:
  void personalProfileVcUserFollowingChanged(ui::ViewController&, const std::shared_ptr<KRUserInfo>& user) override {
    // A notice without a user is recorded as false, the same as a user who is not followed.
    told.push_back(user ? user->following : false);
  }
  std::vector<bool> told;
};

// A screen for the stack below the page.
std::shared_ptr<ui::ViewController> screenNamed(const std::string& title) {
  auto screen = std::make_shared<ui::ViewController>();
  screen->setTitle(title);
  return screen;
}

// Fixture for tests that act on another user's page. Each test pushes a real page through open(),
// taps it through driver_, then compares three places: what the page shows, what the local
// contacts hold and what host_->store() holds on the service side.
class ProfileActionsTest : public test::ProfileScreensTest {
 protected:
  void SetUp() override {
    ProfileScreensTest::SetUp();
    // The followings, as the contacts tab loads them.
    KRContactsManager::shareInstance().refreshContactsWithFinish([](const std::optional<base::Error>&) {});
    // The refresh finishes later, so both uids must be in before a test starts. Without the wait,
    // a check that someone is no longer followed locally could pass just because the followings
    // had not loaded.
    ASSERT_TRUE(waitTicking([] {
      auto& contacts = KRContactsManager::shareInstance();
      return contacts.getContactByUserId(kFriendUid) && contacts.getContactByUserId(kFollowingUid);
    }));
  }

  // Pushes the page of `uid` with what `configure` sets, and waits for the
  // service's record: a known or stored one shows first, and acting on it
  // would tap a button the live record then changes, and lose what the test
  // set on it when the live one replaces it.
  std::shared_ptr<Page> open(const std::string& uid, const std::function<void(Page&)>& configure = {}) {
    // Builds the page, lets the caller configure it, and returns it once its live record is in. It
    // returns null on a timeout, so callers assert on the result before using it.
    auto page = std::make_shared<Page>();
    page->setUserId(uid);
    // Runs before the push, so the source, the flags and the blocks are already in place when the
    // page loads and draws.
    if (configure) configure(*page);
    // One watcher serves all the pages a test opens, so its list adds up over the rounds of a
    // loop.
    page->setDelagte(watcher_);
    nav_->pushViewController(page, false);
    driver_.settle();
    if (!waitTicking([&] {
          // A live record alone is not enough: it must belong to the asked uid, and the footer
          // button must exist, because most callers go on to use it.
          return page->hasLiveUser() && page->userInfo() && page->userInfo()->uid == uid && page->bottomBtn;
        }))
      return nullptr;
    // Redraws from the live record, so the button title and labels a test reads next come from it
    // and not from an earlier one.
    page->refreshView();
    driver_.settle();
    return page;
  }

  // The fields of the last request to `path`, query and form together.
  std::map<std::string, std::string> lastFields(const std::string& path) {
    // No request yet gives an empty map. Reading a field with [] then yields "", while count()
    // still tells a missing field from an empty one.
    auto request = host_->api().lastRequest(path);
    if (!request) return {};
    std::map<std::string, std::string> fields(request->queryItems.begin(), request->queryItems.end());
    // insert keeps an existing key, so a name present in both the query and the form keeps its
    // query value.
    for (const auto& item : request->formFields) fields.insert(item);
    return fields;
  }
  // Counts since the last clearRequests(), so a loop that checks for exactly one request has to
  // clear first.
  size_t requests(const std::string& path) { return host_->api().requestCount(path); }

  // The text of the HUD over the page, label and detail, or "" without one.
  std::string hudText(Page& page) {
    // Joins label and detail with a bar, which shows which part is filled: "已发送|" is a label
    // without detail, and "|text" is a detail without label. A HUD with neither gives "|", so ""
    // can only mean that no HUD is there.
    auto hud = ui::ProgressHUD::HUDForView(page.view());
    return hud ? hud->labelText() + "|" + hud->detailsLabelText() : "";
  }

  // Asks the local contacts, not the service. Tests check the two apart, because a follow can be
  // pending on the service and must then be missing here.
  bool isFollowingLocally(const std::string& uid) {
    return KRContactsManager::shareInstance().getContactByUserId(uid) != nullptr;
  }

  // Opens the "more" sheet through the title bar's right button.
  void openMoreSheet(Page& page) {
    // Calls the button's action directly. On another user's page this brings up the sheet; on the
    // user's own page the same action leads to the editor.
    page.clickRightTopBtn();
    driver_.settle();
  }
  // The more sheet, then each named button of the sheets it leads to.
  void chooseFromMore(Page& page, std::initializer_list<const char*> buttons) {
    // The asserts in here only end this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    openMoreSheet(page);
    for (const char* button : buttons) {
      ASSERT_TRUE(driver_.tapActionSheetButton(button)) << button;
      // Lets the next sheet or screen come up before the next button is looked for.
      driver_.settle();
    }
  }

  // Holds the service's real answer to POST `path` until the gate opens, so
  // what shows while a request runs can be seen.
  struct Gate {
    // The future is shared because one handler may run for several requests, and each of them
    // waits on the same opening. Once opened, a gate stays open.
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    bool open = false;
    void letGo() {
      // Setting a promise twice throws. The flag lets a test open its gate and TearDown open it
      // again.
      if (open) return;
      open = true;
      promise.set_value();
    }
  };
  // Wraps the handler registered at this moment, so a test that replaces the handler must do so
  // before calling this. When a loop holds the same path again, the new gate wraps the earlier
  // one, which was opened in its own round and lets the request through.
  std::shared_ptr<Gate> hold(const std::string& path) {
    auto gate = std::make_shared<Gate>();
    auto real = host_->api().handlerFor("POST", path);
    host_->api().setHandler("POST", path, [gate, real](const service::ApiRequest& r) {
      // The request is already counted and readable while it waits here, which is why tests can
      // check its fields and the progress HUD before letting go.
      gate->opened.wait();
      return real(r);
    });
    gates_.push_back(gate);
    return gate;
  }
  void TearDown() override {
    // Gates open before the base class tears down. A test that stopped at a failed assert may have
    // left a handler waiting, and that wait would never end by itself.
    for (auto& gate : gates_) gate->letGo();
    ProfileScreensTest::TearDown();
    // The contacts are a shared instance, so they are dropped to keep one test's followings out of
    // the next.
    KRContactsManager::purgeSharedInstance();
  }

  std::shared_ptr<FollowingWatcher> watcher_ = std::make_shared<FollowingWatcher>();
  std::vector<std::shared_ptr<Gate>> gates_;
};

// ---- The footer button ----

TEST_F(ProfileActionsTest, AFriendsButtonOpensTheChatCarryingWhereThePageCameFrom) {
  // The source is set as a group and its id, and must come out unchanged in the chat's arguments.
  auto page = open(kFriendUid, [](Page& p) {
    p.setSourceType("group");
    p.setSourceValue("3301");
  });
  ASSERT_TRUE(page);
  ASSERT_EQ(page->bottomBtn->currentTitle(), "聊天");
  ASSERT_TRUE(driver_.tap(page->bottomBtn));
  driver_.settle();
  auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(chat);
  auto args = chat->args(KRScreenFactories::kChat);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->peerId, kFriendUid);
  EXPECT_EQ(args->peerName, "老友");
  EXPECT_EQ(args->sourceType, "group");
  EXPECT_EQ(args->sourceValue, "3301");
  // A friend is already followed, so the button leads to the chat without asking for a follow.
  EXPECT_EQ(requests("/graph/following/add"), 0u);
}

// Follows one greeting from tap to reply: the dialog opens, its text goes out with the follow, the
// progress shows while the answer is held, and the reply leaves the page on a record that is still
// not followed.
TEST_F(ProfileActionsTest, AStrangerMetNearbyIsGreetedWithAForcedVerificationThatStaysPending) {
  auto page = open(kStrangerUid, [](Page& p) {
    p.setBforceVerify(true);
    p.setSourceComing(1);
    p.setSourceType("near_user");
  });
  ASSERT_TRUE(page);
  ASSERT_EQ(page->bottomBtn->currentTitle(), "打招呼");
  ASSERT_TRUE(driver_.tap(page->bottomBtn));
  driver_.settle();
  ASSERT_TRUE(page->hiAlert());
  EXPECT_EQ(page->hiAlert()->type(), KRGreetAlertView::kGreeting);
  EXPECT_TRUE(driver_.isShowing("打个招呼让好友更容易认出你，加你为好友"));
  ASSERT_TRUE(driver_.typeText("你好，我在附近"));
  // Set up before the send button is tapped, so the request is sure to meet the gate.
  auto gate = hold("/graph/following/add");
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  EXPECT_FALSE(page->hiAlert()) << "the dialog is let go once answered";
  ASSERT_TRUE(waitTicking([&] { return requests("/graph/following/add") == 1; }));
  EXPECT_EQ(hudText(*page), "正在打招呼,请稍等|");
  // Taken while the answer is held. The reply puts a new record in place, so a changed pointer
  // marks its arrival; the following flag cannot, since a pending follow leaves it false.
  auto before = page->userInfo();
  gate->letGo();
  ASSERT_TRUE(waitTicking([&] { return page->userInfo() != before; }));
  driver_.settle();
  EXPECT_EQ(hudText(*page), "已发送|") << "the progress goes with the reply, and the tip tells the request was sent";
  auto fields = lastFields("/graph/following/add");
  EXPECT_EQ(fields["uid"], kStrangerUid);
  EXPECT_EQ(fields["msg"], "你好，我在附近");
  EXPECT_EQ(fields["need_user"], "true");
  EXPECT_EQ(fields["force_verify"], "1");
  EXPECT_EQ(fields["source"], "1");
  EXPECT_EQ(fields["source_type"], "near_user");
  // A source value that was never set is left out of the request, not sent as an empty field.
  EXPECT_EQ(fields.count("source_value"), 0u);
  // The service holds the follow until the stranger accepts it.
  EXPECT_FALSE(page->userInfo()->following);
  EXPECT_FALSE(host_->store().isFollowing(kMeUid, kStrangerUid));
  EXPECT_TRUE(service::hasFollowRequest(host_->store(), kMeUid, kStrangerUid));
  EXPECT_FALSE(isFollowingLocally(kStrangerUid));
  // The delegate is told once even though the follow is only pending, and the value it gets is
  // false.
  EXPECT_EQ(watcher_->told, std::vector<bool>{false});
  EXPECT_EQ(page->bottomBtn->currentTitle(), "打招呼") << "redrawn from the pending record";
  EXPECT_EQ(nav_->topViewController(), page) << "a follow stays on the page";
}

// Runs the same tap for users whose follow needs no greeting. No dialog may open, no msg field may
// be sent, and both sides must follow each other at the end.
TEST_F(ProfileActionsTest, ButtonsThatFollowAtOnceSendNoMessage) {
  struct Case {
    const char* what;
    const char* uid;
    std::function<void(Page&)> configure;
    const char* title;
    const char* source;
    bool greeted;  // the user greeted me: their own follow waits for me
  };
  // A page coming from the greetings (source 2) shows "通过验证" and sends source "2", with or without
  // forced verification. The message origin "4" changes the title for a fan as well, but the
  // source sent stays "0", since only setSourceComing changes it.
  const Case cases[] = {
      {"a fan", kFanUid, {}, "添加到联系人", "0", false},
      {"a stranger from the greetings", kStrangerUid,
       [](Page& p) {
         p.setSourceComing(2);
         p.setMsgFromID("6");
       },
       "通过验证", "2", true},
      {"a stranger from the greetings even when verification is forced", kStrangerUid,
       [](Page& p) {
         p.setSourceComing(2);
         p.setBforceVerify(true);
       },
       "通过验证", "2", true},
      {"a fan from the new-friends notice", kFanUid, [](Page& p) { p.setMsgFromID("4"); }, "通过验证", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both directions are cleared because the fan and the stranger each appear in two cases, and
    // an earlier round leaves the two sides following each other.
    host_->store().unfollow(kMeUid, c.uid);
    host_->store().unfollow(c.uid, kMeUid);
    // A greeted user has only a waiting request from the other side, while a fan already follows
    // me. Tapping the button must lead both to the same end state.
    if (c.greeted)
      service::putFollowRequest(host_->store(), c.uid, kMeUid, "你好");
    else
      host_->store().follow(c.uid, kMeUid);
    host_->api().clearRequests();
    auto page = open(c.uid, c.configure);
    ASSERT_TRUE(page);
    // Forces the record to not followed and redraws, so the button offers the follow whatever
    // state was loaded. The title check below depends on this order.
    page->userInfo()->following = false;
    page->refreshView();
    ASSERT_EQ(page->bottomBtn->currentTitle(), c.title);
    auto gate = hold("/graph/following/add");
    ASSERT_TRUE(driver_.tap(page->bottomBtn));
    driver_.settle();
    EXPECT_FALSE(page->hiAlert()) << "no dialog";
    // Waits for the request to arrive at the held handler; only then can its fields be read while
    // the progress is still up.
    ASSERT_TRUE(waitTicking([&] { return requests("/graph/following/add") == 1; }));
    EXPECT_EQ(hudText(*page), "正在添加,请稍等|");
    auto fields = lastFields("/graph/following/add");
    EXPECT_EQ(fields.count("msg"), 0u);
    EXPECT_EQ(fields["source"], c.source);
    gate->letGo();
    // The flag can serve as the signal here because these follows take effect at once. A pending
    // one would never set it.
    ASSERT_TRUE(waitTicking([&] { return page->userInfo()->following; }));
    EXPECT_TRUE(isFollowingLocally(c.uid));
    driver_.settle();
    EXPECT_FALSE(driver_.isShowing(Page::kGreetSentText)) << "nothing waits: no request to tell of";
    // Following back accepts: both follow and nothing waits any more.
    EXPECT_TRUE(host_->store().isFollowing(kMeUid, c.uid));
    EXPECT_TRUE(host_->store().isFollowing(c.uid, kMeUid));
    EXPECT_FALSE(service::hasFollowRequest(host_->store(), c.uid, kMeUid));
    // Takes this round's page off the stack, so the next one opens from the root.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(ProfileActionsTest, AcceptingFromTheGreetingsMarksTheirLatestMessageHandled) {
  // The stranger's greeting waits in the greetings conversation, answerable.
  auto greeting = std::make_shared<KRMsgItemInfo>();
  // The message is built to match what the page will look for: it sits in conversation "6", names
  // the stranger as sender and in ext1, and carries an action labelled "agreed".
  greeting->msgType = KRMsgType::kEventBodyPeer4;
  greeting->senderUserId = kStrangerUid;
  greeting->setMsgBody(json{{"id", KRMsgType::kEventBodyPeer4}, {"body", {{"type", "hello"}, {"action", {{"label", "agreed"}}}}}}.dump());
  greeting->msgId = manager_->getMsgId();
  // The same id the page gets below through setMsgFromID; it links the page to this conversation.
  greeting->peerUserId = "6";
  greeting->createTime = 100;
  greeting->ext1 = kStrangerUid;
  ASSERT_TRUE(manager_->msgDataBase()->saveMessage(greeting));
  manager_->getAndCreateConversationByUserId("6");

  auto page = open(kStrangerUid, [](Page& p) {
    p.setSourceComing(2);
    p.setMsgFromID("6");
  });
  ASSERT_TRUE(page);
  ASSERT_TRUE(driver_.tap(page->bottomBtn));
  ASSERT_TRUE(waitTicking([&] { return page->userInfo()->following; }));
  // Read back by id from the database, so the mark is proved to be stored and not just set on an
  // object in memory.
  auto stored = manager_->msgDataBase()->getMessage(greeting->msgId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->extContentDic(), (json{{"agreed", "1"}}));
}

// A stranger without a source has the same button title as a fan, but the tap asks for a
// verification text first. Sending it blank must still follow, with the msg field left out and not
// sent empty.
TEST_F(ProfileActionsTest, AnEmptyGreetingStillFollowsWithoutAMessage) {
  auto page = open(kStrangerUid);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->bottomBtn->currentTitle(), "添加到联系人");
  ASSERT_TRUE(driver_.tap(page->bottomBtn));
  driver_.settle();
  ASSERT_TRUE(page->hiAlert());
  EXPECT_EQ(page->hiAlert()->type(), KRGreetAlertView::kVerifyRequest);
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] { return page->userInfo()->following; }));
  auto fields = lastFields("/graph/following/add");
  EXPECT_EQ(fields.count("msg"), 0u);
  // Without forced verification the field is still sent, as "0".
  EXPECT_EQ(fields["force_verify"], "0");
}

// The dialog can outlive its page. In the second round the page is popped while the dialog is up,
// and "发送" is tapped afterwards; neither this nor a cancel may start a follow.
TEST_F(ProfileActionsTest, AGreetingCancelledOrAnsweredAfterThePageLeftSendsNothing) {
  struct Case {
    const char* what;
    bool leave;
    const char* button;
  };
  for (const Case c : {Case{"cancelled", false, "取消"}, Case{"sent after leaving", true, "发送"}}) {
    SCOPED_TRACE(c.what);
    auto page = open(kStrangerUid);
    ASSERT_TRUE(page);
    page->addFriendAction();
    driver_.settle();
    ASSERT_TRUE(page->hiAlert());
    // The local pointer keeps the page alive after the pop, so its state can still be checked
    // below.
    if (c.leave) nav_->popViewController(false);
    ASSERT_TRUE(driver_.tapAlertButton(c.button));
    // Nothing is expected to happen, so there is no event to wait for. Running all queued work
    // first keeps the zero count from passing too early.
    env_.runUntilIdle();
    EXPECT_FALSE(page->hiAlert());
    EXPECT_FALSE(page->isFollowRequesting()) << "no follow asked for";
    EXPECT_EQ(requests("/graph/following/add"), 0u);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(ProfileActionsTest, APendingFollowRedrawsAndStaysOnThePage) {
  // The service holds the follow until the other side accepts.
  host_->api().setHandler("POST", "/graph/following/add", [](const service::ApiRequest& r) {
    service::ApiReply reply;
    // Echoes the asked uid and answers with success but following false, which is how a follow
    // still waiting for acceptance looks to the page.
    reply.body = ApiServer::success({{"id", r.param("uid").value_or("")}, {"name", "路人"}, {"following", false}}).dump();
    return reply;
  });
  auto page = open(kStrangerUid, [](Page& p) { p.setBforceVerify(true); });
  ASSERT_TRUE(page);
  auto before = page->userInfo();
  // Skips the dialog and starts the follow with its text directly, since only the handling of the
  // reply matters here.
  page->doFollowingAction("你好");
  ASSERT_TRUE(waitTicking([&] { return page->userInfo() != before; }));
  EXPECT_FALSE(page->userInfo()->following);
  EXPECT_FALSE(isFollowingLocally(kStrangerUid));
  EXPECT_EQ(watcher_->told, std::vector<bool>{false});
  EXPECT_EQ(page->bottomBtn->currentTitle(), "打招呼");
  EXPECT_EQ(nav_->topViewController(), page);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(Page::kGreetSentText)) << "told the request was sent";
}

// The profile request starts first but is answered last, and its record still says not followed.
// The page may take the rest of that record but must keep the relation set by the follow in
// between.
TEST_F(ProfileActionsTest, AUserRecordReadBeforeAFollowDoesNotUndoItWhenItLandsLater) {
  // The service reads the record before the follow, and its answer lands after.
  auto read = std::make_shared<Gate>();
  // Registered by hand because hold() does not fit: it waits before running the real handler, and
  // this test needs the record read before the wait. Being in the list, the gate is still opened
  // by TearDown.
  gates_.push_back(read);
  auto real = host_->api().handlerFor("GET", "/users/show");
  ASSERT_TRUE(real);
  host_->api().setHandler("GET", "/users/show", [read, real](const service::ApiRequest& r) {
    // The reply is made before the wait, so it carries the relation from before the follow.
    // Swapped, the record would be read after the follow and the test would prove nothing.
    auto reply = real(r);
    read->opened.wait();
    return reply;
  });
  // open() cannot be used, because it waits for the live record that the gate holds back.
  auto page = std::make_shared<Page>();
  page->setUserId(kFanUid);
  nav_->pushViewController(page, false);
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    return requests("/users/show") == 1 && page->bottomBtn;
  }));
  ASSERT_EQ(page->bottomBtn->currentTitle(), "添加到联系人") << "the button works before the record is in";
  ASSERT_TRUE(driver_.tap(page->bottomBtn));
  driver_.settle();
  // Not known yet as a fan: the follow goes with a greeting.
  ASSERT_TRUE(page->hiAlert());
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] {
    driver_.settle();
    // Both parts are needed: the flag shows that the reply was applied, and the request state
    // shows that the follow is over before the older record is let in.
    return page->userInfo()->following && !page->isFollowRequesting();
  }));
  ASSERT_EQ(page->bottomBtn->currentTitle(), "聊天");

  read->letGo();
  // Turns true only when the held record has landed, so the checks below see the page after the
  // late answer.
  ASSERT_TRUE(waitTicking([&] { return page->hasLiveUser(); }));
  driver_.settle();
  EXPECT_TRUE(page->userInfo()->following) << "the older record keeps the newer relation";
  EXPECT_EQ(page->bottomBtn->currentTitle(), "聊天");
  EXPECT_TRUE(isFollowingLocally(kFanUid));
}

TEST_F(ProfileActionsTest, ARefusedFollowShowsTheServersTextAndChangesNothing) {
  // The third text is the one meant for the user, and the one the page has to show.
  host_->api().setReply("POST", "/graph/following/add", ApiServer::failure("in blacklist", "20016", "你在用户黑名单中"));
  auto page = open(kFanUid);
  ASSERT_TRUE(page);
  auto before = page->userInfo();
  ASSERT_TRUE(driver_.tap(page->bottomBtn));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("你在用户黑名单中"); }));
  // The same pointer means the record was not replaced by the refusal.
  EXPECT_EQ(page->userInfo(), before);
  EXPECT_FALSE(page->userInfo()->following);
  EXPECT_FALSE(isFollowingLocally(kFanUid));
  // A refusal sends no notice, unlike a pending follow, which reports false.
  EXPECT_TRUE(watcher_->told.empty());
  driver_.settle();
  EXPECT_EQ(hudText(*page), "");
}

// Greets a user who exists only on Weibo. The text goes to an invitation request and no follow is
// made, and the tip shows at once without waiting for a reply.
TEST_F(ProfileActionsTest, AWeiboUsersGreetingIsSentWithoutWaiting) {
  host_->api().setReply("POST", "/invite/greeting/by_weibo", ApiServer::success());
  // The page's own requests answer, so no failure alert covers the dialog.
  host_->api().setReply("GET", "/weiboport/users/show", ApiServer::success({{"id", "wb2201"}, {"name", "微博网友"}}));
  host_->api().setReply("GET", "/weiboport/photos", ApiServer::success(json::array()));
  host_->api().setReply("GET", "/gift/user/info", ApiServer::success({{"data", json::array()}}));
  auto weibo = std::make_shared<KRUserInfo>();
  weibo->uid = "wb2201";
  weibo->setNickName("微博网友");
  weibo->isWeiboUserInfo = true;
  auto page = std::make_shared<Page>();
  // The page gets a ready record marked as a Weibo user instead of a uid, so open() does not fit
  // here.
  page->setUserInfo(weibo);
  nav_->pushViewController(page, false);
  driver_.settle();
  // Waits for the record, the pictures and the gifts together. Any of them still running could
  // bring up a HUD or an alert during the checks below.
  ASSERT_TRUE(waitTicking([&] { return page->hasLiveUser() && page->getPicListFinished && page->getGiftListFinished; }));
  ASSERT_TRUE(ui::AlertView::visibleAlerts().empty());
  // With no HUD up beforehand, the tip seen after sending can only come from the greeting.
  ASSERT_EQ(hudText(*page), "");
  page->addPersonSendMsg();
  driver_.settle();
  ASSERT_TRUE(page->hiAlert());
  EXPECT_FALSE(page->hiAlert()->message()) << "no invitation text for a Weibo user";
  ASSERT_TRUE(driver_.typeText("来Fenro吧"));
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  // Read directly after the tap and before any wait, which is what proves that the tip does not
  // depend on the reply.
  EXPECT_EQ(hudText(*page), "已发送|") << "told at once";
  ASSERT_TRUE(waitTicking([&] { return requests("/invite/greeting/by_weibo") == 1; }));
  auto fields = lastFields("/invite/greeting/by_weibo");
  EXPECT_EQ(fields["target_id"], "wb2201");
  EXPECT_EQ(fields["msg"], "来Fenro吧");
  EXPECT_EQ(requests("/graph/following/add"), 0u);
  // Moves the test's clock on by 1.6 seconds, by which time the tip must have gone.
  env_.advance(1.6);
  driver_.settle();
  EXPECT_EQ(hudText(*page), "");
}

// On the user's own page the footer action leaves the screen as it is, and the right button pushes
// the editor instead of showing a sheet.
TEST_F(ProfileActionsTest, TheOwnPagesRightButtonOpensTheEditorAndItsFooterDoesNothing) {
  auto page = open(kMeUid);
  ASSERT_TRUE(page);
  page->bottomBtnAction();
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), page);
  EXPECT_FALSE(page->hiAlert());
  page->clickRightTopBtn();
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "KREditProfileVc");
  EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
}

// ---- Unfollowing ----

TEST_F(ProfileActionsTest, DeletingAFriendUnfollowsRemovesTheChatAndLeavesOrHandsTheRecordBack) {
  struct Case {
    const char* what;
    bool withBlock;
  };
  for (const Case c : {Case{"popped", false}, Case{"handed to the opener's block", true}}) {
    SCOPED_TRACE(c.what);
    // The first round ends the follow and removes the chat, so both are made again for each round.
    host_->store().follow(kMeUid, kFriendUid);
    manager_->createConversationWithUserId(kFriendUid, std::string("老友"));
    std::vector<std::shared_ptr<KRUserInfo>> handed;
    // Gives the pop a target other than the root, so going back one screen can be told from going
    // back to the root.
    auto below = screenNamed("below");
    nav_->pushViewController(below, false);
    auto page = open(kFriendUid, [&](Page& p) {
      if (c.withBlock) p.setDeleteFollowingBlock([&](std::shared_ptr<KRUserInfo> u) { handed.push_back(u); });
    });
    ASSERT_TRUE(page);
    // The delete button depends on the record's flag, so it is set before the sheet is built.
    page->userInfo()->following = true;
    openMoreSheet(*page);
    ASSERT_TRUE(driver_.tapActionSheetButton("删除好友"));
    ASSERT_TRUE(driver_.isShowing("删除联系人后，同时与该联系人的聊天记录也将被删除"));
    auto gate = hold("/graph/following/delete");
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    driver_.settle();
    EXPECT_EQ(hudText(*page), "正在删除,请稍等|");
    gate->letGo();
    // The page stays in one case and leaves in the other, so the end of the request is the signal
    // that suits both.
    ASSERT_TRUE(waitTicking([&] { return !page->isFollowRequesting(); }));
    driver_.settle();
    EXPECT_EQ(lastFields("/graph/following/delete")["uid"], kFriendUid);
    EXPECT_FALSE(host_->store().isFollowing(kMeUid, kFriendUid));
    EXPECT_FALSE(isFollowingLocally(kFriendUid));
    EXPECT_FALSE(manager_->getConversationByUserId(kFriendUid));
    EXPECT_FALSE(page->userInfo()->following);
    if (c.withBlock) {
      ASSERT_EQ(handed.size(), 1u);
      // The block gets the page's own record, already changed to not followed, and not a copy.
      EXPECT_EQ(handed[0], page->userInfo());
      EXPECT_EQ(nav_->topViewController(), page);
    } else {
      EXPECT_EQ(nav_->topViewController(), below);
    }
    nav_->popToRootViewController(false);
    driver_.settle();
    // The deletion took the friend out of the local contacts. Putting the record back gives the
    // next round something to remove; otherwise its local check would pass with nothing done.
    KRContactsManager::shareInstance().addFollowingContact(page->userInfo());
  }
  // One notice per round, with or without a block.
  EXPECT_EQ(watcher_->told, (std::vector<bool>{false, false}));
}

// The page is popped while its request is still running. The reply must end the request but touch
// neither the record nor the contacts, and send no notice.
TEST_F(ProfileActionsTest, AReplyArrivingAfterThePageLeftChangesNothing) {
  auto page = open(kFollowingUid);
  ASSERT_TRUE(page);
  page->userInfo()->following = true;
  page->doFollowingAction(std::nullopt);
  nav_->popViewController(false);
  driver_.settle();
  // The request state falls even after the page has left, so it shows that the reply was handled
  // before the checks run.
  ASSERT_TRUE(waitTicking([&] { return !page->isFollowRequesting(); }));
  EXPECT_TRUE(page->userInfo()->following);
  EXPECT_TRUE(isFollowingLocally(kFollowingUid));
  EXPECT_TRUE(watcher_->told.empty());
}

// ---- The more sheet ----

TEST_F(ProfileActionsTest, TheMoreSheetOffersWhatTheRelationAllowsAndItsCancelRunsNothing) {
  struct Case {
    const char* uid;
    bool remark;   // remark and circle permission: followings only
    bool remove;   // delete: the record says following
  };
  const Case cases[] = {{kFriendUid, true, true}, {kFollowingUid, true, true}, {kFanUid, false, false},
                        {kStrangerUid, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    auto page = open(c.uid);
    ASSERT_TRUE(page);
    openMoreSheet(*page);
    EXPECT_TRUE(driver_.isShowing("拉黑/举报"));
    EXPECT_EQ(driver_.isShowing("设置备注名"), c.remark);
    EXPECT_EQ(driver_.isShowing("设置Fenro圈权限"), c.remark);
    EXPECT_TRUE(driver_.isShowing("发送给Fenro好友"));
    EXPECT_EQ(driver_.isShowing("删除好友"), c.remove);
    // Compared as strings, because comparing the two character pointers would not compare their
    // text. The picture is kept once, for the friend.
    if (c.uid == std::string(kFriendUid)) uitest::keepScreenshot(driver_, "profile-actions-more-sheet");
    ASSERT_TRUE(driver_.tapActionSheetButton("取消"));
    driver_.settle();
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(nav_->topViewController(), page);
    EXPECT_FALSE(page->presentedViewController());
    // Indexes the sheet never had run nothing either.
    for (int index : {-1, 5, 99}) page->doActionSheetSelectorWithButtonIndex(index);
    driver_.settle();
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    EXPECT_EQ(nav_->topViewController(), page);
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Goes through two sheets and a confirmation. The service ends my follow as part of the blocking,
// and the page must then drop the friend from the local contacts and redraw its button.
TEST_F(ProfileActionsTest, BlackListingAFriendEndsTheFollowsAndTellsHowToUndoIt) {
  auto page = open(kFriendUid);
  ASSERT_TRUE(page);
  ASSERT_NO_FATAL_FAILURE(chooseFromMore(*page, {"拉黑/举报", "加入黑名单"}));
  ASSERT_TRUE(driver_.isShowing("您确定拉黑此用户不再收到他的消息"));
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  // The tag tells this confirmation from those of the reports, which use 101 and 102.
  EXPECT_EQ(alerts[0]->tag(), 100);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The text is in the detail and the label is empty, hence the leading bar.
  ASSERT_TRUE(waitTicking([&] { return hudText(*page) == "|老友已列入黑名单，你可以在设置中解除"; })) << hudText(*page);
  auto hud = ui::ProgressHUD::HUDForView(page->view());
  auto check = std::dynamic_pointer_cast<ui::ImageView>(hud->customView());
  ASSERT_TRUE(check);
  EXPECT_EQ(check->image()->name(), "37x-Checkmark.png");
  uitest::keepScreenshot(driver_, "profile-actions-black-listed");
  EXPECT_TRUE(host_->store().isBlacklisted(kMeUid, kFriendUid));
  EXPECT_FALSE(host_->store().isFollowing(kMeUid, kFriendUid));
  EXPECT_FALSE(isFollowingLocally(kFriendUid));
  EXPECT_NE(page->bottomBtn->currentTitle(), "聊天") << "redrawn without the follow";
  env_.advance(1.9);
  // The tip is still up after 1.9 seconds and gone after another 0.5, so its display time must lie
  // between 1.9 and 2.4 seconds.
  EXPECT_NE(hudText(*page), "");
  env_.advance(0.5);
  driver_.settle();
  EXPECT_EQ(hudText(*page), "");
}

// The local follow may end only when the service accepts the blocking; a refusal shows the
// server's text and leaves contact and record alone.
TEST_F(ProfileActionsTest, ARefusedBlackListingKeepsTheFollowing) {
  host_->api().setReply("POST", "/graph/blacklist/add", ApiServer::failure("busy", "500", "服务繁忙"));
  auto page = open(kFollowingUid);
  ASSERT_TRUE(page);
  ASSERT_NO_FATAL_FAILURE(chooseFromMore(*page, {"拉黑/举报", "加入黑名单"}));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("服务繁忙"); }));
  EXPECT_TRUE(isFollowingLocally(kFollowingUid));
  EXPECT_TRUE(page->userInfo()->following);
}

TEST_F(ProfileActionsTest, EachReportReasonIsSentWithItsConfirmationWhereItHasOne) {
  struct Case {
    const char* row;
    // Doubles as the switch below: a nonzero tag means an alert with that tag must be confirmed
    // before the report goes out.
    int tag;  // 0: sent without a confirmation
    const char* reason;
  };
  const Case cases[] = {{"骚扰信息", 101, "4"}, {"色情信息", 102, "2"}, {"个人资料不当", 0, "5"}, {"盗用他人信息", 0, "6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Clears the earlier round's report, or the zero count before the confirmation would fail from
    // the second round on.
    host_->api().clearRequests();
    auto page = open(kFollowingUid);
    ASSERT_TRUE(page);
    // Each report removes the user from the local contacts, so the record is put back for the
    // removal to be seen again.
    KRContactsManager::shareInstance().addFollowingContact(page->userInfo());
    ASSERT_NO_FATAL_FAILURE(chooseFromMore(*page, {"拉黑/举报", "拉黑并举报"}));
    ASSERT_TRUE(driver_.tapActionSheetButton(c.row));
    driver_.settle();
    if (c.tag) {
      auto alerts = ui::AlertView::visibleAlerts();
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->tag(), c.tag);
      EXPECT_TRUE(driver_.isShowing("举报会提交你们的聊天记录，供Fenro举报中心调查"));
      EXPECT_EQ(requests("/management/report/create"), 0u) << "nothing before the confirmation";
      ASSERT_TRUE(driver_.tapAlertButton("确定"));
    } else {
      EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
    // Waits on the start of the text only; the full text is compared next, so a wrong detail shows
    // up as a plain mismatch and not as a timeout.
    ASSERT_TRUE(waitTicking([&] { return hudText(*page).starts_with("举报信息已提交"); })) << hudText(*page);
    EXPECT_EQ(hudText(*page), "举报信息已提交|我们会在24小时内尽快为您处理，感谢您对Fenro的支持。");
    auto fields = lastFields("/management/report/create");
    EXPECT_EQ(fields["target_id"], kFollowingUid);
    EXPECT_EQ(fields["target_type"], "1");
    EXPECT_EQ(fields["reason_type"], c.reason);
    // The reason goes out as a number only, with no free text beside it.
    EXPECT_EQ(fields.count("reason"), 0u);
    EXPECT_FALSE(isFollowingLocally(kFollowingUid));
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// Walks down to the last confirmation and cancels there. The queued work is run first, so a report
// sent by mistake would be counted.
TEST_F(ProfileActionsTest, DecliningAReportsConfirmationSendsNothing) {
  auto page = open(kStrangerUid);
  ASSERT_TRUE(page);
  ASSERT_NO_FATAL_FAILURE(chooseFromMore(*page, {"拉黑/举报", "拉黑并举报", "骚扰信息"}));
  ASSERT_TRUE(driver_.tapAlertButton("取消"));
  env_.runUntilIdle();
  EXPECT_EQ(requests("/management/report/create"), 0u);
  EXPECT_EQ(hudText(*page), "");
}

// ---- Remark ----

class RemarkTest : public ProfileActionsTest {
 protected:
  // Types `remark` into the remark screen opened from the sheet and saves it.
  void saveRemark(Page& page, const std::string& remark) {
    ASSERT_NO_FATAL_FAILURE(chooseFromMore(page, {"设置备注名"}));
    auto input = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->title(), "备注名");
    EXPECT_EQ(input->maxTextLength, 15);
    EXPECT_EQ(input->oldText, page.userInfo()->nickName().value_or(""));
    ASSERT_TRUE(driver_.tap(input->inputTextView));
    // Twenty backspaces are more than the limit of 15 characters, so a text within the limit is
    // fully cleared and the new remark is not appended to it.
    ASSERT_TRUE(driver_.deleteBackward(20));
    ASSERT_TRUE(driver_.typeText(remark));
    ASSERT_TRUE(driver_.tap("保存"));
    driver_.settle();
  }
  // The mark service refuses with a text.
  void refuseMarks() {
    // Set as a handler that hold() can wrap, so it has to run before the gate is set up; the held
    // request then ends in this refusal.
    host_->api().setHandler("POST", "/mark/add", [](const service::ApiRequest&) {
      service::ApiReply reply;
      reply.body = ApiServer::failure("too often", "500", "操作太频繁").dump();
      return reply;
    });
  }
};

// One saved remark has to arrive in several places: the page's record and label, the service, the
// local contacts, and the names that messages show for their sender.
TEST_F(RemarkTest, ASavedRemarkReachesTheLabelTheFollowingsAndTheMemberCache) {
  auto page = open(kFriendUid);
  ASSERT_TRUE(page);
  ASSERT_NO_FATAL_FAILURE(saveRemark(*page, "大学同学"));
  ASSERT_TRUE(waitTicking([&] { return page->userInfo()->mark() == "大学同学"; }));
  auto fields = lastFields("/mark/add");
  EXPECT_EQ(fields["uid"], kFriendUid);
  EXPECT_EQ(fields["mark"], "大学同学");
  EXPECT_EQ(fields["type"], "0");
  EXPECT_EQ(service::userMark(host_->store(), kMeUid, kFriendUid), "大学同学");
  EXPECT_EQ(page->remarkLabel->text(), "备注名: 大学同学");
  EXPECT_FALSE(page->remarkLabel->isHidden());
  auto kept = KRContactsManager::shareInstance().getContactByUserId(kFriendUid);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->mark(), "大学同学");
  // Waited for separately, since the sender names may take up the remark later than the page does.
  ASSERT_TRUE(waitTicking([&] { return KRMsgManager::getSenderUserNameBy(kFriendUid, "-1") == "大学同学"; }))
      << KRMsgManager::getSenderUserNameBy(kFriendUid, "-1").value_or("(none)");
}

// The new remark is shown before the service has answered, so a refusal has to bring the earlier
// one back in both the label and the record.
TEST_F(RemarkTest, ARefusedRemarkPutsTheStoredOneBack) {
  // Stored before the page opens, so the live record already carries it and there is something to
  // return to.
  service::setUserMark(host_->store(), kMeUid, kFriendUid, "老张");
  refuseMarks();
  auto page = open(kFriendUid);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->remarkLabel->text(), "备注名: 老张");
  auto gate = hold("/mark/add");
  ASSERT_NO_FATAL_FAILURE(saveRemark(*page, "大学同学"));
  EXPECT_EQ(page->remarkLabel->text(), "备注名: 大学同学") << "shown while the request runs";
  gate->letGo();
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("操作太频繁"); }));
  EXPECT_EQ(page->remarkLabel->text(), "备注名: 老张");
  EXPECT_FALSE(page->remarkLabel->isHidden());
  EXPECT_EQ(page->userInfo()->mark(), "老张");
  auto kept = KRContactsManager::shareInstance().getContactByUserId(kFriendUid);
  ASSERT_TRUE(kept);
  // The contacts were loaded in SetUp, before this remark was stored, so the local copy need not
  // hold it. Only the refused one is ruled out.
  EXPECT_NE(kept->mark(), std::optional<std::string>("大学同学"));
}

// ---- Circle permission, card ----

TEST_F(ProfileActionsTest, TheCirclePermissionIsPresentedForTheUser) {
  auto page = open(kFriendUid);
  ASSERT_TRUE(page);
  ASSERT_NO_FATAL_FAILURE(chooseFromMore(*page, {"设置Fenro圈权限"}));
  // The screen is presented over the stack and not pushed, so it is looked up as the presented
  // one.
  auto set = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->presentedViewController());
  ASSERT_TRUE(set);
  auto args = set->args(KRScreenFactories::kFriendCircleSet);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->pid, kFriendUid);
}

class CardTest : public ProfileActionsTest {
 protected:
  // The following's page, its card offered to the friend's conversation.
  std::shared_ptr<KRRootSelectorViewController> openChooser(std::shared_ptr<Page>& page) {
    // The chooser lists chats that hold a message.
    manager_->createConversationWithUserId(kFriendUid, std::string("老友"))
        ->setLatestMsg(std::make_shared<KRMsgItemInfo>());
    // The page goes back to the caller through the parameter, and the chooser is the result. Null
    // covers each way to fail: no page, no such button, or another screen presented.
    page = open(kFollowingUid);
    if (!page) return nullptr;
    openMoreSheet(*page);
    if (!driver_.tapActionSheetButton("发送给Fenro好友")) return nullptr;
    driver_.settle();
    return std::dynamic_pointer_cast<KRRootSelectorViewController>(nav_->presentedViewController());
  }
  std::vector<std::shared_ptr<KRMsgItemInfo>> friendsMessages() {
    // Reads the database, not the conversation. The empty message that openChooser sets on the
    // conversation is never saved, so this list starts empty and holds only what was really sent.
    return manager_->msgDataBase()->getMessages(kFriendUid, INT64_MAX, INT64_MAX, 10, false);
  }
};

// The card belongs to the user whose page is open, but it goes into the friend's chat. Choosing
// the chat only leads to a confirmation; the message is stored after that.
TEST_F(CardTest, AConfirmedCardIsSentIntoTheChosenConversation) {
  std::shared_ptr<Page> page;
  auto chooser = openChooser(page);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->selectType(), KRRootSelectorViewController::kSelectTypeForward);
  ASSERT_TRUE(driver_.tap("老友"));
  driver_.settle();
  EXPECT_TRUE(friendsMessages().empty()) << "nothing before the confirmation";
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The chooser has to be gone before the tip is looked for, because the tip shows on the page
  // beneath it.
  ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
  ASSERT_TRUE(waitTicking([&] { return hudText(*page) == "已发送|"; })) << hudText(*page);
  auto sent = friendsMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]->isSender);
  EXPECT_NE(sent[0]->msgBody().value_or("").find(kFollowingUid), std::string::npos) << "the following's card";
}

TEST_F(CardTest, LeavingTheChooserSendsNothing) {
  std::shared_ptr<Page> page;
  auto chooser = openChooser(page);
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(driver_.tap(KRRootSelectorViewController::kCancelTitle));
  ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
  // Runs whatever is still queued, so a card sent late would be found by the empty check.
  env_.runUntilIdle();
  EXPECT_TRUE(friendsMessages().empty());
  EXPECT_EQ(hudText(*page), "");
}

// ---- Group invitation ----

class InvitationTest : public ProfileActionsTest {
 protected:
  // Creates the group while the store is being seeded and keeps its id, which the tests need to
  // build the group record and to check the request.
  void seedMore(service::ServiceStore& store) override {
    gid_ = store.createGroup(kMeUid, {{"name", "骑行队"}, {"cat1", 1}});
  }
  std::shared_ptr<Page> openInviting(const std::string& uid, int cat2 = 0) {
    auto group = std::make_shared<KRGroupInfo>();
    // The id is kept as a string but goes into the record as a number. cat2 decides the wording: 0
    // gives the group's button title and 1 the union's.
    group->setGroupInfoByDic({{"gid", std::stoll(gid_)}, {"name", "骑行队"}, {"cat2", cat2}});
    return open(uid, [group](Page& p) {
      p.setBfromInvite(true);
      p.setGroupInfo(group);
    });
  }
  std::string gid_;
};

// With two screens between, the stack is root, screen0, screen1 and page, and a sent invitation
// returns to screen0, dropping two. With none it is just root and page, so there are not two
// screens to drop and it ends at the root.
TEST_F(InvitationTest, AnInvitationGoesBackPastTheScannerOrToTheRootOfAShortStack) {
  struct Case {
    const char* what;
    int below;  // screens pushed between the root and the page
  };
  for (const Case c : {Case{"a long stack", 2}, Case{"a short stack", 0}}) {
    SCOPED_TRACE(c.what);
    host_->api().clearRequests();
    std::vector<std::shared_ptr<ui::ViewController>> screens;
    for (int i = 0; i < c.below; ++i) {
      screens.push_back(screenNamed("screen" + std::to_string(i)));
      nav_->pushViewController(screens.back(), false);
    }
    auto page = openInviting(c.below ? kFriendUid : kFanUid);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->bottomBtn->currentTitle(), "邀请加入群组");
    ASSERT_TRUE(driver_.tap(page->bottomBtn));
    ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != page; }));
    driver_.settle();
    auto fields = lastFields("/group/invite");
    EXPECT_EQ(fields["gid"], gid_);
    // The text is made by the page from the group's name; the user types nothing.
    EXPECT_EQ(fields["msg"], "邀请你加入群(骑行队)");
    if (c.below) {
      EXPECT_EQ(nav_->topViewController(), screens[0]) << "the profile and the screen below it are gone";
    } else {
      EXPECT_EQ(nav_->viewControllers().size(), 1u) << "back at the root";
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

// An error text from the server is shown as it is. A failure without one falls back to a sentence
// built around the person's name, here "粉丝".
TEST_F(InvitationTest, AFailedInvitationSaysWhyOrNamesThePerson) {
  struct Case {
    const char* what;
    json reply;
    const char* shown;
  };
  const Case cases[] = {
      {"the server's text", ApiServer::failure("already", "20301", "你已经在小组之中"), "你已经在小组之中"},
      {"without one", json{{"apistatus", 0}, {"result", json::object()}}, "添加(粉丝)失败,请重新再试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_->api().setReply("POST", "/group/invite", c.reply);
    auto page = openInviting(kFanUid);
    ASSERT_TRUE(page);
    ASSERT_TRUE(driver_.tap(page->bottomBtn));
    ASSERT_TRUE(waitTicking([&] { return driver_.isShowing(c.shown); })) << driver_.dump();
    // Unlike a sent invitation, a failed one keeps the page on top.
    EXPECT_EQ(nav_->topViewController(), page);
    ASSERT_TRUE(driver_.tapAlertButton("确定") || driver_.tapAlertButton("知道了") || true);
    nav_->popToRootViewController(false);
    driver_.settle();
    // Closes alerts that are still up, so none lies over the next round's page.
    for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    driver_.settle();
  }
}

TEST_F(InvitationTest, AUnionsInvitationSaysSo) {
  auto page = openInviting(kFanUid, 1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bottomBtn->currentTitle(), "邀请加入联盟");
}

}  // namespace personal_profile_actions_test
}  // namespace parlix
