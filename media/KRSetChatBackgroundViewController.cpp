/*
 * Fills a grid with the plain background and the service's backgrounds, and turns a tap into a
 * stored choice for one conversation or for all chats. The cached list is shown first, then
 * replaced by the fetched one if their counts differ. Choices and downloads live in the shared
 * `KRChatBackgroundManager`; cells read their marks from it at each reload, and it reports
 * progress back through the delegate methods. Grid index 0 is the plain background, so entry i of
 * `bgArray_` sits at grid index i + 1. Own pictures take another path, from a picker to the
 * preview screen, which stores them.
 */
#include "media/KRSetChatBackgroundViewController.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/KRHorizonLoadingProgressBar.h"
#include "media/HNAssetPickerController.h"
#include "media/KRImagePickerController.h"
#include "media/KRPreviewChatBackgroundViewController.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/Json.h"
#include "platform/base/Dispatch.h"
#include "platform/av/CaptureDevice.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace kr_set_chat_background_view_controller {

// The default for `fetchList`. The tag ties the reply to this request, and the block is registered
// under it before the request goes out, so that the answer finds its receiver.
void fetchFromEngine(KRSetChatBackgroundViewController::ListReply reply) {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  engine.addOnAppServiceBlock(
      [reply](int32_t, const std::optional<nlohmann::json>& dic, const std::optional<base::Error>& error) {
        // An error leaves the cached list without a message.
        if (error || KorvaleEngine::getErrorMsgWithReponseDic(dic)) return reply(std::nullopt);
        reply(dic);
      },
      tag);
  engine.getChatBackgroundListByTag(tag);
}

}  // namespace kr_set_chat_background_view_controller

KRSetChatBackgroundGridCell::KRSetChatBackgroundGridCell() : ui::GridViewCell("KRSetChatBackgroundGridCell") {
  setFrame({0, 0, KRSetChatBackgroundViewController::kItemWidth, KRSetChatBackgroundViewController::kItemHeight});
}

std::shared_ptr<KRSetChatBackgroundGridCell> KRSetChatBackgroundGridCell::make() {
  auto cell = std::make_shared<KRSetChatBackgroundGridCell>();
  cell->loadContent();
  return cell;
}

// Lays out a 92 x 93 cell around an 84 square thumbnail. The download strip covers its bottom 16
// points (72 + 16 = 88, the thumbnail's lower edge), with the icon centred in it at (84 - 16) / 2
// = 34. The check mark is added last so that it lies over the picture.
void KRSetChatBackgroundGridCell::loadContent() {
  previewImageView = std::make_shared<ui::ImageView>(ui::Rect(4, 4, 84, 84));
  addSubview(previewImageView);
  downloadView = std::make_shared<ui::View>(ui::Rect(4, 72, 84, 16));
  downloadView->setBackgroundColor(ui::Color::hex(0x000000).withAlpha(0.5));
  downalodImageView = std::make_shared<ui::ImageView>(ui::Rect(34, 0, 16, 16));
  downalodImageView->setImage(ui::Image::named("s_n_chatbg_download"));
  downloadView->addSubview(downalodImageView);
  addSubview(downloadView);
  selectedImageView = std::make_shared<ui::ImageView>(ui::Rect(64, 8, 20, 20));
  selectedImageView->setImage(ui::Image::named("s_n_chatbg_selected"));
  addSubview(selectedImageView);
}

void KRSetChatBackgroundGridCell::initProgressBar() {
  // The bar takes the place of the download strip, so the strip must exist before this runs.
  progressView = KRHorizonLoadingProgressBar::make(downloadView->frame());
  // Lets taps on the bar go to the cell beneath it.
  progressView->setUserInteractionEnabled(false);
  if (auto image = ui::Image::named("s_n_chatbg_download_progress_hover"))
    progressView->setProgressImage(image->stretchableImage(6, 0));
  if (auto image = ui::Image::named("s_n_chatbg_download_bg@2x")) progressView->setTrackImage(image->stretchableImage(6, 0));
  progressView->setBackgroundColor(ui::Color::clear());
  addSubview(progressView);
}

void KRSetChatBackgroundGridCell::setProgress(float progress) {
  if (progress < 0 || progress > 1) return;
  // The bar is built on the first report and again after `hideProgressBar` dropped it, so callers
  // need no set-up call.
  if (!progressView || !progressView->superview()) initProgressBar();
  progressView->setProgress(progress);
  if (progress >= 1) hideProgressBar();
}

// Dropping the pointer as well as the view makes the next `setProgress` start with a fresh bar.
// Calling it without a bar does nothing, which cell reuse relies on.
void KRSetChatBackgroundGridCell::hideProgressBar() {
  if (progressView && progressView->superview()) {
    progressView->removeFromSuperview();
    progressView.reset();
  }
}

void KRSetChatBackgroundViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
  root->setBackgroundColor(ui::Color::hex(0xF2F2F2));
  // Builds one of the two picture source buttons. They span 11 to 156 and 164 to 309, which leaves
  // 11 points at each side of the 320 wide root and 8 between them.
  auto source = [&](double x, std::string_view title) {
    auto button = std::make_shared<ui::Button>(ui::Rect(x, 74, 145, 44));
    button->setTitle(std::string(title));
    button->setTitleColor(ui::Color::hex(0x222222));
    button->setBackgroundColor(ui::Color::hex(0xFFFFFF));
    root->addSubview(button);
    return button;
  };
  selectButton = source(11, kLibraryTitle);
  takePictureButton = source(164, kTakePictureTitle);
  // Starts 10 points below the buttons and fills the rest: 128 + 352 = 480.
  previewGridView = std::make_shared<ui::GridView>(ui::Rect(0, 128, 320, 352));
  previewGridView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  root->addSubview(previewGridView);
  setView(root);
}

void KRSetChatBackgroundViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto& store = KRChatBackgroundManager::shareInstance();
  auto self = sharedAs<KRSetChatBackgroundViewController>();
  store.setDelegate(std::static_pointer_cast<KRChatBGDownloadDelegate>(self));
  // Shows the cached list without waiting for the service. If nothing usable is cached, `bgArray_`
  // stays an empty array and the grid holds only the plain background.
  if (auto cached = store.getLocalChatBackgroundArray(); cached.is_array()) bgArray_ = cached;
  // The buttons belong to this screen, so actions holding it strongly would form a cycle and keep
  // it alive.
  std::weak_ptr<KRSetChatBackgroundViewController> weak = self;
  selectButton->addAction([weak] {
    if (auto s = weak.lock()) s->selectPictureFromLibrary();
  }, ui::ControlEvent::TouchUpInside);
  takePictureButton->addAction([weak] {
    if (auto s = weak.lock()) s->takePicture();
  }, ui::ControlEvent::TouchUpInside);
  previewGridView->setLayout(ui::GridViewLayout::Vertical);
  previewGridView->setItemSize({kItemWidth, kItemHeight});
  previewGridView->setItemInsets({0, 11, 11, 0});
  previewGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  previewGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  // A replacement for `fetchList` has to be set before the view loads; later it is not asked.
  if (!fetchList) fetchList = kr_set_chat_background_view_controller::fetchFromEngine;
  fetchList([weak](std::optional<nlohmann::json> reply) {
      if (auto s = weak.lock()) s->didReceiveList(reply);
    });
}

void KRSetChatBackgroundViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // The preview may have stored another choice while it covered this screen, and the check marks
  // are only worked out when cells are built.
  previewGridView->reloadData();
}

void KRSetChatBackgroundViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(bUnion_ ? kUnionTitle : kTitle));
}

void KRSetChatBackgroundViewController::didReceiveList(const std::optional<nlohmann::json>& reply) {
  if (!reply || !reply->is_object()) return;
  auto it = reply->find("result");
  // The count is compared with the list on screen: with 2 items shown, a reply of 2 different ones
  // changes nothing, and a reply of 3 is saved and shown.
  if (it == reply->end() || !it->is_array() || it->size() == bgArray_.size()) return;
  KRChatBackgroundManager::shareInstance().saveServerChatBackgroundInfo(*it);
  // The store keeps only items whose addresses stay on the image host.
  auto usable = KRChatBackgroundManager::shareInstance().getLocalChatBackgroundArray();
  // `bgArray_` must remain an array, since the item count and the index lookups are taken from it
  // without a further check.
  bgArray_ = usable.is_array() ? usable : nlohmann::json::array();
  previewGridView->reloadData();
}

int KRSetChatBackgroundViewController::numberOfItemsInGridView(ui::GridView&) {
  return static_cast<int>(bgArray_.size()) + 1;
}

ui::GridViewCellPtr KRSetChatBackgroundViewController::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  auto cell = std::dynamic_pointer_cast<KRSetChatBackgroundGridCell>(grid.dequeueReusableCell("KRSetChatBackgroundGridCell"));
  if (!cell) cell = KRSetChatBackgroundGridCell::make();
  // A reused cell still carries the last item's check, picture and bar. The pending thumbnail load
  // is cancelled too, or it could end up on the item shown now.
  cell->selectedImageView->setHidden(true);
  KRImageLoader::shared().cancel(*cell->previewImageView);
  cell->previewImageView->setImage(nullptr);
  cell->hideProgressBar();
  auto& store = KRChatBackgroundManager::shareInstance();
  auto setting = store.getChatBackgroundSettingByPeerID(setChatPeerID_);
  // A setting that is not an object, or has no id, counts as 0, and 0 puts the check on the plain
  // background.
  const int64_t current = setting.is_object() ? base::json::int64ForKey(setting, "id", 0) : 0;
  if (index == 0) {
    cell->selectedImageView->setHidden(current != 0);
    cell->downloadView->setHidden(true);
    cell->previewImageView->setImage(ui::Image::named("s_n_chatbg_default_small_bg"));
    return cell;
  }
  const auto& item = bgArray_.at(index - 1);
  if (!item.is_object()) return cell;
  const std::string origin = base::json::stringForKey(item, "origin");
  const bool downloaded = store.isOriginImageDownloaded(origin);
  const bool downloading = store.isOriginImageDownloading(origin);
  // The strip offers a download, so it goes away once the picture is there and also while it is on
  // its way.
  cell->downloadView->setHidden(downloaded || downloading);
  cell->downalodImageView->setHidden(downloading);
  // A background chosen but still downloading gets no check yet. The fallback id -2 keeps an item
  // without an id from matching the 0 of the plain choice.
  cell->selectedImageView->setHidden(!(downloaded && base::json::int64ForKey(item, "id", -2) == current));
  KRImageLoader::shared().setImage(cell->previewImageView,
                                   MediaAccountEnvironment::current().baseUrl() + base::json::stringForKey(item, "small"),
                                   ui::Image::named("s_n_feed_img_small"));
  return cell;
}

void KRSetChatBackgroundViewController::gridViewDidTapItemAtIndex(ui::GridView& grid, int index) {
  auto& store = KRChatBackgroundManager::shareInstance();
  if (index == 0) {
    // An empty optional stores the plain background as a choice of its own, so a conversation can
    // be plain while all chats have a picture.
    store.setChatBackgroundWithPeerID(setChatPeerID_, std::optional<nlohmann::json>());
    grid.reloadData();
    backToPreviewViewcontroller();
    return;
  }
  if (index - 1 >= static_cast<int>(bgArray_.size())) return;
  // A copy, so the item stays valid through the calls below even if `bgArray_` is replaced.
  const nlohmann::json item = bgArray_.at(index - 1);
  // Read once before the download starts: the same answer decides whether to download and whether
  // to go back now.
  const bool downloaded = store.isOriginImageDownloaded(base::json::stringForKey(item, "origin"));
  if (!downloaded) store.downLoadChatBackground(item);
  // Stored without waiting for the download, so the choice holds even if the user leaves the
  // screen meanwhile.
  store.setChatBackgroundWithPeerID(setChatPeerID_, std::optional<nlohmann::json>(item));
  grid.reloadData();
  // Otherwise the end of the download goes back.
  if (downloaded) backToPreviewViewcontroller();
}

// Returns the position in `bgArray_`, one less than the grid index, or -1 when the id is not
// listed, for example after the list was replaced during a download. With equal ids the first one
// wins.
int KRSetChatBackgroundViewController::indexOfItem(int64_t id) const {
  for (size_t i = 0; i < bgArray_.size(); ++i)
    if (bgArray_[i].is_object() && base::json::int64ForKey(bgArray_[i], "id", -2) == id) return static_cast<int>(i);
  return -1;
}

void KRSetChatBackgroundViewController::onFileReceive(int64_t itemId, float progress) {
  // Stricter than the cell, which accepts 0: a report of 0 would put up an empty bar. A report of
  // 1 passes and takes the bar away.
  if (progress <= 0 || progress > 1) return;
  const int i = indexOfItem(itemId);
  if (i < 0) return;
  if (auto cell = std::dynamic_pointer_cast<KRSetChatBackgroundGridCell>(previewGridView->cellForItemAtIndex(i + 1)))
    cell->setProgress(progress);
}

void KRSetChatBackgroundViewController::onFileReceivedComplete(const nlohmann::json& item) {
  const int i = indexOfItem(base::json::int64ForKey(item, "id", -2));
  if (i < 0) return;
  auto cell = std::dynamic_pointer_cast<KRSetChatBackgroundGridCell>(previewGridView->cellForItemAtIndex(i + 1));
  if (!cell) return;
  // Removes the bar first; the reload then works out the strip and the check mark anew from the
  // store.
  cell->setProgress(1);
  previewGridView->reloadItemAtIndex(i + 1, true);
  std::weak_ptr<KRSetChatBackgroundViewController> weak = sharedAs<KRSetChatBackgroundViewController>();
  // The screen may be closed within this second, so the task holds it weakly and then does
  // nothing.
  base::mainQueue().after(kBackDelay, [weak] {
    if (auto s = weak.lock()) s->backToPreviewViewcontroller();
  });
}

void KRSetChatBackgroundViewController::selectPictureFromLibrary() {
  auto picker = std::make_shared<HNAssetPickerController>();
  picker->setMaxSelectNum(1);
  std::weak_ptr<KRSetChatBackgroundViewController> weak = sharedAs<KRSetChatBackgroundViewController>();
  picker->onFinish = [weak](const std::vector<HNPickedPhoto>& photos, bool) {
    auto s = weak.lock();
    if (!s) return;
    ui::ImagePtr image = photos.empty() ? nullptr : photos.front().image;
    // The preview is pushed from the completion, once the picker is gone, and the dismissal is not
    // animated so that the two transitions don't overlap. Finishing without a photo just closes
    // the picker.
    s->dismissViewController(false, [weak, image] {
      if (auto s = weak.lock(); s && image) s->previewImage(image);
    });
  };
  picker->onCancel = [weak] {
    if (auto s = weak.lock()) s->dismissViewController(true);
  };
  presentViewController(picker, true);
}

void KRSetChatBackgroundViewController::takePicture() {
  // Asks for video devices only, so a device with just a microphone gets the notice and no picker
  // is created.
  if (av::CaptureDevice::devicesWithMediaType(av::CaptureMediaType::Video).empty()) {
    utils::KRUIUtils::showCommonTip(kNoCameraText, view(), kNoCameraTipSeconds);
    return;
  }
  auto picker = std::make_shared<KRImagePickerController>();
  std::weak_ptr<KRSetChatBackgroundViewController> weak = sharedAs<KRSetChatBackgroundViewController>();
  picker->onFinish = [weak](const ui::ImagePtr& photo) {
    auto s = weak.lock();
    if (!s) return;
    s->dismissViewController(false, [weak, photo] {
      auto s = weak.lock();
      if (!s || !photo) return;
      s->previewImage(photo);
      // Saving comes after the push, so the shot reaches the preview whatever the album does with
      // it.
      KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, photo->jpegData(1.0));
    });
  };
  picker->onCancel = [weak] {
    if (auto s = weak.lock()) s->dismissViewController(true);
  };
  // Presented from the navigation controller, the camera covers the whole stack, bars included;
  // without one this screen presents it.
  if (auto navigation = navigationController())
    navigation->presentViewController(picker, true);
  else
    presentViewController(picker, true);
}

void KRSetChatBackgroundViewController::previewImage(const ui::ImagePtr& image) {
  auto preview = std::make_shared<KRPreviewChatBackgroundViewController>();
  preview->setPreviewImage(image);
  // Hands on the same conversation, so that an own picture is stored for the chat the chooser was
  // opened for.
  preview->setSetChatPeerid(setChatPeerID_);
  if (auto navigation = navigationController()) navigation->pushViewController(preview, true);
}

void KRSetChatBackgroundViewController::backToPreviewViewcontroller() {
  auto navigation = navigationController();
  // After the delayed return the screen may already have left its stack.
  if (!navigation) return;
  // Opened from the settings there is no chat below: stay.
  if (auto target = chatBackgroundReturnScreen(*navigation)) navigation->popToViewController(target, true);
}

}  // namespace parlix
