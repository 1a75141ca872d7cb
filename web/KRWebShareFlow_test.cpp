// Sharing a web page as a person does it: the sheet's buttons in both
// orientations, the recipient and the confirm panel, and what is sent for
// each kind of recipient, with the service's answers and failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/Controllers/KRMailComposeVc.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "web/test/WebShareTest.h"

namespace parlix::test {
namespace kr_web_share_flow_test {

using json = nlohmann::json;

// The page description the tests answer to /proxy/fetch. A chat message must carry this object
// unchanged under data.object; a link post carries its href and img percent-encoded.
const json kPage = {{"img", "http://pic.local/p.jpg"}, {"href", "http://news.example/a"}, {"desc", "今日新闻"}};

// The steps shared by the tests: open a sheet, tap a button, answer the chooser, confirm the
// panel. The acting helpers run the pending work and then let the screen settle, so the next check
// sees the finished state.
class KRWebShareFlowTest : public WebShareTest {
 protected:
  // Needs a sheet already opened in this orientation, as the flow's pointer is used unchecked.
  // Tags are the flow's rows plus 20, so kRowCopy (3) is tag 23. Gives null when the sheet has no
  // button with that tag.
  std::shared_ptr<ui::Button> sheetButton(bool portrait, int tag) {
    auto share = portrait ? flow->shareSheet()->sheetShareView : flow->shareSheetL()->sheetShareView;
    return std::dynamic_pointer_cast<ui::Button>(share->viewWithTag(tag));
  }
  bool tapSheetButton(bool portrait, int tag) {
    auto b = sheetButton(portrait, tag);
    if (!b) return false;
    // The result is kept before settling, because the tap also closes the sheet that holds the
    // button.
    const bool tapped = driver.tap(b);
    env_.runUntilIdle();
    driver.settle();
    return tapped;
  }
  // The chooser the sheet presented, answered with `chosen`.
  void choose(const KRRootSelection& chosen) {
    // The cast proves that the chooser was really presented. The answer then goes straight to the
    // delegate method, so no list has to be filled or scrolled. A failed assertion leaves only
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE when the test must stop too.
    auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
    ASSERT_TRUE(selector);
    flow->rootSelector(selector, chosen);
    env_.runUntilIdle();
    driver.settle();
  }
  // Types the comment (when any) on the open confirm panel and confirms.
  void confirm(const std::string& comment) {
    // Holds its own reference, so the panel outlives the tap that confirms it. An empty comment
    // leaves the field untouched, which tests a send without a comment.
    auto panel = flow->sharePanel();
    ASSERT_TRUE(panel);
    if (!comment.empty()) {
      ASSERT_TRUE(driver.tap(panel->commentField()));
      ASSERT_TRUE(driver.typeText(comment));
    }
    ASSERT_TRUE(driver.tap(panel->confirmButton)) << driver.dump();
    env_.runUntilIdle();
    driver.settle();
  }
  std::string hudPicture() const {
    auto h = hud();
    // No HUD, a custom view that is not an image view, and a view without an image all give "", so
    // a comparison fails with a readable value instead of crashing.
    auto picture = h ? std::dynamic_pointer_cast<ui::ImageView>(h->customView()) : nullptr;
    return picture && picture->image() ? picture->image()->name() : std::string();
  }
  static std::shared_ptr<KRUserInfo> person(const std::string& uid, const std::string& nick) {
    auto user = std::make_shared<KRUserInfo>();
    user->uid = uid;
    user->setNickName(nick);
    return user;
  }
  static json innerObjectOf(const KRMsgItemInfo& msg) {
    // The message is JSON inside JSON: "body" of the outer object is a string that has to be
    // parsed again. A message without a body becomes JSON null, on which at() throws and so fails
    // the test.
    const json body = json::parse(msg.msgBody().value_or("null"));
    return json::parse(body.at("body").get<std::string>());
  }
};

// Buttons 20 to 22 share inside the application and wait for the messaging
// connection; the others always work. The same in both orientations.
TEST_F(KRWebShareFlowTest, TheSendingButtonsNeedTheConnectionInBothSheets) {
  for (const bool portrait : {true, false}) {
    for (const bool authed : {true, false}) {
      SCOPED_TRACE(testing::Message() << (portrait ? "portrait" : "landscape") << (authed ? " authed" : ""));
      // Set before the sheet opens, so the sheet comes up in that connection state.
      engine_->setIsAuthed(authed);
      makeFlow();
      openSheet(portrait);
      for (int tag = 20; tag <= 26; ++tag) {
        auto b = sheetButton(portrait, tag);
        ASSERT_TRUE(b) << tag;
        // Without the connection, tag 22 gives false and tag 23 gives true; with it, all seven are
        // enabled.
        EXPECT_EQ(b->isEnabled(), tag > 22 || authed) << tag;
      }
      if (portrait && authed) uitest::keepScreenshot(driver, "web_share_sheet_portrait");
      flow->hideSheets();
      // Gives the closing animation time to end, as the sheet leaves its superview only after it.
      env_.advance(0.3);
      driver.settle();
      // Each round makes a new flow and opens one orientation, so the other sheet's pointer may be
      // null.
      EXPECT_FALSE(flow->shareSheet() && flow->shareSheet()->superview());
      EXPECT_FALSE(flow->shareSheetL() && flow->shareSheetL()->superview());
    }
  }
}

// The buttons are labelled for what they do on a page.
TEST_F(KRWebShareFlowTest, EachButtonSaysWhatItDoes) {
  openSheet(true);
  for (const auto& [text, tag] : std::vector<std::pair<std::string, int>>{
           {"Fenro好友", 20}, {"Fenro群组", 21}, {"Fenro圈", 22}, {"复制链接", 23},
           {"Safari打开", 24}, {"邮件发送", 25}, {"刷新", 26}}) {
    auto label = driver.find(text);
    ASSERT_TRUE(label) << text;
    auto b = sheetButton(true, tag);
    // Label and button are separate views, so only their position ties them together: the centres
    // must agree within one point.
    EXPECT_NEAR(label->frame().midX(), b->frame().midX(), 1) << text << " sits under button " << tag;
  }
}

TEST_F(KRWebShareFlowTest, CopyingTheLinkTipsOnlyInPortraitAndRefusesNoAddress) {
  struct Case {
    const char* name;
    bool portrait;
    bool tipOption;
    std::string address;
    std::optional<std::string> copied;
    const char* shown;  // the tip or the alert; null: nothing
  } cases[] = {
      {"portrait", true, true, "http://news.example/a", "http://news.example/a", "链接复制成功"},
      {"landscape", false, true, "http://news.example/a", "http://news.example/a", nullptr},
      {"portrait, tips off", true, false, "http://news.example/a", "http://news.example/a", nullptr},
      {"no address", true, true, "", std::nullopt, "要复制网址无效"},
      {"no address, landscape", false, true, "", std::nullopt, "要复制网址无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so a link left by the previous case cannot pass for a new copy, and
    // nullopt proves that a refused copy wrote nothing.
    ui::Pasteboard::generalPasteboard().setString(std::nullopt);
    host->address = c.address;
    // A new flow for each case, because the options are fixed when it is made.
    makeFlow({.copyTipInPortrait = c.tipOption});
    openSheet(c.portrait);
    ASSERT_TRUE(tapSheetButton(c.portrait, 23));
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), c.copied);
    // Both texts are checked in each case: the expected one must show and the other must not. A
    // null `shown` makes both expectations false.
    for (const char* text : {"链接复制成功", "要复制网址无效"})
      EXPECT_EQ(driver.isShowing(text), c.shown && std::string(c.shown) == text) << text;
    if (c.shown && std::string(c.shown) == "链接复制成功") {
      // Brackets the 2 s of the tip: still there after 1 s, gone after 2.5 s in total.
      env_.advance(1);
      driver.settle();
      EXPECT_TRUE(driver.isShowing("链接复制成功")) << "shown for 2 s";
      env_.advance(1.5);
      driver.settle();
      EXPECT_FALSE(driver.isShowing("链接复制成功"));
    }
    if (c.address.empty()) ASSERT_TRUE(driver.tapAlertButton("确定"));
    // Long enough for what this case showed to go away before the next one looks for its text.
    env_.advance(3);
    driver.settle();
  }
}

TEST_F(KRWebShareFlowTest, OpeningInTheBrowserHandsTheAddressToTheSystem) {
  auto& app = ui::Application::shared();
  // The application object is shared, so the test counts from what it has already opened instead
  // of from zero.
  const size_t before = app.openedURLs().size();
  openSheet(false);
  ASSERT_TRUE(tapSheetButton(false, 24));
  ASSERT_EQ(app.openedURLs().size(), before + 1);
  EXPECT_EQ(app.openedURLs().back(), "http://news.example/a");

  host->address = "";
  openSheet(true);
  ASSERT_TRUE(tapSheetButton(true, 24));
  // The count stays at before + 1: an empty address never reaches the system, it only raises the
  // alert.
  EXPECT_EQ(app.openedURLs().size(), before + 1);
  EXPECT_TRUE(driver.isShowing("无效网址"));
  EXPECT_TRUE(driver.tapAlertButton("确定"));

  // The browser went while the sheet was open: the person is told.
  host->address = "http://news.example/a";
  openSheet(true);
  // Must come after the sheet has opened: a sheet opened without a browser has no button 24 to
  // tap.
  app.unregisterURLScheme("http");
  ASSERT_TRUE(tapSheetButton(true, 24));
  EXPECT_EQ(app.openedURLs().size(), before + 1);
  EXPECT_TRUE(driver.isShowing(KRExternalLinks::kNoApplicationForLink));
  EXPECT_TRUE(driver.tapAlertButton("确定"));
}

// A phone without a browser: neither sheet offers it, the rest close up.
TEST_F(KRWebShareFlowTest, WithoutABrowserTheSheetsLeaveItsButtonOut) {
  // Taken away before a sheet is built, since the buttons are laid out for what the phone can open
  // at that moment.
  ui::Application::shared().unregisterURLScheme("http");
  for (const bool portrait : {true, false}) {
    SCOPED_TRACE(portrait ? "portrait" : "landscape");
    makeFlow();
    openSheet(portrait);
    EXPECT_FALSE(sheetButton(portrait, 24));
    EXPECT_FALSE(driver.isShowing("Safari打开"));
    ASSERT_TRUE(sheetButton(portrait, 23) && sheetButton(portrait, 25));
    const ui::Rect copy = sheetButton(portrait, 23)->frame(), mail = sheetButton(portrait, 25)->frame();
    if (portrait) {
      // Without button 24 the order is 20, 21, 22, 23, 25. Mail is fifth in rows of four, so it
      // starts under button 20.
      EXPECT_EQ(mail.minX(), sheetButton(true, 20)->frame().minX()) << "mail opens the second row";
      uitest::keepScreenshot(driver, "web_share_sheet_without_browser");
    } else {
      // The distance between two neighbours. Had the browser's place been left empty, copy and
      // mail would be two steps apart instead of one.
      const double step = sheetButton(false, 21)->frame().minX() - sheetButton(false, 20)->frame().minX();
      EXPECT_NEAR(mail.minX() - copy.minX(), step, 0.5) << "mail takes the browser's place";
    }
    flow->hideSheets();
    env_.advance(0.3);
    driver.settle();
  }
}

TEST_F(KRWebShareFlowTest, MailingTheLinkFillsTitleAndAddressAndClosesWhenDone) {
  openSheet(true);
  ASSERT_TRUE(tapSheetButton(true, 25));
  auto composer = std::dynamic_pointer_cast<KRMailComposeVc>(nav->presentedViewController());
  ASSERT_TRUE(composer);
  EXPECT_EQ(composer->mail().subject, "今日新闻");
  EXPECT_EQ(composer->mail().body, "http://news.example/a");
  EXPECT_FALSE(composer->mail().isHTML);
  ASSERT_TRUE(driver.tap("发送"));
  env_.runUntilIdle();
  driver.settle();
  EXPECT_EQ(social::MailComposer::sentMails().size(), 1u);
  EXPECT_FALSE(nav->presentedViewController()) << "dismissed when it finishes";

  // Without a mail account the button does nothing.
  social::MailComposer::setCanSendMail(false);
  openSheet(false);
  ASSERT_TRUE(tapSheetButton(false, 25));
  EXPECT_FALSE(nav->presentedViewController());
}

TEST_F(KRWebShareFlowTest, RefreshReloadsWhereTheBrowserWantsItAndEveryTapClosesTheSheetFirst) {
  openSheet(true);
  EXPECT_EQ(host->endEditings, 1);
  EXPECT_EQ(host->sheetChanges, std::vector<bool>{true});
  ASSERT_TRUE(tapSheetButton(true, 26));
  EXPECT_EQ(host->reloads, 1);
  // Exactly one false: the tap reports the closing before the button acts, and the sheet's own
  // disappearance must not report it again.
  EXPECT_EQ(host->sheetChanges, (std::vector<bool>{true, false}));
  EXPECT_FALSE(flow->shareSheet()->superview());

  makeFlow({.copyTipInPortrait = false, .refreshReloads = false, .endEditingBeforeOpening = false});
  openSheet(false);
  ASSERT_TRUE(tapSheetButton(false, 26));
  // The host and its counters outlive the flow, so 1 here is the first sheet's reload and this tap
  // added none. The same holds for endEditings below.
  EXPECT_EQ(host->reloads, 1);
  EXPECT_EQ(host->endEditings, 1);

  // A touch outside closes the sheet and says so once it has gone.
  host->sheetChanges.clear();
  openSheet(false);
  driver.tapAt({300, 100});
  // Unlike a button tap, a touch outside reports only when the sheet has gone, so the closing time
  // has to pass first.
  env_.advance(0.3);
  driver.settle();
  EXPECT_EQ(host->sheetChanges, (std::vector<bool>{true, false}));
}

// A person or a temporary group gets the shared-page message, the comment
// after it as a plain text; only the page's keys that are there go in.
TEST_F(KRWebShareFlowTest, APersonOrATemporaryGroupGetsTheSharedPageMessageThenTheComment) {
  // The same page without "img", to show that a missing key stays missing in the message instead
  // of going in as null or "".
  json noPicture = kPage;
  noPicture.erase("img");
  struct Case {
    const char* name;
    int tag;
    KRRootSelection chosen;
    std::string peer;
    json page;
    std::string comment;
  } cases[] = {
      {"a person", 20, person("20002", "小王"), "20002", kPage, "看看这个"},
      {"a person, no picture", 20, person("20003", "小李"), "20003", noPicture, ""},
      {"a temporary group", 21, test::groupFromDic({{"gid", "941"}, {"name", "临时"}, {"cat1", 0}}), "G941", kPage,
       "大家看"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are for one case: 2 messages, then 1, then 2.
    listener->added.clear();
    openSheet(true);
    ASSERT_TRUE(tapSheetButton(true, c.tag));
    auto selector = std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
    ASSERT_TRUE(selector);
    // The chooser is opened for people (4) from button 20 and for groups (5) from button 21.
    EXPECT_EQ(selector->selectType(), c.tag == 20 ? 4 : 5);
    ASSERT_NO_FATAL_FAILURE(choose(c.chosen));
    EXPECT_FALSE(nav->presentedViewController());
    ASSERT_TRUE(flow->sharePanel());
    EXPECT_EQ(flow->sharePanel()->title(), "分享网页链接");
    EXPECT_EQ(flow->sharePanel()->subTitle(), "http://news.example/a");
    EXPECT_EQ(flow->sharePanel()->commentPlaceholder(), c.tag == 20 ? "给朋友留言" : "说点什么吧");
    ASSERT_TRUE(flow->selectConv());
    // A person's peer is the uid as it stands; a group's is the gid with "G" in front, so 941
    // becomes G941.
    EXPECT_EQ(flow->selectConv()->peerId, c.peer);
    if (c.tag == 20 && c.comment.empty()) uitest::keepScreenshot(driver, "web_share_confirm_panel");
    ASSERT_NO_FATAL_FAILURE(confirm(c.comment));

    ASSERT_TRUE(hud());
    EXPECT_EQ(hud()->labelText(), "请稍等");
    auto fetches = requestsTo("/proxy/fetch");
    ASSERT_FALSE(fetches.empty());
    // The address may travel in the URL or in the parameters, so both are searched, in its
    // percent-encoded form where "/" is %2F.
    EXPECT_NE((fetches.back().url + fetches.back().params).find("news.example%2Fa"), std::string::npos);
    EXPECT_TRUE(sentMessages().empty()) << "nothing before the page's description";

    ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(c.page)));
    auto sent = sentMessages();
    // The comment is a message of its own, so it adds one; an empty comment must not produce an
    // empty message.
    ASSERT_EQ(sent.size(), c.comment.empty() ? 1u : 2u);
    EXPECT_EQ(sent[0]->msgType, 50003);
    const json body = json::parse(sent[0]->msgBody().value_or("null"));
    EXPECT_EQ(body.at("id"), 50003);
    // Compares the whole object, so an extra key fails as surely as a missing one.
    EXPECT_EQ(innerObjectOf(*sent[0]),
              json({{"type", "share_link"}, {"data", {{"source", {{"type", "site"}}}, {"object", c.page}}}}));
    if (!c.comment.empty()) {
      EXPECT_EQ(sent[1]->msgBody(), c.comment);
      EXPECT_NE(sent[1]->msgType, 50003);
    }
    EXPECT_TRUE(requestsTo("/groups/statuses/share_link").empty());
    EXPECT_EQ(hud()->labelText(), "已分享");
    EXPECT_EQ(hudPicture(), "37x-Checkmark.png");
    env_.advance(1.6);
    driver.settle();
    EXPECT_FALSE(hud()) << "gone after 1.5 s";
  }
}

// A real group's chat and the circle get a link post in the feed instead.
TEST_F(KRWebShareFlowTest, ARealGroupOrTheCirclePostsTheLinkToAFeed) {
  // cat1 decides the route: 1 here makes a link post, while 0 in the test above made a chat
  // message. The manager is given it as well as the selection below.
  manager_->setLocalGroupCat(test::groupFromDic({{"gid", "950"}, {"cat1", 1}}), "950");
  struct Case {
    const char* name;
    // The circle has no chooser and no conversation: its button leads straight to the panel, and
    // the post goes out with gid 0.
    int tag;
    std::string gid;
  } cases[] = {{"a group", 21, "950"}, {"the circle", 22, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openSheet(false);
    ASSERT_TRUE(tapSheetButton(false, c.tag));
    if (c.tag == 21) choose(test::groupFromDic({{"gid", "950"}, {"name", "Crew"}, {"cat1", 1}}));
    ASSERT_TRUE(flow->sharePanel());
    EXPECT_EQ(flow->selectShareType(), c.tag == 21 ? 1 : 2);
    // The placeholder follows the share kind: only a group asks for "说点什么吧", and the circle keeps
    // the text used for a person.
    EXPECT_EQ(flow->sharePanel()->commentPlaceholder(), c.tag == 21 ? "说点什么吧" : "给朋友留言");
    ASSERT_NO_FATAL_FAILURE(confirm("好文"));
    ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(kPage)));
    auto posts = requestsTo("/groups/statuses/share_link");
    ASSERT_FALSE(posts.empty());
    // Joined so that a parameter is found whether it went in the URL or in the body.
    const std::string params = posts.back().url + "&" + posts.back().params;
    for (const std::string& part : {"gid=" + c.gid, std::string("href=http%3A%2F%2Fnews.example%2Fa"),
                                   std::string("img=http%3A%2F%2Fpic.local%2Fp.jpg"), std::string("share_desc=")})
      EXPECT_NE(params.find(part), std::string::npos) << part << " in " << params;
    // A feed share takes two answers. The page's description alone leaves the HUD waiting; only
    // the answer to the post turns it to "已分享".
    EXPECT_EQ(hud()->labelText(), "请稍等");
    ASSERT_NO_FATAL_FAILURE(answerLast("/groups/statuses/share_link", ok({{"id", "77"}})));
    EXPECT_TRUE(sentMessages().empty());
    EXPECT_EQ(hud()->labelText(), "已分享");
    EXPECT_EQ(hudPicture(), "37x-Checkmark.png");
    env_.advance(1.6);
    driver.settle();
    EXPECT_FALSE(hud());
  }
}

TEST_F(KRWebShareFlowTest, FailuresShowTheirTextAndSendNothing) {
  // The page's description cannot be had: the error over the page, no HUD.
  openSheet(true);
  ASSERT_TRUE(tapSheetButton(true, 20));
  ASSERT_NO_FATAL_FAILURE(choose(person("20002", "小王")));
  ASSERT_NO_FATAL_FAILURE(confirm(""));
  ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", refused("page not available")));
  EXPECT_TRUE(driver.isShowing("page not available"));
  // Time for the HUD to fade. With no description there is nothing to send, so neither a message
  // nor a post may follow.
  env_.advance(0.5);
  driver.settle();
  EXPECT_FALSE(driver.isShowing("请稍等"));
  EXPECT_TRUE(sentMessages().empty());
  EXPECT_TRUE(requestsTo("/groups/statuses/share_link").empty());
  // Lets the error text go before the next cases put up their own HUD.
  env_.advance(3);
  driver.settle();

  // The post refused, or never answered: the warning with the reason.
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string detail;
  } cases[] = {{"refused", refused("不是群成员"), "不是群成员"}, {"no reply", std::nullopt, "请检查网络连接是否正常"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called directly, as the circle needs neither a sheet nor a chooser. The same flow serves
    // both cases, which also shows that a failed share does not block the next.
    flow->shareToCircle();
    ASSERT_NO_FATAL_FAILURE(confirm(""));
    ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(kPage)));
    ASSERT_NO_FATAL_FAILURE(answerLast("/groups/statuses/share_link", c.reply));
    ASSERT_TRUE(hud());
    // The waiting text stays as the title; the reason goes into the details line and the warning
    // picture replaces the spinner. With no reply at all, the reason is the network text.
    EXPECT_EQ(hud()->labelText(), "请稍等");
    EXPECT_EQ(hud()->detailsLabelText(), c.detail);
    EXPECT_EQ(hudPicture(), "s_icon_warning.png");
    if (c.reply) uitest::keepScreenshot(driver, "web_share_refused");
    env_.advance(1.6);
    driver.settle();
    EXPECT_FALSE(hud());
  }
}

// The share goes on after the page has closed: the message is sent and the
// HUD finishes on its own.
TEST_F(KRWebShareFlowTest, AShareStartedFinishesAfterThePageHasGone) {
  openSheet(true);
  ASSERT_TRUE(tapSheetButton(true, 20));
  ASSERT_NO_FATAL_FAILURE(choose(person("20002", "小王")));
  ASSERT_NO_FATAL_FAILURE(confirm("稍后看"));
  // Held here because the test lets go of the screen below and still has to read the HUD's final
  // text.
  auto kept = hud();
  ASSERT_TRUE(kept);
  std::weak_ptr<ShareHostScreen> page = host;
  std::weak_ptr<KRWebShareFlow> weakFlow = flow;
  // Lets go of the window's root, the navigation controller, the host and the flow, so a strong
  // reference in a pending reply block would be the one thing left to keep the page alive.
  window->setRootViewController(nullptr);
  nav.reset();
  host.reset();
  flow.reset();
  env_.runUntilIdle();
  EXPECT_FALSE(page.lock()) << "the share does not keep the page";
  EXPECT_FALSE(weakFlow.lock());

  // The answer arrives when host and flow are both gone, so the reply must work from the
  // conversation, comment and HUD it holds itself.
  ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(kPage)));
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->msgType, 50003);
  EXPECT_EQ(sent[1]->msgBody(), "稍后看");
  EXPECT_EQ(kept->labelText(), "已分享");
}

}  // namespace kr_web_share_flow_test
}  // namespace parlix::test
