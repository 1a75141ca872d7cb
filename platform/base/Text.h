#pragma once
// Unicode text on UTF-8 strings, measured the way the phone measures it: in
// UTF-16 code units. Backed by ICU.
//
// Invalid UTF-8 never fails: each byte that does not start a well-formed
// sequence stands for one U+FFFD (one UTF-16 unit), so lengths and ranges stay
// consistent across every function here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlix::base::text {

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// A range in UTF-16 code units.
struct Range {
  size_t location = kNotFound;
  size_t length = 0;

  size_t end() const { return location + length; }
  bool found() const { return location != kNotFound; }
  bool operator==(const Range&) const = default;
};

// A range in bytes of a UTF-8 string.
struct ByteRange {
  size_t offset = 0;
  size_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// --- Encoding ------------------------------------------------------------
bool isValidUtf8(std::string_view s);
std::u16string toUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view s);
// Bytes in a named character set ("GBK", "ISO-8859-1", "Shift_JIS", …) as
// UTF-8; invalid sequences become U+FFFD. Nothing for an unknown set.
std::optional<std::string> utf8FromCharset(std::string_view bytes, std::string_view charset);

// --- Lengths and ranges ----------------------------------------------------
size_t length16(std::string_view s);
// A text's length as the service's limits count it: a UTF-16 unit above 127
// weighs 2, any other 1.
inline int unitWeight16(char16_t unit) { return unit > 127 ? 2 : 1; }
int64_t weightedLength16(std::string_view s);
// The bytes of the UTF-16 range [start16, start16 + len16), clamped to the text.
// Only whole code points inside the range are kept: a start inside a surrogate
// pair moves forward past it, an end inside one moves back before it.
ByteRange rangeToUtf8(std::string_view s, size_t start16, size_t len16);
std::string substr16(std::string_view s, size_t start16, size_t len16 = kNotFound);

// Byte offsets of many UTF-16 indices of one text in a single walk: each call
// goes on from where the last one stopped, so indices asked in rising order
// cost one pass in all (a lower index starts again from the beginning). The
// text must outlive the cursor.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view s) : s_(s) {}
  // The last code-point boundary at or before `index16` / the first at or
  // after it, clamped to the text.
  size_t byteAtOrBefore(size_t index16);
  size_t byteAtOrAfter(size_t index16);
  // rangeToUtf8 of the range.
  ByteRange range(size_t start16, size_t len16);
  // The UTF-16 index of the boundary the last call stopped at.
  size_t unit() const { return unit_; }

 private:
  void restartIfPast(size_t index16);
  size_t nextWidth16(size_t* bytes) const;

  std::string_view s_;
  size_t byte_ = 0;
  size_t unit_ = 0;
};

// The user-perceived character (grapheme cluster: combining marks, emoji with
// modifiers, ZWJ sequences, flags) that contains UTF-16 index `index16`.
// An index at or past the end gives {length16(s), 0}.
Range composedCharacterRange(std::string_view s, size_t index16);
// The longest prefix of at most `max16` UTF-16 units that ends on a
// user-perceived character boundary.
std::string cutToLength16(std::string_view s, size_t max16);

// The service's count of characters: every code point above 127 counts one,
// every ASCII character one half; the total is rounded up.
size_t serviceLength(std::string_view s);

// Whether some character of the text shows: not blank, not a control or
// format character, not one that renders as nothing (U+200B, U+3164, …).
bool hasVisibleCharacter(std::string_view s);
// Line breaking: whether a line may not start with the text's first
// character (closing punctuation and marks: "。" "，" "、" "！" "？" "；" "："
// "）" "」" "』" "”"), and whether one may not end with its last (opening
// brackets and quotes: "（" "「" "『" "“").
bool beginsWithNonStarter(std::string_view s);
bool endsWithNonEnder(std::string_view s);
// Whether the text holds a control character (U+0000–U+001F, U+007F–U+009F).
bool hasControlCharacter(std::string_view s);
// Whether the text holds a character that reorders what follows it (U+061C,
// U+200E, U+200F, U+202A–U+202E, U+2066–U+2069): a name with one reads
// other than it is.
bool hasBidiControl(std::string_view s);

// --- Comparison and search ---------------------------------------------------
// <0, 0, >0. Unicode case folding, then code point order.
int compareCaseInsensitive(std::string_view a, std::string_view b);
// As on the phone, an empty needle, prefix or suffix is never found.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
// Byte-wise, no normalisation.
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
// The order a person expects in a list: digit runs compare by value
// ("a2" < "a10"), case only breaks ties, locale-aware for other letters.
int compareNumeric(std::string_view a, std::string_view b);

// --- Case and white space -----------------------------------------------------
std::string lowercase(std::string_view s);
std::string uppercase(std::string_view s);
// Removes Unicode white space and line breaks from both ends.
std::string trim(std::string_view s);

// --- Regular expressions (ICU syntax) ------------------------------------------
// An invalid pattern matches nothing; replaceAll then returns the text unchanged.
enum RegexOption : unsigned {
  kCaseInsensitive = 1u << 0,
  kDotMatchesLineSeparators = 1u << 1,
  kAnchorsMatchLines = 1u << 2,
};

struct Match {
  Range range;                          // the whole match, in UTF-16 units
  std::string text;                     // the whole match
  std::vector<Range> groups;            // capture groups 1..n; not found when unmatched
  std::vector<std::string> groupTexts;  // "" for unmatched groups
};

bool isValidPattern(std::string_view pattern);
// True when the pattern matches the whole text.
bool matches(std::string_view pattern, std::string_view s, unsigned options = 0);
std::optional<Match> firstMatch(std::string_view pattern, std::string_view s,
                                unsigned options = 0);
std::vector<Match> allMatches(std::string_view pattern, std::string_view s,
                              unsigned options = 0);
// Template: "$n" inserts group n, "\" escapes the next character. A template
// that names a missing group leaves the text unchanged.
std::string replaceAll(std::string_view pattern, std::string_view s, std::string_view tmpl,
                       unsigned options = 0);

}  // namespace parlix::base::text
