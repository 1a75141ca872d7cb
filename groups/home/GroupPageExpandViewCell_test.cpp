// The home page's feed and member rows: their heights, what the feed row
// shows for each kind of feed, the members' badges and grid, the separators
// and the invitation button.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "groups/home/GroupPageExpandViewCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace parlix {
namespace group_page_expand_view_cell_test {

using nlohmann::json;
using Cell = GroupPageExpandViewCell;

// Makes a feed whose `fflag` picks how `text` is read. In the tables below 0 goes with plain text,
// 2 with an activity and 4 with a shared link, and for the last two `text` holds serialized JSON.
std::shared_ptr<KRFeedInfo> feedOf(std::optional<std::string> id, std::string text, int fflag,
                                   std::vector<std::string> pics = {}) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->feedId = std::move(id);
  feed->text = std::move(text);
  feed->fflag = fflag;
  // `picIds` is left untouched when no pictures are given, so a feed without pictures is one whose
  // list was never set, not one given an empty list.
  if (!pics.empty()) feed->picIds = std::move(pics);
  return feed;
}

// Serializes a link feed's text. A `desc` of `nullptr` arrives as a JSON null and is still written
// under its key; only a discarded value leaves the key out. The case without a description
// therefore covers a key that is present but null.
std::string sharedLink(const json& desc, const json& object, const json& source = json::object()) {
  // Pairs whose first element is a string make nlohmann build an object here rather than an array
  // of arrays.
  json data = {{"object", object}, {"source", source}};
  if (!desc.is_discarded()) data["desc"] = desc;
  return json{{"type", "link"}, {"data", data}}.dump();
}

// Runs the static height function without making a cell. A feed row is 68 high only when there is
// something to show: a missing feed, one without an id, and one with neither text nor pictures all
// come out at 44. Genres other than members and feed give 0.
TEST(GroupPageExpandViewCellTest, RowHeightsByGenreAndFeed) {
  // An activity's text is this object serialized. An empty topic counts as no text, so without
  // pictures that row falls back to 44.
  const json activity = {{"topic", "秋游"}};
  struct Case {
    const char* what;
    json row;
    std::shared_ptr<KRFeedInfo> feed;
    double height;
  } cases[] = {
      {"members with the invitation area", {{"cellGenre", "members"}, {"cellType", 1}}, nullptr, 92},
      {"members without it", {{"cellGenre", "members"}, {"cellType", 0}}, nullptr, 48},
      {"no latest feed", {{"cellGenre", "feed"}}, nullptr, 44},
      {"a feed without an id", {{"cellGenre", "feed"}}, feedOf(std::nullopt, "文字", 0), 44},
      {"a text feed", {{"cellGenre", "feed"}}, feedOf("1", "今天去爬山", 0), 68},
      {"a picture feed without text", {{"cellGenre", "feed"}}, feedOf("1", "", 0, {"p1"}), 68},
      {"an empty feed", {{"cellGenre", "feed"}}, feedOf("1", "", 0), 44},
      {"an activity with an empty topic and no pictures", {{"cellGenre", "feed"}},
       feedOf("1", json{{"topic", ""}}.dump(), 2), 44},
      {"an activity with a topic", {{"cellGenre", "feed"}}, feedOf("1", activity.dump(), 2), 68},
      {"any other genre", {{"cellGenre", "plugins"}}, nullptr, 0},
      {"no genre", json::object(), nullptr, 0},
  };
  for (const auto& c : cases) {
    // One loop runs the whole table, so the trace is what names the failing case.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Cell::getHeightWithGroupPageCell(c.row, c.feed), c.height);
  }
}

// Checks the choice of text and picture apart from any view. In the last case three pictures
// compete: the link's own image, the source avatar and the feed's picture p1. The link's image
// must beat both others.
TEST(GroupPageExpandViewCellTest, WhatTheFeedRowShowsForEachKindOfFeed) {
  struct Case {
    const char* what;
    std::shared_ptr<KRFeedInfo> feed;
    std::string text;
    std::optional<std::string> picture;  // "thumbnail" when the feed's own picture
  } cases[] = {
      {"plain text", feedOf("1", "看日出", 0), "看日出", std::nullopt},
      {"with pictures: the first thumbnail", feedOf("1", "合影", 0, {"p1", "p2"}), "合影", "thumbnail"},
      {"an activity shows its topic", feedOf("1", json{{"topic", "秋游"}}.dump(), 2), "秋游", std::nullopt},
      {"a link without a description takes the object's name",
       feedOf("1", sharedLink(nullptr, {{"desc", "路线图"}}), 4), "路线图", std::nullopt},
      {"a link with a description",
       feedOf("1", sharedLink("好文", {{"desc", "路线图"}}), 4), "好文", std::nullopt},
      {"a link's image wins over the source avatar",
       feedOf("1", sharedLink("好文", {{"img", "http://pics.example/a.jpg"}}, {{"img", "img://x/abc"}}), 4, {"p1"}),
       "好文", "http://pics.example/a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto shown = Cell::feedPictureAndText(*c.feed);
    EXPECT_EQ(shown.text, c.text);
    // "thumbnail" is a marker in the table, not an address. The feed derives its thumbnail address
    // itself, so the expected value is asked from the feed. An empty optional never equals the
    // marker and goes to the other branch.
    if (c.picture == "thumbnail") {
      // Stops the test before the empty optional would be dereferenced in the next check.
      ASSERT_TRUE(shown.picture);
      EXPECT_EQ(*shown.picture, c.feed->thumbnailPicURLs().front());
    } else {
      // Compares optional with optional, so `std::nullopt` demands that no picture was chosen,
      // while an address must match exactly.
      EXPECT_EQ(shown.picture, c.picture);
    }
  }
}

// Role 4 is the owner and 3 the administrator, and each has a second picture for unions. Roles 2,
// 1 and 0 give an empty name, whichever kind of group it is in the cases here.
TEST(GroupPageExpandViewCellTest, BadgesOfOwnersAndAdministratorsInGroupsAndUnions) {
  struct Case {
    int role;
    bool isUnion;
    std::string_view badge;
  } cases[] = {
      {4, false, "s_n_group_owner"},           {3, false, "s_n_group_manager"},
      {4, true, "1.7_union_group_owner.png"}, {3, true, "1.7_union_group_manager.png"},
      {2, false, ""},                          {1, true, ""},
      {0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(Cell::badgeFor(c.role, c.isUnion), c.badge);
  }
}

// The grid makes an item for each member but is only as wide as four of them: 4 pictures of 39
// plus 3 gaps of 4 is 168. Clipping hides the rest, which is why the test checks `clipsToBounds`
// as well as the item count.
TEST(GroupPageExpandViewCellTest, SevenMembersShowFourPicturesWithTheUnionOwnersBadge) {
  auto cell = Cell::loadFromInterface(Cell::kMembersInterface);
  ASSERT_TRUE(cell);
  auto group = std::make_shared<KRGroupInfo>();
  group->cat2 = KRGroupInfo::kCat2Union;
  cell->setGroupInfo(group);
  std::vector<std::shared_ptr<KRGroupMemberInfo>> members;
  for (int i = 0; i < 7; ++i) {
    auto member = std::make_shared<KRGroupMemberInfo>();
    // The first member is the owner, the second has role 2 and the others role 1, so only the
    // first may show a badge.
    member->role = i == 0 ? 4 : (i == 1 ? 2 : 1);
    members.push_back(member);
  }
  cell->setContentDic({{"cellGenre", "members"}, {"cellType", 0}});
  cell->setGridImages(members);
  EXPECT_EQ(cell->imageGridView->frame().width(), 168);
  EXPECT_TRUE(cell->imageGridView->clipsToBounds());
  const auto items = cell->imageGridView->subviews();
  ASSERT_EQ(items.size(), 7u) << "an item per member";
  size_t inside = 0;
  // Items step by 39 + 4 = 43. The fourth ends at 3 * 43 + 39 = 168 and still counts; the fifth
  // would end at 211.
  for (const auto& item : items) inside += item->frame().maxX() <= 168 ? 1 : 0;
  EXPECT_EQ(inside, 4u) << "only the first four fit";
  // The badge is the second subview of an item. `at` throws if an item has fewer views, and the
  // cast gives null if the second one is no image view, so a changed item layout shows up here.
  auto badgeOf = [&](size_t i) { return std::dynamic_pointer_cast<ui::ImageView>(items[i]->subviews().at(1)); };
  EXPECT_FALSE(badgeOf(0)->isHidden());
  // The badge ends at 23 + 14 = 37 across and 22 + 14 = 36 down, inside the lower right corner of
  // the 39 point picture.
  EXPECT_EQ(badgeOf(0)->frame(), ui::Rect(23, 22, 14, 14));
  EXPECT_TRUE(badgeOf(1)->isHidden()) << "a VIP has no badge";

  // The same cell gets a shorter list, as a reused row would. The grid has to shrink from 168 and
  // replace the old items, not add to them.
  cell->setGridImages({members[0]});
  EXPECT_EQ(cell->imageGridView->frame().width(), 51);
  cell->setGridImages({});
  EXPECT_EQ(cell->imageGridView->frame().width(), 51) << "room for one at least";
  EXPECT_TRUE(cell->imageGridView->subviews().empty());
}

// One cell is switched from `cellType` 1 to 0, so the second half shows that the area and the
// button's place are undone, not merely left at their starting values.
TEST(GroupPageExpandViewCellTest, TheInvitationAreaComesWithCellTypeOneAndReportsItsButton) {
  struct Delegate : GroupPageExpandViewCellDelegate {
    int invited = 0;
    void groupPageExpandCellInviteAction(GroupPageExpandViewCell&) override { ++invited; }
  };
  // The cell holds its delegate weakly, so the test must keep this pointer for as long as it
  // expects calls.
  auto delegate = std::make_shared<Delegate>();
  auto cell = Cell::loadFromInterface(Cell::kMembersInterface);
  ASSERT_TRUE(cell);
  cell->delegate = delegate;
  cell->setContentDic({{"cellGenre", "members"}, {"cellType", 1}});
  EXPECT_FALSE(cell->inviteView->isHidden());
  // With the area shown the members button starts at 113; without it the button goes back to 0 and
  // takes that space too.
  EXPECT_EQ(cell->membersButtonBg->frame().x(), 113);
  // Sends the event straight to the button, so the check covers the button's wiring up to the
  // delegate without needing a touch or a window.
  cell->inviteButtonBg->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(delegate->invited, 1);

  cell->setContentDic({{"cellGenre", "members"}, {"cellType", 0}});
  EXPECT_TRUE(cell->inviteView->isHidden());
  EXPECT_EQ(cell->membersButtonBg->frame().x(), 0);
  // Clears only the cell's weak reference. The delegate object lives on in the test, so its
  // counter can still be read to show that the second press reached nobody.
  cell->delegate.reset();
  cell->inviteButtonBg->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  EXPECT_EQ(delegate->invited, 1) << "nobody to tell";
}

// In each case the top line ends at the same right edge: 0 + 330 or 22 + 308. Only rows that
// follow another one indent it, and the bottom line belongs to the last or lone row.
TEST(GroupPageExpandViewCellTest, SeparatorsFollowTheRowPosition) {
  struct Case {
    int position;
    double topX, topWidth;
    bool bottomShown;
  } cases[] = {
      {0, 0, 330, false}, {1, 22, 308, false}, {2, 22, 308, true}, {-1, 0, 330, true},
  };
  // One cell serves all positions, so each call has to overwrite what the one before it left.
  auto cell = Cell::loadFromInterface(Cell::kFeedInterface);
  ASSERT_TRUE(cell);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    cell->resetSepBg(c.position);
    EXPECT_FALSE(cell->topSep->isHidden());
    EXPECT_EQ(cell->topSep->frame().x(), c.topX);
    EXPECT_EQ(cell->topSep->frame().width(), c.topWidth);
    EXPECT_EQ(!cell->botSep->isHidden(), c.bottomShown);
  }
  // Any other position keeps the frame and hides the bottom line.
  cell->resetSepBg(-1);
  // The -1 just before leaves the line at 0 and the bottom line shown, so both checks below say
  // something: the frame was kept and the bottom line was actively hidden.
  cell->resetSepBg(7);
  EXPECT_EQ(cell->topSep->frame().x(), 0);
  EXPECT_TRUE(cell->botSep->isHidden());
}

// Gives one cell a picture feed, a text feed and then none, so each step must also undo the layout
// of the step before.
TEST(GroupPageExpandViewCellTest, TheFeedRowPlacesTextBesideThePictureOrInItsPlace) {
  auto cell = Cell::loadFromInterface(Cell::kFeedInterface);
  ASSERT_TRUE(cell);
  cell->setFeedInfo(feedOf("1", "合影", 0, {"p1"}));
  EXPECT_FALSE(cell->feedImageView->isHidden());
  // The text starts 14 points to the right of the picture's edge.
  EXPECT_EQ(cell->feedText->frame().x(), cell->feedImageView->frame().maxX() + 14);
  EXPECT_EQ(cell->feedText->text(), "合影");

  cell->setFeedInfo(feedOf("2", "只有字", 0));
  EXPECT_TRUE(cell->feedImageView->isHidden());
  // A hidden picture view keeps its frame, so its x still serves as the left edge for text that
  // takes its place.
  EXPECT_EQ(cell->feedText->frame().x(), cell->feedImageView->frame().x());
  EXPECT_EQ(cell->feedText->frame().width(), 180);

  // No feed hides both picture and text. The row is then 44 high, as in the height table, and the
  // arrow's middle must move to 44 / 2 = 22.
  cell->setFeedInfo(nullptr);
  EXPECT_TRUE(cell->feedImageView->isHidden());
  EXPECT_TRUE(cell->feedText->isHidden());
  EXPECT_EQ(cell->settingDisClosure->frame().midY(), 22) << "centred in 44 points";
}

}  // namespace group_page_expand_view_cell_test
}  // namespace parlix
