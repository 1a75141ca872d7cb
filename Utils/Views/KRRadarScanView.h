#pragma once
// The hold-together radar: while its owner's button is held it takes a
// location fix and tells the service that the user (scan type 0) or a group
// (any other type, with `gid`) searches now at this place; the service
// matches holders of the same moment and sends each match as an event, which
// the radar lists. Releasing ends the search on the service. Owners embed the
// view over their screen with their own hold button and call showRadarScan
// and stopGetNearbyUser; the exit button tells the owner through
// KRRadarScanDlg. Main thread; match events posted elsewhere hop to it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/View.h"

namespace parlix::base {
class Timer;
}  // namespace parlix::base

namespace parlix::ui {
class Button;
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

class KRRadarScanView : public ui::View {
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

  // One user or group found; the same id is listed once.
  struct Item {
    std::string id;
    std::string name;
    bool isGroup = false;
  };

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
  // The number of users or groups found and shown; 0 while none is shown.
  int currentItemCount() const { return int(items_.size()); }
  const std::vector<Item>& items() const { return items_; }
  // The exit button's action.
  void exitRadarScan();

  bool isSearching() const { return canAddNearbyUser_; }
  std::string noteText() const;
  const std::shared_ptr<ui::Button>& backBtn() const { return backBtn_; }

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
  void layoutItems();
  ui::Rect noteFrame() const;

  std::weak_ptr<KRRadarScanDlg> scanDlg_;
  int32_t scanType_ = 0;
  std::string gid_;
  double latitude_ = kNoLocation;
  double longitude_ = kNoLocation;
  bool canAddNearbyUser_ = false;
  bool findUser_ = false;
  uint64_t observation_ = 0;
  std::vector<Item> items_;
  std::shared_ptr<ui::Button> backBtn_;
  std::shared_ptr<ui::Label> noteLabel_;
  std::vector<std::shared_ptr<ui::View>> rings_;
  std::shared_ptr<ui::View> itemsView_;
  std::shared_ptr<base::Timer> noOneTimer_;
  std::shared_ptr<base::Timer> pulseTimer_;
  int pulse_ = 0;
};

}  // namespace parlix
