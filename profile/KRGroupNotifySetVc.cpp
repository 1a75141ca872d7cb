/*
 * Lists the user's groups under up to three headings, by how their messages are announced, and
 * lets a tap change a group's setting. reloadGroups sorts the groups into three vectors, and the
 * table methods read them through sectionLists and groupAt, so section numbers depend on which
 * vectors hold anything. A tap keeps the row's group in operateCvs and opens an action sheet. The
 * sheet's answer arrives in changeMsgNotifyTypeActionBlock, which takes that group back, shows a
 * tip and, on success, rebuilds the lists and passes the mode on to the group's conversation.
 */
#include "profile/KRGroupNotifySetVc.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRHudPlacement.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/GroupItemCell.h"
#include "Utils/Views/KRMsgNoticeActionSheet.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace kr_group_notify_set_vc {

constexpr double kHeaderWidth = 320;
constexpr double kHeaderTextX = 10;
constexpr double kHeaderTextWidth = 300;

std::shared_ptr<ui::Label> headerLabel(const ui::Rect& frame, std::string_view text) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::systemFont(KRGroupNotifySetVc::kHeaderFontSize));
  label->setTextColor(ui::Color::white(KRGroupNotifySetVc::kHeaderGrey));
  label->setBackgroundColor(ui::Color::clear());
  label->setText(std::string(text));
  return label;
}

}  // namespace kr_group_notify_set_vc

void KRGroupNotifySetVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  const ui::Rect b = root->bounds();
  setTable = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()), ui::TableViewStyle::Plain);
  setTable->setBackgroundColor(kBackgroundColor);
  setTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  setTable->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  // Inserted at the bottom, so views already on the screen, such as a navigation bar, stay above
  // the table.
  root->insertSubview(setTable, 0);
  auto self = sharedAs<KRGroupNotifySetVc>();
  setTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  setTable->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  setContentInsetForScrollView(setTable);
  // The inset only makes room at the top; the offset has to follow it or the first header starts
  // out hidden. With an inset of 64 the table starts at -64.
  setTable->setContentOffset(ui::Point{0, -setTable->contentInset().top});
  reloadGroups();
}

// Rebuilds all three lists from scratch, so a group whose setting changed moves to its new
// section. Temporary group chats and chat rooms are left out, as is a group with a remind tag the
// switch does not name.
void KRGroupNotifySetVc::reloadGroups() {
  notifyGroups.clear();
  unDisturbGroups.clear();
  shieldGroups.clear();
  auto& manager = KRMsgManager::shareInstance();
  for (const auto& group : KRGroupsManager::shareInstance().allGroups()) {
    if (!group) continue;
    const int cat1 = group->cat1();
    if (cat1 == KRGroupInfo::kCatTempGroupChat || cat1 == KRGroupInfo::kCatChatRoom) continue;
    // A group missing from the manager's table (-1) is announced in full.
    switch (manager.remindTagAtGroup(group->groupId().value_or(""))) {
      case -1:
      case KRConversationInfo::kNotifyRemind: notifyGroups.push_back(group); break;
      case KRConversationInfo::kNotifyUndisturb: unDisturbGroups.push_back(group); break;
      case KRConversationInfo::kNotifyShielded: shieldGroups.push_back(group); break;
      default: break;
    }
  }
  // The table exists only after viewDidLoad; before that, filling the lists is enough.
  if (setTable) setTable->reloadData();
}

// Gives the lists that have a section, in fixed order. Empty ones are skipped: if only shielded
// groups exist, section 0 is Shield. Section numbers must therefore be looked up here and not be
// taken for List values.
std::vector<KRGroupNotifySetVc::List> KRGroupNotifySetVc::sectionLists() const {
  std::vector<List> lists;
  for (List list : {List::Notify, List::UnDisturb, List::Shield}) {
    if (!groupsOf(list).empty()) lists.push_back(list);
  }
  return lists;
}

// Returns a reference to the member itself, so its contents change with the next reloadGroups.
const std::vector<KRGroupNotifySetVc::GroupPtr>& KRGroupNotifySetVc::groupsOf(List list) const {
  switch (list) {
    case List::Notify: return notifyGroups;
    case List::UnDisturb: return unDisturbGroups;
    case List::Shield: break;
  }
  return shieldGroups;
}

// Null for a section or row outside the current lists; callers check for it before using the
// group.
KRGroupNotifySetVc::GroupPtr KRGroupNotifySetVc::groupAt(const ui::IndexPath& indexPath) const {
  const auto lists = sectionLists();
  if (indexPath.section < 0 || size_t(indexPath.section) >= lists.size()) return nullptr;
  const auto& groups = groupsOf(lists[size_t(indexPath.section)]);
  if (indexPath.row < 0 || size_t(indexPath.row) >= groups.size()) return nullptr;
  return groups[size_t(indexPath.row)];
}

int KRGroupNotifySetVc::numberOfSectionsInTableView(ui::TableView&) { return int(sectionLists().size()); }

int KRGroupNotifySetVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  const auto lists = sectionLists();
  if (section < 0 || size_t(section) >= lists.size()) return 0;
  return int(groupsOf(lists[size_t(section)]).size());
}

ui::TableViewCellPtr KRGroupNotifySetVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                        const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<GroupItemCell>(table.dequeueReusableCell(std::string(GroupItemCell::kIdentifier)));
  if (!cell) cell = std::make_shared<GroupItemCell>();
  auto group = groupAt(indexPath);
  if (!group) return cell;
  cell->setGroupInfo(group);
  cell->showNameAndMarks(*group);
  // Each row but the last of its section gets a separator: with three rows, row 2 gives 3 < 3 and
  // has none.
  cell->setShowsSeparator(indexPath.row + 1 < tableViewNumberOfRowsInSection(table, indexPath.section));
  return cell;
}

ui::ViewPtr KRGroupNotifySetVc::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  using namespace kr_group_notify_set_vc;
  const auto lists = sectionLists();
  if (section < 0 || size_t(section) >= lists.size()) return nullptr;
  // Starts with the shield texts; the two lines below replace them for the other lists.
  std::string_view title = kShieldTitle, text = kShieldText;
  if (lists[size_t(section)] == List::Notify) title = kNotifyTitle, text = kNotifyText;
  if (lists[size_t(section)] == List::UnDisturb) title = kUnDisturbTitle, text = kUnDisturbText;
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, kHeaderWidth, kHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  auto titleLabel = headerLabel(ui::Rect(kHeaderTextX, 0, kHeaderTextWidth, 20), title);
  titleLabel->setNumberOfLines(1);
  header->addSubview(titleLabel);
  auto textLabel = headerLabel(ui::Rect(kHeaderTextX, 20, kHeaderTextWidth, 35), text);
  textLabel->setNumberOfLines(0);
  // A one-line text stays right under its title rather than centred in the box.
  ui::Rect textFrame = textLabel->frame();
  // The height can only shrink: a text measuring 15 gets a 15-high label right under the title, a
  // longer one stays within 35.
  textFrame.size.height = std::min(textFrame.height(), textLabel->sizeThatFits({kHeaderTextWidth, 35}).height);
  textLabel->setFrame(textFrame);
  header->addSubview(textLabel);
  return header;
}

void KRGroupNotifySetVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, false);
  auto row = groupAt(indexPath);
  if (!row) return;
  // Kept for the sheet's answer, which brings a mode and a result but not the group.
  operateCvs = row;
  const std::string gid = row->groupId().value_or("");
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  // The sheet needs a group even if the manager has no record for this id, so a bare one carrying
  // just the id is made.
  if (!group) {
    group = std::make_shared<KRGroupInfo>();
    group->setGroupId(gid);
  }
  // Built on the first tap and reused. This controller keeps the sheet, so the callback holds only
  // a weak pointer; a strong one would form a cycle and neither would be released.
  if (!msgNoticeActionSheet) {
    std::weak_ptr<KRGroupNotifySetVc> weak = sharedAs<KRGroupNotifySetVc>();
    msgNoticeActionSheet = KRMsgNoticeActionSheet::initWithOwnerView(
        view(), true, [weak](int mode, bool success, const std::optional<std::string>& error) {
          if (auto self = weak.lock()) self->changeMsgNotifyTypeActionBlock(mode, success, error);
        });
  }
  msgNoticeActionSheet->showWithGroupInfo(group);
}

void KRGroupNotifySetVc::changeMsgNotifyTypeActionBlock(int mode, bool success,
                                                        const std::optional<std::string>& error) {
  // Taken out before any of the early returns, so a cancelled or failed change leaves no group
  // behind for a later answer.
  auto group = std::move(operateCvs);
  operateCvs.reset();
  // A negative mode ends here without a tip, and nothing is changed.
  if (mode < 0) return;
  if (!success) {
    showTip(KRTextFormat::withText(kSetFailureFormat, error.value_or("")));
    return;
  }
  showTip(std::string(kSetSuccess));
  const auto& types = KRCommonUtils::groupMsgRemindTypes();
  // The mode is an index into the table of remind types; one past its end leaves the group's own
  // tag as it is.
  if (group && size_t(mode) < types.size()) group->setGroupremind(types[size_t(mode)]);
  reloadGroups();
  if (!group) return;
  // Conversations are looked up by a peer id derived from the group id, not by the group id
  // itself. A group without a conversation needs nothing more.
  const std::string peer = KRCommonUtils::GroupChatIdFromGroupId(group->groupId().value_or(""));
  if (auto conversation = KRMsgManager::shareInstance().getConversationByUserId(peer))
    conversation->changeMsgNotifyStyle(mode);
}

void KRGroupNotifySetVc::showTip(const std::string& text) {
  auto root = view();
  if (!root) return;
  // The previous tip goes at once, without animation, so two quick answers do not show their texts
  // over each other.
  if (tipHud_) tipHud_->hide(false);
  tipHud_ = std::make_shared<ui::ProgressHUD>(root);
  // Keeps the tip clear of the navigation bar; without a bar the whole view is available.
  utils::keepHudBelow(*tipHud_, root->bounds(), titleNavBar ? titleNavBar->frame().maxY() : 0);
  tipHud_->setMode(ui::ProgressHUDMode::Text);
  tipHud_->setLabelText(text);
  // Takes the HUD out of the view once hidden, so used tips do not pile up under the root.
  tipHud_->removeFromSuperviewOnHide = true;
  root->addSubview(tipHud_);
  tipHud_->show(true);
  tipHud_->hide(true, kTipSeconds);
}

}  // namespace parlix
