#pragma once
// The hold-together radar: while its owner's button is held it takes a
// location fix and tells the service that the user (scan type 0) or a group
// (any other type, with `gid`) searches now at this place; the service
// matches holders of the same moment and sends each match as an event, which
// the radar lists. Releasing ends the search on the service. Owners embed the
// view over their screen with their own hold button and call showRadarScan
// and stopGetNearbyUser; the exit button tells the owner through
// KRRadarScanDlg. The matches are shown by a results grid that the nearby
// feature installs (setNearbyUserViewMaker), as the screen factories are.
// Main thread; match events posted elsewhere hop to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace parlix::base {
class Timer;
}  // namespace parlix::base

namespace parlix::ui {
class Button;
class ImageView;
class Label;
}  // namespace parlix::ui

namespace parlix {

class KRMsgItemInfo;

class KRRadarScanDlg {
 public:
  virtual ~KRRadarScanDlg() = default;
  // The user left the radar through its exit button.
  virtual void radarScanExit() {}
};

// Where the results grid opens an item's preview.
class KRNearByUserViewDelegate {
 public:
  virtual ~KRNearByUserViewDelegate() = default;
  virtual ui::Rect frameOfPreviewUserInfoView() = 0;
  virtual std::shared_ptr<ui::View> rootSuperView() = 0;
};

// The results grid as the radar sees it; the nearby feature's grid is one.
class KRNearbyUserGrid : public ui::View {
 public:
  explicit KRNearbyUserGrid(const ui::Rect& frame) : ui::View(frame) {}
  virtual void setDelegate(std::weak_ptr<KRNearByUserViewDelegate> delegate) = 0;
  virtual void setGid(std::string gid) = 0;
  virtual void setScanType(int32_t type) = 0;
  // A match event; a source already shown is ignored.
  virtual void addItem(const std::shared_ptr<KRMsgItemInfo>& msg) = 0;
  virtual int itemCount() const = 0;
};

class KRRadarScanView : public ui::View, public KRNearByUserViewDelegate {
 public:
  static constexpr std::string_view kSearchingNote = "正在搜索附近同时按住的人";
  static constexpr std::string_view kNoOneNote = "你身边没有同时按住的人，试试和你想认识的人同时按住按钮";
  static constexpr std::string_view kNoNetworkNote = "未检测到网络,无法使用";
  static constexpr std::string_view kLocationOffNote = "定位服务未打开,无法使用";
  static constexpr std::string_view kExitTitle = "退出";
  // Seconds into a hold after which an empty radar says nobody was found.
  static constexpr double kNoOneDelay = 5;
  // No fix held.
  static constexpr double kNoLocation = -180;
  static constexpr int kAnimationTag = 120;
  // The sweep's frames "radar6"…"radar24", one round every 3 s.
  static constexpr std::string_view kFrameFormat = "radar%d";
  static constexpr int kFirstFrame = 6;
  static constexpr int kLastFrame = 24;
  static constexpr double kSweepDuration = 3.0;
  static constexpr std::string_view kBackground = "radar_bg.jpg";
  static constexpr std::string_view kTallBackground = "radar_bg_568.jpg";
  // The grid leaves this much of the bottom free for the hold button.
  static constexpr double kGridBottomSpace = 100;

  using GridMaker = std::function<std::shared_ptr<KRNearbyUserGrid>(const ui::Rect& frame)>;
  // Installed by the nearby feature; without it matches are counted nowhere.
  static void setNearbyUserViewMaker(GridMaker maker);

  // initWithFrame: the view, observing match events; nothing is searched yet.
  static std::shared_ptr<KRRadarScanView> make(const ui::Rect& frame);
  ~KRRadarScanView() override;
  std::string className() const override { return "KRRadarScanView"; }

  void setScanDlg(std::weak_ptr<KRRadarScanDlg> dlg) { scanDlg_ = std::move(dlg); }
  void setScanType(int32_t type) { scanType_ = type; }
  int32_t scanType() const { return scanType_; }
  void setGid(std::string gid) { gid_ = std::move(gid); }
  const std::string& gid() const { return gid_; }

  // The hold began: the note, the search (after a fix when none is held),
  // sound and animation, and the no-one note after kNoOneDelay.
  void showRadarScan();
  // The hold ended: the search ends on the service, sound, timers and
  // animation stop and the fix is forgotten. The found items stay.
  void stopGetNearbyUser();
  // The number of items in the results grid while it is shown, else 0.
  int currentItemCount() const;
  // The exit button's action: the status bar's style comes back.
  void exitRadarScan();

  // The preview covers the owner's screen.
  ui::Rect frameOfPreviewUserInfoView() override;
  std::shared_ptr<ui::View> rootSuperView() override;

  bool isSearching() const { return canAddNearbyUser_; }
  std::string noteText() const;
  const std::shared_ptr<ui::Label>& noteLabel() const { return noteLabel_; }
  const std::shared_ptr<ui::Button>& backBtn() const { return backBtn_; }
  const std::shared_ptr<ui::ImageView>& sweepView() const { return sweepView_; }
  const std::shared_ptr<KRNearbyUserGrid>& nearbyUsersView() const { return nearbyUsersView_; }

  void didMoveToSuperview() override;

 private:
  KRRadarScanView(const ui::Rect& frame);
  void initRadarView();
  void refreshLocation();
  void startGetNearbyUser();
  // The id the search runs under: the signed-in user's, or the group's.
  std::string searchId() const;
  void addUserToNearbyViewContainer(const std::shared_ptr<KRMsgItemInfo>& msg);
  void showNoFindUser();
  void startAnimation();
  void stopAnimation();
  ui::Rect noteFrame() const;
  void restoreStatusBarStyle();

  std::weak_ptr<KRRadarScanDlg> scanDlg_;
  int32_t scanType_ = 0;
  std::string gid_;
  double latitude_ = kNoLocation;
  double longitude_ = kNoLocation;
  bool canAddNearbyUser_ = false;
  bool findUser_ = false;
  uint64_t observation_ = 0;
  std::shared_ptr<ui::Button> backBtn_;
  std::shared_ptr<ui::Label> noteLabel_;
  std::shared_ptr<ui::ImageView> sweepView_;
  std::shared_ptr<KRNearbyUserGrid> nearbyUsersView_;
  std::shared_ptr<base::Timer> noOneTimer_;
  std::shared_ptr<base::Timer> soundPlayTimer_;
  // The style to give back; empty while the radar's own is not applied.
  std::optional<ui::StatusBarStyle> originalStyle_;
};

}  // namespace parlix
