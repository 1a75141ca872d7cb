#pragma once
// The device's Weibo application as a stand-in, as another application would
// be: it opens the Weibo SDK's authorisation URLs and shows its
// authorisation page in a window of its own over the application (the Weibo
// user, "授权" and "取消"). "授权" asks Weibo, at the address given at
// install, for a token of that user and answers with it through the
// application's URL handling, as switching back would; "取消" answers
// cancelled, and a Weibo that cannot be reached answers failed.
//
// Like a Weibo application not yet signed in, the first authorisation in a
// sandbox asks for the Weibo user's password; Weibo then gives the
// application a session of its own, kept in the keychain (never the
// password), which later authorisations show instead. A wrong password keeps
// the page up to try again; a session Weibo no longer knows is forgotten and
// the password asked for again.
//
// Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/social/WeiboSDK.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class TextField;
class Window;
}  // namespace parlix::ui

namespace parlix::apps {

class WeiboApplication : public std::enable_shared_from_this<WeiboApplication> {
 public:
  static constexpr std::string_view kTitle = "微博";
  static constexpr std::string_view kAuthorizeTitle = "授权";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kLoading = "正在载入…";
  static constexpr std::string_view kUnreachable = "无法连接微博，请稍后再试";
  static constexpr std::string_view kRequestText = "该应用申请使用你的微博帐号，授权后将获得以下权限：";
  static constexpr std::string_view kPublicInfo = "· 获得你的昵称、头像等公开信息";
  static constexpr std::string_view kInviteScope = "invitation_write";
  static constexpr std::string_view kInviteText = "· 邀请你的微博好友";
  static constexpr std::string_view kFollowScope = "follow_app_official_microblog";
  static constexpr std::string_view kFollowText = "· 关注该应用的官方微博";
  static constexpr std::string_view kPasswordPlaceholder = "请输入微博密码";
  static constexpr std::string_view kSignInHint = "登录微博后授权";
  static constexpr std::string_view kWrongPassword = "密码错误，请重新输入";
  static constexpr std::string_view kTooManyTries = "密码错误次数过多，请稍后再试";
  static constexpr std::string_view kSessionEnded = "微博登录已失效，请重新输入密码";
  // Where the application keeps its Weibo session: this service, and the
  // Weibo address as the account.
  static constexpr std::string_view kKeychainService = "weibo.application.session";
  // Weibo's answers that refuse the sign-in itself.
  static constexpr int kErrorSignInRefused = 21302;
  static constexpr int kErrorTooManyTries = 10023;
  // Who the application hears the answer from.
  static constexpr std::string_view kSourceApplication = "weibo";
  // Weibo's single sign-on: the user the application is signed in as, and a token for that user.
  static constexpr std::string_view kUserPath = "/oauth2/sso_user.json";
  static constexpr std::string_view kAuthorizePath = "/oauth2/sso_authorize";
  static constexpr double kTimeout = 20;

  // Makes the application object send the Weibo scheme's URLs here; this
  // application lives as long as that registration.
  static std::shared_ptr<WeiboApplication> install(std::string weiboBaseUrl);

  explicit WeiboApplication(std::string weiboBaseUrl) : baseUrl_(std::move(weiboBaseUrl)) {}

  // Opens an authorisation URL; false for any other.
  bool open(const std::string& url);
  // The authorisation page's window while it is up.
  std::shared_ptr<ui::Window> window() const { return window_; }
  // The page shows the Weibo user's picture (an empty circle until it came).
  bool showsAvatar() const;
  // The page asks for the Weibo password (the application is not signed in).
  bool asksPassword() const { return password_ != nullptr; }

 private:
  void showPage(const social::WBAuthorizeRequestURL& request);
  void loadUser(uint64_t page);
  void loadAvatar(uint64_t page, const std::string& url);
  void showUser(const nlohmann::json& user);
  void authorize();
  // Weibo refused the password or the session shown instead.
  void signInRefused(int code, bool withSession);
  void updateAuthorizeButton();
  std::optional<std::string> storedSession() const;
  // Closes the page and switches back to the application with the answer.
  void answer(const social::WBAuthorizeResponse& response);

  std::string baseUrl_;
  // Tells the replies of an earlier page from those of the one up.
  uint64_t page_ = 0;
  std::optional<social::WBAuthorizeRequestURL> request_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ImageView> avatar_;
  std::shared_ptr<ui::Label> name_;
  std::shared_ptr<ui::Button> authorize_;
  // Only while the page asks for the password.
  std::shared_ptr<ui::TextField> password_;
  std::shared_ptr<ui::Label> hint_;
  bool userShown_ = false;
  bool authorizing_ = false;
};

}  // namespace parlix::apps
