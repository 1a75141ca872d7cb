#pragma once
// Every gift one user received, twenty at a time, as a grid of pictures with
// names and counts; more come as the user scrolls to the end. Opened for the
// signed-in user from the my-gifts page and for anyone from a profile.
// Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/GridView.h"

namespace parlix {

class GiftPagedList;

class GiftListVc : public KRSuperViewController, public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  static constexpr std::string_view kMyTitle = "我收到的礼物";
  static constexpr std::string_view kOtherTitle = "ta收到的礼物";
  static constexpr std::string_view kReceiveClass = "receive";

  static std::shared_ptr<GiftListVc> make();
  std::string className() const override { return "GiftListVc"; }

  // ---- Set by the opener ----
  const std::optional<std::string>& uid() const { return uid_; }
  void setUid(std::optional<std::string> uid) { uid_ = std::move(uid); }

  // ---- State ----
  std::shared_ptr<GiftPagedList> list() const { return list_; }
  std::shared_ptr<ui::GridView> gridView;

  // The first page, under the indicator.
  void getReceiveGift();
  // The top of the grid, just below the title bar.
  void scrollToTop();

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Grid ----
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;

 private:
  GiftListVc() = default;
  std::string titleText() const;

  std::optional<std::string> uid_;
  std::shared_ptr<GiftPagedList> list_;
};

}  // namespace parlix
