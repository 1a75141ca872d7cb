/*
 * Answers an authorisation URL as the Weibo application would: it covers the screen with its own
 * window, asks the user to agree, and returns the result to the application as another URL. A page
 * first loads the user for the requesting app key, and authorising stays off until that reply is
 * shown. A session in the keychain spares the password; if it is refused, it is deleted and the
 * page is built again with a password field. One request is held at a time, and page_ goes up with
 * every page shown or answered, so that replies meant for an earlier page are dropped.
 */
#include "platform/apps/WeiboApplication.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/Keychain.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace parlix::apps {
namespace weibo_application {

using namespace parlix::ui;

const Color kWeiboOrange = Color::hex(0xff8200);
const Color kHintGrey = Color::hex(0x999999);
const Color kErrorRed = Color::hex(0xe0393e);
constexpr double kAvatarSide = 72;
// Asking for the password, the field and both buttons sit above the
// keyboard (which covers the screen from y 352), the permissions below them.
constexpr double kPasswordTop = 186;
// In front of everything of the application's, as another application is.
constexpr WindowLevel kLevel = kWindowLevelAlert + 100;

std::shared_ptr<Label> label(const Rect& frame, std::string_view text, const Font& font, const Color& color) {
  auto l = std::make_shared<Label>(frame);
  l->setText(std::string(text));
  l->setFont(font);
  l->setTextColor(color);
  l->setTextAlignment(TextAlignment::Center);
  return l;
}

// The callers differ only in fill and text colour.
std::shared_ptr<Button> button(const Rect& frame, std::string_view title, const Color& text, const Color& fill) {
  auto b = std::make_shared<Button>(frame);
  b->setTitle(std::string(title));
  b->setTitleColor(text);
  b->setTitleColor(Color::hex(0xbbbbbb), ControlState::Disabled);
  b->setFont(Font::systemFont(17));
  b->setBackgroundColor(fill);
  b->layer().cornerRadius = 4;
  b->layer().borderWidth = 1;
  // A white button would have no visible edge on the white page, so it gets a grey border; a
  // coloured one is bordered in its own fill.
  b->layer().borderColor = fill == Color::whiteColor() ? Color::hex(0xcccccc) : fill;
  return b;
}

// The JSON object of a reply of Weibo's; nothing for a failure.
std::optional<nlohmann::json> replyObject(const net::HttpResponse& response, const std::optional<base::Error>& error) {
  // Any status but 200 counts as a failure here, even if it has a body; errorCode reads that body
  // separately.
  if (error || response.statusCode != 200) return std::nullopt;
  // A body that is not JSON becomes null, which the object check below turns away. A 200 reply
  // that carries "error_code" is refused as well.
  auto body = base::json::parse(response.bodyString()).value_or(nullptr);
  if (!body.is_object() || body.contains("error_code")) return std::nullopt;
  return body;
}

// Drawn as bullets; its return key authorises.
std::shared_ptr<TextField> passwordField(const Rect& frame) {
  auto field = std::make_shared<TextField>(frame);
  field->setPlaceholder(std::string(WeiboApplication::kPasswordPlaceholder));
  field->setPlaceholderColor(kHintGrey);
  field->setFont(Font::systemFont(16));
  field->setTextColor(Color::hex(0x333333));
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->setBackgroundColor(Color::whiteColor());
  field->setSecureTextEntry(true);
  field->returnKeyType = ReturnKeyType::Go;
  field->autocapitalizationType = TextAutocapitalization::None;
  field->autocorrectionEnabled = false;
  return field;
}

// The "error_code" of a reply of Weibo's that refuses; 0 for any other.
int errorCode(const net::HttpResponse& response, const std::optional<base::Error>& error) {
  // A request that failed in transit has no reply to read. The status is deliberately not looked
  // at, so a refusal is recognised by its body alone.
  if (error) return 0;
  auto body = base::json::parse(response.bodyString());
  return body && body->is_object() ? base::json::intForKey(*body, "error_code") : 0;
}

}  // namespace weibo_application

// The registered handler holds the object strongly, which keeps it alive for as long as the scheme
// is registered, even if the caller drops the returned pointer. It has to be owned by a
// shared_ptr, since the pages call weak_from_this.
std::shared_ptr<WeiboApplication> WeiboApplication::install(std::string weiboBaseUrl) {
  auto weibo = std::make_shared<WeiboApplication>(std::move(weiboBaseUrl));
  ui::Application::shared().registerURLScheme(std::string(social::WeiboSDK::kWeiboAppScheme),
                                              [weibo](const std::string& url) { return weibo->open(url); });
  return weibo;
}

bool WeiboApplication::open(const std::string& url) {
  auto request = social::WeiboSDK::parseAuthorizeURL(url);
  if (!request) {
    PLX_LOG_WARN("the Weibo application cannot open this URL");
    return false;
  }
  showPage(*request);
  return true;
}

// Builds the whole page from scratch for one request, choosing between two layouts: with a
// password field when no session is stored, and without one otherwise.
void WeiboApplication::showPage(const social::WBAuthorizeRequestURL& request) {
  using namespace weibo_application;
  // A newer request takes the place of one still on the page.
  if (window_) window_->setHidden(true);
  if (password_) password_->resignFirstResponder();
  request_ = request;
  authorizing_ = false;
  userShown_ = false;
  // A null password_ is also how updateAuthorizeButton knows that no password is needed, so a
  // field left from an earlier page would keep the button off.
  password_.reset();
  hint_.reset();
  const bool asks = !storedSession();
  // From here on, replies to an earlier page's requests no longer match and are ignored.
  const uint64_t page = ++page_;

  window_ = Window::make();
  window_->setWindowLevel(kLevel);
  window_->setBackgroundColor(Color::whiteColor());
  const double width = window_->bounds().size.width;
  const double height = window_->bounds().size.height;

  auto bar = std::make_shared<View>(Rect(0, 0, width, 64));
  bar->setBackgroundColor(Color::hex(0xf7f7f7));
  bar->addSubview(label(Rect(0, 20, width, 44), kTitle, Font::boldSystemFont(18), Color::hex(0x333333)));
  auto rule = std::make_shared<View>(Rect(0, 63.5, width, 0.5));
  rule->setBackgroundColor(Color::hex(0xd8d8d8));
  bar->addSubview(rule);
  window_->addSubview(bar);

  const double avatarTop = asks ? 76 : 96;
  avatar_ = std::make_shared<ImageView>(Rect((width - kAvatarSide) / 2, avatarTop, kAvatarSide, kAvatarSide));
  avatar_->setBackgroundColor(kWeiboOrange);
  // Half the side, 36 of 72, turns the square into a circle; the clipping below makes the picture
  // follow it.
  avatar_->layer().cornerRadius = kAvatarSide / 2;
  avatar_->setClipsToBounds(true);
  avatar_->setContentMode(ContentMode::ScaleAspectFill);
  window_->addSubview(avatar_);
  // With the password field the name starts at 76 + 76 = 152 and ends at 180, six points above the
  // field at 186. Without it the name starts at 96 + 84 = 180.
  name_ = label(Rect(20, avatarTop + (asks ? 76 : 84), width - 40, 28), kLoading, Font::boldSystemFont(18),
                Color::hex(0x333333));
  window_->addSubview(name_);

  // The window's controls hold these actions and this object holds the window, so a strong pointer
  // in them would form a cycle.
  std::weak_ptr<WeiboApplication> weak = weak_from_this();
  // The layout without a password, measured from the bottom: on a screen 568 points tall,
  // authorise is at 436 and cancel at 492, ending at 536.
  double buttonsTop = height - 132;
  double buttonsGap = 56;
  double textTop = 232;
  if (asks) {
    password_ = passwordField(Rect(20, kPasswordTop, width - 40, 40));
    password_->addAction(
        [weak] {
          if (auto self = weak.lock()) self->updateAuthorizeButton();
        },
        ControlEvent::EditingChanged);
    // The return key goes straight to authorize and is not stopped by a disabled button, which is
    // why authorize checks its conditions itself.
    password_->addAction(
        [weak] {
          if (auto self = weak.lock()) self->authorize();
        },
        ControlEvent::EditingDidEndOnExit);
    window_->addSubview(password_);
    hint_ = label(Rect(20, kPasswordTop + 44, width - 40, 20), kSignInHint, Font::systemFont(13), kHintGrey);
    window_->addSubview(hint_);
    // Authorise starts at 186 + 66 = 252 and cancel at 304, ending at 348, four points above the
    // keyboard. A gap of 56 would use up those four points. The text then starts at 252 + 52 + 68
    // = 372.
    buttonsTop = kPasswordTop + 66;
    buttonsGap = 52;
    textTop = buttonsTop + buttonsGap + 68;
  }

  auto asksText = label(Rect(24, textTop, width - 48, 44), kRequestText, Font::systemFont(14), Color::hex(0x666666));
  asksText->setTextAlignment(TextAlignment::Left);
  asksText->setNumberOfLines(0);
  window_->addSubview(asksText);
  std::string permissions(kPublicInfo);
  // The scope is searched as plain text. The public information line is always there; the other
  // two appear only if their scope is named.
  if (request.scope.find(kInviteScope) != std::string::npos) permissions += "\n" + std::string(kInviteText);
  if (request.scope.find(kFollowScope) != std::string::npos) permissions += "\n" + std::string(kFollowText);
  auto granted =
      label(Rect(24, textTop + 50, width - 48, 72), permissions, Font::systemFont(14), Color::hex(0x333333));
  granted->setTextAlignment(TextAlignment::Left);
  granted->setNumberOfLines(0);
  window_->addSubview(granted);

  authorize_ = button(Rect(20, buttonsTop, width - 40, 44), kAuthorizeTitle, Color::whiteColor(), kWeiboOrange);
  // Off until the user's details arrive; updateAuthorizeButton is what turns it on.
  authorize_->setEnabled(false);
  const Rect cancelFrame(20, buttonsTop + buttonsGap, width - 40, 44);
  auto cancel = button(cancelFrame, kCancelTitle, Color::hex(0x333333), Color::whiteColor());
  authorize_->addAction(
      [weak] {
        if (auto self = weak.lock()) self->authorize();
      },
      ControlEvent::TouchUpInside);
  cancel->addAction(
      [weak] {
        // Cancelling is an answer too: the requesting application gets a URL with the cancelled
        // status.
        social::WBAuthorizeResponse cancelled;
        cancelled.statusCode = social::WeiboSDK::kStatusCancelled;
        if (auto self = weak.lock()) self->answer(cancelled);
      },
      ControlEvent::TouchUpInside);
  window_->addSubview(authorize_);
  window_->addSubview(cancel);
  window_->makeKeyAndVisible();
  // Sent last, once the labels and the button that its reply changes exist.
  loadUser(page);
}

void WeiboApplication::loadUser(uint64_t page) {
  net::HttpRequest request;
  request.url = baseUrl_ + std::string(kUserPath) + "?" + base::buildQuery({{"client_id", request_->appKey}});
  request.timeout = kTimeout;
  std::weak_ptr<WeiboApplication> weak = weak_from_this();
  net::HttpClient::shared().send(std::move(request), [weak, page](net::HttpResponse response,
                                                                  std::optional<base::Error> error) {
    auto self = weak.lock();
    // The page may have been replaced or answered while the request was out. When the window is
    // still there, so is the name label, as answer drops them together.
    if (!self || self->page_ != page || !self->window_) return;
    auto user = weibo_application::replyObject(response, error);
    if (!user) {
      // userShown_ stays false, so authorising remains off and the page can only be cancelled.
      self->name_->setText(std::string(kUnreachable));
      return;
    }
    self->showUser(*user);
    const std::string avatar = base::json::stringForKey(*user, "avatar_large");
    if (!avatar.empty()) self->loadAvatar(page, avatar);
  });
}

void WeiboApplication::loadAvatar(uint64_t page, const std::string& url) {
  net::HttpRequest request;
  request.url = url;
  request.timeout = kTimeout;
  std::weak_ptr<WeiboApplication> weak = weak_from_this();
  net::HttpClient::shared().send(std::move(request), [weak, page](net::HttpResponse response,
                                                                  std::optional<base::Error> error) {
    auto self = weak.lock();
    // A failed or unreadable picture leaves the orange disc in place and does not hold up
    // authorising.
    if (!self || self->page_ != page || !self->avatar_ || error || response.statusCode != 200) return;
    if (auto picture = ui::Image::fromData(response.body)) self->avatar_->setImage(picture);
  });
}

bool WeiboApplication::showsAvatar() const { return avatar_ && avatar_->image(); }

void WeiboApplication::showUser(const nlohmann::json& user) {
  std::string name = base::json::stringForKey(user, "screen_name");
  if (name.empty()) name = base::json::stringForKey(user, "name");
  name_->setText(name);
  // The arrival of the reply opens the way to authorising, even if both name fields were empty.
  userShown_ = true;
  updateAuthorizeButton();
}

void WeiboApplication::updateAuthorizeButton() {
  if (!authorize_) return;
  // On a page without a password field the last condition drops out, and only the user's details
  // and a request already under way matter.
  authorize_->setEnabled(userShown_ && !authorizing_ && (!password_ || !password_->text().empty()));
}

// Kept under the service's base URL, so sessions of different services do not mix. An empty entry
// counts as signed out.
std::optional<std::string> WeiboApplication::storedSession() const {
  auto session = sys::Keychain::shared().passwordForService(kKeychainService, baseUrl_);
  if (session && session->empty()) return std::nullopt;
  return session;
}

void WeiboApplication::authorize() {
  if (!request_ || authorizing_ || !userShown_) return;
  // Read again rather than remembered from showPage: a session stored since then is used in
  // preference to the typed password.
  const auto session = storedSession();
  // Asked for the password, the page knows nothing else to show Weibo.
  if (!session && (!password_ || password_->text().empty())) return;
  // Set before sending, so that a second tap or return key does nothing until the reply is
  // handled.
  authorizing_ = true;
  authorize_->setEnabled(false);
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = baseUrl_ + std::string(kAuthorizePath);
  request.formFields = {{"client_id", request_->appKey},
                        {"redirect_uri", request_->redirectURI},
                        {"scope", request_->scope}};
  if (session) {
    request.formFields.emplace_back("sso_session", *session);
  } else {
    request.formFields.emplace_back("password", password_->text());
    password_->resignFirstResponder();
  }
  request.timeout = kTimeout;
  std::weak_ptr<WeiboApplication> weak = weak_from_this();
  const uint64_t page = page_;
  // Records what this request was sent with, since a refused session and a refused password are
  // handled differently.
  const bool withSession = session.has_value();
  net::HttpClient::shared().send(std::move(request), [weak, page, withSession](net::HttpResponse response,
                                                                               std::optional<base::Error> error) {
    auto self = weak.lock();
    if (!self || self->page_ != page || !self->window_) return;
    social::WBAuthorizeResponse answer;
    auto grant = weibo_application::replyObject(response, error);
    const std::string token = grant ? base::json::stringForKey(*grant, "access_token") : std::string();
    if (token.empty()) {
      const int code = weibo_application::errorCode(response, error);
      // These two refusals keep the page open for another try. Any other reply without a token
      // closes it with the failed status.
      if (code == kErrorSignInRefused || code == kErrorTooManyTries) return self->signInRefused(code, withSession);
      answer.statusCode = social::WeiboSDK::kStatusFailed;
    } else {
      // Signed in to Weibo from now on in this sandbox.
      if (const std::string fresh = base::json::stringForKey(*grant, "sso_session"); !fresh.empty()) {
        // A session that cannot be stored does not spoil this sign-in; the token is still handed
        // over.
        if (!sys::Keychain::shared().setPassword(fresh, kKeychainService, self->baseUrl_))
          PLX_LOG_WARN("the Weibo application could not keep its session; it will ask again");
      }
      answer.statusCode = 0;
      answer.accessToken = token;
      answer.userID = base::json::stringForKey(*grant, "uid");
      // The lifetime is added to the present time. If "expires_in" is missing it counts as 0, and
      // the date is the moment of the reply.
      answer.expirationDate = base::Date(base::Clock::now() + double(grant->value("expires_in", int64_t(0))));
      answer.userInfo = {{"refresh_token", base::json::stringForKey(*grant, "refresh_token")}};
    }
    self->answer(answer);
  });
}

void WeiboApplication::signInRefused(int code, bool withSession) {
  // Cleared first, or the button could not be turned on again for the next try.
  authorizing_ = false;
  if (withSession) {
    // Weibo no longer knows the session: signed out, as after a password change.
    sys::Keychain::shared().deletePassword(kKeychainService, baseUrl_);
    // A copy, because showPage assigns request_ and its argument must not refer into it.
    const auto request = *request_;
    showPage(request);
    // With the session deleted, the new page has a password field and a hint. If the deletion did
    // not take effect there is no hint to change.
    if (hint_) {
      hint_->setText(std::string(kSessionEnded));
      hint_->setTextColor(weibo_application::kErrorRed);
    }
    return;
  }
  if (!password_ || !hint_) return;
  password_->setText("");
  hint_->setText(std::string(code == kErrorTooManyTries ? kTooManyTries : kWrongPassword));
  hint_->setTextColor(weibo_application::kErrorRed);
  // The field was just emptied, so this leaves the button off until something is typed.
  updateAuthorizeButton();
}

void WeiboApplication::answer(const social::WBAuthorizeResponse& response) {
  // Only the first answer counts: it clears request_, and a later call ends here.
  if (!request_ || !window_) return;
  if (password_) password_->resignFirstResponder();
  // Built before request_ is cleared, as it needs the app key and the request's own identifier.
  const std::string url = social::WeiboSDK::responseURL(request_->appKey, request_->request, response);
  request_.reset();
  // Makes replies still on their way stale, so they cannot touch the controls dropped below.
  ++page_;
  window_->setHidden(true);
  window_.reset();
  avatar_.reset();
  name_.reset();
  authorize_.reset();
  password_.reset();
  hint_.reset();
  // Back in the application, which hears the answer as a URL opened from outside.
  base::MainQueue::shared().async([url] {
    // Runs after the page has been taken down, and uses only the copied URL. If the application is
    // gone by then, nothing is delivered.
    if (auto app = ui::Application::existing()) app->handleOpenURL(url, std::string(kSourceApplication));
  });
}

}  // namespace parlix::apps
