#pragma once
// A laid-out attributed string: lines, runs and their geometry, hit testing,
// and drawing.
//
// Coordinates are in points from the frame's top-left corner, y down. A line
// origin is the left end of its baseline. The paragraph style of the first
// character sets alignment, line spacing and line breaking for the frame.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {

class GraphicsContext;

struct TextRun {
  // Range in the laid-out attributed string. The truncation token's range is
  // the text it stands for.
  TextRange range;
  // From the line origin.
  double x = 0;
  double width = 0;
  TextAttributes attributes;
  bool isTruncationToken = false;
};

struct TextLine {
  Point origin;  // baseline start
  TextRange range;
  double width = 0;
  double ascent = 0;
  double descent = 0;
  double leading = 0;  // line spacing after this line (0 on the last)
  std::vector<TextRun> runs;
  bool truncated = false;
};

class TextFrame {
 public:
  // Lines that fit in `constrained` (at least one) and at most maxLines
  // (0 = no limit). A width of kTextUnconstrained or more does not wrap.
  static std::shared_ptr<TextFrame> make(const AttributedString& text, Size constrained, int maxLines = 0);
  // Shares the text instead of copying it.
  static std::shared_ptr<TextFrame> make(std::shared_ptr<const AttributedString> text, Size constrained,
                                         int maxLines = 0);
  ~TextFrame();
  TextFrame(const TextFrame&) = delete;
  TextFrame& operator=(const TextFrame&) = delete;

  const AttributedString& attributedString() const { return *text_; }
  // Built on first use: measuring needs only the size.
  const std::vector<TextLine>& lines() const;
  // Exact extent of the shown lines: widest line, bottom of the last line.
  Size size() const { return size_; }
  // Rounded up to whole points.
  Size roundedSize() const;
  // The part of the string on the shown lines (truncated text included).
  TextRange visibleRange() const;
  bool isTruncated() const;
  // Every line of the text is shown, none cut: the same frame comes out of
  // any height at least size().height tall.
  bool showsWholeText() const;
  // The text of a line as shown, "…" included.
  std::string displayedText(size_t lineIndex) const;
  // What the frame holds in memory, its text and its Pango layout included,
  // its lines counted as if built (drawing builds them): for caches that
  // keep frames by bytes.
  size_t approximateBytes() const;

  // The caret index (before which character) nearest to a point.
  size_t characterIndexForPosition(Point point) const;
  // Distance from the line origin to the caret before index16 (clamped to the line).
  double offsetForCharacterIndex(size_t lineIndex, size_t index16) const;
  // Frames (frame coordinates) of each attachment shown, with its run.
  std::vector<std::pair<Rect, const TextRun*>> attachmentRects() const;

  // Draws with the frame's top-left at `origin`; attachments go to the
  // drawer (nothing is drawn for them without one, except their images).
  using AttachmentDrawer = std::function<void(GraphicsContext&, const TextAttachment&, const Rect&)>;
  void draw(GraphicsContext& context, Point origin, const AttachmentDrawer& drawer = nullptr) const;

  struct Impl;

 private:
  TextFrame() = default;
  void buildLines() const;
  std::shared_ptr<const AttributedString> text_;
  mutable bool linesBuilt_ = false;  // under the Pango lock
  mutable std::vector<TextLine> lines_;
  Size size_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parlix::ui
