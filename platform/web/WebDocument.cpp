#include "platform/web/WebDocument.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include <cairo.h>

#include "platform/base/Text.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PangoSupport.h"
#include "platform/web/PageMarkup.h"
#include "platform/web/WebDocumentContainer.h"

#include <litehtml/el_space.h>
#include <litehtml/el_text.h>

namespace parlix::ui {
namespace web_document {

// How deep the laid-out tree may be: the layout and drawing recurse once a level.
constexpr int kMaxTreeDepth = 256;
constexpr double kMaxLayoutWidth = 8192;

// litehtml keeps an element's children to itself; this reaches them so that a
// deep subtree can be taken apart without recursion.
struct ChildrenOf : litehtml::element {
  static litehtml::elements_vector& of(litehtml::element& el) { return el.*(&ChildrenOf::m_children); }
};

// Boxes whose width comes from their content (tables, floats, inline
// blocks, positioned boxes) lay their content out more than once, so each
// nesting of them multiplies the work: past a few the content is left out.
constexpr int kMaxShrinkToFitNesting = 8;

bool isShrinkToFit(const litehtml::element& el) {
  switch (el.get_display()) {
    case litehtml::display_table:
    case litehtml::display_inline_table:
    case litehtml::display_inline_block:
    case litehtml::display_table_cell:
      return true;
    default:
      break;
  }
  if (el.get_float() != litehtml::float_none) return true;
  auto position = el.get_element_position();
  return position == litehtml::element_position_absolute || position == litehtml::element_position_fixed;
}

// Drops every level below kMaxTreeDepth and the content of boxes nested too
// deeply for the layout, freeing it level by level.
void pruneDeepTree(const litehtml::element::ptr& root) {
  if (!root) return;
  struct Item {
    litehtml::element::ptr el;
    int depth;
    int shrinkToFit;
  };
  std::vector<Item> stack{{root, 0, 0}};
  litehtml::elements_vector doomed;
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    auto& children = ChildrenOf::of(*item.el);
    const int shrink = item.shrinkToFit + (isShrinkToFit(*item.el) ? 1 : 0);
    if (item.depth + 1 >= kMaxTreeDepth || shrink > kMaxShrinkToFitNesting) {
      for (auto& child : children) doomed.push_back(std::move(child));
      children.clear();
      continue;
    }
    for (auto& child : children) stack.push_back({child, item.depth + 1, shrink});
  }
  while (!doomed.empty()) {
    litehtml::element::ptr el = std::move(doomed.back());
    doomed.pop_back();
    auto& children = ChildrenOf::of(*el);
    for (auto& child : children) doomed.push_back(std::move(child));
    children.clear();
  }
}

// The parser makes each Chinese character a word of its own, and the
// punctuation between them too, so a line could start with "。" or end with
// "「". A closing mark joins the word before it and an opening one the word
// after it, within one run of text, and the pair moves to the next line
// together.
bool isWord(const litehtml::element::ptr& el) {
  return el && dynamic_cast<litehtml::el_text*>(el.get()) && !dynamic_cast<litehtml::el_space*>(el.get());
}

std::string textOf(const litehtml::element::ptr& el) {
  litehtml::tstring text;
  el->get_text(text);
  return text;
}

void keepPunctuationWithItsWord(const litehtml::element::ptr& root) {
  if (!root) return;
  std::vector<litehtml::element::ptr> stack{root};
  while (!stack.empty()) {
    litehtml::element::ptr el = std::move(stack.back());
    stack.pop_back();
    auto& children = ChildrenOf::of(*el);
    // One pass: a run of words that must stay together becomes one word.
    litehtml::elements_vector kept;
    kept.reserve(children.size());
    std::string run;
    bool runJoined = false;
    bool runEndsOpen = false;  // the run's last word ends with an opening mark
    auto endRun = [&] {
      if (runJoined) {
        auto joined = std::make_shared<litehtml::el_text>(run.c_str(), el->get_document());
        joined->parent(el);
        joined->parse_styles(false);
        kept.back() = joined;
      }
      run.clear();
      runJoined = false;
      runEndsOpen = false;
    };
    for (auto& child : children) {
      if (!isWord(child)) {
        endRun();
        kept.push_back(std::move(child));
        continue;
      }
      std::string text = textOf(child);
      const bool joins =
          !kept.empty() && isWord(kept.back()) && (runEndsOpen || base::text::beginsWithNonStarter(text));
      const bool endsOpen = base::text::endsWithNonEnder(text);
      if (!joins) {
        endRun();
        run = std::move(text);
        kept.push_back(std::move(child));
      } else {
        run += text;
        runJoined = true;
      }
      runEndsOpen = endsOpen;
    }
    endRun();
    children = std::move(kept);
    for (auto& child : children) stack.push_back(child);
  }
}

// Visits elements in document order; `enter` returns false to skip the children.
template <typename Enter, typename Leave>
void walk(const litehtml::element::ptr& root, Enter&& enter, Leave&& leave) {
  if (!root) return;
  struct Frame {
    litehtml::element::ptr el;
    size_t next;
  };
  std::vector<Frame> stack;
  if (!enter(root)) return;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.el->get_children_count()) {
      leave(top.el);
      stack.pop_back();
      continue;
    }
    litehtml::element::ptr child = top.el->get_child(int(top.next++));
    if (child && enter(child)) stack.push_back({child, 0});
  }
}

bool isTag(const litehtml::element::ptr& el, std::string_view name) {
  const char* tag = el->get_tagName();
  return tag && name == tag;
}

bool isBlock(const litehtml::element::ptr& el) {
  switch (el->get_display()) {
    case litehtml::display_block:
    case litehtml::display_list_item:
    case litehtml::display_table:
    case litehtml::display_table_caption:
    case litehtml::display_table_row:
      return true;
    default:
      return false;
  }
}

// Runs of white space become one space; no space at the ends.
std::string collapseSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace web_document

struct WebDocument::Impl {
  std::unique_ptr<WebDocumentContainer> container;
  litehtml::document::ptr document;
  double width = 0;
  double height = 0;
  bool laidOut = false;
  struct LaidOutAnchor {
    Anchor anchor;
    std::vector<Rect> boxes;
  };
  std::vector<LaidOutAnchor> anchors;
  std::vector<Form> forms;
  std::vector<FormControl> controls;

  void collectAnchors();
  void collectForms();
};

WebDocument::WebDocument() : impl_(std::make_unique<Impl>()) {}

WebDocument::~WebDocument() {
  if (!impl_) return;
  // The document goes before the container it draws through.
  impl_->document.reset();
  impl_->container.reset();
}

std::unique_ptr<WebDocument> WebDocument::parse(std::string_view html, std::string baseURL, ImageProvider images) {
  std::unique_ptr<WebDocument> doc(new WebDocument());
  Impl& impl = *doc->impl_;
  impl.container = std::make_unique<WebDocumentContainer>(std::move(baseURL), std::move(images));
  std::string markup = page_markup::bounded(html);
  // The parser takes C text: a NUL would end it early, so it reads as the
  // replacement character, as the HTML parser would have it.
  if (markup.find('\0') != std::string::npos) {
    std::string clean;
    clean.reserve(markup.size());
    for (char c : markup) {
      if (c == '\0') clean.append("\xEF\xBF\xBD");
      else clean.push_back(c);
    }
    markup = std::move(clean);
  }
  impl.document = litehtml::document::createFromUTF8(markup.c_str(), impl.container.get(),
                                                      &WebDocumentContainer::sharedContext());
  if (impl.document) {
    web_document::pruneDeepTree(impl.document->root());
    web_document::keepPunctuationWithItsWord(impl.document->root());
  }
  return doc;
}

const std::string& WebDocument::baseURL() const { return impl_->container->baseURL(); }

std::string WebDocument::title() const { return web_document::collapseSpaces(impl_->container->caption()); }

std::vector<std::string> WebDocument::imageURLs() const {
  std::vector<std::string> urls;
  if (!impl_->document) return urls;
  web_document::walk(
      impl_->document->root(),
      [&](const litehtml::element::ptr& el) {
        if (web_document::isTag(el, "img")) {
          const char* src = el->get_attr("src");
          if (src && *src) urls.push_back(impl_->container->resolveURL(src));
        }
        return true;
      },
      [](const litehtml::element::ptr&) {});
  return urls;
}

double WebDocument::layout(double width) {
  Impl& impl = *impl_;
  if (!std::isfinite(width) || width < 1) width = 1;
  width = std::min(width, web_document::kMaxLayoutWidth);
  impl.width = width;
  impl.height = 0;
  impl.laidOut = true;
  if (impl.document) {
    impl.container->setViewportWidth(int(width));
    impl.document->media_changed();
    impl.document->render(int(width));
    impl.height = std::max(0, impl.document->height());
  }
  impl.collectAnchors();
  impl.collectForms();
  return impl.height;
}

double WebDocument::contentWidth() const { return impl_->width; }
double WebDocument::contentHeight() const { return impl_->height; }

void WebDocument::Impl::collectAnchors() {
  anchors.clear();
  if (!document) return;
  // The anchor being read and the anchors around it (links may nest in bad markup).
  std::vector<size_t> current;
  web_document::walk(
      document->root(),
      [&](const litehtml::element::ptr& el) {
        if (!el->is_visible()) return false;
        if (web_document::isTag(el, "a")) {
          const char* href = el->get_attr("href");
          if (href) {
            LaidOutAnchor a;
            a.anchor.href = container->resolveURL(href);
            litehtml::tstring text;
            el->get_text(text);
            a.anchor.text = web_document::collapseSpaces(text);
            anchors.push_back(std::move(a));
            current.push_back(anchors.size() - 1);
            return true;
          }
        }
        if (!current.empty() && el->get_children_count() == 0) {
          litehtml::position p = el->get_placement();
          if (p.width > 0 && p.height > 0) {
            anchors[current.back()].boxes.push_back(Rect(p.x, p.y, p.width, p.height));
          }
        }
        return true;
      },
      [&](const litehtml::element::ptr& el) {
        if (!current.empty() && web_document::isTag(el, "a") && el->get_attr("href")) current.pop_back();
      });
  // Anchors with nothing on the page cannot be tapped.
  std::erase_if(anchors, [](const LaidOutAnchor& a) { return a.boxes.empty(); });
  for (auto& a : anchors) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Rect& r : a.boxes) {
      x0 = std::min(x0, r.origin.x);
      y0 = std::min(y0, r.origin.y);
      x1 = std::max(x1, r.origin.x + r.size.width);
      y1 = std::max(y1, r.origin.y + r.size.height);
    }
    a.anchor.frame = Rect(x0, y0, x1 - x0, y1 - y0);
  }
}

void WebDocument::Impl::collectForms() {
  forms.clear();
  controls.clear();
  if (!document) return;
  auto attr = [](const litehtml::element::ptr& el, const char* name) {
    const char* v = el->get_attr(name);
    return std::string(v ? v : "");
  };
  // The form being read; forms do not nest, an inner one is ignored as browsers do.
  std::optional<size_t> current;
  web_document::walk(
      document->root(),
      [&](const litehtml::element::ptr& el) {
        if (el->get_display() == litehtml::display_none && !web_document::isTag(el, "input")) return false;
        if (web_document::isTag(el, "form")) {
          if (!current) {
            const std::string method = page_markup::lowerAscii(attr(el, "method"));
            forms.push_back({container->resolveURL(attr(el, "action").c_str()), method == "post" ? "post" : "get"});
            current = forms.size() - 1;
          }
          return true;
        }
        if (!current) return true;
        FormControl c;
        c.form = *current;
        c.name = attr(el, "name");
        const litehtml::position p = el->get_placement();
        c.frame = Rect(p.x, p.y, p.width, p.height);
        if (web_document::isTag(el, "textarea")) {
          c.kind = FormControl::Kind::TextArea;
          litehtml::tstring text;
          el->get_text(text);
          c.value = text;
          c.placeholder = attr(el, "placeholder");
        } else if (web_document::isTag(el, "input")) {
          const std::string type = page_markup::lowerAscii(attr(el, "type"));
          if (type == "hidden") {
            c.kind = FormControl::Kind::Hidden;
            c.frame = Rect();
          } else if (type == "submit") {
            c.kind = FormControl::Kind::Submit;
            c.label = attr(el, "value");
          } else if (type.empty() || type == "text") {
            c.kind = FormControl::Kind::Text;
            c.placeholder = attr(el, "placeholder");
          } else {
            return true;  // kinds this view cannot show
          }
          c.value = attr(el, "value");
        } else if (web_document::isTag(el, "button")) {
          const std::string type = page_markup::lowerAscii(attr(el, "type"));
          if (!type.empty() && type != "submit") return true;
          c.kind = FormControl::Kind::Submit;
          c.value = attr(el, "value");
          litehtml::tstring text;
          el->get_text(text);
          c.label = web_document::collapseSpaces(text);
        } else {
          return true;
        }
        controls.push_back(std::move(c));
        return true;
      },
      [&](const litehtml::element::ptr& el) {
        if (web_document::isTag(el, "form") && current && forms.size() - 1 == *current) {
          // Only the outermost form ends here: nested ones were never opened.
          bool outer = true;
          for (auto up = el->parent(); up; up = up->parent())
            if (web_document::isTag(up, "form")) outer = false;
          if (outer) current.reset();
        }
      });
}

const std::vector<WebDocument::Form>& WebDocument::forms() const { return impl_->forms; }
const std::vector<WebDocument::FormControl>& WebDocument::formControls() const { return impl_->controls; }

std::vector<WebDocument::Anchor> WebDocument::anchors() const {
  std::vector<Anchor> out;
  out.reserve(impl_->anchors.size());
  for (const auto& a : impl_->anchors) out.push_back(a.anchor);
  return out;
}

std::string WebDocument::anchorAt(Point point) const {
  // The innermost (last opened) anchor wins where links overlap.
  for (auto it = impl_->anchors.rbegin(); it != impl_->anchors.rend(); ++it) {
    for (const Rect& r : it->boxes) {
      if (point.x >= r.origin.x && point.x < r.origin.x + r.size.width && point.y >= r.origin.y &&
          point.y < r.origin.y + r.size.height) {
        return it->anchor.href;
      }
    }
  }
  return {};
}

std::string WebDocument::text() const {
  if (!impl_->document) return {};
  std::string raw;
  auto lineBreak = [&] {
    if (!raw.empty() && raw.back() != '\n') raw.push_back('\n');
  };
  web_document::walk(
      impl_->document->root(),
      [&](const litehtml::element::ptr& el) {
        if (el->get_display() == litehtml::display_none) return false;
        if (web_document::isBlock(el) || el->is_break()) lineBreak();
        if (el->get_display() == litehtml::display_table_cell && !raw.empty() && raw.back() != '\n') {
          raw.push_back(' ');
        }
        if (el->get_children_count() == 0) {
          litehtml::tstring t;
          el->get_text(t);
          // Line breaks in the source are spaces; only blocks make lines.
          std::replace(t.begin(), t.end(), '\n', ' ');
          raw.append(t);
        }
        return true;
      },
      [&](const litehtml::element::ptr& el) {
        if (web_document::isBlock(el)) lineBreak();
      });
  // Each line's white space collapsed; empty lines dropped.
  std::string out;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    std::string line = web_document::collapseSpaces(std::string_view(raw).substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out.push_back('\n');
      out.append(line);
    }
    start = end + 1;
  }
  return out;
}

void WebDocument::draw(GraphicsContext& context, const Rect& clip) const {
  Impl& impl = *impl_;
  cairo_t* cr = context.cairo();
  if (!impl.document || !cr || !impl.laidOut) return;
  // Only what the target can show is drawn: a view drawing the whole page
  // into a window shows a screen of it, and every text run drawn costs.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  x1 = std::max(x1, clip.origin.x);
  y1 = std::max(y1, clip.origin.y);
  x2 = std::min(x2, clip.origin.x + clip.size.width);
  y2 = std::min(y2, clip.origin.y + clip.size.height);
  if (x2 <= x1 || y2 <= y1) return;
  litehtml::position area(int(std::floor(x1)), int(std::floor(y1)), int(std::ceil(x2 - x1)) + 1,
                          int(std::ceil(y2 - y1)) + 1);
  cairo_save(cr);
  cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
  cairo_clip(cr);
  impl.document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &area);
  cairo_restore(cr);
}

}  // namespace parlix::ui
