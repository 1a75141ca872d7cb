#include "groups/invite/KRInviteFriendVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "groups/GroupListTable.h"
#include "groups/invite/AddGroupMemViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

std::shared_ptr<KRInviteFriendVc> KRInviteFriendVc::make() {
  return std::shared_ptr<KRInviteFriendVc>(new KRInviteFriendVc());
}

const std::vector<std::string_view>& KRInviteFriendVc::entries() {
  static const std::vector<std::string_view> list{kAppFriends, kQrCard};
  return list;
}

void KRInviteFriendVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  tableView = addGroupListTable(sharedAs<KRInviteFriendVc>());
}

ui::TableViewCellPtr KRInviteFriendVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& path) {
  auto cell = table.dequeueReusableCell("inviteEntry");
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "inviteEntry");
  cell->textLabel()->setText(std::string(entries().at(size_t(path.row))));
  cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

void KRInviteFriendVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  table.deselectRowAtIndexPath(path, true);
  if (!groupInfo_ || size_t(path.row) >= entries().size()) return;
  const std::string_view entry = entries()[size_t(path.row)];
  if (entry == kAppFriends) {
    openAppFriends();
  } else if (entry == kQrCard) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = groupInfo_;
    if (auto nav = navigationController())
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard, args), true);
  }
}

void KRInviteFriendVc::openAppFriends() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_->groupId() || loadingMembers_) return;
  loadingMembers_ = true;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(std::string(kLoading));
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<KRInviteFriendVc> weak = sharedAs<KRInviteFriendVc>();
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  sendEngineRequest(
      *engine,
      [weak, weakHud](const KREngineReply& reply) {
        if (auto h = weakHud.lock()) h->hide(true);
        auto self = weak.lock();
        if (!self) return;
        self->loadingMembers_ = false;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          return;
        }
        std::vector<std::shared_ptr<KRUserInfo>> members;
        for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
          if (!entry.is_object()) continue;
          auto member = std::make_shared<KRGroupMemberInfo>();
          member->setMemberInfoByDic(entry);
          members.push_back(std::move(member));
        }
        auto screen = AddGroupMemViewController::make();
        screen->setGroupInfo(self->groupInfo_);
        screen->setGroupMembers(std::move(members));
        screen->setBInvited(true);
        if (auto nav = self->navigationController()) nav->pushViewController(screen, true);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserListWithGroupId(gid, 0, tag, error); },
      "member list request");
}

}  // namespace parlix
