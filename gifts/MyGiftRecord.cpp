/*
 * Shows the gifts a user has received and sent, as two tables behind a two-part segmented control.
 * Each table has its own paged list, which asks the engine for history and calls back to reload
 * that table and to show or remove its empty text. Both tables share this screen as data source
 * and delegate, so the methods first work out which table is asking and take the entries from the
 * matching list. viewDidLoad builds the views before the lists and loads only the received gifts;
 * the sent ones are requested when their segment is chosen. Tapping a name opens that user's
 * profile, and tapping a row plays the gift's animation.
 */
#include "gifts/MyGiftRecord.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "gifts/GiftPageRules.h"
#include "gifts/GiftsGifShowView.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace my_gift_record {

constexpr ui::Color kSegmentGrey = ui::Color::hex(0x848484);
constexpr ui::Color kSegmentHighlighted = ui::Color::hex(0xcccccc);
constexpr ui::Color kTimeColour = ui::Color::hex(0x808080);
constexpr ui::Color kNameColour = ui::Color::hex(0x627bad);
// Both frames are in the table's coordinates, because showEmptyText puts the label inside the
// table.
constexpr ui::Rect kReceivedEmptyFrame{75, 10, 144, 103};
constexpr ui::Rect kSentEmptyFrame{75, 10, 160, 103};

// The tag is what fillCell later finds the label by, so it has to be unique within a cell.
std::shared_ptr<ui::Label> label(int tag, const ui::Font& font) {
  auto l = std::make_shared<ui::Label>();
  l->setTag(tag);
  l->setFont(font);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

template <class T>
std::shared_ptr<T> tagged(ui::View& content, int tag) {
  // Null when no view has the tag or the view is of another type; fillCell checks for both at
  // once.
  return std::dynamic_pointer_cast<T>(content.viewWithTag(tag));
}

// An entry's field as the text that came (a number as its decimal text).
std::string text(const nlohmann::json& entry, std::string_view key) {
  // An entry that is not an object reads as empty text, so callers need no check of their own.
  return entry.is_object() ? base::json::stringForKey(entry, key) : std::string();
}

}  // namespace my_gift_record

namespace mgr = my_gift_record;

// The screen has to be owned by a shared_ptr, since viewDidLoad and the tap handlers obtain their
// pointers to it through sharedAs.
std::shared_ptr<MyGiftRecord> MyGiftRecord::make() { return std::shared_ptr<MyGiftRecord>(new MyGiftRecord()); }

MyGiftRecord::MyGiftRecord() = default;
MyGiftRecord::~MyGiftRecord() = default;

// ---- Texts --------------------------------------------------------------------------------------

std::string MyGiftRecord::priceText(const nlohmann::json& entry) {
  // Prices are compared as text, not as numbers. A real price of "0" is free whatever the original
  // was; "3" against "3" gives the plain format, and "3" against "5" the discount one. The free
  // case has to come first, or "0" against "0" would be shown as a plain price.
  const std::string real = mgr::text(entry, "real_price");
  if (real == "0") return std::string(kFreeText);
  if (real == mgr::text(entry, "origin_price")) return KRTextFormat::withText(kPriceFormat, real);
  return KRTextFormat::withText(kDiscountPriceFormat, real);
}

std::string MyGiftRecord::placeText(const nlohmann::json& entry) {
  const nlohmann::json ext = base::json::dictForKey(entry, "ext");
  std::string place = base::json::stringForKey(ext, "scene");
  // The group's name is added only when the field is present and not null; otherwise the scene
  // stands alone.
  if (const nlohmann::json* group = base::json::find(ext, "gname"); group && !group->is_null())
    place += KRTextFormat::withText(kGroupPlaceFormat, base::json::stringForKey(ext, "gname"));
  return place;
}

std::optional<base::Date> MyGiftRecord::getDateWithDateString(const std::string& text) {
  // No text means no date, and the empty result is passed on to the time description in fillCell.
  if (text.empty()) return std::nullopt;
  const base::DateFormatter formatter(kSendTimeFormat, utils::KRUIUtils::deviceLocaleIdentifier());
  return formatter.date(text);
}

// ---- Opening ------------------------------------------------------------------------------------

void MyGiftRecord::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void MyGiftRecord::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<MyGiftRecord>();
  // The control and the lists belong to this screen, so their callbacks hold it weakly; a strong
  // pointer would make a cycle and keep the screen alive.
  std::weak_ptr<MyGiftRecord> weak = self;
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());

  segmentControl = std::make_shared<ui::SegmentedControl>(
      std::vector<std::string>{std::string(kReceivedSegmentTitle), std::string(kSentSegmentTitle)});
  // Chosen before the action is attached, so this first selection cannot reach segmentValueChange
  // while the tables do not exist yet.
  segmentControl->setSelectedSegmentIndex(0);
  segmentControl->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->segmentValueChange(&sender);
      },
      ui::ControlEvent::ValueChanged);
  // Both tables get the same data source and delegate; isSentTable tells them apart later.
  auto makeTable = [&] {
    auto table = std::make_shared<ui::TableView>(ui::Rect());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    table->setTableFooterView(std::make_shared<ui::View>(ui::Rect()));
    return table;
  };
  tableView = makeTable();
  sendGiftTableView = makeTable();
  auto emptyLabel = [](std::string_view text) {
    auto l = std::make_shared<ui::Label>();
    l->setText(std::string(text));
    l->setNumberOfLines(0);
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setTextColor(ui::Color::gray());
    l->setFont(ui::Font::systemFont(15));
    return l;
  };
  noReceiveLabel = emptyLabel(kNoReceiveText);
  noSendLabel = emptyLabel(kNoSendText);
  // The order sets what lies on top: the sent table is added after the received one and covers it.
  // That is why switching segments only hides or shows the sent table.
  root->addSubview(tableView);
  root->addSubview(sendGiftTableView);
  root->addSubview(segmentControl);

  // The bar's hairlines: the line under the segments takes their place.
  if (titleNavBar) {
    // The hairlines are recognised by their height alone. The exact comparison works because 0.5
    // has an exact binary form; a line of another height would stay visible.
    for (const auto& sub : titleNavBar->subviews())
      if (sub->frame().height() == 0.5) sub->setHidden(true);
  }
  setNewSegmentStyle();

  // Makes the function a list uses to fetch a page of one class. The closure keeps only a view of
  // the class text, so that text has to outlive the list.
  auto request = [](std::string_view giftClass) {
    return [giftClass](KorvaleEngine& engine, int32_t page, int32_t count, int32_t tag) {
      return engine.getGiftHistoryWithClass(std::string(giftClass), page, count, tag);
    };
  };
  receiveList_ = std::make_shared<GiftPagedList>(self, request(kReceiveClass));
  sendList_ = std::make_shared<GiftPagedList>(self, request(kSendClass));
  // Wires both lists in the same way; sent is captured by value, so each callback stays with its
  // own table after the loop has ended.
  for (bool sent : {false, true}) {
    auto& list = sent ? sendList_ : receiveList_;
    list->onLoaded = [weak, sent] {
      if (auto s = weak.lock()) (sent ? s->sendGiftTableView : s->tableView)->reloadData();
    };
    list->onFirstPage = [weak, sent] {
      if (auto s = weak.lock()) s->showEmptyText(sent);
    };
  }

  // Everything is placed below the bar. With a bar 64 high, the segments start at 64, the line
  // lies at 102 and the tables start at 103; in a view 568 high that leaves the tables 465.
  const double h = titleNavBar ? titleNavBar->frame().height() : 0;
  const double viewHeight = root->bounds().height();
  segmentControl->setFrame(ui::Rect(10, h, 300, 29));
  auto line = std::make_shared<ui::ImageView>(ui::Image::named(kLinePicture));
  line->setFrame(ui::Rect(0, h + 38, 320, 0.5));
  root->addSubview(line);
  for (const auto& table : {tableView, sendGiftTableView})
    table->setFrame(ui::Rect(0, h + 39, 320, viewHeight - (h + 39)));
  // Matches the first segment, which is selected at the start.
  sendGiftTableView->setHidden(true);

  receiveList_->attach(tableView);
  sendList_->attach(sendGiftTableView);
  // Comes last because the answer reloads a table and may show an empty text, so the views,
  // callbacks and attached lists have to be in place.
  getMyReceiveGiftList();
}

// The appearance setters are static and so are not tied to this screen's control, while the border
// and corners set at the end belong to this control alone.
void MyGiftRecord::setNewSegmentStyle() {
  namespace ControlState = ui::ControlState;
  // A plain colour needs only one point of width; 29 is the height viewDidLoad gives the control.
  const ui::Size size{1, 29};
  ui::SegmentedControl::setAppearanceBackgroundImage(ui::Image::withColor(mgr::kSegmentGrey, size),
                                                     ControlState::Selected);
  ui::SegmentedControl::setAppearanceBackgroundImage(ui::Image::withColor(mgr::kSegmentHighlighted, size),
                                                     ControlState::Highlighted);
  ui::SegmentedControl::setAppearanceBackgroundImage(ui::Image::withColor(ui::Color::whiteColor(), size),
                                                     ControlState::Normal);
  ui::SegmentedControl::setAppearanceDividerImage(ui::Image::withColor(mgr::kSegmentGrey, size),
                                                  ControlState::Normal, ControlState::Selected);
  ui::SegmentTitleAttributes normal;
  normal.textColor = mgr::kSegmentGrey;
  normal.font = ui::Font::systemFont(14);
  normal.shadowOffset = {0, 0};
  ui::SegmentedControl::setAppearanceTitleTextAttributes(normal, ControlState::Normal);
  // Starts as a copy, so font and shadow stay the same and only the colour differs between the two
  // states.
  ui::SegmentTitleAttributes selected = normal;
  selected.textColor = ui::Color::whiteColor();
  ui::SegmentedControl::setAppearanceTitleTextAttributes(selected, ControlState::Selected);
  if (!segmentControl) return;
  segmentControl->layer().borderColor = mgr::kSegmentGrey;
  segmentControl->layer().borderWidth = 1;
  segmentControl->layer().cornerRadius = 4;
  // Without clipping, the square background pictures would stick out past the rounded corners.
  segmentControl->setClipsToBounds(true);
  segmentControl->setNeedsLayout();
}

// ---- Lists --------------------------------------------------------------------------------------

const std::vector<nlohmann::json>& MyGiftRecord::receiveGiftArray() const {
  // The lists exist only after viewDidLoad. Until then a static empty vector stands in, so that a
  // reference can still be returned.
  static const std::vector<nlohmann::json> none;
  return receiveList_ ? receiveList_->entries() : none;
}

const std::vector<nlohmann::json>& MyGiftRecord::sendGiftArray() const {
  static const std::vector<nlohmann::json> none;
  return sendList_ ? sendList_->entries() : none;
}

void MyGiftRecord::getMyReceiveGiftList() {
  // Does nothing before viewDidLoad has made the list.
  if (receiveList_) receiveList_->loadFirstPage();
}

void MyGiftRecord::getMySendGiftList() {
  if (sendList_) sendList_->loadFirstPage();
}

// Runs through a list's onFirstPage callback. The text is a subview of its table, so it is hidden
// and shown along with it.
void MyGiftRecord::showEmptyText(bool sent) {
  auto& label = sent ? noSendLabel : noReceiveLabel;
  auto& table = sent ? sendGiftTableView : tableView;
  if (!label || !table) return;
  label->setFrame(sent ? mgr::kSentEmptyFrame : mgr::kReceivedEmptyFrame);
  // A later load that brings entries takes the text away again.
  if ((sent ? sendGiftArray() : receiveGiftArray()).empty()) {
    // A further empty first page finds the label already in place and does not add it again.
    if (label->superview().get() != table.get()) table->addSubview(label);
  } else {
    label->removeFromSuperview();
  }
}

// Entries already loaded are kept when the user switches back and forth. An empty list is
// requested again whenever its segment is chosen, so gifts that have come since can appear.
void MyGiftRecord::segmentValueChange(ui::Control*) {
  if (!segmentControl) return;
  if (segmentControl->selectedSegmentIndex() == 0) {
    if (receiveGiftArray().empty()) getMyReceiveGiftList();
    sendGiftTableView->setHidden(true);
  } else {
    if (sendGiftArray().empty()) getMySendGiftList();
    sendGiftTableView->setHidden(false);
  }
}

const std::vector<nlohmann::json>& MyGiftRecord::entriesOf(const ui::TableView& table) const {
  // Decides the list for every row method and tap; a table that is not the sent one counts as
  // received.
  return isSentTable(table) ? sendGiftArray() : receiveGiftArray();
}

// ---- Rows ---------------------------------------------------------------------------------------

int MyGiftRecord::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  return static_cast<int>(entriesOf(table).size());
}

double MyGiftRecord::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

ui::TableViewCellPtr MyGiftRecord::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
  // The subviews are built once per cell and given tags; fillCell then only changes their contents
  // and frames. Anything that differs between rows therefore belongs in fillCell, or a reused cell
  // would show the previous row's value.
  auto cell = table.dequeueReusableCell(std::string(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(kCellIdentifier));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(16, 12, 45, 45));
    picture->setTag(kGiftPictureTag);
    picture->layer().cornerRadius = 2;
    picture->setClipsToBounds(true);
    content->addSubview(picture);
    content->addSubview(mgr::label(kGiftTextTag, ui::Font::systemFont(15)));
    auto time = mgr::label(kTimeTag, ui::Font::systemFont(11));
    time->setFrame(ui::Rect(255, 20, 55, 12));
    time->setTextAlignment(ui::TextAlignment::Right);
    time->setTextColor(mgr::kTimeColour);
    content->addSubview(time);
    auto name = mgr::label(kNameTag, ui::Font::systemFont(15));
    name->setTextColor(mgr::kNameColour);
    // The name is a label, so touches are switched on explicitly for the recogniser added below.
    name->setUserInteractionEnabled(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    std::weak_ptr<MyGiftRecord> weak = sharedAs<MyGiftRecord>();
    // The handler does not capture a row, because the cell will be reused for others.
    // toPersonalProfile works out the row from the label's position at the moment of the tap.
    tap->addTarget(weak, [weak](ui::GestureRecognizer& recognizer) {
      auto s = weak.lock();
      if (auto tapped = recognizer.view(); s && tapped) s->toPersonalProfile(*tapped);
    });
    name->addGestureRecognizer(tap);
    content->addSubview(name);
    content->addSubview(mgr::label(kVerbTag, ui::Font::boldSystemFont(15)));
    auto place = mgr::label(kPlaceTag, ui::Font::systemFont(13));
    place->setTextColor(ui::Color::gray());
    content->addSubview(place);
    auto price = mgr::label(kPriceTag, ui::Font::systemFont(12));
    price->setFrame(ui::Rect(210, 43, 100, 12));
    price->setTextColor(ui::Color::gray());
    price->setTextAlignment(ui::TextAlignment::Right);
    content->addSubview(price);
  }
  const auto& entries = entriesOf(table);
  // The row is checked against the list before it is used as an index; outside it the cell is
  // returned without being filled.
  if (indexPath.row >= 0 && indexPath.row < static_cast<int>(entries.size()))
    fillCell(*cell, entries[static_cast<size_t>(indexPath.row)], isSentTable(table));
  return cell;
}

void MyGiftRecord::fillCell(ui::TableViewCell& cell, const nlohmann::json& entry, bool sent) {
  auto& content = *cell.contentView();
  const nlohmann::json gift = base::json::dictForKey(entry, "gift");
  const nlohmann::json user = base::json::dictForKey(entry, "user");

  auto name = mgr::tagged<ui::Label>(content, kNameTag);
  auto verb = mgr::tagged<ui::Label>(content, kVerbTag);
  auto giftText = mgr::tagged<ui::Label>(content, kGiftTextTag);
  auto time = mgr::tagged<ui::Label>(content, kTimeTag);
  auto place = mgr::tagged<ui::Label>(content, kPlaceTag);
  auto price = mgr::tagged<ui::Label>(content, kPriceTag);
  auto picture = mgr::tagged<ui::ImageView>(content, kGiftPictureTag);
  // With one of the views missing the whole fill is given up, so a cell is not left half updated.
  if (!name || !verb || !giftText || !time || !place || !price || !picture) return;

  name->setText(base::json::stringForKey(user, "nickname"));
  // The name takes its measured width up to a limit, and the gift text starts where it ends. A
  // name 40 wide in a received row puts the gift text at kTextLeft + 40.
  const double w = std::min(kNameMaxWidth, ui::TextLayout::sizeWithFont(name->text(), name->font()).width);
  const std::string giftName = base::json::stringForKey(gift, "name");
  const std::string size = mgr::text(entry, "size");
  // A sent row reads verb, receiver, gift; a received row starts with the giver and has no verb.
  // Both branches set the verb and the three frames, so nothing depends on the cell's earlier
  // contents.
  if (sent) {
    verb->setText(std::string(kSentVerb));
    verb->setFrame(ui::Rect(kTextLeft, 14, 15, 15));
    name->setFrame(ui::Rect(kSentNameLeft, 14, w, 15));
    giftText->setFrame(ui::Rect(kSentNameLeft + w, 14, 110, 15));
    giftText->setText(KRTextFormat::withTexts(kSentGiftFormat, {giftName, size}));
  } else {
    verb->setText("");
    verb->setFrame(ui::Rect());
    name->setFrame(ui::Rect(kTextLeft, 14, w, 15));
    giftText->setFrame(ui::Rect(kTextLeft + w, 14, 110, 15));
    giftText->setText(KRTextFormat::withTexts(kReceivedGiftFormat, {giftName, size}));
  }
  time->setText(utils::KRUIUtils::dateDiscriptionFromNowShowDetailDay(
      getDateWithDateString(mgr::text(entry, "send_time"))));
  GiftPageRules::loadGiftPicture(picture, gift);

  price->setText(priceText(entry));
  // The price is measured and then placed so that its right edge stays at kPriceRight: a wider
  // text grows to the left.
  const double p = ui::TextLayout::sizeWithFont(price->text(), price->font()).width;
  price->setFrame(ui::Rect(kPriceRight - p, 43, p, 12));
  place->setText(placeText(entry));
  // The place gets the width the price leaves over. A price 30 wide leaves 234 - 30 - 15 = 189;
  // one wider than 219 would give a negative width, which is raised to 0.
  place->setFrame(ui::Rect(kTextLeft, 42, std::max(0.0, 234 - p - 15), 13));
}

// ---- Taps ---------------------------------------------------------------------------------------

std::optional<ui::IndexPath> MyGiftRecord::prp_indexPathForRowContainingView(const ui::View& view,
                                                                             ui::TableView& table) {
  // The view's top left corner is converted into the table's coordinates, so the row can be looked
  // up by position. The result is empty when no row lies there.
  const ui::Point origin = view.convertPointTo(view.bounds().origin, &table);
  return table.indexPathForRowAtPoint(origin);
}

void MyGiftRecord::toPersonalProfile(ui::View& tapped) {
  // The name's cell's table: whichever table view holds it.
  std::shared_ptr<ui::TableView> table;
  // Climbs from the label through its superviews and stops at the first table, so it does not
  // depend on how deep the label lies in the cell.
  for (auto up = tapped.superview(); up && !table; up = up->superview())
    table = std::dynamic_pointer_cast<ui::TableView>(up);
  if (!table) return;
  const auto row = prp_indexPathForRowContainingView(tapped, *table);
  const auto& entries = entriesOf(*table);
  // The position may match no row, or one beyond the current entries; in both cases the tap is
  // ignored.
  if (!row || row->row < 0 || row->row >= static_cast<int>(entries.size())) return;
  const nlohmann::json user = base::json::dictForKey(entries[static_cast<size_t>(row->row)], "user");
  const std::string uid = base::json::stringForKey(user, "id");
  // A profile cannot be asked for without an id, so such a row's name does nothing.
  if (uid.empty()) return;
  KRScreenFactories::ProfileArgs args;
  args.uid = uid;
  auto nav = navigationController();
  if (!nav) return;
  // The screen comes from the factory registered for profiles; if none is returned, nothing is
  // pushed.
  if (auto screen = KRScreenFactories::make(KRScreenFactories::kProfile, args)) nav->pushViewController(screen, true);
}

void MyGiftRecord::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  const auto& entries = entriesOf(table);
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(entries.size())) return;
  playGift(entries[static_cast<size_t>(indexPath.row)], isSentTable(table));
}

// Sets up the show with count and giver, then looks for the gift's picture: one in the cache plays
// at once, otherwise the show waits for the download. An entry without a picture address plays
// nothing.
void MyGiftRecord::playGift(const nlohmann::json& entry, bool sent) {
  auto root = view();
  // Made at the first tap and used again for later gifts, so count, giver and start frame are set
  // anew each time.
  if (!giftShowView_) giftShowView_ = GiftsGifShowView::initWithFrame(root->frame());
  // The field is looked for first because reading a missing key from a const JSON object is not
  // allowed; without it a null value is converted instead.
  const int count = static_cast<int>(base::json::toInt64(entry.is_object() && entry.contains("size")
                                                             ? entry["size"]
                                                             : nlohmann::json()));
  giftShowView_->setGiftNum(count);
  std::optional<std::string> giver;
  // In a sent row the entry's user is the receiver, so the giver is the signed-in user. The name
  // stays unset if there is no engine or no user info.
  if (sent) {
    auto engine = KorvaleEngine::shareInstancePtr();
    if (auto me = engine ? engine->userInfo() : nullptr) giver = me->nickName();
  } else {
    giver = base::json::stringForKey(base::json::dictForKey(entry, "user"), "nickname");
  }
  giftShowView_->setGiverName(giver);
  giftShowView_->setStartFrame(ui::Rect());

  const auto address = GiftPageRules::giftPictureAddress(base::json::dictForKey(entry, "gift"));
  if (!address) return;
  // Shared by the cached and the downloaded case. It captures only the count and is given the
  // screen as an argument, so it does not itself keep the screen alive.
  auto play = [count](MyGiftRecord& screen, std::shared_ptr<ui::Image> picture) {
    auto show = screen.giftShowView_;
    show->setMetaImage(std::move(picture));
    show->showCombinationAnimation(count);
    // Added after the tables and the segments, so the show lies above them.
    screen.view()->addSubview(show);
  };
  if (auto cached = ui::ImageCache::shared().imageFromCache(*address)) {
    play(*this, std::move(cached));
    return;
  }
  // The reply keeps the screen until the picture is there.
  auto self = sharedAs<MyGiftRecord>();
  KRImageLoader::shared().downloadImage(*address, nullptr,
                                        [self, play](std::shared_ptr<ui::Image> image, std::optional<base::Error> error) {
                                          // A failed download is only logged and no animation
                                          // starts. The error may be absent as well, hence the
                                          // fallback text.
                                          if (!image) {
                                            PLX_LOG_INFO("gift picture not loaded: {}",
                                                         error ? error->description : "no picture");
                                            return;
                                          }
                                          play(*self, std::move(image));
                                        });
}

}  // namespace parlix
