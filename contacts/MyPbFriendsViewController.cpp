#include "contacts/MyPbFriendsViewController.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/KRContactsManager.h"
#include "data/KRPbMatchManager.h"
#include "data/PbUserInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PhoneNumber.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

void MyPbFriendsViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void MyPbFriendsViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<MyPbFriendsViewController>();
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);

  if (KRPbMatchManager::shareInstance().isPbMatchOpen()) {
    doCheckPb();
    return;
  }
  std::weak_ptr<MyPbFriendsViewController> weak = self;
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
  if (book.authorizationStatus() == social::AddressBookAuthorization::NotDetermined) {
    // The answer comes on the address book's thread.
    book.requestAccess([weak](bool granted) {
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

void MyPbFriendsViewController::doStartMatchPb() {
  hud = utils::KRUIUtils::showProcessHud(kLoadingText, view());
  followedContacts.clear();
  notFenroUserPbs.clear();
  tagAndInfoDic.clear();
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  KRPbMatchManager::shareInstance().setPbMatchOpen(
      true, [weak](const KRPbMatchManager::Entries& entries, const std::optional<nlohmann::json>& items) {
        if (auto s = weak.lock()) s->matched(entries, items);
      });
}

void MyPbFriendsViewController::matched(const std::vector<PbPtr>& entries, const std::optional<nlohmann::json>& items) {
  notFenroUserPbs.insert(notFenroUserPbs.end(), entries.begin(), entries.end());
  std::vector<std::string> uids;
  std::set<std::string> matchedPhones;
  if (items && items->is_array()) {
    for (const auto& item : *items) {
      std::string uid = base::json::stringForKey(item, "uid");
      if (!uid.empty()) uids.push_back(std::move(uid));
      matchedPhones.insert(base::json::stringForKey(item, "id"));
    }
  }
  // The service names one number per account: every entry holding that
  // number, however written, goes with it, so no account is offered an SMS.
  std::erase_if(notFenroUserPbs, [&](const PbPtr& e) {
    return e->phoneNUm && std::any_of(matchedPhones.begin(), matchedPhones.end(), [&](const std::string& phone) {
             return base::phone::sameNumber(*e->phoneNUm, phone);
           });
  });

  auto engine = KorvaleEngine::shareInstancePtr();
  if (uids.empty() || !engine) {
    if (hud) hud->hide(true);
    reloadTableViewData();
    return;
  }
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        if (s->hud) s->hud->hide(true);
        if (error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        s->fenroUsers.clear();
        const nlohmann::json result = reply->value("result", nlohmann::json());
        for (const auto& dict : base::json::arrayForKey(result, "users")) {
          if (!dict.is_object()) continue;
          auto user = std::make_shared<KRUserInfo>();
          user->setUserInfoByJsonDic(dict);
          (user->following ? s->followedContacts : s->fenroUsers).push_back(user);
        }
        s->reloadTableViewData();
      },
      tag);
  base::Error error;
  if (!engine->getUersInfoWithUids(uids, tag, &error)) PLX_LOG_WARN("matched users not asked: {}", error.description);
}

void MyPbFriendsViewController::reloadTableViewData() {
  auto byUserName = [](const UserPtr& a, const UserPtr& b) { return a->compareByPinyinOfNcikName(*b) < 0; };
  std::stable_sort(fenroUsers.begin(), fenroUsers.end(), byUserName);
  std::stable_sort(notFenroUserPbs.begin(), notFenroUserPbs.end(),
                   [](const PbPtr& a, const PbPtr& b) { return a->compareByPinyinOfName(*b) < 0; });
  std::stable_sort(followedContacts.begin(), followedContacts.end(), byUserName);
  mixedContacts.clear();
  mixedContacts.insert(mixedContacts.end(), fenroUsers.begin(), fenroUsers.end());
  mixedContacts.insert(mixedContacts.end(), notFenroUserPbs.begin(), notFenroUserPbs.end());
  mixedContacts.insert(mixedContacts.end(), followedContacts.begin(), followedContacts.end());
  if (tableView) tableView->reloadData();
}

bool MyPbFriendsViewController::isPending(const Entry& entry) const {
  return std::any_of(tagAndInfoDic.begin(), tagAndInfoDic.end(), [&](const auto& p) { return p.second == entry; });
}

void MyPbFriendsViewController::follow(const UserPtr& user) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user->uid) return;
  const int32_t tag = engine->getConnectTag();
  tagAndInfoDic[tag] = user;
  std::weak_ptr<MyPbFriendsViewController> weak = sharedAs<MyPbFriendsViewController>();
  engine->addOnAppServiceBlock(
      [weak, user](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        s->tagAndInfoDic.erase(tag);
        auto errorText = reply ? KorvaleEngine::getErrorMsgWithReponseDic(reply) : std::nullopt;
        if (!reply || errorText || error) {
          std::string text = errorText.value_or(error ? error->description : std::string());
          utils::KRUIUtils::showAlertWithMsg("添加(" + user->nickName().value_or("") + ")失败," + text);
          if (s->tableView) s->tableView->reloadData();
          return;
        }
        user->following = true;
        KRContactsManager::shareInstance().addFollowingContact(user);
        s->reloadTableViewData();
      },
      tag);
  base::Error error;
  if (!engine->addFollowingWithUid(*user->uid, std::nullopt, false, 0, 0, std::string(kSourceType), std::nullopt, tag,
                                   &error))
    PLX_LOG_WARN("following {} not sent: {}", *user->uid, error.description);
}

void MyPbFriendsViewController::addContactsMixedCellCell(AddContactsMixedCell& cell) {
  if (!tableView) return;
  auto indexPath = tableView->indexPathForCell(cell);
  if (!indexPath || indexPath->row < 0 || size_t(indexPath->row) >= mixedContacts.size()) return;
  const Entry entry = mixedContacts[size_t(indexPath->row)];
  if (const auto* user = std::get_if<UserPtr>(&entry)) {
    follow(*user);
  } else {
    // This device layer has no text-message composer.
    utils::KRUIUtils::showAlertWithMsg(kNoSmsText, std::string(kInviteTitle));
    return;
  }
  tableView->reloadRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::None);
}

int MyPbFriendsViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(mixedContacts.size());
}

double MyPbFriendsViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

ui::TableViewCellPtr MyPbFriendsViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& indexPath) {
  auto cell = AddContactsMixedCell::dequeue(table);
  cell->delegate = std::static_pointer_cast<AddContactsMixedCellDelegate>(sharedAs<MyPbFriendsViewController>());
  const Entry& entry = mixedContacts.at(size_t(indexPath.row));
  if (const auto* user = std::get_if<UserPtr>(&entry)) {
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    cell->setUserInfo(*user);
  } else {
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setPbUserInfo(*std::get<PbPtr>(entry), &social::AddressBook::shared());
  }
  const bool pending = isPending(entry);
  cell->actionBtn->setHidden(pending);
  if (pending) {
    cell->IndicatorView->startAnimating();
  } else {
    cell->IndicatorView->stopAnimating();
  }
  return cell;
}

void MyPbFriendsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  if (indexPath.row >= 0 && size_t(indexPath.row) < mixedContacts.size()) {
    if (const auto* user = std::get_if<UserPtr>(&mixedContacts[size_t(indexPath.row)])) {
      KRScreenFactories::ProfileArgs params;
      params.uid = (*user)->uid;
      params.sourceType = std::string(kSourceType);
      if (auto nav = navigationController())
        nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, params), true);
    }
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace parlix
