/*
 * Runs the gift panel: it loads the balance, the catalogue and, where needed, the receiver, then
 * lets the user pick a gift and a count and sends them. viewDidLoad() starts the requests, whose
 * replies fill giftArray_, myFenrobi_ and the receiver fields. A tap in the grid sets giftIndex_,
 * giftNum_ and isSendButtonEnabled_, which sendGift() checks before it asks the engine;
 * sendAnswered() then plays the show and lowers the balance. The number list, the page dots and
 * the receiver's name each keep their open, scrolling or running state in a flag that the handlers
 * share.
 */
#include "gifts/GivingGiftsVc.h"

#include <cmath>
#include <numbers>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRGiftRules.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/GiftPageControl.h"
#include "data/KRSettingConfig.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsGridViewCell.h"
#include "platform/base/Json.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace parlix {

namespace giving_gifts_vc {

constexpr ui::Color kHairline = ui::Color::hex(0xC9C9C9);
constexpr ui::Color kRowText = ui::Color::hex(0x323232);
constexpr ui::Color kAccent = ui::Color::hex(0xFF8A00);
constexpr double kBarHeight = 34;
constexpr double kRowY = 225;
constexpr double kButtonHeight = 36;
constexpr ui::Rect kGiftButtonFrame{0, 0, 126, kBarHeight};
// The three bottom buttons tile the 320 wide panel without gaps: 0 to 99, 99 to 224 and 224 to
// 320. Changing one width means moving its neighbours.
constexpr ui::Rect kNumButtonFrame{99, kRowY, 125, kButtonHeight};
constexpr ui::Rect kSendButtonFrame{224, kRowY, 96, kButtonHeight};
constexpr ui::Rect kCloseButtonFrame{0, kRowY, 99, kButtonHeight};
// Starts one point below the bar, which leaves room for the hairline drawn at y 34.
constexpr ui::Rect kGridFrame{0, kBarHeight + 1, 320, 168};
constexpr double kCatcherHeight = 288;

// Replaces the first placeholder only and does not scan the inserted value, so a "%@" inside the
// value stays as text. A format without a placeholder comes back unchanged.
std::string withValue(std::string_view format, const std::string& value) {
  std::string out(format);
  if (const size_t at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string withNumber(std::string_view format, int64_t value) {
  std::string out(format);
  if (const size_t at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

std::shared_ptr<ui::View> hairline(const ui::Rect& frame) {
  auto line = ui::View::make(frame);
  line->setBackgroundColor(kHairline);
  return line;
}

// The text of a reply's error (the network text when nothing came back).
std::string errorText(const KREngineReply& reply) {
  return KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
}

// The engine of the signed-in account; nothing to ask without one.
std::shared_ptr<KorvaleEngine> engine() {
  // An engine without a uid counts as none. Callers test for null and return quietly, so a
  // signed-out panel opens but loads nothing.
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine && !engine->uid().empty() ? engine : nullptr;
}

}  // namespace giving_gifts_vc

namespace ggv = giving_gifts_vc;

GivingGiftsVc::GivingGiftsVc() {
  // Application-wide, read once: a count sent from any account is offered again.
  for (const auto& [id, value] : base::UserDefaults::standard().dictionaryForKey(kSelectGiftCountKey)) {
    // Entries that are not strings are skipped. Whether a count is still on offer is checked
    // later, in getGiftsSelectNum().
    if (const std::string* text = value.asString()) selectGiftCountDic_[id] = *text;
  }
}

GivingGiftsVc::~GivingGiftsVc() = default;

// Built once from the amounts and kept as text, because the same strings serve as row titles, as
// stored counts and as the values compared with them. The index in this list is the row number in
// the table.
const std::vector<std::string>& GivingGiftsVc::numberArray() {
  static const std::vector<std::string> numbers = [] {
    std::vector<std::string> out;
    for (int amount : KRGiftRules::kAmounts) out.push_back(std::to_string(amount));
    return out;
  }();
  return numbers;
}

// ---- Layout ------------------------------------------------------------------------------------

void GivingGiftsVc::loadView() {
  auto root = ui::View::make(ui::Rect{0, 0, kWidth, kHeight});
  root->setBackgroundColor(ui::Color::whiteColor());
  setView(root);

  fenrobiToolView = ui::View::make(ui::Rect{0, 0, kWidth, ggv::kBarHeight});
  fenrobiToolView->setBackgroundColor(ui::Color::hex(0xF7F7F7));
  root->addSubview(fenrobiToolView);

  giftBtn = std::make_shared<ui::Button>(ggv::kGiftButtonFrame);
  fenrobiToolView->addSubview(giftBtn);
  auto giveTo = std::make_shared<ui::Label>(ui::Rect{6, 0, 30, ggv::kBarHeight});
  giveTo->setText(std::string(kGiveToText));
  giveTo->setFont(ui::Font::systemFont(13));
  giveTo->setTextColor(ui::Color::hex(0x808080));
  // Lets a touch on the words fall through to the button that holds them. The number label and its
  // arrow are set the same way.
  giveTo->setUserInteractionEnabled(false);
  giftBtn->addSubview(giveTo);
  receiverBackView = ui::View::make(ui::Rect{34, 0, 60, 36});
  // The clipping is what makes the moving name work: the label slides in and out past this view's
  // edges and must not show there.
  receiverBackView->setClipsToBounds(true);
  giftBtn->addSubview(receiverBackView);
  receiverLabel_ = std::make_shared<ui::Label>(ui::Rect{0, 0, 60, 36});
  receiverLabel_->setFont(ui::Font::systemFont(14));
  receiverLabel_->setTextColor(ui::Color::hex(0x222222));
  receiverLabel_->setBackgroundColor(ui::Color::clear());
  // The name may have been set before the view existed, when setReceiverName() could only store
  // it.
  if (receiverName_) receiverLabel_->setText(*receiverName_);
  receiverBackView->addSubview(receiverLabel_);
  senderTipImageView = std::make_shared<ui::ImageView>(ui::Rect{100, 11, 12, 12});
  senderTipImageView->setImage(ui::Image::named(kReceiverTipPicture));
  giftBtn->addSubview(senderTipImageView);

  fenrobiLabel = std::make_shared<ui::Label>(ui::Rect{130, 0, 126, ggv::kBarHeight});
  fenrobiLabel->setFont(ui::Font::systemFont(13));
  fenrobiLabel->setTextColor(ui::Color::hex(0x323232));
  fenrobiLabel->setTextAlignment(ui::TextAlignment::Right);
  fenrobiToolView->addSubview(fenrobiLabel);
  rechargeButton = std::make_shared<ui::Button>(ui::Rect{262, 5, 50, 24});
  rechargeButton->setTitle(std::string(kRechargeText));
  rechargeButton->setTitleColor(ui::Color::whiteColor());
  rechargeButton->setFont(ui::Font::systemFont(13));
  rechargeButton->setBackgroundColor(ggv::kAccent);
  rechargeButton->layer().cornerRadius = 4;
  fenrobiToolView->addSubview(rechargeButton);

  giftGridView = std::make_shared<ui::GridView>(ggv::kGridFrame);
  root->addSubview(giftGridView);

  leaveView = std::make_shared<ui::Button>(ggv::kCloseButtonFrame);
  leaveView->setTitle(std::string(kCloseText));
  leaveView->setTitleColor(ui::Color::hex(0x808080));
  leaveView->setFont(ui::Font::systemFont(15));
  root->addSubview(leaveView);

  numBtn = std::make_shared<ui::Button>(ggv::kNumButtonFrame);
  root->addSubview(numBtn);
  numLabel = std::make_shared<ui::Label>(ui::Rect{0, 0, 95, ggv::kButtonHeight});
  numLabel->setFont(ui::Font::systemFont(16));
  numLabel->setTextColor(ggv::kRowText);
  numLabel->setTextAlignment(ui::TextAlignment::Center);
  numLabel->setUserInteractionEnabled(false);
  numBtn->addSubview(numLabel);
  numUpImageView = std::make_shared<ui::ImageView>(ui::Rect{97, 12, 12, 12});
  numUpImageView->setUserInteractionEnabled(false);
  numBtn->addSubview(numUpImageView);

  sendButton = std::make_shared<ui::Button>(ggv::kSendButtonFrame);
  sendButton->setTitle(std::string(kSendText));
  sendButton->setTitleColor(ui::Color::whiteColor());
  sendButton->setFont(ui::Font::boldSystemFont(16));
  sendButton->setBackgroundColor(ggv::kAccent);
  root->addSubview(sendButton);

  // Backing first, list second, so the rows are drawn over the picture. Both start with height 0,
  // which is the closed state.
  numPopBackImage = std::make_shared<ui::ImageView>(ui::Rect{112, kHeight - 40, 100, 0});
  root->addSubview(numPopBackImage);
  numberTableView = std::make_shared<ui::TableView>(ui::Rect{113, kHeight - 45, 98, 0});
  numberTableView->setTag(kNumberTableTag);
  root->addSubview(numberTableView);
  // Created but not added: numTableViewStyle() puts it into the panel while the list is open and
  // takes it out again on closing.
  packUpBtn = std::make_shared<ui::Button>(ui::Rect{0, kHeight - ggv::kCatcherHeight, kWidth, ggv::kCatcherHeight});
}

void GivingGiftsVc::viewDidLoad() {
  auto self = sharedAs<GivingGiftsVc>();
  std::weak_ptr<GivingGiftsVc> weak = self;
  // Wraps a member function as a control handler. The closure holds the panel weakly, so it adds
  // no ownership cycle through the panel's own buttons and does nothing once the panel is gone.
  auto on = [weak](void (GivingGiftsVc::*action)()) {
    return [weak, action](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) ((*s).*action)();
    };
  };
  rechargeButton->addTarget(self, on(&GivingGiftsVc::rechargeFenrobi), ui::ControlEvent::TouchUpInside);
  giftBtn->addTarget(self, on(&GivingGiftsVc::choiceGiftBtnClick), ui::ControlEvent::TouchUpInside);
  numBtn->addTarget(self, on(&GivingGiftsVc::choiceNumBtnClick), ui::ControlEvent::TouchUpInside);
  packUpBtn->addTarget(self, on(&GivingGiftsVc::packTableView), ui::ControlEvent::TouchUpInside);
  sendButton->addTarget(self, on(&GivingGiftsVc::sendGift), ui::ControlEvent::TouchUpInside);
  leaveView->addTarget(self, on(&GivingGiftsVc::toLeaveGivingGifts), ui::ControlEvent::TouchUpInside);

  giftGridView->setLayout(ui::GridViewLayout::Horizontal);
  giftGridView->setPagingEnabled(true);
  giftGridView->setShowsHorizontalScrollIndicator(false);
  giftGridView->setItemSize(kItemSize);
  giftGridView->setItemSpacing(kItemSpacing);
  giftGridView->setRowSpacing(kItemSpacing);
  giftGridView->setItemInsets(kItemInsets);
  giftGridView->setDataSource(std::static_pointer_cast<ui::GridViewDataSource>(self));
  giftGridView->setDelegate(std::static_pointer_cast<ui::GridViewDelegate>(self));

  // Made here and not in loadView(), so methods that use the dots either call view() first or test
  // the pointer.
  giftPageCont_ = std::make_shared<GiftPageControl>(ui::Rect{0, kPageControlY, kWidth, kPageControlHeight});
  giftPageCont_->setHidden(true);
  giftPageCont_->addTarget(self, on(&GivingGiftsVc::giftPagechanged), ui::ControlEvent::ValueChanged);
  view()->addSubview(giftPageCont_);

  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Recognized) return;
    if (auto s = weak.lock()) s->tapView();
  });
  // The name's view sits on top of giftBtn and takes touches itself, so it gets its own
  // recognizer, which leads to the same action as the button.
  receiverBackView->addGestureRecognizer(tap);

  if (auto pop = ui::Image::named(kPopPicture)) numPopBackImage->setImage(pop->stretchableImage(5, 7));
  numberTableView->setBackgroundColor(ui::Color::clear());
  numberTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  numberTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  // Places the closed list again from the view's actual height, since loadView() could only assume
  // kHeight.
  const double h = panelHeight();
  numberTableView->setFrame({113, h - 45, 98, 0});
  numPopBackImage->setFrame({112, h - 40, 100, 0});
  numUpImageView->setImage(ui::Image::named(kArrowPicture));

  isPageDo_ = false;
  isSendButtonEnabled_ = false;
  // The requests run independently and their replies may come in any order, so each handler
  // touches only its own fields and labels. The receiver's name has two possible sources,
  // getTempGroup() and getUserInfo(), and their guards decide which are asked.
  getMyFenrobi();
  getTempGroup();
  getAllGift();
  getUserInfo();
  giftNum_ = 1;
  numLabel->setText(std::to_string(giftNum_));

  giftBtn->addSubview(ggv::hairline({0, 0, 126, 0.5}));
  numBtn->addSubview(ggv::hairline({0, 0, 0.5, 36}));
  numBtn->addSubview(ggv::hairline({0, 0, 125, 0.5}));
  const double barY = fenrobiToolView->frame().y();
  view()->addSubview(ggv::hairline({0, barY, kWidth, 0.5}));
  view()->addSubview(ggv::hairline({0, barY + 34, kWidth, 0.5}));
  setReceiverData();
}

// Brings the panel back to rest whenever it appears: list closed, arrow unturned, receiver laid
// out again. The chosen gift and the count are kept.
void GivingGiftsVc::viewDidAppear(bool) {
  isLeave_ = false;
  numUpImageView->setImage(ui::Image::named(kArrowPicture));
  numUpImageViewTransformRotation(false);
  setReceiverData();
  numTableViewStyle(false);
}

double GivingGiftsVc::panelHeight() { return view()->frame().height(); }

// The view the panel lies in, or the panel itself while it has no parent. The start frame recorded
// on a tap and the show that uses it must both refer to this view, or the gift would fly from the
// wrong place.
std::shared_ptr<ui::View> GivingGiftsVc::chatView() {
  if (auto parent = view()->superview()) return parent->sharedAs<ui::View>();
  return view();
}

// ---- Configuration -----------------------------------------------------------------------------

void GivingGiftsVc::setReceiverName(std::optional<std::string> name) {
  receiverName_ = std::move(name);
  // The label exists only once the view is loaded. An absent name clears the text.
  if (receiverLabel_) receiverLabel_->setText(receiverName_.value_or(""));
}

// ---- Requests ----------------------------------------------------------------------------------

void GivingGiftsVc::getMyFenrobi() {
  auto engine = ggv::engine();
  if (!engine) return;
  std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
  // The reply handler holds the panel weakly, as the answer may come after it has closed. The
  // starting function captures locals by reference, so it must run before this method returns. The
  // other requests follow the same pattern.
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showCommonTip(ggv::errorText(reply), self->view());
          return;
        }
        // Kept in a local because the pointer found next points into it.
        const nlohmann::json result = base::json::dictForKey(*reply, "result");
        const nlohmann::json* balance = base::json::find(result, "balance");
        // A reply without a balance counts as 0. The value is stored as text, and sendGift() turns
        // it back into a number; while it is unset, no balance has arrived yet.
        self->myFenrobi_ = std::to_string(balance ? base::json::toInt64(*balance) : 0);
        self->fenrobiLabel->setText(ggv::withValue(kBalanceFormat, *self->myFenrobi_));
      },
      [&](int32_t tag, base::Error*) { return engine->getMyAccountWith(tag); }, "gift panel balance");
}

void GivingGiftsVc::getTempGroup() {
  // Needed only in a temporary group where the receiver's name or id is still missing; the group's
  // creator then becomes the receiver.
  if (!isTempGroup_ || (receiverName_ && receiverMarkID_)) return;
  auto engine = ggv::engine();
  if (!engine) return;
  std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self || !isGoodReply(reply)) return;
        const nlohmann::json result = base::json::dictForKey(*reply, "result");
        const nlohmann::json* creator = base::json::find(result, "creatorId");
        if (!creator || creator->is_null()) return;
        // Both ids are compared as text, so a number on one side matches a string on the other.
        const std::string creatorId = base::json::toString(*creator);
        self->receiverMarkID_ = creatorId;
        // Stops at the first user with the creator's id. If there is none, or its nickname is not
        // a string, the id is still set and gifts can be sent; only the name stays as it was.
        for (const auto& user : base::json::arrayForKey(result, "users")) {
          const nlohmann::json* id = base::json::find(user, "id");
          if (!id || base::json::toString(*id) != creatorId) continue;
          if (const nlohmann::json* name = base::json::find(user, "nickname"); name && name->is_string())
            self->receiverName_ = name->get<std::string>();
          break;
        }
        self->receiverLabel_->setText(self->receiverName_.value_or(""));
        self->setReceiverData();
      },
      [&, gid = receiverGroupID_](int32_t tag, base::Error* error) {
        return engine->groupGetShowWithGroupId(gid, 3, 1, tag, error);
      },
      "gift panel group");
}

void GivingGiftsVc::getUserInfo() {
  // Covers the case where the id is known but the name is not. With no id there is nobody to look
  // up, and a failed reply just leaves the label as it is, without a tip.
  if (receiverName_ || !receiverMarkID_) return;
  auto engine = ggv::engine();
  if (!engine) return;
  std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self || !isGoodReply(reply)) return;
        const nlohmann::json result = base::json::dictForKey(*reply, "result");
        const nlohmann::json* name = base::json::find(result, "nickname");
        if (!name || !name->is_string()) return;
        self->receiverName_ = name->get<std::string>();
        self->receiverLabel_->setText(*self->receiverName_);
      },
      [&, uid = *receiverMarkID_](int32_t tag, base::Error* error) {
        return engine->getUserInfoWithUid(uid, tag, error);
      },
      "gift panel receiver");
}

void GivingGiftsVc::getAllGift() {
  auto engine = ggv::engine();
  if (!engine) return;
  // Hides an earlier indicator first, because overwriting the pointer would leave nothing to hide
  // it with.
  if (loadingHud_) loadingHud_->hide(false);
  loadingHud_ = utils::KRUIUtils::showProcessHud(kLoadingText, view());
  std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        // Done before the reply is judged, so the indicator goes away on failure too.
        if (self->loadingHud_) self->loadingHud_->hide(false);
        self->loadingHud_.reset();
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showCommonTip(ggv::errorText(reply), self->view());
          return;
        }
        // The order of this array is the grid's order: the index of a tapped item, giftIndex_ and
        // the cell contents all refer to it.
        for (const auto& gift : base::json::arrayForKey(*reply, "result")) self->giftArray_.push_back(gift);
        self->giftGridView->reloadData();
        self->setPageconView(static_cast<int>(self->giftArray_.size()));
      },
      [&, scene = sceneType_](int32_t tag, base::Error*) { return engine->getAllGiftWithScene(scene, tag); },
      "gift catalogue");
}

// Concerns the sending indicator only; the catalogue's has its own pointer. Calling it with none
// showing does nothing.
void GivingGiftsVc::hideHud() {
  if (sendingHud_) sendingHud_->hide(false);
  sendingHud_.reset();
}

// The amount passed in is ignored and the balance is asked for again, so the label shows the
// server's figure.
void GivingGiftsVc::didCalculateCurrency(int) { getMyFenrobi(); }

// ---- Receiver ----------------------------------------------------------------------------------

void GivingGiftsVc::setReceiverData() {
  if (!receiverLabel_) return;
  if (receiverName_) receiverLabel_->setText(*receiverName_);
  if (sceneType_ == kSceneSingle) {
    isShouldChange_ = false;
    receiverLabel_->setFrame({0, 0, 75, 36});
    receiverBackView->setFrame({39, 0, 75, 36});
    senderTipImageView->setHidden(true);
  } else {
    isShouldChange_ = true;
    receiverLabel_->setFrame({0, 0, 60, 36});
    receiverBackView->setFrame({34, 0, 60, 36});
    senderTipImageView->setHidden(false);
  }
}

void GivingGiftsVc::tapView() { choiceGiftBtnClick(); }

void GivingGiftsVc::choiceGiftBtnClick() {
  // Called for its side effect of loading the view, without which the controls used below would
  // still be null.
  view();
  if (isShouldChange_) {
    if (auto delegate = delegate_.lock()) delegate->toContactSelect();
    return;
  }
  // The button's selected state means that the name is running. A second tap stops it and restores
  // the frames.
  if (giftBtn->isSelected()) {
    receiverLabel_->layer().removeAnimation(kMarqueeKey);
    setReceiverData();
    giftBtn->setSelected(false);
    return;
  }
  const double nameWidth = ui::TextLayout::sizeWithFont(receiverLabel_->text(), receiverLabel_->font()).width;
  // A name that fits has no reason to move, and the button stays unselected.
  if (nameWidth <= receiverLabel_->frame().width()) return;
  const ui::Rect label = receiverLabel_->frame();
  const double start = receiverBackView->frame().width();
  receiverLabel_->setFrame({start, label.y(), nameWidth, label.height()});
  ui::LayerAnimation run;
  run.keyPath = std::string(kMarqueeKey);
  // Layer positions are centres, hence the added halves. A name 120 wide in the 75 wide view runs
  // from 75 + 60 = 135 to -120 + 60 = -60, that is from just past the right edge to just past the
  // left.
  run.fromValue = {start + nameWidth / 2, label.y() + label.height() / 2};
  run.toValue = {-nameWidth + nameWidth / 2, label.y() + label.height() / 2};
  run.duration = kMarqueeSeconds;
  run.autoreverses = false;
  run.repeatCount = kMarqueeRepeats;
  receiverLabel_->layer().addAnimation(std::move(run), std::string(kMarqueeKey));
  giftBtn->setSelected(true);
}

// ---- Catalogue and pages -----------------------------------------------------------------------

void GivingGiftsVc::setPageconView(int giftCount) {
  view();
  // Rounds up, so a partly filled last page counts: were a page to hold 8, 9 gifts would give (9 +
  // 7) / 8 = 2. An empty catalogue gives 0.
  const int pages = giftCount > 0 ? (giftCount + kGiftsPerPage - 1) / kGiftsPerPage : 0;
  giftPageCont_->setNumberOfPages(pages);
  // The dots take their pictures only when the page is set.
  giftPageCont_->setCurrentPage(0);
  // A single page needs no dots.
  giftPageCont_->setHidden(giftCount <= kGiftsPerPage);
}

void GivingGiftsVc::giftPagechanged() {
  if (!giftPageCont_) return;
  // Raised before the scroll starts, so that scrollViewDidScroll() does not move the dots back
  // through the pages in between. The end of the scrolling animation lowers it.
  isPageDo_ = true;
  const int page = giftPageCont_->currentPage();
  // Sets the same page again on purpose, because that is what refreshes the dots' pictures.
  giftPageCont_->setCurrentPage(page);
  const ui::Rect bounds = giftGridView->bounds();
  // The target is one grid width at the page's offset; for page 2 of a grid 320 wide it starts at
  // 640.
  giftGridView->scrollRectToVisible({bounds.width() * page, 0, bounds.width(), bounds.height()}, true);
}

int GivingGiftsVc::numberOfItemsInGridView(ui::GridView&) { return static_cast<int>(giftArray_.size()); }

ui::GridViewCellPtr GivingGiftsVc::gridViewCellForItemAtIndex(ui::GridView& gridView, int index) {
  auto cell = std::dynamic_pointer_cast<GivingGiftsGridViewCell>(
      gridView.dequeueReusableCell(std::string(GivingGiftsGridViewCell::kReuseIdentifier)));
  if (!cell) cell = GivingGiftsGridViewCell::make();
  // Blanks a reused cell's picture first, so a cell that gets no gift because its index is out of
  // range does not show the last one's.
  cell->iconImage->setImage(nullptr);
  if (index >= 0 && index < static_cast<int>(giftArray_.size())) cell->setCellValueStyle(giftArray_[index]);
  // Both parts are needed: giftIndex_ keeps its old value after a gift is deselected, so the index
  // alone would mark a gift that is no longer chosen. This also restores the mark on cells that
  // scroll back into view.
  cell->isSelectGift(isSendButtonEnabled_ && index == giftIndex_);
  return cell;
}

void GivingGiftsVc::scrollViewDidScroll(ui::ScrollView& scrollView) {
  // Follows only the grid and only the user's own dragging; a scroll started from the dots already
  // has its page.
  if (&scrollView != giftGridView.get() || isPageDo_ || !giftPageCont_) return;
  const double width = giftGridView->bounds().width();
  if (width <= 0) return;
  // Takes the nearest page: an offset of 200 in a grid 320 wide is 0.625 and rounds to page 1. The
  // width test above avoids dividing by zero before layout.
  giftPageCont_->setCurrentPage(static_cast<int>(std::lround(giftGridView->contentOffset().x / width)));
}

void GivingGiftsVc::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
  if (&scrollView == giftGridView.get()) isPageDo_ = false;
}

// Works as a toggle with one choice at a time. The earlier mark is removed first, and a tap on the
// same gift ends there with nothing chosen. The grid may have no cell for an item out of sight, so
// the cells are tested before use.
void GivingGiftsVc::gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) {
  if (isSendButtonEnabled_) {
    auto chosen = std::dynamic_pointer_cast<GivingGiftsGridViewCell>(gridView.cellForItemAtIndex(giftIndex_));
    if (chosen) chosen->isSelectGift(false);
    if (giftIndex_ == index) {
      isSendButtonEnabled_ = false;
      return;
    }
  }
  if (index < 0 || index >= static_cast<int>(giftArray_.size())) return;
  auto cell = std::dynamic_pointer_cast<GivingGiftsGridViewCell>(gridView.cellForItemAtIndex(index));
  if (cell) {
    cell->isSelectGift(true);
    // Position and picture are recorded now, because by the time the send is answered the cell may
    // have scrolled away or been reused. showGiftGif() starts the animation from them.
    anEndFrame_ = cell->convertRectTo(cell->bounds(), chatView().get());
    metaImage_ = cell->iconImage->image();
  }
  isSendButtonEnabled_ = true;
  giftIndex_ = index;
  // Each gift brings back the count last sent with it, so choosing another gift replaces a count
  // picked by hand before.
  const std::string count = getGiftsSelectNum(base::json::stringForKey(giftArray_[index], "id"));
  numLabel->setText(count);
  // Wrapped as json because the conversion helper takes a json value; the text becomes the number
  // that is multiplied and sent.
  giftNum_ = static_cast<int>(base::json::toInt64(nlohmann::json(count)));
  const auto& numbers = numberArray();
  for (size_t row = 0; row < numbers.size(); ++row) {
    // Keeps the list's highlighted row in step with the label, so the list opens on the count in
    // use.
    if (numbers[row] == count) numberTableView->selectRowAtIndexPath(ui::IndexPath(0, static_cast<int>(row)), false);
  }
}

// Gives the remembered count only if it is still among the offered amounts, and "1" otherwise. An
// outdated entry is dropped from memory here and leaves the stored copy with the next send, which
// writes the whole map.
std::string GivingGiftsVc::getGiftsSelectNum(const std::string& giftId) {
  auto found = selectGiftCountDic_.find(giftId);
  if (found == selectGiftCountDic_.end()) return "1";
  const auto& numbers = numberArray();
  if (std::find(numbers.begin(), numbers.end(), found->second) != numbers.end()) return found->second;
  selectGiftCountDic_.erase(found);
  return "1";
}

// ---- Count list --------------------------------------------------------------------------------

void GivingGiftsVc::choiceNumBtnClick() {
  view();
  // The selected state stands for an open list; numTableViewStyle() keeps it up to date.
  if (numBtn->isSelected()) {
    numUpImageViewTransformRotation(false);
    numUpImageView->setImage(ui::Image::named(kArrowPicture));
    numTableViewStyle(false);
  } else {
    numTableViewStyle(true);
    numUpImageViewTransformRotation(true);
  }
}

void GivingGiftsVc::numTableViewStyle(bool open) {
  const double h = panelHeight();
  auto list = numberTableView;
  auto back = numPopBackImage;
  if (open) {
    const double listHeight = static_cast<double>(numberArray().size()) * kRowHeight;
    ui::View::animate(kListAnimationSeconds, [list, back, h, listHeight] {
      // The list grows upward from a fixed bottom at h - 51. The backing reaches from h -
      // listHeight - 52 to h - 45, so it shows 1 point above and 6 below the rows, and 1 on either
      // side.
      list->setFrame({113, h - listHeight - 51, 98, listHeight});
      back->setFrame({112, h - listHeight - 52, 100, listHeight + 7});
    });
    packUpBtn->setFrame({0, h - 288, kWidth, 288});
    // Goes under the list and its backing but over the buttons added before them, so a tap beside
    // the list closes it instead of pressing what lies beneath.
    view()->insertSubviewBelow(packUpBtn, numPopBackImage);
    numBtn->setSelected(true);
  } else {
    ui::View::animate(kListAnimationSeconds, [list, back, h] {
      list->setFrame({113, h - 45, 98, 0});
      back->setFrame({112, h - 40, 100, 0});
    });
    // Has to leave the panel on closing, or it would go on covering the grid and the buttons.
    packUpBtn->removeFromSuperview();
    numBtn->setSelected(false);
  }
}

void GivingGiftsVc::numUpImageViewTransformRotation(bool turned) {
  auto arrow = numUpImageView;
  ui::View::animate(kArrowTurnSeconds, [arrow, turned] {
    arrow->setTransform(turned ? ui::Transform::rotation(std::numbers::pi) : ui::Transform::identity());
  });
}

void GivingGiftsVc::packTableView() {
  numTableViewStyle(false);
  numUpImageViewTransformRotation(false);
}

int GivingGiftsVc::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(numberArray().size());
}

double GivingGiftsVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }

ui::TableViewCellPtr GivingGiftsVc::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                   const ui::IndexPath& indexPath) {
  const std::string identifier(kRowIdentifier);
  auto cell = tableView.dequeueReusableCell(identifier);
  // Fixed looks are set once, when the row is made. What depends on the row number is set below on
  // every call, as a reused row may come from another place.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->setBackgroundColor(ui::Color::clear());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    auto text = cell->textLabel();
    text->setFont(ui::Font::systemFont(15));
    text->setTextColor(ggv::kRowText);
    text->setTextAlignment(ui::TextAlignment::Center);
    text->setBackgroundColor(ui::Color::clear());
    auto line = std::make_shared<ui::ImageView>(ui::Rect{0, kRowHeight - 1, 98, 1});
    line->setImage(ui::Image::named(kRowLinePicture));
    line->setTag(kRowLineTag);
    cell->contentView()->addSubview(line);
  }
  const auto& numbers = numberArray();
  const int row = indexPath.row;
  cell->textLabel()->setText(row >= 0 && row < static_cast<int>(numbers.size()) ? numbers[row] : "");
  // The last row has no line under it. The state is set both ways, because a row reused from the
  // end would otherwise stay without one.
  if (auto line = cell->contentView()->viewWithTag(kRowLineTag))
    line->setHidden(row == static_cast<int>(numbers.size()) - 1);
  return cell;
}

void GivingGiftsVc::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  const auto& numbers = numberArray();
  // Checked before anything changes, so a row outside the list neither closes it nor alters the
  // count.
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(numbers.size())) return;
  numUpImageViewTransformRotation(false);
  numTableViewStyle(false);
  chooseCount(numbers[indexPath.row]);
}

// Changes the label and the number together, as sendGift() uses the number while the user sees the
// label. The choice is not stored until a gift is sent.
void GivingGiftsVc::chooseCount(const std::string& text) {
  numLabel->setText(text);
  giftNum_ = static_cast<int>(base::json::toInt64(nlohmann::json(text)));
}

// ---- Sending -----------------------------------------------------------------------------------

void GivingGiftsVc::sendGift() {
  view();
  // The button can be pressed at any time; this flag, set by choosing a gift, decides whether
  // there is something to send.
  if (!isSendButtonEnabled_) {
    utils::KRUIUtils::showCommonTip(kChooseGiftText, view());
    return;
  }
  // The id is what counts here; a name alone does not make a receiver.
  if (!receiverMarkID_) {
    KRAlertView::make(std::string(kChooseReceiverText), "", std::string(kOkText))->show();
    return;
  }
  if (giftIndex_ < 0 || giftIndex_ >= static_cast<int>(giftArray_.size())) return;
  const nlohmann::json& gift = giftArray_[giftIndex_];
  const std::string giftId = base::json::stringForKey(gift, "id");

  // Remembered before the balance test, so a short balance keeps the choice.
  selectGiftCountDic_[giftId] = std::to_string(giftNum_);
  // The map is written whole, so counts remembered for other gifts are kept.
  base::PlistValue::Dictionary stored;
  for (const auto& [id, count] : selectGiftCountDic_) stored[id] = count;
  auto& defaults = base::UserDefaults::standard();
  defaults.setObject(base::PlistValue(std::move(stored)), kSelectGiftCountKey);
  defaults.synchronize();

  const nlohmann::json* priceValue = base::json::find(gift, "price");
  const int64_t price = priceValue ? base::json::toInt64(*priceValue) : 0;
  // A balance that has not arrived counts as 0, so a gift with a price leads to the alert below,
  // while one priced 0 passes.
  const int64_t balance = myFenrobi_ ? base::json::toInt64(nlohmann::json(*myFenrobi_)) : 0;
  // Worked out in 64 bits. At a price of 30 and a count of 10 the total is 300, and a balance of
  // 120 makes the alert name the missing 180.
  const int64_t total = price * giftNum_;
  if (balance < total) {
    std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
    KRAlertView::make(
        ggv::withNumber(kShortBalanceFormat, total - balance), "", std::string(kCancelText), nullptr,
        std::string(kRechargeText),
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          // Recharging belongs to the delegate. It is looked up when the button is pressed, as
          // panel or delegate may be gone by then.
          if (auto delegate = self->delegate_.lock()) delegate->rechargeFenrobi(*self);
        })
        ->show();
    return;
  }

  auto engine = ggv::engine();
  if (!engine) return;
  // Clears an indicator left from an earlier send before its pointer is replaced.
  hideHud();
  sendingHud_ = utils::KRUIUtils::showProcessHud(kSendingText, chatView());
  std::weak_ptr<GivingGiftsVc> weak = sharedAs<GivingGiftsVc>();
  sendEngineRequest(
      *engine,
      [weak, total](const KREngineReply& reply) {
        // The total travels with the request, so the amount taken off is the one that was sent
        // even if the user picks another gift or count while waiting.
        if (auto self = weak.lock()) self->sendAnswered(reply, total);
      },
      [&, to = *receiverMarkID_, gid = receiverGroupID_, count = giftNum_](int32_t tag, base::Error*) {
        return engine->sendGiftTO(to, giftId, count, gid, tag);
      },
      "gift");
}

// Passes two tests before anything is shown: the reply must be a good one, and its "result" must
// read as "1", whether it came as number or string. Either failure gives a warning and leaves the
// balance untouched.
void GivingGiftsVc::sendAnswered(const std::optional<nlohmann::json>& reply, int64_t total) {
  hideHud();
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showWarningTip(ggv::errorText(reply), view());
    return;
  }
  const nlohmann::json* result = base::json::find(*reply, "result");
  if (!result || base::json::toString(*result) != "1") {
    utils::KRUIUtils::showWarningTip(kSendFailedText, view());
    return;
  }
  showGiftGif();
  const int64_t balance = myFenrobi_ ? base::json::toInt64(nlohmann::json(*myFenrobi_)) : 0;
  // Subtracts locally instead of asking again: 500 less a total of 300 shows 200 at once. A later
  // getMyFenrobi() replaces the figure with the server's.
  myFenrobi_ = std::to_string(balance - total);
  fenrobiLabel->setText(ggv::withValue(kBalanceFormat, *myFenrobi_));
}

void GivingGiftsVc::showGiftGif() {
  auto on = chatView();
  // Created on the first gift and reused for later ones, so everything that varies between gifts
  // has to be set again below.
  if (!giftShowView_) giftShowView_ = GiftsGifShowView::initWithFrame(on->frame());
  giftShowView_->setGiftNum(giftNum_);
  // Stays empty when no account is signed in or its user info is missing.
  std::optional<std::string> giver;
  if (auto engine = ggv::engine()) {
    if (auto me = engine->userInfo()) giver = me->nickName();
  }
  giftShowView_->setGiverName(giver);
  // The show only reads the picture.
  giftShowView_->setMetaImage(std::const_pointer_cast<ui::Image>(metaImage_));
  // Given in chatView() coordinates, the same view the show is added to.
  giftShowView_->setStartFrame(anEndFrame_);
  giftShowView_->showCombinationAnimation(giftNum_);
  on->addSubview(giftShowView_);
}

// ---- Closing -----------------------------------------------------------------------------------

void GivingGiftsVc::rechargeFenrobi() {
  if (auto delegate = delegate_.lock()) delegate->rechargeFenrobi(*this);
}

void GivingGiftsVc::toLeaveGivingGifts() {
  // Without a delegate nobody could close the panel, so it stays as it is and isLeave_ remains
  // false.
  if (!delegate_.lock()) return;
  isLeave_ = true;
  testLeave();
}

// Tells the delegate first, then puts the count back to the configured number, or to 1 without
// settings, ready for the next opening. The chosen gift is not reset.
void GivingGiftsVc::testLeave() {
  if (auto delegate = delegate_.lock()) delegate->leaveGifts();
  auto config = KRSettingConfig::currentInstance();
  giftNum_ = config ? config->givingGiftNum() : 1;
  // The label is missing if the view was never loaded.
  if (numLabel) numLabel->setText(std::to_string(giftNum_));
}

}  // namespace parlix
