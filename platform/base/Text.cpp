/*
 * Decodes UTF-8 by hand for lengths, ranges and character checks, and hands text to ICU as UTF-16
 * for case, grapheme breaks, collation and regular expressions. Both sides rest on decodeAt, so an
 * index that ICU reports for a converted string names the same unit that Utf16Cursor counts in the
 * original bytes. Matches and cuts can therefore be copied out of the caller's own bytes. The
 * break iterator, the collator and the pattern cache live per thread and need no lock.
 */
#include "platform/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace parlix::base::text {
namespace text {

// One decoding step. `bytes` is at least 1, even for bad input, so loops that add it to their
// index always move on.
struct CodePoint {
  char32_t value;
  size_t bytes;
};

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF). A byte
// that does not start a well-formed sequence decodes as one U+FFFD.
CodePoint decodeAt(std::string_view s, size_t i) {
  // Without the cast, bytes above 0x7F would be negative where char is signed, and the range
  // checks below would fail.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Read without a bounds check: `i` must be below s.size().
  unsigned char b0 = byte(i);
  size_t left = s.size() - i;
  if (b0 < 0x80) return {b0, 1};
  // C0 and C1 are left out because they could only spell values below 0x80, which are overlong.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && isContinuation(byte(i + 1))) {
      // C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
      return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F)), 2};
    }
    // Only the first byte is used up, so the next one gets its own chance: C3 41 decodes as U+FFFD
    // and then "A".
    return {kReplacement, 1};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return {kReplacement, 1};
    unsigned char b1 = byte(i + 1), b2 = byte(i + 2);
    // After E0, a second byte below A0 would be an overlong form of a value under 0x800; after ED,
    // one above 9F would spell a surrogate.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(b2)) return {kReplacement, 1};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return {kReplacement, 1};
    unsigned char b1 = byte(i + 1), b2 = byte(i + 2), b3 = byte(i + 3);
    // After F0, a second byte below 90 would be overlong (under 0x10000); after F4, one above 8F
    // would pass U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(b2) || !isContinuation(b3)) {
      return {kReplacement, 1};
    }
    // F0 9F 98 80 gives 0x1F000 | 0x600 = U+1F600.
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) |
                                  ((b2 & 0x3F) << 6) | (b3 & 0x3F)),
            4};
  }
  // Reached by lone continuation bytes, C0, C1 and F5 to FF.
  return {kReplacement, 1};
}

size_t units16(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Expects no surrogates and at most U+10FFFF; fromUtf16 replaces unpaired surrogates before it
// calls.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Goes through toUtf16 so that each bad byte takes exactly one unit; otherwise indices into the
// result would drift from those of Utf16Cursor over the same `s`.
icu::UnicodeString toIcu(std::string_view s) {
  std::u16string u = toUtf16(s);
  return icu::UnicodeString(u.data(), static_cast<int32_t>(u.size()));
}

std::string fromIcu(const icu::UnicodeString& u) {
  return fromUtf16(std::u16string_view(u.getBuffer(), static_cast<size_t>(u.length())));
}

// One character break iterator per thread; creating one loads rule data.
icu::BreakIterator* characterIterator() {
  // Callers on a thread share this iterator, so each must call setText before asking for
  // boundaries: the text set by an earlier call was a local that is gone.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> bi(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The null is kept as well, so a failed load is not tried again on this thread and callers
    // take their fallback.
    if (U_FAILURE(status)) bi.reset();
    return bi;
  }();
  return iterator.get();
}

// Code-point boundary at or before `index` in UTF-16 text.
int32_t codePointStartAtOrBefore(const icu::UnicodeString& u, int32_t index) {
  // In "a" followed by an emoji, index 2 is the trail unit and gives 1; index 1 is a boundary and
  // stays.
  if (index > 0 && index < u.length() && U16_IS_TRAIL(u.charAt(index)) &&
      U16_IS_LEAD(u.charAt(index - 1))) {
    return index - 1;
  }
  return index;
}

// Compiled patterns, per thread (a RegexPattern is cheap to share, but the
// cache itself then needs no lock). Invalid patterns are remembered as null.
const icu::RegexPattern* compiledPattern(std::string_view pattern, unsigned options) {
  using Key = std::pair<std::string, unsigned>;
  thread_local std::map<Key, std::unique_ptr<icu::RegexPattern>, std::less<>> cache;
  // The options are part of the key because the flags are compiled into the pattern.
  Key key(std::string(pattern), options);
  if (auto it = cache.find(key); it != cache.end()) return it->second.get();
  // Dropping the whole cache also destroys patterns handed out earlier, and a matcher refers to
  // its pattern. Finish with one matcher before looking up another pattern on the same thread.
  if (cache.size() >= 64) cache.clear();

  uint32_t flags = 0;
  if (options & kCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options & kDotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  if (options & kAnchorsMatchLines) flags |= UREGEX_MULTILINE;
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
  if (U_FAILURE(status)) compiled.reset();
  // Taken before the move empties `compiled`. The pattern object itself stays in place, so the
  // pointer remains good while the entry is cached.
  auto* result = compiled.get();
  cache.emplace(std::move(key), std::move(compiled));
  return result;
}

// A matcher over `input`, which must outlive it. Null for an invalid pattern.
std::unique_ptr<icu::RegexMatcher> makeMatcher(std::string_view pattern,
                                               const icu::UnicodeString& input,
                                               unsigned options) {
  const icu::RegexPattern* compiled = compiledPattern(pattern, options);
  if (!compiled) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status)) return nullptr;
  // Bounds runaway backtracking on hostile text; a time-out reads as no match.
  matcher->setTimeLimit(2000, status);
  return matcher;
}

// ICU reports -1 for a group that took no part in the match; that becomes the default Range, whose
// found() is false.
Range rangeFromOffsets(int32_t start, int32_t end) {
  if (start < 0 || end < start) return Range{};
  return Range{static_cast<size_t>(start), static_cast<size_t>(end - start)};
}

// Cuts from the original bytes, so invalid ones come back unchanged instead of as U+FFFD.
std::string textOf(std::string_view s, Utf16Cursor& cursor, const Range& r) {
  if (!r.found()) return {};
  ByteRange bytes = cursor.range(r.location, r.length);
  return std::string(s.substr(bytes.offset, bytes.length));
}

// The cursor walks `s` forward across the matches of one search.
Match currentMatch(icu::RegexMatcher& m, std::string_view s, Utf16Cursor& cursor) {
  // Call only after a successful find: the offsets read below belong to the matcher's current
  // match.
  UErrorCode status = U_ZERO_ERROR;
  Match match;
  match.range = rangeFromOffsets(m.start(status), m.end(status));
  // Groups lie inside the match: each walks on from where the match starts.
  const Utf16Cursor beforeMatch = cursor;
  // Leaves `cursor` at the end of the match, from where the walk to the next match goes on.
  match.text = textOf(s, cursor, match.range);
  int32_t count = m.groupCount();
  for (int32_t g = 1; g <= count; ++g) {
    // ICU calls do nothing when entered with a failed status, so one bad group would otherwise
    // spoil those after it.
    status = U_ZERO_ERROR;
    int32_t start = m.start(g, status);
    int32_t end = m.end(g, status);
    Range r = U_SUCCESS(status) ? rangeFromOffsets(start, end) : Range{};
    match.groups.push_back(r);
    // A copy for each group, since groups may nest: in "((a)b)" the second starts where the first
    // did, and a shared cursor, already past that point, would restart from the beginning of the
    // text.
    Utf16Cursor inMatch = beforeMatch;
    match.groupTexts.push_back(textOf(s, inMatch, r));
  }
  return match;
}

}  // namespace text

// --- Encoding ------------------------------------------------------------

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    text::CodePoint cp = text::decodeAt(s, i);
    // The width tells a bad byte from a real U+FFFD, which takes three bytes (EF BF BD) and is
    // valid.
    if (cp.value == text::kReplacement && cp.bytes == 1) return false;
    i += cp.bytes;
  }
  return true;
}

namespace text {
// Characters that count as graphic yet draw an empty cell: the blank braille
// pattern, the Hangul fillers (ignorable by their property, by this list in
// any ICU) and the null notehead.
constexpr UChar32 kBlankGlyphs[] = {0x115F, 0x1160, 0x2800, 0x3164, 0xFFA0, 0x1D159};

bool drawsNothing(UChar32 c) {
  return std::find(std::begin(kBlankGlyphs), std::end(kBlankGlyphs), c) != std::end(kBlankGlyphs);
}
}  // namespace text

bool hasVisibleCharacter(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const text::CodePoint cp = text::decodeAt(s, i);
    i += cp.bytes;
    const UChar32 c = UChar32(cp.value);
    // u_isgraph turns away separators, controls and unassigned code points. The ignorable test is
    // still needed for characters such as U+3164, which is a letter by category but draws nothing.
    // A bad byte counts as visible, being U+FFFD here.
    if (u_isgraph(c) && u_charType(c) != U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
        !text::drawsNothing(c))
      return true;
  }
  return false;
}

namespace text {
// Line-break classes that keep a character off the start of a line, and
// those that keep it off the end. Quotation marks are ambiguous there:
// a final quote closes, an initial one opens.
bool isNonStarter(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_NONSTARTER:
      return true;
    case U_LB_QUOTATION:
      // A straight quote is neither final nor initial punctuation, so neither this function nor
      // isNonEnder holds it back.
      return u_charType(c) == U_FINAL_PUNCTUATION;
    default:
      return false;
  }
}

bool isNonEnder(UChar32 c) {
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_OPEN_PUNCTUATION:
      return true;
    case U_LB_QUOTATION:
      return u_charType(c) == U_INITIAL_PUNCTUATION;
    default:
      return false;
  }
}
}  // namespace text

bool beginsWithNonStarter(std::string_view s) {
  // The empty check must come first, because decodeAt reads a byte at once.
  return !s.empty() && text::isNonStarter(UChar32(text::decodeAt(s, 0).value));
}

bool endsWithNonEnder(std::string_view s) {
  // Walks from the front, since decoding decides where the last character begins. The value stays
  // -1 only for empty text.
  UChar32 last = -1;
  for (size_t i = 0; i < s.size();) {
    const text::CodePoint cp = text::decodeAt(s, i);
    i += cp.bytes;
    last = UChar32(cp.value);
  }
  return last >= 0 && text::isNonEnder(last);
}

bool hasControlCharacter(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const text::CodePoint cp = text::decodeAt(s, i);
    i += cp.bytes;
    // A raw byte 85 is invalid and decodes as U+FFFD, so it does not count; U+0085 spelled C2 85
    // does.
    if (u_charType(UChar32(cp.value)) == U_CONTROL_CHAR) return true;
  }
  return false;
}

bool hasBidiControl(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const text::CodePoint cp = text::decodeAt(s, i);
    i += cp.bytes;
    if (u_hasBinaryProperty(UChar32(cp.value), UCHAR_BIDI_CONTROL)) return true;
  }
  return false;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: one to three bytes make one unit and four bytes make two.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    text::CodePoint cp = text::decodeAt(s, i);
    if (cp.value >= 0x10000) {
      // For U+1F600, v is 0xF600: its upper bits 0x3D give D83D and its lower ten bits 0x200 give
      // DE00.
      char32_t v = cp.value - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp.value);
    }
    i += cp.bytes;
  }
  return out;
}

std::string fromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A lead counts only with a trail right behind it; any other surrogate falls to the branch
    // below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // Skips the trail, which would otherwise be read again as an unpaired surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = text::kReplacement;
    }
    text::appendUtf8(out, c);
  }
  return out;
}

std::optional<std::string> utf8FromCharset(std::string_view bytes, std::string_view charset) {
  UErrorCode status = U_ZERO_ERROR;
  // The copy supplies the terminating zero that a string_view does not promise.
  UConverter* converter = ucnv_open(std::string(charset).c_str(), &status);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
  // Closed before the status check, so that the converter is released on both ways out.
  ucnv_close(converter);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

// --- Lengths and ranges ----------------------------------------------------

size_t length16(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    text::CodePoint cp = text::decodeAt(s, i);
    n += text::units16(cp.value);
    i += cp.bytes;
  }
  return n;
}

int64_t weightedLength16(std::string_view s) {
  int64_t weight = 0;
  // A code point above U+FFFF makes two units that both weigh 2, so one emoji weighs 4, while "a中"
  // weighs 1 + 2 = 3.
  for (char16_t unit : toUtf16(s)) weight += unitWeight16(unit);
  return weight;
}

void Utf16Cursor::restartIfPast(size_t index16) {
  // The cursor only walks forward, so a lower index starts over. byte_ and unit_ must change
  // together, as they name the same boundary.
  if (index16 >= unit_) return;
  byte_ = 0;
  unit_ = 0;
}

// Needs byte_ below the size of the text; both callers test that in their loops.
size_t Utf16Cursor::nextWidth16(size_t* bytes) const {
  text::CodePoint cp = text::decodeAt(s_, byte_);
  *bytes = cp.bytes;
  return text::units16(cp.value);
}

size_t Utf16Cursor::byteAtOrBefore(size_t index16) {
  restartIfPast(index16);
  while (byte_ < s_.size()) {
    size_t bytes = 0;
    size_t width = nextWidth16(&bytes);
    // Stops before a pair that would cross the index: in "a" plus an emoji, index 2 stops at byte
    // 1, because 1 + 2 is more than 2.
    if (unit_ + width > index16) break;
    unit_ += width;
    byte_ += bytes;
  }
  return byte_;
}

size_t Utf16Cursor::byteAtOrAfter(size_t index16) {
  restartIfPast(index16);
  // Steps over a pair that holds the index: in "a" plus an emoji, index 2 ends at byte 5 and unit
  // 3.
  while (byte_ < s_.size() && unit_ < index16) {
    size_t bytes = 0;
    unit_ += nextWidth16(&bytes);
    byte_ += bytes;
  }
  return byte_;
}

ByteRange Utf16Cursor::range(size_t start16, size_t len16) {
  // Keeps the sum from wrapping round when len16 is kNotFound, the largest size_t, which then
  // means up to the end.
  size_t end16 = len16 > kNotFound - start16 ? kNotFound : start16 + len16;
  size_t startByte = byteAtOrAfter(start16);
  size_t endByte = byteAtOrBefore(end16);
  // The two roundings can cross. In "a" plus an emoji, start 2 with length 0 gives start byte 5
  // and end byte 1; raising the end yields an empty range instead of a wrapped length.
  if (endByte < startByte) endByte = startByte;
  return ByteRange{startByte, endByte - startByte};
}

ByteRange rangeToUtf8(std::string_view s, size_t start16, size_t len16) {
  return Utf16Cursor(s).range(start16, len16);
}

std::string substr16(std::string_view s, size_t start16, size_t len16) {
  ByteRange r = rangeToUtf8(s, start16, len16);
  return std::string(s.substr(r.offset, r.length));
}

Range composedCharacterRange(std::string_view s, size_t index16) {
  icu::UnicodeString u = text::toIcu(s);
  auto length = static_cast<size_t>(u.length());
  if (index16 >= length) return Range{length, 0};
  auto index = static_cast<int32_t>(index16);
  icu::BreakIterator* bi = text::characterIterator();
  if (!bi) {
    // Without an iterator the answer is a single code point, not a whole cluster.
    int32_t start = text::codePointStartAtOrBefore(u, index);
    return Range{static_cast<size_t>(start), text::units16(u.char32At(start))};
  }
  bi->setText(u);
  // Finds the end first and steps back from it, because preceding(index) would give the previous
  // character when the index is itself a boundary. For "e" plus U+0301 and index 1, the end is 2
  // and the start 0.
  int32_t end = bi->following(index);
  if (end == icu::BreakIterator::DONE) end = u.length();
  int32_t start = bi->preceding(end);
  if (start == icu::BreakIterator::DONE) start = 0;
  return Range{static_cast<size_t>(start), static_cast<size_t>(end - start)};
}

std::string cutToLength16(std::string_view s, size_t max16) {
  icu::UnicodeString u = text::toIcu(s);
  // Past this test max16 is below an int32_t length, so the narrowing below keeps its value.
  if (static_cast<size_t>(u.length()) <= max16) return std::string(s);
  // ICU moves an offset inside a surrogate pair to the pair's start before
  // looking for boundaries; do it first so preceding() does not skip a character.
  int32_t cut = text::codePointStartAtOrBefore(u, static_cast<int32_t>(max16));
  icu::BreakIterator* bi = text::characterIterator();
  if (bi) {
    bi->setText(u);
    // An exact fit must be kept, and preceding() would drop its last character. With "a" and an
    // 8-unit family emoji, a limit of 8 is no boundary and falls back to 1.
    if (!bi->isBoundary(cut)) {
      cut = bi->preceding(cut);
      if (cut == icu::BreakIterator::DONE) cut = 0;
    }
  }
  return substr16(s, 0, static_cast<size_t>(cut));
}

size_t serviceLength(std::string_view s) {
  size_t ascii = 0, other = 0;
  for (size_t i = 0; i < s.size();) {
    text::CodePoint cp = text::decodeAt(s, i);
    (cp.value <= 127 ? ascii : other) += 1;
    i += cp.bytes;
  }
  // Adding one before halving rounds up: three ASCII characters give (3 + 1) / 2 = 2.
  return other + (ascii + 1) / 2;
}

// --- Comparison and search ---------------------------------------------------

int compareCaseInsensitive(std::string_view a, std::string_view b) {
  // In plain UTF-16 order a surrogate (D800 up) sorts before U+FF61; the flag puts U+1F600 after
  // it.
  return text::toIcu(a).caseCompare(text::toIcu(b), U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER);
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
  // Like the phone, an empty needle is never found.
  if (needle.empty()) return false;
  icu::UnicodeString h = text::toIcu(haystack);
  icu::UnicodeString n = text::toIcu(needle);
  // Folding can change the length ("ß" becomes "ss"), so a position in `h` says nothing about one
  // in `haystack`; only the yes or no is used.
  h.foldCase(U_FOLD_CASE_DEFAULT);
  n.foldCase(U_FOLD_CASE_DEFAULT);
  return h.indexOf(n) >= 0;
}

bool hasPrefix(std::string_view s, std::string_view prefix) {
  // An empty prefix or suffix does not match, as on the phone.
  return !prefix.empty() && s.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view s, std::string_view suffix) {
  // The size test guards the subtraction below, which would wrap round for a suffix longer than
  // the text and make substr throw.
  return !suffix.empty() && s.size() >= suffix.size() &&
         s.substr(s.size() - suffix.size()) == suffix;
}

int compareNumeric(std::string_view a, std::string_view b) {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    c->setStrength(icu::Collator::TERTIARY);
    return c;
  }();
  // Byte order as a fallback: here "a10" sorts before "a2".
  if (!collator) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = collator->compare(text::toIcu(a), text::toIcu(b), status);
  if (r == UCOL_EQUAL) {
    // Canonically equal but different text still needs a stable order.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  return r == UCOL_LESS ? -1 : 1;
}

// --- Case and white space -----------------------------------------------------

std::string lowercase(std::string_view s) {
  // The root locale makes the result independent of the system's language.
  icu::UnicodeString u = text::toIcu(s);
  u.toLower(icu::Locale::getRoot());
  return text::fromIcu(u);
}

std::string uppercase(std::string_view s) {
  icu::UnicodeString u = text::toIcu(s);
  u.toUpper(icu::Locale::getRoot());
  return text::fromIcu(u);
}

std::string trim(std::string_view s) {
  // `first` stays at s.size() until a character that is not white space turns up; lastEnd then
  // follows the end of the latest one. For "  ab " they become 2 and 4.
  size_t first = s.size();
  size_t lastEnd = 0;
  for (size_t i = 0; i < s.size();) {
    text::CodePoint cp = text::decodeAt(s, i);
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp.value))) {
      if (first == s.size()) first = i;
      lastEnd = i + cp.bytes;
    }
    i += cp.bytes;
  }
  // Blank text leaves `first` at the size and lastEnd at 0; empty text has both at 0.
  if (first >= lastEnd) return {};
  return std::string(s.substr(first, lastEnd - first));
}

// --- Regular expressions ----------------------------------------------------

bool isValidPattern(std::string_view pattern) { return text::compiledPattern(pattern, 0) != nullptr; }

bool matches(std::string_view pattern, std::string_view s, unsigned options) {
  // Must be a named local made before the matcher, which reads it for as long as it lives.
  icu::UnicodeString input = text::toIcu(s);
  auto m = text::makeMatcher(pattern, input, options);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  bool result = m->matches(status);
  return U_SUCCESS(status) && result;
}

std::optional<Match> firstMatch(std::string_view pattern, std::string_view s, unsigned options) {
  icu::UnicodeString input = text::toIcu(s);
  auto m = text::makeMatcher(pattern, input, options);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(0, status) || U_FAILURE(status)) return std::nullopt;
  Utf16Cursor cursor(s);
  return text::currentMatch(*m, s, cursor);
}

std::vector<Match> allMatches(std::string_view pattern, std::string_view s, unsigned options) {
  std::vector<Match> out;
  icu::UnicodeString input = text::toIcu(s);
  auto m = text::makeMatcher(pattern, input, options);
  if (!m) return out;
  UErrorCode status = U_ZERO_ERROR;
  // One cursor serves the whole search: matches come in rising order, so the text is walked once.
  Utf16Cursor cursor(s);
  while (m->find(status) && U_SUCCESS(status)) out.push_back(text::currentMatch(*m, s, cursor));
  // After a time-out this holds the matches found before it.
  return out;
}

std::string replaceAll(std::string_view pattern, std::string_view s, std::string_view tmpl,
                       unsigned options) {
  icu::UnicodeString input = text::toIcu(s);
  auto m = text::makeMatcher(pattern, input, options);
  if (!m) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result = m->replaceAll(text::toIcu(tmpl), status);
  if (U_FAILURE(status)) return std::string(s);
  // A successful run returns text that went through UTF-16, so invalid bytes become U+FFFD even
  // where nothing matched; the early returns above keep the bytes as they were.
  return text::fromIcu(result);
}

}  // namespace parlix::base::text
