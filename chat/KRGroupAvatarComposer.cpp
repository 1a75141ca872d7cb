/*
 * Runs a pass in two stages. Cached pictures are taken while the members are walked, and the rest
 * arrive one by one as loader replies; whichever stage accounts for the last member triggers the
 * merge. The counts and lists are touched on the main thread only, while merging and file access
 * run on a background queue. Every reply carries its pass number, so that one from an abandoned
 * pass can be told apart.
 */
#include "chat/KRGroupAvatarComposer.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"

namespace parlix {

void KRGroupAvatarComposer::start(const std::string& groupId, const std::vector<std::shared_ptr<KRUserInfo>>& others,
                                  std::function<void()> written) {
  groupId_ = groupId;
  written_ = std::move(written);
  successCount = 0;
  failCount = 0;
  pictures_.clear();
  downloads_.clear();
  merged_ = false;
  const uint64_t pass = ++pass_;
  // Set before the walk because done() compares against it. With no members it is 0 >= 0, so the
  // pass merges at once with no pictures and the file is deleted.
  members_ = static_cast<int>(others.size());

  auto& cache = ui::ImageCache::shared();
  std::weak_ptr<KRGroupAvatarComposer> weak = weak_from_this();
  for (const auto& member : others) {
    auto url = member ? member->smallAvatarUrl() : std::nullopt;
    if (!url || url->empty()) {
      ++failCount;
      continue;
    }
    if (auto image = cache.imageFromCache(*url)) {
      pictures_.push_back(image);
      ++successCount;
      if (successCount >= kMaxPictures || done()) break;
      continue;
    }
    auto loader = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kSide, kSide));
    // Keeps the image view alive until the merge or the next start.
    downloads_.push_back(loader);
    KRImageLoader::shared().setImage(loader, *url, nullptr,
                                     [weak, pass](std::shared_ptr<ui::Image> image, std::optional<base::Error> error) {
                                       if (auto s = weak.lock()) s->countDownloaded(error ? nullptr : image, pass);
                                     });
  }
  // With four members, two cached, one without an address and one downloading, 2 + 1 is below 4
  // and the merge waits for the reply.
  if (done() || successCount >= kMaxPictures) merge();
}

void KRGroupAvatarComposer::countDownloaded(const std::shared_ptr<ui::Image>& image, uint64_t pass) {
  if (pass != pass_ || merged_) return;  // a later pass started over, or this one merged at nine
  if (!image) {
    ++failCount;
  } else {
    ++successCount;
    // Downloads past the ninth picture are counted but not kept, so successCount can exceed the
    // list's size.
    if (static_cast<int>(pictures_.size()) < kMaxPictures) pictures_.push_back(image);
  }
  if (done()) merge();
}

void KRGroupAvatarComposer::merge() {
  // Set first, so replies still to come in this pass are dropped by countDownloaded.
  merged_ = true;
  downloads_.clear();
  std::vector<std::shared_ptr<ui::Image>> pictures;
  pictures.swap(pictures_);
  std::weak_ptr<KRGroupAvatarComposer> weak = weak_from_this();
  const uint64_t pass = pass_;
  mergeAvatar(pictures, groupId_, [weak, pass] {
    auto s = weak.lock();
    if (!s || s->pass_ != pass) return;  // a later pass keeps its counts
    s->successCount = 0;
    s->failCount = 0;
    if (s->written_) s->written_();
  });
}

void KRGroupAvatarComposer::mergeAvatar(const std::vector<std::shared_ptr<ui::Image>>& pictures,
                                        const std::string& groupId, std::function<void()> written) {
  // The id names the file: only a plain file name is used.
  if (!base::file::isPlainPathComponent(groupId)) {
    PLX_LOG_WARN("group id is not a plain file name; no group picture written");
    return;
  }
  std::string path = KRMsgManager::getGroupChatAvatarPathBy(KRCommonUtils::GroupChatIdFromGroupId(groupId));
  if (path.empty()) return;
  // The block outlives this call, so it takes its own copy of the list; the pictures themselves
  // are shared.
  base::globalQueue().async([copy = pictures, path, written = std::move(written)] {
    if (copy.empty()) {
      base::file::remove(path);
    } else if (auto merged = utils::KRUIUtils::mergeImages(copy, {kSide, kSide})) {
      base::Error error;
      if (!base::file::writeAtomically(path, merged->jpegData(kQuality), &error))
        PLX_LOG_WARN("group picture not written: {}", error.description);
    }
    // Queued from inside the background block, so `written` cannot run before the file work has
    // ended.
    base::mainQueue().async([written] {
      if (written) written();
    });
  });
}

}  // namespace parlix
