/*
 * Draws the rows and strip items for Weibo friends and invites the ticked ones in one request.
 * inviteAction shows a progress HUD, registers a reply block under a connect tag and sends the ids
 * with that same tag, which ties the reply to the block. The HUD then gives way to an alert with
 * the reason, or becomes a check mark that hides after a second.
 */
#include "contacts/InviteWbFriendsViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "contacts/AvatarGridViewCellContent.h"
#include "Utils/Contacts/InviteContactsCells.h"
#include "contacts/ReplyFailure.h"
#include "contacts/WeiboInvitation.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

ui::TableViewCellPtr InviteWbFriendsViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<InviteWbContactsCell>(
      table.dequeueReusableCell(std::string(InviteWbContactsCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<InviteWbContactsCell>();
  cell->setUserInfo(searchedItems.at(size_t(indexPath.row)));
  return cell;
}

void InviteWbFriendsViewController::fillStripItem(AvatarGridViewCellContent& content, const PersonPtr& friendInfo) {
  content.setWbUserInfo(friendInfo);
}

void InviteWbFriendsViewController::inviteAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || selectedItems.empty()) return;
  hud = utils::KRUIUtils::showProcessHud(kSendingText, view());
  // The block holds this HUD itself, so the reply acts on the one it was started with even if hud
  // has been replaced since.
  auto shown = hud;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<InviteWbFriendsViewController> weak = sharedAs<InviteWbFriendsViewController>();
  // Registered before the request is sent, so no reply can arrive without its block.
  engine->addOnAppServiceBlock(
      [weak, shown](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        if (auto failure = replyFailureText(reply, error)) {
          shown->hide(false);
          utils::KRUIUtils::showAlertWithMsg("邀请失败," + *failure);
          return;
        }
        // The screen stays open with its ticks.
        auto check = std::make_shared<ui::ImageView>(ui::Image::named(kDoneImage));
        shown->setCustomView(check);
        shown->setMode(ui::ProgressHUDMode::CustomView);
        shown->setLabelText(std::string(kDoneText));
        shown->hide(true, kDoneSeconds);
      },
      tag);
  std::vector<std::string> uids;
  // A friend without a uid goes in as an empty string and isn't skipped.
  for (const auto& f : selectedItems) uids.push_back(f->uid.value_or(""));
  sendWeiboInvitation(*engine, uids, tag);
}

}  // namespace parlix
