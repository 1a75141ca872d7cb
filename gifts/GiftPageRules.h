#pragma once
// What the gift pages share: the reply check, where a gift's picture and a
// user's avatar come from, and the paged lists (twenty entries a page, a
// load-more footer under the list). Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KREngineRequests.h"

namespace parlix::ui {
class ImageView;
class InfiniteScrollView;
class ProgressHUD;
class ScrollView;
class View;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KorvaleEngine;

struct GiftPageRules {
  static constexpr std::string_view kGiftPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x";
  static constexpr int32_t kAvatarSize = 140;

  // The reply's "result" (an empty object when it has none) for a reply
  // without an error; otherwise the error text (the network text when no
  // reply came) shows as a tip over `tipView` and nothing comes back.
  static std::optional<nlohmann::json> checkReply(const KREngineReply& reply,
                                                  const std::shared_ptr<ui::View>& tipView);

  // The picture of a gift object ("images" → "effect_meta") on the engine's
  // picture host; nothing for an id that is not one plain name (as for avatars).
  static std::optional<std::string> giftPictureAddress(const nlohmann::json& gift);
  // The placeholder at once, then the picture, made still (PNG out and in
  // again) so an animated gift shows its first frame in lists.
  static void loadGiftPicture(const std::shared_ptr<ui::ImageView>& view, const nlohmann::json& gift);

  // base + "/avatar/" + uid + "/" + avatarId + "/0/140"; nothing unless both
  // ids are plain path components (they name folders on the picture host)
  // without '?', '#' or '%', which would move the request elsewhere.
  static std::optional<std::string> avatarAddress(const std::string& base, const std::string& uid,
                                                  const std::string& avatarId);
  // The placeholder, then the avatar when it has an address.
  static void loadAvatar(const std::shared_ptr<ui::ImageView>& view, const std::string& uid,
                         const std::string& avatarId);
  // A service user object: "id" and "avatar".
  static void loadAvatar(const std::shared_ptr<ui::ImageView>& view, const nlohmann::json& user);
};

// Where a paged list stands: the next page to ask for and whether the
// load-more footer is on. The first page never turns load-more off; a later
// page keeps it on only when it came full.
struct GiftPaging {
  static constexpr int32_t kPageSize = 20;

  int64_t nextPage = 0;
  bool loadMoreOn = true;

  // A failed first page leaves the first load-more to ask for page 1.
  void firstPageFailed() { nextPage = 1; }
  void firstPageLoaded() { nextPage = 2; }
  // The page a load-more asks for: the low 32 bits, as the request carries them.
  int32_t morePage() const { return static_cast<int32_t>(static_cast<uint32_t>(nextPage & 0xffffffff)); }
  void moreLoaded(size_t entries) {
    ++nextPage;
    loadMoreOn = entries > kPageSize - 1;
  }
};

// A list of one screen paged from the service: the first page under the
// "请求中..." indicator, the next ones from the footer of the list's scroll
// view. Entries are only appended. Tips and the indicator go over the
// screen's view.
class GiftPagedList : public std::enable_shared_from_this<GiftPagedList> {
 public:
  static constexpr std::string_view kLoadingText = "请求中...";

  using Request = std::function<bool(KorvaleEngine& engine, int32_t page, int32_t count, int32_t tag)>;

  GiftPagedList(std::weak_ptr<ui::ViewController> screen, Request request);
  ~GiftPagedList();

  // Puts the load-more footer under `scrollView`.
  void attach(const std::shared_ptr<ui::ScrollView>& scrollView);
  // The first page; the reply keeps the screen alive until it has run.
  void loadFirstPage();
  // What the footer runs: the next page, unless the screen is gone.
  void loadMore();

  const std::vector<nlohmann::json>& entries() const { return entries_; }
  const GiftPaging& paging() const { return paging_; }
  const std::shared_ptr<ui::InfiniteScrollView>& footer() const { return footer_; }

  // After entries were appended (reload the list).
  std::function<void()> onLoaded;
  // After a successful first page, once onLoaded has run.
  std::function<void()> onFirstPage;
  // After every load-more reply, good or not.
  std::function<void()> onMoreReply;

 private:
  void append(const nlohmann::json& result);

  std::weak_ptr<ui::ViewController> screen_;
  Request request_;
  std::vector<nlohmann::json> entries_;
  GiftPaging paging_;
  std::shared_ptr<ui::InfiniteScrollView> footer_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
