/*
 * Builds a composer screen over one photo and, on sending, passes a picture and a JSON body to a
 * callback. viewDidLoad creates the view tree and ties controls, gestures and keyboard
 * notifications to methods through weak pointers. Opening the caption closes the time list and the
 * colour pad, and takes touches away from the canvas. The caption's text and isDrawingAnything_,
 * which the canvas blocks switch, decide whether the photo or a render of the screen goes out.
 * sendPicture ends editing, builds the picture, composes the body from it and dismisses the
 * composer before running the callback.
 */
#include "media/PreviewScreenViewController.h"

#include <algorithm>
#include <iterator>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/KRStatusBarUtils.h"
#include "data/KRMsgManager.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/Palette.h"
#include "media/WhisperComposerSupport.h"
#include "media/WhisperViewController.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Renderer.h"

namespace parlix {

namespace preview_screen_view_controller {

constexpr ui::Color kWhite = ui::Color::rgba(1, 1, 1);
constexpr ui::Color kBar = ui::Color::rgba(0, 0, 0, 0.45);
// The closed pad has zero width, and setViewsVisible relies on that to tell a closed pad from an
// open one. The open pad starts at y 53, just under the 48-point top bar.
const ui::Rect kPadClosed(132, 48, 0, 0);
const ui::Rect kPadOpen(0, 53, 320, 45);
const ui::Color kInks[] = {ui::Color::rgb255(247, 52, 135), ui::Color::rgb255(255, 255, 255),
                           ui::Color::rgb255(0, 0, 0),      ui::Color::rgb255(255, 204, 0),
                           ui::Color::rgb255(76, 217, 100), ui::Color::rgb255(15, 157, 244)};


// Slots are 50 apart and 32 wide, so index 2 starts at x 116 and the last of the six inks, index
// 5, spans 266 to 298 inside the 320-wide pad.
ui::Rect chipSlot(int index) { return ui::Rect(16 + index * 50, 11, 32, 23); }
// Shrinks a slot by 3 on every side, from 32x23 to 26x17, which leaves room for the ring around
// the chosen chip. chooseColor uses the same 3, 26 and 17 as plain numbers, so change them
// together.
ui::Rect inset3(const ui::Rect& r) {
  return ui::Rect(r.origin.x + 3, r.origin.y + 3, r.size.width - 6, r.size.height - 6);
}

}  // namespace preview_screen_view_controller

PreviewScreenViewController::PreviewScreenViewController() = default;

// The notification centre holds blocks made in viewDidLoad, so each token is given back here. The
// blocks keep weak pointers and so do not keep the composer alive.
PreviewScreenViewController::~PreviewScreenViewController() {
  for (auto token : observers_) base::NotificationCenter::defaultCenter().removeObserver(token);
}

void PreviewScreenViewController::loadView() {
  auto root = ui::View::make(ui::Rect(0, 0, 320, 568));
  root->setBackgroundColor(ui::Color::black());
  root->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setView(root);
}

// Finds a chip by its tag. The result is null before the pad is built, for an unknown tag, and for
// the ring, which is a plain view and fails the cast.
std::shared_ptr<ui::Button> PreviewScreenViewController::chip(int tag) const {
  return colorPad_ ? std::dynamic_pointer_cast<ui::Button>(colorPad_->viewWithTag(tag)) : nullptr;
}

void PreviewScreenViewController::viewDidLoad() {
  auto root = view();
  const double w = root->bounds().size.width, h = root->bounds().size.height;
  std::weak_ptr<PreviewScreenViewController> weak = self();
  // Wraps an action for a button. The composer owns its buttons, so a strong pointer in their
  // handlers would form a cycle; the weak one also turns a late tap into a no-op.
  auto on = [weak](std::function<void(PreviewScreenViewController&)> action) {
    return [weak, action](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) action(*s);
    };
  };
  const uint32_t tap = ui::ControlEvent::TouchUpInside;

  isShowStatusBar_ = false;
  imageView_ = std::make_shared<ui::ImageView>(root->bounds());
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  // The turn is for display. The image member keeps the photo as the opener gave it, and that is
  // what goes out when nothing is added.
  imageView_->setImage(WhisperViewController::quarterTurned(image));
  root->addSubview(imageView_);

  // The canvas over the picture; it takes touches once the colour pad opens.
  scratchPadView_ = Palette::initWithFrame(root->bounds());
  scratchPadView_->setUserInteractionEnabled(false);
  root->insertSubview(scratchPadView_, 1);
  // The first sign of a stroke closes the pad and marks the picture as changed, so
  // generateNewimageWithText renders the screen instead of returning the photo.
  scratchPadView_->startDrawingBlock = [weak] {
    if (auto s = weak.lock()) {
      s->hideColorPad();
      s->isDrawingAnything_ = true;
    }
  };
  // Clearing the mark lets a composer whose strokes are gone, and whose caption is empty, send the
  // plain photo again.
  scratchPadView_->clearDrawingBlock = [weak] {
    if (auto s = weak.lock()) s->isDrawingAnything_ = false;
  };

  topContainerView_ = ui::View::make(ui::Rect(0, 0, w, 48));
  topContainerView_->setBackgroundColor(preview_screen_view_controller::kBar);
  root->addSubview(topContainerView_);
  backButton_ = whisper::textButton(kBackTitle, ui::Rect(4, 2, 52, 44), 16);
  backButton_->addTarget(weak, on([](auto& s) { s.dismiss(); }), tap);
  topContainerView_->addSubview(backButton_);
  shiledButton_ = std::make_shared<ui::Button>(ui::Rect(60, 4, 40, 40));
  shiledButton_->setImage(ui::Image::named(kMembersNone));
  shiledButton_->setAccessibilityLabel("屏蔽成员");
  shiledButton_->addTarget(weak, on([](auto& s) { s.selectShieldedAction(); }), tap);
  topContainerView_->addSubview(shiledButton_);
  showTimeButton_ = whisper::textButton("", ui::Rect(100, 2, 96, 44), 16);
  showTimeButton_->addTarget(weak, on([](auto& s) { s.showSetShiledTimeButton(); }), tap);
  topContainerView_->addSubview(showTimeButton_);
  captionButton_ = whisper::textButton(kCaptionTitle, ui::Rect(196, 2, 40, 44), 16);
  captionButton_->addTarget(weak, on([](auto& s) { s.addShiledWord(); }), tap);
  topContainerView_->addSubview(captionButton_);
  drawButton_ = whisper::textButton(kDrawTitle, ui::Rect(236, 2, 40, 44), 16);
  drawButton_->addTarget(weak, on([](auto& s) { s.showColorPad(); }), tap);
  topContainerView_->addSubview(drawButton_);
  undoButton_ = whisper::textButton(kUndoTitle, ui::Rect(276, 2, 40, 44), 16);
  undoButton_->addTarget(weak, on([](auto& s) { s.undoScratch(); }), tap);
  topContainerView_->addSubview(undoButton_);

  // Leaves 12 points to the right edge and 16 to the bottom: w - 88 + 76 is w - 12, and h - 56 +
  // 40 is h - 16.
  sendButton_ = whisper::textButton(kSendTitle, ui::Rect(w - 88, h - 56, 76, 40), 16);
  sendButton_->setBackgroundColor(ui::Color::rgb255(247, 52, 135));
  sendButton_->layer().cornerRadius = 6;
  sendButton_->addTarget(weak, on([](auto& s) { s.sendPicture(); }), tap);
  root->addSubview(sendButton_);

  showButtonsContainerView_ = whisper::showTimeChoices({108, 48}, [weak](int tag) {
    if (auto s = weak.lock()) s->setShiledTime(tag);
  });
  root->addSubview(showButtonsContainerView_);

  // The caption bar is built here but not added to the view. Whether it has a superview is how the
  // other methods know that a caption is on screen.
  textContainerView_ = ui::View::make(ui::Rect(0, h / 2 - 22, w, 44));
  textContainerView_->setBackgroundColor(preview_screen_view_controller::kBar);
  shiledgrowingTextView_ = std::make_shared<ui::TextView>(ui::Rect(10, 4, w - 50, 36));
  textContainerView_->addSubview(shiledgrowingTextView_);
  deleteshiledWordButton_ = whisper::textButton("×", ui::Rect(w - 40, 4, 36, 36), 16);
  // The delete button follows the keyboard: keyboardWillShow reveals it and keyboardWillHide hides
  // it, which keeps it out of a picture rendered after editing.
  deleteshiledWordButton_->setHidden(true);
  deleteshiledWordButton_->addTarget(weak, on([](auto& s) { s.deleteShiledWordTextField(); }), tap);
  textContainerView_->addSubview(deleteshiledWordButton_);
  auto pan = std::make_shared<ui::PanGestureRecognizer>();
  pan->addTarget(weak, [weak](ui::GestureRecognizer& g) {
    if (auto s = weak.lock()) s->handlePanGueture(g);
  });
  textContainerView_->addGestureRecognizer(pan);

  // Must come after the top bar and the canvas exist, because the pad is inserted below the bar
  // and sets the canvas's first ink and width.
  buildColorPad();

  // Members can be shielded only from a group's whisper.
  shiledButton_->setHidden(!userID.empty() || bUnion);
  // Takes the configured time, with 3 seconds as the fallback. The button was created with an
  // empty title, so the label has to be filled in afterwards.
  showTime_ = base::json::toInt(KRMsgItemInfo::timeLenghtOfWhisperMsg(), 3);
  updateShileTimeLabel();

  auto& center = base::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(std::string(ui::kKeyboardWillShowNotification), nullptr,
                                          [weak](const base::Notification& n) {
                                            if (auto s = weak.lock()) s->keyboardWillShow(n.userInfo);
                                          }));
  observers_.push_back(center.addObserver(std::string(ui::kKeyboardWillHideNotification), nullptr,
                                          [weak](const base::Notification&) {
                                            if (auto s = weak.lock()) s->keyboardWillHide();
                                          }));
}

void PreviewScreenViewController::buildColorPad() {
  std::weak_ptr<PreviewScreenViewController> weak = self();
  colorPad_ = ui::View::make(preview_screen_view_controller::kPadClosed);
  colorPad_->setBackgroundColor(ui::Color::clear());
  colorPad_->setHidden(true);
  view()->insertSubviewBelow(colorPad_, topContainerView_);
  selectColorBordImageView_ = ui::View::make(preview_screen_view_controller::chipSlot(0));
  selectColorBordImageView_->setTag(kRingTag);
  selectColorBordImageView_->layer().borderWidth = 2;
  selectColorBordImageView_->layer().borderColor = preview_screen_view_controller::kWhite;
  selectColorBordImageView_->layer().cornerRadius = 3;
  colorPad_->addSubview(selectColorBordImageView_);
  for (int i = 0; i < int(std::size(preview_screen_view_controller::kInks)); ++i) {
    // The first chip starts as the chosen one, so it is inset to (19, 14, 26, 17) inside the ring,
    // which already sits on slot 0. The other chips fill their slots.
    auto b = std::make_shared<ui::Button>(i == 0 ? preview_screen_view_controller::inset3(preview_screen_view_controller::chipSlot(i)) : preview_screen_view_controller::chipSlot(i));
    b->setTag(kFirstChipTag + i);
    b->setBackgroundColor(preview_screen_view_controller::kInks[i]);
    b->setAccessibilityLabel("颜色" + std::to_string(i + 1));
    b->addTarget(
        weak,
        [weak, tag = kFirstChipTag + i](ui::Control&, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) s->chooseColor(tag);
        },
        ui::ControlEvent::TouchUpInside);
    colorPad_->addSubview(b);
    if (i == 0) firstColorButton_ = b;
  }
  // Must match the chip that was inset above, since chooseColor grows the chip with this tag back
  // by 3 on each side.
  lastColorButtonTag_ = firstColorButton_->tag();
  for (const auto& sub : colorPad_->subviews()) {
    // Chips start transparent because showColorPad fades them in once the pad has opened. The ring
    // keeps its alpha throughout.
    if (sub->tag() != kRingTag) sub->setAlpha(0);
    // Picks out the chips, whose tags run from 120 to 125, and leaves the ring with tag 100 its
    // own corner radius.
    if (sub->tag() > 119) {
      sub->layer().cornerRadius = 1;
      sub->layer().masksToBounds = true;
    }
  }
  scratchPadView_->drawColor = firstColorButton_->backgroundColor();
  scratchPadView_->drawWith = 8;
}

// ---- Show time ----------------------------------------------------------------------------

void PreviewScreenViewController::updateShileTimeLabel() {
  showTimeButton_->setTitle(" " + std::to_string(showTime_) + "秒销毁");
}

void PreviewScreenViewController::toggleButtonsContainer() {
  whisper::toggleShowTimeChoices(showButtonsContainerView_);
}

void PreviewScreenViewController::showSetShiledTimeButton() {
  if (shiledgrowingTextView_->isEditing()) shiledgrowingTextView_->resignFirstResponder();
  toggleButtonsContainer();
}

// An unknown tag keeps the present time, since the current value is passed in as the fallback. The
// label is refreshed before the list is toggled.
void PreviewScreenViewController::setShiledTime(int tag) {
  showTime_ = whisper::showTimeForTag(tag, showTime_);
  if (shiledgrowingTextView_->isEditing()) shiledgrowingTextView_->resignFirstResponder();
  updateShileTimeLabel();
  toggleButtonsContainer();
  view()->bringSubviewToFront(showButtonsContainerView_);
}

void PreviewScreenViewController::hideButtonsViewContainerFrame() {
  // The toggle would open a closed list, so the height is tested first. That makes this method
  // harmless to call from any state.
  if (showButtonsContainerView_->frame().size.height > 0) toggleButtonsContainer();
}

// ---- Caption ------------------------------------------------------------------------------

void PreviewScreenViewController::addShiledWord() {
  // Undoes the setEditable(false) of showColorPad; without it the editor could not take text after
  // drawing.
  shiledgrowingTextView_->setEditable(true);
  // Runs when the caption is not on screen, which is the first time and again after
  // deleteShiledWordTextField took the bar away. A second tap on a visible caption goes straight
  // to editing.
  if (!textContainerView_->superview()) {
    shiledgrowingTextView_->setBackgroundColor(ui::Color::clear());
    shiledgrowingTextView_->setTextAlignment(ui::TextAlignment::Center);
    shiledgrowingTextView_->setFont(ui::Font::boldSystemFont(18));
    shiledgrowingTextView_->setTextColor(preview_screen_view_controller::kWhite);
    shiledgrowingTextView_->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self()));
    fitCaptionHeight();
    view()->addSubview(textContainerView_);
  }
  shiledgrowingTextView_->becomeFirstResponder();
  hideButtonsViewContainerFrame();
  hideColorPad();
  // Touches go to the caption from here on. Existing strokes stay visible, and showColorPad gives
  // the canvas its touches back.
  scratchPadView_->setUserInteractionEnabled(false);
}

bool PreviewScreenViewController::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16,
                                                          const std::string& replacement) {
  // The return key ends editing and is refused as text, so typing cannot put a line break into the
  // caption.
  if (replacement == "\n") {
    tv.resignFirstResponder();
    return false;
  }
  // An empty replacement is a deletion and passes even when the text is at its limit.
  if (replacement.empty()) return true;
  // The count must stay below 30, so plain typing ends at 29. Latin letters count half: 58 of them
  // make 29, and the 59th is refused.
  if (KRCommonUtils::getHanziTextNum(tv.text() + replacement) < kMaxCaption) return true;
  // An input method may finish its composition; the cut after the change bounds it.
  return tv.markedTextRange().length > 0;
}

void PreviewScreenViewController::textViewDidChange(ui::TextView& tv) {
  // Text still being composed is left alone, because replacing it would break the input method's
  // work. Once nothing is marked, 29 characters plus a composed phrase of 3 are cut from 32 to 30.
  if (tv.markedTextRange().length == 0 && KRCommonUtils::getHanziTextNum(tv.text()) > kMaxCaption)
    tv.setText(KRCommonUtils::getHanziTextWithText(tv.text(), kMaxCaption));
  fitCaptionHeight();
}

void PreviewScreenViewController::fitCaptionHeight() {
  const auto& tv = *shiledgrowingTextView_;
  // The height of an empty text serves as the floor, so an emptied caption shrinks back to one
  // line and no further.
  const double oneLine = tv.heightForText("");
  growingTextViewWillChangeHeight(std::max(oneLine, tv.heightForText(tv.text())));
}

void PreviewScreenViewController::growingTextViewWillChangeHeight(double height) {
  ui::Rect editor = shiledgrowingTextView_->frame();
  // The bar takes the difference at its top, so its bottom edge stays put. With an editor going
  // from 36 to 58, a bar at y 262 and 44 high moves to y 240 and becomes 66 high; both end at 306.
  const double grown = height - editor.size.height;
  if (grown == 0) return;
  editor.size.height = height;
  shiledgrowingTextView_->setFrame(editor);
  ui::Rect container = textContainerView_->frame();
  container.origin.y -= grown;
  container.size.height += grown;
  textContainerView_->setFrame(container);
}

void PreviewScreenViewController::handlePanGueture(const ui::GestureRecognizer& pan) {
  // While typing, the keyboard handler decides where the bar sits, so a pan is ignored until
  // editing ends.
  if (shiledgrowingTextView_->isEditing()) return;
  ui::Point centre = textContainerView_->center();
  centre.y = pan.locationInView(view().get()).y;
  textContainerView_->setCenter(centre);
}

void PreviewScreenViewController::deleteShiledWordTextField() {
  // The text is emptied before the height is fitted, so the bar is back to one line when it is
  // next shown. Removing the bar then marks the caption as absent for addShiledWord and
  // keyboardWillShow.
  shiledgrowingTextView_->setText("");
  fitCaptionHeight();
  if (shiledgrowingTextView_->isEditing()) shiledgrowingTextView_->resignFirstResponder();
  textContainerView_->removeFromSuperview();
  hideButtonsViewContainerFrame();
}

void PreviewScreenViewController::hideKeyBoard() {
  if (shiledgrowingTextView_->isEditing()) shiledgrowingTextView_->resignFirstResponder();
  hideButtonsViewContainerFrame();
}

void PreviewScreenViewController::keyboardWillShow(const nlohmann::json& userInfo) {
  // A keyboard that comes up without the caption on screen has nothing to move.
  if (!textContainerView_->superview()) return;
  const auto* end = base::json::find(userInfo, ui::kKeyboardFrameEndUserInfoKey);
  const ui::Rect keyboard =
      view()->convertRectFrom(end ? ui::Keyboard::rectFromUserInfo(*end) : ui::Keyboard::shownFrame(), nullptr);
  // Zero means that no position is saved. The test keeps a second show notification, without a
  // hide between, from overwriting the place the user chose with the one above the keyboard.
  // Saving starts after the first hide has set isNeedSignPoint_.
  if (isNeedSignPoint_ && oldPointY_ == 0) oldPointY_ = textContainerView_->frame().origin.y;
  auto c = textContainerView_;
  ui::Rect f = c->frame();
  // Places the bar 20 points above the keyboard. In a 568-high view with a 216-high keyboard and a
  // 44-high bar, y is 568 - 280 = 288, so the bar ends at 332 and the keyboard starts at 352.
  f.origin.y = view()->bounds().size.height - (keyboard.size.height + f.size.height + 20);
  f.size.width = keyboard.size.width;
  ui::View::animate(ui::Keyboard::kAnimationDuration, [c, f] { c->setFrame(f); });
  hideButtonsViewContainerFrame();
  deleteshiledWordButton_->setHidden(false);
}

void PreviewScreenViewController::keyboardWillHide() {
  deleteshiledWordButton_->setHidden(true);
  if (!isNeedSignPoint_) {
    // The first time the caption stays where typing left it.
    isNeedSignPoint_ = true;
    return;
  }
  auto c = textContainerView_;
  ui::Rect f = c->frame();
  f.origin.y = oldPointY_;
  ui::View::animate(0.3, [c, f] { c->setFrame(f); });
  // Resetting to zero lets the next keyboardWillShow save the position afresh, including any move
  // by a pan in between.
  oldPointY_ = 0;
}

// ---- Drawing ------------------------------------------------------------------------------

void PreviewScreenViewController::showColorPad() {
  // Done before the open-or-close choice, so the canvas takes touches even when this call closes
  // the pad. The caption is locked at the same time, so that drawing and typing do not mix.
  scratchPadView_->setUserInteractionEnabled(true);
  shiledgrowingTextView_->setEditable(false);
  if (!colorPad_->isHidden()) {
    hideColorPad();
    return;
  }
  colorPad_->setHidden(false);
  // The pad ignores touches until both animations are over: 0.2 seconds to open, then 0.2 to fade
  // the chips in. The last completion turns touches on again.
  colorPad_->setUserInteractionEnabled(false);
  auto pad = colorPad_;
  ui::View::animate(0.2, [pad] { pad->setFrame(preview_screen_view_controller::kPadOpen); }, [pad](bool) {
    ui::View::animate(0.2,
                      [pad] {
                        for (const auto& sub : pad->subviews())
                          if (sub->tag() != kRingTag) sub->setAlpha(1);
                      },
                      [pad](bool) { pad->setUserInteractionEnabled(true); });
  });
}

void PreviewScreenViewController::hideColorPad() {
  // The canvas's drawing block leads here and is set before buildColorPad has run, hence the null
  // test.
  if (!colorPad_) return;
  // The chips vanish before the pad shrinks, which also leaves them transparent for the fade of
  // the next opening. The pad itself is hidden when the shrinking ends.
  for (const auto& sub : colorPad_->subviews())
    if (sub->tag() != kRingTag) sub->setAlpha(0);
  auto pad = colorPad_;
  ui::View::animate(0.3, [pad] { pad->setFrame(preview_screen_view_controller::kPadClosed); }, [pad](bool) { pad->setHidden(true); });
}

void PreviewScreenViewController::chooseColor(int tag) {
  auto chosen = chip(tag);
  if (!chosen) return;
  // Set before the test for the same chip, so tapping the current chip still restores its ink and
  // then merely closes the pad.
  scratchPadView_->drawColor = chosen->backgroundColor();
  if (tag == lastColorButtonTag_) {
    hideColorPad();
    return;
  }
  // Blocks a second choice while frames are moving. Touches come back at the end of the next
  // showColorPad.
  colorPad_->setUserInteractionEnabled(false);
  auto last = chip(lastColorButtonTag_);
  auto ring = selectColorBordImageView_;
  std::weak_ptr<PreviewScreenViewController> weak = self();
  ui::View::animate(
      0.3,
      [last, chosen, ring] {
        // Read before any frame changes, since the ring takes over this full slot. Going from chip
        // 120 to 122, the old chip returns from (19, 14) to (16, 11), the new one shrinks from
        // (116, 11) to (119, 14), and the ring lands on (116, 11, 32, 23).
        const ui::Rect former = chosen->frame();
        if (last) {
          const ui::Rect l = last->frame();
          last->setFrame(ui::Rect(l.origin.x - 3, l.origin.y - 3, 32, 23));
        }
        chosen->setFrame(ui::Rect(former.origin.x + 3, former.origin.y + 3, 26, 17));
        ring->setFrame(former);
      },
      [weak, tag](bool) {
        auto s = weak.lock();
        if (!s) return;
        // The tag changes once the frames have settled, as it names the chip that is inset and
        // must be grown back next time.
        s->lastColorButtonTag_ = tag;
        std::weak_ptr<PreviewScreenViewController> again = s;
        // The animation body is empty; it is there for its completion, which closes the pad after
        // the ring has been seen on the new chip.
        ui::View::animate(0, 0.3, 0, [] {}, [again](bool) {
          if (auto t = again.lock()) t->hideColorPad();
        });
      });
}

void PreviewScreenViewController::undoScratch() { scratchPadView_->undo(); }

// ---- Members ------------------------------------------------------------------------------

void PreviewScreenViewController::selectShieldedAction() {
  hideButtonsViewContainerFrame();
  // The flag feeds prefersStatusBarHidden, and the utility call changes the bar itself. Both ways
  // out of the picker set the two back together.
  isShowStatusBar_ = true;
  KRStatusBarUtils::setStatusBarHide(false);
  std::weak_ptr<PreviewScreenViewController> weak = self();
  whisper::presentMemberPicker(
      *this, kMemberSourcePictureWhisper, groupInfo, shieldMembersArray_,
      [weak](const whisper::Members& members) {
        if (auto s = weak.lock()) s->contactSelectVc(members);
      },
      [weak] {
        if (auto s = weak.lock()) s->contactSelectDidCancel();
      });
}

void PreviewScreenViewController::contactSelectVc(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members) {
  isShowStatusBar_ = false;
  KRStatusBarUtils::setStatusBarHide(true);
  dismissViewController(true);
  // The new choice replaces the old one as a whole, so confirming an empty list clears the
  // shielding and brings back the plain icon.
  shieldMembersArray_ = members;
  shiledButton_->setImage(ui::Image::named(members.empty() ? kMembersNone : kMembersChosen));
}

// Restores the status bar and closes the picker, but leaves the earlier members and icon as they
// were.
void PreviewScreenViewController::contactSelectDidCancel() {
  isShowStatusBar_ = false;
  KRStatusBarUtils::setStatusBarHide(true);
  dismissViewController(true);
}

// ---- Composing and sending ----------------------------------------------------------------

std::string PreviewScreenViewController::conbineShieldMembersUIDs() const {
  return KRSoundWhisperViewController::shieldMembersText(shieldMembersArray_);
}

void PreviewScreenViewController::setViewsVisible(bool visible) {
  // Hides the controls for the render; the photo, strokes and caption bar are not in this list and
  // stay in the picture. The pad may be null, so each view is tested.
  for (const auto& v : std::vector<std::shared_ptr<ui::View>>{backButton_, topContainerView_, sendButton_,
                                                              showButtonsContainerView_, colorPad_})
    if (v) v->setHidden(!visible);
  // The loop has just shown the pad, so a closed one, with width 0, must be hidden again.
  if (visible) colorPad_->setHidden(colorPad_->frame().size.width == 0);
}

std::shared_ptr<ui::Image> PreviewScreenViewController::generateNewimageWithText() {
  // Returns the opener's own object without a redraw, so an unchanged photo keeps its size and
  // orientation.
  if (shiledgrowingTextView_->text().empty() && !isDrawingAnything_) return image;
  // The controls must be hidden before the render and shown after it; this method does both in one
  // call.
  setViewsVisible(false);
  auto rendered = ui::Renderer::render(*view(), ui::Image::screenScale());
  setViewsVisible(true);
  return rendered;
}

std::shared_ptr<ui::Image> PreviewScreenViewController::fittedForUpload(const std::shared_ptr<ui::Image>& picture) {
  // The width is compared in points. A screen render 320 points wide therefore passes unchanged,
  // even at scale 2 with 640 pixels.
  if (!picture || picture->size().width <= kMaxUploadWidth) return picture;
  const ui::Size size = picture->size();
  // Keeps the proportions: 2448x3264 becomes 640 wide and 3264 * 640 / 2448, about 853.3, high. If
  // the bitmap or its image cannot be made, the original picture is returned.
  const ui::Size fitted{kMaxUploadWidth, size.height * kMaxUploadWidth / size.width};
  auto ctx = ui::GraphicsContext::makeBitmap(fitted, 1);
  if (!ctx) return picture;
  ctx->drawImage(*picture, ui::Rect(0, 0, fitted.width, fitted.height));
  auto scaled = ctx->image();
  return scaled ? scaled : picture;
}

void PreviewScreenViewController::generateUploadImage() {
  // The first result is kept, so the picture handed over and the one measured for the body are the
  // same object.
  if (uploadImage_) return;
  uploadImage_ = fittedForUpload(generateNewimageWithText());
}

nlohmann::json PreviewScreenViewController::composeWhisperInfobody() {
  generateUploadImage();
  // The size is that of the JPEG encoding at the shared whisper quality, and 0 when there is no
  // picture.
  const size_t bytes = uploadImage_ ? uploadImage_->jpegData(KRMsgManager::kWhisperJpegQuality).size() : 0;
  return {{"image_size", static_cast<uint64_t>(bytes)},
          {"time_left", showTime_},
          {"shield_members", conbineShieldMembersUIDs()}};
}

void PreviewScreenViewController::dismiss() { dismissViewController(false); }

void PreviewScreenViewController::sendPicture() {
  hideButtonsViewContainerFrame();
  // Editing ends before the picture is built, because the render takes the caption bar as it
  // stands at that moment.
  if (shiledgrowingTextView_->isEditing()) shiledgrowingTextView_->resignFirstResponder();
  generateUploadImage();
  const nlohmann::json body = composeWhisperInfobody();
  auto picture = uploadImage_;
  if (!sendWhisperToUnionCallBack_) {
    // The callback, picture and body are copied into the completion, so they do not depend on the
    // composer, which is being dismissed. The callback may be unset and is tested first.
    dismissViewController(false, [send = sendWhisperMsgCallBack_, picture, body] {
      if (send) send(picture, body);
    });
    return;
  }
  std::weak_ptr<PreviewScreenViewController> weak = self();
  whisper::presentUnionGroupChooser(
      *this, groupInfo,
      [weak, send = sendWhisperToUnionCallBack_, picture, body](const std::vector<std::string>& groupIds) {
        // Choosing groups happens later, so the composer may be gone by then, and in that case
        // nothing is handed over. Otherwise the callback again runs after the dismissal, with the
        // chosen group ids.
        auto s = weak.lock();
        if (!s) return;
        s->dismissViewController(false, [send, picture, body, groupIds] {
          if (send) send(picture, body, groupIds);
        });
      });
}

}  // namespace parlix
