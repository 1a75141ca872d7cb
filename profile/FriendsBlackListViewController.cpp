/*
 * Edits one of two user lists, picked by shareType_, as a local working copy that is sent only on
 * saving. blackList_ backs the grid indexes, originalBlackList_ keeps what was loaded, and
 * delBlackList_ collects removals; comparing the first two decides whether saving is enabled. Each
 * edit changes the lists, then resizes the page and reloads the grid. finishAction turns the lists
 * into one request per user and leaves after a fixed delay, while the replies update the settings
 * store. isDel_ marks delete mode and isSend_ bars a second save.
 */
#include "profile/FriendsBlackListViewController.h"

#include <algorithm>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRChatSetGridView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRSettingConfig.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace friends_black_list_view_controller {

using Screen = FriendsBlackListViewController;

// Cells are created and dequeued under this same identifier; if the two differed, no cell would
// ever be reused.
constexpr std::string_view kCellId = "FriendsBlackListItem";
constexpr double kNoteWidth = 300;
constexpr double kNoteHeight = 20;
constexpr double kBadgeLean = 8;

// An item of the grid: the shared grid-item view, with the list's own delete
// badge over the item's corner (and taking touches there).
class ItemCell : public ui::GridViewCell {
 public:
  ItemCell() : ui::GridViewCell(std::string(kCellId)) {}
  std::string className() const override { return "FriendsBlackListItem"; }

  static std::shared_ptr<ItemCell> make() {
    auto cell = std::make_shared<ItemCell>();
    cell->setFrame(ui::Rect(0, 0, KRChatSetGridView::kWidth, KRChatSetGridView::kHeight));
    cell->content = KRChatSetGridView::load();
    // content stays null when the shared view cannot be loaded. The cell is still returned, and
    // gridViewCellForItemAtIndex hands it out blank.
    if (cell->content) {
      if (auto picture = cell->content->avatarImgView->imageView())
        picture->layer().cornerRadius = Screen::kAvatarCornerRadius;
      cell->addSubview(cell->content);
    }
    return cell;
  }

  // The base cell adds its delete button by itself, so this hook is where the button can be
  // restyled. The pointer comparison lets other subviews, such as content, pass untouched.
  void didAddSubview(ui::View* subview) override {
    auto badge = deleteButton();
    if (!badge || badge.get() != subview) return;
    // The offset is negative, and doubling it centres the badge on the item's top left corner: an
    // offset of -10 would give a 20 by 20 box running from -10 to 10 on both axes.
    const double side = -2 * Screen::kDeleteBadgeOffset;
    badge->setTitle("");
    badge->setBackgroundColor(ui::Color::clear());
    badge->layer().cornerRadius = 0;
    badge->setImage(ui::Image::named(Screen::kDeleteBadgePicture));
    badge->setFrame(ui::Rect(Screen::kDeleteBadgeOffset, Screen::kDeleteBadgeOffset, side, side));
    // The picture leans to the avatar's corner, clear of the page's top edge.
    badge->setImageEdgeInsets(ui::EdgeInsets{kBadgeLean, kBadgeLean, 0, 0});
  }
  bool pointInside(ui::Point point, const ui::Event* event) const override {
    // Part of the badge lies outside the cell's bounds, where the base test alone would turn the
    // touch away.
    if (auto badge = deleteButton(); badge && badge->frame().contains(point)) return true;
    return ui::GridViewCell::pointInside(point, event);
  }

  std::shared_ptr<KRChatSetGridView> content;
};

// A request fails in three ways: a transport error, no reply, or a reply that itself carries an
// error message. When this returns false the reply has a value, which loadList relies on when it
// dereferences it.
bool failed(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
  return error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply);
}

// The service's text, else the network message (no reply at all).
std::string errorText(const std::optional<nlohmann::json>& reply) {
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) return *message;
  return std::string(KorvaleEngine::kNetworkErrorMessage);
}

// A null user and an unset uid both come back as "", which callers treat as a user that cannot be
// listed or sent.
std::string uidOf(const Screen::UserPtr& user) { return user && user->uid ? *user->uid : std::string(); }

// Users are matched by uid and not by pointer, because the picker and the service may supply
// different objects for the same person.
bool listsUid(const std::vector<Screen::UserPtr>& list, const std::string& uid) {
  return std::any_of(list.begin(), list.end(), [&](const auto& u) { return uidOf(u) == uid; });
}

// The label is made at the origin; sizePage later centres it below the white background.
std::shared_ptr<ui::Label> noteLabel(std::string_view text) {
  auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, kNoteWidth, kNoteHeight));
  label->setFont(ui::Font::systemFont(14));
  label->setTextColor(ui::Color::rgb255(140, 140, 140));
  label->setBackgroundColor(ui::Color::clear());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setText(std::string(text));
  return label;
}

}  // namespace friends_black_list_view_controller

namespace fblvc = friends_black_list_view_controller;

FriendsBlackListViewController::FriendsBlackListViewController() = default;
FriendsBlackListViewController::~FriendsBlackListViewController() = default;

// The order matters: the save button must exist before it is disabled, and buildPage must create
// the views before sizePage and reloadGrid use them. Loading comes last so that its progress view
// can be placed over the finished page.
void FriendsBlackListViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  isAdd_ = isDel_ = isSend_ = bGotContacts_ = bDelContacts_ = false;
  const Texts& texts = textsFor(shareType_);
  setTitle(std::string(texts.title));
  setRightButtonWithTitle(std::string(kSave), action(&FriendsBlackListViewController::finishAction));
  setSaveEnabled(false);
  buildPage();
  sizePage();
  reloadGrid();
  loadList();
}

void FriendsBlackListViewController::buildPage() {
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  mainScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, top, b.width(), b.height() - top));
  mainScrollView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  mainScrollView->setBackgroundColor(kBackgroundColor);
  mainScrollView->setAlwaysBounceVertical(true);
  mainScrollView->setShowsHorizontalScrollIndicator(false);

  setGridBgView = std::make_shared<ui::View>(ui::Rect(0, 0, kPageWidth, kEmptyBackgroundHeight));
  setGridBgView->setBackgroundColor(ui::Color::whiteColor());
  mainScrollView->addSubview(setGridBgView);

  // This frame is only a starting value; sizePage replaces it whenever the number of rows may have
  // changed.
  setGridview = std::make_shared<ui::GridView>(ui::Rect(0, 0, kPageWidth, kRowHeight + kGridExtra));
  setGridview->setBackgroundColor(ui::Color::clear());
  setGridview->setLayout(ui::GridViewLayout::Vertical);
  setGridview->setItemSize(ui::Size{KRChatSetGridView::kWidth, KRChatSetGridView::kHeight});
  setGridview->setItemSpacing(kItemSpacing);
  // Item height plus this spacing equals kRowHeight, the row pitch sizePage multiplies by. If the
  // two drift apart, the grid's frame no longer fits its rows.
  setGridview->setRowSpacing(kRowHeight - KRChatSetGridView::kHeight);
  setGridview->setItemInsets(ui::EdgeInsets{kGridInsetTop, kGridInsetLeft, kGridInsetBottom, 0});
  // The grid is always sized to hold all its rows, so the outer scroll view does the scrolling and
  // carries the notes along with it.
  setGridview->setScrollEnabled(false);
  setGridview->setShowsVerticalScrollIndicator(false);
  setGridview->setShowsHorizontalScrollIndicator(false);
  setGridview->setScrollsToTop(false);
  auto self = sharedAs<FriendsBlackListViewController>();
  setGridview->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  setGridview->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  mainScrollView->addSubview(setGridview);

  const Texts& texts = textsFor(shareType_);
  noticeLabel1 = fblvc::noteLabel(texts.firstNote);
  noticeLabel2 = fblvc::noteLabel(texts.secondNote);
  mainScrollView->addSubview(noticeLabel1);
  mainScrollView->addSubview(noticeLabel2);
  // Inserted at the bottom of the view order, so the title bar stays above the page.
  root->insertSubview(mainScrollView, 0);
}

// ---- Loading ----

void FriendsBlackListViewController::loadList() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Over the page only: the title bar's back button stays usable while loading.
  std::shared_ptr<ui::View> host = mainScrollView ? std::shared_ptr<ui::View>(mainScrollView) : view();
  progressHud = utils::KRUIUtils::showProcessHud(textsFor(shareType_).loadingText, host);
  // The tag ties the reply to its block. The block is registered before the request goes out, so
  // even a quick reply finds it.
  const int32_t tag = engine->getConnectTag();
  // The strong pointer keeps the screen alive until the reply has been handled, even if the user
  // goes back meanwhile.
  auto self = sharedAs<FriendsBlackListViewController>();
  engine->addOnAppServiceBlock(
      [self](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        // Taking the pointer out of the member first means the progress view is hidden once,
        // whoever gets to it first.
        if (auto hud = std::exchange(self->progressHud, nullptr)) hud->hide(true, kHudHideDelay);
        if (fblvc::failed(reply, error)) {
          utils::KRUIUtils::showCommonTip(KRTextFormat::withText(kLoadFailedFormat, fblvc::errorText(reply)),
                                          self->view(), kLoadFailedTipSeconds);
          return;
        }
        self->takeLoadedList(*reply);
      },
      tag);
  base::Error error;
  if (!engine->getFriendsBlackListWithUid(engine->uid(), 0, kPageCount, std::string(listType()), tag, &error))
    PLX_LOG_WARN("circle list not asked: {}", error.description);
}

void FriendsBlackListViewController::takeLoadedList(const nlohmann::json& reply) {
  const auto result = reply.find("result");
  std::vector<std::string> uids;
  if (result != reply.end() && result->is_array()) {
    for (const auto& entry : *result) {
      // Each user comes as JSON text; an object is taken as it is.
      nlohmann::json dict = entry;
      // Text that does not parse becomes a null value, which the object check below skips, so one
      // bad entry does not cost the rest of the list.
      if (entry.is_string()) dict = base::json::parse(entry.get<std::string>()).value_or(nullptr);
      if (!dict.is_object()) {
        PLX_LOG_WARN("circle list entry skipped: not a user object");
        continue;
      }
      auto user = std::make_shared<KRUserInfo>();
      user->setUserInfoByJsonDic(dict);
      const std::string uid = fblvc::uidOf(user);
      // Entries without a uid are dropped, as are repeats. compareWithOriginal depends on this,
      // since it compares sizes and membership only.
      if (uid.empty() || fblvc::listsUid(blackList_, uid)) continue;
      blackList_.push_back(user);
      uids.push_back(uid);
    }
  }
  // The snapshot is taken after the filtering, so the page starts with no difference and saving
  // stays off until an edit.
  originalBlackList_ = blackList_;
  auto& store = KRSettingConfig::staticInstance();
  // The ids are only added to the store here; an id the store already has but the reply lacks is
  // left in place.
  if (shareType_ == kShield) store.addCircleShieldIDs(uids);
  else store.addCircleBlockIDs(uids);
  sizePage();
  reloadGrid();
}

// ---- Items ----

int FriendsBlackListViewController::numberOfItems() const {
  const int users = static_cast<int>(blackList_.size());
  if (isDel_) return users;
  return users == 0 ? 1 : users + 2;
}

// Users come first, then the add tile, then the delete tile: with three users, indexes 0 to 2 are
// users, 3 is add and 4 is delete. Callers must keep the index within numberOfItems.
FriendsBlackListViewController::ItemKind FriendsBlackListViewController::itemKindAt(int index) const {
  const int users = static_cast<int>(blackList_.size());
  if (index < users) return ItemKind::User;
  return index == users ? ItemKind::Add : ItemKind::Delete;
}

ui::GridViewCellPtr FriendsBlackListViewController::gridCellAt(int index) const {
  return setGridview ? setGridview->cellForItemAtIndex(index) : nullptr;
}

int FriendsBlackListViewController::numberOfItemsInGridView(ui::GridView&) { return numberOfItems(); }

ui::GridViewCellPtr FriendsBlackListViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = std::dynamic_pointer_cast<fblvc::ItemCell>(grid.dequeueReusableCell(std::string(fblvc::kCellId)));
  if (!cell) cell = fblvc::ItemCell::make();
  if (!cell->content) return cell;
  auto picture = cell->content->avatarImgView->imageView();
  auto name = cell->content->nameLabel;
  auto& loader = KRImageLoader::shared();
  // A reused cell may still be waiting for its former user's picture. Without the cancel, a late
  // avatar could land on another user or on an action tile.
  if (picture) loader.cancel(*picture);
  switch (itemKindAt(index)) {
    case ItemKind::User: {
      const auto& user = blackList_[size_t(index)];
      if (picture) {
        // Clears the highlighted picture left behind if this cell last served as an action tile.
        picture->setHighlightedImage(nullptr);
        loader.setImage(picture, user->smallAvatarUrl().value_or(""), ui::Image::named(kAvatarPlaceholder));
      }
      std::string shown = user->nickName().value_or("");
      auto engine = KorvaleEngine::shareInstancePtr();
      // The signed-in user's own entry shows realNickName instead, falling back to nickName when
      // that is unset or empty.
      if (engine && fblvc::uidOf(user) == engine->uid()) {
        const auto& own = user->realNickName();
        if (own && !own->empty()) shown = *own;
      }
      name->setText(shown);
      break;
    }
    case ItemKind::Add:
    case ItemKind::Delete: {
      const bool add = itemKindAt(index) == ItemKind::Add;
      if (picture) {
        picture->setImage(ui::Image::named(add ? kAddPicture : kDelPicture));
        picture->setHighlightedImage(ui::Image::named(add ? kAddPictureHighlighted : kDelPictureHighlighted));
      }
      name->setText("");
      break;
    }
  }
  return cell;
}

bool FriendsBlackListViewController::gridViewCanDeleteItemAtIndex(ui::GridView&, int index) {
  return index >= 0 && index < static_cast<int>(blackList_.size());
}

void FriendsBlackListViewController::gridViewDidTapItemAtIndex(ui::GridView&, int index) {
  // Taps open nothing in delete mode. The range check also protects the blackList_ lookup below
  // against an index from before a reload.
  if (isDel_ || index < 0 || index >= numberOfItems()) return;
  switch (itemKindAt(index)) {
    case ItemKind::User: {
      // During a save no page may be pushed over this one, because leave() pops only when this
      // screen is on top.
      if (isSend_) return;
      auto nav = navigationController();
      if (!nav) return;
      KRScreenFactories::PersonDynamicArgs args;
      args.userInfo = blackList_[size_t(index)];
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kPersonDynamic, args), true);
      return;
    }
    case ItemKind::Add: return openContactPicker();
    case ItemKind::Delete: return startDeleteMode();
  }
}

void FriendsBlackListViewController::gridViewDidTapOnEmptySpace(ui::GridView&) { endDeleteMode(); }

void FriendsBlackListViewController::gridViewProcessDeleteActionForItemAtIndex(ui::GridView&, int index) {
  removeUserAt(index);
}

void FriendsBlackListViewController::gridViewDidBeginEditing(ui::GridView& grid) {
  // A long press on a user; with nothing listed there is nothing to delete.
  if (blackList_.empty()) {
    grid.setEditing(false);
    return;
  }
  // startDeleteMode sets isDel_ before it turns editing on, so a report of that change arriving
  // here ends without a second reload.
  if (isDel_) return;
  isDel_ = true;
  reloadGrid();
}

void FriendsBlackListViewController::gridViewDidEndEditing(ui::GridView&) {
  // This and endDeleteMode may both run for one change. Whichever clears isDel_ first rebuilds the
  // grid, and the other stops at its check.
  if (!isDel_) return;
  isDel_ = false;
  sizePage();
  reloadGrid();
}

void FriendsBlackListViewController::startDeleteMode() {
  if (blackList_.empty() || !setGridview) return;
  // isDel_ must be set before the reload, since numberOfItems uses it to drop the two action
  // tiles.
  isDel_ = true;
  setGridview->setEditing(true);
  reloadGrid();
}

void FriendsBlackListViewController::endDeleteMode() {
  if (setGridview && setGridview->isEditing()) setGridview->setEditing(false);
  if (!isDel_) return;
  isDel_ = false;
  sizePage();
  reloadGrid();
}

// ---- Editing the list ----

void FriendsBlackListViewController::openContactPicker() {
  KRScreenFactories::ContactSelectArgs args;
  args.bMultiSelect = true;
  args.bFilteFollowMe = true;
  args.maxCount = kMaxPicked;
  // A group limit of 50 allows 49 picks; without a group, or with a limit of 0, kMaxPicked
  // applies.
  if (curGroupInfo && curGroupInfo->maxMembers > 0) args.maxCount = curGroupInfo->maxMembers - 1;
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string me = engine ? engine->uid() : std::string();
  // Listed users are passed along as already added, except the signed-in user, whose own entry is
  // left out.
  for (const auto& user : blackList_)
    if (fblvc::uidOf(user) != me) args.alreadyAddUser.push_back(user);
  args.delegate = std::static_pointer_cast<KRContactSelectDelegate>(sharedAs<FriendsBlackListViewController>());
  presentViewController(KRScreenFactories::make(KRScreenFactories::kContactSelect, args), true);
}

void FriendsBlackListViewController::contactSelectVc(ui::ViewController& picker,
                                                     const std::vector<SelectedContact>& contacts) {
  std::vector<UserPtr> users;
  for (const auto& chosen : contacts)
    if (chosen.user) users.push_back(chosen.user);
  std::weak_ptr<FriendsBlackListViewController> weak = sharedAs<FriendsBlackListViewController>();
  // The contacts are added only once the picker has been dismissed. The list of users is copied
  // into the block because the local one is gone by then.
  picker.dismissViewController(true, [weak, users] {
    if (auto self = weak.lock()) self->addContacts(users);
  });
}

void FriendsBlackListViewController::contactSelectDidCancel(ui::ViewController& picker) {
  picker.dismissViewController(true);
}

void FriendsBlackListViewController::addContacts(const std::vector<UserPtr>& users) {
  std::vector<UserPtr> fresh;
  for (const auto& user : users) {
    // Checking against fresh as well as blackList_ catches a user who appears twice in one
    // selection.
    const std::string uid = fblvc::uidOf(user);
    // The picker leaves out the listed users; a user shows once whatever it sends.
    if (uid.empty() || fblvc::listsUid(blackList_, uid) || fblvc::listsUid(fresh, uid)) continue;
    fresh.push_back(user);
  }
  if (fresh.empty()) return;
  // Tells finishAction that additions must be sent. Removing the new users again does not reset
  // it.
  isAdd_ = true;
  if (isDel_) endDeleteMode();
  blackList_.insert(blackList_.end(), fresh.begin(), fresh.end());
  // compareWithOriginal clears both change flags when the list matches the original again; the
  // assignment then agrees with it, as the result is false in that case.
  bGotContacts_ = compareWithOriginal();
  sizePage();
  reloadGrid();
}

void FriendsBlackListViewController::removeUserAt(int index) {
  if (index < 0 || index >= static_cast<int>(blackList_.size())) return;
  // The user is recorded before the erase, while the index still refers to it. Removing, adding
  // back and removing again records the same user twice, which finishAction filters out.
  delBlackList_.push_back(blackList_[size_t(index)]);
  blackList_.erase(blackList_.begin() + index);
  bDelContacts_ = compareWithOriginal();
  // Delete mode hides the action tiles, so without this an emptied list would leave a grid with
  // nothing to tap.
  if (blackList_.empty()) endDeleteMode();
  sizePage();
  reloadGrid();
}

// Order does not count: with no repeats in either list, equal sizes and every uid found in the
// original mean the same set. From a and b, replacing b with c differs although the sizes match,
// and putting b back in place of c makes them equal again. The call also updates the change flags
// and the save button.
bool FriendsBlackListViewController::compareWithOriginal() {
  bool differs = blackList_.size() != originalBlackList_.size();
  for (const auto& user : blackList_) {
    if (differs) break;
    differs = !fblvc::listsUid(originalBlackList_, fblvc::uidOf(user));
  }
  if (!differs) bGotContacts_ = bDelContacts_ = false;
  setSaveEnabled(differs);
  return differs;
}

void FriendsBlackListViewController::setSaveEnabled(bool enabled) {
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(enabled);
  // Dragging the page away would drop the changes without asking.
  setDisablePan(enabled);
}

// ---- Page ----

void FriendsBlackListViewController::sizePage() {
  if (!mainScrollView) return;
  const int users = static_cast<int>(blackList_.size());
  // Counts the action tiles even in delete mode, unlike numberOfItems, so the page keeps its
  // height when that mode starts or ends.
  const int items = users == 0 ? 1 : users + 2;
  // Rounds up to whole rows: with four columns, three users make five items, and (5 + 3) / 4 gives
  // 2 rows.
  const int rows = (items + kColumns - 1) / kColumns;
  const double background = users == 0 ? kEmptyBackgroundHeight : rows * kRowHeight + kBackgroundExtra;
  setGridBgView->setFrame(ui::Rect(0, 0, kPageWidth, background));
  setGridview->setFrame(ui::Rect(0, 0, kPageWidth, rows * kRowHeight + kGridExtra));
  noticeLabel1->setCenter(ui::Point{kPageWidth / 2, background + kFirstNoteGap});
  noticeLabel2->setCenter(ui::Point{kPageWidth / 2, background + kSecondNoteGap});
  mainScrollView->setContentSize(ui::Size{kPageWidth, background + kPageExtra});
}

void FriendsBlackListViewController::reloadGrid() {
  if (setGridview) setGridview->reloadData();
}

// ---- Saving and leaving ----

void FriendsBlackListViewController::finishAction(ui::Control*) {
  if (isSend_) return;
  endDeleteMode();
  // Set before anything is sent and not reset afterwards, so a second tap on save during the delay
  // sends nothing.
  isSend_ = true;
  progressHud = utils::KRUIUtils::showProcessHud(kSavingText, view());
  // One net change per user: a user removed and added back is only added,
  // so a deletion cannot land after its addition.
  std::set<std::string> deleted;
  for (const auto& user : delBlackList_) {
    const std::string uid = fblvc::uidOf(user);
    // Skips users who are listed again and those already sent. If a was removed and added back
    // while b was removed twice, only one deletion goes out, for b.
    if (uid.empty() || fblvc::listsUid(blackList_, uid) || !deleted.insert(uid).second) continue;
    sendChange(user, false);
  }
  // Once anything was added, the whole list goes out as additions, loaded users included;
  // otherwise only the deletions are sent.
  if (isAdd_)
    for (const auto& user : blackList_) sendChange(user, true);
  std::weak_ptr<FriendsBlackListViewController> weak = sharedAs<FriendsBlackListViewController>();
  // Leaving follows the clock and not the replies, so some may still be on their way when the
  // screen closes.
  base::MainQueue::shared().after(kLeaveDelay, [weak] {
    if (auto self = weak.lock()) self->leave();
  });
}

// Sends one change under its own tag, so each reply finds the block holding its own uid and
// direction. A missing engine or an empty uid sends nothing.
void FriendsBlackListViewController::sendChange(const UserPtr& user, bool add) {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string uid = fblvc::uidOf(user);
  if (!engine || uid.empty()) return;
  const int32_t tag = engine->getConnectTag();
  const bool shield = shareType_ == kShield;
  // Held until the reply: the store follows it after the screen has gone.
  auto self = sharedAs<FriendsBlackListViewController>();
  engine->addOnAppServiceBlock(
      [self, uid, add, shield](int32_t, const std::optional<nlohmann::json>& reply,
                               const std::optional<base::Error>& error) {
        // The first reply hides the progress view and empties the member; later replies find null
        // and skip this.
        if (auto hud = std::exchange(self->progressHud, nullptr)) hud->hide(true);
        if (fblvc::failed(reply, error)) {
          utils::KRUIUtils::showAlertWithMsg(fblvc::errorText(reply));
          return;
        }
        // The store changes only after the service has accepted the change, so a refused one
        // leaves the local ids as they were.
        auto& store = KRSettingConfig::staticInstance();
        if (add) {
          if (shield) store.addCircleShieldID(uid);
          else store.addCircleBlockID(uid);
        } else {
          if (shield) store.delCircleShieldID(uid);
          else store.delCircleBlockID(uid);
        }
      },
      tag);
  base::Error error;
  const std::string type(listType());
  const bool sent = add ? engine->addFriendsBlacklistWithUid(uid, type, tag, &error)
                        : engine->delFriendsBlacklistWithUid(uid, type, tag, &error);
  if (!sent) PLX_LOG_WARN("circle list change for {} not sent: {}", uid, error.description);
}

void FriendsBlackListViewController::leave() {
  if (auto hud = std::exchange(progressHud, nullptr)) hud->hide(true);
  auto nav = navigationController();
  // Popping removes whatever is on top, so it is done only when that is this screen. If the user
  // has already gone back, nothing is popped.
  if (nav && !nav->viewControllers().empty() && nav->viewControllers().back().get() == this) {
    nav->popViewController(true);
    return;
  }
  // Without a navigation controller the screen may have been presented instead, in which case it
  // is dismissed.
  if (!nav && presentingViewController()) dismissViewController(true);
}

void FriendsBlackListViewController::backAction(ui::Control* sender) {
  if (!hasChanges()) return KRSuperViewController::backAction(sender);
  std::weak_ptr<FriendsBlackListViewController> weak = sharedAs<FriendsBlackListViewController>();
  KRAlertView::make("", std::string(kGiveUpQuestion), std::string(kCancel), nullptr, std::string(kConfirm),
                    [weak] {
                      // Calls the base class version directly, because this class's own backAction
                      // would find the same changes and ask again.
                      if (auto self = weak.lock()) self->KRSuperViewController::backAction(nullptr);
                    })
      ->show();
}

}  // namespace parlix
