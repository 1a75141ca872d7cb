#pragma once
// The header every timeline screen shares: the user's square cover and round
// avatar, the hint over an empty cover, the small circle that spins while the
// first page refreshes, the pull-down that starts that refresh, and changing
// the cover from the header. The screen owns one, hands it its list's scroll
// events and its refresh, and may add its own views into headView.
//
// Main thread. The host outlives the header.

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace parlix::ui {
class Button;
class ImageView;
class NavigationController;
class ProgressHUD;
class ScrollView;
class View;
class ViewController;
using ViewPtr = std::shared_ptr<View>;
}  // namespace parlix::ui

namespace parlix {

class KRUserInfo;

class TimelineHeaderHost {
 public:
  virtual ~TimelineHeaderHost() = default;
  // The screen the header sits in: its view takes the circle and the HUD.
  virtual ui::ViewController& headerScreen() = 0;
  // Presents the pickers; the upload's answer counts only while there is one.
  virtual std::shared_ptr<ui::NavigationController> headerNavigationController() const = 0;
  // The first-page refresh of what the screen shows.
  virtual void headerRefresh() = 0;
  // The screen opens the person's page.
  virtual void headerAvatarTapped() = 0;
};

class TimelineHeader {
 public:
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x";
  static constexpr std::string_view kCoverPlaceholder = "1.3.0_selfphoto_headBg@2x.png";
  static constexpr std::string_view kLoadingPicture = "17_header_loading";
  static constexpr std::string_view kCoverHint = "轻触设置相册封面";
  static constexpr std::string_view kSavingCover = "正在保存封面,请稍等";
  static constexpr std::string_view kChangeCoverTitle = "更换相册封面";
  static constexpr std::string_view kTakePhotoTitle = "拍照";
  static constexpr std::string_view kFromAlbumTitle = "从手机相册选择";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kCoverFailedFormat = "%@,%@";
  static constexpr std::string_view kCoverFailed = "封面保存失败，请重试";
  static constexpr std::string_view kSpinKey = "z";

  static constexpr double kCoverSide = 320;
  static constexpr double kRestHeight = 279;
  static constexpr double kEdgeHeight = 49;
  static constexpr double kCircleSide = 28;
  static constexpr double kCircleX = 24;
  static constexpr double kCircleHiddenY = -100;
  static constexpr double kCircleTurn = 0.6;
  // A pull past this starts the refresh.
  static constexpr double kRefreshPull = -60;
  // Pictures go up at most this wide.
  static constexpr double kCoverUploadWidth = 640;
  static constexpr double kCoverJpegQuality = 0.4;
  // The service's picture kind for the cover.
  static constexpr int kCoverUploadType = 1;

  explicit TimelineHeader(TimelineHeaderHost& host);
  ~TimelineHeader();
  TimelineHeader(const TimelineHeader&) = delete;
  TimelineHeader& operator=(const TimelineHeader&) = delete;

  std::shared_ptr<ui::View> headView;
  std::shared_ptr<ui::ImageView> bkImageView, ownerHeadImageView;
  std::shared_ptr<ui::View> headEdgeview, headTipLabelView;
  // Transparent buttons over the cover and the avatar.
  std::shared_ptr<ui::Button> coverButton, ownerHeadButton;
  std::shared_ptr<ui::View> loadingBgView;
  std::shared_ptr<ui::ImageView> loadingView;
  std::shared_ptr<KRUserInfo> userInfo;
  bool isLoading = false;
  int delYPos = 0;
  bool readyForRefresh = false;
  bool isScrollViewDrag = false;
  // A person's page: starting leaves the circle's opacity to the pull, and
  // stopping fades it out as it leaves.
  bool fadingCircle = false;
  // Whether an empty cover shows the hint (a person's page: only one's own,
  // once the service's record came).
  bool coverHintWanted = true;

  // The header at rest, kRestHeight high; the edge keeps its top when the
  // screen makes the header taller.
  void buildHeader(double width);
  // The circle's holder, hidden above the screen, in `screenView` below `below`
  // (on top when there is none).
  void makeCircle(ui::View& screenView, const ui::ViewPtr& below);

  // Shows `user` (may be null: the placeholders).
  void refreshUserInfoShow(const std::shared_ptr<KRUserInfo>& user);
  bool isCoverHintShown() const;

  void startCircle();
  void stopCircle();

  // The list's scroll callbacks.
  void scrollViewDidScroll(ui::ScrollView& list);
  void scrollViewWillBeginDragging(ui::ScrollView& list);
  // The phone's list bounces back through the pulled positions after the
  // finger leaves, and those events arm and start the refresh; this list
  // jumps to rest at once, so the release stands for them.
  void scrollViewDidEndDragging(ui::ScrollView& list, bool willDecelerate);
  // One scroll event at offset `y` (negative while pulled down).
  void scrollViewDidScrollTo(double y, bool dragging);

  // The cover's frame in the header for offset `y`, given where the edge
  // view's top is (none without an edge view).
  static ui::Rect coverFrame(double y, std::optional<double> edgeY);

  // The cover was tapped: only the signed-in user changes his own cover.
  void setGroupImageAction();
  // Camera or album.
  void addMineCover();
  // Saves `picture` as the cover.
  void coverPicked(const ui::ImagePtr& picture, bool fromCamera = false);
  void ownerHeadAction();

 private:
  void placeCoverHint();
  void removeCoverHint();
  void coverUploaded(const std::optional<nlohmann::json>& reply, const std::shared_ptr<ui::ProgressHUD>& hud,
                     const ui::ImagePtr& scaled);

  TimelineHeaderHost& host_;
  // Answers that come after the header is gone find this expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace parlix
