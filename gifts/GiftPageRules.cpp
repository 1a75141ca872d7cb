/*
 * Checks the replies of the gift pages, turns service ids into picture addresses and loads lists
 * page by page. Both page loaders of GiftPagedList pass their reply through checkReply, which
 * either hands back the result to append or shows a tip. The entries and the paging state then
 * change before the owner's callbacks run, so those callbacks see the new list. A first page holds
 * its screen until the reply, while a load-more holds neither screen nor list. The picture loaders
 * cancel a view's earlier load before they decide what it shows next.
 */
#include "gifts/GiftPageRules.h"

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRGiftRules.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Json.h"
#include "platform/base/Url.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace gift_page_rules {

// The engine pointer can be null, so it is checked here; an address built without an engine has no
// host in front.
std::string engineBase() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->baseUrl() : std::string();
}

// An id as the service may send it: text, or a number standing for it.
std::string idForKey(const nlohmann::json& object, std::string_view key) {
  // A number such as 77 becomes "77". A missing key gives empty text, which the address checks
  // refuse, so the caller needs no case of its own for it.
  const nlohmann::json* value = base::json::find(object, key);
  return value ? base::json::toString(*value) : std::string();
}

}  // namespace gift_page_rules

namespace gpr = gift_page_rules;

std::optional<nlohmann::json> GiftPageRules::checkReply(const KREngineReply& reply,
                                                        const std::shared_ptr<ui::View>& tipView) {
  // The error is looked up even when no reply came. If that lookup finds no text, value_or
  // supplies the network message, so a refused reply has a tip either way.
  if (const auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply); !reply || error) {
    utils::KRUIUtils::showCommonTip(error.value_or(std::string(KorvaleEngineCore::kNetworkErrorMessage)), tipView);
    return std::nullopt;
  }
  return base::json::dictForKey(*reply, "result");
}

std::optional<std::string> GiftPageRules::giftPictureAddress(const nlohmann::json& gift) {
  // A gift without "images" yields an empty id here and so ends without an address.
  const std::string meta = gpr::idForKey(base::json::dictForKey(gift, "images"), "effect_meta");
  return KRGiftRules::giftPictureAddress(gpr::engineBase(), meta);
}

void GiftPageRules::loadGiftPicture(const std::shared_ptr<ui::ImageView>& view, const nlohmann::json& gift) {
  if (!view) return;
  auto placeholder = ui::Image::named(kGiftPlaceholder);
  auto& loader = KRImageLoader::shared();
  // A reused view may still be waiting for its previous gift. Without the cancel that picture
  // could land over the new one, also when the new gift has no address.
  loader.cancel(*view);
  const auto address = giftPictureAddress(gift);
  if (!address) {
    view->setImage(placeholder);
    return;
  }
  std::weak_ptr<ui::ImageView> weak = view;
  loader.setImage(view, *address, placeholder,
                  [weak](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
                    // The view may be gone by now, or the load may have failed; a failed load
                    // leaves the placeholder in place. Passing on the scale keeps the size in
                    // points: 80 pixels at scale 2 stay 40 points wide.
                    auto shown = weak.lock();
                    if (!shown || !image) return;
                    // Through PNG: one still frame, whatever the service sent.
                    if (auto still = ui::Image::fromData(image->pngData(), image->scale())) shown->setImage(still);
                  });
}

std::optional<std::string> GiftPageRules::avatarAddress(const std::string& base, const std::string& uid,
                                                        const std::string& avatarId) {
  // Empty ids are refused as well, so a user without an avatar gets the placeholder and no
  // request.
  if (!base::isPlainPathSegment(uid) || !base::isPlainPathSegment(avatarId)) return std::nullopt;
  return base + "/avatar/" + uid + "/" + avatarId + "/0/" + std::to_string(kAvatarSize);
}

void GiftPageRules::loadAvatar(const std::shared_ptr<ui::ImageView>& view, const std::string& uid,
                               const std::string& avatarId) {
  if (!view) return;
  auto placeholder = ui::Image::named(kAvatarPlaceholder);
  auto& loader = KRImageLoader::shared();
  // Cancelled before the address is known, so a user without a usable avatar does not receive the
  // previous user's picture.
  loader.cancel(*view);
  if (const auto address = avatarAddress(gpr::engineBase(), uid, avatarId))
    loader.setImage(view, *address, placeholder);
  else
    view->setImage(placeholder);
}

void GiftPageRules::loadAvatar(const std::shared_ptr<ui::ImageView>& view, const nlohmann::json& user) {
  loadAvatar(view, gpr::idForKey(user, "id"), gpr::idForKey(user, "avatar"));
}

// ---- Paged lists ---------------------------------------------------------------------------------

GiftPagedList::GiftPagedList(std::weak_ptr<ui::ViewController> screen, Request request)
    : screen_(std::move(screen)), request_(std::move(request)) {}

// A first-page reply clears the indicator itself. This covers a list released while the indicator
// is still up.
GiftPagedList::~GiftPagedList() {
  if (hud_) hud_->hide(false);
}

void GiftPagedList::attach(const std::shared_ptr<ui::ScrollView>& scrollView) {
  // The list owns the footer, so the footer's callback holds the list weakly; a strong pointer
  // would make a cycle. The list must itself be owned by a shared_ptr, or this pointer is empty
  // and the footer does nothing.
  std::weak_ptr<GiftPagedList> weak = weak_from_this();
  footer_ = ui::InfiniteScrollView::attach(scrollView, [weak] {
    if (auto self = weak.lock()) self->loadMore();
  });
}

void GiftPagedList::append(const nlohmann::json& result) {
  for (const auto& entry : base::json::arrayForKey(result, "data")) entries_.push_back(entry);
}

void GiftPagedList::loadFirstPage() {
  auto screen = screen_.lock();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!screen || !engine) return;
  // hud_ keeps just one indicator, so an earlier one is hidden before its pointer is overwritten;
  // otherwise nothing here could take it down.
  if (hud_) hud_->hide(false);
  hud_ = utils::KRUIUtils::showProcessHud(kLoadingText, screen->view());
  // The second lambda refers to locals of this method, so it has to run before the method returns.
  // The reply lambda owns what it needs and can run later.
  sendEngineRequest(
      *engine,
      [self = shared_from_this(), screen](const KREngineReply& reply) {
        if (self->hud_) self->hud_->hide(true);
        self->hud_.reset();
        const auto result = GiftPageRules::checkReply(reply, screen->view());
        if (!result) {
          self->paging_.firstPageFailed();
          return;
        }
        self->append(*result);
        self->paging_.firstPageLoaded();
        if (self->onLoaded) self->onLoaded();
        if (self->onFirstPage) self->onFirstPage();
      },
      [&](int32_t tag, base::Error*) { return request_(*engine, 1, GiftPaging::kPageSize, tag); },
      "gift list first page");
}

void GiftPagedList::loadMore() {
  auto screen = screen_.lock();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!screen || !engine) return;
  std::weak_ptr<GiftPagedList> weak = weak_from_this();
  std::weak_ptr<ui::ViewController> weakScreen = screen;
  sendEngineRequest(
      *engine,
      [weak, weakScreen](const KREngineReply& reply) {
        auto self = weak.lock();
        auto screen = weakScreen.lock();
        if (!self || !screen) return;
        // Done before the reply is checked, so a failed page also frees the footer for another
        // try.
        if (self->footer_) self->footer_->stopLoading();
        if (const auto result = GiftPageRules::checkReply(reply, screen->view())) {
          // The page's length is measured as growth of the list: from 20 entries to 23 makes 3,
          // which turns load-more off. A refused reply skips this block and keeps the page number,
          // so the next load-more asks for the same page.
          const size_t before = self->entries_.size();
          self->append(*result);
          self->paging_.moreLoaded(self->entries_.size() - before);
          if (self->footer_) self->footer_->setShown(self->paging_.loadMoreOn);
          if (self->onLoaded) self->onLoaded();
        }
        if (self->onMoreReply) self->onMoreReply();
      },
      [&, page = paging_.morePage()](int32_t tag, base::Error*) {
        return request_(*engine, page, GiftPaging::kPageSize, tag);
      },
      "gift list next page");
}

}  // namespace parlix
