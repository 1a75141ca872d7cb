// Taps on messages: what each kind opens and what the opened page keeps, the
// resend question, the whole-text link, and what pages opened from a message
// report back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "Utils/test/RecordingScreen.h"
#include "media/KRVTPhotoBrowser.h"
#include "chat/test/ChatScreenTest.h"
#include "testing/FeatureScreens.h"
#include "gifts/GiftsGifShowView.h"
#include "platform/ui/ImageCache.h"

namespace parlix::test {
namespace chat_view_controller_taps_test {

using json = nlohmann::json;

using TapsAppDelegate = test::RecordingAppDelegate;

// Counts calls instead of placing them, so a test can tell whether the user's answer reached
// callFriend.
class TapChat : public ChatViewController {
 public:
  int calls = 0;
  void callFriend() override { ++calls; }
};

// Shared ground of the tap tests: it opens a chat, fills its list directly, taps through the
// driver and looks at the page on top of the navigation stack. Pages without a registered screen
// come up as placeholders that keep their arguments, and the checks read those.
class MessageTaps : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    app = std::make_shared<TapsAppDelegate>();
    // The recorder is installed after the base set-up and before a chat is opened, so links opened
    // by the app are noted in app->links from the first tap.
    KRAppDelegateInterface::install(app);
  }
  void TearDown() override {
    // The delegate is uninstalled before the recorder is released. The registered screens, the
    // call switch and the image cache are shared by the process, so without these resets one
    // test's settings would reach the next.
    KRAppDelegateInterface::install(nullptr);
    app.reset();
    KRScreenFactories::resetForTesting();
    VoicemediaManager::purgeSharedInstance();
    ui::ImageCache::shared().clearMemory();
    ChatScreenTest::TearDown();
  }

  void openChat(const std::string& peer = "20002") {
    auto plain = ChatViewController::make(peer, "Peer", std::nullopt, 0);
    // make returns a plain ChatViewController, but the tests need a TapChat. The ids and the
    // conversation are therefore carried over from the plain one; other things make may have set
    // are not.
    vc = std::make_shared<TapChat>();
    vc->peerId = plain->peerId;
    vc->peerName = plain->peerName;
    vc->setConversation(plain->conversation());
    show(vc);
  }
  void draw(const std::vector<MsgPtr>& msgs) {
    // Replaces the list without going through the message manager, so these messages are not put
    // into its database. The settle lets the cells appear before a test taps them.
    vc->allMessages = msgs;
    vc->tableView->reloadData();
    driver.settle();
  }
  // A finger on the middle of the row's bubble: what a person taps.
  void tapBubble(int row) {
    auto cell = cellAt(row);
    // A failed ASSERT leaves only this helper, not the test. That is why the callers wrap the tap
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(cell);
    driver.tapAt(uitest::UIDriver::screenCenterOf(*cell->bubbleBtn));
  }
  // A finger on the bubble's rim, beside the text label it holds.
  void tapBubbleRim(int row) {
    auto cell = cellAt(row);
    ASSERT_TRUE(cell);
    ui::Point c = uitest::UIDriver::screenCenterOf(*cell->bubbleBtn);
    // Three points inside the left edge, at half height. A bubble 100 wide with its centre at x
    // 200 is tapped at 200 - 50 + 3 = 153.
    driver.tapAt({c.x - cell->bubbleBtn->frame().width() / 2 + 3, c.y});
  }
  std::string topClass() { return nav->topViewController()->className(); }
  // Null when the top screen is not a placeholder, for example when the chat itself is on top or a
  // test has registered a screen of its own.
  std::shared_ptr<KRPlaceholderScreen> topPage() {
    return std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
  }
  void backToChat() {
    // Goes back without animation, so the next tap finds the chat on top.
    nav->popToViewController(vc, false);
    driver.settle();
  }
  template <class Args>
  static std::optional<std::string> feedIdOf(const Args& p) {
    // A page without a feed record gives nullopt, so the comparison fails with a message instead
    // of dereferencing null.
    return p.feedInfo ? p.feedInfo->feedId : std::nullopt;
  }

  std::shared_ptr<TapsAppDelegate> app;
  std::shared_ptr<TapChat> vc;
};

// A typed body of type 50003.
std::string custom(const json& body) { return body.dump(); }

TEST_F(MessageTaps, EveryKindOpensItsPageWithWhatThePageNeeds) {
  // Group 301 is known to the manager before the taps and group 300 is not added, so the two group
  // cards take the two branches of openGroupView.
  KRGroupsManager::shareInstance().addGroupInfo(
      groupFromDic({{"gid", "301"}, {"name", "Local 301"}, {"cat1", 2}, {"cat2", 0}}));
  openChat();
  using Check = std::function<void(const KRPlaceholderScreen&)>;
  // A check of the arguments the page of `kind` was made with.
  auto on = []<class Args>(KRScreenKind<Args> kind, std::type_identity_t<std::function<void(const Args&)>> check) -> Check {
    // The page type is deduced from the kind alone, since type_identity_t keeps the lambda out of
    // the deduction. args gives null for a page made with another kind, and the assert then stops
    // before the dereference.
    return [kind, check](const KRPlaceholderScreen& page) {
      auto* args = page.args(kind);
      ASSERT_TRUE(args) << "made with another kind's arguments";
      check(*args);
    };
  };
  // An empty opens means that the chat has to stay on top; such a case has no check, and the loop
  // skips it.
  struct Case {
    const char* name;
    int type;
    std::string body;
    std::string_view opens;
    Check check;
  };
  // The bodies mix text and numbers for the same kind of value: gid is "300" in one card and 301
  // in another, lat is text where lon is a number. The pages must get one form either way.
  const Case cases[] = {
      {"person card", KRMsgType::kPersonCard, R"({"card":{"uid":"20031","name":"Ann"}})", KRScreenFactories::kProfile,
       on(KRScreenFactories::kProfile, [](const KRScreenFactories::ProfileArgs& p) { EXPECT_EQ(p.uid, "20031"); })},
      {"card of an unknown group: a record of id, name and category", KRMsgType::kGroupCard,
       R"({"card":{"gid":"300","gname":"Hikers","gcat2":"1"}})", KRScreenFactories::kGroupHome,
       on(KRScreenFactories::kGroupHome, [](const KRScreenFactories::GroupHomeArgs& p) {
         ASSERT_TRUE(p.groupInfo);
         EXPECT_EQ(p.groupInfo->groupId(), "300");
         EXPECT_EQ(p.groupInfo->name(), "Hikers");
         // The card carries the category as the text "1"; the record must hold it as a number.
         EXPECT_EQ(p.groupInfo->cat2, 1);
         EXPECT_TRUE(p.cmtDlg);
       })},
      {"card of a known group: the stored record", KRMsgType::kGroupCard,
       R"({"card":{"gid":301,"gname":"Old name"}})", KRScreenFactories::kGroupHome,
       on(KRScreenFactories::kGroupHome, [](const KRScreenFactories::GroupHomeArgs& p) {
         ASSERT_TRUE(p.groupInfo);
         // The card says "Old name", but the stored record wins.
         EXPECT_EQ(p.groupInfo->name(), "Local 301");
       })},
      {"place label cut at the first @", KRMsgType::kPlace,
       R"({"lat":"31.25","lon":121.5,"label":"Harbour Market@Pier 3@Gate"})", KRScreenFactories::kMapChoose,
       on(KRScreenFactories::kMapChoose, [](const KRScreenFactories::MapChooseArgs& p) {
         EXPECT_EQ(p.latitude, 31.25);
         EXPECT_EQ(p.longitude, 121.5);
         // There are two @ signs in the label, and the cut is made at the first.
         EXPECT_EQ(p.showPlaceTitle, "Harbour Market");
       })},
      {"place label without @ whole", KRMsgType::kPlace, R"({"lat":1.5,"lon":2,"label":"Pier 3"})",
       KRScreenFactories::kMapChoose, on(KRScreenFactories::kMapChoose, [](const KRScreenFactories::MapChooseArgs& p) { EXPECT_EQ(p.showPlaceTitle, "Pier 3"); })},
      {"moved Weibo group: the Weibo group is loaded, ours is invited into, ids as text", KRMsgType::kNotice,
       R"({"group":{"gid":300},"weibo_gid":778})", KRScreenFactories::kConven,
       on(KRScreenFactories::kConven, [](const KRScreenFactories::ConvenArgs& p) {
         // The ids are numbers in the body and must arrive as text, each in its own field:
         // swapping them would import into the wrong group.
         EXPECT_EQ(p.groupId, "778");
         EXPECT_EQ(p.importGroupId, "300");
       })},
      {"special notice page without query", KRMsgType::kSpecialNotice, R"({"url":"http://example.com/notice"})",
       KRScreenFactories::kCommonWeb,
       on(KRScreenFactories::kCommonWeb, [](const KRScreenFactories::CommonWebArgs& p) { EXPECT_EQ(p.address, "http://example.com/notice?uid=10001"); })},
      {"special notice page with a query", KRMsgType::kSpecialNotice, R"({"url":"http://example.com/n?a=1"})",
       KRScreenFactories::kCommonWeb,
       on(KRScreenFactories::kCommonWeb, [](const KRScreenFactories::CommonWebArgs& p) { EXPECT_EQ(p.address, "http://example.com/n?a=1&uid=10001"); })},
      {"group feed without link: its detail", KRMsgType::kGroupFeed, R"({"status":{"id":"f77","text":"hi"}})",
       KRScreenFactories::kFeedDetail,
       on(KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& p) {
         EXPECT_EQ(feedIdOf(p), "f77");
         // The callback must be set, or the detail page could not report that the feed is gone.
         EXPECT_TRUE(p.cmtDlg);
       })},
      {"group feed with a link: the link", KRMsgType::kGroupFeed,
       R"({"status":{"id":"f77"},"object":{"href":"parlix://group/300"}})", KRScreenFactories::kGroupHome,
       on(KRScreenFactories::kGroupHome, [](const KRScreenFactories::GroupHomeArgs& p) { EXPECT_EQ(p.groupInfo->groupId(), "300"); })},
      {"status body: its link, the detail's comment box closed", KRMsgType::kCustomBody,
       custom({{"type", "status"}, {"object", {{"href", "parlix://feed/88"}}}}), KRScreenFactories::kFeedDetail,
       on(KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& p) {
         EXPECT_EQ(feedIdOf(p), "88");
         // This comes from the edits in handleHref. Feeds opened by id go through openFeedView,
         // which does not touch this field.
         EXPECT_FALSE(p.bCommit);
         EXPECT_TRUE(p.cmtDlg);
       })},
      {"shared feed", KRMsgType::kCustomBody,
       custom({{"type", "share_feed"}, {"data", {{"desc", "feed"}, {"share_content", {{"feedId", "f5"}}}}}}),
       KRScreenFactories::kFeedDetail,
       on(KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& p) {
         EXPECT_EQ(feedIdOf(p), "f5");
         EXPECT_TRUE(p.bShowGroupEntry);
         EXPECT_TRUE(p.cmtDlg);
       })},
      {"shared meal invitation", KRMsgType::kCustomBody,
       custom({{"type", "share_feed"}, {"data", {{"desc", "cengfan"}, {"share_content", {{"feedId", "m5"}}}}}}),
       KRScreenFactories::kRubMealDetail, on(KRScreenFactories::kRubMealDetail, [](const KRScreenFactories::RubMealDetailArgs& p) { EXPECT_EQ(feedIdOf(p), "m5"); })},
      {"activity", KRMsgType::kCustomBody, custom({{"type", "activity"}, {"object", {{"id", 61}}}}),
       KRScreenFactories::kFeedDetail,
       on(KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& p) {
         // The numeric id 61 is read as text.
         EXPECT_EQ(feedIdOf(p), "61");
         EXPECT_TRUE(p.bShowGroupEntry);
       })},
      {"meal invitation", KRMsgType::kCustomBody, custom({{"type", "cengfan"}, {"object", {{"id", "m9"}}}}),
       KRScreenFactories::kRubMealDetail, on(KRScreenFactories::kRubMealDetail, [](const KRScreenFactories::RubMealDetailArgs& p) { EXPECT_EQ(feedIdOf(p), "m9"); })},
      {"share with an app link", KRMsgType::kCustomBody,
       custom({{"type", "share"}, {"object", {{"href", "parlix://user/20031"}}}}), KRScreenFactories::kProfile,
       on(KRScreenFactories::kProfile, [](const KRScreenFactories::ProfileArgs& p) { EXPECT_EQ(p.uid, "20031"); })},
      {"shared web link", KRMsgType::kCustomBody,
       custom({{"type", "share_link"}, {"object", {{"href", "http://example.com/a"}}}}),
       KRScreenFactories::kCommonWeb, on(KRScreenFactories::kCommonWeb, [](const KRScreenFactories::CommonWebArgs& p) { EXPECT_EQ(p.address, "http://example.com/a"); })},
      {"comment", KRMsgType::kCustomBody, custom({{"type", "comment"}, {"object", {{"href", "parlix://feed/91"}}}}),
       KRScreenFactories::kFeedDetail,
       on(KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& p) {
         EXPECT_EQ(feedIdOf(p), "91");
         EXPECT_TRUE(p.cmtDlg);
       })},
      {"rich content: its first entry", KRMsgType::kCustomBody,
       custom({{"type", "rich_content"},
               {"data", {{"contents", json::array({{{"title", "A"}, {"href", "parlix://feed/92"}}})}}}}),
       KRScreenFactories::kFeedDetail, on(KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& p) { EXPECT_EQ(feedIdOf(p), "92"); })},
      // Nothing opens for these.
      {"person card without uid", KRMsgType::kPersonCard, R"({"card":{"name":"Ann"}})", "", nullptr},
      {"share without link", KRMsgType::kCustomBody, custom({{"type", "share"}, {"object", {{"id", 1}}}}), "",
       nullptr},
      {"picture whisper", KRMsgType::kCustomBody, custom({{"type", "whisper"}}), "", nullptr},
      {"sticker", KRMsgType::kCustomBody, custom({{"type", "emoji_diy"}}), "", nullptr},
      {"unknown custom body", KRMsgType::kCustomBody, custom({{"type", "brand_new"}}), "", nullptr},
      {"special notice without page", KRMsgType::kSpecialNotice, R"({"description":"x"})", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case draws a list with a single message, so row 0 is the message under test.
    draw({msg("20002", c.type, c.body, kT0, false)});
    ASSERT_NO_FATAL_FAILURE(tapBubble(0));
    // The tapped id is recorded also where nothing opens, because it is set before the kind is
    // looked at.
    EXPECT_EQ(vc->selectMsgID, vc->allMessages[0]->msgId);
    if (c.opens.empty()) {
      EXPECT_EQ(nav->topViewController(), vc) << topClass();
      continue;
    }
    // The page's class is asserted first, so a wrong page is reported by name before its arguments
    // are looked at.
    ASSERT_EQ(topClass(), c.opens);
    auto page = topPage();
    ASSERT_TRUE(page);
    c.check(*page);
    backToChat();
  }
}

// Call records have no bubble yet: the row's tap is handed over as the bubble would.
TEST_F(MessageTaps, CallRecordOpensNothing) {
  openChat();
  draw({msg("20002", 40001, R"({"duration":3})", kT0, false)});
  // Goes past the touch handling, so this covers the dispatch alone.
  vc->handleClickMsgAt({0, 0});
  driver.settle();
  EXPECT_EQ(vc->selectMsgID, vc->allMessages[0]->msgId);
  EXPECT_EQ(nav->topViewController(), vc);
  // The default branch asks nothing either, so no alert with a confirm button may appear.
  EXPECT_FALSE(driver.isShowing("确定"));
}

TEST_F(MessageTaps, PictureOpensTheBrowserAtItsPlaceAmongThePictures) {
  openChat();
  // Two pictures with a text between them. A tap on row 2 must open page 1, since the browser
  // counts pictures and not rows.
  draw({msg("20002", KRMsgType::kPicture, R"({"fileid":"a"})", kT0, false),
        text("20002", "between", kT0 + 1, false),
        msg("20002", KRMsgType::kPicture, R"({"fileid":"b"})", kT0 + 2, true)});
  ASSERT_NO_FATAL_FAILURE(tapBubble(2));
  auto browser = std::dynamic_pointer_cast<KRVTPhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser) << topClass();
  EXPECT_EQ(browser->currentPageIndex(), 1);
  EXPECT_FALSE(browser->displayActionButton());
  ASSERT_EQ(vc->imageMsgs.size(), 2u);
  // The browser's list shares the chat's message objects, in the same order.
  EXPECT_EQ(vc->imageMsgs[1], vc->allMessages[2]);
}

// The tap lands on the rim, outside the label, so it goes through the bubble and
// tapWholeTextLinkAt instead of the label's own link handling.
TEST_F(MessageTaps, TextThatIsOneLinkAsAWholeOpensItFromTheBubble) {
  openChat();
  struct Case {
    const char* body;
    std::vector<std::string> opened;
  };
  // One link that fills the text opens. A link after other words covers only part of it, two links
  // fail the count, and plain text has none.
  const Case cases[] = {
      {"http://example.com/a", {"http://example.com/a"}},
      {"see http://example.com/a", {}},
      {"http://example.com/a http://example.com/b", {}},
      {"no link at all", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The recorder keeps links across cases, so it is emptied before each tap.
    app->links.clear();
    draw({text("20002", c.body, kT0, false)});
    ASSERT_NO_FATAL_FAILURE(tapBubbleRim(0));
    EXPECT_EQ(app->links, c.opened);
    // The link goes to the app delegate, so the chat stays on top even when a link was opened.
    EXPECT_EQ(nav->topViewController(), vc);
  }
}

TEST_F(MessageTaps, FreeCallIsOfferedOnlyWithCallsSwitchedOn) {
  openChat();
  draw({msg("20002", KRMsgType::kCustomBody, custom({{"type", "voice_chat"}}), kT0, false)});
  // The switch is set outright in both halves, so the result does not depend on its default.
  VoicemediaManager::shareInstance().setMediaSwitchOn(false);
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  EXPECT_FALSE(driver.isShowing("拨打免费电话"));

  VoicemediaManager::shareInstance().setMediaSwitchOn(true);
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  ASSERT_TRUE(driver.isShowing("拨打免费电话"));
  // Cancelling must leave the counter at 0. The second question is then confirmed and brings it to
  // exactly 1.
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_EQ(vc->calls, 0);
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(vc->calls, 1);
}

TEST_F(MessageTaps, GiftPlaysItsAnimationUnlessOneIsShowing) {
  // The gift's picture is put into the cache under the address for "rose", so the show need not
  // wait for a download.
  ASSERT_TRUE(ui::ImageCache::shared().store(KorvaleEngine::shareInstance().baseUrl() + "/pic/rose/0",
                                             ui::Image::withColor(ui::Color::gray(), {20, 20})->pngData()));
  openChat();
  // The type is a parameter because gifts arrive both as events and as custom bodies. The count is
  // written as text and must be read as a number.
  auto gift = [&](int type, int count, const char* giver) {
    return msg("20002", type,
               custom({{"type", "gift_send_group"},
                       {"source", {{"desc", giver}}},
                       {"ext", {{"count", std::to_string(count)}, {"gift_images", {{"effect_meta", "rose"}}}}}}),
               kT0, false);
  };
  // Row 0 takes the event route and row 1 the custom body route; both end in showGiftOfMsg.
  draw({gift(KRMsgType::kEventBody, 5, "小明"), gift(KRMsgType::kCustomBody, 11, "小红")});
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  ASSERT_TRUE(vc->giftShowView);
  EXPECT_TRUE(vc->giftShowView->isShow());
  EXPECT_EQ(vc->giftShowView->shownAmount(), 5);
  EXPECT_EQ(vc->giftShowView->giverName(), "小明");

  // The animation covers the rows; a tap handed over meanwhile starts no other.
  vc->handleClickMsgAt({0, 1});
  // Had the second tap been accepted, the amount would now be 11.
  EXPECT_EQ(vc->giftShowView->shownAmount(), 5);

  env_.advance(3.8);  // a show of 5 gifts lasts 3.7 s
  driver.settle();
  ASSERT_FALSE(vc->giftShowView->isShow());
  // With the first show over, the same row that was ignored before plays its gift.
  ASSERT_NO_FATAL_FAILURE(tapBubble(1));
  EXPECT_TRUE(vc->giftShowView->isShow());
  EXPECT_EQ(vc->giftShowView->shownAmount(), 11);
  EXPECT_EQ(vc->giftShowView->giverName(), "小红");
}

TEST_F(MessageTaps, MultiEntryCardOpensTheTappedEntry) {
  openChat();
  json contents = json::array();
  // The entries lead to feeds 70, 71 and 72, so the feed id shows which entry was opened.
  for (int i = 0; i < 3; ++i)
    contents.push_back({{"title", "Entry " + std::to_string(i)}, {"href", "parlix://feed/" + std::to_string(70 + i)}});
  draw({msg("20002", KRMsgType::kCustomBody, custom({{"type", "rich_content"}, {"data", {{"contents", contents}}}}),
            kT0, false)});
  auto container = cellAt(0)->msgContainerView->viewWithTag(ChatViewController::kTagRichContainer);
  ASSERT_TRUE(container);
  std::vector<std::shared_ptr<ui::Button>> buttons;
  // Walks the view tree to any depth. The lambda has to call itself, which takes a std::function
  // with a name it can capture.
  std::function<void(const ui::ViewPtr&)> collect = [&](const ui::ViewPtr& v) {
    if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) buttons.push_back(b);
    for (const auto& s : v->subviews()) collect(s);
  };
  collect(container);
  // The entries are tapped out of order and found by tag, so the order of the buttons in the view
  // tree does not matter. Entry 2 has to open feed 72.
  for (int entry : {2, 0, 1}) {
    SCOPED_TRACE(entry);
    auto it = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b->tag() == entry; });
    ASSERT_NE(it, buttons.end());
    ASSERT_TRUE(driver.tap(*it));
    ASSERT_EQ(topClass(), KRScreenFactories::kFeedDetail);
    EXPECT_EQ(feedIdOf(*topPage()->args(KRScreenFactories::kFeedDetail)), std::to_string(70 + entry));
    backToChat();
  }
}

TEST_F(MessageTaps, PagesReportingTheObjectGoneDeleteTheTappedMessage) {
  openChat();
  struct Case {
    int code;
    bool deleted;
  };
  // Three codes delete and two do not: 10022 stands for an unrelated code, 0 for a report without
  // one.
  for (const Case& c : {Case{20704, true}, Case{20430, true}, Case{20727, true}, Case{10022, false}, Case{0, false}}) {
    SCOPED_TRACE(c.code);
    // A new message for each code, as the one from a deleting round is gone.
    auto card = msg("20002", KRMsgType::kGroupCard, R"({"card":{"gid":"300","gname":"Hikers"}})", kT0, false);
    // Delivered rather than just drawn, so that the message is in the database too, where the last
    // check looks for it.
    deliver({card});
    int row = vc->getMsgIndexFor(card->msgId);
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(tapBubble(row));
    ASSERT_EQ(topClass(), KRScreenFactories::kGroupHome);
    // The callback is copied while the page is on top and called after the return, when the
    // message must still be found by the tapped id.
    auto report = topPage()->args(KRScreenFactories::kGroupHome)->cmtDlg;
    ASSERT_TRUE(report);
    backToChat();
    report(c.code);
    // The deletion can pass through queued work, which has to finish before the list and the
    // database are compared.
    env_.runUntilIdle();
    driver.settle();
    EXPECT_EQ(vc->getMsgIndexFor(card->msgId) < 0, c.deleted);
    // Both places must agree: a message gone from the list alone would come back when the chat is
    // next loaded.
    EXPECT_EQ(manager_->msgDataBase()->getMessage(card->msgId) == nullptr, c.deleted);
  }
}

TEST_F(MessageTaps, ProfileKeepsTheFollowSourceOfTheChat) {
  struct Case {
    const char* name;
    std::string peer;
    json group;  // null: a one-to-one chat
    std::string sourceType;
    std::optional<std::string> sourceValue;
  };
  // A plain group and a union differ just in cat2, and a chat room is told by cat1. Only the chat
  // room takes its value from related_object_id, here 900.
  const Case cases[] = {
      {"one-to-one", "20002", nullptr, "group", std::nullopt},
      {"group", "G300", {{"gid", "300"}, {"cat1", 2}, {"cat2", 0}}, "group", "300"},
      {"union", "G300", {{"gid", "300"}, {"cat1", 2}, {"cat2", 1}}, "uni_group", "300"},
      {"chat room", "G300", {{"gid", "300"}, {"cat1", 3}, {"props", {{"related_object_id", "900"}}}}, "uni_group",
       "900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openChat(c.peer);
    // The one-to-one case leaves the group record unset, which gives the "group" type with no
    // value.
    if (!c.group.is_null()) vc->groupInfo = groupFromDic(c.group);
    draw({msg(c.peer, KRMsgType::kPersonCard, R"({"card":{"uid":"20031"}})", kT0, false)});
    ASSERT_NO_FATAL_FAILURE(tapBubble(0));
    ASSERT_EQ(topClass(), KRScreenFactories::kProfile);
    const auto& p = *topPage()->args(KRScreenFactories::kProfile);
    EXPECT_EQ(p.uid, "20031");
    EXPECT_EQ(p.sourceType, c.sourceType);
    EXPECT_EQ(p.sourceValue, c.sourceValue);
    EXPECT_TRUE(p.deleteFollowingBlock);
    // The argument holds its delegate weakly, so it is locked before the comparison.
    EXPECT_EQ(p.chatDelegate.lock(), vc->settingsEntry->settingsDelegate()) << "a public account's settings report here";
  }
}

// A public account's page is its conversation settings: what they change
// (a pinned conversation) reaches the chat and through it the chat's opener.
TEST_F(MessageTaps, APublicAccountsSettingsReportToTheChat) {
  // With the profile screens installed, the factory can choose the settings page for this account;
  // the tap itself is the same as for any person card.
  installProfileScreensForFlow();
  openChat("20002");
  draw({msg("20002", KRMsgType::kPersonCard, R"({"card":{"uid":"3000","name":"Fenro小助手"}})", kT0, false)});
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  ASSERT_EQ(topClass(), KRScreenFactories::kSingleChatSet);
  const auto* args = topPage()->args(KRScreenFactories::kSingleChatSet);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->csDelegate.lock(), vc->settingsEntry->settingsDelegate());
}

TEST_F(MessageTaps, DeletingTheContactOnTheProfileLeavesForTheMessages) {
  auto tabs = std::make_shared<KRTabBarViewController>();
  tabs->viewControllers = {std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>()};
  // Starts on the second tab, so that a change to the messages tab, index 0, can be seen.
  tabs->initialIndex = 1;
  // Asking for the view loads the tab bar, and the assert below confirms that the initial index
  // has been applied by then.
  tabs->view();
  ASSERT_EQ(tabs->selectedIndex(), 1u);
  app->tabs = tabs;

  // In a group the profile alone goes.
  openChat("G300");
  draw({msg("G300", KRMsgType::kPersonCard, R"({"card":{"uid":"20031"}})", kT0, false)});
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  ASSERT_EQ(topClass(), KRScreenFactories::kProfile);
  // Calls the block as the profile would after removing the contact. The block ignores its
  // argument, so null will do.
  topPage()->args(KRScreenFactories::kProfile)->deleteFollowingBlock(nullptr);
  driver.settle();
  EXPECT_EQ(nav->topViewController(), vc);
  EXPECT_EQ(tabs->selectedIndex(), 1u);

  // In a one-to-one chat the chat goes too, and the messages tab shows.
  openChat("20002");
  draw({msg("20002", KRMsgType::kPersonCard, R"({"card":{"uid":"20031"}})", kT0, false)});
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  ASSERT_EQ(topClass(), KRScreenFactories::kProfile);
  topPage()->args(KRScreenFactories::kProfile)->deleteFollowingBlock(nullptr);
  driver.settle();
  // Only the root screen is left: the profile and the chat behind it are both gone.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
}

// With the pages' own screens registered, what the chat adds to a page goes
// into the arguments the page is made with, also for a page a link names.
TEST_F(MessageTaps, RegisteredPagesAreMadeWithWhatTheChatAdds) {
  using Feed = test::RecordingScreen<KRScreenFactories::FeedDetailArgs>;
  using Profile = test::RecordingScreen<KRScreenFactories::ProfileArgs>;
  // Registered before any page is made, because the factory looks the screen up at that moment.
  // TearDown removes both again.
  Feed::registerFor(KRScreenFactories::kFeedDetail);
  Profile::registerFor(KRScreenFactories::kProfile);
  openChat("G300");
  vc->groupInfo = groupFromDic({{"gid", "300"}, {"cat1", 2}, {"cat2", 1}});

  // The link asks for the comment box; the chat closes it and wants reports.
  draw({msg("G300", KRMsgType::kCustomBody,
            custom({{"type", "status"},
                    {"object", {{"href", "fenro://showfeed?feedid=88&action=reply&commentid=3&uid=5"}}}}),
            kT0, false)});
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  auto feed = std::dynamic_pointer_cast<Feed>(nav->topViewController());
  ASSERT_TRUE(feed) << topClass();
  ASSERT_TRUE(feed->args.feedInfo);
  EXPECT_EQ(feed->args.feedInfo->feedId, "88");
  // The comment id in the link has been read, so the link's request was understood; the closed
  // comment box below is therefore the chat's doing.
  ASSERT_TRUE(feed->args.selCommentInfo);
  EXPECT_FALSE(feed->args.bCommit);
  EXPECT_TRUE(feed->args.cmtDlg);
  backToChat();

  draw({msg("G300", KRMsgType::kPersonCard, R"({"card":{"uid":"20031"}})", kT0, false)});
  ASSERT_NO_FATAL_FAILURE(tapBubble(0));
  auto profile = std::dynamic_pointer_cast<Profile>(nav->topViewController());
  ASSERT_TRUE(profile) << topClass();
  EXPECT_EQ(profile->args.uid, "20031");
  // The chat's group is a union with id 300, so the profile names "uni_group" and 300 as the
  // source of a follow.
  EXPECT_EQ(profile->args.sourceType, "uni_group");
  EXPECT_EQ(profile->args.sourceValue, "300");
  EXPECT_TRUE(profile->args.deleteFollowingBlock);
}

TEST_F(MessageTaps, GroupSpeakerInAUnionOpensTheGroup) {
  KRGroupsManager::shareInstance().addGroupInfo(
      groupFromDic({{"gid", "301"}, {"name", "Local 301"}, {"cat1", 2}, {"cat2", 1}}));
  openChat("G300");
  vc->groupInfo = groupFromDic({{"gid", "300"}, {"name", "Here"}, {"cat1", 2}, {"cat2", 1}});
  struct Case {
    const char* uid;
    std::optional<std::string> opensGroup;  // nullopt: nothing opens
  };
  // The chat's own group, another group the manager knows, and one it does not know: the three
  // ways through the G branch of openProfileFor.
  for (const Case& c : {Case{"G300", "300"}, Case{"G301", "301"}, Case{"G999", std::nullopt}}) {
    SCOPED_TRACE(c.uid);
    vc->openProfileFor(c.uid);
    driver.settle();
    if (!c.opensGroup) {
      // An unknown group opens nothing, neither a group page built from the bare id nor a profile.
      EXPECT_EQ(nav->topViewController(), vc) << topClass();
      continue;
    }
    ASSERT_EQ(topClass(), KRScreenFactories::kGroupHome);
    EXPECT_EQ(topPage()->args(KRScreenFactories::kGroupHome)->groupInfo->groupId(), c.opensGroup);
    backToChat();
  }
}

TEST_F(MessageTaps, ResendMarkAsksAndResendsTheTappedMessage) {
  openChat();
  auto failed = [&](int type, const std::string& body, uint64_t t) {
    auto m = msg("20002", type, body, t, true);
    // The failed state is set by hand; no send has been tried before the test taps the mark.
    m->msgStatus = KRMsgManager::kStatusFailed;
    return m;
  };
  auto sentText = failed(KRMsgType::kText, "lost words", kT0);
  auto voice = failed(KRMsgType::kVoice, "", kT0 + 1);
  draw({text("20002", "fine", kT0, true), sentText, voice});
  auto mark = [&](int row) {
    auto mine = std::dynamic_pointer_cast<MyChatMsgCell>(cellAt(row));
    // An EXPECT, because this lambda returns a value and a fatal assertion can only be used where
    // nothing is returned. A wrong cell gives null, and the tap on it then fails.
    EXPECT_TRUE(mine && !mine->sendfailBtn->isHidden());
    return mine ? std::static_pointer_cast<ui::View>(mine->sendfailBtn) : nullptr;
  };
  // The message id is the tag of its send, so an index of 0 or more means it is waiting to go out.
  auto sending = [&](const MsgPtr& m) { return manager_->getSendingMsgIndexByTag(m->msgId) >= 0; };

  ASSERT_TRUE(driver.tap(mark(1)));
  ASSERT_TRUE(driver.isShowing(ChatViewController::kResendQuestion));
  EXPECT_EQ(vc->selectedMsgItemInfo, sentText);
  screenshot("chat_resend_question");
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  // Showing the question must not start the send; a cancelled one leaves the message unsent.
  EXPECT_FALSE(sending(sentText));

  ASSERT_TRUE(driver.tap(mark(1)));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_TRUE(sending(sentText));

  // A voice message whose recording is gone is not resent.
  ASSERT_TRUE(driver.tap(mark(2)));
  // The selection has moved from the text to the voice, so the confirmation acts on the message
  // tapped last.
  EXPECT_EQ(vc->selectedMsgItemInfo, voice);
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  // This voice has no extension record, and that check comes before any file is read, hence this
  // alert and not the one about a lost file.
  EXPECT_TRUE(driver.isShowing(ChatViewController::kVoiceResendIncomplete));
  EXPECT_FALSE(sending(voice));
}

// In-app links of a message go through the link router; the chat adds what
// its pages need and opens a feed without its group entry.
class ChatLinks : public MessageTaps {};

TEST_F(ChatLinks, EachHostOpensItsPageWithTheQueryParameters) {
  // The page is compared by its class name as text, so these cases also pin the names of the
  // screens.
  struct Case {
    const char* url;
    const char* page;  // the pushed screen's class; null: nothing opens
    std::function<void(KRPlaceholderScreen&)> check;
  };
  using F = KRScreenFactories;
  const Case cases[] = {
      {"fenro://showuser?uid=20007", "PersonalProfileViewController",
       [](KRPlaceholderScreen& p) {
         EXPECT_EQ(p.args(F::kProfile)->uid, "20007");
         // The chat is group 300, not a union, so the link's profile gets the same follow source
         // as one opened from a person card.
         EXPECT_EQ(p.args(F::kProfile)->sourceType, "group");
         EXPECT_EQ(p.args(F::kProfile)->sourceValue, "300");
         EXPECT_TRUE(p.args(F::kProfile)->deleteFollowingBlock);
       }},
      {"fenro://ShowGroup?gid=901", "GroupHomePageViewController",
       [](KRPlaceholderScreen& p) {
         // The host is written with capitals in this link and must still be recognised.
         EXPECT_EQ(p.args(F::kGroupHome)->groupInfo->groupId(), "901");
         EXPECT_TRUE(p.args(F::kGroupHome)->cmtDlg);
       }},
      {"fenro://groupconven?gid=5&wgid=77", "KRConvenVc",
       [](KRPlaceholderScreen& p) {
         // wgid names the group to load and gid the one invited into, as with a tapped notice.
         EXPECT_EQ(p.args(F::kConven)->groupId, "77");
         EXPECT_EQ(p.args(F::kConven)->importGroupId, "5");
       }},
      {"fenro://showfeed?feedid=9&type=cengfan", "RubMealDetailViewController",
       [](KRPlaceholderScreen& p) { EXPECT_EQ(p.args(F::kRubMealDetail)->feedInfo->feedId, "9"); }},
      {"fenro://showfeed?feedid=9&type=activity", "FeedDetailViewController",
       [](KRPlaceholderScreen& p) {
         EXPECT_EQ(p.args(F::kFeedDetail)->feedInfo->feedId, "9");
         // The group entry is off because handleClickByUrlAction asks for that, and the report
         // callback is set all the same.
         EXPECT_FALSE(p.args(F::kFeedDetail)->bShowGroupEntry);
         EXPECT_TRUE(p.args(F::kFeedDetail)->cmtDlg);
       }},
      {"fenro://showfeed?feedid=9", "FeedDetailViewController",
       [](KRPlaceholderScreen& p) {
         EXPECT_EQ(p.args(F::kFeedDetail)->feedInfo->feedId, "9");
         EXPECT_FALSE(p.args(F::kFeedDetail)->bShowGroupEntry);
       }},
      {"fenro://showuser", nullptr, nullptr},
      {"fenro://showfeed?", nullptr, nullptr},
      {"fenro://show_category_group", nullptr, nullptr},
      {"fenro://elsewhere?uid=20007", nullptr, nullptr},
      {"%%not a link", nullptr, nullptr},
  };
  openChat("G300");
  vc->groupInfo = groupFromDic({{"gid", "300"}, {"cat1", 2}, {"cat2", 0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Called directly, without a message or a tap, since the method needs only the address.
    vc->handleClickByUrlAction(c.url);
    driver.settle();
    // Links without parameters, with an unknown host or that cannot be parsed all have to leave
    // the chat on top.
    if (!c.page) {
      EXPECT_EQ(nav->topViewController(), vc) << topClass();
      continue;
    }
    auto page = topPage();
    ASSERT_TRUE(page) << topClass();
    EXPECT_EQ(page->className(), c.page);
    c.check(*page);
    backToChat();
  }
}

}  // namespace
}  // namespace parlix::test
