#pragma once
// The device's Weibo application as a stand-in, as another application would
// be: it opens the Weibo SDK's authorisation URLs and shows its
// authorisation page in a window of its own over the application (the Weibo
// user it is signed in as, "授权" and "取消"). "授权" asks Weibo, at the
// address given at install, for a token of that user and answers with it
// through the application's URL handling, as switching back would; "取消"
// answers cancelled, and a Weibo that cannot be reached answers failed.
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

 private:
  void showPage(const social::WBAuthorizeRequestURL& request);
  void loadUser(uint64_t page);
  void loadAvatar(uint64_t page, const std::string& url);
  void showUser(const nlohmann::json& user);
  void authorize();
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
  bool authorizing_ = false;
};

}  // namespace parlix::apps
