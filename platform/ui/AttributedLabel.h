#pragma once
// A label of attributed text with links: detected addresses and phone
// numbers (and links added by hand) are drawn with the link attributes, the
// one under the finger with the active-link attributes, and a tap on one is
// told to the delegate instead of travelling up the responder chain.
//
// Every text set passes through getExternalAttributedString() before it is
// stored; a plain text is first made attributed with the label's font,
// colour, alignment and leading. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Label.h"

namespace parlix::ui {

class AttributedLabel;
class TextFrame;

class AttributedLabelDelegate {
 public:
  virtual ~AttributedLabelDelegate() = default;
  virtual void attributedLabelDidSelectLinkWithURL(AttributedLabel& label, const std::string& url) {}
  virtual void attributedLabelDidSelectLinkWithPhoneNumber(AttributedLabel& label, const std::string& phoneNumber) {}
};

// What a link stands for.
struct TextLink {
  enum class Kind { URL, PhoneNumber };
  Kind kind = Kind::URL;
  TextRange range;
  // The address (with "http://" put in front of one written without a
  // scheme) or the phone number as written.
  std::string value;
  bool operator==(const TextLink&) const = default;
};

enum DataDetectorType : unsigned {
  kDataDetectorNone = 0,
  kDataDetectorLink = 1u << 0,
  kDataDetectorPhoneNumber = 1u << 1,
};

class AttributedLabel : public Label {
 public:
  AttributedLabel();
  explicit AttributedLabel(const Rect& frame);
  std::string className() const override { return "AttributedLabel"; }

  // Addresses and phone numbers in a text, in order, not overlapping.
  static std::vector<TextLink> detectLinks(std::string_view text, unsigned types);

  unsigned dataDetectorTypes() const { return dataDetectorTypes_; }
  // Takes effect with the next text.
  void setDataDetectorTypes(unsigned types) { dataDetectorTypes_ = types; }
  const TextAttributes& linkAttributes() const { return linkAttributes_; }
  void setLinkAttributes(TextAttributes a) { linkAttributes_ = std::move(a); }
  const TextAttributes& activeLinkAttributes() const { return activeLinkAttributes_; }
  void setActiveLinkAttributes(TextAttributes a) { activeLinkAttributes_ = std::move(a); }
  // Not retained.
  AttributedLabelDelegate* delegate() const { return delegate_; }
  void setDelegate(AttributedLabelDelegate* d) { delegate_ = d; }
  // Extra space between lines of plain texts set from now on.
  double leading() const { return leading_; }
  void setLeading(double leading) { leading_ = leading; }

  void setText(std::string text) override;
  void setAttributedText(std::shared_ptr<const AttributedString> text) override;
  // What a set text becomes before it is stored; unchanged here.
  virtual AttributedString getExternalAttributedString(const AttributedString& text) { return text; }
  // A plain text as this label would style it.
  AttributedString attributedStringFromPlainText(std::string_view text) const;

  const std::vector<TextLink>& links() const { return links_; }
  void addLinkToURL(const std::string& url, TextRange range);
  void addLinkToPhoneNumber(const std::string& phoneNumber, TextRange range);
  // The link being pressed, if any.
  const std::optional<TextLink>& activeLink() const { return activeLink_; }
  // The link under a point (bounds coordinates), if any.
  std::optional<TextLink> linkAtPoint(Point point) const;
  // The character under a point (bounds coordinates), if any.
  std::optional<size_t> characterIndexAtPoint(Point point) const;

  // The stored text laid out in the bounds as drawn (null without text),
  // with the top-left of its lines in bounds coordinates.
  std::shared_ptr<TextFrame> textFrameForBounds(const Rect& bounds, Point* origin = nullptr) const;
  // The height of whole lines that fit (rounded up), within the width.
  Size sizeThatFits(Size size) const override;

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 private:
  void addLink(TextLink link);
  void setActiveLink(std::optional<TextLink> link);
  void store();

  // A laid-out frame kept while the shown text (the same snapshot), the size
  // it was laid out in and the line count stay: drawing, hit tests and
  // fitting the same text again do not lay it out again.
  struct FrameSlot {
    std::shared_ptr<const AttributedString> text;
    Size size;
    int lines = -1;
    std::shared_ptr<TextFrame> frame;
  };
  // `other` is the label's other slot: a frame there that shows the whole
  // text within `size` is the very frame `slot` would get.
  std::shared_ptr<TextFrame> frameIn(FrameSlot& slot, const FrameSlot& other,
                                     const std::shared_ptr<const AttributedString>& text, Size size) const;

  unsigned dataDetectorTypes_ = kDataDetectorNone;
  TextAttributes linkAttributes_;
  TextAttributes activeLinkAttributes_;
  AttributedLabelDelegate* delegate_ = nullptr;
  double leading_ = 0;
  // The text with the link look; what is shown is this with the active
  // link's look on top.
  std::shared_ptr<AttributedString> styled_;
  std::vector<TextLink> links_;
  std::optional<TextLink> activeLink_;
  mutable FrameSlot boundsFrame_;
  mutable FrameSlot fitFrame_;
};

using AttributedLabelPtr = std::shared_ptr<AttributedLabel>;

}  // namespace parlix::ui
