/*
 * Shows suggested people and groups, all ticked at first, and acts on those still ticked when the
 * user goes on. Loading takes one or two requests; each reply raises `finishCount`, and the table
 * is filled when the last one is in. Five arrays, three of people and two of groups, hold what is
 * ticked, while `peopleSection` and `groupsSection` keep every row in its place. The counts saved
 * when the table is filled lead from a row back to its array. The next button reads the five
 * arrays, sends the follows, group applications and Weibo invitations, and calls the finish block.
 */
#include "contacts/KRRecommendViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "contacts/WeiboInvitation.h"
#include "data/KRPbMatchManager.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace kr_recommend_view_controller {

// Skips empty ids without leaving a stray comma: "7", "" and "9" give "7,9". If nothing usable is
// left the result is empty, which the callers take as a reason not to send. Duplicates are kept.
std::string joinedIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (id.empty()) continue;
    if (!out.empty()) out += ",";
    out += id;
  }
  return out;
}

// Gives the first element whose id matches, or end(). Elements are dereferenced, so the list must
// not hold null pointers.
template <class T, class Id>
typename std::vector<T>::iterator findById(std::vector<T>& list, const Id& idOf, const std::string& id) {
  return std::find_if(list.begin(), list.end(), [&](const T& e) { return idOf(*e) == id; });
}

// A missing uid and an empty one come out the same, so callers need to check for the empty string
// alone.
std::string uidOf(const KRUserInfo& u) { return u.uid.value_or(""); }
std::string gidOf(const KRGroupInfo& g) { return g.groupId().value_or(""); }

}  // namespace kr_recommend_view_controller

// ---- The row ----------------------------------------------------------------------------------

KRRecommendCell::KRRecommendCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, std::string(kReuseIdentifier)) {
  // The tick box and the avatar share a middle line: 23 plus half of 22 is 34, and so is 10 plus
  // half of 48. Change one frame and the other has to follow.
  auto content = contentView();
  chooseImageView = std::make_shared<ui::ImageView>(ui::Rect(12, 23, 22, 22));
  content->addSubview(chooseImageView);
  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(44, 10, 48, 48));
  avatarImageView->layer().cornerRadius = 3;
  avatarImageView->setClipsToBounds(true);
  content->addSubview(avatarImageView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(104, 14, 200, 20));
  nameLabel->setFont(ui::Font::boldSystemFont(15));
  nameLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(nameLabel);
  descripeLabel = std::make_shared<ui::Label>(ui::Rect(104, 38, 200, 16));
  descripeLabel->setFont(ui::Font::systemFont(12));
  descripeLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  descripeLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  content->addSubview(descripeLabel);
  // Comes after `chooseImageView` exists, because it sets the image there as well as the flag.
  setIsSelected(false);
}

void KRRecommendCell::setIsSelected(bool chosen) {
  chosen_ = chosen;
  chooseImageView->setImage(ui::Image::named(chosen ? kChosenImage : kNotChosenImage));
}

// No value and an empty string differ here. No value cancels the running load and clears the
// picture, so that a late avatar does not land in a cell now used for another row. An empty string
// still goes to the loader, together with the placeholder.
void KRRecommendCell::setImageUrl(const std::optional<std::string>& url) {
  if (!url) {
    KRImageLoader::shared().cancel(*avatarImageView);
    avatarImageView->setImage(nullptr);
    return;
  }
  KRImageLoader::shared().setImage(avatarImageView, *url, ui::Image::named(kAvatarPlaceholder));
}

void KRRecommendCell::setName(const std::string& name) { nameLabel->setText(name); }
void KRRecommendCell::setDescription(const std::string& text) { descripeLabel->setText(text); }

// ---- The screen -------------------------------------------------------------------------------

void KRRecommendViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void KRRecommendViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<KRRecommendViewController>();
  auto root = view();
  const ui::Rect b = root->bounds();
  // Without a title bar the table starts at the top edge.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  // The strip under the table: the button is 44 high with 10 above it, which leaves 10 below.
  constexpr double kBottom = 64;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top - kBottom));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  root->addSubview(tableView);
  nextButton = std::make_shared<ui::Button>(ui::Rect(15, b.height() - kBottom + 10, b.width() - 30, 44));
  nextButton->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleWidth);
  auto green = ui::Image::named("s_new_green_action");
  // The image may be missing, so it is made stretchable only after the check.
  if (green) green = green->stretchableImage(15, 20);
  nextButton->setBackgroundImage(green, ui::ControlState::Normal);
  nextButton->setBackgroundImage(green, ui::ControlState::Highlighted);
  nextButton->setTitle(std::string(kNextTitle));
  nextButton->setTitleColor(ui::Color::rgb255(255, 255, 255));
  // The screen owns the button and the button owns its action, so a strong pointer in the action
  // would keep the screen alive for good. The reply blocks use the same weak pointer, as the
  // screen may be gone when a reply comes.
  std::weak_ptr<KRRecommendViewController> weak = self;
  nextButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->nextStepAction();
      },
      ui::ControlEvent::TouchUpInside);
  root->addSubview(nextButton);

  hud = utils::KRUIUtils::showProcessHud(kLoadingText, tableView);
  pxPhoneUserCount = pxWBUserCount = unionGroupCount = 0;
  finishCount = 0;
  // Starts at 1 for the recommendations; the lookup of matched phone contacts adds another when
  // there is someone to look up.
  callServerCount = 1;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;

  std::vector<std::string> uids;
  if (auto matches = KRPbMatchManager::shareInstance().pbUserHasRegistered(); matches && matches->is_array()) {
    for (const auto& match : *matches) {
      std::string uid = base::json::stringForKey(match, "uid");
      if (!uid.empty()) uids.push_back(std::move(uid));
    }
  }
  if (!uids.empty()) {
    // Counted before the request goes out, so that refreshTable() cannot take the first reply for
    // the last.
    ++callServerCount;
    // The tag ties a request to the block that takes its reply, so the two calls below must use
    // the same one.
    const int32_t tag = engine->getConnectTag();
    base::Error error;
    if (!engine->getUersInfoWithUids(uids, tag, &error)) PLX_LOG_WARN("matched users not asked: {}", error.description);
    engine->addOnAppServiceBlock(
        [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
          auto s = weak.lock();
          if (!s) return;
          // Raised before the reply is looked at, so a failed lookup still counts and does not
          // hold back the recommendations.
          ++s->finishCount;
          if (!error && reply && !KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
            const nlohmann::json result = reply->value("result", nlohmann::json());
            for (const auto& dict : base::json::arrayForKey(result, "users")) {
              if (!dict.is_object()) continue;
              auto user = std::make_shared<KRUserInfo>();
              user->setUserInfoByJsonDic(dict);
              s->pxPhoneFriendArray.push_back(user);
            }
          }
          s->refreshTable();
        },
        tag);
  }
  // A tag of its own, so this reply goes to recommendArrived() and not to the block above.
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (auto s = weak.lock()) s->recommendArrived(reply, error);
      },
      tag);
  base::Error error;
  if (!engine->getRegisterRecommendFromServer(tag, &error))
    PLX_LOG_WARN("recommendations not asked: {}", error.description);
}

void KRRecommendViewController::recommendArrived(const std::optional<nlohmann::json>& reply,
                                                 const std::optional<base::Error>& error) {
  // Counts failures too, for the same reason as in the lookup of phone contacts.
  ++finishCount;
  auto message = reply ? KorvaleEngine::getErrorMsgWithReponseDic(reply) : std::nullopt;
  if (error || !reply || message) {
    // The server's own message goes first, then the description of the error. If the text is still
    // empty, the fixed one is shown.
    std::string text = message.value_or(error ? error->description : std::string());
    utils::KRUIUtils::showCommonTip(text.empty() ? kNoRecommendText : std::string_view(text), view());
    // The phone contacts may have arrived even though this request failed, so the table is still
    // filled with them.
    refreshTable();
    return;
  }
  nlohmann::json result = reply->value("result", nlohmann::json());
  // The result may come as a string that holds JSON. If it does not parse it becomes null, and the
  // block below is passed over.
  if (result.is_string()) result = base::json::parse(result.get<std::string>()).value_or(nlohmann::json());
  // A reply without a result still ends the loading with what there is.
  if (result.is_object()) {
    auto users = [&](std::string_view key) {
      std::vector<UserPtr> out;
      for (const auto& dict : base::json::arrayForKey(result, std::string(key))) {
        if (!dict.is_object()) continue;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(dict);
        out.push_back(user);
      }
      return out;
    };
    auto groups = [&](std::string_view key) {
      std::vector<GroupPtr> out;
      for (const auto& dict : base::json::arrayForKey(result, std::string(key))) {
        if (!dict.is_object()) continue;
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(dict);
        out.push_back(group);
      }
      return out;
    };
    // The phone contacts are left alone here, since they come from the other request.
    unionArray = groups("groupUnions");
    groupArray = groups("groups");
    pxWBFriendArray = users("users");
    wbFriendArray = users("inviteWeiboUser");
  }
  refreshTable();
}

// Does nothing until the last reply: with two requests, the first leaves 1 against 2 and returns.
// The rows are built from the arrays of ticked entries, so running this again after the user has
// unticked something would drop that row from the table.
void KRRecommendViewController::refreshTable() {
  if (finishCount != callServerCount) return;
  if (hud) hud->hide(true);
  // The order phone, registered Weibo, then invited Weibo must agree with peopleListOfRow(), which
  // finds the array from the row number alone.
  peopleSection.clear();
  peopleSection.insert(peopleSection.end(), pxPhoneFriendArray.begin(), pxPhoneFriendArray.end());
  peopleSection.insert(peopleSection.end(), pxWBFriendArray.begin(), pxWBFriendArray.end());
  peopleSection.insert(peopleSection.end(), wbFriendArray.begin(), wbFriendArray.end());
  groupsSection.clear();
  groupsSection.insert(groupsSection.end(), unionArray.begin(), unionArray.end());
  groupsSection.insert(groupsSection.end(), groupArray.begin(), groupArray.end());
  // Saved now because the arrays shrink and grow with each tap, while the rows stay where they
  // are.
  pxPhoneUserCount = pxPhoneFriendArray.size();
  pxWBUserCount = pxWBFriendArray.size();
  unionGroupCount = unionArray.size();
  if (tableView) tableView->reloadData();
}

// With 2 phone contacts and 3 from `pxWBFriendArray`, rows 0 and 1 belong to the first array, rows
// 2 to 4 to the second, and row 5 onwards to `wbFriendArray`. The saved counts are used, not the
// present sizes, so a row keeps its array after others are unticked.
std::vector<KRRecommendViewController::UserPtr>& KRRecommendViewController::peopleListOfRow(size_t row) {
  if (row < pxPhoneUserCount) return pxPhoneFriendArray;
  if (row < pxPhoneUserCount + pxWBUserCount) return pxWBFriendArray;
  return wbFriendArray;
}

// Works like peopleListOfRow(), with one boundary: the unions come first, then the groups.
std::vector<KRRecommendViewController::GroupPtr>& KRRecommendViewController::groupListOfRow(size_t row) {
  return row < unionGroupCount ? unionArray : groupArray;
}

int KRRecommendViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  return int(section == 0 ? peopleSection.size() : groupsSection.size());
}

ui::ViewPtr KRRecommendViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), 30));
  header->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  auto label = std::make_shared<ui::Label>(ui::Rect(12, 0, table.bounds().width() - 24, 30));
  label->setFont(ui::Font::systemFont(13));
  label->setTextColor(ui::Color::rgb255(110, 110, 115));
  label->setText(std::string(section == 0 ? kPeopleHeader : kGroupsHeader));
  header->addSubview(label);
  return header;
}

ui::TableViewCellPtr KRRecommendViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                              const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<KRRecommendCell>(table.dequeueReusableCell(std::string(KRRecommendCell::kReuseIdentifier)));
  if (!cell) cell = std::make_shared<KRRecommendCell>();
  // A reused cell still shows its former row, so all four parts are cleared first. A row out of
  // range then comes out blank.
  cell->setIsSelected(false);
  cell->setImageUrl(std::nullopt);
  cell->setName("");
  cell->setDescription("");
  const size_t row = size_t(indexPath.row);
  if (indexPath.section == 0 && row < peopleSection.size()) {
    const auto& user = peopleSection[row];
    cell->setImageUrl(user->smallAvatarUrl().value_or(""));
    cell->setName(user->nickName().value_or(""));
    // Rows past the phone contacts share the Weibo text, whichever of the two Weibo arrays they
    // came from.
    cell->setDescription(std::string(row < pxPhoneUserCount ? kPhoneFriendText : kWeiboFriendText));
    auto& list = peopleListOfRow(row);
    const std::string uid = kr_recommend_view_controller::uidOf(*user);
    // A row is ticked while its user is in the row's own array. Someone listed both by phone and
    // by Weibo therefore has two independent ticks. A user without a uid shows no tick.
    cell->setIsSelected(!uid.empty() && kr_recommend_view_controller::findById(list, kr_recommend_view_controller::uidOf, uid) != list.end());
  } else if (indexPath.section == 1 && row < groupsSection.size()) {
    const auto& group = groupsSection[row];
    cell->setImageUrl(group->smallAvatarUrl().value_or(""));
    cell->setName(group->name().value_or(""));
    cell->setDescription(group->intra().value_or(""));
    auto& list = groupListOfRow(row);
    const std::string gid = kr_recommend_view_controller::gidOf(*group);
    cell->setIsSelected(!gid.empty() && kr_recommend_view_controller::findById(list, kr_recommend_view_controller::gidOf, gid) != list.end());
  }
  return cell;
}

// Ticks or unticks by moving the entry in or out of its array; the row itself stays in the
// section. A re-ticked entry goes to the end, so array positions stop matching row numbers and the
// lookup has to go by id.
void KRRecommendViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, false);
  const size_t row = size_t(indexPath.row);
  if (indexPath.section == 0 && row < peopleSection.size()) {
    auto& list = peopleListOfRow(row);
    const auto& user = peopleSection[row];
    auto it = kr_recommend_view_controller::findById(list, kr_recommend_view_controller::uidOf, kr_recommend_view_controller::uidOf(*user));
    if (it != list.end()) {
      list.erase(it);
    } else {
      list.push_back(user);
    }
  } else if (indexPath.section == 1 && row < groupsSection.size()) {
    auto& list = groupListOfRow(row);
    const auto& group = groupsSection[row];
    auto it = kr_recommend_view_controller::findById(list, kr_recommend_view_controller::gidOf, kr_recommend_view_controller::gidOf(*group));
    if (it != list.end()) {
      list.erase(it);
    } else {
      list.push_back(group);
    }
  } else {
    // Neither section has such a row, so there is nothing to redraw.
    return;
  }
  // Redrawing the row asks for its cell again, which works out the tick from the changed array.
  table.reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
}

// Reads the arrays of ticked entries and not the sections, so unticked rows are left out. The
// results of the calls are ignored and no reply is awaited.
void KRRecommendViewController::nextStepAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine) {
    std::vector<std::string> gids;
    // Unions and groups go out together in one application, as a single list of ids joined by
    // commas.
    for (const auto& g : unionArray) gids.push_back(kr_recommend_view_controller::gidOf(*g));
    for (const auto& g : groupArray) gids.push_back(kr_recommend_view_controller::gidOf(*g));
    if (auto text = kr_recommend_view_controller::joinedIds(gids); !text.empty())
      (void)engine->groupApplyAddWitGroupId(text, std::nullopt, engine->getConnectTag(), nullptr);
    std::vector<std::string> uids;
    // People from these two arrays are followed directly, whereas those in `wbFriendArray` get an
    // invitation instead.
    for (const auto& u : pxPhoneFriendArray) uids.push_back(kr_recommend_view_controller::uidOf(*u));
    for (const auto& u : pxWBFriendArray) uids.push_back(kr_recommend_view_controller::uidOf(*u));
    if (auto text = kr_recommend_view_controller::joinedIds(uids); !text.empty())
      (void)engine->addFollowingWithUid(text, engine->getConnectTag(), nullptr);
    std::vector<std::string> invitees;
    for (const auto& u : wbFriendArray)
      if (u->uid && !u->uid->empty()) invitees.push_back(*u->uid);
    if (!invitees.empty()) sendWeiboInvitation(*engine, invitees, engine->getConnectTag());
  }
  // Runs straight after the requests are handed over, and also when there is no engine or nothing
  // was ticked, so the user can move on in each case.
  if (finishBlock) finishBlock();
}

}  // namespace parlix
