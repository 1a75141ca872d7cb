// Every host and prefix the link router knows, the screens it makes, and
// where the signed-in authorisation may go.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Engine/Services/test/FakeGroupsManager.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "platform/base/Url.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace kr_msg_linker_handler_test {

using Screen = std::shared_ptr<KRPlaceholderScreen>;

// Fixture for the router tests. Each test starts from the same state: four web settings, one
// joined group "42", authorisation taken from `auth`, and a stack holding only its root. The
// settings, manager, provider and screen factories are shared by the whole process, so what a test
// installs there has to be undone in TearDown.
class KRMsgLinkerHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three hosts differ, so a landing or card link that matches shows which setting was read.
    // They are all subdomains of the domain "fx.test", so a page opened on one of them is also one
    // that may receive the authorisation.
    DeploymentSettings::overrideForTests(
        {{"web",
          {{"host", "www.fx.test"}, {"landingHost", "m.fx.test"}, {"codeHost", "qr.fx.test"}, {"domain", "fx.test"}}}});
    groups = std::make_shared<test::FakeGroupsManager>();
    // Group "42" is the one group the manager knows. Links to other ids, such as "77" or "9",
    // therefore take the path that makes a new record.
    groups->add("42", 2);
    EngineServices::setGroupsManager(groups);
    // The lambda reads `auth` at the time of the call, so a test can change the member after SetUp
    // and the next route sees it.
    KRMsgLinkerHandler::setMAuthProviderForTesting([this] { return auth; });
    // The root makes the stack's size a measure of pushes: 1 means nothing was pushed, 2 means a
    // web page was.
    nav = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
  }
  void TearDown() override {
    // The provider holds a pointer to this fixture, and a test's factories may hold references to
    // its locals. Both must be gone before the next test runs, or a later link would call into
    // destroyed objects.
    KRMsgLinkerHandler::setMAuthProviderForTesting(nullptr);
    KRScreenFactories::resetForTesting();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }

  // Routes with the fixture's stack and runs the tasks that are ready. The cast makes the result
  // null in two cases: the router made no screen, or a registered factory made one of another
  // class. A test that registers a factory with its own screen therefore calls the router
  // directly.
  Screen route(std::string_view href) {
    auto screen = KRMsgLinkerHandler::handleDealWithHref(href, nav);
    env.runUntilIdle();
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(screen);
  }
  // The web page pushed by the last route, if any.
  Screen pushedWebPage() {
    // Time moves on before the stack is read, so that a push still under way is counted.
    env.advance(1);
    // With only the root left there is no page. The function cannot tell which route pushed the
    // top page, so a test that routes several links puts a fresh root in place between them.
    if (nav->viewControllers().size() < 2) return nullptr;
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->viewControllers().back());
  }
  // Encodes text as a single query value, so that a whole link or a nickname can stand inside
  // another link's query.
  static std::string escaped(std::string_view text) {
    return base::percentEncode(text, base::CharacterSet::urlFormValueAllowed());
  }

  // Declared first, so it exists before the members below and is destroyed after them.
  base::test::TaskEnvironment env;
  std::shared_ptr<test::FakeGroupsManager> groups;
  std::shared_ptr<ui::NavigationController> nav;
  std::optional<std::string> auth = "MAuth token-1";
};

// The id a screen was made for, from the arguments of its kind.
std::string idOf(const Screen& screen) {
  // The answers keep failures apart: "-" is no screen or no record, "?" is a record without an id,
  // and "" is a kind that carries no id here or a profile without a uid. `args` gives null for a
  // type the screen was not made with, so the chain stops at the screen's own arguments.
  if (!screen) return "-";
  auto group = [](const std::shared_ptr<KRGroupInfo>& g) { return g ? g->groupId().value_or("?") : "-"; };
  auto feed = [](const std::shared_ptr<KRFeedInfo>& f) { return f ? f->feedId.value_or("?") : "-"; };
  if (auto* a = screen->args<KRScreenFactories::ProfileArgs>()) return a->uid.value_or("");
  if (auto* a = screen->args<KRScreenFactories::GroupHomeArgs>()) return group(a->groupInfo);
  if (auto* a = screen->args<KRScreenFactories::GroupArgs>()) return group(a->groupInfo);
  if (auto* a = screen->args<KRScreenFactories::FeedDetailArgs>()) return feed(a->feedInfo);
  if (auto* a = screen->args<KRScreenFactories::RubMealDetailArgs>()) return feed(a->feedInfo);
  return "";
}

// Routes each row and compares the screen's class name and id. The stack is not renewed between
// rows, because no row may push anything; the size check after the loop covers them all, including
// "mailto:" and plain text, which must not open as web pages either.
TEST_F(KRMsgLinkerHandlerTest, NativeScreensOfEveryLinkFamily) {
  struct Case {
    std::string href;
    const char* kind;  // null: no screen
    std::string id;    // uid, group id or feed id
  };
  // The "openwebview" row carries an escaped card link. Unescaped, it is routed again as a link of
  // its own, so it ends at the group page for "42" and not at a web page. The landing row with a
  // final slash must give the same id as the one without it.
  const std::vector<Case> cases = {
      // The application scheme: scheme in any case, host exactly.
      {"parlix://user/1001", "PersonalProfileViewController", "1001"},
      {"PARLIX://user/1001", "PersonalProfileViewController", "1001"},
      {"parlix://USER/1001", nullptr, ""},
      {"parlix://user", nullptr, ""},
      {"parlix://user/", nullptr, ""},
      {"parlix://group/42", "GroupHomePageViewController", "42"},
      {"parlix://group/77", "GroupHomePageViewController", "77"},
      {"parlix://feed/7", "FeedDetailViewController", "7"},
      {"parlix://chat/7", nullptr, ""},
      // The service scheme: host in lower case.
      {"fenro://showuser?uid=1001", "PersonalProfileViewController", "1001"},
      {"fenro://SHOWUSER?uid=1001", "PersonalProfileViewController", "1001"},
      {"fenro://showgroup?gid=42", "GroupHomePageViewController", "42"},
      {"fenro://groupuser_manage?gid=42", "GroupMembersManViewController", "42"},
      {"fenro://vipmemberpage?gid=9", "GroupVIPViewController", "9"},
      {"fenro://show_category_group", "GroupSortViewController", ""},
      {"fenro://open_my_currency", "MyCurrencyViewController", ""},
      {"fenro://showfeed?feedid=7", "FeedDetailViewController", "7"},
      {"fenro://showfeed?feedid=8&type=cengfan", "RubMealDetailViewController", "8"},
      {"fenro://openwebview?url=" + escaped("http://qr.fx.test/group/42"), "GroupHomePageViewController", "42"},
      {"fenro://unknown?x=1", nullptr, ""},
      // Landing and QR-card pages, written with "http://".
      {"http://www.fx.test/landing/group_42", "GroupHomePageViewController", "42"},
      {"http://www.fx.test/landing/group_42/", "GroupHomePageViewController", "42"},
      {"http://qr.fx.test/group/42", "GroupHomePageViewController", "42"},
      {"http://qr.fx.test/user/1001", "PersonalProfileViewController", "1001"},
      {"http://www.fx.test/landing/item_77", "FeedDetailViewController", "77"},
      {"http://m.fx.test/landing/cengfan_88", "RubMealDetailViewController", "88"},
      // Other schemes and text that is no link.
      {"mailto:someone@fx.test", nullptr, ""},
      {"tel:10086", nullptr, ""},
      {"", nullptr, ""},
      {"just words", nullptr, ""},
  };
  for (const Case& c : cases) {
    Screen screen = route(c.href);
    if (!c.kind) {
      EXPECT_FALSE(screen) << c.href;
      continue;
    }
    // Stops the test here on null, as the next lines read through `screen`.
    ASSERT_TRUE(screen) << c.href;
    EXPECT_EQ(screen->className(), c.kind) << c.href;
    EXPECT_EQ(idOf(screen), c.id) << c.href;
  }
  EXPECT_EQ(nav->viewControllers().size(), 1u) << "native screens are the caller's to push";
}

TEST_F(KRMsgLinkerHandlerTest, WebLinksThatFailTheirChecksOpenAsPages) {
  // In the two length rows the path does contain the landing prefix, but the id is taken from the
  // last component. "ab" has 2 characters where "item_" has 5, and "abc" has 3 where "cengfan_"
  // has 8, so there is no prefix to cut off and the link has to open as a page.
  const std::vector<std::string> pages = {
      "http://www.fx.test/landing/group_",        // no id after "group_"
      "http://qr.fx.test/group/42/card.html",     // a further component
      "http://qr.fx.test/user/1001/x",
      "http://www.fx.test/landing/item_/ab",      // last component shorter than 5
      "http://m.fx.test/landing/cengfan_/abc",    // shorter than 8
      "https://www.fx.test/landing/group_42",     // only "http://" is recognised
      "https://qr.fx.test/group/42",
      "http://other.example/landing/group_42",
      "http://www.fx.test/about",
  };
  for (const std::string& href : pages) {
    // Without a new root the page of the previous row would still be on top, and `pushedWebPage`
    // would return it even if this row pushed nothing.
    nav->setViewControllers({std::make_shared<ui::ViewController>()}, false);
    EXPECT_FALSE(route(href)) << href;
    Screen page = pushedWebPage();
    ASSERT_TRUE(page) << href;
    EXPECT_EQ(page->className(), "KRCommonWebVc");
    // The number is written out instead of naming `kAllWebActions`, so a change to that constant
    // shows up here.
    EXPECT_EQ(page->args(KRScreenFactories::kCommonWeb)->availableActions, 15);
  }
}

// Spaces and Chinese characters cannot stand in a link as they are, so the router escapes such
// text first. A second escape would turn "%20" into "%2520", which the exact address below rules
// out; for the user link the id must come back with its plain space.
TEST_F(KRMsgLinkerHandlerTest, TextThatIsNoLinkYetIsEscapedOnce) {
  EXPECT_EQ(route("parlix://user/10 01")->args(KRScreenFactories::kProfile)->uid, "10 01");
  EXPECT_FALSE(route("http://other.example/a b"));
  EXPECT_EQ(*pushedWebPage()->args(KRScreenFactories::kCommonWeb)->address, "http://other.example/a%20b");
  nav->setViewControllers({std::make_shared<ui::ViewController>()}, false);
  EXPECT_FALSE(route("http://www.fx.test/搜索?q=火锅"));
  Screen page = pushedWebPage();
  ASSERT_TRUE(page);
  // This host is a service host, so the address also carries the authorisation. It is parsed and
  // compared by part, which leaves the order of the parameters and the form of the escapes open.
  auto url = base::Url::parse(*page->args(KRScreenFactories::kCommonWeb)->address);
  ASSERT_TRUE(url);
  EXPECT_EQ(base::percentDecode(url->path), "/搜索");
  std::map<std::string, std::string> query;
  for (auto& [k, v] : base::parseQuery(url->query)) query[k] = v;
  EXPECT_EQ(query["q"], "火锅");
  EXPECT_EQ(query["mauth_token"], "MAuth token-1");
}

TEST_F(KRMsgLinkerHandlerTest, RecordsCarryTheIdAndTheJoinedGroupIsReused) {
  Screen joined = route("parlix://group/42");
  // Compares pointers: the screen must hold the very record the manager holds, not an equal copy.
  EXPECT_EQ(joined->args(KRScreenFactories::kGroupHome)->groupInfo, groups->groups["42"]);
  Screen other = route("parlix://group/77");
  EXPECT_NE(other->args(KRScreenFactories::kGroupHome)->groupInfo, nullptr);
  EXPECT_EQ(other->args(KRScreenFactories::kGroupHome)->groupInfo->groupId(), "77");

  Screen members = route("fenro://groupuser_manage?gid=42");
  EXPECT_EQ(members->args(KRScreenFactories::kGroupMembersMan)->groupInfo, groups->groups["42"]);

  Screen feed = route("parlix://feed/7");
  EXPECT_TRUE(feed->args(KRScreenFactories::kFeedDetail)->bShowGroupEntry);
  Screen meal = route("http://m.fx.test/landing/cengfan_88");
  EXPECT_TRUE(meal->args(KRScreenFactories::kRubMealDetail)) << "a meal page has no group entry to show";

  // Both ids are given with different values, so a mix-up of "wgid" and "gid" would show.
  Screen conven = route("fenro://groupconven?wgid=5&gid=6");
  EXPECT_EQ(conven->args(KRScreenFactories::kConven)->groupId, "5");
  EXPECT_EQ(conven->args(KRScreenFactories::kConven)->importGroupId, "6");

  struct Topic {
    const char* href;
    bool history;
  };
  // "1" and "true" switch the history on; "0", "no" and a missing parameter leave it off.
  for (const Topic& t : std::vector<Topic>{{"fenro://open_group_topic?tid=9&bHistory=1", true},
                                           {"fenro://open_group_topic?tid=9&bHistory=true", true},
                                           {"fenro://open_group_topic?tid=9&bHistory=0", false},
                                           {"fenro://open_group_topic?tid=9&bHistory=no", false},
                                           {"fenro://open_group_topic?tid=9", false}}) {
    Screen topic = route(t.href);
    ASSERT_TRUE(topic) << t.href;
    EXPECT_EQ(topic->className(), "KRThemeViewController");
    EXPECT_EQ(topic->args(KRScreenFactories::kTheme)->themeid, "9");
    EXPECT_EQ(topic->args(KRScreenFactories::kTheme)->bHistory, t.history) << t.href;
  }
}

TEST_F(KRMsgLinkerHandlerTest, FeedLinkOpensTheReplyToAComment) {
  // The nickname is escaped twice. A space becomes "%20" and then "%2520"; reading the query gives
  // "%20" back, and a further decode gives the space. The "+" in the name checks that neither step
  // turns it into a space.
  Screen meal = route("fenro://showfeed?feedid=7&type=cengfan&action=reply&commentid=3&uid=5&nickname=" +
                      escaped(escaped("小明 a+b")));
  ASSERT_TRUE(meal);
  EXPECT_EQ(meal->className(), "RubMealDetailViewController");
  EXPECT_EQ(idOf(meal), "7");
  EXPECT_TRUE(meal->args(KRScreenFactories::kRubMealDetail)->bCommit);
  auto comment = meal->args(KRScreenFactories::kRubMealDetail)->selCommentInfo;
  ASSERT_TRUE(comment && comment->userInfo);
  EXPECT_EQ(comment->commentId, "3");
  EXPECT_EQ(comment->userInfo->uid, "5");
  EXPECT_EQ(comment->userInfo->nickName(), "小明 a+b") << "decoded once more";

  // Same feed and comment id, but the action is not "reply": the comment is ignored and no reply
  // is opened. Without "type=cengfan" the plain feed page is made.
  Screen feed = route("fenro://showfeed?feedid=7&action=like&commentid=3");
  EXPECT_EQ(feed->className(), "FeedDetailViewController");
  EXPECT_TRUE(feed->args(KRScreenFactories::kFeedDetail)->bShowGroupEntry);
  EXPECT_FALSE(feed->args(KRScreenFactories::kFeedDetail)->selCommentInfo);
  EXPECT_FALSE(feed->args(KRScreenFactories::kFeedDetail)->bCommit);
}

TEST_F(KRMsgLinkerHandlerTest, AuthorisationGoesOnlyToSubdomainsOfTheWebDomain) {
  struct Case {
    std::string href;
    bool token;
  };
  // The refused rows hold the domain's text in places that must not count: as the whole host,
  // after other letters of the same label, in front of a foreign domain, and in the path.
  const std::vector<Case> cases = {
      {"http://www.fx.test/page?a=1&b=x%20y", true},
      {"http://m.fx.test/p", true},
      {"https://a.b.fx.test/p", true},
      {"HTTP://WWW.FX.TEST/p", true},
      {"http://fx.test/p", false},                    // the bare domain
      {"http://xfx.test/p", false},                   // not on a label boundary
      {"http://www.fx.test.evil.example/p?a=1", false},
      {"http://evil.example/fx.test/p", false},
      {"http://other.example/p", false},
  };
  for (const Case& c : cases) {
    nav->setViewControllers({std::make_shared<ui::ViewController>()}, false);
    EXPECT_FALSE(route(c.href)) << c.href;
    Screen page = pushedWebPage();
    ASSERT_TRUE(page && page->args(KRScreenFactories::kCommonWeb)->address) << c.href;
    // The reference points into the page's arguments, so `page` has to stay alive while it is
    // used.
    const std::string& address = *page->args(KRScreenFactories::kCommonWeb)->address;
    if (!c.token) {
      EXPECT_EQ(address, c.href) << "opens unchanged";
      continue;
    }
    auto url = base::Url::parse(address);
    ASSERT_TRUE(url) << address;
    std::map<std::string, std::string> query;
    for (auto& [k, v] : base::parseQuery(url->query)) query[k] = v;
    EXPECT_EQ(query["mauth_token"], "MAuth token-1") << c.href;
    auto original = base::Url::parse(c.href);
    EXPECT_EQ(url->path, original->path);
    // `query[k]` gives an empty string for a missing key, so a parameter lost on the way fails the
    // comparison with its original value.
    for (auto& [k, v] : base::parseQuery(original->query)) EXPECT_EQ(query[k], v) << "keeps " << k;
  }
}

TEST_F(KRMsgLinkerHandlerTest, NoAuthorisationOrNoNavigation) {
  auth = std::nullopt;
  EXPECT_FALSE(route("http://www.fx.test/page?a=1"));
  EXPECT_EQ(*pushedWebPage()->args(KRScreenFactories::kCommonWeb)->address, "http://www.fx.test/page?a=1");

  // An empty authorisation counts as none: no empty "mauth_token" parameter may be added.
  auth = "";
  nav->setViewControllers({std::make_shared<ui::ViewController>()}, false);
  route("http://www.fx.test/page");
  EXPECT_EQ(*pushedWebPage()->args(KRScreenFactories::kCommonWeb)->address, "http://www.fx.test/page");

  auth = "MAuth token-1";
  nav->setViewControllers({std::make_shared<ui::ViewController>()}, false);
  // Calls the router directly, because `route` passes the fixture's stack. The stack is then still
  // at its root, so the link after this needs no new one.
  EXPECT_FALSE(KRMsgLinkerHandler::handleDealWithHref("http://www.fx.test/page", nullptr));
  env.advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // A page named inside a service link is pushed the same way.
  EXPECT_FALSE(route("fenro://openwebview?url=" + escaped("http://other.example/x")));
  EXPECT_EQ(*pushedWebPage()->args(KRScreenFactories::kCommonWeb)->address, "http://other.example/x");
}

TEST_F(KRMsgLinkerHandlerTest, ServiceHostTable) {
  struct Case {
    const char* host;
    const char* domain;
    bool service;
  };
  const std::vector<Case> cases = {
      {"www.fx.test", "fx.test", true},    {"a.b.fx.test", "fx.test", true}, {"WWW.FX.TEST", "fx.test", true},
      {"www.fx.test", "FX.TEST", true},    {"fx.test", "fx.test", false},    {"xfx.test", "fx.test", false},
      {".fx.test", "fx.test", false},      {"fx.test.evil.example", "fx.test", false},
      {"www.fx.test.", "fx.test", false},  {"www.fx.test", "", false},       {"", "fx.test", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KRMsgLinkerHandler::isServiceWebHost(c.host, c.domain), c.service) << c.host << " / " << c.domain;
  }
}

TEST_F(KRMsgLinkerHandlerTest, RegisteredFactoriesMakeTheScreens) {
  auto profile = std::make_shared<ui::ViewController>();
  std::optional<std::string> askedUid;
  KRScreenFactories::registerFactory(KRScreenFactories::kProfile, [&](const KRScreenFactories::ProfileArgs& p) {
    askedUid = p.uid;
    return profile;
  });
  // Called directly, since `route` would turn this plain view controller into null.
  EXPECT_EQ(KRMsgLinkerHandler::handleDealWithHref("parlix://user/1001", nav), profile);
  EXPECT_EQ(askedUid, "1001");

  // A factory that gives nothing leaves the placeholder.
  KRScreenFactories::registerFactory(KRScreenFactories::kGroupSort, [](const KRScreenFactories::GroupSortArgs&) { return nullptr; });
  EXPECT_EQ(route("fenro://show_category_group")->className(), "GroupSortViewController");

  // Registering null removes the factory. `route` then gives a non-null result only if the
  // placeholder is back, because `profile` would not pass its cast.
  KRScreenFactories::registerFactory(KRScreenFactories::kProfile, nullptr);
  EXPECT_FALSE(KRScreenFactories::hasFactory(KRScreenFactories::kProfile));
  EXPECT_TRUE(route("parlix://user/1001"));
}

}  // namespace
}  // namespace parlix
