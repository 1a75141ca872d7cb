#pragma once
// The picture of a temporary group chat, made from its other members'
// pictures: up to nine are collected (the disk cache first, then
// downloads), members without a picture or whose download fails are
// counted, and once every member is accounted for (or nine were collected)
// the pictures are merged into one 110 x 110 JPEG written atomically off the
// main thread. A pass that collected nothing deletes the file, so no stale
// picture outlives the members it showed. Runs on the main thread; a new
// pass makes the replies of an older one count for nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlix {

namespace ui {
class Image;
class ImageView;
}  // namespace ui

class KRUserInfo;

class KRGroupAvatarComposer : public std::enable_shared_from_this<KRGroupAvatarComposer> {
 public:
  static constexpr double kSide = 110;
  static constexpr double kQuality = 1.0;
  static constexpr int kMaxPictures = 9;

  static std::shared_ptr<KRGroupAvatarComposer> make() { return std::make_shared<KRGroupAvatarComposer>(); }

  // Starts a pass over `others` (the members but the signed-in user);
  // `written` runs on the main queue once the file was written or deleted.
  void start(const std::string& groupId, const std::vector<std::shared_ptr<KRUserInfo>>& others,
             std::function<void()> written);
  // Merges a copy of `pictures` into the group's picture file on a background
  // queue, or deletes the file when there are none; nothing for a group id
  // that is not a plain file name. `written` runs on the main queue after.
  static void mergeAvatar(const std::vector<std::shared_ptr<ui::Image>>& pictures, const std::string& groupId,
                          std::function<void()> written);

  // Counts of the pass under way (both 0 again after its merge).
  int successCount = 0;
  int failCount = 0;

 private:
  bool done() const { return successCount + failCount >= members_; }
  void countDownloaded(const std::shared_ptr<ui::Image>& image, uint64_t pass);
  void merge();

  std::string groupId_;
  std::vector<std::shared_ptr<ui::Image>> pictures_;
  std::vector<std::shared_ptr<ui::ImageView>> downloads_;
  std::function<void()> written_;
  int members_ = 0;
  uint64_t pass_ = 0;
  bool merged_ = false;
};

}  // namespace parlix
