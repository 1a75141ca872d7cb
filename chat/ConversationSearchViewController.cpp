/*
 * Searches a copy of the conversation list taken in viewDidLoad, so the view has to be loaded
 * before a search can find anything. A search rebuilds searchedConvasation from allConversation,
 * and the table's rows are drawn from that filtered list. Drawing a row also starts the lookup of
 * a missing name or avatar: the local cache first, then one request per uid, tracked in
 * fetchingInfoDic, whose reply is written into the shared conversation object. Choosing a row
 * pushes a screen through containerVc and then tells the delegate to close the search.
 */
#include "chat/ConversationSearchViewController.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRChatRoomJoin.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "chat/ConversationCell.h"
#include "chat/KRSysNotifyVc.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace conversation_search_view_controller {

using Json = nlohmann::json;

// Accepts plain decimal digits: "30001" gives 30001, while "G600", "-5" and an empty string give
// false and leave *value untouched.
bool isNumber(const std::string& s, long long* value) {
  // Eighteen digits at most stay below the long long limit of about 9.2e18, so atoll cannot
  // overflow.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *value = std::atoll(s.c_str());
  return true;
}

}  // namespace conversation_search_view_controller

void ConversationSearchViewController::viewDidLoad() {
  auto v = view();
  const ui::Rect b = v->bounds();
  searchMaskVew = std::make_shared<ui::View>(b);
  // Faded in and out by the host.
  searchMaskVew->setBackgroundColor(ui::Color::black());
  searchMaskVew->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  // A tap on the dimmed list beside the results closes the search.
  auto maskTap = std::make_shared<ui::TapGestureRecognizer>();
  // The mask belongs to this controller, so a strong capture in its tap handler would form a cycle
  // and keep both alive.
  std::weak_ptr<ConversationSearchViewController> weak = sharedAs<ConversationSearchViewController>();
  maskTap->addTarget(weak, [weak](ui::GestureRecognizer& g) {
    if (g.state() != ui::GestureRecognizerState::Ended) return;
    if (auto s = weak.lock()) s->backToPreViewController();
  });
  searchMaskVew->addGestureRecognizer(maskTap);
  // Subviews added later lie on top, so the mask gets a tap only where the bar and the visible
  // table do not cover it.
  v->addSubview(searchMaskVew);
  // The host lays the view just under the status bar.
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, b.width(), 44));
  searchBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  searchBar->setPlaceholder("搜索");
  searchBar->setShowsCancelButton(true);
  searchBar->setDelegate(sharedAs<ConversationSearchViewController>());
  v->addSubview(searchBar);
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 44, b.width(), b.height() - 44));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(sharedAs<ConversationSearchViewController>());
  tableView->setDelegate(sharedAs<ConversationSearchViewController>());
  tableView->registerInterface(std::string(ConversationCell::kInterfaceName),
                               std::string(ConversationCell::kInterfaceName));
  v->addSubview(tableView);
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 100, b.width(), 24));
  noResultTipLabel->setText(std::string(kNoResultText));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setTextColor(ui::Color::whiteColor());
  noResultTipLabel->setHidden(true);
  v->addSubview(noResultTipLabel);
  ConversationCell::registerInterface();

  fetchingInfoDic.clear();
  allConversation.clear();
  // The set is copied once, in the manager's order. A conversation created after this point is not
  // found, but changes to a copied one show up because the pointers are shared.
  for (const auto& c : KRMsgManager::shareInstance().conversations()) {
    if (!c) continue;
    if (std::find(std::begin(kHiddenPeers), std::end(kHiddenPeers), c->peerId) != std::end(kHiddenPeers)) continue;
    allConversation.push_back(c);
  }
}

// Runs on each text change and on the search button. It uses tableView and noResultTipLabel
// unchecked, so viewDidLoad must have run.
void ConversationSearchViewController::doSearchAction() {
  const std::string text = base::text::trim(searchBar ? searchBar->text() : "");
  if (text.empty()) {
    // With no text the table is hidden instead of emptied, which uncovers the mask so that a tap
    // there can close the search. The old results stay in searchedConvasation, still matching the
    // rows the table last loaded.
    tableView->setHidden(true);
    noResultTipLabel->setHidden(true);
    return;
  }
  tableView->setHidden(false);
  searchedConvasation.clear();
  for (const auto& c : allConversation) {
    const std::string name = c->peerName().value_or("");
    // One hit is enough, tried in the order name, id, pinyin. For "小林" with id 30001, the text
    // "xl" fails the first two and matches through the pinyin initials. A conversation without a
    // name can still be found by its id.
    if (base::text::containsCaseInsensitive(name, text) || base::text::containsCaseInsensitive(c->peerId, text) ||
        (!c->pinyinPeerName().empty() && KRCommonUtils::searchPinYin(c->pinyinPeerName(), text))) {
      searchedConvasation.push_back(c);
    }
  }
  noResultTipLabel->setHidden(!searchedConvasation.empty());
  // The list and the table must change together, because the cell method indexes
  // searchedConvasation by the row the table asks for.
  tableView->reloadData();
}

void ConversationSearchViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  doSearchAction();
  KRSearchBar::refocusWhenCleared(searchBar, text);
}

void ConversationSearchViewController::searchButtonClicked(ui::SearchBar&) { doSearchAction(); }

void ConversationSearchViewController::cancelButtonClicked(ui::SearchBar&) { backToPreViewController(); }

// Common exit for the cancel button, a tap on the mask and a chosen row. Closing is left to the
// delegate, so without one only the tip is hidden.
void ConversationSearchViewController::backToPreViewController() {
  if (noResultTipLabel) noResultTipLabel->setHidden(true);
  if (auto d = delagte.lock()) d->conversationsSearchBarCancelButtonClicked();
}

void ConversationSearchViewController::scrollViewDidScroll(ui::ScrollView&) {
  if (searchBar) KRSearchBar::resignKeepingButtons(*searchBar);
}

// ---- Rows --------------------------------------------------------------------------------------

int ConversationSearchViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(searchedConvasation.size());
}

double ConversationSearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ConversationCell::kRowHeight;
}

ui::TableViewCellPtr ConversationSearchViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
  // at() throws on a row outside the list, which the reload after each search prevents.
  auto c = searchedConvasation.at(size_t(indexPath.row));
  auto cell = std::dynamic_pointer_cast<ConversationCell>(
      table.dequeueReusableCell(std::string(ConversationCell::kInterfaceName)));
  if (!cell) cell = ConversationCell::loadFromInterface();
  // Must come before setConversationInfo: a name found in the cache is set on c at once, so this
  // cell already shows it. A name that has to be requested arrives later through
  // updateConversation.
  getPeerNameAndAvatar(c);
  cell->configCell4Table(tableView);
  cell->setConversationInfo(c);
  // Results offer no swipe buttons, so a reused cell has any earlier ones removed.
  cell->setRightUtilityButtons({});
  cell->setCellHeight(cell->contentView()->frame().height());
  return cell;
}

// Null when the host is gone or is not inside a navigation controller. Callers then push nothing.
std::shared_ptr<ui::NavigationController> ConversationSearchViewController::hostNavigation() const {
  auto host = containerVc.lock();
  return host ? host->navigationController() : nullptr;
}

void ConversationSearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                        const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= searchedConvasation.size()) return;
  // The delegate called at the end may drop its last reference to this controller, so one is held
  // until the method returns.
  auto keep = sharedAs<ConversationSearchViewController>();
  auto c = searchedConvasation[size_t(indexPath.row)];
  long long number = 0;
  bool numeric = conversation_search_view_controller::isNumber(c->peerId, &number);
  // Only a one-to-one peer with a numeric id up to 999 gets the notice list. Peer "2" goes there,
  // while "30001", an id with letters and every group go on to the chat path.
  if (c->groupChat() || !numeric || number > 999) {
    showJoinChatRoomNotice(c);
  } else if (auto nav = hostNavigation()) {
    auto screen = KRSysNotifyVc::initWithUserID(c->peerId);
    screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(screen, true);
  }
  table.deselectRowAtIndexPath(indexPath, true);
  // Comes last, after the push and the deselect, because the host may take the search down here.
  backToPreViewController();
}

// ---- Opening -----------------------------------------------------------------------------------

void ConversationSearchViewController::showJoinChatRoomNotice(const ConversationPtr& c) {
  // A chat room that has not been entered yet must be joined first. Other conversations, and rooms
  // already entered, open directly.
  if (c->conversationType() == KRConversationInfo::kTypeChatRoom && !KRChatRoomJoin::isEntered(c->groupId()))
    return joinChatRoom(c);
  openChatView(c);
}

void ConversationSearchViewController::joinChatRoom(const ConversationPtr& c) {
  std::weak_ptr<ConversationSearchViewController> weak = sharedAs<ConversationSearchViewController>();
  // The callback holds the conversation strongly but the controller weakly, so the chat opens
  // after the join only if this controller still exists.
  KRChatRoomJoin::join(c->groupId(), view(), [weak, c] {
    if (auto s = weak.lock()) s->openChatView(c);
  });
}

void ConversationSearchViewController::openChatView(const ConversationPtr& c) {
  auto nav = hostNavigation();
  if (!nav) return;
  KRScreenFactories::ChatArgs params;
  // A one-to-one chat (and a temporary group) opens with the row's name and avatar.
  params.peerId = c->peerId;
  // These values come from the row and stay in force unless the group branch below replaces them.
  params.peerName = c->peerName();
  params.avatar = c->peerAvatar();
  const bool group = c->groupChat();
  if (group) {
    const std::string gid = c->groupId();
    auto record = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
    // A group counts as temporary when the manager says so and its record is missing or has cat1
    // equal to 0. It then keeps the row's values and gets no groupId, groupInfo or
    // conversationType. A record with another cat1 is treated as a normal group without asking the
    // manager.
    if (!((!record || record->cat1() == 0) && KRMsgManager::shareInstance().isTempGroup(gid))) {
      // A group missing from the local store still needs a record for the chat screen, so one is
      // built from the id and the row's name.
      if (!record) {
        record = std::make_shared<KRGroupInfo>();
        record->setGroupId(gid);
        record->setName(c->peerName());
      }
      params.peerId = "G" + gid;
      params.groupId = gid;
      params.groupInfo = record;
      params.peerName = record->name();
      const auto& a = record->avatar();
      // The avatar is a JSON value: a string is taken as it is, a number such as 42 becomes "42",
      // and anything else clears the row's avatar.
      params.avatar = a.is_string() ? std::optional<std::string>(a.get<std::string>())
                                    : (a.is_number() ? std::optional<std::string>(a.dump()) : std::nullopt);
      params.conversationType = c->conversationType();
    }
  }
  auto screen = KRScreenFactories::make(KRScreenFactories::kChat, params);
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
  // Temporary groups are recorded as group chats too, since the choice depends on groupChat()
  // alone.
  KRCommonUtils::recordEvent(group ? kGroupChatEvent : kSingleChatEvent, conversation_search_view_controller::Json::object());
}

// ---- Names and avatars -------------------------------------------------------------------------

void ConversationSearchViewController::getPeerNameAndAvatar(const ConversationPtr& c) {
  // A one-to-one chat needs its peer looked up, and only if the name is empty. A group needs the
  // sender of its latest message.
  if (!c) return;
  const std::string all(KRMsgManager::kAllMembersGroupId);
  if (!c->groupChat()) {
    if (!KRMsgItemInfo::isFromSystem(c->peerId) && c->peerName().value_or("").empty())
      getPeerUserInfoBy(c->peerId, c);
    return;
  }
  auto msg = c->latestMsg();
  // Your own messages, system messages and those without a sender id need no lookup.
  if (msg && !msg->isSender && !msg->isSystemMsgType() && msg->senderUserId) {
    if (KRMsgManager::getSenderUserNameBy(*msg->senderUserId, all).value_or("").empty())
      getPeerUserInfoBy(msg->senderUserId, c);
  }
}

void ConversationSearchViewController::getPeerUserInfoBy(const std::optional<std::string>& uid,
                                                         const ConversationPtr& c) {
  // A uid already in fetchingInfoDic has a request under way. Without this check each redraw of
  // the row would send another.
  if (!uid || uid->empty() || fetchingInfoDic.count(*uid) || KRMsgItemInfo::isFromSystem(*uid)) return;
  auto& manager = KRMsgManager::shareInstance();
  const std::string all(KRMsgManager::kAllMembersGroupId);
  auto cachedName = KRMsgManager::getSenderUserNameBy(*uid, all);
  auto cachedAvatar = KRMsgManager::getSenderUserAvatarBy(*uid, all);
  // Either a name or an avatar in the cache is enough to skip the request.
  if (!cachedName.value_or("").empty() || !cachedAvatar.value_or("").empty()) {
    // In a group the uid is a message sender, so writing these values would replace the group's
    // own name and avatar. The update below is still sent for both kinds.
    if (!c->groupChat()) {
      if (!cachedName.value_or("").empty()) c->setPeerName(cachedName);
      if (!cachedAvatar.value_or("").empty()) c->setPeerAvatar(cachedAvatar);
    }
    manager.updateConversation(c);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<ConversationSearchViewController> weak = sharedAs<ConversationSearchViewController>();
  long long number = 0;
  // The same limit as in row selection: 999 is a system peer, 1000 an ordinary user, unless
  // isFromNewSysPeer claims the id.
  const bool system = KRMsgItemInfo::isFromNewSysPeer(*uid) || (conversation_search_view_controller::isNumber(*uid, &number) && number < 1000);
  if (system) {
    if (auto record = manager.sysUserFromLocal(*uid)) {
      if ((*record)["desc"].is_string()) c->setPeerName((*record)["desc"].get<std::string>());
      if ((*record)["img"].is_string()) c->setPeerAvatar((*record)["img"].get<std::string>());
      return;
    }
    // Only the key matters; the value is not read. It is set before sending and removed when the
    // reply arrives.
    fetchingInfoDic[*uid] = "1";
    int32_t tag = engine->getConnectTag();
    (void)engine->querySysUserInfo(*uid, tag);
    const std::string id = *uid;
    // The reply is matched by tag, so the block must be registered under the same tag the request
    // was sent with.
    engine->addOnAppServiceBlock(
        [weak, c, id](int32_t, const std::optional<conversation_search_view_controller::Json>& reply, const std::optional<base::Error>& error) {
          auto s = weak.lock();
          if (!s) return;
          // Erased before the error checks, so after a failed request the next drawing of the row
          // can try again.
          s->fetchingInfoDic.erase(id);
          if (!reply || error || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
          conversation_search_view_controller::Json result = reply->contains("result") ? (*reply)["result"] : conversation_search_view_controller::Json();
          // The result may arrive as JSON text inside a string. Text that does not parse becomes
          // null and is dropped by the object check.
          if (result.is_string()) result = base::json::parse(result.get<std::string>()).value_or(nullptr);
          if (!result.is_object()) return;
          // A reply without an id gets the requested one, so the saved record still names its
          // peer.
          if (!result.contains("id")) result["id"] = id;
          KRMsgManager::shareInstance().saveSysUser(result);
          // On a missing key, operator[] adds a null entry. Reading after saveSysUser keeps such
          // entries out of the stored record.
          if (result["desc"].is_string()) c->setPeerName(result["desc"].get<std::string>());
          if (result["img"].is_string()) c->setPeerAvatar(result["img"].get<std::string>());
          KRMsgManager::shareInstance().updateConversation(c);
        },
        tag);
    return;
  }
  fetchingInfoDic[*uid] = "1";
  int32_t tag = engine->getConnectTag();
  (void)engine->getUserInfoWithUid(*uid, tag, nullptr);
  const std::string id = *uid;
  engine->addOnAppServiceBlock(
      [weak, c, id](int32_t, const std::optional<conversation_search_view_controller::Json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        // If the search is gone by now, the reply is dropped whole and nothing is cached.
        if (!s) return;
        s->fetchingInfoDic.erase(id);
        if (!reply || error || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        conversation_search_view_controller::Json result = reply->contains("result") ? (*reply)["result"] : conversation_search_view_controller::Json();
        if (!result.is_object()) return;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(result);
        // Stored under the all-members id, the one the cache lookups use, so later rows with this
        // uid need no request.
        KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, std::string(KRMsgManager::kAllMembersGroupId));
        if (!c->groupChat()) {
          // Empty fields are skipped so that they do not wipe a name or avatar the conversation
          // already has.
          if (auto name = user->nickName(); name && !name->empty()) c->setPeerName(name);
          if (user->avatarId && !user->avatarId->empty()) c->setPeerAvatar(user->avatarId);
        }
        KRMsgManager::shareInstance().updateConversation(c);
      },
      tag);
}

}  // namespace parlix
