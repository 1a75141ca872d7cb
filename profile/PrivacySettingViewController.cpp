/*
 * Builds a settings table from fixed row descriptions and connects its switches to the settings
 * store. rowAt turns an index path into a title, a cell type and a switch tag; the tag then ties
 * the cell to the store, with flagOf reading its flag and sendFlag sending a change. A toggle goes
 * through toggleSetValue to the store, and the answer comes back to SettingConfigValueChanged
 * through the delegate slot, which therefore has to be claimed first. Taps on rows without a
 * switch push another screen, chosen by section, row and, for matching, the signed-in user's data.
 */
#include "profile/PrivacySettingViewController.h"

#include <array>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "profile/BindingWbViewController.h"
#include "profile/BlackListViewController.h"
#include "profile/FriendsBlackListViewController.h"
#include "profile/KRSettingsRows.h"

namespace parlix {
namespace privacy_setting_view_controller {

using V = PrivacySettingViewController;

// The values serve as the table's section indexes and as positions in kRowCounts, so a new section
// also needs a count there, a case in rowAt and a higher numberOfSectionsInTableView.
enum Section { kFriends = 0, kBlackLists = 1, kMatching = 2, kShowWeibo = 3, kShowPosition = 4 };
// Must follow the order of the kMatching rows in rowAt: the cell and the tap handler both compare
// the row index with these values.
enum MatchingRow { kAllowUsePb = 0, kMatchPb = 1, kAllowUseWb = 2, kMatchWb = 3 };

// One row: its title, its place in the group and its switch (0: none).
struct Row {
  std::string_view label;
  int place;
  int switchTag;
};

constexpr int kNoSwitch = 0;
constexpr std::array<int, 5> kRowCounts = {2, 3, 4, 1, 1};

// Does not check path.row against the row arrays, so the counts in kRowCounts must not exceed
// their lengths. For example, section 2, row 1 gives kMatchPbRow as a middle row without a switch.
Row rowAt(const ui::IndexPath& path) {
  switch (path.section) {
    case kFriends:
      return path.row == 0 ? Row{V::kAddAfterReplyRow, ChatSettingCell::kFirstRow, V::kAddAfterReplyTag}
                           : Row{V::kAddNeedVerifyRow, ChatSettingCell::kLastRow, V::kAddNeedVerifyTag};
    case kBlackLists: {
      static constexpr Row rows[] = {{V::kBlackListRow, ChatSettingCell::kFirstRow, kNoSwitch},
                                     {V::kCircleBlackListRow, ChatSettingCell::kMiddleRow, kNoSwitch},
                                     {V::kCircleShieldRow, ChatSettingCell::kLastRow, kNoSwitch}};
      return rows[path.row];
    }
    case kMatching: {
      static constexpr Row rows[] = {{V::kAllowUsePbRow, ChatSettingCell::kFirstRow, V::kAllowUsePbTag},
                                     {V::kMatchPbRow, ChatSettingCell::kMiddleRow, kNoSwitch},
                                     {V::kAllowUseWbRow, ChatSettingCell::kMiddleRow, V::kAllowUseWbTag},
                                     {V::kMatchWbRow, ChatSettingCell::kLastRow, kNoSwitch}};
      return rows[path.row];
    }
    case kShowWeibo: return {V::kShowWbRow, ChatSettingCell::kOnlyRow, V::kShowWbTag};
    default: return {V::kShowPosRow, ChatSettingCell::kOnlyRow, V::kShowPosTag};
  }
}

// Covers the same tags as sendFlag; a tag added to one belongs in the other, or the switch would
// show one flag and change another or none.
bool flagOf(const KRSettingConfig& store, int tag) {
  switch (tag) {
    case V::kAddAfterReplyTag: return store.bAddAfterReply();
    case V::kAddNeedVerifyTag: return store.bAddNeedVerify();
    case V::kAllowUsePbTag: return store.bAllowUsePb();
    case V::kAllowUseWbTag: return store.bAllowUseWb();
    case V::kShowWbTag: return store.bShowWb();
    case V::kShowPosTag: return store.bShowPos();
    default: return false;
  }
}

void sendFlag(KRSettingConfig& store, int tag, bool on) {
  switch (tag) {
    case V::kAddAfterReplyTag: return store.setBAddAfterReply(on);
    case V::kAddNeedVerifyTag: return store.setBAddNeedVerify(on);
    case V::kAllowUsePbTag: return store.setBAllowUsePb(on);
    case V::kAllowUseWbTag: return store.setBAllowUseWb(on);
    case V::kShowWbTag: return store.setBShowWb(on);
    case V::kShowPosTag: return store.setBShowPos(on);
    default: return;
  }
}

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

// Null when there is no engine or no user, which the caller treats like a user with nothing bound.
std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

constexpr double kTitleWidth = 225;

// The check picture sits where the right text ends, centred on the title.
constexpr ui::Rect kMatchOnFrame{260, 14, 22, 22};

}  // namespace privacy_setting_view_controller

namespace psvc = privacy_setting_view_controller;

PrivacySettingViewController::PrivacySettingViewController() : mSettingConfig(KRSettingConfig::staticInstancePtr()) {}

PrivacySettingViewController::~PrivacySettingViewController() {
  // A screen that took the slot since keeps it.
  auto store = mSettingConfig.lock();
  if (!store) return;
  const auto& held = store->settingDelegater;
  // Neither side ordering before the other means both share one owner. This still works here,
  // where the object's last strong reference is gone and asDelegate_.lock() would give null.
  if (!held.owner_before(asDelegate_) && !asDelegate_.owner_before(held)) store->settingDelegater.reset();
}

// Replaces whichever delegate is in the slot. The copy in asDelegate_ is what the destructor later
// compares the slot with.
void PrivacySettingViewController::takeDelegateSlot() {
  auto store = mSettingConfig.lock();
  if (!store) return;
  auto self = std::static_pointer_cast<SettingConfigChangeD>(sharedAs<PrivacySettingViewController>());
  asDelegate_ = self;
  store->settingDelegater = self;
}

void PrivacySettingViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  privacyTable = profile_settings_rows::makeTable(*this, kRowHeight);
  takeDelegateSlot();
}

void PrivacySettingViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The binding screen opened from here took the slot and emptied it when it closed.
  takeDelegateSlot();
  // Reads flags and matching states again, so a change made on a screen opened from here shows on
  // return.
  if (privacyTable) privacyTable->reloadData();
}

void PrivacySettingViewController::SettingConfigValueChanged(bool succeeded) {
  // After a success the moved switch already shows the new state, so nothing is redrawn.
  if (succeeded) return;
  utils::KRUIUtils::showCommonTip(kRefusedTip, view(), kTipSeconds);
  // The refused switch shows the stored flag again.
  if (privacyTable) privacyTable->reloadData();
}

void PrivacySettingViewController::toggleSetValue(ui::Switch& toggle) {
  if (auto store = mSettingConfig.lock()) psvc::sendFlag(*store, toggle.tag(), toggle.isOn());
}

int PrivacySettingViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  // An unknown section gets no rows: section 2 gives 4, section 5 gives 0.
  return section >= 0 && section < int(psvc::kRowCounts.size()) ? psvc::kRowCounts[size_t(section)] : 0;
}

ui::TableViewCellPtr PrivacySettingViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& indexPath) {
  // The cell callbacks hold the screen weakly; a strong reference would let cells of its own table
  // keep it alive.
  std::weak_ptr<PrivacySettingViewController> weak = sharedAs<PrivacySettingViewController>();
  auto cell = profile_settings_rows::cell(
      table,
      [weak](const ui::IndexPath& path) {
        auto self = weak.lock();
        if (self && self->privacyTable) self->tableViewDidSelectRowAtIndexPath(*self->privacyTable, path);
      },
      [weak](ui::Switch& toggle) {
        if (auto self = weak.lock()) self->toggleSetValue(toggle);
      });
  const psvc::Row row = psvc::rowAt(indexPath);
  // Starts from a bare cell; the branches below then show only the parts this row needs.
  cell->setBHideAll(true);
  cell->setCellType(row.place);
  cell->settingLabel->setText(std::string(row.label));
  // The longest titles run up to the switch.
  const ui::Rect title = cell->settingLabel->frame();
  cell->settingLabel->setFrame(ui::Rect(title.x(), title.y(), psvc::kTitleWidth, title.height()));
  // toggleSetValue reads this tag back to know which flag the user changed.
  cell->settingSwitch->setTag(row.switchTag);
  auto store = mSettingConfig.lock();
  if (row.switchTag != psvc::kNoSwitch) {
    cell->setBShowSwitch(true);
    // Without a store the switch shows off.
    cell->settingSwitch->setOn(store && psvc::flagOf(*store, row.switchTag));
    return cell;
  }
  cell->setBShowSwitch(false);  // the arrow, and taps
  if (indexPath.section != psvc::kMatching) return cell;
  // Only rows 1 and 3 get here, since the other two matching rows have a switch and returned
  // above. So anything but kMatchPb is the Weibo row.
  const bool matching = store && (indexPath.row == psvc::kMatchPb ? store->bMatchPb() : store->bMatchWb());
  if (matching) {
    cell->cellRightAvatar->setFrame(psvc::kMatchOnFrame);
    cell->cellRightAvatar->setImage(ui::Image::named(std::string(kMatchOnPicture)));
    cell->cellRightAvatar->setHidden(false);
  } else {
    cell->cellRightLabel->setText(std::string(kMatchOff));
    cell->cellRightLabel->setHidden(false);
  }
  return cell;
}

double PrivacySettingViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

void PrivacySettingViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  auto nav = navigationController();
  if (!nav) return;
  if (indexPath.section == psvc::kBlackLists) {
    if (indexPath.row == 0) {
      nav->pushViewController(std::make_shared<BlackListViewController>(), true);
      return;
    }
    auto circle = std::make_shared<FriendsBlackListViewController>();
    // Both feed-circle lists use one screen class: row 1 opens it as kNotShare, row 2 as kShield.
    circle->setShareType(indexPath.row == 1 ? FriendsBlackListViewController::kNotShare
                                            : FriendsBlackListViewController::kShield);
    nav->pushViewController(circle, true);
    return;
  }
  // The remaining sections hold only switches, so a tap there just clears the selection. The same
  // goes for the two matching rows with a switch, which neither branch below matches.
  if (indexPath.section != psvc::kMatching) return;
  auto user = psvc::signedInUser();
  if (indexPath.row == psvc::kMatchPb) {
    // Matching needs a phone number first: a missing user or an empty phone opens the binding
    // mode, a filled one goes straight to matching. The Weibo row decides the same way by wbUid.
    openBinding(!user || psvc::isEmpty(user->phone) ? BindingWbViewController::kPhoneBinding
                                                    : BindingWbViewController::kPhoneBookMatching);
  } else if (indexPath.row == psvc::kMatchWb) {
    openBinding(!user || psvc::isEmpty(user->wbUid) ? BindingWbViewController::kWeiboBinding
                                                    : BindingWbViewController::kWeiboMatching);
  }
}

// The query tag alone sets the mode of the binding screen, so the four cases above share this one
// path.
void PrivacySettingViewController::openBinding(int32_t queryTag) {
  KRScreenFactories::BindingWbArgs args;
  args.queryTag = queryTag;
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb, std::move(args)), true);
}

}  // namespace parlix
