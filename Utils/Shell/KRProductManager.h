#pragma once
// The one place that talks to the device's store: fetches products, buys one
// product at a time for a caller, and keeps the receipt of every bought
// transaction in a per-account cache until the caller has had it confirmed by
// the service. It never talks to the service itself: callers read the receipt
// with getEncodeTransactionReceiptByKey(), send it, and drop it with
// finishProductTranscation() once the service has accepted it.
//
// Two ids travel together: the price id (the store's product identifier) and
// the product id (the service's id of what is bought: a uid, a group id, a
// page's product). Receipts are cached per pair, under "<product>;<price>".
//
// Main thread: the store answers there and callers call from there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "platform/base/Error.h"
#include "platform/sys/PaymentQueue.h"

namespace parlix {

namespace sys {
class ProductsRequest;
}

class KRProductManager {
 public:
  // Called at most once per purchase, on the main thread.
  using Handler = std::function<void(bool success, const std::optional<base::Error>& error)>;

  static constexpr std::string_view kErrorDomain = "com.tavo.parlix";
  static constexpr std::string_view kMsgKey = "msg";
  static constexpr int kErrorNotAllowed = 100;
  static constexpr int kErrorRequestFailed = 101;
  static constexpr int kErrorNoProduct = 102;
  static constexpr int kErrorPurchaseFailed = 103;
  static constexpr int kErrorNotReachable = 104;
  static constexpr std::string_view kNotAllowedText = "购买权限被限制，请到设置中解除";
  static constexpr std::string_view kRequestFailedText = "商品获取失败";
  static constexpr std::string_view kNoProductText = "商品不存在";
  static constexpr std::string_view kPurchaseFailedText = "购买失败";
  static constexpr std::string_view kNotReachableText = "网络链接不可用，请检查你的网络设置";

  static constexpr std::string_view kReceiptsFile = "cachedReceipts";
  static constexpr std::string_view kProductsFile = "cachedProducts";
  // The payment queue the manager is attached to (its identity), or
  // kDetachedMarker.
  static constexpr std::string_view kTransactionMarkerKey = "com.tavo.parlix.transaction";
  static constexpr uint64_t kDetachedMarker = 4294967295u;
  // The yearly and monthly group fees' store identifiers, fetched at start-up.
  static constexpr std::string_view kGroupFeeProductsSetting = "store.groupFeeProducts";
  // Posted (object: the group id) once a bought membership has been
  // confirmed by the service; pages that sell in a group reload on it.
  static constexpr std::string_view kMemberPaySuccessNotification = "KR_MEMBER_PAY_SUCCESS_NOTIFICATION";

  static KRProductManager& shareInstance();
  static void purgeSharedInstance();

  KRProductManager();
  ~KRProductManager();
  KRProductManager(const KRProductManager&) = delete;
  KRProductManager& operator=(const KRProductManager&) = delete;

  // The error's "msg" text; nothing for no error.
  static std::optional<std::string> getErrmsgFrom(const std::optional<base::Error>& error);

  // Registers with the default payment queue unless already attached to it.
  void attachTransactionObserver();
  void detachTransactionObserver();
  bool bAttached() const;

  // Loads the signed-in account's caches (a table stays as it is when its
  // file cannot be read), then handles the transactions the store reported
  // before: they wait for the account's products so that a paid receipt is
  // filed under its own product id.
  void login();

  // Buys the price id's product for the product id. The handler, when given,
  // replaces the one waiting, which is answered at once with 103 so that its
  // caller stops waiting. With no price id it only fetches the group-fee
  // products (buying nothing, answering nobody).
  void purchaseProductByPriceid(const std::optional<std::string>& priceId,
                                const std::optional<std::string>& productId, Handler handler);

  // The pair's cached receipt as Base64 in 64-character lines joined by CR LF.
  std::optional<std::string> getEncodeTransactionReceiptByKey(const std::optional<std::string>& productId,
                                                               const std::optional<std::string>& priceId) const;
  // Drops the pair's receipt once the service has accepted it; nothing
  // without a product id.
  void finishProductTranscation(const std::optional<std::string>& productId,
                                const std::optional<std::string>& priceId);

  // "<product id>;<price id>", an absent id written "(null)".
  static std::string composedProudctID(const std::optional<std::string>& productId,
                                       const std::optional<std::string>& priceId);

  // Every product the store has returned in this process, in arrival order.
  std::vector<sys::Product> products;
  std::shared_ptr<sys::ProductsRequest> productsRequest;
  bool bProcessPurchase = false;
  Handler transationHandler;
  std::optional<std::string> currentProdcutID;
  std::map<std::string, base::Data> cachedReceipts;
  std::map<std::string, std::string> cachedProducts;

 private:
  struct StoreObserver;
  friend struct StoreObserver;

  void purchaseProductByPid(const std::optional<std::string>& priceId, Handler handler);
  const sys::Product* getProductbyPid(const std::string& priceId) const;
  static base::Error errorMaker(int code);
  bool transactionExist(const std::optional<std::string>& productId, const std::optional<std::string>& priceId) const;
  void handlePaymentTransCall(bool success, const sys::PaymentTransactionPtr& transaction,
                              const std::optional<base::Error>& error);
  void completeTransaction(const sys::PaymentTransactionPtr& transaction);
  void restoreTransaction(const sys::PaymentTransactionPtr& transaction);
  void failedTransaction(const sys::PaymentTransactionPtr& transaction);
  void finishTransaction(const sys::PaymentTransactionPtr& transaction);
  void otherTransaction(const sys::PaymentTransactionPtr& transaction);
  void handleTransactions(const std::vector<sys::PaymentTransactionPtr>& transactions);

  std::string cachedReceiptsPath() const;
  std::string cachedProductsPath() const;
  void loadCachedReceipts();
  void saveCachedReceipts();
  void loadCachedProducts();
  void saveCachedProducts();

  void productsAnswered(const sys::ProductsRequest& request, const std::vector<sys::Product>& answered);
  void productsFailed(const sys::ProductsRequest& request);
  // The product id last bought with the price id (cachedProducts), if any.
  std::optional<std::string> productForPrice(const std::string& priceId) const;
  // Whether the transaction is the one the purchase under way added to the
  // queue (not merely one of the same price id).
  bool isCurrentPurchase(const sys::PaymentTransaction& transaction) const;
  void updatedTransactions(const std::vector<sys::PaymentTransactionPtr>& transactions);

  std::shared_ptr<StoreObserver> observer_;
  // The transaction the purchase under way added; cleared by every purchase.
  std::optional<std::string> ownTransactionId_;
  // The product id each transaction was bought for, fixed when the manager
  // first hears of it: a later purchase of the same price id rewrites
  // cachedProducts, and must not take over an earlier transaction's credit.
  std::map<std::string, std::optional<std::string>> transactionProducts_;
  bool loggedIn_ = false;
  // Reported before login(); handled by it, in order.
  std::vector<sys::PaymentTransactionPtr> waitingForLogin_;
};

}  // namespace parlix
