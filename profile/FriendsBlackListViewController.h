#pragma once
// The two feed-circle lists, edited on one screen chosen by `shareType`:
// 0 "not_share" (who does not see my posts), 1 "shield" (whose posts I do
// not see).
//
// Main thread.

#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class FriendsBlackListViewController : public KRSuperViewController {
 public:
  static constexpr int kNotShare = 0;
  static constexpr int kShield = 1;

  std::string className() const override { return "FriendsBlackListViewController"; }

  // Set by the opener before the screen loads.
  int shareType() const { return shareType_; }
  void setShareType(int type) { shareType_ = type; }

 private:
  int shareType_ = kNotShare;
};

}  // namespace parlix
