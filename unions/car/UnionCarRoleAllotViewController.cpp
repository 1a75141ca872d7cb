/*
 * Lists a union's managers and opens other screens from their rows. Loading the view builds the
 * table, then loadMembers passes the stored reply and the service's reply to parseMembers, where a
 * usable one replaces members and reloads the table. A row tap leads to the group picker and an
 * avatar tap to the profile, both made by the screen factories. groupInfo has to be set before the
 * view loads, because the list is asked for just once, at that point.
 */
#include "unions/car/UnionCarRoleAllotViewController.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Groups/GroupMemberPages.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

std::shared_ptr<UnionCarRoleAllotViewController> UnionCarRoleAllotViewController::make() {
  return std::shared_ptr<UnionCarRoleAllotViewController>(new UnionCarRoleAllotViewController());
}

void UnionCarRoleAllotViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  // This needs the object to be held by a shared pointer already, which make() ensures. The table
  // is given weak pointers, so it does not keep the screen that owns it alive.
  auto self = sharedAs<UnionCarRoleAllotViewController>();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const double width = root->bounds().width();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, width, root->bounds().height() - top),
                                              ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, width, 40));
  headView->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  auto tip = std::make_shared<ui::Label>(ui::Rect(12, 0, width - 24, 40));
  tip->setText(std::string(kHeadText));
  tip->setFont(ui::Font::systemFont(13));
  tip->setTextColor(ui::Color::gray());
  tip->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  headView->addSubview(tip);
  tableView->setTableHeaderView(headView);
  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0));
  footer->setBackgroundColor(ui::Color::clear());
  tableView->setTableFooterView(footer);
  // Index 0 puts the table beneath the views already in the root, such as the title bar.
  root->insertSubview(tableView, 0);
  // Loading comes last so that a reply finds the table in place; parseMembers skips the reload
  // while there is none.
  loadMembers();
}

void UnionCarRoleAllotViewController::loadMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // With no engine, no union or no id, nothing is asked and the list stays empty without an alert.
  if (!engine || !groupInfo || !groupInfo->groupId()) return;
  const std::string gid = *groupInfo->groupId();
  std::weak_ptr<UnionCarRoleAllotViewController> weak = sharedAs<UnionCarRoleAllotViewController>();
  // The stored copy is looked up with the same call and arguments as the live request below, so
  // both describe the same list. It is read first because the live reply is meant to overwrite it,
  // not the other way round.
  readStoredEngineReply(
      *engine, [&](int32_t tag, base::Error* e) { return engine->groupuserListWithGroupId(gid, 0, tag, e); },
      [weak](const KREngineReply& cached) {
        if (auto self = weak.lock()) self->parseMembers(cached, true);
      });
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->parseMembers(reply, false);
      },
      [&](int32_t tag, base::Error* e) { return engine->groupuserListWithGroupId(gid, 0, tag, e); },
      "union managers request");
}

void UnionCarRoleAllotViewController::parseMembers(const std::optional<nlohmann::json>& reply, bool isCache) {
  // An unusable stored reply is dropped silently, since the live one may still come; a failed live
  // reply goes through the alert. Both return before the clear, which is what keeps the rows
  // already shown.
  if (isCache ? !isGoodReply(reply) : GroupMemberPages::alertFailedLoad(reply)) return;
  members.clear();
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    // The object test stands first so that a bare text or number in the array is never searched
    // for a role. A missing role reads 0 and is skipped; with roles 3, 4 and 1 in the reply only
    // the first entry is kept.
    if (!entry.is_object() || base::json::intForKey(entry, "role", 0) != kManagerRole) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    members.push_back(std::move(member));
  }
  if (tableView) tableView->reloadData();
}

ui::TableViewCellPtr UnionCarRoleAllotViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& path) {
  auto cell =
      std::dynamic_pointer_cast<GroupMemberCell>(table.dequeueReusableCell(std::string(GroupMemberCell::kReuseIdentifier)));
  if (!cell) cell = GroupMemberCell::make();
  // A dequeued cell may have served another row, so the delegate, the ids and the hidden controls
  // are set again on every pass.
  cell->delegate = std::weak_ptr<GroupMembersCellDelegate>(sharedAs<UnionCarRoleAllotViewController>());
  cell->groupId = groupInfo ? groupInfo->groupId().value_or("") : std::string();
  cell->isUnionGroup = true;
  // A row outside the list sets no member, so the cell keeps whatever it had.
  if (path.row >= 0 && size_t(path.row) < members.size()) cell->setMemberInfo(members[size_t(path.row)]);
  cell->checkImageView->setHidden(true);
  cell->actionBtn->setHidden(true);
  return cell;
}

void UnionCarRoleAllotViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  // The selection is cleared before the checks below, so the row does not stay highlighted when
  // nothing opens.
  table.deselectRowAtIndexPath(path, true);
  auto nav = navigationController();
  if (!nav || !groupInfo || !groupInfo->groupId()) return;
  KRScreenFactories::UnionGroupsManageArgs args;
  args.mode = kAllotMode;
  args.unionId = groupInfo->groupId();
  // The picker's choice goes nowhere yet: the manager is not handed to it.
  args.sendToGroups = [](const std::vector<std::string>&) {};
  if (auto picker = KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, args))
    nav->pushViewController(picker, true);
}

void UnionCarRoleAllotViewController::groupMembersAvatarClickSel(GroupMemberCell& cell) {
  // A cell without a member ignores the tap.
  if (cell.memberInfo()) openProfile(*cell.memberInfo());
}

void UnionCarRoleAllotViewController::openProfile(const KRGroupMemberInfo& member) {
  auto nav = navigationController();
  // The uid is optional in a member's record; a manager without one has no profile to open.
  if (!nav || !member.uid || !groupInfo) return;
  KRScreenFactories::ProfileArgs args;
  args.uid = member.uid;
  // The profile is told where the user came from: cat2 of 1 marks the group as a union.
  args.sourceType = groupInfo->cat2 == 1 ? "uni_group" : "group";
  args.sourceValue = groupInfo->groupId();
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

}  // namespace parlix
