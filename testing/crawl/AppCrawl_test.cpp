// The crawl of the application: signed in as a demo account against the
// local service seeded with the demo world, from each tab root and from a
// one-to-one chat, a group chat, a group home page, a friend's and the own
// profile page and the friend-circle rights screen presented over the tabs, every control on
// screen is tapped once, each on a fresh copy of that screen; from the tab roots also every control
// of each screen a first tap reaches. A screen that
// blacks out, shows a picture missing from the bundle or cannot be left by
// back, close or cancel fails the test, all of them listed. The screens
// reached are kept as PNGs with an index in the build folder (crawl/).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRTabBarItemView.h"
#include "Utils/KRTabBarView.h"
#include "Utils/KRUserGuideConfig.h"
#include "app/test/AppDelegateTestSupport.h"
#include "chat/MsgMainViewController.h"
#include "data/KRGroupsManager.h"
#include "feeds/timelines/FriendsTimelineViewController.h"
#include "nearby/people/NearByPeopleViewController.h"
#include "profile/KRSettingViewController.h"
#include "profile/NewMsgNotifySetVc.h"
#include "profile/PrivacySettingViewController.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/base/Sandbox.h"
#include "platform/base/FileUtil.h"
#include "platform/av/CaptureDevice.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/MenuController.h"
#include "Engine/Model/KRFeedInfo.h"
#include "service/FeedStore.h"
#include "service/ServiceHost.h"
#include "testing/ServiceHostTestSupport.h"
#include "testing/crawl/Crawler.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::test {
namespace app_crawl_test {

struct DemoAccount {
  const char* phone;
  const char* password;
  const char* uid;
  // Whom the one-to-one chat is with.
  const char* friendUid;
  const char* friendName;
};

constexpr DemoAccount kAccounts[] = {
    {"13800000001", "demo-pass-1", "20001", "20002", "Mei"},
    {"13800000002", "demo-pass-2", "20002", "20001", "小林"},
    {"13800000003", "demo-pass-3", "20003", "20001", "小林"},
};
// Its owner, an admin and a member are the three accounts.
constexpr const char* kGroupId = "300001";
// The demo world's public union: the first account owns it, the second is a member.
constexpr const char* kUnionId = "300010";
constexpr const char* kGroupName = "周末爬山群";

enum class Start {
  Messages, Discovery, Timeline, Contacts, Me, OneToOneChat, GroupChat, GroupHome,
  GroupActivities, MyActivities, FriendCircleSet,
  RegionChooser,
  RadarScan,
  NearByPeople,
  NearbyGroups,
  UnionGroupsManage,
  UnionGroups,
  UnionFeed,
  FriendProfile,
  OwnProfile,
  RubMealList,
  OwnMeal,
  Settings,
  Notifications,
  Privacy,
  MyGifts,
  QrCard,
  QrScanner,
  PhoneBinding,
  WebPage,
  NetworkHelp,
  Topic
};
constexpr Start kStarts[] = {Start::Messages, Start::Discovery,    Start::Timeline,  Start::Contacts,
                             Start::Me,       Start::OneToOneChat, Start::GroupChat, Start::GroupHome,
                             Start::GroupActivities, Start::MyActivities, Start::FriendCircleSet,
                             Start::RegionChooser, Start::RadarScan, Start::NearByPeople,
                             Start::NearbyGroups, Start::UnionGroupsManage, Start::UnionGroups,
                             Start::UnionFeed, Start::FriendProfile, Start::OwnProfile, Start::RubMealList,
                             Start::OwnMeal, Start::Settings, Start::Notifications, Start::Privacy, Start::MyGifts,
                             Start::QrCard, Start::QrScanner, Start::PhoneBinding,
                             Start::WebPage, Start::NetworkHelp, Start::Topic};

std::string nameOf(Start start) {
  switch (start) {
    case Start::Messages: return "MessagesTab";
    case Start::Discovery: return "DiscoveryTab";
    case Start::Timeline: return "TimelineTab";
    case Start::Contacts: return "ContactsTab";
    case Start::Me: return "MeTab";
    case Start::OneToOneChat: return "OneToOneChat";
    case Start::GroupChat: return "GroupChat";
    case Start::GroupHome: return "GroupHome";
    case Start::FriendCircleSet: return "FriendCircleSet";
    case Start::GroupActivities: return "GroupActivities";
    case Start::MyActivities: return "MyActivities";
    case Start::RegionChooser: return "RegionChooser";
    case Start::RadarScan: return "RadarScan";
    case Start::NearByPeople: return "NearByPeople";
    case Start::NearbyGroups: return "NearbyGroups";
    case Start::UnionGroupsManage: return "UnionGroupsManage";
    case Start::UnionGroups: return "UnionGroups";
    case Start::UnionFeed: return "UnionFeed";
    case Start::FriendProfile: return "FriendProfile";
    case Start::OwnProfile: return "OwnProfile";
    case Start::RubMealList: return "RubMealList";
    case Start::OwnMeal: return "OwnMeal";
    case Start::Settings: return "Settings";
    case Start::Notifications: return "Notifications";
    case Start::Privacy: return "Privacy";
    case Start::MyGifts: return "MyGifts";
    case Start::QrCard: return "QrCard";
    case Start::QrScanner: return "QrScanner";
    case Start::PhoneBinding: return "PhoneBinding";
    case Start::WebPage: return "WebPage";
    case Start::NetworkHelp: return "NetworkHelp";
    case Start::Topic: return "Topic";
  }
  return "?";
}

// Controls the crawl leaves alone: they leave the application, or their
// screen's back goes elsewhere by design (and is crawled from its own start).
const std::vector<crawl::Exception>& exceptions() {
  static const std::vector<crawl::Exception> table{
      {"PersonalProfileViewController", "聊天",
       "a one-to-one chat's back goes to the messages list (crawled from the OneToOneChat start)"}};
  return table;
}

// What every start of the run added up to, printed and written once all
// have run so the figures can be quoted.
struct Totals {
  std::map<std::string, std::string> index;  // screen → the first path that reached it
  int starts = 0;
  int taps = 0;
  int leaveTaps = 0;
  int deadEnds = 0;
  std::set<std::string> excepted;
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();

  void add(const crawl::Report& report) {
    ++starts;
    taps += report.taps;
    leaveTaps += report.leaveTaps;
    deadEnds += int(report.deadEnds.size());
    for (const auto& [screen, path] : report.index) index.emplace(screen, path);
    excepted.insert(report.excepted.begin(), report.excepted.end());
  }

  std::string text() const {
    std::ostringstream out;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    out << "[crawl] figures: " << starts << " starting screens, " << index.size() << " screens reached, " << taps
        << " taps (+" << leaveTaps << " to go back), " << deadEnds << " dead ends, " << std::lround(seconds)
        << " s\n";
    out << "[crawl] exceptions (not tapped: they leave the application or go back elsewhere):\n";
    for (const auto& e : exceptions())
      out << "  " << (e.screen.empty() ? "any screen" : std::string(e.screen)) << " | " << e.control << " | "
          << e.reason << "\n";
    if (exceptions().empty()) out << "  (none)\n";
    for (const auto& e : excepted) out << "  skipped: " << e << "\n";
    return out.str();
  }
};

// Each account's starts are a suite of their own (and a process of their
// own under CTest), so the figures are kept and written per suite.
Totals& totals() {
  static Totals t;
  return t;
}

// The running suite's name as a file name ("Account1/AppCrawlTest" → "Account1").
std::string suiteFileName() {
  const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
  std::string name = suite ? suite->name() : "crawl";
  return name.substr(0, name.find('/'));
}

class AppCrawlTest : public LocalServiceTest, public ::testing::WithParamInterface<std::tuple<int, Start>> {
 public:
  // Starts the run's clock.
  static void SetUpTestSuite() { totals() = Totals(); }
  static void TearDownTestSuite() {
    const Totals& t = totals();
    if (t.starts == 0) return;
    std::cout << t.text();
    namespace fs = std::filesystem;
    fs::create_directories(PARLIX_CRAWL_OUTPUT_DIR);
    const std::string suite = suiteFileName();
    std::ofstream(fs::path(PARLIX_CRAWL_OUTPUT_DIR) / ("figures-" + suite + ".txt")) << t.text();
    std::ofstream index(fs::path(PARLIX_CRAWL_OUTPUT_DIR) / ("index-" + suite + ".tsv"));
    for (const auto& [screen, path] : t.index) index << screen << "\t" << path << "\n";
  }

 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    purgeApplicationSingletons();
    KRUtilsSetup::install();
    net::Reachability::setTestStatus(net::ReachableViaWWAN);
    service::ServiceHostOptions options;
    base::Error error;
    ASSERT_TRUE(service::ServiceHost::readWorld(PARLIX_SOURCE_DIR "/service/demo-world.json", options, &error))
        << error.description;
    ASSERT_NO_FATAL_FAILURE(startService(std::move(options)));
    startClient();
    // The camera looks at a scene, as a phone's would: a preview of nothing
    // is a black window.
    const std::string scene = base::Sandbox::tmpPath() + "/camera-scene.png";
    std::vector<std::shared_ptr<ui::Image>> tiles;
    for (int i = 0; i < 9; ++i)
      tiles.push_back(ui::Image::withColor(ui::Color::rgba(0.1 * i, 0.5, 0.9 - 0.1 * i, 1), {60, 80}, 1));
    ASSERT_TRUE(base::file::writeAtomically(scene, ui::Image::grid(tiles, {360, 480}, 6)->pngData()));
    for (int i = 0; i < 8; ++i) av::CaptureDevice::queueFrameFile(scene);
  }

  void TearDown() override {
    ui::Application::shared().setDelegate(nullptr);
    delegate_.reset();
    env_.runUntilIdle();
    purgeApplicationSingletons();
    ui::Application::purgeSharedInstance();
    av::CaptureDevice::resetForTesting();
    LocalServiceTest::TearDown();
  }

  // As after an earlier run that signed in: the application starts on the
  // tabs and signs in behind them.
  void launchSignedInAs(const DemoAccount& account) {
    ASSERT_NO_FATAL_FAILURE(signIn(account.phone, account.password, account.uid));
    ASSERT_TRUE(waitFor([&] { return engine_->userInfo() && engine_->userInfo()->nickName(); }));
    KRSettingConfig::saveEnterVersion();
    purgeApplicationSingletons();
    releaseEngine();
    startClient();
    KRSettingConfig::resetVersionCacheForTesting();
    // Past the launches that ask for a rating.
    base::UserDefaults::standard().setInteger(100, AppDelegate::kHasLoginCountKey);
    // A first visit's guide shows once, so a fresh copy of a screen would lack
    // it; its own tests lead a person out of it.
    KRUserGuideConfig::setNewGuideShowYES(FriendsTimelineViewController::kGuideKey);
    delegate_ = AppDelegate::make();
    ui::Application::shared().setDelegate(delegate_);
    ASSERT_TRUE(ui::Application::shared().launch());
    ASSERT_TRUE(waitFor([&] { return engine_->isAuthed(); }));
    waitForAnswers();
  }

  // Lets what a tap started run: the queues, the animations and the
  // service's answers, until the screen stops changing (bounded: a screen
  // may keep moving).
  void waitForAnswers() {
    driver_.settle();
    std::string last = driver_.dump();
    int calm = 0;
    for (int round = 0; round < 12 && calm < 2; ++round) {
      env_.runUntil([] { return false; }, 0.01);
      env_.advance(0.1);
      driver_.settle();
      std::string now = driver_.dump();
      calm = now == last ? calm + 1 : 0;
      last = std::move(now);
    }
  }

  // Whatever the last tap left up goes, and the tabs are made anew.
  bool freshTabs(unsigned index) {
    ui::AlertView::removeAllSilently();
    ui::ActionSheet::removeAllSilently();
    if (auto menu = ui::MenuController::shownMenu()) menu->setMenuVisible(false);
    if (auto window = delegate_->window()) window->endEditing(true);
    if (auto nav = delegate_->rootNavigation(); nav && nav->presentedViewController()) nav->dismissViewController(false);
    driver_.settle();
    delegate_->signIn();
    waitForAnswers();
    auto tabs = delegate_->mainTabViewController();
    if (!tabs || tabs->tabBar()->items().size() <= index) return false;
    if (tabs->selectedIndex() != index) {
      driver_.tapAt(uitest::UIDriver::screenCenterOf(*tabs->tabBar()->items()[index]->itemBtn));
      waitForAnswers();
    }
    return tabs->selectedIndex() == index;
  }

  void push(const ui::ViewControllerPtr& screen) {
    screen->setHidesBottomBarWhenPushed(true);
    delegate_->rootNavigation()->pushViewController(screen, false);
    waitForAnswers();
  }

  crawl::Crawler::Start startFor(const DemoAccount& account, Start start) {
    crawl::Crawler::Start s;
    s.name = std::string(account.uid) + "-" + nameOf(start);
    const int tab = int(start);
    if (start <= Start::Me) {
      s.open = [this, tab] { return freshTabs(unsigned(tab)); };
      s.homeControls = [this, tab]() -> std::vector<std::shared_ptr<ui::View>> {
        auto tabs = delegate_->mainTabViewController();
        if (!tabs) return {};
        return {tabs->tabBar()->items()[size_t(tab)]->itemBtn};
      };
      return s;
    }
    s.open = [this, start, &account] {
      if (!freshTabs(0)) return false;
      auto list = std::dynamic_pointer_cast<MsgMainViewController>(
          delegate_->mainTabViewController()->selectedViewController());
      if (!list) return false;
      switch (start) {
        case Start::OneToOneChat:
          list->openChatView(account.friendUid, std::string(account.friendName), std::nullopt);
          break;
        case Start::GroupChat:
          list->openChatView(std::string("G") + kGroupId, std::string(kGroupName), std::nullopt);
          break;
        case Start::FriendCircleSet: {
          // Presented over the root, as the friend's profile does.
          auto nav = delegate_->rootNavigation();
          nav->presentViewController(
              KRScreenFactories::make(KRScreenFactories::kFriendCircleSet, {std::string(account.friendUid)}), false);
          waitForAnswers();
          return nav->presentedViewController() != nullptr;
        }
        case Start::GroupActivities:
        case Start::MyActivities: {
          KRScreenFactories::MineTimeLineArgs args;
          if (start == Start::GroupActivities) {
            args.acType = 3;
            args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(kGroupId);
          } else {
            args.bChoose = true;
          }
          args.userInfo = engine_->userInfo();
          push(KRScreenFactories::make(KRScreenFactories::kMineTimeLine, args));
          break;
        }
        case Start::RegionChooser: {
          // As the profile editor opens it: the countries, back to the opener once chosen.
          KRScreenFactories::ChooseLocationArgs args;
          args.delegateScreen = delegate_->rootNavigation()->topViewController();
          push(KRScreenFactories::make(KRScreenFactories::kChooseLocation, args));
          break;
        }
        case Start::RadarScan: {
          // As the list menu's "雷达加人" opens it.
          auto radar = KRScreenFactories::make(KRScreenFactories::kRadarScan);
          radar->setHidesBottomBarWhenPushed(true);
          push(radar);
          break;
        }
        case Start::NearByPeople: {
          // As the add-friends screen opens it, for a user who has seen its
          // one-time explanation (the crawl cannot go back to an alert).
          base::UserDefaults::standard().setBool(true, NearByPeopleViewController::firstUseKey(account.uid));
          auto nearby = KRScreenFactories::make(KRScreenFactories::kNearByPeople);
          nearby->setHidesBottomBarWhenPushed(true);
          push(nearby);
          break;
        }
        case Start::NearbyGroups: {
          // The nearby form, as the discovery tab will open it.
          push(KRScreenFactories::make(KRScreenFactories::kGroupNearbyNew, {}));
          break;
        }
        case Start::UnionGroupsManage: {
          // The demo union's groups in the manager, as its groups page opens it.
          KRScreenFactories::UnionGroupsManageArgs args;
          args.mode = 0;
          args.unionId = kUnionId;
          push(KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, args));
          break;
        }
        case Start::UnionGroups: {
          // The demo union's groups, as its home page's union entry opens them.
          KRScreenFactories::GroupArgs args;
          args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(kUnionId);
          if (!args.groupInfo) {
            args.groupInfo = std::make_shared<KRGroupInfo>();
            args.groupInfo->setGroupId(kUnionId);
            args.groupInfo->setCat1(KRGroupInfo::kCatPublicGroup);
            args.groupInfo->cat2 = KRGroupInfo::kCat2Union;
          }
          push(KRScreenFactories::make(KRScreenFactories::kUnionGroups, args));
          break;
        }
        case Start::UnionFeed: {
          // The demo union's through-train feed screen, as its menu opens it.
          KRScreenFactories::GroupArgs args;
          args.groupInfo = std::make_shared<KRGroupInfo>();
          args.groupInfo->setGroupId(std::string(kUnionId));
          push(KRScreenFactories::make(KRScreenFactories::kUnionNewDynamic, args));
          break;
        }
        case Start::Settings:
          // As the me tab's settings row opens it.
          push(std::make_shared<KRSettingViewController>());
          break;
        case Start::Notifications:
          // As the settings screen's new-message row opens it: quiet hours, sounds, the group list.
          push(std::make_shared<NewMsgNotifySetVc>());
          break;
        case Start::Privacy:
          // As the settings screen's privacy row opens it: the black lists and the binding modes from there.
          push(std::make_shared<PrivacySettingViewController>());
          break;
        case Start::MyGifts: {
          // As the me tab's gift row opens it: the received gifts, the givers and the records from there.
          KRScreenFactories::MyGiftArgs args;
          args.userInfo = engine_->userInfo();
          push(KRScreenFactories::make(KRScreenFactories::kMyGift, args));
          break;
        }
        case Start::QrCard:
          // As the profile editor's "我的二维码名片" opens it: the card, its sheet and what the sheet opens.
          push(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, KRScreenFactories::BarcodeCardArgs{}));
          break;
        case Start::QrScanner: {
          // As the messages tab's menu opens it: the album choice and the own card from its menu.
          auto scanner = KRScreenFactories::make(KRScreenFactories::kBarcodeScanner);
          scanner->setHidesBottomBarWhenPushed(true);
          push(scanner);
          break;
        }
        case Start::RubMealList: {
          // As discovery's "蹭饭" row opens it.
          auto meals = KRScreenFactories::make(KRScreenFactories::kRubMealMain, KRScreenFactories::NoArgs{});
          meals->setHidesBottomBarWhenPushed(true);
          push(meals);
          break;
        }
        case Start::OwnMeal: {
          // An invitation the account hosts, as its own list opens it (the
          // applicants, the pictures' settings); another's when it hosts none.
          service::FeedStore feeds{host_->store()};
          auto hosted = feeds.mealsHostedBy(account.uid, {}).rows;
          if (hosted.empty()) hosted = feeds.mealsHostedBy(account.friendUid, {}).rows;
          if (hosted.empty()) return false;
          KRScreenFactories::RubMealDetailArgs args;
          args.feedInfo = std::make_shared<KRFeedInfo>();
          args.feedInfo->feedId = std::to_string(hosted.front().id);
          push(KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args));
          break;
        }
        case Start::FriendProfile:
        case Start::OwnProfile: {
          KRScreenFactories::ProfileArgs args;
          args.uid = std::string(start == Start::OwnProfile ? account.uid : account.friendUid);
          push(KRScreenFactories::make(KRScreenFactories::kProfile, args));
          break;
        }
        case Start::Topic: {
          // The demo topic, as the discovery tab's banner opens it: its strips, feeds and past topics.
          KRScreenFactories::ThemeArgs args;
          args.themeid = "801";
          push(KRScreenFactories::make(KRScreenFactories::kTheme, args));
          break;
        }
        case Start::WebPage: {
          // The product site's terms, as a link in a message opens them.
          KRScreenFactories::CommonWebArgs args;
          args.address = DeploymentSettings::text("web.termsUrl");
          args.availableActions = 15;
          push(KRScreenFactories::make(KRScreenFactories::kCommonWeb, args));
          break;
        }
        case Start::NetworkHelp:
          // As the messages list's offline notice opens it.
          push(KRScreenFactories::make(KRScreenFactories::kNetWorkNote));
          break;
        case Start::PhoneBinding: {
          KRScreenFactories::BindingWbArgs args;
          args.queryTag = -1;
          push(KRScreenFactories::make(KRScreenFactories::kBindingWb, args));
          break;
        }
        default: {
          KRScreenFactories::GroupHomeArgs args;
          args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(kGroupId);
          if (!args.groupInfo) {
            args.groupInfo = std::make_shared<KRGroupInfo>();
            args.groupInfo->setGroupId(kGroupId);
            args.groupInfo->setName(std::string(kGroupName));
          }
          push(KRScreenFactories::make(KRScreenFactories::kGroupHome, args));
        }
      }
      waitForAnswers();
      return delegate_->rootNavigation()->viewControllers().size() == 2;
    };
    return s;
  }

  // Crawls the test's start `depth` taps deep and fails on every dead end.
  void crawlFrom(int depth) {
    const auto& [accountIndex, start] = GetParam();
    const DemoAccount& account = kAccounts[accountIndex];
    ASSERT_NO_FATAL_FAILURE(launchSignedInAs(account));
    crawl::Crawler crawler(driver_, [this] { waitForAnswers(); }, exceptions(), PARLIX_CRAWL_OUTPUT_DIR);
    crawl::Crawler::Start s = startFor(account, start);
    if (depth > 1) s.name += "-deep";
    s.depth = depth;
    const crawl::Report report = crawler.crawl(s);
    totals().add(report);

    std::ostringstream figures;
    figures << "[crawl] " << account.uid << " " << nameOf(start) << (depth > 1 ? " two taps deep" : "") << ": "
            << report.index.size() << " screens, " << report.taps << " taps (+" << report.leaveTaps << " back), "
            << report.seconds << " s\n";
    for (const auto& [screen, path] : report.index) figures << "  " << screen << " ← " << path << "\n";
    for (const auto& e : report.excepted) figures << "  not tapped: " << e << "\n";
    for (const auto& v : report.vanished) figures << "  gone from a fresh copy: " << v << "\n";
    std::cout << figures.str();
    EXPECT_GT(report.taps, 0);
    std::string deadEnds;
    for (const auto& d : report.deadEnds) deadEnds += "  " + d + "\n";
    EXPECT_TRUE(report.deadEnds.empty()) << report.deadEnds.size() << " dead ends:\n" << deadEnds;
  }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<AppDelegate> delegate_;
};

TEST_P(AppCrawlTest, EveryScreenReachedShowsAndLeadsBack) { crawlFrom(1); }

// Two taps deep from each tab root: the screens behind a tab's rows (a
// category's full list, a tab of the nearby groups, the new followers' row)
// are crawled too. One process per tab.
class AppCrawlDeepTest : public AppCrawlTest {};

TEST_P(AppCrawlDeepTest, EveryScreenTwoTapsFromATabShowsAndLeadsBack) { crawlFrom(2); }

std::string startName(const ::testing::TestParamInfo<std::tuple<int, Start>>& info) {
  return nameOf(std::get<1>(info.param));
}
INSTANTIATE_TEST_SUITE_P(Account1, AppCrawlTest, ::testing::Combine(::testing::Values(0), ::testing::ValuesIn(kStarts)),
                         startName);
INSTANTIATE_TEST_SUITE_P(Account2, AppCrawlTest, ::testing::Combine(::testing::Values(1), ::testing::ValuesIn(kStarts)),
                         startName);
INSTANTIATE_TEST_SUITE_P(Account3, AppCrawlTest, ::testing::Combine(::testing::Values(2), ::testing::ValuesIn(kStarts)),
                         startName);

INSTANTIATE_TEST_SUITE_P(DeepMessages, AppCrawlDeepTest,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(Start::Messages)), startName);
INSTANTIATE_TEST_SUITE_P(DeepDiscovery, AppCrawlDeepTest,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(Start::Discovery)), startName);
INSTANTIATE_TEST_SUITE_P(DeepTimeline, AppCrawlDeepTest,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(Start::Timeline)), startName);
INSTANTIATE_TEST_SUITE_P(DeepContacts, AppCrawlDeepTest,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(Start::Contacts)), startName);
INSTANTIATE_TEST_SUITE_P(DeepMe, AppCrawlDeepTest,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(Start::Me)), startName);

}  // namespace app_crawl_test
}  // namespace parlix::test
