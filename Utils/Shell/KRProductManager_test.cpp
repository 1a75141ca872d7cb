// The least store-purchase service: a purchase that names a product is never
// answered as bought without a store, and tests can script its answer.

#include "Utils/Shell/KRProductManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace parlix {
namespace kr_product_manager_test {

struct Answer {
  int calls = 0;
  std::optional<base::Error> error;
};

KRProductManager::Handler recordInto(Answer& answer) {
  return [&answer](const std::optional<base::Error>& error) {
    ++answer.calls;
    answer.error = error;
  };
}

class KRProductManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { KRProductManager::purgeSharedInstance(); }
  void TearDown() override { KRProductManager::purgeSharedInstance(); }
};

TEST_F(KRProductManagerTest, APurchaseOfAProductFailsWithoutAStore) {
  struct Case {
    const char* name;
    bool paymentsAllowed;
  };
  for (const Case& c : {Case{"payments allowed", true}, Case{"payments switched off", false}}) {
    SCOPED_TRACE(c.name);
    KRProductManager::purgeSharedInstance();
    auto& products = KRProductManager::shareInstance();
    products.setPaymentsAllowed(c.paymentsAllowed);
    Answer answer;
    products.purchaseProductByPriceid(std::string("fee-month"), std::string("g7"), recordInto(answer));
    EXPECT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.error) << "bought on no one's word";
    EXPECT_FALSE(KRProductManager::getErrmsgFrom(*answer.error).empty());
    EXPECT_EQ(products.purchaseRequestCount(), 1);
  }
}

TEST_F(KRProductManagerTest, AScriptedAnswerTakesThePurchaseUntilReset) {
  auto& products = KRProductManager::shareInstance();
  std::vector<std::pair<std::string, std::string>> asked;
  products.setPurchaseAnswerForTesting(
      [&](const std::string& priceId, const std::string& productId, const KRProductManager::Handler& handler) {
        asked.emplace_back(priceId, productId);
        handler(std::nullopt);
      });
  Answer bought;
  products.purchaseProductByPriceid(std::string("fee-year"), std::string("g9"), recordInto(bought));
  EXPECT_EQ(bought.calls, 1);
  EXPECT_FALSE(bought.error);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"fee-year", "g9"}}));

  // The start-up call without ids is not a purchase: the script is not asked.
  products.purchaseProductByPriceid(std::nullopt, std::nullopt, nullptr);
  EXPECT_EQ(asked.size(), 1u);

  products.setPurchaseAnswerForTesting(nullptr);
  Answer refused;
  products.purchaseProductByPriceid(std::string("fee-year"), std::string("g9"), recordInto(refused));
  EXPECT_TRUE(refused.error);
}

}  // namespace kr_product_manager_test
}  // namespace parlix
