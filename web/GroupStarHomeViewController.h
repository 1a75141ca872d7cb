#pragma once
// An empty tab page of the group container: its tab operations do nothing.
// Nothing in the application makes it.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class GroupStarHomeViewController : public KRSuperViewController, public KRGroupMainVCDelegate {
 public:
  static constexpr std::string_view kScreenName = "GroupStarHomeViewController";
  static std::shared_ptr<GroupStarHomeViewController> make() {
    return std::shared_ptr<GroupStarHomeViewController>(new GroupStarHomeViewController());
  }
  std::string className() const override { return std::string(kScreenName); }
  bool isHasNormalTitle() const override { return false; }
  void switchViewToShow(bool) override {}
  void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>&) override {}

 private:
  GroupStarHomeViewController() = default;
};

}  // namespace parlix
