#include "platform/ui/AttributedString.h"

#include <algorithm>

#include "platform/ui/PangoSupport.h"

namespace parlix::ui {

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

AttributedString::AttributedString(std::string_view text, const TextAttributes& attributes)
    : text_(pango::sanitizeUtf8(text)), length16_(pango::utf16Length(text_)) {
  if (length16_ > 0) runs_.push_back({{0, length16_}, attributes});
}

AttributedString AttributedString::withAttachment(const TextAttachment& attachment,
                                                  const TextAttributes& attributes) {
  TextAttributes attrs = attributes;
  attrs.attachment = attachment;
  return AttributedString(kAttachmentCharacter, attrs);
}

size_t AttributedString::byteOffset(size_t index16) const {
  size_t units = 0, i = 0;
  while (i < text_.size()) {
    auto c = static_cast<unsigned char>(text_[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    size_t width = len == 4 ? 2 : 1;
    if (units + width > index16) break;
    units += width;
    i += len;
  }
  return i;
}

size_t AttributedString::index16(size_t byteOffset) const {
  byteOffset = std::min(byteOffset, text_.size());
  return pango::utf16Length(std::string_view(text_).substr(0, byteOffset));
}

namespace {

bool runsEqual(const AttributedString::Run& a, const AttributedString::Run& b) {
  return a.range == b.range && a.attributes == b.attributes;
}

// Splits so that a run boundary falls at `at`.
void splitAt(std::vector<AttributedString::Run>& runs, size_t at) {
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& r = runs[i];
    if (r.range.location < at && at < r.range.end()) {
      AttributedString::Run tail{{at, r.range.end() - at}, r.attributes};
      r.range.length = at - r.range.location;
      runs.insert(runs.begin() + static_cast<long>(i) + 1, std::move(tail));
      return;
    }
  }
}

}  // namespace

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

void AttributedString::changeAttributes(TextRange range, const std::function<void(TextAttributes&)>& change) {
  size_t start = std::min(range.location, length16_);
  size_t end = std::min(range.end(), length16_);
  if (start >= end) return;
  // Runs are split at both ends so the change stays inside the range.
  splitAt(runs_, start);
  splitAt(runs_, end);
  for (auto& r : runs_) {
    if (r.range.location >= start && r.range.end() <= end) change(r.attributes);
  }
  normalize();
}

void AttributedString::setAttributes(TextRange range, const TextAttributes& attributes) {
  changeAttributes(range, [&](TextAttributes& a) { a = attributes; });
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& attributes) {
  changeAttributes(range, [&](TextAttributes& a) { a.merge(attributes); });
}

void AttributedString::append(const AttributedString& other) {
  for (const auto& r : other.runs_) {
    runs_.push_back({{r.range.location + length16_, r.range.length}, r.attributes});
  }
  text_ += other.text_;
  length16_ += other.length16_;
  normalize();
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
  append(AttributedString(text, attributes));
}

AttributedString AttributedString::substring(TextRange range) const {
  size_t start = std::min(range.location, length16_);
  size_t end = std::min(range.end(), length16_);
  AttributedString out;
  if (start >= end) return out;
  size_t b0 = byteOffset(start), b1 = byteOffset(end);
  out.text_ = text_.substr(b0, b1 - b0);
  out.length16_ = pango::utf16Length(out.text_);
  for (const auto& r : runs_) {
    size_t s = std::max(r.range.location, start), e = std::min(r.range.end(), end);
    if (s < e) out.runs_.push_back({{s - start, e - s}, r.attributes});
  }
  // A range cut inside a surrogate pair changes the unit count; keep runs inside.
  if (!out.runs_.empty() && out.runs_.back().range.end() != out.length16_) {
    auto& last = out.runs_.back();
    last.range.length = out.length16_ > last.range.location ? out.length16_ - last.range.location : 0;
  }
  out.normalize();
  return out;
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString& with) {
  size_t start = std::min(range.location, length16_);
  size_t end = std::max(start, std::min(range.end(), length16_));
  AttributedString out = substring({0, start});
  out.append(with);
  out.append(substring({end, length16_ - end}));
  *this = std::move(out);
}

TextAttributes AttributedString::attributesAt(size_t index, TextRange* effectiveRange) const {
  for (const auto& r : runs_) {
    if (index >= r.range.location && index < r.range.end()) {
      if (effectiveRange) *effectiveRange = r.range;
      return r.attributes;
    }
  }
  if (effectiveRange) *effectiveRange = {index, 0};
  return {};
}

std::vector<std::pair<size_t, TextAttachment>> AttributedString::attachments() const {
  std::vector<std::pair<size_t, TextAttachment>> out;
  for (const auto& r : runs_) {
    if (!r.attributes.attachment) continue;
    for (size_t i = r.range.location; i < r.range.end(); ++i) out.emplace_back(i, *r.attributes.attachment);
  }
  return out;
}

bool AttributedString::operator==(const AttributedString& other) const {
  return text_ == other.text_ &&
         std::equal(runs_.begin(), runs_.end(), other.runs_.begin(), other.runs_.end(), runsEqual);
}

}  // namespace parlix::ui
