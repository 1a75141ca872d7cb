/*
 * Offers three ways to start a union feed and passes the pictures, or none, to a
 * UnionAnnouncementViewController that is pushed on top. Each appearance asks for the quota; the
 * answer sets the notice and `isFeedMax`, which rowTapped reads before opening anything. Camera
 * and album deliver later through callbacks that hold the screen weakly, and all three ways meet
 * in openComposer.
 */
#include "unions/feed/UnionNewDynamicViewController.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRCameraPicture.h"
#include "Utils/Common/KRUIUtils.h"
#include "media/KRPhotoPickers.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "unions/car/UnionCarQuota.h"
#include "unions/feed/UnionAnnouncementViewController.h"
#include "unions/feed/UnionDynamicCell.h"

namespace parlix {

std::shared_ptr<UnionNewDynamicViewController> UnionNewDynamicViewController::make() {
  return std::make_shared<UnionNewDynamicViewController>();
}

void UnionNewDynamicViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  refreshFootView();
}

// ---- Quota ----------------------------------------------------------------------------------

void UnionNewDynamicViewController::refreshFootView() {
  // An answer that arrives after the screen has gone is dropped.
  std::weak_ptr<UnionNewDynamicViewController> weak = sharedAs<UnionNewDynamicViewController>();
  UnionCarQuota::ask(unionGroupInfo, UnionCarQuota::kFeeds, weak, [weak](const UnionCarQuota& quota) {
    if (auto s = weak.lock()) s->quotaAnswered(quota);
  });
}

void UnionNewDynamicViewController::quotaAnswered(const UnionCarQuota& quota) {
  setNotice(quota.notice(kNoticeFormat));
  // False until the first answer, so rows tapped before then still open.
  isFeedMax = quota.usedUp();
}

// ---- Rows -----------------------------------------------------------------------------------

ui::TableViewCellPtr UnionNewDynamicViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& path) {
  // A row outside the texts gets an empty caption instead of an index past the end.
  const auto texts = rowTexts();
  const int row = path.row;
  return UnionCarCell::forRow(table, UnionDynamicCell::kReuseIdentifier,
                              row >= 0 && row < int(texts.size()) ? texts[size_t(row)] : std::string_view(), row,
                              int(texts.size()), [] { return UnionDynamicCell::make(); });
}

void UnionNewDynamicViewController::rowTapped(int row) {
  // Checked before the row, so a used-up quota refuses all three. The indexes below follow the
  // order of rowTexts: 0 camera, 1 album, 2 text.
  if (isFeedMax) {
    utils::KRUIUtils::showAlertWithMsg(kRefusal);
  } else if (row == 0) {
    openCamera();
  } else if (row == 1) {
    openAlbum();
  } else if (row == 2) {
    auto composer = UnionAnnouncementViewController::init();
    composer->unPublishType = UnionAnnouncementViewController::kTextFeed;
    openComposer(composer);
  }
}

void UnionNewDynamicViewController::openComposer(std::shared_ptr<ui::ViewController> composer) {
  // The union is set before the push, so the composer has it when it appears.
  if (auto c = std::dynamic_pointer_cast<UnionAnnouncementViewController>(composer)) c->unionGroupInfo = unionGroupInfo;
  push(composer);
}

void UnionNewDynamicViewController::openCamera() {
  std::weak_ptr<UnionNewDynamicViewController> weak = sharedAs<UnionNewDynamicViewController>();
  publishImagePicker = presentCameraPicker(self(), [weak](const ui::ImagePtr& photo) {
    if (auto s = weak.lock()) s->cameraPicked(photo);
  });
}

void UnionNewDynamicViewController::cameraPicked(const std::shared_ptr<ui::Image>& photo) {
  if (!publishImagePicker) return;
  // Cleared at once, so one opening of the camera yields at most one composer.
  publishImagePicker = false;
  // When no picture comes back, no composer opens.
  if (auto picture = KRCameraPicture::noWiderThan(photo))
    openComposer(UnionAnnouncementViewController::initWithImages({picture}));
}

void UnionNewDynamicViewController::openAlbum() {
  std::weak_ptr<UnionNewDynamicViewController> weak = sharedAs<UnionNewDynamicViewController>();
  presentLibraryPicker(self(), kMaxAlbumPictures, [weak](const std::vector<ui::ImagePtr>& pictures) {
    if (auto s = weak.lock()) s->openComposer(UnionAnnouncementViewController::initWithImages(pictures));
  });
}

}  // namespace parlix
