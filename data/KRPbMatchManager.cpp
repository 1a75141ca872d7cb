/*
 * Finds which phone-book contacts have accounts by sending their numbers and names to the engine,
 * and remembers when that was last done so that later matches ask only for contacts after that
 * date. A match gathers contacts on the global queue, returns to the main queue to send them, and
 * handles the reply in a block registered under the request's tag. Its state travels in one shared
 * record, while the manager is held weakly, so purging the instance can end a match without its
 * completion running.
 */
#include "data/KRPbMatchManager.h"

#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRSettingConfig.h"
#include "data/PbUserInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/SharedInstance.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {

namespace kr_pb_match_manager {

base::SharedInstance<KRPbMatchManager>& sharedSlot() {
  static auto& slot = base::SharedInstance<KRPbMatchManager>::forProcess();
  return slot;
}

// Looks the manager up on each call instead of holding it, so the registered service still works
// after a purge.
class PbMatchEngineService : public KRPbMatchManagerService {
 public:
  void autoMatchPbwithRet() override { KRPbMatchManager::shareInstance().autoMatchPbwithRet(); }
  void purgeSharedInstance() override { KRPbMatchManager::purgeSharedInstance(); }
};

// A stored match date; "0", empty or unreadable text is no previous match.
std::optional<base::Date> readMatchDate(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto text = base::file::readString(path);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  double millis = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || millis <= 0) return std::nullopt;
  // The file holds milliseconds and Date takes seconds: "1700000000000" becomes Date(1700000000).
  return base::Date(millis / 1000);
}

}  // namespace kr_pb_match_manager

struct KRPbMatchManager::Match {
  // Cutoff for reading contacts, and the date put back if the request fails. Without a value the
  // match covers the whole phone book.
  std::optional<base::Date> previous;
  base::Date started;
  RetBlock retBlock;
  Entries entries;
};

KRPbMatchManager& KRPbMatchManager::shareInstance() { return *shareInstancePtr(); }

std::shared_ptr<KRPbMatchManager> KRPbMatchManager::shareInstancePtr() {
  // The instance must be owned by a shared_ptr, because matches call weak_from_this().
  return kr_pb_match_manager::sharedSlot().get([] { return std::make_shared<KRPbMatchManager>(); });
}

void KRPbMatchManager::purgeSharedInstance() { kr_pb_match_manager::sharedSlot().reset(); }

void KRPbMatchManager::registerService() { EngineServices::setPbMatchManager(std::make_shared<kr_pb_match_manager::PbMatchEngineService>()); }

KRPbMatchManager::KRPbMatchManager() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // The directory is read once here, so both file paths stay with this account until the instance
  // is purged and created again.
  accountDir_ = engine ? engine->getCurrentAccoutDocDirectory() : std::string();
  lastMatchDate_ = kr_pb_match_manager::readMatchDate(lastMatchDateFilePath());
}

std::string KRPbMatchManager::lastMatchDateFilePath() const {
  return accountDir_.empty() ? std::string() : accountDir_ + "/" + std::string(kLastMatchDateFileName);
}

std::string KRPbMatchManager::pbUserInParlixDataCacheFilePath() const {
  return accountDir_.empty() ? std::string() : accountDir_ + "/" + std::string(kPbUserInParlixDataFileName);
}

bool KRPbMatchManager::isPbMatchOpen() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = engine ? engine->userInfo() : nullptr;
  return user && base::json::boolForKey(user->userInfoByJsonDic, KRSettingConfig::kAllowAddressBookMatch, false);
}

bool KRPbMatchManager::setPbMatchOpen(bool open, RetBlock block) {
  if (!open) {
    KRSettingConfig::staticInstance().setBMatchPb(false);
    return true;
  }
  lastMatchDate_.reset();
  // Writing "0" makes the full match survive a restart: if this one gets no good reply, the next
  // launch again finds no previous date.
  if (auto path = lastMatchDateFilePath(); !path.empty()) base::file::writeAtomically(path, std::string_view("0"));
  KRSettingConfig::staticInstance().setBMatchPb(true);
  // Must be set before the call below, which moves the block into the new match.
  retBlock = std::move(block);
  doMatchPbwithRet();
  return true;
}

void KRPbMatchManager::autoMatchPbwithRet() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !isPbMatchOpen()) return;
  const auto& sdk = engine->ruZoduInstance();
  if (sdk && sdk->isRunning()) doMatchPbwithRet();
}

bool KRPbMatchManager::doMatchPbwithRet() {
  auto match = std::make_shared<Match>();
  match->previous = lastMatchDate_;
  match->started = base::Date::now();
  // Each match keeps the completion it started with.
  match->retBlock = std::move(retBlock);
  // A moved-from block is not guaranteed to be empty, and a leftover one could be called again by
  // the next automatic match.
  retBlock = nullptr;
  // Advanced before any reply, so a second match started meanwhile reads only from this point on.
  // The old value was saved in the match first.
  lastMatchDate_ = match->started;
  ++matchesRunning_;

  std::string ownPhone;
  if (auto engine = KorvaleEngine::shareInstancePtr(); engine && engine->userInfo() && engine->userInfo()->phone)
    ownPhone = *engine->userInfo()->phone;
  std::weak_ptr<KRPbMatchManager> weak = weak_from_this();
  base::globalQueue().async([weak, match, ownPhone] {
    auto contacts = KRCommonUtils::getPbPhoneContactsAffterDate(match->previous, nullptr);
    std::set<std::string> taken;
    std::vector<std::string> phones;
    std::vector<std::string> names;
    for (const auto& contact : contacts.value_or(std::vector<KRCommonUtils::PbPhoneContact>{})) {
      // The first contact with a number wins, and the user's own number is skipped: A, B, A with
      // own number B sends only A.
      if (taken.count(contact.phoneNUm) || (!ownPhone.empty() && contact.phoneNUm == ownPhone)) continue;
      taken.insert(contact.phoneNUm);
      auto entry = PbUserInfo::make(contact);
      phones.push_back(contact.phoneNUm);
      names.push_back(entry->name().value_or(std::string(kNoName)));
      // Phones, names and entries grow together, so the same index means the same contact in all
      // three.
      match->entries.push_back(std::move(entry));
    }
    base::mainQueue().async([weak, match, phones = std::move(phones), names = std::move(names)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      if (phones.empty()) {
        // No value means nothing matched or there was nothing to send, while a failed request
        // passes an empty array.
        self->finish(match, std::nullopt);
        return;
      }
      self->sendMatch(match, std::move(phones), std::move(names));
    });
  });
  return true;
}

void KRPbMatchManager::sendMatch(const std::shared_ptr<Match>& match, std::vector<std::string> phones,
                                 std::vector<std::string> names) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) {
    finish(match, nlohmann::json::array());
    return;
  }
  int32_t tag = engine->getConnectTag();
  std::weak_ptr<KRPbMatchManager> weak = weak_from_this();
  // Registered before the request goes out, so the reply cannot arrive ahead of its handler.
  engine->addOnAppServiceBlock(
      [weak, match](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          // The same entries go again next time; a later match's date stays.
          if (self->lastMatchDate_ == match->started) self->lastMatchDate_ = match->previous;
          self->finish(match, nlohmann::json::array());
          return;
        }
        nlohmann::json ids = base::json::arrayForKey(base::json::dictForKey(*reply, "result"), "ids");
        // Stores the start time, not the reply time, so contacts changed while the request was
        // under way fall after the cutoff.
        if (auto path = self->lastMatchDateFilePath(); !path.empty())
          base::file::writeAtomically(path, std::to_string(match->started.timeIntervalSince1970() * 1000));
        // Only a full match replaces the cached list; a later one covers just the newer contacts
        // and would drop the earlier results.
        const std::string cachePath = match->previous ? std::string() : self->pbUserInParlixDataCacheFilePath();
        base::globalQueue().async([weak, match, ids, cachePath] {
          std::optional<nlohmann::json> matched;
          if (!ids.empty()) matched = ids;
          if (!cachePath.empty()) {
            nlohmann::json stored = matched.value_or(nlohmann::json::array());
            if (!base::PropertyList::writeFile(base::PlistValue::fromJson(stored), cachePath, base::PlistFormat::Xml))
              PLX_LOG_WARN("matched phone-book accounts not written");
          }
          // Queued after the write, so a completion that calls pbUserHasRegistered() reads the new
          // list. A failed write is only logged and the match still finishes.
          base::mainQueue().async([weak, match, matched] {
            if (auto self = weak.lock()) self->finish(match, matched);
          });
        });
      },
      tag);
  engine->phoneBookMatchWithPhones(phones, names, tag, nullptr);
}

void KRPbMatchManager::finish(const std::shared_ptr<Match>& match, const std::optional<nlohmann::json>& matched) {
  if (matchesRunning_ > 0) --matchesRunning_;
  // Automatic matches usually carry no block, and then only the running count changes.
  if (auto block = std::move(match->retBlock)) block(match->entries, matched);
}

std::optional<nlohmann::json> KRPbMatchManager::pbUserHasRegistered() const {
  std::string path = pbUserInParlixDataCacheFilePath();
  if (path.empty()) return std::nullopt;
  auto value = base::PropertyList::readFile(path);
  // An empty array is a valid answer, a full match that found no one; no value means no account
  // directory or no readable list.
  if (!value || !value->asArray()) return std::nullopt;
  return value->toJson();
}

}  // namespace parlix
