// The recommendation strip: items side by side from the dictionaries of a
// list, and a later list in place of the earlier one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "groups/cells/KRRecommendGroupItemView.h"
#include "groups/cells/KRRecommendGroupsView.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_recommend_groups_view_test {

using nlohmann::json;

// Reads the names from the scroll view's subviews rather than from items(), so an old item that
// was dropped from the vector but left on screen would still show up in the result.
std::vector<std::string> shownNames(const KRRecommendGroupsView& strip) {
  std::vector<std::string> names;
  for (const auto& view : strip.scrollView->subviews())
    if (auto item = std::dynamic_pointer_cast<KRRecommendGroupItemView>(view)) names.push_back(item->nameLabel->text());
  return names;
}

TEST(KRRecommendGroupsViewTest, DictionariesLieSideBySideAndALaterListReplacesTheEarlierOne) {
  base::test::TaskEnvironment env;
  // A frame of 10 by 10 is far from the strip's own size, so a width of 320 can only come from the
  // constructor.
  auto strip = KRRecommendGroupsView::make(ui::Rect(5, 5, 10, 10));
  EXPECT_EQ(strip->frame().width(), 320) << "the frame given is ignored";
  strip->setItemTitle("推荐群组");
  EXPECT_EQ(strip->titleLabel->text(), "推荐群组");

  // Five elements, of which the string and the number are no dictionaries: three items must
  // remain. The second dictionary has no "url" at all, while the others carry an empty one.
  strip->setItemArray(json::array({{{"name", "夜跑"}, {"url", ""}}, "not an item", {{"name", "读书"}}, 7,
                                   {{"name", "摄影"}, {"url", ""}}}));
  EXPECT_EQ(shownNames(*strip), (std::vector<std::string>{"夜跑", "读书", "摄影"}));
  const double w = KRRecommendGroupItemView::kWidth;
  for (size_t k = 0; k < strip->items().size(); ++k) {
    // The frames must start at 0, 80 and 160; counting the skipped elements would put the second
    // item at 160.
    EXPECT_EQ(strip->items()[k]->frame().minX(), double(k) * w) << "no gap for skipped elements";
    ASSERT_TRUE(strip->items()[k]->imageView->image());
    // With no address to load from, each item shows the placeholder, compared by its picture name.
    EXPECT_EQ(strip->items()[k]->imageView->image()->name(),
              ui::Image::named(KRRecommendGroupsView::kPlaceholder)->name());
  }
  EXPECT_EQ(strip->scrollView->contentSize(), (ui::Size{3 * w, KRRecommendGroupItemView::kHeight}));
  uitest::keepScreenshot("recommend-groups-strip",
                         [&](const std::string& path) { return ui::Renderer::writePNG(*strip, path); });

  // A shorter list: only its items remain, none of the first list underneath.
  strip->setItemArray(json::array({{{"name", "骑行"}}}));
  EXPECT_EQ(shownNames(*strip), (std::vector<std::string>{"骑行"}));
  // The content shrinks with the list, from 240 wide to 80, so the strip cannot scroll into empty
  // space.
  EXPECT_EQ(strip->scrollView->contentSize(), (ui::Size{w, KRRecommendGroupItemView::kHeight}));
  // An empty list must take the last item off as well.
  strip->setItemArray(json::array());
  EXPECT_TRUE(shownNames(*strip).empty());
}

TEST(KRRecommendGroupsViewTest, AnItemKeepsItsOwnSizeWhateverFrameItIsGiven) {
  base::test::TaskEnvironment env;
  auto item = KRRecommendGroupItemView::make(ui::Rect(100, 100, 1, 1));
  EXPECT_EQ(item->frame(), ui::Rect(0, 0, KRRecommendGroupItemView::kWidth, KRRecommendGroupItemView::kHeight));
  ASSERT_TRUE(item->imageView && item->nameLabel);
}

}  // namespace kr_recommend_groups_view_test
}  // namespace parlix
