// Account, binding and profile routes: phone and Weibo bindings, password
// changes, profile updates, and the avatar and cover pictures (kept as stored
// files and served back under "/avatar/").

#include <algorithm>
#include <cstdio>
#include <optional>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Date.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "service/AuthCodes.h"
#include "service/FeedStore.h"
#include "service/PasswordHash.h"
#include "service/RegionRoutes.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace account_routes {

// Scaled avatars: the largest side asked for, and their JPEG quality.
constexpr int kMaxScaledSide = 4096;
constexpr double kScaledQuality = 0.8;

// Profile fields "/users/update" takes as they come, within the caps of the
// service limits.
constexpr const char* kProfileFields[] = {"url", "annotations", "description", "birthday", "region",
                                          "school", "company", "career", "interests"};

// A nickname's weighted length is held to the configured maximum; without
// one this one holds.
constexpr int64_t kDefaultNicknameMax = 40;

// Blanks and characters that draw nothing would make a name nobody sees.
void checkNickname(Call& call, const std::string& nickname) {
  if (!base::text::hasVisibleCharacter(nickname)) throw RouteError(std::string(kErrorBadParameter), "昵称不能为空");
  if (base::text::hasControlCharacter(nickname)) throw RouteError::badParameter("nickname");
  if (textLength(nickname, TextMeasure::Weighted) > configuredTextLimit(call, "user_nickname", kDefaultNicknameMax).max)
    throw RouteError(std::string(kErrorBadParameter), "昵称太长");
}

// The signature others read on the profile, when the configuration sets no
// "description" limit.
constexpr int64_t kDefaultDescriptionMax = 140;

// "m" or "f", as the profile screens compare it; the older "1" and "2" are
// kept in that form.
std::string checkedGender(const std::string& gender) {
  if (gender == "m" || gender == "1") return "m";
  if (gender == "f" || gender == "2") return "f";
  throw RouteError::badParameter("gender");
}

// "year-month-day", a real day no later than today.
void checkBirthday(const std::string& text) {
  int year = 0, month = 0, day = 0;
  char extra = 0;
  const RouteError bad(std::string(kErrorBadParameter), "生日格式不正确");
  if (std::sscanf(text.c_str(), "%d-%d-%d%c", &year, &month, &day, &extra) != 3) throw bad;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) throw bad;
  const base::Date date = base::Calendar::dateFromComponents({year, month, day});
  const auto back = base::Calendar::components(date);
  if (back.year != year || back.month != month || back.day != day) throw bad;
  if (base::Calendar::startOfDay(date) > base::Calendar::startOfDay(base::Date::now()))
    throw RouteError(std::string(kErrorBadParameter), "生日不能晚于今天");
}

// The region a profile names, with its full name; the client may put "00"
// before a known code. Empty clears the region.
void checkRegion(Call& call, const std::string& code, nlohmann::json& patch) {
  if (code.empty()) {
    patch["region_name"] = "";
    return;
  }
  nlohmann::json region;
  RegionLookup found = findRegion(call.store(), code, &region);
  std::string stored = code;
  if (found == RegionLookup::Unknown && code.rfind("00", 0) == 0 && code.size() > 2) {
    stored = code.substr(2);
    found = findRegion(call.store(), stored, &region);
  }
  if (found == RegionLookup::Unknown) throw RouteError(std::string(kErrorBadParameter), "地区不存在");
  // A service without a region tree keeps the code as it came.
  patch["region"] = stored;
  if (found == RegionLookup::Known) patch["region_name"] = base::json::stringForKey(region, "fullname");
}

nlohmann::json ownRecord(Call& call) {
  auto record = userRecord(call.store(), call.uid, call.uid);
  if (!record) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
  return *record;
}

// The password inside a credential text; RouteError when it does not decrypt.
std::string passwordOf(Call& call, std::string_view key) {
  const std::string credential = call.text(key);
  auto password = call.context.decryptCredential ? call.context.decryptCredential(credential) : std::nullopt;
  if (!password) throw RouteError(std::string(kErrorCredential), "密码解密失败");
  return *password;
}

// The password a signed-in caller typed, checked as a sign-in's is: wrong
// ones count towards the same slow-down and lock (a session guesses no faster
// than the sign-in screen), and a try that comes too soon is refused before
// its credential is decrypted.
void checkPassword(Call& call, const ServiceStore::Account& account, std::string_view key) {
  SignInThrottle& throttle = *call.context.signInThrottle;
  const std::string& address = call.request.remoteAddress;
  if (throttle.check(account.username, address) != SignInThrottle::Verdict::Allowed)
    throw RouteError::callerOverLimit();
  if (!passwordMatches(passwordOf(call, key), account.password)) {
    throttle.failed(account.username, address);
    throw RouteError(std::string(kErrorWrongPassword), "用户名密码验证失败");
  }
  throttle.succeeded(account.username, address);
}

// The caller's record names a way to sign in: its phone ("phone") or its
// Weibo account ("wb_uid").
bool hasSignInBy(Call& call, const char* key) {
  auto profile = call.store().user(call.uid);
  return profile && !base::json::stringForKey(*profile, key).empty();
}

// A picture part kept as a stored file; its id.
std::string keepPicture(Call& call, std::string_view part) {
  const ApiRequest::Part* picture = call.request.part(part);
  if (!picture || picture->content.empty()) throw RouteError::missingParameter(part);
  base::Data bytes(picture->content.begin(), picture->content.end());
  // Bytes that are no picture are refused before anything changes, so the
  // old picture stays.
  if (bytes.size() > kMaxPictureBytes) throw RouteError::badParameter(part);
  const auto info = sniffPicture(bytes);
  if (!info || !ui::Image::fromData(bytes)) throw RouteError(std::string(kErrorBadParameter), "图片无法识别");
  // Kept as what the bytes are, whatever type the client's part claimed.
  std::string id = call.store().storeFile(bytes, info->contentType, ServiceStore::FileKind::Avatar);
  if (id.empty()) throw RouteError(std::string(kErrorSavingPicture), "保存图片失败", 500);
  return id;
}

// The size segment after `slash` ("180", "180/..." or "180.jpg"); 0 when
// missing or not a number.
int sizeField(const std::string& rest, size_t slash) {
  if (slash == std::string::npos) return 0;
  int size = 0;
  for (size_t i = slash + 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    size = size * 10 + (rest[i] - '0');
    if (size > kMaxScaledSide) return 0;
  }
  return size;
}

// The stored picture with its longer side brought down to `side`; nothing
// when it is already that small, is no picture or `side` is 0.
std::optional<ApiReply> scaledPicture(const base::Data& bytes, const std::string& type, int side) {
  if (side <= 0 || type.rfind("image/", 0) != 0) return std::nullopt;
  auto picture = ui::Image::fromData(bytes);
  if (!picture) return std::nullopt;
  const ui::Size size = picture->size();
  if (std::max(size.width, size.height) <= side) return std::nullopt;
  auto small = picture->scaledToSize(ui::Image::fittedSize(size, {double(side), double(side)}, ui::ImageScaleMode::AspectFit));
  if (!small) return std::nullopt;
  const bool png = type == "image/png";
  const base::Data out = png ? small->pngData() : small->jpegData(kScaledQuality);
  return ApiReply{200, std::string(out.begin(), out.end()), png ? "image/png" : "image/jpeg"};
}

// One Weibo user belongs to one account at most.
void requireWeiboUserFree(const Call& call, const std::string& wbuid) {
  for (const auto& uid : call.store().userIds()) {
    auto profile = call.store().user(uid);
    if (uid != call.uid && profile && base::json::stringForKey(*profile, "wb_uid") == wbuid) {
      throw RouteError(std::string(kErrorWeiboTaken), "该微博帐号已绑定其他用户");
    }
  }
}

}  // namespace account_routes

void registerAccountRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  addRoute(server, context, "POST", "/register/bind/phone", Access::SignedIn, [](Call& call) {
    const std::string phone = call.text("phone");
    if (phone.empty()) throw RouteError::badParameter("phone");
    if (!AuthCodes::consume(call.store(), phone, call.text("auth_code"), call.request.remoteAddress)) {
      throw RouteError(std::string(kErrorBadAuthCode), "验证码校验错误");
    }
    for (const auto& uid : call.store().userIds()) {
      auto profile = call.store().user(uid);
      if (uid != call.uid && profile && base::json::stringForKey(*profile, "phone") == phone) {
        throw RouteError(std::string(kErrorPhoneTaken), "该手机号已经注册过");
      }
    }
    call.store().updateUser(call.uid, {{"phone", phone}});
    return account_routes::ownRecord(call);
  });

  // Weibo's own sign-in: the name (or id) of a Weibo user the stand-in
  // knows and that user's password. An unknown name and a wrong password
  // are told apart to nobody; guesses count with those at Weibo's sign-on.
  addRoute(server, context, "POST", "/weiboport/bind", Access::SignedIn, [](Call& call) {
    const std::string name = call.text("wb_username");
    const std::string password = call.text("wb_password");
    if (name.empty()) throw RouteError::badParameter("wb_username");
    const auto known = WeiboUsers::uidForName(call.store(), name);
    const std::string wbuid = known.value_or("?" + name);
    switch (WeiboUsers::provePassword(call.store(), *call.context.signInThrottle, wbuid, password,
                                      call.request.remoteAddress)) {
      case WeiboUsers::Proof::TooManyTries:
        throw RouteError::callerOverLimit();
      case WeiboUsers::Proof::Refused:
        throw RouteError(std::string(kErrorWrongPassword), "用户名密码验证失败");
      case WeiboUsers::Proof::Proven:
        break;
    }
    account_routes::requireWeiboUserFree(call, wbuid);
    const auto grant = WeiboUsers::issueToken(call.store(), wbuid);
    WeiboUsers::bind(call.store(), call.uid, wbuid, grant.accessToken, grant.refreshToken);
    return account_routes::ownRecord(call);
  });

  // The token is Weibo's to vouch for: the Weibo user it was issued to is the
  // one bound, and one Weibo user belongs to one account at most.
  addRoute(server, context, "POST", "/weiboport/bind_by_token", Access::SignedIn, [](Call& call) {
    const std::string token = call.text("access_token");
    if (token.empty()) throw RouteError::badParameter("access_token");
    const auto wbuid = WeiboUsers::uidForToken(call.store(), token);
    if (!wbuid) throw RouteError(std::string(kErrorWeiboToken), "微博授权已失效，请重新授权");
    account_routes::requireWeiboUserFree(call, *wbuid);
    WeiboUsers::bind(call.store(), call.uid, *wbuid, token, call.optionalText("refresh_token").value_or(""));
    return account_routes::ownRecord(call);
  });

  addRoute(server, context, "POST", "/weiboport/unbind", Access::SignedIn, [](Call& call) {
    if (!account_routes::hasSignInBy(call, "phone")) {
      throw RouteError(std::string(kErrorLastSignIn), "微博是你唯一的登录方式，请先绑定手机");
    }
    // What the account took for its Weibo user must not sign in whoever binds that user next.
    const auto profile = call.store().user(call.uid).value_or(nlohmann::json::object());
    WeiboUsers::revokeTokens(call.store(), base::json::stringForKey(profile, "wb_uid"), call.uid);
    call.store().updateUser(call.uid, {{"wb_access_token", nullptr},
                                       {"wb_refresh_token", nullptr},
                                       {"wb_uid", nullptr},
                                       {"wb_name", nullptr}});
    return account_routes::ownRecord(call);
  });

  addRoute(server, context, "POST", "/register/unbind/phone", Access::SignedIn, [](Call& call) {
    if (!account_routes::hasSignInBy(call, "wb_uid")) {
      throw RouteError(std::string(kErrorLastSignIn), "手机号是你唯一的登录方式，请先绑定微博");
    }
    // A sign-in name that is the phone number would still sign in by phone:
    // the account is named after its Weibo account instead.
    if (auto account = call.store().accountByUid(call.uid); account && AuthCodes::isPhoneNumber(account->username)) {
      auto profile = call.store().user(call.uid).value_or(nlohmann::json::object());
      if (!call.store().renameAccount(call.uid, "weibo:" + base::json::stringForKey(profile, "wb_uid"))) {
        throw RouteError(std::string(kErrorSystem), "解绑失败，请稍后再试", 500);
      }
    }
    call.store().updateUser(call.uid, {{"phone", nullptr}});
    return account_routes::ownRecord(call);
  });

  addRoute(server, context, "GET", "/weiboport/get_token", Access::SignedIn, [](Call& call) {
    auto profile = call.store().user(call.uid).value_or(nlohmann::json::object());
    return nlohmann::json{{"access_token", base::json::stringForKey(profile, "wb_access_token")},
                          {"refresh_token", base::json::stringForKey(profile, "wb_refresh_token")}};
  });

  addRoute(server, context, "POST", "/account/change_password", Access::SignedIn, [](Call& call) {
    auto account = call.store().accountByUid(call.uid);
    if (!account) throw RouteError(std::string(kErrorNoSuchUser), "用户不存在");
    // Nobody knows an untold password: the first one of his own is set
    // without it (the client sends an empty one).
    if (!UntoldPasswords::isUntold(call.store(), call.uid))
      account_routes::checkPassword(call, *account, "old_password");
    const std::string fresh = account_routes::passwordOf(call, "new_password");
    if (fresh.empty()) throw RouteError::badParameter("new_password");
    account->password = fresh;
    call.store().putAccount(*account);
    UntoldPasswords::clear(call.store(), call.uid);
    return nlohmann::json::object();
  });

  addRoute(server, context, "GET", "/account/has_set_password", Access::SignedIn, [](Call& call) {
    return nlohmann::json(!UntoldPasswords::isUntold(call.store(), call.uid));
  });

  addRoute(server, context, "POST", "/account/check_password", Access::SignedIn, [](Call& call) {
    auto account = call.store().accountByUid(call.uid);
    if (!account) throw RouteError(std::string(kErrorWrongPassword), "用户名密码验证失败");
    account_routes::checkPassword(call, *account, "password");
    // A wrong one is refused above, counted as a wrong sign-in.
    return nlohmann::json(true);
  });

  addRoute(server, context, "POST", "/users/update", Access::SignedIn, [](Call& call) {
    nlohmann::json patch = nlohmann::json::object();
    // Every field is checked before anything is stored: a refused update
    // changes nothing.
    if (auto nickname = call.optionalText("nickname")) {
      account_routes::checkNickname(call, *nickname);
      patch["nickname"] = *nickname;
      patch["name"] = *nickname;
    }
    for (const char* key : account_routes::kProfileFields) {
      if (auto value = call.optionalText(key)) patch[key] = *value;
    }
    if (auto description = call.optionalText("description"))
      requireConfiguredLength(call, "description", *description, "description", account_routes::kDefaultDescriptionMax);
    if (auto gender = call.optionalText("gender")) patch["gender"] = account_routes::checkedGender(*gender);
    if (auto birthday = call.optionalText("birthday"); birthday && !birthday->empty())
      account_routes::checkBirthday(*birthday);
    if (auto region = call.optionalText("region")) account_routes::checkRegion(call, *region, patch);
    // A cover picture comes as the file part "background_image".
    if (call.request.part("background_image")) patch["background_image"] = account_routes::keepPicture(call, "background_image");
    const auto before = call.store().user(call.uid).value_or(nlohmann::json());
    call.store().updateUser(call.uid, patch);
    if (patch.contains("background_image"))
      call.store().releaseFile(base::json::stringForKey(before, "background_image"));
    // Followers keep the record in their lists: their next sync brings the change.
    if (call.store().user(call.uid).value_or(nlohmann::json()) != before) call.store().logProfileChange(call.uid);
    return account_routes::ownRecord(call);
  });

  addRoute(server, context, "POST", "/users/update/avatar", Access::SignedIn, [](Call& call) {
    // Type 0 is the avatar, type 1 the cover picture.
    const int64_t type = call.integer("type", 0);
    if (type != 0 && type != 1) throw RouteError::badParameter("type");
    const std::string id = account_routes::keepPicture(call, "pic");
    const char* key = type == 1 ? "background_image" : "avatar";
    const std::string before = base::json::stringForKey(call.store().user(call.uid).value_or(nlohmann::json()), key);
    call.store().updateUser(call.uid, {{key, id}});
    if (id != before) call.store().logProfileChange(call.uid);
    // The old picture goes unless something else still shows it.
    call.store().releaseFile(before);
    return account_routes::ownRecord(call);
  });

  // "/avatar/<owner>/<picture id>/<kind>/<size>": a stored picture; size 0
  // is its bytes as kept, another size the picture scaled down so its longer
  // side is that size (never up).
  std::weak_ptr<RouteContext> weak = context;
  server.setPrefixHandler("GET", "/avatar/", [weak](const ApiRequest& request) -> ApiReply {
    auto context = weak.lock();
    const std::string rest = request.path.substr(std::string_view("/avatar/").size());
    const size_t first = rest.find('/');
    const size_t second = first == std::string::npos ? std::string::npos : rest.find('/', first + 1);
    const std::string id = first == std::string::npos ? std::string() : rest.substr(first + 1, second - first - 1);
    // Profile pictures, and those kept before kinds were recorded.
    using Kind = ServiceStore::FileKind;
    auto bytes = context ? context->store->fileBytes(id, {Kind::Avatar, Kind::Unknown}) : std::nullopt;
    if (!bytes) return errorReply(RouteError("20406", "图片不存在", 404));
    const std::string type = context->store->fileContentType(id).value_or("application/octet-stream");
    const size_t third = second == std::string::npos ? std::string::npos : rest.find('/', second + 1);
    if (auto scaled = account_routes::scaledPicture(*bytes, type, account_routes::sizeField(rest, third))) {
      return std::move(*scaled);
    }
    return ApiReply{200, std::string(bytes->begin(), bytes->end()), type};
  });
}

}  // namespace parlix::service
