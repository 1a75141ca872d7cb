// The conversation list against the local service: items delivered by the
// gateway move rows, the badge and the title; the lost channel shows in the
// title and the header; a group chat made from the picker opens; a message
// for a screen the user is not on raises the banner, whose tap opens the
// chat; a web client signing in shows its header, which leads to sign-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/ContactTabStandIn.h"
#include "Utils/test/FoundTabStandIn.h"
#include "Utils/test/FriendsTimelineTabStandIn.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/test/MineTabStandIn.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/MyStatusBarMessageView.h"
#include "Utils/MyStatusBarOverlay.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "chat/ChatViewController.h"
#include "chat/ConversationCell.h"
#include "chat/ConversationSearchViewController.h"
#include "chat/SingleChatSetNvc.h"
#include "chat/KRChatSetup.h"
#include "chat/MsgMainViewController.h"
#include "chat/test/ConversationTabs.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Window.h"
#include "service/Gateway.h"
#include "testing/ServiceTestSupport.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace conversation_list_e2e_test {

constexpr const char* kAccountA = "13900000041";
constexpr const char* kUidA = "30041";
constexpr const char* kUidB = "30042";
constexpr const char* kUidC = "30043";
constexpr const char* kUidD = "30044";

class ConversationListEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    KRScreenFactories::resetForTesting();
    // The menu guide would cover the window; its own test shows it.
    base::UserDefaults::standard().setObject(base::PlistValue("YES"), "MsgMainViewController_1");
    startWithAccounts("convlist", {{kAccountA, "pass-a", kUidA, "Ann"},
                                   {"13900000042", "pass-b", kUidB, "Ben"},
                                   {"13900000043", "pass-c", kUidC, "Cat"},
                                   {"13900000044", "pass-d", kUidD, "林小雨"}});
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, "pass-a", kUidA));
    ASSERT_TRUE(waitFor([&] { return manager_->msgDataBase() != nullptr; }));
  }

  void TearDown() override {
    MyStatusBarManager::logout();
    MyStatusBarOverlay::purgeSharedInstance();
    KRAppDelegateInterface::install(nullptr);
    nav_.reset();
    window_.reset();
    screen_.reset();
    tab_.reset();
    uitest::UIDriver::resetUIState();
    KRGroupsManager::purgeSharedInstance();
    KRScreenFactories::resetForTesting();
    net::Reachability::setTestStatus(std::nullopt);
    MsgManagerServiceTest::TearDown();
  }

  void open() {
    auto shown = test::openConversationTabs();
    screen_ = shown.list;
    tab_ = shown.tabs;
    nav_ = shown.nav;
    window_ = shown.window;
    driver_.settle();
  }

  // A text from `from` to A, as another client's item reaches the gateway.
  void deliverFrom(const std::string& from, const std::string& text) {
    wire::Meta item = service::test::typedTextItem("", text);
    item.set_from(from);
    item.set_to(kUidA);
    host_->gateway().deliverItem(std::string(kUidA) + "-conv-" + from, kUidA, item);
  }

  std::string firstRow() const {
    return screen_->conversations().empty() ? std::string() : screen_->conversations().front()->peerId;
  }
  std::string badge() const {
    auto view = tab_->tabBar()->items().at(0)->badgeView;
    return view->isHidden() ? "" : view->label()->text();
  }

  // Renders every visible window (the banner's included) to a PNG.
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver_, name); }

  // The application as the banner sees it: its tab controller is ours.
  class TabsApp : public test::RecordingAppDelegate {
   public:
    std::shared_ptr<KRTabBarViewController> mainTabViewController() const override { return tabs; }
    std::shared_ptr<KRTabBarViewController> tabs;
  };

  // Real chat screens, the banner logged in, the app pointing at our tabs.
  void openWithBanner() {
    installChatScreens();
    open();
    auto app = std::make_shared<TabsApp>();
    app->tabs = tab_;
    KRAppDelegateInterface::install(app);
    MyStatusBarManager::shareInstance().login();
  }

  // The text in the banner strip, "" while it is not on screen.
  std::string bannerLine() {
    auto o = MyStatusBarOverlay::sharedInstance();
    if (o->isHidden() || o->isReallyHidden()) return "";
    for (const auto& line : {o->statusView1(), o->statusView2()})
      if (line->frame().y() == 0) return line->text();
    return "";
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<MsgMainViewController> screen_;
  std::shared_ptr<KRTabBarViewController> tab_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(ConversationListEndToEndTest, AMessageLiftsItsRowWithBadgeAndTitleAndTheLostChannelShows) {
  deliverFrom(kUidC, "older");
  ASSERT_TRUE(waitFor([&] {
    auto c = manager_->getConversationByUserId(kUidC);
    return c && c->unreadedNum == 1;
  }));
  open();
  ASSERT_EQ(firstRow(), kUidC);

  deliverFrom(kUidB, "hello");
  deliverFrom(kUidB, "again");
  ASSERT_TRUE(waitFor([&] {
    env_.advance(0.1);
    return firstRow() == kUidB && screen_->conversations().front()->unreadedNum == 2;
  }));
  EXPECT_EQ(badge(), "3");
  EXPECT_EQ(screen_->titleText(), "消息(3)");
  EXPECT_EQ(screen_->conversations()[1]->peerId, kUidC);

  // The channel goes: the title says so; without a network the offline header shows.
  host_->gateway().stop();
  ASSERT_TRUE(waitFor([&] { return screen_->titleText() == "消息(未连接)"; })) << screen_->titleText();
  net::Reachability::setTestStatus(net::NotReachable);
  screen_->tableView()->reloadData();
  driver_.settle();
  EXPECT_EQ(screen_->tableViewHeightForHeaderInSection(*screen_->tableView(), 0),
            MsgMainViewController::kHeaderOffline);
  EXPECT_TRUE(driver_.isShowing("当前网络不可用，请检查你的网络设置"));
}

TEST_F(ConversationListEndToEndTest, AGroupChatMadeWithTwoContactsOpens) {
  open();
  auto user = [](const char* uid, const char* name) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->setNickName(name);
    return MsgMainViewController::SelectedContact{u, nullptr, nullptr};
  };
  screen_->contactSelectDidSelectContacts({user(kUidB, "Ben"), user(kUidC, "Cat")});
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController()->className() == "ChatViewController"; }));
  auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(chat);
  const std::string peer = chat->args(KRScreenFactories::kChat)->peerId.value_or("");
  ASSERT_EQ(peer.rfind("G", 0), 0u) << peer;
  const std::string gid = peer.substr(1);
  auto members = host_->gateway().groupMembers(gid);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 3u) << "the creator and both contacts";
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->role(), KRGroupInfo::kRoleOwner);
  EXPECT_EQ(group->cat1(), KRGroupInfo::kCatTempGroupChat);
  EXPECT_FALSE(chat->args(KRScreenFactories::kChat)->peerName.value_or("").empty());
}

TEST_F(ConversationListEndToEndTest, AMessageForAnotherScreenRaisesTheBannerWhoseTapOpensOrPopsBackToTheChat) {
  openWithBanner();
  screenshot("conversation-list-e2e");
  deliverFrom(kUidB, "hello");
  // On the list itself no banner; the list fetches the sender's name.
  ASSERT_TRUE(waitTicking([&] {
    auto c = manager_->getConversationByUserId(kUidB);
    return c && c->peerName().value_or("") == "Ben";
  }));
  EXPECT_EQ(bannerLine(), "");

  auto elsewhere = std::make_shared<ui::ViewController>();
  nav_->pushViewController(elsewhere, false);
  driver_.settle();
  deliverFrom(kUidB, "again");
  ASSERT_TRUE(waitTicking([&] { return bannerLine() == "Ben(2)"; })) << bannerLine();
  screenshot("new-message-banner-e2e");
  driver_.tapAt({250, 10});
  driver_.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(nav_->topViewController());
  ASSERT_TRUE(chat) << nav_->topViewController()->className();
  EXPECT_EQ(bannerLine(), "");

  // From a screen over that chat the banner goes back to it.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  const size_t depth = nav_->viewControllers().size();
  deliverFrom(kUidB, "third");
  ASSERT_TRUE(waitTicking([&] { return !bannerLine().empty(); }));
  driver_.tapAt({250, 10});
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), chat);
  EXPECT_EQ(nav_->viewControllers().size(), depth - 1) << "no second copy of the chat";

  // Back on the list, the banner of a new message stays away.
  nav_->popToRootViewController(false);
  driver_.settle();
  deliverFrom(kUidC, "hi");
  ASSERT_TRUE(waitTicking([&] { return firstRow() == kUidC; }));
  EXPECT_EQ(bannerLine(), "");
}

TEST_F(ConversationListEndToEndTest, AWebClientSignedInShowsItsHeaderWhichLeadsToSigningItOut) {
  open();
  EXPECT_FALSE(driver_.isShowing("网页版已登录"));
  httplib::Client web("127.0.0.1", host_->apiPort());
  web.set_read_timeout(5, 0);
  auto codeReply = web.Post("/web/login_code");
  ASSERT_TRUE(codeReply);
  const std::string code =
      nlohmann::json::parse(codeReply->body, nullptr, false)["result"].value("code", std::string());
  ASSERT_FALSE(code.empty());

  // The phone confirms the code as the sign-in screen does.
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  std::optional<std::string> auth = engine.ruZoduInstance()->yondaGetMAuth();
  engine.sendBarcodeWebLoginAPI(code, auth, tag);
  ASSERT_TRUE(waitTicking([&] { return screen_->isOnlineWeb(); }));
  driver_.settle();
  EXPECT_EQ(screen_->tableViewHeightForHeaderInSection(*screen_->tableView(), 0), MsgMainViewController::kHeaderWeb);
  ASSERT_TRUE(driver_.isShowing("网页版已登录"));
  screenshot("conversation-list-web-client");

  ASSERT_TRUE(driver_.tap("网页版已登录"));
  driver_.settle();
  auto signOut = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(signOut);
  EXPECT_EQ(signOut->className(), KRScreenFactories::kBarcodeWebLogin);
  EXPECT_EQ(signOut->args(KRScreenFactories::kBarcodeWebLogin)->iswebLogin, false) << "the sign-out mode";

  // Its sign-out notice reaches the service; the web client leaves and the header goes.
  base::Error error;
  ASSERT_TRUE(engine.ruZoduInstance()->yondaSendNoticeMessage(engine.uid(), 1000, "-1", &error)) << error.description;
  nav_->popToRootViewController(false);
  ASSERT_TRUE(waitTicking([&] { return !screen_->isOnlineWeb(); }));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing("网页版已登录"));
  auto state = web.Get("/web/login_state?code=" + code);
  ASSERT_TRUE(state);
  EXPECT_EQ(nlohmann::json::parse(state->body, nullptr, false)["result"].value("state", std::string()), "signed_out");
}

// The search over the list, as a person uses it: the field shows its hint,
// typing filters by name, id, pinyin or initials, "取消" brings the list and
// its title bar back.
TEST_F(ConversationListEndToEndTest, TheSearchFiltersAndCancelCloses) {
  installChatScreens();
  for (const char* uid : {kUidB, kUidC, kUidD}) deliverFrom(uid, "hi");
  ASSERT_TRUE(waitTicking([&] {
    for (const char* uid : {kUidB, kUidC, kUidD}) {
      auto c = manager_->getConversationByUserId(uid);
      if (!c || c->peerName().value_or("").empty()) return false;
    }
    return true;
  }));
  open();
  auto titleBar = screen_->titleNavBar;
  ASSERT_TRUE(titleBar);
  ASSERT_TRUE(driver_.isShowing("搜索")) << "the field's hint";
  screenshot("conversation-list-search-field");

  auto results = [&] {
    std::vector<std::string> peers;
    auto search = std::dynamic_pointer_cast<ConversationSearchViewController>(screen_->conversationSearchVC());
    if (!search || search->tableView->isHidden()) return peers;
    for (const auto& c : search->searchedConvasation) peers.push_back(c->peerId);
    return peers;
  };
  const struct {
    const char* text;
    std::vector<std::string> peers;
  } cases[] = {
      {"ben", {kUidB}},    // the name, case ignored
      {"30043", {kUidC}},  // the id
      {"xiaoyu", {kUidD}}, // the pinyin of the name
      {"lxy", {kUidD}},    // its initials
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(driver_.tap("搜索"));
    driver_.settle();
    auto search = std::dynamic_pointer_cast<ConversationSearchViewController>(screen_->conversationSearchVC());
    ASSERT_TRUE(search) << "the real search screen";
    EXPECT_LT(titleBar->frame().maxY(), 1) << "the title bar moved away";
    ASSERT_TRUE(driver_.typeText(c.text));
    EXPECT_EQ(results(), c.peers);
    if (std::string(c.text) == "lxy") screenshot("conversation-search-results");
    ASSERT_TRUE(driver_.tap("取消"));
    driver_.settle();
    EXPECT_FALSE(search->view()->superview()) << "the overlay is gone";
    EXPECT_EQ(titleBar->frame().y(), 0) << "the title bar is back";
    EXPECT_TRUE(driver_.tap("搜索")) << "the list's field takes taps again";
    driver_.settle();
    ASSERT_TRUE(driver_.tap("取消"));
    driver_.settle();
  }

}

// The search bars a person sees in the key window: shown, not transparent,
// on screen.
int visibleSearchBars(const ui::ViewPtr& view, const ui::Rect& screen) {
  if (!view || view->isHidden() || view->alpha() < 0.01) return 0;
  if (std::dynamic_pointer_cast<ui::SearchBar>(view)) {
    const ui::Rect r = view->convertRectTo(view->bounds(), nullptr);
    return r.intersects(screen) ? 1 : 0;
  }
  int n = 0;
  for (const auto& v : view->subviews()) n += visibleSearchBars(v, screen);
  return n;
}

// Leaving the search, as a person does: one bar shows while it is open;
// another tab and back ends it; a tap on the dimmed list ends it; 取消 ends
// it after the field lost the keyboard.
TEST_F(ConversationListEndToEndTest, TheSearchShowsOneBarAndEndsWithATabSwitchOrATapBesideIt) {
  installChatScreens();
  deliverFrom(kUidB, "hi");
  ASSERT_TRUE(waitTicking([&] {
    auto c = manager_->getConversationByUserId(kUidB);
    return c && !c->peerName().value_or("").empty();
  }));
  open();
  auto titleBar = screen_->titleNavBar;
  const ui::Rect screen = window_->bounds();
  EXPECT_EQ(visibleSearchBars(window_, screen), 1);
  auto opened = [&] {
    auto search = std::dynamic_pointer_cast<ConversationSearchViewController>(screen_->conversationSearchVC());
    return search && search->view()->superview() ? search : nullptr;
  };
  auto expectClosed = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_FALSE(opened()) << "the overlay is gone";
    EXPECT_FALSE(screen_->isSearching());
    EXPECT_EQ(titleBar->frame().y(), 0) << "the title bar is back";
    EXPECT_EQ(visibleSearchBars(window_, screen), 1);
    EXPECT_TRUE(driver_.isShowing("Ben")) << "the list is back";
  };
  auto openSearch = [&] {
    EXPECT_TRUE(driver_.tap("搜索"));
    driver_.settle();
    return opened();
  };

  ASSERT_TRUE(openSearch());
  EXPECT_EQ(visibleSearchBars(window_, screen), 1) << "only the search's own bar\n" << driver_.dump();
  screenshot("conversation-search-open");

  // Another tab and back.
  ASSERT_TRUE(driver_.tap(tab_->tabBar()->items().at(1)));
  driver_.settle();
  ASSERT_TRUE(driver_.tap(tab_->tabBar()->items().at(0)));
  driver_.settle();
  expectClosed("a tab switch");
  screenshot("conversation-search-after-tab-switch");

  // A tap on the dimmed list below the bar.
  ASSERT_TRUE(openSearch());
  driver_.tapAt(ui::Point{160, 300});
  driver_.settle();
  expectClosed("a tap on the dimmed list");

  // 取消 once the field let the keyboard go.
  auto search = openSearch();
  ASSERT_TRUE(search);
  search->searchBar->resignFirstResponder();
  driver_.settle();
  screenshot("conversation-search-without-keyboard");
  ASSERT_TRUE(driver_.tap("取消")) << driver_.lastMiss();
  driver_.settle();
  expectClosed("取消 without the keyboard");
  screenshot("conversation-search-closed");
}

// A result tapped opens its chat over the list; back returns to the list
// with its title bar, the overlay gone.
TEST_F(ConversationListEndToEndTest, ASearchResultOpensItsChat) {
  installChatScreens();
  for (const char* uid : {kUidB, kUidD}) deliverFrom(uid, "hi");
  ASSERT_TRUE(waitTicking([&] {
    for (const char* uid : {kUidB, kUidD}) {
      auto c = manager_->getConversationByUserId(uid);
      if (!c || c->peerName().value_or("").empty()) return false;
    }
    return true;
  }));
  open();
  const struct {
    const char* text;
    const char* name;
    const char* uid;
  } cases[] = {
      {"Ben", "Ben", kUidB},
      {"lxy", "林小雨", kUidD},  // by the initials of the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(driver_.tap("搜索"));
    driver_.settle();
    auto search = std::dynamic_pointer_cast<ConversationSearchViewController>(screen_->conversationSearchVC());
    ASSERT_TRUE(search);
    ASSERT_TRUE(driver_.typeText(c.text));
    driver_.settle();
    auto row = driver_.findIn(search->tableView, c.name);
    ASSERT_TRUE(row) << driver_.dump();
    ASSERT_TRUE(driver_.tap(row)) << driver_.lastMiss();
    std::shared_ptr<ChatViewController> chat;
    waitTicking([&] {
      driver_.settle();
      chat = std::dynamic_pointer_cast<ChatViewController>(nav_->topViewController());
      return chat != nullptr;
    });
    ASSERT_TRUE(chat) << nav_->topViewController()->className();
    EXPECT_EQ(chat->peerId, c.uid);
    EXPECT_EQ(chat->title(), c.name);
    if (std::string(c.text) == "lxy") screenshot("conversation-search-opened-chat");
    EXPECT_FALSE(search->view()->superview()) << "the overlay closed behind the chat";

    nav_->popViewController(false);
    driver_.settle();
    EXPECT_EQ(nav_->topViewController(), tab_);
    EXPECT_EQ(screen_->titleNavBar->frame().y(), 0) << "the title bar is back";
    EXPECT_TRUE(driver_.isShowing("搜索"));
  }
}

// A group renamed in the settings of a chat opened from the list is renamed
// in the list's row at once: the chat tells the list.
TEST_F(ConversationListEndToEndTest, AGroupRenamedInItsChatSettingsIsRenamedInTheList) {
  installChatScreens();
  open();
  auto user = [](const char* uid, const char* name) {
    auto u = std::make_shared<KRUserInfo>();
    u->uid = uid;
    u->setNickName(name);
    return MsgMainViewController::SelectedContact{u, nullptr, nullptr};
  };
  screen_->contactSelectDidSelectContacts({user(kUidB, "Ben"), user(kUidC, "Cat")});
  std::shared_ptr<ChatViewController> chat;
  ASSERT_TRUE(waitTicking([&] {
    chat = std::dynamic_pointer_cast<ChatViewController>(nav_->topViewController());
    return chat != nullptr;
  }));
  EXPECT_EQ(chat->chatDelegate.lock(), screen_) << "the list hears the chat's settings";
  const std::string peer = chat->peerId;
  ASSERT_TRUE(waitTicking([&] {
    const auto& rows = screen_->conversations();
    return std::any_of(rows.begin(), rows.end(), [&](const auto& c) { return c->peerId == peer; });
  }));

  chat->setAction();
  driver_.settle();
  auto settings = std::dynamic_pointer_cast<SingleChatSetNvc>(nav_->topViewController());
  ASSERT_TRUE(settings) << nav_->topViewController()->className();
  // The members' answer rebuilds the table; a tap on a row it replaces is lost.
  ASSERT_TRUE(waitTicking([&] { return settings->bGotMembers; }));
  std::shared_ptr<ChatSettingCell> nameRow;
  auto table = settings->setTable;
  table->layoutIfNeeded();
  for (int sct = 0; sct < table->numberOfSections() && !nameRow; ++sct)
    for (int r = 0; r < table->numberOfRowsInSection(sct) && !nameRow; ++r) {
      auto cell = std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath({sct, r}));
      if (cell && cell->settingLabel->text() == "群聊名称") nameRow = cell;
    }
  ASSERT_TRUE(nameRow);
  ASSERT_TRUE(driver_.tap(nameRow->SettingBg));
  driver_.settle();
  auto editor = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
  ASSERT_TRUE(editor);
  driver_.tap(editor->inputTextView);
  while (!editor->inputTextView->text().empty()) ASSERT_TRUE(driver_.deleteBackward());
  ASSERT_TRUE(driver_.typeText("Hikers"));
  ASSERT_TRUE(driver_.tap("保存"));
  ASSERT_TRUE(waitTicking([&] { return chat->title() == "Hikers"; })) << chat->title();

  // The list redrew its row without waiting for the next change.
  const auto& rows = screen_->conversations();
  auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& c) { return c->peerId == peer; });
  ASSERT_NE(it, rows.end());
  auto cell = std::dynamic_pointer_cast<ConversationCell>(
      screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, int(it - rows.begin())}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(uitest::UIDriver::dump(*cell).find("Hikers") != std::string::npos) << uitest::UIDriver::dump(*cell);
  nav_->popToRootViewController(false);
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing("Hikers"));
}

}  // namespace
}  // namespace parlix
