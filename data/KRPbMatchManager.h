#pragma once
// Sends the phone numbers and names of the phone-book entries changed since
// the last successful match to the service, which answers with the accounts
// registered under those numbers. The accounts found by a full match (one
// without a previous match) are kept in "pbUserInParlixData" for the
// recommendation screen; the start of the last successful match is kept in
// "lastMatchDate" (milliseconds since 1970 as decimal text, "0" after
// matching was switched on: no previous match).
//
// Operations, replies and completions run on the main thread; reading the
// phone book and writing the matched accounts run on a background queue.
// Matches may overlap: each one calls the completion it started with.
// Phone numbers and names never reach the logs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Date.h"

namespace parlix {

class PbUserInfo;

class KRPbMatchManager : public std::enable_shared_from_this<KRPbMatchManager> {
 public:
  using Entries = std::vector<std::shared_ptr<PbUserInfo>>;
  // (the entries considered, the matched accounts: nullopt or empty when none).
  using RetBlock = std::function<void(const Entries& entries, const std::optional<nlohmann::json>& matched)>;

  static constexpr std::string_view kLastMatchDateFileName = "lastMatchDate";
  static constexpr std::string_view kPbUserInParlixDataFileName = "pbUserInParlixData";
  static constexpr std::string_view kNoName = "null";

  static KRPbMatchManager& shareInstance();
  static std::shared_ptr<KRPbMatchManager> shareInstancePtr();
  // Drops the instance (at sign-out), so the next one reads the next account's files.
  static void purgeSharedInstance();
  // Makes the engine's sign-in and sign-out reach the shared instance.
  static void registerService();

  // Reads "lastMatchDate" of the signed-in account.
  KRPbMatchManager();
  KRPbMatchManager(const KRPbMatchManager&) = delete;
  KRPbMatchManager& operator=(const KRPbMatchManager&) = delete;

  // The service-side privacy flag "allow_address_book_match" of the user record.
  bool isPbMatchOpen() const;
  // On: forgets the last match date (writes "0"), allows matching on the
  // service and runs a match that calls `retBlock`. Off: only disallows it.
  bool setPbMatchOpen(bool open, RetBlock retBlock);
  // Runs a match when it is allowed and the messaging SDK runs.
  void autoMatchPbwithRet();
  // Runs one match, calling the completion kept in `retBlock` (if any).
  bool doMatchPbwithRet();
  // The accounts of the last full match, or nothing.
  std::optional<nlohmann::json> pbUserHasRegistered() const;
  std::string lastMatchDateFilePath() const;
  std::string pbUserInParlixDataCacheFilePath() const;

  const std::optional<base::Date>& lastMatchDate() const { return lastMatchDate_; }
  bool isMatching() const { return matchesRunning_ > 0; }
  // The completion of the next match.
  RetBlock retBlock;

 private:
  struct Match;
  void finish(const std::shared_ptr<Match>& match, const std::optional<nlohmann::json>& matched);
  void sendMatch(const std::shared_ptr<Match>& match, std::vector<std::string> phones,
                 std::vector<std::string> names);

  std::string accountDir_;
  std::optional<base::Date> lastMatchDate_;
  int matchesRunning_ = 0;
};

}  // namespace parlix
