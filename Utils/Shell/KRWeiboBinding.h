#pragma once
// Binding the signed-in account to Weibo where a screen needs it (the Weibo
// friends rows): the question, single sign-on, the tokens kept by the
// engine and the bind request, with a spinner over the screen's view while it
// runs and the service's error text when it fails. On success the user's
// record takes the Weibo uid; the screen is not opened by itself, the user
// taps the row again. Main thread; the screen is held weakly throughout.

#include <functional>
#include <memory>
#include <string_view>

namespace parlix::ui {
class View;
}  // namespace parlix::ui

namespace parlix {

class KRWeiboBinding {
 public:
  static constexpr std::string_view kBindQuestion = "你还没有绑定微博，是否绑定?";
  static constexpr std::string_view kBindingText = "绑定微博帐号...";

  // The signed-in user's record has a Weibo uid.
  static bool isBoundWeibo();
  // Asks whether to bind; "绑定" runs doSSO_Process over `view`, "取消" nothing.
  static void askToBind(const std::weak_ptr<ui::View>& view);
  // Single sign-on; a successful answer keeps the tokens and binds.
  static void doSSO_Process(const std::weak_ptr<ui::View>& view);
  // Single sign-on alone: a successful answer (status 0 only) keeps the
  // tokens and runs `authorised`; any other answer does nothing.
  static void signOn(std::function<void()> authorised);
  // The bind request with the kept tokens; `bound` runs after the user's
  // record took the Weibo uid.
  static void bindWeiboWithToken(const std::weak_ptr<ui::View>& view, std::function<void()> bound = nullptr);
};

}  // namespace parlix
