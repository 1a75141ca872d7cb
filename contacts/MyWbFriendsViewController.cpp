/*
 * Builds a contact list in stages from asynchronous replies: a match request yields two id lists,
 * one looked up as accounts and the other fetched page by page as Weibo profiles. Control runs
 * from viewDidLoad through doStartMatchWeiBo and matched to connectFinished, then circles between
 * getWeiboUserInfo and pageArrived until wbUidIndex reaches the end of wbUids. The stages share
 * the contact vectors and the finish flags, which tell composeShownList what may be shown.
 * Callbacks are registered under a connect tag before their request goes out, and hold the screen
 * weakly so that a late reply finds it gone and does nothing. A set groupInfo switches the texts,
 * the sorting and the kind of invitation.
 */
#include "contacts/MyWbFriendsViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "contacts/InviteWbFriendsViewController.h"
#include "contacts/ReplyFailure.h"
#include "contacts/WeiboInvitation.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

std::string MyWbFriendsViewController::groupInvitationText(const std::string& friendName, const std::string& myName,
                                                           const std::string& groupName) {
  return "Hi，" + friendName + "，我是 " + myName + "，我刚刚在Fenro上建立了" + groupName +
         "群组了，我诚恳、真心的邀请你加入哦！" + "http://" +
         DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
}

void MyWbFriendsViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void MyWbFriendsViewController::viewDidLoad() {
  FriendsMatchListViewController::viewDidLoad();
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  // Without an engine or a user this is false, so the question is asked instead of the match
  // starting.
  const bool allowed = me && base::json::boolForKey(me->userInfoByJsonDic, KRSettingConfig::kAllowWeiboFriendMatch);
  if (allowed) {
    doStartMatchWeiBo();
    return;
  }
  std::weak_ptr<MyWbFriendsViewController> weak = sharedAs<MyWbFriendsViewController>();
  KRAlertView::make("", std::string(kMatchOffQuestion), "取消", nullptr, "开启", [weak] {
    if (auto s = weak.lock()) s->doStartMatchWeiBo();
  })->show();
}

void MyWbFriendsViewController::backAction(ui::Control* sender) {
  FriendsMatchListViewController::backAction(sender);
  hideHud();
}

// Can be called repeatedly: the pointer is dropped after the first hide, so later calls from
// paging or from backAction do nothing.
void MyWbFriendsViewController::hideHud() {
  if (hud) hud->hide(true);
  hud.reset();
}

void MyWbFriendsViewController::alertAndLeave(const std::string& title, const std::string& message) {
  std::weak_ptr<MyWbFriendsViewController> weak = sharedAs<MyWbFriendsViewController>();
  KRAlertView::make(title, message, "确定", [weak] {
    // The button passes no control, so backAction has to accept a null sender.
    if (auto s = weak.lock()) s->backAction(nullptr);
  })->show();
}

void MyWbFriendsViewController::doStartMatchWeiBo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  if (groupInfo) {
    search->searchBar->setIsHavIndex(true);
    search->headLabel->setText(std::string(kGroupHeadTitle));
  }
  showLoadingHud();
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<MyWbFriendsViewController> weak = sharedAs<MyWbFriendsViewController>();
  // The callback goes in before the request so that a reply under this tag finds its handler.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (auto s = weak.lock()) s->matched(reply, error);
      },
      tag);
  base::Error error;
  if (!engine->getWbFriendsIdsWithTag(tag, &error)) PLX_LOG_WARN("Weibo friends not asked: {}", error.description);
}

void MyWbFriendsViewController::matched(const std::optional<nlohmann::json>& reply,
                                        const std::optional<base::Error>& error) {
  // The lists are emptied before the reply is judged, so a failed match leaves no contacts from an
  // earlier one on screen.
  fenroUsers.clear();
  wbContacts.clear();
  mixedContacts.clear();
  followedContacts.clear();
  // The code below dereferences reply without a check, so replyFailureText must return a text
  // whenever reply is empty.
  if (auto failure = replyFailureText(reply, error)) {
    finishContactsFromWb = true;
    finishContactsFramWbError = true;
    utils::KRUIUtils::showCommonTip(*failure, view());
    connectFinished();
    return;
  }
  // Set once a match reply has arrived without failure, not when the user agrees to the question
  // in viewDidLoad.
  KRSettingConfig::staticInstance().setBMatchWb(true);
  const nlohmann::json result = reply->value("result", nlohmann::json());
  std::vector<std::string> uids;
  for (const auto& uid : base::json::arrayForKey(result, "uids")) uids.push_back(base::json::toString(uid));
  wbUids.clear();
  for (const auto& uid : base::json::arrayForKey(result, "weibo_uids")) wbUids.push_back(base::json::toString(uid));
  auto engine = KorvaleEngine::shareInstancePtr();
  // With no matched accounts to look up, the flow goes straight on to the Weibo pages.
  if (uids.empty() || !engine) {
    finishContactsFromWb = true;
    connectFinished();
    return;
  }
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<MyWbFriendsViewController> weak = sharedAs<MyWbFriendsViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // A failed account lookup just skips the placing; the flag is still set and paging still
        // starts, so Weibo friends appear even without the matched accounts.
        if (!replyFailureText(reply, error)) s->placeMatchedUsers(*reply);
        s->finishContactsFromWb = true;
        s->connectFinished();
      },
      tag);
  base::Error failure;
  if (!engine->getUersInfoWithUids(uids, tag, &failure))
    PLX_LOG_WARN("Weibo friends' accounts not asked: {}", failure.description);
}

void MyWbFriendsViewController::connectFinished() {
  // Callers must set finishContactsFromWb first, otherwise neither the reload nor the paging takes
  // place.
  if (!finishContactsFromWb) return;
  reloadTableViewData();
  getWeiboUserInfo();
}

void MyWbFriendsViewController::appendFollowed() {
  mixedContacts.insert(mixedContacts.end(), followedContacts.begin(), followedContacts.end());
  if (tableView) tableView->reloadData();
  // Raised so that later rebuilds in composeShownList keep the followed accounts; that method
  // clears mixedContacts first, so they are not doubled.
  finishWbContacts = true;
}

// Requests one page and returns; pageArrived advances the index and calls back in for the next.
// With 120 ids the index goes 0, 50, 100, 120 and the pages hold 50, 50 and 20 ids. The index test
// comes before the subtraction, which is unsigned and would wrap if the index were past the end.
void MyWbFriendsViewController::getWeiboUserInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (wbUidIndex < wbUids.size() && engine) {
    const size_t count = std::min(kPageSize, wbUids.size() - wbUidIndex);
    const std::vector<std::string> page(wbUids.begin() + std::ptrdiff_t(wbUidIndex),
                                        wbUids.begin() + std::ptrdiff_t(wbUidIndex + count));
    const int32_t tag = engine->getConnectTag();
    std::weak_ptr<MyWbFriendsViewController> weak = sharedAs<MyWbFriendsViewController>();
    engine->addOnAppServiceBlock(
        [weak, count](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
          if (auto s = weak.lock()) s->pageArrived(count, reply, error);
        },
        tag);
    engine->weiboUsersShowBatchWithUids(page, tag);
    return;
  }
  appendFollowed();
  hideHud();
  // The alerts are meant for an empty id list. The error flag is tested before the empty lists,
  // because a failed match leaves those empty too and would otherwise be reported as having no
  // friends.
  if (!wbUids.empty()) return;
  if (finishContactsFramWbError) {
    alertAndLeave(std::string(kAlertTitle), std::string(kIdsFailedText));
  } else if (fenroUsers.empty() && followedContacts.empty()) {
    alertAndLeave(std::string(kAlertTitle), std::string(kNoFriendsText));
  }
}

void MyWbFriendsViewController::pageArrived(size_t count, const std::optional<nlohmann::json>& reply,
                                            const std::optional<base::Error>& error) {
  // The HUD goes away with the first page; the remaining pages load while the list is already
  // visible.
  hideHud();
  // Advances by the number of ids requested, not of users returned, so a short or failed page is
  // neither asked for again nor able to stall the paging.
  wbUidIndex += count;
  std::vector<WbPtr> page;
  if (auto failure = replyFailureText(reply, error)) {
    alertAndLeave("", *failure);
  } else {
    for (const auto& dict : base::json::arrayForKey(*reply, "users")) {
      if (!dict.is_object()) continue;
      auto friendInfo = std::make_shared<WbUserInfo>();
      friendInfo->setValueWithJsonDic(dict);
      page.push_back(std::move(friendInfo));
    }
  }
  if (!page.empty()) {
    wbContacts.insert(wbContacts.end(), page.begin(), page.end());
    // Added straight to the shown list as well, so a page appears without a full rebuild and
    // without moving the rows above it.
    mixedContacts.insert(mixedContacts.end(), page.begin(), page.end());
    if (tableView) tableView->reloadData();
  }
  // Pages go one after the other, also past a failed one.
  if (wbUidIndex < wbUids.size()) {
    getWeiboUserInfo();
  } else {
    appendFollowed();
  }
}

void MyWbFriendsViewController::composeShownList() {
  auto byUserName = [](const UserPtr& a, const UserPtr& b) { return a->compareByPinyinOfNcikName(*b) < 0; };
  mixedContacts.clear();
  if (groupInfo) {
    mixedContacts.insert(mixedContacts.end(), fenroUsers.begin(), fenroUsers.end());
    // Sorted while only the matched accounts are in the list, so the Weibo friends added next keep
    // their arrival order.
    sortLettersFirst(mixedContacts);
    mixedContacts.insert(mixedContacts.end(), wbContacts.begin(), wbContacts.end());
    return;
  }
  // Sorts the member vectors in place; being stable, it keeps accounts with equal names in their
  // previous order.
  std::stable_sort(fenroUsers.begin(), fenroUsers.end(), byUserName);
  std::stable_sort(followedContacts.begin(), followedContacts.end(), byUserName);
  mixedContacts.insert(mixedContacts.end(), fenroUsers.begin(), fenroUsers.end());
  mixedContacts.insert(mixedContacts.end(), wbContacts.begin(), wbContacts.end());
  // The followed accounts come last, once every page is in.
  if (finishWbContacts) mixedContacts.insert(mixedContacts.end(), followedContacts.begin(), followedContacts.end());
}

void MyWbFriendsViewController::fillOtherRow(AddContactsMixedCell& cell, const WbPtr& friendInfo) {
  cell.setWbUserInfo(friendInfo);
}

// Returns false only without an engine, before anything is marked pending. Otherwise the outcome
// comes through the callback, which removes the pending entry under its tag on success and failure
// alike and then redraws both tables.
bool MyWbFriendsViewController::inviteOther(const WbPtr& friendInfo) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  const std::vector<std::string> uids{friendInfo->uid.value_or("")};
  const int32_t tag = engine->getConnectTag();
  markPending(tag, friendInfo);
  std::weak_ptr<MyWbFriendsViewController> weak = sharedAs<MyWbFriendsViewController>();
  engine->addOnAppServiceBlock(
      [weak, friendInfo](int32_t tag, const std::optional<nlohmann::json>& reply,
                         const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        s->tagAndInfoDic.erase(tag);
        if (auto failure = replyFailureText(reply, error)) {
          utils::KRUIUtils::showAlertWithMsg("邀请(" + friendInfo->name().value_or("") + ")失败," +
                                             *failure);
        } else {
          // The object is shared with the contact lists, so setting the flag here also changes the
          // entry they hold.
          friendInfo->invited = true;
        }
        s->reloadBothTables();
      },
      tag);
  // Outside a group the plain Weibo invitation is sent under the same tag, so the callback above
  // handles both kinds.
  if (!groupInfo) {
    sendWeiboInvitation(*engine, uids, tag);
    return true;
  }
  auto me = engine->userInfo();
  base::Error error;
  if (!engine->inviteGroupByWbs(uids,
                                groupInvitationText(friendInfo->name().value_or(""),
                                                    me ? me->nickName().value_or("") : "",
                                                    groupInfo->name().value_or("")),
                                groupInfo->groupId().value_or(""), tag, &error))
    PLX_LOG_WARN("Weibo group invitation not sent: {}", error.description);
  return true;
}

void MyWbFriendsViewController::headClickAction() {
  auto invite = std::make_shared<InviteWbFriendsViewController>();
  // Hands over the friends loaded so far; if paging is still running, later pages are not in this
  // list.
  invite->setWbContacts(wbContacts);
  auto nav = KRNavigationController::make(invite);
  nav->setNavigationBarHidden(true, false);
  presentViewController(nav, true);
}

}  // namespace parlix
