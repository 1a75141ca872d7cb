/*
 * Turns the text of the share alert into a posted link. inputAlertClickedButton checks the
 * address, puts up a waiting HUD and fetches the page preview; the reply then goes to shareToGroup
 * or sendAsMessage, and success on either road ends in showSharedView. The same HUD is handed
 * along the whole way. Each request registers its reply block under a new tag before it is sent,
 * and the blocks do nothing once the chat is gone.
 */
#include "chat/ChatShareLink.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace chat_share_link {
using Json = nlohmann::json;

std::shared_ptr<ui::ImageView> pictureView(std::string_view name) {
  return std::make_shared<ui::ImageView>(ui::Image::named(name));
}
}  // namespace chat_share_link

std::optional<std::string> ChatShareLink::linkAddress(std::string_view text) {
  std::optional<base::Url> url = base::Url::parse(text);
  std::string address(text);
  // "scheme:" at the start: a URL whose parts are checked as they are.
  const size_t colon = text.find(':');
  const bool hasScheme =
      colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
      std::all_of(text.begin(), text.begin() + colon,
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
  if (!hasScheme) {
    address = "http://" + std::string(text);
    url = base::Url::parse(address);
  }
  if (!url || url->scheme.empty() || url->host.empty()) return std::nullopt;
  if (url->scheme != "http" && url->scheme != "https") return std::nullopt;
  return address;
}

std::string ChatShareLink::shareMessageBody(const chat_share_link::Json& page) {
  return KRAssemableMsgUtils::shareLinkMessageBody(page);
}

void ChatShareLink::inputAlertClickedButton(int index, const std::string& text) {
  auto chat = chat_.lock();
  if (!chat) return;
  // An embedded chat stops its host from scrolling while the alert is up.
  if (auto view = chat->view())
    if (auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(view->superview())) scroll->setScrollEnabled(true);
  // Tested only after scrolling is switched back on, so that cancelling the alert restores it too.
  if (index != 1) return;
  const auto address = linkAddress(text);
  if (!address) {
    utils::KRUIUtils::showWarningTip(kInvalidUrlTip, chat->view());
    return;
  }
  auto hud = std::make_shared<ui::ProgressHUD>(chat->view());
  // Ties hiding to leaving the view, which lets showSharedView tell from the superview whether
  // this HUD can still be used.
  hud->removeFromSuperviewOnHide = true;
  hud->setLabelText(std::string(kWaitText));
  chat->view()->addSubview(hud);
  hud->show(true);

  const auto& group = chat->groupInfo;
  // The road is chosen before the fetch and captured by value, so later changes to the chat do not
  // alter it. A group without a record still counts as ordinary if the other conditions hold; a
  // cat1 of 3 sends the link as a message.
  const bool groupRoad = chat->isGroupChat() && !chat->bTempGroup && chat->conversationType() != 2 &&
                         chat->conversationType() != 3 && !(group && group->cat1() == 3);
  std::weak_ptr<ChatShareLink> weak = weak_from_this();
  fetchWebContentWith(*address, [weak, hud, groupRoad](const std::optional<chat_share_link::Json>& page) {
    auto self = weak.lock();
    if (!self || !self->chat_.lock()) return;
    // fetchWebContentWith has already shown the error, so only the waiting HUD is left to take
    // down.
    if (!page) {
      hud->hide(true);
      return;
    }
    if (groupRoad) self->shareToGroup(*page, hud);
    else self->sendAsMessage(*page, hud);
  });
}

// Hands the block the reply's "result", or an empty object when the reply has none. After a
// missing reply or a service error it shows the error itself and passes nullopt. The block is not
// called once the chat is gone.
void ChatShareLink::fetchWebContentWith(const std::string& url, std::function<void(const std::optional<chat_share_link::Json>&)> block) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<ChatViewController> weakChat = chat_;
  engine->addOnAppServiceBlock(
      [weakChat, block](int32_t, const std::optional<chat_share_link::Json>& reply, const std::optional<base::Error>&) {
        auto chat = weakChat.lock();
        if (!chat) return;
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, chat->view(), nullptr);
          block(std::nullopt);
          return;
        }
        block(reply->contains("result") ? (*reply)["result"] : chat_share_link::Json::object());
      },
      tag);
  base::Error error;
  if (!engine->getWebPageTitleandPicWtihurl(url, tag, &error))
    PLX_LOG_WARN("page preview not asked: {}", error.description);
}

void ChatShareLink::shareToGroup(const chat_share_link::Json& page, const std::shared_ptr<ui::ProgressHUD>& hud) {
  auto chat = chat_.lock();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!chat || !engine) return;
  auto text = [&page](const char* key) -> std::optional<std::string> {
    // The order matters: page is const, and indexing a const json with a missing key is undefined
    // behaviour. A missing or non-string field becomes nullopt.
    if (page.is_object() && page.contains(key) && page[key].is_string()) return page[key].get<std::string>();
    return std::nullopt;
  };
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<ChatShareLink> weak = weak_from_this();
  engine->addOnAppServiceBlock(
      [weak, hud](int32_t, const std::optional<chat_share_link::Json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self || !self->chat_.lock()) return;
        auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
        if (!reply || errorText) {
          // The waiting HUD is reused for the failure: the picture replaces the spinner, the empty
          // label clears the waiting text, and the details show the service's message or, without
          // one, the network error.
          hud->setMode(ui::ProgressHUDMode::CustomView);
          hud->setCustomView(chat_share_link::pictureView(utils::KRUIUtils::kWarningPicture));
          hud->setLabelText("");
          hud->setDetailsLabelText(errorText.value_or(std::string(utils::KRUIUtils::kNetworkError)));
          hud->hide(true, kResultSeconds);
          return;
        }
        self->showSharedView(hud, std::nullopt);
      },
      tag);
  base::Error error;
  // The chat's peerId carries a prefix that the service does not take: chat "G950" is shared with
  // gid 950.
  const std::string gid = KRCommonUtils::GroupIdFromGroupChatId(chat->peerId);
  if (!engine->shareLinkToGroupWithGroupid(gid, text("img"), text("href"), text("desc"), std::nullopt, tag, &error))
    PLX_LOG_WARN("link not shared to the group: {}", error.description);
}

void ChatShareLink::sendAsMessage(const chat_share_link::Json& page, const std::shared_ptr<ui::ProgressHUD>& hud) {
  auto chat = chat_.lock();
  if (!chat) return;
  // Unlike the group road, this one waits for no reply: the shared mark appears as soon as the
  // message is handed to the manager.
  KRMsgManager::shareInstance().sendTextMsgWithBody(shareMessageBody(page), std::nullopt, chat->conversation(),
                                                    KRMsgType::kCustomBody);
  showSharedView(hud, std::nullopt);
}

void ChatShareLink::showSharedView(const std::shared_ptr<ui::ProgressHUD>& given,
                                   const std::optional<std::string>& text) {
  auto chat = chat_.lock();
  if (!chat) return;
  auto hud = given;
  // A HUD without a superview has already been taken down, so a new one is made. Only a new one
  // needs show below, since the given one is still on screen.
  const bool created = !hud || !hud->superview();
  if (created) {
    hud = std::make_shared<ui::ProgressHUD>(chat->view());
    hud->removeFromSuperviewOnHide = true;
    chat->view()->addSubview(hud);
  }
  hud->setMode(ui::ProgressHUDMode::CustomView);
  hud->setCustomView(chat_share_link::pictureView(utils::KRUIUtils::kCheckmarkPicture));
  hud->setLabelText(text.value_or(std::string(kSharedText)));
  if (created) hud->show(true);
  hud->hide(true, kResultSeconds);
}

}  // namespace parlix
