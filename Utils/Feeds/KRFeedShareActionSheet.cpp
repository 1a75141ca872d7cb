#include "Utils/Feeds/KRFeedShareActionSheet.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRActionSheet.h"
#include "platform/base/Json.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace kr_feed_share_action_sheet {

constexpr std::string_view kDelete = "删除";
constexpr std::string_view kStick = "置顶";
constexpr std::string_view kUnstick = "取消置顶";
constexpr std::string_view kEssence = "设为精华";
constexpr std::string_view kUnessence = "取消精华";
constexpr std::string_view kJoin = "参加活动";
constexpr std::string_view kLeave = "退出活动";
constexpr std::string_view kEdit = "编辑活动";
constexpr std::string_view kCancel = "取消";
constexpr std::string_view kConfirm = "确定";
constexpr std::string_view kDeleteQuestion = "确定要删除这条动态吗？";
constexpr std::string_view kEssenceKey = "group_status_type";

// Group roles that manage a group's feeds: administrator and owner.
constexpr int32_t kRoleAdmin = 3;
constexpr int32_t kRoleOwner = 4;

enum class Op { Edit, Join, Leave, Stick, Unstick, Essence, Unessence, Delete };

std::string_view titleOf(Op op) {
  switch (op) {
    case Op::Edit: return kEdit;
    case Op::Join: return kJoin;
    case Op::Leave: return kLeave;
    case Op::Stick: return kStick;
    case Op::Unstick: return kUnstick;
    case Op::Essence: return kEssence;
    case Op::Unessence: return kUnessence;
    case Op::Delete: return kDelete;
  }
  return {};
}

bool isEssence(const KRFeedInfo& feed) {
  return feed.props.is_object() && base::json::intForKey(feed.props, kEssenceKey) == 1;
}

// The operations the viewer may run on the feed, in the sheet's order; delete
// is last because the sheet shows it as the destructive button.
std::vector<Op> operationsFor(KRFeedInfo& feed) {
  std::vector<Op> ops;
  if (!feed.feedId || feed.feedId->empty()) return ops;
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string viewer = engine ? engine->uid() : std::string();
  const bool author = !viewer.empty() && feed.userId == viewer;
  if (feed.fflag == KRFeedInfo::kFlagActivity) {
    if (author) ops.push_back(Op::Edit);
    ops.push_back(feed.isLiked ? Op::Leave : Op::Join);
  }
  const bool inGroup = feed.groupId && !feed.groupId->empty();
  const int32_t role = inGroup && feed.groupInfo() ? feed.groupInfo()->role() : 0;
  if (inGroup && (role == kRoleAdmin || role == kRoleOwner)) {
    ops.push_back(feed.isTop ? Op::Unstick : Op::Stick);
    ops.push_back(isEssence(feed) ? Op::Unessence : Op::Essence);
  }
  if (author || feed.bDelete) ops.push_back(Op::Delete);
  return ops;
}

// What one tap works on. The screen and the owner are not retained: a reply
// that comes after they are gone still changes the record, and tells no one.
struct Target {
  std::weak_ptr<ui::ViewController> screen;
  std::weak_ptr<KRFeedShareActionSheetDelegate> owner;
  std::shared_ptr<KRFeedInfo> feed;
};

void showFailure(const Target& target, const KREngineReply& reply) {
  auto screen = target.screen.lock();
  if (screen && screen->isViewLoaded()) utils::KRUIUtils::showErrorMsgWithJsonRet(reply, screen->view(), nullptr);
}

// Sends one request; on a good reply `apply` changes the record and tells
// the owner, on any other the error is shown and nothing changes.
void request(const Target& target, const std::function<bool(KorvaleEngine&, int32_t, base::Error*)>& send,
             std::function<void(const Target&, const nlohmann::json& reply)> apply, std::string_view what) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  sendEngineRequest(
      *engine,
      [target, apply = std::move(apply)](const KREngineReply& reply) {
        if (!isGoodReply(reply)) {
          showFailure(target, reply);
          return;
        }
        apply(target, *reply);
      },
      [&](int32_t tag, base::Error* error) { return send(*engine, tag, error); }, what);
}

template <class F>
void tellOwner(const Target& target, F&& call) {
  if (auto owner = target.owner.lock()) owner->tell([&] { call(*owner); });
}

void deleteFeed(const Target& target) {
  const std::string feedId = target.feed->feedId.value_or("");
  request(
      target, [feedId](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return e.feedDestroyWithFeedId(feedId, 0, tag, error);
      },
      [](const Target& t, const nlohmann::json&) {
        tellOwner(t, [&](KRFeedShareActionSheetDelegate& o) { o.deleteFeedInShareAction(t.feed); });
      },
      "feed delete");
}

void stick(const Target& target, bool top) {
  const std::string feedId = target.feed->feedId.value_or("");
  request(
      target,
      [feedId, top](KorvaleEngine& e, int32_t tag, base::Error* error) {
        // Unpinning is the delete request marked "istop": the feed itself stays.
        return top ? e.feedSetTopWithFeedId(feedId, tag, error) : e.feedDestroyWithFeedId(feedId, 1, tag, error);
      },
      [top](const Target& t, const nlohmann::json&) {
        t.feed->isTop = top;
        tellOwner(t, [&](KRFeedShareActionSheetDelegate& o) { o.stickFinishedAction(t.feed); });
      },
      top ? "feed pin" : "feed unpin");
}

void essence(const Target& target, bool on) {
  const std::string feedId = target.feed->feedId.value_or("");
  const std::string gid = target.feed->groupId.value_or("");
  request(
      target,
      [feedId, gid, on](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return e.updateEssenceFeedWithGroupId(gid, feedId, on ? 1 : 0, tag, error);
      },
      [on](const Target& t, const nlohmann::json&) {
        // Only the essence mark changes; the feed's other props stay.
        if (!t.feed->props.is_object()) t.feed->props = nlohmann::json::object();
        t.feed->props[std::string(kEssenceKey)] = on ? 1 : 0;
        tellOwner(t, [&](KRFeedShareActionSheetDelegate& o) { o.essenceFinishedAction(t.feed); });
      },
      "feed essence");
}

void joinOrLeave(const Target& target, bool join) {
  const std::string feedId = target.feed->feedId.value_or("");
  request(
      target,
      [feedId, join](KorvaleEngine& e, int32_t tag, base::Error* error) {
        return join ? e.activityFeedJoinWithActivityId(feedId, tag, error)
                    : e.feedLikeDestroyWithFeedId(feedId, tag, error);
      },
      [join](const Target& t, const nlohmann::json& reply) {
        t.feed->isLiked = join;
        tellOwner(t, [&](KRFeedShareActionSheetDelegate& o) { o.exitAndJoinActivityShareAction(t.feed, reply); });
      },
      join ? "activity join" : "activity leave");
}

void run(const Target& target, Op op) {
  if (!target.feed) return;
  switch (op) {
    case Op::Edit:
      tellOwner(target, [&](KRFeedShareActionSheetDelegate& o) { o.editActivityInShareAction(target.feed); });
      return;
    case Op::Join:
    case Op::Leave:
      joinOrLeave(target, op == Op::Join);
      return;
    case Op::Stick:
    case Op::Unstick:
      stick(target, op == Op::Stick);
      return;
    case Op::Essence:
    case Op::Unessence:
      essence(target, op == Op::Essence);
      return;
    case Op::Delete: {
      // Deleting cannot be undone: ask first.
      auto alert = KRAlertView::make("", std::string(kDeleteQuestion), std::string(kCancel), nullptr,
                                     std::string(kConfirm), [target] { deleteFeed(target); });
      alert->show();
      return;
    }
  }
}

}  // namespace kr_feed_share_action_sheet

std::shared_ptr<KRFeedShareActionSheet> KRFeedShareActionSheet::init() {
  return std::make_shared<KRFeedShareActionSheet>();
}

void KRFeedShareActionSheet::setOwner(const std::shared_ptr<ui::ViewController>& screen,
                                      std::weak_ptr<KRFeedShareActionSheetDelegate> owner) {
  screen_ = screen;
  owner_ = std::move(owner);
}

std::vector<std::string> KRFeedShareActionSheet::operationTitles() {
  std::vector<std::string> titles;
  if (!feed_) return titles;
  for (auto op : kr_feed_share_action_sheet::operationsFor(*feed_)) {
    titles.emplace_back(kr_feed_share_action_sheet::titleOf(op));
  }
  return titles;
}

void KRFeedShareActionSheet::showShareAction() {
  namespace sheet = kr_feed_share_action_sheet;
  auto screen = screen_.lock();
  if (!screen || !feed_) return;
  hiddenShareAction();
  auto ops = sheet::operationsFor(*feed_);
  std::vector<std::string> others;
  std::string destructive;
  for (auto op : ops) {
    if (op == sheet::Op::Delete) {
      destructive = std::string(sheet::kDelete);
    } else {
      others.emplace_back(sheet::titleOf(op));
    }
  }
  // The buttons come as the others, then delete, then cancel, which is the
  // order of `ops`; any index past them is the cancel button.
  sheet::Target target{screen_, owner_, feed_};
  sheet_ = KRActionSheet::make(
      "",
      [target, ops](int index) {
        if (index >= 0 && size_t(index) < ops.size()) sheet::run(target, ops[size_t(index)]);
      },
      std::string(sheet::kCancel), destructive, others);
  sheet_->showInView(screen->view());
}

void KRFeedShareActionSheet::hiddenShareAction() {
  if (sheet_ && sheet_->isVisible()) sheet_->dismissWithClickedButtonIndex(sheet_->cancelButtonIndex(), false);
}

bool KRFeedShareActionSheet::isShown() const { return sheet_ && sheet_->isVisible(); }

}  // namespace parlix
