#pragma once
// Text with attributes on ranges. Ranges count UTF-16 code units, as the
// phone's text does; the text itself is UTF-8.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"

namespace parlix::base::text {
class Utf16Cursor;
}

namespace parlix::ui {

class Image;

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  size_t end() const { return location + length; }
  bool operator==(const TextRange&) const = default;
};

struct ParagraphStyle {
  // Extra space between lines (points).
  double lineSpacing = 0;
  TextAlignment alignment = TextAlignment::Natural;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  bool operator==(const ParagraphStyle&) const = default;
};

// Something drawn inline in place of a character (normally U+FFFC): a box of
// `width` standing `ascent` above and `descent` below the baseline. The
// payload says what to draw (for example a picture name); `image` may carry
// the picture itself.
struct TextAttachment {
  double width = 0;
  double ascent = 0;
  double descent = 0;
  std::string payload;
  std::shared_ptr<Image> image;
  bool operator==(const TextAttachment&) const = default;
};

// An attachment held by pointer to one immutable value: copying attributes
// (every run of a long text with inline pictures) copies no payload.
class SharedAttachment {
 public:
  SharedAttachment() = default;
  SharedAttachment(std::nullopt_t) {}
  SharedAttachment(TextAttachment attachment)
      : value_(std::make_shared<const TextAttachment>(std::move(attachment))) {}

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const TextAttachment& operator*() const { return *value_; }
  const TextAttachment* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }
  bool operator==(const SharedAttachment& other) const {
    return value_ == other.value_ || (value_ && other.value_ && *value_ == *other.value_);
  }

 private:
  std::shared_ptr<const TextAttachment> value_;
};

// Unset fields fall back to the defaults: system font 12 pt, black, no
// stroke, no underline, a default paragraph style.
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  // Percent of the font size, as on the phone: positive strokes only,
  // negative strokes and fills.
  std::optional<double> strokeWidth;
  std::optional<Color> strokeColor;
  std::optional<bool> underline;
  std::optional<ParagraphStyle> paragraphStyle;
  SharedAttachment attachment;
  // Named values with no effect on layout (links, ids, ...).
  std::map<std::string, std::string> custom;

  bool operator==(const TextAttributes&) const = default;
  // Fields set in `other` replace ours; custom keys are merged.
  void merge(const TextAttributes& other);
  bool empty() const { return *this == TextAttributes(); }
};

inline constexpr double kDefaultAttributedFontSize = 12;
// The object replacement character that stands for an attachment.
inline constexpr std::string_view kAttachmentCharacter = "\xEF\xBF\xBC";  // U+FFFC

class AttributedString {
 public:
  struct Run {
    TextRange range;
    TextAttributes attributes;
  };

  AttributedString() = default;
  // Invalid UTF-8 is replaced by U+FFFD.
  explicit AttributedString(std::string_view text, const TextAttributes& attributes = {});
  // One U+FFFC carrying the attachment.
  static AttributedString withAttachment(const TextAttachment& attachment, const TextAttributes& attributes = {});

  const std::string& string() const { return text_; }
  // UTF-16 code units.
  size_t length() const { return length16_; }
  bool empty() const { return text_.empty(); }

  // Ranges are clipped to the string.
  void setAttributes(TextRange range, const TextAttributes& attributes);
  void addAttributes(TextRange range, const TextAttributes& attributes);
  void addAttributes(const TextAttributes& attributes) { addAttributes({0, length16_}, attributes); }
  void append(const AttributedString& other);
  void append(std::string_view text, const TextAttributes& attributes = {});
  void replaceCharacters(TextRange range, const AttributedString& with);
  // Replaces ranges given in order, in one pass over the text; a range that
  // overlaps the one before starts where that one ended.
  void replaceCharacters(const std::vector<std::pair<TextRange, AttributedString>>& edits);
  // The same with one replacement for every range, made no copy of per range.
  void replaceCharacters(const std::vector<TextRange>& ranges, const AttributedString& with);
  // The same, leaving this string as it is (no copy of it made first).
  AttributedString replacingCharacters(const std::vector<TextRange>& ranges, const AttributedString& with) const;
  AttributedString substring(TextRange range) const;

  // Attributes at a UTF-16 index and, when asked, the longest range around it
  // with the same attributes.
  TextAttributes attributesAt(size_t index, TextRange* effectiveRange = nullptr) const;
  // Maximal runs of equal attributes, in order, covering the string.
  const std::vector<Run>& runs() const { return runs_; }
  // Every attachment with its index.
  std::vector<std::pair<size_t, TextAttachment>> attachments() const;

  bool operator==(const AttributedString&) const;

  // UTF-8 byte offset of a UTF-16 index (clipped; an index inside a surrogate
  // pair goes to the start of the character) and back.
  size_t byteOffset(size_t index16) const;
  size_t index16(size_t byteOffset) const;

 private:
  void normalize();
  template <class Edits, class RangeOf, class WithOf>
  AttributedString replacingEach(const Edits& edits, RangeOf rangeOf, WithOf withOf) const;
  // Cut with a cursor that the caller walks forward over the source's text.
  AttributedString substring(TextRange range, base::text::Utf16Cursor& cursor) const;
  void appendRange(const AttributedString& from, TextRange range, base::text::Utf16Cursor& cursor);
  std::vector<Run>::const_iterator firstRunEndingAfter(size_t index) const;
  // Applies `change` to the attributes of every character in the range.
  void changeAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);

  std::string text_;
  size_t length16_ = 0;
  std::vector<Run> runs_;
};

}  // namespace parlix::ui
