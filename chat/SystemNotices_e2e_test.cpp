// System notices and the conversation search against the local service:
// a follow posts a new-friend notice whose action follows back, a group
// application's notice is approved or found gone, and search results open
// their screens (joining a chat room first).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>

#include <httplib.h>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ConversationSearchViewController.h"
#include "chat/GroupCommentCell.h"
#include "Utils/Views/KRSysMsgCell.h"
#include "chat/KRSysNotifyVc.h"
#include "chat/NewFriendRecCell.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgDataBase.h"
#include "data/test/MsgManagerServiceTest.h"
#include "service/FeedStore.h"
#include "service/ServiceStore.h"
#include "Utils/KRRoundImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Window.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace system_notices_e2e_test {

using nlohmann::json;

// Runs the app as account A against a local service while account B acts through plain HTTP calls.
// B's follow, application or like travels as a notice into A's message database, where the tests
// wait for it under peer "2", "3" or "4" before opening the list screen and working its rows.
// Results are checked on both sides: in the screen and database, and in the service's own store.
// Replies arrive asynchronously, so the tests tick the loop until a condition holds.
constexpr const char* kAccountA = "13800000001";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "20001";
constexpr const char* kUidB = "20002";

// GoogleTest builds a new fixture for each test, so the groups, the recorded alerts and the window
// start fresh. A owns the private group and B the public room, which leaves B outside the first
// and A outside the second.
class SystemNoticesEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("notices", {{kAccountA, kPasswordA, kUidA, "Ann"}, {"13800000002", "pass-b", kUidB, "小林"}},
                      [this](service::ServiceStore& store) {
                        privateGroup_ = store.createGroup(kUidA, {{"name", "徒步"}, {"cat1", 1}});
                        publicRoom_ = store.createGroup(kUidB, {{"name", "大厅"}, {"cat1", 2}});
                      });
    // An ASSERT that fails inside a helper returns only from that helper, so SetUp has to check
    // for it and stop by itself.
    if (HasFatalFailure()) return;
    // Alerts are collected instead of shown, which lets tests assert that none appeared. The
    // handler captures this, so TearDown must remove it before the fixture goes away.
    utils::KRUIUtils::setAlertPresenter(
        [this](const std::optional<std::string>&, const std::string& message, const std::string&) {
          alerts_.push_back(message);
        });
    manager_ = KRMsgManager::shareInstancePtr();
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, kPasswordA, kUidA));
    // The message database is there only some time after sign-in, and stored() dereferences it
    // without a check.
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    // The navigation controller needs a window on screen so that the driver can tap and render
    // what is pushed.
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // SetUp stops early when the sign-in times out.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    // Clears the handler that points at this fixture. It and the screen factories are shared
    // beyond one test, so both are reset here.
    utils::KRUIUtils::setAlertPresenter(nullptr);
    KRScreenFactories::resetForTesting();
    KRGroupsManager::purgeSharedInstance();
    MsgManagerServiceTest::TearDown();
  }

  // Opens B's session directly in the store, so the app itself stays signed in as A throughout.
  json postAsB(const std::string& path, const httplib::Params& params) {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(5, 0);
    std::string token = host_->store().openSession(kUidB).token;
    auto r = c.Post(path, {{"Authorization", "MAuth " + token}}, params);
    EXPECT_TRUE(r);
    // Exceptions are turned off for the parse, so a body that is not JSON gives a discarded value
    // instead of throwing. A failed connection is recorded above and gives a null value.
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // Reads the database and not a screen, so a test can see a notice arrive before any list is open
  // and check that a deletion was really stored.
  std::vector<KRMsgManager::MsgItemPtr> stored(const std::string& peer) {
    return manager_->msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 100, false);
  }
  std::shared_ptr<KRSysNotifyVc> openList(const std::string& peer) {
    auto screen = KRSysNotifyVc::initWithUserID(peer);
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }
  void closeTop() {
    nav_->popViewController(false);
    driver_.settle();
  }
  template <class Cell>
  std::shared_ptr<Cell> firstCell(const std::shared_ptr<KRSysNotifyVc>& screen) {
    // Gives null when the first row is missing or is another kind of cell, so callers assert on
    // the result before using it.
    return std::dynamic_pointer_cast<Cell>(screen->systemMsgTable->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
  }

  // Renders the key window once (kept in $PARLIX_KEEP_SCREENSHOTS when set).
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver_, name); }

  std::string privateGroup_, publicRoom_;
  std::vector<std::string> alerts_;
  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(SystemNoticesEndToEndTest, FollowPostsANewFriendNoticeWhoseActionFollowsBack) {
  json reply = postAsB("/graph/following/add", {{"uid", kUidA}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply.dump();
  // The follow is answered before its notice reaches A, so the test waits for the notice itself.
  ASSERT_TRUE(waitTicking([&] { return !stored("4").empty(); }));
  auto notice = stored("4").front();
  EXPECT_EQ(notice->ext1, kUidB);
  // The id is built from the follower: new_fan_ and then B's uid, 20002.
  EXPECT_EQ(notice->business_id(), "new_fan_20002");

  auto screen = openList("4");
  ASSERT_EQ(screen->allMessages().size(), 1u);
  auto cell = firstCell<NewFriendRecCell>(screen);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nameLabel->text(), "小林");
  ASSERT_TRUE(cell->actionBtn->isEnabled());
  ASSERT_TRUE(driver_.tap(cell->actionBtn));
  // Checked straight after the tap, with no ticking between, while the request is still
  // unanswered. The set emptying below marks the reply as handled.
  EXPECT_TRUE(screen->isDealing(screen->allMessages()[0]));
  ASSERT_TRUE(waitTicking([&] { return screen->actionDealSet.empty(); }));
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();
  EXPECT_TRUE(host_->store().isFollowing(kUidA, kUidB)) << "the action followed back";
  closeTop();

  // A new screen has to rebuild the row from what was kept, which shows that the finished state
  // does not live only in the first screen.
  screen = openList("4");
  cell = firstCell<NewFriendRecCell>(screen);
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->actionBtn->isEnabled()) << "still done after reopening";
  EXPECT_EQ(cell->actionBtn->titleForState(ui::ControlState::Disabled), "已添加");
}

TEST_F(SystemNoticesEndToEndTest, GroupApplicationsAreApprovedOrFoundGone) {
  json reply = postAsB("/groupapply/add", {{"gid", privateGroup_}, {"msg", "带我一个"}});
  ASSERT_EQ(reply.value("apistatus", 0), 1) << reply.dump();
  ASSERT_TRUE(waitTicking([&] { return !stored("2").empty(); }));

  auto screen = openList("2");
  ASSERT_EQ(screen->allMessages().size(), 1u);
  auto cell = firstCell<KRSysMsgCell>(screen);
  ASSERT_TRUE(cell && !cell->actionBtn->isHidden());
  ASSERT_TRUE(driver_.tap(cell->actionBtn));
  ASSERT_TRUE(waitTicking([&] { return screen->actionDealSet.empty(); }));
  EXPECT_TRUE(alerts_.empty());
  // The approval is confirmed in the service's store, not by the look of the row.
  EXPECT_TRUE(host_->store().member(privateGroup_, kUidB)) << "approved";

  // Another application, and the group is dissolved before the answer.
  const std::string other = host_->store().createGroup(kUidA, {{"name", "夜跑"}, {"cat1", 1}});
  postAsB("/groupapply/add", {{"gid", other}});
  // The list is still open from the first approval, so this also shows that a new notice joins it
  // without reopening.
  ASSERT_TRUE(waitTicking([&] { return screen->allMessages().size() == 2; }));
  // The group must go after the notice has arrived and before the action is sent; that order makes
  // the service answer that the group is gone.
  ASSERT_TRUE(host_->store().deleteGroup(other));
  // Kept now because the row disappears from the list once the action is answered; its id is
  // needed for the check on the database.
  auto gone = screen->allMessages().front();
  screen->handleDealAction(ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(waitTicking([&] { return screen->allMessages().size() == 1; }));
  // The first approval raised no alert, so this single one belongs to the dissolved group.
  EXPECT_EQ(alerts_.size(), 1u);
  for (const auto& m : stored("2")) EXPECT_NE(m->msgId, gone->msgId) << "a 20704 reply deletes the notice";
  screenshot("system_list_2_e2e");
}

// Whoever caused a notice shows with their own picture in every list that
// names them, not the grey stand-in.
TEST_F(SystemNoticesEndToEndTest, NoticeRowsShowTheSendersAvatar) {
  // Empties both cache levels so that a picture left by an earlier run cannot satisfy the test; it
  // has to come from the service.
  ui::ImageCache::shared().clearMemory();
  ui::ImageCache::shared().clearDisk();
  const ui::Color colour = ui::Color::rgb255(40, 170, 90);
  const std::string avatar = host_->store().storeFile(ui::Image::withColor(colour, ui::Size{45, 45})->pngData(),
                                                      "image/png", service::ServiceStore::FileKind::Avatar);
  // The avatar is set before any notice is posted, so each of them is caused by a user who already
  // has it.
  host_->store().updateUser(kUidB, {{"avatar", avatar}});
  service::FeedStore::Feed feed;
  feed.uid = kUidA;
  feed.gid = privateGroup_;
  feed.text = "山顶见";
  const int64_t feedId = service::FeedStore(host_->store()).addFeed(feed);
  // B joins the private group in order to like A's post there. An application needs a group B is
  // not in, so a second one is created for it.
  host_->store().addMember(privateGroup_, kUidB);
  const std::string applied = host_->store().createGroup(kUidA, {{"name", "夜跑"}, {"cat1", 1}});

  using Avatar = std::function<std::shared_ptr<ui::ImageView>(const ui::TableViewCellPtr&)>;
  // Each case pairs the call that causes a notice with the peer it arrives under and a way to find
  // the picture in that list's own cell type.
  struct Case {
    const char* name;
    std::function<void()> post;
    const char* peer;
    Avatar avatarOf;
  };
  const Case cases[] = {
      {"new friend", [&] { postAsB("/graph/following/add", {{"uid", kUidA}}); }, "4",
       [](const ui::TableViewCellPtr& c) {
         auto cell = std::dynamic_pointer_cast<NewFriendRecCell>(c);
         // Null for a cell of another type, which the loop treats as not shown yet.
         return cell ? cell->roundAvatar->imageView() : nullptr;
       }},
      {"group application", [&] { postAsB("/groupapply/add", {{"gid", applied}, {"msg", "带我一个"}}); }, "2",
       [](const ui::TableViewCellPtr& c) {
         auto cell = std::dynamic_pointer_cast<KRSysMsgCell>(c);
         return cell ? cell->roundAvatar->imageView() : nullptr;
       }},
      {"like", [&] { postAsB("/groups/like/create", {{"id", std::to_string(feedId)}}); }, "3",
       [](const ui::TableViewCellPtr& c) {
         auto cell = std::dynamic_pointer_cast<GroupCommentCell>(c);
         return cell ? cell->roundAvatar->imageView() : nullptr;
       }},
  };
  // The cases use different peers, so each list holds exactly one message although the store is
  // shared by all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.post();
    ASSERT_TRUE(waitTicking([&] { return !stored(c.peer).empty(); }));
    auto screen = openList(c.peer);
    ASSERT_EQ(screen->allMessages().size(), 1u);
    std::shared_ptr<ui::ImageView> picture;
    // The cell is fetched again on every tick, since the row may be rebuilt while the picture
    // loads. The last picture seen is kept outside the lambda for the checks and the failure text.
    const bool shown = waitTicking([&] {
      picture = c.avatarOf(screen->systemMsgTable->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
      return picture && picture->image() && picture->image()->size() == ui::Size{45, 45};
    });
    ASSERT_TRUE(picture);
    EXPECT_TRUE(shown) << "shows " << (picture->image() ? picture->image()->name() : std::string("nothing"));
    // Point 20, 20 lies well inside the 45 by 45 square, away from the rounded edge. The check
    // runs only when shown is true, as otherwise there may be no image to read.
    if (shown) EXPECT_EQ(picture->image()->pixelAt(20, 20), colour);
    screenshot(std::string("notice_avatar_") + c.peer + "_e2e");
    closeTop();
  }
}

TEST_F(SystemNoticesEndToEndTest, SearchFindsConversationsAndOpensThem) {
  auto lin = manager_->createConversationWithUserId(kUidB, std::string("小林"));
  manager_->createConversationWithUserId("20009", std::string("Tom"));
  // Group conversations use the group id with a G in front as their peer id, which is how the room
  // is expected in the results below.
  auto room = manager_->createConversationWithUserId("G" + publicRoom_, std::string("大厅"));
  room->setGroupChat(true);
  room->setConversationType(KRConversationInfo::kTypeChatRoom, false);
  manager_->setLocalGcvsNameByGid(publicRoom_, std::string("大厅"));  // rows take the local group name
  manager_->createConversationWithUserId("2", std::string("群组消息"));
  manager_->createConversationWithUserId("4", std::string("新的朋友"));

  auto host = nav_->topViewController();
  auto search = std::make_shared<ConversationSearchViewController>();
  // The search is laid over the host's view and not pushed, so it is given the host as its
  // container; the results open on the navigation controller that holds the host.
  search->containerVc = host;
  host->view()->addSubview(search->view());
  driver_.settle();

  // Types the text, runs the search and returns the peer ids in the order the rows show them, so
  // comparisons check the order as well as the matches.
  auto results = [&](const std::string& text) {
    search->searchBar->setText(text);
    search->doSearchAction();
    std::vector<std::string> peers;
    for (const auto& c : search->searchedConvasation) peers.push_back(c->peerId);
    return peers;
  };
  EXPECT_EQ(results("小林"), (std::vector<std::string>{kUidB}));
  // 小林 reads xiao lin, so its initials are x and l. The next check uses the start of the full
  // reading, xiaolin, and shows that case does not matter.
  EXPECT_EQ(results("xl"), (std::vector<std::string>{kUidB})) << "initials";
  EXPECT_EQ(results("XiaoL"), (std::vector<std::string>{kUidB})) << "pinyin";
  // The text matches ids too: 2000 is the start of both 20002 and 20009.
  EXPECT_EQ(results("2000"), (std::vector<std::string>{kUidB, "20009"})) << "ids, in list order";
  // Spaces around the text are dropped and case is ignored, so " tom " finds Tom.
  EXPECT_EQ(results(" tom "), (std::vector<std::string>{"20009"}));
  // The conversation named 新的朋友 exists under peer "4" and its name matches, yet it is left out,
  // while the group notices under peer "2" are found.
  EXPECT_EQ(results("新的"), (std::vector<std::string>{})) << "new friends are never searched";
  EXPECT_FALSE(search->noResultTipLabel->isHidden());
  EXPECT_EQ(results("群组"), (std::vector<std::string>{"2"}));
  // Only spaces counts as no search, not as a search without results, so the tip is hidden along
  // with the table.
  results("   ");
  EXPECT_TRUE(search->tableView->isHidden());
  EXPECT_TRUE(search->noResultTipLabel->isHidden());

  results("小林");
  driver_.settle();
  screenshot("conversation_search");
  search->tableViewDidSelectRowAtIndexPath(*search->tableView, ui::IndexPath::forRow(0, 0));
  driver_.settle();
  ASSERT_EQ(nav_->topViewController()->className(), "ChatViewController");
  // The chat is a placeholder screen in this test, and its arguments show which conversation it
  // was opened for.
  EXPECT_EQ(std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController())->args(KRScreenFactories::kChat)->peerId, kUidB);
  closeTop();

  results("群组");
  search->tableViewDidSelectRowAtIndexPath(*search->tableView, ui::IndexPath::forRow(0, 0));
  driver_.settle();
  // The group notices open their own list screen and not a chat.
  EXPECT_EQ(nav_->topViewController()->className(), "KRSysNotifyVc");
  closeTop();

  ASSERT_EQ(results("大厅"), (std::vector<std::string>{"G" + publicRoom_}));
  search->tableViewDidSelectRowAtIndexPath(*search->tableView, ui::IndexPath::forRow(0, 0));
  // A is not in B's room, so the chat opens only after the service has answered the join. That
  // takes a wait, where the earlier rows needed only a settle.
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController()->className() == "ChatViewController"; }))
      << "opens once the chat room is joined; alerts: " << (alerts_.empty() ? "" : alerts_.back());
  // Shows that A really joined on the service and that the chat was not opened without it.
  EXPECT_TRUE(host_->store().member(publicRoom_, kUidA));
  (void)lin;
}

}  // namespace
}  // namespace parlix
