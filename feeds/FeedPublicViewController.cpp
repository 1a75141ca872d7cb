/*
 * Builds and runs the screen on which a post is written and sent, with pictures, a place, a target
 * group and a Weibo switch. init registers a view builder and loads the screen through it;
 * viewDidLoad fits the views to publishType and groupInfo, and layoutSubviews stacks them again
 * after a change of text height or of the Weibo row. The check marks hold state themselves:
 * sendAction reads the highlighted flags of the icons when it fills the KRFeedInfo. It then hands
 * the feed to KRFeedPulishManager and leaves without waiting for a result. Button, keyboard,
 * location and alert callbacks hold the screen weakly, so they do nothing once it is gone.
 */
#include "feeds/FeedPublicViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/EngineAccess.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedComposerSupport.h"
#include "Utils/Feeds/FeedTextLimits.h"
#include "Utils/KRAlertView.h"
#include "Utils/Views/KRExpressionPanel.h"
#include "Utils/Views/ViewBuilders.h"
#include "data/KRFeedPulishManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "feeds/FeedTransitView.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/geo/LocationManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {
namespace feed_public_view_controller {

// The builder lays everything out for a width of 320 points. viewDidLoad gives the scroll view and
// the content view their real width, while layoutSubviews moves the rows only vertically.
constexpr double kWidth = 320;
constexpr double kBarHeight = 44;
constexpr double kRowHeight = 44;
constexpr ui::Color kInk = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kTip = ui::Color::rgb255(140, 140, 140);

// Replaces the first "%d" and leaves a later one as text; a pattern without it comes back
// unchanged. For example, "at least %d" with 5 gives "at least 5".
std::string format(std::string_view pattern, int value) {
  std::string out(pattern);
  if (auto at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

using views::label;

// The highlighted picture is the "on" look of a check mark, and the highlighted flag is the state
// the rest of the screen reads. An empty second name sets no "on" picture, as for the plain arrow
// of the group row.
std::shared_ptr<ui::ImageView> icon(const ui::Rect& frame, std::string_view normal, std::string_view highlighted) {
  auto v = std::make_shared<ui::ImageView>(frame);
  v->setImage(ui::Image::named(normal));
  if (!highlighted.empty()) v->setHighlightedImage(ui::Image::named(highlighted));
  v->setContentMode(ui::ContentMode::Center);
  return v;
}

// A row: white, a hairline below, a button over the whole of it.
std::shared_ptr<ui::View> row(double y, std::shared_ptr<ui::Button>& button) {
  auto v = std::make_shared<ui::View>(ui::Rect(0, y, kWidth, kRowHeight));
  v->setBackgroundColor(ui::Color::whiteColor());
  button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(v->bounds());
  // The button goes in first, so the labels and icons the builder adds afterwards lie above it. It
  // is handed back through the reference because viewDidLoad attaches the action later.
  v->addSubview(button);
  return v;
}

// Walks the global config one key at a time and turns the value at the end into a number. No
// engine access, a missing key, or a value on the way that is no object gives nullopt, so the
// caller picks the default. With {"switchs": {"feed_share_weibo": "1"}} the path used by
// configShareToWeibo gives 1.
std::optional<int64_t> configNumber(std::initializer_list<std::string_view> path) {
  auto access = record::engineAccess();
  if (!access) return std::nullopt;
  nlohmann::json node = access->globalConfig();
  for (auto key : path) {
    if (!node.is_object()) return std::nullopt;
    auto it = node.find(std::string(key));
    if (it == node.end()) return std::nullopt;
    // The json assignment takes its argument by value, so the child is copied before the tree that
    // contains it is dropped.
    node = *it;
  }
  // A switch may come as a boolean, a number or text. A fraction loses its decimals, so 1.9
  // becomes 1; null, arrays and objects fall through to nullopt at the end.
  if (node.is_boolean()) return node.get<bool>() ? 1 : 0;
  if (node.is_number()) return node.get<int64_t>();
  if (node.is_string()) {
    try {
      // stoll reads the leading digits, so "12x" gives 12. Text without digits and a number too
      // large for the type both throw, and both end as nullopt.
      return std::stoll(node.get<std::string>());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace feed_public_view_controller

namespace fpvc = feed_public_view_controller;

// ---- Making ----------------------------------------------------------------------------------

FeedPublicViewController::FeedPublicViewController() : PictureGridComposer(kGridCellIdentifier) {}
FeedPublicViewController::~FeedPublicViewController() = default;

// The builder has to be registered before loadInterface can find it. If loading still gives
// nothing, a bare screen without views is returned, which is why the methods of the view life
// cycle check their views for null.
std::shared_ptr<FeedPublicViewController> FeedPublicViewController::init() {
  registerInterface();
  auto screen = ui::loadInterface<FeedPublicViewController>(kInterfaceName);
  return screen ? screen : std::make_shared<FeedPublicViewController>();
}

// The pictures must be in place before the view loads, since viewDidLoad sets up the grid and
// viewWillAppear fills it from them.
std::shared_ptr<FeedPublicViewController> FeedPublicViewController::initWithImages(
    std::vector<std::shared_ptr<ui::Image>> pictures) {
  auto screen = init();
  screen->images = std::move(pictures);
  return screen;
}

// Registering twice is harmless to callers: the second call returns at once, so init can call this
// each time. The builder makes a new screen on each load and knows neither publishType nor
// groupInfo; viewDidLoad applies those.
void FeedPublicViewController::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    using namespace fpvc;
    auto s = std::make_shared<FeedPublicViewController>();
    const double height = ui::Screen::mainScreen().bounds().height();
    s->rootView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, height));
    s->rootView->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
    s->mainScrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, kBarHeight, kWidth, height - kBarHeight));
    s->mainScrollView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    s->rootView->addSubview(s->mainScrollView);
    s->contentContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, height - kBarHeight));
    s->mainScrollView->addSubview(s->contentContainerView);
    auto& c = s->contentContainerView;

    s->imagesBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kWidth, 84));
    s->imagesBgImageView->setBackgroundColor(ui::Color::whiteColor());
    c->addSubview(s->imagesBgImageView);
    s->imagesGridView = std::make_shared<ui::GridView>(ui::Rect(0, 0, kWidth, 84));
    c->addSubview(s->imagesGridView);

    // The container is 5 points taller than the text view inside it.
    // growingTextViewWillChangeHeight adds the same 5, so the two places have to change together.
    s->inputContainerView = std::make_shared<ui::View>(ui::Rect(0, 84, kWidth, kTextMinHeight + 5));
    s->inputBgView = std::make_shared<ui::ImageView>(ui::Rect(6, 0, kWidth - 12, kTextMinHeight + 5));
    s->inputBgView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    s->inputContainerView->addSubview(s->inputBgView);
    s->growingTextView = KRGrowingTextView::make(ui::Rect(10, 2, kWidth - 20, kTextMinHeight));
    s->growingTextView->setFont(ui::Font::systemFont(15));
    s->inputContainerView->addSubview(s->growingTextView);
    s->placeholderLabel = label(ui::Rect(19, 10, 250, 18), 15, ui::Color::lightGray());
    s->placeholderLabel->setText(std::string(kPicturePlaceholder));
    s->inputContainerView->addSubview(s->placeholderLabel);
    c->addSubview(s->inputContainerView);

    // The y of 0 here, and in the views further down, is a placeholder: layoutSubviews sets it
    // before the screen appears.
    s->geoContainerView = std::make_shared<ui::View>(ui::Rect(10, 0, 200, 26));
    s->geoBgBtn = ui::Button::withType(ui::ButtonType::Custom);
    s->geoBgBtn->setFrame(s->geoContainerView->bounds());
    s->geoBgBtn->setBackgroundColor(ui::Color::rgb255(228, 228, 228));
    s->geoBgBtn->layer().cornerRadius = 13;
    s->geoContainerView->addSubview(s->geoBgBtn);
    s->geoAddressIcon = icon(ui::Rect(6, 5, 16, 16), "s_chat_icon_gps_gray_32", "feed_public_location_on");
    s->geoContainerView->addSubview(s->geoAddressIcon);
    s->geoAddressLabel = label(ui::Rect(24, 4, 170, 18), 12, kTip);
    s->geoAddressLabel->setText(std::string(kShowPlace));
    s->geoContainerView->addSubview(s->geoAddressLabel);
    c->addSubview(s->geoContainerView);

    s->publicGoalTipView = std::make_shared<ui::View>(ui::Rect(0, 0, kWidth, 46));
    s->publicGoalTipLabel = label(ui::Rect(12, 6, 296, 18), 13, kTip);
    s->publicGoalTipView->addSubview(s->publicGoalTipLabel);
    s->synchTipLabel = label(ui::Rect(12, 26, 296, 16), 11, kTip);
    s->synchTipLabel->setText(std::string(kSynchTip));
    s->publicGoalTipView->addSubview(s->synchTipLabel);
    c->addSubview(s->publicGoalTipView);

    s->selGroupView = row(0, s->selGroupButton);
    s->selgroupIconImageView = icon(ui::Rect(10, 11, 22, 22), "feed_public_check_off", "feed_public_check_on");
    s->selGroupView->addSubview(s->selgroupIconImageView);
    // This second button covers the left 44 points of the row, above the button that fills it. A
    // tap on the check mark thus reaches selectGroupIconAction, which can clear a chosen group,
    // and a tap elsewhere on the row reaches selectGroupAction.
    s->selgroupIconButton = ui::Button::withType(ui::ButtonType::Custom);
    s->selgroupIconButton->setFrame(ui::Rect(0, 0, 44, kRowHeight));
    s->selGroupView->addSubview(s->selgroupIconButton);
    s->selgroupLabel = label(ui::Rect(42, 13, 160, 18), 15, kInk);
    s->selGroupView->addSubview(s->selgroupLabel);
    s->selgroupTipLabel = label(ui::Rect(200, 14, 96, 16), 12, kTip);
    s->selgroupTipLabel->setTextAlignment(ui::TextAlignment::Right);
    s->selGroupView->addSubview(s->selgroupTipLabel);
    s->selgroupRightIconImageView = icon(ui::Rect(300, 16, 7, 12), "s_n_card_arrow@2x.png", "");
    s->selGroupView->addSubview(s->selgroupRightIconImageView);
    c->addSubview(s->selGroupView);

    s->wbContainerView = row(0, s->wbButton);
    s->wbLabel = label(ui::Rect(42, 13, 200, 18), 15, kInk);
    s->wbLabel->setText(std::string(kWeiboText));
    s->wbContainerView->addSubview(s->wbLabel);
    s->wbShareImageView = icon(ui::Rect(10, 11, 22, 22), "feed_public_weibo_off", "feed_public_weibo_on");
    s->wbContainerView->addSubview(s->wbShareImageView);
    s->secretGroupTipLabel = label(ui::Rect(200, 14, 108, 16), 12, kTip);
    s->wbContainerView->addSubview(s->secretGroupTipLabel);
    c->addSubview(s->wbContainerView);

    // The panel makes and owns the layout of these views; the fields of the screen point to the
    // same objects. Changing the icon through either one therefore changes what isExpressionOn
    // reports.
    s->expressionPanel = KRExpressionPanel::make(kWidth);
    s->expressionToolbarContainerView = s->expressionPanel->toolbar;
    s->expressionIconImageView = s->expressionPanel->icon;
    s->expressionIconButton = s->expressionPanel->iconButton;
    s->expressionView = s->expressionPanel->panel;
    s->chatbgImageView = s->expressionPanel->tabBackground;
    s->face1Button = s->expressionPanel->face1Button;
    s->face2Button = s->expressionPanel->face2Button;
    s->emotionSendBtn = ui::Button::withType(ui::ButtonType::Custom);
    s->emotionSendBtn->setFrame(ui::Rect(kWidth - 62, 6, 54, 30));
    s->emotionSendBtn->setTitle(std::string(kSendTitle));
    s->emotionSendBtn->setTitleColor(ui::Color::whiteColor());
    s->emotionSendBtn->setBackgroundColor(ui::Color::rgb255(76, 175, 80));
    s->emotionSendBtn->layer().cornerRadius = 4;
    s->expressionToolbarContainerView->addSubview(s->emotionSendBtn);

    return s;
  });
}

// A screen made without the builder has no rootView and takes the default view. viewDidLoad then
// sets the title and stops.
void FeedPublicViewController::loadView() {
  if (!rootView) {
    ViewController::loadView();
    return;
  }
  setView(rootView);
}

// ---- Setting up -----------------------------------------------------------------------------

void FeedPublicViewController::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kSendTitle), action(&FeedPublicViewController::finishAction));
}

// Runs once the views exist. publishType and groupInfo must be set before this point, because
// titles, hidden rows and the first check marks are derived from them here and nowhere re-derived
// on appearing. Type 0 is the picture form, type 2 the notice, and type 3 leaves by being
// dismissed instead of popped.
void FeedPublicViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(publishType == 2 ? std::string(kNoticeTitle) : std::string());
  auto v = view();
  if (!mainScrollView) return;  // no interface: nothing to set up
  auto self = sharedAs<FeedPublicViewController>();
  // The views and the notification center keep the closures made below. Capturing the screen
  // strongly would let its own buttons keep it alive.
  std::weak_ptr<FeedPublicViewController> weak = self;

  auto& center = base::NotificationCenter::defaultCenter();
  keyboardObservations_.emplace_back(center, center.addObserver(this, std::string(ui::kKeyboardWillShowNotification),
                                                                nullptr, [weak](const base::Notification& n) {
                                                                  if (auto s = weak.lock()) s->keyboardWillShow(n);
                                                                }));
  keyboardObservations_.emplace_back(center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification),
                                                                nullptr, [weak](const base::Notification& n) {
                                                                  if (auto s = weak.lock()) s->keyboardWillHide(n);
                                                                }));

  // The scroll view fills what the title bar leaves.
  if (titleNavBar) {
    // With a title bar ending at 64 in a view 568 high, the scroll view starts at 64 and is 504
    // high. The content view takes its height from this frame, so it has to be set afterwards.
    const double top = titleNavBar->frame().maxY();
    mainScrollView->setFrame(ui::Rect(0, top, v->bounds().width(), v->bounds().height() - top));
    mainScrollView->setContentInset({});
  }
  contentContainerView->setFrame(ui::Rect(0, 0, v->bounds().width(), mainScrollView->frame().height()));
  // The cast names the route through GridViewDelegate to reach the scroll delegate part. Through
  // it the start of a drag arrives at scrollViewWillBeginDragging, which closes the keyboard.
  mainScrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(
      std::static_pointer_cast<ui::GridViewDelegate>(self)));
  mainScrollView->setShowsHorizontalScrollIndicator(false);

  inputBgView->setImage(ui::Image::named(kInputBackground) ? ui::Image::named(kInputBackground)->stretchableImage(30, 22)
                                                             : nullptr);
  // The text view gets the same limits that growingTextViewWillChangeHeight clamps to, so the
  // container and the text view agree on the height.
  growingTextView->setMinHeight(kTextMinHeight);
  growingTextView->setMaxHeight(kTextMaxHeight);
  growingTextView->setDelegate(std::static_pointer_cast<KRGrowingTextViewDelegate>(self));
  growingTextView->internalTextView()->setContentInset({});

  setUpPictureGrid();

  // Turns a method without arguments into a button action that first checks whether the screen
  // still exists.
  auto on = [weak](void (FeedPublicViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  geoBgBtn->addAction(on(&FeedPublicViewController::geoBtnClick), ui::ControlEvent::TouchUpInside);
  selGroupButton->addAction(on(&FeedPublicViewController::selectGroupAction), ui::ControlEvent::TouchUpInside);
  selgroupIconButton->addAction(on(&FeedPublicViewController::selectGroupIconAction), ui::ControlEvent::TouchUpInside);
  wbButton->addAction(on(&FeedPublicViewController::sendContentForWbAction), ui::ControlEvent::TouchUpInside);
  expressionIconButton->addAction(on(&FeedPublicViewController::expressionIconClick), ui::ControlEvent::TouchUpInside);
  emotionSendBtn->addAction([weak] {
    if (auto s = weak.lock()) s->finishAction(nullptr);
  }, ui::ControlEvent::TouchUpInside);
  face1Button->addAction(on(&FeedPublicViewController::face1Change), ui::ControlEvent::TouchUpInside);
  face2Button->addAction(on(&FeedPublicViewController::face2Change), ui::ControlEvent::TouchUpInside);

  // A group given on entry is the fixed target, and the check mark of the row then means "also to
  // friends". It starts on, except for notices and unions. Without a group the same row chooses
  // one, and its check mark means that a group is chosen. isFromFriends records which meaning
  // holds, for the taps and for sendAction.
  if (groupInfo) {
    publicGoalTipLabel->setText(groupInfo->name().value_or(""));
    selgroupRightIconImageView->setHidden(true);
    synchTipLabel->setHidden(true);
    selgroupLabel->setText(std::string(kAlsoToFriends));
    selgroupTipLabel->setHidden(true);
    selgroupIconImageView->setHighlighted(publishType != 2 && groupInfo->cat2 != KRGroupInfo::kCat2Union);
    isFromFriends = false;
    if (groupInfo->cat1() == KRGroupInfo::kCatPrivateGroup) {
      // Hiding the row is not enough: sendAction reads the check mark whether or not it can be
      // seen, so it is cleared too and the feed goes out with bShareToFriends 0.
      selgroupIconImageView->setHighlighted(false);
      selGroupView->setHidden(true);
    }
  } else {
    publicGoalTipLabel->setText(std::string(kMyAlbum));
    selgroupIconImageView->setHighlighted(false);
    selgroupLabel->setText(std::string(kChooseGroup));
    selgroupTipLabel->setHidden(true);
    isFromFriends = true;
  }

  // Every type but 0 is text without pictures. viewWillAppear makes the input area as high as
  // kTextMaxHeight, more than the text view needs at first, so a tap on the empty part has to
  // bring up the keyboard as well.
  if (publishType != 0) {
    imagesGridView->setHidden(true);
    imagesBgImageView->setHidden(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget([weak](ui::GestureRecognizer& g) {
      auto s = weak.lock();
      if (s && g.state() == ui::GestureRecognizerState::Ended) s->growingTextView->becomeFirstResponder();
    });
    inputContainerView->addGestureRecognizer(tap);
    placeholderLabel->setText(std::string(publishType == 2 ? kNoticePlaceholder : kTextPlaceholder));
    if (publishType == 3) expressionToolbarContainerView->setHidden(true);
  }

  expressionPanel->placeBelow(*v);

  // Only a feed without a group or for a public group can go to Weibo. Otherwise the row is hidden
  // and its icon is not switched on here; where the row is shown, the config decides how it
  // starts.
  if (groupInfo && groupInfo->cat1() != KRGroupInfo::kCatPublicGroup) {
    wbContainerView->setHidden(true);
  } else {
    wbShareImageView->setHighlighted(configShareToWeibo());
  }
  secretGroupTipLabel->setHidden(true);
  if (publishType == 2) {
    geoContainerView->setHidden(true);
    selGroupView->setHidden(true);
  }
  // A notice has no place row, so no location is asked for. Every other type starts looking for a
  // place before the screen appears.
  if (publishType != 2) startLocating();
}

// Runs again on each return from a pushed screen such as the place picker. The input height has to
// be set before layoutSubviews, which stacks everything below it.
void FeedPublicViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  if (!inputContainerView) return;
  if (publishType != 0) {
    ui::Rect f = inputContainerView->frame();
    f.size.height = kTextMaxHeight;
    inputContainerView->setFrame(f);
  }
  layoutSubviews();
  imagesGridView->reloadData();
}

// The text forms open with the keyboard up. The picture form waits for a tap, so that the grid
// stays in view.
void FeedPublicViewController::viewDidAppear(bool animated) {
  KRSuperViewController::viewDidAppear(animated);
  if (growingTextView && publishType != 0) growingTextView->becomeFirstResponder();
}

void FeedPublicViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (growingTextView) growingTextView->resignFirstResponder();
}

// ---- Layout ---------------------------------------------------------------------------------

void FeedPublicViewController::layoutSubviews() {
  // Stacks the views from top to bottom, each placed from the lower edge of the one before. If the
  // input ends at 100, the place row (26 high) runs from 108 to 134, the tip (46) from 139 to 185,
  // the group row (44) from 196 to 240 and the Weibo row from 251 to 295. With the sync line
  // hidden the group row starts at 177 instead, and the Weibo row at 232.
  if (!contentContainerView) return;
  ui::Rect input = inputContainerView->frame();
  if (publishType != 0) {
    input.origin.y = 11;
  } else {
    // The grid is fitted first, because its result is the y at which the text begins.
    input.origin.y = fitPictureGrid();
  }
  inputContainerView->setFrame(input);
  inputBgView->setFrame(ui::Rect(inputBgView->frame().x(), 0, inputBgView->frame().width(), input.height()));

  double below = input.maxY();
  if (publishType != 2) {
    ui::Rect geo = geoContainerView->frame();
    geo.origin.y = input.maxY() + 8;
    geoContainerView->setFrame(geo);
    geoContainerView->setHidden(false);
    below = geo.maxY();
  } else {
    geoContainerView->setHidden(true);
  }
  ui::Rect tip = publicGoalTipView->frame();
  tip.origin.y = below + 5;
  publicGoalTipView->setFrame(tip);

  // bottom follows the last row that can be seen. A hidden group row does not count, so the Weibo
  // row moves up to 11 points below the tip.
  double bottom = tip.maxY();
  if (publishType != 2) {
    ui::Rect group = selGroupView->frame();
    // Without the sync line the row covers the tip's lower 8 pt.
    group.origin.y = synchTipLabel->isHidden() ? tip.maxY() - 8 : tip.maxY() + 11;
    selGroupView->setFrame(group);
    if (!selGroupView->isHidden()) bottom = group.maxY();
  } else {
    selGroupView->setHidden(true);
  }
  ui::Rect wb = wbContainerView->frame();
  wb.origin.y = bottom + 11;
  wbContainerView->setFrame(wb);
  if (!wbContainerView->isHidden()) bottom = wb.maxY();

  ui::Rect content = contentContainerView->frame();
  // The content view grows with the rows but is not made smaller here when rows disappear.
  if (bottom > content.height()) content.size.height = bottom;
  contentContainerView->setFrame(content);
  ui::Size size = content.size;
  // One point more than the frame leaves something to scroll even when all fits: 504 becomes 505.
  // The screen relies on drags, since they close the keyboard and the expression panel.
  if (size.height <= mainScrollView->frame().height()) size.height = mainScrollView->frame().height() + 1;
  mainScrollView->setContentSize(size);
}

// ---- Keyboard and expression panel ----------------------------------------------------------

bool FeedPublicViewController::isExpressionOn() const {
  // The highlighted icon is the one record of whether the expression panel is open; there is no
  // separate flag.
  return expressionIconImageView && expressionIconImageView->isHighlighted();
}

// Type 3 hides the expression toolbar, so there is nothing to move along with the keyboard.
void FeedPublicViewController::keyboardWillShow(const base::Notification& note) {
  if (publishType == 3) return;
  auto v = view();
  ui::Rect end = v->convertRectFrom(ui::Keyboard::rectFromUserInfo(note.userInfo.value(
                                        std::string(ui::kKeyboardFrameEndUserInfoKey), nlohmann::json())),
                                    nullptr);
  // The top edge goes up by the toolbar's share and the height grows by the same amount, so the
  // bottom edge stays where it was. The offsets below then keep the text clear of the toolbar as
  // well as of the keyboard.
  keyboardBounds = ui::Rect(end.x(), end.y() - kKeyboardToolbarCover, end.width(), end.height() + kKeyboardToolbarCover);
  const double duration =
      base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25);
  std::weak_ptr<FeedPublicViewController> weak = sharedAs<FeedPublicViewController>();
  expressionPanel->followKeyboard(*v, keyboardBounds.height(), duration, [weak] {
    auto s = weak.lock();
    if (!s) return;
    // The offset is how far the lower edge of the input lies under the covered part. An input
    // ending at 200, a cover of 260 and a scroll view 400 high give 60. Below 1 the text is clear
    // already and the scroll position is left alone.
    const double offset = std::trunc(s->inputContainerView->frame().y() + s->inputContainerView->frame().height() +
                                     s->keyboardBounds.height() - s->mainScrollView->frame().height());
    if (offset >= 1) s->mainScrollView->setContentOffset({0, offset});
  });
}

void FeedPublicViewController::keyboardWillHide(const base::Notification& note) {
  if (publishType == 3) return;
  expressionPanel->keyboardGone(
      *view(), base::json::doubleForKey(note.userInfo, std::string(ui::kKeyboardAnimationDurationUserInfoKey), 0.25));
}

// Switches between keyboard and expressions. The existing controller is passed in and the result
// stored, so the field is filled before a panel is shown. When opening, the keyboard is sent away
// before the panel slides up, as both use the bottom of the screen.
void FeedPublicViewController::expressionIconClick() {
  expressionViewController = expressionPanel->expressions(
      expressionViewController,
      std::static_pointer_cast<ExpressionViewControllerDelegate>(sharedAs<FeedPublicViewController>()));
  if (isExpressionOn()) {
    expressionIconImageView->setHighlighted(false);
    growingTextView->becomeFirstResponder();
    return;
  }
  growingTextView->resignFirstResponder();
  std::weak_ptr<FeedPublicViewController> weak = sharedAs<FeedPublicViewController>();
  expressionPanel->slideUp(*view(), [weak] {
    auto s = weak.lock();
    if (!s) return;
    // The same sum as for the keyboard, with the toolbar and the panel as the cover: 44 + 200 +
    // 216 - 400 gives 60 for an input ending at 200.
    const double offset =
        std::trunc(s->expressionToolbarContainerView->frame().height() + s->inputContainerView->frame().y() +
                   s->inputContainerView->frame().height() + s->expressionView->frame().height() -
                   s->mainScrollView->frame().height());
    if (offset >= 1) s->mainScrollView->setContentOffset({0, offset});
  });
}

void FeedPublicViewController::face1Change() { expressionPanel->showExpressions(expressionViewController, emoJiView); }

// The emoji view is stored so that later switches between the two tabs pass the same one back to
// the panel.
void FeedPublicViewController::face2Change() {
  emoJiView = expressionPanel->showEmoji(expressionViewController, emoJiView,
                                         std::static_pointer_cast<IEmoJiViewDelegate>(sharedAs<FeedPublicViewController>()));
}

// Ends the input: keyboard, picture editing and expression panel all close. The panel state is
// read at the start and used for both decisions. The scroll position goes back to the top only if
// the keyboard or the panel was up, so that an ordinary drag does not make the content jump.
void FeedPublicViewController::textViewbecomeFirstResponderAction() {
  const bool open = isExpressionOn();
  if (growingTextView->isFirstResponder() || open) mainScrollView->setContentOffset({0, 0});
  if (imagesGridView->isEditing()) imagesGridView->setEditing(false);
  growingTextView->resignFirstResponder();
  if (open) expressionPanel->slideDown(*view());
}

// Other scroll views may report to this delegate too; only a drag of the main one ends the input.
void FeedPublicViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  if (&scrollView == mainScrollView.get()) textViewbecomeFirstResponderAction();
}

// ---- Text -----------------------------------------------------------------------------------

int FeedPublicViewController::feedMaxLength() { return FeedTextLimits::maxLength(); }

int FeedPublicViewController::feedMinLength() { return FeedTextLimits::minLength(); }

// A missing or unreadable setting counts as off.
bool FeedPublicViewController::configShareToWeibo() {
  return fpvc::configNumber({"switchs", "feed_share_weibo"}).value_or(0) != 0;
}

void FeedPublicViewController::showTextAlert(std::string_view format, int value) {
  KRAlertView::make("", fpvc::format(format, value), std::string(kOk))->show();
}

bool FeedPublicViewController::growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16 range,
                                                                      const std::string& replacement) {
  return FeedComposerSupport::shouldChangeText(view, range, replacement);
}

void FeedPublicViewController::growingTextViewDidChange(KRGrowingTextView& view) {
  if (FeedComposerSupport::cutToMaximum(view)) return;
  keepSelection();
  placeholderLabel->setHidden(view.hasText());
}

void FeedPublicViewController::growingTextViewDidChangeSelection(KRGrowingTextView& view) { keepSelection(); }

void FeedPublicViewController::growingTextViewWillChangeHeight(KRGrowingTextView& view, double height) {
  // The text view may ask for a height outside the limits, so it is clamped before the container
  // follows it.
  const double t = std::clamp(height, kTextMinHeight, kTextMaxHeight);
  ui::Rect input = inputContainerView->frame();
  const double grown = t + 5 - input.height();
  // The picture mode keeps the input area's bottom where it is.
  if (publishType == 0) input.origin.y -= grown;
  input.size.height = t + 5;
  inputContainerView->setFrame(input);
  // The rows are stacked first, because scrollInputAboveKeyboard reads the position of the input
  // that layoutSubviews sets.
  layoutSubviews();
  scrollInputAboveKeyboard();
}

// Uses the cover stored by the last keyboardWillShow. Unlike the handler there, it also scrolls
// back when the text shrinks: an input ending at 120 with a cover of 260 in a height of 400 gives
// -20, which becomes 0.
void FeedPublicViewController::scrollInputAboveKeyboard() {
  const double offset = std::trunc(inputContainerView->frame().maxY() + keyboardBounds.height() -
                                   mainScrollView->frame().height());
  mainScrollView->setContentOffset({0, std::max(0.0, offset)});
}

void FeedPublicViewController::keepSelection() {
  if (growingTextView) selectedRange = growingTextView->selectedRange();
}

// Text put in by code is followed by keepSelection here, so selectedRange matches the text without
// relying on a delegate call.
void FeedPublicViewController::selectExpressionText(const std::string& text) {
  FeedComposerSupport::insertExpression(*growingTextView, text, kTextMaxHeight);
  keepSelection();
}

void FeedPublicViewController::deleteBtnClick() {
  FeedComposerSupport::deleteBackward(*growingTextView);
  keepSelection();
}

void FeedPublicViewController::selectedFacialView(const std::string& text) {
  // The delete key of the emoji view arrives as a text like any emoji, so it has to be recognised
  // before anything is inserted.
  if (text == EmoJiView::kDeleteText) {
    deleteBtnClick();
    return;
  }
  // Emoji never turn on the inner scrolling.
  FeedComposerSupport::insertExpression(*growingTextView, text, std::numeric_limits<double>::infinity());
  keepSelection();
}

// ---- Pictures -------------------------------------------------------------------------------

std::shared_ptr<ui::Image> FeedPublicViewController::flightImageFor(const std::shared_ptr<ui::Image>& image) {
  // Shrinks a picture for the flight animation and keeps its proportions: one twice as wide as
  // kFlightMaxWidth and 900 high becomes 450 high. Narrower pictures are returned as they are,
  // which also keeps a width of 0 out of the division, and null stays null.
  if (!image) return nullptr;
  const ui::Size size = image->size();
  if (size.width <= kFlightMaxWidth) return image;
  return utils::KRUIUtils::scaleImage(image, {kFlightMaxWidth, size.height * kFlightMaxWidth / size.width});
}

// ---- The photo browser ----------------------------------------------------------------------

ui::Rect FeedPublicViewController::goalFrameForIndex(int index) { return gridItemFrameInView(index); }

std::optional<std::vector<std::string>> FeedPublicViewController::actionSheetTitlesInPhotoBrowser() {
  // A single title, so index 0 in photoBrowserActionSheetAtIndex means delete.
  return std::vector<std::string>{std::string(kDeleteTitle)};
}

void FeedPublicViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const std::shared_ptr<ui::Image>&,
    std::function<void(const std::optional<base::Error>&)> completion) {
  // Any index but the delete entry is answered with an error, so the browser still gets its
  // completion. For a delete, completion is called before the picture is removed.
  if (buttonIndex != 0) {
    if (completion) completion(base::Error::make(std::string(kNotImplementedDomain), 0, ""));
    return;
  }
  if (completion) completion(std::nullopt);
  deleteShownPicture(browser);
}

// ---- Place ----------------------------------------------------------------------------------

void FeedPublicViewController::startLocating() {
  auto& manager = geo::LocationManager::shared();
  // Only a refusal stops the request here. A status that is not decided yet goes on to
  // requestLocation.
  if (!manager.locationServicesEnabled() || manager.authorizationStatus() == geo::AuthorizationStatus::Denied ||
      manager.authorizationStatus() == geo::AuthorizationStatus::Restricted) {
    didFailToLocate();
    return;
  }
  locating_ = true;
  std::weak_ptr<FeedPublicViewController> weak = sharedAs<FeedPublicViewController>();
  manager.requestLocation([weak](const std::optional<geo::Coordinate>& fix, const std::optional<base::Error>&) {
    auto s = weak.lock();
    if (!s) return;
    s->locating_ = false;
    if (fix) {
      s->didUpdateToLocation(fix->latitude, fix->longitude);
    } else {
      s->didFailToLocate();
    }
  });
}

void FeedPublicViewController::didUpdateToLocation(double latitude, double longitude) {
  // Only the first fix is used.
  if (!location.isZero()) return;
  // The fix is stored before the lookup starts, so a second fix is dropped even while the first
  // reply is still on its way.
  location = {latitude, longitude};
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<FeedPublicViewController> weak = sharedAs<FeedPublicViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto s = weak.lock();
        if (s && reply) s->showNearestPlace(*reply);
      },
      [&](int32_t tag, base::Error* error) {
        // The engine takes longitude first, while location holds latitude first. The closure
        // refers to locals of this method, so sendEngineRequest has to run it before returning.
        return engine->getNearByWithLong(longitude, latitude, std::string(), 1, 1, tag, error);
      },
      "nearest place");
}

void FeedPublicViewController::didFailToLocate() {
  // The failure text must not replace a place that was found or picked, so it is shown only while
  // both positions are still zero.
  if (geoAddressLabel && location.isZero() && selectLocation.isZero()) geoAddressLabel->setText(std::string(kNoPosition));
}

void FeedPublicViewController::showNearestPlace(const nlohmann::json& reply) {
  const nlohmann::json places = base::json::arrayForKey(base::json::dictForKey(reply, "result"), "pois");
  // An empty list leaves label, icon and selectLocation as they are. Entries that are no objects
  // are skipped.
  for (const auto& place : places) {
    if (!place.is_object()) continue;
    geoAddressLabel->setText(base::json::stringForKey(place, "title"));
    geoAddressIcon->setHighlighted(true);
    // selectLocation, not location, is what sendAction puts into the feed. A missing coordinate is
    // read as 0, and the feed then goes out without a place.
    selectLocation = {base::json::doubleForKey(place, "lat", 0), base::json::doubleForKey(place, "lon", 0)};
  }
}

void FeedPublicViewController::geoBtnClick() {
  KRScreenFactories::LocationSelectArgs args;
  std::weak_ptr<FeedPublicViewController> weak = sharedAs<FeedPublicViewController>();
  // The picker reports longitude before latitude, the reverse of the order in selectLocation.
  args.didSelect = [weak](double lon, double lat, const std::optional<std::string>& address,
                          const std::optional<std::string>& title, const std::optional<std::string>& poiid) {
    if (auto s = weak.lock()) s->locationSelectWithLong(lon, lat, address, title, poiid);
  };
  auto picker = KRScreenFactories::make(KRScreenFactories::kLocationSelect, std::move(args));
  if (auto nav = navigationController()) nav->pushViewController(picker, true);
}

void FeedPublicViewController::locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                                                      const std::optional<std::string>& title,
                                                      const std::optional<std::string>& poiid) {
  // Zero for both coordinates is the picker's answer for "show no place". Clearing location as
  // well lets didUpdateToLocation accept a fix again.
  if (lon == 0 && lat == 0) {
    location = {};
    selectLocation = {};
    geoAddressLabel->setText(std::string(kShowPlace));
    geoAddressIcon->setHighlighted(false);
    return;
  }
  selectLocation = {lat, lon};
  geoAddressLabel->setText(title.value_or(""));
  addressPoiid = poiid;
  geoDetailAddress = address;
  geoAddressIcon->setHighlighted(true);
}

// ---- Target group ---------------------------------------------------------------------------

void FeedPublicViewController::selectGroupAction() {
  // With a fixed target group the row is a plain switch for "also to friends". Otherwise it opens
  // the list of groups, and the answer comes back through groupSelectVc or groupSelectDidCancel.
  if (!isFromFriends) {
    selgroupIconImageView->setHighlighted(!selgroupIconImageView->isHighlighted());
    return;
  }
  KRScreenFactories::GroupSelectArgs args;
  args.delegate = std::static_pointer_cast<KRGroupSelectDelegate>(sharedAs<FeedPublicViewController>());
  args.isSyncToGroup = true;
  args.bContainPersonSelectCell = false;
  presentViewController(KRScreenFactories::make(KRScreenFactories::kGroupSelect, std::move(args)), true);
}

void FeedPublicViewController::selectGroupIconAction() {
  // A tap on the check mark takes back a chosen group. With nothing chosen, or with a fixed target
  // group, it acts like a tap on the row.
  if (isFromFriends && groupInfo) {
    clearChosenGroup();
    return;
  }
  selectGroupAction();
}

// Resetting groupInfo is what takes the group out of the feed; the labels alone would not. The
// caller must not use it for a group fixed on entry.
void FeedPublicViewController::clearChosenGroup() {
  selgroupIconImageView->setHighlighted(false);
  selgroupLabel->setText(std::string(kChooseGroup));
  selgroupTipLabel->setHidden(true);
  groupInfo.reset();
}

// No group counts like a public one. When the row is hidden its check mark is cleared too, because
// sendAction reads the mark and not the visibility. When it is shown, the config can switch the
// mark on, but a config that is off leaves the mark as it was.
void FeedPublicViewController::refreshWeiboRow(const std::shared_ptr<KRGroupInfo>& group) {
  if (group && group->cat1() != KRGroupInfo::kCatPublicGroup) {
    wbContainerView->setHidden(true);
    wbShareImageView->setHighlighted(false);
  } else {
    wbContainerView->setHidden(false);
    if (configShareToWeibo()) wbShareImageView->setHighlighted(true);
  }
  layoutSubviews();
}

void FeedPublicViewController::groupSelectDidCancel(ui::ViewController&) { dismissPresented(); }

void FeedPublicViewController::groupSelectVc(
    ui::ViewController&, const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) {
  // The list is closed first, whatever the answer holds. An empty answer then undoes an earlier
  // choice.
  dismissPresented();
  if (!groups || groups->empty()) {
    clearChosenGroup();
    refreshWeiboRow(nullptr);
    return;
  }
  const auto& first = groups->front();
  std::shared_ptr<KRConversationInfo> conversation = first.conversation;
  auto messages = KRMsgManager::shareInstancePtr();
  auto groupsManager = KRGroupsManager::shareInstancePtr();
  // A group is looked up through its conversation, whose id is "G" and the group id: group 1234
  // becomes "G1234". It is handed to the groups manager before getGroupInfoByGid asks for it
  // below. An entry with neither group nor user falls back on its own conversation.
  if (first.group && first.group->groupId()) {
    if (groupsManager) groupsManager->addSaveChangePublicGroups(first.group);
    if (messages) conversation = messages->createConversationWithUserId("G" + *first.group->groupId(), first.group->name());
  } else if (first.user && first.user->uid) {
    if (messages) conversation = messages->createConversationWithUserId(*first.user->uid, first.user->nickName());
  }
  std::shared_ptr<KRGroupInfo> found;
  if (conversation && groupsManager) found = groupsManager->getGroupInfoByGid(conversation->groupId());
  // A group no longer joined cannot take the feed: the choice is cleared.
  if (!conversation || !found) {
    clearChosenGroup();
    refreshWeiboRow(nullptr);
    return;
  }
  selgroupTipLabel->setHidden(false);
  selgroupIconImageView->setHighlighted(true);
  selgroupLabel->setText(found->name().value_or(""));
  selgroupTipLabel->setText(std::string(found->cat1() == KRGroupInfo::kCatPublicGroup ? kPublicVisible
                                                                                      : kMembersVisible));
  // The feed gets a new record with just the id and the name. The Weibo row is therefore refreshed
  // from found, since the category it depends on is not copied to chosen.
  auto chosen = std::make_shared<KRGroupInfo>();
  chosen->setGroupId(found->groupId());
  chosen->setName(found->name());
  groupInfo = chosen;
  refreshWeiboRow(found);
}

void FeedPublicViewController::sendContentForWbAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = engine ? engine->userInfo() : nullptr;
  // The switch works only with a linked Weibo account. Without one, or without a signed-in user
  // record, the tap opens the linking screen and leaves the mark unchanged.
  if (user && user->wbUid && !user->wbUid->empty()) {
    wbShareImageView->setHighlighted(!wbShareImageView->isHighlighted());
    return;
  }
  if (auto nav = navigationController()) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb), true);
}

// ---- Sending and leaving --------------------------------------------------------------------

void FeedPublicViewController::finishAction(ui::Control*) { sendAction(); }

// Checks the input, fills the feed, starts the animation that fits, queues the feed and leaves.
// The checks come before anything changes, so after an alert the text, the pictures and the
// keyboard are as they were.
void FeedPublicViewController::sendAction() {
  const std::string text = base::text::trim(growingTextView->text());
  if (text.empty() && images.empty()) {
    KRAlertView::make("", std::string(kEmptyText), std::string(kOk))->show();
    return;
  }
  const int min = feedMinLength();
  // The minimum also holds for a post with pictures: an empty text has length 0 and passes only if
  // the minimum is not above 0. The trimmed text is measured, so spaces at the ends do not help.
  if (static_cast<int64_t>(base::text::length16(text)) < min) {
    showTextAlert(kTooShortFormat, min);
    return;
  }
  growingTextView->resignFirstResponder();
  auto feed = std::make_shared<KRFeedInfo>();
  if (groupInfo) {
    feed->groupId = groupInfo->groupId();
    feed->setGroupInfo(groupInfo);
  }
  feed->text = text;
  // Null pictures are left out of the feed, while the flight below gets an entry for each picture,
  // null included.
  for (const auto& image : images)
    if (image) feed->images.push_back(image->pngData());  // the queue stores it as JPEG
  // A zero in either coordinate means that no place is chosen; address and addressPoiid are then
  // left out as well.
  if (selectLocation.latitude != 0 && selectLocation.longitude != 0) {
    feed->latitude = static_cast<float>(selectLocation.latitude);
    feed->longitude = static_cast<float>(selectLocation.longitude);
    feed->address = geoAddressLabel->text();
    feed->addressPoiid = addressPoiid;
  }
  if (publishType == 2) feed->isTop = true;
  if (wbShareImageView->isHighlighted()) feed->bShareToWeibo = true;
  // 2 stands for a post started without a fixed group, even if a group was chosen later. With a
  // fixed group it is 1 when "also to friends" is checked and 0 when it is not.
  feed->bShareToFriends = isFromFriends ? 2 : (selgroupIconImageView->isHighlighted() ? 1 : 0);

  bool animated = true;
  // With noNeedPublishAnimation the transit view starts from no view and the screen leaves in the
  // usual way. Otherwise pictures fly from the grid, and a post without pictures needs no transit
  // view at all.
  if (!images.empty() && noNeedPublishAnimation) {
    auto transit = FeedTransitView::make({});
    transit->setBackgroundColor(ui::Color::clear());
    transit->showFromView(nullptr);
  } else if (!images.empty()) {
    // Scrolling to the top brings the grid back to its place before the flight starts from it. The
    // screen then leaves without its own animation, so the two do not run together.
    mainScrollView->setContentOffset({0, 0});
    auto transit = FeedTransitView::make(view()->frame());
    for (const auto& image : images) transit->images.push_back(flightImageFor(image));
    transit->feedInfo = feed;
    transit->showFromView(imagesGridView);
    animated = false;
  }
  KRFeedPulishManager::shareInstance().pulishFeed(feed);
  leave(animated);
}

ui::ViewControllerPtr FeedPublicViewController::presenter() {
  // The outermost container presents for the screen.
  ui::ViewControllerPtr outer = self();
  while (auto p = outer->parentViewController()) outer = p;
  return outer;
}

void FeedPublicViewController::dismissPresented() {
  // Both the cancel and the choice of a group end here. The check keeps a call with nothing
  // presented from asking for a dismissal.
  auto outer = presenter();
  if (outer->presentedViewController()) outer->dismissViewController(true);
}

void FeedPublicViewController::dismissModal(bool animated) {
  // Presented as the root of its own stack: the stack goes.
  auto nav = navigationController();
  // If the navigation stack was presented, it has to be dismissed as a whole. Without such a stack
  // the screen dismisses itself.
  if (nav && nav->presentingViewController()) {
    nav->dismissViewController(animated);
  } else {
    dismissViewController(animated);
  }
}

// Type 3 is dismissed and the others are popped, which has to match how the screen was opened.
void FeedPublicViewController::leave(bool animated) {
  if (publishType == 3) {
    dismissModal(animated);
    return;
  }
  if (auto nav = navigationController()) nav->popViewController(animated);
}

void FeedPublicViewController::backAction(ui::Control* sender) {
  // Text or pictures would be lost, so the user is asked first; with neither, the screen leaves at
  // once. A screen without views has nothing to lose and skips the question.
  if (growingTextView && (growingTextView->hasText() || !images.empty())) {
    std::weak_ptr<FeedPublicViewController> weak = sharedAs<FeedPublicViewController>();
    KRAlertView::make("", std::string(kGiveUpText), std::string(kCancel), nullptr, std::string(kOk),
                      [weak, sender] {
                        auto s = weak.lock();
                        if (!s) return;
                        if (s->publishType == 3) {
                          s->dismissModal(true);
                        } else {
                          // The base method is named explicitly. A plain backAction call would
                          // come back to this override, find the text still there and ask again.
                          s->KRSuperViewController::backAction(sender);
                        }
                      })
        ->show();
    return;
  }
  if (publishType == 3) {
    dismissModal(true);
    return;
  }
  KRSuperViewController::backAction(sender);
}

}  // namespace parlix
