/*
 * Matches the phone book with the service and turns the outcome into one list of accounts to
 * follow, people to invite by SMS and accounts already followed. Control runs from viewDidLoad
 * through doCheckPb and doStartMatchPb to matched, which asks for the details of the accounts
 * found; composeShownList then orders the parts. An invitation runs from inviteOther through the
 * composer and its delegate call to recordInvitation. Requests to the engine are told apart by
 * tag: the tag is taken first, the reply block is added under it, and then the request is sent.
 * Callbacks hold the screen weakly, so a late answer finds nothing to do once it is gone.
 */
#include "contacts/MyPbFriendsViewController.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/KRContactsManager.h"
#include "data/KRPbMatchManager.h"
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "contacts/InvitePbFriendsViewController.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRSearchBar.h"
#include "contacts/ReplyFailure.h"
#include "data/PbUserInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PhoneNumber.h"
#include "platform/base/Text.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace my_pb_friends_view_controller {

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again and the loop ends. The searched text must not be empty, as an empty
// string is found at every position.
std::string replacedAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace my_pb_friends_view_controller

std::string MyPbFriendsViewController::groupInvitationBody(const std::string& groupName, const std::string& link,
                                                           const nlohmann::json& config) {
  std::string body = "嘘，我刚刚在Fenro上建立了【" + groupName +
                     "】群，我诚恳、真心的邀请你加入哦！快下载Fenro吧，Fenro让我们零距离！群组着陆页 " + link +
                     "（来自@Fenro）";
  // There is no break after a hit, so a later usable entry overwrites an earlier one. An entry
  // with another name, no texts or a first text that is no string leaves the body as it stands.
  for (const auto& entry : base::json::arrayForKey(config, "templates")) {
    if (base::json::stringForKey(entry, "name") != kGroupTemplateName) continue;
    const auto texts = base::json::arrayForKey(entry, "templates");
    if (texts.empty() || !texts.front().is_string()) continue;
    // Of an entry's texts the first is used. "${group_name}:${group_link} ${group_name}" with 书友会
    // and L becomes "书友会:L 书友会".
    body = my_pb_friends_view_controller::replacedAll(my_pb_friends_view_controller::replacedAll(texts.front().get<std::string>(), "${group_name}", groupName), "${group_link}", link);
  }
  return body;
}

void MyPbFriendsViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void MyPbFriendsViewController::viewDidLoad() {
  // The base class goes first because the next line uses search without a check.
  FriendsMatchListViewController::viewDidLoad();
  search->fadesTitleBar = true;
  auto self = sharedAs<MyPbFriendsViewController>();

  if (KRPbMatchManager::shareInstance().isPbMatchOpen()) {
    doCheckPb();
    return;
  }
  std::weak_ptr<MyPbFriendsViewController> weak = self;
  // "取消" has no handler, so declining leaves the screen open with an empty list. Matching starts
  // from here on "开启" alone.
  KRAlertView::make("", std::string(kMatchOffQuestion), "取消", nullptr, "开启", [weak] {
    if (auto s = weak.lock()) s->doCheckPb();
  })->show();
}

void MyPbFriendsViewController::alertCanNotAccessPhoneBook() {
  utils::KRUIUtils::showAlertWithMsg(kNoAccessText);
}

void MyPbFriendsViewController::doCheckPb() {
  auto& book = social::AddressBook::shared();
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  // Access can be asked for while it is undecided. With any other status the answer stands
  // already, and open() below shows whether the book can be read.
  if (book.authorizationStatus() == social::AddressBookAuthorization::NotDetermined) {
    // The answer comes on the address book's thread.
    book.requestAccess([weak](bool granted) {
      // The weak pointer is locked after the hop to the main queue, so the screen is neither used
      // nor released on the address book's thread.
      base::mainQueue().async([weak, granted] {
        auto s = weak.lock();
        if (!s) return;
        if (granted) {
          s->doStartMatchPb();
        } else {
          s->alertCanNotAccessPhoneBook();
        }
      });
    });
    return;
  }
  if (book.open()) {
    doStartMatchPb();
  } else {
    alertCanNotAccessPhoneBook();
  }
}

// Starts a match from the beginning. The setting is switched on through the same call that
// delivers the match, so this also runs when matching was on already.
void MyPbFriendsViewController::doStartMatchPb() {
  // The index and the other title belong to group-invite mode, so groupInfo has to be set before
  // the match starts.
  if (groupInfo) {
    search->searchBar->setIsHavIndex(true);
    setTitle(std::string(kGroupTitle));
  }
  showLoadingHud();
  followedContacts.clear();
  // matched() appends to this list, so entries left from an earlier match would show up twice.
  notFenroUserPbs.clear();
  tagAndInfoDic.clear();
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  KRPbMatchManager::shareInstance().setPbMatchOpen(
      true, [weak](const KRPbMatchManager::Entries& entries, const std::optional<nlohmann::json>& items) {
        if (auto s = weak.lock()) s->matched(entries, items);
      });
}

void MyPbFriendsViewController::matched(const std::vector<PbPtr>& entries, const std::optional<nlohmann::json>& items) {
  // Starts with the whole phone book as people to invite; those with an account are taken out
  // below. Without an array of items nobody is taken out.
  notFenroUserPbs.insert(notFenroUserPbs.end(), entries.begin(), entries.end());
  std::vector<std::string> uids;
  std::set<std::string> matchedPhones;
  if (items && items->is_array()) {
    for (const auto& item : *items) {
      // An item without a uid cannot be asked for below, but its number still counts as matched.
      std::string uid = base::json::stringForKey(item, "uid");
      if (!uid.empty()) uids.push_back(std::move(uid));
      matchedPhones.insert(base::json::stringForKey(item, "id"));
    }
  }
  // The service names one number per account: every entry holding that
  // number, however written, goes with it, so no account is offered an SMS.
  std::erase_if(notFenroUserPbs, [&](const PbPtr& e) {
    // An entry without a number cannot match and stays. For a matched 13800000007 both "+86 138
    // 0000 0007" and "138-0000-0007" are removed.
    return e->phoneNUm && std::any_of(matchedPhones.begin(), matchedPhones.end(), [&](const std::string& phone) {
             return base::phone::sameNumber(*e->phoneNUm, phone);
           });
  });

  auto engine = KorvaleEngine::shareInstancePtr();
  // With no account to look up, no reply will come to end the loading, so the HUD is hidden and
  // the entries are shown right here.
  if (uids.empty() || !engine) {
    if (hud) hud->hide(true);
    reloadTableViewData();
    return;
  }
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  // The block is added before the request goes out, so the reply finds it in place.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        if (s->hud) s->hud->hide(true);
        if (replyFailureText(reply, error)) return;
        // Old accounts are dropped once a good reply is at hand to replace them. The reply is read
        // without a check because replyFailureText has found no failure in it.
        s->fenroUsers.clear();
        s->placeMatchedUsers(*reply);
        s->reloadTableViewData();
      },
      tag);
  base::Error error;
  if (!engine->getUersInfoWithUids(uids, tag, &error)) PLX_LOG_WARN("matched users not asked: {}", error.description);
}

// Rebuilds mixedContacts from its three sources. The stable sorts leave equal names in their
// earlier order, so a rebuild does not swap such rows. For the phone book of the tests the list
// becomes 王五, then 陈晨, 赵六 and 13900000002, then 李四.
void MyPbFriendsViewController::composeShownList() {
  auto byUserName = [](const UserPtr& a, const UserPtr& b) { return a->compareByPinyinOfNcikName(*b) < 0; };
  std::stable_sort(fenroUsers.begin(), fenroUsers.end(), byUserName);
  std::stable_sort(notFenroUserPbs.begin(), notFenroUserPbs.end(),
                   [](const PbPtr& a, const PbPtr& b) { return a->compareByPinyinOfName(*b) < 0; });
  std::stable_sort(followedContacts.begin(), followedContacts.end(), byUserName);
  mixedContacts.clear();
  mixedContacts.insert(mixedContacts.end(), fenroUsers.begin(), fenroUsers.end());
  mixedContacts.insert(mixedContacts.end(), notFenroUserPbs.begin(), notFenroUserPbs.end());
  // In group-invite mode accounts and entries make one list.
  if (groupInfo) {
    // Merges both kinds by letter, for example 安妮, bob, 陈晨, 王五, 7喜, 13900000002. Accounts already
    // followed are left out in this mode.
    sortLettersFirst(mixedContacts);
  } else {
    mixedContacts.insert(mixedContacts.end(), followedContacts.begin(), followedContacts.end());
  }
}

void MyPbFriendsViewController::headClickAction() {
  auto invite = std::make_shared<InvitePbFriendsViewController>();
  invite->setPbContacts(notFenroUserPbs);
  auto nav = KRNavigationController::make(invite);
  nav->setNavigationBarHidden(true, false);
  presentViewController(nav, true);
}

bool MyPbFriendsViewController::inviteOther(const PbPtr& entry) {
  // False means that no composer was opened, and the reason has been shown to the user by then.
  if (composeInvitation(entry)) return true;
  utils::KRUIUtils::showAlertWithMsg(kNoSmsText, std::string(kInviteTitle));
  return false;
}

void MyPbFriendsViewController::fillOtherRow(AddContactsMixedCell& cell, const PbPtr& entry) {
  cell.setPbUserInfo(*entry, &social::AddressBook::shared());
}

bool MyPbFriendsViewController::composeInvitation(const PbPtr& entry) {
  // Remembered here because the composer's delegate call brings a result but not the entry it was
  // for.
  selUserInfo = entry;
  if (!KRMessageComposeVc::canSendText()) return false;
  auto composer = std::make_shared<KRMessageComposeVc>();
  if (groupInfo) {
    // Without engine access an empty config is passed, and the body is then the built-in text.
    auto access = record::engineAccess();
    composer->setBody(groupInvitationBody(groupInfo->name().value_or(""),
                                          KRMsgLinkerHandler::groupLandingLink(groupInfo->groupId().value_or("")),
                                          access ? access->globalConfig() : nlohmann::json::object()));
  } else {
    composer->setBody(utils::KRUIUtils::documentOfInviteMsg(0));
  }
  composer->setRecipients({entry->phoneNUm.value_or("")});
  composer->setMessageComposeDelegate(
      std::static_pointer_cast<KRMessageComposeDelegate>(sharedAs<MyPbFriendsViewController>()));
  presentViewController(composer, true);
  reloadBothTables();
  return true;
}

void MyPbFriendsViewController::messageComposeViewControllerDidFinishWithResult(KRMessageComposeVc& controller,
                                                                               social::MessageComposeResult result) {
  // Cancelled and failed messages are not recorded, so the row keeps its "邀请". The composer is
  // closed whatever the result.
  if (result == social::MessageComposeResult::Sent && selUserInfo) recordInvitation(selUserInfo);
  controller.dismissViewController(true);
}

void MyPbFriendsViewController::recordInvitation(const PbPtr& entry) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  // The tag stays in the map until the reply, so an empty map means that no request is under way.
  tagAndInfoDic[tag] = entry;
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  // The reply updates the entry it was made for, whichever composer opened since.
  engine->addOnAppServiceBlock(
      [weak, entry](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Taken out before the reply is judged, so a refused invitation does not stay marked as
        // under way.
        s->tagAndInfoDic.erase(tag);
        if (auto failure = replyFailureText(reply, error)) {
          // An entry without a name is told by its number, so the alert reads 邀请(陈晨)失败 or
          // 邀请(13900000002)失败, followed by the reason.
          const std::string name = entry->name().value_or(entry->phoneNUm.value_or(""));
          utils::KRUIUtils::showAlertWithMsg("邀请(" + name + ")失败," +
                                             *failure);
        } else {
          // The entry is shared with the lists, so both tables show "已邀请" after the reload without
          // being composed again.
          entry->invited = true;
        }
        s->reloadBothTables();
      },
      tag);
  // The service keeps the plain invitation text, not the SMS body.
  const std::vector<std::string> phones{entry->phoneNUm.value_or("")};
  const std::string msg = utils::KRUIUtils::documentOfInviteMsg(0);
  base::Error error;
  // Both calls send the same phones and text under the same tag; the group one adds the group id.
  // The block above therefore serves either.
  const bool sent = groupInfo
                        ? engine->inviteGroupByPhones(phones, msg, groupInfo->groupId().value_or(""), true, tag, &error)
                        : engine->inviteContactsWithPhones(phones, msg, tag, &error);
  if (!sent) PLX_LOG_WARN("invitation not recorded: {}", error.description);
}

}  // namespace parlix
