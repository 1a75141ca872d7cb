/*
 * Builds the views from fixed frames, links the button's action to the label through a weak
 * pointer and a shared counter, and shows the window once the views are in it.
 */
#include "platform/view/SampleScreen.h"

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace parlix::view {

using namespace parlix::ui;

std::shared_ptr<Window> showSampleScreen() {
  auto window = Window::make();
  window->setBackgroundColor(Color::whiteColor());
  auto count = std::make_shared<Label>(Rect(20, 40, 280, 24));
  count->setText("taps: 0");
  auto button = std::make_shared<Button>(Rect(20, 70, 120, 40));
  button->setTitle("Tap me");
  button->setTitleColor(Color::whiteColor());
  button->setBackgroundColor(Color::hex(0x3478f6));
  // Held weakly, the label is not kept alive by the action; once it is gone, a tap changes
  // nothing.
  std::weak_ptr<Label> weakCount = count;
  // The lambda's captures are const, so the count lives behind a pointer, which copies of the
  // action also share.
  auto taps = std::make_shared<int>(0);
  button->addAction(
      [weakCount, taps] {
        if (auto c = weakCount.lock()) c->setText("taps: " + std::to_string(++*taps));
      },
      ControlEvent::TouchUpInside);
  auto field = std::make_shared<TextField>(Rect(20, 120, 280, 36));
  field->setPlaceholder("type here");
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  auto scroll = std::make_shared<ScrollView>(Rect(0, 170, 320, 398));
  scroll->setBackgroundColor(Color::hex(0xf2f2f2));
  constexpr int kRows = 40;
  for (int i = 0; i < kRows; ++i) {
    auto row = std::make_shared<Label>(Rect(20, 10 + i * 40, 280, 30));
    row->setText("row " + std::to_string(i + 1));
    scroll->addSubview(row);
  }
  // The last row ends at 10 + 39 * 40 + 30 = 1600, and the height of 1620 leaves 20 points below
  // it.
  scroll->setContentSize({320, 20 + kRows * 40.0});
  for (auto& v : std::vector<ViewPtr>{count, button, field, scroll}) window->addSubview(v);
  window->makeKeyAndVisible();
  return window;
}

}  // namespace parlix::view
