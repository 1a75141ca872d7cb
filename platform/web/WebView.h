#pragma once
// The device's web view as a stand-in: it loads pages through the HTTP client
// (or from permitted local files), keeps their history and cookies, lays the
// page out with its own HTML layout and draws it into its scroll view. No
// script runs: evaluating a script answers "document.title" from the parsed
// page and anything else from what a test set. A page talks to the app by
// navigating: a tapped anchor asks the delegate whether to start loading it,
// as a page's script would (tests use navigateAsScript for that). A form's
// text fields, text areas and submit buttons are the platform's own inputs
// laid over the page where the page places them; sending a form loads its
// action with the fields (in the query for "get", as the body for "post").
//
// Loads are asynchronous. For every load the delegate hears, in order:
// shouldStartLoad (a refusal ends it there, silently), didStartLoad, then
// exactly one of didFinishLoad or didFailLoad. An HTTP error status still
// finishes (the server's page is shown). A new load, stopLoading and the
// view's destruction cancel the running one: the delegate hears didFailLoad
// with kURLErrorCancelled for a cancelled load that had started, except on
// destruction, where it hears nothing. shouldStartLoad and didStartLoad are
// heard inside the call that starts the load; the end always comes later,
// from the main queue. A delegate may start another load from any callback;
// one it starts while hearing of a cancelled load wins over the load that
// cancelled it. Redirects are followed within a load (up to kMaxRedirects)
// without asking the delegate again.
//
// What an answer's Content-Type says decides how it shows: HTML is laid out
// as a page, a picture as a page holding it, JSON, XML and other text (or an
// answer without a type) as plain text; any other type fails the load with
// kWebErrorCannotShowContentType.
//
// Safe forms: header fields given with a request go only to that request's
// exact host and path (dropped on a redirect to any other host or path, and
// never added to a page's own navigations); file URLs load only from the
// bundle and Documents/plugins; bodies are bounded.
//
// Main thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpRequest.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace parlix::ui {

class WebView;
class WebDocument;

enum class WebNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// A load's request: the address and extra header fields; a form sent by
// "post" carries its fields as the form-encoded body.
struct WebRequest {
  std::string url;
  net::HttpHeaders headers;
  bool post = false;
  std::vector<std::pair<std::string, std::string>> formFields;

  static WebRequest withURL(std::string url) { return WebRequest{std::move(url), {}}; }
};

// Error codes a failed load reports (domain net::kURLErrorDomain).
inline constexpr int kWebErrorCancelled = -999;
inline constexpr int kWebErrorBadURL = -1000;
inline constexpr int kWebErrorTimedOut = -1001;
inline constexpr int kWebErrorUnsupportedURL = -1002;
inline constexpr int kWebErrorCannotFindHost = -1003;
inline constexpr int kWebErrorCannotConnectToHost = -1004;
inline constexpr int kWebErrorTooManyRedirects = -1007;
inline constexpr int kWebErrorNotConnectedToInternet = -1009;
inline constexpr int kWebErrorDataLengthExceedsMaximum = -1103;
inline constexpr int kWebErrorFileDoesNotExist = -1100;
// An answer whose Content-Type is neither a page, a picture nor text (the web kit's own code).
inline constexpr int kWebErrorCannotShowContentType = 100;
inline constexpr int kWebErrorNoPermissionsToReadFile = -1102;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Asked before every navigation (the first load, a tapped anchor, history
  // steps, reloads, a page's own navigation); false: nothing is loaded.
  virtual bool shouldStartLoad(WebView& webView, const WebRequest& request, WebNavigationType type) { return true; }
  virtual void didStartLoad(WebView& webView) {}
  virtual void didFinishLoad(WebView& webView) {}
  virtual void didFailLoad(WebView& webView, int errorCode, const std::string& description) {}
};

class WebView : public View {
 public:
  // Largest body a page may have; a longer one fails with kWebErrorDataLengthExceedsMaximum.
  static constexpr int64_t kMaxBodyBytes = 4 * 1024 * 1024;
  static constexpr int kMaxRedirects = 10;
  static constexpr double kTimeoutSeconds = 60;

  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;
  std::string className() const override { return "WebView"; }

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  // ---- Loading ----
  void loadRequest(WebRequest request);
  // Shows `html` as if loaded from `baseURL` (relative links resolve against it).
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  void reload();
  void stopLoading();
  bool isLoading() const;
  // The request of the page shown (or being loaded), its URL after redirects.
  const WebRequest& request() const;
  std::string currentURL() const;
  // Seconds a page load may take before it fails with kWebErrorTimedOut.
  double timeoutInterval() const;
  void setTimeoutInterval(double seconds);

  // ---- History ----
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();

  // ---- Scripts ----
  // "document.title" gives the page's title; any other script gives what
  // setScriptResult recorded for it, else "". Every script is recorded.
  std::string stringByEvaluatingJavaScript(const std::string& script);
  const std::vector<std::string>& evaluatedScripts() const;
  void setScriptResult(const std::string& script, std::string result);
  // Navigates as the page's own script would (type Other; shouldStartLoad is asked).
  void navigateAsScript(const std::string& url);

  // ---- Look ----
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
  // The page's scroll view: always the first subview. It also holds the two
  // edge-shadow picture views (top and bottom), as the device's web view does.
  std::shared_ptr<ScrollView> scrollView() const;

  // ---- What the page holds (for tests and the device view) ----
  // The link anchors of the laid-out page, in page coordinates, in document order.
  struct Anchor {
    Rect frame;
    std::string href;  // resolved against the page's URL
    std::string text;
  };
  std::vector<Anchor> anchors() const;
  // The anchors of the page `view` draws when it is a web view's page view
  // (the scroll view's content), in its coordinates; none for other views.
  static std::vector<Anchor> anchorsOfPageView(const View& view);
  // The inputs standing in for the page's text fields and areas and its
  // submit buttons, in the page view, in document order. Tapping a submit
  // button sends its form (type FormSubmitted; shouldStartLoad is asked).
  std::vector<std::shared_ptr<View>> formControlViews() const;
  // The visible text of the page (blocks separated by line breaks).
  std::string pageText() const;
  // The page's title as parsed ("" when none).
  std::string pageTitle() const;
  // The page shown, laid out at the view's width (null before the first page).
  const WebDocument* document() const;
  // Pictures of the page still being fetched (they never delay didFinishLoad).
  int pendingImageLoads() const;

  // Cookies go to a jar per sandbox (Library/Cookies); tests may clear it.
  static void clearCookiesForTesting();

  void layoutSubviews() override;
  void setFrame(const Rect& frame) override;

  struct Impl;

 private:
  std::weak_ptr<WebViewDelegate> delegate_;
  bool scalesPageToFit_ = false;
  std::shared_ptr<Impl> impl_;
};

}  // namespace parlix::ui
