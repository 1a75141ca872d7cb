/*
 * Shows a paged ranking of gift givers in a table. On load the screen builds the table and a paged
 * list that fetches through the engine; when a page arrives the list calls back and the table
 * reloads. Row count, cell contents and avatar taps all read the same entries through
 * giversArray(), so a row number is an index into that array. Nothing is sorted here: place
 * follows the order of the entries.
 */
#include "gifts/GiverListVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRTextFormat.h"
#include "gifts/GiftPageRules.h"
#include "gifts/MyGiftRecord.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace giver_list_vc {

constexpr ui::Color kFirstColour = ui::Color::hex(0xff7900);
constexpr ui::Color kSecondColour = ui::Color::hex(0x00a800);
constexpr ui::Color kValueColour = ui::Color::hex(0x808080);
constexpr ui::Color kAvatarBorder = ui::Color::hex(0xb3b3b3);

}  // namespace giver_list_vc

namespace glv = giver_list_vc;

// The constructor is private, so std::make_shared cannot reach it. The screen must be owned by a
// shared_ptr because sharedAs is used for its callbacks.
std::shared_ptr<GiverListVc> GiverListVc::make() { return std::shared_ptr<GiverListVc>(new GiverListVc()); }

GiverListVc::GiverListVc() = default;
GiverListVc::~GiverListVc() = default;

void GiverListVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  // Held weakly so that the stored button handler does not keep the screen alive.
  std::weak_ptr<GiverListVc> weak = sharedAs<GiverListVc>();
  setRightButtonWithTitle(std::string(kRecordsButton), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->toGiftRecord();
  });
}

void GiverListVc::viewDidLoad() {
  // Runs before titleNavBar is read below, where the bar's lower edge decides where the table
  // starts.
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<GiverListVc>();
  std::weak_ptr<GiverListVc> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const ui::Rect b = root->bounds();
  // The table takes what the bar leaves: with a bar ending at 64 in a view 480 high, it starts at
  // 64 and is 416 high. Without a bar it fills the view.
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect()));
  root->addSubview(tableView);

  list_ = std::make_shared<GiftPagedList>(self, [](KorvaleEngine& engine, int32_t page, int32_t count, int32_t tag) {
    return engine.getGivingGiftForMeGiverListWithPage(page, count, tag);
  });
  // The screen owns list_ and list_ stores this callback, so a strong capture would form a cycle
  // and neither would be freed.
  list_->onLoaded = [weak] {
    if (auto s = weak.lock()) s->tableView->reloadData();
  };
  // Asked for after onLoaded is set, so that the first reply finds the callback in place.
  getGiftSenderList();
  list_->attach(tableView);
}

// Does nothing until viewDidLoad has created the list.
void GiverListVc::getGiftSenderList() {
  if (list_) list_->loadFirstPage();
}

const std::vector<nlohmann::json>& GiverListVc::giversArray() const {
  // Static because the method returns a reference; a local vector would be gone by the time the
  // caller read it.
  static const std::vector<nlohmann::json> none;
  return list_ ? list_->entries() : none;
}

void GiverListVc::toGiftRecord() {
  if (auto nav = navigationController()) nav->pushViewController(MyGiftRecord::make(), true);
}

// Finds the row from where the view lies now, since a reused cell may show another row than the
// one it was built for. With rows 82 high, the avatar in row 2 has its top at 2 * 82 + 21 = 185,
// inside that row's 164 to 246.
std::optional<ui::IndexPath> GiverListVc::prp_indexPathForRowContainingView(const ui::View& view) const {
  if (!tableView) return std::nullopt;
  return tableView->indexPathForRowAtPoint(view.convertPointTo(view.bounds().origin, tableView.get()));
}

void GiverListVc::headerClick(ui::View& avatar) {
  const auto row = prp_indexPathForRowContainingView(avatar);
  const auto& givers = giversArray();
  // The position may match no row, or one beyond the current entries, so both are ruled out before
  // indexing.
  if (!row || row->row < 0 || row->row >= static_cast<int>(givers.size())) return;
  const std::string uid = base::json::stringForKey(base::json::dictForKey(givers[static_cast<size_t>(row->row)], "user"), "id");
  auto nav = navigationController();
  // An entry without a user id has no profile to open.
  if (uid.empty() || !nav) return;
  KRScreenFactories::ProfileArgs args;
  args.uid = uid;
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

int GiverListVc::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(giversArray().size()); }

double GiverListVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

ui::TableViewCellPtr GiverListVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                 const ui::IndexPath& indexPath) {
  auto cell = table.dequeueReusableCell(std::string(kCellIdentifier));
  // Subviews and the tap handler are made once per cell; the code after this block finds the views
  // by tag and fills them for the row.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(kCellIdentifier));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    auto avatar = std::make_shared<ui::ImageView>(ui::Rect(14, 21, 40, 40));
    avatar->setTag(kAvatarTag);
    avatar->setUserInteractionEnabled(true);
    avatar->layer().cornerRadius = 2;
    avatar->layer().borderWidth = 0.5;
    avatar->layer().borderColor = glv::kAvatarBorder;
    avatar->setClipsToBounds(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The screen owns the table, which holds the cells and their recognizers, so a strong capture
    // would keep the screen alive through its own cells.
    std::weak_ptr<GiverListVc> weak = sharedAs<GiverListVc>();
    tap->addTarget(weak, [weak](ui::GestureRecognizer& recognizer) {
      auto s = weak.lock();
      // Takes the avatar from the recognizer rather than capturing it, which would make the avatar
      // and its recognizer own each other.
      if (auto tapped = recognizer.view(); s && tapped) s->headerClick(*tapped);
    });
    avatar->addGestureRecognizer(tap);
    content->addSubview(avatar);
    auto name = std::make_shared<ui::Label>(ui::Rect(63, 21, 250, 18));
    name->setTag(kNameTag);
    name->setFont(ui::Font::boldSystemFont(15));
    name->setBackgroundColor(ui::Color::clear());
    content->addSubview(name);
    // Ends at 46 + 15 = 61, level with the avatar's bottom edge (21 + 40), which leaves 21 below
    // it in a row of 82.
    auto value = std::make_shared<ui::Label>(ui::Rect(63, 46, 250, 15));
    value->setTag(kValueTag);
    value->setFont(ui::Font::systemFont(15));
    value->setTextColor(glv::kValueColour);
    value->setBackgroundColor(ui::Color::clear());
    content->addSubview(value);
    // Shares the avatar's origin and is added after it, so it covers the top left 15 by 15 of the
    // picture.
    auto mark = std::make_shared<ui::ImageView>(ui::Rect(14, 21, 15, 15));
    mark->setTag(kMarkTag);
    content->addSubview(mark);
  }
  const auto& givers = giversArray();
  const int row = indexPath.row;
  // The table still needs a cell for a row outside the entries, so it gets one that is not filled.
  if (row < 0 || row >= static_cast<int>(givers.size())) return cell;
  const nlohmann::json& entry = givers[static_cast<size_t>(row)];
  const nlohmann::json user = base::json::dictForKey(entry, "user");
  auto content = cell->contentView();
  auto name = std::dynamic_pointer_cast<ui::Label>(content->viewWithTag(kNameTag));
  auto value = std::dynamic_pointer_cast<ui::Label>(content->viewWithTag(kValueTag));
  auto avatar = std::dynamic_pointer_cast<ui::ImageView>(content->viewWithTag(kAvatarTag));
  auto mark = std::dynamic_pointer_cast<ui::ImageView>(content->viewWithTag(kMarkTag));
  if (!name || !value || !avatar || !mark) return cell;
  name->setText(base::json::stringForKey(user, "nickname"));
  // A price of "997" gives "赠送礼物总价值：997Fenro币". An entry that is not an object gives an empty
  // amount.
  value->setText(KRTextFormat::withText(
      kValueFormat, entry.is_object() ? base::json::stringForKey(entry, "prices") : std::string()));
  GiftPageRules::loadAvatar(avatar, user);
  // By position, set on every fill: a reused cell keeps nothing of its last row.
  switch (row) {
    // No price is compared: an entry worth 99999 in row 1 still gets the second mark.
    case 0:
      mark->setImage(ui::Image::named(kFirstMark));
      name->setTextColor(glv::kFirstColour);
      break;
    case 1:
      mark->setImage(ui::Image::named(kSecondMark));
      name->setTextColor(glv::kSecondColour);
      break;
    default:
      mark->setImage(nullptr);
      name->setTextColor(ui::Color::black());
  }
  return cell;
}

}  // namespace parlix
