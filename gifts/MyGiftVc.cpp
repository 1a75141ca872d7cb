/*
 * Shows one page of received gifts, fed by three independent engine requests: gifts, total value
 * and givers. viewDidLoad builds the views, wires the taps and sends the requests; request() then
 * counts a reply, checks it and lets a small function write the result into the page. Gifts and
 * givers land in two vectors that the table and grid callbacks read back, so a vector is changed
 * first and its view reloaded after. The table has one row per grid, and whether the givers row
 * exists depends on the gifts, not on the givers. A pull sets the reply counter back to zero and
 * sends the same three requests, and the third reply stops the spinner.
 */
#include "gifts/MyGiftVc.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "gifts/GiftPageRules.h"
#include "gifts/GiverListVc.h"
#include "gifts/MyGiftRecord.h"
#include "gifts/ReceivedGiftItem.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace my_gift_vc {

constexpr double kAvatarSide = 70;
// Relative to headBackView, not to the page, so the avatar moves along when the head is
// re-centred. It ends at 15 + 70 = 85, 8 points before the caption and the value at 93.
constexpr ui::Rect kAvatarFrame{15, 35, kAvatarSide, kAvatarSide};
constexpr ui::Rect kCaptionFrame{93, 48, 120, 16};
constexpr ui::Rect kGiftGridFrame{0, 0, 320, 225};
// Wide enough for a full line of kGiverCount avatars: 15 inset + 5 * 42 + 4 * 12 = 273 of 282
// points. The arrow in the same row starts at 283, so a wider grid would run under it.
constexpr ui::Rect kGiverGridFrame{0, 44, 282, 42};
constexpr ui::Size kGiverItemSize{42, 42};
constexpr double kGiftSpacing = 13;
constexpr double kGiverSpacing = 12;
// The currency's name has 42 points after the value: small enough to fit whole.
constexpr double kCurrencyFontSize = 10;

// An engine with an empty uid counts as no engine, so callers need a single null test to know that
// a user is signed in.
std::shared_ptr<KorvaleEngine> engine() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine && !engine->uid().empty() ? engine : nullptr;
}

std::shared_ptr<ui::Label> label(const ui::Rect& frame, const ui::Font& font, const ui::Color& color) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(font);
  l->setTextColor(color);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

// One giver's avatar in the line of givers.
class GiverItem : public ui::GridViewCell {
 public:
  // The reuse identifier has to equal the one gridViewCellForItemAtIndex dequeues with, or
  // finished items would not be found again.
  GiverItem() : ui::GridViewCell(std::string(MyGiftVc::kGiverItemId)) {}
  // The avatar goes in once the item is shared.
  static std::shared_ptr<GiverItem> make() {
    auto item = std::make_shared<GiverItem>();
    item->build();
    return item;
  }
  void build() {
    setFrame(ui::Rect{0, 0, kGiverItemSize.width, kGiverItemSize.height});
    auto avatar = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kGiverItemSize.width, kGiverItemSize.height});
    // The tag is how gridViewCellForItemAtIndex finds the avatar again in a reused item. It has
    // the same number as kGiftGridTag, which does no harm: this one is looked up inside an item,
    // the other is compared on the grid itself.
    avatar->setTag(MyGiftVc::kGiverAvatarTag);
    avatar->setClipsToBounds(true);
    avatar->layer().cornerRadius = 4;
    avatar->layer().borderWidth = 0.5;
    avatar->layer().borderColor = ui::Color::hex(0xb3b3b3);
    addSubview(avatar);
  }
  std::string className() const override { return "GiverItem"; }
};

}  // namespace my_gift_vc

namespace mgv = my_gift_vc;

// The constructor is private, which std::make_shared cannot reach, hence the plain new.
std::shared_ptr<MyGiftVc> MyGiftVc::make() { return std::shared_ptr<MyGiftVc>(new MyGiftVc()); }

// 135 is the value's left edge, 93, plus 42 points for the currency's name. The limit itself still
// keeps the frame: w = 55 gives 190 and returns `kept`, while w = 100 gives 235 and a left edge of
// (320 - 235) / 2 = 42.5.
ui::Rect MyGiftVc::headBackFrameForValueWidth(double w, const ui::Rect& kept) {
  const double t = 135 + w;
  if (t > 190) return ui::Rect{(kWidth - t) / 2, 0, t, kHeadHeight};
  return kept;
}

void MyGiftVc::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

// ---- Loading -----------------------------------------------------------------------------------

void MyGiftVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  // The lines below dereference the view members, which are null until buildViews has made them.
  buildViews();
  auto self = sharedAs<MyGiftVc>();
  // The views belong to the page and hold these callbacks. A strong pointer in them would close a
  // cycle and the page would never be freed.
  std::weak_ptr<MyGiftVc> weak = self;

  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kRecordTitle), action(&MyGiftVc::toGiftRecord));

  headBKImageVew->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->headerClick();
  }));
  headImageView->setClipsToBounds(true);
  // Half of kAvatarSide, which turns the square into a circle; the clipping above makes the
  // picture follow it.
  headImageView->layer().cornerRadius = 35;

  tableView->setTableHeaderView(headView);
  refreshControl = ui::PullToRefreshView::attach(tableView, [weak] {
    if (auto s = weak.lock()) s->dropViewDidBeginRefreshing();
  });

  // The recognizer sits on the grid as a whole, so a tap leads to the full list whichever item it
  // hits.
  giftListGridView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->toGiftList();
  }));
  giverGridView->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->toGiverList();
  }));

  giftListGridView->setItemSpacing(mgv::kGiftSpacing);
  giftListGridView->setRowSpacing(mgv::kGiftSpacing);
  giftListGridView->setItemInsets(ui::EdgeInsets{9, 16, 0, 0});
  giverGridView->setFrame(mgv::kGiverGridFrame);
  giverGridView->setItemSpacing(mgv::kGiverSpacing);
  giverGridView->setRowSpacing(mgv::kGiverSpacing);
  giverGridView->setItemInsets(ui::EdgeInsets{0, 15, 0, 0});

  if (auto engine = mgv::engine()) {
    auto me = engine->userInfo();
    // A missing user or a missing avatarId is passed on as an empty string.
    GiftPageRules::loadAvatar(headImageView, engine->uid(), me && me->avatarId ? *me->avatarId : std::string());
  } else {
    headImageView->setImage(ui::Image::named(GiftPageRules::kAvatarPlaceholder));
  }

  // The replies to these three are counted as well, but they stop nothing unless the refresh
  // control is loading.
  getMyreceiveGift();
  getMyGiftValue();
  getGiver();
}

void MyGiftVc::buildViews() {
  auto self = sharedAs<MyGiftVc>();
  auto root = view();
  root->setBackgroundColor(ui::Color::hex(0xF4F4F4));
  const ui::Rect b = root->bounds();
  // The table starts right below the title bar, or at the top when there is none.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  headView = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kHeadHeight});
  headBKImageVew = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kWidth, kHeadHeight});
  headBKImageVew->setImage(ui::Image::named(kHeadPicture));
  // The tap that opens the profile is attached to this picture, so it has to accept touches.
  headBKImageVew->setUserInteractionEnabled(true);
  headView->addSubview(headBKImageVew);
  headBackView = std::make_shared<ui::View>(kHeadBackFrame);
  // This container covers the middle of the picture. Taking no touches, it lets a tap on the
  // avatar or the value through to the recognizer below.
  headBackView->setUserInteractionEnabled(false);
  headView->addSubview(headBackView);
  headImageView = std::make_shared<ui::ImageView>(mgv::kAvatarFrame);
  headBackView->addSubview(headImageView);
  auto caption = mgv::label(mgv::kCaptionFrame, ui::Font::systemFont(12), ui::Color::whiteColor());
  caption->setText(std::string(kValueCaption));
  headBackView->addSubview(caption);
  // Zero wide until getMyGiftValue measures the text. Its bottom edge, 68 + 40 = 108, is also that
  // of the currency's name, 87 + 21, and the two should move together.
  numPayLabel = mgv::label(ui::Rect{93, 68, 0, 40}, ui::Font::boldSystemFont(30), ui::Color::whiteColor());
  headBackView->addSubview(numPayLabel);
  fenrobiTitleLabel = mgv::label(ui::Rect{93, 87, 42, 21}, ui::Font::systemFont(mgv::kCurrencyFontSize), ui::Color::whiteColor());
  fenrobiTitleLabel->setText(std::string(kCurrencyName));
  headBackView->addSubview(fenrobiTitleLabel);

  tableView = std::make_shared<ui::TableView>(ui::Rect{0, top, b.width(), b.height() - top});
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(ui::Color::whiteColor());
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  root->addSubview(tableView);

  // Neither grid gets a parent here; tableViewCellForRowAtIndexPath puts them into their rows.
  giftListGridView = std::make_shared<ui::GridView>(mgv::kGiftGridFrame);
  // Both grids share this page as data source, and the tag tells them apart. The givers' grid has
  // no tag set, so whatever is not kGiftGridTag is treated as givers.
  giftListGridView->setTag(kGiftGridTag);
  giftListGridView->setScrollEnabled(false);
  giftListGridView->setItemSize(ReceivedGiftItem::kSize);
  giftListGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  giftListGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));
  giverGridView = std::make_shared<ui::GridView>(mgv::kGiverGridFrame);
  giverGridView->setScrollEnabled(false);
  giverGridView->setItemSize(mgv::kGiverItemSize);
  giverGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  giverGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));

  noReGiftLabel = mgv::label(kNoGiftFrame, ui::Font::systemFont(14), ui::Color::hex(0xb3b3b3));
  // Zero lifts the line limit, which the text needs because it contains a line break.
  noReGiftLabel->setNumberOfLines(0);
  noReGiftLabel->setTextAlignment(ui::TextAlignment::Center);
  noReGiftLabel->setText(std::string(kNoGiftText));
}

// ---- Requests ----------------------------------------------------------------------------------

void MyGiftVc::countReply() {
  ++apiResponseCount_;
  checkCircleAnimate();
}

void MyGiftVc::checkCircleAnimate() {
  // The test is for exactly three, so the counter must start from zero for each round. The
  // isLoading test keeps the replies of a plain opening from touching the control.
  if (apiResponseCount_ == 3 && refreshControl && refreshControl->isLoading()) refreshControl->stopLoading();
}

// `apply` is moved into the reply callback because it runs after this call has returned. `send` is
// captured by reference, so it must run before the call returns.
void MyGiftVc::request(std::string_view what, const std::function<bool(KorvaleEngine&, int32_t tag)>& send,
                       std::function<void(MyGiftVc&, const nlohmann::json& result)> apply) {
  auto engine = mgv::engine();
  if (!engine) return;
  // The reply keeps the page until it has run.
  sendEngineRequest(
      *engine,
      [self = sharedAs<MyGiftVc>(), apply = std::move(apply)](const KREngineReply& reply) {
        // Counted before the check, so that a failed reply also brings the spinner closer to its
        // stop. A failed one skips `apply` and leaves the earlier contents on the page.
        self->countReply();
        if (const auto result = GiftPageRules::checkReply(reply, self->view())) apply(*self, *result);
      },
      [&](int32_t tag, base::Error*) { return send(*engine, tag); }, what);
}

void MyGiftVc::getMyGiftValue() {
  request(
      "gift value", [](KorvaleEngine& engine, int32_t tag) { return engine.getGiftValueWithUID(std::nullopt, tag); },
      [](MyGiftVc& self, const nlohmann::json& result) {
        // Null when the key is absent. A missing value and a JSON null both end as an empty text.
        const nlohmann::json* value = base::json::find(result, "receive_prices");
        self.numPayLabel->setText(value && !value->is_null() ? base::json::toString(*value) : std::string());
        const std::string& text = self.numPayLabel->text();
        const double w = text.empty() ? 0 : ui::TextLayout::sizeWithFont(text, self.numPayLabel->font()).width;
        self.numPayLabel->setFrame(ui::Rect{93, 68, w, 40});
        // The name starts where the value ends. With w = 100 it runs from 193 to 235, which is the
        // very width headBackFrameForValueWidth gives the container.
        self.fenrobiTitleLabel->setFrame(ui::Rect{93 + w, 87, 42, 21});
        self.headBackView->setFrame(headBackFrameForValueWidth(w, self.headBackView->frame()));
      });
}

void MyGiftVc::getMyreceiveGift() {
  request(
      "received gifts",
      [](KorvaleEngine& engine, int32_t tag) {
        return engine.getGiftInfoWithUid(std::nullopt, std::string(kReceiveClass), 1, kGiftCount, tag);
      },
      [](MyGiftVc& self, const nlohmann::json& result) {
        // The reply is page 1 again, so it replaces the list; appending would double the gifts at
        // each refresh.
        self.giftArray.clear();
        for (const auto& entry : base::json::arrayForKey(result, "data")) self.giftArray.push_back(entry);
        // The rows follow the list each time; the empty text shows only while it is empty.
        if (self.giftArray.empty()) {
          self.noReGiftLabel->setFrame(kNoGiftFrame);
          // The label may still be there from an earlier empty reply, and then it is not added a
          // second time.
          if (self.noReGiftLabel->superview() != self.tableView) self.tableView->addSubview(self.noReGiftLabel);
        } else {
          self.noReGiftLabel->removeFromSuperview();
        }
        // Both reloads are needed: the table takes its row count from giftArray, and the grid
        // inside the first row takes its items from it.
        self.tableView->reloadData();
        self.giftListGridView->reloadData();
      });
}

void MyGiftVc::getGiver() {
  request(
      "gift givers",
      [](KorvaleEngine& engine, int32_t tag) { return engine.getGivingGiftForMeGiverListWithPage(1, kGiverCount, tag); },
      [](MyGiftVc& self, const nlohmann::json& result) {
        self.giverArray.clear();
        for (const auto& entry : base::json::arrayForKey(result, "data")) self.giverArray.push_back(entry);
        // The table needs no reload here because its rows do not depend on giverArray. Givers that
        // arrive while there are no gifts stay unseen until the gifts come.
        self.giverGridView->reloadData();
      });
}

void MyGiftVc::dropViewDidBeginRefreshing() {
  // Must come before the requests. Left at 3 from the opening, the counter would go on to 4, 5 and
  // 6, never meet the test for 3, and the spinner would keep turning.
  apiResponseCount_ = 0;
  getMyreceiveGift();
  getMyGiftValue();
  getGiver();
}

// ---- Navigation --------------------------------------------------------------------------------

void MyGiftVc::toGiftRecord(ui::Control*) {
  auto nav = navigationController();
  if (!nav) return;
  nav->pushViewController(MyGiftRecord::make(), true);
}

void MyGiftVc::toGiftList() {
  auto nav = navigationController();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!nav) return;
  KRScreenFactories::GiftListArgs args;
  // Without an engine the uid stays unset and the list is opened all the same.
  if (engine) args.uid = engine->uid();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGiftList, std::move(args)), true);
}

void MyGiftVc::toGiverList() {
  auto nav = navigationController();
  if (!nav) return;
  nav->pushViewController(GiverListVc::make(), true);
}

void MyGiftVc::headerClick() {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::ProfileArgs args;
  // Hands on what the opener gave to setUserInfo, which is null if it was never called.
  args.userInfo = userInfo_;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, std::move(args)), true);
}

// ---- Table -------------------------------------------------------------------------------------

int MyGiftVc::tableViewNumberOfRowsInSection(ui::TableView&, int) { return giftArray.empty() ? 1 : 2; }

double MyGiftVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  return indexPath.row == 0 ? kGiftsRowHeight : kGiversRowHeight;
}

ui::TableViewCellPtr MyGiftVc::tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  const bool gifts = indexPath.row == 0;
  // Separate identifiers keep a gifts cell from being reused for the givers row, where it would
  // lack the line, title and arrow.
  const std::string identifier(gifts ? kGiftsRowId : kGiversRowId);
  auto cell = table.dequeueReusableCell(identifier);
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->setBackgroundColor(ui::Color::clear());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Added only to a new cell; a reused one still has them, and adding them again would stack
    // copies.
    if (!gifts) {
      auto content = cell->contentView();
      auto line = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 320, 1});
      line->setImage(ui::Image::named(kLinePicture));
      content->addSubview(line);
      auto title = mgv::label(ui::Rect{15, 15, 200, 14}, ui::Font::systemFont(14), ui::Color::hex(0xb3b3b3));
      title->setText(std::string(kGiversTitle));
      content->addSubview(title);
      auto arrow = std::make_shared<ui::ImageView>(ui::Rect{283, 57, 7, 11});
      arrow->setImage(ui::Image::named(kArrowPicture));
      content->addSubview(arrow);
    }
  }
  // Runs for reused cells too. There is just one grid of each kind, so it has to move into
  // whichever cell now stands for the row.
  cell->contentView()->addSubview(gifts ? giftListGridView : giverGridView);
  return cell;
}

// Catches taps on the parts of a row outside its grid, such as the givers' title, and leads to the
// same screens as the grids' own recognizers.
void MyGiftVc::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  if (indexPath.row == 0)
    toGiftList();
  else
    toGiverList();
}

// ---- Grids -------------------------------------------------------------------------------------

int MyGiftVc::numberOfItemsInGridView(ui::GridView& grid) {
  return static_cast<int>(grid.tag() == kGiftGridTag ? giftArray.size() : giverArray.size());
}

ui::GridViewCellPtr MyGiftVc::gridViewCellForItemAtIndex(ui::GridView& grid, int index) {
  if (grid.tag() == kGiftGridTag) {
    // The cast gives null both when nothing is waiting for reuse and when the cell is of another
    // type; either way a new item is made.
    auto item = std::dynamic_pointer_cast<ReceivedGiftItem>(grid.dequeueReusableCell(std::string(kGiftItemId)));
    if (!item) item = ReceivedGiftItem::make(std::string(kGiftItemId));
    // An index outside the list returns the item unfilled instead of reading past the vector.
    if (index >= 0 && static_cast<size_t>(index) < giftArray.size()) item->fill(giftArray[index]);
    return item;
  }
  auto item = grid.dequeueReusableCell(std::string(kGiverItemId));
  if (!item) item = mgv::GiverItem::make();
  // Only the entry's "user" part is passed on, since the line shows avatars and no sums.
  if (index >= 0 && static_cast<size_t>(index) < giverArray.size())
    GiftPageRules::loadAvatar(std::dynamic_pointer_cast<ui::ImageView>(item->viewWithTag(kGiverAvatarTag)),
                              base::json::dictForKey(giverArray[index], "user"));
  return item;
}

}  // namespace parlix
