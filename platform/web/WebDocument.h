#pragma once
// One HTML page, parsed and laid out with litehtml through our own document
// container (Pango for text, Cairo for drawing, the platform codecs for
// pictures). The web view holds one per page shown; the benchmark and the
// fuzz target use it alone. Not thread-safe: one thread at a time.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace parlix::ui {

class GraphicsContext;

class WebDocument {
 public:
  struct Anchor {
    Rect frame;        // page coordinates, after layout
    std::string href;  // resolved against the base URL
    std::string text;
  };
  // Gives the picture for a resolved address, or null while it is not there
  // (the page leaves the picture's box empty, sized by its attributes).
  using ImageProvider = std::function<ImagePtr(const std::string& url)>;

  // `html` is UTF-8 (the loader converts other character sets first).
  // Never fails: malformed markup gives whatever the parser recovers.
  static std::unique_ptr<WebDocument> parse(std::string_view html, std::string baseURL,
                                            ImageProvider images = nullptr);
  ~WebDocument();

  const std::string& baseURL() const;
  std::string title() const;
  // Resolved addresses of every picture the page names (img src), document order.
  std::vector<std::string> imageURLs() const;

  // Lays the page out at `width` points; returns the content height.
  double layout(double width);
  double contentWidth() const;
  double contentHeight() const;
  std::vector<Anchor> anchors() const;
  // The anchor's href under a point in page coordinates, or "".
  std::string anchorAt(Point point) const;

  // A form of the page: where it sends (resolved) and how ("get" or "post").
  struct Form {
    std::string action;
    std::string method;
  };
  // A control of a form, after layout. Text fields and text areas are typed
  // into by the web view's own inputs; a submit button sends its form.
  struct FormControl {
    enum class Kind { Text, TextArea, Hidden, Submit };
    Kind kind = Kind::Text;
    Rect frame;  // page coordinates; empty for hidden ones
    std::string name;
    std::string value;        // the initial value (a text area's text)
    std::string placeholder;  // text fields and areas
    std::string label;        // what a submit button reads
    size_t form = 0;          // index into forms()
  };
  const std::vector<Form>& forms() const;
  // Controls inside a form, in document order; controls outside any form do nothing and are left out.
  const std::vector<FormControl>& formControls() const;
  // Visible text, blocks separated by line breaks.
  std::string text() const;

  // Draws the part of the page inside `clip` (page coordinates) with the
  // page's origin at the context's origin.
  void draw(GraphicsContext& context, const Rect& clip) const;

  struct Impl;

 private:
  WebDocument();
  std::unique_ptr<Impl> impl_;
};

}  // namespace parlix::ui
