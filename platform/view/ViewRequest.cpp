/*
 * Checks request headers and keys, and turns a posted JSON body into an InputEvent.
 * parseInputEvent() bounds the size, parses, then branches on the type; the readers in
 * view_request check one value each and pass a failure up as false. The first failure ends the
 * work, so `why` holds the reason for that one. The functions keep no state between calls; views
 * passed in are only read, and results are returned as values of their own.
 */
#include "platform/view/ViewRequest.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/base/Json.h"
#include "platform/net/HttpHeaders.h"

namespace parlix::view {

namespace view_request {

// Returning false lets a check report its reason and leave in one statement; `why` may be null.
bool fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

bool readNumber(const nlohmann::json& j, const char* name, double& out, std::string* why) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number()) return fail(why, "a number is missing");
  out = it->get<double>();
  // This must come before any range check: a NaN makes every comparison false and would slip
  // through readPoint().
  if (!std::isfinite(out)) return fail(why, "a number is not finite");
  return true;
}

bool readPoint(const nlohmann::json& j, ui::Size screen, ui::Point& out, std::string* why) {
  if (!readNumber(j, "x", out.x, why) || !readNumber(j, "y", out.y, why)) return false;
  // The edges belong to the screen: on 320 by 568, y = 568 passes and x = 320.01 does not. `out`
  // is already written when this fails, so callers must drop it on false.
  if (out.x < 0 || out.y < 0 || out.x > screen.width || out.y > screen.height) {
    return fail(why, "the point is outside the screen");
  }
  return true;
}

// Typed text holds no control characters; pasted text may hold line breaks and tabs.
bool readText(const nlohmann::json& j, bool allowBreaks, std::string& out, std::string* why) {
  auto it = j.find("text");
  if (it == j.end() || !it->is_string()) return fail(why, "the text is missing");
  out = it->get<std::string>();
  if (out.empty()) return fail(why, "the text is empty");
  // Counts bytes, not characters: two Chinese characters of three bytes each count as 6.
  if (out.size() > kMaxInputText) return fail(why, "the text is too long");
  // Read as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed char and pass
  // for control characters below 0x20.
  for (unsigned char c : out) {
    bool control = c < 0x20 || c == 0x7f;
    if (control && !(allowBreaks && (c == '\n' || c == '\t'))) return fail(why, "the text holds a control character");
  }
  return true;
}

}  // namespace view_request

bool isAllowedHost(std::string_view host) { return net::isLoopbackHost(host); }

bool isJsonContentType(std::string_view contentType) {
  // Without a ';' find() gives npos, and substr() then keeps the whole value.
  std::string_view type = net::trimHeaderValue(contentType.substr(0, contentType.find(';')));
  // The length is compared first because std::equal takes its count from `type` alone and would
  // read past the literal for a longer one. Only the given side is lowered, so the literal must
  // stay in lower case.
  return type.size() == 16 &&
         std::equal(type.begin(), type.end(), "application/json", [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
         });
}

bool isOwnPageRequest(std::string_view origin, std::string_view fetchSite, std::string_view host) {
  fetchSite = net::trimHeaderValue(fetchSite);
  if (!fetchSite.empty() && fetchSite != "same-origin") return false;
  origin = net::trimHeaderValue(origin);
  // A missing and an empty header look alike here, and both pass; Sec-Fetch-Site has been checked
  // by then.
  if (origin.empty()) return true;
  return origin.starts_with("http://") && origin.substr(7) == net::trimHeaderValue(host);
}

std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t semi = header.find(';');
    std::string_view part = net::trimHeaderValue(header.substr(0, semi));
    // The header is shortened before the `continue` below; otherwise a part without '=' would be
    // read again for ever.
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (net::trimHeaderValue(part.substr(0, eq)) == name) {
      // The first cookie of that name wins. The split is at the first '=', so "a=b=c" has the
      // value "b=c".
      return std::string(net::trimHeaderValue(part.substr(eq + 1)));
    }
  }
  return {};
}

bool keyMatches(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  unsigned char diff = 0;
  // Gathers the differing bits of all bytes instead of leaving at the first difference; for "k3Y"
  // against "k3y" only 0x20 remains, which is enough to refuse. Texts of unequal length never get
  // here.
  for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

std::string makeRandomKey() {
  unsigned char bytes[32];
  // On failure the key is empty, and keyMatches() refuses an empty expected key.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // The high half comes first, so 0x3f becomes "3f" and 32 bytes give 64 characters.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<InputEvent> parseInputEvent(std::string_view body, ui::Size screen, std::string* why) {
  // Checked before parsing, so the parser never works on more than kMaxRequestBody bytes.
  if (body.size() > kMaxRequestBody) {
    view_request::fail(why, "the body is too long");
    return std::nullopt;
  }
  // Invalid JSON (ill-formed UTF-8 and too deep nesting included) reads as null.
  nlohmann::json j = base::json::parse(body).value_or(nullptr);
  if (!j.is_object()) {
    view_request::fail(why, "not a JSON object");
    return std::nullopt;
  }
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) {
    view_request::fail(why, "the type is missing");
    return std::nullopt;
  }
  // Refers to the string inside `j`, so `j` must stay alive and unchanged while the branches
  // compare it.
  const std::string& t = type->get_ref<const std::string&>();
  InputEvent e;
  bool ok = false;
  if (t == "pointer") {
    e.kind = InputEvent::Kind::Pointer;
    auto phase = j.find("phase");
    // A missing phase or one that is not a string becomes empty, matches no name and ends as an
    // unknown phase.
    std::string p = phase != j.end() && phase->is_string() ? phase->get<std::string>() : "";
    if (p == "down") e.phase = PointerPhase::Down;
    else if (p == "move") e.phase = PointerPhase::Move;
    else if (p == "up") e.phase = PointerPhase::Up;
    else if (p == "cancel") e.phase = PointerPhase::Cancel;
    else return view_request::fail(why, "unknown pointer phase"), std::nullopt;
    ok = view_request::readPoint(j, screen, e.point, why);
  } else if (t == "wheel") {
    e.kind = InputEvent::Kind::Wheel;
    ok = view_request::readPoint(j, screen, e.point, why) && view_request::readNumber(j, "dx", e.dx, why) && view_request::readNumber(j, "dy", e.dy, why);
    // Applies to both directions: -120 and 5000 pass, 5001 does not.
    if (ok && (std::fabs(e.dx) > kMaxWheelDelta || std::fabs(e.dy) > kMaxWheelDelta)) {
      ok = view_request::fail(why, "the wheel step is too large");
    }
  } else if (t == "text") {
    e.kind = InputEvent::Kind::Text;
    ok = view_request::readText(j, false, e.text, why);
  } else if (t == "paste") {
    e.kind = InputEvent::Kind::Paste;
    ok = view_request::readText(j, true, e.text, why);
  } else if (t == "key") {
    e.kind = InputEvent::Kind::Key;
    auto key = j.find("key");
    std::string k = key != j.end() && key->is_string() ? key->get<std::string>() : "";
    // Assumed good here; only the last branch below takes it back.
    ok = true;
    if (k == "Backspace") e.key = Key::Backspace;
    else if (k == "Enter") e.key = Key::Enter;
    else if (k == "ArrowLeft") e.key = Key::Left;
    else if (k == "ArrowRight") e.key = Key::Right;
    else if (k == "ArrowUp") e.key = Key::Up;
    else if (k == "ArrowDown") e.key = Key::Down;
    else ok = view_request::fail(why, "unknown key");
  } else if (t == "home") {
    e.kind = InputEvent::Kind::Home;
    ok = true;
  } else {
    view_request::fail(why, "unknown event type");
  }
  // The event may be partly filled at this point, so it is dropped as a whole.
  if (!ok) return std::nullopt;
  return e;
}

}  // namespace parlix::view
