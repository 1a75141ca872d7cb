/*
 * Lists Weibo profiles with tick boxes and sends one invitation request naming the ticked ones.
 * KRConvenVc sets the group fields, pushes the screen and then hands over the uids; the reply with
 * their profiles fills allMemberArray, which the table draws from. Ticks live in selectedArray,
 * not in the cells, so a change of tick edits that array and then reloads the rows it touches.
 * Requests hold the screen weakly, so a reply that comes after it has gone does nothing.
 */
#include "groups/weibo/KRConvenListVc.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRAlertView.h"
#include "data/WbUserInfo.h"
#include "groups/GroupListTable.h"
#include "groups/invite/KRConvenCell.h"
#include "groups/weibo/KRConvenVc.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

std::shared_ptr<KRConvenListVc> KRConvenListVc::make() {
  return std::shared_ptr<KRConvenListVc>(new KRConvenListVc());
}

void KRConvenListVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  // Both lists start empty whenever the view loads, so members put in earlier would be lost.
  // KRConvenVc::openList pushes the screen first and asks for the profiles afterwards.
  allMemberArray.clear();
  selectedArray.clear();
  auto self = sharedAs<KRConvenListVc>();
  auto root = view();
  const ui::Rect b = root->bounds();
  memberTable = addGroupListTable(self, kBottomHeight);
  auto bottom = std::make_shared<ui::View>(ui::Rect(0, b.height() - kBottomHeight, b.width(), kBottomHeight));
  bottom->setBackgroundColor(ui::Color::rgb255(246, 246, 246));
  // The button keeps 15 points at each side and 7 above and below: in the bar of 50 it is 36 high.
  inviteButton = std::make_shared<ui::Button>(ui::Rect(15, 7, b.width() - 30, kBottomHeight - 14));
  inviteButton->setTitle(std::string(kInvite));
  inviteButton->setTitleColor(ui::Color::whiteColor());
  inviteButton->setBackgroundColor(ui::Color::rgb255(20, 190, 60));
  inviteButton->layer().cornerRadius = 4;
  // The screen owns the button and the button owns its action, so a strong pointer here would keep
  // the screen alive for good.
  std::weak_ptr<KRConvenListVc> weak = self;
  inviteButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->convenAction(s->inviteButton.get());
      },
      ui::ControlEvent::TouchUpInside);
  bottom->addSubview(inviteButton);
  root->addSubview(bottom);
}

void KRConvenListVc::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kSelectAll), action(&KRConvenListVc::selectAllAction));
}

void KRConvenListVc::getWeiboUserInfo(const std::vector<std::string>& uids) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // The same cut as in KRConvenVc::convenAction, so the list offers the same leading uids that
  // inviting everyone there would name.
  const auto wanted = KRConvenVc::firstOf(uids, KRConvenVc::kMostInvited);
  if (!engine || wanted.empty()) return;
  std::weak_ptr<KRConvenListVc> weak = sharedAs<KRConvenListVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->membersLoaded(reply);
      },
      [&](int32_t tag, base::Error*) { return engine->weiboUsersShowBatchWithUids(wanted, tag); },
      "Weibo profiles request");
}

void KRConvenListVc::membersLoaded(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) return;
  for (const auto& dict : base::json::arrayForKey(*reply, "users")) {
    if (!dict.is_object()) continue;
    auto user = std::make_shared<WbUserInfo>();
    user->setValueWithJsonDic(dict);
    allMemberArray.push_back(std::move(user));
  }
  if (allMemberArray.empty()) return;
  if (memberTable) memberTable->reloadData();
  // selectAllAction is a toggle, but here it can only tick: with 5 members loaded and none ticked
  // the sizes differ, so it copies all 5. The return on an empty list above keeps it from running
  // with 0 against 0.
  if (ischeckAll) selectAllAction(nullptr);
}

bool KRConvenListVc::isTicked(const WbUserInfo& member) const {
  // Compares uids, not pointers, as toggleAt does, so the tick drawn and the tick toggled follow
  // the same test.
  return std::any_of(selectedArray.begin(), selectedArray.end(),
                     [&](const std::shared_ptr<WbUserInfo>& m) { return m->uid == member.uid; });
}

void KRConvenListVc::toggleAt(int row) {
  if (row < 0 || size_t(row) >= allMemberArray.size()) return;
  const auto& member = allMemberArray[size_t(row)];
  auto it = std::find_if(selectedArray.begin(), selectedArray.end(),
                         [&](const std::shared_ptr<WbUserInfo>& m) { return m->uid == member->uid; });
  if (it == selectedArray.end()) {
    // Ticked members are kept in the order they were ticked, and convenAction names their uids in
    // that order.
    selectedArray.push_back(member);
  } else {
    selectedArray.erase(it);
  }
  if (memberTable) memberTable->reloadRowsAtIndexPaths({ui::IndexPath{0, row}}, ui::TableViewRowAnimation::None);
}

void KRConvenListVc::selectAllAction(ui::Control*) {
  // Equal sizes are taken to mean that everyone is ticked. With 2 of 5 ticked a tap ticks all 5;
  // the next tap finds 5 against 5 and clears them.
  if (selectedArray.size() == allMemberArray.size()) {
    selectedArray.clear();
  } else {
    selectedArray = allMemberArray;
  }
  if (memberTable) memberTable->reloadData();
}

void KRConvenListVc::convenAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  std::vector<std::string> uids;
  // A member without a uid can be ticked but not invited. With 3 ticked, one of them lacking a
  // uid, the request names 2 and the success text says 2.
  for (const auto& member : selectedArray)
    if (member->uid) uids.push_back(*member->uid);
  if (!engine || uids.empty()) return;
  std::weak_ptr<KRConvenListVc> weak = sharedAs<KRConvenListVc>();
  // The count told is of the uids this request named, whatever is ticked by
  // the time the reply comes.
  const size_t sent = uids.size();
  sendEngineRequest(
      *engine,
      [weak, sent](const KREngineReply& reply) {
        if (auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          KRAlertView::make(std::string(), KRConvenVc::failureText(*error), "确定")->show();
          return;
        }
        KRAlertView::make(std::string(), KRConvenVc::successText(sent), "好的", [weak] {
          auto s = weak.lock();
          // Leaves the whole import flow once the user dismisses the success alert, whereas
          // KRConvenVc goes back just one screen. After a failure the list stays, with its ticks,
          // for another try.
          if (auto nav = s ? s->navigationController() : nullptr) nav->popToRootViewController(true);
        })->show();
      },
      [&](int32_t tag, base::Error* error) {
        // This lambda refers to the local uids by reference, so it may run only while convenAction
        // is still running. The reply handler may come later and therefore holds copies.
        return engine->inviteGroupByWbs(uids, KRConvenVc::invitationMessage(groupName), importGroupId, tag, error);
      },
      "Weibo group invitation");
}

ui::TableViewCellPtr KRConvenListVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<KRConvenCell>(table.dequeueReusableCell(std::string(kReuseIdentifier)));
  if (!cell) {
    cell = std::make_shared<KRConvenCell>(std::string(kReuseIdentifier));
    // The tick finds its row when tapped, so a reused cell ticks its current member.
    std::weak_ptr<KRConvenListVc> weak = sharedAs<KRConvenListVc>();
    // The cell owns the button that owns this action, so the cell too is held weakly.
    std::weak_ptr<KRConvenCell> weakCell = cell;
    cell->chooseBtn->addAction(
        [weak, weakCell] {
          auto s = weak.lock();
          auto c = weakCell.lock();
          if (!s || !c || !s->memberTable) return;
          if (auto row = s->memberTable->indexPathForCell(*c)) s->toggleAt(row->row);
        },
        ui::ControlEvent::TouchUpInside);
  }
  // The row count is the size of allMemberArray, so the table must be reloaded after that array
  // changes; at() throws on a row beyond its end.
  const auto& member = allMemberArray.at(size_t(path.row));
  cell->nameLabel->setText(member->name().value_or(""));
  KRImageLoader::shared().setImage(cell->avatarImg, member->profileUrl.value_or(""),
                                   ui::Image::named(KRConvenVc::kAvatarPlaceholder));
  cell->chooseBtn->setImage(ui::Image::named(isTicked(*member) ? kTicked : kUnticked));
  return cell;
}

void KRConvenListVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  // A tap anywhere on the row works like a tap on its tick box. The row is then deselected so that
  // the highlight does not stay and pass for a tick.
  toggleAt(path.row);
  table.deselectRowAtIndexPath(path, true);
}

}  // namespace parlix
