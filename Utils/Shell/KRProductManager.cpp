/*
 * Buys products from the device's store for one caller at a time and keeps the receipts in
 * per-account files until they are dropped. A purchase passes a chain of checks, fetches the
 * product if it is not known yet, and then adds a payment. The store answers through the observer:
 * the transaction of the purchase under way ends in handlePaymentTransCall, while a settled one
 * left from elsewhere goes to otherTransaction. These paths share the waiting handler, the current
 * product id, the own transaction id and bProcessPurchase, so the order in which they are set and
 * cleared matters. Transactions reported before login() wait for it.
 */
#include "Utils/Shell/KRProductManager.h"

#include <cstdio>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/sys/ProductsRequest.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace kr_product_manager {

base::SharedInstance<KRProductManager>& slot() {
  static auto& s = base::SharedInstance<KRProductManager>::forProcess();
  return s;
}

constexpr std::string_view kNull = "(null)";

// The path is worked out on every call, so it follows the account signed in at that moment. An
// empty result means there is no account folder; readDictionary and writeDictionary both check for
// it.
std::string pathIn(std::string_view file) {
  const std::string folder = KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory();
  if (folder.empty()) return {};
  return folder + "/" + std::string(file);
}

// A missing path, an unreadable file and a root that is not a dictionary all give nothing, which
// lets the loaders tell "no table" from an empty table.
std::optional<base::PlistValue::Dictionary> readDictionary(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto value = base::PropertyList::readFile(path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

// A failed save is logged and not reported to the caller; the table in memory keeps the change and
// is written whole again by the next save.
void writeDictionary(base::PlistValue::Dictionary dictionary, const std::string& path) {
  if (path.empty()) {
    PLX_LOG_WARN("store purchases: no account folder, cache not saved");
    return;
  }
  base::Error error;
  if (!base::PropertyList::writeFile(base::PlistValue(std::move(dictionary)), path, base::PlistFormat::Xml, &error)) {
    PLX_LOG_ERROR("store purchases: cannot save {}: {}", path, error.description);
  }
}

// The store's yearly and monthly group fees, as the deployment sets them up.
std::set<std::string> groupFeeProducts() {
  // A set, so an id listed twice is asked for once. A setting that is not an array gives an empty
  // set.
  std::set<std::string> ids;
  const nlohmann::json list = DeploymentSettings::value(KRProductManager::kGroupFeeProductsSetting);
  if (list.is_array()) {
    for (const auto& id : list)
      if (id.is_string() && !id.get<std::string>().empty()) ids.insert(id.get<std::string>());
  }
  return ids;
}

}  // namespace kr_product_manager

// The store holds its observer and a request's delegate weakly; this one
// lives as long as the manager and forwards while it does.
struct KRProductManager::StoreObserver : sys::PaymentTransactionObserver, sys::ProductsRequestDelegate {
  // Not owned. The manager's destructor sets it to null, and each callback checks it, because
  // someone else may still hold the observer for a moment after the manager is gone.
  KRProductManager* owner = nullptr;

  void updatedTransactions(sys::PaymentQueue&, const std::vector<sys::PaymentTransactionPtr>& transactions) override {
    if (owner) owner->updatedTransactions(transactions);
  }
  void didReceiveResponse(sys::ProductsRequest& request, const sys::ProductsResponse& response) override {
    if (owner) owner->productsAnswered(request, response.products);
  }
  void didFailWithError(sys::ProductsRequest& request, const base::Error&) override {
    if (owner) owner->productsFailed(request);
  }
};

KRProductManager& KRProductManager::shareInstance() { return *kr_product_manager::slot().get(); }
void KRProductManager::purgeSharedInstance() { kr_product_manager::slot().reset(); }

KRProductManager::KRProductManager() : observer_(std::make_shared<StoreObserver>()) {
  // Set before attaching, so a transaction reported as soon as the observer is registered already
  // finds its manager.
  observer_->owner = this;
  attachTransactionObserver();
}

// A manager made after this one must attach its own observer.
KRProductManager::~KRProductManager() {
  // Cleared first, so nothing reported during the cancel or the detach below can reach a manager
  // that is being destroyed.
  observer_->owner = nullptr;
  if (productsRequest) productsRequest->cancel();
  if (bAttached()) detachTransactionObserver();
}

// A missing "msg", or one that is not a string, gives nothing as well, so callers need a text of
// their own for that case.
std::optional<std::string> KRProductManager::getErrmsgFrom(const std::optional<base::Error>& error) {
  if (!error) return std::nullopt;
  if (error->userInfo.is_object()) {
    auto it = error->userInfo.find(kMsgKey);
    if (it != error->userInfo.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// The text is stored twice, as the description and under "msg", where getErrmsgFrom looks for it.
// Code 102, for example, carries "商品不存在" in both places; an unlisted code gets an empty text.
base::Error KRProductManager::errorMaker(int code) {
  std::string_view text;
  switch (code) {
    case kErrorNotAllowed: text = kNotAllowedText; break;
    case kErrorRequestFailed: text = kRequestFailedText; break;
    case kErrorNoProduct: text = kNoProductText; break;
    case kErrorPurchaseFailed: text = kPurchaseFailedText; break;
    case kErrorNotReachable: text = kNotReachableText; break;
    default: break;
  }
  return base::Error{std::string(kErrorDomain), code, std::string(text), {{std::string(kMsgKey), std::string(text)}}};
}

// This is the key of cachedReceipts, so saving, lookup and removal must pass the same pair.
// Product "42" with price "vip" gives "42;vip"; without a product it is "(null);vip", which is a
// different entry.
std::string KRProductManager::composedProudctID(const std::optional<std::string>& productId,
                                                const std::optional<std::string>& priceId) {
  return std::string(productId ? *productId : kr_product_manager::kNull) + ";" +
         std::string(priceId ? *priceId : kr_product_manager::kNull);
}

// ---- The payment queue -------------------------------------------------------------------------

bool KRProductManager::bAttached() const {
  // The marker lives in the user defaults and so outlasts the process; being present is not
  // enough, it has to name the queue of this run.
  const auto stored = base::UserDefaults::standard().objectForKey(kTransactionMarkerKey);
  if (!stored) return false;
  const auto number = stored->asUInt64();
  // The queue's identity differs from run to run, so a marker left by an
  // earlier run never matches.
  return number && *number != kDetachedMarker && *number == sys::PaymentQueue::defaultQueue().identity();
}

// Does nothing when already attached, so it can be called before each payment without registering
// the observer twice.
void KRProductManager::attachTransactionObserver() {
  if (bAttached()) return;
  auto& queue = sys::PaymentQueue::defaultQueue();
  queue.addTransactionObserver(observer_);
  base::UserDefaults::standard().setObject(base::PlistValue(queue.identity()), kTransactionMarkerKey);
}

// The marker has to change together with the registration: if it still named the queue, the next
// attach would return early and no transaction would be heard.
void KRProductManager::detachTransactionObserver() {
  sys::PaymentQueue::defaultQueue().removeTransactionObserver(observer_);
  base::UserDefaults::standard().setObject(base::PlistValue(kDetachedMarker), kTransactionMarkerKey);
}

// ---- The account's caches ----------------------------------------------------------------------

std::string KRProductManager::cachedReceiptsPath() const { return kr_product_manager::pathIn(kReceiptsFile); }
std::string KRProductManager::cachedProductsPath() const { return kr_product_manager::pathIn(kProductsFile); }

void KRProductManager::loadCachedReceipts() {
  auto dictionary = kr_product_manager::readDictionary(cachedReceiptsPath());
  if (!dictionary) return;
  // Built aside and then moved in whole, so receipts of a previously loaded account do not mix
  // with this one's. Entries that are not binary data are skipped.
  std::map<std::string, base::Data> loaded;
  for (const auto& [key, value] : *dictionary)
    if (const base::Data* bytes = value.asData()) loaded[key] = *bytes;
  cachedReceipts = std::move(loaded);
}

void KRProductManager::saveCachedReceipts() {
  base::PlistValue::Dictionary dictionary;
  for (const auto& [key, bytes] : cachedReceipts) dictionary.emplace(key, base::PlistValue(bytes));
  kr_product_manager::writeDictionary(std::move(dictionary), cachedReceiptsPath());
}

void KRProductManager::loadCachedProducts() {
  auto dictionary = kr_product_manager::readDictionary(cachedProductsPath());
  if (!dictionary) return;
  std::map<std::string, std::string> loaded;
  for (const auto& [key, value] : *dictionary)
    if (const std::string* text = value.asString()) loaded[key] = *text;
  cachedProducts = std::move(loaded);
}

void KRProductManager::saveCachedProducts() {
  base::PlistValue::Dictionary dictionary;
  for (const auto& [key, text] : cachedProducts) dictionary.emplace(key, base::PlistValue(text));
  kr_product_manager::writeDictionary(std::move(dictionary), cachedProductsPath());
}

// The order matters: handling a transaction looks up its product id in cachedProducts, so both
// tables are loaded before the waiting transactions are let through.
void KRProductManager::login() {
  loadCachedReceipts();
  loadCachedProducts();
  loggedIn_ = true;
  if (waitingForLogin_.empty()) return;
  std::vector<sys::PaymentTransactionPtr> waiting;
  // Taken out of the member before handling, so a second login() does not handle the same
  // transactions again.
  waiting.swap(waitingForLogin_);
  handleTransactions(waiting);
}

// ---- Purchases ---------------------------------------------------------------------------------

void KRProductManager::purchaseProductByPriceid(const std::optional<std::string>& priceId,
                                                const std::optional<std::string>& productId, Handler handler) {
  currentProdcutID = productId;
  // From here a transaction of an earlier purchase no longer counts as the current one; when it
  // settles it goes to otherTransaction and does not answer the new handler.
  ownTransactionId_.reset();
  if (priceId && productId) {
    // Saved before any payment is made, so a transaction that arrives in a later run can still be
    // matched to its product id. A newer purchase of the same price id overwrites the entry.
    cachedProducts[*priceId] = *productId;
    saveCachedProducts();
  }
  purchaseProductByPid(priceId, std::move(handler));
}

// The pointer leads into the products vector and is good only until the vector changes;
// productsAnswered may add to it.
const sys::Product* KRProductManager::getProductbyPid(const std::string& priceId) const {
  for (const auto& product : products)
    if (product.productIdentifier == priceId) return &product;
  return nullptr;
}

bool KRProductManager::transactionExist(const std::optional<std::string>& productId,
                                        const std::optional<std::string>& priceId) const {
  return cachedReceipts.count(composedProudctID(productId, priceId)) > 0;
}

// May run twice for one purchase. If the product is unknown, the first pass ends by requesting it,
// and productsAnswered calls again with an empty handler, which leaves the waiting one in place
// and repeats the checks.
void KRProductManager::purchaseProductByPid(const std::optional<std::string>& priceId, Handler handler) {
  if (handler) {  // 1
    Handler replaced = std::exchange(transationHandler, std::move(handler));
    // Its caller covers the screen until it hears back; it will not hear of a transaction now.
    if (replaced) replaced(false, errorMaker(kErrorPurchaseFailed));
  }
  if (!sys::PaymentQueue::canMakePayments()) {           // 2
    handlePaymentTransCall(false, nullptr, errorMaker(kErrorNotAllowed));
    return;
  }
  if (net::Reachability::forInternetConnection()->currentReachabilityStatus() == net::NotReachable) {  // 3
    handlePaymentTransCall(false, nullptr, errorMaker(kErrorNotReachable));
    return;
  }
  // 4: a receipt the service has not confirmed yet is sent again, not paid again.
  if (transactionExist(currentProdcutID, priceId)) {
    // Success with no transaction: nothing new is cached, and the caller reads the receipt already
    // stored for this pair.
    handlePaymentTransCall(true, nullptr, std::nullopt);
    return;
  }
  // Tells productsAnswered to go on and buy, and otherTransaction to leave the observer attached.
  // A fetch of the group fees does not set it.
  if (priceId) bProcessPurchase = true;  // 5
  if (priceId) {                         // 6
    if (const sys::Product* product = getProductbyPid(*priceId)) {
      attachTransactionObserver();
      auto& queue = sys::PaymentQueue::defaultQueue();
      // The new transaction is found by comparing the queue before and after the payment. With t1
      // queued before and t1 and t2 after, t2 is ours, even if both have the same price id.
      std::set<std::string> before;
      for (const auto& t : queue.transactions()) before.insert(t->transactionIdentifier);
      queue.addPayment({product->productIdentifier, 1});
      // Ours is the one this payment added; any other of the same price id is
      // left over from a replaced purchase or an earlier run.
      for (const auto& t : queue.transactions()) {
        if (before.count(t->transactionIdentifier) || t->payment.productIdentifier != product->productIdentifier) continue;
        ownTransactionId_ = t->transactionIdentifier;
        // Pinned now, so handleTransactions finds an entry and does not look the product up by
        // price id later.
        transactionProducts_[t->transactionIdentifier] = currentProdcutID;
      }
      return;
    }
  }
  // 7
  productsRequest = sys::ProductsRequest::make(priceId ? std::set<std::string>{*priceId}
                                                       : kr_product_manager::groupFeeProducts());
  // The request is already stored in productsRequest and gets its delegate before it starts, since
  // the answer is compared with that member to tell whether it is still wanted.
  productsRequest->setDelegate(observer_);
  productsRequest->start();
}

void KRProductManager::productsAnswered(const sys::ProductsRequest& request,
                                        const std::vector<sys::Product>& answered) {
  // Products are kept even from an outdated request, so a later purchase of them can skip the
  // fetch.
  for (const auto& product : answered)
    if (!getProductbyPid(product.productIdentifier)) products.push_back(product);
  // The answer to a request a later purchase replaced buys nothing: its caller has moved on.
  if (&request != productsRequest.get()) return;
  // This may release the request, so the `request` reference must not be used below.
  productsRequest.reset();
  if (!bProcessPurchase) return;
  if (answered.empty()) {
    handlePaymentTransCall(false, nullptr, errorMaker(kErrorNoProduct));
    return;
  }
  // The product is now in the list, so this pass finds it and gets to the payment unless one of
  // the checks stops it.
  purchaseProductByPid(answered.front().productIdentifier, nullptr);
}

void KRProductManager::productsFailed(const sys::ProductsRequest& request) {
  if (&request != productsRequest.get()) return;
  productsRequest.reset();
  // Cleared before the handler is called, since the handler may start another purchase that sets
  // it again.
  bProcessPurchase = false;
  handlePaymentTransCall(false, nullptr, errorMaker(kErrorRequestFailed));
}

void KRProductManager::updatedTransactions(const std::vector<sys::PaymentTransactionPtr>& transactions) {
  std::printf("receive transCount:%d\n", static_cast<int>(transactions.size()));
  for (const auto& t : transactions) std::printf("receive transState:%d\n", static_cast<int>(t->transactionState));
  std::fflush(stdout);
  // Without the account's products a receipt would be filed under "(null)"
  // and paid for again.
  if (!loggedIn_) {
    waitingForLogin_.insert(waitingForLogin_.end(), transactions.begin(), transactions.end());
    return;
  }
  handleTransactions(transactions);
}

void KRProductManager::handleTransactions(const std::vector<sys::PaymentTransactionPtr>& transactions) {
  for (const auto& t : transactions) {
    if (!t) continue;
    // An existing entry is left alone: it was fixed at payment time or at an earlier report and
    // must outlive changes to cachedProducts.
    if (!transactionProducts_.count(t->transactionIdentifier))
      transactionProducts_[t->transactionIdentifier] = productForPrice(t->payment.productIdentifier);
    const bool settled = t->transactionState == sys::PaymentTransactionState::Purchased ||
                         t->transactionState == sys::PaymentTransactionState::Restored ||
                         t->transactionState == sys::PaymentTransactionState::Failed;
    // Transactions still in progress do not come here; they fall through to the default case and
    // are left in the queue until they settle.
    if (settled && !isCurrentPurchase(*t)) {
      otherTransaction(t);
      continue;
    }
    switch (t->transactionState) {
      case sys::PaymentTransactionState::Purchased: completeTransaction(t); break;
      case sys::PaymentTransactionState::Restored: restoreTransaction(t); break;
      case sys::PaymentTransactionState::Failed: failedTransaction(t); break;
      default: break;
    }
  }
}

std::optional<std::string> KRProductManager::productForPrice(const std::string& priceId) const {
  auto it = cachedProducts.find(priceId);
  return it != cachedProducts.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

// With no own id, as before a payment is added or after it is finished, nothing matches and a
// settled transaction is treated as someone else's.
bool KRProductManager::isCurrentPurchase(const sys::PaymentTransaction& transaction) const {
  return ownTransactionId_ && *ownTransactionId_ == transaction.transactionIdentifier;
}

// One left from an earlier run or from a replaced purchase: its receipt is
// kept under its own pair and it answers nobody, so the purchase under way
// keeps waiting for its own transaction (and the observer that will hear it).
void KRProductManager::otherTransaction(const sys::PaymentTransactionPtr& transaction) {
  auto pinned = transactionProducts_.find(transaction->transactionIdentifier);
  // Copied out before the erase below, which makes the iterator invalid.
  const std::optional<std::string> productId = pinned != transactionProducts_.end() ? pinned->second : std::nullopt;
  transactionProducts_.erase(transaction->transactionIdentifier);
  // Purchased and restored transactions carry a receipt worth keeping. It is saved before the
  // store is told to finish the transaction.
  if (transaction->transactionState != sys::PaymentTransactionState::Failed) {
    cachedReceipts[composedProudctID(productId, transaction->payment.productIdentifier)] =
        transaction->transactionReceipt;
    saveCachedReceipts();
  }
  if (bProcessPurchase) {
    // Finished in the queue alone: the manager's finishTransaction would also clear the state of
    // the purchase under way and detach its observer.
    sys::PaymentQueue::defaultQueue().finishTransaction(transaction);
    return;
  }
  finishTransaction(transaction);
}

void KRProductManager::completeTransaction(const sys::PaymentTransactionPtr& transaction) {
  handlePaymentTransCall(true, transaction, std::nullopt);
  finishTransaction(transaction);
}

void KRProductManager::restoreTransaction(const sys::PaymentTransactionPtr& transaction) {
  handlePaymentTransCall(true, transaction, std::nullopt);
  finishTransaction(transaction);
}

// Finished before the caller hears of it, so a failed payment is never delivered again.
void KRProductManager::failedTransaction(const sys::PaymentTransactionPtr& transaction) {
  finishTransaction(transaction);
  handlePaymentTransCall(false, transaction, errorMaker(kErrorPurchaseFailed));
}

// Ends the purchase as a whole, not just the store's entry: flag, own id, pinned product and
// observer all go. purchaseProductByPid attaches again before the next payment.
void KRProductManager::finishTransaction(const sys::PaymentTransactionPtr& transaction) {
  bProcessPurchase = false;
  ownTransactionId_.reset();
  transactionProducts_.erase(transaction->transactionIdentifier);
  sys::PaymentQueue::defaultQueue().finishTransaction(transaction);
  detachTransactionObserver();
}

void KRProductManager::handlePaymentTransCall(bool success, const sys::PaymentTransactionPtr& transaction,
                                              const std::optional<base::Error>& error) {
  // A null transaction with success means the receipt was cached earlier, so there is nothing to
  // store.
  if (success && transaction) {
    const std::string& priceId = transaction->payment.productIdentifier;
    // Without a product id from the caller, the one last bought with this price id is used, so the
    // receipt is not filed under "(null)" when cachedProducts knows better.
    if (!currentProdcutID || currentProdcutID->empty()) currentProdcutID = productForPrice(priceId);
    // On disk before the caller runs and before the store forgets the transaction.
    cachedReceipts[composedProudctID(currentProdcutID, priceId)] = transaction->transactionReceipt;
    saveCachedReceipts();
  }
  // The receipt above is stored even when nobody is waiting for an answer.
  if (!transationHandler) return;
  // Emptied before the call: the handler may start the next purchase.
  Handler handler = std::move(transationHandler);
  transationHandler = nullptr;
  handler(success, error);
}

// ---- Receipts for the caller -------------------------------------------------------------------

std::optional<std::string> KRProductManager::getEncodeTransactionReceiptByKey(
    const std::optional<std::string>& productId, const std::optional<std::string>& priceId) const {
  auto it = cachedReceipts.find(composedProudctID(productId, priceId));
  if (it == cachedReceipts.end()) return std::nullopt;
  return base::base64::encode(it->second, true);
}

void KRProductManager::finishProductTranscation(const std::optional<std::string>& productId,
                                                const std::optional<std::string>& priceId) {
  if (!productId) return;
  // Once the entry is gone, transactionExist is false and the pair can be paid for again; while it
  // stays, a new purchase of the pair succeeds without a payment. Erasing a missing pair changes
  // nothing.
  cachedReceipts.erase(composedProudctID(productId, priceId));
  saveCachedReceipts();
}

}  // namespace parlix
