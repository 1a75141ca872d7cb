// The edit menu over a message, and what deleting a message removes.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "data/KRMsgManagerJson.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {

namespace chat_view_controller_menu {

// A message without a kind matches no name, so callers can pass the result of typeOfWhisperMsg()
// straight in.
bool kindIs(const std::optional<std::string>& kind, std::string_view name) { return kind && *kind == name; }

// Voice whispers are left out on purpose of the test: they answer false here and so get the
// ordinary menu on a long press, while deleteMsgItem lists all three whisper kinds itself.
bool isWhisperPictureKind(const KRMsgItemInfo& m) {
  auto kind = m.typeOfWhisperMsg();
  return m.msgType == KRMsgType::kCustomBody &&
         (kindIs(kind, KRMsgItemInfo::kKindWhisper) || kindIs(kind, KRMsgItemInfo::kKindWhisperEmoji));
}

// Best effort: an empty path or a file already gone is skipped, and the result of the removal is
// dropped, so deleting a message carries on whatever happens to its files.
void removeIfPresent(const std::string& path) {
  if (!path.empty() && base::file::exists(path)) (void)base::file::remove(path);
}

// Hears the recipient chooser for the screen without keeping it alive.
class RootSelectorHost : public KRRootSelectorDelegate {
 public:
  explicit RootSelectorHost(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override {
    // The lock fails once the screen is gone, and a late choice is then dropped. While it holds,
    // the screen stays alive for the whole call.
    if (auto chat = chat_.lock()) chat->rootSelector(selector, selectedObject);
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace chat_view_controller_menu

// ---- Long press ----

void ChatViewController::longClickMsgBtn(ui::GestureRecognizer& g) {
  // Changed, ended and cancelled presses all land here. The null message and missing row tell the
  // whisper rows that the press no longer names a message to start on.
  if (g.state() != ui::GestureRecognizerState::Began) {
    changeWhisperMessageState(nullptr, std::nullopt, g);
    return;
  }
  if (!tableView) return;
  auto ip = tableView->indexPathForRowAtPoint(g.locationInView(tableView.get()));
  if (!ip || ip->row < 0 || ip->row >= static_cast<int>(allMessages.size())) return;
  // The row was looked up before this call because closing a panel lays the views out again, and
  // the same touch point could then fall on another row.
  const bool closed = hideButtomLayout();
  const MsgPtr& m = allMessages[size_t(ip->row)];
  // Received whisper pictures follow the finger instead of opening a menu, and do so even when
  // this press also closed the keyboard. The sender's own whispers fall through to the menu.
  if (!m->isSender && chat_view_controller_menu::isWhisperPictureKind(*m)) {
    changeWhisperMessageState(m, ip, g);
    return;
  }
  // A press that only put the keyboard or a panel away shows nothing.
  if (!closed) showPopMenu(*ip, g);
}

// Returns true only when something was open and has been put away; longClickMsgBtn uses that to
// swallow the press. The early return also spares a relayout when nothing changes.
bool ChatViewController::hideButtomLayout() {
  const bool editing = growingTextView && growingTextView->isFirstResponder();
  if (!showExpression() && !showMoreFunctions() && !editing) return false;
  setShowExpression(false);
  setShowMoreFunctions(false);
  if (growingTextView) growingTextView->resignFirstResponder();
  reLayoutViews();
  return true;
}

void ChatViewController::changeWhisperMessageState(const MsgPtr& msg, const std::optional<ui::IndexPath>& indexPath,
                                                   ui::GestureRecognizer& touch) {
  whisperRows->changeWhisperMessageState(msg, indexPath, touch);
}

// ---- The menu ----

void ChatViewController::showPopMenu(const ui::IndexPath& indexPath, ui::GestureRecognizer& touch) {
  // The point is taken in the coordinates of view(), not of the table as in longClickMsgBtn,
  // because the menu's target rectangle is set against view().
  handlePopMenuFor(indexPath, touch.locationInView(view().get()));
}

// Chooses the items by message type. Delete is offered for every message, copy for text alone, and
// a null message gives an empty list.
std::vector<ui::MenuItem> ChatViewController::popMenuItemsFor(const MsgPtr& msg) {
  const ui::MenuItem copy{std::string(kCopyTitle), std::string(kCopyMsgAction)};
  const ui::MenuItem forward{std::string(kForwardTitle), std::string(kForwardMsgAction)};
  const ui::MenuItem remove{std::string(kDeleteTitle), std::string(kDeleteMsgAction)};
  if (!msg) return {};
  switch (msg->msgType) {
    case KRMsgType::kText:
      return {copy, forward, remove};
    case KRMsgType::kPicture: {
      // A picture can be forwarded if the server has it, shown by a non-empty fileid, or if
      // forwardSenderImage finds a non-empty image for it. With neither there is nothing to send,
      // so only delete remains.
      const bool onServer = !msgjson::textAt(msg->msgDic(), "fileid").value_or("").empty();
      const auto own = forwardSenderImage(msg);
      if (onServer || (own && !own->empty())) return {forward, remove};
      return {remove};
    }
    case KRMsgType::kPersonCard:
    case KRMsgType::kGroupCard:
      return {forward, remove};
    default:
      return {remove};
  }
}

void ChatViewController::handlePopMenuFor(const ui::IndexPath& indexPath, ui::Point p) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size())) return;
  // The menu actions arrive later and carry no message, so copy, forward and delete all work on
  // this selection. It must be set before the menu is shown.
  selectedMsgItemInfo = allMessages[size_t(indexPath.row)];
  // The row on screen sizes the target; configuring a second cell for the
  // same message would take its cached bubble label away from the row.
  double width = tableView ? tableView->bounds().width() : 0;
  // Fallback size for a row that has no cell on screen; the cell's own frame replaces both values
  // below when there is one.
  double height = tableView ? tableViewHeightForRowAtIndexPath(*tableView, indexPath) : 0;
  if (auto cell = tableView ? tableView->cellForRowAtIndexPath(indexPath) : nullptr) {
    cell->setUserInteractionEnabled(true);
    width = cell->frame().width();
    height = cell->frame().height();
  }
  // Menu actions are sent to the first responder, so without that status the items could not reach
  // performAction and no menu is shown.
  if (!canBecomeFirstResponder() || !becomeFirstResponder()) return;
  // The controller is looked up once and kept, the app's own menu first and the shared one
  // otherwise. canPerformAction later compares the sender with this same object.
  if (!menuCtl) {
    if (auto* app = KRAppDelegateInterface::shared()) menuCtl = app->appMenu();
    if (!menuCtl) menuCtl = ui::MenuController::shared().sharedAs<ui::MenuController>();
  }
  // A menu still showing for another message is taken down before its items and target change.
  menuCtl->setMenuVisible(false);
  menuCtl->setMenuItems(popMenuItemsFor(selectedMsgItemInfo));
  menuCtl->arrowDirection = ui::MenuArrowDirection::Down;
  // The target is a third of the row wide and centred on the finger. For a row 300 wide pressed at
  // x = 150, w is 100 and the rectangle runs from 100 to 200.
  const double w = width / 3;
  menuCtl->setTargetRect(ui::Rect(p.x - w / 2, p.y, w, height), view());
  menuCtl->setMenuVisible(true, true);
}

void ChatViewController::hidePopMenu() {
  if (menuCtl && menuCtl->isMenuVisible()) menuCtl->setMenuVisible(false, false);
}

// chatMenu is asked first. The three message actions are accepted only from this screen's own
// menu, so the same action name from another sender, or from none, is refused.
bool ChatViewController::canPerformAction(std::string_view action, const ui::Responder* sender) const {
  if (chatMenu->canPerformAction(action, sender)) return true;
  if (!sender || !menuCtl || sender != menuCtl.get()) return false;
  return action == kCopyMsgAction || action == kForwardMsgAction || action == kDeleteMsgAction;
}

bool ChatViewController::performAction(std::string_view action, ui::Responder* sender) {
  if (chatMenu->performAction(action, sender)) return true;
  if (!canPerformAction(action, sender)) return false;
  // canPerformAction has let through just three names, so the final else can only mean delete. A
  // new action added there needs its own branch here, or it would delete the message.
  if (action == kCopyMsgAction) copyMsgItem();
  else if (action == kForwardMsgAction) forwardMsgItem();
  else deleteMsgItem();
  return true;
}

// ---- Copy and forward ----

void ChatViewController::copyMsgItem() {
  if (!selectedMsgItemInfo) return;
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(selectedMsgItemInfo->msgBody().value_or(""));
  board.setPersistent(true);
}

void ChatViewController::forwardMsgItem() {
  auto nav = chatNavigationController();
  if (!nav) return;
  // The screen owns the host and the host points back weakly, so the two do not keep each other
  // alive. One host serves every later forward.
  if (!rootSelectorHost_) rootSelectorHost_ = std::make_shared<chat_view_controller_menu::RootSelectorHost>(weakAs<ChatViewController>());
  auto selector = std::make_shared<KRRootSelectorViewController>();
  selector->setDelegate(rootSelectorHost_);
  selector->setSelectType(kSelectTypeForward);
  nav->presentViewController(selector, true);
}

void ChatViewController::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                      const KRRootSelection& selectedObject) {
  // The chooser is closed before any check, so it goes away even when nothing can be sent.
  if (selector) selector->dismissViewController(true);
  if (!selectedMsgItemInfo) return;
  std::shared_ptr<KRGroupInfo> group;
  ConversationPtr target = std::visit(
      [&group](const auto& object) -> ConversationPtr {
        using T = std::decay_t<decltype(object)>;
        // An empty choice or a null object yields no target, and the forward ends quietly below.
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else return object ? KRShareBySendMsgUtils::getShareToConversationWithObject(object, &group) : nullptr;
      },
      selectedObject);
  if (!target) return;
  if (auto refused = KRShareBySendMsgUtils::shareBySendMsg(target, selectedMsgItemInfo, nullptr))
    PLX_LOG_WARN("forward of message {} refused: {}", selectedMsgItemInfo->msgId, *refused);
}

std::optional<std::string> ChatViewController::forwardSenderImage(const MsgPtr& msg) {
  return KRShareBySendMsgUtils::forwardSenderImage(msg);
}

// ---- Deletion ----

std::optional<std::string> ChatViewController::accountPicturePath(const std::string& path) {
  return accountMediaPath(path, KRChatFiles::kImageFolder);
}

// Returns the resolved path if it is a regular file inside the given media folder, else nothing.
// Resolving both sides first removes links and ".." parts: with folder /u/img, the path
// /u/img/../a.txt becomes /u/a.txt and is refused. A file that does not exist cannot be resolved
// and is refused too.
std::optional<std::string> ChatViewController::accountMediaPath(const std::string& path, std::string_view mediaFolder) {
  namespace fs = std::filesystem;
  // Relative paths and addresses never name a stored picture.
  if (path.empty() || path.front() != '/') return std::nullopt;
  const std::string root = KRChatFiles::getUserRootDir();
  if (root.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path folder = fs::canonical(fs::path(root) / mediaFolder, ec);
  if (ec) return std::nullopt;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // Compares whole path components, not characters. /u/img2/a.png shares the text /u/img with the
  // folder, but img2 differs from img, so it does not count as inside.
  auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
  if (f != folder.end() || r == real.end()) return std::nullopt;
  return real.string();
}

void ChatViewController::deleteMsgItem() {
  if (!selectedMsgItemInfo || allMessages.empty()) return;
  // The row is searched again by id, since the list may have changed between opening the menu and
  // choosing delete.
  const int row = getMsgIndexFor(selectedMsgItemInfo->msgId);
  if (row < 0 || row >= static_cast<int>(allMessages.size())) return;
  // A copy of the pointer, not a reference into the list: the message is still needed for its
  // files after the conversation has deleted it.
  const MsgPtr m = allMessages[size_t(row)];
  // Playback of this very message is stopped before its recording is removed below; another
  // message's audio plays on.
  if (AudioSessionManager::shareInstance().isPlayingAudio() && selectAudioMsgID == m->msgId) {
    audioStopDic[m->msgId] = true;
    if (audioRecView) audioRecView->stopAudioPlay(true);
  }
  if (m->msgType == KRMsgType::kVoice)
    chat_view_controller_menu::removeIfPresent(KRChatFiles::getLocalRecordAudioPathBySpanId(std::to_string(m->msgId)));
  if (auto c = conversation()) c->deleteMsgItem(m);
  if (m->msgType == KRMsgType::kCustomBody) {
    auto kind = m->typeOfWhisperMsg();
    if (chat_view_controller_menu::kindIs(kind, KRMsgItemInfo::kKindWhisper) || chat_view_controller_menu::kindIs(kind, KRMsgItemInfo::kKindWhisperEmoji) ||
        chat_view_controller_menu::kindIs(kind, KRMsgItemInfo::kKindWhisperVoice))
      deleteMsgCache(m);
  } else if (m->msgType == KRMsgType::kPicture) {
    // The extension of a received message is the sender's to write: only a
    // file of the account's own picture folder is ever removed.
    if (auto url = m->originalImageUrl(); url && !url->empty()) {
      // Removes the resolved path that was checked, not the one written in the message. Web
      // addresses and relative paths are passed over without a log line.
      if (auto real = accountPicturePath(*url)) chat_view_controller_menu::removeIfPresent(*real);
      else if (url->front() == '/')
        PLX_LOG_WARN("message {}: original picture outside the picture folder left alone", m->msgId);
    }
  }
}

void ChatViewController::deleteMsgCache(const MsgPtr& msg) {
  if (!msg || msg->msgType != KRMsgType::kCustomBody) return;
  const std::string picture = msg->urlOfWhisperMsg().value_or("");
  const std::string voice = msg->urlOfAudioWhisperMsg().value_or("");
  if (picture.empty() && voice.empty()) return;
  // Whisper files are named by a hash of their key, never by the key itself.
  if (msg->isSender) {
    // Files of an own whisper are keyed by message id, and both picture and voice are tried; those
    // of a received one are keyed by the addresses it carries.
    const std::string id = std::to_string(msg->msgId);
    chat_view_controller_menu::removeIfPresent(KRChatFiles::downloadFilePathFor(id));
    chat_view_controller_menu::removeIfPresent(KRChatFiles::downloadAudioFilePathFor(id, false));
    return;
  }
  if (!picture.empty()) KRMsgManager::deleteWhisperMsgImage(picture);
  if (!voice.empty()) KRMsgManager::deleteWhisperMsgAudio(voice);
}

// Deletes without the menu by borrowing the selection that deleteMsgItem reads. The menu is hidden
// first because its items would act on the replaced selection, and clearing it afterwards leaves
// copy and delete nothing to act on.
void ChatViewController::deleteMsgItemWithMsg(const MsgPtr& msg) {
  hidePopMenu();
  if (!msg || !msgIsExistInTable(msg)) return;
  selectedMsgItemInfo = msg;
  deleteMsgItem();
  selectedMsgItemInfo = nullptr;
}

}  // namespace parlix
