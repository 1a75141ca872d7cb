/*
 * Stores the products sold through web pages and builds the HTML and links that offer them. Rows
 * enter through addProduct, which seedWebProducts calls for each usable entry of the seed data,
 * and come back through the lookups as WebProduct values. Whether a user owns one is not kept with
 * the product but read from the receipts table. The lookups do not create tables, so ensureSchema
 * or addProduct must have run on the store first.
 */
#include "service/WebProducts.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "service/PaymentRoutes.h"
#include "service/ReceiptCheck.h"
#include "service/RouteSupport.h"
#include "service/ServiceStore.h"

namespace parlix::service {

namespace web_products {

// product_id alone is the key, so one product cannot have two rows with different prices or types:
// the later one replaces the earlier.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS web_products (product_id TEXT PRIMARY KEY, product_type INTEGER NOT NULL,
                                         price_id TEXT NOT NULL, gid TEXT NOT NULL, client_id TEXT NOT NULL,
                                         title TEXT NOT NULL, video_url TEXT NOT NULL);
)sql";

// The order here is a contract: read() picks columns by index and addProduct binds its values by
// position. A new column has to be added in both, in the schema and in the list of placeholders.
constexpr std::string_view kColumns = "product_id, product_type, price_id, gid, client_id, title, video_url";

// The statement must already stand on a row, so callers use this only after executeStep() has
// returned true.
WebProduct read(SQLite::Statement& s) {
  return WebProduct{s.getColumn(0).getString(), s.getColumn(1).getInt64(), s.getColumn(2).getString(),
                    s.getColumn(3).getString(), s.getColumn(4).getString(), s.getColumn(5).getString(),
                    s.getColumn(6).getString()};
}

}  // namespace web_products

void WebProducts::ensureSchema(ServiceStore& store) {
  store.ensureSchema(web_products::kSchema);
  // isBought queries store_receipts, which the schema above does not declare, so the receipt side
  // is set up together with the products.
  ReceiptCheck::ensureSchema(store);
}

void WebProducts::addProduct(ServiceStore& store, const WebProduct& product) {
  ensureSchema(store);
  store.with([&](SQLite::Database& db) {
    // REPLACE deletes the old row and inserts a new one with a fresh rowid, which changes the
    // listing order. With A, B and C stored as rows 1, 2 and 3, adding A again gives it row 4, and
    // the listings ordered by rowid then show B, C, A.
    SQLite::Statement s(db, "INSERT OR REPLACE INTO web_products (" + std::string(web_products::kColumns) +
                                ") VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, product.productId);
    s.bind(2, product.productType);
    s.bind(3, product.priceId);
    s.bind(4, product.gid);
    s.bind(5, product.clientId);
    s.bind(6, product.title);
    s.bind(7, product.videoUrl);
    s.exec();
  });
}

std::optional<WebProduct> WebProducts::find(ServiceStore& store, int64_t productType, const std::string& productId,
                                             const std::string& priceId) {
  std::optional<WebProduct> found;
  store.with([&](SQLite::Database& db) {
    // The id already singles out a row; the type and price are matched too, so a request that
    // names a real product with the wrong price or type finds nothing.
    SQLite::Statement s(db, "SELECT " + std::string(web_products::kColumns) +
                                " FROM web_products WHERE product_id = ? AND product_type = ? AND price_id = ?");
    s.bind(1, productId);
    s.bind(2, productType);
    s.bind(3, priceId);
    if (s.executeStep()) found = web_products::read(s);
  });
  return found;
}

std::optional<WebProduct> WebProducts::byId(ServiceStore& store, const std::string& productId) {
  std::optional<WebProduct> found;
  store.with([&](SQLite::Database& db) {
    // The type is not checked here, so a caller that needs a certain kind must test productType
    // itself, as the video play page does.
    SQLite::Statement s(db, "SELECT " + std::string(web_products::kColumns) + " FROM web_products WHERE product_id = ?");
    s.bind(1, productId);
    if (s.executeStep()) found = web_products::read(s);
  });
  return found;
}

std::vector<WebProduct> WebProducts::ofPlugin(ServiceStore& store, const std::string& gid,
                                              const std::string& clientId) {
  std::vector<WebProduct> products;
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT " + std::string(web_products::kColumns) +
                                " FROM web_products WHERE gid = ? AND client_id = ? ORDER BY rowid");
    s.bind(1, gid);
    s.bind(2, clientId);
    while (s.executeStep()) products.push_back(web_products::read(s));
  });
  return products;
}

std::vector<WebProduct> WebProducts::videosOf(ServiceStore& store, const std::string& gid) {
  std::vector<WebProduct> products;
  store.with([&](SQLite::Database& db) {
    // Only rows of kProductTypeVipVideo qualify, the same type the play page insists on when it
    // looks a product up by id.
    SQLite::Statement s(db, "SELECT " + std::string(web_products::kColumns) +
                                " FROM web_products WHERE gid = ? AND client_id = '' AND product_type = ? ORDER BY rowid");
    s.bind(1, gid);
    s.bind(2, kProductTypeVipVideo);
    while (s.executeStep()) products.push_back(web_products::read(s));
  });
  return products;
}

bool WebProducts::isBought(ServiceStore& store, const std::string& uid, const WebProduct& product) {
  // The play page passes an empty uid when the request has no signed-in caller, and such a visitor
  // owns nothing.
  if (uid.empty()) return false;
  return store.with([&](SQLite::Database& db) {
    // The price is left out of the match, so a receipt still counts after the product's price_id
    // has changed. A change of its type or id would lose the purchase.
    SQLite::Statement s(db,
                        "SELECT 1 FROM store_receipts WHERE uid = ? AND product_type = ? AND product_id = ? LIMIT 1");
    s.bind(1, uid);
    s.bind(2, product.productType);
    s.bind(3, product.productId);
    return s.executeStep();
  });
}

std::string WebProducts::purchaseHref(const WebProduct& product) {
  // The client reads the purchase from this JSON, so the spelling of the keys matters, including
  // the capital "ID". The object is percent-encoded as a whole, because its quotes, braces and any
  // "&" in the video address would otherwise break the query.
  const nlohmann::json data = {{"productType", product.productType},
                               {"priceID", product.priceId},
                               {"productID", product.productId},
                               {"videoUrl", product.videoUrl}};
  return "parlix://purchase?data=" + base::percentEncode(data.dump(), base::CharacterSet::urlFormValueAllowed());
}

std::string WebProducts::memberHref(const std::string& gid) {
  return "parlix://member/" + base::percentEncode(gid, base::CharacterSet::urlFormValueAllowed());
}

std::string WebProducts::watchHref(const WebProduct& product) {
  const std::string& url = product.videoUrl;
  if (!url.starts_with("http://") && !url.starts_with("https://")) return url;
  // A product without a client id still needs a client_id for the redirect, and "video" stands in
  // for it.
  return "/proxy/redirect?" +
         base::buildQuery({{"url", url}, {"client_id", product.clientId.empty() ? "video" : product.clientId}});
}

// The caller decides bought, usually with isBought, and it only selects between the watch and the
// purchase link. The links are escaped even though their values are percent-encoded: that encoding
// serves the URL, while escapeHtml serves the attribute, where the "&" between query fields has a
// meaning of its own.
std::string WebProducts::itemHtml(const WebProduct& product, bool bought) {
  std::string html = "<p class=\"product\">" + escapeHtml(product.title) + " ";
  if (bought)
    html += "已购买 <a href=\"" + escapeHtml(watchHref(product)) + "\">观看</a>";
  else
    html += "<a href=\"" + escapeHtml(purchaseHref(product)) + "\">购买</a>";
  return html + "</p>";
}

// Loads the "webProducts" list of the seed data. An entry needs a product id, a price id, a group
// and a type of at least 1 that is not the membership type; client id, title and video address may
// be empty. An unusable entry is logged and skipped, so it does not stop those after it.
void seedWebProducts(ServiceStore& store, const nlohmann::json& world, const std::string& /*baseDir*/) {
  for (const auto& entry : base::json::arrayForKey(world, "webProducts")) {
    WebProduct product{base::json::stringForKey(entry, "productId"), base::json::int64ForKey(entry, "productType"),
                       base::json::stringForKey(entry, "priceId"),   base::json::stringForKey(entry, "gid"),
                       base::json::stringForKey(entry, "clientId"),  base::json::stringForKey(entry, "title"),
                       base::json::stringForKey(entry, "videoUrl")};
    // A membership is sold by the group's fees, never through a page's link.
    if (product.productId.empty() || product.priceId.empty() || product.gid.empty() || product.productType < 1 ||
        product.productType == kProductTypeGroupMembership) {
      PLX_LOG_WARN("web product {} skipped", product.productId);
      continue;
    }
    // Seeding the same data twice leaves one row per product id, and when the list repeats an id
    // its last entry wins.
    WebProducts::addProduct(store, product);
  }
}

}  // namespace parlix::service
