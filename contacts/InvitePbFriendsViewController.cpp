/*
 * Invites phone-book entries by SMS and then reports the invitation to the service. The invite
 * button opens a message composer addressed to the ticked people, and only a result of Sent leads
 * on to the report. Both steps read the current selection and the same invite text, so the
 * selection has to stay unchanged between them.
 */
#include "contacts/InvitePbFriendsViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "contacts/AvatarGridViewCellContent.h"
#include "Utils/Contacts/InviteContactsCells.h"
#include "contacts/MyPbFriendsViewController.h"
#include "contacts/ReplyFailure.h"
#include "platform/base/Log.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace invite_pb_friends_view_controller {

// Gives one string per entry in the same order; an entry without a number yields an empty string.
std::vector<std::string> phonesOf(const std::vector<std::shared_ptr<PbUserInfo>>& entries) {
  std::vector<std::string> phones;
  for (const auto& e : entries) phones.push_back(e->phoneNUm.value_or(""));
  return phones;
}

}  // namespace invite_pb_friends_view_controller

// A missing or differently typed reusable cell casts to null and is replaced by a new one. The
// entry is dereferenced unchecked, relying on setPeople having dropped nulls.
ui::TableViewCellPtr InvitePbFriendsViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<InvitePbContactsCell>(
      table.dequeueReusableCell(std::string(InvitePbContactsCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<InvitePbContactsCell>();
  cell->serPbUserInfo(*searchedItems.at(size_t(indexPath.row)), &social::AddressBook::shared());
  return cell;
}

// The add-more item arrives as a null entry and is passed on as a null pointer.
void InvitePbFriendsViewController::fillStripItem(AvatarGridViewCellContent& content, const PersonPtr& entry) {
  content.setPbUserInfo(entry.get(), &social::AddressBook::shared());
}

void InvitePbFriendsViewController::inviteAction() {
  if (selectedItems.empty()) return;
  // The phone-book list tells the same where it offers an SMS.
  if (!KRMessageComposeVc::canSendText()) {
    // Checked before a composer is built, so a device that cannot send text gets an alert instead.
    utils::KRUIUtils::showAlertWithMsg(MyPbFriendsViewController::kNoSmsText,
                                       std::string(MyPbFriendsViewController::kInviteTitle));
    return;
  }
  auto composer = std::make_shared<KRMessageComposeVc>();
  composer->setBody(utils::KRUIUtils::documentOfInviteMsg(0));
  composer->setRecipients(invite_pb_friends_view_controller::phonesOf(selectedItems));
  composer->setMessageComposeDelegate(
      std::static_pointer_cast<KRMessageComposeDelegate>(sharedAs<InvitePbFriendsViewController>()));
  presentViewController(composer, true);
}

// Any result other than Sent, such as a cancelled message, just closes the composer and leaves the
// ticks in place.
void InvitePbFriendsViewController::messageComposeViewControllerDidFinishWithResult(
    KRMessageComposeVc& controller, social::MessageComposeResult result) {
  if (result == social::MessageComposeResult::Sent) recordInvitation();
  controller.dismissViewController(true);
}

void InvitePbFriendsViewController::recordInvitation() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Leaves before the spinner is shown, as no reply would come to remove it.
  if (!engine) return;
  hud = utils::KRUIUtils::showProcessHud(kSendingText, view());
  const int32_t tag = engine->getConnectTag();
  // The engine holds the block until the reply, and the screen may be closed by then; the weak
  // pointer neither keeps it alive nor touches it once gone.
  std::weak_ptr<InvitePbFriendsViewController> weak = sharedAs<InvitePbFriendsViewController>();
  // Registered under the tag before the request goes out, so that the reply finds its handler. The
  // spinner goes first, then a failure is told; success stays silent.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        if (s->hud) s->hud->hide(false);
        s->hud.reset();
        if (auto failure = replyFailureText(reply, error))
          utils::KRUIUtils::showAlertWithMsg("邀请失败," + *failure);
      },
      tag);
  base::Error error;
  // A false return is only logged, since the SMS itself has already been sent.
  if (!engine->inviteContactsWithPhones(invite_pb_friends_view_controller::phonesOf(selectedItems), utils::KRUIUtils::documentOfInviteMsg(0), tag,
                                        &error))
    PLX_LOG_WARN("invitation not recorded: {}", error.description);
}

}  // namespace parlix
