#pragma once
// The panel in which the user confirms a share: an optional picture, a title
// and a subtitle, a comment box with expressions and emoji, "取消" and
// "分享". It opens in a dimmed window of its own at alert level and gives the
// key window back when it closes. The share block runs once: (true, comment
// trimmed of white space) on "分享", (false, nullopt) on "取消". With a stay
// block, confirming hides the panel behind a KRSDKShareSucessView that asks
// whether to go back to the sending application or to stay.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "platform/base/Data.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Button;
class Image;
class ImageView;
class Label;
class Window;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionPanel;
class KRSDKShareSucessView;

class KRSDKShareView : public ui::View,
                       public ui::TextViewDelegate,
                       public ExpressionViewControllerDelegate,
                       public IEmoJiViewDelegate {
 public:
  using ShareBlock = std::function<void(bool shared, const std::optional<std::string>& comment)>;
  using StayBlock = std::function<void(bool stay)>;

  static constexpr std::string_view kInterfaceName = "KRSDKShareView";
  static constexpr std::string_view kShareTitle = "分享";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kFinishTitle = "完成";
  static constexpr std::string_view kDefaultPlaceholder = "说点什么吧";
  static constexpr std::string_view kPicturePlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kCancelBackground = "1.6.0_friendsQuan_message_bg_btn.png";
  static constexpr std::string_view kConfirmBackground = "s_new_green_action";

  // Sizes of the interface file's parts.
  static constexpr double kWidth = 290;
  static constexpr double kCommentHeight = 80;
  static constexpr double kBarHeight = 50;
  static constexpr double kMargin = 11;
  static constexpr double kPictureSide = 75;
  static constexpr double kFinishDuration = 0.3;
  static constexpr double kSwitchDuration = 0.2;

  // The text alone is the subtitle.
  static std::shared_ptr<KRSDKShareView> make(std::string title, std::string appName, bool isCanComment,
                                              ShareBlock shareBlock, StayBlock stayBlock);
  static std::shared_ptr<KRSDKShareView> make(std::string title, std::string subTitle, std::string appName,
                                              bool isCanComment, ShareBlock shareBlock, StayBlock stayBlock);
  // `image`: encoded picture bytes; empty for none.
  static std::shared_ptr<KRSDKShareView> make(std::string title, std::string subTitle, std::string appName,
                                              base::Data image, bool isCanComment, ShareBlock shareBlock,
                                              StayBlock stayBlock);
  // The picture loaded from `imageUrl` through the image loader; empty for none.
  static std::shared_ptr<KRSDKShareView> makeWithImageUrl(std::string title, std::string subTitle,
                                                          std::string appName, std::string imageUrl,
                                                          bool isCanComment, ShareBlock shareBlock,
                                                          StayBlock stayBlock);
  // The panel of the interface file, laid out for nothing yet.
  static std::shared_ptr<KRSDKShareView> loadFromInterface();
  std::string className() const override { return "KRSDKShareView"; }

  void updateCommentPlaceHodler(std::string placeholder);
  void show();
  void dismissWindow();
  void dismiss() { dismissWindow(); }

  void cancleShare();
  void confirmShare();

  // Comment input.
  void addEmojiToolBar();
  void expressionIconClick();
  void finishAction();
  void face1Change();
  void face2Change();
  void keyboardWillShow(const base::Notification& note);
  void keyboardWillHide(const base::Notification& note);
  void selectExpressionText(const std::string& text) override;
  void deleteBtnClick() override;
  void selectedFacialView(const std::string& text) override;
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;

  // What callers and tests read.
  bool isCanComment() const { return isShowComment; }
  const std::string& title() const { return shareTitle; }
  const std::string& subTitle() const { return shareSubTitle; }
  const std::string& imageUrl() const { return avatarImageUrl; }
  std::string commentPlaceholder() const;
  const std::shared_ptr<ui::TextView>& commentField() const { return textview; }

  ShareBlock shareBlock;
  StayBlock stayBlock;
  std::shared_ptr<ui::Window> oldWindow;
  std::shared_ptr<ui::Window> showWindow;
  bool isShowImageAvatar = false;
  bool isShowShareSucessView = false;
  bool isShowComment = false;
  std::string shareAppName;
  std::shared_ptr<ui::Image> avtarImage;
  std::string avatarImageUrl;
  std::string shareTitle, shareSubTitle;

  // Made by the layout.
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> titleLabel, subTitleLabel;
  std::shared_ptr<KRSDKShareSucessView> sucessView;

  // From the interface file.
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::Button> cancleButton, confirmButton;
  std::shared_ptr<ui::View> textViewContainer;
  std::shared_ptr<ui::TextView> textview;
  std::shared_ptr<ui::Label> placeHodlerLabel;
  std::shared_ptr<ui::View> expressionView;
  std::shared_ptr<ui::ImageView> chatbgImageView;
  std::shared_ptr<ui::View> expressionToolbarContainerView;
  std::shared_ptr<ui::ImageView> expressionIconImageView;
  std::shared_ptr<ui::Button> finishButton;
  // The tool bar and the expression panel with their moves.
  std::shared_ptr<KRExpressionPanel> expressionPanel;

  std::shared_ptr<ExpressionViewController> expressionViewController;
  std::shared_ptr<EmoJiView> emoJiView;
  bool isChangeEmojiAndKeyboard = false;
  base::text::Range textRange;

  KRSDKShareView();
  ~KRSDKShareView() override;

 private:
  static std::shared_ptr<KRSDKShareView> make(std::string title, std::string subTitle, std::string appName,
                                              std::shared_ptr<ui::Image> image, std::string imageUrl,
                                              bool isCanComment, ShareBlock shareBlock, StayBlock stayBlock);
  static void registerInterface();
  void createAndLayoutSubview();
  void centrePanel();
  void updatePlaceholder();
  void keepSelectionVisible();
  void answerStay(bool stay);

  std::vector<base::ScopedObservation> observations_;
};

}  // namespace parlix
