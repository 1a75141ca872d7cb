#pragma once
// The heads a DIY expression is made under, shared by the DIY camera and the
// framing screen: the head strip's buttons, the overlay and mask pictures by
// screen class, and the cut of a picture through a mask into the 280 x 280
// face picture.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace parlix {

namespace ui {
class Button;
class Image;
class ImageView;
class View;
using ImagePtr = std::shared_ptr<Image>;
}  // namespace ui

struct DIYHead {
  std::string_view selectedPicture;
  std::string_view unselectedPicture;
  // Without the class suffix ("_i4" / "_i5").
  std::string_view overlayBase;
  ui::Rect buttonFrame;
};

class DIYHeadMasks {
 public:
  static constexpr int kButtonTagBase = 2000;
  static constexpr double kFaceSide = 280;
  static constexpr int kTallClass = 5;
  static constexpr int kShortClass = 4;

  // Choice numbers other than 0, 1 or 2 give the last head.
  static const DIYHead& head(int choice);
  // 5 on a 640 x 1136 pixel screen, 4 on every other.
  static int deviceResolution();
  static std::string overlayName(int choice, int deviceResolution);
  static std::string maskName(int choice, int deviceResolution);
  // Where the face picture is cut from a screen-sized picture.
  static ui::Rect cropRect(int deviceResolution);
  // The face target of the framing screen, in screen points.
  static ui::Rect matchFace(int deviceResolution);

  // `picture` scaled by the smallest factor that covers the screen-sized
  // mask, centred, and kept only where the mask is opaque; null without a
  // mask or a picture with pixels.
  static ui::ImagePtr maskImage(const ui::Image& picture, std::string_view maskName);
  // maskImage, then the crop of the screen class: 280 x 280 at scale 1.
  static ui::ImagePtr screenshotWith(const ui::Image& picture, std::string_view maskName, int deviceResolution);

  // The four head buttons into `strip`, `selected` among them.
  static void addButtons(ui::View& strip, int selected, const std::function<void(ui::Button&)>& onTap);
  // Moves the selection from the current head to the tapped button's head
  // (a selected button stays so); the head chosen afterwards.
  static int select(ui::View& strip, int current, ui::Button& tapped);
};

}  // namespace parlix
