// The Weibo composer as a person uses it, without a network: how typed,
// pasted and composed text is counted and cut, the status it would post,
// the refusal of a short text and when leaving asks first.

#include "share/ShareWeiboViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "share/KRShareSetup.h"

namespace parlix {
namespace share_weibo_view_controller_test {

using Composer = ShareWeiboViewController;

// Counts pieces, not bytes, so a multi-byte piece stays whole: repeat("中", 3) is three characters.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class ShareWeiboTest : public test::ShellScreenTest {
 protected:
  // The factories are cleared and then installed by the real setup function, so the tests go
  // through the same registration as the application. The blank controller becomes the stack's
  // first, which lets a pushed composer be popped.
  ShareWeiboTest() {
    KRScreenFactories::resetForTesting();
    installShareScreens();
    showInNavigation(std::make_shared<ui::ViewController>());
  }
  // Clears the factories and the UI state again, so neither reaches the next test.
  ~ShareWeiboTest() override {
    KRScreenFactories::resetForTesting();
    uitest::UIDriver::resetUIState();
  }

  // The composer as the feed sheet opens it, presented over the stack.
  std::shared_ptr<Composer> open(const std::string& description, bool picture = true) {
    KRScreenFactories::ShareWeiboArgs args;
    args.titleName = "阿明 的Fenro";
    args.shareDescription = description;
    args.linkString = "http://www.parlix.example/feed/8812";
    if (picture) {
      args.thumbnailImg = ui::Image::named("icon");
      // If the image cannot be found the bytes are empty, and the factory then leaves imgData
      // unset.
      args.imgData = args.thumbnailImg ? args.thumbnailImg->pngData() : base::Data{};
    }
    auto composer = std::dynamic_pointer_cast<Composer>(KRScreenFactories::make(KRScreenFactories::kShareWeibo, args));
    EXPECT_TRUE(composer) << "the share feature registers its composer";
    if (!composer) return nullptr;
    // Presented rather than pushed, so leaving this composer takes the dismissing branch of
    // doDidmiss.
    nav->presentViewController(composer, false);
    driver.settle();
    return composer;
  }

  bool presented(const std::shared_ptr<Composer>& composer) const {
    return nav->presentedViewController() == composer;
  }
};

// Each row opens a fresh composer with its description, performs its action if it has one, and
// compares the text, the stored count, the counter label, the tip and the placeholder. The rows
// stand on both sides of the limit: 140 Hanzi or 280 letters.
TEST_F(ShareWeiboTest, TextIsCountedInHanziUnitsAndCutAtTheLimit) {
  struct Case {
    const char* what;
    std::string description;
    std::function<void(uitest::UIDriver&, ui::TextView&)> act;  // none: as loaded
    std::string text;  // what the text view holds afterwards
    int remain;
    bool tooLong;      // "输入字数过多" shown
  };
  const auto type = [](std::string s) { return [s](uitest::UIDriver& d, ui::TextView&) { ASSERT_TRUE(d.typeText(s)); }; };
  const auto paste = [](std::string s) {
    return [s](uitest::UIDriver& d, ui::TextView& tv) {
      tv.insertText(s);
      d.settle();
    };
  };
  // Three Hanzi and twenty ASCII characters, the space included, make 3 + 10 = 13 units, which
  // leaves 127.
  const std::string link = "看这个 http://t.cn/RzA9xYq";
  const Case cases[] = {
      {"empty", "", nullptr, "", 140, false},
      {"a Hanzi counts one, an ASCII half, rounded up", "中a", nullptr, "中a", 138, false},
      {"white space at both ends is not counted", "  中文 \n", nullptr, "  中文 \n", 138, false},
      {"a link counts by its letters", link, nullptr, link, 127, false},
      {"140 Hanzi fill the limit", repeat("中", 139), type("文"), repeat("中", 139) + "文", 0, false},
      {"no Hanzi is taken at the limit", repeat("中", 140), type("文"), repeat("中", 140), 0, false},
      {"280 letters fill the limit", repeat("a", 279), type("b"), repeat("a", 279) + "b", 0, false},
      {"the 281st typed letter is refused", repeat("a", 280), type("b"), repeat("a", 280), 0, false},
      {"281 pasted letters are cut to 280", "", paste(repeat("x", 281)), repeat("x", 280), 0, true},
      {"a paste from below the limit overshoots and is cut", repeat("a", 278), paste("中文字"),
       repeat("a", 278) + "中", 0, true},
      {"a description over the limit is cut when the page opens", repeat("中", 150), nullptr, repeat("中", 140), 0,
       true},
      {"deleting at the limit is taken", repeat("中", 140),
       [](uitest::UIDriver& d, ui::TextView&) { ASSERT_TRUE(d.deleteBackward()); }, repeat("中", 139), 1, false},
      {"a composition is counted and cut once committed", repeat("中", 139),
       [](uitest::UIDriver& d, ui::TextView&) {
         // Eight letters on top of 139 Hanzi make 143 units, yet nothing is cut while they are
         // marked. Committing them leaves room for one unit, which is the two letters "zh".
         ASSERT_TRUE(d.setMarkedText("zhongwen"));
         EXPECT_FALSE(d.isShowing(Composer::kTooLong)) << "not while composing";
         ASSERT_TRUE(d.unmarkText());
       },
       repeat("中", 139) + "zh", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto composer = open(c.description);
    ASSERT_TRUE(composer);
    if (c.act) c.act(driver, *composer->inputTextView);
    EXPECT_EQ(composer->inputTextView->text(), c.text);
    EXPECT_EQ(composer->remainTextNum, c.remain);
    EXPECT_EQ(composer->remainNumLabel->text(), std::to_string(c.remain));
    EXPECT_EQ(driver.isShowing(Composer::kTooLong), c.tooLong) << driver.dump();
    // The placeholder follows the untrimmed text, so blanks alone are enough to hide it.
    EXPECT_EQ(composer->descTipLabel->isHidden(), !c.text.empty());
    composer->dismissViewController(false);
    // Gives a tip raised by this row time to go, so that the next row does not find it still
    // showing.
    env.advance(5);
    driver.settle();
  }
}

// Calls the static function directly, without a screen. The last two rows stand on either side of
// zero room: 270 letters are 135 units and leave 0, so the text is cut to nothing, while 272
// letters leave -1 and the text is kept whole.
TEST_F(ShareWeiboTest, TheStatusCutsTheTextSoTheLinkFits) {
  // Leaves 140 - 20 - 5 = 115 units for the text, the boundary of the first two rows; for letters
  // that is 230.
  const std::string link40 = repeat("l", 40);  // 20 units
  const struct {
    const char* what;
    std::string text;
    std::string link;
    std::string status;
  } cases[] = {
      {"fits: joined by a space", repeat("中", 115), link40, repeat("中", 115) + " " + link40},
      {"one unit over: cut with dots", repeat("中", 116), link40, repeat("中", 115) + " ... " + link40},
      {"120 units with a 20-unit link", repeat("中", 120), link40, repeat("中", 115) + " ... " + link40},
      {"letters are cut by units too", repeat("a", 240), link40, repeat("a", 230) + " ... " + link40},
      {"no link: the text alone", repeat("中", 140), "", repeat("中", 140)},
      {"a link of 135 units leaves no room", "六个字的文本", repeat("l", 270), " ... " + repeat("l", 270)},
      {"a longer link never cuts the text", "六个字的文本", repeat("l", 272), "六个字的文本 " + repeat("l", 272)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Composer::statusWithText(c.text, c.link), c.status);
  }
}

TEST_F(ShareWeiboTest, ATextBelowSixUnitsIsRefusedBrieflyAndNothingStarts) {
  // Each text counts five, one below the minimum: five Hanzi, ten letters, and four Hanzi with two
  // inner blanks, since only the outer blanks are trimmed.
  for (const std::string text : {"中文中文中", "abcdefghij", "  中文  中文 \n"}) {
    SCOPED_TRACE(text);
    auto composer = open(text);
    ASSERT_TRUE(composer);
    // Settling runs the tip's animations, so times count from the tap.
    const double tapped = base::Clock::uptime();
    // Advances to a moment measured from the tap; if settling has already passed it, the wait is
    // zero instead of negative.
    const auto at = [&](double seconds) {
      env.advance(std::max(0.0, tapped + seconds - base::Clock::uptime()));
      driver.settle();
    };
    ASSERT_TRUE(driver.tap(Composer::kShareTitle));
    EXPECT_TRUE(driver.isShowing("分享微博信息不能小于6个字")) << driver.dump();
    EXPECT_FALSE(driver.isShowing(Composer::kSending));
    // The refusal returns before the button is disabled, so the user can correct the text and try
    // again.
    EXPECT_TRUE(composer->titleNavBarRightBtn->isEnabled());
    // Makes sure settling has not already used up the 0.6 s; otherwise the next step would be
    // negative and the check after it too late.
    ASSERT_LT(base::Clock::uptime() - tapped, 0.6);
    // Goes to just before the tip's 0.7 s are over, without settling, which would move the clock
    // on.
    env.advance(0.6 - (base::Clock::uptime() - tapped));
    EXPECT_TRUE(driver.isShowing("分享微博信息不能小于6个字"));
    // The 0.4 s beyond the tip's time leave room for its hiding animation.
    at(1.1);
    EXPECT_FALSE(driver.isShowing("分享微博信息不能小于6个字")) << "gone after 0.7 s";
    EXPECT_TRUE(presented(composer));
    composer->dismissViewController(false);
    driver.settle();
  }
}

// The question needs both an edit and some text left. The rows cover neither change nor question,
// an edit that leaves text, and two edits that leave nothing after trimming.
TEST_F(ShareWeiboTest, LeavingAsksFirstOnlyAfterTheUserEditedTheText) {
  const struct {
    const char* what;
    std::function<void(uitest::UIDriver&)> edit;
    bool asks;
  } cases[] = {
      {"untouched description", nullptr, false},
      {"typed", [](uitest::UIDriver& d) { ASSERT_TRUE(d.typeText("好")); }, true},
      {"everything deleted", [](uitest::UIDriver& d) { ASSERT_TRUE(d.deleteBackward(20)); }, false},
      {"only blanks left", [](uitest::UIDriver& d) {
         // More deletions than the six characters of the description, so the text view is surely
         // empty.
         ASSERT_TRUE(d.deleteBackward(20));
         ASSERT_TRUE(d.typeText("  "));
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto composer = open("分享一条动态");
    ASSERT_TRUE(composer);
    if (c.edit) c.edit(driver);
    ASSERT_TRUE(driver.tap(composer->titleNavBarLeftButton));
    if (!c.asks) {
      EXPECT_FALSE(driver.isShowing(Composer::kBackQuestion));
      EXPECT_FALSE(presented(composer)) << "closed at once";
      // This composer is already closed, so there is no alert to answer and the next row can open
      // its own.
      continue;
    }
    ASSERT_TRUE(driver.isShowing(Composer::kBackQuestion)) << driver.dump();
    ASSERT_TRUE(driver.tapAlertButton(Composer::kCancel));
    EXPECT_TRUE(presented(composer));
    // Cancelling keeps the page and the typed character; the second tap then asks again and is
    // confirmed.
    EXPECT_EQ(composer->inputTextView->text(), "分享一条动态好");
    ASSERT_TRUE(driver.tap(composer->titleNavBarLeftButton));
    ASSERT_TRUE(driver.tapAlertButton(Composer::kOk));
    EXPECT_FALSE(presented(composer));
  }
}

// Covers what open() does not: a composer inside a navigation stack, and arguments with no picture
// at all.
TEST_F(ShareWeiboTest, PushedItPopsAndWithoutAPictureItOpensWithoutOne) {
  KRScreenFactories::ShareWeiboArgs args;
  args.titleName = "周五涮肉";
  args.shareDescription = "一起来吃饭吧";
  args.linkString = "http://m.parlix.example/rubmeal/77";
  auto composer = std::dynamic_pointer_cast<Composer>(KRScreenFactories::make(KRScreenFactories::kShareWeibo, args));
  ASSERT_TRUE(composer);
  // With neither bytes nor address, a post from this page would go out as text alone.
  EXPECT_FALSE(composer->imgData);
  EXPECT_FALSE(composer->imageUrl);
  nav->pushViewController(composer, false);
  driver.settle();
  EXPECT_TRUE(driver.isShowing("周五涮肉"));
  EXPECT_TRUE(driver.isShowing("http://m.parlix.example/rubmeal/77"));
  // The thumbnail view exists but is hidden, because no image was given.
  EXPECT_TRUE(composer->thunbnailImg->isHidden());
  EXPECT_TRUE(composer->inputTextView->isFirstResponder());
  ASSERT_TRUE(driver.tap(composer->titleNavBarLeftButton));
  // Only the blank first controller remains, so the composer was popped, not dismissed.
  EXPECT_EQ(nav->viewControllers().size(), 1u) << "popped";
}

// Captures the page in three states: empty with its placeholder, partly filled, and just after a
// cut. Each of the first two composers is dismissed before the next one is presented.
TEST_F(ShareWeiboTest, Screenshots) {
  auto empty = open("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(driver.isShowing(Composer::kDescTip));
  screenshot("share_weibo_empty");
  empty->dismissViewController(false);
  driver.settle();

  auto typed = open("周末去爬山，风景很好");
  ASSERT_TRUE(typed);
  ASSERT_TRUE(driver.typeText("，推荐给大家"));
  // Ten characters and six typed ones make 16 units, as a full-width comma counts one like a
  // Hanzi: 140 - 16 = 124.
  EXPECT_EQ(typed->remainNumLabel->text(), "124");
  screenshot("share_weibo_typed");
  typed->dismissViewController(false);
  driver.settle();

  auto over = open(repeat("山", 138));
  ASSERT_TRUE(over);
  // From 138 the text may overshoot to 142; the cut then keeps two of the four characters and
  // raises the tip.
  over->inputTextView->insertText("水水水水");
  driver.settle();
  EXPECT_TRUE(driver.isShowing(Composer::kTooLong));
  screenshot("share_weibo_over_limit");
}

}  // namespace share_weibo_view_controller_test
}  // namespace parlix
