// The radar's results grid on mock time with a fixed random source: its
// capacity and growth (positions stay distinct after the grid grows), the
// cell each item is drawn in, the state badges through an action's request
// and its failures, the friend and group event table, and the preview.

#include "nearby/radar/KRNearbyUserView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/KRMediaPlayer.h"
#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "nearby/radar/KRNearbyUserCell.h"
#include "nearby/radar/KRNearbyUserPreView.h"
#include "platform/av/SystemSound.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_nearby_user_view_test {

using nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

// Builds the action part of a match. The parameters are a list of name and value pairs, as the
// service sends them; the request tests look for the uid pair in what was sent. The two labels are
// the button titles the preview test expects before and after processing.
json follow(const std::string& uid, int status, const std::string& href = "api://graph/following/add") {
  return {{"href", href},
          {"parameters", json::array({{{"name", "uid"}, {"value", uid}}, {{"name", "source"}, {"value", "11"}}})},
          {"status", status},
          {"label", "加为好友"},
          {"lable_after_processed", "已申请"}};
}

// Builds a match message through its JSON text, so the item's own parsing is exercised too. When
// an action is passed, it is used whole and the status argument has no effect, so a caller has to
// put the same status in both.
MsgPtr match(const std::string& id, const std::string& name, int status = 1, const std::string& kind = "user",
             json action = nullptr) {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = KRMsgType::kEventBody;
  msg->senderUserId = "3";
  // The default action uses the match's own id as its uid parameter, which lets a request be
  // traced back to the item.
  if (action.is_null()) action = follow(id, status);
  msg->setMsgBody(json{{"id", KRMsgType::kEventBody},
                       {"body",
                        {{"type", kind == "group" ? "realtime_recommend_group" : "realtime_recommend_user"},
                         {"source", {{"id", id}, {"desc", name}, {"type", kind}}},
                         {"action", action}}}}
                      .dump());
  return msg;
}

// A friend or group event as the message manager hands it on.
MsgPtr event(const std::string& type, json body, int32_t msgType = KRMsgType::kEventBody) {
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->msgType = msgType;
  // The type is merged into the body, so a case only spells out the parties it needs. The message
  // type goes both into the field and into the text; the grid filters on the field.
  body["type"] = type;
  msg->setMsgBody(json{{"id", msgType}, {"body", body}}.dump());
  return msg;
}

// Stands in for the radar screen. Previews are added to root and given its full bounds, so frames
// converted to root can be compared directly with the preview's own.
struct Owner : KRNearByUserViewDelegate {
  std::shared_ptr<ui::View> root;
  ui::Rect frameOfPreviewUserInfoView() override { return root->bounds(); }
  std::shared_ptr<ui::View> rootSuperView() override { return root; }
};

// Gives each test a key window, a root view and a known order of positions. Tests set up the grid
// through makeGrid and look at it as a person would, through cells, badges and taps.
class KRNearbyUserViewTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    uitest::UIDriver::resetUIState();
    // Always the first free position: the order positions are handed out is known.
    KRNearbyUserView::setRandomIndexForTesting([](size_t) { return size_t(0); });
    // The window comes first because the root view takes its bounds, and it has to be on show
    // before taps can reach the grid.
    window = ui::Window::make();
    owner->root = std::make_shared<ui::View>(window->bounds());
    owner->root->setBackgroundColor(ui::Color::black());
    window->addSubview(owner->root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The grid goes before the shared manager is purged, so that its destructor can still remove
    // it as a listener. Setting the random source to null brings back the seeded engine for grids
    // made later.
    grid.reset();
    window.reset();
    KRNearbyUserView::setRandomIndexForTesting(nullptr);
    uitest::UIDriver::resetUIState();
    // The grids made the shared message manager; the next test starts without one.
    KRMsgManager::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }
  // The scan type and the group id are set before a test adds items or events, because the first
  // state and the group events depend on them. A second call replaces the member but leaves the
  // old grid in root, so tests that loop remove it themselves.
  std::shared_ptr<KRNearbyUserView> makeGrid(double height = 468, int scanType = 0) {
    grid = KRNearbyUserView::make(ui::Rect(0, 0, 320, height));
    grid->setDelegate(owner);
    grid->setScanType(scanType);
    grid->setGid("g7");
    owner->root->addSubview(grid);
    driver.settle();
    return grid;
  }
  // Gives the cell drawn for an item, or null if the item is unknown. It scrolls there first,
  // because a grid that has grown is taller than its frame and a cell out of view may not exist.
  // The index is worked out anew for each use, as growth changes it.
  std::shared_ptr<KRNearbyUserCell> cellOf(const std::string& id) {
    auto item = grid->itemForId(id);
    if (!item) return nullptr;
    driver.settle();
    grid->nearbyUsersGridView->scrollToItemAtIndex(grid->indexOf(*item), false);
    driver.settle();
    return std::dynamic_pointer_cast<KRNearbyUserCell>(grid->nearbyUsersGridView->cellForItemAtIndex(grid->indexOf(*item)));
  }
  // The badge a person sees on the item's cell: a picture name, or "" for none.
  std::string badgeOf(const std::string& id) {
    // The states are told apart by the picture itself: the shown image is compared with each named
    // badge. The two texts in brackets match no badge name, so a missing cell or an unknown
    // picture fails with a readable value.
    auto cell = cellOf(id);
    if (!cell) return "(no cell)";
    if (cell->actionButton->isHidden()) return "";
    auto shown = cell->actionButton->imageForState(ui::ControlState::Normal);
    for (auto name : {KRNearbyUserCell::kHiBadge, KRNearbyUserCell::kFillerBadge, KRNearbyUserCell::kCheckedBadge})
      if (shown == ui::Image::named(name)) return std::string(name);
    return "(other)";
  }
  // Goes through a real tap, so hit testing and the grid's delegate call are covered as well. Null
  // means that the cell was not found, the tap missed, or no preview opened.
  std::shared_ptr<KRNearbyUserPreView> openPreview(const std::string& id) {
    auto cell = cellOf(id);
    if (!cell || !driver.tap(cell)) return nullptr;
    driver.settle();
    return grid->openPreview();
  }
  // A set drops duplicates, so a size smaller than the item count shows that two items share a
  // position.
  std::set<int> positions() const {
    std::set<int> out;
    for (const auto& [id, item] : grid->childDataDic) out.insert(item->position);
    return out;
  }

  uitest::UIDriver driver{env_};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<KRNearbyUserView> grid;
};

// 468 and 540 hold 3 and 4 rows of 135. 269.9 is just short of two rows and keeps one, and 60
// holds none but still gets the one-row minimum.
TEST_F(KRNearbyUserViewTest, CapacityIsThreeCellsPerRowOfTheHeight) {
  const struct {
    double height;
    int capacity;
  } cases[] = {{468, 9}, {540, 12}, {135, 3}, {269.9, 3}, {60, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    makeGrid(c.height);
    EXPECT_EQ(grid->originalCount, c.capacity);
    EXPECT_EQ(grid->cellCount(), c.capacity);
    EXPECT_EQ(grid->leftPositionArray.size(), size_t(c.capacity));
    grid->removeFromSuperview();
  }
}

// Cell index = cell count − 1 − position: positions are drawn from the end.
TEST_F(KRNearbyUserViewTest, EachItemIsDrawnInTheCellCountedBackFromItsPosition) {
  makeGrid();
  // With the first free position always taken, the two items get 0 and 1. In a grid of 9 they are
  // drawn at 9 - 1 - 0 = 8 and 9 - 1 - 1 = 7; index 8 is in a side column and index 7 in the
  // middle one.
  grid->addItem(match("u0", "Ann"));
  grid->addItem(match("u1", "Bob"));
  EXPECT_EQ(grid->itemForId("u0")->position, 0);
  EXPECT_EQ(grid->itemForId("u1")->position, 1);
  auto last = std::dynamic_pointer_cast<KRNearbyUserCell>(grid->nearbyUsersGridView->cellForItemAtIndex(8));
  auto before = std::dynamic_pointer_cast<KRNearbyUserCell>(grid->nearbyUsersGridView->cellForItemAtIndex(7));
  auto empty = std::dynamic_pointer_cast<KRNearbyUserCell>(grid->nearbyUsersGridView->cellForItemAtIndex(0));
  ASSERT_TRUE(last && before && empty);
  EXPECT_EQ(last->nameLabel->text(), "Ann");
  EXPECT_EQ(before->nameLabel->text(), "Bob");
  // The cell without an item must be blank, not carry over the name or picture of another.
  EXPECT_EQ(empty->nameLabel->text(), "");
  EXPECT_FALSE(empty->avatarImageView->image());
  // Staggered: the middle column 20 points higher than the sides.
  EXPECT_EQ(before->viewContainer->frame().midY(), 68 - 20);
  EXPECT_EQ(last->viewContainer->frame().midY(), 68 + 20);
}

TEST_F(KRNearbyUserViewTest, ANewItemPopsInWithTheShowSoundOnce) {
  makeGrid();
  // The play log is shared by the whole process, so it is emptied before sounds are counted.
  av::SystemSound::resetForTesting();
  KRMediaPlayer::purgeSharedInstance();
  grid->addItem(match("u0", "Ann"));
  // Compares file names only, since the log holds full paths. Other sounds do not count.
  auto shown = [] {
    int n = 0;
    for (const auto& p : av::SystemSound::playLogForTesting())
      n += std::filesystem::path(p.file).filename() == KRMediaPlayer::kShowUserSound;
    return n;
  };
  // No settling comes before this check: adding the item draws its cell at once, and the drawing
  // plays the sound.
  EXPECT_EQ(shown(), 1);
  EXPECT_FALSE(grid->itemForId("u0")->animate) << "drawn once";
  auto cell = cellOf("u0");
  driver.settle();
  EXPECT_EQ(cell->viewContainer->alpha(), 1);
  // Reloads the same cell while animate is already false, which is what keeps the count at one.
  grid->refreshGridCellByUID("u0", false);
  EXPECT_EQ(shown(), 1) << "a redraw does not pop it in again";
}

TEST_F(KRNearbyUserViewTest, TheSameSourceIsOneItemAndMatchesWithoutASourceAreIgnored) {
  makeGrid();
  grid->addItem(match("u0", "Ann"));
  // The repeated id must not replace the first item, which the name check at the end proves. The
  // next three calls cover an empty id, a body with no source and a null message.
  grid->addItem(match("u0", "Ann again"));
  grid->addItem(match("", "Nobody"));
  auto bare = std::make_shared<KRMsgItemInfo>();
  bare->setMsgBody(json{{"body", {{"type", "realtime_recommend_user"}}}}.dump());
  grid->addItem(bare);
  grid->addItem(nullptr);
  EXPECT_EQ(grid->itemCount(), 1);
  EXPECT_EQ(cellOf("u0")->nameLabel->text(), "Ann");
}

TEST_F(KRNearbyUserViewTest, AFullGridGrowsAndNoTwoItemsEverShareAPosition) {
  makeGrid(468);
  // Nine items take positions 0 to 8 and use up the free list, so the next one has to make the
  // grid grow.
  for (int i = 0; i < 9; ++i) grid->addItem(match("u" + std::to_string(i), "P" + std::to_string(i)));
  EXPECT_EQ(positions(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(grid->leftPositionArray.empty());

  // The tenth: 18 cells, the earlier items a row further down the order.
  grid->addItem(match("u9", "P9"));
  EXPECT_EQ(grid->originalCount, 18);
  EXPECT_EQ(grid->cellCount(), 18);
  EXPECT_EQ(grid->nearbyUsersGridView->numberOfItems(), 18);
  // Each earlier item moves up by three positions to 3 to 11. The new item then takes 0, the first
  // position in the rebuilt list, which brings the number of distinct positions to 10.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(grid->itemForId("u" + std::to_string(i))->position, i + 3);
  EXPECT_EQ(grid->itemCount(), 10);
  EXPECT_EQ(positions().size(), 10u) << "the new item took a cell of its own";

  // Fill it and grow once more: every item keeps a cell of its own.
  for (int i = 10; i < 19; ++i) grid->addItem(match("u" + std::to_string(i), "P" + std::to_string(i)));
  // Eight of these nine items fill the 18 cells, and the last one doubles them to 36.
  EXPECT_EQ(grid->itemCount(), 19);
  EXPECT_EQ(grid->cellCount(), 36);
  const auto held = positions();
  EXPECT_EQ(held.size(), 19u);
  // A position below 0 or at the cell count and above would give an index outside the grid, and
  // its item would never be drawn.
  EXPECT_GE(*held.begin(), 0);
  EXPECT_LT(*held.rbegin(), grid->cellCount());
  // Goes the other way, from cells to items. The names are all different, so 19 distinct names
  // mean that no item is hidden behind another or left without a cell.
  std::set<std::string> drawn;
  for (int index = 0; index < grid->cellCount(); ++index)
    if (auto item = grid->itemAtIndex(index)) drawn.insert(KRNearbyUserCell::nameFor(*item));
  EXPECT_EQ(drawn.size(), 19u) << "every item is found in some cell";
}

// Only status 1 is turned into 3, and either a group or scan type 1 is enough for it. A status of
// 0 stays 0 in both situations, so nothing to do is not shown as done.
TEST_F(KRNearbyUserViewTest, TheFirstBadgeFollowsTheStatusAndGroupsAreDoneAtOnce) {
  const struct {
    const char* what;
    const char* kind;
    int scanType;
    int status;
    int state;
    std::string_view badge;
  } cases[] = {
      {"a user to greet", "user", 0, 1, 1, KRNearbyUserCell::kHiBadge},
      {"a group found", "group", 0, 1, 3, KRNearbyUserCell::kCheckedBadge},
      {"a user found in a group's name", "user", 1, 1, 3, KRNearbyUserCell::kCheckedBadge},
      {"nothing to do", "user", 0, 0, 0, ""},
      {"already done", "user", 0, 3, 3, KRNearbyUserCell::kCheckedBadge},
      {"a group with nothing to do", "group", 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeGrid(468, c.scanType);
    grid->addItem(match("x", "X", c.status, c.kind));
    EXPECT_EQ(grid->itemForId("x")->action_status, c.state);
    EXPECT_EQ(badgeOf("x"), c.badge);
    grid->removeFromSuperview();
  }
  // Uses the grid left from the last case, whose item is a group; its name is drawn with the group
  // prefix.
  EXPECT_EQ(cellOf("x")->nameLabel->text(), "(群)X");
}

// Each case forces a state, delivers one event and checks the result. The messages carry an action
// state of 0, so a new friend takes an item from 3 to 0 and then on to 1. A join sets 2, which
// becomes 3, while an invitation and an application only move on the state already there.
TEST_F(KRNearbyUserViewTest, FriendAndGroupEventsMoveTheItems) {
  const struct {
    const char* what;
    MsgPtr msg;
    std::string item;
    int before;
    int after;
  } cases[] = {
      {"a new friend greets back", event("new_friend", {{"source", {{"id", "u1"}}}}), "u1", 3, 1},
      {"an invitation keeps the state", event("invite_join_group", {{"target", {{"id", "u1"}}}}), "u1", 2, 3},
      {"the user joined a group found", event("join_group_event", {{"source", {{"id", "10001"}}}, {"object", {{"id", "g9"}}}}),
       "g9", 0, 3},
      {"someone joined the radar's group",
       event("join_group_event_msg", {{"source", {{"id", "u1"}}}, {"object", {{"id", "g7"}}}}), "u1", 1, 3},
      {"someone joined another group", event("join_group_event", {{"source", {{"id", "u1"}}}, {"object", {{"id", "g8"}}}}),
       "u1", 0, 0},
      {"an application to the radar's group",
       event("apply_join_group", {{"source", {{"id", "u1"}}}, {"object", {{"id", "g7"}}}}), "u1", 0, 1},
      {"an application to another group",
       event("apply_join_group", {{"source", {{"id", "u1"}}}, {"object", {{"id", "g8"}}}}), "u1", 0, 0},
      {"a peer-4 event counts", event("new_friend", {{"source", {{"id", "u1"}}}}, KRMsgType::kEventBodyPeer4), "u1", 2,
       1},
      {"a chat message does not", event("new_friend", {{"source", {{"id", "u1"}}}}, 1), "u1", 0, 0},
  };
  // The radar's own group is g7, set by makeGrid, and g9 is a group it found. Joins and
  // applications for g8 concern neither, so those items must keep their state.
  makeGrid();
  grid->addItem(match("u1", "Ann"));
  grid->addItem(match("g9", "Hikers", 1, "group"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // States are set directly so that no case depends on the one before it.
    grid->itemForId(c.item)->action_status = c.before;
    grid->msgsAdded({c.msg}, nullptr);
    EXPECT_EQ(grid->itemForId(c.item)->action_status, c.after);
  }
  // A message update goes the same way, and the badge shows it.
  grid->itemForId("u1")->action_status = 3;
  grid->msgsUpdated({event("new_friend", {{"source", {{"id", "u1"}}}})}, nullptr);
  EXPECT_EQ(badgeOf("u1"), KRNearbyUserCell::kHiBadge);
}

TEST_F(KRNearbyUserViewTest, ANewFriendIsMarkedDone) {
  makeGrid();
  grid->addItem(match("u1", "Ann"));
  // The stranger is not in the grid, so the event must leave the only item with its greeting
  // badge.
  auto stranger = std::make_shared<KRUserInfo>();
  stranger->uid = "u2";
  base::NotificationCenter::defaultCenter().post(KRMsgManager::kNewFriendEventNotification, nullptr, nullptr, stranger);
  EXPECT_EQ(badgeOf("u1"), KRNearbyUserCell::kHiBadge);
  auto friendship = std::make_shared<KRUserInfo>();
  friendship->uid = "u1";
  // Posted on the main thread, the notification is handled before post returns, so the state can
  // be checked on the next line without waiting.
  base::NotificationCenter::defaultCenter().post(KRMsgManager::kNewFriendEventNotification, nullptr, nullptr, friendship);
  EXPECT_EQ(grid->itemForId("u1")->action_status, 3);
  EXPECT_EQ(badgeOf("u1"), KRNearbyUserCell::kCheckedBadge);
}

TEST_F(KRNearbyUserViewTest, ThePreviewZoomsOutOfTheAvatarAndItsButtonFollowsTheState) {
  makeGrid();
  grid->addItem(match("u1", "Ann"));
  grid->addItem(match("u2", "Bob", 3));
  // An empty cell opens nothing.
  ASSERT_TRUE(driver.tap(grid->nearbyUsersGridView->cellForItemAtIndex(0)));
  EXPECT_FALSE(grid->openPreview());
  auto cell = cellOf("u1");
  // Measured before the tap and in root's coordinates, because this is the frame the zoom has to
  // start from and return to.
  const ui::Rect avatarOnScreen = cell->avatarImageView->convertRectTo(cell->avatarImageView->bounds(), owner->root.get());
  ASSERT_TRUE(driver.tap(cell));
  auto preview = grid->openPreview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->superview(), owner->root);
  EXPECT_EQ(preview->frame(), owner->root->bounds());
  EXPECT_EQ(preview->originalFrame, avatarOnScreen);
  ASSERT_TRUE(preview->animateImage);
  // Checked before settling, while the zoom is still running: the preview starts with the snapshot
  // taken from the cell.
  EXPECT_EQ(preview->avatarImageView->image(), preview->animateImage) << "the tapped avatar's snapshot";
  driver.settle();
  EXPECT_EQ(preview->avatarImageView->frame(), preview->goalRect);
  EXPECT_FALSE(preview->actionButton->isHidden());
  EXPECT_TRUE(preview->actionButton->isEnabled());
  EXPECT_EQ(preview->actionButton->titleForState(ui::ControlState::Normal), "加为好友");
  EXPECT_EQ(preview->nameLabel->text(), "Ann");

  // Closing zooms back, then the preview goes.
  ASSERT_TRUE(driver.tap(preview->closeButton));
  // The frame already has its final value when the animation begins, while the preview stays in
  // place until the animation has ended. That is why the superview is checked only after settling.
  EXPECT_EQ(preview->avatarImageView->frame(), avatarOnScreen);
  driver.settle();
  EXPECT_FALSE(preview->superview());

  preview = openPreview("u2");
  ASSERT_TRUE(preview);
  // Bob was added with status 3, so the button shows the processed label and cannot be pressed.
  EXPECT_FALSE(preview->actionButton->isEnabled());
  EXPECT_EQ(preview->actionButton->titleForState(ui::ControlState::Normal), "已申请");
  // Without a frame to zoom back to it goes at once.
  preview->originalFrame = ui::Rect();
  preview->cancleButtonClicked(nullptr);
  EXPECT_FALSE(preview->superview());
}

// Follows one action from the button to its badge for each outcome. A case says whether a request
// goes out, what is answered, and which badge and tip must be left. A badge of "" stands for the
// state 0 of a failed action.
TEST_F(KRNearbyUserViewTest, TheActionsRequestDrivesTheBadge) {
  const std::optional<json> ok = json{{"apistatus", 1}, {"result", json::object()}};
  const struct {
    const char* what;
    std::string href;
    bool sent;
    std::optional<json> reply;
    std::string_view badge;
    std::string tip;
    std::string kind = "user";
    int status = 1;
    bool reread = false;  // the contacts store reads the user again
  } cases[] = {
      {"done", "api://graph/following/add", true, ok, KRNearbyUserCell::kCheckedBadge, "", "user", 1, true},
      {"an upper-case scheme", "API://graph/following/add", true, ok, KRNearbyUserCell::kCheckedBadge, "", "user", 0,
       true},
      {"a group applied to", "api://groupapply/add", true, ok, KRNearbyUserCell::kCheckedBadge, "", "group", 0},
      {"refused by the service", "api://graph/following/add", true, json{{"apistatus", 0}, {"result", {{"error", "对方拒绝"}}}},
       "", "对方拒绝"},
      {"no answer", "api://graph/following/add", true, std::nullopt, "", "请检查网络连接是否正常"},
      // Nothing would ever answer these: the item must not stay in progress.
      {"not an api link", "https://example.com/graph/following/add", false, std::nullopt, "",
       std::string(KRNearbyUserView::kUnsupportedActionTip)},
      {"no link", "", false, std::nullopt, "", std::string(KRNearbyUserView::kUnsupportedActionTip)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Requests are counted per case, so those of earlier cases are cleared, and each case uses an
    // id of its own to tell its parameters from the others.
    sent_.clear();
    makeGrid();
    const std::string id = "u" + std::to_string(++n);
    grid->addItem(match(id, "Ann", c.status, c.kind, follow(id, c.status, c.href)));
    auto preview = openPreview(id);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(driver.tap(preview->actionButton));
    const std::string path = c.kind == "group" ? "/groupapply/add" : "/graph/following/add";
    auto requests = sentTo(path);
    ASSERT_EQ(requests.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      // The list of name and value pairs must arrive as a plain uid parameter carrying this item's
      // id.
      EXPECT_NE(requests[0].params.find("uid=" + id), std::string::npos) << requests[0].params;
      EXPECT_EQ(grid->actionDealSet.size(), 1u);
      // State 2 gives the filler badge here and the checked badge after the reply: the difference
      // is operating, which is true only while the request runs.
      EXPECT_EQ(grid->itemForId(id)->action_status, 2);
      EXPECT_EQ(badgeOf(id), KRNearbyUserCell::kFillerBadge) << "while the request runs";
      ASSERT_NO_FATAL_FAILURE(answer(requests[0].tag, c.reply));
    }
    // Holds for each case, including those that sent nothing, because an item left operating would
    // keep its progress badge for good.
    EXPECT_TRUE(grid->actionDealSet.empty());
    EXPECT_FALSE(grid->itemForId(id)->operating);
    // The user is read again only after a successful action on a user. The group case succeeds
    // too, but its body type differs, so no such request may appear.
    const auto reread = sentTo("/users/show");
    ASSERT_EQ(reread.size(), c.reread ? 1u : 0u);
    if (c.reread) EXPECT_NE(reread[0].params.find("uid=" + id), std::string::npos) << reread[0].params;
    EXPECT_EQ(badgeOf(id), c.badge);
    if (!c.tip.empty()) EXPECT_TRUE(driver.isShowing(c.tip)) << driver.dump();
    // Moves the mock clock on by two seconds, so the wait for the tip to hide takes no real time.
    env_.advance(2);
    driver.settle();
    EXPECT_FALSE(c.tip.empty() ? false : driver.isShowing(c.tip)) << "the tip hides itself";
    // After a failure the preview can be opened again with its button enabled.
    if (c.badge.empty()) {
      preview = openPreview(id);
      ASSERT_TRUE(preview);
      EXPECT_TRUE(preview->actionButton->isEnabled());
      // Closed before the grid is removed, so the preview does not lie over the next case's grid
      // in the same root.
      preview->cancleButtonClicked(nullptr);
      driver.settle();
    }
    grid->removeFromSuperview();
  }
}

// Real threads: the message manager may tell of a new friend from its own queue.
TEST(KRNearbyUserViewThreadsTest, ANewFriendPostedOnAnotherThreadIsMarkedOnTheMainThread) {
  // This test has no fixture, so it sets the random source itself and puts it back at the end.
  KRNearbyUserView::setRandomIndexForTesting([](size_t) { return size_t(0); });
  // Made on the test's own thread, which acts as the main thread here; the grid is neither in a
  // window nor given a delegate, as only the item's state is looked at.
  auto grid = KRNearbyUserView::make(ui::Rect(0, 0, 320, 468));
  grid->addItem(match("u1", "Ann"));
  std::thread poster([] {
    auto user = std::make_shared<KRUserInfo>();
    user->uid = "u1";
    base::NotificationCenter::defaultCenter().post(KRMsgManager::kNewFriendEventNotification, nullptr, nullptr, user);
  });
  // Once the thread has been joined the post is complete, but the main queue has not run yet. The
  // state must therefore still be 1, which shows that the change was queued and not made on the
  // poster's thread.
  poster.join();
  EXPECT_EQ(grid->itemForId("u1")->action_status, 1) << "not on the poster's thread";
  // Runs the main queue until the state becomes 3, and gives up after 5 seconds.
  EXPECT_TRUE(base::MainQueue::shared().runFor(5, [&] { return grid->itemForId("u1")->action_status == 3; }));
  // Same order as in the fixture: the grid removes itself as a listener before the manager is
  // purged.
  grid.reset();
  KRNearbyUserView::setRandomIndexForTesting(nullptr);
  KRMsgManager::purgeSharedInstance();
}

}  // namespace kr_nearby_user_view_test
}  // namespace parlix
