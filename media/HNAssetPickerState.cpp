/*
 * Keeps the assets chosen in a picker and turns their originals into pictures fitted to the
 * screen. Choosing appends to the list and queues a job that decodes and scales off the main
 * thread, then hops to the main queue to store the result. The job looks at the list again at both
 * ends, because the asset may have been unchosen meanwhile. The album lists are touched without
 * the lock, so they rely on being used from one thread.
 */
#include "media/HNAssetPickerState.h"

#include <algorithm>
#include <cmath>

#include "Engine/Common/KRCommonUtils.h"
#include "Utils/Common/KRUIUtils.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Screen.h"

namespace parlix {

std::shared_ptr<HNAssetPickerState> HNAssetPickerState::make() {
  // The constructor is private, which std::make_shared cannot reach. Shared ownership from the
  // start is what lets weak_from_this work.
  return std::shared_ptr<HNAssetPickerState>(new HNAssetPickerState());
}

HNAssetPickerState::HNAssetPickerState() : queue_(base::SerialQueue::make("HNAssetPickerState")) {}

HNAssetPickerState::~HNAssetPickerState() = default;

void HNAssetPickerState::setPreparationHookForTesting(std::function<void(const sys::PhotoAsset&)> hook) {
  std::lock_guard guard(lock_);
  hook_ = std::move(hook);
}

// The caller must hold lock_ already; std::mutex is not recursive, so it must not be taken again
// here.
bool HNAssetPickerState::isSelectedLocked(const std::string& id) const {
  return std::any_of(selected_.begin(), selected_.end(), [&](const auto& a) { return a.identifier == id; });
}

void HNAssetPickerState::changeSelectionState(bool chosen, const sys::PhotoAsset& asset) {
  {
    std::lock_guard guard(lock_);
    if (chosen) {
      // A repeated choice ends here, so an identifier is listed once and no second preparation is
      // queued.
      if (isSelectedLocked(asset.identifier)) return;
      selected_.push_back(asset);
    } else {
      images_.erase(asset.identifier);
      std::erase_if(selected_, [&](const auto& a) { return a.identifier == asset.identifier; });
      return;
    }
  }
  // A weak pointer keeps a waiting job from prolonging the state's life.
  std::weak_ptr<HNAssetPickerState> weak = weak_from_this();
  queue_->async([weak, asset] {
    if (auto self = weak.lock()) self->prepare(asset);
  });
}

void HNAssetPickerState::prepare(const sys::PhotoAsset& asset) {
  std::function<void(const sys::PhotoAsset&)> hook;
  {
    std::lock_guard guard(lock_);
    if (!isSelectedLocked(asset.identifier)) return;
    // Copied out so that the hook runs without the lock and may itself call into the state.
    hook = hook_;
  }
  if (hook) hook(asset);
  auto bytes = KRCommonUtils::getOriginalImageDataFromAsset(asset);
  auto full = bytes ? ui::Image::fromData(*bytes) : nullptr;
  const auto& screen = ui::Screen::mainScreen();
  auto image = preparedImage(full, screen.bounds().size, screen.scale());
  // A picture that cannot be prepared counts as prepared, as an empty one.
  if (!image) image = ui::Image::placeholder("");
  std::weak_ptr<HNAssetPickerState> weak = weak_from_this();
  base::mainQueue().async([weak, asset, image] {
    if (auto self = weak.lock()) self->store(asset, image);
  });
}

void HNAssetPickerState::store(const sys::PhotoAsset& asset, ui::ImagePtr image) {
  std::lock_guard guard(lock_);
  if (isSelectedLocked(asset.identifier)) images_[asset.identifier] = std::move(image);
}

ui::ImagePtr HNAssetPickerState::fullScreenImage(const ui::ImagePtr& full, ui::Size screen, double screenScale) {
  if (!full || !full->hasPixels()) return nullptr;
  const double w = full->pixelWidth(), h = full->pixelHeight();
  const double maxW = screen.width * screenScale, maxH = screen.height * screenScale;
  // The tighter side decides: 3000x4000 on 750x1334 screen pixels gives min(1, 0.25, 0.3335) =
  // 0.25, so 750x1000.
  const double factor = std::min({1.0, maxW / w, maxH / h});
  if (factor >= 1.0) return full;
  return utils::KRUIUtils::scaleImage(full, {std::round(w * factor), std::round(h * factor)});
}

ui::ImagePtr HNAssetPickerState::preparedImage(const ui::ImagePtr& full, ui::Size screen, double screenScale) {
  if (!full || !full->hasPixels() || screen.width <= 0 || screen.height <= 0) return nullptr;
  const double w = full->pixelWidth(), h = full->pixelHeight();
  // On a 375x667 screen at scale 2, a 1000x5000 picture has ratio 5 against 1.78 and becomes
  // 640x3200. Fitted to the screen it would be only 267 pixels wide.
  if (h / w <= screen.height / screen.width) return fullScreenImage(full, screen, screenScale);
  const double shortSide = std::min(w, h);
  if (shortSide <= kTallPictureShortSide) return full;
  const double factor = kTallPictureShortSide / shortSide;
  return utils::KRUIUtils::scaleImage(full, {std::round(w * factor), std::round(h * factor)});
}

bool HNAssetPickerState::isSelected(const sys::PhotoAsset& asset) const {
  std::lock_guard guard(lock_);
  return isSelectedLocked(asset.identifier);
}

size_t HNAssetPickerState::selectedCount() const {
  std::lock_guard guard(lock_);
  return selected_.size();
}

std::vector<sys::PhotoAsset> HNAssetPickerState::selectedAssets() const {
  std::lock_guard guard(lock_);
  return selected_;
}

std::vector<HNPickedPhoto> HNAssetPickerState::selectedPhotos() const {
  std::lock_guard guard(lock_);
  std::vector<HNPickedPhoto> out;
  for (const auto& asset : selected_) {
    auto it = images_.find(asset.identifier);
    if (it != images_.end()) out.push_back({asset, it->second});
  }
  return out;
}

std::vector<ui::ImagePtr> HNAssetPickerState::selectedImages() const {
  std::vector<ui::ImagePtr> out;
  for (auto& photo : selectedPhotos()) out.push_back(std::move(photo.image));
  return out;
}

size_t HNAssetPickerState::preparedCount() const {
  std::lock_guard guard(lock_);
  // Stays below selectedCount() while chosen assets still wait for their pictures.
  return images_.size();
}

void HNAssetPickerState::addAssets(std::vector<sys::PhotoAsset> assets, const sys::PhotoAssetsGroup& group) {
  for (auto& album : albums_) {
    if (album.first == group) {
      album.second = std::move(assets);
      return;
    }
  }
  albums_.emplace_back(group, std::move(assets));
}

// The pointer leads into albums_, and a later addAssets may replace or move what it points to, so
// copy the list before then. An album read and found empty gives a pointer to an empty list, not
// null.
const std::vector<sys::PhotoAsset>* HNAssetPickerState::getAssets(const sys::PhotoAssetsGroup& group) const {
  for (const auto& album : albums_)
    if (album.first == group) return &album.second;
  return nullptr;
}

// Reads and decodes the whole original on the calling thread and keeps nothing, so callers that
// draw repeatedly should cache the result.
ui::ImagePtr HNAssetPickerState::thumbnail(const sys::PhotoAsset& asset, double side) {
  auto bytes = sys::PhotoLibrary::shared().originalData(asset);
  auto image = bytes ? ui::Image::fromData(*bytes) : nullptr;
  return image ? image->scaledToSize({side, side}, ui::ImageScaleMode::AspectFill) : nullptr;
}

}  // namespace parlix
