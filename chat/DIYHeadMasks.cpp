/*
 * Cuts a picture to the shape of a chosen head and runs the strip of buttons that chooses it. A
 * choice number picks a row of kHeads, and the screen class adds the suffix that completes the
 * picture's name. maskImage works at the size of the screen in points, and screenshotWith crops
 * its result with cropRect, so mask, crop and face target share one coordinate system. A button's
 * tag is kButtonTagBase plus its row, which is how select gets back to a choice number.
 */
#include "chat/DIYHeadMasks.h"

#include <array>

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace parlix {

namespace diy_head_masks {

// The row order is the choice number, and the names are used for lookup exactly as spelled here.
constexpr std::array<DIYHead, 4> kHeads{{
    {"diy_head_button_boy_one_selected", "diy_head_button_boy_one_unselected", "diy_back_boy_one", {20, 0, 55, 70}},
    {"diy_head_button_boy_two_selected", "diy_head_button_boy_two_unselected", "diy_back_boy_tow", {95, 0, 55, 70}},
    {"diy_head_button_gitl_one_selected", "diy_head_button_girl_one_unselected", "diy_back_girl_one",
     {170, 0, 55, 70}},
    {"diy_head_button_gitl_tow_selected", "diy_head_button_gitl_tow_unselected", "diy_back_girl_two",
     {245, 0, 55, 70}},
}};

std::string_view suffix(int deviceResolution) {
  return deviceResolution == DIYHeadMasks::kTallClass ? "_i5" : "_i4";
}

}  // namespace diy_head_masks

const DIYHead& DIYHeadMasks::head(int choice) {
  return choice >= 0 && choice <= 2 ? diy_head_masks::kHeads[choice] : diy_head_masks::kHeads[3];
}

// Both sides must match: 320 x 568 points at scale 2 is the tall class, while 375 x 667 at scale 2
// is the short one.
int DIYHeadMasks::deviceResolution() {
  const ui::Screen& screen = ui::Screen::mainScreen();
  const ui::Rect bounds = screen.bounds();
  return screen.scale() * bounds.height() == 1136 && screen.scale() * bounds.width() == 640 ? kTallClass
                                                                                              : kShortClass;
}

std::string DIYHeadMasks::overlayName(int choice, int deviceResolution) {
  return std::string(head(choice).overlayBase) + std::string(diy_head_masks::suffix(deviceResolution));
}

std::string DIYHeadMasks::maskName(int choice, int deviceResolution) {
  return overlayName(choice, deviceResolution) + "_mask";
}

ui::Rect DIYHeadMasks::cropRect(int deviceResolution) {
  return {20, deviceResolution == kTallClass ? 90.0 : 40.0, kFaceSide, kFaceSide};
}

// Moves down by 50 with cropRect on the tall class, so the target stays at (55, 85) inside the
// crop on both.
ui::Rect DIYHeadMasks::matchFace(int deviceResolution) {
  return {75, deviceResolution == kTallClass ? 175.0 : 125.0, 170, 170};
}

ui::ImagePtr DIYHeadMasks::maskImage(const ui::Image& picture, std::string_view maskName) {
  const ui::Size screen = ui::Screen::mainScreen().bounds().size;
  auto mask = ui::Image::named(std::string(maskName) + ".png");
  if (!mask->hasPixels() || !picture.hasPixels() || screen.width <= 0 || screen.height <= 0) return nullptr;
  mask = mask->scaledToSize(screen);
  const ui::Size p = picture.size();
  if (p.width <= 0 || p.height <= 0) return nullptr;
  // Takes the larger of the two ratios, so no edge is left bare. A 320 x 427 picture on a 320 x
  // 568 screen starts at 1, leaves the height short, and gets 568 / 427, about 1.33; the extra
  // width is cut equally on both sides.
  double k = screen.width / p.width;
  if (p.height * k < screen.height) k = screen.height / p.height;
  // At scale 1 a point is a pixel, which makes the later crop 280 pixels wide.
  auto context = ui::GraphicsContext::makeBitmap(screen, 1);
  context->clipToMask(ui::Rect({0, 0}, screen), *mask);
  context->drawImage(picture, ui::Rect(-(k * p.width - screen.width) / 2, -(k * p.height - screen.height) / 2,
                                       k * p.width, k * p.height));
  context->resetMask();
  return context->image();
}

ui::ImagePtr DIYHeadMasks::screenshotWith(const ui::Image& picture, std::string_view maskName,
                                          int deviceResolution) {
  auto masked = maskImage(picture, maskName);
  if (!masked) return nullptr;
  return masked->croppedToRect(cropRect(deviceResolution));
}

void DIYHeadMasks::addButtons(ui::View& strip, int selected, const std::function<void(ui::Button&)>& onTap) {
  for (int row = 0; row < static_cast<int>(diy_head_masks::kHeads.size()); ++row) {
    const DIYHead& h = diy_head_masks::kHeads[row];
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setExclusiveTouch(true);
    button->setImage(ui::Image::named(h.selectedPicture), ui::ControlState::Selected);
    button->setImage(ui::Image::named(h.unselectedPicture), ui::ControlState::Normal);
    button->setFrame(h.buttonFrame);
    button->setTag(kButtonTagBase + row);
    // Captures a copy of onTap, because the buttons outlive this call.
    button->addTarget({}, [onTap](ui::Control& sender, const ui::ControlEventInfo&) {
      if (auto* b = dynamic_cast<ui::Button*>(&sender)) onTap(*b);
    }, ui::ControlEvent::TouchUpInside);
    // Falls back to row 3 as head() does, so exactly one button starts selected.
    button->setSelected(row == (selected >= 0 && selected <= 2 ? selected : 3));
    strip.addSubview(button);
  }
}

int DIYHeadMasks::select(ui::View& strip, int current, ui::Button& tapped) {
  if (tapped.isSelected()) return current;
  // current must be the row of the selected button, or that button is not found and stays
  // selected.
  if (auto old = std::dynamic_pointer_cast<ui::Button>(strip.viewWithTag(kButtonTagBase + current))) {
    old->setSelected(false);
  }
  tapped.setSelected(true);
  return tapped.tag() % kButtonTagBase;
}

}  // namespace parlix
