#pragma once
// The full-screen hold-together radar: holding the button searches, as the
// signed-in user, for people holding theirs at the same moment nearby;
// letting go ends the search. The radar view comes up at the first
// appearance and stays; "退出" leaves. No title bar, no status bar. Leaving
// the screen ends a search still held. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Views/KRRadarHoldButton.h"
#include "Utils/Views/KRRadarScanView.h"

namespace parlix::ui {
class Button;
class ImageView;
}  // namespace parlix::ui

namespace parlix {

class KRRadarScanVc : public KRSuperViewController, public KRRadarScanDlg {
 public:
  static constexpr std::string_view kHoldImage = KRRadarHoldButton::kNormalImage;
  static constexpr std::string_view kHoldingImage = KRRadarHoldButton::kHoldingImage;
  static constexpr std::string_view kHint = "按住雷达按钮，和想加的人同时按住";
  static constexpr int kHintTag = KRRadarHoldButton::kHintTag;
  static constexpr double kFade = 0.3;

  static std::shared_ptr<KRRadarScanVc> make();
  ~KRRadarScanVc() override;
  std::string className() const override { return "KRRadarScanVc"; }

  bool isHasNormalTitle() const override { return false; }
  bool prefersStatusBarHidden() const override { return true; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The hold button was pressed, and let go.
  void startScanAction(ui::Control* sender);
  void stopScanAction(ui::Control* sender);
  void radarScanExit() override;
  void showAddFriendView();
  void setLabelState(double alpha);
  std::shared_ptr<ui::View> hintLabel() const;

  std::shared_ptr<KRRadarScanView> addFriendContainerView;
  std::shared_ptr<ui::Button> addFriendBtn;
  std::shared_ptr<ui::ImageView> addFriendBg;

 private:
  KRRadarScanVc() = default;
  void buildHoldButton();
  std::unique_ptr<KRRadarHoldButton> hold_;
};

}  // namespace parlix
