/*
 * Checks the preference store through what a caller can see: its getters, the files in the account
 * folder, the delegate calls and the requests it sends. The fixture signs in an account, and
 * store() then makes or returns that account's shared store. Requests recorded by the engine are
 * answered by tag with answer(), while black-list calls go to api_ and reply later, so those tests
 * wait. Restart tests call logout() and ask for the store again, which forces a read from disk.
 * The last test passes the recorded requests to real service routes instead of canned answers.
 */
#include "data/KRSettingConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "data/KRMsgManager.h"
#include "data/test/SignedInDataTest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"

namespace parlix {
namespace kr_setting_config_test {

using nlohmann::json;
using service::ApiServer;

// Keeps the privacy answers in order and counts quiet-hour changes, so a test can tell a missing
// call from a repeated one.
class RecordingDelegate : public SettingConfigChangeD {
 public:
  std::vector<bool> values;
  int timerChanges = 0;
  void SettingConfigValueChanged(bool ok) override { values.push_back(ok); }
  void SettingTimerChanged() override { ++timerChanges; }
};

// Each test starts with no cached version answers and ends without a shared store, location
// fetcher or message manager, since all of these are static and would carry over into the next
// test.
class KRSettingConfigTest : public test::SignedInDataTest {
 protected:
  void SetUp() override {
    SignedInDataTest::SetUp();
    KRSettingConfig::resetVersionCacheForTesting();
  }
  // The store goes first because logout() unregisters it from the engine, and the base class's own
  // teardown comes last. The fetcher must be dropped because a test's lambda captures a local
  // counter by reference. Purging the message manager also drops the isExt1Modified callback that
  // registerService() installs.
  void TearDown() override {
    KRSettingConfig::logout();
    KRSettingConfig::setLocationFetcher(nullptr);
    KRMsgManager::purgeSharedInstance();
    SignedInDataTest::TearDown();
  }

  // The first call for an account makes the store, reading its archive if there is one. Later
  // calls give the same object until logout() or until another account signs in.
  std::shared_ptr<KRSettingConfig> store() { return KRSettingConfig::staticInstancePtr(); }

  // The store holds its delegate weakly, so the caller has to keep the returned pointer for as
  // long as it expects calls. Ignoring the result would destroy the delegate at once.
  std::shared_ptr<RecordingDelegate> delegateOf(KRSettingConfig& s) {
    auto d = std::make_shared<RecordingDelegate>();
    s.settingDelegater = d;
    return d;
  }

  // The one recorded request to `path`.
  KorvaleEngine::ShortRequest only(const std::string& path) {
    // Counts everything recorded since sent_ was last cleared, so a test that sends to the same
    // path twice must clear in between. With nothing recorded the check fails and an empty request
    // is returned, which avoids calling back() on an empty vector.
    auto all = sentTo(path);
    EXPECT_EQ(all.size(), 1u) << path;
    return all.empty() ? KorvaleEngine::ShortRequest{} : all.back();
  }

  // Gives the ids in file order. A missing file, a file that is not an array and an empty array
  // all give an empty list, so tests that care whether the file is there check that separately.
  // The entries have to be strings.
  std::vector<std::string> idFile(const std::string& name) {
    std::vector<std::string> ids;
    auto value = base::PropertyList::readFile(accountFile(name));
    if (!value || !value->asArray()) return ids;
    for (const auto& v : *value->asArray()) ids.push_back(*v.asString());
    return ids;
  }
};

// Also shows that making a store writes nothing: with no user record set, the archive appears only
// after the first change.
TEST_F(KRSettingConfigTest, FreshStoreStartsWithTheDefaults) {
  auto s = store();
  EXPECT_FALSE(s->bHideDetailFlag());
  EXPECT_TRUE(s->bAutoSave2Album());
  EXPECT_FALSE(s->bVoiceFlag());
  EXPECT_TRUE(s->bVibFlag());
  EXPECT_FALSE(s->bGvoiceFlag());
  EXPECT_TRUE(s->bGvibFlag());
  EXPECT_FLOAT_EQ(s->timeFrom(), 22.0f);
  EXPECT_FLOAT_EQ(s->timeTo(), 8.0f);
  EXPECT_EQ(s->systemCameraFlashStatus(), 0);
  EXPECT_EQ(s->whisperCameraFlashStatus(), 2);
  EXPECT_EQ(s->givingGiftNum(), 1);
  EXPECT_FALSE(s->bMatchPbFlag());
  EXPECT_FALSE(base::file::exists(accountFile("KRSettingConfig")));
  EXPECT_EQ(store(), s) << "one store per account";
}

// Every value set here differs from its default, so a key lost in writing or reading shows up as
// the default or as zero after the restart.
TEST_F(KRSettingConfigTest, ArchiveRoundTripKeepsEveryValueUnderItsKey) {
  {
    auto s = store();
    s->setBHideDetailFlag(true);
    s->setBAutoSave2Album(false);
    s->setBGvoiceFlag(true);
    s->setBGvibFlag(false);
    s->setBDisturbFlag(true);
    // The hour is 0 or more, so the minute is ignored: the default 22.0 becomes 23.0 and not
    // 23.15, which is what the reloaded store is checked for below.
    s->setTimeFrom(23, 15);
    s->setWhisperCameraFlashStatus(1);
    s->setGivingGiftNum(9);
    s->setBUExt1Modified(true);
    s->setBGifWhisperNotice(true);
    // Gives one flag as a JSON boolean and the other as the string "1"; both must be read as on.
    s->setUserCfg({{"allow_address_book_match", true}, {"geo_enabled", "1"}});
  }
  auto archive = base::KeyedUnarchiver::fromFile(accountFile("KRSettingConfig"));
  ASSERT_TRUE(archive);
  // The archive keys do not always match the member names: "_bMatchPb" has a leading underscore
  // and "bGVoiceFlag" a capital V. They are checked literally because archives already on disk are
  // read by these exact names.
  EXPECT_EQ(archive->decodeBool("_bMatchPb"), true);
  EXPECT_EQ(archive->decodeInt32("whisperFlashStatus"), 1);
  EXPECT_EQ(archive->decodeBool("bGVoiceFlag"), true);

  // Forgets the shared store, so the next store() has to rebuild every value from the file.
  KRSettingConfig::logout();
  auto s = store();
  EXPECT_TRUE(s->bHideDetailFlag());
  EXPECT_FALSE(s->bAutoSave2Album());
  EXPECT_TRUE(s->bGvoiceFlag());
  EXPECT_FALSE(s->bGvibFlag());
  EXPECT_TRUE(s->bDisturbFlag());
  EXPECT_FLOAT_EQ(s->timeFrom(), 23.0f);
  EXPECT_EQ(s->whisperCameraFlashStatus(), 1);
  EXPECT_EQ(s->givingGiftNum(), 9);
  EXPECT_TRUE(s->bUExt1Modified());
  EXPECT_TRUE(s->bGifWhisperNotice());
  EXPECT_TRUE(s->bShowPos());
  EXPECT_TRUE(s->bMatchPbFlag());
  // Matching needs a phone number on the user record as well.
  EXPECT_FALSE(s->bMatchPb());
  // The flag was already on; adding the phone number is what turns bMatchPb() from false to true.
  setUserRecord({{"phone", "+8613800000001"}, {"allow_address_book_match", true}});
  EXPECT_TRUE(s->bMatchPb());
}

TEST_F(KRSettingConfigTest, AnArchiveOlderThanTheGroupSwitchesTurnsGroupVibrationOn) {
  // Writes an archive with only three keys, before any store exists, so that store() takes the
  // reading path and finds all the others missing.
  base::KeyedArchiver old;
  old.encodeBool(true, "bVoiceFlag");
  old.encodeBool(false, "bVibFlag");
  old.encodeFloat(21.45f, "timeFrom");
  ASSERT_TRUE(old.writeToFile(accountFile("KRSettingConfig")));
  auto s = store();
  EXPECT_TRUE(s->bVoiceFlag());
  EXPECT_FALSE(s->bVibFlag());
  EXPECT_FALSE(s->bGvoiceFlag());
  // This is the exception to the rule for missing keys: group vibration comes up on, while the
  // group sound, just as absent, stays off.
  EXPECT_TRUE(s->bGvibFlag());
  EXPECT_FLOAT_EQ(s->timeFrom(), 21.45f);
  // Keys the archive lacks read as NO or 0, not as the fresh values.
  EXPECT_FALSE(s->bAutoSave2Album());
  EXPECT_FLOAT_EQ(s->timeTo(), 0.0f);
  EXPECT_EQ(s->whisperCameraFlashStatus(), 0);
}

// A bound packs hour + minute / 100 into one float, so changing one part must leave the other
// intact. From 22.30, hour 23 gives 23.30 and minute 5 gives 22.05. When both are given the hour
// wins, so 8.0 with 7 and 45 gives 7.0. With both at -1 the value stays, yet it is still saved and
// reported.
TEST_F(KRSettingConfigTest, QuietHourBoundsChangeOnePartAndSave) {
  struct {
    float start;
    int hour;
    int minute;
    float expected;
  } const cases[] = {
      {22.30f, 23, -1, 23.30f}, {22.30f, -1, 5, 22.05f}, {22.30f, -1, -1, 22.30f}, {8.0f, 7, 45, 7.0f},
      {21.59f, 6, -1, 6.59f},   {0.01f, -1, 59, 0.59f},  {23.59f, 0, -1, 0.59f},
  };
  auto s = store();
  auto delegate = delegateOf(*s);
  int told = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.hour << ":" << c.minute);
    // The one-argument overload neither saves nor tells the delegate, so it can set the starting
    // value without disturbing the count.
    s->setTimeFrom(c.start);
    s->setTimeFrom(c.hour, c.minute);
    EXPECT_FLOAT_EQ(s->timeFrom(), c.expected);
    s->setTimeTo(c.start);
    s->setTimeTo(c.hour, c.minute);
    EXPECT_FLOAT_EQ(s->timeTo(), c.expected);
    // One call for each bound, including the case where nothing changed.
    told += 2;
    EXPECT_EQ(delegate->timerChanges, told);
    // Read again in every round, to show that the file follows each call and not just the last
    // one.
    auto archive = base::KeyedUnarchiver::fromFile(accountFile("KRSettingConfig"));
    ASSERT_TRUE(archive);
    EXPECT_FLOAT_EQ(*archive->decodeFloat("timeTo"), c.expected);
  }
}

// Values outside a range move to its nearest end and are not refused: 5 becomes 1 and -3 becomes
// -1 for the system flash. Only that setting allows a negative value; the other two stop at 0.
TEST_F(KRSettingConfigTest, ClampedValues) {
  struct {
    void (KRSettingConfig::*set)(int32_t);
    int32_t (KRSettingConfig::*get)() const;
    int32_t given;
    int32_t stored;
  } const cases[] = {
      {&KRSettingConfig::setSystemCameraFlashStatus, &KRSettingConfig::systemCameraFlashStatus, 5, 1},
      {&KRSettingConfig::setSystemCameraFlashStatus, &KRSettingConfig::systemCameraFlashStatus, -3, -1},
      {&KRSettingConfig::setSystemCameraFlashStatus, &KRSettingConfig::systemCameraFlashStatus, 0, 0},
      {&KRSettingConfig::setWhisperCameraFlashStatus, &KRSettingConfig::whisperCameraFlashStatus, -1, 0},
      {&KRSettingConfig::setWhisperCameraFlashStatus, &KRSettingConfig::whisperCameraFlashStatus, 3, 2},
      {&KRSettingConfig::setScanNearbyUserGender, &KRSettingConfig::scanNearbyUserGender, 7, 2},
      {&KRSettingConfig::setScanNearbyUserGender, &KRSettingConfig::scanNearbyUserGender, -7, 0},
      {&KRSettingConfig::setScanNearbyUserGender, &KRSettingConfig::scanNearbyUserGender, 1, 1},
  };
  auto s = store();
  // One store serves all the cases, so each starts from what the last one left. The case that sets
  // 0 therefore follows -1 and has to make a real change.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    (s.get()->*c.set)(c.given);
    EXPECT_EQ((s.get()->*c.get)(), c.stored);
  }
}

// False is already the fresh value, so setting it must neither post nor create the file. Setting
// true twice then posts once.
TEST_F(KRSettingConfigTest, TimelineUnreadMarkPostsOnlyOnAChange) {
  int posted = 0;
  base::ScopedObservation observation(
      base::NotificationCenter::defaultCenter(),
      base::NotificationCenter::defaultCenter().addObserver(
          std::string(KRSettingConfig::kFriendTimelineUnreadNotification), nullptr,
          [&](const base::Notification&) { ++posted; }));
  auto s = store();
  s->setFriendTimelineUnreadEvent(false);
  EXPECT_EQ(posted, 0);
  EXPECT_FALSE(base::file::exists(accountFile("KRSettingConfig")));
  s->setFriendTimelineUnreadEvent(true);
  s->setFriendTimelineUnreadEvent(true);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(base::KeyedUnarchiver::fromFile(accountFile("KRSettingConfig"))->decodeBool("friendTimelineUnreadEvent"),
            true);
}

// Follows one switch through a refusal, an acceptance and a missing reply. The flag may move only
// on acceptance, while the delegate hears of all three.
TEST_F(KRSettingConfigTest, PrivacyChangesFollowOnlyTheServiceAnswer) {
  auto s = store();
  auto delegate = delegateOf(*s);
  int fetches = 0;
  // Counts only calls made with true.
  KRSettingConfig::setLocationFetcher([&](bool b) { fetches += b ? 1 : 0; });

  // Turning the position off also deletes the location; a failure changes nothing.
  s->setBShowPos(false);
  auto off = only("/users/update/privacy");
  EXPECT_EQ(off.params, "show_geo=false");
  EXPECT_EQ(sentTo("/recommend/location/delete").size(), 1u);
  ASSERT_NO_FATAL_FAILURE(answer(off.tag, ApiServer::failure("busy", "10001")));
  EXPECT_EQ(delegate->values, std::vector<bool>{false});
  EXPECT_FALSE(s->bShowPos());
  // Needed before the next only(), which would otherwise find two privacy updates.
  sent_.clear();

  s->setBShowPos(true);
  auto on = only("/users/update/privacy");
  EXPECT_EQ(on.params, "show_geo=true");
  EXPECT_TRUE(sentTo("/recommend/location/delete").empty());
  EXPECT_FALSE(s->bShowPos()) << "nothing changes before the answer";
  // The position is sent as show_geo but read back as geo_enabled. The two disagree here on
  // purpose, so the flag turns on only if the right key is read.
  ASSERT_NO_FATAL_FAILURE(answer(on.tag, ApiServer::success({{"geo_enabled", true}, {"show_geo", false}})));
  EXPECT_TRUE(s->bShowPos());
  EXPECT_EQ(delegate->values, (std::vector<bool>{false, true}));
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(sentTo("/users/show").size(), 1u) << "the user record is reloaded";
  sent_.clear();

  // No reply at all is a failure too.
  s->setBAllowAnoMsg(true);
  ASSERT_NO_FATAL_FAILURE(answer(only("/users/update/privacy").tag, std::nullopt));
  EXPECT_FALSE(s->bAllowAnoMsg());
  EXPECT_EQ(delegate->values.back(), false);
}

// Runs every privacy setter against its own getter, so a key wired to the wrong flag fails under
// that key's name.
TEST_F(KRSettingConfigTest, EachPrivacySetterSendsItsKeyAndReadsItsOwn) {
  struct {
    void (KRSettingConfig::*set)(bool);
    bool (KRSettingConfig::*get)() const;
    const char* sent;
    const char* read;
  } const cases[] = {
      {&KRSettingConfig::setBAddAfterReply, &KRSettingConfig::bAddAfterReply, "reply_auto_add_friend",
       "reply_auto_add_friend"},
      {&KRSettingConfig::setBAddNeedVerify, &KRSettingConfig::bAddNeedVerify, "add_friend_verify", "add_friend_verify"},
      {&KRSettingConfig::setBAllowAnoAdd, &KRSettingConfig::bAllowAnoAdd, "forbid_stranger_follow",
       "forbid_stranger_follow"},
      {&KRSettingConfig::setBAllowAnoMsg, &KRSettingConfig::bAllowAnoMsg, "rec_stranger_dm", "rec_stranger_dm"},
      {&KRSettingConfig::setBAllowAnoInv, &KRSettingConfig::bAllowAnoInv, "rec_stranger_invite_of_muc_group",
       "rec_stranger_activity_group_chat"},
      {&KRSettingConfig::setBAllowUsePb, &KRSettingConfig::bAllowUsePb, "allow_address_book_auto_add",
       "allow_address_book_auto_add"},
      {&KRSettingConfig::setBAllowUseWb, &KRSettingConfig::bAllowUseWb, "allow_weibo_friend_auto_add",
       "allow_weibo_friend_auto_add"},
      {&KRSettingConfig::setBShowWb, &KRSettingConfig::bShowWb, "show_weibo", "show_weibo"},
      {&KRSettingConfig::setBShowPos, &KRSettingConfig::bShowPos, "show_geo", "geo_enabled"},
      {&KRSettingConfig::setBMatchPb, &KRSettingConfig::bMatchPbFlag, "allow_address_book_match",
       "allow_address_book_match"},
      {&KRSettingConfig::setBMatchWb, &KRSettingConfig::bMatchWbFlag, "allow_weibo_friend_match",
       "allow_weibo_friend_match"},
  };
  auto s = store();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    sent_.clear();
    (s.get()->*c.set)(true);
    auto request = only("/users/update/privacy");
    EXPECT_EQ(request.params, std::string(c.sent) + "=true");
    // Where the two keys differ the answer carries the sent one as false:
    // only the read key counts.
    json result;
    // The order of these two assignments matters. Where both keys are the same, the second
    // overwrites the first and the answer says true; where they differ, the answer keeps false
    // under the sent key and true under the read one.
    result[c.sent] = false;
    result[c.read] = true;
    ASSERT_NO_FATAL_FAILURE(answer(request.tag, ApiServer::success(result)));
    EXPECT_TRUE((s.get()->*c.get)());
    // An accepted change makes the engine reload the user. This record has only an id, and a flag
    // missing from it counts as off, so the value just accepted is taken back.
    ASSERT_NO_FATAL_FAILURE(answer(sentTo("/users/show").front().tag, ApiServer::success({{"id", kUid}})));
    EXPECT_FALSE((s.get()->*c.get)()) << "the reloaded record holds the flag off";
  }
}

// A store made without an archive follows the user record at once, as a
// store read from its archive does.
TEST_F(KRSettingConfigTest, FreshStoreAppliesAndFollowsTheUserRecord) {
  // Must come before the first store() call, since the test is about what a new store picks up
  // while it is being made.
  setUserRecord({{"allow_address_book_match", true}, {"show_weibo", true}});
  ASSERT_FALSE(base::file::exists(accountFile("KRSettingConfig")));
  auto s = store();
  EXPECT_TRUE(s->bMatchPbFlag());
  EXPECT_TRUE(s->bShowWb());
  EXPECT_TRUE(base::file::exists(accountFile("KRSettingConfig")));

  // A changed record reaches the store through the notification.
  engine_->userInfo()->userInfoByJsonDic["show_weibo"] = false;
  base::NotificationCenter::defaultCenter().post(KorvaleEngine::kUserInfoChangedNotification, engine_.get());
  EXPECT_FALSE(s->bShowWb());
  EXPECT_TRUE(s->bMatchPbFlag());
}

// A launch reads the archive and follows the user record; with nothing
// changed the file is left alone (no write, no sync). A change, and an
// unchanged setting set again after it, still reach the file.
TEST_F(KRSettingConfigTest, RelaunchWithNothingChangedDoesNotRewriteTheArchive) {
  setUserRecord({{"allow_address_book_match", true}, {"show_weibo", true}});
  // Leaves an archive that already holds both the user record's flags and this change, so the
  // relaunch below has nothing new to write.
  store()->setBVibFlag(false);
  KRSettingConfig::logout();
  const std::string path = accountFile("KRSettingConfig");
  ASSERT_TRUE(base::file::exists(path));
  // Moves the file's time back a whole day, so any rewrite shows as a different time however
  // coarse the file system's clock is.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(path, old);

  auto s = store();
  EXPECT_TRUE(s->bMatchPbFlag());
  EXPECT_FALSE(s->bVibFlag());
  // Sets the value the store already has: a setter call alone must not cause a write.
  s->setBVibFlag(false);
  EXPECT_EQ(std::filesystem::last_write_time(path), old) << "the archive was rewritten unchanged";

  s->setBVibFlag(true);
  EXPECT_NE(std::filesystem::last_write_time(path), old);
  // Moved back again after each expected write, so the next check sees only what follows it.
  std::filesystem::last_write_time(path, old);
  // The user record changing brings a write; the same record again does not.
  engine_->userInfo()->userInfoByJsonDic["show_weibo"] = false;
  base::NotificationCenter::defaultCenter().post(KorvaleEngine::kUserInfoChangedNotification, engine_.get());
  EXPECT_NE(std::filesystem::last_write_time(path), old);
  std::filesystem::last_write_time(path, old);
  base::NotificationCenter::defaultCenter().post(KorvaleEngine::kUserInfoChangedNotification, engine_.get());
  EXPECT_EQ(std::filesystem::last_write_time(path), old);

  KRSettingConfig::logout();
  EXPECT_TRUE(store()->bVibFlag());
  EXPECT_FALSE(store()->bShowWb());
}

TEST_F(KRSettingConfigTest, BlackListIgnoresLetterCaseAndDeliversItsCompletions) {
  // These two calls are answered by api_ and not through the engine's recorded requests, so the
  // replies arrive later and the test has to wait for them.
  api_.setReply("GET", "/push/ios/offlinenotice/blackmember/add", {{"apistatus", 1}});
  api_.setReply("GET", "/push/ios/offlinenotice/blackmember/del", ApiServer::failure("no", "10001"));
  auto s = store();  // fresh: no archive yet
  std::vector<std::optional<json>> replies;
  // The local set and file take the whole id in lower case, "g5ab". The request for a group drops
  // the first character but keeps the letter case, "5Ab", and adds the type "group".
  s->setApnBlockMember("G5Ab", 1, [&](const std::optional<json>& r) { replies.push_back(r); });
  EXPECT_TRUE(s->isPeerInBlackMember("g5aB"));
  EXPECT_EQ(idFile("blacklist"), std::vector<std::string>{"g5ab"});
  ASSERT_TRUE(waitFor([&] { return replies.size() == 1; }));
  EXPECT_EQ(replies[0], (json{{"apistatus", 1}}));
  auto sentAdd = api_.lastRequest("/push/ios/offlinenotice/blackmember/add");
  EXPECT_EQ(sentAdd->param("sender_id"), "5Ab");
  EXPECT_EQ(sentAdd->param("type"), "group");
  // The completion is removed once its reply is delivered, so none is left waiting.
  EXPECT_EQ(s->pendingBlockCount(), 0u);

  // A refused removal stays removed locally.
  s->setApnBlockMember("u9", 0, nullptr);
  s->delApnBlockMember("U9", 0, [&](const std::optional<json>& r) { replies.push_back(r); });
  EXPECT_FALSE(s->isPeerInBlackMember("u9"));
  ASSERT_TRUE(waitFor([&] { return replies.size() == 2; }));
  // The refusal does reach the caller, who can then put the peer back with
  // restoreApnBlockMember(); the store does not do that by itself.
  EXPECT_TRUE(KorvaleEngine::getErrorMsgWithReponseDic(replies[1]));
  EXPECT_FALSE(s->isPeerInBlackMember("U9"));
}

TEST_F(KRSettingConfigTest, SignInFetchesTheListsAndKeepsThemInLowerCase) {
  // Mixes upper case, lower case and a bare number; the number 42 is kept as the string "42".
  api_.setReply("GET", "/push/ios/offlinenotice/blackmember/get", {{"apistatus", 1}, {"result", {"U77", "g5", 42}}});
  auto s = store();
  s->login();
  ASSERT_TRUE(waitFor([&] { return s->apnBlockSet().size() == 3; }));
  EXPECT_TRUE(s->isPeerInBlackMember("u77"));
  EXPECT_TRUE(s->isPeerInBlackMember("U77"));
  EXPECT_TRUE(s->isPeerInBlackMember("42"));
  // The set is ordered as text, so the digits come before the letters in the file.
  EXPECT_EQ(idFile("blacklist"), (std::vector<std::string>{"42", "g5", "u77"}));

  auto lists = sentTo("/groups/statuses/friends_timeline_blacklist");
  // Both friend-circle lists come from one path and differ only in the type parameter. The
  // not_share request goes out first and fills the block list; shield fills the other.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_NE(lists[0].params.find("type=not_share"), std::string::npos);
  EXPECT_NE(lists[1].params.find("type=shield"), std::string::npos);
  EXPECT_NE(lists[0].params.find("count=2147483647"), std::string::npos);
  // An entry may be an object or a string holding JSON, and its id a string or a number. All of
  // these forms end up as plain id strings.
  ASSERT_NO_FATAL_FAILURE(answer(lists[0].tag, ApiServer::success(json::array({"{\"id\":\"31\"}", "{\"id\":32}"}))));
  ASSERT_NO_FATAL_FAILURE(answer(lists[1].tag, ApiServer::success(json::array({json{{"id", "7"}}}))));
  EXPECT_EQ(s->circleBlockShare(), (std::set<std::string>{"31", "32"}));
  EXPECT_EQ(s->circleShieldShare(), std::set<std::string>{"7"});
  EXPECT_EQ(idFile("circle_block"), (std::vector<std::string>{"31", "32"}));
}

// Separates "no answer" from "an empty answer". A missing or refused reply keeps ids 1 and 2 and
// their file, while a successful empty list clears the set and removes the file.
TEST_F(KRSettingConfigTest, FriendCircleListAnswers) {
  struct {
    const char* name;
    std::optional<json> reply;
    std::set<std::string> kept;
    bool fileKept;
  } const cases[] = {
      // Without any answer the list we have is all we know.
      {"no reply", std::nullopt, {"1", "2"}, true},
      {"refused", json{{"apistatus", 0}, {"result", {{"error", "x"}}}}, {"1", "2"}, true},
      {"empty", ApiServer::success(json::array()), {}, false},
      {"new list", ApiServer::success(json::array({"{\"id\":\"3\"}"})), {"3"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    auto s = store();
    // The same store is used in every round, so the last round's ids are cleared, the lists are
    // read back from disk and the two known ids are added again.
    s->clearBlockShare2File();
    s->readBlackListFromLs();
    s->addCircleBlockIDs({"1", "2"});
    s->login();
    // The first request is the not_share one, which is the list this test looks at.
    ASSERT_NO_FATAL_FAILURE(answer(sentTo("/groups/statuses/friends_timeline_blacklist").front().tag, c.reply));
    EXPECT_EQ(s->circleBlockShare(), c.kept);
    EXPECT_EQ(base::file::exists(accountFile("circle_block")), c.fileKept);
    if (c.fileKept) {
      auto onDisk = idFile("circle_block");
      EXPECT_EQ(std::set<std::string>(onDisk.begin(), onDisk.end()), c.kept);
    }
  }
}

// The first half restarts the same account; the second changes account without a logout().
TEST_F(KRSettingConfigTest, FriendCircleListsSurviveARestartAndStayWithTheirAccount) {
  store()->addCircleBlockID("55");
  store()->addCircleShieldIDs({"66", "67"});
  store()->delCircleShieldID("66");
  KRSettingConfig::logout();
  EXPECT_TRUE(store()->isPeerInCircleBlock("55"));
  EXPECT_TRUE(store()->isPeerInCircleShield("67"));
  EXPECT_FALSE(store()->isPeerInCircleShield("66"));

  // Another account signed in gets its own store and files.
  auto first = store();
  // Only the engine's uid changes here. The next store() has to notice that and make a new store
  // instead of returning the old one.
  engine_->setUid("20002");
  auto second = store();
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->isPeerInCircleBlock("55"));
  second->addCircleBlockID("99");
  // The old store is still held by `first` and is changed while 20002 is signed in. Its id 77 must
  // land beside 55 in the first account's file, not in the folder of the account now signed in.
  first->addCircleBlockID("77");
  engine_->setUid(kUid);
  EXPECT_EQ(idFile("circle_block"), (std::vector<std::string>{"55", "77"}));
}

TEST_F(KRSettingConfigTest, FirstStartOfAVersionAndPhoneBindingSkip) {
  EXPECT_TRUE(KRSettingConfig::isFirstEnterVersion());
  // Asking does not mark the version as entered; only this call does.
  KRSettingConfig::saveEnterVersion();
  EXPECT_FALSE(KRSettingConfig::isFirstEnterVersion());
  // Without this the answer could come from the cache and would prove nothing about the file.
  KRSettingConfig::resetVersionCacheForTesting();
  EXPECT_FALSE(KRSettingConfig::isFirstEnterVersion()) << "read back from version.rc";
  auto tags = base::PropertyList::readFile(KRSettingConfig::getTagPath());
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->toJson(), (json{{KorvaleEngine::bundleVersion(), "1"}}));

  EXPECT_TRUE(KRSettingConfig::isFirstEnterPublicVersion("guide"));
  // Each name has its own marker file, separate from the version tag above.
  KRSettingConfig::saveEnterPublicVersion("guide");
  EXPECT_FALSE(KRSettingConfig::isFirstEnterPublicVersion("guide"));
  EXPECT_TRUE(base::file::exists(KRSettingConfig::getPublicPath("guide")));
  EXPECT_EQ(KRSettingConfig::getPublicPath("../x"), "") << "a marker name stays a file name";

  EXPECT_FALSE(KRSettingConfig::isSkipBindPb());
  KRSettingConfig::saveEnterUsr();
  EXPECT_TRUE(KRSettingConfig::isSkipBindPb());
  // Every sign-in marks the account; a marked one leaves the file alone.
  const std::string skipFile = KRSettingConfig::getSkipSavePath();
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(skipFile, old);
  KRSettingConfig::saveEnterUsr();
  EXPECT_EQ(std::filesystem::last_write_time(skipFile), old) << "rewritten for an account already marked";
  // The mark belongs to an account and not to the device, so a second account starts without it.
  engine_->setUid("20002");
  EXPECT_FALSE(KRSettingConfig::isSkipBindPb());
  KRSettingConfig::saveEnterUsr();
  EXPECT_TRUE(KRSettingConfig::isSkipBindPb());
  engine_->setUid("10001");
  EXPECT_TRUE(KRSettingConfig::isSkipBindPb()) << "the first account stays marked";
}

TEST_F(KRSettingConfigTest, RegisteredStoreAnswersTheEngineAndTheMessageManager) {
  // Puts the store in the engine's registry and gives the message manager its callback, so it has
  // to run before either is used.
  KRSettingConfig::registerService();
  auto& messages = KRMsgManager::shareInstance();
  ASSERT_TRUE(messages.isExt1Modified);
  EXPECT_FALSE(messages.isExt1Modified());
  // Changed through the registry and then read through the message manager and through store():
  // all three must reach the same object.
  EngineServices::settingConfig()->setBUExt1Modified(true);
  EXPECT_TRUE(messages.isExt1Modified());
  EXPECT_TRUE(store()->bUExt1Modified());

  // A sign-in reaches the store as a listener of the engine: it fetches the lists.
  EngineServices::settingConfig()->staticInstance();
  // Calls the listener method directly, with no SDK, an empty user and no error. Two requests
  // follow, one for each friend-circle list.
  store()->onyondaAuth(nullptr, json::object(), std::nullopt);
  EXPECT_EQ(sentTo("/groups/statuses/friends_timeline_blacklist").size(), 2u);
  EngineServices::settingConfig()->logout();
  // Asks with currentInstance() because store() would make a new one and hide whether the old was
  // forgotten.
  EXPECT_FALSE(KRSettingConfig::currentInstance());
}

// The privacy switches and friend-circle lists as the local service holds them.
TEST_F(KRSettingConfigTest, TheServiceAnswersAreWhatTheStoreKeeps) {
  // Uses a temporary store behind the real contact routes, so key names and list formats are
  // checked against the code that serves them.
  auto serviceStore = service::ServiceStore::openTemporary();
  ASSERT_TRUE(serviceStore);
  service::registerContactRoutes(
      api_, std::make_shared<service::RouteContext>(service::RouteContext{serviceStore, api_.baseUrl(), {}}));
  for (const char* uid : {"10001", "10002", "10003"}) serviceStore->putUser(uid, {{"id", uid}});
  const std::string token = serviceStore->openSession(kUid).token;

  auto s = store();
  s->setBAllowAnoInv(true);
  forward(only("/users/update/privacy"), token);
  EXPECT_TRUE(s->bAllowAnoInv());
  // The switch was sent as rec_stranger_invite_of_muc_group, yet the service keeps it under the
  // name the client reads.
  EXPECT_EQ((*serviceStore->user(kUid))["rec_stranger_activity_group_chat"], true);

  sent_.clear();
  // Adds 10003 to the shield list on the service alone. The request is built by hand because the
  // store's own add methods change only the local list.
  KorvaleEngine::ShortRequest add{"/groups/statuses/friends_timeline_blacklist/add", "POST", "uid=10003&type=shield"};
  add.tag = engine_->getConnectTag();
  // Registers an empty completion under the request's tag, so the forwarded answer has somewhere
  // to go.
  engine_->addOnAppServiceBlock([](int32_t, const std::optional<json>&, const std::optional<base::Error>&) {}, add.tag);
  forward(add, token);
  s->addCircleBlockID("10002");  // known only here: the service's empty list replaces it
  s->login();
  auto lists = sentTo("/groups/statuses/friends_timeline_blacklist");
  ASSERT_EQ(lists.size(), 2u);
  // Both lists are answered in turn: shield gains 10003, which only the service knew, and the
  // block list loses 10002, which only the client knew, together with its file.
  for (const auto& list : lists) forward(list, token);
  EXPECT_EQ(s->circleShieldShare(), std::set<std::string>{"10003"});
  EXPECT_TRUE(s->circleBlockShare().empty());
  EXPECT_FALSE(base::file::exists(accountFile("circle_block")));
}

}  // namespace
}  // namespace parlix
