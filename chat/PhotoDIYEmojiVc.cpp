/*
 * Lets the user fit a photo behind a head-shaped overlay and cuts the face out of a screenshot.
 * Loading builds the views, places the photo by its size and starts face detection in the
 * background; a found face moves the photo so that it lies at the overlay's face position. After
 * that, rotating, pinching and panning change the same image view. The chosen head tag decides
 * both the overlay on screen and the mask used for the cut, and finishing hands tag and picture to
 * the faceMade callback.
 */
#include "chat/PhotoDIYEmojiVc.h"

#include <cmath>

#include "Utils/KRStatusBarUtils.h"
#include "chat/DIYHeadMasks.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/RotationGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace photo_diy_emoji_vc {

PhotoDIYEmojiVc::FaceDetect& faceDetectForTesting() {
  // One detector replacement is shared by every instance of the screen; while it is empty, the
  // real detector runs.
  static PhotoDIYEmojiVc::FaceDetect detect;
  return detect;
}

std::vector<vision::FaceFeature> detectFaces(const PhotoDIYEmojiVc::FaceDetect& fake, const ui::Image& picture,
                                             const std::string& cascadePath) {
  if (fake) return fake(picture);
  vision::FaceDetector detector(cascadePath, vision::FaceDetector::Accuracy::Low);
  return detector.featuresInImage(picture);
}

bool isActive(const ui::GestureRecognizer& recognizer) {
  // Handlers act only in these two states, so the final Ended or Cancelled call changes nothing.
  return recognizer.state() == ui::GestureRecognizerState::Began ||
         recognizer.state() == ui::GestureRecognizerState::Changed;
}

}  // namespace photo_diy_emoji_vc

// The recognizers' delegate: the swipe back keeps fast rightward strokes.
class PhotoDIYEmojiVc::Gestures : public ui::GestureRecognizerDelegate {
 public:
  // Weak because the screen itself holds this delegate in gestures_; a strong pointer would keep
  // both alive forever.
  std::weak_ptr<PhotoDIYEmojiVc> screen;

  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override {
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto s = screen.lock();
    if (!pan || !s) return true;
    const ui::View* view = s->view().get();
    // Strokes going left or straight up and down go to the pan at any speed; only a rightward one
    // can mean going back.
    if (pan->translationInView(view).x <= 0) return true;
    const ui::Point v = pan->velocityInView(view);
    // The speed is that of the whole stroke, not of its horizontal part: a velocity of (300, 400)
    // counts as 500. Refusing here makes the pan fail, which is what the back recognizers wait
    // for.
    return std::hypot(v.x, v.y) < kSwipeBackSpeed;
  }

  bool shouldRecognizeSimultaneously(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override {
    // Rotation, pinch and pan may run together, so two fingers can turn, size and move the photo
    // at once. Either back gesture excludes the others, whichever side of the pair it is on.
    auto s = screen.lock();
    auto isBack = [&](ui::GestureRecognizer& r) {
      return dynamic_cast<ui::SwipeGestureRecognizer*>(&r) != nullptr || (s && s->popRecognizer().get() == &r);
    };
    return !isBack(recognizer) && !isBack(other);
  }
};

// The replacement is read when detection is queued during loading, so it has to be set before the
// view loads. Passing an empty function brings the real detector back.
void PhotoDIYEmojiVc::setFaceDetectForTesting(FaceDetect detect) { photo_diy_emoji_vc::faceDetectForTesting() = std::move(detect); }

PhotoDIYEmojiVc::PhotoDIYEmojiVc() = default;
PhotoDIYEmojiVc::~PhotoDIYEmojiVc() = default;

void PhotoDIYEmojiVc::loadView() {
  auto root = ui::View::make(ui::Screen::mainScreen().bounds());
  root->setBackgroundColor(ui::Color::black());
  root->setClipsToBounds(true);
  setView(root);
}

void PhotoDIYEmojiVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
  deviceResolution_ = DIYHeadMasks::deviceResolution();
  // showFinishFaceImage aims at this position, so it has to be known before detection starts at
  // the end of loading.
  matchFace_ = DIYHeadMasks::matchFace(deviceResolution_);

  originalImageView_ = std::make_shared<ui::ImageView>(ui::Rect());
  root->addSubview(originalImageView_);
  headBckImage_ = std::make_shared<ui::ImageView>(screen);
  root->addSubview(headBckImage_);
  setbackHeadImageViewWithChoiceNum(curHeadTag);

  // The button actions belong to views this screen owns; capturing it strongly would form a cycle.
  std::weak_ptr<PhotoDIYEmojiVc> weak = me();
  headButtonBackScrollView_ = ui::View::make(ui::Rect(0, screen.height() - 150, screen.width(), 70));
  root->addSubview(headButtonBackScrollView_);
  DIYHeadMasks::addButtons(*headButtonBackScrollView_, curHeadTag, [weak](ui::Button& b) {
    if (auto s = weak.lock()) s->headClick(b);
  });

  auto textButton = [&](std::string_view title, ui::Rect frame) {
    auto b = ui::Button::withType(ui::ButtonType::Custom);
    b->setTitle(std::string(title));
    b->setTitleColor(ui::Color::whiteColor());
    b->setFont(ui::Font::boldSystemFont(17));
    b->setBackgroundColor(ui::Color::hex(0x000000, 0.4));
    b->layer().cornerRadius = 6;
    b->setFrame(frame);
    b->setExclusiveTouch(true);
    root->addSubview(b);
    return b;
  };
  cancelButton_ = textButton(kCancelTitle, ui::Rect(20, screen.height() - 60, 80, 40));
  cancelButton_->addAction([weak] { if (auto s = weak.lock()) s->cancelButton(); }, ui::ControlEvent::TouchUpInside);
  finishButton_ = textButton(kFinishTitle, ui::Rect(screen.width() - 100, screen.height() - 60, 80, 40));
  finishButton_->setBackgroundColor(ui::Color::hex(0x06CD26));
  finishButton_->addAction([weak] { if (auto s = weak.lock()) s->createDIYEmoji(); }, ui::ControlEvent::TouchUpInside);

  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
  addGestureRecognizerToView(*root);
  // Has to come before recognitionFace, which draws the photo at the size of this frame and gives
  // up while the frame is still empty.
  setOriginalImageViewFrame();
  originalImageView_->setUserInteractionEnabled(true);
  originalImageView_->setMultipleTouchEnabled(true);
  recognitionFace();
}

void PhotoDIYEmojiVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Repeated at each appearance, since createDIYEmoji brings the status bar back.
  setIsHideStatusBar(true);
  KRStatusBarUtils::setStatusBarHide(true);
}

void PhotoDIYEmojiVc::setIsHideStatusBar(bool hide) { isHideStatusBar_ = hide; }

ui::Rect PhotoDIYEmojiVc::firstFrame(ui::Size picture, ui::Size screen) {
  const double W = picture.width, H = picture.height, Ws = screen.width, Hs = screen.height;
  // Only a photo at least as large as the screen both ways is halved and centred: 640x960 on
  // 320x480 gives (0, 0, 320, 480).
  if (W >= Ws && H >= Hs) return {(Ws - W / 2) / 2, (Hs - H / 2) / 2, W / 2, H / 2};
  const double m = H <= W ? H : W;
  if (m < 300 && m > 0) {
    // The shorter side grows to 300. On a 320x480 screen 200x100 has k = 3 and becomes (-140, 50,
    // 600, 300), while 100x200 becomes (10, -60, 300, 600). A square takes the first branch; a
    // zero side skips this block, which avoids dividing by zero.
    const double k = 300 / m;
    if (H == m) return {(Ws - k * W) / 2, 50, k * W, 300};
    return {10, (Hs - k * H) / 2, 300, k * H};
  }
  return {(Ws - W) / 2, (Hs - H) / 2, W, H};
}

void PhotoDIYEmojiVc::setOriginalImageViewFrame() {
  if (!originalPic) return;
  const ui::Rect frame = firstFrame(originalPic->size(), ui::Screen::mainScreen().bounds().size);
  originalImageView_->setFrame(frame);
  originalImageView_->setImage(originalPic);
  // pinchView measures its limits against this first frame, not against the one face detection
  // sets later.
  oldFrame_ = frame;
  largeSize_ = {frame.width() * 3, frame.height() * 3};
}

void PhotoDIYEmojiVc::recognitionFace() {
  if (!originalPic || !originalPic->hasPixels()) return;
  // The detector looks at the picture as large as it is shown.
  const ui::Size shown = originalImageView_->frame().size;
  if (shown.width < 1 || shown.height < 1) return;
  // With a scale of 1, one pixel of the copy is one point of the image view, so the detected
  // bounds can be used as view coordinates without conversion.
  auto context = ui::GraphicsContext::makeBitmap(shown, 1);
  context->drawImage(*originalPic, ui::Rect({0, 0}, shown));
  ui::ImagePtr copy = context->image();
  std::string cascade = DeploymentSettings::text(kCascadeSetting);
  FaceDetect fake = photo_diy_emoji_vc::faceDetectForTesting();
  std::weak_ptr<PhotoDIYEmojiVc> weak = me();
  // Detection runs off the main thread on its own copy of the picture, with settings read
  // beforehand. The result returns to the main queue because it changes views, and is dropped if
  // the screen is gone or no face was found.
  base::globalQueue().async([weak, copy, cascade, fake] {
    auto faces = photo_diy_emoji_vc::detectFaces(fake, *copy, cascade);
    base::mainQueue().async([weak, faces = std::move(faces)] {
      auto s = weak.lock();
      if (s && !faces.empty()) s->markAfterFaceDetect(faces);
    });
  });
}

void PhotoDIYEmojiVc::markAfterFaceDetect(const std::vector<vision::FaceFeature>& features) {
  for (const vision::FaceFeature& face : features) {
    const ui::Rect b = face.bounds;
    // Detected bounds count y from the bottom, views from the top. In a view 300 high, a face at y
    // 200 with height 60 gets its top at 40.
    const double y = originalImageView_->bounds().height() - b.y() - b.height();
    auto marker = ui::View::make(ui::Rect(b.x(), y, b.width(), b.height()));
    marker->setBackgroundColor(ui::Color::clear());
    marker->setAlpha(0.6);
    originalImageView_->addSubview(marker);
    // The marker serves to convert the face's corner from the photo's coordinates into those of
    // the screen's view, which showFinishFaceImage expects.
    const ui::Point corner = marker->convertPointTo({0, 0}, view().get());
    showFinishFaceImage(ui::Rect(corner.x, corner.y, b.width(), b.height()));
  }
}

void PhotoDIYEmojiVc::showFinishFaceImage(const ui::Rect& face) {
  // The longer side of the face is brought to kFaceTargetSide; k above 1 shrinks the photo, below
  // 1 enlarges it. An empty face gives 0 and is left out before the divisions.
  const double k = (face.width() < face.height() ? face.height() : face.width()) / kFaceTargetSide;
  if (k <= 0) return;
  // The face's offset inside the picture is what scales; the picture's own
  // place on the screen does not.
  const ui::Rect f = originalImageView_->frame();
  // With k = 2, a photo at (20, 40) and a face at (120, 200), the offset (100, 160) becomes (50,
  // 80). The photo is placed that far left of and above matchFace_, so the face's corner lands
  // exactly on it.
  originalImageView_->setFrame(ui::Rect(matchFace_.x() - (face.x() - f.x()) / k,
                                        matchFace_.y() - (face.y() - f.y()) / k, f.width() / k, f.height() / k));
}

void PhotoDIYEmojiVc::addGestureRecognizerToView(ui::View& view) {
  gestures_ = std::make_shared<Gestures>();
  gestures_->screen = me();
  std::weak_ptr<PhotoDIYEmojiVc> weak = me();
  // Wraps a member function as a recognizer callback that does nothing once the screen is gone.
  auto act = [weak](void (PhotoDIYEmojiVc::*handler)(ui::GestureRecognizer&)) {
    return [weak, handler](ui::GestureRecognizer& r) {
      if (auto s = weak.lock()) ((*s).*handler)(r);
    };
  };
  auto rotation = std::make_shared<ui::RotationGestureRecognizer>(act(&PhotoDIYEmojiVc::rotateView));
  auto pinch = std::make_shared<ui::PinchGestureRecognizer>(act(&PhotoDIYEmojiVc::pinchView));
  auto pan = std::make_shared<ui::PanGestureRecognizer>(act(&PhotoDIYEmojiVc::panView));
  for (const std::shared_ptr<ui::GestureRecognizer>& r :
       std::initializer_list<std::shared_ptr<ui::GestureRecognizer>>{rotation, pinch, pan}) {
    r->setDelegate(gestures_);
    view.addGestureRecognizer(r);
  }
  // Going back waits until the pan has failed.
  if (auto swipe = swipeRecognizer()) swipe->requireGestureRecognizerToFail(pan);
  if (auto back = popRecognizer()) back->requireGestureRecognizerToFail(pan);
  auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) {});
  doubleTap->numberOfTapsRequired = 2;
  view.addGestureRecognizer(doubleTap);
}

void PhotoDIYEmojiVc::rotateView(ui::GestureRecognizer& recognizer) {
  auto& rotation = static_cast<ui::RotationGestureRecognizer&>(recognizer);
  if (!photo_diy_emoji_vc::isActive(rotation)) return;
  originalImageView_->setTransform(originalImageView_->transform().rotated(rotation.rotation()));
  // The recognizer reports the turn since its last reset. Without zeroing it, each call would add
  // the whole angle again.
  rotation.setRotation(0);
}

void PhotoDIYEmojiVc::pinchView(ui::GestureRecognizer& recognizer) {
  auto& pinch = static_cast<ui::PinchGestureRecognizer&>(recognizer);
  if (!photo_diy_emoji_vc::isActive(pinch) || oldFrame_.height() <= 0) return;
  const double ratio = originalImageView_->frame().height() / oldFrame_.height();
  // Past a limit only the direction leading further out is refused, so a photo that is too large
  // can still be shrunk. The test comes before the scaling, so a single step may end slightly
  // beyond the limit.
  if (pinch.scale() > 1 && ratio > kLargest) return;
  if (pinch.scale() < 1 && ratio < kSmallest) return;
  originalImageView_->setTransform(originalImageView_->transform().scaled(pinch.scale(), pinch.scale()));
  pinch.setScale(1);
}

void PhotoDIYEmojiVc::panView(ui::GestureRecognizer& recognizer) {
  auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
  if (!photo_diy_emoji_vc::isActive(pan)) return;
  auto superview = originalImageView_->superview();
  // Measured in the superview, so a rotated or scaled photo still follows the finger along the
  // screen's axes.
  const ui::Point t = pan.translationInView(superview.get());
  const ui::Point c = originalImageView_->center();
  originalImageView_->setCenter({c.x + t.x, c.y + t.y});
  // Clearing the translation makes the next call report only the movement since this one.
  pan.setTranslation({0, 0}, superview.get());
}

void PhotoDIYEmojiVc::headClick(ui::Button& button) {
  curHeadTag = DIYHeadMasks::select(*headButtonBackScrollView_, curHeadTag, button);
  setbackHeadImageViewWithChoiceNum(curHeadTag);
}

void PhotoDIYEmojiVc::setbackHeadImageViewWithChoiceNum(int choice) {
  // Overlay and mask come from the same choice and resolution; changing one alone would cut a
  // shape other than the one shown.
  headBckImage_->setImage(ui::Image::named(DIYHeadMasks::overlayName(choice, deviceResolution_)));
  maskString_ = DIYHeadMasks::maskName(choice, deviceResolution_);
}

std::shared_ptr<ui::Image> PhotoDIYEmojiVc::screenshot() const {
  // Renders the whole application at the screen's scale, so the photo is captured as placed, with
  // the overlay and buttons too.
  return ui::Renderer::renderApplication(ui::Screen::mainScreen().scale());
}

void PhotoDIYEmojiVc::createDIYEmoji() {
  setIsHideStatusBar(false);
  KRStatusBarUtils::setStatusBarHide(false);
  auto shot = screenshot();
  auto face = shot ? DIYHeadMasks::screenshotWith(*shot, maskString_, deviceResolution_) : nullptr;
  // The callback runs only when both the screenshot and the cut succeeded. Nothing here closes the
  // screen, so that is left to whoever receives the picture.
  if (face && faceMade) faceMade(std::to_string(curHeadTag), face);
}

void PhotoDIYEmojiVc::cancelButton() {
  // Leaves without calling faceMade; outside a navigation controller it does nothing.
  if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace parlix
