/*
 * Lets the user pick a member of a group to reply to, from a list sorted by name with a letter
 * index at the side. The cached member table is shown first, and the service is asked on the first
 * entry, when nothing is cached, or when the user taps refresh. Both paths end in show, which
 * sorts the members and rebuilds the index, so the rows and the index change together. The
 * signed-in user is left out of the list but stays in the cache. A pick goes to the
 * selectReplyMember callback, and the screen then closes.
 */
#include "groups/replypick/KRSelectMemberVc.h"

#include <algorithm>
#include <numeric>

#include "Engine/Common/PinyinUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/Contacts/ContactItemMainCell.h"
#include "Utils/Groups/GroupMemberPages.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRMsgManager.h"
#include "data/KRChatFiles.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {
namespace kr_select_member_vc {

// Looks at the first byte only. Digits, signs and the bytes of non-ASCII text all give false, and
// so does an empty key.
bool startsWithLetter(std::string_view key) {
  return !key.empty() && ((key.front() >= 'a' && key.front() <= 'z') || (key.front() >= 'A' && key.front() <= 'Z'));
}

// Without an engine the result is empty, which matches no real uid, so nobody is left out of the
// list.
std::string signedInUid() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

}  // namespace kr_select_member_vc

namespace ksm = kr_select_member_vc;

std::shared_ptr<KRSelectMemberVc> KRSelectMemberVc::make() {
  return std::shared_ptr<KRSelectMemberVc>(new KRSelectMemberVc());
}

// Uses the group nickname under the same condition as displayNameOf. The two must stay in step, or
// rows would be sorted by a name the user does not see.
std::string KRSelectMemberVc::sortKeyOf(KRGroupMemberInfo& member, bool showMark) {
  if (showMark && member.groupNickName && !member.groupNickName->empty())
    return PinyinUtils::Unicode2Pinyin(*member.groupNickName);
  return member.pinyinOfNickName().value_or("");
}

// Null members are dropped, so the result can be shorter than the input. If keys is given, its old
// content is replaced and entry i belongs to member i of the result.
std::vector<KRSelectMemberVc::Member> KRSelectMemberVc::sortMembers(std::vector<Member> members, bool showMark,
                                                                   std::vector<std::string>* keys) {
  // Keys are worked out once per member, not once per comparison.
  struct Row {
    Member member;
    std::string key;
    bool hasUid;
  };
  std::vector<Row> rows;
  rows.reserve(members.size());
  for (auto& m : members) {
    if (!m) continue;
    // The key and the uid check must come before the move below, which leaves m null.
    std::string key = sortKeyOf(*m, showMark);
    const bool hasUid = m->uid && !m->uid->empty();
    rows.push_back({std::move(m), std::move(key), hasUid});
  }
  // Members with a uid come first, whatever their key. Rows that compare equal keep the order they
  // came in, which is why the sort is stable.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.hasUid != b.hasUid) return a.hasUid;
    // Two empty keys say nothing about order, so the uids decide: A1 goes before b9.
    if (a.key.empty() && b.key.empty())
      return base::text::compareCaseInsensitive(a.member->uid.value_or(""), b.member->uid.value_or("")) < 0;
    return ContactIndex::compareLettersFirst(a.key, b.key) < 0;
  });
  std::vector<Member> sorted;
  sorted.reserve(rows.size());
  if (keys) {
    keys->clear();
    keys->reserve(rows.size());
  }
  for (auto& row : rows) {
    sorted.push_back(std::move(row.member));
    if (keys) keys->push_back(std::move(row.key));
  }
  return sorted;
}

// Expects keys in the order sortMembers gives, as a title points to the first row met with its
// letter. Empty keys get no title. Keys on Anna, Ben, bob and 张三 give A 0, B 1 and Z 3.
KRSelectMemberVc::Index KRSelectMemberVc::indexFor(const std::vector<std::string>& keys) {
  Index index;
  std::optional<int> otherRow;
  for (size_t row = 0; row < keys.size(); ++row) {
    const std::string& key = keys[row];
    if (key.empty()) continue;
    // The first key that starts with no letter becomes the target of the last title and ends the
    // scan.
    if (!ksm::startsWithLetter(key)) {
      otherRow = int(row);
      break;
    }
    // Folds to upper case so that Ben and bob share B. try_emplace leaves an existing entry alone,
    // so B stays at Ben's row.
    const char c = char(key.front() >= 'a' ? key.front() - 'a' + 'A' : key.front());
    index.rows.try_emplace(std::string(1, c), int(row));
  }
  // The map iterates in ascending order, so the letters come out sorted. The title for other keys
  // is added only afterwards, because # would sort before A.
  for (const auto& [title, row] : index.rows) index.titles.push_back(title);
  if (otherRow) {
    index.titles.emplace_back(kOtherTitle);
    index.rows[std::string(kOtherTitle)] = *otherRow;
  }
  return index;
}

// Relies on showMark_, which show sets before the table reloads. An empty group nickname falls
// back to the member's own name.
std::string KRSelectMemberVc::displayNameOf(KRGroupMemberInfo& member) const {
  if (showMark_ && member.groupNickName && !member.groupNickName->empty()) return *member.groupNickName;
  return member.realNickName().value_or("");
}

void KRSelectMemberVc::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kRefresh), action(&KRSelectMemberVc::refreshGroupMembers));
  refreshBtn = titleNavBarRightBtn;
}

void KRSelectMemberVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  memberTable = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top), ui::TableViewStyle::Plain);
  memberTable->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<KRSelectMemberVc>()));
  memberTable->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<KRSelectMemberVc>()));
  memberTable->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  memberTable->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  // Inserted at the bottom, so the table lies beneath the views already there.
  root->insertSubview(memberTable, 0);

  loadFromLocal();
  if (groupId.empty()) return;
  auto& manager = KRMsgManager::shareInstance();
  // The request is skipped only if the group was entered before and its cache has members. The
  // mark is set before the request goes out, so a failed first load is not repeated automatically
  // on the next visit unless the cache is still empty.
  if (manager.chatFiles().getGReplyEnterCountBy(groupId) != 0 && !manager.getLocalGcvsKeysByGid(groupId).empty()) return;
  manager.chatFiles().setGRelpyEnterCountBy(groupId, 1);
  refreshGroupMembers(nullptr);
}

// With no group this shows an empty list. Cached ids whose entry is missing or not a dictionary
// are skipped.
void KRSelectMemberVc::loadFromLocal() {
  std::vector<Member> read;
  if (!groupId.empty()) {
    auto& manager = KRMsgManager::shareInstance();
    const std::vector<std::string> ids = manager.getLocalGcvsKeysByGid(groupId);
    const std::string me = ksm::signedInUid();
    read.reserve(ids.size());
    // Read in place: the table may be large.
    (void)manager.readLocalGcvs(groupId, [&](const KRMsgManager::Dictionary& table) {
      for (const auto& uid : ids) {
        if (uid == me) continue;
        auto it = table.find(uid);
        if (it == table.end() || !it->second.asDictionary()) continue;
        auto member = std::make_shared<KRGroupMemberInfo>();
        member->setBriefUinfoDic(it->second.toJson());
        // The table's key stands in for a uid the entry lacks; without one the member would sort
        // behind everyone else.
        if (!member->uid) member->uid = uid;
        read.push_back(std::move(member));
      }
    });
  }
  show(std::move(read));
}

// showMark_ has to be settled first, since both the sort keys here and the names drawn later
// depend on it. The table may not exist yet, in which case only the data is set.
void KRSelectMemberVc::show(std::vector<Member> members) {
  showMark_ = !groupId.empty() && KRMsgManager::shareInstance().groupShowMark(groupId);
  std::vector<std::string> keys;
  gmembers = sortMembers(std::move(members), showMark_, &keys);
  Index index = indexFor(keys);
  indexGroupMembers = std::move(index.titles);
  characterIndexMap = std::move(index.rows);
  if (memberTable) memberTable->reloadData();
}

void KRSelectMemberVc::showProcessHud(std::string_view text) {
  prepareHud = utils::KRUIUtils::showProcessHud(text, view());
}

void KRSelectMemberVc::refreshGroupMembers(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || groupId.empty()) return;
  if (refreshBtn) refreshBtn->setEnabled(false);
  showProcessHud(kLoading);
  const std::string gid = groupId;
  // The reply may come after the screen has closed. The weak pointer lets it be dropped then and
  // does not keep the screen alive.
  std::weak_ptr<KRSelectMemberVc> weak = sharedAs<KRSelectMemberVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto self = weak.lock()) self->refreshFinished(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserListWithGroupId(gid, 0, tag, error); },
      "member list request");
}

void KRSelectMemberVc::refreshFinished(const std::optional<nlohmann::json>& reply) {
  // The button and the progress display are restored before the reply is judged, so a failed load
  // can be tried again.
  if (refreshBtn) refreshBtn->setEnabled(true);
  if (prepareHud) prepareHud->hide(true);
  prepareHud.reset();
  // The dereference of reply below relies on this check having returned for a missing reply. The
  // list shown and the cache stay as they were.
  if (GroupMemberPages::alertFailedLoad(reply)) return;
  std::vector<Member> managers;
  std::vector<Member> others;
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    (member->role > 2 ? managers : others).push_back(std::move(member));
  }
  // Members with a role above 2 go first, each part in the reply's order. The cache receives this
  // full list, the signed-in user included; only the shown copy loses that entry below.
  managers.insert(managers.end(), others.begin(), others.end());
  if (!groupId.empty()) KRMsgManager::shareInstance().setLocalGcvsByGid(groupId, {managers.begin(), managers.end()});
  // The cache is replaced on its write queue; the list shown is the one just
  // received, never a table still being replaced.
  const std::string me = ksm::signedInUid();
  std::erase_if(managers, [&](const Member& m) { return m->uid && *m->uid == me; });
  show(std::move(managers));
}

double KRSelectMemberVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return ContactItemMainCell::kRowHeight;
}

ui::TableViewCellPtr KRSelectMemberVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& path) {
  auto cell = ContactItemMainCell::dequeue(table);
  // A row outside the list gets a bare cell instead of reading past the end.
  if (path.row < 0 || size_t(path.row) >= gmembers.size()) return cell;
  KRGroupMemberInfo& member = *gmembers[size_t(path.row)];
  cell->showUser(member);
  // Must follow showUser, since the name shown has to be the group's own where nicknames are on.
  cell->nameLabel->setText(displayNameOf(member));
  cell->discriptionLabel->setText("");
  cell->waitforConfirmImageView->setHidden(true);
  return cell;
}

// All rows are in section 0, so an index title stands for a row and not a section. The table is
// scrolled here, and -1 is returned as there is no section to jump to. An unknown title scrolls
// nowhere.
int KRSelectMemberVc::tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int) {
  if (auto it = characterIndexMap.find(title); it != characterIndexMap.end())
    table.scrollToRowAtIndexPath(ui::IndexPath{0, it->second}, ui::TableViewScrollPosition::Top, false);
  return -1;
}

void KRSelectMemberVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  // The callback runs before the screen is dismissed. If the row is out of range or no callback is
  // set, the screen still closes, with nothing picked.
  if (path.row >= 0 && size_t(path.row) < gmembers.size() && selectReplyMember)
    selectReplyMember(gmembers[size_t(path.row)]);
  dismissViewController(true);
  table.deselectRowAtIndexPath(path, false);
}

}  // namespace parlix
