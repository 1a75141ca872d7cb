#pragma once
// The chat's DIY expression panel: pages of the account's saved DIY
// expressions behind a make button and, once there are entries, an edit
// button. A tap sends an expression (its picture address), a long press only
// previews it. Reloads whenever a screen posts "getNewEmoji".

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace ui {
class Button;
class GestureRecognizer;
class PageControl;
}  // namespace ui
class EmojiSelectedView;

class CustomEmojiVcDelegate {
 public:
  virtual ~CustomEmojiVcDelegate() = default;
  virtual void selectDiyEmojiUrl(const std::string& url) = 0;
  virtual void creatDIYEmojiBtnClick() = 0;
  virtual void editDIYEmojiBtnClick() = 0;
};

class CustomEmojiVc : public ui::ViewController, public ui::ScrollViewDelegate {
 public:
  static constexpr int kMakeTag = 3000;
  static constexpr int kEditTag = 4000;
  static constexpr int kHighlightTag = 10102;
  static constexpr int kPageTagBase = 100;
  static constexpr int kPerPage = 8;
  static constexpr double kPageWidth = 320;
  static constexpr double kPagingHeight = 173;
  static constexpr double kButtonSize = 77;
  static constexpr double kDelay = 0.1;
  static constexpr double kPressDuration = 0.3;
  static constexpr std::string_view kMakePicture = "diyCreate.png";
  static constexpr std::string_view kEditPicture = "diyEdit.png";
  static constexpr std::string_view kPlaceholder = "s_n_feed_img_small.png";
  static constexpr std::string_view kMakeText = "制作表情";
  static constexpr std::string_view kEditText = "编辑";

  CustomEmojiVc() = default;
  ~CustomEmojiVc() override;
  std::string className() const override { return "CustomEmojiVc"; }

  void setDelegate(std::weak_ptr<CustomEmojiVcDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadView() override;
  void viewDidLoad() override;

  void setNewEmoji();
  void getDIYEmoji();
  bool haveOldDIYFile();
  void setEmojiViewStyle();

  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void pageViewClick();
  void tapMsgBtn(ui::GestureRecognizer& recognizer);
  void longClickMsgBtn(ui::GestureRecognizer& recognizer);
  // The current page's button under `point` (in the page), edges included.
  std::shared_ptr<ui::Button> buttonInView(const std::shared_ptr<ui::View>& page, ui::Point point) const;

  const std::vector<std::string>& customEmojiArray() const { return customEmojiArray_; }
  int todoButtonNum() const { return todoButtonNum_; }
  std::shared_ptr<ui::ScrollView> backScrollView;
  std::shared_ptr<ui::PageControl> pageView;
  std::shared_ptr<EmojiSelectedView> emojiPreview;

 private:
  std::shared_ptr<ui::View> currentPage() const;
  void Down(const std::shared_ptr<ui::Button>& button);
  void disApperView();
  void showPreviewEmojiView(const std::shared_ptr<ui::Button>& button);
  void addEmojiPreviewToView(const std::shared_ptr<ui::Button>& button);
  void hideEmojiPreviewView();
  void sendDiy(const std::shared_ptr<ui::Button>& button);
  bool holdsHighlight();
  // Runs `action` on this panel `kDelay` seconds later, if it still exists.
  void later(std::function<void(CustomEmojiVc&)> action);

  std::weak_ptr<CustomEmojiVcDelegate> delegate_;
  std::vector<std::string> customEmojiArray_;
  bool listSet_ = false;
  int todoButtonNum_ = 1;
};

}  // namespace parlix
