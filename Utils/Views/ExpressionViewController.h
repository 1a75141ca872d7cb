#pragma once
// The built-in expression picker: six pages of 3 x 7 cells in a paged scroll
// view, the last cell of each page the delete key. A finger resting on an
// expression shows it enlarged above the cell; lifting it hands the owner the
// bracketed name. The buttons take no touches: each page's tap and long-press
// recognisers find the button under the finger.

#include <memory>
#include <string>
#include <vector>

#include "Utils/Views/GiftPageControl.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class ExpressionViewControllerDelegate {
 public:
  virtual ~ExpressionViewControllerDelegate() = default;
  virtual void selectExpressionText(const std::string& text) = 0;
  virtual void deleteBtnClick() = 0;
};

class ExpressionViewController : public ui::ViewController, public ui::ScrollViewDelegate {
 public:
  static constexpr int kRows = 3;
  static constexpr int kColumns = 7;
  static constexpr int kPerPage = kRows * kColumns - 1;
  static constexpr int kExpressionCount = 115;
  static constexpr int kPages = (kExpressionCount + kPerPage - 1) / kPerPage;
  static constexpr double kCell = 42;
  static constexpr double kPressDuration = 0.3;
  static constexpr double kHideDelay = 0.1;

  // The panel's size, as the owner places it.
  explicit ExpressionViewController(ui::Size size = {320, 216});

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;

  void setDelegate(std::weak_ptr<ExpressionViewControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ExpressionViewControllerDelegate> delegate() const { return delegate_.lock(); }

  // Handlers.
  void tapMsgBtn(ui::GestureRecognizer& recognizer);
  void longClickMsgBtn(ui::GestureRecognizer& recognizer);
  void delBtnClick();
  void changePage();
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

  // The expression button of `pageView` whose frame holds `point` (edges
  // included); never the delete key.
  std::shared_ptr<ui::Button> buttonInView(const ui::View& pageView, ui::Point point) const;
  void expresionClick(const std::shared_ptr<ui::Button>& button);
  void showPreviewExpress(const std::shared_ptr<ui::Button>& button);
  void hidePreviewExpress();

  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<GiftPageControl> pageControl;
  std::shared_ptr<ui::View> preExpContainerView;
  std::shared_ptr<ui::ImageView> preExpImageView;
  std::shared_ptr<ui::Label> preExpNameLabel;
  std::vector<std::shared_ptr<ui::Button>> lastShowBtnArray;

  // The index shown in cell (page, row, column), 1-based.
  static int indexAt(int page, int row, int column) { return 1 + kPerPage * page + kColumns * row + column; }

 private:
  std::shared_ptr<ui::View> currentPageView() const;
  ui::Size size_;
  std::weak_ptr<ExpressionViewControllerDelegate> delegate_;
};

}  // namespace parlix
