// A plain stand-in of the page document: the title, the anchors and the
// visible text are read with a simple tag scan; every line is 20 pt high.
#include "platform/web/WebDocument.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/Url.h"

namespace parlix::ui {

namespace web_document {

constexpr double kLineHeight = 20;

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of attribute `name` inside a tag's text, or nullopt.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
  std::string lower = lowerAscii(tag);
  size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
    bool startsWord = at > 0 && std::isspace(static_cast<unsigned char>(lower[at - 1]));
    size_t p = at + name.size();
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (!startsWord || p >= lower.size() || lower[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
    if (p >= tag.size()) return std::string();
    char quote = tag[p];
    if (quote == '"' || quote == '\'') {
      size_t end = tag.find(quote, p + 1);
      if (end == std::string_view::npos) end = tag.size();
      return std::string(tag.substr(p + 1, end - p - 1));
    }
    size_t end = p;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
    return std::string(tag.substr(p, end - p));
  }
  return std::nullopt;
}

std::string decodeEntities(std::string_view s) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [from, to] : kEntities) {
        if (s.substr(i, from.size()) == from) {
          out += to;
          i += from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

std::string collapseSpaces(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string resolve(const std::string& base, const std::string& ref) {
  if (auto baseUrl = base::Url::parse(base)) {
    if (auto resolved = baseUrl->resolve(ref)) return resolved->string();
  }
  return ref;
}

bool isBlockTag(std::string_view name) {
  static const std::string_view kBlocks[] = {"p", "div", "br", "h1", "h2", "h3", "h4", "h5", "h6", "li",
                                             "ul", "ol", "tr", "table", "section", "article", "header",
                                             "footer", "title", "body", "html", "head", "hr", "form"};
  return std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks);
}

}  // namespace web_document

struct WebDocument::Impl {
  std::string baseURL;
  std::string title;
  std::vector<std::string> images;
  std::vector<Anchor> anchors;
  std::vector<std::string> lines;
  double width = 0;
  double height = 0;
};

WebDocument::WebDocument() : impl_(std::make_unique<Impl>()) {}
WebDocument::~WebDocument() = default;

std::unique_ptr<WebDocument> WebDocument::parse(std::string_view html, std::string baseURL, ImageProvider) {
  using namespace web_document;
  std::unique_ptr<WebDocument> doc(new WebDocument());
  Impl& d = *doc->impl_;
  d.baseURL = std::move(baseURL);
  std::string line;
  std::string skipUntil;  // inside <script>, <style> or <title>
  std::string titleText;
  bool inTitle = false;
  std::vector<size_t> anchorIndex;
  auto endLine = [&] {
    std::string text = collapseSpaces(decodeEntities(line));
    if (!text.empty()) d.lines.push_back(text);
    line.clear();
  };
  for (size_t i = 0; i < html.size();) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string_view::npos) next = html.size();
      std::string_view chunk = html.substr(i, next - i);
      if (inTitle) {
        titleText += chunk;
      } else if (skipUntil.empty()) {
        line += chunk;
        if (!anchorIndex.empty()) d.anchors[anchorIndex.back()].text += chunk;
      }
      i = next;
      continue;
    }
    size_t close = html.find('>', i);
    if (close == std::string_view::npos) break;
    std::string_view tag = html.substr(i + 1, close - i - 1);
    i = close + 1;
    if (tag.starts_with("!")) continue;
    bool closing = tag.starts_with("/");
    std::string_view nameText = closing ? tag.substr(1) : tag;
    size_t nameEnd = 0;
    while (nameEnd < nameText.size() && std::isalnum(static_cast<unsigned char>(nameText[nameEnd]))) ++nameEnd;
    std::string name = lowerAscii(nameText.substr(0, nameEnd));
    if (!skipUntil.empty()) {
      if (closing && name == skipUntil) skipUntil.clear();
      continue;
    }
    if (name == "title") {
      inTitle = !closing;
      continue;
    }
    if (inTitle) continue;
    if (!closing && (name == "script" || name == "style")) {
      skipUntil = name;
      continue;
    }
    if (name == "a") {
      if (!closing) {
        if (auto href = attribute(tag, "href")) {
          d.anchors.push_back(Anchor{{}, resolve(d.baseURL, decodeEntities(*href)), ""});
          anchorIndex.push_back(d.anchors.size() - 1);
        }
      } else if (!anchorIndex.empty()) {
        anchorIndex.pop_back();
      }
      continue;
    }
    if (name == "img" && !closing) {
      if (auto src = attribute(tag, "src")) d.images.push_back(resolve(d.baseURL, decodeEntities(*src)));
      continue;
    }
    if (isBlockTag(name)) endLine();
  }
  endLine();
  d.title = collapseSpaces(decodeEntities(titleText));
  for (auto& a : d.anchors) a.text = collapseSpaces(decodeEntities(a.text));
  return doc;
}

const std::string& WebDocument::baseURL() const { return impl_->baseURL; }
std::string WebDocument::title() const { return impl_->title; }
std::vector<std::string> WebDocument::imageURLs() const { return impl_->images; }

double WebDocument::layout(double width) {
  impl_->width = width;
  impl_->height = web_document::kLineHeight * static_cast<double>(impl_->lines.size());
  for (size_t i = 0; i < impl_->anchors.size(); ++i) {
    impl_->anchors[i].frame = Rect(0, web_document::kLineHeight * static_cast<double>(i), width,
                                   web_document::kLineHeight);
  }
  return impl_->height;
}

double WebDocument::contentWidth() const { return impl_->width; }
double WebDocument::contentHeight() const { return impl_->height; }
std::vector<WebDocument::Anchor> WebDocument::anchors() const { return impl_->anchors; }

std::string WebDocument::anchorAt(Point point) const {
  for (const auto& a : impl_->anchors) {
    const Rect& f = a.frame;
    if (point.x >= f.origin.x && point.x < f.origin.x + f.size.width && point.y >= f.origin.y &&
        point.y < f.origin.y + f.size.height) {
      return a.href;
    }
  }
  return "";
}

std::string WebDocument::text() const {
  std::string out;
  for (const auto& line : impl_->lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

void WebDocument::draw(GraphicsContext&, const Rect&) const {}

}  // namespace parlix::ui
