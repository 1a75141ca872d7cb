/*
 * Translates one process-wide, atomically stored network kind into its class on each query.
 */
#include "platform/net/DataNetwork.h"

#include <atomic>

namespace parlix::net {

namespace data_network {
std::atomic<int> gKind{DataNetwork::kDefaultKind};
}  // namespace data_network

int DataNetwork::classOfKind(int kind) {
  switch (kind) {
    case 0:
      return 0;
    case 1:
      return 3;
    case 2:
      return 2;
    // Negative kinds land here too: -1 is class 1, not 0.
    default:
      return 1;
  }
}

int DataNetwork::currentClass() { return classOfKind(data_network::gKind.load()); }

void DataNetwork::setKind(int kind) { data_network::gKind.store(kind); }

}  // namespace parlix::net
