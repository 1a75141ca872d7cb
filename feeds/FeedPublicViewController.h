#pragma once
// The feed composer: a text with expressions, up to nine pictures (picture
// mode), a place, the target (a group, or the author's album and the
// friends' timeline), whether a group feed also shows in the friends'
// timeline and whether it goes to Weibo. Sending checks the content, fills a
// KRFeedInfo, starts the flight of its pictures, hands it to the publishing
// queue and leaves; the only request the screen makes itself is the search
// for the nearest place.
//
// Modes (publishType): 0 pictures (pushed), 1 a group's text feed, 2 a group
// notice, 3 a text feed whose group is chosen here (presented modally, the
// keyboard's notifications ignored). Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/KRContactSelectDelegate.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "media/PictureGridComposer.h"
#include "platform/base/NotificationCenter.h"

namespace parlix::ui {
class Button;
class Image;
class ImageView;
class Label;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRGroupInfo;
class KRExpressionPanel;
class KRFeedInfo;
class KRVTPhotoBrowser;
namespace base {
struct Error;
}

class FeedPublicViewController : public PictureGridComposer,
                                 public KRGrowingTextViewDelegate,
                                 public ExpressionViewControllerDelegate,
                                 public IEmoJiViewDelegate,
                                 public KRGroupSelectDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "FeedPublicViewController";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kNoticeTitle = "新公告";
  static constexpr std::string_view kTextPlaceholder = "说点什么...";
  static constexpr std::string_view kNoticePlaceholder = "输入公告内容...";
  static constexpr std::string_view kPicturePlaceholder = "说说这些照片...";
  static constexpr std::string_view kMyAlbum = "我的相册";
  static constexpr std::string_view kAlsoToFriends = "同时显示在Fenro圈";
  static constexpr std::string_view kChooseGroup = "点击选择群组";
  static constexpr std::string_view kPublicVisible = "所有人可见";
  static constexpr std::string_view kMembersVisible = "仅群成员可见";
  static constexpr std::string_view kShowPlace = "显示所在位置";
  static constexpr std::string_view kNoPosition = "无法获取你的位置信息，是否关闭了?";
  static constexpr std::string_view kMaxReachedFormat = FeedComposerSupport::kMaxReachedFormat;
  static constexpr std::string_view kMaxCutFormat = FeedComposerSupport::kMaxCutFormat;
  static constexpr std::string_view kEmptyText = "内容不能为空";
  static constexpr std::string_view kTooShortFormat = "内容字数不能少于%d个";
  static constexpr std::string_view kGiveUpText = "确定要放弃本次操作?";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kCancel = FeedComposerSupport::kCancel;
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kNotImplementedDomain = "未实现";
  static constexpr std::string_view kWeiboText = "同步到新浪微博";
  static constexpr std::string_view kSynchTip = "选择群组后,群成员也能看到";
  static constexpr std::string_view kInputBackground = "1.6_feedPublic_input.png";
  static constexpr std::string_view kFaceTab1 = "15_chat_face_di1@2x.png";
  static constexpr std::string_view kFaceTab2 = "15_chat_face_di2@2x.png";
  static constexpr std::string_view kGridCellIdentifier = "FeedPublicImageCell";

  static constexpr double kTextMinHeight = 35;
  static constexpr double kTextMaxHeight = 120;
  static constexpr double kFlightMaxWidth = 300;
  static constexpr double kKeyboardToolbarCover = 42;
  static constexpr double kPanelAnimation = 0.2;

  // initWithImages: (mode 0); the plain init has no pictures.
  static std::shared_ptr<FeedPublicViewController> initWithImages(std::vector<std::shared_ptr<ui::Image>> images);
  static std::shared_ptr<FeedPublicViewController> init();
  static void registerInterface();
  FeedPublicViewController();
  ~FeedPublicViewController() override;
  std::string className() const override { return "FeedPublicViewController"; }

  // ---- Set by the owner before the view loads ----
  int32_t publishType = 0;
  std::shared_ptr<KRGroupInfo> groupInfo;
  bool noNeedPublishAnimation = false;

  // ---- State ----
  struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool isZero() const { return latitude == 0 && longitude == 0; }
  };
  ui::TextRange16 selectedRange;
  ui::Rect keyboardBounds;
  Coordinate location;
  Coordinate selectLocation;
  std::optional<std::string> addressPoiid;
  std::optional<std::string> geoDetailAddress;
  bool isFromFriends = false;
  std::shared_ptr<KRExpressionPanel> expressionPanel;
  std::shared_ptr<ExpressionViewController> expressionViewController;
  std::shared_ptr<EmoJiView> emoJiView;

  // ---- Outlets (the interface file) ----
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::shared_ptr<ui::View> contentContainerView;
  std::shared_ptr<ui::View> inputContainerView;
  std::shared_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<KRGrowingTextView> growingTextView;
  std::shared_ptr<ui::Label> placeholderLabel;
  std::shared_ptr<ui::View> geoContainerView;
  std::shared_ptr<ui::Button> geoBgBtn;
  std::shared_ptr<ui::ImageView> geoAddressIcon;
  std::shared_ptr<ui::Label> geoAddressLabel;
  std::shared_ptr<ui::View> publicGoalTipView;
  std::shared_ptr<ui::Label> publicGoalTipLabel;
  std::shared_ptr<ui::View> selGroupView;
  std::shared_ptr<ui::Button> selGroupButton;
  std::shared_ptr<ui::ImageView> selgroupIconImageView;
  std::shared_ptr<ui::Button> selgroupIconButton;
  std::shared_ptr<ui::Label> selgroupLabel;
  std::shared_ptr<ui::Label> selgroupTipLabel;
  std::shared_ptr<ui::ImageView> selgroupRightIconImageView;
  std::shared_ptr<ui::Label> synchTipLabel;
  std::shared_ptr<ui::View> wbContainerView;
  std::shared_ptr<ui::Button> wbButton;
  std::shared_ptr<ui::ImageView> wbShareImageView;
  std::shared_ptr<ui::Label> wbLabel;
  std::shared_ptr<ui::Label> secretGroupTipLabel;
  std::shared_ptr<ui::View> expressionToolbarContainerView;
  std::shared_ptr<ui::ImageView> expressionIconImageView;
  std::shared_ptr<ui::Button> expressionIconButton;
  std::shared_ptr<ui::Button> emotionSendBtn;
  std::shared_ptr<ui::View> expressionView;
  std::shared_ptr<ui::ImageView> chatbgImageView;
  std::shared_ptr<ui::Button> face1Button;
  std::shared_ptr<ui::Button> face2Button;

  // ---- Screen ----
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Actions ----
  void expressionIconClick();
  void face1Change();
  void face2Change();
  void geoBtnClick();
  void selectGroupAction();
  // The check mark of the group row.
  void selectGroupIconAction();
  void sendContentForWbAction();
  void textViewbecomeFirstResponderAction();
  void finishAction(ui::Control* sender);
  void sendAction();
  void backAction(ui::Control* sender) override;

  void layoutSubviews() override;
  bool isExpressionOn() const;

  // ---- Keyboard ----
  void keyboardWillShow(const base::Notification& note);
  void keyboardWillHide(const base::Notification& note);

  // ---- Text ----
  // The limits of the configuration, read when used; missing reads 0.
  static int feedMaxLength();
  static int feedMinLength();
  bool growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16 range,
                                              const std::string& replacement) override;
  void growingTextViewDidChange(KRGrowingTextView& view) override;
  void growingTextViewDidChangeSelection(KRGrowingTextView& view) override;
  void growingTextViewWillChangeHeight(KRGrowingTextView& view, double height) override;
  void selectExpressionText(const std::string& text) override;
  void deleteBtnClick() override;
  void selectedFacialView(const std::string& text) override;

  // ---- Pictures ----
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  // The copy the flight carries: no wider than 300.
  static std::shared_ptr<ui::Image> flightImageFor(const std::shared_ptr<ui::Image>& image);

  // ---- The photo browser's data source ----
  ui::Rect goalFrameForIndex(int index) override;
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser() override;
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex,
                                      const std::shared_ptr<ui::Image>& image,
                                      std::function<void(const std::optional<base::Error>&)> completion) override;

  // ---- Place ----
  void startLocating();
  void didUpdateToLocation(double latitude, double longitude);
  void didFailToLocate();
  void showNearestPlace(const nlohmann::json& reply);
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& title, const std::optional<std::string>& poiid);

  // ---- Target group ----
  void groupSelectVc(ui::ViewController& picker,
                     const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) override;
  void groupSelectDidCancel(ui::ViewController& picker) override;
  void clearChosenGroup();
  // The Weibo row for the chosen group: hidden for a non-public one.
  void refreshWeiboRow(const std::shared_ptr<KRGroupInfo>& group);
  static bool configShareToWeibo();
  // The outermost container: it presents pickers for the screen.
  ui::ViewControllerPtr presenter();

 private:
  void keepSelection();
  void scrollInputAboveKeyboard();
  void leave(bool animated);
  void dismissPresented();
  void dismissModal(bool animated);
  void showTextAlert(std::string_view format, int value);

  std::vector<base::ScopedObservation> keyboardObservations_;
  bool locating_ = false;
};

}  // namespace parlix
