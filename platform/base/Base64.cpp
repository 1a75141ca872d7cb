/*
 * Converts bytes to Base64 text and back. encode turns three bytes into four characters and can
 * break lines after 64; decode gathers six bits per character, skips whitespace and gives null for
 * malformed text. The two share the standard alphabet, one through a table and the other through
 * character ranges.
 */
#include "platform/base/Base64.h"

namespace parlix::base::base64 {
namespace base64 {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace base64

std::string encode(ByteView data, bool lineBreaks64) {
  std::string out;
  // Room for four characters per started group of three bytes, plus two for each 64-character
  // line.
  out.reserve((data.size() + 2) / 3 * 4 * 66 / 64 + 4);
  std::size_t column = 0;
  auto put = [&](char c) {
    // The break waits for the 65th character, so the text never ends in one: 48 bytes give exactly
    // 64 characters and no break.
    if (lineBreaks64 && column == 64) {
      out += "\r\n";
      column = 0;
    }
    out.push_back(c);
    ++column;
  };
  const uint8_t* p = data.data();
  std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    put(base64::kAlphabet[v >> 18]);
    put(base64::kAlphabet[(v >> 12) & 63]);
    put(base64::kAlphabet[(v >> 6) & 63]);
    put(base64::kAlphabet[v & 63]);
  }
  // One byte left over fills two characters, the second padded with zero bits: "M" becomes "TQ==".
  if (n - i == 1) {
    uint32_t v = uint32_t{p[i]} << 16;
    put(base64::kAlphabet[v >> 18]);
    put(base64::kAlphabet[(v >> 12) & 63]);
    put('=');
    put('=');
  } else if (n - i == 2) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    put(base64::kAlphabet[v >> 18]);
    put(base64::kAlphabet[(v >> 12) & 63]);
    put(base64::kAlphabet[(v >> 6) & 63]);
    put('=');
  }
  return out;
}

std::optional<Data> decode(std::string_view text) {
  Data out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int count = 0;     // characters in the current group of four
  int padding = 0;   // '=' seen; only more padding or whitespace may follow
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      // Padding may only complete a group that has two or three characters.
      if (count + padding < 2) return std::nullopt;
      if (count + padding == 4) return std::nullopt;
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;
    int v = base64::decodeChar(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      count = 0;
    }
  }
  // Padding may be missing, so "TQ" decodes like "TQ==". A lone character holds six bits, too few
  // for a byte.
  if (count == 1) return std::nullopt;
  if (count == 2) {
    // Two characters hold 12 bits, of which the low four are dropped: "TQ" is 1232, and 1232 >> 4
    // is 77, "M".
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (count == 3) {
    // Three characters hold 18 bits: two bytes and two spare bits, which are dropped unchecked.
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace parlix::base::base64
