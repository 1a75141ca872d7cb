#include "groups/members/KRGroupMemberSelectVc.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineCore.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRCardView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "Utils/Common/KREngineRequests.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

std::shared_ptr<KRGroupMemberSelectVc> KRGroupMemberSelectVc::make() {
  return std::shared_ptr<KRGroupMemberSelectVc>(new KRGroupMemberSelectVc());
}

std::string KRGroupMemberSelectVc::headerTextFor(int sourceType) {
  switch (sourceType) {
    case 4:
      return "选择要参加会议的成员";
    case 5:
      return "继续选择要参加会议的成员";
    case 6:
      return "选择赠送礼物的成员";
    default:
      return "选择不想让哪些成员看到此密语";
  }
}

void KRGroupMemberSelectVc::setGroupInfo(std::shared_ptr<KRGroupInfo> groupInfo) {
  groupInfo_ = std::move(groupInfo);
  if (groupInfo_ && groupInfo_->cat1() == KRGroupInfo::kCatChatRoom && !isChatRoom) isChatRoom = true;
}

bool KRGroupMemberSelectVc::isSelectedAlready(const std::string& uid) const {
  return std::any_of(selectedMembers.begin(), selectedMembers.end(), [&](const Member& m) { return m && m->uid == uid; });
}

bool KRGroupMemberSelectVc::isAlreadyAdd(const std::string& uid) const {
  return std::any_of(hadSelectedMembers.begin(), hadSelectedMembers.end(),
                     [&](const Member& m) { return m && m->uid == uid; });
}

void KRGroupMemberSelectVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(isChatRoom ? kChatRoomTitle : kTitle));
  auto root = view();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const double bottom = bMultiSelect ? kBottomHeight : 0;
  groupMemberTable = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top - bottom), ui::TableViewStyle::Plain);
  groupMemberTable->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<KRGroupMemberSelectVc>()));
  groupMemberTable->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<KRGroupMemberSelectVc>()));
  groupMemberTable->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  root->insertSubview(groupMemberTable, 0);

  bottomView = std::make_shared<ui::View>(ui::Rect(0, root->bounds().height() - kBottomHeight, root->bounds().width(), kBottomHeight));
  bottomView->setBackgroundColor(ui::Color::rgb255(246, 246, 246));
  bottomGrid = std::make_shared<ui::View>(ui::Rect(8, (kBottomHeight - kStripAvatar) / 2, 220, kStripAvatar));
  bottomGrid->setClipsToBounds(true);
  bottomView->addSubview(bottomGrid);
  bottomAddBtn = std::make_shared<ui::Button>(ui::Rect(238, 8, 74, 34));
  bottomAddBtn->setTitle(std::string(kConfirm));
  bottomAddBtn->setTitleColor(ui::Color::whiteColor());
  bottomAddBtn->setBackgroundColor(ui::Color::rgb255(20, 190, 60));
  bottomAddBtn->layer().cornerRadius = 4;
  std::weak_ptr<KRGroupMemberSelectVc> weak = sharedAs<KRGroupMemberSelectVc>();
  bottomAddBtn->addAction(
      [weak] {
        if (auto self = weak.lock()) self->confirmAction();
      },
      ui::ControlEvent::TouchUpInside);
  bottomView->addSubview(bottomAddBtn);
  bottomView->setHidden(!bMultiSelect);
  root->addSubview(bottomView);
  selectedMembers.clear();
  loadMembers();
}

void KRGroupMemberSelectVc::initNormalTitleNavBarSubviews() {
  if (!offersSelectAll(sourceType)) return;
  setRightButtonWithTitle(std::string(kSelectAll), action(&KRGroupMemberSelectVc::selectAllAction));
}

void KRGroupMemberSelectVc::backAction(ui::Control* sender) {
  // Presented on its own, the opener decides how it goes.
  if (!navigationController()) {
    if (didCancel) didCancel();
    return;
  }
  KRSuperViewController::backAction(sender);
}

void KRGroupMemberSelectVc::loadMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(std::string(kLoading));
  const std::string gid = *groupInfo_->groupId();
  std::weak_ptr<KRGroupMemberSelectVc> weak = sharedAs<KRGroupMemberSelectVc>();
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  sendEngineRequest(
      *engine,
      [weak, weakHud](const std::optional<nlohmann::json>& reply) {
        if (auto h = weakHud.lock()) h->hide(true);
        if (auto self = weak.lock()) self->parseMembers(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupuserListWithGroupId(gid, 0, tag, error); },
      "member list request");
}

void KRGroupMemberSelectVc::parseMembers(const std::optional<nlohmann::json>& reply) {
  const auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
  if (!reply || errorText) {
    std::string text = utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or("");
    if (text.empty()) text = errorText.value_or("");
    if (!text.empty()) utils::KRUIUtils::showAlertWithMsg(text, std::string("提示"));
    return;
  }
  const std::string me = KorvaleEngine::shareInstancePtr() ? KorvaleEngine::shareInstance().uid() : std::string();
  std::vector<Member> managers;
  std::vector<Member> others;
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    if (!member->uid || *member->uid == me) continue;
    (member->role >= 3 ? managers : others).push_back(member);
    if (isAlreadyAdd(*member->uid)) selectedMembers.push_back(member);
  }
  allGroupMembers = std::move(managers);
  allGroupMembers.insert(allGroupMembers.end(), others.begin(), others.end());
  if (groupMemberTable) groupMemberTable->reloadData();
  reloadStrip();
}

std::string KRGroupMemberSelectVc::selectAllTitle() const {
  return std::string(!selectedMembers.empty() && selectedMembers.size() == allGroupMembers.size() ? kSelectNone
                                                                                                  : kSelectAll);
}

void KRGroupMemberSelectVc::refreshSelectAllTitle() {
  if (titleNavBarRightBtn) titleNavBarRightBtn->setTitle(selectAllTitle());
}

void KRGroupMemberSelectVc::handleSelectAt(int row) {
  if (row < 0 || size_t(row) >= allGroupMembers.size()) return;
  const Member member = allGroupMembers[size_t(row)];
  const bool chosen = std::find(selectedMembers.begin(), selectedMembers.end(), member) != selectedMembers.end();
  if (!chosen && selectedMembers.size() == allGroupMembers.size()) {
    utils::KRUIUtils::showCommonTip(kLimitTip, view(), 1.0);
    return;
  }
  if (!chosen) {
    if (!bMultiSelect) selectedMembers.clear();
    selectedMembers.push_back(member);
  } else {
    selectedMembers.erase(std::remove(selectedMembers.begin(), selectedMembers.end(), member), selectedMembers.end());
  }
  if (groupMemberTable) groupMemberTable->reloadData();
  reloadStrip();
  refreshSelectAllTitle();
  if (!bMultiSelect) report();
}

void KRGroupMemberSelectVc::selectAllAction(ui::Control*) {
  if (selectedMembers.size() == allGroupMembers.size()) {
    selectedMembers.clear();
  } else {
    selectedMembers = allGroupMembers;
  }
  if (groupMemberTable) groupMemberTable->reloadData();
  reloadStrip();
  refreshSelectAllTitle();
}

void KRGroupMemberSelectVc::confirmAction() { report(); }

void KRGroupMemberSelectVc::report() {
  if (didSelectContacts) didSelectContacts(selectedMembers);
}

void KRGroupMemberSelectVc::reloadStrip() {
  if (!bottomGrid) return;
  const auto old = bottomGrid->subviews();
  for (const auto& item : old) item->removeFromSuperview();
  double x = 0;
  std::weak_ptr<KRGroupMemberSelectVc> weak = sharedAs<KRGroupMemberSelectVc>();
  for (const auto& member : selectedMembers) {
    auto avatar = std::make_shared<KRRoundImageView>(ui::Rect(x, 0, kStripAvatar, kStripAvatar));
    auto placeholder = ui::Image::named(KRCardView::kGroupAvatar);
    if (auto url = member->smallAvatarUrl(); url && KRImageLoader::isWebAddress(*url)) {
      KRImageLoader::shared().setImage(avatar->imageView(), *url, placeholder);
    } else {
      avatar->imageView()->setImage(placeholder);
    }
    // A tap on a chosen member takes it out again.
    auto tap = std::make_shared<ui::Button>(ui::Rect(x, 0, kStripAvatar, kStripAvatar));
    std::weak_ptr<KRGroupMemberInfo> weakMember = member;
    tap->addAction(
        [weak, weakMember] {
          auto self = weak.lock();
          auto m = weakMember.lock();
          if (!self || !m) return;
          auto at = std::find(self->allGroupMembers.begin(), self->allGroupMembers.end(), m);
          if (at != self->allGroupMembers.end()) self->handleSelectAt(int(at - self->allGroupMembers.begin()));
        },
        ui::ControlEvent::TouchUpInside);
    bottomGrid->addSubview(avatar);
    bottomGrid->addSubview(tap);
    x += kStripAvatar + kStripGap;
  }
  // The latest choice stays in sight.
  const double overflow = std::max(0.0, x - kStripGap - bottomGrid->bounds().width());
  for (const auto& item : bottomGrid->subviews()) {
    ui::Rect f = item->frame();
    item->setFrame(ui::Rect(f.x() - overflow, f.y(), f.width(), f.height()));
  }
}

int KRGroupMemberSelectVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  return section == 0 ? int(allGroupMembers.size()) : 0;
}

ui::ViewPtr KRGroupMemberSelectVc::tableViewViewForHeaderInSection(ui::TableView&, int) {
  auto header = std::make_shared<ui::Label>(ui::Rect(0, 0, 320, 30));
  header->setBackgroundColor(ui::Color::rgb255(244, 244, 244));
  header->setTextAlignment(ui::TextAlignment::Center);
  header->setTextColor(ui::Color::white(0.7));
  header->setFont(ui::Font::systemFont(13));
  header->setText(headerTextFor(sourceType));
  return header;
}

ui::TableViewCellPtr KRGroupMemberSelectVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                          const ui::IndexPath& path) {
  auto cell =
      std::dynamic_pointer_cast<GroupMemberCell>(table.dequeueReusableCell(std::string(GroupMemberCell::kReuseIdentifier)));
  if (!cell) cell = GroupMemberCell::make();
  if (path.row < 0 || size_t(path.row) >= allGroupMembers.size()) return cell;
  const Member& member = allGroupMembers[size_t(path.row)];
  cell->groupId = groupInfo_ && groupInfo_->groupId() ? *groupInfo_->groupId() : std::string();
  cell->setMemberInfo(member);
  cell->accessoryImageView->setHidden(true);
  cell->actionBtn->setHidden(true);
  cell->distanceAndTimeLabel->setHidden(true);
  const bool chosen = std::find(selectedMembers.begin(), selectedMembers.end(), member) != selectedMembers.end();
  cell->checkImageView->setHidden(false);
  cell->checkImageView->setImage(chosen ? ui::Image::named("s_choose_hover_bg") : nullptr);
  if (isChatRoom && member->role == 4) cell->roleTextLabel->setText("群主");
  return cell;
}

void KRGroupMemberSelectVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  if (path.section == 0) handleSelectAt(path.row);
  table.deselectRowAtIndexPath(path, true);
}

}  // namespace parlix
