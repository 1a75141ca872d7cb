/*
 * Loads web pages, files and HTML strings, lays them out as a WebDocument in a scroll view, and
 * turns taps and form buttons into new navigations; no script is run. A navigation first asks the
 * delegate, then becomes the single load under way, passes through the redirect hops, is committed
 * to the history and shown, and last has its pictures fetched. The state sits in WebView::Impl,
 * which callbacks reach through weak pointers. Two counters let late answers be dropped: one for
 * loads, one for the page shown. Delegate calls may end the view or start another load, so the
 * code checks both after them.
 */
#include "platform/web/WebView.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/HtmlText.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/web/PageMarkup.h"
#include "platform/web/WebCookieJar.h"
#include "platform/web/WebDocument.h"

namespace parlix::ui {

namespace web_view {

constexpr double kShadowHeight = 10;
// Pictures of one page fetched at most, and the bytes one picture may have.
constexpr size_t kMaxPageImages = 32;
constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;

// The page's content: draws the laid-out document and turns taps on anchors
// into link navigations.
class PageView : public View {
 public:
  // The back reference is weak because Impl owns the page view; a strong one would keep both alive
  // forever.
  explicit PageView(std::weak_ptr<WebView::Impl> impl) : impl_(std::move(impl)) {}
  std::string className() const override { return "WebPageView"; }
  bool hasCustomDrawing() const override { return true; }
  void draw(GraphicsContext& ctx, const Rect& rect) override;
  std::vector<WebView::Anchor> anchors() const;

 private:
  std::weak_ptr<WebView::Impl> impl_;
};

using page_markup::lowerAscii;

// "scheme://host:port/path" of a URL, the unit header fields are bound to:
// a redirect to another host or another path leaves them behind ("" when
// unparsable).
std::string headerScopeOf(const std::string& url) {
  // The scheme is part of the scope, so going from https to http on the same host and path changes
  // it. The query is not: "/a?x=1" and "/a?x=2" share one scope. The host is compared without
  // regard to case, the path with it.
  auto u = base::Url::parse(url);
  if (!u || u->host.empty()) return "";
  auto port = u->effectivePort();
  return u->scheme + "://" + lowerAscii(u->host) + ":" + std::to_string(port.value_or(0)) +
         (u->path.empty() ? "/" : u->path);
}

// Other 3xx answers, such as 304, are not followed; received() goes on to their body as for any
// other answer.
bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// How an answer is shown, by its Content-Type alone (never by sniffing the
// body): only HTML is laid out as a page; JSON, XML and any other text show
// as text, so markup inside an API's answer stays inert; other bytes are not
// shown at all.
enum class Presentation { Page, Picture, Text, Refused };

Presentation presentationOf(std::string_view contentType) {
  // Parameters are cut off before comparing: "Text/HTML; charset=gbk" becomes "text/html". Without
  // a ';' the whole value is kept.
  std::string type = lowerAscii(contentType.substr(0, contentType.find(';')));
  std::erase_if(type, [](char c) { return c == ' ' || c == '\t'; });
  if (type == "text/html" || type == "application/xhtml+xml") return Presentation::Page;
  // Tested ahead of the "+xml" suffix below, so "image/svg+xml" counts as a picture and not as
  // text.
  if (type.starts_with("image/")) return Presentation::Picture;
  // An answer that does not say what it is reads as text.
  if (type.empty() || type.starts_with("text/")) return Presentation::Text;
  // XHTML has already returned as a page, so the "+xml" suffix catches only the other XML types,
  // such as "application/rss+xml".
  if (type == "application/json" || type == "application/xml" || type == "application/javascript" ||
      type.ends_with("+json") || type.ends_with("+xml")) {
    return Presentation::Text;
  }
  return Presentation::Refused;
}

// The charset a Content-Type value names ("" when none).
std::string charsetFromContentType(std::string_view contentType) {
  std::string lower = lowerAscii(contentType);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return "";
  // The 8 is the length of "charset=". For 'text/html; Charset="GBK"; a=b' the rest is '"gbk";
  // a=b', which is cut at the ';' and then loses its quotes, giving "gbk".
  std::string value = lower.substr(at + 8);
  size_t end = value.find_first_of("; \t");
  if (end != std::string::npos) value.resize(end);
  std::erase(value, '"');
  std::erase(value, '\'');
  return value;
}

// The charset a page declares in its first bytes: <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">.
std::string charsetFromMeta(std::string_view body) {
  // Lower-casing here lets both the tag search and the charset comparisons in decodePage use plain
  // lower-case names.
  std::string head = lowerAscii(body.substr(0, 2048));
  size_t at = 0;
  while ((at = head.find("<meta", at)) != std::string::npos) {
    size_t end = head.find('>', at);
    // A tag still open where the searched part ends is ignored, as its charset might be cut short.
    if (end == std::string::npos) break;
    std::string tag = head.substr(at, end - at);
    // The next search starts at this tag's end, so the loop moves forward even on the `continue`
    // below.
    at = end;
    size_t cs = tag.find("charset");
    if (cs == std::string::npos) continue;
    // Stepping over the word and any mix of blanks, '=' and quotes serves both forms of the tag.
    // In '<meta charset="gbk"' p stops at the 'g' and q at the closing quote, giving "gbk".
    size_t p = cs + 7;
    while (p < tag.size() && (tag[p] == ' ' || tag[p] == '=' || tag[p] == '"' || tag[p] == '\'')) ++p;
    size_t q = p;
    while (q < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[q])) || tag[q] == '-' || tag[q] == '_' ||
                              tag[q] == '.' || tag[q] == ':')) {
      ++q;
    }
    // An empty value does not end the search; a later meta tag may still name a charset.
    if (q > p) return tag.substr(p, q - p);
  }
  return "";
}

// The page's bytes as UTF-8. A missing, unknown or odd charset reads as
// UTF-8 with every invalid byte replaced.
std::string decodePage(const base::Data& bytes, const std::string& contentType) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The byte order mark is dropped from the view only, and does not settle the charset: one named
  // by the header or the page still applies.
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  std::string charset = charsetFromContentType(contentType);
  // The header's charset wins; the page's own declaration is read only when the header names none.
  if (charset.empty()) charset = charsetFromMeta(raw);
  // Pages that say gb2312 are written in its superset in practice.
  if (charset == "gb2312" || charset == "x-gbk" || charset == "gbk") charset = "GBK";
  // The name comes from the page or its server, so only a short name made of letters, digits and
  // "-_.:" is handed to the converter; anything else is read as UTF-8.
  bool plainName = !charset.empty() && charset.size() <= 40 &&
                   std::all_of(charset.begin(), charset.end(), [](char c) {
                     return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
                            c == ':';
                   });
  if (plainName && charset != "utf-8" && charset != "utf8") {
    // A charset the converter cannot handle falls through to the UTF-8 reading below.
    if (auto converted = base::text::utf8FromCharset(raw, charset)) return *converted;
  }
  if (base::text::isValidUtf8(raw)) return std::string(raw);
  // The round trip through UTF-16 is what replaces the invalid bytes.
  return base::text::fromUtf16(base::text::toUtf16(raw));
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Without this an empty root would match at once and hold every path.
  if (root.empty()) return false;
  // Whole path elements are compared, not characters, so "/a/bc" is not within "/a/b". The root
  // itself counts as within. For root "/a/b/" and path "/a/b/c" the first difference is the root's
  // last, empty element against "c", which the test below accepts. Both paths must already be
  // normalized, since ".." would compare as an ordinary element.
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator of the root shows as one empty element.
  return rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty());
}

// An error of 0 means `bytes` holds the file; otherwise it is one of the kWebError codes and
// `bytes` stays empty.
struct FileResult {
  int error = 0;
  std::string description;
  base::Data bytes;
};

// Reads a file URL's target when it lies inside the bundle, the generated
// bundle or Documents/plugins; ".." and symbolic links may not leave them.
FileResult readPermittedFile(const base::Url& url, int64_t maxBytes) {
  namespace fs = std::filesystem;
  // Decoding comes before every check, so an escaped "%2e%2e" is normalized and judged like a
  // plain "..". A NUL is refused because system calls would end the path there.
  std::string decoded = base::percentDecode(url.path);
  if (decoded.empty() || decoded[0] != '/' || decoded.find('\0') != std::string::npos) {
    return {kWebErrorBadURL, "bad file URL", {}};
  }
  // Each root is kept as written and, if different, with its symbolic links resolved. The file's
  // path is tested in both forms below, and a sandbox folder that itself lies behind a link would
  // otherwise fail the second test.
  std::vector<fs::path> roots;
  for (const std::string& root : {base::Sandbox::bundlePath(), base::Sandbox::generatedBundlePath(),
                                  base::Sandbox::documentsPath() + "/plugins"}) {
    if (root.empty()) continue;
    std::error_code ec;
    fs::path lexical = fs::path(root).lexically_normal();
    roots.push_back(lexical);
    fs::path canonical = fs::weakly_canonical(lexical, ec);
    if (!ec && canonical != lexical) roots.push_back(canonical);
  }
  auto inside = [&](const fs::path& p) {
    return std::any_of(roots.begin(), roots.end(), [&](const fs::path& r) { return isWithin(p, r); });
  };
  const fs::path lexical = fs::path(decoded).lexically_normal();
  // Testing the folder before existence means a path outside gets the same answer whether or not a
  // file is there.
  if (!inside(lexical)) return {kWebErrorNoPermissionsToReadFile, "The file is outside the permitted folders.", {}};
  std::error_code ec;
  if (!fs::exists(lexical, ec)) return {kWebErrorFileDoesNotExist, "The requested file does not exist.", {}};
  // A link inside a permitted folder may point out of it, which only the resolved path shows. From
  // here on the resolved path is used, so what was checked is what is read.
  fs::path canonical = fs::canonical(lexical, ec);
  if (ec || !inside(canonical)) {
    return {kWebErrorNoPermissionsToReadFile, "The file is outside the permitted folders.", {}};
  }
  if (!fs::is_regular_file(canonical, ec)) return {kWebErrorFileDoesNotExist, "The requested file does not exist.", {}};
  auto size = fs::file_size(canonical, ec);
  if (ec) return {kWebErrorNoPermissionsToReadFile, "The file cannot be read.", {}};
  // The size is tested before reading, so an overlong file is not brought into memory. A maxBytes
  // of 0 or less sets no limit.
  if (maxBytes > 0 && static_cast<int64_t>(size) > maxBytes) {
    return {kWebErrorDataLengthExceedsMaximum, "The file is longer than allowed.", {}};
  }
  auto data = base::file::readData(canonical.string());
  if (!data) return {kWebErrorNoPermissionsToReadFile, "The file cannot be read.", {}};
  return {0, "", std::move(*data)};
}

}  // namespace web_view

// Held by shared_ptr so that callbacks can keep weak references and a running method can hold the
// object while a delegate call destroys the view. It may therefore outlive the view for a moment,
// which is why `view` is tested so often.
struct WebView::Impl : std::enable_shared_from_this<Impl> {
  WebView* view = nullptr;  // null once the view is gone
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<web_view::PageView> page;
  std::shared_ptr<ImageView> shadowTop;
  std::shared_ptr<ImageView> shadowBottom;

  // One entry of the back-forward list: what to load again.
  struct Entry {
    WebRequest request;
    // When set, the load takes its content from here and the URL serves only as the page's
    // address; reload and history steps show the same string again.
    std::optional<std::string> html;  // content given with loadHTMLString
  };

  // The load under way.
  struct Load {
    uint64_t generation = 0;
    Entry entry;
    WebNavigationType type = WebNavigationType::Other;
    // Index into `history`, or -1 when the load is not a step through it.
    int historyTarget = -1;   // for back/forward steps
    std::string headerScope;  // where the request's header fields may go
    // Starts as the request's URL and is replaced at each redirect, while `entry` keeps the
    // original until finish().
    std::string url;          // the current hop
    int redirects = 0;
    // Set only while a request is out; between hops and for local content there is nothing to
    // cancel.
    std::optional<net::RequestId> httpId;
  };

  // Set when a load starts and again, with the final URL, when it finishes. A failed load leaves
  // its request here, so reload() can try it again if the history is still empty.
  WebRequest request;
  std::optional<Load> load;
  // Raised when a load starts, is cancelled, fails or finishes. Deferred steps and HTTP answers
  // carry the value they began with and do nothing once it differs.
  uint64_t generation = 0;
  double timeout = kTimeoutSeconds;

  std::vector<Entry> history;
  int historyIndex = -1;

  std::shared_ptr<WebDocument> document;
  // The width of the last layout; -1 matches no real width, so the next pass lays out the page.
  double laidOutWidth = -1;
  // Pictures that have arrived, keyed by URL. The document looks them up through a weak pointer to
  // this map.
  std::shared_ptr<std::map<std::string, ImagePtr>> images = std::make_shared<std::map<std::string, ImagePtr>>();
  // Separate from `generation` because pictures arrive after their load has ended. Starting a new
  // load leaves them running; only showing another page makes them stale.
  uint64_t pageGeneration = 0;
  std::vector<net::RequestId> imageRequests;
  int pendingImages = 0;

  // Every script asked for, in order, whether or not it had an answer.
  std::vector<std::string> scripts;
  std::map<std::string, std::string> scriptResults;

  // One view per form control of the page shown (null for hidden ones),
  // made with the page and kept across layouts so typed text stays.
  std::vector<std::shared_ptr<View>> controlViews;
  bool controlsMade = false;

  // While the keyboard is up the page scrolls above it, so the input being
  // typed in and the rest of the form stay reachable.
  std::vector<base::ScopedObservation> keyboardObservations;

  ~Impl() { cancelImages(); }

  std::shared_ptr<WebViewDelegate> delegate() const { return view ? view->delegate() : nullptr; }

  void ensureSubviews() {
    // `scroll` doubles as the mark that the subviews exist. Until the view is held by a
    // shared_ptr, as during its construction, nothing is made; later calls from setFrame,
    // layoutSubviews or a load try again.
    if (scroll || !view || view->weak_from_this().expired()) return;
    scroll = std::make_shared<ScrollView>(view->bounds());
    scroll->setAutoresizingMask(Autoresizing::FlexibleSize);
    scroll->setAlwaysBounceVertical(true);
    shadowTop = std::make_shared<ImageView>(Image::named("s_web_shadow_top"));
    shadowBottom = std::make_shared<ImageView>(Image::named("s_web_shadow_bottom"));
    page = std::make_shared<web_view::PageView>(weak_from_this());
    page->setBackgroundColor(Color::whiteColor());
    auto tap = std::make_shared<TapGestureRecognizer>();
    // Lets touches still reach the form controls that lie on the page.
    tap->cancelsTouchesInView = false;
    std::weak_ptr<Impl> weak = weak_from_this();
    // The page owns the recognizer and Impl owns the page, so a strong capture here would close a
    // cycle.
    tap->addTarget(page->weak_from_this(), [weak](GestureRecognizer& g) {
      auto self = weak.lock();
      if (!self || g.state() != GestureRecognizerState::Recognized || !self->page) return;
      self->tapAt(g.locationInView(self->page.get()));
    });
    page->addGestureRecognizer(tap);
    scroll->addSubview(page);
    scroll->addSubview(shadowTop);
    scroll->addSubview(shadowBottom);
    // Index 0 puts the page behind any subviews the view already has.
    view->insertSubview(scroll, 0);
    auto& center = base::NotificationCenter::defaultCenter();
    for (std::string_view name : {kKeyboardWillShowNotification, kKeyboardWillHideNotification}) {
      const bool showing = name == kKeyboardWillShowNotification;
      keyboardObservations.emplace_back(
          center, center.addObserver(std::string(name), nullptr, [weak, showing](const base::Notification& n) {
            if (auto self = weak.lock()) self->keyboardMoved(showing ? Keyboard::endFrame(n.userInfo) : Rect());
          }));
    }
    layoutPage(false);
  }

  // `keyboard` in screen coordinates; empty when it went away.
  void keyboardMoved(const Rect& keyboard) {
    if (!view || !scroll) return;
    double covered = 0;
    if (keyboard.size.height > 0 && view->window()) {
      const Rect inView = view->convertRectFrom(keyboard, nullptr);
      // With a view 600 high and the keyboard's top at 400 in it, 200 is covered. A keyboard
      // starting below the view gives a negative number, which becomes 0.
      covered = std::clamp(view->bounds().size.height - inView.y(), 0.0, view->bounds().size.height);
    }
    EdgeInsets inset = scroll->contentInset();
    inset.bottom = covered;
    scroll->setContentInset(inset);
    if (covered <= 0) {
      // Nothing rests past the end of the page once the keyboard is gone.
      const double most = std::max(0.0, scroll->contentSize().height - scroll->bounds().size.height);
      if (scroll->contentOffset().y > most) scroll->setContentOffset({scroll->contentOffset().x, most});
      return;
    }
    // The page sits at the origin of the scroll content, so a control's frame in the page can be
    // used as scroll coordinates directly.
    for (const auto& control : controlViews)
      if (control && control->isFirstResponder()) scroll->scrollRectToVisible(control->frame(), false);
  }

  // ---- Navigation ----

  void navigate(Entry entry, WebNavigationType type, int historyTarget = -1) {
    // A delegate may drop the last reference to the view, and with it the view's hold on Impl;
    // this one keeps the members valid until the method returns.
    auto keep = shared_from_this();
    if (!view) return;
    if (auto d = delegate()) {
      // Asked before the current load is cancelled, so a refusal leaves that load running.
      if (!d->shouldStartLoad(*view, entry.request, type)) return;
      if (!view) return;
    }
    cancel(true);
    // A load the delegate started while hearing of the cancelled one is newer: it stays.
    if (!view || load) return;
    // Kept in a local so that, after didStartLoad, it shows whether the delegate stopped this load
    // or started another.
    const uint64_t gen = ++generation;
    Load l;
    l.generation = gen;
    l.type = type;
    l.historyTarget = historyTarget;
    // Taken from the first URL and then left fixed, so each hop is compared with where the fields
    // were meant to go. The URL is read here, before `entry` is moved away below.
    l.headerScope = web_view::headerScopeOf(entry.request.url);
    l.url = entry.request.url;
    l.entry = std::move(entry);
    request = l.entry.request;
    load = std::move(l);
    if (auto d = delegate()) {
      d->didStartLoad(*view);
      if (!view || generation != gen) return;
    }
    begin(gen);
  }

  // Ends the load under way; the delegate hears it as cancelled when asked.
  void cancel(bool notify) {
    // The load is cleared and the counter raised before the delegate is told, so isLoading() is
    // already false in didFailLoad and the delegate may start a new load from there.
    if (!load) return;
    if (load->httpId) net::HttpClient::shared().cancel(*load->httpId);
    load.reset();
    ++generation;
    if (!notify) return;
    if (auto d = delegate()) d->didFailLoad(*view, kWebErrorCancelled, "cancelled");
  }

  void begin(uint64_t gen) {
    // Needs a load under way. Results that need no network go through later(), so the delegate
    // hears of them only after the call that started the load has returned.
    Load& l = *load;
    // Tested before the URL, so given HTML is shown whatever its base URL is, even one that could
    // not be fetched.
    if (l.entry.html) {
      // A copy of its own, because finish() takes its HTML by reference and moves the load, entry
      // included, away.
      std::string html = *l.entry.html;
      later(gen, [html](Impl& self, uint64_t g) { self.finish(g, html, self.load->url); });
      return;
    }
    auto url = base::Url::parse(l.url);
    if (!url || !url->isAbsolute()) return failLater(gen, kWebErrorBadURL, "bad URL");
    if (url->scheme == "about") {
      later(gen, [](Impl& self, uint64_t g) { self.finish(g, "", self.load->url); });
      return;
    }
    if (url->scheme == "file") {
      // The file is read at once and only its showing is deferred. It is treated as HTML whatever
      // its extension, with the charset taken from its own meta tag.
      web_view::FileResult file = web_view::readPermittedFile(*url, kMaxBodyBytes);
      if (file.error != 0) return failLater(gen, file.error, file.description);
      std::string html = web_view::decodePage(file.bytes, "");
      later(gen, [html = std::move(html)](Impl& self, uint64_t g) { self.finish(g, html, self.load->url); });
      return;
    }
    if (url->scheme != "http" && url->scheme != "https") {
      return failLater(gen, kWebErrorUnsupportedURL, "unsupported URL");
    }
    // Asked only now, so HTML strings, about: pages and files work without a connection.
    if (net::Reachability::forInternetConnection()->currentReachabilityStatus() == net::NotReachable) {
      return failLater(gen, kWebErrorNotConnectedToInternet, "The Internet connection appears to be offline.");
    }
    fetch(gen);
  }

  // One hop of an HTTP load; redirects are followed here so header fields
  // and cookies can be chosen for every host on the way.
  void fetch(uint64_t gen) {
    Load& l = *load;
    // A form's fields go with the first hop only; a redirect is fetched as a page.
    const bool post = l.entry.request.post && l.redirects == 0;
    net::HttpRequest r = net::HttpRequest::get(l.url);
    if (post) {
      r.method = net::HttpMethod::Post;
      r.formFields = l.entry.request.formFields;
    }
    r.followRedirects = false;
    r.timeout = timeout;
    r.maxBodyBytes = kMaxBodyBytes;
    r.logFailure = false;
    // The test is made anew for each hop: for redirects /a to /b to /a the fields are sent, left
    // out, and sent again.
    if (web_view::headerScopeOf(l.url) == l.headerScope) {
      for (const auto& [name, value] : l.entry.request.headers.fields()) r.headers.add(name, value);
    }
    // A Cookie field the request brings itself takes precedence over the jar.
    if (!r.headers.has("Cookie")) {
      std::string cookies = WebCookieJar::current().cookieHeaderForURL(l.url);
      if (!cookies.empty()) r.headers.set("Cookie", cookies);
    }
    std::weak_ptr<Impl> weak = weak_from_this();
    l.httpId = net::HttpClient::shared().send(
        std::move(r), [weak, gen](net::HttpResponse response, std::optional<base::Error> error) {
          auto self = weak.lock();
          if (!self || !self->view || self->generation != gen || !self->load) return;
          // This request is done; forgetting its id keeps a later cancel() from naming it.
          self->load->httpId.reset();
          self->received(gen, std::move(response), std::move(error));
        });
  }

  void received(uint64_t gen, net::HttpResponse response, std::optional<base::Error> error) {
    Load& l = *load;
    if (error) return fail(gen, error->code, error->description);
    // Cookies are stored before the redirect is followed, so the next hop already sends those set
    // by a redirecting answer, as logins often need. All fields are walked because Set-Cookie may
    // occur several times.
    for (const auto& [name, value] : response.headers.fields()) {
      if (web_view::lowerAscii(name) == "set-cookie") WebCookieJar::current().setCookieFromHeader(l.url, value);
    }
    if (web_view::isRedirectStatus(response.statusCode) && response.headers.has("Location")) {
      // Counting first allows exactly kMaxRedirects hops after the first request; the next one
      // fails. A count above 0 also makes fetch() use GET.
      if (++l.redirects > kMaxRedirects) return fail(gen, kWebErrorTooManyRedirects, "too many HTTP redirects");
      auto base = base::Url::parse(l.url);
      auto next = base ? base->resolve(response.headers.value("Location")) : std::nullopt;
      if (!next) return fail(gen, kWebErrorBadURL, "bad redirect URL");
      // A redirect never leads off the web (to a local file or another scheme).
      if (next->scheme != "http" && next->scheme != "https") {
        return fail(gen, kWebErrorUnsupportedURL, "unsupported redirect URL");
      }
      next->fragment.clear();
      l.url = next->string();
      return fetch(gen);
    }
    // The status plays no part from here on: an error answer such as 404 with an HTML body is
    // shown as a page and reported as finished.
    const std::string contentType = response.headers.value("Content-Type");
    std::string html;
    switch (web_view::presentationOf(contentType)) {
      case web_view::Presentation::Page:
        html = web_view::decodePage(response.body, contentType);
        break;
      // Only the address is used, not the bytes just received; fetchImages() fetches the picture
      // again under its own size limit. Escaping keeps a '&' or quote in the URL from breaking the
      // attribute.
      case web_view::Presentation::Picture:
        // A picture on its own is shown as a page holding it.
        html = "<html><body><img src=\"" + base::html::escape(l.url) + "\"></body></html>";
        break;
      case web_view::Presentation::Text:
        html = "<html><body><pre>" + base::html::escape(web_view::decodePage(response.body, contentType)) +
               "</pre></body></html>";
        break;
      case web_view::Presentation::Refused:
        return fail(gen, kWebErrorCannotShowContentType, "cannot show content of type " + contentType);
    }
    finish(gen, html, l.url);
  }

  // Runs `step` on the main queue later if this load is still the current one.
  void later(uint64_t gen, std::function<void(Impl&, uint64_t)> step) {
    std::weak_ptr<Impl> weak = weak_from_this();
    base::MainQueue::shared().async([weak, gen, step = std::move(step)] {
      auto self = weak.lock();
      // These tests are what lets a step use `view` and `load` without checking them again.
      if (!self || !self->view || self->generation != gen || !self->load) return;
      step(*self, gen);
    });
  }

  void failLater(uint64_t gen, int code, std::string description) {
    later(gen, [code, description](Impl& self, uint64_t g) { self.fail(g, code, description); });
  }

  void fail(uint64_t gen, int code, const std::string& description) {
    // Holds Impl while the delegate may release the view. The page shown and the history are left
    // untouched, so a failed load keeps the former page on screen.
    auto keep = shared_from_this();
    load.reset();
    ++generation;
    (void)gen;
    if (auto d = delegate()) d->didFailLoad(*view, code, description);
  }

  void finish(uint64_t gen, const std::string& html, std::string finalURL) {
    auto keep = shared_from_this();
    // Moved out and cleared first, so isLoading() is false by the time the delegate hears
    // didFinishLoad, and it may start another load there.
    Load l = std::move(*load);
    load.reset();
    ++generation;
    (void)gen;
    // The page's request: header fields stay only while host and path are theirs.
    Entry entry = l.entry;
    if (!entry.html) {
      // What is stored here is what reload and history steps send. After a redirect from /login to
      // /home the fields meant for /login are dropped, so reloading /home does not send them.
      if (web_view::headerScopeOf(finalURL) != l.headerScope) entry.request.headers.clear();
      entry.request.url = finalURL;
    }
    request = entry.request;
    // Committed before the delegate is told, so canGoBack() and canGoForward() already count this
    // page.
    commitHistory(entry, l.type, l.historyTarget);
    showPage(html, entry.html ? entry.request.url : finalURL);
    if (auto d = delegate()) {
      d->didFinishLoad(*view);
      if (!view) return;
    }
    // Pictures come after didFinishLoad, so the load counts as finished without waiting for them.
    if (document) fetchImages();
  }

  void commitHistory(const Entry& entry, WebNavigationType type, int historyTarget) {
    // A step through the list only moves the index and keeps the entries after it. The entry is
    // stored again because a redirect may have changed its URL.
    if (type == WebNavigationType::BackForward && historyTarget >= 0 &&
        historyTarget < static_cast<int>(history.size())) {
      historyIndex = historyTarget;
      history[historyIndex] = entry;
      return;
    }
    if (type == WebNavigationType::Reload && historyIndex >= 0) {
      history[historyIndex] = entry;
      return;
    }
    // A new page drops everything ahead of the current one: with A, B, C and B current, going to D
    // leaves A, B, D and index 2. With an empty list the index is -1 and nothing is erased.
    history.erase(history.begin() + (historyIndex + 1), history.end());
    history.push_back(entry);
    historyIndex = static_cast<int>(history.size()) - 1;
  }

  // ---- The page ----

  void showPage(const std::string& html, const std::string& baseURL) {
    cancelImages();
    // A new map for each page, so pictures of the former page are let go and cannot turn up in
    // this one.
    images = std::make_shared<std::map<std::string, ImagePtr>>();
    std::weak_ptr<std::map<std::string, ImagePtr>> pictures = images;
    // Gives null for a picture that has not arrived. The layout forced after each arrival is what
    // makes the document take it up.
    document = WebDocument::parse(html, baseURL, [pictures](const std::string& url) -> ImagePtr {
      auto map = pictures.lock();
      if (!map) return nullptr;
      auto it = map->find(url);
      return it == map->end() ? nullptr : it->second;
    });
    // Answers still on their way for the former page's pictures carry the old number and are
    // dropped.
    ++pageGeneration;
    laidOutWidth = -1;
    for (auto& v : controlViews)
      if (v) v->removeFromSuperview();
    controlViews.clear();
    controlsMade = false;
    // Needed before layoutPage(), which does nothing while there is no scroll view.
    ensureSubviews();
    layoutPage(true);
    if (scroll) scroll->setContentOffset({0, 0});
  }

  void layoutPage(bool force) {
    if (!view || !scroll) return;
    const Rect bounds = view->bounds();
    const double width = bounds.size.width;
    scroll->setFrame(Rect(0, 0, width, bounds.size.height));
    double height = 0;
    bool relaid = force;
    if (document) {
      // Text flow depends on the width alone, so a change of height does not lay the document out
      // again. `force` is for changes the width cannot show: a new page or a picture that arrived.
      if (force || width != laidOutWidth) {
        document->layout(width);
        laidOutWidth = width;
        relaid = true;
      }
      height = document->contentHeight();
    }
    const Rect pageFrame(0, 0, width, std::max(height, 0.0));
    // A layout pass that changes nothing leaves the drawn page as it is.
    if (relaid || page->frame() != pageFrame) {
      page->setFrame(pageFrame);
      page->setNeedsDisplay();
    }
    // The controls' frames come from the document's layout, so they are placed only after it has
    // run.
    if (relaid) placeControls();
    scroll->setContentSize({width, height});
    // The shadows lie just outside the page and show when it is pulled past its ends. The lower
    // one starts at the view's bottom for a short page: at 500 for a page of 300 in a view of 500,
    // but at 1200 for a page of 1200.
    shadowTop->setFrame(Rect(0, -web_view::kShadowHeight, width, web_view::kShadowHeight));
    shadowBottom->setFrame(Rect(0, std::max(height, bounds.size.height), width, web_view::kShadowHeight));
  }

  // ---- Forms ----

  std::shared_ptr<View> makeControl(size_t index, const WebDocument::FormControl& c) {
    using Kind = WebDocument::FormControl::Kind;
    switch (c.kind) {
      case Kind::Hidden: return nullptr;
      case Kind::Text: {
        // The page draws the control's border around the box the input fills.
        auto field = std::make_shared<TextField>();
        field->setText(c.value);
        field->setPlaceholder(c.placeholder);
        field->setBackgroundColor(Color::whiteColor());
        // Return puts the keyboard away, as a page's field does.
        field->addAction([] {}, ControlEvent::EditingDidEndOnExit);
        return field;
      }
      case Kind::TextArea: {
        auto area = std::make_shared<TextView>();
        area->setText(c.value);
        area->setFont(Font::systemFont(15));
        area->setBackgroundColor(Color::whiteColor());
        return area;
      }
      case Kind::Submit: {
        auto button = Button::withType(ButtonType::System);
        button->setTitle(c.label.empty() ? std::string("提交") : c.label, ControlState::Normal);
        button->setBackgroundColor(Color::white(0.95));
        // The page view owns the button and Impl owns the page view, so the action holds Impl
        // weakly. The index stays right because the buttons are removed when another page is
        // shown.
        std::weak_ptr<Impl> weak = weak_from_this();
        button->addAction(
            [weak, index] {
              if (auto self = weak.lock()) self->submit(index);
            },
            ControlEvent::TouchUpInside);
        return button;
      }
    }
    return nullptr;
  }

  void placeControls() {
    if (!document || !page) return;
    const auto& controls = document->formControls();
    // A flag of its own is needed because a page may have no controls, which an empty list alone
    // would not tell from controls not made yet.
    if (!controlsMade) {
      controlsMade = true;
      for (size_t i = 0; i < controls.size(); ++i) {
        // Hidden controls add a null entry, so controlViews[i] belongs to controls[i] throughout.
        controlViews.push_back(makeControl(i, controls[i]));
        if (controlViews.back()) page->addSubview(controlViews.back());
      }
    }
    for (size_t i = 0; i < controls.size() && i < controlViews.size(); ++i)
      if (controlViews[i]) controlViews[i]->setFrame(controls[i].frame);
  }

  // What a control holds now: the typed text of a field or area.
  std::string currentValue(size_t index) const {
    const auto& c = document->formControls()[index];
    // The index must be valid for the document's controls. Hidden controls have a null view here,
    // on which both casts give null, so they and buttons yield the value from the page.
    auto* v = index < controlViews.size() ? controlViews[index].get() : nullptr;
    if (auto* field = dynamic_cast<TextField*>(v)) return field->text();
    if (auto* area = dynamic_cast<TextView*>(v)) return area->text();
    return c.value;
  }

  void submit(size_t index) {
    if (!document || !view || index >= document->formControls().size()) return;
    const auto& controls = document->formControls();
    const size_t form = controls[index].form;
    if (form >= document->forms().size()) return;
    using Kind = WebDocument::FormControl::Kind;
    std::vector<std::pair<std::string, std::string>> fields;
    // Fields go out in the order of the document's controls. For a hidden t=1, an input q holding
    // "cat" and two named buttons, pressing the first sends t, q and that button only. Controls
    // without a name are left out.
    for (size_t i = 0; i < controls.size(); ++i) {
      const auto& c = controls[i];
      if (c.form != form || c.name.empty()) continue;
      // Of the submit buttons only the one pressed counts.
      if (c.kind == Kind::Submit && i != index) continue;
      fields.emplace_back(c.name, currentValue(i));
    }
    if (page) page->endEditing(true);
    const WebDocument::Form& f = document->forms()[form];
    // A local that hides the member of the same name; navigate() sets the member once the delegate
    // has agreed.
    WebRequest request = WebRequest::withURL(f.action);
    if (f.method == "post") {
      request.post = true;
      request.formFields = std::move(fields);
    } else if (auto url = base::Url::parse(f.action)) {
      // The fields replace the action's own query instead of joining it: "/s?x=1" with q=cat
      // becomes "/s?q=cat". An action that cannot be parsed is passed on unchanged, and begin()
      // reports it as a bad URL.
      url->query = base::buildQuery(fields);
      url->fragment.clear();
      request.url = url->string();
    }
    navigate(Entry{std::move(request), std::nullopt}, WebNavigationType::FormSubmitted);
  }

  void tapAt(Point point) {
    if (!document || !view) return;
    // A tap on the page beside the inputs puts the keyboard away.
    const bool onControl = std::any_of(controlViews.begin(), controlViews.end(), [&](const auto& control) {
      return control && control->frame().contains(point);
    });
    if (!onControl && page) page->endEditing(true);
    std::string href = document->anchorAt(point);
    // Script links lead nowhere, as no script is run; the tap has still put the keyboard away.
    if (href.empty() || web_view::lowerAscii(href).starts_with("javascript:")) return;
    navigate(Entry{WebRequest::withURL(href), std::nullopt}, WebNavigationType::LinkClicked);
  }

  void cancelImages() {
    // Ids of pictures that have already arrived stay in the list until this point, so the list
    // covers all requests of the page.
    for (net::RequestId id : imageRequests) net::HttpClient::shared().cancel(id);
    imageRequests.clear();
    // Late answers do not count this below zero: showPage() raises pageGeneration and the
    // destructor clears `view`, and either makes them return before the decrement.
    pendingImages = 0;
  }

  // The page's pictures, after it finished: fetched once each, then the page
  // is laid out and drawn again.
  void fetchImages() {
    std::vector<std::string> urls = document->imageURLs();
    std::set<std::string> seen;
    bool gotLocal = false;
    const bool online =
        net::Reachability::forInternetConnection()->currentReachabilityStatus() != net::NotReachable;
    for (const std::string& address : urls) {
      // The limit counts distinct addresses tried, including those that cannot be parsed or
      // fetched; repeats of one address cost nothing.
      if (seen.size() >= web_view::kMaxPageImages) break;
      if (!seen.insert(address).second) continue;
      auto url = base::Url::parse(address);
      if (!url) continue;
      // Local pictures are read on the spot and share the one layout at the end, unlike fetched
      // ones, which lay out the page as each arrives.
      if (url->scheme == "file") {
        web_view::FileResult file = web_view::readPermittedFile(*url, web_view::kMaxImageBytes);
        if (file.error == 0) {
          if (auto image = Image::fromData(file.bytes)) {
            (*images)[address] = image;
            gotLocal = true;
          }
        }
        continue;
      }
      if ((url->scheme != "http" && url->scheme != "https") || !online) continue;
      net::HttpRequest r = net::HttpRequest::get(address);
      r.timeout = timeout;
      r.maxBodyBytes = web_view::kMaxImageBytes;
      r.logFailure = false;
      std::string cookies = WebCookieJar::current().cookieHeaderForURL(address);
      if (!cookies.empty()) r.headers.set("Cookie", cookies);
      std::weak_ptr<Impl> weak = weak_from_this();
      const uint64_t pageGen = pageGeneration;
      ++pendingImages;
      imageRequests.push_back(net::HttpClient::shared().send(
          std::move(r), [weak, pageGen, address](net::HttpResponse response, std::optional<base::Error> error) {
            auto self = weak.lock();
            if (!self || !self->view || self->pageGeneration != pageGen) return;
            // Counted down before the result is judged, so failed pictures do not leave the count
            // above zero.
            --self->pendingImages;
            if (error || response.statusCode < 200 || response.statusCode >= 300) return;
            auto image = Image::fromData(response.body);
            if (!image) return;
            (*self->images)[address] = image;
            // Forced, because the width has not changed and the page would otherwise keep the
            // layout made without this picture.
            self->layoutPage(true);
          }));
    }
    if (gotLocal) layoutPage(true);
  }
};

namespace web_view {

void PageView::draw(GraphicsContext& ctx, const Rect& rect) {
  auto impl = impl_.lock();
  if (!impl || !impl->document) return;
  impl->document->draw(ctx, rect);
}

std::vector<WebView::Anchor> PageView::anchors() const {
  std::vector<WebView::Anchor> out;
  auto impl = impl_.lock();
  if (!impl || !impl->document) return out;
  for (const auto& a : impl->document->anchors()) out.push_back(WebView::Anchor{a.frame, a.href, a.text});
  return out;
}

}  // namespace web_view

WebView::WebView() : WebView(Rect()) {}

// Subviews are not made here: no shared_ptr holds the view yet, which ensureSubviews() requires.
WebView::WebView(const Rect& frame) : View(frame), impl_(std::make_shared<Impl>()) {
  impl_->view = this;
  setBackgroundColor(Color::whiteColor());
}

WebView::~WebView() {
  // Quietly: the delegate hears nothing, and completions find no view.
  if (impl_->load && impl_->load->httpId) net::HttpClient::shared().cancel(*impl_->load->httpId);
  impl_->load.reset();
  impl_->cancelImages();
  // Impl may live on while one of its methods is running; the null pointer tells that method to
  // stop.
  impl_->view = nullptr;
}

void WebView::loadRequest(WebRequest request) {
  impl_->ensureSubviews();
  impl_->navigate(Impl::Entry{std::move(request), std::nullopt}, WebNavigationType::Other);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  impl_->ensureSubviews();
  impl_->navigate(Impl::Entry{WebRequest::withURL(baseURL.empty() ? "about:blank" : baseURL), html},
                  WebNavigationType::Other);
}

void WebView::reload() {
  if (impl_->historyIndex < 0 && impl_->request.url.empty()) return;
  // A load under way is started over first of all, then the current history entry, and last the
  // request of a load that never reached the history. The entry is a copy because navigate()
  // clears the load it may come from.
  Impl::Entry entry = impl_->historyIndex >= 0 ? impl_->history[impl_->historyIndex]
                                               : Impl::Entry{impl_->request, std::nullopt};
  if (impl_->load) entry = impl_->load->entry;
  impl_->navigate(std::move(entry), WebNavigationType::Reload);
}

void WebView::stopLoading() { impl_->cancel(true); }

bool WebView::isLoading() const { return impl_->load.has_value(); }

const WebRequest& WebView::request() const { return impl_->request; }

std::string WebView::currentURL() const { return impl_->request.url; }

double WebView::timeoutInterval() const { return impl_->timeout; }

void WebView::setTimeoutInterval(double seconds) { impl_->timeout = seconds; }

bool WebView::canGoBack() const { return impl_->historyIndex > 0; }

bool WebView::canGoForward() const {
  return impl_->historyIndex + 1 < static_cast<int>(impl_->history.size());
}

void WebView::goBack() {
  if (!canGoBack()) return;
  int target = impl_->historyIndex - 1;
  // historyIndex is left alone here and moves only when the step finishes, so a refused or failed
  // step keeps the current position.
  impl_->navigate(impl_->history[target], WebNavigationType::BackForward, target);
}

void WebView::goForward() {
  if (!canGoForward()) return;
  int target = impl_->historyIndex + 1;
  impl_->navigate(impl_->history[target], WebNavigationType::BackForward, target);
}

std::string WebView::stringByEvaluatingJavaScript(const std::string& script) {
  impl_->scripts.push_back(script);
  // The title is answered before the prepared results, so setScriptResult() cannot change it,
  // while a result set for one of the URL scripts below takes precedence. Scripts must match to
  // the character; unknown ones give "".
  if (script == "document.title") return pageTitle();
  auto it = impl_->scriptResults.find(script);
  if (it != impl_->scriptResults.end()) return it->second;
  if (script == "document.URL" || script == "window.location.href" || script == "location.href") {
    return currentURL();
  }
  return "";
}

const std::vector<std::string>& WebView::evaluatedScripts() const { return impl_->scripts; }

void WebView::setScriptResult(const std::string& script, std::string result) {
  impl_->scriptResults[script] = std::move(result);
}

void WebView::navigateAsScript(const std::string& url) {
  std::string target = url;
  // A relative address is resolved against the current page, as a script's would be; if that
  // fails, it is passed on as given.
  if (auto base = base::Url::parse(currentURL())) {
    if (auto resolved = base->resolve(url)) target = resolved->string();
  }
  impl_->ensureSubviews();
  impl_->navigate(Impl::Entry{WebRequest::withURL(target), std::nullopt}, WebNavigationType::Other);
}

std::shared_ptr<ScrollView> WebView::scrollView() const {
  // Makes the subviews on demand, though the result is still null while no shared_ptr holds the
  // view.
  impl_->ensureSubviews();
  return impl_->scroll;
}

std::vector<WebView::Anchor> WebView::anchors() const {
  std::vector<Anchor> out;
  if (!impl_->document) return out;
  for (const auto& a : impl_->document->anchors()) out.push_back(Anchor{a.frame, a.href, a.text});
  return out;
}

std::vector<WebView::Anchor> WebView::anchorsOfPageView(const View& view) {
  auto* page = dynamic_cast<const web_view::PageView*>(&view);
  return page ? page->anchors() : std::vector<Anchor>{};
}

std::vector<std::shared_ptr<View>> WebView::formControlViews() const {
  std::vector<std::shared_ptr<View>> out;
  // Hidden controls are left out, so positions here need not match those in the document's list.
  for (const auto& v : impl_->controlViews)
    if (v) out.push_back(v);
  return out;
}

std::string WebView::pageText() const { return impl_->document ? impl_->document->text() : ""; }

std::string WebView::pageTitle() const { return impl_->document ? impl_->document->title() : ""; }

// The pointer is good only until another page is shown or the view ends; it is null before the
// first page.
const WebDocument* WebView::document() const { return impl_->document.get(); }

int WebView::pendingImageLoads() const { return impl_->pendingImages; }

void WebView::clearCookiesForTesting() { WebCookieJar::current().clear(); }

void WebView::layoutSubviews() {
  View::layoutSubviews();
  impl_->ensureSubviews();
  impl_->layoutPage(false);
}

void WebView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  impl_->ensureSubviews();
  // Lays out at once instead of waiting for a layout pass. Before the subviews can be made both
  // calls do nothing.
  impl_->layoutPage(false);
}

}  // namespace parlix::ui
