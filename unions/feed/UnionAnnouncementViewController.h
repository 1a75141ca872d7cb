#pragma once
// The through-train composer of a union's managers: one screen for a text
// message, a text feed, a picture feed and an announcement (unPublishType).
// Messages and feeds first let the manager pick member groups; an
// announcement goes to the union itself. A picture feed's pictures go through
// the union feed picture queue. After a send the screen steps back to the
// through-train screens. Main thread.
//
// Modes: 0 picture feed, 2 announcement, 3 text feed, 4 text message.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Feeds/FeedComposerSupport.h"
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
class ProgressHUD;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRExpressionPanel;
class KRGroupInfo;
class UnionFeedPictureQueue;

class UnionAnnouncementViewController : public PictureGridComposer,
                                        public KRGrowingTextViewDelegate,
                                        public ExpressionViewControllerDelegate,
                                        public IEmoJiViewDelegate {
 public:
  static constexpr int kPictureFeed = 0;
  static constexpr int kAnnouncement = 2;
  static constexpr int kTextFeed = 3;
  static constexpr int kTextMessage = 4;

  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kFeedTitle = "新的盟动态";
  static constexpr std::string_view kAnnouncementTitle = "新的盟公告";
  static constexpr std::string_view kMessageTitle = "新的文本消息";
  static constexpr std::string_view kPicturePlaceholder = "说点什么...";
  static constexpr std::string_view kAnnouncementPlaceholder = "输入公告内容...";
  static constexpr std::string_view kTextFeedPlaceholder = "输入文字动态...";
  static constexpr std::string_view kMessagePlaceholder = "输入文字消息...";
  static constexpr std::string_view kAnnouncementNotice = "每天可以发布1条公告，今天还能发送1条。";
  static constexpr std::string_view kShowPlace = "显示所在位置";
  static constexpr std::string_view kMaxReachedFormat = FeedComposerSupport::kMaxReachedFormat;
  static constexpr std::string_view kMaxCutFormat = FeedComposerSupport::kMaxCutFormat;
  static constexpr std::string_view kEmptyText = "内容不能为空";
  static constexpr std::string_view kTooShortFormat = "内容字数不能少于%d个";
  static constexpr std::string_view kGiveUpText = "确定要放弃本次操作?";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kCancel = FeedComposerSupport::kCancel;
  static constexpr std::string_view kSendingMessage = "正在发送文字消息，请稍等";
  static constexpr std::string_view kSendingAnnouncement = "正在发送公告，请稍等";
  static constexpr std::string_view kSendingTextFeed = "正在发送文字动态，请稍等";
  static constexpr std::string_view kSendingPictureFeed = "正在发送图片动态，请稍等";
  static constexpr std::string_view kMessageSent = "发送文本消息成功";
  static constexpr std::string_view kAnnouncementSent = "公告发送成功";
  static constexpr std::string_view kFeedSent = "发送成功";
  // A reply without an error whose "result" is not true: the service did not
  // take it, so the manager may send again.
  static constexpr std::string_view kNotSent = "发送失败，请重试";
  static constexpr std::string_view kInputBackground = "1.6_feedPublic_input.png";
  static constexpr std::string_view kGeoIcon = "s_chat_icon_gps_gray_32";
  static constexpr std::string_view kGeoIconOn = "feed_public_location_on";
  static constexpr std::string_view kGridCellIdentifier = "UnionAnnouncementImageCell";

  static constexpr double kTextMinHeight = 35;
  static constexpr double kTextMaxHeight = 120;
  static constexpr double kKeyboardToolbarCover = 42;

  static std::shared_ptr<UnionAnnouncementViewController> init();
  // Mode 0 with these pictures.
  static std::shared_ptr<UnionAnnouncementViewController> initWithImages(std::vector<std::shared_ptr<ui::Image>> images);
  UnionAnnouncementViewController();
  ~UnionAnnouncementViewController() override;
  std::string className() const override { return "UnionAnnouncementViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<KRGroupInfo> unionGroupInfo;
  int unPublishType = kTextMessage;

  // ---- State ----
  struct Coordinate {
    double latitude = 0;
    double longitude = 0;
  };
  // A send is under way or went through: going back asks nothing.
  bool isSend = false;
  Coordinate selectedPlace;
  std::optional<std::string> placeTitle;
  std::optional<std::string> placeAddress;
  std::optional<std::string> placePoiid;
  ui::TextRange16 selectedRange;
  ui::Rect keyboardBounds;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::shared_ptr<KRExpressionPanel> expressionPanel;
  std::shared_ptr<ExpressionViewController> expressionViewController;
  std::shared_ptr<EmoJiView> emoJiView;
  // The picture queue of the feed being sent.
  std::shared_ptr<UnionFeedPictureQueue> pictureQueue;

  // ---- Views ----
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::shared_ptr<ui::View> contentContainerView;
  std::shared_ptr<ui::View> inputContainerView;
  std::shared_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<KRGrowingTextView> growingTextView;
  std::shared_ptr<ui::Label> placeholderLabel;
  std::shared_ptr<ui::Label> noticeLabel;
  std::shared_ptr<ui::View> geoContainerView;
  std::shared_ptr<ui::Button> geoButton;
  std::shared_ptr<ui::ImageView> geoAddressIcon;
  std::shared_ptr<ui::Label> geoAddressLabel;
  std::shared_ptr<ui::View> expressionToolbarContainerView;
  std::shared_ptr<ui::ImageView> expressionIconImageView;
  std::shared_ptr<ui::Button> expressionIconButton;
  std::shared_ptr<ui::View> expressionView;
  std::shared_ptr<ui::ImageView> chatbgImageView;
  std::shared_ptr<ui::Button> face1Button;
  std::shared_ptr<ui::Button> face2Button;

  // ---- Screen ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  void layoutSubviews() override;
  bool showsPictures() const { return unPublishType == kPictureFeed; }
  bool showsPlace() const { return unPublishType == kPictureFeed || unPublishType == kTextFeed; }

  // ---- Actions ----
  void finishAction(ui::Control* sender);
  void sendAction();
  void backAction(ui::Control* sender) override;
  void inputTapAcion();
  void expressionIconClick();
  void face1Change();
  void face2Change();
  void geoBtnClick();
  void selectGroupAction() {}
  // Back down the stack to the through-train screens.
  void backCarPage();

  // ---- Text ----
  bool growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16 range,
                                              const std::string& replacement) override;
  void growingTextViewDidChange(KRGrowingTextView& view) override;
  void growingTextViewDidChangeSelection(KRGrowingTextView& view) override;
  void growingTextViewDidBeginEditing(KRGrowingTextView& view) override;
  void growingTextViewWillChangeHeight(KRGrowingTextView& view, double height) override;
  void selectExpressionText(const std::string& text) override;
  void deleteBtnClick() override;
  void selectedFacialView(const std::string& text) override;
  void keyboardWillShow(const base::Notification& note);
  void keyboardWillHide(const base::Notification& note);
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  // ---- Place ----
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& title, const std::optional<std::string>& poiid);

  // ---- Sending ----
  // The ids the group picker handed back.
  void sendMessageToGroups(const std::vector<std::string>& gids);
  void sendFeedToGroups(const std::vector<std::string>& gids);
  // The reply of a send (error text, or the reply of a request that ended).
  void sendAnswered(const std::optional<std::string>& error, const std::optional<nlohmann::json>& reply);

 private:
  void keepSelection();
  void scrollInputAboveKeyboard();
  void showTextAlert(std::string_view format, int value);
  void showHud(std::string_view text);
  void hideHud();
  void setSendEnabled(bool enabled);
  void sendFeedRequest(const std::vector<std::string>& gids, int32_t ftype);
  // The completion of a batch request: its reply into sendAnswered.
  std::function<void(const std::optional<nlohmann::json>&)> replyHandler();
  // Pushes the union's group picker in `mode`; `chosen` gets the picked ids.
  void pushGroupPicker(int mode, std::function<void(const std::vector<std::string>&)> chosen);
  void closePanel();

  std::vector<base::ScopedObservation> keyboardObservations_;
  // The trimmed text and the record of the send under way.
  std::string sendingText_;
  std::shared_ptr<class KRFeedInfo> sendingFeed_;
};

}  // namespace parlix
