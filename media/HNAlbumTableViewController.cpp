/*
 * Reads the photo albums on a background queue and lists them in a table that grows as results
 * arrive. The worker completes an album, then posts it to the main queue, where the rows and the
 * table are touched, so they need no lock. A tapped row hands its group and pictures to
 * onChooseGroup; leaving goes through onCancel. What happens next is up to the owner of those
 * callbacks, as the list itself pushes and closes nothing.
 */
#include "media/HNAlbumTableViewController.h"

#include "media/HNAssetPickerState.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace hn_album_table_view_controller {
// Same as kRowHeight, so a poster is requested at the height of its row.
constexpr double kPosterSide = 57;
}  // namespace hn_album_table_view_controller

// A group named Trips with 2 pictures reads "Trips (2)".
std::string HNAlbumTableViewController::rowText(const sys::PhotoAssetsGroup& group, size_t count) {
  return group.name + " " + KRTextFormat::withNumbers("(%d)", {static_cast<long long>(count)});
}

void HNAlbumTableViewController::loadView() {
  auto v = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
  v->setBackgroundColor(ui::Color::whiteColor());
  setView(v);
}

void HNAlbumTableViewController::viewDidLoad() {
  setTitle(std::string(kLoadingTitle));
  std::weak_ptr<HNAlbumTableViewController> weakSelf = sharedAs<HNAlbumTableViewController>();
  navigationItem().setRightBarButtonItem(ui::BarButtonItem::withTitle("取消", ui::BarButtonItemStyle::Plain,
                                                                      [weakSelf](ui::BarButtonItem&) {
                                                                        auto self = weakSelf.lock();
                                                                        if (self && self->onCancel) self->onCancel();
                                                                      }));
  table_ = std::make_shared<ui::TableView>(view()->bounds());
  table_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  table_->setDataSource(sharedAs<HNAlbumTableViewController>());
  table_->setDelegate(sharedAs<HNAlbumTableViewController>());
  view()->addSubview(table_);
  std::weak_ptr<HNAlbumTableViewController> weak = sharedAs<HNAlbumTableViewController>();
  auto& library = sys::PhotoLibrary::shared();
  // Returning from this branch leaves the loading title and the empty table in place, since the
  // reading further down is what changes them.
  if (library.isAccessDenied()) {
    auto alert = ui::AlertView::make("", utils::KRUIUtils::documentOfAssetsLibraryDenied(), "确定");
    alert->showWithHandler([weak](ui::AlertView&, int) {
      auto self = weak.lock();
      if (self && self->onCancel) self->onCancel();
    });
    return;
  }
  // One serial queue for all instances: a list opened again waits for an earlier one's reading to
  // end instead of running beside it.
  static auto enumeration = base::SerialQueue::make("AssetEnumeration");
  // The weak pointer keeps a slow read from holding a closed list in memory; the read still runs
  // to its end and its results are dropped on the main queue.
  enumeration->async([weak] {
    auto& library = sys::PhotoLibrary::shared();
    for (const auto& group : library.groups()) {
      Album album{group, library.assetsInGroup(group), nullptr};
      // Pictures run oldest first, so back() is the newest. The check guards back() on an empty
      // album, which is still listed, with a null poster.
      if (!album.assets.empty()) album.poster = HNAssetPickerState::thumbnail(album.assets.back(), hn_album_table_view_controller::kPosterSide);
      // Each album shows as soon as it is read.
      base::mainQueue().async([weak, album] {
        auto self = weak.lock();
        if (!self) return;
        // Both vectors grow in the same step, so an index means the same album in either.
        self->groups_.push_back(album.group);
        self->albums_.push_back(album);
        self->table_->reloadData();
      });
    }
    // Posted after the last album, so the title marks the end of the reading.
    base::mainQueue().async([weak] {
      if (auto self = weak.lock()) self->setTitle(std::string(kTitle));
    });
  });
}

void HNAlbumTableViewController::viewWillAppear(bool) {
  if (auto state = assetPickerState.lock()) state->state = HNAssetPickerState::kAlbumList;
}

int HNAlbumTableViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(albums_.size());
}

ui::TableViewCellPtr HNAlbumTableViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCell(std::string(kCellIdentifier));
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(kCellIdentifier));
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= albums_.size()) return cell;
  const auto& album = albums_[size_t(indexPath.row)];
  cell->textLabel()->setText(rowText(album.group, album.assets.size()));
  cell->imageView()->setImage(album.poster);
  cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

double HNAlbumTableViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return kRowHeight;
}

void HNAlbumTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= albums_.size()) return;
  const auto& album = albums_[size_t(indexPath.row)];
  if (onChooseGroup) onChooseGroup(album.group, album.assets);
}

}  // namespace parlix
