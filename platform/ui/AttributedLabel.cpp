#include "platform/ui/AttributedLabel.h"

#include <algorithm>
#include <functional>

#include "platform/base/Text.h"
#include "platform/ui/TextFrame.h"
#include "platform/ui/TextFrameCache.h"

namespace parlix::ui {
namespace attributed_label {

// Characters an address may hold (brackets stay out: they start expression tokens).
#define PLX_URL_BODY R"([A-Za-z0-9\-._~:/?#@!$&'()*+,;=%])"
#define PLX_LABEL R"([A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)"

constexpr std::string_view kUrlPattern =
    R"((?:https?|ftp)://)" PLX_URL_BODY "+"
    R"(|www\.)" PLX_LABEL R"((?:\.)" PLX_LABEL R"()+(?:[/?#])" PLX_URL_BODY "*)?"
    R"(|(?<![A-Za-z0-9\-.@]))" PLX_LABEL R"((?:\.)" PLX_LABEL R"()*\.(?:com|net|org|cn|edu|gov|info|biz|io|me|cc|tv|co|mobi|name)(?![A-Za-z0-9\-]))"
    R"((?:[/?#])" PLX_URL_BODY "*)?";
// Digits with spaces or dashes between them, an optional "+" and area code in brackets.
constexpr std::string_view kPhonePattern =
    R"((?<![0-9A-Za-z+])\+?(?:\(\d{1,4}\) ?)?\d[\d\- ]{5,18}\d(?![0-9A-Za-z]))";

#undef PLX_URL_BODY
#undef PLX_LABEL

// Trailing punctuation belongs to the sentence, not the address.
size_t trimmedUrlLength(std::string_view url) {
  size_t n = url.size();
  while (n > 0) {
    char c = url[n - 1];
    bool open = url.substr(0, n).find('(') != std::string_view::npos;
    if (std::string_view(".,;:!?'\"").find(c) != std::string_view::npos || (c == ')' && !open)) --n;
    else break;
  }
  return n;
}

bool hasScheme(std::string_view url) {
  return base::text::firstMatch("^[A-Za-z][A-Za-z0-9+.\\-]*://", url).has_value();
}

// Sets the link look on a range; a paragraph style only changes the line
// breaking, so the text keeps its alignment and leading.
void applyLook(AttributedString& s, TextRange range, const TextAttributes& look) {
  TextAttributes rest = look;
  std::optional<ParagraphStyle> style = rest.paragraphStyle;
  rest.paragraphStyle.reset();
  if (!rest.empty()) s.addAttributes(range, rest);
  if (!style) return;
  std::vector<std::pair<TextRange, ParagraphStyle>> changes;
  for (const auto& run : s.runs()) {
    size_t a = std::max(run.range.location, range.location), b = std::min(run.range.end(), range.end());
    if (a >= b) continue;
    ParagraphStyle p = run.attributes.paragraphStyle.value_or(ParagraphStyle{});
    p.lineBreakMode = style->lineBreakMode;
    changes.push_back({{a, b - a}, p});
  }
  for (const auto& [r, p] : changes) {
    TextAttributes t;
    t.paragraphStyle = p;
    s.addAttributes(r, t);
  }
}

// Rows measure a text for their height and then lay out the same text
// (the same string, attributes, width and line count) in the row's own label:
// recent frames are kept, per thread, and shared. A chat text laid out and
// drawn holds about 10 KB (its Pango layout most of it): the budget keeps some
// 800 of them, a screenful of any list several times over and a whole page of
// feeds (20 rows of a dozen texts). Rows of a longer list that the table
// measured long before they scroll into view are laid out again.
constexpr size_t kFrameBytesKept = 8 << 20;

std::shared_ptr<TextFrame> laidOut(const std::shared_ptr<const AttributedString>& text, Size size, int lines) {
  thread_local TextFrameCache frames(kFrameBytesKept);
  return frames.frame(text, size, lines);
}

}  // namespace attributed_label

AttributedLabel::AttributedLabel() { setUserInteractionEnabled(true); }

AttributedLabel::AttributedLabel(const Rect& frame) : Label(frame) { setUserInteractionEnabled(true); }

std::vector<TextLink> AttributedLabel::detectLinks(std::string_view text, unsigned types) {
  std::vector<TextLink> out;
  // Every address has a "." or a "://": most chat texts need no search.
  if ((types & kDataDetectorLink) && text.find_first_of(".:") != std::string_view::npos) {
    for (const auto& m : base::text::allMatches(attributed_label::kUrlPattern, text, base::text::kCaseInsensitive)) {
      size_t bytes = attributed_label::trimmedUrlLength(m.text);
      if (bytes == 0) continue;
      std::string url = m.text.substr(0, bytes);
      size_t length = base::text::length16(url);
      out.push_back({TextLink::Kind::URL, {m.range.location, length}, attributed_label::hasScheme(url) ? url : "http://" + url});
    }
  }
  if (types & kDataDetectorPhoneNumber) {
    std::vector<TextLink> urls = out;
    for (const auto& m : base::text::allMatches(attributed_label::kPhonePattern, text)) {
      size_t digits = std::count_if(m.text.begin(), m.text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits < 7 || digits > 15) continue;
      bool inUrl = std::any_of(urls.begin(), urls.end(), [&](const TextLink& u) {
        return m.range.location < u.range.end() && u.range.location < m.range.end();
      });
      if (inUrl) continue;
      out.push_back({TextLink::Kind::PhoneNumber, {m.range.location, m.range.length}, m.text});
    }
    std::sort(out.begin(), out.end(),
              [](const TextLink& a, const TextLink& b) { return a.range.location < b.range.location; });
  }
  return out;
}

AttributedString AttributedLabel::attributedStringFromPlainText(std::string_view text) const {
  TextAttributes a;
  a.font = font();
  a.foregroundColor = textColor();
  ParagraphStyle p;
  p.lineSpacing = leading_;
  p.alignment = textAlignment();
  p.lineBreakMode = lineBreakMode();
  a.paragraphStyle = p;
  return AttributedString(text, a);
}

void AttributedLabel::setText(std::string text) {
  setAttributedText(std::make_shared<AttributedString>(attributedStringFromPlainText(text)));
}

void AttributedLabel::setAttributedText(std::shared_ptr<const AttributedString> text) {
  links_.clear();
  activeLink_.reset();
  if (!text) {
    styled_.reset();
    Label::setText("");
    return;
  }
  styled_ = std::make_shared<AttributedString>(getExternalAttributedString(*text));
  for (TextLink& link : detectLinks(styled_->string(), dataDetectorTypes_)) addLink(std::move(link));
  store();
}

void AttributedLabel::addLinkToURL(const std::string& url, TextRange range) {
  addLink({TextLink::Kind::URL, range, url});
  store();
}

void AttributedLabel::addLinkToPhoneNumber(const std::string& phoneNumber, TextRange range) {
  addLink({TextLink::Kind::PhoneNumber, range, phoneNumber});
  store();
}

void AttributedLabel::addLink(TextLink link) {
  if (!styled_ || link.range.length == 0 || link.range.location >= styled_->length()) return;
  link.range.length = std::min(link.range.length, styled_->length() - link.range.location);
  // The shown text may be this very string: change a copy, never it.
  if (styled_.use_count() > 1) styled_ = std::make_shared<AttributedString>(*styled_);
  attributed_label::applyLook(*styled_, link.range, linkAttributes_);
  links_.push_back(std::move(link));
}

void AttributedLabel::store() {
  if (!styled_) return;
  // Without an active link the styled text is shown as it is, shared.
  if (!activeLink_) {
    Label::setAttributedText(styled_);
    return;
  }
  auto shown = std::make_shared<AttributedString>(*styled_);
  attributed_label::applyLook(*shown, activeLink_->range, activeLinkAttributes_);
  Label::setAttributedText(std::move(shown));
}

void AttributedLabel::setActiveLink(std::optional<TextLink> link) {
  if (link == activeLink_) return;
  activeLink_ = std::move(link);
  store();
}

std::shared_ptr<TextFrame> AttributedLabel::frameIn(FrameSlot& slot, const FrameSlot& other,
                                                    const std::shared_ptr<const AttributedString>& text,
                                                    Size size) const {
  if (slot.frame && slot.text == text && slot.size == size && slot.lines == numberOfLines()) return slot.frame;
  slot.text = text;
  slot.size = size;
  slot.lines = numberOfLines();
  const bool sameFrame = other.frame && other.text == text && other.lines == slot.lines &&
                         other.size.width == size.width && other.frame->showsWholeText() &&
                         other.frame->size().height <= size.height + 1e-6;
  slot.frame = sameFrame ? other.frame : attributed_label::laidOut(text, size, slot.lines);
  return slot.frame;
}

std::shared_ptr<TextFrame> AttributedLabel::textFrameForBounds(const Rect& b, Point* origin) const {
  auto text = attributedText();
  if (!text || text->empty()) return nullptr;
  auto frame = frameIn(boundsFrame_, fitFrame_, text, {b.width(), std::max(b.height(), 1.0)});
  // Centred vertically, as the label draws it.
  if (origin) *origin = {b.x(), b.y() + std::max(0.0, (b.height() - frame->size().height) / 2)};
  return frame;
}

Size AttributedLabel::sizeThatFits(Size size) const {
  auto text = attributedText();
  if (!text || text->empty()) return Label::sizeThatFits(size);
  double width = size.width > 0 ? std::min(size.width, kTextUnconstrained) : kTextUnconstrained;
  double height = size.height > 0 ? std::min(size.height, kTextUnconstrained) : kTextUnconstrained;
  return frameIn(fitFrame_, boundsFrame_, text, {width, height})->roundedSize();
}

std::optional<size_t> AttributedLabel::characterIndexAtPoint(Point point) const {
  Point origin;
  auto frame = textFrameForBounds(bounds(), &origin);
  if (!frame) return std::nullopt;
  Point p{point.x - origin.x, point.y - origin.y};
  if (p.x < 0 || p.y < 0 || p.x > frame->size().width || p.y > frame->size().height) return std::nullopt;
  const auto& lines = frame->lines();
  for (size_t li = 0; li < lines.size(); ++li) {
    const TextLine& line = lines[li];
    if (p.y > line.origin.y + line.descent + line.leading && li + 1 < lines.size()) continue;
    double x = p.x - line.origin.x;
    for (const TextRun& run : line.runs) {
      if (x < run.x || x >= run.x + run.width) continue;
      for (size_t i = run.range.location; i < run.range.end(); ++i) {
        double x0 = frame->offsetForCharacterIndex(li, i);
        double x1 = i + 1 < run.range.end() ? frame->offsetForCharacterIndex(li, i + 1) : run.x + run.width;
        if (x >= std::min(x0, x1) && x < std::max(x0, x1)) return i;
      }
      return run.range.location;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<TextLink> AttributedLabel::linkAtPoint(Point point) const {
  std::optional<size_t> index = characterIndexAtPoint(point);
  if (!index) return std::nullopt;
  for (const TextLink& link : links_) {
    if (*index >= link.range.location && *index < link.range.end()) return link;
  }
  return std::nullopt;
}

void AttributedLabel::touchesBegan(const TouchSet& touches, const Event* event) {
  std::optional<TextLink> link;
  if (!touches.empty()) link = linkAtPoint(touches.front()->locationInView(this));
  if (!link) return Label::touchesBegan(touches, event);
  setActiveLink(std::move(link));
}

void AttributedLabel::touchesMoved(const TouchSet& touches, const Event* event) {
  if (!activeLink_) return Label::touchesMoved(touches, event);
  if (!touches.empty() && linkAtPoint(touches.front()->locationInView(this)) != activeLink_) setActiveLink(std::nullopt);
}

void AttributedLabel::touchesEnded(const TouchSet& touches, const Event* event) {
  if (!activeLink_) return Label::touchesEnded(touches, event);
  TextLink link = *activeLink_;
  setActiveLink(std::nullopt);
  // The label stays alive while its delegate runs.
  auto keep = weak_from_this().lock();
  if (!delegate_) return;
  if (link.kind == TextLink::Kind::URL) delegate_->attributedLabelDidSelectLinkWithURL(*this, link.value);
  else delegate_->attributedLabelDidSelectLinkWithPhoneNumber(*this, link.value);
}

void AttributedLabel::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (!activeLink_) return Label::touchesCancelled(touches, event);
  setActiveLink(std::nullopt);
}

}  // namespace parlix::ui
