#pragma once
// What the service's web pages sell through the client's store: the items of
// a group's plug-in (any product type but a membership) and the group's VIP
// videos (product type 2). Each is a stored row under its product id; the
// pages link them with the client's purchase links, and "/payment/ios/validate"
// grants them on a good receipt. A product counts as bought by whoever
// redeemed a receipt for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parlix::service {

class ServiceStore;

inline constexpr int64_t kProductTypeVipVideo = 2;

struct WebProduct {
  std::string productId;  // the service's id, unique
  int64_t productType = 0;
  std::string priceId;    // the store's product identifier
  std::string gid;        // the group selling it
  std::string clientId;   // the plug-in selling it; "" for a VIP video
  std::string title;
  std::string videoUrl;   // opened once bought
};

class WebProducts {
 public:
  static void ensureSchema(ServiceStore& store);
  static void addProduct(ServiceStore& store, const WebProduct& product);
  // The exact product a receipt names, if it is on sale.
  static std::optional<WebProduct> find(ServiceStore& store, int64_t productType, const std::string& productId,
                                        const std::string& priceId);
  static std::optional<WebProduct> byId(ServiceStore& store, const std::string& productId);
  static std::vector<WebProduct> ofPlugin(ServiceStore& store, const std::string& gid, const std::string& clientId);
  static std::vector<WebProduct> videosOf(ServiceStore& store, const std::string& gid);
  static bool isBought(ServiceStore& store, const std::string& uid, const WebProduct& product);

  // The purchase link a page carries: "parlix://purchase?data=" and the
  // product as JSON, percent-encoded.
  static std::string purchaseHref(const WebProduct& product);
  static std::string memberHref(const std::string& gid);
  // Where a page's link to a bought video leads: an outside address through
  // this service's proxy (the page's own host), which shows the stored
  // pages and never fetches elsewhere; the service's own pages as they are.
  static std::string watchHref(const WebProduct& product);
  // One line of a page: the title and the purchase link, or for a product
  // the caller bought, "已购买" and the video's link.
  static std::string itemHtml(const WebProduct& product, bool bought);
};

// The world's "webProducts": each {"productId", "productType", "priceId",
// "gid", "clientId" ("" or missing for a VIP video), "title", "videoUrl"}.
// An entry without its ids or a membership's type is skipped.
void seedWebProducts(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
