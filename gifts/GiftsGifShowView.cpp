/*
 * Plays one gift show at a time on a view laid over a screen. showCombinationAnimation clears
 * whatever ran before and picks a show by amount; from there steps lead to further steps through
 * animation completions, delayed calls or the 30 show's timer, until testLeave takes the view
 * away. Completions and delayed calls carry the generation_ they were made under and do nothing
 * once clearShow has raised it. Picture, giver name and giftNum_ are read while the show runs, so
 * set them before starting it. The view must be owned by a shared_ptr, since its steps find it
 * through a weak one.
 */
#include "gifts/GiftsGifShowView.h"

#include <cmath>
#include <string>

#include "platform/base/Dispatch.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace {

// One round shrinks to 0.9 and comes back, taking twice `duration`; two rounds take four times:
// 0.8 s for 0.2, 0.4 s for 0.1.
ui::LayerAnimation scaleBeat(double duration) {
  ui::LayerAnimation beat;
  beat.keyPath = "transform.scale";
  beat.fromValue = 1.0;
  beat.toValue = 0.9;
  beat.duration = duration;
  beat.autoreverses = true;
  beat.repeatCount = 2;
  return beat;
}

std::shared_ptr<ui::Label> whiteLabel(const ui::Rect& frame, std::string text, const ui::Font& font) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(font);
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  label->setText(std::move(text));
  return label;
}

// A view that goes stops its animations with it.
void dropAnimations(ui::View& view) {
  view.layer().removeAllAnimations();
  // Goes down the tree because the 30 show's pictures sit inside row views, not directly in the
  // show.
  for (const auto& sub : view.subviews()) dropAnimations(*sub);
}

}  // namespace

GiftsGifShowView::GiftsGifShowView(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);

  // Made once and kept for the view's whole life; it is in the view only between placeCountLabel
  // and clearShow.
  sendGiftLabel_ = std::make_shared<ui::Label>();
  sendGiftLabel_->setFont(ui::Font::systemFont(30));
  sendGiftLabel_->setTextColor(ui::Color::hex(0xFFEC43));
  sendGiftLabel_->setShadowColor(ui::Color::hex(0x8C3400));
  sendGiftLabel_->setShadowOffset({0, 1});
  sendGiftLabel_->setTextAlignment(ui::TextAlignment::Center);
  sendGiftLabel_->setBackgroundColor(ui::Color::clear());

  for (size_t i = 0; i < kFlowerFrameNames.size(); ++i)
    setAnimationArray_.push_back(ui::Image::named(kFlowerFrameNames[i]));
}

GiftsGifShowView::~GiftsGifShowView() {
  if (timer30_) timer30_->invalidate();
}

// The tap handler needs a weak pointer to the finished view, which the constructor can't give, so
// a view made without this function has no tap to end it. A strong pointer would make the view and
// its recognizer keep each other alive.
std::shared_ptr<GiftsGifShowView> GiftsGifShowView::initWithFrame(const ui::Rect& frame) {
  auto view = ui::View::make<GiftsGifShowView>(frame);
  std::weak_ptr<GiftsGifShowView> weak = view;
  view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto self = weak.lock()) self->testLeave();
  }));
  return view;
}

// A quarter turn about the vertical axis leaves a picture edge-on: once flattened by affine() its
// width is practically zero. m34 must be set before the turn for the perspective to enter the
// result.
ui::Transform3D GiftsGifShowView::turnAwayTransform() {
  ui::Transform3D perspective;
  perspective.m34 = -0.002;
  return perspective.rotated(-M_PI / 2, 0, -1, 0);
}

// ---- Scheduling ----

void GiftsGifShowView::performAfter(double seconds, Step step) {
  std::weak_ptr<GiftsGifShowView> weak = sharedAs<GiftsGifShowView>();
  // Taken now, not when the call fires: if clearShow runs in between, generation_ has moved on and
  // the two no longer match.
  const uint64_t generation = generation_;
  base::mainQueue().after(seconds, [weak, generation, step = std::move(step)] {
    auto self = weak.lock();
    if (self && self->generation_ == generation) step(*self);
  });
}

std::function<void(bool)> GiftsGifShowView::whenDone(Step step, bool needsFinished) {
  std::weak_ptr<GiftsGifShowView> weak = sharedAs<GiftsGifShowView>();
  const uint64_t generation = generation_;
  return [weak, generation, needsFinished, step = std::move(step)](bool finished) {
    auto self = weak.lock();
    if (!self || self->generation_ != generation) return;
    // With `needsFinished` a cut animation ends the chain here; without it the show still moves on
    // to its next step.
    if (needsFinished && !finished) return;
    step(*self);
  };
}

// Reads metaImage_ as each picture is made, so an image set in mid-show reaches only the pictures
// made after it.
std::shared_ptr<ui::ImageView> GiftsGifShowView::giftPicture(const ui::Rect& frame) const {
  auto picture = std::make_shared<ui::ImageView>(frame);
  picture->setImage(metaImage_);
  return picture;
}

// ---- Shows ----

void GiftsGifShowView::showCombinationAnimation(int amount) {
  // Owners reuse the view; the steps of a show still running would end or
  // disturb this one.
  clearShow();
  // Stays after the show has ended, since clearShow leaves it alone; isShow_ tells whether a show
  // is running. `amount` only picks the show, while the printed count comes from giftNum_.
  shownAmount_ = amount;
  isShow_ = true;
  switch (amount) {
    case 1: showSingle(); break;
    case 5: showFive(); break;
    case 11: showEleven(); break;
    case 30: showThirty(); break;
    case 50:
    case 99: showFlowers(); break;
    default: break;  // nothing drawn; stays until tapped or ended
  }
}

void GiftsGifShowView::showSingle() {
  const double h = bounds().height();
  // Only the origin of the start frame is used; the picture is 41 by 41 whatever the frame's size.
  // With a height of 480 the default start is (179, 293).
  const bool noStart = startFrame_ == ui::Rect{};
  const ui::Point origin = noStart ? ui::Point{179, h - 187} : startFrame_.origin;
  auto picture = giftPicture({origin.x, origin.y, 41, 41});
  addSubview(picture);
  // The target size equals the one handed to setBeatAnimation, so its growth changes nothing but
  // still takes its 0.5 s. In all 0.9 + 0.5 + 0.4 + 2.0 = 3.8 s.
  ui::View::animate(
      0.9, [picture, h] { picture->setFrame({133, h - 317, 55, 55}); },
      whenDone([picture](GiftsGifShowView& self) { self.setBeatAnimation(picture, 55, 55); }, true));
}

void GiftsGifShowView::showFive() {
  const double h = bounds().height();
  auto picture = giftPicture({104, h - 365, 114, 114});
  addSubview(picture);
  // Runs 0.8 + 0.5 + 0.4 + 2.0 = 3.7 s in all.
  ui::View::animate(
      0.8, [picture, h] { picture->setFrame({83, h - 417, 155, 155}); },
      whenDone([picture](GiftsGifShowView& self) { self.setBeatAnimation(picture, 155, 155); }, true));
}

void GiftsGifShowView::showEleven() {
  const double h = bounds().height();
  std::vector<std::shared_ptr<ui::ImageView>> pictures;
  for (int i = 0; i < 11; ++i) {
    auto picture = giftPicture({15.0 + 25 * i, h - 329, 25, 25});
    // Tags run from 200 to 210, so kElevenBeatingTag (205) is the sixth picture. It starts at x =
    // 15 + 25 * 5 = 140, exactly where the others gather, and so never moves sideways.
    picture->setTag(kFirstPictureTag + i);
    addSubview(picture);
    pictures.push_back(picture);
  }
  // The pictures are opaque already: this half second is a pause.
  ui::View::animate(
      0.5,
      [pictures] {
        for (auto& p : pictures) p->setAlpha(1);
      },
      whenDone(
          [pictures, h](GiftsGifShowView& self) {
            ui::View::animate(
                0.8,
                [pictures, h] {
                  for (auto& p : pictures) p->setFrame({140, h - 329, 25, 25});
                },
                self.whenDone(
                    [pictures](GiftsGifShowView& self) {
                      std::shared_ptr<ui::ImageView> kept;
                      // The ten others lie right under the kept picture by now, so they go before
                      // it grows.
                      for (auto& p : pictures) {
                        if (p->tag() == kElevenBeatingTag) kept = p;
                        else p->removeFromSuperview();
                      }
                      if (kept) self.setBeatAnimation(kept, 155, 155);
                    },
                    true));
          },
          true));
}

void GiftsGifShowView::showThirty() {
  std::weak_ptr<GiftsGifShowView> weak = sharedAs<GiftsGifShowView>();
  // Ticks at 0.5 to 2.5 s drop the five rows and the one at 3.0 s starts the finale: 3.0 + 1.5 +
  // 1.0 = 5.5 s in all.
  timer30_ = base::Timer::scheduled(kRowTickSeconds, true, [weak](base::Timer& timer) {
    if (auto self = weak.lock()) self->timerAdvanced(timer);
  });
}

void GiftsGifShowView::showFlowers() {
  const double w = bounds().width(), h = bounds().height();
  auto flower = std::make_shared<ui::ImageView>(ui::Rect{(w - 228) / 2, h - 450, 228, 228});
  flower->setAnimationImages(setAnimationArray_);
  flower->animationDuration = 1.3;
  // Zero repeats without end, so the burst runs until setEndFlowerStyle stops it after 1.3 s, one
  // full pass.
  flower->animationRepeatCount = 0;
  addSubview(flower);
  flower->startAnimating();
  performAfter(0.9, [flower](GiftsGifShowView& self) { self.setBigImage(flower); });
  performAfter(1.3, [flower](GiftsGifShowView& self) { self.setEndFlowerStyle(flower); });
}

// ---- Steps ----

void GiftsGifShowView::setBeatAnimation(const std::shared_ptr<ui::ImageView>& picture, double width,
                                        double height) {
  if (!picture) return;
  const ui::Rect old = picture->frame();
  // Grows about the centre: a 25-point picture at x 140 going to 155 moves left by (155 - 25) / 2
  // = 65, to x 75.
  const ui::Rect grown{old.x() - (width - old.width()) / 2, old.y() - (height - old.height()) / 2, width, height};
  ui::View::animate(
      0.5, [picture, grown] { picture->setFrame(grown); },
      whenDone(
          [picture](GiftsGifShowView& self) {
            // Kept for placeCountLabel, which lays the count over the picture at its final place.
            self.anEndFrame_ = picture->frame();
            picture->layer().addAnimation(scaleBeat(0.2), std::string(kBeatKey));
            self.performAfter(0.4, [picture](GiftsGifShowView& self) { self.beatStop(picture); });
          },
          false));
}

void GiftsGifShowView::placeCountLabel() {
  sendGiftLabel_->setFrame(anEndFrame_);
  sendGiftLabel_->setText("X" + std::to_string(giftNum_));
  addSubview(sendGiftLabel_);
}

void GiftsGifShowView::beatStop(const std::shared_ptr<ui::ImageView>&) {
  if (giftNum_ != 1) placeCountLabel();
  performAfter(2.0, [](GiftsGifShowView& self) { self.testLeave(); });
}

void GiftsGifShowView::timerAdvanced(base::Timer& timer) {
  const double h = bounds().height();
  if (threeMark_ < kRowsOf30) {
    // The row starts at the top edge and lets touches through to the show beneath.
    auto row = ui::View::make(ui::Rect{68, 0, 31 * 6, 31});
    row->setUserInteractionEnabled(false);
    for (int i = 0; i < 6; ++i) {
      auto picture = giftPicture({31.0 * i, 0, 31, 31});
      picture->setTag(kFirstPictureTag + i);
      row->addSubview(picture);
      threeImageViewArray_.push_back(picture);
    }
    addSubview(row);
    // Each row lands 31 points above the one before: with a height of 480 at y 209, 178, 147, 116
    // and 85. threeMark_ must therefore go up only after this.
    const double y = h - 271 - 31.0 * threeMark_;
    ui::View::animate(
        0.5, [row, y] { row->setFrame({68, y, 31 * 6, 31}); },
        whenDone(
            [row](GiftsGifShowView&) {
              ui::LayerAnimation jolt;
              jolt.keyPath = "transform.translation.y";
              jolt.fromValue = 1;
              jolt.toValue = -1;
              jolt.duration = 0.2;
              row->layer().addAnimation(jolt, std::string(kRowJoltKey));
            },
            false));
    ++threeMark_;
    return;
  }
  threeMark_ = 0;
  // Stopped before the member lets go of it, as that could be the timer's last owner and leave
  // `timer` dangling.
  timer.invalidate();
  timer30_.reset();
  auto big = giftPicture({84, h - 394, 154, 154});
  big->setAlpha(0);
  addSubview(big);
  // This show doesn't pass through setBeatAnimation, so it records the label's place itself.
  anEndFrame_ = big->frame();
  const ui::Transform turned = turnAwayTransform().affine();
  auto small = threeImageViewArray_;
  ui::View::animate(
      1.5,
      [small, big, turned] {
        for (auto& p : small) {
          p->setTransform(turned);
          p->setAlpha(0);
        }
        big->setAlpha(1);
      },
      whenDone(
          [](GiftsGifShowView& self) {
            self.placeCountLabel();
            self.performAfter(1.0, [](GiftsGifShowView& self) { self.testLeave(); });
          },
          false));
}

void GiftsGifShowView::setBigImage(const std::shared_ptr<ui::ImageView>& flower) {
  const double w = bounds().width(), h = bounds().height();
  // Starts and ends centred on the same point, h - 336: 381 - 45 and 426 - 90 both give 336.
  auto big = giftPicture({(w - 90) / 2, h - 381, 90, 90});
  big->setAlpha(0.5);
  addSubview(big);
  // The big picture was added last and would cover the flower.
  if (flower) bringSubviewToFront(flower);
  ui::View::animate(
      0.3,
      [big, w, h] {
        big->setFrame({(w - 180) / 2, h - 426, 180, 180});
        big->setAlpha(1);
      },
      whenDone([big](GiftsGifShowView&) { big->layer().addAnimation(scaleBeat(0.1), std::string(kBigBeatKey)); },
               true));
}

void GiftsGifShowView::setEndFlowerStyle(const std::shared_ptr<ui::ImageView>& flower) {
  if (flower) {
    flower->stopAnimating();
    const ui::Rect f = flower->bounds();
    // The tab is a child of the flower, hence bounds and not frame: in a 228-point square it sits
    // at x 27, y 176, along the lower edge.
    auto tab = std::make_shared<ui::ImageView>(ui::Rect{(f.width() - 174) / 2, f.height() - 52, 174, 52});
    tab->setImage(ui::Image::named(kNumTabPicture));
    tab->addSubview(whiteLabel({125, 9, 50, 33}, std::to_string(giftNum_), ui::Font::boldSystemFont(33)));
    tab->addSubview(whiteLabel({5, 17, 100, 17}, giverName_.value_or(""), ui::Font::systemFont(17)));
    flower->addSubview(tab);
  }
  performAfter(2.5, [](GiftsGifShowView& self) { self.testLeave(); });
}

// ---- Ending ----

void GiftsGifShowView::clearShow() {
  // Cancels every delayed call and completion aimed at the show so far.
  ++generation_;
  threeMark_ = 0;
  isShow_ = false;
  sendGiftLabel_->removeFromSuperview();
  if (timer30_) timer30_->invalidate();
  timer30_.reset();
  // Animations are stopped while the views can still be reached through the show; the next step
  // detaches them.
  for (const auto& sub : subviews()) {
    if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(sub)) picture->stopAnimating();
    dropAnimations(*sub);
  }
  removeAllSubviews();
  threeImageViewArray_.clear();
}

// The view leaves last. Its superview may be its only lasting owner, so the delayed calls and the
// tap handler hold a strong pointer across this call.
void GiftsGifShowView::testLeave() {
  clearShow();
  removeFromSuperview();
}

}  // namespace parlix
