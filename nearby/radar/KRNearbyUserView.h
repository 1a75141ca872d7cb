#pragma once
// The radar's results grid: every user or group the same-moment search
// matched is one item at a random free cell of a three-column grid over the
// radar. Tapping an item opens its preview, whose button performs the
// match's action (an "api:" link and its parameters); the item's badge then
// follows the request and later friend and group events. The grid grows by
// a page of cells when full. Main thread.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Views/KRRadarScanView.h"
#include "data/KRMessageListener.h"
#include "platform/ui/GridView.h"

namespace parlix {

class KRMsgItemInfo;
class KRNearbyUserPreView;
class KRUserInfo;

class KRNearbyUserView : public KRNearbyUserGrid,
                         public ui::GridViewDataSource,
                         public ui::GridViewDelegate,
                         public KRMessageListener {
 public:
  using MsgPtr = std::shared_ptr<KRMsgItemInfo>;
  // An index below `count`, taken uniformly at random.
  using RandomIndex = std::function<size_t(size_t count)>;

  static constexpr double kCellWidth = 96;
  static constexpr double kCellHeight = 135;
  static constexpr int kColumns = 3;
  // Said when a match carries an action this client cannot perform.
  static constexpr std::string_view kUnsupportedActionTip = "暂时无法处理这个操作";

  // initWithFrame: the grid, listening to messages and new-friend events.
  static std::shared_ptr<KRNearbyUserView> make(const ui::Rect& frame);
  ~KRNearbyUserView() override;
  std::string className() const override { return "KRNearbyUserView"; }

  // Where new grids take their random positions (null: a seeded engine).
  static void setRandomIndexForTesting(RandomIndex random);

  void setDelegate(std::weak_ptr<KRNearByUserViewDelegate> delegate) override { delegate_ = std::move(delegate); }
  void setGid(std::string gid) override { gid_ = std::move(gid); }
  void setScanType(int32_t type) override { scanType_ = type; }
  void addItem(const MsgPtr& msg) override;
  int itemCount() const override { return int(childDataDic.size()); }

  // The cells the grid shows now: the capacity, or the items rounded up to whole rows.
  int cellCount() const;
  // The item at a grid position, or at a cell index; null when none.
  MsgPtr itemAtPosition(int position) const;
  MsgPtr itemAtIndex(int index) const;
  MsgPtr itemForId(const std::string& sourceId) const;
  // The grid index an item's cell has.
  int indexOf(const KRMsgItemInfo& item) const;
  std::string getUIDAtPosition(int position) const;
  void refreshGridCellByUID(const std::string& sourceId, bool isFromMsg);
  void actionProcess(const MsgPtr& msg);
  void handleDealMsgs(const std::vector<MsgPtr>& msgs);
  void handleNewFriendEventNotification(const std::shared_ptr<KRUserInfo>& user);
  // The preview opened last, while it is shown.
  std::shared_ptr<KRNearbyUserPreView> openPreview() const { return preview_.lock(); }

  int numberOfItemsInGridView(ui::GridView&) override { return cellCount(); }
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;

  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr&) override { handleDealMsgs(msgs); }
  void msgsUpdated(const std::vector<MsgPtr>& msgs, const ConversationPtr&) override { handleDealMsgs(msgs); }

  std::map<std::string, MsgPtr> childDataDic;
  int originalCount = 0;
  std::vector<int> leftPositionArray;
  std::vector<MsgPtr> actionDealSet;
  std::shared_ptr<ui::GridView> nearbyUsersGridView;

 private:
  explicit KRNearbyUserView(const ui::Rect& frame);
  void build();
  void genPosition(const MsgPtr& msg);
  // Every position of the current cells that no item holds.
  void recomputeFreePositions();
  void actionFinished(const MsgPtr& msg, const std::optional<nlohmann::json>& reply);

  std::weak_ptr<KRNearByUserViewDelegate> delegate_;
  std::string gid_;
  int32_t scanType_ = 0;
  RandomIndex random_;
  uint64_t newFriendObservation_ = 0;
  std::weak_ptr<KRNearbyUserPreView> preview_;
};

}  // namespace parlix
