// The stored account: "account", "weiboInfo" and the user's own record, the
// sign-in operations and the user record's publication.
//
// The property-list files keep the account name, the uid and the Weibo
// expiry; passwords (typed and generated) and Weibo tokens go to the
// keychain, never into the files.
#include "Engine/KorvaleEngineCore.h"

#include <cctype>

#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/Keychain.h"
#include "sdk/Core/Manager/StateManager.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace korvale_engine_account {

// Keeps the saved sign-in on disk and in the keychain, and starts new sign-ins. The load methods
// fill the engine's fields from two property lists and the keychain and note a source that is
// there but cannot be read; savedSignInUnreadable uses those notes to tell a damaged sign-in from
// none. The user's own record is a JSON file in a folder named by the uid, so loadUserInfo needs
// the uid that loadAccount sets. The login methods set the SDK up, put the credentials in the
// fields and start the attempt; its result comes later through onyondaAuth, which saves the
// account on the first success.
constexpr double kLoginTimeout = 20;

// Keychain services and accounts of the stored secrets.
constexpr std::string_view kAccountService = "com.parlix.client.account";
constexpr std::string_view kWeiboService = "com.parlix.client.weibo";
constexpr std::string_view kPasswordKey = "accountPwd";
constexpr std::string_view kGenPwdKey = "genpwd";
constexpr std::string_view kWbTokenKey = "wbToken";
constexpr std::string_view kWbRefreshTokenKey = "wbRtoken";
// Kept in the files.
constexpr std::string_view kAccountIdKey = "accountId";
constexpr std::string_view kUidKey = "uid";
constexpr std::string_view kWbExpireKey = "wbExpire";

// Decides whether a uid may name a folder. Empty text is refused, so a signed-out engine has no
// folder, and "../1001" fails at its first dot, which keeps a path out of the folder name.
bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    // The cast matters: std::isdigit is undefined for negative values, and bytes of non-ASCII text
    // are negative where char is signed.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The file's dictionary; `unreadable` (may be null) tells a file that is
// there but holds none from a missing one.
base::PlistValue::Dictionary readDictionary(const std::string& path, bool* unreadable = nullptr) {
  auto value = base::PropertyList::readFile(path);
  // A file that parses but whose root is not a dictionary counts as not read, the same as one that
  // does not parse.
  const bool read = value && value->asDictionary();
  if (unreadable) *unreadable = !read && base::file::exists(path);
  if (!read) return {};
  return *value->asDictionary();
}

// A missing key and an entry of another type both give nullopt, so a number stored under the key
// is not turned into text.
std::optional<std::string> textEntry(const base::PlistValue::Dictionary& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end() || !it->second.asString()) return std::nullopt;
  return *it->second.asString();
}

void writeDictionary(const base::PlistValue::Dictionary& dict, const std::string& path) {
  base::Error error;
  if (!base::PropertyList::writeFile(base::PlistValue(dict), path, base::PlistFormat::Xml, &error)) {
    PLX_LOG_ERROR("could not write {}: {}", path, base::toString(error));
  }
}

// A secret from the keychain; an older file that still holds it in clear is
// read once and the secret moves to the keychain at the next save.
std::optional<std::string> secret(std::string_view service, std::string_view key,
                                  const base::PlistValue::Dictionary& file) {
  // The keychain wins over the file, so a clear-text copy left in an older file cannot replace a
  // newer stored secret.
  if (auto stored = sys::Keychain::shared().passwordForService(service, key)) return stored;
  return textEntry(file, key);
}

// No value means delete: saving after the password or token was cleared removes the old entry
// instead of leaving it to be loaded at the next start.
void storeSecret(std::string_view service, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    sys::Keychain::shared().setPassword(*value, service, key);
  } else {
    sys::Keychain::shared().deletePassword(service, key);
  }
}

}  // namespace korvale_engine_account

// ---- Paths -----------------------------------------------------------------------------------

std::string KorvaleEngineCore::getAccountsStoragePath() const {
  return base::Sandbox::documentsPath() + "/" + std::string(kAccountFileName);
}

std::string KorvaleEngineCore::getWeiboStoragePath() const {
  return base::Sandbox::documentsPath() + "/" + std::string(kWeiboFileName);
}

// An empty result means that the account has no folder. Callers test for it before they append a
// file name. For the uid "1001" the result is the documents path followed by /accounts/1001.
std::string KorvaleEngineCore::accountFolderFor(const std::string& uid) const {
  // The uid comes from the service: only a plain number may name a folder.
  if (!korvale_engine_account::isDigits(uid)) return {};
  return base::Sandbox::documentsPath() + "/accounts/" + uid;
}

// Returns the current account's folder and makes it when it is not the one made last. Just one
// made folder is remembered, so going from 1001 to 1002 and back to 1001 runs the creation three
// times, while repeated calls for one uid skip the disk.
std::string KorvaleEngineCore::getCurrentAccoutDocDirectory() const {
  std::string folder = accountFolderFor(uid_);
  if (folder.empty()) {
    if (!uid_.empty()) PLX_LOG_WARN("uid is not a number; no account folder");
    return {};
  }
  {
    // The mutex guards the remembered name alone and is released before the disk work below.
    std::lock_guard lock(accountFolderMutex_);
    if (folder == madeAccountFolder_) return folder;
  }
  if (base::file::createDirectories(folder)) {
    std::lock_guard lock(accountFolderMutex_);
    // Remembered only after success, so a failed creation is tried again at the next call. The
    // path is returned in both cases.
    madeAccountFolder_ = folder;
  }
  return folder;
}

// ---- The files --------------------------------------------------------------------------------

void KorvaleEngineCore::loadAccount() {
  auto file = korvale_engine_account::readDictionary(getAccountsStoragePath(), &accountFileUnreadable_);
  if (accountFileUnreadable_) PLX_LOG_ERROR("the account file is unreadable: signed out");
  keychainUnreadable_ = sys::Keychain::shared().isUnreadable();
  if (keychainUnreadable_) PLX_LOG_ERROR("the keychain is unreadable: its secrets count as missing");
  accountID_ = korvale_engine_account::textEntry(file, korvale_engine_account::kAccountIdKey);
  // A missing uid becomes the empty string, which the rest of the engine reads as signed out,
  // while a missing account name stays nullopt.
  uid_ = korvale_engine_account::textEntry(file, korvale_engine_account::kUidKey).value_or("");
  userPassword_ = korvale_engine_account::secret(korvale_engine_account::kAccountService, korvale_engine_account::kPasswordKey, file);
  genPwd_ = korvale_engine_account::secret(korvale_engine_account::kAccountService, korvale_engine_account::kGenPwdKey, file);
}

void KorvaleEngineCore::saveAccount() {
  // The file is built from nothing rather than edited, so keys not written here disappear. An
  // older file with accountId, accountPwd and uid comes back with accountId and uid.
  base::PlistValue::Dictionary file;
  if (accountID_) file[std::string(korvale_engine_account::kAccountIdKey)] = *accountID_;
  if (!uid_.empty()) file[std::string(korvale_engine_account::kUidKey)] = uid_;
  // The secrets go to the keychain before the file is rewritten, because the file may hold the one
  // remaining copy of a clear-text password.
  korvale_engine_account::storeSecret(korvale_engine_account::kAccountService, korvale_engine_account::kPasswordKey, userPassword_);
  korvale_engine_account::storeSecret(korvale_engine_account::kAccountService, korvale_engine_account::kGenPwdKey, genPwd_);
  korvale_engine_account::writeDictionary(file, getAccountsStoragePath());
  accountFileUnreadable_ = false;
  // Asked again after the writes above, since they may have changed the keychain's state.
  keychainUnreadable_ = sys::Keychain::shared().isUnreadable();
}

void KorvaleEngineCore::loadWeiboInfo() {
  auto file = korvale_engine_account::readDictionary(getWeiboStoragePath(), &weiboFileUnreadable_);
  if (weiboFileUnreadable_) PLX_LOG_ERROR("the Weibo file is unreadable");
  wbToken_ = korvale_engine_account::secret(korvale_engine_account::kWeiboService, korvale_engine_account::kWbTokenKey, file);
  wbRefreshToken_ = korvale_engine_account::secret(korvale_engine_account::kWeiboService, korvale_engine_account::kWbRefreshTokenKey, file);
  // Cleared first, so a file without an expiry does not leave the one from an earlier load in
  // place.
  wbExpireDate_.reset();
  if (auto it = file.find(korvale_engine_account::kWbExpireKey); it != file.end()) wbExpireDate_ = it->second.asDate();
}

void KorvaleEngineCore::saveWeiboInfo() {
  base::PlistValue::Dictionary file;
  if (wbExpireDate_) file[std::string(korvale_engine_account::kWbExpireKey)] = *wbExpireDate_;
  korvale_engine_account::storeSecret(korvale_engine_account::kWeiboService, korvale_engine_account::kWbTokenKey, wbToken_);
  korvale_engine_account::storeSecret(korvale_engine_account::kWeiboService, korvale_engine_account::kWbRefreshTokenKey, wbRefreshToken_);
  korvale_engine_account::writeDictionary(file, getWeiboStoragePath());
  weiboFileUnreadable_ = false;
}

void KorvaleEngineCore::loadUserInfo() {
  // Cleared before the early returns: no uid, no folder or no record file means there was nothing
  // to read, which is not the same as unreadable.
  userInfoFileUnreadable_ = false;
  if (uid_.empty()) return;
  std::string folder = getCurrentAccoutDocDirectory();
  if (folder.empty()) return;
  auto text = base::file::readString(folder + "/" + std::string(kUserInfoFileName));
  if (!text) return;
  auto json = base::json::parse(*text);
  if (!json || !json->is_object()) {
    userInfoFileUnreadable_ = true;
    PLX_LOG_ERROR("the user's own record is unreadable");
    return;
  }
  // An existing record object is filled in place, so holders of the same shared pointer see the
  // loaded values.
  if (!userInfo_) userInfo_ = std::make_shared<KRUserInfo>();
  userInfo_->setUserInfoByJsonDic(*json);
}

void KorvaleEngineCore::saveUserInfo() {
  if (uid_.empty() || !userInfo_) return;
  // The record's own JSON text is preferred; the dictionary is written out when there is no text.
  // With neither, the file on disk stays as it was.
  std::optional<std::string> text = userInfo_->jsonString;
  if (!text && userInfo_->userInfoByJsonDic.is_object()) text = base::json::write(userInfo_->userInfoByJsonDic);
  if (!text) return;
  std::string folder = getCurrentAccoutDocDirectory();
  if (folder.empty()) return;
  // The unreadable mark goes away only once a good copy has replaced the file.
  if (base::file::writeAtomically(folder + "/" + std::string(kUserInfoFileName), *text)) userInfoFileUnreadable_ = false;
}

// ---- The user record ----------------------------------------------------------------------------

void KorvaleEngineCore::setUserInfo(std::shared_ptr<KRUserInfo> userInfo) {
  // The field is set before the settings and the observers hear of it, so an observer that asks
  // the engine gets the new record. A null record skips the settings and the save, but the
  // notification is still posted.
  userInfo_ = std::move(userInfo);
  if (auto settings = EngineServices::settingConfig(); settings && userInfo_) {
    settings->setUserCfg(userInfo_->userInfoByJsonDic);
  }
  base::NotificationCenter::defaultCenter().post(kUserInfoChangedNotification, this);
  saveUserInfo();
}

void KorvaleEngineCore::setUserPassword(const std::optional<std::string>& password) {
  userPassword_ = password;
  // A signed-in SDK session is told of the new password at once; before that the field alone
  // changes. The keychain is not touched here but in saveAccount.
  if (isAuthed_ && ruZoduInstance_) ruZoduInstance_->yondaResetPassword(password, nullptr);
}

bool KorvaleEngineCore::hasAccoutLoggedin() const {
  if (uid_.empty()) return false;
  // Two kinds of sign-in count: an account name with its password, or a Weibo token with its
  // expiry. A uid is needed for both, and one half of a pair is not enough.
  return (accountID_ && userPassword_) || (wbToken_ && wbExpireDate_);
}

bool KorvaleEngineCore::savedSignInUnreadable() const {
  // This decides alone, because the uid and the account name are in that file and nothing below
  // can be judged without them.
  if (accountFileUnreadable_) return true;
  if (uid_.empty()) return false;
  if (!hasAccoutLoggedin()) {
    // A uid without usable credentials, next to a keychain that cannot be read: the missing secret
    // may be in there. With uid 1001, account "ann" and a garbled keychain the password counts as
    // missing, and the answer is true.
    if (keychainUnreadable_) return true;
    // A Weibo account keeps its expiry in that file.
    if (weiboFileUnreadable_ && !accountID_) return true;
    return false;
  }
  // The credentials are complete here, so what can still be unreadable is the user's own record.
  return userInfoFileUnreadable_;
}

bool KorvaleEngineCore::isLoginByPhoneNum() const {
  // Looks at the first character alone: "138" counts as a phone number, "+8613800000000" does not
  // because of the plus sign.
  return accountID_ && !accountID_->empty() && std::isdigit(static_cast<unsigned char>(accountID_->front()));
}

// ---- Sign-in -------------------------------------------------------------------------------------

std::string KorvaleEngineCore::loginNameFromAccount(const std::string& account) {
  auto comma = account.find(',');
  // A name without a comma was not typed with a region, so it is sent unchanged.
  if (comma == std::string::npos) return account;
  std::string first = account.substr(0, comma);
  std::string rest = account.substr(comma + 1);
  // A second comma ends the number: "a +1,23,45" leaves "23" here and gives "+123" in the end.
  if (auto next = rest.find(','); next != std::string::npos) rest.resize(next);
  std::string word;
  // The dialling code is the second word before the comma. "中国 +86 x" first gives "+86 x", then
  // "+86", and with the rest "138" the name is "+86138". Without a space no code is found, so
  // "86,13800000000" gives "13800000000".
  if (auto space = first.find(' '); space != std::string::npos) {
    word = first.substr(space + 1);
    if (auto end = word.find(' '); end != std::string::npos) word.resize(end);
  }
  return word + rest;
}

bool KorvaleEngineCore::loginYondaWithAccount(const std::string& account, const std::string& password,
                                          bool onBackGround, base::Error* error) {
  yondaInstenceInit();
  // Set before the SDK is asked, so the fields hold the account as typed even when the SDK refuses
  // it.
  accountID_ = account;
  userPassword_ = password;
  startLoginDate_ = base::Date::now();
  if (!ruZoduInstance_) return false;
  // The SDK gets the name without its region, while accountID_ keeps the typed form.
  bool ok = ruZoduInstance_->yondaLogin(loginNameFromAccount(account), password, onBackGround, korvale_engine_account::kLoginTimeout, error);
  // Requests made from now on wait for the result, even before the SDK's
  // own "connecting" report reaches the main thread.
  if (ok) connectState_ = StateManager::kStateConnecting;
  return ok;
}

bool KorvaleEngineCore::loginYondaWithAccount(const std::string& account, const std::string& password,
                                          base::Error* error) {
  return loginYondaWithAccount(account, password, false, error);
}

bool KorvaleEngineCore::loginYondaWithPhone(const std::string& phone, const std::string& password, bool onBackGround,
                                        base::Error* error) {
  return loginYondaWithAccount(phone, password, onBackGround, error);
}

bool KorvaleEngineCore::loginYondaWithPhone(const std::string& phone, const std::string& password,
                                        base::Error* error) {
  return loginYondaWithAccount(phone, password, false, error);
}

bool KorvaleEngineCore::loginYondaWithToken(const std::string& token, const std::string& refreshToken,
                                        bool onBackGround, base::Error* error) {
  yondaInstenceInit();
  wbToken_ = token;
  accountID_.reset();
  userPassword_.reset();
  // Saving now removes the old password from the keychain without waiting for the SDK's answer, so
  // a restart in between does not find the earlier password sign-in.
  saveAccount();
  startLoginDate_ = base::Date::now();
  if (!ruZoduInstance_) return false;
  bool ok = ruZoduInstance_->yondaLoginWithToken(token, refreshToken, onBackGround, korvale_engine_account::kLoginTimeout, error);
  if (ok) connectState_ = StateManager::kStateConnecting;
  return ok;
}

bool KorvaleEngineCore::loginYondaWithToken(const std::string& token, const std::string& refreshToken,
                                        base::Error* error) {
  return loginYondaWithToken(token, refreshToken, false, error);
}

}  // namespace parlix
