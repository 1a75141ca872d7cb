/*
 * Runs a member picker from loading to reporting: viewDidLoad builds the views, loadMembers asks
 * the engine for the list and parseMembers fills allGroupMembers. Row taps, strip taps and the
 * select-all button all change selectedMembers, and the check marks and the strip are then rebuilt
 * from it. A choice is matched by object, not by uid, so the main list, filterMembers and
 * selectedMembers have to share the same KRGroupMemberInfo objects. Set the source type, selection
 * mode and group before the view loads, because the layout, notice and request read them there. A
 * search narrows allGroupMembers into filterMembers, and searching_ decides whether text changes
 * still count.
 */
#include "groups/members/KRGroupMemberSelectVc.h"
#include "groups/members/GroupMembersManViewController.h"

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
#include "Utils/Contacts/ContactIndex.h"
#include "Utils/KRSearchBar.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Text.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

std::shared_ptr<KRGroupMemberSelectVc> KRGroupMemberSelectVc::make() {
  // The private constructor is out of reach for std::make_shared, hence the plain new. The picker
  // has to be owned by a shared_ptr, since it later takes weak pointers to itself through
  // sharedAs.
  return std::shared_ptr<KRGroupMemberSelectVc>(new KRGroupMemberSelectVc());
}

std::string KRGroupMemberSelectVc::headerTextFor(int sourceType) {
  // Types 1, 2 and 3 share the default text, as does any value without a case of its own.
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
  // This only ever turns the flag on: a later group of another category leaves isChatRoom as it
  // was, and an opener may also set it directly.
  if (groupInfo_ && groupInfo_->cat1() == KRGroupInfo::kCatChatRoom && !isChatRoom) isChatRoom = true;
}

bool KRGroupMemberSelectVc::isSelectedAlready(const std::string& uid) const {
  // Compares by uid, so it also finds a member held as a different object. Null entries are
  // skipped, and a member without a uid matches nothing, not even an empty string.
  return std::any_of(selectedMembers.begin(), selectedMembers.end(), [&](const Member& m) { return m && m->uid == uid; });
}

// Looks in the opener's earlier choices rather than the current selection. parseMembers uses it to
// carry those choices over to freshly parsed objects.
bool KRGroupMemberSelectVc::isAlreadyAdd(const std::string& uid) const {
  return std::any_of(hadSelectedMembers.begin(), hadSelectedMembers.end(),
                     [&](const Member& m) { return m && m->uid == uid; });
}

void KRGroupMemberSelectVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(isChatRoom ? kChatRoomTitle : kTitle));
  auto root = view();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // Room is kept for the confirm bar only in multi-select. With a title bar ending at 64 and a
  // root 568 high, the table gets 568 - 64 - 50 = 454, or 504 in single choice.
  const double bottom = bMultiSelect ? kBottomHeight : 0;
  groupMemberTable = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top - bottom), ui::TableViewStyle::Plain);
  // The table gets weak pointers because the picker owns the table; strong ones would form a cycle
  // and keep both alive.
  groupMemberTable->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<KRGroupMemberSelectVc>()));
  groupMemberTable->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<KRGroupMemberSelectVc>()));
  groupMemberTable->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  groupMemberTable->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  // Inserted at the very back so that the title bar and whatever else the base class has put in
  // the view stay on top.
  root->insertSubview(groupMemberTable, 0);
  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, root->bounds().width(), 44));
  searchBar->setPlaceholder("搜索");
  searchBar->cancelButtonTitle = "取消";
  searchBar->setDelegate(std::weak_ptr<ui::SearchBarDelegate>(sharedAs<KRGroupMemberSelectVc>()));
  groupMemberTable->setTableHeaderView(searchBar);
  // While searching: a clear mask under the bar ends the search; the results lie over it.
  const ui::Rect below(0, top + 44, root->bounds().width(), root->bounds().height() - top - 44 - bottom);
  auto mask = std::make_shared<ui::Button>(below);
  mask->setBackgroundColor(ui::Color::clear());
  mask->addAction(
      [weak = std::weak_ptr<KRGroupMemberSelectVc>(sharedAs<KRGroupMemberSelectVc>())] {
        if (auto self = weak.lock()) self->endSearch(true);
      },
      ui::ControlEvent::TouchUpInside);
  mask->setHidden(true);
  // Both grow with the screen while a search has moved it up.
  mask->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  maskView = mask;
  root->addSubview(maskView);
  // Added after the mask and with the same frame, so while visible it takes the taps that would
  // otherwise end the search.
  searchTableView = std::make_shared<ui::TableView>(below, ui::TableViewStyle::Plain);
  searchTableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(sharedAs<KRGroupMemberSelectVc>()));
  searchTableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(sharedAs<KRGroupMemberSelectVc>()));
  searchTableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  searchTableView->setHidden(true);
  searchTableView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  root->addSubview(searchTableView);

  bottomView = std::make_shared<ui::View>(ui::Rect(0, root->bounds().height() - kBottomHeight, root->bounds().width(), kBottomHeight));
  bottomView->setBackgroundColor(ui::Color::rgb255(246, 246, 246));
  // The grid is 220 wide and clips its content; reloadStrip relies on both to push older avatars
  // out of sight. Its top is (50 - 36) / 2 = 7, which centres the avatars in the bar.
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
  // The bar and its grid are built in single choice too, just hidden, so reloadStrip needs no
  // separate path for that mode.
  bottomView->setHidden(!bMultiSelect);
  bottomView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin);
  root->addSubview(bottomView);
  // Has to come before loadMembers: parseMembers appends the earlier choices to selectedMembers
  // and doesn't empty it first.
  selectedMembers.clear();
  loadMembers();
  // Comes last so that the notice, which fills the whole view, lies above everything added before
  // it.
  showNoticeIfDue();
}

void KRGroupMemberSelectVc::showNoticeIfDue() {
  if (!showsNoticeOnce(sourceType)) return;
  auto config = KRSettingConfig::staticInstancePtr();
  if (!config) return;
  if (sourceType == 1) {
    if (config->bImageWhisperNotice()) return;
    // The flag is set before the picture is shown, so the notice counts as seen even if the user
    // leaves without tapping it.
    config->setBImageWhisperNotice(true);
  } else {
    if (config->bSoundWhisperNotice()) return;
    config->setBSoundWhisperNotice(true);
  }
  auto root = view();
  noticeView = std::make_shared<ui::View>(root->bounds());
  auto picture = std::make_shared<ui::ImageView>(noticeView->bounds());
  picture->setImage(ui::Image::named(std::string(kNoticePicture)));
  picture->setContentMode(ui::ContentMode::ScaleAspectFill);
  picture->setClipsToBounds(true);
  noticeView->addSubview(picture);
  // The notice holds the recognizer, which holds this closure. A strong pointer here would close
  // the loop and keep the view alive.
  std::weak_ptr<ui::View> weakNotice = noticeView;
  noticeView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weakNotice](ui::GestureRecognizer&) {
    if (auto n = weakNotice.lock()) n->removeFromSuperview();
  }));
  root->addSubview(noticeView);
}

void KRGroupMemberSelectVc::initNormalTitleNavBarSubviews() {
  // Type 6 gets no button, which is one reason refreshSelectAllTitle checks for it.
  if (!offersSelectAll(sourceType)) return;
  setRightButtonWithTitle(std::string(kSelectAll), action(&KRGroupMemberSelectVc::selectAllAction));
}

void KRGroupMemberSelectVc::backAction(ui::Control* sender) {
  // Presented on its own, the opener decides how it goes.
  if (!navigationController()) {
    if (didCancel) didCancel();
    return;
  }
  // Inside a navigation stack the base class handles going back, and didCancel isn't called.
  KRSuperViewController::backAction(sender);
}

void KRGroupMemberSelectVc::loadMembers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine or a group id no request is sent and no progress view appears; the list just
  // stays empty.
  if (!engine || !groupInfo_ || !groupInfo_->groupId()) return;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(std::string(kLoading));
  const std::string gid = *groupInfo_->groupId();
  // The reply may arrive after the picker is gone. With weak pointers it then does nothing, and
  // the pending request doesn't keep the screen alive.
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
  // Has to stay first: *reply is read below without a check of its own. On a failed load the lists
  // keep what they held.
  if (GroupMembersManViewController::alertFailedLoad(reply)) return;
  const std::string me = KorvaleEngine::shareInstancePtr() ? KorvaleEngine::shareInstance().uid() : std::string();
  std::vector<Member> managers;
  std::vector<Member> others;
  for (const auto& entry : base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "roles")) {
    if (!entry.is_object()) continue;
    auto member = std::make_shared<KRGroupMemberInfo>();
    member->setMemberInfoByDic(entry);
    // Entries without a uid are dropped, since they could be neither told from the signed-in user
    // nor matched with earlier choices.
    if (!member->uid || *member->uid == me) continue;
    (member->role >= 3 ? managers : others).push_back(member);
    // Stores the new object, not the one from hadSelectedMembers. Later lookups compare pointers,
    // so the old object would never show as chosen in the list.
    if (isAlreadyAdd(*member->uid)) selectedMembers.push_back(member);
  }
  // Managers are those with role 3 or above. Within each group the order of the reply is kept.
  allGroupMembers = std::move(managers);
  allGroupMembers.insert(allGroupMembers.end(), others.begin(), others.end());
  if (groupMemberTable) groupMemberTable->reloadData();
  reloadStrip();
}

std::string KRGroupMemberSelectVc::selectAllTitle() const {
  // Comparing sizes is enough because choices come from allGroupMembers. The empty check matters
  // before loading, when 0 of 0 would otherwise read as everything chosen.
  return std::string(!selectedMembers.empty() && selectedMembers.size() == allGroupMembers.size() ? kSelectNone
                                                                                                  : kSelectAll);
}

void KRGroupMemberSelectVc::refreshSelectAllTitle() {
  if (titleNavBarRightBtn) titleNavBarRightBtn->setTitle(selectAllTitle());
}

const std::vector<KRGroupMemberSelectVc::Member>& KRGroupMemberSelectVc::listFor(const ui::TableView& table) const {
  // Tells the tables apart by address. Callbacks that get a table use this, while handleSelectAt
  // picks the same list by tag.
  return &table == searchTableView.get() ? filterMembers : allGroupMembers;
}

void KRGroupMemberSelectVc::handleSelectAt(int row, int tag) {
  const std::vector<Member>& list = tag == kSearchListTag ? filterMembers : allGroupMembers;
  // Also covers taps that come before the members have loaded, when the list is empty.
  if (row < 0 || size_t(row) >= list.size()) return;
  const Member member = list[size_t(row)];
  // Matches by pointer. This works for search rows too, because membersMatching copies pointers to
  // the same objects.
  const bool chosen = std::find(selectedMembers.begin(), selectedMembers.end(), member) != selectedMembers.end();
  if (!chosen && selectedMembers.size() == allGroupMembers.size()) {
    utils::KRUIUtils::showCommonTip(kLimitTip, view(), 1.0);
    return;
  }
  if (!chosen) {
    // Single choice replaces the previous member, so at most one remains after a new pick.
    if (!bMultiSelect) selectedMembers.clear();
    selectedMembers.push_back(member);
  } else {
    selectedMembers.erase(std::remove(selectedMembers.begin(), selectedMembers.end(), member), selectedMembers.end());
  }
  if (groupMemberTable) groupMemberTable->reloadData();
  reloadStrip();
  refreshSelectAllTitle();
  // Single choice has no confirm step. Tapping the chosen member again removes it and reports an
  // empty list, so the callback has to accept one.
  if (!bMultiSelect) report();
}

void KRGroupMemberSelectVc::selectAllAction(ui::Control*) {
  // A partial selection is completed rather than cleared: with 3 of 5 chosen, the first tap
  // selects all 5 and the next one none. Selecting all also puts the strip into list order.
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
  // The callback gets a reference to the live selection, so an opener that needs it later should
  // keep its own copy.
  if (didSelectContacts) didSelectContacts(selectedMembers);
}

void KRGroupMemberSelectVc::reloadStrip() {
  // The grid exists only once viewDidLoad has run; before that a changed selection has nothing to
  // draw.
  if (!bottomGrid) return;
  // Loops over a copy, because removing a view changes the grid's own list of subviews.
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
          // handleSelectAt takes a row, so the member is looked up afresh at tap time. An index
          // stored with the button could be out of date after a reload.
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

int KRGroupMemberSelectVc::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  return section == 0 ? int(listFor(table).size()) : 0;
}

double KRGroupMemberSelectVc::tableViewHeightForHeaderInSection(ui::TableView& table, int) {
  // The results table has no header, and the view callback below returns null to match.
  return &table == searchTableView.get() ? 0 : 30;
}

ui::ViewPtr KRGroupMemberSelectVc::tableViewViewForHeaderInSection(ui::TableView& table, int) {
  if (&table == searchTableView.get()) return nullptr;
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
  const std::vector<Member>& list = listFor(table);
  // A row past the end gets a cell that isn't filled in, instead of reading outside the list.
  if (path.row < 0 || size_t(path.row) >= list.size()) return cell;
  const Member& member = list[size_t(path.row)];
  cell->groupId = groupInfo_ && groupInfo_->groupId() ? *groupInfo_->groupId() : std::string();
  cell->setMemberInfo(member);
  cell->accessoryImageView->setHidden(true);
  cell->actionBtn->setHidden(true);
  cell->distanceAndTimeLabel->setHidden(true);
  const bool chosen = std::find(selectedMembers.begin(), selectedMembers.end(), member) != selectedMembers.end();
  cell->checkImageView->setHidden(false);
  // Cells are reused, so the image has to be cleared for members who aren't chosen; otherwise an
  // old check mark would show up on another row.
  cell->checkImageView->setImage(chosen ? ui::Image::named("s_choose_hover_bg") : nullptr);
  if (isChatRoom && member->role == 4) cell->roleTextLabel->setText("群主");
  return cell;
}

void KRGroupMemberSelectVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  table.deselectRowAtIndexPath(path, true);
  if (path.section != 0) return;
  if (&table == searchTableView.get()) {
    // The results stay the list the row is read from while the search ends.
    endSearch(true);
    // path.row counts within filterMembers, so the search tag has to go with it; under the main
    // tag the same number would toggle a different member.
    handleSelectAt(path.row, kSearchListTag);
  } else {
    handleSelectAt(path.row, kMainListTag);
  }
}

// ---- Search ----

std::vector<KRGroupMemberSelectVc::Member> KRGroupMemberSelectVc::membersMatching(const std::vector<Member>& members,
                                                                                  const std::string& text) {
  std::vector<Member> found;
  // Blank text finds nobody rather than everybody, so clearing the bar doesn't list the whole
  // group as results.
  if (text.empty()) return found;
  for (const auto& member : members)
    if (member && ContactIndex::matches(*member, text)) found.push_back(member);
  return found;
}

void KRGroupMemberSelectVc::beginSearch() {
  // A second call would store the already shifted frame as the resting one, and endSearch could no
  // longer restore the original position.
  if (searching_) return;
  searching_ = true;
  auto root = view();
  restingFrame_ = root->frame();
  searchBar->setShowsCancelButton(true, true);
  maskView->setHidden(false);
  const double barHeight = titleNavBar ? titleNavBar->frame().height() : 0;
  const double bottomHeight = bottomView && !bottomView->isHidden() ? bottomView->frame().height() : 0;
  const ui::Rect resting = restingFrame_;
  auto bar = titleNavBar;
  ui::View::animate(kSearchDuration, [=] {
    // The view moves up by 47 and grows by 47 plus both bar heights. With bars of 64 and 50 it
    // grows by 161 and its bottom edge ends 114 lower, which takes the confirm bar, tied to that
    // edge, below its old place.
    root->setFrame(ui::Rect(resting.x(), resting.y() - kSearchShift, resting.width(),
                            resting.height() + kSearchShift + barHeight + bottomHeight));
    if (bar) bar->setAlpha(0);
  });
}

void KRGroupMemberSelectVc::endSearch(bool animated) {
  if (!searching_) return;
  // Cleared before the text is emptied, so that a textDidChange caused by setText returns early
  // and filterMembers survives for the row being tapped.
  searching_ = false;
  searchBar->setText("");
  searchBar->setShowsCancelButton(false, animated);
  searchBar->resignFirstResponder();
  maskView->setHidden(true);
  searchTableView->setHidden(true);
  auto root = view();
  auto bar = titleNavBar;
  const ui::Rect resting = restingFrame_;
  std::weak_ptr<KRGroupMemberSelectVc> weak = sharedAs<KRGroupMemberSelectVc>();
  ui::View::animate(
      animated ? kSearchDuration : 0,
      [=] {
        root->setFrame(resting);
        if (bar) bar->setAlpha(1);
      },
      [weak](bool) {
        // The picker may be released during the animation, so the closing reload goes through a
        // weak pointer.
        if (auto self = weak.lock(); self && self->groupMemberTable) self->groupMemberTable->reloadData();
      });
}

void KRGroupMemberSelectVc::textDidBeginEditing(ui::SearchBar&) { beginSearch(); }

void KRGroupMemberSelectVc::textDidChange(ui::SearchBar&, const std::string& text) {
  // Ending a search empties the bar but keeps the results a row tap reads.
  if (!searching_) return;
  filterMembers = membersMatching(allGroupMembers, base::text::trim(text));
  // Text of spaces only counts as empty: the results hide and the mask beneath is exposed again,
  // so a tap there ends the search.
  searchTableView->setHidden(base::text::trim(text).empty());
  searchTableView->reloadData();
}

// Doesn't call endSearch, so the results stay up and a row can still be picked.
void KRGroupMemberSelectVc::searchButtonClicked(ui::SearchBar& bar) { KRSearchBar::resignKeepingButtons(bar); }

void KRGroupMemberSelectVc::cancelButtonClicked(ui::SearchBar&) { endSearch(true); }

}  // namespace parlix
