#pragma once
// The choice shared by every page of one multi-photo picker: the chosen
// assets in the order of choosing and, for each, a picture prepared in the
// background while the user goes on choosing.
//
// Preparation runs one asset at a time on the state's own serial queue and
// stores its picture on the main queue. The chosen list and the prepared
// pictures share one lock: unchoosing takes it to drop both, preparation
// takes it to see whether its asset is still chosen, and storing takes it to
// store only for an asset still chosen, so a picture unchosen mid-preparation
// never stays behind. Releasing the state drops every queued preparation.
//
// Choosing, unchoosing and reading: main thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace parlix::base {
class Queue;
}

namespace parlix {

// One chosen asset with its prepared picture: handed over together, so a
// picture never travels with another asset's original.
struct HNPickedPhoto {
  sys::PhotoAsset asset;
  ui::ImagePtr image;
};

class HNAssetPickerState : public std::enable_shared_from_this<HNAssetPickerState> {
 public:
  enum State { kCreated = 0, kAlbumList = 1, kPictureGrid = 2, kFinished = 3, kCancelled = 4 };
  // Pictures proportionally taller than the screen are kept with at most
  // this shorter side.
  static constexpr int kTallPictureShortSide = 640;

  static std::shared_ptr<HNAssetPickerState> make();
  ~HNAssetPickerState();

  // Below 1: no limit.
  int maxSelectNum = 0;
  // 1 when the picker offers original-size pictures.
  int previewAssetType = 0;
  bool isResolutionImage = false;
  // One picture, taken as the system's picker takes it for its editing
  // step: a tap on a picture picks it and finishes; nothing else confirms.
  bool picksOneOnTap = false;
  int state = kCreated;

  void changeSelectionState(bool chosen, const sys::PhotoAsset& asset);
  bool isSelected(const sys::PhotoAsset& asset) const;
  size_t selectedCount() const;
  std::vector<sys::PhotoAsset> selectedAssets() const;
  // The prepared pictures of the chosen assets in order, skipping those not
  // ready yet.
  std::vector<ui::ImagePtr> selectedImages() const;
  // The same with their assets.
  std::vector<HNPickedPhoto> selectedPhotos() const;
  size_t preparedCount() const;

  // The picture handed over for a picture of `pixelSize` on a screen of
  // `screen` points at `screenScale`: the full-screen picture unless it is
  // proportionally taller than the screen; then the full resolution, its
  // shorter side brought down to kTallPictureShortSide. Null stays null.
  static ui::ImagePtr preparedImage(const ui::ImagePtr& full, ui::Size screen, double screenScale);
  // The picture fitted inside the screen's pixels, never enlarged.
  static ui::ImagePtr fullScreenImage(const ui::ImagePtr& full, ui::Size screen, double screenScale);

  // The pictures read for an album, kept so that opening it again reads
  // nothing; nothing for an album not read yet.
  void addAssets(std::vector<sys::PhotoAsset> assets, const sys::PhotoAssetsGroup& group);
  const std::vector<sys::PhotoAsset>* getAssets(const sys::PhotoAssetsGroup& group) const;

  // The asset's picture scaled to fill a square of `side` points; null when
  // the file is no picture.
  static ui::ImagePtr thumbnail(const sys::PhotoAsset& asset, double side);

  // Called on the preparation queue once the asset was found still chosen,
  // before its picture is read.
  void setPreparationHookForTesting(std::function<void(const sys::PhotoAsset&)> hook);

 private:
  HNAssetPickerState();
  void prepare(const sys::PhotoAsset& asset);
  void store(const sys::PhotoAsset& asset, ui::ImagePtr image);
  bool isSelectedLocked(const std::string& id) const;

  mutable std::mutex lock_;
  std::vector<sys::PhotoAsset> selected_;
  std::map<std::string, ui::ImagePtr> images_;
  std::vector<std::pair<sys::PhotoAssetsGroup, std::vector<sys::PhotoAsset>>> albums_;
  std::function<void(const sys::PhotoAsset&)> hook_;
  std::shared_ptr<base::Queue> queue_;
};

}  // namespace parlix
