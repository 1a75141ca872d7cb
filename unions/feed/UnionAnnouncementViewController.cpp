/*
 * Runs a single compose screen whose unPublishType selects between a picture feed, a text feed, an
 * announcement and a text message. viewDidLoad builds the views for that mode, and layoutSubviews
 * stacks them again whenever the input grows or the screen reappears. The keyboard and the
 * expression panel both record the space they cover in keyboardBounds, from which the scroll
 * offset is worked out. sendAction checks the text and stores what is to be sent in members.
 * Announcements are then requested at once, while messages and feeds wait for the group picker to
 * call back. The replies meet in sendAnswered, which either leaves the screen or unlocks it for
 * another try.
 */
#include "unions/feed/UnionAnnouncementViewController.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedComposerSupport.h"
#include "Utils/Feeds/FeedTextLimits.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRExpressionPanel.h"
#include "Utils/Views/ViewBuilders.h"
#include "platform/base/Date.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "unions/car/UnionCarBatchSend.h"
#include "unions/feed/UnionFeedPictureQueue.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix {
namespace union_announcement_view_controller {

constexpr ui::Color kTip = ui::Color::rgb255(140, 140, 140);

using Self = UnionAnnouncementViewController;

// Makes a centred icon with an optional second picture for the highlighted state. The place icon
// relies on this: locationSelectWithLong only flips setHighlighted and never loads an image
// itself.
std::shared_ptr<ui::ImageView> icon(const ui::Rect& frame, std::string_view normal, std::string_view highlighted) {
  auto v = std::make_shared<ui::ImageView>(frame);
  v->setImage(ui::Image::named(normal));
  if (!highlighted.empty()) v->setHighlightedImage(ui::Image::named(highlighted));
  v->setContentMode(ui::ContentMode::Center);
  return v;
}

// Tip time and return delay after a send went through, by kind.
struct Success {
  std::string_view tip;
  double tipFor;
  double returnAfter;
};

// In each case the return delay is at least as long as the tip time, so the tip is not cut off by
// the screen going away. An announcement shows its tip for 1.5 and leaves at 2.0. The default
// branch serves the picture feed, with 1.0 and 1.5.
Success successOf(int mode) {
  switch (mode) {
    case Self::kTextMessage: return {Self::kMessageSent, 1.5, 1.5};
    case Self::kAnnouncement: return {Self::kAnnouncementSent, 1.5, 2.0};
    case Self::kTextFeed: return {Self::kFeedSent, 2.0, 2.5};
    default: return {Self::kFeedSent, 1.0, 1.5};
  }
}

// The union the screen writes for; empty without a record.
std::string unionIdOf(const std::shared_ptr<KRGroupInfo>& unionGroup) {
  return unionGroup ? unionGroup->groupId().value_or("") : std::string();
}

}  // namespace union_announcement_view_controller

namespace uavc = union_announcement_view_controller;

// ---- Making ----------------------------------------------------------------------------------

UnionAnnouncementViewController::UnionAnnouncementViewController() : PictureGridComposer(kGridCellIdentifier) {}
UnionAnnouncementViewController::~UnionAnnouncementViewController() = default;

// The screen has to be owned by a shared_ptr, because its methods call sharedAs to make the weak
// pointers and delegates they hand out.
std::shared_ptr<UnionAnnouncementViewController> UnionAnnouncementViewController::init() {
  return std::make_shared<UnionAnnouncementViewController>();
}

std::shared_ptr<UnionAnnouncementViewController> UnionAnnouncementViewController::initWithImages(
    std::vector<std::shared_ptr<ui::Image>> pictures) {
  auto screen = init();
  screen->images = std::move(pictures);
  // The mode must be set before the view loads. The placeholder, the notice and the hidden flags
  // are read from it once in viewDidLoad and are not refreshed later.
  screen->unPublishType = kPictureFeed;
  return screen;
}

// ---- Setting up -----------------------------------------------------------------------------

void UnionAnnouncementViewController::initNormalTitleNavBarSubviews() {
  // Both feed kinds share the last title; only an announcement and a text message have their own.
  setTitle(std::string(unPublishType == kAnnouncement ? kAnnouncementTitle
                       : unPublishType == kTextMessage ? kMessageTitle
                                                       : kFeedTitle));
  setRightButtonWithTitle(std::string(kSendTitle), action(&UnionAnnouncementViewController::finishAction));
}

void UnionAnnouncementViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  using namespace uavc;
  auto v = view();
  v->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  auto self = sharedAs<UnionAnnouncementViewController>();
  // Callbacks stored in the views, the gesture and the notification centre capture this weak
  // pointer. A strong one would form a cycle, since the screen owns the views that own the
  // callbacks, and the screen would never be freed.
  std::weak_ptr<UnionAnnouncementViewController> weak = self;
  // Without a title bar the scroll area starts at the top edge and takes the full height.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  const double width = v->bounds().width();

  mainScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, top, width, v->bounds().height() - top));
  mainScrollView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  mainScrollView->setShowsHorizontalScrollIndicator(false);
  // The cast goes by way of GridViewDelegate, so the scroll view gets the ScrollViewDelegate
  // belonging to that branch of the class. scrollViewWillBeginDragging then compares the sender
  // with mainScrollView, so other scroll views reporting here do not close the panel.
  mainScrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(
      std::static_pointer_cast<ui::GridViewDelegate>(self)));
  v->addSubview(mainScrollView);
  contentContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, width, mainScrollView->frame().height()));
  mainScrollView->addSubview(contentContainerView);
  auto& c = contentContainerView;

  // The white backing and the grid share one frame and are hidden together outside picture mode.
  // Their height of 84 is only a start value, as layoutSubviews calls fitPictureGrid in picture
  // mode.
  imagesBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, width, 84));
  imagesBgImageView->setBackgroundColor(ui::Color::whiteColor());
  c->addSubview(imagesBgImageView);
  imagesGridView = std::make_shared<ui::GridView>(ui::Rect(0, 0, width, 84));
  setUpPictureGrid();
  c->addSubview(imagesGridView);

  // The container is 5 points taller than the text view: 35 + 5 = 40 at the start.
  // growingTextViewWillChangeHeight adds the same 5, so change both places together or the input
  // will jump on its first resize.
  inputContainerView = std::make_shared<ui::View>(ui::Rect(0, 11, width, kTextMinHeight + 5));
  inputBgView = std::make_shared<ui::ImageView>(ui::Rect(6, 0, width - 12, kTextMinHeight + 5));
  if (auto background = ui::Image::named(kInputBackground)) inputBgView->setImage(background->stretchableImage(30, 22));
  inputContainerView->addSubview(inputBgView);
  growingTextView = KRGrowingTextView::make(ui::Rect(10, 2, width - 20, kTextMinHeight));
  growingTextView->setFont(ui::Font::systemFont(15));
  growingTextView->setMinHeight(kTextMinHeight);
  growingTextView->setMaxHeight(kTextMaxHeight);
  growingTextView->setDelegate(std::static_pointer_cast<KRGrowingTextViewDelegate>(self));
  inputContainerView->addSubview(growingTextView);
  placeholderLabel = views::label(ui::Rect(19, 10, 250, 18), 15, ui::Color::lightGray());
  placeholderLabel->setText(std::string(unPublishType == kPictureFeed    ? kPicturePlaceholder
                                        : unPublishType == kAnnouncement ? kAnnouncementPlaceholder
                                        : unPublishType == kTextFeed     ? kTextFeedPlaceholder
                                                                         : kMessagePlaceholder));
  inputContainerView->addSubview(placeholderLabel);
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  // Acts only when the tap has ended, so the gesture's other states do not trigger it. It lets a
  // tap anywhere in the input box, beside the text view as well, start typing.
  tap->addTarget([weak](ui::GestureRecognizer& g) {
    auto s = weak.lock();
    if (s && g.state() == ui::GestureRecognizerState::Ended) s->inputTapAcion();
  });
  inputContainerView->addGestureRecognizer(tap);
  c->addSubview(inputContainerView);

  noticeLabel = views::label(ui::Rect(12, 0, width - 24, 18), 13, kTip);
  noticeLabel->setText(unPublishType == kAnnouncement ? std::string(kAnnouncementNotice) : std::string());
  noticeLabel->setHidden(unPublishType != kAnnouncement);
  c->addSubview(noticeLabel);

  // The y of 0 is provisional, as it is for the notice: layoutSubviews moves both below the input.
  // The button's corner radius of 13 is half of this height of 26, which gives it fully round
  // ends.
  geoContainerView = std::make_shared<ui::View>(ui::Rect(10, 0, 200, 26));
  geoButton = ui::Button::withType(ui::ButtonType::Custom);
  geoButton->setFrame(geoContainerView->bounds());
  geoButton->setBackgroundColor(ui::Color::rgb255(228, 228, 228));
  geoButton->layer().cornerRadius = 13;
  geoContainerView->addSubview(geoButton);
  geoAddressIcon = icon(ui::Rect(6, 5, 16, 16), kGeoIcon, kGeoIconOn);
  geoContainerView->addSubview(geoAddressIcon);
  geoAddressLabel = views::label(ui::Rect(24, 4, 170, 18), 12, kTip);
  geoAddressLabel->setText(std::string(kShowPlace));
  geoContainerView->addSubview(geoAddressLabel);
  geoContainerView->setHidden(!showsPlace());
  c->addSubview(geoContainerView);
  imagesGridView->setHidden(!showsPictures());
  imagesBgImageView->setHidden(!showsPictures());

  // The members assigned below are the panel's own views, not copies, so highlighting
  // expressionIconImageView or reading expressionView's frame acts on the panel itself. The panel
  // is placed against the screen's view rather than the scroll content, so it does not scroll away
  // with the text.
  expressionPanel = KRExpressionPanel::make(width);
  expressionToolbarContainerView = expressionPanel->toolbar;
  expressionIconImageView = expressionPanel->icon;
  expressionIconButton = expressionPanel->iconButton;
  expressionView = expressionPanel->panel;
  chatbgImageView = expressionPanel->tabBackground;
  face1Button = expressionPanel->face1Button;
  face2Button = expressionPanel->face2Button;
  expressionPanel->placeBelow(*v);

  // Turns a member function into a button action that holds the screen weakly and does nothing
  // once the screen is gone.
  auto on = [weak](void (UnionAnnouncementViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  geoButton->addAction(on(&Self::geoBtnClick), ui::ControlEvent::TouchUpInside);
  expressionIconButton->addAction(on(&Self::expressionIconClick), ui::ControlEvent::TouchUpInside);
  face1Button->addAction(on(&Self::face1Change), ui::ControlEvent::TouchUpInside);
  face2Button->addAction(on(&Self::face2Change), ui::ControlEvent::TouchUpInside);

  // The observations are kept in keyboardObservations_, so they are held for as long as the screen
  // lives. The handlers still lock a weak pointer before they touch it.
  auto& center = base::NotificationCenter::defaultCenter();
  keyboardObservations_.emplace_back(center, center.addObserver(this, std::string(ui::kKeyboardWillShowNotification),
                                                                nullptr, [weak](const base::Notification& n) {
                                                                  if (auto s = weak.lock()) s->keyboardWillShow(n);
                                                                }));
  keyboardObservations_.emplace_back(center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification),
                                                                nullptr, [weak](const base::Notification& n) {
                                                                  if (auto s = weak.lock()) s->keyboardWillHide(n);
                                                                }));
}

// Also runs on the way back from the place screen or the group picker, so the layout and the grid
// are brought up to date each time and not only on first show.
void UnionAnnouncementViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  layoutSubviews();
  if (imagesGridView) imagesGridView->reloadData();
}

void UnionAnnouncementViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  // A picture feed opens with the keyboard down; the other modes go straight to typing, including
  // when the user comes back from a pushed screen.
  if (growingTextView && unPublishType != kPictureFeed) growingTextView->becomeFirstResponder();
}

void UnionAnnouncementViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (growingTextView) growingTextView->resignFirstResponder();
}

// ---- Layout ---------------------------------------------------------------------------------

void UnionAnnouncementViewController::layoutSubviews() {
  // Nothing can be laid out until viewDidLoad has created the container. Once that exists, the
  // other views used here exist too.
  if (!contentContainerView) return;
  ui::Rect input = inputContainerView->frame();
  input.origin.y = 11;
  // In picture mode the grid is fitted first and the result becomes the y of the input, so the
  // text sits lower when the grid takes more room. In the other modes the input stays at 11.
  if (showsPictures()) input.origin.y = fitPictureGrid();
  inputContainerView->setFrame(input);
  inputBgView->setFrame(ui::Rect(inputBgView->frame().x(), 0, inputBgView->frame().width(), input.height()));
  // bottom carries the lower edge of the last visible block, and each shown block starts 8 points
  // under it. In a text feed with the smallest input it is 11 + 40 = 51, so the place button goes
  // to 59 and bottom becomes 59 + 26 = 85.
  double bottom = input.maxY();
  if (unPublishType == kAnnouncement) {
    ui::Rect notice = noticeLabel->frame();
    notice.origin.y = bottom + 8;
    noticeLabel->setFrame(notice);
    bottom = notice.maxY();
  }
  if (showsPlace()) {
    ui::Rect geo = geoContainerView->frame();
    geo.origin.y = bottom + 8;
    geoContainerView->setFrame(geo);
    bottom = geo.maxY();
  }
  ui::Rect content = contentContainerView->frame();
  content.size.height = std::max(bottom, mainScrollView->frame().height());
  contentContainerView->setFrame(content);
  ui::Size size = content.size;
  // One point more than the area, so it always scrolls (and dragging closes the keyboard).
  if (size.height <= mainScrollView->frame().height()) size.height = mainScrollView->frame().height() + 1;
  mainScrollView->setContentSize(size);
}

// ---- Keyboard and expression panel ----------------------------------------------------------

void UnionAnnouncementViewController::keyboardWillShow(const base::Notification& note) {
  auto v = view();
  ui::Rect end = v->convertRectFrom(
      ui::Keyboard::endFrame(note.userInfo),
      nullptr);
  // Raises the top edge and adds the same amount to the height, so the expression toolbar above
  // the keyboard counts as covered space. A keyboard at y 400 with height 260 is stored as y 358
  // and height 302.
  keyboardBounds = ui::Rect(end.x(), end.y() - kKeyboardToolbarCover, end.width(), end.height() + kKeyboardToolbarCover);
  const double duration =
      base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25);
  std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
  // The scroll runs from the panel's callback and reads keyboardBounds, so the bounds must be
  // stored before this call.
  expressionPanel->followKeyboard(*v, keyboardBounds.height(), duration, [weak] {
    if (auto s = weak.lock()) s->scrollInputAboveKeyboard();
  });
}

void UnionAnnouncementViewController::keyboardWillHide(const base::Notification& note) {
  expressionPanel->keyboardGone(
      *view(), base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25));
}

void UnionAnnouncementViewController::inputTapAcion() {
  if (!growingTextView->isFirstResponder()) growingTextView->becomeFirstResponder();
}

void UnionAnnouncementViewController::expressionIconClick() {
  // The stored controller is passed in and the result stored back, so the panel can go on using
  // the one it made before. face2Change does the same with emoJiView.
  expressionViewController = expressionPanel->expressions(
      expressionViewController,
      std::static_pointer_cast<ExpressionViewControllerDelegate>(sharedAs<UnionAnnouncementViewController>()));
  if (expressionPanel->isOpen()) {
    // A second tap gives the keyboard back.
    expressionIconImageView->setHighlighted(false);
    growingTextView->becomeFirstResponder();
    return;
  }
  // The keyboard is dismissed before the panel slides up, since both occupy the bottom of the
  // screen.
  growingTextView->resignFirstResponder();
  std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
  expressionPanel->slideUp(*view(), [weak] {
    auto s = weak.lock();
    if (!s) return;
    const ui::Rect bar = s->expressionToolbarContainerView->frame();
    // The open panel is recorded as if it were a keyboard: toolbar plus panel height. With a bar
    // of 42 and a panel of 216 the height is 258, and scrollInputAboveKeyboard needs no separate
    // case for it.
    s->keyboardBounds = ui::Rect(0, bar.y(), bar.width(), bar.height() + s->expressionView->frame().height());
    s->scrollInputAboveKeyboard();
  });
}

void UnionAnnouncementViewController::face1Change() {
  expressionPanel->showExpressions(expressionViewController, emoJiView);
}

void UnionAnnouncementViewController::face2Change() {
  emoJiView = expressionPanel->showEmoji(
      expressionViewController, emoJiView,
      std::static_pointer_cast<IEmoJiViewDelegate>(sharedAs<UnionAnnouncementViewController>()));
}

void UnionAnnouncementViewController::closePanel() {
  // The open state is read before anything is dismissed, because it decides both the scroll reset
  // here and the slide down at the end.
  const bool open = expressionPanel->isOpen();
  if (growingTextView->isFirstResponder() || open) mainScrollView->setContentOffset({0, 0});
  if (imagesGridView->isEditing()) imagesGridView->setEditing(false);
  growingTextView->resignFirstResponder();
  if (open) expressionPanel->slideDown(*view());
}

void UnionAnnouncementViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (&scrollView == mainScrollView.get()) closePanel();
}

// ---- Text -----------------------------------------------------------------------------------

void UnionAnnouncementViewController::showTextAlert(std::string_view format, int value) {
  utils::KRUIUtils::showAlertWithMsg(KRTextFormat::withNumbers(format, {value}));
}

bool UnionAnnouncementViewController::growingTextViewShouldChangeTextInRange(KRGrowingTextView& view,
                                                                             ui::TextRange16 range,
                                                                             const std::string& replacement) {
  return FeedComposerSupport::shouldChangeText(view, range, replacement);
}

void UnionAnnouncementViewController::growingTextViewDidChange(KRGrowingTextView& view) {
  // If the text was cut to the maximum, the change ends here and this call leaves the stored
  // selection and the placeholder as they were.
  if (FeedComposerSupport::cutToMaximum(view)) return;
  keepSelection();
  placeholderLabel->setHidden(view.hasText());
}

void UnionAnnouncementViewController::growingTextViewDidChangeSelection(KRGrowingTextView&) { keepSelection(); }

void UnionAnnouncementViewController::growingTextViewDidBeginEditing(KRGrowingTextView&) {
  // Typing again: the expression button shows the panel's icon, not the keyboard's.
  expressionIconImageView->setHighlighted(false);
}

void UnionAnnouncementViewController::growingTextViewWillChangeHeight(KRGrowingTextView&, double height) {
  // Keeps the text height between 35 and 120. A request for 200 gives 120 and a container of 125;
  // a request for 20 gives 35 and a container of 40.
  const double t = std::clamp(height, kTextMinHeight, kTextMaxHeight);
  ui::Rect input = inputContainerView->frame();
  input.size.height = t + 5;
  inputContainerView->setFrame(input);
  // The order matters: the container has its new height first, then the layout moves the blocks
  // below it, and only then is the offset computed from the final frame.
  layoutSubviews();
  scrollInputAboveKeyboard();
}

void UnionAnnouncementViewController::scrollInputAboveKeyboard() {
  // The offset is how far the input's lower edge would lie under the covered strip. With the edge
  // at 136, a covered height of 302 and an area of 400, it is 136 + 302 - 400 = 38. A negative
  // result means the input is already visible, and it becomes 0.
  const double offset =
      std::trunc(inputContainerView->frame().maxY() + keyboardBounds.height() - mainScrollView->frame().height());
  mainScrollView->setContentOffset({0, std::max(0.0, offset)});
}

void UnionAnnouncementViewController::keepSelection() {
  if (growingTextView) selectedRange = growingTextView->selectedRange();
}

void UnionAnnouncementViewController::selectExpressionText(const std::string& text) {
  FeedComposerSupport::insertExpression(*growingTextView, text, kTextMaxHeight);
  keepSelection();
}

void UnionAnnouncementViewController::deleteBtnClick() {
  FeedComposerSupport::deleteBackward(*growingTextView);
  keepSelection();
}

void UnionAnnouncementViewController::selectedFacialView(const std::string& text) {
  // The emoji view reports its delete key through the same callback as an emoji, as a special
  // text, so it has to be caught before anything is inserted.
  if (text == EmoJiView::kDeleteText) {
    deleteBtnClick();
    return;
  }
  selectExpressionText(text);
}

// ---- Place ----------------------------------------------------------------------------------

void UnionAnnouncementViewController::geoBtnClick() {
  KRScreenFactories::LocationSelectArgs args;
  // The picker starts from the current choice; 0, 0 stands for no place chosen yet. The title
  // passed on is whatever the label shows, which is the kShowPlace prompt until a place is picked.
  args.selLocation = {selectedPlace.latitude, selectedPlace.longitude};
  args.selPlaceTitle = geoAddressLabel->text();
  args.selPlaceAddress = placeAddress;
  std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
  args.didSelect = [weak](double lon, double lat, const std::optional<std::string>& address,
                          const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    if (auto s = weak.lock()) s->locationSelectWithLong(lon, lat, address, title, poiid);
  };
  auto picker = KRScreenFactories::make(KRScreenFactories::kLocationSelect, std::move(args));
  if (auto nav = navigationController(); nav && picker) nav->pushViewController(picker, true);
}

void UnionAnnouncementViewController::locationSelectWithLong(double lon, double lat,
                                                             const std::optional<std::string>& address,
                                                             const std::optional<std::string>& title,
                                                             const std::optional<std::string>& poiid) {
  // Both coordinates at 0 mean the place was cleared, so every place field, the label and the icon
  // go back to their starting state together.
  if (lon == 0 && lat == 0) {
    selectedPlace = {};
    placeTitle.reset();
    placeAddress.reset();
    placePoiid.reset();
    geoAddressLabel->setText(std::string(kShowPlace));
    geoAddressIcon->setHighlighted(false);
    return;
  }
  // The parameters come as longitude, latitude, but Coordinate stores latitude first. A call with
  // 116.4, 39.9 is stored as {39.9, 116.4}.
  selectedPlace = {lat, lon};
  placeTitle = title;
  placeAddress = address;
  placePoiid = poiid;
  geoAddressLabel->setText(title.value_or(""));
  geoAddressIcon->setHighlighted(true);
}

// ---- Sending --------------------------------------------------------------------------------

void UnionAnnouncementViewController::finishAction(ui::Control*) { sendAction(); }

void UnionAnnouncementViewController::setSendEnabled(bool enabled) {
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(enabled);
}

void UnionAnnouncementViewController::showHud(std::string_view text) {
  // Taking down the previous HUD first means the screen never holds more than one. hideHud clears
  // the pointer, so calling it again has no effect.
  hideHud();
  progressHud = utils::KRUIUtils::showProcessHud(text, mainScrollView);
}

void UnionAnnouncementViewController::hideHud() {
  if (progressHud) progressHud->hide(false);
  progressHud.reset();
}

void UnionAnnouncementViewController::sendAction() {
  // The disabled button doubles as the lock against a second send. setSendEnabled(false) closes it
  // when a send starts, and sendAnswered opens it again only on failure.
  if (titleNavBarRightBtn && !titleNavBarRightBtn->isEnabled()) return;
  const std::string text = base::text::trim(growingTextView->text());
  // Pictures alone get past this check, but the minimum length below still applies to the trimmed
  // text of a feed.
  if (text.empty() && images.empty()) {
    utils::KRUIUtils::showAlertWithMsg(kEmptyText);
    return;
  }
  // Kept in a member because the message goes out later, when the group picker calls
  // sendMessageToGroups.
  sendingText_ = text;
  const std::string unionId = uavc::unionIdOf(unionGroupInfo);
  std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
  // Messages leave here, so the minimum length and the feed record concern only feeds and
  // announcements.
  if (unPublishType == kTextMessage) {
    pushGroupPicker(UnionGroupsManageViewController::kMessageMode, [weak](const std::vector<std::string>& gids) {
      if (auto s = weak.lock()) s->sendMessageToGroups(gids);
    });
    return;
  }
  const int min = FeedTextLimits::minLength();
  if (static_cast<int64_t>(base::text::length16(text)) < min) {
    showTextAlert(kTooShortFormat, min);
    return;
  }
  closePanel();
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setGroupInfo(unionGroupInfo);
  feed->groupId = unionId;
  feed->text = text;
  feed->crateAt = base::Date::now();
  // A place at exactly 0 on either axis is no place.
  if (selectedPlace.latitude != 0 && selectedPlace.longitude != 0) {
    feed->latitude = static_cast<float>(selectedPlace.latitude);
    feed->longitude = static_cast<float>(selectedPlace.longitude);
    feed->address = geoAddressLabel->text();
    feed->addressPoiid = placePoiid;
  }
  sendingFeed_ = feed;
  // A queue left from an earlier attempt must go, because sendFeedToGroups picks the picture route
  // merely by finding one here.
  pictureQueue.reset();
  // The queue gets the pictures before the groups are known; sendFeedToGroups later supplies the
  // ids.
  if (showsPictures() && !images.empty()) pictureQueue = UnionFeedPictureQueue::startWriting(feed, images);
  if (unPublishType == kAnnouncement) {
    // One request at a time: a second tap would send the announcement twice.
    setSendEnabled(false);
    showHud(kSendingAnnouncement);
    sendFeedRequest({}, 1);
    return;
  }
  // Text feeds use the picker's picture mode too, so for both feed kinds the chosen ids arrive in
  // sendFeedToGroups.
  pushGroupPicker(UnionGroupsManageViewController::kPictureMode, [weak](const std::vector<std::string>& gids) {
    if (auto s = weak.lock()) s->sendFeedToGroups(gids);
  });
}

// The mode decides which of the two callback slots receives chosen. If there is no navigation
// controller or no picker, nothing is pushed and chosen is never called.
void UnionAnnouncementViewController::pushGroupPicker(int mode,
                                                      std::function<void(const std::vector<std::string>&)> chosen) {
  KRScreenFactories::UnionGroupsManageArgs args;
  args.mode = mode;
  args.unionId = uavc::unionIdOf(unionGroupInfo);
  args.unionInfo = unionGroupInfo;
  // The picker hands the ids to the block of its mode.
  (mode == UnionGroupsManageViewController::kPictureMode ? args.sendPicToGroups : args.sendToGroups) = std::move(chosen);
  auto picker = KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, std::move(args));
  if (auto nav = navigationController(); nav && picker) nav->pushViewController(picker, true);
}

void UnionAnnouncementViewController::sendMessageToGroups(const std::vector<std::string>& gids) {
  // Leaves before any state changes, so without an engine the send button stays usable and going
  // back still asks.
  if (!KorvaleEngine::shareInstancePtr()) return;
  isSend = true;
  setSendEnabled(false);
  showHud(kSendingMessage);
  UnionCarBatchItem item;
  item.text = sendingText_;
  sendUnionCarBatch(uavc::unionIdOf(unionGroupInfo), gids, item, replyHandler());
}

void UnionAnnouncementViewController::sendFeedToGroups(const std::vector<std::string>& gids) {
  isSend = true;
  setSendEnabled(false);
  // With a queue, the pictures and the feed go through it, and its error text or reply is passed
  // to sendAnswered. Without one, a plain feed request is made.
  if (pictureQueue) {
    showHud(kSendingPictureFeed);
    std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
    pictureQueue->send(gids, [weak](const std::optional<std::string>& error, const std::optional<nlohmann::json>& reply) {
      if (auto s = weak.lock()) s->sendAnswered(error, reply);
    });
    return;
  }
  showHud(kSendingTextFeed);
  sendFeedRequest(gids, 0);
}

// Serves two callers: an announcement passes no groups and an ftype of 1, a feed without a picture
// queue passes the picked groups and 0. The content comes from sendingFeed_, so sendAction must
// have run first.
void UnionAnnouncementViewController::sendFeedRequest(const std::vector<std::string>& gids, int32_t ftype) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !sendingFeed_) return;
  auto feed = sendingFeed_;
  sendEngineRequest(
      *engine,
      replyHandler(),
      [&](int32_t tag, base::Error* error) {
        return engine->sendToUnionGroupsWithContent(engine->uid(), feed->groupId.value_or(""), gids, {}, feed->text,
                                                    feed->latitude, feed->longitude, feed->address, ftype, tag, error);
      },
      "union feed");
}

std::function<void(const KREngineReply&)> UnionAnnouncementViewController::replyHandler() {
  std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
  return [weak](const KREngineReply& reply) {
    // The empty first argument means there is no error text, so sendAnswered goes on to judge the
    // reply itself. Only the picture queue can supply an error there.
    if (auto s = weak.lock()) s->sendAnswered(std::nullopt, reply);
  };
}

void UnionAnnouncementViewController::sendAnswered(const std::optional<std::string>& error,
                                                   const std::optional<nlohmann::json>& reply) {
  // The HUD is taken down before any alert or tip is shown, whatever the outcome.
  hideHud();
  pictureQueue.reset();
  bool sent = false;
  if (error) {
    // The pictures never all reached the service.
    utils::KRUIUtils::showAlertWithMsg(*error);
  } else {
    const uavc::Success success = uavc::successOf(unPublishType);
    std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
    // The result says whether the send counts as done. If so, isSend stays true and the button
    // stays disabled until backCarPage runs, so nothing can be sent twice while the tip is
    // showing.
    sent = showUnionCarBatchReply(
        reply, self(), success.tip, kNotSent,
        [weak] {
          if (auto s = weak.lock()) s->backCarPage();
        },
        {success.tipFor, success.returnAfter});
  }
  if (!sent) {
    // Nothing went out: the manager may send again, and a new send builds everything afresh.
    isSend = false;
    setSendEnabled(true);
  }
}

// ---- Leaving --------------------------------------------------------------------------------

void UnionAnnouncementViewController::backCarPage() {
  // Below the screen that opened the composer; an announcement's opener is the union's menu.
  returnBelowUnionCarScreen(*this, unPublishType == kAnnouncement ? 1 : 2);
}

void UnionAnnouncementViewController::backAction(ui::Control* sender) {
  // A screen whose text view was never built counts as empty and closes without a question.
  // Otherwise either text or pictures are enough to ask before they are discarded.
  const bool empty = !growingTextView || (!growingTextView->hasText() && images.empty());
  if (isSend || empty) {
    KRSuperViewController::backAction(sender);
    return;
  }
  std::weak_ptr<UnionAnnouncementViewController> weak = sharedAs<UnionAnnouncementViewController>();
  KRAlertView::make("", std::string(kGiveUpText), std::string(kCancel), nullptr, std::string(kOk),
                    [weak, sender] {
                      // Names the base class explicitly. A plain backAction call would land in
                      // this override again and show the same question once more.
                      if (auto s = weak.lock()) s->KRSuperViewController::backAction(sender);
                    })
      ->show();
}

}  // namespace parlix
