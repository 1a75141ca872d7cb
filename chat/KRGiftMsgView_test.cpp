// The gift bubble: count and unit laid out by the count's width, the picture
// chosen between the one at hand and the address, and a reused bubble that
// keeps nothing of its earlier gift; then gift rows as the chat shows them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "Engine/Model/KRRecordValues.h"
#include "Utils/Common/KRImageLoader.h"
#include "chat/KRGiftMsgView.h"
#include "chat/test/ChatScreenTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/TextLayout.h"

namespace parlix::test {
namespace kr_gift_msg_view_test {

using Tags = ChatViewController::CardTags;

// Gives a missing picture a printable name, so comparisons by name need no null check of their
// own.
std::string imageName(const ui::ConstImagePtr& image) { return image ? image->name() : std::string("<none>"); }

// Adds to the chat screen fixture what the gift tests share: pictures put in the cache, records
// filled in one call, and text widths to compare the labels with.
class GiftBubble : public ChatScreenTest {
 protected:
  // A picture kept in the picture cache under `url`; on disk only, its load
  // finishes on a later turn of the main queue.
  static void cachePicture(const std::string& url, bool diskOnly) {
    auto picture = ui::Image::named("s_n_chat_btn_gift");
    // ASSERT leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // end the test as well.
    ASSERT_TRUE(ui::ImageCache::shared().store(url, picture->pngData()));
    if (diskOnly) ui::ImageCache::shared().clearMemory();
  }
  // Whatever a test leaves out stays unset in the record, so each call names just the fields its
  // case is about.
  static std::shared_ptr<KRGiftMsgInfo> record(int count, std::optional<std::string> unit = std::nullopt,
                                               std::optional<std::string> url = std::nullopt,
                                               std::shared_ptr<ui::Image> image = nullptr) {
    auto info = std::make_shared<KRGiftMsgInfo>();
    info->giftCount = count;
    info->giftUnit = std::move(unit);
    info->giftImageUrl = std::move(url);
    info->giftImage = std::move(image);
    return info;
  }
  static double countWidth(const std::string& text, const ui::Font& font) {
    // Measured without a bounding size, unlike in the view, so the result can exceed
    // kCountMaxWidth and tell whether the cap applies.
    return ui::TextLayout::sizeWithFont(text, font).width;
  }
  // The engine is set up after the fixture is made: its address is asked for late.
  static std::string pictureUrl(const std::string& id) { return record::engineBaseUrl() + "/pic/" + id + "/0"; }
};

TEST_F(GiftBubble, ComesFromItsLayoutWhateverTheRectangle) {
  auto asked = KRGiftMsgView::initWithFrame({7, 9, 300, 20});
  auto plain = KRGiftMsgView::init();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(plain);
  // Each call has to build a new view; a shared one would let two messages overwrite each other's
  // gift.
  EXPECT_NE(asked, plain);
  // One view was asked for with {7, 9, 300, 20} and the other with an empty rectangle, so equal
  // frames show that neither reached the layout.
  EXPECT_EQ(asked->frame(), plain->frame());
  EXPECT_EQ(asked->frame().origin, (ui::Point{0, 0}));
  for (const auto& v : {asked, plain}) {
    ASSERT_TRUE(v->giftImageView() && v->giftCountLabel() && v->giftUnitLabel());
    EXPECT_EQ(v->giftImageView()->superview().get(), v.get());
    EXPECT_EQ(v->giftCountLabel()->superview().get(), v.get());
    EXPECT_EQ(v->giftUnitLabel()->superview().get(), v.get());
  }
  EXPECT_TRUE(ui::InterfaceRegistry::shared().has(KRGiftMsgView::kInterfaceName));
}

TEST_F(GiftBubble, ShowsCountUnitAndPictureOfTheRecord) {
  auto given = ui::Image::withColor(ui::Color::hex(0xE91E63), {30, 30});
  const std::string picUrl = pictureUrl("rose");
  ASSERT_NO_FATAL_FAILURE(cachePicture(picUrl, /*diskOnly=*/true));
  // What the picture view holds right after setGiftInfo, before the main queue has run.
  // Placeholder cases end with the loaded picture once it has; the other two must not change.
  enum class Shows { Given, Placeholder, Nothing };
  struct Case {
    const char* name;
    int count;
    std::optional<std::string> unit;
    std::optional<std::string> url;
    bool withImage;
    std::string unitShown;
    Shows picture;
  };
  const std::string kDefault(KRGiftMsgView::kDefaultUnit);
  const Case cases[] = {
      {"five, no unit, address", 5, std::nullopt, picUrl, false, kDefault, Shows::Placeholder},
      {"ninety-nine with its unit", 99, "束", picUrl, false, "束", Shows::Placeholder},
      {"empty unit", 3, "", std::nullopt, false, kDefault, Shows::Nothing},
      {"count wider than the cap", 1234567890, "朵", std::nullopt, false, "朵", Shows::Nothing},
      {"negative count", -7, std::nullopt, std::nullopt, false, kDefault, Shows::Nothing},
      {"picture at hand wins over the address", 2, std::nullopt, picUrl, true, kDefault, Shows::Given},
      {"picture at hand alone", 1, std::nullopt, std::nullopt, true, kDefault, Shows::Given},
      {"empty address", 1, std::nullopt, "", false, kDefault, Shows::Nothing},
  };
  // Keyed by count, so the cases that share the count 1 overwrite each other; only the entries for
  // 5 and 99 are read after the loop.
  std::map<int, double> widths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The picture must be on disk only at the start of every round. Were it still in memory from
    // an earlier load, it could show at once and the placeholder check would fail.
    ui::ImageCache::shared().clearMemory();
    auto view = KRGiftMsgView::init();
    ASSERT_TRUE(view);
    // The layout's own frames, taken before filling, tell afterwards which parts of them
    // setGiftInfo may change: the count's width and the unit's x.
    const ui::Rect count0 = view->giftCountLabel()->frame();
    const ui::Rect unit0 = view->giftUnitLabel()->frame();
    auto info = record(c.count, c.unit, c.url, c.withImage ? given : nullptr);
    view->setGiftInfo(info);

    EXPECT_EQ(view->giftInfo(), info);
    // `info` is the very object the view holds, so a default written by the view is visible here.
    EXPECT_EQ(info->giftUnit, c.unitShown) << "the default unit is kept in the record";
    const std::string text = std::to_string(c.count);
    EXPECT_EQ(view->giftCountLabel()->text(), text);
    EXPECT_EQ(view->giftUnitLabel()->text(), c.unitShown);

    const ui::Rect count = view->giftCountLabel()->frame();
    const double natural = countWidth(text, view->giftCountLabel()->font());
    EXPECT_EQ(count.origin, count0.origin);
    EXPECT_EQ(count.height(), count0.height());
    // Only a count that fits has a width known in advance. For a wider one the text layout decides
    // what remains within the bounds, so just the limits below are checked.
    if (natural <= KRGiftMsgView::kCountMaxWidth) EXPECT_EQ(count.width(), natural);
    EXPECT_LE(count.width(), KRGiftMsgView::kCountMaxWidth);
    EXPECT_GT(count.width(), 0);
    widths[c.count] = count.width();

    const ui::Rect unit = view->giftUnitLabel()->frame();
    // maxX() is x plus width, and the 1 is kUnitGap: a count 9 wide ends at 42 + 9 = 51 and the
    // unit starts at 52. Comparing the whole frame also shows that y and size stayed.
    EXPECT_EQ(unit, ui::Rect(count.maxX() + 1, unit0.y(), unit0.width(), unit0.height()));

    switch (c.picture) {
      case Shows::Given:
        // Compares the pointers, so an equal looking picture loaded from the address would not
        // pass.
        EXPECT_EQ(view->giftImageView()->image(), given);
        break;
      case Shows::Placeholder:
        EXPECT_EQ(imageName(view->giftImageView()->image()), KRGiftMsgView::kPicturePlaceholder);
        // Must be asked before the queue runs, since the load is finished after runUntilIdle().
        EXPECT_TRUE(KRImageLoader::shared().isLoading(*view->giftImageView()));
        break;
      case Shows::Nothing:
        EXPECT_FALSE(view->giftImageView()->image());
        break;
    }
    // Whatever was still loading has arrived by now.
    env_.runUntilIdle();
    if (c.picture == Shows::Given) {
      EXPECT_EQ(view->giftImageView()->image(), given) << "the address was loaded over the picture at hand";
      EXPECT_FALSE(KRImageLoader::shared().isLoading(*view->giftImageView()));
    }
    if (c.picture == Shows::Placeholder) {
      EXPECT_FALSE(KRImageLoader::shared().isLoading(*view->giftImageView()));
      EXPECT_NE(imageName(view->giftImageView()->image()), KRGiftMsgView::kPicturePlaceholder);
    }
    if (c.picture == Shows::Nothing) EXPECT_FALSE(view->giftImageView()->image());
  }
  // Two digits come out wider than one, so the label follows its text instead of keeping the
  // layout's width.
  EXPECT_LT(widths[5], widths[99]);
  // Makes sure the long count really is wider than the cap; otherwise its case would pass without
  // ever reaching the limit.
  EXPECT_GT(countWidth("1234567890", ui::Font::boldSystemFont(15)), KRGiftMsgView::kCountMaxWidth);
}

// A bubble filled again with a record without picture or address shows no
// picture, neither the earlier one nor one whose load was still running.
TEST_F(GiftBubble, RefilledBubbleKeepsNothingOfItsEarlierPicture) {
  const std::string onDisk = pictureUrl("rose");
  const std::string inMemory = pictureUrl("lily");
  ASSERT_NO_FATAL_FAILURE(cachePicture(onDisk, /*diskOnly=*/true));
  ASSERT_NO_FATAL_FAILURE(cachePicture(inMemory, /*diskOnly=*/false));
  struct Case {
    const char* name;
    std::shared_ptr<KRGiftMsgInfo> earlier;
  };
  // Three ways a picture can be in the view when it is filled again: a placeholder with its load
  // still running, one taken from memory, and one set straight from the record.
  const Case cases[] = {
      {"load still running", record(1, std::nullopt, onDisk)},
      {"loaded picture", record(1, std::nullopt, inMemory)},
      {"picture at hand", record(1, std::nullopt, std::nullopt, ui::Image::withColor(ui::Color::hex(0x2196F3), {9, 9}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = KRGiftMsgView::init();
    view->setGiftInfo(c.earlier);
    // Holds for the running load too, because the placeholder counts as a picture.
    EXPECT_TRUE(view->giftImageView()->image());
    view->setGiftInfo(record(4, "只"));
    // Checked before the queue runs: setGiftInfo itself has to end the load and clear the picture,
    // not some later turn.
    EXPECT_FALSE(KRImageLoader::shared().isLoading(*view->giftImageView()));
    EXPECT_FALSE(view->giftImageView()->image());
    // Gives a load that was not cancelled the chance to land, which the next check would catch.
    env_.runUntilIdle();
    EXPECT_FALSE(view->giftImageView()->image()) << "an earlier load landed in the refilled bubble";
    EXPECT_EQ(view->giftUnitLabel()->text(), "只");
  }
  // Refilled with another address, only the latest picture lands.
  auto view = KRGiftMsgView::init();
  // The slower picture is asked for first, so without the cancel it could arrive after the one
  // from memory and replace it.
  view->setGiftInfo(record(1, std::nullopt, onDisk));
  view->setGiftInfo(record(2, std::nullopt, inMemory));
  env_.runUntilIdle();
  EXPECT_EQ(view->giftImageView()->image(), ui::ImageCache::shared().imageFromMemory(inMemory));
}

// A received and a sent gift as the conversation shows them.
TEST_F(GiftBubble, GiftRowsInTheConversation) {
  const std::string picUrl = pictureUrl("rose");
  // Kept in memory so that the rows can show it without a placeholder. The address has to match
  // the one the chat forms from "rose" in the messages below.
  ASSERT_NO_FATAL_FAILURE(cachePicture(picUrl, /*diskOnly=*/false));
  open("20002", "小明");
  // Neither message names a unit, so both rows are expected to show the default one. The counts
  // differ, 5 and 99, which tells the rows apart.
  deliver({
      msg("20002", KRMsgType::kCustomBody,
          R"({"type":"gift_send_single","object":{"id":"10001","desc":"我"},"ext":{"count":5,
              "gift_images":{"effect_meta":"rose"}}})",
          kT0, false),
      msg("20002", KRMsgType::kCustomBody,
          R"({"type":"gift_send_single","object":{"id":"20002","desc":"小明"},"ext":{"count":99,
              "gift_images":{"effect_meta":"rose"}}})",
          kT0 + 30, true),
  });
  // Stops here when a message is missing, before the rows are looked up by index.
  ASSERT_EQ(chat->allMessages.size(), 2u);
  struct Row {
    int row;
    std::string count;
    std::string line;
  };
  for (const Row& r : {Row{0, "5", "送给@你"}, Row{1, "99", "送给@小明"}}) {
    SCOPED_TRACE(r.line);
    auto cell = cellAt(r.row);
    ASSERT_TRUE(cell);
    // The cast gives null when the tag is absent or belongs to another kind of view, and the
    // assertion below then ends the test.
    auto gift = std::dynamic_pointer_cast<KRGiftMsgView>(cell->msgContainerView->viewWithTag(Tags::kGiftView));
    ASSERT_TRUE(gift);
    // Only the size is compared: it is the layout's 104 x 95, while the position is left to the
    // cell.
    EXPECT_EQ(gift->frame().size, (ui::Size{104, 95}));
    EXPECT_EQ(gift->giftImageView()->image(), ui::ImageCache::shared().imageFromMemory(picUrl));
    EXPECT_EQ(gift->giftCountLabel()->text(), r.count);
    EXPECT_EQ(gift->giftUnitLabel()->text(), KRGiftMsgView::kDefaultUnit);
    // The same gap rule as in a bubble made alone, checked here after the cell has placed and
    // filled the view.
    EXPECT_EQ(gift->giftUnitLabel()->frame().x(), gift->giftCountLabel()->frame().maxX() + 1);
    EXPECT_TRUE(driver.find(r.line)) << r.line;
  }
  screenshot("chat_gift_rows");
}

}  // namespace kr_gift_msg_view_test
}  // namespace parlix::test
