// A client for the store kill test: one account signed in over the local
// service on its own sandbox, buying currency packages on the store stand-in
// and having their receipts confirmed by the service as the currency page
// does, one step at a time as told on standard input. The test kills it
// between the store's approval and the confirmation and starts it again on
// the same sandbox.
//
//   parlix-store-kill-client --sandbox DIR --port N --key-file PEM --api URL
//                            --account A --password P
//                            --products ID[,ID…] --receipt-key PEM
//
// --receipt-key is the private key that signs the store's receipts. It
// answers "ready" once signed in with the product service logged in; then
// one command per line, each answered on standard output when done:
//   buy <priceId> approve|hold|none
//                          buys the package for the signed-in uid; the store
//                          approves the payment, holds it, or is not scripted
//                          at all. "receipt <base64> payments <n>" (n: payments
//                          the store was given in this run), "held payments <n>"
//                          once a held payment waits, "failed <code>" otherwise
//   approve-held           approves the payment the store holds: "approved" or
//                          "none-held"
//   confirm <priceId>      sends the cached receipt for confirmation and drops it
//                          when the service answers without an error:
//                          "result <r> balance <b>", "error <text>", "no-receipt"
//   receipt-of <priceId>   "receipt <base64>" or "receipt none"
//   validate-raw <priceId> <base64>
//                          sends a given receipt, keeping what is cached:
//                          "result <r> balance <b>" or "error <text>"
//   quit
// Base64 is written on one line. The product service also prints lines of
// its own starting with "receive ".
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Shell/KRProductManager.h"
#include "Utils/Shell/test/StorePurchasesTest.h"
#include "platform/base/Error.h"
#include "platform/base/Json.h"
#include "platform/sys/PaymentQueue.h"
#include "testing/killclient/KillClient.h"

namespace parlix {
namespace store_kill_client {

using kill_client::say;
using kill_client::whenDone;

struct Args {
  kill_client::Service service;
  std::string account, password, receiptKeyFile;
  std::vector<std::string> products;
};

std::string oneLine(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

class Client : public std::enable_shared_from_this<Client> {
 public:
  explicit Client(Args args) : args_(std::move(args)) {}

  bool start() {
    engine_ = kill_client::makeEngine(args_.service);
    base::Error error;
    if (!engine_->loginYondaWithAccount(args_.account, args_.password, &error)) {
      say("error " + error.description);
      return false;
    }
    std::vector<sys::Product> catalogue;
    for (const auto& id : args_.products) catalogue.push_back({id, "6", id});
    sys::StoreStandIn::shared().setCatalogue(std::move(catalogue));
    sys::StoreStandIn::shared().setSigningKey(kill_client::readFile(args_.receiptKeyFile));
    // As the application starts: the product service exists (and observes
    // the store) before the account signs in.
    KRProductManager::shareInstance();
    whenDone([this] { return engine_->isAuthed() && !engine_->getCurrentAccoutDocDirectory().empty(); }, 30,
             [this](bool ok) {
               if (!ok) {
                 say("timeout sign-in");
                 return;
               }
               // As at sign-in: the account's receipts are loaded.
               KRProductManager::shareInstance().login();
               payments_ = std::make_shared<test::PaymentRecorder>();
               sys::PaymentQueue::defaultQueue().addTransactionObserver(payments_);
               say("ready");
             });
    return true;
  }

  void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb, priceId;
    in >> verb >> priceId;
    if (verb == "buy") {
      std::string outcome;
      in >> outcome;
      buy(priceId, outcome);
    } else if (verb == "approve-held") {
      approveHeld();
    } else if (verb == "confirm") {
      confirm(priceId);
    } else if (verb == "receipt-of") {
      say("receipt " + oneLine(receiptOf(priceId).value_or("none")));
    } else if (verb == "validate-raw") {
      std::string receipt;
      in >> receipt;
      validate(priceId, receipt, /*finishOnAnswer=*/false);
    } else if (verb == "quit") {
      base::MainQueue::shared().stop();
    } else {
      say("unknown " + verb);
    }
  }

 private:
  std::string paymentsLine() const { return "payments " + std::to_string(payments_->started.size()); }

  std::optional<std::string> receiptOf(const std::string& priceId) const {
    return KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(engine_->uid(), priceId);
  }

  void buy(const std::string& priceId, const std::string& outcome) {
    if (outcome == "approve") sys::StoreStandIn::shared().scriptPurchases({sys::PurchaseOutcome::Approve});
    if (outcome == "hold") {
      // Without a script or a confirmer the store holds the payment.
      const size_t before = payments_->started.size();
      whenDone([this, before] { return payments_->started.size() > before; }, 30,
               [this](bool ok) { say(ok ? "held " + paymentsLine() : "timeout holding"); });
    }
    std::weak_ptr<Client> weak = weak_from_this();
    KRProductManager::shareInstance().purchaseProductByPriceid(
        priceId, engine_->uid(), [weak, priceId](bool success, const std::optional<base::Error>& error) {
          auto self = weak.lock();
          if (!self) return;
          if (!success) {
            say("failed " + std::to_string(error ? error->code : 0));
            return;
          }
          const auto receipt = self->receiptOf(priceId);
          say("receipt " + oneLine(receipt.value_or("none")) + " " + self->paymentsLine());
        });
  }

  void approveHeld() {
    for (const auto& t : sys::PaymentQueue::defaultQueue().transactions()) {
      if (t->transactionState != sys::PaymentTransactionState::Purchasing) continue;
      if (sys::PaymentQueue::defaultQueue().resolve(t->transactionIdentifier, sys::PurchaseOutcome::Approve)) {
        say("approved");
        return;
      }
    }
    say("none-held");
  }

  void confirm(const std::string& priceId) {
    const auto receipt = receiptOf(priceId);
    if (!receipt) {
      say("no-receipt");
      return;
    }
    validate(priceId, *receipt, /*finishOnAnswer=*/true);
  }

  // As the currency page confirms a receipt: an error keeps the receipt for
  // the next try; any other answer drops it, credited or refused.
  void validate(const std::string& priceId, const std::string& receipt, bool finishOnAnswer) {
    std::weak_ptr<Client> weak = weak_from_this();
    auto& engine = *engine_;
    sendEngineRequest(
        engine,
        [weak, priceId, finishOnAnswer](const KREngineReply& reply) {
          auto self = weak.lock();
          if (!self) return;
          if (auto failure = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
            say("error " + *failure);
            return;
          }
          if (finishOnAnswer)
            KRProductManager::shareInstance().finishProductTranscation(self->engine_->uid(), priceId);
          const nlohmann::json* result = base::json::find(*reply, "result");
          int64_t r = -1;
          if (result) r = result->is_boolean() ? int64_t(result->get<bool>()) : base::json::toInt64(*result);
          self->sayBalanceAfter("result " + std::to_string(r));
        },
        [&](int32_t tag, base::Error*) { return engine.validateProductReceipt(tag, priceId, receipt); },
        "currency receipt");
  }

  // `first`, then the balance the service gives this account now.
  void sayBalanceAfter(const std::string& first) {
    auto& engine = *engine_;
    sendEngineRequest(
        engine,
        [first](const KREngineReply& reply) {
          if (!isGoodReply(reply)) {
            say(first + " balance unknown");
            return;
          }
          const nlohmann::json account = base::json::dictForKey(*reply, "result");
          say(first + " balance " + base::json::stringForKey(account, "balance"));
        },
        [&](int32_t tag, base::Error*) { return engine.getMyAccountWith(tag); }, "currency balance");
  }

  Args args_;
  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<test::PaymentRecorder> payments_;
};

}  // namespace store_kill_client
}  // namespace parlix

int main(int argc, char** argv) {
  using namespace parlix;
  const auto given = kill_client::parseArgs(argc, argv);
  auto value = [&](const char* key) { return kill_client::valueOf(given, key); };
  store_kill_client::Args args;
  args.service = kill_client::serviceFrom(given);
  args.account = value("account");
  args.password = value("password");
  args.receiptKeyFile = value("receipt-key");
  std::stringstream products(value("products"));
  for (std::string id; std::getline(products, id, ',');)
    if (!id.empty()) args.products.push_back(id);
  return kill_client::run(value("sandbox"), std::make_shared<store_kill_client::Client>(args));
}
