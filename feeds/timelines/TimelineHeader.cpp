/*
 * Builds a timeline's header and keeps it in step with the list's scrolling, the user's record and
 * cover uploads. buildHeader and makeCircle create the views, and refreshUserInfoShow then fills
 * them, so it has to run after buildHeader to show anything. Scroll offsets pass through
 * scrollViewDidScrollTo, which moves the circle and the cover and asks the host for a refresh when
 * a pull goes far enough. The spinning itself is separate: startCircle and stopCircle set
 * isLoading, which switches the scroll code between following the pull and holding the circle
 * still. A tap on the cover leads through the picker to coverPicked, whose reply ends in
 * coverUploaded.
 */
#include "feeds/timelines/TimelineHeader.h"

#include <algorithm>
#include <numbers>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "media/GroupCoverSheet.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace parlix {
namespace timeline_header {

constexpr double kAvatarSide = 70;
constexpr double kAvatarRight = 15;
constexpr double kHintWidth = 150;
constexpr double kHintHeight = 30;
// Where the edge's top would leave the cover exactly at the header's top.
constexpr double kCoverAnchor = 317;
// Equals (0 - kCoverAnchor) / 2, the shift coverFrame would compute for an edge whose top is at 0.
constexpr double kNoEdgeShift = -158.5;
// Pulled further than this, the cover grows instead of sliding.
constexpr double kStretchFrom = -45;
constexpr double kPullSlowdown = 0.8;
// The circle fades in over the first points of a pull.
constexpr double kFadeIn = 20;
// A pull of 90 points therefore turns the circle once.
constexpr double kDegreesPerPoint = 4;

void setY(ui::View& view, double y) {
  const ui::Rect f = view.frame();
  view.setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

// "%@,%@" with both places filled in one pass, so a "%@" inside the first
// text stays as it is.
std::string fillTwo(std::string_view format, std::string_view first, std::string_view second) {
  std::string out;
  int filled = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // At the last character compare sees only one character, so a trailing "%" never matches. Once
    // two places are filled, a further "%@" is copied as plain text.
    if (filled < 2 && format.compare(i, 2, "%@") == 0) {
      out += filled++ == 0 ? first : second;
      // Skips the "@"; the loop's own step passes the "%".
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

}  // namespace timeline_header

namespace th = timeline_header;

TimelineHeader::TimelineHeader(TimelineHeaderHost& host) : host_(host) {}

// The image views are shared and may outlive the header, so their pending loads are cancelled here
// rather than left to finish.
TimelineHeader::~TimelineHeader() {
  if (bkImageView) KRImageLoader::shared().cancel(*bkImageView);
  if (ownerHeadImageView) KRImageLoader::shared().cancel(*ownerHeadImageView);
}

// ---- Views --------------------------------------------------------------------------------------

void TimelineHeader::buildHeader(double width) {
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kRestHeight));
  headView->setBackgroundColor(ui::Color::clear());
  headView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);

  // The edge takes the bottom 49 of 279 points, so its top is at 230. The cover then starts at
  // (230 - 317) / 2 = -43.5, with its upper part above the header and its lower part behind the
  // edge.
  const double edgeY = kRestHeight - kEdgeHeight;
  bkImageView = std::make_shared<ui::ImageView>(coverFrame(0, edgeY));
  bkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  // Aspect fill lets a picture that isn't square overhang the view; clipping cuts it to the
  // square.
  bkImageView->setClipsToBounds(true);
  bkImageView->setImage(ui::Image::named(kCoverPlaceholder));
  headView->addSubview(bkImageView);

  coverButton = std::make_shared<ui::Button>(ui::Rect(0, 0, width, edgeY));
  coverButton->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  coverButton->setAccessibilityLabel("cover");
  coverButton->addTarget(
      alive_, [this](ui::Control&, const ui::ControlEventInfo&) { setGroupImageAction(); },
      ui::ControlEvent::TouchUpInside);
  headView->addSubview(coverButton);

  // Added after the cover and its button so that it covers the part of the picture reaching below
  // its top. The avatar comes later still, to lie over both.
  headEdgeview = std::make_shared<ui::View>(ui::Rect(0, edgeY, width, kEdgeHeight));
  headEdgeview->setBackgroundColor(ui::Color::whiteColor());
  headEdgeview->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  headView->addSubview(headEdgeview);

  // Centred vertically on the edge's top: with a width of 320 the frame is x 235, y 195, so 35
  // points lie over the cover and 35 over the edge.
  const ui::Rect avatar(width - th::kAvatarRight - th::kAvatarSide, edgeY - th::kAvatarSide / 2, th::kAvatarSide,
                        th::kAvatarSide);
  ownerHeadImageView = std::make_shared<ui::ImageView>(avatar);
  ownerHeadImageView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  ownerHeadImageView->setBackgroundColor(ui::Color::whiteColor());
  ownerHeadImageView->layer().cornerRadius = th::kAvatarSide / 2;
  ownerHeadImageView->layer().borderWidth = 2;
  ownerHeadImageView->layer().borderColor = ui::Color::whiteColor();
  ownerHeadImageView->setClipsToBounds(true);
  ownerHeadImageView->setImage(ui::Image::named(kAvatarPlaceholder));
  headView->addSubview(ownerHeadImageView);

  ownerHeadButton = std::make_shared<ui::Button>(avatar);
  ownerHeadButton->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  ownerHeadButton->setAccessibilityLabel("avatar");
  ownerHeadButton->addTarget(
      alive_, [this](ui::Control&, const ui::ControlEventInfo&) { ownerHeadAction(); },
      ui::ControlEvent::TouchUpInside);
  headView->addSubview(ownerHeadButton);

  auto hint = std::make_shared<ui::View>(ui::Rect(0, 0, th::kHintWidth, th::kHintHeight));
  hint->setBackgroundColor(ui::Color::black().withAlpha(0.35));
  hint->layer().cornerRadius = th::kHintHeight / 2;
  hint->setClipsToBounds(true);
  // Taps go through to the cover under it; it stays centred when the screen
  // makes the header taller.
  hint->setUserInteractionEnabled(false);
  hint->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                            ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);
  auto label = std::make_shared<ui::Label>(ui::Rect(0, 0, th::kHintWidth, th::kHintHeight));
  label->setText(std::string(kCoverHint));
  label->setFont(ui::Font::systemFont(13));
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  hint->addSubview(label);
  // Only kept here, not added to headView: placeCoverHint attaches it once a user without a cover
  // is shown.
  headTipLabelView = hint;
}

// Must run before the circle is started or scrolled, because delYPos, set here, is part of its
// resting position, delYPos + 64.
void TimelineHeader::makeCircle(ui::View& screenView, const ui::ViewPtr& below) {
  delYPos = static_cast<int>(utils::KRUIUtils::getDelYPos());
  loadingBgView = std::make_shared<ui::View>(ui::Rect(kCircleX, kCircleHiddenY, kCircleSide, kCircleSide));
  loadingBgView->setBackgroundColor(ui::Color::clear());
  loadingBgView->setUserInteractionEnabled(false);
  // The holder is moved and faded while this inner picture is rotated. Keeping the two apart means
  // setY never has to set the frame of a view that carries a rotation.
  loadingView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kCircleSide, kCircleSide));
  loadingView->setImage(ui::Image::named(kLoadingPicture));
  loadingBgView->addSubview(loadingView);
  // Inserting below a view only makes sense among siblings, so a `below` that sits in another view
  // is treated like none.
  if (below && below->superview().get() == &screenView)
    screenView.insertSubviewBelow(loadingBgView, below);
  else
    screenView.addSubview(loadingBgView);
}

// ---- Contents -----------------------------------------------------------------------------------

void TimelineHeader::refreshUserInfoShow(const std::shared_ptr<KRUserInfo>& user) {
  // Stored even when there are no views yet, since the cover tap and the upload read it.
  // buildHeader does not apply it, so a call made before it has to be repeated.
  userInfo = user;
  if (!headView) return;
  auto& loader = KRImageLoader::shared();
  const auto avatarUrl = user ? user->largeAvatarUrl() : std::nullopt;
  if (avatarUrl) {
    loader.setImage(ownerHeadImageView, *avatarUrl, ui::Image::named(kAvatarPlaceholder));
  } else {
    // Without the cancel, the previous user's avatar could still arrive and replace the
    // placeholder.
    loader.cancel(*ownerHeadImageView);
    ownerHeadImageView->setImage(ui::Image::named(kAvatarPlaceholder));
  }
  const auto coverUrl = user ? user->backgroudImageUrl() : std::nullopt;
  if (coverUrl) {
    removeCoverHint();
    loader.setImage(bkImageView, *coverUrl, ui::Image::named(kCoverPlaceholder));
  } else {
    if (coverHintWanted) placeCoverHint();
    else removeCoverHint();
    // A load of an earlier cover must not land over the empty one.
    loader.cancel(*bkImageView);
    bkImageView->setImage(ui::Image::named(kCoverPlaceholder));
  }
}

bool TimelineHeader::isCoverHintShown() const {
  return headTipLabelView && headView && headTipLabelView->superview().get() == headView.get();
}

void TimelineHeader::placeCoverHint() {
  if (!headTipLabelView || !headView) return;
  // Centred anew on each call, because the header may have changed height while the hint was
  // detached and its autoresizing had no effect. In a 320 by 279 header the hint lands at 85,
  // 124.5.
  const ui::Rect h = headView->bounds(), t = headTipLabelView->frame();
  headTipLabelView->setFrame(
      ui::Rect(h.width() / 2 - t.width() / 2, h.height() / 2 - t.height() / 2, t.width(), t.height()));
  // Behind the avatar, the edge and the screen's views, but over the cover
  // picture: behind everything it could not be seen.
  if (bkImageView && bkImageView->superview().get() == headView.get())
    headView->insertSubviewAbove(headTipLabelView, bkImageView);
  else {
    headView->addSubview(headTipLabelView);
    headView->sendSubviewToBack(headTipLabelView);
  }
}

void TimelineHeader::removeCoverHint() {
  if (isCoverHintShown()) headTipLabelView->removeFromSuperview();
}

// ---- The circle ---------------------------------------------------------------------------------

void TimelineHeader::startCircle() {
  if (loadingBgView) {
    th::setY(*loadingBgView, delYPos + 64);
    // With fadingCircle set, the opacity stays as the last scroll event left it.
    if (!fadingCircle) loadingBgView->setAlpha(1);
  }
  if (loadingView) {
    ui::LayerAnimation spin;
    spin.keyPath = "transform.rotation.z";
    spin.fromValue = 0.0;
    spin.toValue = 2 * std::numbers::pi;
    spin.duration = kCircleTurn;
    spin.autoreverses = false;
    // Until stopCircle removes it.
    spin.repeatCount = ui::LayerAnimation::kRepeatForever;
    loadingView->layer().addAnimation(spin, std::string(kSpinKey));
  }
  // Set even without a circle: from here until stopCircle, scrolling cannot ask for another
  // refresh. Nothing in this class calls startCircle after headerRefresh, so that is left to the
  // host.
  isLoading = true;
}

void TimelineHeader::stopCircle() {
  if (loadingView) loadingView->layer().removeAllAnimations();
  isLoading = false;
  if (!loadingBgView) return;
  // The animation block holds the view and a copy of the flag instead of `this`, so it does not
  // depend on the header still existing.
  auto holder = loadingBgView;
  ui::View::animate(kCircleTurn, [holder, fade = fadingCircle] {
    if (fade) holder->setAlpha(0);
    th::setY(*holder, kCircleHiddenY);
  });
}

// ---- Scrolling ----------------------------------------------------------------------------------

void TimelineHeader::scrollViewDidScroll(ui::ScrollView& list) {
  scrollViewDidScrollTo(list.contentOffset().y, list.isDragging());
}

void TimelineHeader::scrollViewWillBeginDragging(ui::ScrollView&) { isScrollViewDrag = true; }

void TimelineHeader::scrollViewDidEndDragging(ui::ScrollView& list, bool) {
  const double y = list.contentOffset().y;
  // An offset of exactly -60 does not count as pulled far enough.
  if (isLoading || y >= kRefreshPull) return;
  // Two calls because a refresh takes two steps: normally the first sets readyForRefresh and the
  // second finds it set and calls the host. If it was already set, the first call refreshes, and
  // the second cannot do so again because isScrollViewDrag has been cleared.
  scrollViewDidScrollTo(y, false);
  scrollViewDidScrollTo(y, false);
}

void TimelineHeader::scrollViewDidScrollTo(double y, bool dragging) {
  const double rest = delYPos + 64;
  if (loadingBgView) {
    if (!isLoading) {
      loadingBgView->setAlpha(1);
      // The circle comes down with the pull but stops at its resting place: with delYPos at 20, a
      // pull of 40 puts it at 40 and a pull of 100 at 84.
      th::setY(*loadingBgView, std::min(rest, -y));
      if (loadingView)
        loadingView->setTransform(ui::Transform::rotation(y * th::kDegreesPerPoint * std::numbers::pi / 180));
    }
    // Has to follow the block above, which sets full opacity and the position. A pull of 10 gives
    // an opacity of 0.5; at 0 the circle is moved back out of sight.
    if (y >= -th::kFadeIn && !isLoading) {
      const double alpha = -y / th::kFadeIn;
      loadingBgView->setAlpha(alpha);
      if (alpha == 0) th::setY(*loadingBgView, kCircleHiddenY);
    }
    // While loading, the circle scrolls up with the list but does not follow a pull down.
    if (y > 0 && isLoading) th::setY(*loadingBgView, rest - y);
    if (y < 0 && isLoading) th::setY(*loadingBgView, rest);
  }
  if (bkImageView) {
    std::optional<double> edgeY;
    // Read on each event, since the edge's top can move when the header's height changes.
    if (headEdgeview) edgeY = headEdgeview->frame().y();
    bkImageView->setFrame(coverFrame(y, edgeY));
  }
  // The cover above still follows the list during a refresh; only asking for another one is
  // blocked.
  if (isLoading) return;
  if (readyForRefresh && y < kRefreshPull && isScrollViewDrag) {
    // Both flags are cleared before the host is called, so scroll events raised from inside
    // headerRefresh cannot start it a second time. Another refresh needs a new drag.
    readyForRefresh = false;
    isScrollViewDrag = false;
    host_.headerRefresh();
  } else if (!readyForRefresh && y < kRefreshPull && !dragging) {
    readyForRefresh = true;
  }
}

ui::Rect TimelineHeader::coverFrame(double y, std::optional<double> edgeY) {
  // Pulling moves the cover at 0.8 of the list's speed. With the edge at 230, offset 0 gives -43.5
  // and offset -40 gives -43.5 + 32 = -11.5.
  const double c = y < 0 ? th::kPullSlowdown : 1.0;
  const double d = edgeY ? (*edgeY - th::kCoverAnchor) / 2 : th::kNoEdgeShift;
  double v = d - c * y;
  // Once the cover's top would pass the header's top, the slowdown is taken out again: d / c - y
  // is the same value divided by c. With the edge at 300 and y at -20, 7.5 becomes 9.375.
  if (v > 0) v = d / c - y;
  if (y > th::kStretchFrom) return ui::Rect(0, v, kCoverSide, kCoverSide);
  // Each point beyond -45 adds one point to the side, and half of it goes to the left so the cover
  // stays centred. At -60 that gives x -7.5 and a side of 335.
  const double e = -(y - th::kStretchFrom);
  const double w = kCoverSide + e;
  return ui::Rect(-e / 2, -1, w, w);
}

// ---- Changing the cover -------------------------------------------------------------------------

void TimelineHeader::setGroupImageAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !userInfo || userInfo->uid.value_or("") != engine->uid()) return;
  // With no cover to replace there is nothing to confirm, so the picker opens directly.
  if (!userInfo->backgroudImageUrl()) {
    addMineCover();
    return;
  }
  std::weak_ptr<int> alive = alive_;
  auto sheet = KRActionSheet::make("", [this, alive](int index) {
    if (index == 0 && alive.lock()) addMineCover();
  });
  // Must be added first: the sheet's callback takes index 0 to mean changing the cover.
  sheet->addButtonWithTitle(std::string(kChangeCoverTitle));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancelTitle)));
  sheet->showInWindow();
}

void TimelineHeader::addMineCover() {
  std::weak_ptr<int> alive = alive_;
  std::weak_ptr<ui::ViewController> screen = host_.headerScreen().self();
  showGroupCoverSheet(
      "", {{true, kTakePhotoTitle}, {false, kFromAlbumTitle}}, kCancelTitle,
      [this, alive, screen]() -> ui::ViewControllerPtr {
        auto s = screen.lock();
        // `alive` is tested before host_ is touched, because `this` may be gone by the time the
        // sheet asks for a presenter.
        if (!s || !alive.lock()) return nullptr;
        if (auto nav = host_.headerNavigationController()) return nav;
        return s;
      },
      [this, alive](const ui::ImagePtr& picture, bool fromCamera) {
        if (alive.lock()) coverPicked(picture, fromCamera);
      },
      // The cover is square: the user cuts the picture first.
      true);
}

void TimelineHeader::coverPicked(const ui::ImagePtr& picture, bool fromCamera) {
  if (!picture) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  auto& screen = host_.headerScreen();
  auto hud = utils::KRUIUtils::showProcessHud(kSavingCover, screen.view());
  const ui::Size size = picture->size();
  // Only shrinks: 1280 by 960 becomes 640 by 480, while a picture 500 wide keeps its size.
  const ui::Size target = size.width > kCoverUploadWidth
                              ? ui::Size{kCoverUploadWidth, kCoverUploadWidth / size.width * size.height}
                              : size;
  ui::ImagePtr scaled = utils::KRUIUtils::scaleImage(picture, target);
  // If scaling fails, the picture goes up at its full size rather than not at all.
  if (!scaled) scaled = picture;
  const base::Data jpeg = scaled->jpegData(kCoverJpegQuality);
  std::weak_ptr<int> alive = alive_;
  std::weak_ptr<ui::ViewController> weakScreen = screen.self();
  // The reply handler copies what it needs because it can run after this method has returned. The
  // sending lambda borrows `jpeg` and `engine` by reference, so it may only run before that.
  sendEngineRequest(
      *engine,
      [this, alive, weakScreen, hud, scaled](const KREngineReply& reply) {
        if (!weakScreen.lock() || !alive.lock()) return;
        coverUploaded(reply, hud, scaled);
      },
      [&](int32_t tag, base::Error* error) {
        return engine->uploadAvatarWithContent(jpeg, kCoverUploadType, tag, error);
      },
      "cover upload");
  // A new photo is kept in the album at its original size, without waiting for the upload's
  // result. Album pictures are there already.
  if (fromCamera) KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, picture->jpegData(0.9));
}

void TimelineHeader::coverUploaded(const std::optional<nlohmann::json>& reply,
                                   const std::shared_ptr<ui::ProgressHUD>& hud, const ui::ImagePtr& scaled) {
  // A screen that left its stack hears nothing, its HUD included.
  if (!host_.headerNavigationController()) return;
  if (hud) hud->hide(true);
  // Has to come before the record is updated, since `*reply` is dereferenced there.
  if (!isGoodReply(reply)) {
    const std::string error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
    utils::KRUIUtils::showAlertWithMsg(th::fillTwo(kCoverFailedFormat, error, kCoverFailed));
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!userInfo) userInfo = std::make_shared<KRUserInfo>();
  // Updates the existing record in place, so other holders of the same pointer see the new values
  // too.
  userInfo->setUserInfoByJsonDic(base::json::dictForKey(*reply, "result"));
  if (engine) engine->setUserInfo(userInfo);
  if (bkImageView) {
    // The picture is here already; an older load must not replace it.
    KRImageLoader::shared().cancel(*bkImageView);
    bkImageView->setImage(scaled);
  }
  removeCoverHint();
}

void TimelineHeader::ownerHeadAction() { host_.headerAvatarTapped(); }

}  // namespace parlix
