/*
 * Edits a group's name, description, place, cover and album on a private copy of its record and
 * sends the changes in up to three requests. viewDidLoad makes the copy, builds the views and asks
 * for the current record; the editors, the place screen and the pickers then change the copy and
 * set flags. finishEditAction turns these into a SavePlan, and each part that succeeds calls
 * partFinished, which leaves the page only when no part is running and hasChanges finds nothing
 * left. Engine replies hold the page weakly, so a late one does not keep it alive.
 */
#include "groups/edit/GroupHomePageEditViewController.h"

#include <algorithm>
#include <utility>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "groups/GroupPlaces.h"
#include "groups/home/GroupHomePageViewController.h"
#include "media/KRPhotoPickers.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace group_home_page_edit_view_controller {

using Home = GroupHomePageViewController;
using Picture = std::shared_ptr<const ui::Image>;

constexpr double kCoverHeight = 180;
// Four cells and three gaps take 4 * 70 + 3 * 6 = 298 points, which with the left margin of 11 in
// refreshHeader ends at 309.
constexpr double kAlbumCell = 70;
constexpr double kAlbumGap = 6;
constexpr double kRowHeight = 50;

// A leading space in the text is the slot for the word: " x" with "群" becomes "群x". A text that
// does not start with a space comes back unchanged, and spaces further on stay as they are.
std::string withWord(std::string_view text, std::string_view word) {
  std::string out(text);
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, word);
  return out;
}

// Fills the first %@ only and does not scan the inserted value, so a %@ inside a service message
// stays as plain text. A format without the mark is returned unchanged.
std::string format1(std::string_view format, const std::string& value) {
  std::string out(format);
  if (size_t at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace group_home_page_edit_view_controller

std::shared_ptr<GroupHomePageEditViewController> GroupHomePageEditViewController::make() {
  return std::shared_ptr<GroupHomePageEditViewController>(new GroupHomePageEditViewController());
}

// Holds the opener's own record until viewDidLoad swaps it for a copy, so this belongs before the
// view loads. A later call would let typing change the opener's record and leave gnameTemp and
// gintroTemp describing the earlier group.
void GroupHomePageEditViewController::setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) {
  groupInfo_ = std::move(groupInfo);
}

// ---- Rules ----

bool GroupHomePageEditViewController::isOwner(const KRGroupInfo& group) {
  return group.role() == KRGroupInfo::kRoleOwner;
}

bool GroupHomePageEditViewController::isManager(const KRGroupInfo& group) { return group_home_page_edit_view_controller::Home::isTeamManager(group); }

// In a union group a manager may change the cover, elsewhere only the owner may. refreshHeader
// hides the button by this rule, and setGroupImageAction checks it again on the tap.
bool GroupHomePageEditViewController::mayChangeCover(const KRGroupInfo& group) {
  return group_home_page_edit_view_controller::Home::isUnionGroup(group) ? isManager(group) : isOwner(group);
}

// A manager gets one extra cell for adding while there is room. If kAlbumMax were 8, 3 pictures
// would give 4 cells to a manager and 3 to others, and 8 pictures would give 8 to both.
size_t GroupHomePageEditViewController::albumCellCount(size_t pictures, bool manager) {
  const size_t shown = std::min(pictures, kAlbumMax);
  return manager && shown < kAlbumMax ? shown + 1 : shown;
}

// Chooses the requests of one save. A changed text together with a changed album sets basic and
// albumAfterBasic, so the album goes out only after the basic answer; a changed album alone sets
// album and goes out at once. The two album fields are never both set. The cover depends on
// neither and may run beside them.
GroupHomePageEditViewController::SavePlan GroupHomePageEditViewController::savePlan(bool textChanged,
                                                                                    bool placeChanged,
                                                                                    bool coverPending,
                                                                                    bool albumChanged) {
  SavePlan plan;
  plan.basic = textChanged || placeChanged;
  plan.withPlace = placeChanged;
  plan.cover = coverPending;
  // The basic information would overwrite props sent beside it.
  plan.album = albumChanged && !plan.basic;
  plan.albumAfterBasic = albumChanged && plan.basic;
  return plan;
}

// Index of the screen two below the top: a stack of 5 gives 2, which pops the top two screens.
// With fewer than three screens the root is the target.
size_t GroupHomePageEditViewController::returnIndex(size_t stackCount) {
  return stackCount >= 3 ? stackCount - 3 : 0;
}

// Texts are compared with the last stored ones in gnameTemp and gintroTemp, a missing text
// counting as empty, while place, cover and album are tracked by flags. So typing a name and then
// typing the old one back is no change, but an album edit remains one until the album is saved.
bool GroupHomePageEditViewController::hasChanges() const {
  if (!groupInfo_) return false;
  return groupInfo_->name().value_or("") != gnameTemp.value_or("") ||
         groupInfo_->intra().value_or("") != gintroTemp.value_or("") || canUpdateAddress || coverPending ||
         canUpdateAlbum;
}

std::string GroupHomePageEditViewController::word() const {
  return groupInfo_ && group_home_page_edit_view_controller::Home::isUnionGroup(*groupInfo_) ? "盟" : "群";
}

// Uses the whole view when there is no table yet, so a tip does not depend on buildViews having
// run.
void GroupHomePageEditViewController::showTip(std::string_view text) {
  utils::KRUIUtils::showCommonTip(text, tableView ? std::static_pointer_cast<ui::View>(tableView) : view());
}

// ---- Opening ----

void GroupHomePageEditViewController::viewDidLoad() {
  // No request is running yet, so all three parts count as finished. finishEditAction refuses to
  // start a save in any other state.
  basicFinished = coverFinished = albumFinished = true;
  canUpdateAlbum = false;
  isAGroupAlbumImageUpdate = false;
  if (groupInfo_) {
    // The baseline that hasChanges compares the copy with. It moves on when a save is stored or
    // when reloadMainPage brings a newer text that was not edited here.
    gnameTemp = groupInfo_->name().value_or("");
    gintroTemp = groupInfo_->intra().value_or("");
    groupAlbumImages = groupInfo_->albumPictureIds();
    // Typing edits this copy only; the opener's record changes on a save.
    auto copy = std::make_shared<KRGroupInfo>();
    copy->setGroupInfoByDic(groupInfo_->contectDic());
    // The dictionary may come without the id or the role, and the page needs both: the id for its
    // requests, the role for the owner and manager rules.
    if (!copy->groupId()) copy->setGroupId(groupInfo_->groupId());
    if (copy->role() == 0 && groupInfo_->role() != 0) copy->setRole(groupInfo_->role());
    groupInfo_ = copy;
  }
  KRSuperViewController::viewDidLoad();
  setTitle(group_home_page_edit_view_controller::withWord(kTitle, word()));
  buildViews();
  // The views have to exist before this, since the answer redraws them. The two calls below show
  // the copied record meanwhile, so the page has content while the request runs and also if it
  // fails.
  reloadMainPage();
  refreshHeader();
  tableView->reloadData();
}

void GroupHomePageEditViewController::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kFinish), action(&GroupHomePageEditViewController::finishEditAction));
}

void GroupHomePageEditViewController::buildViews() {
  auto root = view();
  const ui::Rect bounds = root->bounds();
  // The table starts below the title bar, or at the very top when there is none.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, bounds.width(), bounds.height() - top),
                                              ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // The page owns the table, so the table gets only weak pointers back to it.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<GroupHomePageEditViewController>()));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<GroupHomePageEditViewController>()));
  tableView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  // Index 0 puts the table beneath whatever the view already holds, so it cannot cover those
  // views.
  root->insertSubview(tableView, 0);

  headView = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), group_home_page_edit_view_controller::kCoverHeight));
  bkImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, bounds.width(), group_home_page_edit_view_controller::kCoverHeight));
  bkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  bkImageView->setClipsToBounds(true);
  headView->addSubview(bkImageView);
  setGroupCoverView = std::make_shared<ui::Button>(ui::Rect(bounds.width() - 118, group_home_page_edit_view_controller::kCoverHeight - 40, 108, 30));
  setGroupCoverView->setTitle(std::string(kChangeCover));
  setGroupCoverView->setFont(ui::Font::systemFont(13));
  setGroupCoverView->setTitleColor(ui::Color::whiteColor());
  setGroupCoverView->setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.45));
  setGroupCoverView->layer().cornerRadius = 4;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  setGroupCoverView->addTarget(
      self(),
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->setGroupImageAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  headView->addSubview(setGroupCoverView);
  // Starts with no height. refreshHeader sizes it and headView once the number of album cells is
  // known, and only then hands headView to the table.
  groupImagesView = std::make_shared<ui::View>(ui::Rect(0, group_home_page_edit_view_controller::kCoverHeight, bounds.width(), 0));
  groupImagesView->setBackgroundColor(ui::Color::whiteColor());
  headView->addSubview(groupImagesView);
}

// Asks the service for the current record and merges it with what was edited on the page. Without
// an engine or a group id nothing is sent. A failed reply leaves the copy and its edits alone.
void GroupHomePageEditViewController::reloadMainPage() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  const std::string gid = *groupInfo_->groupId();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!isGoodReply(reply)) {
          // A reply without a message gets the fixed text, whereas a message that is present but
          // empty ends the handling with no warning.
          const std::string text = KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("请检查网络连接是否正常");
          if (text.empty()) return;
          const std::string code = KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("");
          // A dissolved group goes with the answer; the warning lives in the
          // page's view, so it holds the page weakly and only closes a page still there.
          if (code == kCodeDissolved) self->removeDissolvedGroup();
          utils::KRUIUtils::showErrorMsgWithErrCode(code, text, self->view(), [weak, code] {
            auto page = weak.lock();
            if (page && code == kCodeDissolved) page->leaveWithoutSave();
          });
          return;
        }
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(base::json::dictForKey(base::json::dictForKey(*reply, "result"), "groupinfo"));
        if (!group->groupId()) group->setGroupId(self->groupInfo_->groupId());
        // What was typed here stays until it is saved or left; an untouched
        // text follows the service, so a stale opener's record counts as no change.
        const auto& edited = *self->groupInfo_;
        // Two records come from one answer: group stays as the service sent it and goes to
        // KRGroupsManager, while fresh takes on the unsaved edits and becomes the page's copy.
        // With a single record, unsaved text would reach the manager.
        auto fresh = std::make_shared<KRGroupInfo>();
        fresh->setGroupInfoByDic(group->contectDic());
        if (!fresh->groupId()) fresh->setGroupId(group->groupId());
        // Say the page opened with "A" and the service now has "B". If the name was not touched,
        // it and gnameTemp both become "B" and there is no change. If "C" was typed, the name
        // stays "C" and gnameTemp stays "A", so the change still waits for a save.
        if (edited.name().value_or("") != self->gnameTemp.value_or(""))
          fresh->setName(edited.name());
        else
          self->gnameTemp = fresh->name().value_or("");
        if (edited.intra().value_or("") != self->gintroTemp.value_or(""))
          fresh->setIntra(edited.intra());
        else
          self->gintroTemp = fresh->intra().value_or("");
        // The place has no stored baseline to compare with, so the flag decides. The four fields
        // move together because sendBasic sends them together; mixing old and new would pair an
        // address with the wrong coordinates.
        if (self->canUpdateAddress) {
          fresh->setAddress(edited.address);
          fresh->setLatitude(edited.latitude);
          fresh->setLongitude(edited.longitude);
          fresh->setAddressPoiid(edited.addressPoiid);
        }
        // edited refers to the record groupInfo_ held until now, and this assignment may free it,
        // so edited must not be read below this line.
        self->groupInfo_ = fresh;
        // An album with unsaved edits is kept; otherwise the picture ids follow the service.
        if (!self->canUpdateAlbum) self->groupAlbumImages = group->albumPictureIds();
        self->refreshHeader();
        if (self->tableView) self->tableView->reloadData();
        KRGroupsManager::shareInstance().updateGroupInfo(group);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupGetMainPageWithGroupId(gid, tag, error); },
      "group main page");
}

// Clears the group out of local data in two places. The conversation is found by a chat id made
// from the group id, the group by the group id itself.
void GroupHomePageEditViewController::removeDissolvedGroup() {
  const std::string gid = groupInfo_ ? groupInfo_->groupId().value_or("") : "";
  KRMsgManager::shareInstance().removeConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(gid));
  KRGroupsManager::shareInstance().removeGroupWithGroupId(gid);
}

// ---- Header ----

void GroupHomePageEditViewController::refreshHeader() {
  // Callers need not check whether the views exist: a call made before buildViews returns here.
  if (!isViewLoaded() || !groupInfo_ || !headView) return;
  const auto& g = *groupInfo_;
  const double width = view()->bounds().width();
  setGroupCoverView->setHidden(!mayChangeCover(g));
  // A cover picked here wins over the stored one. The cancel stops a download of the stored cover
  // that is still running, which could otherwise replace the picked picture when it arrived.
  if (tmpBkImage) {
    KRImageLoader::shared().cancel(*bkImageView);
    bkImageView->setImage(tmpBkImage);
  } else if (auto cover = g.avatarUrl()) {
    KRImageLoader::shared().setImage(bkImageView, *cover, ui::Image::named(kLargePlaceholder));
  } else {
    KRImageLoader::shared().cancel(*bkImageView);
    bkImageView->setImage(ui::Image::named(isOwner(g) ? kLargePlaceholder : kOtherCover));
  }
  // The cells are rebuilt each time, because every tap handler carries the index its cell was made
  // with and the list may have changed since.
  for (const auto& cell : albumCells) cell->removeFromSuperview();
  albumCells.clear();
  const bool manager = isManager(g);
  const size_t n = albumCellCount(groupAlbumImages.size(), manager);
  // Four cells to a row, rounded up: 5 cells give (5 + 3) / 4 = 2 rows and a grid of 2 * 76 - 6 =
  // 146 points. No cells give no rows and a height of 0.
  const size_t rows = (n + 3) / 4;
  const double gridHeight = rows == 0 ? 0 : double(rows) * (group_home_page_edit_view_controller::kAlbumCell + group_home_page_edit_view_controller::kAlbumGap) - group_home_page_edit_view_controller::kAlbumGap;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  for (size_t i = 0; i < n; ++i) {
    // i % 4 is the column and i / 4 the row, so cell 5 lands at x = 11 + 76 = 87 and y = 8 + 76 =
    // 84.
    auto cell = std::make_shared<ui::ImageView>(ui::Rect(11 + double(i % 4) * (group_home_page_edit_view_controller::kAlbumCell + group_home_page_edit_view_controller::kAlbumGap),
                                                         8 + double(i / 4) * (group_home_page_edit_view_controller::kAlbumCell + group_home_page_edit_view_controller::kAlbumGap), group_home_page_edit_view_controller::kAlbumCell,
                                                         group_home_page_edit_view_controller::kAlbumCell));
    cell->layer().cornerRadius = 3;
    cell->setClipsToBounds(true);
    cell->setContentMode(ui::ContentMode::ScaleAspectFill);
    // A cell past the last picture is the one for adding, which albumCellCount grants to managers
    // only.
    if (i < groupAlbumImages.size()) {
      cell->setImage(ui::Image::named(kSmallPlaceholder));
      if (auto url = KRCommonUtils::getPicUrlWithPicId(groupAlbumImages[i], 200))
        KRImageLoader::shared().setImage(cell, *url, ui::Image::named(kSmallPlaceholder));
    } else {
      cell->setImage(ui::Image::named(kAddPicture));
    }
    cell->setUserInteractionEnabled(true);
    cell->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, i](ui::GestureRecognizer& tap) {
      if (tap.state() != ui::GestureRecognizerState::Recognized) return;
      if (auto self = weak.lock()) self->albumCellTapped(i);
    }));
    groupImagesView->addSubview(cell);
    albumCells.push_back(cell);
  }
  // The 16 is 8 points above the grid and 8 below; an empty album takes no room at all. With 5
  // cells the height is 146 + 16 = 162, which makes headView 180 + 162 = 342 high.
  groupImagesView->setFrame(ui::Rect(0, group_home_page_edit_view_controller::kCoverHeight, width, gridHeight + (rows ? 16 : 0)));
  headView->setFrame(ui::Rect(0, 0, width, groupImagesView->frame().maxY()));
  // Set again after the frame has its new height, so that the rows are laid out below the resized
  // header.
  tableView->setTableHeaderView(headView);
}

// ---- Rows ----

int GroupHomePageEditViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

// The rows are known by number: 0 is the name, 1 the description, 2 the place. The height, cell
// and selection methods rely on the same order, so a new row means changing all of them.
int GroupHomePageEditViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return groupInfo_ ? 3 : 0; }

double GroupHomePageEditViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  if (!groupInfo_ || indexPath.row != 1) return group_home_page_edit_view_controller::kRowHeight;
  // A long description wraps and the row grows with it.
  auto probe = std::make_shared<ui::Label>(ui::Rect(0, 0, 200, 20));
  probe->setFont(ui::Font::systemFont(14));
  probe->setNumberOfLines(0);
  probe->setText(groupInfo_->intra().value_or(""));
  // The width of 200 is also the label's width in tableViewCellForRowAtIndexPath; change both
  // together or the measured height no longer fits. A text 18 points high gives 48, so the minimum
  // of 50 wins, while one 60 high gives a row of 90, in which the label gets 70.
  return std::max(group_home_page_edit_view_controller::kRowHeight, probe->sizeThatFits({200, 1000}).height + 30);
}

ui::TableViewCellPtr GroupHomePageEditViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& indexPath) {
  auto cell = ChatSettingCell::loadFromInterface();
  if (!groupInfo_) return cell;
  const auto& g = *groupInfo_;
  std::string title;
  std::string value;
  if (indexPath.row == 0) {
    title = group_home_page_edit_view_controller::Home::isUnionGroup(g) ? "盟名称" : "群名称";
    value = g.name().value_or("");
  } else if (indexPath.row == 1) {
    title = std::string(kIntroRow);
    value = g.intra().value_or("");
  } else {
    title = std::string(kPlaceRow);
    value = group_home_page_edit_view_controller::Home::placeText(g);
    if (value.empty()) value = std::string(kNoPlace);
  }
  const double height = tableViewHeightForRowAtIndexPath(table, indexPath);
  cell->setCellType(indexPath.row, ui::Rect(0, 0, table.bounds().width(), height));
  cell->resetBg(indexPath.row);
  cell->settingLabel->setText(title);
  cell->cellRightLabel->setHidden(false);
  cell->cellRightLabel->setText(value);
  cell->cellRightLabel->setTextAlignment(ui::TextAlignment::Left);
  cell->cellRightLabel->setNumberOfLines(0);
  cell->cellRightLabel->setFrame(ui::Rect(100, 10, 200, height - 20));
  // A tap anywhere on the row does what selecting it does.
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  const int row = indexPath.row;
  if (cell->SettingBg) {
    cell->SettingBg->addTarget(
        self(),
        [weak, row](ui::Control&, const ui::ControlEventInfo&) {
          auto s = weak.lock();
          if (s && s->tableView) s->tableViewDidSelectRowAtIndexPath(*s->tableView, ui::IndexPath(0, row));
        },
        ui::ControlEvent::TouchUpInside);
  }
  return cell;
}

void GroupHomePageEditViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row == 0) editGroupName();
  if (indexPath.row == 1) editGroupDes();
  if (indexPath.row == 2) selectGeoAction();
}

// ---- Name, description, place ----

void GroupHomePageEditViewController::editGroupName() { openTextEditor(0); }

void GroupHomePageEditViewController::editGroupDes() { openTextEditor(1); }

// One editor serves both texts. It hands back only the text, so editTag keeps which one was
// opened: 0 for the name, 1 for the description.
void GroupHomePageEditViewController::openTextEditor(int tag) {
  editTag = tag;
  auto nav = navigationController();
  if (!nav || !groupInfo_) return;
  const bool name = tag == 0;
  auto editor = std::make_shared<KRInputViewController>();
  // The aliasing constructor points at the page's delegate part while sharing the page's existing
  // ownership count. A shared_ptr made from this alone would start a second count and free the
  // page twice.
  editor->delegate = std::shared_ptr<KRInputViewControllerDelegate>(sharedAs<GroupHomePageEditViewController>(), this);
  editor->oldText = (name ? groupInfo_->name() : groupInfo_->intra()).value_or("");
  // The configuration counts a Chinese character as two.
  if (auto limits = KRCommonUtils::getLimitDict()) {
    const auto entry = base::json::dictForKey(*limits, name ? "group_name" : "group_intra");
    // The halving is whole-number division, so a limit of 21 becomes 10. Without a configuration
    // the editor keeps its own limits.
    editor->minTextLength = base::json::int64ForKey(entry, "min") / 2;
    editor->maxTextLength = base::json::int64ForKey(entry, "max") / 2;
  }
  editor->setTitleText(group_home_page_edit_view_controller::Home::getNewSettingText(name ? kNameTitle : kIntroTitle, "群组", group_home_page_edit_view_controller::Home::isUnionGroup(*groupInfo_)));
  nav->pushViewController(editor, true);
}

// Takes the editor's text into the page's copy; nothing is sent before the save. An empty
// description is accepted, but a name must have something left after trimming.
void GroupHomePageEditViewController::inputViewControllerWithText(const std::string& text) {
  if (!groupInfo_) return;
  if (editTag == 1) {
    if (text == groupInfo_->intra().value_or("")) return;
    groupInfo_->setIntra(text);
  } else {
    // An empty text is kept out of this comparison, so that it reaches the tip below even when the
    // current name is empty too.
    if (!text.empty() && text == groupInfo_->name().value_or("")) return;
    if (text.empty()) {
      showTip(group_home_page_edit_view_controller::withWord(kEmptyName, word()));
      return;
    }
    if (base::text::trim(text).empty()) {
      showTip(group_home_page_edit_view_controller::withWord(kBlankName, word()));
      return;
    }
    // The name is kept as typed; the trimmed form served only for the check.
    groupInfo_->setName(text);
  }
  if (tableView) tableView->reloadData();
}

void GroupHomePageEditViewController::selectGeoAction() {
  auto nav = navigationController();
  if (!nav || !groupInfo_) return;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  auto screen = groupPlaceScreen(groupInfo_, [weak](double lon, double lat, const std::optional<std::string>& address,
                                                    const std::optional<std::string>& title,
                                                    const std::optional<std::string>& poiid) {
    if (auto self = weak.lock()) self->locationSelectWithLong(lon, lat, address, title, poiid);
  });
  if (screen) nav->pushViewController(screen, true);
}

void GroupHomePageEditViewController::locationSelectWithLong(double lon, double lat,
                                                             const std::optional<std::string>& address,
                                                             const std::optional<std::string>&,
                                                             const std::optional<std::string>& addressPoiid) {
  // applyPickedPlace works on the page's copy, and a false result leaves the flag alone. Once set,
  // the flag makes the place count as changed, protects it from a late main page answer and stays
  // until sendBasic succeeds.
  if (!groupInfo_ || !applyPickedPlace(*groupInfo_, lon, lat, address, addressPoiid)) return;
  canUpdateAddress = true;
  if (tableView) tableView->reloadData();
}

// ---- Pictures ----

void GroupHomePageEditViewController::setGroupImageAction(ui::Control*) {
  if (!groupInfo_ || !mayChangeCover(*groupInfo_)) return;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  auto sheet = KRActionSheet::make(std::string(kCoverSheet), [weak](int index) {
    auto self = weak.lock();
    // The index follows the order in which the buttons are added below: 0 is the camera, 1 the
    // library, 2 cancel.
    if (!self || index > 1) return;
    // An album picker that was closed without a pick leaves this mark set. Cleared here, it cannot
    // send the new cover into the album.
    self->isGroupAlbumImageUpdate = false;
    self->openPicker(index == 0, 1);
  });
  sheet->addButtonWithTitle(std::string(kTakePhoto));
  sheet->addButtonWithTitle(std::string(kFromLibrary));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancel)));
  sheet->showInWindow();
}

// Only a manager's tap does anything. A cell with a picture opens the sheet for that picture, the
// cell after the last one the sheet for adding. The picture is remembered by id rather than by
// index, so it is still the same one if the list changes while the sheet is open.
void GroupHomePageEditViewController::albumCellTapped(size_t index) {
  if (!groupInfo_ || !isManager(*groupInfo_)) return;
  if (index < groupAlbumImages.size()) {
    deletePicId = groupAlbumImages[index];
    openAlbumSheet(true);
  } else if (index < albumCellCount(groupAlbumImages.size(), true)) {
    openAlbumSheet(false);
  }
}

// For an existing picture the buttons are 0 delete, 1 camera, 2 library and 3 cancel. For adding
// there is no delete, so the camera is 0 and the library 1. The index checks depend on the order
// in which the buttons are added.
void GroupHomePageEditViewController::openAlbumSheet(bool existing) {
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  auto pick = [weak](bool camera) {
    auto self = weak.lock();
    if (!self) return;
    self->isGroupAlbumImageUpdate = true;
    // A replacement needs exactly one picture, an addition may fill the free places: with 5
    // pictures and a kAlbumMax of 8 that is 3. The sizes are turned into int so that an overfull
    // album gives a negative number, which opens no picker, instead of a huge unsigned one.
    const int room = self->isAGroupAlbumImageUpdate ? 1 : int(kAlbumMax) - int(self->groupAlbumImages.size());
    if (room > 0) self->openPicker(camera, room);
  };
  std::shared_ptr<KRActionSheet> sheet;
  if (existing) {
    sheet = KRActionSheet::make(std::string(kAlbumSheet), [weak, pick](int index) {
      auto self = weak.lock();
      if (!self) return;
      if (index == 3) {
        self->deletePicId.clear();
        return;
      }
      // Marks the next pick as a replacement for deletePicId. albumPicturesPicked reads the mark
      // once the picker has answered.
      self->isAGroupAlbumImageUpdate = true;
      if (index == 0) {
        self->deleteAlbumPicture();
      } else {
        pick(index == 1);
      }
    });
    sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(std::string(kDelete)));
  } else {
    // Clears the mark of an earlier replacement or deletion, which would make this pick replace a
    // picture instead of adding one.
    isAGroupAlbumImageUpdate = false;
    sheet = KRActionSheet::make(std::string(kAlbumSheet), [pick](int index) {
      if (index < 2) pick(index == 0);
    });
  }
  sheet->addButtonWithTitle(std::string(kTakePhoto));
  sheet->addButtonWithTitle(std::string(kFromLibrary));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancel)));
  sheet->showInWindow();
}

void GroupHomePageEditViewController::openPicker(bool camera, int maxPictures) {
  auto nav = navigationController();
  if (!nav) return;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  if (camera) {
    presentCameraPicker(nav, [weak](const ui::ImagePtr& photo) {
      if (auto s = weak.lock()) s->imagePicked(photo, true);
    });
    return;
  }
  presentLibraryPicker(nav, maxPictures, [weak](const std::vector<ui::ImagePtr>& images) {
    auto s = weak.lock();
    if (!s) return;
    if (!s->isGroupAlbumImageUpdate) {
      // The cover sheet asks for at most one picture, so the first one is the whole pick.
      s->imagePicked(images.front(), false);
      return;
    }
    s->isGroupAlbumImageUpdate = false;
    s->albumPicturesPicked(std::vector<group_home_page_edit_view_controller::Picture>(images.begin(), images.end()));
  });
}

// Camera photos for either use arrive here, and library pictures only for the cover, so
// isGroupAlbumImageUpdate decides where the picture goes. A cover is just held and shown, and is
// uploaded by the save. An album picture is uploaded at once, and only its id waits for the save.
void GroupHomePageEditViewController::imagePicked(const group_home_page_edit_view_controller::Picture& picture, bool fromCamera) {
  if (!picture) return;
  if (isGroupAlbumImageUpdate) {
    isGroupAlbumImageUpdate = false;
    albumPicturesPicked({picture});
  } else {
    tmpBkImage = picture;
    coverPending = true;
    refreshHeader();
  }
  // Only a camera photo is kept in the phone's album (when the user's setting says so).
  if (fromCamera) KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, picture->jpegData(kJpegQuality));
}

// Changes the local list only; the service learns of it when sendAlbum sends the remaining ids.
// std::erase removes every entry equal to the id, so one listed twice disappears completely.
void GroupHomePageEditViewController::deleteAlbumPicture() {
  if (deletePicId.empty()) return;
  std::erase(groupAlbumImages, deletePicId);
  canUpdateAlbum = true;
  refreshHeader();
}

void GroupHomePageEditViewController::albumPicturesPicked(const std::vector<group_home_page_edit_view_controller::Picture>& pictures) {
  if (pictures.empty()) return;
  if (isAGroupAlbumImageUpdate) {
    // A replacement takes the place of one picture.
    if (pictures.size() != 1) return;
    uploadAlbumBatch(pictures, true, kAlbumUploadRetries);
    return;
  }
  uploadAlbumBatch(pictures, false, kAlbumUploadRetries);
}

// An error shown on the navigation controller's view is not tied to this page's own view. Without
// a navigation controller the page's view has to do.
std::shared_ptr<ui::View> GroupHomePageEditViewController::progressView() {
  if (auto nav = navigationController()) return nav->view();
  return view();
}

// Sends one request per picture and acts once, when the last answer is in. Ids are stored by the
// picture's position, so the album gets them in the order picked, whatever order the answers take.
// With three pictures the first two answers are only recorded and counted; the third updates the
// album.
void GroupHomePageEditViewController::uploadAlbumBatch(std::vector<group_home_page_edit_view_controller::Picture> pictures, bool replace, int retriesLeft) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || pictures.empty()) return;
  hud_ = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud_->setMode(ui::ProgressHUDMode::Text);
  hud_->setLabelText(std::string(kUploading));
  // One Batch is shared by the handlers of a round and goes away with the last of them. A retry
  // makes a new one, so its counts start from zero.
  struct Batch {
    std::vector<std::optional<std::string>> ids;
    size_t answered = 0;
    bool refused = false;  // a failure reply from the service
    bool failed = false;   // any failure, a missing reply included
  };
  auto batch = std::make_shared<Batch>();
  // The number of slots is the number of answers to wait for, and a slot still empty at the end
  // marks a picture that was not stored.
  batch->ids.resize(pictures.size());
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const base::Data jpeg = pictures[i]->jpegData(kJpegQuality);
    sendEngineRequest(
        *engine,
        [weak, batch, i, pictures, replace, retriesLeft](const KREngineReply& reply) {
          const std::string id =
              isGoodReply(reply)
                  ? base::json::stringForKey(base::json::dictForKey(*reply, "result"), "pic_id")
                  : std::string();
          // A good reply without a pic_id gives an empty string and counts as refused, like an
          // error reply. Only a missing reply sets failed without refused.
          if (!id.empty()) {
            batch->ids[i] = id;
          } else {
            batch->failed = true;
            if (reply) batch->refused = true;
          }
          if (++batch->answered < batch->ids.size()) return;
          auto self = weak.lock();
          if (!self) return;
          if (batch->failed) {
            if (self->hud_) self->hud_->hide(true);
            // Pictures that were stored still enter the album; a refused
            // remainder is sent again once, then the error stands.
            std::vector<group_home_page_edit_view_controller::Picture> again;
            // Collects the pictures whose slot is empty. If picture 1 of 0, 1 and 2 failed, only
            // that one goes into again, while the ids of 0 and 2 can enter the album below.
            for (size_t k = 0; k < batch->ids.size(); ++k)
              if (!batch->ids[k]) again.push_back(pictures[k]);
            bool changed = false;
            // A replacement comes as a batch of one picture, so when it fails there is no stored
            // id to use.
            if (!replace) {
              for (const auto& stored : batch->ids) {
                if (stored && self->groupAlbumImages.size() < kAlbumMax) {
                  self->groupAlbumImages.push_back(*stored);
                  changed = true;
                }
              }
            }
            if (changed) {
              self->canUpdateAlbum = true;
              self->refreshHeader();
            }
            // Each round passes on one retry fewer, so the repetition ends, and a refusal with
            // none left shows the error. The repeated round also carries the pictures whose reply
            // was missing. A batch with missing replies as its only failures is neither repeated
            // nor reported here.
            if (batch->refused && retriesLeft > 0) {
              self->uploadAlbumBatch(again, replace, retriesLeft - 1);
            } else if (batch->refused) {
              utils::KRUIUtils::showErrorMsgWithJsonRet(std::nullopt, self->view(), nullptr);
            }
            return;
          }
          if (replace) {
            // The picture to replace is looked up only now, since the list may have changed during
            // the upload. If its id is gone, the album stays as it is.
            auto at = std::find(self->groupAlbumImages.begin(), self->groupAlbumImages.end(), self->deletePicId);
            if (at != self->groupAlbumImages.end()) {
              *at = *batch->ids.front();
              self->canUpdateAlbum = true;
            }
          } else {
            // The limit is checked for each id, because the album may have grown after the picker
            // was opened, for instance through a main page answer.
            for (const auto& stored : batch->ids)
              if (self->groupAlbumImages.size() < kAlbumMax) self->groupAlbumImages.push_back(*stored);
            self->canUpdateAlbum = true;
          }
          if (self->hud_) {
            self->hud_->setLabelText(std::string(kUploaded));
            self->hud_->hide(true, 1);
          }
          self->refreshHeader();
        },
        [&](int32_t tag, base::Error* error) { return engine->updateFeedPicWithGroupId(std::nullopt, jpeg, tag, error); },
        "album picture");
  }
}

// ---- Saving ----

void GroupHomePageEditViewController::finishEditAction(ui::Control*) {
  // saving_ is set when a save is complete and the page is about to leave, so a tap during that
  // last delay does nothing.
  if (!groupInfo_ || saving_) return;
  // One save at a time: its parts finish it.
  if (!basicFinished || !coverFinished || !albumFinished) return;
  if (!hasChanges()) {
    leaveAfterSave();
    return;
  }
  // hasChanges tells only that something differs. The plan needs the texts apart from the flags,
  // so they are compared again here.
  const bool textChanged = groupInfo_->name().value_or("") != gnameTemp.value_or("") ||
                           groupInfo_->intra().value_or("") != gintroTemp.value_or("");
  const SavePlan plan = savePlan(textChanged, canUpdateAddress, coverPending, canUpdateAlbum);
  hud_ = utils::KRUIUtils::showProcessHud(kSaving, tableView ? std::static_pointer_cast<ui::View>(tableView) : view());
  // The parts do not wait for one another here: basic and cover may both be on their way at once.
  // Each one clears its own finished flag before its request goes out. An album held back by the
  // plan is started from the basic answer instead.
  if (plan.basic) sendBasic(plan.withPlace, plan.albumAfterBasic);
  if (plan.cover) sendCover();
  if (plan.album) sendAlbum();
}

// Sends the name and the description together even if only one changed, a missing one as an empty
// text. The answer then becomes the new baseline, and the album follows if asked for.
void GroupHomePageEditViewController::sendBasic(bool withPlace, bool thenAlbum) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  basicFinished = false;
  const auto& g = *groupInfo_;
  const std::string gid = g.groupId().value_or("");
  const std::optional<std::string> name = g.name().value_or("");
  const std::optional<std::string> intra = g.intra().value_or("");
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  sendEngineRequest(
      *engine,
      [weak, thenAlbum](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!isGoodReply(reply)) {
          // A failed part counts as finished too, otherwise finishEditAction would refuse every
          // further try. The edits and flags stay, so the next save sends them again, and an album
          // waiting behind this part is not sent now.
          self->basicFinished = true;
          if (self->hud_) self->hud_->hide(true);
          // The local wording for the error comes first, then the service's message, then an empty
          // text.
          const std::string message = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(
              KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or(""));
          KRAlertView::make("", group_home_page_edit_view_controller::format1(kUpdateFailed, message), std::string(kConfirm))->show();
          if (self->tableView) self->tableView->reloadData();
          return;
        }
        auto stored = std::make_shared<KRGroupInfo>();
        stored->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        // Only region, name and description are taken from the answer; the rest of the copy, such
        // as its role and id, stays as it was.
        self->groupInfo_->setRegion(stored->region);
        self->groupInfo_->setName(stored->name());
        self->groupInfo_->setIntra(stored->intra());
        // The baseline takes the same stored texts as the copy. If the service altered what was
        // typed, hasChanges still finds no difference and the save can complete.
        self->gnameTemp = stored->name().value_or("");
        self->gintroTemp = stored->intra().value_or("");
        self->canUpdateAddress = false;
        if (self->tableView) self->tableView->reloadData();
        KRGroupsManager::shareInstance().updateGroupInfo(stored);
        // The album has to start before partFinished is called below. sendAlbum clears
        // albumFinished, so that call returns early and the page waits for the album's answer.
        if (thenAlbum && self->canUpdateAlbum) self->sendAlbum();
        self->basicFinished = true;
        self->partFinished();
      },
      [&](int32_t tag, base::Error* error) {
        // When the place did not change, the categories and coordinates go out as zeros and the
        // address fields as absent, not with the values held in the copy.
        return withPlace ? engine->groupUpdateBasicWitGroupId(gid, name, g.cat1(), g.cat2, intra, std::nullopt,
                                                              g.longitude, g.latitude, g.address, g.addressPoiid, tag,
                                                              error)
                         : engine->groupUpdateBasicWitGroupId(gid, name, 0, 0, intra, std::nullopt, 0, 0,
                                                              std::nullopt, std::nullopt, tag, error);
      },
      "group basic information");
}

void GroupHomePageEditViewController::sendCover() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !tmpBkImage || !coverPending) return;
  coverFinished = false;
  const std::string gid = groupInfo_->groupId().value_or("");
  const base::Data jpeg = tmpBkImage->jpegData(kJpegQuality);
  // Remembers which picture went out. If another cover is picked while the request runs,
  // tmpBkImage no longer equals sent, so coverPending stays true and partFinished keeps the page
  // open for another save.
  const group_home_page_edit_view_controller::Picture sent = tmpBkImage;
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  sendEngineRequest(
      *engine,
      [weak, sent](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->coverFinished = true;
        if (!isGoodReply(reply)) {
          // coverPending is still set at this point, so the next save sends the same cover again.
          if (self->hud_) self->hud_->hide(true);
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          self->refreshHeader();
          return;
        }
        auto stored = std::make_shared<KRGroupInfo>();
        stored->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        KRGroupsManager::shareInstance().updateGroupInfo(stored);
        // Stored: a later save has no cover to send again.
        if (self->tmpBkImage == sent) self->coverPending = false;
        self->refreshHeader();
        self->partFinished();
      },
      [&](int32_t tag, base::Error* error) {
        return engine->groupUpdateAvatarWitGroupId(gid, kCoverPictureType, jpeg, tag, error);
      },
      "group cover");
}

void GroupHomePageEditViewController::sendAlbum() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  albumFinished = false;
  const std::string gid = groupInfo_->groupId().value_or("");
  // The full list of ids is sent rather than the difference, so deletions and order travel with
  // it. An empty album becomes {"album":[]}.
  const std::string props = nlohmann::json{{"album", groupAlbumImages}}.dump();
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->albumFinished = true;
        if (!isGoodReply(reply)) {
          if (self->hud_) self->hud_->hide(true);
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->progressView(), nullptr);
          return;
        }
        self->canUpdateAlbum = false;
        auto stored = std::make_shared<KRGroupInfo>();
        stored->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        // An answer without a group id could not be matched to a group, so it is not passed on.
        if (stored->groupId()) KRGroupsManager::shareInstance().updateGroupInfo(stored);
        self->refreshHeader();
        self->partFinished();
      },
      [&](int32_t tag, base::Error* error) { return engine->groupUpdatePropsWitGroupId(gid, props, tag, error); },
      "group album");
}

// Runs after each successful part, and only the call that finds everything done goes on. If text
// and cover are saved together and the basic answer comes first, coverFinished is still false and
// the call returns; the cover's answer then completes the save.
void GroupHomePageEditViewController::partFinished() {
  if (!basicFinished || !coverFinished || !albumFinished) return;
  // A part that failed left its change in place: the save is not complete.
  if (hasChanges()) return;
  // From here on finishEditAction returns at once, so a second tap cannot start another save or
  // pop a further screen during the delay.
  saving_ = true;
  if (hud_) {
    hud_->setMode(ui::ProgressHUDMode::Text);
    hud_->setLabelText(std::string(kSaved));
    hud_->hide(true, kLeaveDelay);
  }
  // The opener hears of the save now, while this page is still showing its message, and not after
  // the page has gone.
  if (editFinished) editFinished();
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  // The wait equals the time after which the message hides. The page is held weakly, so if it is
  // freed in the meantime nothing is popped.
  base::mainQueue().after(kLeaveDelay, [weak] {
    if (auto self = weak.lock()) self->leaveAfterSave();
  });
}

// ---- Leaving ----

void GroupHomePageEditViewController::leaveAfterSave() {
  auto nav = navigationController();
  if (!nav) return;
  // Without bFromChatSet the page goes back one screen; with it, to the screen two below, as
  // returnIndex works out.
  if (!bFromChatSet) {
    nav->popViewController(true);
    return;
  }
  const auto stack = nav->viewControllers();
  nav->popToViewController(stack[returnIndex(stack.size())], true);
}

void GroupHomePageEditViewController::leaveWithoutSave() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// With unsaved changes the user is asked first. The cancel button drops the changes and leaves,
// while the save button takes the same path as the finish button, so the page stays until that
// save has succeeded.
void GroupHomePageEditViewController::backAction(ui::Control*) {
  if (!hasChanges()) {
    leaveWithoutSave();
    return;
  }
  std::weak_ptr<GroupHomePageEditViewController> weak = sharedAs<GroupHomePageEditViewController>();
  KRAlertView::make(
      "", std::string(kUnsaved), std::string(kCancel),
      [weak] {
        if (auto s = weak.lock()) s->leaveWithoutSave();
      },
      std::string(kSave),
      [weak] {
        if (auto s = weak.lock()) s->finishEditAction(nullptr);
      })
      ->show();
}

}  // namespace parlix
