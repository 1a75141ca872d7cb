// The through-train menu, the daily quota as the message and whisper screens
// ask and show it, and the "sent" page, against the local service with the
// quota answered by stored replies: what each row opens, the notice texts,
// numbers given as text, a missing count refusing, a failed request that
// alerts (also once the screen is gone) without refusing, the message
// screen's refusal for life, uids that are never asked, and the page's return.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"
#include "unions/feed/UnionNewDynamicViewController.h"
#include "unions/car/UnionCarCell.h"
#include "unions/car/UnionCarMsgSendSuccessViewController.h"
#include "unions/car/UnionCarQuota.h"
#include "unions/car/UnionCarViewController.h"
#include "unions/car/UnionNewChatMsgViewController.h"
#include "unions/car/UnionVoiceViewController.h"
#include "unions/car/UnionWisperViewController.h"
#include "unions/car/test/UnionCarScreensTest.h"

namespace parlix {
namespace union_car_view_controller_e2e_test {

using nlohmann::json;
using MessageScreen = UnionNewChatMsgViewController;
using WhisperScreen = UnionWisperViewController;

// Adds two helpers to the shared through-train fixture: one to reach a row's cell, one to open a
// screen that asks the quota.
class UnionCarTest : public test::UnionCarScreensTest {
 protected:
  std::shared_ptr<UnionCarCell> cellAt(const std::shared_ptr<ui::TableView>& table, int row) {
    // The table is laid out first so that the row's cell exists when it is looked up; the result
    // is null for a cell of another type.
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<UnionCarCell>(table->cellForRowAtIndexPath({0, row}));
  }
  // Opens the screen of `kind` ("msg" or "mixed") and waits for its quota to be shown.
  std::shared_ptr<UnionCarListScreen> openAsking(const std::string& kind) {
    // The count is read before the push because the screen may ask as soon as it appears; read
    // later, it could already include that request and the wait would be for one too many.
    const size_t before = quotaAsks();
    std::shared_ptr<UnionCarListScreen> screen;
    if (kind == "msg")
      screen = push(MessageScreen::make());
    else
      screen = push(WhisperScreen::make());
    quotaAsked(before + 1);
    // A fatal failure in quotaAsked ends only that helper, so it is turned into a null that the
    // tests check before using the screen.
    if (HasFatalFailure()) return nullptr;
    return screen;
  }
};

// Opens the menu through its registered factory, checks its rows and their lines, then taps each
// row in turn. Every opened screen must carry the same union, and the menu must not have asked for
// a quota on its own.
TEST_F(UnionCarTest, TheMenuAsksNothingAndEachRowOpensItsScreenWithTheUnion) {
  auto menu = std::dynamic_pointer_cast<UnionCarViewController>(
      KRScreenFactories::make(KRScreenFactories::kUnionCar, KRScreenFactories::GroupArgs{.groupInfo = unionInfo()}));
  ASSERT_TRUE(menu) << "the menu is registered for its kind";
  nav_->pushViewController(menu, false);
  driver_.settle();
  EXPECT_EQ(menu->title(), "联盟直通车");
  // The menu turns the notice off through showsNotice(), so the label is never made.
  EXPECT_FALSE(menu->noticeLabel);
  ASSERT_EQ(menu->tableView->numberOfRowsInSection(0), 3);
  EXPECT_EQ(menu->tableView->rectForHeaderInSection(0).height(), 19);
  // Lines: the top one on the first row only; the last row's bottom line runs the whole width.
  const char* texts[] = {"发布动态到联盟群组", "发布消息到联盟群组的群聊", "发布密语到联盟群组的群聊"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    auto cell = cellAt(menu->tableView, row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->itemNameLabel->text(), texts[row]);
    EXPECT_EQ(cell->frame().height(), 44);
    EXPECT_EQ(cell->topline->isHidden(), row != 0);
    // The inset lines start at 11 and are 317 wide, so they end at 328, the same right edge as the
    // last row's full line.
    EXPECT_EQ(cell->sepline->frame().width(), row == 2 ? 328 : 317);
    EXPECT_EQ(cell->sepline->frame().x(), row == 2 ? 0 : 11);
    // Other types leave the line as it is.
    const ui::Rect line = cell->sepline->frame();
    cell->setbottomLineWithType(2);
    EXPECT_EQ(cell->sepline->frame(), line);
  }
  uitest::keepScreenshot(driver_, "union-car-menu");
  // Some time has to pass before counting, or a request that was merely late would go unnoticed.
  tickFor(0.6);
  EXPECT_EQ(quotaAsks(), 0u) << "the menu itself asks no quota";

  struct Case {
    const char* row;
    const char* opens;
  } cases[] = {{texts[0], "UnionNewDynamicViewController"},
               {texts[1], "UnionNewChatMsgViewController"},
               {texts[2], "UnionWisperViewController"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(tapOnce(c.row));
    driver_.settle();
    auto top = nav_->topViewController();
    ASSERT_EQ(top->className(), c.opens);
    // The feed screen is recognised by its own type, while the message and whisper screens are
    // both checked through their common base, UnionCarListScreen.
    if (auto feed = std::dynamic_pointer_cast<UnionNewDynamicViewController>(top)) {
      EXPECT_EQ(feed->unionGroupInfo->groupId(), union_);
    } else {
      auto list = std::dynamic_pointer_cast<UnionCarListScreen>(top);
      ASSERT_TRUE(list);
      EXPECT_EQ(list->unionGroupInfo->groupId(), union_);
    }
    EXPECT_FALSE(menu->tableView->indexPathForSelectedRow()) << "the selection is cleared";
    nav_->popViewController(false);
    driver_.settle();
  }
  // A record without an id makes no menu.
  auto none = KRScreenFactories::make(KRScreenFactories::kUnionCar,
                                      KRScreenFactories::GroupArgs{.groupInfo = std::make_shared<KRGroupInfo>()});
  // The cast is null both when no screen was made and when it is of another kind, so the check
  // rules out the menu and nothing more.
  EXPECT_FALSE(std::dynamic_pointer_cast<UnionCarViewController>(none));
}

// What the message and whisper screens make of each reply.
TEST_F(UnionCarTest, EachScreenShowsItsNoticeAndRefusesWhenNothingIsLeft) {
  // The two formats are spelled out here so that a change in either screen's wording is noticed.
  // They differ in more than the first line: the comma and the verb before the second number are
  // not the same.
  const std::string messageNotice = "此聊天消息将发布到联盟群组的群聊\n每天可以发布%d条消息，今天还可以发布%d条。";
  const std::string whisperNotice = "每天可以发布%d条消息,今天还可以发送%d条。";
  // The first replacement removes the first "%d", so the second search finds the other one: 5 and
  // 2 land in that order. The text must contain both, since replacing at a position that was not
  // found throws.
  auto fill = [](std::string text, int a, int b) {
    text.replace(text.find("%d"), 2, std::to_string(a));
    text.replace(text.find("%d"), 2, std::to_string(b));
    return text;
  };
  // refused follows unSend alone, being true below 1; canSend only appears in the notice. With
  // "canSend" 4 and no "unSend", the missing count reads 0 and the screen refuses.
  struct Case {
    const char* name;
    json result;
    int canSend, unSend;
    bool refused;
  } cases[] = {
      {"numbers, some left", {{"canSend", 5}, {"unSend", 2}}, 5, 2, false},
      {"numeric text, none left", {{"canSend", "3"}, {"unSend", "0"}}, 3, 0, true},
      {"numeric text, one left", {{"canSend", "3"}, {"unSend", "1"}}, 3, 1, false},
      {"no unSend", {{"canSend", 4}}, 4, 0, true},
      {"below zero", {{"canSend", 2}, {"unSend", -1}}, 2, -1, true},
  };
  // The row named for each screen is one that presents a picker when allowed, so both outcomes can
  // be told apart after a single tap.
  struct Screen {
    std::string kind;
    std::string notice;
    std::string refusal;
    std::string row;
  } screens[] = {{"msg", messageNotice, "本联盟今天可发消息数已用完，请明天再试！", "从相册选取照片"},
                 {"mixed", whisperNotice, "本联盟今天可发密语数已用完，请明天再试！", "声音密语"}};
  // Two screens times five replies make ten rounds. Each round opens a new screen, because a
  // message screen that was refused once would stay refused and spoil the next case.
  for (const auto& s : screens) {
    for (const auto& c : cases) {
      SCOPED_TRACE(s.kind + ": " + c.name);
      // The reply is set before the screen opens, since the request goes out as it appears.
      answerQuota(c.result);
      auto screen = openAsking(s.kind);
      ASSERT_TRUE(screen);
      auto asked = host_->api().lastRequest(kQuotaPath);
      EXPECT_EQ(asked->param("gid"), union_);
      EXPECT_EQ(asked->param("type"), s.kind);
      const std::string notice = fill(s.notice, c.canSend, c.unSend);
      // The tap has to wait for the notice: until the reply is in, the screen has no reason to
      // refuse and the picker would open.
      ASSERT_TRUE(waitTicking([&] { return screen->noticeLabel->text() == notice; })) << screen->noticeLabel->text();
      driver_.settle();
      if (c.refused && std::string(c.name) == "numeric text, none left")
        uitest::keepScreenshot(driver_, "union-car-" + s.kind + "-refused");
      ASSERT_TRUE(tapOnce(s.row));
      driver_.settle();
      EXPECT_EQ(driver_.isShowing(s.refusal), c.refused);
      if (c.refused) {
        EXPECT_EQ(nav_->topViewController(), screen) << "nothing opens";
        // Both ways of opening a screen are checked, as a push would show in the stack and a
        // picker only as a presented controller.
        EXPECT_FALSE(nav_->presentedViewController());
        ASSERT_TRUE(driver_.tapAlertButton("确定"));
      } else {
        EXPECT_TRUE(nav_->presentedViewController()) << "the picker opens";
        // The picker is presented, not pushed, so popping the stack below would not remove it.
        nav_->dismissViewController(false);
      }
      EXPECT_FALSE(screen->tableView->indexPathForSelectedRow());
      driver_.settle();
      nav_->popToRootViewController(false);
      driver_.settle();
    }
  }
}

// A failed request alerts its error text and never reaches the screen's callback. The notice
// therefore stays empty and the rows keep working, whether the service sent an error or no usable
// reply at all.
TEST_F(UnionCarTest, AFailedQuotaRequestAlertsEvenAfterTheScreenClosedAndNeverRefuses) {
  host_->api().setReply("GET", kQuotaPath, service::ApiServer::failure("busy", "20001", "直通车服务繁忙"));
  auto screen = openAsking("msg");
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("直通车服务繁忙"); }));
  EXPECT_EQ(screen->noticeLabel->text(), "") << "the notice keeps its first text";
  ASSERT_TRUE(driver_.tapAlertButton("确定"));
  // The voice row is used because it pushes a screen that can be named, which shows that the tap
  // was let through.
  ASSERT_TRUE(tapOnce("语音消息"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "UnionVoiceViewController") << "not refused";
  nav_->popToRootViewController(false);
  driver_.settle();

  // Closed before the reply came: the alert still shows.
  const size_t before = quotaAsks();
  // openAsking is not used here because it waits for the request; this screen has to be left
  // before its reply arrives.
  auto whisper = WhisperScreen::make();
  whisper->setUnionGroupInfo(unionInfo());
  nav_->pushViewController(whisper, false);
  nav_->popViewController(false);
  // Dropping the test's own pointer lets the popped screen go, so the alert cannot depend on it
  // still being there.
  whisper.reset();
  // The earlier alert was already dismissed, so this text can come only from the new request.
  ASSERT_TRUE(waitTicking([&] { return quotaAsks() > before && driver_.isShowing("直通车服务繁忙"); }));
  ASSERT_TRUE(driver_.tapAlertButton("确定"));

  // No reply at all: the network text.
  host_->api().removeReply("GET", kQuotaPath);
  // An empty body with status 502 carries no error text from the service, so the general network
  // message is expected instead.
  host_->api().setRawReply("GET", kQuotaPath, "", "text/plain", 502);
  openAsking("mixed");
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("请检查网络连接是否正常"); }));
}

// Checks that a refusal lasts as long as the message screen itself, even when the service would
// now allow sending. A new screen starts without it, and one with items left asks again whenever
// it reappears.
TEST_F(UnionCarTest, AMessageScreenOnceRefusedStaysRefusedWhileANewOneAsksAgain) {
  answerQuota({{"canSend", 3}, {"unSend", 0}});
  auto screen = std::dynamic_pointer_cast<MessageScreen>(openAsking("msg"));
  ASSERT_TRUE(screen);
  // The flag must be set before the reply is changed below, or the screen might still receive the
  // new numbers and never be refused.
  ASSERT_TRUE(waitTicking([&] { return screen->isMsgSend; }));
  // The day turns over while the screen is covered: it does not ask again.
  answerQuota({{"canSend", 3}, {"unSend", 3}});
  // Covering and uncovering the screen makes it appear again, the moment at which a screen that is
  // not refused would ask. The count must stay at this value.
  const size_t asked = quotaAsks();
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav_->popViewController(false);
  driver_.settle();
  tickFor(0.6);
  EXPECT_EQ(quotaAsks(), asked);
  // Each row is tried, as each has to honour the refusal, not just those that open a picker.
  for (const char* row : {"文字消息", "拍摄照片", "从相册选取照片", "语音消息"}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(tapOnce(row));
    EXPECT_TRUE(driver_.isShowing("本联盟今天可发消息数已用完，请明天再试！"));
    ASSERT_TRUE(driver_.tapAlertButton("确定"));
    EXPECT_EQ(nav_->topViewController(), screen);
  }
  nav_->popViewController(false);
  auto fresh = std::dynamic_pointer_cast<MessageScreen>(openAsking("msg"));
  ASSERT_TRUE(fresh);
  // The same stored reply of 3 and 3 was ignored by the old screen, so seeing it here shows that
  // the flag belongs to the screen and not to the union.
  ASSERT_TRUE(waitTicking([&] {
    return fresh->noticeLabel->text() == "此聊天消息将发布到联盟群组的群聊\n每天可以发布3条消息，今天还可以发布3条。";
  }));
  EXPECT_FALSE(fresh->isMsgSend);

  // Some left: every appearance asks again.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav_->popViewController(false);
  quotaAsked(quotaAsks() + 1);
}

// First checks the id rule by itself, then signs in a manager below the limit and uses both
// screens while the service would refuse.
TEST_F(UnionCarTest, UsersBelowTheCountedIdsAreNeverAskedNorRefused) {
  struct Case {
    const char* uid;
    bool counted;
  } ids[] = {{"100000", true}, {"99999", false}, {"20392", false}, {"", false}, {"abc", false}, {"123456x", true}};
  // The limit is inclusive, so 100000 counts and 99999 does not. Only leading digits are read:
  // "123456x" gives 123456 and counts, while "abc" gives 0.
  for (const auto& c : ids) EXPECT_EQ(UnionCarQuota::appliesToUid(c.uid), c.counted) << c.uid;

  // The reply would refuse anyone who asked, so rows that still open show that the quota was not
  // consulted.
  answerQuota({{"canSend", 3}, {"unSend", 0}});
  ASSERT_NO_FATAL_FAILURE(switchAccount(kLowManager, "pass-l", kLowManagerUid));
  installUnionsScreens();
  auto message = push(MessageScreen::make());
  // The whisper screen lies on top of the message screen, so it is tapped first and then popped to
  // reach the other one.
  auto whisper = push(WhisperScreen::make());
  tickFor(1);
  EXPECT_EQ(quotaAsks(), 0u);
  EXPECT_EQ(whisper->noticeLabel->text(), "");
  ASSERT_TRUE(tapOnce("声音密语"));
  driver_.settle();
  EXPECT_FALSE(driver_.isShowing("本联盟今天可发密语数已用完，请明天再试！"));
  EXPECT_TRUE(nav_->presentedViewController());
  nav_->dismissViewController(false);
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_TRUE(tapOnce("语音消息"));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController()->className(), "UnionVoiceViewController");
  EXPECT_EQ(quotaAsks(), 0u);
}

// Goes through the three known values and one unknown one, 7, which must give an empty text but a
// working page. The return button and the title bar's back button are then told apart by how far
// each goes.
TEST_F(UnionCarTest, TheSentPageSaysWhatWentOutAndReturnsToTheRoot) {
  struct Case {
    int comeType;
    std::string text;
  } cases[] = {{0, "直通车消息发送成功"}, {1, "直通车动态发送成功"}, {2, "直通车公告发送成功"}, {7, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comeType);
    // A spare page goes underneath so that the stack holds three screens. Going back one step
    // would leave two; only a return to the root leaves one.
    nav_->pushViewController(UnionCarMsgSendSuccessViewController::make(), false);
    auto page = UnionCarMsgSendSuccessViewController::make();
    // The value is set before the push because the text is chosen when the view loads.
    page->setComeType(c.comeType);
    nav_->pushViewController(page, false);
    driver_.settle();
    EXPECT_EQ(page->title(), "发送成功");
    EXPECT_EQ(page->noticeLabel->text(), c.text);
    if (c.comeType == 1) uitest::keepScreenshot(driver_, "union-car-sent-page");
    ASSERT_TRUE(driver_.tap(page->returnButton));
    driver_.settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u) << "back to the root, not one screen";
  }
  // The title bar's back button goes one screen back.
  auto under = std::make_shared<ui::ViewController>();
  nav_->pushViewController(under, false);
  auto page = UnionCarMsgSendSuccessViewController::make();
  nav_->pushViewController(page, false);
  driver_.settle();
  // The back action is called directly; landing on the controller just below shows that this page
  // does not change the usual one-step return.
  page->backAction(nullptr);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), under);
}

}  // namespace union_car_view_controller_e2e_test
}  // namespace parlix
