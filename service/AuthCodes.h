#pragma once
// SMS verification codes of the local service: one random code per phone
// number, valid for a few minutes and a few wrong tries from each address,
// kept in the store.
// No SMS leaves the machine: each message lands in the store's SMS inbox
// (table "sms_inbox"), which tests and the person trying the client read;
// the code itself never goes to the log.
//
// Also the phone accounts as the gateway and the HTTP API both find them.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Data.h"
#include "service/ServiceStore.h"

namespace parlix::service {

class SignInThrottle;

struct AuthCodes {
  static constexpr double kLifetimeSeconds = 600;
  // Wrong tries one address has at a phone's codes; past kMaxWrongTriesOverall
  // from all addresses together, an address that missed has none left.
  // Others' wrong tries never use up the codes for the phone's owner at an
  // address of her own.
  static constexpr int kMaxWrongTries = 5;
  static constexpr int kMaxWrongTriesOverall = 20;
  static constexpr int kDigits = 6;
  // A phone gets a new code at most once per wait (the client's countdown:
  // 15 s after the first code, 60 s after each later one) and at most
  // kMaxCodesPerWindow codes within kWindowSeconds. Wrong tries count over
  // the whole window, across the codes issued in it.
  static constexpr double kFirstWaitSeconds = 15;
  static constexpr double kWaitSeconds = 60;
  static constexpr double kWindowSeconds = 3600;
  static constexpr int kMaxCodesPerWindow = 5;
  // How long a message stays in the SMS inbox.
  static constexpr double kInboxKeptSeconds = 24 * 3600;

  // A new code for the phone, replacing an earlier one; nothing when the
  // phone must wait or has had its codes for the window.
  static std::optional<std::string> issue(ServiceStore& store, const std::string& phone);
  // issue() for a route: a RouteError (too frequent) when refused.
  static std::string issueForRoute(ServiceStore& store, const std::string& phone);
  // Whether the code is the phone's live one, typed from `address`; a match
  // uses it up, a miss uses up one of that address's tries.
  static bool consume(ServiceStore& store, const std::string& phone, const std::string& code,
                      const std::string& address);
  // The phone's live code (tests stand in for the person reading the log).
  static std::optional<std::string> liveCodeForTesting(ServiceStore& store, const std::string& phone);
  // "+" and digits, or digits only, as a phone number is sent.
  static bool isPhoneNumber(const std::string& phone);

  // The texts sent to the phone so far, oldest first.
  static std::vector<std::string> inbox(ServiceStore& store, const std::string& phone);

  // The account a sign-in name or phone belongs to: the name as given, else
  // for "+86" and a number the account of the bare number (how accounts of
  // the default region were made before numbers carried their code).
  static std::optional<ServiceStore::Account> accountForSignInName(const ServiceStore& store,
                                                                   const std::string& name);
};

// Accounts whose password nobody was told: one made by a first Weibo sign-in
// gets a random secret, until the person sets a password. Every other account
// was made with a password the person typed.
struct UntoldPasswords {
  static void mark(ServiceStore& store, const std::string& uid);
  // The person has typed a password of his own (a change or a reset).
  static void clear(ServiceStore& store, const std::string& uid);
  static bool isUntold(ServiceStore& store, const std::string& uid);
};

// Weibo users the local service answers for at the Weibo open API's address.
struct WeiboUsers {
  // How long a token of Weibo's single sign-on lasts, in seconds (the
  // "expires_in" it states).
  static constexpr double kTokenLifetime = 30 * 24 * 3600;
  // Grants one Weibo user keeps that no account took, grants each account
  // keeps of those it took, and sessions of the Weibo application one Weibo
  // user keeps: past them the oldest go, so repeated sign-ons store no more.
  static constexpr int kGrantsKept = 5;
  static constexpr int kSessionsKept = 5;
  // How long the Weibo application's own sign-in lasts before it must show
  // the password again.
  static constexpr double kApplicationSessionLifetime = 30 * 24 * 3600;

  // Stores the Weibo user JSON under its "idstr" (else "id"), with the
  // picture (if any) as its large avatar.
  static void put(ServiceStore& store, const nlohmann::json& user, const base::Data& avatar = {});
  // The stored user JSON; its avatar as the stored file id under "avatar_file".
  static std::optional<nlohmann::json> get(ServiceStore& store, const std::string& weiboUid);
  // The password the Weibo user signs in to Weibo with, kept as a salted hash.
  static void setPassword(ServiceStore& store, const std::string& weiboUid, const std::string& password);
  // Whether `password` is the Weibo user's; never for a user without one.
  static bool checkPassword(ServiceStore& store, const std::string& weiboUid, const std::string& password);
  // The Weibo user a person signs in to Weibo as: its id, else the first
  // user stored with that name or screen name.
  static std::optional<std::string> uidForName(ServiceStore& store, const std::string& name);
  // checkPassword() as a sign-in: guesses under one Weibo user (or one
  // unknown name) from one address slow down and stop in `throttle`, as a
  // sign-in's do; a try that comes too soon is not checked.
  enum class Proof { Proven, Refused, TooManyTries };
  static Proof provePassword(ServiceStore& store, SignInThrottle& throttle, const std::string& weiboUid,
                             const std::string& password, const std::string& address);

  // An access token Weibo issued to the Weibo user (what its sign-on hands
  // the client), live for `lifetime` seconds from now.
  static void grantToken(ServiceStore& store, const std::string& accessToken, const std::string& weiboUid,
                         double lifetime = kTokenLifetime);
  // The Weibo user a live token was issued to; nothing for a token Weibo
  // never issued, one past its expiry and one revoked.
  static std::optional<std::string> uidForToken(ServiceStore& store, const std::string& accessToken);
  // A live token's Weibo user and the account that took it (none until one
  // did); nothing for a token that is not live.
  struct LiveToken {
    std::string weiboUid;
    std::optional<std::string> taker;
  };
  static std::optional<LiveToken> liveToken(ServiceStore& store, const std::string& accessToken);
  // The account that took a token (bound with it or signed in with it); a
  // token serves that account only, and goes when it unbinds the Weibo user.
  static void takeToken(ServiceStore& store, const std::string& accessToken, const std::string& uid);
  // Binds the Weibo user to the account with a live token of that user:
  // the account takes the token and keeps it with the Weibo user and name.
  static void bind(ServiceStore& store, const std::string& uid, const std::string& weiboUid,
                   const std::string& accessToken, const std::string& refreshToken);
  // Revokes every token of the Weibo user that the account took, and the
  // Weibo application's sessions of that user: what signed in for it then
  // must prove it again.
  static void revokeTokens(ServiceStore& store, const std::string& weiboUid, const std::string& uid);

  // The Weibo user the Weibo application on the device is signed in as: the
  // first one stored (the demo world's); nothing when Weibo knows nobody.
  static std::optional<nlohmann::json> deviceUser(ServiceStore& store);
  // The Weibo application's own sign-in, made with the Weibo user's
  // password: a secret it keeps and shows instead of the password later,
  // for kApplicationSessionLifetime. Only a digest of it is stored.
  static std::string openApplicationSession(ServiceStore& store, const std::string& weiboUid);
  static std::optional<std::string> uidForApplicationSession(ServiceStore& store, const std::string& secret);
  // What Weibo's single sign-on hands an application: a fresh access token,
  // vouched for from now on for kTokenLifetime, and a refresh token.
  struct Grant {
    std::string accessToken;
    std::string refreshToken;
  };
  static Grant issueToken(ServiceStore& store, const std::string& weiboUid);
  // The account a live Weibo access token signs in, which then takes the
  // token: the account bound to its Weibo user, or a new account of that
  // Weibo user's own. Nothing for a token that is not live, and for one
  // another account took.
  static std::optional<std::string> accountForSignIn(ServiceStore& store, const std::string& accessToken);
};

// Complaints sent with "/message/send_complain", oldest first: {"uid", "content"}.
struct Complaints {
  static std::vector<nlohmann::json> all(ServiceStore& store);
};

}  // namespace parlix::service
