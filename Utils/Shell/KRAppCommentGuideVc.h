#pragma once
// The rating prompt: asks the person to rate the application in the store,
// to decline, or to complain to the service's team instead. Each answer then
// hands the prompt back to its delegate, which takes it away.
//
// Main thread.

#include <memory>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class KRAppCommentGuideVc;

class KRAppCommentGuideVcDelegate {
 public:
  virtual ~KRAppCommentGuideVcDelegate() = default;
  virtual void cancelAppCommentGuideVc(const std::shared_ptr<KRAppCommentGuideVc>& guide) = 0;
};

class KRAppCommentGuideVc : public KRSuperViewController {
 public:
  static constexpr std::string_view kRateTitle = "去评分";
  static constexpr std::string_view kRefuseTitle = "残忍拒绝";
  static constexpr std::string_view kComplainTitle = "我要吐槽";
  // Deployment settings: the store's review page and the application's page.
  static constexpr std::string_view kStoreReviewSetting = "application.storeReviewUrl";
  static constexpr std::string_view kStorePageSetting = "application.storePageUrl";
  // The service team's account that complaints are talked over with.
  static constexpr std::string_view kTeamUid = "1000";
  static constexpr std::string_view kTeamName = "Fenro团队";

  std::string className() const override { return "KRAppCommentGuideVc"; }
  bool isHasNormalTitle() const override { return false; }

  void setDelegate(std::weak_ptr<KRAppCommentGuideVcDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ui::View> contentContainerView;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void goToAppStoreAction(ui::Control* sender);
  void rejectAction(ui::Control* sender);
  void complainAction(ui::Control* sender);
  // The page the rate button opens.
  static std::string storeAddressToRate();

 private:
  void finish();
  std::weak_ptr<KRAppCommentGuideVcDelegate> delegate_;
};

}  // namespace parlix
