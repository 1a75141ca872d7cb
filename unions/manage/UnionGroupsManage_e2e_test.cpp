// A union's groups against the local service, opened by kind as its openers
// open it: removing chosen groups (and a refused removal keeping the choice),
// every picking mode handing over the ids in the order chosen, select all,
// the union switch of the allotment mode, the whisper composers' presented
// chooser closing before it answers, and the stored list giving way to a
// fresh one that starts the choice again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "groups/test/GroupScreensTest.h"
#include "media/WhisperComposerSupport.h"
#include "Utils/KRToolBarBackButton.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "service/AccessRules.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"
#include "unions/KRUnionsSetup.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix {
namespace union_groups_manage_e2e_test {

using nlohmann::json;
using Screen = UnionGroupsManageViewController;
using Ids = std::vector<std::string>;

// The account signed in on the device. It owns the union, while a second account, the leader, owns
// the three member groups, so the tests act on groups the signed-in user did not create.
constexpr const char* kOwner = "13800000281";
constexpr const char* kOwnerUid = "20281";
constexpr const char* kLeaderUid = "20282";
// The list path is used to hold the reply back and to swap in a failure; the delete path is held
// too and is also used to read back the request that was sent.
constexpr const char* kListPath = "/group/group_union/list";
constexpr const char* kDeletePath = "/group/group_union/delete";

// Each test starts with one union of three groups and its owner signed in. The callbacks given to
// the screen write into the members at the bottom of the class, so a test acts on the screen and
// then reads there what the caller was told, how often, and how deep the navigation stack was at
// that moment.
class UnionGroupsManageTest : public test::GroupScreensTest {
 protected:
  // Names a base class further up, so a SetUp defined in between would not run by itself; what the
  // group screens need on top has to be called here, as showSignedIn is below.
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("unionmanage", {{kOwner, "pass-o", kOwnerUid, "阿明"}, {"13800000282", "pass-l", kLeaderUid, "老李"}},
                      [this](service::ServiceStore& store) {
                        // The union has to be created first, because its id goes into the props of
                        // the groups that follow.
                        union_ = store.createGroup(kOwnerUid, {{"name", "京郊联盟"}, {"cat1", 2}, {"cat2", 1}});
                        // Membership is a parentId inside props, which is itself a JSON string and
                        // therefore dumped. The creation order fixes the indexes used throughout:
                        // 0 is 登山群, 1 is 骑行群, 2 is 徒步群. The select-all test also relies on the
                        // service listing them in this order.
                        for (const char* name : {"登山群", "骑行群", "徒步群"})
                          gids_.push_back(store.createGroup(
                              kLeaderUid, {{"name", name}, {"cat1", 2}, {"intra", std::string(name) + "的介绍"},
                                           {"props", json{{"parentId", union_}}.dump()}}));
                      });
    // A fatal assertion inside a helper ends just that helper, so the failure has to be checked
    // before going on to sign in.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kOwner, "pass-o", kOwnerUid));
    // Puts the real screen behind the factory. Without it the cast in open() would not find an
    // UnionGroupsManageViewController.
    installUnionsScreens();
  }

  // All three callbacks are set whatever the mode, so a screen that calls the wrong one is caught
  // by its counter instead of passing unnoticed.
  KRScreenFactories::UnionGroupsManageArgs argsFor(int mode) {
    KRScreenFactories::UnionGroupsManageArgs args;
    args.mode = mode;
    args.unionId = union_;
    args.sendToGroups = [this](const Ids& ids) { sentMessage(ids); };
    args.sendPicToGroups = [this](const Ids& ids) {
      picIds_ = ids;
      ++picCalls_;
      // The depth is taken inside the callback because the order matters: reading it after the tap
      // could not tell a pop that came before the call from one that came after.
      stackAtCall_ = nav_->viewControllers().size();
    };
    args.deletedGroups = [this](const std::vector<std::shared_ptr<KRGroupInfo>>& removed) {
      // Ids are appended, not replaced, so a second removal callback would show up as extra ids as
      // well as a higher count. A group without an id becomes "?" and fails the comparison.
      for (const auto& g : removed) removedIds_.push_back(g->groupId().value_or("?"));
      ++deleteCalls_;
    };
    return args;
  }
  void sentMessage(const Ids& ids) {
    msgIds_ = ids;
    ++msgCalls_;
    stackAtCall_ = nav_->viewControllers().size();
  }
  // Gives null if the screen is not the real one or its list does not arrive, so callers assert on
  // the result. It waits for exactly three groups; a test that expects another number, or holds
  // the list back, has to push the screen itself.
  std::shared_ptr<Screen> open(KRScreenFactories::UnionGroupsManageArgs args) {
    auto screen = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, args));
    EXPECT_TRUE(screen) << "the real screen is registered";
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    listed(screen, 3);
    if (HasFatalFailure()) return nullptr;
    return screen;
  }
  // Waits for the service's list, `count` groups long.
  void listed(const std::shared_ptr<Screen>& screen, size_t count) {
    // Both conditions are needed. A stored list can already have the right length while the
    // request is still running, and the indicator stops only when that request is over.
    ASSERT_TRUE(waitTicking([&] { return screen->unionGroups.size() == count && !screen->loadingIndicator->isAnimating(); }));
    driver_.settle();
  }
  // Finds the row by its visible name and climbs from the label to the enclosing cell. An empty
  // result means the mark is hidden or has no image; "no row" means the name was not found inside
  // a cell.
  std::string markOf(const std::shared_ptr<Screen>& screen, const std::string& name) {
    auto label = driver_.findIn(screen->tableView, name);
    for (auto v = label; v; v = v->superview()) {
      if (auto cell = std::dynamic_pointer_cast<NewGroupCell>(v)) {
        auto image = cell->chooseImageView->image();
        return cell->chooseImageView->isHidden() || !image ? "" : image->name();
      }
    }
    return "no row";
  }
  static Ids idsOf(const std::vector<std::shared_ptr<KRGroupInfo>>& groups) {
    Ids ids;
    for (const auto& g : groups) ids.push_back(g->groupId().value_or("?"));
    return ids;
  }

  // Filled by the seeding callback in SetUp, since the store hands out the ids at run time.
  std::string union_;
  Ids gids_;  // 登山群, 骑行群, 徒步群
  Ids msgIds_, picIds_, removedIds_;
  int msgCalls_ = 0, picCalls_ = 0, deleteCalls_ = 0;
  size_t stackAtCall_ = 0;
};

TEST_F(UnionGroupsManageTest, RemovingTwoGroupsAsksNothingTellsTheManagerOnceAndTheServiceDropsThem) {
  auto screen = open(argsFor(Screen::kManageMode));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), Screen::kManageTitle);
  EXPECT_TRUE(screen->toolBarRightBtn->isHidden()) << "nothing to select all in the manager";
  EXPECT_FALSE(screen->sendToUnionSwitch);
  EXPECT_FALSE(screen->manageButton->isEnabled());
  EXPECT_EQ(screen->tableView->rowHeight(), Screen::kRowHeight);

  // Tapped against the list order, third row and then first, so the expected ids 2, 0 can only
  // come from the order of choosing.
  ASSERT_TRUE(driver_.tap("徒步群"));
  ASSERT_TRUE(driver_.tap("登山群"));
  driver_.settle();
  EXPECT_EQ(idsOf(screen->selectedGroups), (Ids{gids_[2], gids_[0]}));
  EXPECT_EQ(markOf(screen, "徒步群"), Screen::kChosenMark);
  EXPECT_EQ(markOf(screen, "骑行群"), Screen::kUnchosenMark);
  EXPECT_TRUE(screen->manageButton->isEnabled());
  uitest::keepScreenshot(driver_, "union-groups-manage-chosen");

  // Forgets the requests made while opening, so that the request read back further down belongs to
  // this removal.
  host_->api().clearRequests();
  // Held at the service until the busy HUD was read.
  host_->api().stall("POST", kDeletePath);
  ASSERT_TRUE(driver_.tap(screen->manageButton));
  auto hud = ui::ProgressHUD::HUDForView(screen->view());
  ASSERT_TRUE(hud) << "no confirmation first: the removal is under way";
  EXPECT_EQ(hud->labelText(), "");
  // The busy text lists the names in the order chosen, separated by a space.
  EXPECT_EQ(hud->detailsLabelText(), "徒步群 登山群");
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return deleteCalls_ > 0; }));
  driver_.settle();
  // One request carries both groups, joined by a comma in the order chosen: the id of 徒步群, then
  // that of 登山群.
  EXPECT_EQ(host_->api().lastRequest(kDeletePath)->param("gids"), gids_[2] + "," + gids_[0]);
  EXPECT_EQ(host_->api().lastRequest(kDeletePath)->param("uid"), kOwnerUid);
  EXPECT_EQ(deleteCalls_, 1);
  EXPECT_EQ(removedIds_, (Ids{gids_[2], gids_[0]}));
  EXPECT_EQ(idsOf(screen->unionGroups), (Ids{gids_[1]}));
  EXPECT_TRUE(screen->selectedGroups.empty());
  EXPECT_FALSE(screen->manageButton->isEnabled());
  EXPECT_TRUE(driver_.isShowing(Screen::kDone));
  EXPECT_FALSE(driver_.isShowing("徒步群"));
  EXPECT_EQ(nav_->topViewController(), screen) << "the manager stays open";

  // Opened again, the service lists only the group left.
  auto again = std::dynamic_pointer_cast<Screen>(
      KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, argsFor(Screen::kManageMode)));
  ASSERT_TRUE(again);
  nav_->pushViewController(again, false);
  // open() would wait for three groups here, and two have just left the union.
  ASSERT_NO_FATAL_FAILURE(listed(again, 1));
  EXPECT_EQ(idsOf(again->unionGroups), (Ids{gids_[1]}));

  ASSERT_TRUE(driver_.tap(again->backButton));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), screen) << "the back button pops";
}

TEST_F(UnionGroupsManageTest, ARefusedRemovalKeepsTheListAndTheChoice) {
  auto screen = open(argsFor(Screen::kManageMode));
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver_.tap("骑行群"));
  ASSERT_TRUE(driver_.tap("徒步群"));
  driver_.settle();
  // One of them left the union meanwhile: the service takes neither.
  auto& store = host_->store();
  // Empty props drop the parentId, so this group no longer belongs to the union while the screen
  // still lists it as chosen.
  ASSERT_TRUE(store.updateGroup(gids_[2], {{"props", json::object().dump()}}));
  host_->api().stall("POST", kDeletePath);
  ASSERT_TRUE(driver_.tap(screen->manageButton));
  auto busy = ui::ProgressHUD::HUDForView(screen->view());
  ASSERT_TRUE(busy);
  host_->api().release();
  // The pointer to the busy HUD is kept so that its removal can be awaited and the HUD found next
  // can be told apart from it.
  ASSERT_TRUE(waitTicking([&] { return busy->superview() == nullptr; }));
  auto warning = ui::ProgressHUD::HUDForView(screen->view());
  ASSERT_TRUE(warning) << "the error shows";
  EXPECT_NE(warning, busy);
  EXPECT_FALSE(warning->labelText().empty() && warning->detailsLabelText().empty());
  uitest::keepScreenshot(driver_, "union-groups-manage-refused");
  EXPECT_EQ(deleteCalls_, 0);
  EXPECT_FALSE(driver_.isShowing(Screen::kDone));
  EXPECT_EQ(idsOf(screen->selectedGroups), (Ids{gids_[1], gids_[2]}));
  EXPECT_EQ(screen->unionGroups.size(), 3u);
  EXPECT_TRUE(screen->manageButton->isEnabled()) << "the user can try again";
  EXPECT_EQ(markOf(screen, "骑行群"), Screen::kChosenMark);
  // 骑行群 was still a valid member, so finding it in the union shows that one bad id makes the
  // service refuse the whole request, not just that id.
  EXPECT_EQ(service::unionParentOf(*store.group(gids_[1])), union_) << "nothing left the union";

  // Back in the union, the same choice goes through on the next try.
  ASSERT_TRUE(store.updateGroup(gids_[2], {{"props", json{{"parentId", union_}}.dump()}}));
  env_.advance(3);
  driver_.settle();
  ASSERT_TRUE(driver_.tap(screen->manageButton));
  ASSERT_TRUE(waitTicking([&] { return deleteCalls_ == 1; }));
  // Both ids appear once: the refused try added nothing, and the kept choice was sent again in the
  // same order.
  EXPECT_EQ(removedIds_, (Ids{gids_[1], gids_[2]}));
}

// The pushed picking modes: the screen pops itself and the caller hears at once.
TEST_F(UnionGroupsManageTest, PushedPickersHandOverTheIdsInTheOrderChosenAsThePopBegins) {
  // Expected ids are written as text because the real ones are known only at run time. {"1", "0",
  // "U"} becomes the id of 骑行群, that of 登山群, and then the union's, which comes last although its
  // switch is turned on before the rows are tapped.
  struct Case {
    int mode;
    bool switchOn;  // turned on by the user where it shows
    Ids expected;   // indexes into gids_, "U" for the union
    bool picture;
  } cases[] = {
      {Screen::kMessageMode, false, {"1", "0"}, false},
      {Screen::kAllotMode, false, {"1", "0"}, false},
      {Screen::kAllotMode, true, {"1", "0", "U"}, false},
      {Screen::kPictureMode, false, {"1", "0"}, true},
      {5, false, {"1", "0"}, false},  // an unknown mode picks as mode 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.switchOn ? " with the union" : ""));
    // The cases share one fixture, so results of the previous round must be cleared or the
    // expected count of 1 would fail from the second case on.
    msgIds_.clear();
    picIds_.clear();
    msgCalls_ = picCalls_ = 0;
    // Depth before the chooser is pushed. With a stack of 1, the push makes it 2, and the callback
    // must already see 1 again.
    const size_t below = nav_->viewControllers().size();
    auto screen = open(argsFor(c.mode));
    ASSERT_TRUE(screen);
    // Mode 5 shows that the factory replaces an unknown value before the screen uses it; the other
    // modes arrive unchanged.
    EXPECT_EQ(screen->comesType, c.mode == 5 ? Screen::kMessageMode : c.mode);
    EXPECT_EQ(screen->title(), Screen::kPickTitle);
    EXPECT_FALSE(screen->toolBarRightBtn->isHidden());
    EXPECT_FALSE(screen->sendToSelectUnionGroupsBtn->isEnabled());
    EXPECT_EQ(screen->sendToSelectUnionGroupsBtn->currentTitle(), Screen::kSendTitle);
    // The union switch shows only where the union can be a target, and starts off.
    EXPECT_EQ(bool(screen->sendToUnionSwitch), c.mode == Screen::kAllotMode);
    EXPECT_EQ(screen->tableView->tableHeaderView() != nullptr, c.mode == Screen::kAllotMode);
    if (screen->sendToUnionSwitch) {
      EXPECT_FALSE(screen->sendToUnionSwitch->isOn());
      if (c.switchOn) ASSERT_TRUE(driver_.tap(screen->sendToUnionSwitch));
      EXPECT_EQ(screen->sendToUnionSwitch->isOn(), c.switchOn);
      if (c.switchOn) uitest::keepScreenshot(driver_, "union-groups-allot-switch");
    }
    // Second row first, then the first row, so list order and chosen order differ.
    ASSERT_TRUE(driver_.tap("骑行群"));
    ASSERT_TRUE(driver_.tap("登山群"));
    driver_.settle();
    EXPECT_TRUE(screen->sendToSelectUnionGroupsBtn->isEnabled());
    ASSERT_TRUE(driver_.tap(screen->sendToSelectUnionGroupsBtn));
    Ids expected;
    for (const auto& e : c.expected) expected.push_back(e == "U" ? union_ : gids_[size_t(std::stoi(e))]);
    // Checked without settling after the tap: the callback has to run within the tap itself, not
    // once the pop has finished.
    EXPECT_EQ(c.picture ? picIds_ : msgIds_, expected);
    EXPECT_EQ(c.picture ? picCalls_ : msgCalls_, 1);
    EXPECT_EQ(c.picture ? msgCalls_ : picCalls_, 0) << "the other callback stays quiet";
    EXPECT_EQ(stackAtCall_, below) << "called once the pop has begun";
    driver_.settle();
    EXPECT_EQ(nav_->viewControllers().size(), below);
  }
}

TEST_F(UnionGroupsManageTest, SelectAllChoosesInListOrderAndOneTapUndoesIt) {
  auto screen = open(argsFor(Screen::kMessageMode));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->toolBarRightBtn->currentTitle(), Screen::kSelectAll);
  ASSERT_TRUE(driver_.tap(screen->toolBarRightBtn));
  driver_.settle();
  // Select all takes the list order, which equals the creation order kept in gids_.
  EXPECT_EQ(idsOf(screen->selectedGroups), gids_);
  EXPECT_EQ(screen->toolBarRightBtn->currentTitle(), Screen::kDeselectAll);
  EXPECT_TRUE(screen->sendToSelectUnionGroupsBtn->isEnabled());
  for (const char* name : {"登山群", "骑行群", "徒步群"}) EXPECT_EQ(markOf(screen, name), Screen::kChosenMark) << name;

  ASSERT_TRUE(driver_.tap("骑行群"));
  driver_.settle();
  EXPECT_EQ(screen->toolBarRightBtn->currentTitle(), Screen::kSelectAll);
  // Unchoosing the middle group leaves 0 and 2 in their order. Tapping it again appends it, giving
  // 0, 2, 1: the title depends on whether all groups are chosen, not on their order or on the
  // button having been used.
  EXPECT_EQ(idsOf(screen->selectedGroups), (Ids{gids_[0], gids_[2]}));
  ASSERT_TRUE(driver_.tap("骑行群"));
  driver_.settle();
  EXPECT_EQ(screen->toolBarRightBtn->currentTitle(), Screen::kDeselectAll) << "every group chosen again, by hand";

  ASSERT_TRUE(driver_.tap(screen->toolBarRightBtn));
  driver_.settle();
  EXPECT_TRUE(screen->selectedGroups.empty());
  EXPECT_EQ(screen->toolBarRightBtn->currentTitle(), Screen::kSelectAll);
  EXPECT_FALSE(screen->sendToSelectUnionGroupsBtn->isEnabled());
  EXPECT_EQ(markOf(screen, "登山群"), Screen::kUnchosenMark);

  // Nothing chosen: the alert, and the screen stays.
  screen->sendToUnionGroupsAction(nullptr);
  driver_.settle();
  // The action was called directly because the button is disabled while nothing is chosen, so a
  // tap could not reach this branch.
  EXPECT_TRUE(driver_.isShowing(Screen::kNothingChosen));
  EXPECT_EQ(msgCalls_, 0);
  EXPECT_EQ(nav_->topViewController(), screen);
  ASSERT_TRUE(driver_.tapAlertButton("确定"));

  ASSERT_TRUE(driver_.tap(screen->toolBarRightBtn));
  ASSERT_TRUE(driver_.tap(screen->sendToSelectUnionGroupsBtn));
  EXPECT_EQ(msgIds_, gids_);
}

// The whisper composers present the chooser without a navigation stack.
TEST_F(UnionGroupsManageTest, TheWhisperChooserIsGoneBeforeItHandsOverTheIds) {
  // A plain controller stands in for a composer; it is on the stack but the chooser it presents is
  // not.
  auto host = std::make_shared<ui::ViewController>();
  nav_->pushViewController(host, false);
  driver_.settle();
  auto unionInfo = std::make_shared<KRGroupInfo>();
  // Carries the id of the seeded union, which is how the chooser comes to list the same three
  // groups.
  unionInfo->setGroupInfoByDic({{"gid", union_}, {"name", "京郊联盟"}, {"cat1", 2}, {"cat2", 1}});
  Ids handed;
  int calls = 0;
  bool goneFirst = false;
  whisper::presentUnionGroupChooser(*host, unionInfo, [&](const Ids& ids) {
    handed = ids;
    ++calls;
    // Looked at inside the callback, since after settling the chooser would be gone in either
    // order.
    goneFirst = nav_->presentedViewController() == nullptr;
  });
  driver_.settle();
  // The stack around the host presents it, over the whole screen.
  auto screen = std::dynamic_pointer_cast<Screen>(nav_->presentedViewController());
  ASSERT_TRUE(screen) << "the real chooser, not a placeholder";
  ASSERT_NO_FATAL_FAILURE(listed(screen, 3));
  EXPECT_EQ(screen->comesType, Screen::kWhisperMode);
  // The very object that was passed in, compared by pointer.
  EXPECT_EQ(screen->unionGroupInfo, unionInfo);
  EXPECT_FALSE(screen->navigationController());
  EXPECT_FALSE(screen->sendToUnionSwitch);

  // No alert and no group page without a stack.
  screen->sendToUnionGroupsAction(nullptr);
  driver_.settle();
  // The same call with nothing chosen raises an alert in the pushed modes; here it must do nothing
  // and leave the chooser open.
  EXPECT_FALSE(driver_.isShowing(Screen::kNothingChosen));
  EXPECT_EQ(calls, 0);
  auto avatar = std::dynamic_pointer_cast<NewGroupCell>(screen->tableView->visibleCells().front());
  ASSERT_TRUE(avatar);
  ASSERT_TRUE(driver_.tap(avatar->groupAvatarBtn));
  driver_.settle();
  EXPECT_EQ(nav_->presentedViewController(), screen);

  ASSERT_TRUE(driver_.tap("徒步群"));
  ASSERT_TRUE(driver_.tap("骑行群"));
  driver_.settle();
  uitest::keepScreenshot(driver_, "union-groups-whisper-presented");
  ASSERT_TRUE(driver_.tap(screen->sendToSelectUnionGroupsBtn));
  driver_.settle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(goneFirst);
  EXPECT_EQ(handed, (Ids{gids_[2], gids_[1]}));
  EXPECT_FALSE(nav_->presentedViewController());

  // Its back button dismisses it.
  whisper::presentUnionGroupChooser(*host, unionInfo, [&](const Ids&) { ++calls; });
  driver_.settle();
  auto second = std::dynamic_pointer_cast<Screen>(nav_->presentedViewController());
  ASSERT_TRUE(second);
  ASSERT_NO_FATAL_FAILURE(listed(second, 3));
  ASSERT_TRUE(driver_.tap(second->backButton));
  driver_.settle();
  EXPECT_FALSE(nav_->presentedViewController());
  // The second chooser counts into the same variable, so a count still at 1 proves that going back
  // hands over nothing.
  EXPECT_EQ(calls, 1);
}

TEST_F(UnionGroupsManageTest, AvatarsOpenTheGroupPageInPushedModes) {
  auto screen = open(argsFor(Screen::kManageMode));
  ASSERT_TRUE(screen);
  auto cell = std::dynamic_pointer_cast<NewGroupCell>(screen->tableView->visibleCells().front());
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->containerView->frame().x(), Screen::kContainerX);
  EXPECT_FALSE(cell->chooseImageView->isHidden());
  ASSERT_TRUE(driver_.tap(cell->groupAvatarBtn));
  driver_.settle();
  auto top = nav_->topViewController();
  ASSERT_NE(top, screen);
  // Compared by class name, so the test does not depend on the type of the group page.
  EXPECT_EQ(top->className(), "GroupHomePageViewController");
  EXPECT_TRUE(top->hidesBottomBarWhenPushed());
  EXPECT_TRUE(screen->selectedGroups.empty()) << "the avatar opens, it does not choose";
}

TEST_F(UnionGroupsManageTest, AFreshListReplacesTheStoredOneAndStartsTheChoiceAgain) {
  // A first opening leaves the list stored.
  auto first = open(argsFor(Screen::kMessageMode));
  ASSERT_TRUE(first);
  // Popped so that the next screen starts anew and takes its first rows from what this one left
  // stored.
  nav_->popViewController(false);
  driver_.settle();

  auto& api = host_->api();
  // Held before the screen is made; otherwise the fresh list could arrive before the stored one is
  // looked at.
  api.stall("GET", kListPath);
  auto screen = std::dynamic_pointer_cast<Screen>(
      KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, argsFor(Screen::kMessageMode)));
  ASSERT_TRUE(screen);
  nav_->pushViewController(screen, false);
  // listed() cannot be used here, because it waits for the indicator to stop and the held request
  // keeps it running.
  ASSERT_TRUE(waitTicking([&] { return screen->unionGroups.size() == 3; }));
  driver_.settle();
  EXPECT_TRUE(screen->loadingIndicator->isAnimating()) << "the fresh list is still on its way";
  EXPECT_TRUE(screen->toolBarRightBtn->isHidden());
  ASSERT_TRUE(driver_.tap("徒步群"));
  ASSERT_TRUE(driver_.tap("登山群"));
  driver_.settle();
  ASSERT_TRUE(screen->sendToSelectUnionGroupsBtn->isEnabled());

  // Meanwhile the union took another group.
  host_->store().createGroup(kLeaderUid, {{"name", "露营群"}, {"cat1", 2}, {"props", json{{"parentId", union_}}.dump()}});
  api.release();
  // The extra group takes the count from 3 to 4, which tells the fresh list from the stored one.
  ASSERT_NO_FATAL_FAILURE(listed(screen, 4));
  // The choice is dropped even though both chosen groups are still in the new list.
  EXPECT_TRUE(screen->selectedGroups.empty());
  EXPECT_FALSE(screen->sendToSelectUnionGroupsBtn->isEnabled());
  EXPECT_FALSE(screen->toolBarRightBtn->isHidden());
  EXPECT_EQ(markOf(screen, "徒步群"), Screen::kUnchosenMark);
  EXPECT_TRUE(driver_.isShowing("露营群"));

  // A failed fresh list keeps the stored list and the choice.
  nav_->popViewController(false);
  driver_.settle();
  api.stall("GET", kListPath);
  auto third = std::dynamic_pointer_cast<Screen>(
      KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, argsFor(Screen::kMessageMode)));
  ASSERT_TRUE(third);
  nav_->pushViewController(third, false);
  // Four rows while the request is held: the fresh list of the previous screen has replaced the
  // stored one.
  ASSERT_TRUE(waitTicking([&] { return third->unionGroups.size() == 4; }));
  driver_.settle();
  ASSERT_TRUE(driver_.tap("露营群"));
  // Set while the request is still held, so that the failure is in place when the service lets it
  // go.
  api.setReply("GET", kListPath, service::ApiServer::failure("busy", "20001"));
  api.release();
  // The number of groups does not change on a failure, so the indicator is the sign that the
  // request has ended.
  ASSERT_TRUE(waitTicking([&] { return !third->loadingIndicator->isAnimating(); }));
  driver_.settle();
  EXPECT_EQ(third->unionGroups.size(), 4u);
  EXPECT_EQ(third->selectedGroups.size(), 1u);
  EXPECT_TRUE(third->sendToSelectUnionGroupsBtn->isEnabled());
  EXPECT_FALSE(third->toolBarRightBtn->isHidden()) << "shown again after a failure too";
}

}  // namespace union_groups_manage_e2e_test
}  // namespace parlix
