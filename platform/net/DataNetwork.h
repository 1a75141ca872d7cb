#pragma once
// The class of the current data network, as calls choose their codecs by it:
// 0 none, 3 the weakest kind, 2 the next, 1 anything better. The network
// kind is scripted by tests and the device view; thread-safe.

namespace parlix::net {

class DataNetwork {
 public:
  // Kinds of data network: 0 none, 1 the slowest mobile kind, 2 the next,
  // 3 and above faster ones (Wi-Fi, wired).
  static constexpr int kDefaultKind = 5;

  // The class of a network kind.
  static int classOfKind(int kind);
  // The class of the current network.
  static int currentClass();
  static void setKind(int kind);
};

}  // namespace parlix::net
