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

void UnionNewDynamicViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void UnionNewDynamicViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const ui::Rect b = v->bounds();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::clear());
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  auto self = sharedAs<UnionNewDynamicViewController>();
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  // The table stretches its footer: the notice sits inset inside it.
  auto footer = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 44));
  noticeLabel = std::make_shared<ui::Label>(ui::Rect(15, 4, b.width() - 30, 36));
  noticeLabel->setFont(ui::Font::systemFont(13));
  noticeLabel->setTextColor(ui::Color::rgb255(140, 140, 140));
  noticeLabel->setNumberOfLines(0);
  noticeLabel->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  footer->addSubview(noticeLabel);
  tableView->setTableFooterView(footer);
  v->addSubview(tableView);
}

void UnionNewDynamicViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  refreshFootView();
}

// ---- Quota ----------------------------------------------------------------------------------

void UnionNewDynamicViewController::refreshFootView() {
  std::weak_ptr<UnionNewDynamicViewController> weak = sharedAs<UnionNewDynamicViewController>();
  UnionCarQuota::ask(unionGroupInfo, UnionCarQuota::kFeeds, weak, [weak](const UnionCarQuota& quota) {
    if (auto s = weak.lock()) s->quotaAnswered(quota);
  });
}

void UnionNewDynamicViewController::quotaAnswered(const UnionCarQuota& quota) {
  noticeLabel->setText(quota.notice(kNoticeFormat));
  isFeedMax = quota.usedUp();
}

// ---- Rows -----------------------------------------------------------------------------------

ui::ViewPtr UnionNewDynamicViewController::tableViewViewForHeaderInSection(ui::TableView& table, int) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), kHeaderHeight));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

ui::TableViewCellPtr UnionNewDynamicViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<UnionDynamicCell>(
      table.dequeueReusableCell(std::string(UnionDynamicCell::kReuseIdentifier)));
  if (!cell) cell = UnionDynamicCell::make();
  static constexpr std::string_view kRows[] = {kCameraRow, kAlbumRow, kTextRow};
  cell->itemNameLabel->setText(std::string(kRows[path.row % 3]));
  cell->topline->setHidden(path.row != 0);
  cell->setbottomLineWithType(path.row == 2 ? 1 : 0);
  return cell;
}

void UnionNewDynamicViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) {
  if (isFeedMax) {
    utils::KRUIUtils::showAlertWithMsg(kRefusal);
  } else if (path.row == 0) {
    openCamera();
  } else if (path.row == 1) {
    openAlbum();
  } else if (path.row == 2) {
    auto composer = UnionAnnouncementViewController::init();
    composer->unPublishType = UnionAnnouncementViewController::kTextFeed;
    openComposer(composer);
  }
  table.deselectRowAtIndexPath(path, true);
}

void UnionNewDynamicViewController::openComposer(std::shared_ptr<ui::ViewController> composer) {
  if (auto c = std::dynamic_pointer_cast<UnionAnnouncementViewController>(composer)) c->unionGroupInfo = unionGroupInfo;
  if (auto nav = navigationController()) nav->pushViewController(composer, true);
}

void UnionNewDynamicViewController::openCamera() {
  std::weak_ptr<UnionNewDynamicViewController> weak = sharedAs<UnionNewDynamicViewController>();
  publishImagePicker = presentCameraPicker(self(), [weak](const ui::ImagePtr& photo) {
    if (auto s = weak.lock()) s->cameraPicked(photo);
  });
}

void UnionNewDynamicViewController::cameraPicked(const std::shared_ptr<ui::Image>& photo) {
  if (!publishImagePicker) return;
  publishImagePicker = false;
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
