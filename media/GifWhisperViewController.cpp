/*
 * Lets the user pick an animated fruit, edit its caption, choose a show time and shielded members,
 * and hand the finished GIF to `sendBlock`. The caption lives in the text field and is copied to
 * `gifView_` whenever it changes, so the preview is also what gets rendered. Thumbnail taps,
 * button taps and notifications all reach the screen through weak pointers, so none of them keeps
 * it alive. Sending renders on a background queue, then returns to the main queue to deliver the
 * data and close.
 */
#include "media/GifWhisperViewController.h"

#include <cmath>
#include <cstdio>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRStatusBarUtils.h"
#include "media/GifWithTextView.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/WhisperComposerSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace gif_whisper_view_controller {

constexpr ui::Color kBar = ui::Color::rgba(0, 0, 0, 0.45);
// Four thumbnails make a page 300 points wide, which leaves 10 points on each side of a 320-point
// view.
constexpr double kThumb = 75;
// Below this the keyboard is leaving the screen.
constexpr double kKeyboardGoneY = 479;

// `format` must hold exactly one integer conversion. It is copied into a string because a
// string_view need not end in a null character, which snprintf needs. Results longer than 127
// bytes are cut to fit the buffer.
std::string numbered(std::string_view format, int n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, std::string(format).c_str(), n);
  return buf;
}

}  // namespace gif_whisper_view_controller

// Built on first use and then shared, so references into it stay valid. File names are numbered
// from 1 while the list starts at 0: fruit 1 is entry 0. The thumbnails' tags follow the same
// numbering.
const std::vector<GifWhisperViewController::Fruit>& GifWhisperViewController::fruitArray() {
  static const std::vector<Fruit> fruits = [] {
    const char* texts[kFruitCount] = {"好想你呀，今天要开心哦！",       "我心里只有你一个！",
                                      "送你一颗甜甜的小果子哦～",       "每天都好想和你在一起呀！",
                                      "你是我心里最甜的小果子！",       "愿你天天都有好心情呀，么么哒哒！",
                                      "我想把全世界的甜都送给你呀！", "今天也是好喜欢你的一天，晚安宝贝！"};
    std::vector<Fruit> list;
    for (int i = 1; i <= kFruitCount; ++i)
      list.push_back({gif_whisper_view_controller::numbered(kPreviewFormat, i), gif_whisper_view_controller::numbered(kGifFormat, i), texts[i - 1]});
    return list;
  }();
  return fruits;
}

GifWhisperViewController::GifWhisperViewController() = default;

GifWhisperViewController::~GifWhisperViewController() {
  // The tokens are removed here so that the notification centre does not keep callbacks for a
  // screen that is gone.
  for (auto token : observers_) base::NotificationCenter::defaultCenter().removeObserver(token);
}

void GifWhisperViewController::loadView() {
  auto root = ui::View::make(ui::Rect(0, 0, 320, 568));
  root->setBackgroundColor(ui::Color::rgb255(255, 244, 229));
  root->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(root);
}

// Builds the whole layout once, from the root's bounds at this moment. `groupInfo` has to be set
// before this runs, because the visibility of the shield button is decided here and not updated
// later.
void GifWhisperViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto root = view();
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  std::weak_ptr<GifWhisperViewController> weak = self();
  // Wraps an action for a button. The button belongs to this screen's view tree, so a strong
  // pointer in its handler would form a cycle and the screen would never be freed.
  auto on = [weak](std::function<void(GifWhisperViewController&)> action) {
    return [weak, action](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) action(*s);
    };
  };
  const uint32_t tap = ui::ControlEvent::TouchUpInside;
  const bool tall = KRCommonUtils::isIphone5();
  const bool small = KRCommonUtils::isIphone4();
  const auto& fruits = fruitArray();

  // The animation's area under everything else.
  gifContainView_ = ui::View::make(ui::Rect(0, 0, w, small ? h - 150 - 75 : h - 150));
  gifContainView_->setBackgroundColor(ui::Color::rgb255(255, 244, 229));
  root->addSubview(gifContainView_);
  // Starts with the first fruit's GIF and caption; the text field below gets the same caption, so
  // the two agree before any edit.
  gifView_ = GifWithTextView::make(small ? ui::Rect(20, 35, 280, 400) : ui::Rect(20, 40, 280, 400), 0,
                                   fruits[0].text, fruits[0].gif);
  gifView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->view()->endEditing(true);
  }));
  root->insertSubviewAbove(gifView_, gifContainView_);

  // Ends where the caption's frame begins.
  auto top = ui::View::make(ui::Rect(0, 0, w, 40));
  top->setBackgroundColor(gif_whisper_view_controller::kBar);
  root->addSubview(top);
  closeButton_ = whisper::textButton(kCloseTitle, ui::Rect(4, 0, 52, 40), 16);
  closeButton_->addTarget(weak, on([](auto& s) { s.close(); }), tap);
  top->addSubview(closeButton_);
  shiledButton_ = std::make_shared<ui::Button>(ui::Rect(60, 2, 36, 36));
  shiledButton_->setImage(ui::Image::named(kMembersNone));
  shiledButton_->setAccessibilityLabel("屏蔽成员");
  shiledButton_->addTarget(weak, on([](auto& s) { s.selectShieldedAction(); }), tap);
  shiledButton_->setHidden(!groupInfo);
  top->addSubview(shiledButton_);
  showTimeButton_ = whisper::textButton("", ui::Rect(100, 0, 96, 40), 16);
  showTimeButton_->addTarget(weak, on([](auto& s) { s.showSetShiledTimeButton(); }), tap);
  top->addSubview(showTimeButton_);
  sendButton_ = whisper::textButton(kSendTitle, ui::Rect(w - 76, 5, 68, 30), 16);
  sendButton_->setBackgroundColor(ui::Color::rgb255(247, 52, 135));
  sendButton_->layer().cornerRadius = 6;
  sendButton_->addTarget(weak, on([](auto& s) { s.sendMessage(); }), tap);
  top->addSubview(sendButton_);

  // The bar, thumbnails and page dots are added to the root after this list and lie above it,
  // which is why opening it brings it to the front.
  showButtonsContainerView_ = whisper::showTimeChoices({108, 40}, [weak](int tag) {
    if (auto s = weak.lock()) s->setShiledTime(tag);
  });
  root->addSubview(showButtonsContainerView_);

  // The caption bar sits just above the thumbnails.
  const double thumbsHeight = tall ? 2 * gif_whisper_view_controller::kThumb : gif_whisper_view_controller::kThumb;
  // Placed from the screen's own height, so a short screen needs no shift.
  const double barY = h - thumbsHeight - 24 - 44;
  // On a 568-point view with two rows, the bar starts at 568 - 150 - 24 - 44 = 350 and ends at
  // 394, four points above the thumbnails at 398.
  theInputContainerView_ = ui::View::make(ui::Rect(0, barY, w, 44));
  theInputContainerView_->setBackgroundColor(ui::Color::rgba(1, 1, 1, 0.9));
  inputTextView_ = std::make_shared<ui::TextField>(ui::Rect(10, 5, w - 20, 34));
  inputTextView_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
  inputTextView_->setText(fruits[0].text);
  inputTextView_->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
  inputTextView_->setLeftView(ui::View::make(ui::Rect(0, 0, 8, 20)));
  inputTextView_->setLeftViewMode(ui::TextFieldViewMode::Always);
  theInputContainerView_->addSubview(inputTextView_);
  root->addSubview(theInputContainerView_);

  // Thumbnails: two rows of four on one page when the screen is tall, else one row.
  const int perPage = tall ? 8 : 4;
  // Rounds up so that a part-filled page still counts. Eight fruits give (8 + 7) / 8 = 1 page on a
  // tall screen and (8 + 3) / 4 = 2 pages otherwise.
  const int pages = (kFruitCount + perPage - 1) / perPage;
  const double pageWidth = 4 * gif_whisper_view_controller::kThumb;
  scrollContainView_ = std::make_shared<ui::ScrollView>(
      ui::Rect((w - pageWidth) / 2, h - thumbsHeight - 20, pageWidth, thumbsHeight));
  scrollContainView_->setPagingEnabled(true);
  scrollContainView_->setContentSize({pageWidth * pages, thumbsHeight});
  // Scrolling reports back through the delegate, which is what moves the page dots.
  scrollContainView_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self()));
  for (int i = 0; i < kFruitCount; ++i) {
    // For i = 5, eight a page gives page 0, slot 5, so x = 75 and y = 75; four a page gives page
    // 1, slot 1, so x = 300 + 75 = 375 and y = 0.
    const int page = i / perPage, slot = i % perPage;
    const double x = page * pageWidth + (slot % 4) * gif_whisper_view_controller::kThumb, y = (slot / 4) * gif_whisper_view_controller::kThumb;
    auto thumb = std::make_shared<ui::ImageView>(ui::Rect(x, y, gif_whisper_view_controller::kThumb, gif_whisper_view_controller::kThumb));
    thumb->setImage(ui::Image::named(fruits[i].preview));
    thumb->setTag(i + 1);
    thumb->setUserInteractionEnabled(true);
    thumb->setAccessibilityLabel(fruits[i].text);
    // The tag is captured by value because the loop variable is gone by the time a tap arrives.
    thumb->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak, tag = i + 1](ui::GestureRecognizer&) {
      if (auto s = weak.lock()) s->changeGif(tag);
    }));
    scrollContainView_->addSubview(thumb);
  }
  root->addSubview(scrollContainView_);
  pageControl_ = std::make_shared<ui::PageControl>();
  pageControl_->setFrame(ui::Rect(0, h - 20, w, 20));
  // Dots that show on the light ground.
  pageControl_->pageIndicatorTintColor = ui::Color::rgba(0, 0, 0, 0.2);
  pageControl_->currentPageIndicatorTintColor = ui::Color::rgb255(247, 52, 135);
  pageControl_->setNumberOfPages(pages);
  pageControl_->setHidden(pages <= 1);
  root->addSubview(pageControl_);

  // Must be set before the label is updated, since the label prints `showTime_`.
  showTime_ = base::json::toInt(KRMsgItemInfo::timeLenghtOfGifWhisperMsg(), 5);
  updateShileTimeLabel();

  auto& center = base::NotificationCenter::defaultCenter();
  // No sender is named here, and `changeText` takes nothing from the notification: it reads the
  // caption field itself.
  observers_.push_back(center.addObserver(std::string(ui::kTextFieldTextDidChangeNotification), nullptr,
                                          [weak](const base::Notification&) {
                                            if (auto s = weak.lock()) s->changeText();
                                          }));
  observers_.push_back(center.addObserver(std::string(ui::kKeyboardWillChangeFrameNotification), nullptr,
                                          [weak](const base::Notification& n) {
                                            if (auto s = weak.lock()) s->keyboardWillChange(n.userInfo);
                                          }));
}

// Paired with `viewWillDisappear`, so the status bar is hidden only while this screen is up.
void GifWhisperViewController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  KRStatusBarUtils::setStatusBarHide(true);
}

void GifWhisperViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // Records where the caption bar rests; `keyboardWillChange` sends the bar back here when the
  // keyboard leaves.
  originInputFrame_ = theInputContainerView_->frame();
}

void GifWhisperViewController::viewWillDisappear(bool animated) {
  ui::ViewController::viewWillDisappear(animated);
  KRStatusBarUtils::setStatusBarHide(false);
}

// ---- Animation and caption ----------------------------------------------------------------

void GifWhisperViewController::changeGif(int tag) {
  const auto& fruits = fruitArray();
  // Tags start at 1, so 0 and anything past the last fruit are ignored.
  if (tag < 1 || tag > int(fruits.size())) return;
  const Fruit& f = fruits[size_t(tag - 1)];
  inputTextView_->setText(f.text);
  // The field and the animation are both updated here, so a fruit's own caption replaces whatever
  // the user had typed.
  gifView_->changewGifWithMiyuType(0, f.gif, f.text);
}

// Limits a caption to `kMaxCaption` UTF-16 units; a text of exactly that length passes unchanged.
// `cut` may be null when the caller does not need to know.
std::string GifWhisperViewController::fittedCaption(const std::string& text, bool* cut) {
  const bool over = base::text::length16(text) > kMaxCaption;
  if (cut) *cut = over;
  return over ? base::text::cutToLength16(text, kMaxCaption) : text;
}

void GifWhisperViewController::changeText() {
  const std::string& text = inputTextView_->text();
  // An input method's composition is cut only once it is committed.
  if (inputTextView_->markedTextRange().length > 0) {
    // While text is still being composed the preview follows it at full length, and the field is
    // left alone so that the composition is not disturbed.
    gifView_->changeText(text);
    return;
  }
  bool cut = false;
  std::string fitted = fittedCaption(text, &cut);
  // The preview gets the shortened text first; the field is rewritten and the alert shown only if
  // something was cut.
  gifView_->changeText(fitted);
  if (!cut) return;
  inputTextView_->setText(fitted);
  utils::KRUIUtils::showAlertWithMsg(gif_whisper_view_controller::numbered(kTooLongFormat, int(kMaxCaption)));
}

bool GifWhisperViewController::textFieldShouldReturn(ui::TextField& field) {
  field.resignFirstResponder();
  return true;
}

void GifWhisperViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  const double pageWidth = scrollView.frame().size.width;
  // Avoids dividing by zero before the scroll view has a width.
  if (pageWidth <= 0) return;
  // Picks the nearest page, changing halfway. With pages 300 wide, an offset of 149 gives
  // floor(-0.003) + 1 = 0, and 150 gives floor(0) + 1 = 1.
  pageControl_->setCurrentPage(int(std::floor((scrollView.contentOffset().x - pageWidth / 2) / pageWidth)) + 1);
}

// ---- Show time ----------------------------------------------------------------------------

void GifWhisperViewController::updateShileTimeLabel() {
  showTimeButton_->setTitle(" " + std::to_string(showTime_) + std::string(kShowTimeWord));
}

void GifWhisperViewController::updateButtonsViewContainerFrame() {
  whisper::toggleShowTimeChoices(showButtonsContainerView_);
}

void GifWhisperViewController::showSetShiledTimeButton() {
  view()->bringSubviewToFront(showButtonsContainerView_);
  updateButtonsViewContainerFrame();
}

// Runs when an entry of the open list is tapped. The frame update is a toggle, so here it closes
// the list that `showSetShiledTimeButton` opened. The current time is passed along with the tag,
// and the label is refreshed from the result.
void GifWhisperViewController::setShiledTime(int tag) {
  showTime_ = whisper::showTimeForTag(tag, showTime_);
  updateShileTimeLabel();
  updateButtonsViewContainerFrame();
  view()->bringSubviewToFront(showButtonsContainerView_);
}

// ---- Keyboard -----------------------------------------------------------------------------

void GifWhisperViewController::keyboardWillChange(const nlohmann::json& userInfo) {
  const auto* end = base::json::find(userInfo, ui::kKeyboardFrameEndUserInfoKey);
  // Without an end frame there is nothing to place the bar against, so it stays where it is.
  if (!end) return;
  const ui::Rect keyboard = ui::Keyboard::rectFromUserInfo(*end);
  auto bar = theInputContainerView_;
  ui::Rect f = originInputFrame_;
  // The bar sits directly on the keyboard: with the keyboard's top at 315 and a bar 44 high, it
  // moves to y = 271. A keyboard top at 480 or further down keeps the resting frame chosen above.
  if (keyboard.origin.y <= gif_whisper_view_controller::kKeyboardGoneY) {
    const double height = bar->frame().size.height;
    f = ui::Rect(0, keyboard.origin.y - height, 320, height);
  }
  // The animation holds the bar itself and not the screen.
  ui::View::animate(0.15, [bar, f] { bar->setFrame(f); });
}

// ---- Shield members -----------------------------------------------------------------------

void GifWhisperViewController::selectShieldedAction() {
  // The button is hidden without a group, but the picker cannot work without one, so this is
  // checked again.
  if (!groupInfo) return;
  std::weak_ptr<GifWhisperViewController> weak = self();
  // The current selection goes in with the request, so reopening the picker can start from it.
  whisper::presentMemberPicker(
      *this, kMemberSourceGifWhisper, groupInfo, shieldMembersArray_,
      [weak](const whisper::Members& members) {
        if (auto s = weak.lock()) s->contactSelectVc(members);
      },
      [weak] {
        if (auto s = weak.lock()) s->contactSelectDidCancel();
      });
}

void GifWhisperViewController::contactSelectVc(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) {
  dismissViewController(true);
  // The new choice replaces the old one as a whole, so confirming an empty selection clears the
  // shield and returns the button to its first picture. Cancelling changes neither.
  shieldMembersArray_ = members;
  shiledButton_->setImage(ui::Image::named(members.empty() ? kMembersNone : kMembersChosen));
}

void GifWhisperViewController::contactSelectDidCancel() { dismissViewController(true); }

// ---- Sending ------------------------------------------------------------------------------

nlohmann::json GifWhisperViewController::composeWhiserInfoDic(size_t bytes) const {
  return {{"image_size", static_cast<uint64_t>(bytes)},
          {"time_left", showTime_},
          {"shield_members", KRSoundWhisperViewController::shieldMembersText(shieldMembersArray_)}};
}

void GifWhisperViewController::close() { dismissViewController(true); }

// Closes the keyboard, shows a progress display and renders away from the main thread, since
// redrawing and encoding all the frames would freeze the screen. The user may leave meanwhile, so
// only a weak pointer to the screen travels with the work.
void GifWhisperViewController::sendMessage() {
  if (inputTextView_->isEditing()) inputTextView_->resignFirstResponder();
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(std::string(kComposingText));
  std::weak_ptr<GifWhisperViewController> weak = self();
  // Held strongly, so the view being rendered survives even if the screen is closed before the GIF
  // is done.
  auto gifView = gifView_;
  base::globalQueue().async([weak, gifView, hud] {
    // A GIF that could not be made becomes empty data, which the check on the main queue
    // recognises. The shared pointer lets the bytes pass between the queues without being copied.
    auto data = std::make_shared<base::Data>(gifView->getFinalGifData().value_or(base::Data{}));
    base::mainQueue().async([weak, data, hud] {
      auto s = weak.lock();
      // Hidden before the screen is checked, so the progress display ends even if the screen has
      // gone.
      hud->hide(true);
      if (!s) return;
      // A GIF that could not be made is never sent as an empty whisper.
      if (s->sendBlock && !data->empty()) s->sendBlock(*data, s->composeWhiserInfoDic(data->size()));
      // The screen closes whether or not anything was sent.
      s->dismissViewController(true);
    });
  });
}

}  // namespace parlix
