/*
 * Holds UTF-8 text together with runs of attributes whose ranges count UTF-16 units. The runs are
 * sorted, cover the text without gaps, are never empty, and neighbours with equal attributes are
 * joined; lookups, appending and comparison rely on this. Attribute changes split runs at the
 * range's ends, alter those inside and join them again. Substrings and replacements are built by
 * copying pieces into a new string, with a cursor translating units to bytes along the way.
 */
#include "platform/ui/AttributedString.h"

#include <algorithm>

#include "platform/base/Text.h"

#include "platform/ui/PangoSupport.h"

namespace parlix::ui {

// Only what is set in the other side is taken over, so merging can't clear an attribute. A
// paragraph style is replaced as a whole, not field by field, while custom entries are overwritten
// key by key.
void TextAttributes::merge(const TextAttributes& other) {
  if (other.font) font = other.font;
  if (other.foregroundColor) foregroundColor = other.foregroundColor;
  if (other.strokeWidth) strokeWidth = other.strokeWidth;
  if (other.strokeColor) strokeColor = other.strokeColor;
  if (other.underline) underline = other.underline;
  if (other.paragraphStyle) paragraphStyle = other.paragraphStyle;
  if (other.attachment) attachment = other.attachment;
  for (const auto& [key, value] : other.custom) custom[key] = value;
}

// The length is counted on the sanitized text, so it matches what is stored. Empty text gets no
// run, and the attributes passed with it are not kept.
AttributedString::AttributedString(std::string_view text, const TextAttributes& attributes)
    : text_(pango::sanitizeUtf8(text)), length16_(pango::utf16Length(text_)) {
  if (length16_ > 0) runs_.push_back({{0, length16_}, attributes});
}

// The object is carried by a single placeholder character. An attachment already present in the
// given attributes is replaced.
AttributedString AttributedString::withAttachment(const TextAttachment& attachment,
                                                  const TextAttributes& attributes) {
  TextAttributes attrs = attributes;
  attrs.attachment = attachment;
  return AttributedString(kAttachmentCharacter, attrs);
}

// An index inside a surrogate pair gives the byte where the pair's character starts, so the result
// never cuts a character.
size_t AttributedString::byteOffset(size_t index16) const {
  return base::text::Utf16Cursor(text_).byteAtOrBefore(index16);
}

// Offsets past the end count as the end. The units before the offset are counted anew on each
// call, so the cost grows with the offset.
size_t AttributedString::index16(size_t byteOffset) const {
  byteOffset = std::min(byteOffset, text_.size());
  return pango::utf16Length(std::string_view(text_).substr(0, byteOffset));
}

namespace attributed_string {

bool runsEqual(const AttributedString::Run& a, const AttributedString::Run& b) {
  return a.range == b.range && a.attributes == b.attributes;
}

// Splits so that a run boundary falls at `at`.
void splitAt(std::vector<AttributedString::Run>& runs, size_t at) {
  // Splitting the run {0, 10} at 4 gives {0, 4} and {4, 6}. The strict comparisons skip a boundary
  // that already exists, so no empty run is made.
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& r = runs[i];
    if (r.range.location < at && at < r.range.end()) {
      // The tail is built before the run is shortened, since it needs the old end. Inserting
      // invalidates `r`, and as one run at most can contain the position, the loop stops there.
      AttributedString::Run tail{{at, r.range.end() - at}, r.attributes};
      r.range.length = at - r.range.location;
      runs.insert(runs.begin() + static_cast<long>(i) + 1, std::move(tail));
      return;
    }
  }
}

}  // namespace attributed_string

// Joining only adds up lengths, which is correct because runs are in order and without gaps.
void AttributedString::normalize() {
  std::vector<Run> out;
  for (auto& r : runs_) {
    if (r.range.length == 0) continue;
    if (!out.empty() && out.back().attributes == r.attributes) {
      out.back().range.length += r.range.length;
    } else {
      out.push_back(std::move(r));
    }
  }
  runs_ = std::move(out);
}

// Changing {4, 12} in a single run of 20 leaves runs for 0-4, 4-16 and 16-20. The range is cut to
// the text, and an empty one changes nothing.
void AttributedString::changeAttributes(TextRange range, const std::function<void(TextAttributes&)>& change) {
  size_t start = std::min(range.location, length16_);
  size_t end = std::min(range.end(), length16_);
  if (start >= end) return;
  // Runs are split at both ends so the change stays inside the range.
  attributed_string::splitAt(runs_, start);
  attributed_string::splitAt(runs_, end);
  for (auto& r : runs_) {
    if (r.range.location >= start && r.range.end() <= end) change(r.attributes);
  }
  // The change may have made a run equal to its neighbour, and append() counts on such runs being
  // joined.
  normalize();
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes) {
  changeAttributes(range, [&](TextAttributes& a) { a = attributes; });
}

// Attributes not set in the argument stay as they are, whereas setAttributes() drops whatever was
// there before.
void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
  changeAttributes(range, [&](TextAttributes& a) { a.merge(attributes); });
}

void AttributedString::append(const AttributedString& other) {
  // Both sides hold merged runs already: only the seam can join two.
  auto r = other.runs_.begin();
  if (r != other.runs_.end() && !runs_.empty() && runs_.back().attributes == r->attributes) {
    runs_.back().range.length += r->range.length;
    ++r;
  }
  // Appended runs are shifted by the old length, so length16_ may only grow after this loop.
  for (; r != other.runs_.end(); ++r) runs_.push_back({{r->range.location + length16_, r->range.length}, r->attributes});
  text_ += other.text_;
  length16_ += other.length16_;
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
  append(AttributedString(text, attributes));
}

AttributedString AttributedString::substring(TextRange range) const {
  base::text::Utf16Cursor cursor(text_);
  return substring(range, cursor);
}

// The cursor has to run over this string's text. Passing the same one for several cuts lets it
// keep its position between them.
AttributedString AttributedString::substring(TextRange range, base::text::Utf16Cursor& cursor) const {
  AttributedString out;
  out.appendRange(*this, range, cursor);
  return out;
}

void AttributedString::appendRange(const AttributedString& from, TextRange range, base::text::Utf16Cursor& cursor) {
  size_t start = std::min(range.location, from.length16_);
  size_t end = std::min(range.end(), from.length16_);
  if (start >= end) return;
  // A cut inside a surrogate pair moves to the start of the pair; the runs
  // move with it so each character keeps its own attributes.
  size_t b0 = cursor.byteAtOrBefore(start), u0 = cursor.unit();
  size_t b1 = cursor.byteAtOrBefore(end), u1 = cursor.unit();
  // Both ends can land on the same pair: in "a😀b" the range {1, 1} ends inside the emoji, moves
  // back to 1 and copies nothing.
  if (u1 <= u0) return;
  text_.append(from.text_, b0, b1 - b0);
  for (auto r = from.firstRunEndingAfter(u0); r != from.runs_.end() && r->range.location < u1; ++r) {
    size_t s = std::max(r->range.location, u0), e = std::min(r->range.end(), u1);
    if (s >= e) continue;
    if (!runs_.empty() && runs_.back().attributes == r->attributes) {
      runs_.back().range.length += e - s;
    } else {
      // Unit u0 of the source lands at this string's old end, so length16_ is updated only after
      // the loop.
      runs_.push_back({{length16_ + (s - u0), e - s}, r->attributes});
    }
  }
  length16_ += u1 - u0;
}

// A binary search, valid because run ends increase. With runs {0, 4} and {4, 6}, index 4 gives the
// second; an index at or past the end of the text gives end().
std::vector<AttributedString::Run>::const_iterator AttributedString::firstRunEndingAfter(size_t index) const {
  return std::upper_bound(runs_.begin(), runs_.end(), index,
                          [](size_t at, const Run& r) { return at < r.range.end(); });
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& with) {
  replaceCharacters({{range, with}});
}

// Builds the result in one pass, copying the text between edits and putting in each replacement.
// All ranges refer to the text before any edit and are expected in ascending order.
template <class Edits, class RangeOf, class WithOf>
AttributedString AttributedString::replacingEach(const Edits& edits, RangeOf rangeOf, WithOf withOf) const {
  base::text::Utf16Cursor cursor(text_);
  AttributedString out;
  out.text_.reserve(text_.size());
  out.runs_.reserve(runs_.size() + 2 * edits.size());
  size_t done = 0;
  for (const auto& edit : edits) {
    const TextRange range = rangeOf(edit);
    // An edit that overlaps the one before starts where that one ended. With {2, 4} then {4, 4} in
    // 10 units, the second covers only 6-8, so nothing is copied twice.
    size_t start = std::clamp(range.location, done, length16_);
    size_t end = std::max(start, std::min(range.end(), length16_));
    out.appendRange(*this, {done, start - done}, cursor);
    out.append(withOf(edit));
    done = end;
  }
  out.appendRange(*this, {done, length16_ - done}, cursor);
  return out;
}

void AttributedString::replaceCharacters(const std::vector<std::pair<TextRange, AttributedString>>& edits) {
  *this = replacingEach(
      edits, [](const auto& edit) { return edit.first; },
      [](const auto& edit) -> const AttributedString& { return edit.second; });
}

void AttributedString::replaceCharacters(const std::vector<TextRange>& ranges, const AttributedString& with) {
  *this = replacingCharacters(ranges, with);
}

AttributedString AttributedString::replacingCharacters(const std::vector<TextRange>& ranges,
                                                       const AttributedString& with) const {
  return replacingEach(
      ranges, [](const TextRange& range) { return range; },
      [&with](const TextRange&) -> const AttributedString& { return with; });
}

// An index past the text gives empty attributes and an effective range of length 0 at that index.
TextAttributes AttributedString::attributesAt(size_t index, TextRange* effectiveRange) const {
  auto r = firstRunEndingAfter(index);
  if (r != runs_.end() && index >= r->range.location) {
    if (effectiveRange) *effectiveRange = r->range;
    return r->attributes;
  }
  if (effectiveRange) *effectiveRange = {index, 0};
  return {};
}

std::vector<std::pair<size_t, TextAttachment>> AttributedString::attachments() const {
  std::vector<std::pair<size_t, TextAttachment>> out;
  for (const auto& r : runs_) {
    if (!r.attributes.attachment) continue;
    // Equal objects side by side are joined into one run, so each character in the run is reported
    // as its own attachment.
    for (size_t i = r.range.location; i < r.range.end(); ++i) out.emplace_back(i, *r.attributes.attachment);
  }
  return out;
}

// Equal styling yields equal run lists because neighbours are kept joined, so comparing run by run
// is enough.
bool AttributedString::operator==(const AttributedString& other) const {
  return text_ == other.text_ &&
         std::equal(runs_.begin(), runs_.end(), other.runs_.begin(), other.runs_.end(), attributed_string::runsEqual);
}

}  // namespace parlix::ui
