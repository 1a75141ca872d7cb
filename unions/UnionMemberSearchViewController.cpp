#include "unions/UnionMemberSearchViewController.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Groups/GroupMemberCell.h"
#include "Utils/Groups/GroupMemberPages.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace union_member_search_view_controller {
using Reply = std::optional<nlohmann::json>;
}  // namespace union_member_search_view_controller

std::shared_ptr<UnionMemberSearchViewController> UnionMemberSearchViewController::make() {
  return std::shared_ptr<UnionMemberSearchViewController>(new UnionMemberSearchViewController());
}

void UnionMemberSearchViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<UnionMemberSearchViewController>()));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<UnionMemberSearchViewController>()));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  root->insertSubview(tableView, 0);
  loadCreators();
  loadPage();
}

void UnionMemberSearchViewController::loadCreators() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  sendEngineRequest(
      *engine,
      [weak](const union_member_search_view_controller::Reply& reply) {
        if (auto self = weak.lock()) self->parseCreators(reply);
      },
      [&](int32_t tag, base::Error*) { return engine->getChildGroupCreatorListWithGid(gid, tag); },
      "union group creators request");
}

bool UnionMemberSearchViewController::isCreator(const Member& member) const {
  return member && std::any_of(childGroupCreators.begin(), childGroupCreators.end(),
                               [&](const Member& c) { return c->uid && c->uid == member->uid; });
}

void UnionMemberSearchViewController::parseCreators(const union_member_search_view_controller::Reply& reply) {
  if (GroupMemberPages::alertFailedLoad(reply)) return;
  childGroupCreators.clear();
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    childGroupCreators.push_back(member);
  }
  std::erase_if(unionMembers, [&](const Member& m) { return isCreator(m); });
  if (tableView) tableView->reloadData();
}

ui::ViewPtr UnionMemberSearchViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), 24));
  header->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  auto label = std::make_shared<ui::Label>(ui::Rect(12, 0, table.bounds().width() - 24, 24));
  label->setTextColor(ui::Color::gray());
  label->setFont(ui::Font::systemFont(13));
  label->setText(std::string(section == 0 ? kCreatorsHeader : kMembersHeader));
  header->addSubview(label);
  return header;
}

void UnionMemberSearchViewController::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kConfirm), action(&UnionMemberSearchViewController::confirmAction));
}

void UnionMemberSearchViewController::loadPage() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  const int32_t page = int32_t(nextCursor);
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  sendEngineRequest(
      *engine,
      [weak](const union_member_search_view_controller::Reply& reply) {
        if (auto self = weak.lock()) self->parseMemberPage(reply);
      },
      [&](int32_t tag, base::Error* e) { return engine->unionGroupuserListWithGroupId(gid, page, kPageSize, tag, e); },
      "union member page request");
}

void UnionMemberSearchViewController::parseMemberPage(const union_member_search_view_controller::Reply& reply) {
  if (moreBtn) moreBtn->setEnabled(true);
  if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  for (const auto& entry : base::json::arrayForKey(result, "users")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    if (!isCreator(member)) unionMembers.push_back(member);
  }
  nextCursor = base::json::intForKey(result, "next_cursor", -1);
  if (tableView) {
    if (GroupMemberPages::showsMoreFooter(nextCursor, unionMembers.size())) {
      if (!moreBtn) {
        std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
        moreBtn = GroupMemberPages::moreButton(tableView->bounds().width(), [weak](ui::Control& sender) {
          if (auto s = weak.lock()) s->loadMoreAction(&sender);
        });
      }
      tableView->setTableFooterView(moreBtn);
    } else {
      tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
    }
    tableView->reloadData();
  }
}

void UnionMemberSearchViewController::loadMoreAction(ui::Control*) {
  if (nextCursor == -1 || nextCursor == 0) return;
  if (moreBtn) moreBtn->setEnabled(false);
  loadPage();
}

void UnionMemberSearchViewController::toggle(const Member& member) {
  auto it = std::find(selectedMembers.begin(), selectedMembers.end(), member);
  if (it == selectedMembers.end()) {
    selectedMembers.push_back(member);
  } else {
    selectedMembers.erase(it);
  }
  if (tableView) tableView->reloadData();
}

void UnionMemberSearchViewController::confirmAction(ui::Control*) {
  if (selectedMembers.empty()) {
    utils::KRUIUtils::showCommonTip(kNothingChosen, view(), 0.7);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string gid = *groupInfo_->groupId();
  const std::vector<Member> chosen = selectedMembers;
  std::vector<std::string> uids;
  for (const auto& m : chosen)
    if (m->uid) uids.push_back(*m->uid);
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  std::weak_ptr<UnionMemberSearchViewController> weak = sharedAs<UnionMemberSearchViewController>();
  sendEngineRequest(
      *engine,
      [weak, weakHud, chosen](const union_member_search_view_controller::Reply& reply) {
        if (auto h = weakHud.lock()) h->hide(true);
        auto self = weak.lock();
        if (!self) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        if (!GroupMemberPages::resultIsTrue(reply)) {
          utils::KRUIUtils::showWarningTip(kFailed, self->view());
          return;
        }
        for (const auto& m : chosen) m->role = 3;
        if (auto d = self->delegate.lock()) d->setManagerFinish(chosen);
        // The tip goes with the screen below, which stays.
        if (auto nav = self->navigationController()) {
          nav->popViewController(true);
          if (auto below = nav->topViewController()) utils::KRUIUtils::showCommonTipWithHook(kDone, below->view());
        }
      },
      [&](int32_t tag, base::Error* e) { return engine->groupuserSetRoleWithGroupId(gid, uids, 3, tag, e); },
      "union manager appointment");
}

ui::TableViewCellPtr UnionMemberSearchViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                     const ui::IndexPath& path) {
  auto cell =
      std::dynamic_pointer_cast<GroupMemberCell>(table.dequeueReusableCell(std::string(GroupMemberCell::kReuseIdentifier)));
  if (!cell) cell = GroupMemberCell::make();
  const std::vector<Member>& list = sectionList(path.section);
  if (path.row < 0 || size_t(path.row) >= list.size()) return cell;
  const Member& member = list[size_t(path.row)];
  cell->groupId = groupInfo_ ? groupInfo_->groupId().value_or("") : std::string();
  cell->isUnionGroup = true;
  cell->setMemberInfo(member);
  cell->accessoryImageView->setHidden(true);
  cell->actionBtn->setHidden(true);
  const bool chosen = std::find(selectedMembers.begin(), selectedMembers.end(), member) != selectedMembers.end();
  cell->checkImageView->setHidden(false);
  cell->checkImageView->setImage(ui::Image::named(chosen ? "s_choose_hover_bg" : "s_choose_bg"));
  return cell;
}

double UnionMemberSearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return GroupMemberCell::kRowHeight;
}

void UnionMemberSearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& path) {
  const std::vector<Member>& list = sectionList(path.section);
  if (path.row >= 0 && size_t(path.row) < list.size()) toggle(list[size_t(path.row)]);
  table.deselectRowAtIndexPath(path, true);
}

}  // namespace parlix
