/*
 * Searches the stored history of one chat and shows the found messages as table rows with sender,
 * time and text. The search key runs doSearchAction, which trims the text, looks for a group
 * member of exactly that name and asks the message store for the first page; findMoreAction asks
 * for the next one from nextMsgInfo. Both go through search, whose answer fills
 * searchedChatMsgArr, the array the table methods read. fillSender takes names and avatars from
 * local records and asks the engine about an unknown sender. viewDidLoad has to run before a
 * search, because the answer uses its views unchecked.
 */
#include "chat/KRChatMsgSearchViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "chat/FindChatMsgCell.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

namespace kr_chat_msg_search_view_controller {

// A missing string and an empty one count alike, so callers can fall through to the next source of
// a name or an avatar id.
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

void loadAvatar(const std::shared_ptr<ui::ImageView>& view, const std::optional<std::string>& url,
                std::string_view placeholder) {
  if (!view) return;
  auto& loader = KRImageLoader::shared();
  if (!nonEmpty(url)) {
    // The image view may belong to a reused cell. Without the cancel, a load begun for its earlier
    // row could finish later and put another sender's picture over the placeholder.
    loader.cancel(*view);
    view->setImage(ui::Image::named(std::string(placeholder)));
    return;
  }
  loader.setImage(view, *url, ui::Image::named(std::string(placeholder)));
}

}  // namespace kr_chat_msg_search_view_controller

// The host's group record wins; without one, or when it has no id, the conversation supplies the
// id. The result is empty when neither is set, which loadGroupMembers treats as nothing to ask
// for.
std::string KRChatMsgSearchViewController::groupId() const {
  if (groupInfo && groupInfo->groupId()) return *groupInfo->groupId();
  return conversation ? conversation->groupId() : std::string();
}

// Subviews are added from back to front: the dimming view first, then the bar, the table and the
// tip. The host's fields must be set by now, since the group checks at the end read them once.
void KRChatMsgSearchViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto v = view();
  const ui::Rect b = v->bounds();
  auto self = sharedAs<KRChatMsgSearchViewController>();
  searchMaskVew = std::make_shared<ui::View>(b);
  searchMaskVew->setBackgroundColor(ui::Color::black().withAlpha(0.4));
  searchMaskVew->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  v->addSubview(searchMaskVew);
  // The application's bar keeps its cancel button usable after the keyboard went.
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, b.width(), 44));
  searchBar->setPlaceholder(std::string(kPlaceholder));
  searchBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  v->addSubview(searchBar);
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 44, b.width(), b.height() - 44));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  // The cell's interface is registered under its name before the table ties that name to
  // kCellIdentifier, the identifier rows are later dequeued with.
  FindChatMsgCell::registerInterface();
  tableView->registerInterface(std::string(FindChatMsgCell::kInterfaceName), std::string(kCellIdentifier));
  v->addSubview(tableView);
  noResultTipLabel = std::make_shared<ui::Label>(ui::Rect(0, 120, b.width(), 24));
  noResultTipLabel->setText(std::string(kNoResultText));
  noResultTipLabel->setTextAlignment(ui::TextAlignment::Center);
  noResultTipLabel->setTextColor(ui::Color::whiteColor());
  noResultTipLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  v->addSubview(noResultTipLabel);

  // The footer is built here but not added to the view; updateFooter hands it to the table while a
  // further page exists.
  footView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 60));
  findMoreBtn = std::make_shared<ui::Button>(ui::Rect(20, 10, b.width() - 40, 40));
  findMoreBtn->setTitle(std::string(kMoreTitle));
  findMoreBtn->setTitleColor(ui::Color::rgb255(90, 90, 90));
  findMoreBtn->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  // The screen owns the button and the button owns its action, so a strong pointer in the action
  // would form a cycle and the screen would never be freed.
  std::weak_ptr<KRChatMsgSearchViewController> weak = self;
  findMoreBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->findMoreAction();
      },
      ui::ControlEvent::TouchUpInside);
  footView->addSubview(findMoreBtn);
  loadingIndicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
  // The indicator lies on the right end of the button. At a width of 320 the button spans 20 to
  // 300 and the indicator 260 to 280.
  loadingIndicator->setFrame({b.width() - 60, 20, 20, 20});
  footView->addSubview(loadingIndicator);

  noResultTipLabel->setHidden(true);
  loadingIndicator->setHidden(true);
  // A chat can be known as a group from its conversation alone, so the temporary-group flag is
  // worked out even without groupInfo. The member list needs groupInfo.
  const bool group = isGroup() || (conversation && conversation->groupChat());
  bTempGroup = group && KRMsgManager::shareInstance().isTempGroup(groupId());
  if (isGroup()) loadGroupMembers();
}

// ---- Members -----------------------------------------------------------------------------------

void KRChatMsgSearchViewController::loadGroupMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string gid = groupId();
  if (!engine || gid.empty()) return;
  // The cached list first; the live one only when nothing is cached.
  int32_t cacheTag = engine->getConnectTag();
  // The tag is marked as a cache read before the request goes out with it; the live request
  // further down takes a fresh tag without this mark.
  engine->addGetCacheTag(cacheTag);
  base::Error error;
  if (!engine->groupuserListWithGroupId(gid, 0, cacheTag, &error))
    PLX_LOG_WARN("member list of {} not read from the cache: {}", gid, error.description);
  auto self = sharedAs<KRChatMsgSearchViewController>();
  // The lambda's strong pointer keeps the screen alive until the cache has answered. Anything
  // cached ends the lookup here, even a reply from which parseGroupMembers gets no members.
  engine->getCacheReponseDicForTag(cacheTag, [self, gid](const std::optional<nlohmann::json>& cached) {
    if (cached) {
      self->parseGroupMembers(*cached);
      return;
    }
    // The engine is fetched again because this runs later, when the instance seen above may no
    // longer be there.
    auto engine = KorvaleEngine::shareInstancePtr();
    if (!engine) return;
    int32_t tag = engine->getConnectTag();
    // The handler is registered under the tag before the request is made, so that the reply finds
    // it waiting.
    engine->addOnAppServiceBlock(
        [self](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
          // A missing or failed reply leaves groupMembers as it was, and the search then goes by
          // text alone.
          if (reply && !KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) self->parseGroupMembers(*reply);
        },
        tag);
    base::Error error;
    if (!engine->groupuserListWithGroupId(gid, 0, tag, &error))
      PLX_LOG_WARN("member list of {} not asked: {}", gid, error.description);
  });
}

void KRChatMsgSearchViewController::parseGroupMembers(const nlohmann::json& reply) {
  // Clearing comes before the checks, so a reply of the wrong shape leaves an empty list rather
  // than the old members.
  groupMembers.clear();
  if (!reply.is_object()) return;
  auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return;
  auto roles = result->find("roles");
  if (roles == result->end() || !roles->is_array()) return;
  for (const auto& entry : *roles) {
    // Entries that are not objects are passed over: a list of two members with a plain string
    // between them gives two members.
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    groupMembers.push_back(std::move(member));
  }
}

// ---- Searching ---------------------------------------------------------------------------------

void KRChatMsgSearchViewController::doSearchAction() {
  // Text of blanks alone trims to nothing and stops here before the store is asked. The table is
  // hidden, but the earlier results and cursor stay as they were.
  searchContent = base::text::trim(searchBar ? searchBar->text() : "");
  if (searchContent.empty()) {
    tableView->setHidden(true);
    noResultTipLabel->setHidden(true);
    return;
  }
  tableView->setHidden(false);
  // Cleared for each search; otherwise a sender matched by the previous text would go on adding
  // messages to this one.
  searchSenderUid.reset();
  const bool showMark = isGroup() && KRMsgManager::shareInstance().groupShowMark(groupId());
  for (const auto& member : groupMembers) {
    // Group nicknames count only where the group shows them, since a user cannot be expected to
    // find someone by a name the chat does not display.
    const bool byGroupName = showMark && kr_chat_msg_search_view_controller::nonEmpty(member->groupNickName) && *member->groupNickName == searchContent;
    const auto& name = member->nickName();
    if (byGroupName || (name && *name == searchContent)) {
      // The first member that matches wins, so of two members both called "Bob" the earlier in the
      // list gives the sender id.
      searchSenderUid = member->uid;
      break;
    }
  }
  // A null cursor asks for the first page, whose answer replaces the results instead of adding to
  // them.
  search(nullptr);
}

void KRChatMsgSearchViewController::findMoreAction() {
  // Without a cursor there is no next page, and search would take the null as a new first search.
  if (!nextMsgInfo) return;
  // The button stays off until the answer arrives, so a second tap cannot ask for the same page
  // and show its messages twice.
  findMoreBtn->setEnabled(false);
  loadingIndicator->setHidden(false);
  loadingIndicator->startAnimating();
  search(nextMsgInfo);
}

void KRChatMsgSearchViewController::search(const MsgPtr& cursor) {
  std::weak_ptr<KRChatMsgSearchViewController> weak = sharedAs<KRChatMsgSearchViewController>();
  // Noted when the request is made, because the answer must know whether it belongs to a first
  // page or a later one.
  const bool more = cursor != nullptr;
  KRMsgManager::shareInstance().searchMsgWithText(
      searchContent, searchSenderUid.value_or(""), peerId, cursor, kPageSize,
      [weak, more](std::vector<MsgPtr> page, MsgPtr next) {
        // The screen may have been closed while the store was reading; the answer is then dropped
        // before it touches a view.
        auto s = weak.lock();
        if (!s) return;
        if (more) {
          s->loadingIndicator->stopAnimating();
          s->loadingIndicator->setHidden(true);
          s->findMoreBtn->setEnabled(true);
          s->searchedChatMsgArr.insert(s->searchedChatMsgArr.end(), page.begin(), page.end());
        } else {
          s->searchedChatMsgArr = std::move(page);
          // The tip depends on the first page alone; a later page leaves it untouched because rows
          // are already on show.
          s->noResultTipLabel->setHidden(!s->searchedChatMsgArr.empty());
        }
        // The cursor is stored before updateFooter, which reads it to decide about the footer, and
        // the table reloads last so that it sees the final rows.
        s->nextMsgInfo = std::move(next);
        // Also without results: no more button under an empty table.
        s->updateFooter();
        s->tableView->reloadData();
      });
}

void KRChatMsgSearchViewController::updateFooter() {
  if (nextMsgInfo) {
    auto image = ui::Image::named(std::string(kMoreButtonImage));
    // The outer 8 points of the picture keep their shape while its middle stretches to the
    // button's size.
    findMoreBtn->setBackgroundImage(image ? image->stretchableImage(8, 8) : nullptr);
    tableView->setTableFooterView(footView);
  } else {
    tableView->setTableFooterView(nullptr);
  }
}

void KRChatMsgSearchViewController::searchTextChangeAction() {
  // Typing only records the raw text; trimming and searching wait for the search key. Emptied text
  // hides the old results at once.
  searchContent = searchBar ? searchBar->text() : "";
  if (searchContent.empty()) {
    tableView->setHidden(true);
    noResultTipLabel->setHidden(true);
  }
}

void KRChatMsgSearchViewController::textDidChange(ui::SearchBar& bar, const std::string& text) {
  searchTextChangeAction();
  if (text.empty() && !bar.isFirstResponder()) {
    // The timer holds the bar weakly, so a screen closed within the 0.1 seconds is not kept alive
    // and nothing takes the keyboard.
    std::weak_ptr<ui::SearchBar> weakBar = searchBar;
    base::mainQueue().after(0.1, [weakBar] {
      if (auto b = weakBar.lock()) b->becomeFirstResponder();
    });
  }
}

void KRChatMsgSearchViewController::searchButtonClicked(ui::SearchBar& bar) {
  doSearchAction();
  bar.resignFirstResponder();
}

void KRChatMsgSearchViewController::cancelButtonClicked(ui::SearchBar&) { backToPreViewController(); }

void KRChatMsgSearchViewController::backToPreViewController() {
  // Checked because the tip exists only once the view has loaded. The screen does not remove
  // itself: the delegate closes it, and nothing closes if the delegate is gone.
  if (noResultTipLabel) noResultTipLabel->setHidden(true);
  if (auto d = delagte.lock()) d->chatMsgSearchBarCancelButtonClicked();
}

void KRChatMsgSearchViewController::scrollViewDidScroll(ui::ScrollView&) {
  if (searchBar && searchBar->isFirstResponder()) searchBar->resignFirstResponder();
}

// ---- Rows --------------------------------------------------------------------------------------

double KRChatMsgSearchViewController::rowHeightFor(const std::string& text, double tableWidth) {
  // Text is measured 120 narrower than the table and capped at 82, then 38 is added. A text 40
  // high gives a row of 78, and a very long one gives 120. The cell method computes its own height
  // and must agree with this, or rows would overlap or leave gaps.
  return KRExpressionLabel::heihtOfKRExpressionLabelWithText(text, kTextFontSize, tableWidth - kTextWidthMargin,
                                                             kTextMaxHeight) +
         kRowExtraHeight;
}

int KRChatMsgSearchViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(searchedChatMsgArr.size());
}

double KRChatMsgSearchViewController::tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) {
  // An index outside the results gets height 0 instead of reading past the array.
  if (indexPath.row < 0 || size_t(indexPath.row) >= searchedChatMsgArr.size()) return 0;
  return rowHeightFor(searchedChatMsgArr[size_t(indexPath.row)]->msgBody().value_or(""), table.frame().width());
}

ui::TableViewCellPtr KRChatMsgSearchViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& indexPath) {
  // The cast gives null both when no cell is waiting for reuse and when the cell is of another
  // class; either way a fresh one is loaded.
  auto cell = std::dynamic_pointer_cast<FindChatMsgCell>(table.dequeueReusableCell(std::string(kCellIdentifier)));
  if (!cell) cell = FindChatMsgCell::loadFromInterface();
  if (indexPath.row < 0 || size_t(indexPath.row) >= searchedChatMsgArr.size()) return cell;
  const auto& msg = searchedChatMsgArr[size_t(indexPath.row)];
  const double width = table.frame().width();
  cell->setFrame({0, 0, width, cell->frame().height()});
  cell->contentView()->setFrame(cell->bounds());
  cell->avatarImageView->layer().cornerRadius = 3;
  cell->avatarImageView->setClipsToBounds(true);

  fillSender(*cell, msg);

  cell->timeLabel->setText(
      utils::KRUIUtils::dateDiscriptionFromNowBk(base::Date(static_cast<double>(msg->createTime))));
  cell->timeLabel->setAdjustsFontSizeToFitWidth(true);

  // The text label of an earlier row goes; chatMsgLabel only gives the place.
  auto holder = cell->timeLabel->superview();
  // The holder is taken from timeLabel because chatMsgLabel has no superview in a reused cell: the
  // first drawing removed it.
  if (holder) {
    if (auto old = holder->viewWithTag(kTextLabelTag)) old->removeFromSuperview();
  }
  const std::string text = msg->msgBody().value_or("");
  auto label = std::make_shared<KRExpressionLabel>();
  label->setTag(kTextLabelTag);
  label->setUserInteractionEnabled(true);
  label->setAutoresizingMask(cell->chatMsgLabel->autoresizingMask());
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::gray());
  label->setFont(ui::Font::systemFont(kTextFontSize));
  label->setImageSize({30, 30});
  label->setText(text);
  double height = KRExpressionLabel::heihtOfKRExpressionLabelWithText(text, kTextFontSize, width - kTextWidthMargin);
  // The height is held between 25 and 82. Measured heights of 10, 40 and 300 become 25, 40 and 82,
  // which give cells of 63, 78 and 120.
  height = std::min(std::max(height, kTextMinHeight), kTextMaxHeight);
  const ui::Rect place = cell->chatMsgLabel->frame();
  label->setFrame({place.x(), place.y(), place.width(), height});
  const double cellHeight = height + kRowExtraHeight;
  cell->setFrame({0, cell->frame().y(), width, cellHeight});
  cell->contentView()->setFrame(cell->bounds());
  ui::Rect line = cell->bottomLineImageView->frame();
  cell->bottomLineImageView->setFrame({line.x(), cellHeight - 0.5, line.width(), line.height()});
  // The template label leaves the view tree so that it does not show beside the new text. The cell
  // still holds it, so its frame and resizing mask can be read at the next reuse.
  cell->chatMsgLabel->removeFromSuperview();
  if (holder) holder->addSubview(label);
  return cell;
}

// Picks the name and avatar by kind of message: the user's own from the engine, a group sender
// from the local records, and otherwise the chat's peer. Each path sets both views, so a reused
// cell keeps nothing of its former sender.
void KRChatMsgSearchViewController::fillSender(FindChatMsgCell& cell, const MsgPtr& msg) {
  if (msg->isSender) {
    auto engine = KorvaleEngine::shareInstancePtr();
    auto me = engine ? engine->userInfo() : nullptr;
    kr_chat_msg_search_view_controller::loadAvatar(cell.avatarImageView, me ? me->getSmallAvatarUrl() : std::nullopt, kMyAvatarPlaceholder);
    cell.nickNameLabel->setText(me ? me->nickName().value_or("") : "");
    return;
  }
  const std::optional<std::string> sender = msg->senderUserId;
  // The message's own flag also counts, so a group message is shown with its real sender even if
  // the host gave no groupInfo.
  if (isGroup() || msg->isGroupMsg) {
    auto record = getPeerChatUserInfoByUid(sender);
    if (!record) {
      cell.nickNameLabel->setText("");
      kr_chat_msg_search_view_controller::loadAvatar(cell.avatarImageView, std::nullopt, kAvatarPlaceholder);
      // The row stays nameless with the placeholder until the reply arrives and redraws it.
      getPeerUserInfoBy(sender, msg);
      return;
    }
    cell.nickNameLabel->setText(record->nickName().value_or(""));
    kr_chat_msg_search_view_controller::loadAvatar(cell.avatarImageView, kr_chat_msg_search_view_controller::nonEmpty(record->avatarId) ? record->smallAvatarUrl() : std::nullopt,
               kAvatarPlaceholder);
    return;
  }
  // The peer of a one-to-one chat: the name from the record the host gave,
  // the avatar id from it, else from the conversation, else from the
  // peer's record (kept on the conversation from then on).
  UserPtr record;
  std::optional<std::string> name = peerInfo ? peerInfo->nickName() : std::nullopt;
  std::optional<std::string> avatarId = peerInfo ? peerInfo->avatarId : std::nullopt;
  if (!kr_chat_msg_search_view_controller::nonEmpty(avatarId) && conversation) avatarId = conversation->peerAvatar();
  // The record is looked up only when the name or the avatar id is still missing, and it fills
  // just the missing one: a name "Pat" from the host stays even if the record says otherwise.
  if (!kr_chat_msg_search_view_controller::nonEmpty(name) || !kr_chat_msg_search_view_controller::nonEmpty(avatarId)) {
    record = getPeerChatUserInfoByUid(peerId);
    if (record) {
      if (!kr_chat_msg_search_view_controller::nonEmpty(name)) name = record->nickName();
      if (!kr_chat_msg_search_view_controller::nonEmpty(avatarId) && kr_chat_msg_search_view_controller::nonEmpty(record->avatarId)) {
        avatarId = record->avatarId;
        if (conversation) {
          conversation->setPeerAvatar(avatarId);
          KRMsgManager::shareInstance().updateConversation(conversation);
        }
      }
    } else if (!kr_chat_msg_search_view_controller::nonEmpty(name)) {
      // Only a missing name leads to a request. A known name without an avatar is shown with the
      // placeholder.
      getPeerUserInfoBy(peerId, msg);
    }
  }
  cell.nickNameLabel->setText(name.value_or(""));
  kr_chat_msg_search_view_controller::loadAvatar(cell.avatarImageView,
             kr_chat_msg_search_view_controller::nonEmpty(avatarId) ? std::optional<std::string>(KRUserInfo::getAvatarUrlWithUid(
                                      peerId, *avatarId, KRUserInfo::kLargeAvatarSize))
                                : std::nullopt,
             kAvatarPlaceholder);
}

// Looks for a user in order: the records this screen remembers, the contacts, the group's members,
// then the members kept under "-1". A hit is remembered in peerUserInfoIdDic, and null means that
// no local source knows the user.
KRChatMsgSearchViewController::UserPtr KRChatMsgSearchViewController::getPeerChatUserInfoByUid(
    const std::optional<std::string>& uid) {
  if (!uid) return nullptr;
  UserPtr record;
  if (auto it = peerUserInfoIdDic.find(*uid); it != peerUserInfoIdDic.end()) record = it->second;
  // Contacts are asked even when a record is remembered, so that a remark changed since the last
  // drawing shows up.
  auto contact = KRContactsManager::shareInstance().getContactByUserId(*uid);
  if (record) {
    if (contact) {
      record->setMark(contact->mark());
      record->setRealNickName(contact->realNickName());
    } else {
      record->setMark(KRMsgManager::getSenderUserMarknameBy(*uid, "-1"));
    }
  } else {
    record = contact;
  }
  // In a temporary group neither the group nickname nor the group's own member entry is used.
  const bool groupMembersKnown = isGroup() && !bTempGroup;
  if (record) {
    if (groupMembersKnown) record->groupNickName = KRMsgManager::getSenderUserGroupNicknameBy(*uid, groupId());
    peerUserInfoIdDic[*uid] = record;
    return record;
  }
  std::optional<KRMsgManager::Dictionary> brief;
  if (groupMembersKnown) brief = KRMsgManager::getMemberFromGroup(*uid, groupId());
  if (!brief) brief = KRMsgManager::getMemberFromGroup(*uid, "-1");
  if (!brief) return nullptr;
  record = std::make_shared<KRUserInfo>();
  record->setBriefUinfoDic(base::PlistValue(*brief).toJson());
  peerUserInfoIdDic[*uid] = record;
  return record;
}

void KRChatMsgSearchViewController::getPeerUserInfoBy(const std::optional<std::string>& uid, const MsgPtr& msg) {
  if (!uid || KRMsgItemInfo::isFromSystem(*uid)) return;
  // A name or an avatar already kept under "-1" is enough to skip the request.
  if (kr_chat_msg_search_view_controller::nonEmpty(KRMsgManager::getSenderUserNameBy(*uid, "-1")) ||
      kr_chat_msg_search_view_controller::nonEmpty(KRMsgManager::getSenderUserAvatarBy(*uid, "-1")))
    return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  int32_t tag = engine->getConnectTag();
  auto self = sharedAs<KRChatMsgSearchViewController>();
  // The reply does not keep the message alive; if it is gone by then, no row is left to redraw.
  std::weak_ptr<KRMsgItemInfo> weakMsg = msg;
  engine->addOnAppServiceBlock(
      [self, weakMsg](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        auto result = reply->find("result");
        if (result == reply->end() || !result->is_object()) return;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(*result);
        // Kept in the manager as well as on this screen, so the check at the top of this method
        // finds it from then on.
        KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, "-1");
        // Filed under the id in the reply, not the one asked for; a reply without an id is not
        // remembered here.
        if (user->uid) self->peerUserInfoIdDic[*user->uid] = user;
        auto m = weakMsg.lock();
        if (!m || !self->tableView) return;
        // The message is searched for among the rows visible now, since a new search may have
        // changed the results while the request was out. One match reloads the whole table, so
        // further rows need no check.
        for (const auto& ip : self->tableView->indexPathsForVisibleRows()) {
          if (ip.row >= 0 && size_t(ip.row) < self->searchedChatMsgArr.size() &&
              self->searchedChatMsgArr[size_t(ip.row)] == m) {
            self->tableView->reloadData();
            return;
          }
        }
      },
      tag);
  base::Error error;
  if (!engine->getUserInfoWithUid(*uid, tag, &error)) PLX_LOG_WARN("sender {} not asked: {}", *uid, error.description);
}

void KRChatMsgSearchViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
  if (indexPath.row >= 0 && size_t(indexPath.row) < searchedChatMsgArr.size()) {
    // A copy of the pointer keeps the message alive even if the host changes the results while
    // handling the choice.
    auto msg = searchedChatMsgArr[size_t(indexPath.row)];
    if (auto d = delagte.lock()) d->chatMsgTableViewCellButtonClicked(msg);
  }
  // Runs for an index outside the results too, so the highlight never stays behind.
  table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
