#pragma once
// What the device view accepts from a browser: the checks on every request
// (Host header, key) and the input events the page posts, parsed strictly.
// Everything here is plain data: no UI, safe on any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace parlix::view {

// The cookie that carries the key after the first page load ("_PORT" follows).
inline constexpr std::string_view kKeyCookie = "parlix_view_key";
// Longest text one event may type or paste (bytes of UTF-8).
inline constexpr size_t kMaxInputText = 4096;
// Longest request body the view reads.
inline constexpr size_t kMaxRequestBody = 16 * 1024;
// Largest wheel step in points.
inline constexpr double kMaxWheelDelta = 5000;

// Only loopback names: "127.0.0.1" or "localhost", with or without a port.
// Anything else (a rebinding DNS name, an empty or missing header) is refused.
bool isAllowedHost(std::string_view hostHeader);
// A request the view's own page made: "Sec-Fetch-Site", when sent, is
// "same-origin", and "Origin", when sent, is this view's own origin
// ("http://" + the Host header). Another page on any port of 127.0.0.1 is
// another origin, though cookies take it for the same site.
bool isOwnPageRequest(std::string_view origin, std::string_view fetchSite, std::string_view host);
// "application/json", with or without parameters. A page of another origin
// cannot send it without a preflight, which the view never grants.
bool isJsonContentType(std::string_view contentType);
// The value of cookie `name` in a Cookie header; empty when absent.
std::string cookieValue(std::string_view cookieHeader, std::string_view name);
// Compares in time independent of where the texts differ; an empty expected key never matches.
bool keyMatches(std::string_view given, std::string_view expected);
// 32 random bytes as hex.
std::string makeRandomKey();

enum class PointerPhase { Down, Move, Up, Cancel };
enum class Key { Backspace, Enter, Left, Right, Up, Down };

struct InputEvent {
  enum class Kind { Pointer, Wheel, Text, Paste, Key, Home };
  Kind kind = Kind::Pointer;
  PointerPhase phase = PointerPhase::Down;
  ui::Point point;  // pointer and wheel: screen points
  double dx = 0, dy = 0;  // wheel
  std::string text;       // text and paste
  Key key = Key::Enter;
};

// Parses one posted event against a screen of `screen` points. Null (and
// the reason in `why`) for anything malformed: not a JSON object, an
// unknown type, phase or key, a point that is not a finite number inside the
// screen, an empty or too long text, control characters in typed text.
std::optional<InputEvent> parseInputEvent(std::string_view body, ui::Size screen, std::string* why = nullptr);

}  // namespace parlix::view
