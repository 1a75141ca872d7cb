/*
 * Works on an in-memory copy of the expression list, read once on load and changed only by
 * deletions, and compares its length with the loaded length to decide whether a save is due. The
 * nested Grid object passes the grid's questions and taps on to the editor. A tapped cell fixes
 * the picture address that the four share actions then use. Progress and result messages share one
 * HUD slot, and the tag given to a HUD decides what follows when it hides: nothing, the next
 * message, or closing the editor. Callbacks hold the editor weakly and do nothing to it once it is
 * gone.
 */
#include "chat/EditDIYEmojiVC.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "data/KRShareBySendMsgUtils.h"
#include "media/KRDiyEmojiList.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

// The frame has the same 91 by 80 size as kItemSize, which the editor gives the grid, so the two
// must change together.
EditDiyCell::EditDiyCell() : ui::GridViewCell("EditDiyCell") { setFrame({0, 0, 91, 80}); }

std::shared_ptr<EditDiyCell> EditDiyCell::make() {
  auto cell = std::make_shared<EditDiyCell>();
  // The picture spans 5 to 80 in both directions, so it touches the bottom edge of the 80-high
  // cell and leaves 11 free on the right.
  cell->emojiImageView = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 75, 75));
  cell->emojiImageView->layer().cornerRadius = 4;
  // Without clipping, the corner radius would not cut the corners of the picture itself.
  cell->emojiImageView->setClipsToBounds(true);
  cell->addSubview(cell->emojiImageView);
  return cell;
}

// The grid's data source and delegate, answering for the editor.
class EditDIYEmojiVC::Grid : public ui::GridViewDataSource, public ui::GridViewDelegate {
 public:
  // Weak because the editor owns this object through gridSource_; a strong pointer back would keep
  // both alive for good.
  std::weak_ptr<EditDIYEmojiVC> editor;
  int numberOfItemsInGridView(ui::GridView& grid) override {
    auto e = editor.lock();
    return e ? e->numberOfItemsInGridView(grid) : 0;
  }
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override {
    auto e = editor.lock();
    // The grid has to be given a cell even when the editor is gone, so it gets a blank one.
    return e ? e->gridViewCellForItemAtIndex(grid, index) : EditDiyCell::make();
  }
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override {
    if (auto e = editor.lock()) e->gridViewDidTapItemAtIndex(grid, index);
  }
  void gridViewProcessDeleteActionForItemAtIndex(ui::GridView& grid, int index) override {
    if (auto e = editor.lock()) e->gridViewProcessDeleteActionForItemAtIndex(grid, index);
  }
};

EditDIYEmojiVC::EditDIYEmojiVC() = default;
EditDIYEmojiVC::~EditDIYEmojiVC() = default;

void EditDIYEmojiVC::loadView() {
  auto root = ui::View::make(ui::Screen::mainScreen().bounds());
  root->setBackgroundColor(ui::Color::whiteColor());
  setView(root);
}

// Builds everything the editor needs up front. The list is read before the grid first asks for its
// items, and the share card is built here but stays out of the view tree until showShareViewWith
// adds it.
void EditDIYEmojiVC::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  // A list that cannot be read counts as an empty one.
  diyArray_ = KRDiyEmojiList::read().value_or(std::vector<std::string>{});
  // The baseline for "has anything changed". Comparing lengths is enough only because deletion is
  // the one edit; reordering or replacing entries would go unnoticed.
  firstDiyArrayCount_ = diyArray_.size();
  setRightTitle();

  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  // The grid starts 64 down and is 64 shorter, so it ends at the screen's bottom edge: a 568-high
  // screen gives it 504.
  grid_ = std::make_shared<ui::GridView>(ui::Rect(0, 64, screen.width(), screen.height() - 64));
  grid_->setItemSize(kItemSize);
  grid_->setItemSpacing(kItemSpacing);
  grid_->setRowSpacing(kItemSpacing);
  grid_->setItemInsets({8, 20, 8, 0});
  gridSource_ = std::make_shared<Grid>();
  gridSource_->editor = me();
  grid_->setDataSource(gridSource_);
  grid_->setDelegate(gridSource_);
  view()->addSubview(grid_);
  // Comes after the list is read and the data source is set, since both supply the cells.
  grid_->reloadData();

  // The card: a black backdrop over the screen, the card, its close button.
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  // The backdrop covers the whole screen and lies under the card, so a tap beside the card reaches
  // it and closes the card.
  shareBackImageView_ = ui::View::make(screen);
  shareBackImageView_->setBackgroundColor(ui::Color::hex(0x000000, 0.6));
  shareBackImageView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->exitShareView();
  }));
  shareView_ = ui::View::make(ui::Rect(50, 100, 220, 274));
  shareView_->setBackgroundColor(ui::Color::white(0.949));
  shareView_->layer().cornerRadius = 4;
  // Centred across the card: (220 - 130) / 2 = 45.
  shareViewEmojiImageView_ = std::make_shared<ui::ImageView>(ui::Rect(45, 20, 130, 130));
  shareView_->addSubview(shareViewEmojiImageView_);
  auto line = ui::View::make(ui::Rect(0, 168, 220, 1));
  line->setBackgroundColor(ui::Color::hex(0xB2B2B2));
  shareView_->addSubview(line);
  // Makes one share button that calls the given member function. The helper captures by reference
  // and is used only inside this method, while the tap action outlives it and so copies the weak
  // pointer and the method pointer. A strong pointer would form a cycle through shareView_.
  auto shareButton = [&](std::string_view title, ui::Rect frame, void (EditDIYEmojiVC::*action)()) {
    auto share = ui::Button::withType(ui::ButtonType::Custom);
    share->setFrame(frame);
    share->setTitle(std::string(title));
    share->setTitleColor(ui::Color::hex(0x06CD26));
    share->setFont(ui::Font::boldSystemFont(17));
    share->addAction([weak, action] { if (auto s = weak.lock()) ((*s).*action)(); }, ui::ControlEvent::TouchUpInside);
    shareView_->addSubview(share);
  };
  // Two rows of two under the line at 168. The rows start at 178 and 224 and are 44 high, so the
  // last ends at 268, inside the card's 274.
  shareButton(kFriendTitle, {10, 178, 100, 44}, &EditDIYEmojiVC::shareToChatFriend);
  shareButton(kGroupTitle, {110, 178, 100, 44}, &EditDIYEmojiVC::shareToChatGroup);
  shareButton(kRuZoduTitle, {10, 224, 100, 44}, &EditDIYEmojiVC::doShareDIYWithRZSceneSession);
  shareButton(kWeiboTitle, {110, 224, 100, 44}, &EditDIYEmojiVC::shareToWeibo);
  exitShareButton_ = ui::Button::withType(ui::ButtonType::Custom);
  // Its centre is (50, 105), close to the card's top left corner at (50, 100). It reaches outside
  // the card, so it is a sibling of the card and not a subview.
  exitShareButton_->setFrame({25, 80, 50, 50});
  exitShareButton_->setTitle("×");
  exitShareButton_->setTitleColor(ui::Color::whiteColor());
  exitShareButton_->setFont(ui::Font::boldSystemFont(30));
  exitShareButton_->addAction([weak] { if (auto s = weak.lock()) s->exitShareView(); }, ui::ControlEvent::TouchUpInside);
}

// Shows the title for the current value of editing_, so a caller changes the flag first. Once the
// button exists only its text is replaced, and the tap handler stays the one installed at
// creation.
void EditDIYEmojiVC::setRightTitle() {
  const std::string title(editing_ ? kDoneTitle : kEditTitle);
  if (titleNavBarRightBtn) {
    titleNavBarRightBtn->setTitle(title);
    return;
  }
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  setRightButtonWithTitle(title, [weak](ui::Control&) {
    if (auto s = weak.lock()) s->navgationRightButton();
  });
}

int EditDIYEmojiVC::numberOfItemsInGridView(ui::GridView&) { return static_cast<int>(diyArray_.size()); }

ui::GridViewCellPtr EditDIYEmojiVC::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  auto cell = std::dynamic_pointer_cast<EditDiyCell>(gridView.dequeueReusableCell("EditDiyCell"));
  if (!cell) cell = EditDiyCell::make();
  // A reused cell may still carry another item's picture. Clearing it matters most for an index
  // outside the list, where no new picture is set.
  cell->emojiImageView->setImage(nullptr);
  if (index >= 0 && index < static_cast<int>(diyArray_.size())) {
    KRImageLoader::shared().setImage(cell->emojiImageView, KRDiyEmojiList::pictureAddress(diyArray_[index]),
                                     ui::Image::named(kPlaceholder));
  }
  return cell;
}

void EditDIYEmojiVC::gridViewDidTapItemAtIndex(ui::GridView&, int index) { showShareViewWith(index); }

// Removes the entry from memory only; the file changes in setEditedDiyData. The list shrinks
// before the grid is told, so a count the grid asks for during the removal is already the new one.
void EditDIYEmojiVC::gridViewProcessDeleteActionForItemAtIndex(ui::GridView& gridView, int index) {
  if (index < 0 || index >= static_cast<int>(diyArray_.size())) return;
  diyArray_.erase(diyArray_.begin() + index);
  gridView.removeItemAtIndex(index, false);
}

void EditDIYEmojiVC::navgationRightButton() {
  // Taken before the flip, because only the step out of edit mode may save. Entering it never
  // does, even if the list already differs from the baseline.
  const bool wasEditing = editing_;
  editing_ = !editing_;
  grid_->setEditing(editing_);
  setRightTitle();
  if (wasEditing && diyArray_.size() != firstDiyArrayCount_) setEditedDiyData();
}

// Leaves at once when the length is unchanged. Otherwise the user decides: one answer closes the
// editor without writing, the other saves and lets the message chain in hudWasHidden close it.
// This also applies while edit mode is still on.
void EditDIYEmojiVC::backAction(ui::Control* sender) {
  if (diyArray_.size() == firstDiyArrayCount_) {
    KRSuperViewController::backAction(sender);
    return;
  }
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  auto alert = KRAlertView::make(
      "", std::string(kAskSave), std::string(kDontSave),
      [weak] {
        auto s = weak.lock();
        if (auto nav = s ? s->navigationController() : nullptr) nav->popViewController(true);
      },
      std::string(kSave), [weak] {
        if (auto s = weak.lock()) s->setEditedDiyData();
      });
  alert->show();
}

// Writes the list first and shows progress afterwards, so the file is already complete while the
// saving text is up. That HUD hides after 1 second, hudWasHidden then shows the success message
// for 2 seconds, and the end of that message closes the editor. A failed write shows its own
// message and posts no notification.
void EditDIYEmojiVC::setEditedDiyData() {
  // Only the list is written: other keys of the file are dropped.
  nlohmann::json object = nlohmann::json::object();
  object[std::string(KRDiyEmojiList::kListKey)] = diyArray_;
  if (!KRDiyEmojiList::writeObject(object)) {
    showToastMsg(kSaveFailed);
    return;
  }
  setLoadingView(kSaving, kSavingTag);
  hud_->hide(true, kSavingSeconds);
  // Posted after the write, so that an observer that reads the file again finds the new list.
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
}

// ---- Messages ---------------------------------------------------------------------------------

void EditDIYEmojiVC::setLoadingView(std::string_view text, int tag) {
  // Placed over the navigation controller's view when there is one, so that the HUD covers more
  // than the editor's own view. It has no time limit: the caller must hide it.
  auto nav = navigationController();
  if (hud_) hud_->removeFromSuperview();
  hud_ = ui::ProgressHUD::showHUDAddedTo(nav ? nav->view() : view(), true);
  hud_->setLabelText(std::string(text));
  hud_->setTag(tag);
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  // The block is stored in the HUD itself, so it must not hold that HUD strongly.
  std::weak_ptr<ui::ProgressHUD> shown = hud_;
  hud_->completionBlock = [weak, shown, tag] {
    if (auto s = weak.lock()) s->hudWasHidden(shown.lock(), tag);
  };
}

// Shows a text for 2 seconds. Its block reports tag 0, which hudWasHidden answers by closing the
// editor, so this is only for messages that end the visit; tips that leave the editor open go
// through showCommonTip.
void EditDIYEmojiVC::showToastMsg(std::string_view text) {
  if (hud_) hud_->removeFromSuperview();
  hud_ = ui::ProgressHUD::showHUDAddedTo(view(), false);
  hud_->setMode(ui::ProgressHUDMode::Text);
  hud_->setLabelText(std::string(text));
  hud_->removeFromSuperviewOnHide = true;
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  std::weak_ptr<ui::ProgressHUD> shown = hud_;
  hud_->completionBlock = [weak, shown] {
    if (auto s = weak.lock()) s->hudWasHidden(shown.lock(), 0);
  };
  hud_->hide(true, kMessageSeconds);
}

// The one place that decides what follows a HUD. A sharing HUD leaves the editor open, a saving
// HUD leads to the success message, and other tags close the editor.
void EditDIYEmojiVC::hudWasHidden(const std::shared_ptr<ui::ProgressHUD>& hidden, int tag) {
  // A later HUD may already have taken this one's place.
  if (hidden) hidden->removeFromSuperview();
  // Cleared before the success message below, which stores a new HUD in the same field. A HUD that
  // has already been replaced leaves its successor alone.
  if (hud_ == hidden) hud_.reset();
  if (tag == kSharingTag) return;
  if (tag == kSavingTag) {
    showToastMsg(kSaved);
    return;
  }
  // Every message ends the editor.
  if (auto nav = navigationController()) nav->popViewController(true);
}

// ---- Share card -------------------------------------------------------------------------------

void EditDIYEmojiVC::showShareViewWith(int index) {
  if (index < 0 || index >= static_cast<int>(diyArray_.size())) return;
  // Kept for the share actions, which all read this field, so a card has to be opened before one
  // of them runs.
  shareURLString_ = KRDiyEmojiList::pictureAddress(diyArray_[index]);
  KRImageLoader::shared().setImage(shareViewEmojiImageView_, shareURLString_, ui::Image::named(kPlaceholder));
  // The order sets the layers: the backdrop lowest, then the card, then the close button, which
  // overlaps the card's corner.
  view()->addSubview(shareBackImageView_);
  view()->addSubview(shareView_);
  view()->addSubview(exitShareButton_);
}

void EditDIYEmojiVC::exitShareView() {
  shareBackImageView_->removeFromSuperview();
  shareView_->removeFromSuperview();
  exitShareButton_->removeFromSuperview();
}

void EditDIYEmojiVC::shareToChatFriend() { showRootSelectorWithType(KRRootSelectorViewController::kSelectTypeFriend); }

void EditDIYEmojiVC::shareToChatGroup() { showRootSelectorWithType(KRRootSelectorViewController::kSelectTypeGroup); }

void EditDIYEmojiVC::showRootSelectorWithType(int type) {
  auto nav = navigationController();
  if (!nav) return;
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  chooser->setSelectType(type);
  // The choice comes back through rootSelector below.
  chooser->setDelegate(std::static_pointer_cast<KRRootSelectorDelegate>(me()));
  nav->presentViewController(chooser, true);
}

// Handles the chooser's answer. An empty selection means it was cancelled, which dismisses the
// chooser but leaves the share card up. Otherwise the conversation and the message are both
// prepared before the user is asked to confirm, so there is nothing to confirm when either is
// missing.
void EditDIYEmojiVC::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                  const KRRootSelection& selectedObject) {
  std::weak_ptr<ui::ViewController> presenter = navigationController();
  if (std::holds_alternative<std::monostate>(selectedObject)) {
    if (auto nav = presenter.lock()) nav->dismissViewController(true);
    return;
  }
  std::shared_ptr<KRGroupInfo> group;
  auto conversation = KRRootSelectorViewController::conversationForSelection(selectedObject, &group);
  // A refused choice keeps the chooser open for another one.
  if (!conversation) {
    utils::KRUIUtils::showCommonTip(kNoConversationTip, selector->view());
    return;
  }
  auto item = KRAssemableMsgUtils::assembleDIYEmojiMsgItem(shareURLString_);
  if (!item) {
    utils::KRUIUtils::showCommonTip(kBadUrlTip, selector->view());
    return;
  }
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  std::weak_ptr<KRRootSelectorViewController> weakSelector = selector;
  // The block is handed to the chooser, so it refers to it weakly. It also keeps its own weak link
  // to the navigation controller, so the chooser can be dismissed even if the editor is gone.
  selector->showComfirmShareAlert(conversation, [weak, weakSelector, presenter, conversation, item](bool confirmed) {
    if (!confirmed) return;
    // A returned text is a refusal: it is shown on the chooser, which stays open. The callback is
    // the other way out and closes both the card and the chooser.
    const auto failure = KRShareBySendMsgUtils::shareBySendMsg(conversation, item, [weak, presenter] {
      if (auto s = weak.lock()) s->exitShareView();
      if (auto nav = presenter.lock()) nav->dismissViewController(true);
    });
    if (!failure) return;
    if (auto chooser = weakSelector.lock()) {
      utils::KRUIUtils::showCommonTip(*failure, chooser->view());
    }
  });
}

// Downloads the picture again from its address, then decodes and sends it on the main queue. A
// failed download or an undecodable picture ends in a message that closes the editor; otherwise
// the editor stays.
void EditDIYEmojiVC::doShareDIYWithRZSceneSession() {
  setLoadingView("", kSharingTag);
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  net::HttpRequest request;
  request.url = shareURLString_;
  net::HttpClient::shared().send(std::move(request), base::globalQueuePtr(),
                                 [weak](net::HttpResponse response, std::optional<base::Error> error) {
    base::Data data;
    // An error or a status other than 200 leaves the data empty, which the main-queue part treats
    // as failure.
    if (!error && response.statusCode == 200) data = std::move(response.body);
    base::mainQueue().async([weak, data = std::move(data)] {
      // Locked only here, on the main queue, so that the background thread never holds the last
      // reference to the editor.
      auto s = weak.lock();
      if (!s) return;
      auto picture = data.empty() ? nullptr : ui::Image::fromData(data);
      if (!picture || !picture->hasPixels()) {
        if (s->hud_) s->hud_->hide(true);
        s->showToastMsg(kShareFailed);
        return;
      }
      // A thumbnail of half the width and height.
      const ui::Size size = picture->size();
      // A 90 by 90 picture gives a 45 by 45 thumbnail.
      auto thumb = picture->scaledToSize({size.width / 2, size.height / 2}, ui::ImageScaleMode::AspectFill);
      // Starts as empty binary data, so the field keeps its type when no thumbnail can be made.
      nlohmann::json thumbnail = nlohmann::json::binary({});
      if (thumb) {
        auto png = thumb->pngData();
        thumbnail = nlohmann::json::binary(std::vector<uint8_t>(png.begin(), png.end()));
      }
      // The expression goes out as the bytes that were downloaded; only the thumbnail is encoded
      // anew, as PNG.
      const bool sent = social::RuZoduSDK::shared().sendReq(
          {{"bText", false},
           {"scene", 0},
           {"message", {{"thumbData", thumbnail},
                        {"mediaObject", {{"type", "emoticon"},
                                         {"emoticonData", nlohmann::json::binary(std::vector<uint8_t>(data.begin(), data.end()))}}}}}});
      if (!sent) PLX_LOG_WARN("RuZodu share not sent: the app is not registered");
      if (s->hud_) s->hud_->hide(true);
    });
  });
}

void EditDIYEmojiVC::shareToWeibo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = engine ? engine->userInfo() : nullptr;
  // A missing engine, a missing user, and an unset or empty id all count as not linked and lead to
  // the binding screen.
  if (user && user->wbUid && !user->wbUid->empty()) {
    shareWeiBoReqeust();
    return;
  }
  if (auto nav = navigationController()) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb), true);
}

void EditDIYEmojiVC::shareWeiBoReqeust() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Checked before the HUD appears, since without an engine nothing would come to hide it.
  if (!engine) return;
  setLoadingView("", kSharingTag);
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<EditDIYEmojiVC> weak = me();
  // Registered under the request's tag before the request is made, so that a quick reply finds its
  // block.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        if (s->hud_) s->hud_->hide(true);
        // A reply without an error text counts as shared. Either way the text is a tip, so the
        // editor stays open.
        const auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
        utils::KRUIUtils::showCommonTip(errorText ? *errorText : std::string(kWeiboShared), s->view());
      },
      tag);
  base::Error error;
  if (!engine->diyEmojiShareWithPic_url(shareURLString_, tag, &error)) {
    PLX_LOG_WARN("Weibo share not sent: {}", error.description);
  }
}

}  // namespace parlix
