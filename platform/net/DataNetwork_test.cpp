/*
 * Checks the table of kinds and classes, with -1 for the fallback, then that the current class
 * follows the stored kind.
 */
#include "platform/net/DataNetwork.h"

#include <gtest/gtest.h>

namespace parlix {
namespace data_network_test {

TEST(DataNetworkTest, EachKindHasItsClassAndAnythingFasterIsClassOne) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 1}, {5, 1}, {-1, 1}};
  for (auto [kind, cls] : cases) EXPECT_EQ(net::DataNetwork::classOfKind(kind), cls) << "kind " << kind;
  EXPECT_EQ(net::DataNetwork::currentClass(), 1);
  net::DataNetwork::setKind(1);
  EXPECT_EQ(net::DataNetwork::currentClass(), 3);
  // The kind outlives the test, so the default is put back for later ones.
  net::DataNetwork::setKind(net::DataNetwork::kDefaultKind);
}

}  // namespace data_network_test
}  // namespace parlix
