#pragma once
// The on-screen keyboard: it comes up when a text input becomes first
// responder and goes when the last one resigns, announcing both.

#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/Geometry.h"

namespace parlix::ui {

class Responder;
class TextInput;

inline constexpr std::string_view kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr std::string_view kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr std::string_view kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";

// userInfo keys: frames as [x, y, width, height] in screen coordinates.
inline constexpr std::string_view kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr std::string_view kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr std::string_view kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr std::string_view kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

class Keyboard {
 public:
  static constexpr double kHeight = 216;
  static constexpr double kAnimationDuration = 0.25;
  static constexpr int kAnimationCurve = 7;

  static bool isVisible();
  // Where the keyboard is when shown (bottom of the main screen).
  static Rect shownFrame();
  // Just below the screen.
  static Rect hiddenFrame();
  // Current frame: shown or hidden.
  static Rect frame();
  // Reads a frame back from a notification's userInfo value.
  static Rect rectFromUserInfo(const nlohmann::json& value);
  // A notification's end frame (the zero rectangle when missing).
  static Rect endFrame(const nlohmann::json& userInfo);
  // A notification's animation duration (0 when missing), and its curve as
  // View::animate options.
  static double animationDuration(const nlohmann::json& userInfo);
  static unsigned animationCurveOptions(const nlohmann::json& userInfo);

  // What typing reaches: the first responder when it takes text, unless it
  // sits in a window behind the key window (a field under an alert). `keep`
  // holds it while the caller types.
  static TextInput* typingTarget(std::shared_ptr<Responder>& keep);

  // The responder layer calls this on every first-responder change.
  static void firstResponderChanged(Responder* from, Responder* to);
  // Forgets the keyboard state (application purge).
  static void reset();
};

}  // namespace parlix::ui
