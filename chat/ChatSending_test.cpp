// Sending typed text from the chat: the service's limits, the hidden switch
// texts, what the message carries and what the input keeps afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatMoreFunctionViews.h"
#include "chat/ChatTextSender.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextView.h"
#include "platform/view/FramePicture.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace chat_sending_test {

using nlohmann::json;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class ChatSendingTest : public GroupChatScreenTest {
 protected:
  void TearDown() override {
    DeploymentSettings::reset();
    VoicemediaManager::purgeSharedInstance();
    GroupChatScreenTest::TearDown();
    // The followings made here are not the next test's.
    KRContactsManager::purgeSharedInstance();
  }

  // Puts `text` into the input as a paste would and taps the panel's send button.
  void sendFromPanel(const std::string& text) {
    if (!chat->showExpression()) ASSERT_TRUE(driver.tap(chat->expressionBtn));
    chat->growingTextView->setText(text);
    chat->textViewDidChange(*chat->growingTextView);
    ASSERT_TRUE(driver.tap(chat->faceSenderBtn));
    env_.runUntilIdle();
    driver.settle();
  }
  // Types `text` and presses return, as a person does with the keyboard.
  void typeAndReturn(const std::string& text) {
    ASSERT_TRUE(driver.tap(chat->growingTextView));
    ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.pressReturn());
    env_.runUntilIdle();
    driver.settle();
  }
  // The user's messages on the screen since the chat opened (or since `mark()`).
  std::vector<MsgPtr> sentMessages() const {
    std::vector<MsgPtr> out;
    for (const auto& m : chat->allMessages)
      if (m->isSender && m->msgId > seenUpTo_) out.push_back(m);
    return out;
  }
  void mark() {
    for (const auto& m : chat->allMessages) seenUpTo_ = std::max(seenUpTo_, m->msgId);
  }
  void reopen(const std::string& peer) {
    if (window) window->setRootViewController(nullptr);
    open(peer, "Peer");
    mark();
  }
  json sentExtension() const {
    auto sent = sentMessages();
    if (sent.empty()) return nullptr;
    return json::parse(sent.back()->extContent().value_or("null"), nullptr, false);
  }
  std::string tipText() const {
    auto hud = ui::ProgressHUD::HUDForView(chat->view());
    return hud ? hud->labelText() : std::string();
  }
  uint64_t seenUpTo_ = 0;

  void follow(const std::string& uid, bool followsBack) {
    auto u = std::make_shared<KRUserInfo>();
    u->setUserInfoByJsonDic({{"id", uid}, {"name", "Peer " + uid}});
    u->followMe = followsBack;
    KRContactsManager::shareInstance().addFollowingContact(u);
  }
};

// ---- The return key ----

// The keyboard a person sees under the chat's input: its return key is the
// blue "发送" key, not the grey line break, and pressing it sends the text.
TEST_F(ChatSendingTest, TheKeyboardsReturnKeyReadsSendAndSends) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("晚上好"));
  driver.settle();
  auto frame = view::FramePicture::render(2);
  const std::string png = frame->png();
  auto shown = ui::Image::fromData(base::Data(png.begin(), png.end()));
  ASSERT_TRUE(shown);
  auto send = ui::Image::named("device_keyboard_send");
  auto lineBreak = ui::Image::named(view::kKeyboardPicture);
  ASSERT_TRUE(send && lineBreak);
  // Inside the return key, clear of its title.
  const int x = 2 * 312, y = 2 * 171, top = int(2 * ui::Keyboard::shownFrame().y());
  auto same = [](const ui::Color& a, const ui::Color& b) {
    return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02;
  };
  EXPECT_TRUE(same(shown->pixelAt(x, y + top), send->pixelAt(x, y)));
  EXPECT_FALSE(same(shown->pixelAt(x, y + top), lineBreak->pixelAt(x, y)));
  uitest::keepScreenshot("chat_keyboard_send", [&](const std::string& path) {
    return base::file::writeAtomically(path, std::string_view(png));
  });

  ASSERT_TRUE(driver.pressReturn());
  env_.runUntilIdle();
  driver.settle();
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back()->msgBody().value_or(""), "晚上好");
  EXPECT_EQ(chat->growingTextView->text(), "") << "no line break stays behind";
}

// ---- Limits ----

// The measure is half the configured limit (a Chinese character counts 1,
// ASCII one half); the alert names that admitted measure, the length the cut
// leaves, whatever the text was made of.
TEST_F(ChatSendingTest, LengthAndExpressionLimitsAdmitUpToTheBoundAndCutBack) {
  struct Case {
    const char* name;
    json config;  // the global configuration; null keeps the defaults
    std::string text;
    bool sent;
    std::string alert;
    int64_t measureAfter;  // of what the input keeps when refused
  };
  const std::string han = "汉";
  const std::vector<Case> cases = {
      {"1500 Chinese", nullptr, repeat(han, 1500), true, "", 0},
      {"1501 Chinese", nullptr, repeat(han, 1501), false, "文字最多个数1500,请重新编辑", 1500},
      {"3000 ASCII", nullptr, std::string(3000, 'a'), true, "", 0},
      {"3001 ASCII", nullptr, std::string(3001, 'a'), false, "文字最多个数1500,请重新编辑", 1500},
      {"odd limit admits 1500", {{"limits", {{"message", {{"max", 3001}}}}}}, repeat(han, 1500), true, "", 0},
      {"odd limit refuses 1501", {{"limits", {{"message", {{"max", 3001}}}}}}, repeat(han, 1501), false,
       "文字最多个数1500,请重新编辑", 1500},
      {"configured 1000 refuses 501 Chinese", {{"limits", {{"message", {{"max", 1000}}}}}}, repeat(han, 501), false,
       "文字最多个数500,请重新编辑", 500},
      {"300 expressions", nullptr, repeat("[微笑]", 150) + repeat("😀", 150), true, "", 0},
      {"301 expressions", nullptr, repeat("[微笑]", 150) + repeat("😀", 151), false, "表情最多个数300,请重新编辑",
       -1},
      {"configured expression limit", {{"limits", {{"message_emoji", {{"max", 2}}}}}}, "[微笑]😀[大哭]", false,
       "表情最多个数2,请重新编辑", -1},
  };
  open("20002", "Peer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->setGlobalDefaultConfig(c.config.is_null() ? json::object() : c.config);
    mark();
    ASSERT_NO_FATAL_FAILURE(sendFromPanel(c.text));
    auto sent = sentMessages();
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]->msgBody().value_or(""), c.text);
      EXPECT_EQ(chat->growingTextView->text(), "");
    } else {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(driver.isShowing(c.alert));
      if (c.measureAfter < 0)
        EXPECT_EQ(chat->growingTextView->text(), c.text) << "an expression excess keeps the text";
      else
        EXPECT_EQ(KRCommonUtils::getHanziTextNum(chat->growingTextView->text()), c.measureAfter);
      ASSERT_TRUE(driver.tapAlertButton("确定"));
      EXPECT_FALSE(driver.isShowing(c.alert));
    }
  }
}

// The cut never leaves half an emoji behind: the pair that would cross the
// bound goes as a whole.
TEST_F(ChatSendingTest, CutKeepsComposedCharactersWhole) {
  open("20002", "Peer");
  // 1499 Chinese (measure 1499) and an emoji of two units above 127 (weight 4, measure 2).
  ASSERT_NO_FATAL_FAILURE(sendFromPanel(repeat("汉", 1499) + "😀" + "汉"));
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(chat->growingTextView->text(), repeat("汉", 1499));
}

// A long paste refused on return: the alert names the limit while the cut
// text stands behind it, and the return key under the alert sends nothing.
// Once answered, return sends what is left, whole.
TEST_F(ChatSendingTest, AnOverLongPasteIsRefusedAndReturnUnderTheAlertSendsNothing) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  chat->growingTextView->insertText(repeat("汉", 1997));  // one paste
  driver.settle();
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_TRUE(driver.isShowing("文字最多个数1500,请重新编辑")) << "the number the box is cut to";
  EXPECT_FALSE(driver.isShowing("文字最多个数3000,请重新编辑"));
  EXPECT_EQ(chat->growingTextView->text(), repeat("汉", 1500));
  screenshot("chat_text_too_long_alert");

  std::shared_ptr<ui::Responder> keep;
  EXPECT_EQ(ui::Keyboard::typingTarget(keep), nullptr) << "the return key reaches nothing behind the alert";
  EXPECT_TRUE(chat->growingTextView->isFirstResponder());
  EXPECT_TRUE(sentMessages().empty());

  ASSERT_TRUE(driver.tapAlertButton("确定"));
  ASSERT_TRUE(driver.pressReturn());
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->msgBody().value_or(""), repeat("汉", 1500));
  screenshot("chat_text_cut_text_sent");
}

// The input grows with its text from its first height to three lines and
// scrolls beyond; the bar grows upwards with it, its bottom and the table's
// fit to it kept; sending brings it back to one line.
TEST_F(ChatSendingTest, TheInputGrowsWithItsTextToThreeLinesAndScrollsBeyond) {
  open("20002", "Peer");
  auto& input = *chat->growingTextView;
  const double one = std::max(input.frame().height(), input.heightForLines(1));
  const double three = input.heightForLines(3);
  ASSERT_GT(input.heightForLines(2), one);
  struct Case {
    const char* name;
    std::string text;
    double height;
    bool scrolls;
  };
  const std::vector<Case> cases = {
      {"empty", "", one, false},
      {"one line", "hi", one, false},
      {"two lines", "hi\nthere", input.heightForLines(2), false},
      {"three lines", "a\nb\nc", three, false},
      {"wrapped to many lines", repeat("汉", 120), three, true},
      {"back to one", "ok", one, false},
  };
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  const double barBottom = chat->toolbarContainerView->frame().maxY();  // on the keyboard
  // What lies between the table and the bar (the keyboard's share) stays as it is.
  const double gap = chat->toolbarContainerView->frame().y() - chat->tableView->frame().maxY();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.setText(c.text);  // as a paste over the whole text
    chat->textViewDidChange(input);
    driver.settle();
    EXPECT_DOUBLE_EQ(input.frame().height(), c.height);
    EXPECT_EQ(input.isScrollEnabled(), c.scrolls);
    const auto bar = chat->toolbarContainerView->frame();
    EXPECT_DOUBLE_EQ(bar.maxY(), barBottom) << "the bar grows upwards";
    EXPECT_DOUBLE_EQ(bar.y() - chat->tableView->frame().maxY(), gap) << "the table gives way";
    const auto inBar = chat->toolbarContainerView->convertRectFrom(input.frame(), input.superview().get());
    EXPECT_LE(inBar.maxY(), bar.height()) << "the input stays inside its bar";
    if (c.height == three) screenshot(std::string("chat_input_") + (c.scrolls ? "scrolling" : "three_lines"));
  }
  input.setText(repeat("汉", 120));
  chat->textViewDidChange(input);
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_DOUBLE_EQ(input.frame().height(), one) << "an empty input after sending";
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().maxY(), barBottom);
}

// ---- The text as sent ----

TEST_F(ChatSendingTest, BlankTextDoesNothingAndSpacesAroundATextAreSent) {
  open("20002", "Peer");
  chat->conversation()->draft = " \n ";
  ASSERT_NO_FATAL_FAILURE(sendFromPanel(" \n "));
  EXPECT_TRUE(sentMessages().empty());
  EXPECT_EQ(chat->growingTextView->text(), " \n ") << "the input is left as it was";
  chat->growingTextView->setText("");

  ASSERT_NO_FATAL_FAILURE(typeAndReturn("  hi there "));
  auto sent = sentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->msgBody().value_or(""), "  hi there ");
  screenshot("chat_text_sent");
  EXPECT_EQ(sent[0]->msgType, KRMsgType::kText);
  EXPECT_EQ(chat->growingTextView->text(), "");
  EXPECT_EQ(chat->conversation()->draft.value_or("?"), "");
  EXPECT_TRUE(chat->draftTextMsg.empty());
  EXPECT_EQ(chat->textRange.location, 0u);
  EXPECT_EQ(chat->textRange.length, 0u);
}

TEST_F(ChatSendingTest, ExtensionCarriesTheSenderAndTheGroupNameOnlyInLastingGroups) {
  auto me = std::make_shared<KRUserInfo>();
  me->setUserInfoByJsonDic({{"id", kUid}, {"name", "Ann"}, {"avatar", "a7"}});
  engine_->setUserInfo(me);
  struct Case {
    const char* name;
    std::string peer;
    int cat1;  // -1: no group
    std::optional<std::string> groupMark;
  };
  const std::vector<Case> cases = {
      {"one-to-one", "20002", -1, std::nullopt},
      {"private group", "G901", 1, "Captain"},
      {"temporary group", "G902", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cat1 >= 0)
      KRGroupsManager::shareInstance().addGroupInfo(groupFromDic(
          {{"gid", c.peer.substr(1)}, {"name", "Crew"}, {"cat1", c.cat1}, {"local_mark", "Captain"}}));
    reopen(c.peer);
    ASSERT_NO_FATAL_FAILURE(typeAndReturn("hello"));
    json ext = sentExtension();
    ASSERT_TRUE(ext.is_object());
    json expected = {{"id", kUid}, {"nickname", "Ann"}, {"avatar", "a7"}};
    if (c.groupMark) expected["group_mark"] = *c.groupMark;
    EXPECT_EQ(ext["uinfo"], expected);
    EXPECT_TRUE(ext.contains("message_iden")) << "the manager's own keys stay";
  }
}

// ---- Switch texts ----

TEST_F(ChatSendingTest, CallModuleSwitchFlipsAndKeepsTheTextWhileANearMissIsSent) {
  open("20002", "Peer");
  const bool first = VoicemediaManager::shareInstance().mediaSwitchOn();
  for (const std::string text : {"$通话面板$", "$群呼开关$"}) {
    SCOPED_TRACE(text);
    const bool before = VoicemediaManager::shareInstance().mediaSwitchOn();
    ASSERT_NO_FATAL_FAILURE(typeAndReturn(text));
    EXPECT_TRUE(sentMessages().empty());
    EXPECT_EQ(VoicemediaManager::shareInstance().mediaSwitchOn(), !before);
    EXPECT_EQ(tipText(), before ? "电话会议模块已关闭" : "电话会议模块已打开");
    // The open chat's grid follows at once: no call entry to a module that is off.
    ASSERT_TRUE(chat->moreFunctionViews);
    EXPECT_EQ(chat->moreFunctionViews->viewWithTag(10) != nullptr, !before);
    EXPECT_EQ(chat->growingTextView->text(), text);
    EXPECT_FALSE(chat->growingTextView->isFirstResponder());
    chat->growingTextView->setText("");
    env_.advance(3);
  }
  // Two flips leave the stored switch where it started; a fresh manager
  // reads it at its log-in.
  VoicemediaManager::purgeSharedInstance();
  EXPECT_FALSE(VoicemediaManager::shareInstance().mediaSwitchOn());
  VoicemediaManager::shareInstance().login();
  EXPECT_EQ(VoicemediaManager::shareInstance().mediaSwitchOn(), first) << "stored, not held by the manager";
  EXPECT_EQ(base::UserDefaults::standard().boolForKey("kKRMediaSwitchOn"), first);
  VoicemediaManager::shareInstance().logout();

  ASSERT_NO_FATAL_FAILURE(typeAndReturn("$通话面板$ "));
  ASSERT_EQ(sentMessages().size(), 1u);
  EXPECT_EQ(sentMessages()[0]->msgBody().value_or(""), "$通话面板$ ");
}

TEST_F(ChatSendingTest, DebugSwitchOnlyForTheConfiguredPeersWhoFollowBack) {
  struct Case {
    const char* name;
    std::string peer;
    bool followed, followsBack;
    json setting;  // null keeps the shipped setting
    bool switches;
  };
  const std::vector<Case> cases = {
      {"shipped peer following back", "592037", true, true, nullptr, true},
      {"second shipped peer", "248913", true, true, nullptr, true},
      {"not following back", "592037", true, false, nullptr, false},
      {"not followed", "592037", false, false, nullptr, false},
      {"another peer", "20002", true, true, nullptr, false},
      {"peers moved by the deployment", "20002", true, true, json::array({"20002"}), true},
      {"peers removed by the deployment", "592037", true, true, json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeploymentSettings::reset();
    if (!c.setting.is_null()) DeploymentSettings::overrideForTests({{"chat", {{"debugSwitchPeers", c.setting}}}});
    KRContactsManager::purgeSharedInstance();
    if (c.followed) follow(c.peer, c.followsBack);
    engine_->setDebugMode(false);
    reopen(c.peer);
    ASSERT_NO_FATAL_FAILURE(typeAndReturn("*#93#"));
    EXPECT_EQ(engine_->debugMode(), c.switches);
    if (c.switches) {
      EXPECT_TRUE(sentMessages().empty());
      EXPECT_EQ(tipText(), "调试模式已打开");
      EXPECT_EQ(chat->growingTextView->text(), "*#93#");
      // The kept text would become the next chat's draft.
      chat->growingTextView->setText("");
      chat->conversation()->draft = std::string();
    } else {
      ASSERT_EQ(sentMessages().size(), 1u);
      EXPECT_EQ(sentMessages()[0]->msgBody().value_or(""), "*#93#");
    }
    env_.advance(3);
  }
}

}  // namespace chat_sending_test
}  // namespace parlix::test
