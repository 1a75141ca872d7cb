/*
 * Runs a table of conversations that follows the message manager. Most listener calls end in
 * requestRefresh, which either rebuilds at once or leaves the change to a later callback; the
 * rebuild takes the subclass's candidates, filters and sorts them into rows_ and reloads the
 * table. Drafts, group names and deletions take a shorter path that touches only the table or a
 * single row. Making a cell can itself look up a missing name and so announce another change,
 * which must not replace rows_ while the table is asking for a row.
 */
#include "chat/KRFoldedConvenViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRAlertView.h"
#include "chat/ConversationCell.h"
#include "Utils/Views/KRMsgNoticeActionSheet.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/ScopedCount.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace kr_folded_conven_view_controller {
// A missing value and an empty string both count as no name or avatar.
bool empty(const std::optional<std::string>& text) { return !text || text->empty(); }

using base::ScopedCount;
}  // namespace kr_folded_conven_view_controller

KRFoldedConvenViewController::~KRFoldedConvenViewController() = default;

void KRFoldedConvenViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(listTitle());
  auto root = view();
  const ui::Rect bounds = root->bounds();
  tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds.width(), bounds.height()));
  tableView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView_->setRowHeight(ConversationCell::kRowHeight);
  tableView_->registerClass([](const std::string& id) { return std::make_shared<ConversationCell>(id); },
                            std::string(kCellIdentifier));
  auto self = sharedAs<KRFoldedConvenViewController>();
  tableView_->setDataSource(self);
  tableView_->setDelegate(self);
  // The table goes beneath the title bar, which works only while the bar is a direct child of the
  // same root view.
  if (titleNavBar && titleNavBar->superview() == root) {
    root->insertSubviewBelow(tableView_, titleNavBar);
  } else {
    root->addSubview(tableView_);
  }
  setContentInsetForScrollView(tableView_);
  KRMsgManager::shareInstance().addMessageListener(self);
  editingCell_.reset();
  refreshState_ = 0;
  // The first load goes round the coalescer, so the first change after it still counts as a first
  // one and is applied at once.
  rows_ = getSortedCvs();
  ++rebuilds_;
  tableView_->reloadData();
  didLoadRows();
  // The observers hold the screen weakly, so a registered block doesn't keep it alive.
  std::weak_ptr<KRFoldedConvenViewController> weak = self;
  auto& center = base::NotificationCenter::defaultCenter();
  observations_.emplace_back(
      center, center.addObserver(this, std::string(kDraftChangedNotification), nullptr,
                                 [weak](const base::Notification& n) {
                                   auto s = weak.lock();
                                   // The pointer form of any_cast gives null for an object of
                                   // another type instead of throwing, so both the cast and the
                                   // pointer inside it are checked.
                                   auto c = std::any_cast<ConversationPtr>(&n.object);
                                   if (s && c && *c && s->belongs(*c)) s->reloadRowOf(*c);
                                 }));
  observations_.emplace_back(
      center, center.addObserver(this, std::string(KRConversationInfo::kGroupNoticeTypeChangedNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   // A new notice type can move a conversation into or out of the
                                   // list, so one redrawn row would not be enough here.
                                   if (auto s = weak.lock()) s->requestRefresh();
                                 }));
}

void KRFoldedConvenViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  markFolderRead();
}

void KRFoldedConvenViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  markFolderRead();
}

// Rows are matched by peer id, so another object for the same peer still finds its row. A
// conversation without a row is ignored.
void KRFoldedConvenViewController::reloadRowOf(const ConversationPtr& c) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->peerId == c->peerId) {
      tableView_->reloadRowsAtIndexPaths({ui::IndexPath{0, int(i)}}, ui::TableViewRowAnimation::None);
      return;
    }
  }
}

// ---- The list ----------------------------------------------------------------------------

std::vector<KRFoldedConvenViewController::ConversationPtr> KRFoldedConvenViewController::getSortedCvs() {
  // The pin state is read again on each build and written to the conversation, so a changed pin
  // shows at the next rebuild. Pinned rows come first whatever their time: times 100 and 300 with
  // a pinned 50 give 50, 300, 100. The stable sort keeps the candidates' order for equal times.
  auto& manager = KRMsgManager::shareInstance();
  std::vector<ConversationPtr> pinned, others;
  for (const auto& c : candidates()) {
    if (!c || !keeps(c)) continue;
    c->bSetTop = manager.chatFiles().getChatTopSetBy(c->peerId);
    (c->bSetTop ? pinned : others).push_back(c);
  }
  auto byTime = [](const ConversationPtr& a, const ConversationPtr& b) { return a->compareByTime(*b) < 0; };
  std::stable_sort(pinned.begin(), pinned.end(), byTime);
  std::stable_sort(others.begin(), others.end(), byTime);
  pinned.insert(pinned.end(), others.begin(), others.end());
  return pinned;
}

void KRFoldedConvenViewController::requestRefresh() {
  std::weak_ptr<KRFoldedConvenViewController> weak = sharedAs<KRFoldedConvenViewController>();
  // A row being made may fill in a name, which announces a change; rebuilding
  // then would swap the rows under the table that is asking for them.
  if (makingRow_ > 0) {
    // The request is posted to the main queue, where it runs after the current row is finished and
    // makingRow_ is back down.
    base::MainQueue::shared().async([weak] {
      if (auto s = weak.lock()) s->requestRefresh();
    });
    return;
  }
  // An open row is closed on each request that gets this far, even when the rebuild itself has to
  // wait.
  hideEditingCell();
  // A true result means this change is applied now; otherwise the block runs when the wait is
  // over. It calls startOver before it asks again, so that the repeated request counts as a first
  // one and rebuilds instead of waiting once more. Changes at 0, 0 and 0.1 s thus give rebuilds at
  // 0 and 0.3 s.
  if (refresh_.request([weak] {
        if (auto s = weak.lock()) {
          s->refresh_.startOver();
          s->requestRefresh();
        }
      }))
    handleMsgsChange();
}

void KRFoldedConvenViewController::handleMsgsChange() {
  // State 1 marks a rebuild in progress, so a call that comes back in from candidates() or
  // reloadData() returns and doesn't swap rows_ halfway. State 2 means a rebuild has finished
  // since the view loaded.
  if (refreshState_ == 1) return;
  refreshState_ = 1;
  rows_ = getSortedCvs();
  ++rebuilds_;
  if (tableView_) tableView_->reloadData();
  refreshState_ = 2;
}

// ---- Listener ----------------------------------------------------------------------------

void KRFoldedConvenViewController::msgsAdded(const std::vector<MsgPtr>&, const ConversationPtr& c) {
  if (!c || !belongs(c)) return;
  // The lookup may announce a change of its own when the cache has the answer; the coalescer folds
  // that request and the next one together.
  getPeerNameAndAvatar(c);
  requestRefresh();
}

void KRFoldedConvenViewController::msgsUpdated(const std::vector<MsgPtr>&, const ConversationPtr& c) {
  if (c && belongs(c)) requestRefresh();
}

void KRFoldedConvenViewController::msgsDeleted(const std::vector<std::string>&, const ConversationPtr& c) {
  if (c && belongs(c)) requestRefresh();
}

void KRFoldedConvenViewController::conversationAdded(const ConversationPtr& c) {
  // A chat room without any message doesn't cause a refresh when it is added. Its first message
  // does, through msgsAdded.
  if (!c || !keeps(c) || (!c->latestMsg() && c->conversationType() == KRConversationInfo::kTypeChatRoom)) return;
  getPeerNameAndAvatar(c);
  requestRefresh();
}

void KRFoldedConvenViewController::conversationDeleted(const ConversationPtr& c) {
  if (!c || !belongs(c)) return;
  // The row is taken out directly, without a new sort, because removing one leaves the others in
  // order. The reload follows in the same call so that the table's row count matches rows_ again.
  auto it = std::find(rows_.begin(), rows_.end(), c);
  if (it != rows_.end()) rows_.erase(it);
  if (tableView_) tableView_->reloadData();
}

// There is no belongs() check here on purpose of correctness: an update may be the very thing that
// takes a conversation out of the list, and its old row must still go.
void KRFoldedConvenViewController::conversationUpdate(const ConversationPtr&) { requestRefresh(); }

void KRFoldedConvenViewController::conversationsClear() { requestRefresh(); }

void KRFoldedConvenViewController::conversationUnreadedNumChange(const ConversationPtr& c) {
  conversationsUnreadChanged(c);
}

void KRFoldedConvenViewController::conversationsUnreadChanged(const ConversationPtr& c) {
  if (c && belongs(c)) requestRefresh();
}

void KRFoldedConvenViewController::ChatSetChangeGroupName(const std::optional<std::string>&) {
  // The order doesn't depend on names, so the rows stay and only their cells are made again.
  if (tableView_) tableView_->reloadData();
}

// ---- Names -------------------------------------------------------------------------------

void KRFoldedConvenViewController::getPeerNameAndAvatar(const ConversationPtr& c) {
  // Two gaps are filled separately: the peer's own name in a one-to-one chat, and the name of
  // whoever sent the latest group message. System peers, system messages and the user's own
  // messages need no lookup.
  if (!c) return;
  if (!c->groupChat() && !KRMsgItemInfo::isFromSystem(c->peerId) && kr_folded_conven_view_controller::empty(c->peerName())) {
    getPeerUserInfoBy(c->peerId, c);
  }
  auto latest = c->latestMsg();
  if (latest && latest->isGroupMsg && !latest->isSender && !latest->isSystemMsgType() && latest->senderUserId &&
      kr_folded_conven_view_controller::empty(KRMsgManager::getSenderUserNameBy(*latest->senderUserId, "-1"))) {
    getPeerUserInfoBy(*latest->senderUserId, c);
  }
}

void KRFoldedConvenViewController::getPeerUserInfoBy(const std::string& uid, const ConversationPtr& c) {
  if (uid.empty() || KRMsgItemInfo::isFromSystem(uid) || !c) return;
  auto name = KRMsgManager::getSenderUserNameBy(uid, "-1");
  auto avatar = KRMsgManager::getSenderUserAvatarBy(uid, "-1");
  // Either a name or an avatar in the cache is enough to answer without a request.
  if (!kr_folded_conven_view_controller::empty(name) || !kr_folded_conven_view_controller::empty(avatar)) {
    // In a group, uid is a message's sender and not the peer, so the group's own name and avatar
    // must not be overwritten.
    if (!c->groupChat()) {
      c->setPeerName(name);
      c->setPeerAvatar(avatar);
    }
    KRMsgManager::shareInstance().updateConversation(c);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<KRFoldedConvenViewController> weak = sharedAs<KRFoldedConvenViewController>();
  const int32_t tag = engine->getConnectTag();
  // The block is registered under the tag before the request with that tag is sent, so that a
  // reply finds it. It holds the conversation strongly and the screen weakly; once the screen is
  // gone the reply is dropped.
  engine->addOnAppServiceBlock(
      [weak, c](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (!weak.lock() || error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        auto result = reply->value("result", nlohmann::json());
        if (!result.is_object()) return;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(result);
        // The user goes in under the same "-1" that the lookups above pass, so later lookups can
        // be answered from the cache.
        KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, "-1");
        if (!c->groupChat()) {
          c->setPeerName(user->nickName());
          c->setPeerAvatar(user->avatarId);
        }
        KRMsgManager::shareInstance().updateConversation(c);
      },
      tag);
  base::Error err;
  engine->getUserInfoWithUid(uid, tag, &err);
}

// ---- Table -------------------------------------------------------------------------------

int KRFoldedConvenViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(rows_.size()); }

ui::TableViewCellPtr KRFoldedConvenViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath) {
  // The pointer is copied, so the conversation stays alive even if rows_ changes during the name
  // lookup.
  const ConversationPtr c = rows_.at(size_t(indexPath.row));
  {
    // The count is raised only until this block ends; a refresh asked for inside it is put off by
    // requestRefresh.
    base::ScopedCount making(makingRow_);
    getPeerNameAndAvatar(c);
  }
  return conversationRow(table, tableView_, c);
}

double KRFoldedConvenViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ConversationCell::kRowHeight;
}

void KRFoldedConvenViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath) {
  hideEditingCell();
  if (indexPath.row >= 0 && size_t(indexPath.row) < rows_.size()) openRow(rows_[size_t(indexPath.row)]);
  table.deselectRowAtIndexPath(indexPath, true);
}

void KRFoldedConvenViewController::scrollViewDidScroll(ui::ScrollView&) { hideEditingCell(); }

// ---- Opening -----------------------------------------------------------------------------

void KRFoldedConvenViewController::openChatView(const std::string& peerId, const std::optional<std::string>& name,
                                               const std::optional<std::string>& avatar) {
  auto& manager = KRMsgManager::shareInstance();
  auto c = manager.getConversationByUserId(peerId);
  KRScreenFactories::ChatArgs params;
  params.peerId = peerId;
  params.peerName = name;
  params.avatar = avatar;
  std::shared_ptr<KRGroupInfo> group;
  if (c && c->groupChat()) {
    const std::string gid = c->groupId();
    group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
    // A temporary group opens with the arguments as they were passed, and setUpChat then gets no
    // group. Both a missing record and a temporary category need the manager's confirmation before
    // they are treated so.
    if ((!group || group->cat1() == KRGroupInfo::kCatTempGroupChat) && manager.isTempGroup(gid)) {
      group.reset();
    } else {
      if (!group) {
        group = std::make_shared<KRGroupInfo>();
        group->setGroupId(KRCommonUtils::GroupIdFromGroupChatId(peerId));
        group->setName(name);
      }
      params.peerId = "G" + chatIdFor(*group);
      params.peerName = group->name();
      // The avatar is a JSON value that may be text or a number: "a1" is used as it is, 15 becomes
      // "15", and anything else gives no avatar.
      const auto& a = group->avatar();
      params.avatar = a.is_string() ? std::optional<std::string>(a.get<std::string>())
                                    : (a.is_number() ? std::optional<std::string>(a.dump()) : std::nullopt);
    }
  }
  // The subclass comes last and can overrule what was set above. The conversation is null if the
  // manager doesn't know the peer, and the group is null outside ordinary groups.
  setUpChat(params, c, group);
  auto chat = KRScreenFactories::make(KRScreenFactories::kChat, params);
  chat->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(chat, true);
}

// ---- Swipe -------------------------------------------------------------------------------

void KRFoldedConvenViewController::deleteMessageConversation() {
  if (!operateCvs_) return;
  hideEditingCell();
  // The conversation is moved to a local and the member cleared first, so a repeated call does
  // nothing. beforeDelete runs while the manager still has the conversation; the removal comes
  // after it.
  auto c = operateCvs_;
  operateCvs_.reset();
  beforeDelete(c);
  KRMsgManager::shareInstance().removeConversationByUserId(c->peerId);
}

}  // namespace parlix
