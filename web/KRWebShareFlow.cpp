/*
 * Shares the page a host is showing: a sheet offers the actions, and a tapped row copies, opens or
 * mails the address, reloads the page or starts a share. A share to a person or group runs through
 * the selector, then a comment panel, then a fetch of the page's description, which goes out as a
 * chat message or a feed post. The flow holds its host weakly and looks it up again as needed, so
 * a step that finds it gone stops quietly. The chosen conversation and kind wait in selectConv_
 * and selectShareType_ until the panel is confirmed.
 */
#include "web/KRWebShareFlow.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRSDKShareView.h"
#include "data/KRMsgManager.h"
#include "platform/base/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace kr_web_share_flow {

using Json = nlohmann::json;
using PageBlock = std::function<void(const std::optional<Json>& page)>;

// Gives nullopt for a missing key, a non-string value or a page that is no object, so {"img": 5}
// yields no picture instead of throwing. The contains test must come first, as reading an absent
// key of a const Json is not allowed.
std::optional<std::string> text(const Json& page, const char* key) {
  if (page.is_object() && page.contains(key) && page[key].is_string()) return page[key].get<std::string>();
  return std::nullopt;
}

void showResult(const std::shared_ptr<ui::ProgressHUD>& hud, std::string_view picture,
                const std::optional<std::string>& label, const std::optional<std::string>& detail) {
  hud->setMode(ui::ProgressHUDMode::CustomView);
  hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(picture)));
  if (label) hud->setLabelText(*label);
  if (detail) hud->setDetailsLabelText(*detail);
  // The result stays up for kResultSeconds and then hides; the HUD leaves its parent view by
  // itself because doShareFeedToFenro set removeFromSuperviewOnHide.
  hud->hide(true, KRWebShareFlow::kResultSeconds);
}

void showShared(const std::shared_ptr<ui::ProgressHUD>& hud) {
  showResult(hud, utils::KRUIUtils::kCheckmarkPicture, std::string(KRWebShareFlow::kSharedText), std::nullopt);
}

// The service's description of the page at `address`; an error is shown
// over `view` while it is there, and the block gets nothing.
void fetchWebContent(const std::string& address, std::weak_ptr<ui::View> view, PageBlock block) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return block(std::nullopt);
  // The tag pairs the reply with its block. The block is registered before the request is made, so
  // a quick reply finds it in place.
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [view, block](int32_t, const std::optional<Json>& reply, const std::optional<base::Error>&) {
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          if (auto shown = view.lock()) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, shown, nullptr);
          block(std::nullopt);
          return;
        }
        // A good reply without "result" still counts as a page: the block gets an empty object,
        // and text() then finds no fields in it.
        block(reply->contains("result") ? (*reply)["result"] : Json::object());
      },
      tag);
  base::Error error;
  if (!engine->getWebPageTitleandPicWtihurl(address, tag, &error))
    PLX_LOG_WARN("page description not asked: {}", error.description);
}

void sendAsMessage(const Json& page, const std::shared_ptr<KRConversationInfo>& conversation,
                   const std::optional<std::string>& comment, const std::shared_ptr<ui::ProgressHUD>& hud) {
  auto& messages = KRMsgManager::shareInstance();
  // The link goes first and the comment follows as a message of its own, left out when empty.
  // Success is shown once both are handed over, without waiting for a reply.
  messages.sendTextMsgWithBody(KRAssemableMsgUtils::shareLinkMessageBody(page), std::nullopt, conversation,
                               KRMsgType::kCustomBody);
  if (comment && !comment->empty()) messages.sendTextMsgWithBody(*comment, conversation);
  showShared(hud);
}

void postToFeed(const Json& page, const std::string& gid, const std::optional<std::string>& comment,
                const std::shared_ptr<ui::ProgressHUD>& hud) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) {
    hud->hide(true);
    return;
  }
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [hud](int32_t, const std::optional<Json>& reply, const std::optional<base::Error>&) {
        const auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
        // A missing reply and one carrying an error both end as a failure. The service's own text
        // is preferred, and kNetworkError stands in when there is none.
        if (!reply || errorText) {
          showResult(hud, utils::KRUIUtils::kWarningPicture, std::nullopt,
                     errorText.value_or(std::string(utils::KRUIUtils::kNetworkError)));
          return;
        }
        showShared(hud);
      },
      tag);
  base::Error error;
  // Fields the description lacks are passed as nullopt. The gid is "0" for a share to the circle,
  // as worked out in doShareFeedToFenro.
  if (!engine->shareLinkToGroupWithGroupid(gid, text(page, "img"), text(page, "href"), text(page, "desc"), comment, tag,
                                           &error))
    PLX_LOG_WARN("link not posted: {}", error.description);
}

}  // namespace kr_web_share_flow

// The flow must live in a shared_ptr, since it hands itself out as a delegate through
// shared_from_this.
std::shared_ptr<KRWebShareFlow> KRWebShareFlow::make(std::weak_ptr<KRWebShareHost> host, Options options) {
  return std::make_shared<KRWebShareFlow>(std::move(host), options);
}

// Null covers a host that has gone as well as one without a controller, so callers need a single
// check.
std::shared_ptr<ui::View> KRWebShareFlow::hostView() const {
  auto host = host_.lock();
  auto controller = host ? host->shareHostController() : nullptr;
  return controller ? controller->view() : nullptr;
}

// ---- Sheets ---------------------------------------------------------------------------------------

void KRWebShareFlow::openSheet(bool portrait) {
  auto host = host_.lock();
  if (!host) return;
  // The host may name a view of its own to hold the sheet; otherwise the controller's view is
  // used.
  auto view = host->shareSheetHolder();
  if (!view) view = hostView();
  if (!view) return;
  if (options_.endEditingBeforeOpening) host->shareEndEditing();
  std::shared_ptr<ui::View> sheet;
  if (portrait) {
    // Kept as a member so that hideSheets can reach the sheet later.
    shareSheet_ = KRBarcodeSheet::load();
    if (!shareSheet_) return;
    shareSheet_->sheetDelg = std::static_pointer_cast<KRBarcodeSheetDelegate>(shared_from_this());
    sheet = shareSheet_->setBarcodeSheet(true);
  } else {
    shareSheetL_ = KRBarcodeLandscapeSheet::load();
    if (!shareSheetL_) return;
    shareSheetL_->sheetDelg = std::static_pointer_cast<KRBarcodeLandscapeSheetDlg>(shared_from_this());
    sheet = shareSheetL_->setBarcodeSheet(false);
  }
  // A view that starts below a bar would push the panel off the screen.
  if (auto window = view->window()) {
    // Finds the window's top left corner in the view's coordinates. For a view starting 64 points
    // down this is (0, -64), so the sheet begins at the window's top; its size is left alone.
    const ui::Point origin = view->convertPointFrom(ui::Point{0, 0}, window.get());
    const ui::Rect f = sheet->frame();
    sheet->setFrame(ui::Rect(origin.x, origin.y, f.width(), f.height()));
  }
  view->addSubview(sheet);
  // Paired with the false that sheetDisappear sends, so the host can follow whether a sheet is up.
  host->shareSheetChanged(true);
}

void KRWebShareFlow::hideSheets() {
  // The members outlive a closed sheet, so the superview test keeps one that is no longer on
  // screen from being cancelled.
  if (shareSheet_ && shareSheet_->superview()) shareSheet_->cancelActionSheet(nullptr);
  if (shareSheetL_ && shareSheetL_->superview()) shareSheetL_->cancelActionSheet(nullptr);
}

void KRWebShareFlow::barcodeSheetClickAt(const ui::IndexPath& indexPath) { clickAt(indexPath, true); }

void KRWebShareFlow::barcodeLandscapeSheetClickAt(const ui::IndexPath& indexPath) { clickAt(indexPath, false); }

void KRWebShareFlow::sheetDisappear() {
  if (auto host = host_.lock()) host->shareSheetChanged(false);
}

void KRWebShareFlow::LandscapesheetDisappear() { sheetDisappear(); }

void KRWebShareFlow::clickAt(const ui::IndexPath& indexPath, bool portrait) {
  // The host hears that the sheet is closing before the action runs, and also when the tap falls
  // outside the share section and does nothing more.
  sheetDisappear();
  if (indexPath.section != kShareSection) return;
  switch (indexPath.row) {
    case kRowFriend: return shareToFriend();
    case kRowGroups: return shareToGroups();
    case kRowCircle: return shareToCircle();
    case kRowCopy: return copyLink(portrait);
    case kRowSafari: return openInSafari();
    case kRowMail: return mailLink();
    case kRowRefresh:
      if (auto host = host_.lock(); host && options_.refreshReloads) host->shareReloadPage();
      return;
    default: return;
  }
}

void KRWebShareFlow::copyLink(bool portrait) {
  auto host = host_.lock();
  if (!host) return;
  const std::string address = host->sharePageAddress();
  // Checked before the pasteboard is touched, so an invalid copy leaves its earlier content alone.
  if (address.empty()) return utils::KRUIUtils::showAlertWithMsg(kCopyInvalid);
  ui::Pasteboard::generalPasteboard().setString(address);
  // In landscape the copy is made without a tip, whatever the option says.
  if (portrait && options_.copyTipInPortrait)
    if (auto view = hostView()) utils::KRUIUtils::showCommonTip(kLinkCopied, view, kLinkCopiedSeconds);
}

void KRWebShareFlow::openInSafari() {
  auto host = host_.lock();
  if (!host) return;
  const std::string address = host->sharePageAddress();
  if (address.empty()) return utils::KRUIUtils::showAlertWithMsg(kOpenInvalid);
  KRExternalLinks::openOrTell(address);
}

void KRWebShareFlow::mailLink() {
  auto host = host_.lock();
  auto controller = host ? host->shareHostController() : nullptr;
  // Where the device cannot send mail, the tap has no effect.
  if (!controller || !KRMailComposeVc::canSendMail()) return;
  auto composer = std::make_shared<KRMailComposeVc>();
  composer->setSubject(host->sharePageTitle());
  // The false marks the body as plain text, not HTML.
  composer->setMessageBody(host->sharePageAddress(), false);
  composer->setMailComposeDelegate(std::static_pointer_cast<KRMailComposeDelegate>(shared_from_this()));
  controller->presentViewController(composer, true);
}

void KRWebShareFlow::mailComposeControllerDidFinishWithResult(KRMailComposeVc& controller,
                                                              social::MailComposeResult) {
  // The composer does not close itself, so it is dismissed here whatever the result: sent, saved,
  // cancelled or failed.
  controller.dismissViewController(true);
}

// ---- Recipients -----------------------------------------------------------------------------------

void KRWebShareFlow::shareRootSelectorWithType(int type) {
  auto host = host_.lock();
  auto controller = host ? host->shareHostController() : nullptr;
  auto nav = controller ? controller->navigationController() : nullptr;
  // A page shown without a navigation stack has nothing to present from.
  if (!nav) return;
  auto selector = std::make_shared<KRRootSelectorViewController>();
  selector->setDelegate(std::static_pointer_cast<KRRootSelectorDelegate>(shared_from_this()));
  selector->setSelectType(type);
  selectType_ = type;
  nav->presentViewController(selector, true);
}

void KRWebShareFlow::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                  const KRRootSelection& selectedObject) {
  if (!selector) return;
  std::weak_ptr<KRWebShareFlow> weak = shared_from_this();
  // The work waits for the selector to be dismissed, so the comment panel does not open over a
  // screen that is leaving. The selection is captured by value because the reference may not last
  // until then.
  selector->dismissViewController(true, [weak, selectedObject] {
    auto self = weak.lock();
    if (!self) return;
    auto& messages = KRMsgManager::shareInstance();
    std::shared_ptr<KRConversationInfo> conversation;
    int kind = kShareToPerson;
    // Each branch needs both the matching alternative and a non-null pointer. A null choice falls
    // through all three, leaves conversation empty and ends the share below.
    if (auto group = std::get_if<std::shared_ptr<KRGroupInfo>>(&selectedObject); group && *group) {
      conversation = messages.createConversationWithUserId(
          KRCommonUtils::GroupChatIdFromGroupId((*group)->groupId().value_or("")), (*group)->name());
      kind = kShareToGroup;
    } else if (auto user = std::get_if<std::shared_ptr<KRUserInfo>>(&selectedObject); user && *user) {
      conversation = messages.createConversationWithUserId((*user)->uid.value_or(""), (*user)->nickName());
    } else if (auto chosen = std::get_if<std::shared_ptr<KRConversationInfo>>(&selectedObject); chosen && *chosen) {
      conversation = *chosen;
      // An existing conversation says itself whether it is a group; the branches above know the
      // kind from the type chosen.
      kind = conversation->groupChat() ? kShareToGroup : kShareToPerson;
    }
    if (!conversation) return;
    self->actionForShareToConv(conversation, kind);
  });
}

void KRWebShareFlow::actionForShareToConv(const std::shared_ptr<KRConversationInfo>& conversation, int type) {
  auto host = host_.lock();
  if (!host) return;
  std::string title = host->sharePanelTitle();
  if (title.empty()) title = std::string(kDefaultPanelTitle);
  std::weak_ptr<KRWebShareFlow> weak = shared_from_this();
  // Holds the flow weakly, because the flow owns the panel and the panel keeps this block; a
  // strong pointer would keep both alive.
  auto done = [weak](bool shared, const std::optional<std::string>& comment) {
    auto self = weak.lock();
    if (!self) return;
    // The panel is released whether the person shared or cancelled; only sharing goes on to send.
    self->sharePanel_.reset();
    if (shared) self->doShareFeedToFenro(comment);
  };
  sharePanel_ = KRSDKShareView::make(std::move(title), host->sharePanelSubtitle(), "", true, done, nullptr);
  if (!conversation || !conversation->groupChat())
    sharePanel_->updateCommentPlaceHodler(std::string(kFriendPlaceholder));
  sharePanel_->show();
  // The panel's block brings back only the answer and the comment, so doShareFeedToFenro reads the
  // recipient and kind from these two fields.
  selectConv_ = conversation;
  selectShareType_ = type;
}

void KRWebShareFlow::doShareFeedToFenro(const std::optional<std::string>& comment) {
  namespace ns = kr_web_share_flow;
  auto host = host_.lock();
  auto view = hostView();
  if (!host || !view) return;
  // Copied to locals so that a later choice cannot redirect a share already waiting for its
  // description.
  auto conversation = selectConv_;
  const int kind = selectShareType_;
  // Only a share to the circle can do without a conversation.
  if (kind != kShareToCircle && !conversation) return;

  auto hud = std::make_shared<ui::ProgressHUD>(view);
  hud->removeFromSuperviewOnHide = true;
  hud->setLabelText(std::string(kWaitText));
  view->addSubview(hud);
  hud->show(true);

  // A person gets a chat message, and so does a group that isTempGroup accepts. Any other group
  // gets a feed post under its id, and the circle gets one under "0", even if a conversation from
  // an earlier share is still stored.
  const bool asMessage =
      conversation && (kind == kShareToPerson ||
                       (kind == kShareToGroup && KRMsgManager::shareInstance().isTempGroup(conversation->groupId())));
  const std::string gid = kind == kShareToCircle || !conversation ? "0" : conversation->groupId();
  // From here on only the blocks hold what the share needs.
  ns::fetchWebContent(host->sharePageAddress(), view,
                      [hud, conversation, comment, asMessage, gid](const std::optional<ns::Json>& page) {
                        if (!page) {
                          // When the service refused, fetchWebContent has already shown the error,
                          // so the waiting HUD just goes away.
                          hud->hide(true);
                          return;
                        }
                        if (asMessage) ns::sendAsMessage(*page, conversation, comment, hud);
                        else ns::postToFeed(*page, gid, comment, hud);
                      });
}

}  // namespace parlix
