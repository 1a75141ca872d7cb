#include "platform/view/DeviceInput.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/base/Text.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace parlix::view {

using namespace parlix::ui;

namespace device_input {

void send(const TouchPtr& touch) {
  Event e;
  e.timestamp = touch->timestamp;
  e.allTouches = {touch};
  Application::shared().sendEvent(e);
}

// The front view under a screen point, windows front to back.
ViewPtr hitAt(Point screen) {
  auto windows = Application::shared().windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto& w = *it;
    if (w->isHidden()) continue;
    if (auto hit = w->hitTest(w->convertPointFromScreen(screen))) return hit;
  }
  return nullptr;
}

TextInput* firstResponderInput(std::shared_ptr<Responder>& keep) { return Keyboard::typingTarget(keep); }

// Whether a press at a screen point is the drawn keyboard's. This keyboard
// cannot be put away, so a control or text input that a screen leaves under
// it (a sign-in panel that does not rise) keeps its clicks: otherwise a
// mouse could never reach it.
bool onKeyboard(Point screen) {
  if (!Keyboard::isVisible() || !Keyboard::frame().contains(screen)) return false;
  for (auto v = hitAt(screen); v; v = v->superview())
    if (dynamic_cast<Control*>(v.get()) || dynamic_cast<TextInput*>(v.get())) return false;
  return true;
}

}  // namespace device_input

bool DeviceInput::apply(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Pointer:
      return pointer(event);
    case InputEvent::Kind::Wheel:
      return wheel(event);
    case InputEvent::Kind::Text:
    case InputEvent::Kind::Paste:
      return insert(event.text);
    case InputEvent::Kind::Key:
      return key(event.key);
    case InputEvent::Kind::Home: {
      auto& app = Application::shared();
      if (app.applicationState() == ApplicationState::Background) {
        app.enterForeground();
      } else {
        app.enterBackground();
      }
      return true;
    }
  }
  return false;
}

int DeviceInput::nextTapCount(Point p, double now) {
  bool repeat = lastTapTime_ >= 0 && now - lastTapTime_ <= TapGestureRecognizer::kMaximumTapInterval &&
                std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= TapGestureRecognizer::kMaximumTapDistance;
  lastTapCount_ = repeat ? lastTapCount_ + 1 : 1;
  lastTapTime_ = now;
  lastTapPoint_ = p;
  return lastTapCount_;
}

bool DeviceInput::keyboardPointer(const InputEvent& event) {
  const auto key = KeyboardKeys::keyAt(event.point, Keyboard::frame());
  switch (event.phase) {
    case PointerPhase::Down:
      keyboardPointerDown_ = true;
      pressedKey_ = key;
      return true;
    case PointerPhase::Move:
      return true;
    case PointerPhase::Up: {
      keyboardPointerDown_ = false;
      const auto pressed = pressedKey_;
      pressedKey_.reset();
      // Slid off onto another key: nothing, as on the phone.
      if (!pressed || !key || key->kind != pressed->kind || key->label != pressed->label) return false;
      return press(*pressed);
    }
    default:
      keyboardPointerDown_ = false;
      pressedKey_.reset();
      return true;
  }
}

bool DeviceInput::press(const KeyboardKey& pressed) {
  switch (pressed.kind) {
    case KeyboardKey::Kind::Letter:
      return insert(pressed.label);
    case KeyboardKey::Kind::Space:
      return insert(" ");
    case KeyboardKey::Kind::Delete:
      return key(Key::Backspace);
    case KeyboardKey::Kind::Return:
      return key(Key::Enter);
    default:
      // Shift, "123" and the globe have no second layout to switch to.
      return false;
  }
}

bool DeviceInput::pointer(const InputEvent& event) {
  double now = base::Clock::uptime();
  if (event.phase == PointerPhase::Down) {
    // A lost "up" (the pointer left the page) must not leave a finger down.
    if (touch_) {
      auto stale = touch_;
      touch_.reset();
      stale->phase = TouchPhase::Cancelled;
      stale->timestamp = now;
      device_input::send(stale);
    }
    keyboardPointerDown_ = false;
    pressedKey_.reset();
  }
  // The keyboard lies over the application's windows: a press on it is the
  // keyboard's, and so are the moves and the release that follow.
  if (keyboardPointerDown_ || (event.phase == PointerPhase::Down && device_input::onKeyboard(event.point)))
    return keyboardPointer(event);
  if (event.phase == PointerPhase::Down) {
    auto t = std::make_shared<Touch>();
    t->phase = TouchPhase::Began;
    t->tapCount = nextTapCount(event.point, now);
    t->timestamp = now;
    // Screen coordinates until the application gives the touch a window.
    t->windowLocation = event.point;
    t->previousWindowLocation = event.point;
    touch_ = t;
    device_input::send(t);
    return t->window.lock() != nullptr;
  }
  if (!touch_) return false;
  auto t = touch_;
  auto w = t->window.lock();
  Point p = w ? w->convertPointFromScreen(event.point) : event.point;
  t->previousWindowLocation = t->windowLocation;
  t->windowLocation = p;
  t->timestamp = now;
  switch (event.phase) {
    case PointerPhase::Move:
      if (p.x == t->previousWindowLocation.x && p.y == t->previousWindowLocation.y) return true;
      t->phase = TouchPhase::Moved;
      break;
    case PointerPhase::Up:
      t->phase = TouchPhase::Ended;
      touch_.reset();
      break;
    default:
      t->phase = TouchPhase::Cancelled;
      touch_.reset();
      break;
  }
  device_input::send(t);
  return true;
}

bool DeviceInput::wheel(const InputEvent& event) {
  // The innermost scroll view under the pointer that can still move that way.
  for (auto v = device_input::hitAt(event.point); v; v = v->superview()) {
    auto* scroll = dynamic_cast<ScrollView*>(v.get());
    if (!scroll || !scroll->isScrollEnabled()) continue;
    Point from = scroll->contentOffset();
    Point to = scroll->clampedContentOffset({from.x + event.dx, from.y + event.dy});
    if (to.x == from.x && to.y == from.y) continue;
    scroll->setContentOffset(to);
    return true;
  }
  return false;
}

bool DeviceInput::insert(const std::string& text) {
  std::shared_ptr<Responder> keep;
  auto* input = device_input::firstResponderInput(keep);
  if (!input) return false;
  input->insertText(text);
  return true;
}

bool DeviceInput::key(Key key) {
  std::shared_ptr<Responder> keep;
  auto* input = device_input::firstResponderInput(keep);
  if (!input) return false;
  TextRange16 sel = input->selectedRange();
  switch (key) {
    case Key::Backspace:
      input->deleteBackward();
      return true;
    case Key::Enter:
      input->returnKeyPressed();
      return true;
    default:
      break;
  }
  // Arrows move the caret; they need the text to step over whole characters.
  std::string text;
  if (auto* field = dynamic_cast<TextField*>(keep.get())) text = field->text();
  else if (auto* tv = dynamic_cast<TextView*>(keep.get())) text = tv->text();
  size_t length = base::text::length16(text);
  size_t caret = sel.found() ? sel.location : length;
  switch (key) {
    case Key::Left:
      if (sel.found() && sel.length > 0) break;
      caret = caret == 0 ? 0 : textedit::characterBefore(text, caret).location;
      break;
    case Key::Right:
      if (sel.found() && sel.length > 0) {
        caret = sel.location + sel.length;
      } else if (caret < length) {
        auto r = base::text::composedCharacterRange(text, caret);
        caret = r.found() && r.location + r.length > caret ? r.location + r.length : caret + 1;
      }
      break;
    case Key::Up:
      caret = 0;
      break;
    default:
      caret = length;
      break;
  }
  input->setSelectedRange({std::min(caret, length), 0});
  return true;
}

}  // namespace parlix::view
