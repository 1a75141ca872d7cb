// The group profile editor on a signed-in client against the local service,
// used as an owner uses it: every part changed and stored by one "完成",
// a refused save that keeps what was typed, an editor left while its warning
// shows, and the rules of the screen.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/test/RecordingScreen.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "groups/edit/GroupHomePageEditViewController.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/test/GroupScreensTest.h"
#include "media/HNAssetPickerController.h"
#include "platform/base/Json.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "service/FeedStore.h"
#include "service/MediaRoutes.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace group_home_page_edit_e2e_test {

using nlohmann::json;
using Editor = GroupHomePageEditViewController;
using Places = test::RecordingScreen<KRScreenFactories::LocationSelectArgs>;

constexpr const char* kAccountA = "13800000061";
constexpr const char* kUidA = "20061";
constexpr const char* kAccountB = "13800000062";
constexpr const char* kUidB = "20062";

class GroupEditEndToEndTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    sys::PhotoLibrary::purgeSharedInstance();
    MsgManagerServiceTest::SetUp();
    startWithAccounts("groupedit", {{kAccountA, "pass-a", kUidA, "阿明"}, {kAccountB, "pass-b", kUidB, "小林"}},
                      [this](service::ServiceStore& store) {
                        service::FeedStore pictures(store);
                        oldPicture_ = pictures.addPicture(
                            ui::Image::withColor(ui::Color::rgb255(200, 80, 60), {240, 180})->pngData(), kUidB);
                        json plugins = json::array({{{"display_type", "normal"},
                                                     {"display_postion", 1},
                                                     {"name", "路书"},
                                                     {"display_content",
                                                      {{"text", "路书"}, {"href", "parlix://user/20061"}}}}});
                        own_ = store.createGroup(
                            kUidB, {{"name", "徒步"},
                                    {"cat1", 2},
                                    {"intra", "老路线"},
                                    {"props", json{{"plugins", plugins}, {"album", {oldPicture_}}}.dump()}});
                        store.addMember(own_, kUidA);
                        shared_ = store.createGroup(kUidA, {{"name", "夜跑"}, {"cat1", 2}, {"intra", "周三"}});
                        store.addMember(shared_, kUidB);
                        store.setRole(shared_, kUidB, service::ServiceStore::kRoleAdmin);
                      });
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccountB, "pass-b", kUidB));
    // The place picker stands in for whichever screen picks places.
    Places::registerFor(KRScreenFactories::kLocationSelect);
  }
  void TearDown() override {
    GroupScreensTest::TearDown();
    sys::PhotoLibrary::purgeSharedInstance();
  }

  // The editor as the settings open it, over the root, once the service's
  // record has arrived.
  std::shared_ptr<Editor> open(const std::string& gid, const std::string& name, bool fromChatSet = false) {
    auto editor = push(gid, fromChatSet);
    if (!editor) return nullptr;
    if (!waitTicking([&] { return editor->groupInfo()->name() == name && editor->groupInfo()->role() > 0; }))
      ADD_FAILURE() << "not loaded: " << name;
    driver_.settle();
    return editor;
  }
  // The editor pushed over the root, its record still on its way.
  std::shared_ptr<Editor> push(const std::string& gid, bool fromChatSet = false) {
    KRScreenFactories::GroupArgs args;
    args.bFromChatSet = fromChatSet;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId(gid);
    args.didFinish = [this] { ++finished_; };
    auto editor = std::dynamic_pointer_cast<Editor>(KRScreenFactories::make(KRScreenFactories::kGroupEdit, args));
    EXPECT_TRUE(editor) << "the real editor is registered";
    if (!editor) return nullptr;
    nav_->pushViewController(editor, false);
    driver_.settle();
    return editor;
  }
  // A finger on the row showing `text`: the row's background takes it.
  void tapRow(const std::string& text) {
    auto label = driver_.find(text);
    ASSERT_TRUE(label) << text;
    driver_.tapAt(uitest::UIDriver::screenCenterOf(*label));
    driver_.settle();
  }
  // Types `text` into the input screen a row opened and confirms it.
  void typeInto(const std::string& row, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(tapRow(row));
    auto input = std::dynamic_pointer_cast<KRInputViewController>(nav_->topViewController());
    ASSERT_TRUE(input) << row;
    input->inputTextView->setText(text);
    input->confirmAction(nullptr);
    driver_.settle();
  }
  // Picks library pictures `rows` on the picker the last sheet opened.
  void pickFromLibrary(std::initializer_list<int> rows) {
    ASSERT_TRUE(driver_.tapActionSheetButton(Editor::kFromLibrary));
    driver_.settle();
    auto picker = std::dynamic_pointer_cast<HNAssetPickerController>(nav_->presentedViewController());
    ASSERT_TRUE(picker);
    for (int row : rows) picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), {0, row});
    ASSERT_TRUE(driver_.tap(HNAssetPickerController::kSendTitle));
    ASSERT_TRUE(waitTicking([&] { return !nav_->presentedViewController(); }));
    driver_.settle();
  }
  json storedProps(const std::string& gid) {
    auto group = host_->store().group(gid);
    return group ? base::json::parse(base::json::stringForKey(group->info, "props")).value_or(json()) : json();
  }
  std::string stored(const std::string& gid, const std::string& key) {
    auto group = host_->store().group(gid);
    return group ? base::json::stringForKey(group->info, key) : std::string();
  }

  std::string own_, shared_, oldPicture_;
  int finished_ = 0;
  uitest::UIDriver driver_{env_};
};

TEST_F(GroupEditEndToEndTest, TheOwnerChangesEverythingAndOneFinishStoresItAll) {
  for (uint32_t colour : {0x3366ccu, 0x33aa55u, 0xdd9922u})
    ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
        ui::Image::withColor(ui::Color::hex(colour), {320, 240})->jpegData(0.9)));
  auto editor = open(own_, "徒步");
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->setGroupCoverView->isHidden()) << "the owner changes the cover";
  ASSERT_EQ(editor->albumCells.size(), 2u) << "the old picture and the add cell";

  ASSERT_NO_FATAL_FAILURE(typeInto("群名称", "登山"));
  ASSERT_NO_FATAL_FAILURE(typeInto("老路线", "新路线，周六出发"));
  ASSERT_NO_FATAL_FAILURE(tapRow(std::string(Editor::kNoPlace)));
  auto places = std::dynamic_pointer_cast<Places>(nav_->topViewController());
  ASSERT_TRUE(places) << nav_->topViewController()->className();
  EXPECT_EQ(places->args.sourceCome, 1);
  EXPECT_EQ(places->args.comingSourceInfo, editor->groupInfo()) << "the picker names the group it asks about";
  places->args.didSelect(116.19, 39.99, "香山", "香山公园", "poi-1");
  nav_->popToViewController(editor, false);
  driver_.settle();

  ASSERT_TRUE(driver_.tap(editor->setGroupCoverView));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(Editor::kCoverSheet));
  ASSERT_NO_FATAL_FAILURE(pickFromLibrary({0}));
  EXPECT_TRUE(editor->coverPending);

  ASSERT_TRUE(driver_.tap(editor->albumCells.back()));
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(Editor::kAlbumSheet));
  ASSERT_NO_FATAL_FAILURE(pickFromLibrary({1, 2}));
  ASSERT_TRUE(waitTicking([&] { return editor->groupAlbumImages.size() == 3; }));
  EXPECT_EQ(editor->groupAlbumImages.front(), oldPicture_);
  EXPECT_EQ(stored(own_, "name"), "徒步") << "nothing is saved before 完成";
  EXPECT_TRUE(driver_.isShowing("登山"));
  EXPECT_TRUE(driver_.isShowing("香山"));
  tickFor(2.4);
  uitest::keepScreenshot(driver_, "group-edit-owner-changed");

  ASSERT_TRUE(driver_.tap(Editor::kFinish));
  ASSERT_TRUE(waitTicking([&] { return finished_ == 1; }));
  EXPECT_EQ(stored(own_, "name"), "登山");
  EXPECT_EQ(stored(own_, "intra"), "新路线，周六出发");
  auto group = host_->store().group(own_);
  ASSERT_TRUE(group);
  EXPECT_EQ(base::json::stringForKey(base::json::dictForKey(group->info, "geo"), "address"), "香山");
  EXPECT_FALSE(stored(own_, "avatar").empty()) << "the cover is stored";
  json props = storedProps(own_);
  EXPECT_EQ(props["album"], json(editor->groupAlbumImages));
  ASSERT_TRUE(props["plugins"].is_array()) << props.dump();
  EXPECT_FALSE(editor->coverPending) << "a stored cover is not sent again";
  ASSERT_TRUE(waitTicking([&] { return nav_->topViewController() != editor; }));

  // The group's page shows what was saved, its plug-ins still there.
  KRScreenFactories::GroupHomeArgs home;
  home.groupInfo = std::make_shared<KRGroupInfo>();
  home.groupInfo->setGroupId(own_);
  auto page = std::dynamic_pointer_cast<GroupHomePageViewController>(KRScreenFactories::make(KRScreenFactories::kGroupHome, home));
  ASSERT_TRUE(page);
  nav_->pushViewController(page, false);
  ASSERT_TRUE(waitTicking([&] { return page->groupInfo()->name() == "登山"; }));
  driver_.settle();
  EXPECT_EQ(page->groupInfo()->intra(), "新路线，周六出发");
  EXPECT_TRUE(page->groupInfo()->avatarUrl()) << "the stored cover";
  EXPECT_TRUE(driver_.isShowing("路书"));
  EXPECT_EQ(page->groupAlbumImages.size(), 3u);
}

TEST_F(GroupEditEndToEndTest, ARefusedSaveKeepsWhatWasTypedForTheNextFinish) {
  auto editor = open(shared_, "夜跑");
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->setGroupCoverView->isHidden()) << "an administrator of a group has no cover button";
  ASSERT_NO_FATAL_FAILURE(typeInto("群名称", "夜骑"));
  host_->store().setRole(shared_, kUidB, service::ServiceStore::kRoleMember);
  ASSERT_TRUE(driver_.tap(Editor::kFinish));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("更新群组信息失败 没有管理权限"); }));
  driver_.settle();
  uitest::keepScreenshot(driver_, "group-edit-refused");
  ASSERT_TRUE(driver_.tapAlertButton(Editor::kConfirm));
  EXPECT_EQ(editor->groupInfo()->name(), "夜骑");
  EXPECT_TRUE(driver_.isShowing("夜骑"));
  EXPECT_EQ(nav_->topViewController(), editor);
  EXPECT_EQ(finished_, 0);

  host_->store().setRole(shared_, kUidB, service::ServiceStore::kRoleAdmin);
  ASSERT_TRUE(driver_.tap(Editor::kFinish));
  ASSERT_TRUE(waitTicking([&] { return finished_ == 1; }));
  EXPECT_EQ(stored(shared_, "name"), "夜骑");
}

// Of a batch, the stored picture enters the album; the refused one is sent
// again once, and when it is refused again the error stands: no third try.
TEST_F(GroupEditEndToEndTest, AlbumUploadsRetryARefusalOnceAndKeepOnlyStoredPictures) {
  for (uint32_t colour : {0x3366ccu, 0x33aa55u})
    ASSERT_TRUE(sys::PhotoLibrary::shared().saveImageData(
        ui::Image::withColor(ui::Color::hex(colour), {320, 240})->jpegData(0.9)));
  auto editor = open(own_, "徒步");
  ASSERT_TRUE(editor);
  service::setPictureUploadRefusalsForTesting(*host_->context(), {true, false, true});
  ASSERT_TRUE(driver_.tap(editor->albumCells.back()));
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(pickFromLibrary({0, 1}));
  ASSERT_TRUE(waitTicking([&] { return editor->groupAlbumImages.size() == 2; }));
  // Long enough for a second retry to have been answered.
  tickFor(4);
  ASSERT_EQ(editor->groupAlbumImages.size(), 2u) << "the twice refused picture never enters";
  EXPECT_EQ(editor->groupAlbumImages.front(), oldPicture_);
  EXPECT_FALSE(editor->groupAlbumImages.back().empty());
  EXPECT_TRUE(editor->canUpdateAlbum);
  service::setPictureUploadRefusalsForTesting(*host_->context(), {});
}

TEST_F(GroupEditEndToEndTest, BackWithChangesAsksAndNothingChangedLeavesAtOnce) {
  // Opened from the settings over the chat: leaving after 完成 goes back past both.
  auto chat = std::make_shared<ui::ViewController>();
  nav_->pushViewController(chat, false);
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  auto editor = open(own_, "徒步", true);
  ASSERT_TRUE(editor);
  ASSERT_TRUE(driver_.tap(Editor::kFinish));
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), chat) << "nothing changed: no request, two screens back";
  EXPECT_EQ(finished_, 0);
  nav_->popToRootViewController(false);
  driver_.settle();

  editor = open(own_, "徒步");
  ASSERT_TRUE(editor);
  // The input screen refuses these itself; the editor refuses them too when told.
  editor->editTag = 0;
  editor->inputViewControllerWithText("");
  EXPECT_TRUE(driver_.isShowing("群名称不能为空！"));
  editor->inputViewControllerWithText(" \n ");
  EXPECT_TRUE(driver_.isShowing("群名称不能都为空格！"));
  EXPECT_EQ(editor->groupInfo()->name(), "徒步");
  ASSERT_NO_FATAL_FAILURE(typeInto("群名称", "徒步"));
  EXPECT_FALSE(editor->hasChanges()) << "the same name again is no change";
  ASSERT_NO_FATAL_FAILURE(typeInto("群名称", "远足"));
  editor->backAction(nullptr);
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(Editor::kUnsaved));
  ASSERT_TRUE(driver_.tapAlertButton(Editor::kCancel));
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), editor);
  EXPECT_EQ(stored(own_, "name"), "徒步");
}

TEST_F(GroupEditEndToEndTest, AnEditorLeftWhileItsWarningShowsIsFreedAtOnce) {
  ASSERT_TRUE(waitTicking([&] { return KRGroupsManager::shareInstance().getGroupInfoByGid(own_) != nullptr; }));
  const std::string chatId = KRCommonUtils::GroupChatIdFromGroupId(own_);
  manager_->createConversationWithUserId(chatId, std::string("徒步"));
  struct Case {
    const char* name;
    bool dissolved;  // otherwise the service is gone
    const char* shown;
  };
  for (const Case& c : {Case{"dissolved", true, "该群组已被群主解散"}, Case{"offline", false, "请检查网络连接是否正常"}}) {
    SCOPED_TRACE(c.name);
    if (c.dissolved)
      host_->store().deleteGroup(own_);
    else
      stopService();
    auto editor = push(own_);
    ASSERT_TRUE(editor);
    // A dissolved group goes with the answer, not when the warning ends:
    // gone by the time the warning shows.
    const auto removed = [&] {
      return !manager_->getConversationByUserId(chatId) && !KRGroupsManager::shareInstance().getGroupInfoByGid(own_);
    };
    EXPECT_TRUE(waitTicking([&] { return driver_.isShowing(c.shown); }));
    if (c.dissolved) EXPECT_TRUE(removed());
    std::weak_ptr<Editor> weak = editor;
    editor.reset();
    nav_->popToRootViewController(false);
    driver_.settle();
    EXPECT_TRUE(weak.expired()) << "an editor left is freed at once";
    // The warning's time runs out after the editor has gone.
    tickFor(4);
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
  }
}

// ---- Rules ----

KRGroupInfo& record(int role, int cat2) {
  static KRGroupInfo group;
  group.setRole(role);
  group.cat2 = cat2;
  return group;
}

TEST(GroupEditRules, CoverButtonAndAddCellByRoleAndKind) {
  struct Case {
    int role;
    int cat2;
    bool cover;
    bool manager;
  };
  for (const Case& c : {Case{4, 0, true, true}, Case{3, 0, false, true}, Case{1, 0, false, false},
                        Case{4, 1, true, true}, Case{3, 1, true, true}, Case{2, 1, false, false}}) {
    SCOPED_TRACE(testing::Message() << "role " << c.role << " cat2 " << c.cat2);
    EXPECT_EQ(Editor::mayChangeCover(record(c.role, c.cat2)), c.cover);
    EXPECT_EQ(Editor::isManager(record(c.role, c.cat2)), c.manager);
  }
  struct Cells {
    size_t pictures;
    bool manager;
    size_t cells;
  };
  for (const Cells& c : {Cells{0, true, 1}, Cells{0, false, 0}, Cells{7, true, 8}, Cells{8, true, 8},
                         Cells{9, true, 8}, Cells{3, false, 3}}) {
    EXPECT_EQ(Editor::albumCellCount(c.pictures, c.manager), c.cells) << c.pictures << " " << c.manager;
  }
}

TEST(GroupEditRules, SavePlanSendsTheAlbumAfterTheBasicInformation) {
  struct Case {
    bool text, place, cover, album;
    Editor::SavePlan plan;
  };
  using P = Editor::SavePlan;
  const Case cases[] = {
      {true, false, false, false, P{true, false, false, false, false}},
      {false, true, false, false, P{true, true, false, false, false}},
      {false, false, true, false, P{false, false, true, false, false}},
      {false, false, false, true, P{false, false, false, true, false}},
      {true, false, false, true, P{true, false, false, false, true}},
      {true, true, true, true, P{true, true, true, false, true}},
      {false, false, true, true, P{false, false, true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << c.place << c.cover << c.album);
    EXPECT_EQ(Editor::savePlan(c.text, c.place, c.cover, c.album), c.plan);
  }
}

TEST(GroupEditRules, FromTheSettingsASaveReturnsTwoScreensBackOrToTheRoot) {
  EXPECT_EQ(Editor::returnIndex(5), 2u);
  EXPECT_EQ(Editor::returnIndex(3), 0u);
  EXPECT_EQ(Editor::returnIndex(2), 0u) << "a short stack goes to its root, not outside it";
  EXPECT_EQ(Editor::returnIndex(1), 0u);
}

}  // namespace group_home_page_edit_e2e_test
}  // namespace parlix
