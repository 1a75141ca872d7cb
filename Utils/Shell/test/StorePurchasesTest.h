#pragma once
// The store stand-in as screen tests drive it: a catalogue, this run's
// signing key, the product service signed in, and every payment the store
// was given held until the test answers it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Shell/KRProductManager.h"
#include "platform/sys/PaymentQueue.h"

namespace parlix::test {

// The payments the store was given. With no script and no confirmer the
// stand-in holds each one until the test answers it.
struct PaymentRecorder : sys::PaymentTransactionObserver {
  std::vector<sys::PaymentTransactionPtr> started;
  void updatedTransactions(sys::PaymentQueue&, const std::vector<sys::PaymentTransactionPtr>& ts) override {
    for (const auto& t : ts)
      if (t->transactionState == sys::PaymentTransactionState::Purchasing) started.push_back(t);
  }
};

// A fresh queue and store selling `catalogue`, signing receipts with `privateKeyPem`.
inline void openStore(std::vector<sys::Product> catalogue, const std::string& privateKeyPem) {
  sys::PaymentQueue::purgeSharedInstance();
  sys::StoreStandIn::purgeSharedInstance();
  sys::StoreStandIn::shared().setCatalogue(std::move(catalogue));
  sys::StoreStandIn::shared().setSigningKey(privateKeyPem);
}

// As at sign-in: the product service loads the account's receipts; the
// payments are recorded from now on.
inline std::shared_ptr<PaymentRecorder> signInToStore() {
  KRProductManager::purgeSharedInstance();
  KRProductManager::shareInstance().login();
  auto payments = std::make_shared<PaymentRecorder>();
  sys::PaymentQueue::defaultQueue().addTransactionObserver(payments);
  return payments;
}

inline void closeStore() {
  KRProductManager::purgeSharedInstance();
  sys::PaymentQueue::purgeSharedInstance();
  sys::StoreStandIn::purgeSharedInstance();
}

}  // namespace parlix::test
