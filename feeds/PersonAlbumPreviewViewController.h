#pragma once
// A person's feed pictures full screen, one picture a page, in one run
// through all the feeds of the person's page (feeds without pictures are
// left out). Over the picture: the feed's time and the picture's place in the
// run, the feed's text as a caption, and a bottom bar with the like button,
// the comment and like counts (opening the feed's detail) and the feed's
// action sheet. A tap on the picture hides or shows all of it with the status
// bar; settling on a page after a swipe hides it.
//
// The feeds are the opener's records: a like changes them once the service
// has answered, and the delegate hears of it (with no detail screen). Deleting
// the last feed left closes the screen. Main thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "media/KRVTPhotoBrowser.h"

namespace parlix::ui {
class Button;
class Label;
class ScrollView;
class View;
}  // namespace parlix::ui

namespace parlix {

class FeedCommentView;
class FeedDetailViewControllerDelegate;
class KRExpressionLabel;
class KRFeedInfo;

class PersonAlbumPreviewViewController : public KRSuperViewController, public KRFeedShareActionSheetDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "PersonAlbumPreviewViewController";
  // 24-hour clock: "hh" would show 13:05 as 01:05.
  static constexpr std::string_view kTitleDateFormat = "MM月dd日 HH:mm";
  static constexpr std::string_view kPageFormat = "%d/%d";
  static constexpr std::string_view kForwardTitle = "转发";
  static constexpr std::string_view kNotImplementedDomain = "未实现";
  static constexpr std::string_view kFavourImage = "feed_favour";
  static constexpr std::string_view kFavourHoverImage = "feed_favour_hover";
  static constexpr std::string_view kCancelFavourImage = "feed_favour_cancle";
  static constexpr std::string_view kCancelFavourHoverImage = "feed_favour_cancle_hover";
  static constexpr std::string_view kCommentButtonImage = "feed_comment_button_bg";
  static constexpr std::string_view kCommentButtonHoverImage = "feed_comment_button_bg_hover";
  static constexpr std::string_view kMoreImage = "feed_album_more";
  static constexpr int kCommentButtonLeftCap = 20;
  static constexpr int kCommentButtonTopCap = 10;
  static constexpr double kCaptionFontSize = 13;
  static constexpr double kCaptionImageSide = 20;
  static constexpr double kCaptionMinHeight = 35;
  static constexpr double kCaptionMaxHeight = 70;
  static constexpr double kCaptionInset = 4;
  static constexpr double kControlsDuration = 0.3;

  static std::shared_ptr<PersonAlbumPreviewViewController> init();
  static void registerInterface();
  ~PersonAlbumPreviewViewController() override;
  std::string className() const override { return "PersonAlbumPreviewViewController"; }

  // ---- Set by the opener ----------------------------------------------------
  std::weak_ptr<FeedDetailViewControllerDelegate> delegate;
  // After loading only the feeds with pictures.
  std::vector<std::shared_ptr<KRFeedInfo>> feedInfoArray;
  std::optional<std::string> firstShowFeedId;
  void setDelegate(std::weak_ptr<FeedDetailViewControllerDelegate> d) { delegate = std::move(d); }
  void setFeedInfoArray(std::vector<std::shared_ptr<KRFeedInfo>> feeds) { feedInfoArray = std::move(feeds); }
  void setFirstShowFeedId(std::optional<std::string> feedId) { firstShowFeedId = std::move(feedId); }

  // ---- State ------------------------------------------------------------------
  // Every picture address of every feed, feed after feed.
  std::vector<std::string> feedImageURlsArray;
  size_t showIndex = 0;
  // The feed the shown picture belongs to.
  std::shared_ptr<KRFeedInfo> currentShowFeedInfo;
  std::shared_ptr<KRVTPhotoBrowser> photoBrowser;
  // Top of the title bar while shown.
  double delYPos = 0;
  // How much taller than usual the status bar was when the controls last hid.
  double hideStatusBarHeight = 0;
  // The sheet shown last, kept while the screen lives.
  std::shared_ptr<KRFeedShareActionSheet> shareAction;

  // ---- Outlets (the interface) ------------------------------------------------
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::View> previewViewContainer;
  std::shared_ptr<ui::Label> titleTimeLabel;
  std::shared_ptr<ui::Label> titlePageLabel;
  std::shared_ptr<ui::ScrollView> describeViewContainer;
  std::shared_ptr<KRExpressionLabel> describeTextLabel;
  std::shared_ptr<ui::View> bottomViewContainer;
  std::shared_ptr<ui::Button> favourButton;
  std::shared_ptr<FeedCommentView> commentView;
  std::shared_ptr<ui::Button> moreButton;

  // The title bar, bottom bar and caption are off screen and the status bar hidden.
  bool isControlHide() const { return isControlHide_; }
  // Stores the flag and hides or shows the status bar; the bars stay.
  void setIsControlHide(bool hide);
  bool prefersStatusBarHidden() const override { return isControlHide_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // ---- The embedded browser ------------------------------------------------------
  int numberOfPhotosInPhotoBrowser();
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(int index);
  ui::Rect goalFrameForIndex(int) { return {}; }
  ui::ImagePtr performImageForIndex(int) { return nullptr; }
  // The browser settled on a page.
  void selectedImageAtIndex(int index);
  void tapViewAtIndex(int index);
  // "转发" on other people's feeds only.
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser();
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr& image,
                                      std::function<void(const std::optional<base::Error>&)> completion);
  // The browser's word around its recipient chooser: true before it comes,
  // false once a recipient was chosen.
  void forwardingChooserChanged(bool chooserComing);

  // ---- Pages ------------------------------------------------------------------------
  // The feed whose pictures hold the address at `index`; null past the run.
  std::shared_ptr<KRFeedInfo> getFeedInfoByImageIndex(size_t index) const;
  void updateTitleLabels(size_t index);
  void updateDescribeTextview();
  void calculateDescribeTextViewHeight();
  void updateCommentCount();
  void updateFavourButtonImage();
  // Hides (true) or shows the controls, moving the bars over 0.3 s.
  void changeControlState(bool hide);

  // ---- Buttons -----------------------------------------------------------------------
  void favourOrCancleFavourFeed();
  void commentFeed();
  void moreAction();

  // ---- The action sheet -------------------------------------------------------------
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) override;

 private:
  class BrowserSource;
  void loadRun();
  void initExpressLabelProperty();
  void respondForFavour(const std::shared_ptr<KRFeedInfo>& feed, const std::optional<nlohmann::json>& reply);

  std::shared_ptr<BrowserSource> browserSource_;
  bool isControlHide_ = false;
};

}  // namespace parlix
