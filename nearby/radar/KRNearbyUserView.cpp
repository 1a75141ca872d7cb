/*
 * Places radar matches at random free positions in a three-column grid and keeps each item's state
 * in step with its action request and with friend and group events. An item enters through
 * addItem, which takes a position from the free list and redraws; drawing and tapping turn a cell
 * index back into a position, since indexes count back from the cell count. A tap opens a preview
 * whose action button leads to actionProcess, and the engine's reply comes back through
 * actionFinished. Messages and new-friend notifications find their item by id and end in
 * refreshGridCellByUID. The scan type and group id must be set before the items and messages that
 * depend on them arrive.
 */
#include "nearby/radar/KRNearbyUserView.h"

#include <algorithm>
#include <any>
#include <random>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "nearby/radar/KRNearbyUserCell.h"
#include "nearby/radar/KRNearbyUserPreView.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"

namespace parlix {

namespace kr_nearby_user_view {

// Holds one function for the whole process. build copies it once per grid, so a change reaches
// only grids made afterwards; an empty function means the seeded engine.
KRNearbyUserView::RandomIndex& randomForTesting() {
  static KRNearbyUserView::RandomIndex random;
  return random;
}

// The engine sits behind a shared pointer because std::function copies its closure: copies then
// advance one sequence instead of repeating it. count must be at least 1, as count - 1 would wrap
// at zero; genPosition calls it only with two or more free positions.
KRNearbyUserView::RandomIndex seededRandom() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(*engine); };
}

std::string idOf(const nlohmann::json& party) { return base::json::stringForKey(party, "id"); }

// The state a message update gives an item.
int afterMessage(int status) {
  // Waiting states lead to 1 and handled ones to 3, so 0 becomes 1, 2 becomes 3, and 1 and 3 stay
  // as they are. An unknown state falls back to 0.
  switch (status) {
    case 0:
    case 1:
      return 1;
    case 2:
    case 3:
      return 3;
    default:
      return 0;
  }
}

}  // namespace kr_nearby_user_view

void KRNearbyUserView::setRandomIndexForTesting(RandomIndex random) {
  kr_nearby_user_view::randomForTesting() = std::move(random);
}

// Construction takes two steps because build hands out shared pointers to the view itself, which
// need an owning shared_ptr to exist first. The notification block holds the view weakly, so the
// observation does not keep the grid alive.
std::shared_ptr<KRNearbyUserView> KRNearbyUserView::make(const ui::Rect& frame) {
  auto view = std::shared_ptr<KRNearbyUserView>(new KRNearbyUserView(frame));
  view->build();
  KRMsgManager::shareInstance().addMessageListener(view);
  std::weak_ptr<KRNearbyUserView> weak = view;
  view->newFriendObservation_ = base::NotificationCenter::defaultCenter().addObserver(
      std::string(KRMsgManager::kNewFriendEventNotification), nullptr, [weak](const base::Notification& n) {
        // The pointer form of any_cast gives null on another type instead of throwing, so a
        // notification without a user is dropped here.
        const auto* user = std::any_cast<std::shared_ptr<KRUserInfo>>(&n.object);
        if (!user || !*user) return;
        // The message manager may post from its own queue; the grid lives on the main thread.
        auto deliver = [weak, friendUser = *user] {
          if (auto self = weak.lock()) self->handleNewFriendEventNotification(friendUser);
        };
        // On the main thread the event is handled before the post returns. From another thread it
        // is queued with its own copy of the user pointer, and the weak pointer is locked only
        // when the block runs, by which time the grid may be gone.
        if (base::isMainThread()) {
          deliver();
        } else {
          base::mainQueue().async(deliver);
        }
      });
  return view;
}

KRNearbyUserView::KRNearbyUserView(const ui::Rect& frame) : KRNearbyUserGrid(frame) {}

KRNearbyUserView::~KRNearbyUserView() {
  // The pointer accessor is tested for null because the grid can outlive the shared manager; there
  // is then no listener to remove.
  if (auto manager = KRMsgManager::shareInstancePtr()) manager->removeMessageListener(this);
  if (newFriendObservation_) base::NotificationCenter::defaultCenter().removeObserver(newFriendObservation_);
}

void KRNearbyUserView::build() {
  // The source is chosen once per grid. The capacity below is whole rows only: a height of 468
  // gives 468 / 135 = 3 rows and 9 cells, while 60 gives no row and is raised to 3 cells.
  random_ = kr_nearby_user_view::randomForTesting() ? kr_nearby_user_view::randomForTesting()
                                                    : kr_nearby_user_view::seededRandom();
  setBackgroundColor(ui::Color::clear());
  // At least a row, so that a match always finds a cell.
  originalCount = std::max(kColumns, kColumns * (int(bounds().height()) / int(kCellHeight)));
  // The free list starts as each position from 0 to originalCount - 1, matching a grid that holds
  // no items.
  for (int p = 0; p < originalCount; ++p) leftPositionArray.push_back(p);

  nearbyUsersGridView = std::make_shared<ui::GridView>(bounds());
  nearbyUsersGridView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  nearbyUsersGridView->setBackgroundColor(ui::Color::clear());
  nearbyUsersGridView->setItemSize({kCellWidth, kCellHeight});
  nearbyUsersGridView->setItemSpacing(0);
  nearbyUsersGridView->setRowSpacing(0);
  nearbyUsersGridView->setItemInsets({10, 1, 0, 0});
  nearbyUsersGridView->setShowsVerticalScrollIndicator(false);
  nearbyUsersGridView->setShowsHorizontalScrollIndicator(false);
  nearbyUsersGridView->setScrollEnabled(true);
  auto self = sharedAs<KRNearbyUserView>();
  nearbyUsersGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  nearbyUsersGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  addSubview(nearbyUsersGridView);
}

// The capacity wins while the items fit in it. Beyond it the count is rounded up to whole rows: 10
// items over a capacity of 9 would give (10 + 2) / 3 * 3 = 12.
int KRNearbyUserView::cellCount() const {
  const int n = std::max(itemCount(), originalCount);
  if (n == originalCount) return originalCount;
  return (n + kColumns - 1) / kColumns * kColumns;
}

// Scans the items, as they are keyed by id and not by position. The answer is unambiguous only
// while no two items share a position, which addItem keeps by rebuilding the free list on growth.
KRNearbyUserView::MsgPtr KRNearbyUserView::itemAtPosition(int position) const {
  for (const auto& [id, item] : childDataDic)
    if (item->position == position) return item;
  return nullptr;
}

// With 9 cells, index 8 is position 0 and index 0 is position 8, so low positions lie at the
// bottom of the grid.
KRNearbyUserView::MsgPtr KRNearbyUserView::itemAtIndex(int index) const {
  return itemAtPosition(cellCount() - 1 - index);
}

KRNearbyUserView::MsgPtr KRNearbyUserView::itemForId(const std::string& sourceId) const {
  auto it = childDataDic.find(sourceId);
  return it == childDataDic.end() ? nullptr : it->second;
}

// The inverse of itemAtIndex. The result changes whenever cellCount does, so compute it afresh
// rather than keep it across an addItem.
int KRNearbyUserView::indexOf(const KRMsgItemInfo& item) const { return cellCount() - item.position - 1; }

std::string KRNearbyUserView::getUIDAtPosition(int position) const {
  auto item = itemAtPosition(position);
  return item ? kr_nearby_user_view::idOf(item->srcDic()) : std::string();
}

void KRNearbyUserView::addItem(const MsgPtr& msg) {
  if (!msg) return;
  const nlohmann::json source = msg->srcDic();
  if (!source.is_object()) return;
  const std::string id = kr_nearby_user_view::idOf(source);
  // The first match for an id stays; a later one is ignored, not merged. Refusing empty ids also
  // lets a lookup with an empty id find nothing.
  if (id.empty() || childDataDic.count(id)) return;

  bool grew = false;
  // Full means that items and cells are equal in number. With 9 of 9 taken, positions 9 to 17 are
  // added and the capacity becomes 18; the next growth makes it 36.
  if (cellCount() == itemCount()) {
    const int n = cellCount();
    if (leftPositionArray.empty()) {
      for (int p = n; p < n + originalCount; ++p) leftPositionArray.push_back(p);
      originalCount += n;
    }
    // Three positions are one row. Items at 0 to 8 move to 3 to 11, which leaves 0 to 2 and 12 to
    // 17 free in a grid of 18.
    for (auto& [key, item] : childDataDic) item->position += 3;
    // The raised positions run into the added ones: take the free list
    // afresh, so no two items ever share a cell.
    recomputeFreePositions();
    grew = true;
  }
  // genPosition reads an element of the list without checking, so the list must not be empty when
  // it is called.
  if (leftPositionArray.empty()) recomputeFreePositions();
  genPosition(msg);
  childDataDic[id] = msg;
  if (grew) {
    // Growth changes the index of the earlier items too: the one at position 0 goes from index 8
    // to position 3 at index 14. Reloading one cell would leave the others drawn in their old
    // places.
    nearbyUsersGridView->reloadData();
  } else {
    nearbyUsersGridView->reloadItemAtIndex(indexOf(*msg), false);
  }
}

void KRNearbyUserView::recomputeFreePositions() {
  leftPositionArray.clear();
  const int n = cellCount();
  for (int p = 0; p < n; ++p)
    if (!itemAtPosition(p)) leftPositionArray.push_back(p);
}

// Takes a position out of the free list and sets the item's first state. A single free position is
// used without a draw, and the drawn index is clamped because a source set from outside may return
// one past the end. scanType_ is read here, so changing it later does not alter items already
// added.
void KRNearbyUserView::genPosition(const MsgPtr& msg) {
  const size_t at = leftPositionArray.size() > 1 ? std::min(random_(leftPositionArray.size()), leftPositionArray.size() - 1) : 0;
  msg->position = leftPositionArray[at];
  leftPositionArray.erase(leftPositionArray.begin() + long(at));
  msg->animate = true;
  int status = base::json::intForKey(msg->actionDic(), "status");
  const bool group = KRMsgItemInfo::roleTypeOf(msg->srcDic()).value_or("") == "group";
  // Groups, and anything found in a group's name, need no further step.
  if (status == 1 && (group || scanType_ == 1)) status = 3;
  msg->action_status = status;
}

ui::GridViewCellPtr KRNearbyUserView::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  auto cell = std::dynamic_pointer_cast<KRNearbyUserCell>(
      gridView.dequeueReusableCell(std::string(KRNearbyUserCell::kReuseIdentifier)));
  if (!cell) cell = KRNearbyUserCell::make();
  cell->setScanType(scanType_);
  // A reused cell may still show another item, so it is emptied before the early return for
  // positions that hold none.
  cell->setUserInfoDic(std::nullopt, false);
  auto item = itemAtIndex(index);
  if (!item) return cell;
  // Staggered like blips: the middle column higher, the sides lower.
  ui::Rect frame = cell->viewContainer->frame();
  frame.origin.x = 0;
  frame.origin.y = 68 - frame.height() / 2 + (index % kColumns == 1 ? -20 : 20);
  cell->viewContainer->setTransform(ui::Transform::identity());
  cell->viewContainer->setFrame(frame);
  cell->setMsgCell(item);
  // Cleared once the cell has been given the item, so that later redraws do not repeat the
  // entrance.
  item->animate = false;
  return cell;
}

void KRNearbyUserView::gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  auto item = itemAtIndex(index);
  if (!item) return;
  // The preview is added to this container, so the avatar's frame is converted into the
  // container's coordinates. Without a root view the grid itself serves.
  std::shared_ptr<ui::View> container = delegate->rootSuperView();
  if (!container) container = nearbyUsersGridView;

  auto preview = KRNearbyUserPreView::make(delegate->frameOfPreviewUserInfoView());
  if (auto cell = std::dynamic_pointer_cast<KRNearbyUserCell>(gridView.cellForItemAtIndex(index))) {
    auto avatar = cell->avatarImageView;
    preview->originalFrame = avatar->convertRectTo(avatar->bounds(), container.get());
    preview->animateImage = ui::Renderer::render(*avatar);
  }
  preview->scanType = scanType_;
  preview->setMsgCell(item);
  std::weak_ptr<KRNearbyUserView> weak = sharedAs<KRNearbyUserView>();
  preview->actionCallback = [weak](const std::string& sourceId) {
    auto self = weak.lock();
    if (!self) return;
    auto target = self->itemForId(sourceId);
    if (!target) return;
    target->operating = true;
    // State 2 together with operating marks a request under way. Both are set before
    // actionProcess, which resets them when it cannot send.
    target->action_status = 2;
    self->actionProcess(target);
  };
  preview->cancleCallback = [weak](const std::string& sourceId) {
    if (auto self = weak.lock()) self->refreshGridCellByUID(sourceId, false);
  };
  // Held weakly: the container owns the preview as its subview, so openPreview gives null once it
  // has been removed and released.
  preview_ = preview;
  container->addSubview(preview);
}

void KRNearbyUserView::actionProcess(const MsgPtr& msg) {
  const std::string sourceId = kr_nearby_user_view::idOf(msg->srcDic());
  const std::string href = msg->actionHref().value_or("");
  const auto colon = href.find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : base::text::lowercase(href.substr(0, colon));
  auto engine = KorvaleEngine::shareInstancePtr();
  if (scheme != "api" || !engine) {
    // Nothing will answer: the item must not stay "in progress".
    msg->operating = false;
    msg->action_status = 0;
    utils::KRUIUtils::showCommonTip(kUnsupportedActionTip, sharedAs<KRNearbyUserView>());
    refreshGridCellByUID(sourceId, false);
    return;
  }
  // "api://graph/following/add" names the path "/graph/following/add".
  const std::string specifier = href.substr(colon + 1);
  // The specifier is "//graph/following/add", and dropping one slash leaves the path. For a bare
  // "api:" it is empty, and substr(1) on an empty string would throw.
  const std::string path = specifier.empty() ? std::string() : specifier.substr(1);
  const nlohmann::json params = msg->actionParams();
  // The block is registered under the tag before the request goes out, so a reply finds its
  // handler. It holds the grid and the item strongly, so both last until the engine lets go of the
  // block, even if the grid has left the screen.
  actionDealSet.push_back(msg);
  const int32_t tag = engine->getConnectTag();
  auto self = sharedAs<KRNearbyUserView>();
  engine->addOnAppServiceBlock(
      [self, msg](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        self->actionFinished(msg, reply);
      },
      tag);
  (void)engine->sendRequesetWithAPI(path, params.is_object() ? params : nlohmann::json::object(), tag);
}

// operating is cleared first, whatever the outcome, so the final redraw no longer shows a running
// request. A missing reply and a service error put the state back to 0; success leaves it at 2,
// which is drawn as done once operating is false.
void KRNearbyUserView::actionFinished(const MsgPtr& msg, const std::optional<nlohmann::json>& reply) {
  std::erase(actionDealSet, msg);
  msg->operating = false;
  const std::optional<std::string> error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  if (!reply || error) {
    const std::string text = reply && error ? *error : std::string(KorvaleEngine::kNetworkErrorMessage);
    utils::KRUIUtils::showCommonTip(text, sharedAs<KRNearbyUserView>());
    msg->action_status = 0;
  } else if (msg->bodyType().value_or("") == "realtime_recommend_user") {
    // The follow changed the relation: the contacts store reads the user again.
    const nlohmann::json params = msg->actionParams();
    const std::string uid = base::json::stringForKey(params, "uid");
    if (!uid.empty()) KRContactsManager::shareInstance().checkUserWithUid(uid);
  }
  refreshGridCellByUID(kr_nearby_user_view::idOf(msg->srcDic()), false);
}

void KRNearbyUserView::refreshGridCellByUID(const std::string& sourceId, bool isFromMsg) {
  if (sourceId.empty()) return;
  auto item = itemForId(sourceId);
  if (!item) return;
  // Only a message moves the state on. Callers that have set the final state themselves pass false
  // and just get the redraw.
  if (isFromMsg) item->action_status = kr_nearby_user_view::afterMessage(item->action_status);
  nearbyUsersGridView->reloadItemAtIndex(indexOf(*item), false);
}

void KRNearbyUserView::handleNewFriendEventNotification(const std::shared_ptr<KRUserInfo>& user) {
  const std::string uid = user ? user->uid.value_or("") : std::string();
  if (uid.empty()) return;
  auto item = itemForId(uid);
  if (!item) return;
  item->action_status = 3;
  refreshGridCellByUID(uid, false);
}

// Each event type names the item it touches through a different party: the source, the target or
// the object. An event that concerns no item leaves touched empty, and the refresh then does
// nothing.
void KRNearbyUserView::handleDealMsgs(const std::vector<MsgPtr>& msgs) {
  using kr_nearby_user_view::idOf;
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string me = engine ? engine->uid() : std::string();
  for (const auto& msg : msgs) {
    if (!msg || (msg->msgType != KRMsgType::kEventBody && msg->msgType != KRMsgType::kEventBodyPeer4)) continue;
    const std::string type = msg->bodyType().value_or("");
    const std::string source = idOf(msg->srcDic());
    const std::string object = idOf(msg->objectDic());
    std::string touched;
    if (type == "new_friend") {
      if (auto item = itemForId(source)) {
        // The copied state is still passed through afterMessage by the refresh below, so a message
        // carrying 0 leaves the item at 1.
        item->action_status = msg->action_status;
        touched = source;
      }
    } else if (type == "invite_join_group") {
      touched = idOf(msg->targetDic());
    } else if (type == "join_group_event" || type == "join_group_event_msg") {
      // The user joined a group found here, or someone joined the radar's group.
      const std::string id = !me.empty() && source == me ? object : (!gid_.empty() && object == gid_ ? source : "");
      if (auto item = itemForId(id)) {
        // The refresh turns 2 into 3, so a join ends as done whatever the item's state was before.
        item->action_status = 2;
        touched = id;
      }
    } else if (type == "apply_join_group") {
      if (!gid_.empty() && object == gid_) touched = source;
    }
    refreshGridCellByUID(touched, true);
  }
}

}  // namespace parlix
