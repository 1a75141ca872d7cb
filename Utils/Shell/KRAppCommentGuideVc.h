#pragma once
// The rating guide: asks the person to rate the application, refuse, or
// complain. Each button then hands the guide back to its delegate, which
// slides it away.
//
// Main thread.

#include <memory>
#include <string_view>

#include "platform/ui/ViewController.h"

namespace parlix {

class KRAppCommentGuideVc;

class KRAppCommentGuideVcDelegate {
 public:
  virtual ~KRAppCommentGuideVcDelegate() = default;
  virtual void cancelAppCommentGuideVc(const std::shared_ptr<KRAppCommentGuideVc>& guide) {}
};

class KRAppCommentGuideVc : public ui::ViewController {
 public:
  static constexpr std::string_view kRateTitle = "去评分";
  static constexpr std::string_view kRefuseTitle = "残忍拒绝";
  static constexpr std::string_view kComplainTitle = "我要吐槽";

  std::string className() const override { return "KRAppCommentGuideVc"; }
  void setDelegate(std::weak_ptr<KRAppCommentGuideVcDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadView() override;

 private:
  void finish();
  std::weak_ptr<KRAppCommentGuideVcDelegate> delegate_;
};

}  // namespace parlix
