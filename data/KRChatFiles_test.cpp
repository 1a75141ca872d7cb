/*
 * Exercises KRChatFiles on real files under a scoped sandbox, with an offline engine whose uid
 * decides which account folder is used. Tests typically change values through one instance, then
 * check the property list on disk or ask a second instance built over the same files. Drafts,
 * input modes and alert marks are on disk when the call returns. Chat settings and the duplicate
 * lists go through a write queue, so their files are compared after the queue has been drained.
 * One sign-out scenario is shared by two tests, once with the task environment and once with a
 * real writer thread.
 */
#include "data/KRChatFiles.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix {
namespace kr_chat_files_test {

using base::PlistValue;
using Dictionary = PlistValue::Dictionary;

// Gives each test account "123" signed in, an instance whose conversation lookup is the map
// conversations_, and a record of draft notifications. Tests list a conversation simply by adding
// it to the map, since the lookup reads the map at call time.
class KRChatFilesTest : public ::testing::Test {
 protected:
  // The engine has to be the shared instance with a uid set before a test touches files: the path
  // functions are static and are handed no engine, so the account can reach them only through
  // shared state.
  void SetUp() override {
    EngineServices::resetForTesting();
    engine_ = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    signIn("123");
    token_ = base::NotificationCenter::defaultCenter().addObserver(
        std::string(KRChatFiles::kDraftChangedNotification), nullptr,
        [this](const base::Notification& n) {
          // The cast needs exactly this pointer type inside the any, or it throws. A peer without
          // a listed conversation must therefore post a null pointer of this type, which is
          // recorded as "(none)".
          auto conversation = std::any_cast<std::shared_ptr<KRConversationInfo>>(n.object);
          posted_.push_back(conversation ? conversation->peerId : "(none)");
        });
    files_ = std::make_unique<KRChatFiles>([this](const std::string& peerId) {
      auto it = conversations_.find(peerId);
      return it == conversations_.end() ? nullptr : it->second;
    });
  }

  // The observer goes first because its callback uses this fixture. Writes still queued when
  // files_ is destroyed are run next, while the engine and the sandbox are still in place.
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(token_);
    files_.reset();
    env_.runUntilIdle();
    KorvaleEngine::purgeSharedInstance();
    engine_.reset();
    EngineServices::resetForTesting();
  }

  void signIn(const std::string& uid) { engine_->setUid(uid); }
  std::string accountDir(const std::string& uid) {
    return base::Sandbox::documentsPath() + "/accounts/" + uid;
  }
  // Reads the disk directly and not through files_, so a write that is still queued does not show
  // here. Tests of queued files call runUntilIdle() first.
  std::optional<PlistValue> readFile(std::string_view name, const std::string& uid = "123") {
    return base::PropertyList::readFile(accountDir(uid) + "/" + std::string(name));
  }
  // A failed ASSERT leaves only this helper, not the test that called it. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE or check HasFatalFailure() afterwards.
  void writeRaw(std::string_view name, const std::string& bytes) {
    ASSERT_TRUE(base::file::createDirectories(accountDir("123")));
    ASSERT_TRUE(base::file::writeAtomically(accountDir("123") + "/" + std::string(name), bytes));
  }
  // A fresh instance over the same files, as after a restart.
  void reopen() {
    // Queued writes must be on disk before the old instance is replaced, because the new one
    // starts with no tables and reads the files. The new instance also gets no lookup, so
    // conversations_ no longer decides what its notifications carry.
    env_.runUntilIdle();
    files_ = std::make_unique<KRChatFiles>();
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedSandbox sandbox_;
  std::shared_ptr<KorvaleEngine> engine_;
  std::unique_ptr<KRChatFiles> files_;
  std::map<std::string, std::shared_ptr<KRConversationInfo>> conversations_;
  // Peer ids of the posted conversations in posting order, which lets a test check both how many
  // notifications came and for whom.
  std::vector<std::string> posted_;
  uint64_t token_ = 0;
};

TEST_F(KRChatFilesTest, DraftsWriteAndPostOnlyOnChange) {
  conversations_["42"] = std::make_shared<KRConversationInfo>("42", std::string("Lin"));
  files_->saveDraftMsg(std::string("你好"), "42");
  files_->saveDraftMsg(std::string("你好"), "42");  // unchanged
  EXPECT_EQ(posted_, std::vector<std::string>{"42"});
  // No queue is drained before this read: saveDraftMsg writes the file before it returns.
  EXPECT_EQ(readFile(KRChatFiles::kDraftFileName), PlistValue(Dictionary{{"42", "你好"}}));

  // Clearing stores the empty text and posts; a peer without a listed
  // conversation posts a null object.
  files_->saveDraftMsg(std::nullopt, "42");
  files_->saveDraftMsg(std::string("x"), "77");
  // One entry from the first save, one from clearing "42", and "(none)" for "77", which is not in
  // conversations_. The repeated save of the same text added nothing.
  EXPECT_EQ(posted_, (std::vector<std::string>{"42", "42", "(none)"}));

  reopen();
  // A cleared draft reads back as empty text, while a peer that never had one gives nullopt.
  // Callers can tell the two apart, even after a restart.
  EXPECT_EQ(files_->getDraftMsgFrom("42"), "");
  EXPECT_EQ(files_->getDraftMsgFrom("77"), "x");
  EXPECT_EQ(files_->getDraftMsgFrom("1"), std::nullopt);
  // Reading first, then saving, keeps every draft of the file.
  files_->saveDraftMsg(std::string("y"), "1");
  EXPECT_EQ(readFile(KRChatFiles::kDraftFileName),
            PlistValue(Dictionary{{"42", ""}, {"77", "x"}, {"1", "y"}}));
}

TEST_F(KRChatFilesTest, DraftWithoutAFileStaysUnloadedUntilSaved) {
  // Asking while there is no file must not leave an empty table behind in files_. If it did, the
  // draft written below by the other instance would stay hidden.
  EXPECT_EQ(files_->getDraftMsgFrom("42"), std::nullopt);
  // A file written afterwards (another instance) is still read.
  {
    KRChatFiles other;
    other.saveDraftMsg(std::string("later"), "42");
  }
  EXPECT_EQ(files_->getDraftMsgFrom("42"), "later");
}

TEST_F(KRChatFilesTest, InputModeAndAlertsRoundTrip) {
  EXPECT_FALSE(files_->talkTagForChatInupt("42"));
  files_->saveChatInputTag(true, "42");
  // Switching voice mode off stores a false entry and does not remove the peer, as the file
  // comparison at the end shows. "44", which has no entry, reads as false too.
  files_->saveChatInputTag(false, "43");
  EXPECT_FALSE(files_->isAlreadyAlert("G9"));
  files_->setAlertTag("G9");
  EXPECT_TRUE(files_->isAlreadyAlert("G9"));

  reopen();
  EXPECT_TRUE(files_->talkTagForChatInupt("42"));
  EXPECT_FALSE(files_->talkTagForChatInupt("43"));
  EXPECT_FALSE(files_->talkTagForChatInupt("44"));
  EXPECT_TRUE(files_->isAlreadyAlert("G9"));
  EXPECT_FALSE(files_->isAlreadyAlert("G10"));
  EXPECT_EQ(readFile(KRChatFiles::kChatInputFileName),
            PlistValue(Dictionary{{"42", true}, {"43", false}}));
  EXPECT_EQ(readFile(KRChatFiles::kAlertFileName), PlistValue(Dictionary{{"G9", "1"}}));
}

TEST_F(KRChatFilesTest, AlertAlreadyMarkedWritesNothing) {
  files_->setAlertTag("G9");
  auto path = KRChatFiles::getAlertTagPath();
  // Taking the file away behind the instance's back shows that setAlertTag looks at the disk and
  // not only at what it remembers.
  ASSERT_TRUE(base::file::remove(path));
  // The file is read afresh: the mark is gone, so it is written again.
  files_->setAlertTag("G9");
  ASSERT_TRUE(base::file::exists(path));
  // With the mark present nothing is written: a changed file stays as it is.
  ASSERT_TRUE(base::PropertyList::writeFile(PlistValue(Dictionary{{"G9", "1"}, {"x", "y"}}), path,
                                            base::PlistFormat::Binary));
  // The extra "x" entry makes a needless write visible: writing back a remembered table that holds
  // just "G9" would drop it and change the bytes.
  auto before = base::file::readData(path);
  files_->setAlertTag("G9");
  EXPECT_EQ(base::file::readData(path), before);
}

TEST_F(KRChatFilesTest, PinsAndEnterCountsShareOneFile) {
  EXPECT_FALSE(files_->getChatTopSetBy("123"));
  EXPECT_EQ(files_->getGChatEnterCountBy("9"), 0);
  files_->setChatTopByUser("123", true);
  env_.runUntilIdle();  // written on a background queue
  // The enter count of "9" was asked for above, yet the file has no "gchat_cs" table: reading a
  // missing entry creates nothing.
  EXPECT_EQ(readFile(KRChatFiles::kLocalSetFileName),
            PlistValue(Dictionary{{"local_set", Dictionary{{"chat_top_set", Dictionary{{"123", true}}}}}}));
  EXPECT_TRUE(files_->getChatTopSetBy("123"));
  EXPECT_FALSE(files_->getChatTopSetBy("124"));

  files_->setGChatEnterCountBy("9", 1);
  files_->setGRelpyEnterCountBy("9", 3);
  // Nothing has been drained since the two setters, so these answers do not depend on the write
  // having finished. The same group id "9" has separate chat and reply counts, 1 and 3.
  EXPECT_EQ(files_->getGChatEnterCountBy("9"), 1);
  EXPECT_EQ(files_->getGReplyEnterCountBy("9"), 3);
  EXPECT_EQ(files_->getGReplyEnterCountBy("8"), 0);

  reopen();
  EXPECT_TRUE(files_->getChatTopSetBy("123"));  // the pin table is untouched
  EXPECT_EQ(files_->getGChatEnterCountBy("9"), 1);
  EXPECT_EQ(files_->getGReplyEnterCountBy("9"), 3);
  files_->setChatTopByUser("123", false);
  EXPECT_FALSE(files_->getChatTopSetBy("123"));
  // getChatSetDict is static and reads the file. The content written before reopen() is enough for
  // it, whether or not the unpin is on disk yet.
  EXPECT_EQ(KRChatFiles::getChatSetDict().has_value(), true);
}

TEST_F(KRChatFilesTest, SettingsKeepUnknownEntriesAndReadLenientValues) {
  Dictionary other{{"kept", "yes"}};
  // Values of other types than the setters store: pins as the numbers 1 and 0, counts as text or a
  // fraction. They read as pinned and not pinned, "4" as 4, 2.7 cut down to 2, and the text "x" as
  // 0.
  Dictionary localSet{{"chat_top_set", Dictionary{{"1", 1}, {"2", 0}}},
                      {"gchat_cs", Dictionary{{"a", "4"}, {"b", 2.7}, {"c", "x"}}},
                      {"future_table", Dictionary{{"k", "v"}}}};
  ASSERT_TRUE(base::file::createDirectories(accountDir("123")));
  ASSERT_TRUE(base::PropertyList::writeFile(PlistValue(Dictionary{{"local_set", localSet}, {"other", other}}),
                                            KRChatFiles::getLocalSetPath(), base::PlistFormat::Binary));
  EXPECT_TRUE(files_->getChatTopSetBy("1"));
  EXPECT_FALSE(files_->getChatTopSetBy("2"));
  EXPECT_EQ(files_->getGChatEnterCountBy("a"), 4);
  EXPECT_EQ(files_->getGChatEnterCountBy("b"), 2);
  EXPECT_EQ(files_->getGChatEnterCountBy("c"), 0);

  // Adding one count writes the whole file again, so entries this class does not know must survive
  // on both levels: "other" beside "local_set", and "future_table" inside it.
  files_->setGRelpyEnterCountBy("a", 1);
  env_.runUntilIdle();
  auto file = readFile(KRChatFiles::kLocalSetFileName);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->find("other"), PlistValue(other));
  EXPECT_EQ(*file->find("local_set")->find("future_table"), PlistValue(Dictionary{{"k", "v"}}));
  EXPECT_EQ(file->find("local_set")->find("greply_cs")->find("a")->asInt64(), 1);
}

TEST_F(KRChatFilesTest, UnreadableFilesCountAsEmpty) {
  // Three ways to be unusable: bytes that do not parse, a valid property list whose top level is
  // an array where a dictionary is needed, and a file of zero length.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage", "not a property list \x01\x02"},
      {"an array", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>a</string></array></plist>)"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto name : {KRChatFiles::kDraftFileName, KRChatFiles::kChatInputFileName,
                      KRChatFiles::kAlertFileName, KRChatFiles::kLocalSetFileName})
      ASSERT_NO_FATAL_FAILURE(writeRaw(name, c.bytes));
    // A new instance for each case, so a table kept from the round before cannot answer in place
    // of the bad file.
    files_ = std::make_unique<KRChatFiles>();
    EXPECT_EQ(files_->getDraftMsgFrom("42"), std::nullopt);
    EXPECT_FALSE(files_->talkTagForChatInupt("42"));
    EXPECT_FALSE(files_->isAlreadyAlert("G9"));
    EXPECT_FALSE(files_->getChatTopSetBy("42"));
    EXPECT_EQ(KRChatFiles::getChatSetDict(), std::nullopt);
    // The next change replaces the bad file with a good one.
    files_->saveDraftMsg(std::string("d"), "42");
    EXPECT_EQ(readFile(KRChatFiles::kDraftFileName), PlistValue(Dictionary{{"42", "d"}}));
  }
}

TEST_F(KRChatFilesTest, DuplicateListsRoundTripIntoTheAccountOfTheSave) {
  files_->loadLatestMsgsId();
  EXPECT_TRUE(files_->latestMsgsId().empty());
  // The accessors return references, so assigning here replaces the instance's own lists. Nothing
  // is written until saveLatestMsgsId() is called.
  files_->latestMsgsId() = {"s-1", "s-2"};
  files_->lastestMsgIdentifies() = {"id-1"};
  files_->saveLatestMsgsId();
  // Signing another account in before the write runs changes nothing: the
  // lists go to the account that saved them.
  signIn("456");
  // Added after the save but before the write has run. "s-3" is missing from the file read back
  // below, which shows that the save took copies of the lists along with the path of "123".
  files_->latestMsgsId().push_back("s-3");
  env_.runUntilIdle();
  EXPECT_FALSE(base::file::exists(accountDir("456") + "/latestMsgsId.xml"));

  signIn("123");
  reopen();
  files_->loadLatestMsgsId();
  EXPECT_EQ(files_->latestMsgsId(), (std::vector<std::string>{"s-1", "s-2"}));
  EXPECT_EQ(files_->lastestMsgIdentifies(), std::vector<std::string>{"id-1"});

  // Unreadable lists, and non-text items, count as empty.
  ASSERT_NO_FATAL_FAILURE(writeRaw(KRChatFiles::kLatestMsgsIdFileName, "junk"));
  writeRaw(KRChatFiles::kLatestMsgsIdentifiesFileName,
           R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><integer>5</integer><string>ok</string></array></plist>)");
  if (HasFatalFailure()) return;
  // Loading into an instance that already holds lists replaces them: the junk file leaves the id
  // list empty instead of keeping "s-1" and "s-2". In the other file the integer 5 is skipped and
  // "ok" is kept.
  files_->loadLatestMsgsId();
  EXPECT_TRUE(files_->latestMsgsId().empty());
  EXPECT_EQ(files_->lastestMsgIdentifies(), std::vector<std::string>{"ok"});
}

TEST_F(KRChatFilesTest, LogoutForgetsTablesSoTheNextAccountReadsItsOwn) {
  files_->saveDraftMsg(std::string("mine"), "42");
  files_->setChatTopByUser("42", true);
  files_->saveChatInputTag(true, "42");
  files_->setAlertTag("G1");
  env_.runUntilIdle();
  files_->logout();
  signIn("456");
  // The same peer and group ids are asked for under the new account, so an entry left over from
  // "123" would show up as an answer.
  EXPECT_EQ(files_->getDraftMsgFrom("42"), std::nullopt);
  EXPECT_FALSE(files_->getChatTopSetBy("42"));
  EXPECT_FALSE(files_->talkTagForChatInupt("42"));
  EXPECT_FALSE(files_->isAlreadyAlert("G1"));
}

// Account A ("123") and account B ("456") each have chat files of their own.
// During A's sign-out, after logout() forgot A's tables but while A is still
// signed in, the chat screen going away saves once more (the pin write is
// queued); then B signs in.
void signOutASavingLateThenSignInB(KRChatFiles& files, const std::function<void(const std::string&)>& signIn) {
  // B's files are filled first, so that entries carried over in either direction can be noticed.
  // Nothing here drains the queue, so with the task environment the pin writes of both accounts
  // may still be waiting when this function returns.
  signIn("456");
  files.saveDraftMsg(std::string("b-draft"), "77");
  files.setChatTopByUser("77", true);
  files.saveChatInputTag(true, "77");
  files.setAlertTag("G7");
  signIn("123");
  files.saveDraftMsg(std::string("a-draft"), "42");
  files.setChatTopByUser("42", true);
  files.saveChatInputTag(true, "42");
  files.setAlertTag("G1");

  files.logout();
  // After logout() the tables are gone, so each late save has to load A's entries again before
  // adding "43". For the pins, "42" may exist only in a queued copy. Starting from the bare file
  // would then write "43" alone and lose "42".
  files.saveDraftMsg(std::string("late"), "43");
  files.setChatTopByUser("43", true);
  files.saveChatInputTag(true, "43");
  signIn("456");
}

TEST_F(KRChatFilesTest, TablesStayWithTheirAccountAcrossSignOut) {
  signOutASavingLateThenSignInB(*files_, [this](const std::string& uid) { signIn(uid); });
  // B sees only its own entries...
  for (const char* peer : {"42", "43"}) {
    SCOPED_TRACE(peer);
    EXPECT_EQ(files_->getDraftMsgFrom(peer), std::nullopt);
    EXPECT_FALSE(files_->getChatTopSetBy(peer));
    EXPECT_FALSE(files_->talkTagForChatInupt(peer));
  }
  EXPECT_FALSE(files_->isAlreadyAlert("G1"));
  // B's earlier entries must come back after the switch. The queue has not been drained yet, so
  // the pin of "77" has to be found even if its write is still waiting.
  EXPECT_EQ(files_->getDraftMsgFrom("77"), "b-draft");
  EXPECT_TRUE(files_->getChatTopSetBy("77"));
  EXPECT_TRUE(files_->talkTagForChatInupt("77"));
  EXPECT_TRUE(files_->isAlreadyAlert("G7"));

  // ...and its saves write its files without A's entries, while A's queued
  // write still goes to A's file.
  files_->saveDraftMsg(std::string("b2"), "78");
  files_->setChatTopByUser("78", true);
  files_->saveChatInputTag(false, "78");
  // Runs the waiting writes of both accounts. Each was bound to its path when it was queued, so
  // A's pins land in the folder of "123" although "456" is signed in now.
  env_.runUntilIdle();
  EXPECT_EQ(readFile(KRChatFiles::kDraftFileName, "456"), PlistValue(Dictionary{{"77", "b-draft"}, {"78", "b2"}}));
  EXPECT_EQ(readFile(KRChatFiles::kChatInputFileName, "456"), PlistValue(Dictionary{{"77", true}, {"78", false}}));
  EXPECT_EQ(readFile(KRChatFiles::kLocalSetFileName, "456"),
            PlistValue(Dictionary{{"local_set", Dictionary{{"chat_top_set", Dictionary{{"77", true}, {"78", true}}}}}}));
  EXPECT_EQ(readFile(KRChatFiles::kAlertFileName, "456"), PlistValue(Dictionary{{"G7", "1"}}));
  // "42" was saved before logout() and "43" after it. Both being present shows that the late save
  // extended A's file and did not start a new one.
  EXPECT_EQ(readFile(KRChatFiles::kDraftFileName, "123"), PlistValue(Dictionary{{"42", "a-draft"}, {"43", "late"}}));
  EXPECT_EQ(readFile(KRChatFiles::kChatInputFileName, "123"), PlistValue(Dictionary{{"42", true}, {"43", true}}));
  EXPECT_EQ(readFile(KRChatFiles::kLocalSetFileName, "123"),
            PlistValue(Dictionary{{"local_set", Dictionary{{"chat_top_set", Dictionary{{"42", true}, {"43", true}}}}}}));
  EXPECT_EQ(readFile(KRChatFiles::kAlertFileName, "123"), PlistValue(Dictionary{{"G1", "1"}}));
}

TEST_F(KRChatFilesTest, FailedWriteKeepsTheChangeForTheNextWrite) {
  // A folder in the file's place makes the atomic write fail without
  // touching what lies there and without leaving a temporary file.
  const std::string dir = accountDir("123");
  const std::string path = dir + "/draft.info";
  // The child folder gives the test something to look for afterwards: if it is still there, the
  // failed write did not replace or empty the folder.
  ASSERT_TRUE(base::file::createDirectories(path + "/in-the-way"));
  files_->saveDraftMsg(std::string("new"), "42");
  EXPECT_TRUE(base::file::isDirectory(path + "/in-the-way"));
  auto names = base::file::contentsOfDirectory(dir);
  ASSERT_TRUE(names);
  // The folder in the way is the sole name in the account folder, so no temporary file was left
  // beside it.
  EXPECT_EQ(*names, std::vector<std::string>{"draft.info"});
  EXPECT_EQ(posted_.size(), 1u);  // the change itself happened

  ASSERT_TRUE(base::file::remove(path));
  files_->saveDraftMsg(std::string("newer"), "43");
  // The text of "42" never reached the disk, so it can only come from the table in memory, which
  // the save for "43" writes out whole.
  EXPECT_EQ(readFile(KRChatFiles::kDraftFileName),
            PlistValue(Dictionary{{"42", "new"}, {"43", "newer"}}));
}

TEST_F(KRChatFilesTest, MediaPaths) {
  const std::string root = accountDir("123");
  // Numeric ids are printed as unsigned decimals, so the largest one gives 18446744073709551615
  // and no negative name. The refused names cover a parent path, a separator, an embedded NUL (the
  // explicit length 3 keeps it in the string), ".." and the empty name.
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {KRChatFiles::getImageStorePathWithMsgId(42), root + "/image/42"},
      {KRChatFiles::getThumbImageStorePathWithMsgId(42), root + "/image/thumb_42"},
      {KRChatFiles::getOriginalImageStorePathWithMsgId(42), root + "/image/original_42"},
      {KRChatFiles::getImageStorePathWithMsgId(UINT64_MAX), root + "/image/18446744073709551615"},
      {KRChatFiles::getLocalRecordAudioPathBySpanId("s1"), root + "/audio/s1.wav"},
      {KRChatFiles::getPeerRecordAudioPathBySpanId("s1"), root + "/audio/s1.amr"},
      {KRChatFiles::gettempRecodAudioPathByUnionid("u7"), root + "/audio/u7.wav"},
      {KRChatFiles::geResendAudioPathByMsgId(99), root + "/audio/99.amr"},
      {KRChatFiles::getAudioStorePathWithMsgId("v.amr"), root + "/audio/v.amr"},
      {KRChatFiles::getUserWhisperDir(), root + "/whisperImages"},
      {KRChatFiles::getUserAudioWhisperDir(), root + "/whisperAudios"},
      {KRChatFiles::getUserDraftPath(), root + "/draft.info"},
      {KRChatFiles::getLocalSetPath(), root + "/local_set.plist"},
      {files_->latestMsgsIdLocalPath(), root + "/latestMsgsId.xml"},
      {files_->latestMsgsIdentifiesLocalPath(), root + "/latestMsgsIdentifies.xml"},
      // Ids that are no plain file names get no path.
      {KRChatFiles::getLocalRecordAudioPathBySpanId("../../x"), ""},
      {KRChatFiles::getPeerRecordAudioPathBySpanId("a/b"), ""},
      {KRChatFiles::gettempRecodAudioPathByUnionid(std::string("u\0x", 3)), ""},
      {KRChatFiles::getAudioStorePathWithMsgId(".."), ""},
      {KRChatFiles::getAudioStorePathWithMsgId(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected);
  // These folders were not created by the test. They exist because building the cases above asked
  // for paths inside them.
  for (const char* folder : {"/image", "/audio", "/whisperImages", "/whisperAudios"})
    EXPECT_TRUE(base::file::isDirectory(root + folder)) << folder;
}

TEST_F(KRChatFilesTest, NobodySignedInWritesNothing) {
  // An empty uid stands for nobody signed in. Paths then come back empty, and the final check on
  // the disk shows that not even the accounts folder is created.
  signIn("");
  EXPECT_EQ(KRChatFiles::getUserRootDir(), "");
  EXPECT_EQ(KRChatFiles::getImageStorePathWithMsgId(1), "");
  files_->saveDraftMsg(std::string("d"), "42");
  files_->setChatTopByUser("42", true);
  files_->saveLatestMsgsId();
  env_.runUntilIdle();
  EXPECT_FALSE(base::file::exists(base::Sandbox::documentsPath() + "/accounts"));
  // The tables still answer for this session.
  EXPECT_EQ(files_->getDraftMsgFrom("42"), "d");
  EXPECT_TRUE(files_->getChatTopSetBy("42"));
}

// The same sign-out with real queues: the settings writes run on the
// files' own serial thread.
TEST(KRChatFilesThreadsTest, QueuedWriteDuringSignOutKeepsToItsAccount) {
  // Declared first and so destroyed last, after the engine and the files object that work inside
  // it. This test does not use the fixture, so it sets up and purges the shared engine itself.
  base::test::ScopedSandbox sandbox;
  EngineServices::resetForTesting();
  auto engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  auto read = [](const std::string& uid) {
    return base::PropertyList::readFile(base::Sandbox::documentsPath() + "/accounts/" + uid + "/local_set.plist");
  };
  const PlistValue expectedA(Dictionary{{"local_set", Dictionary{{"chat_top_set", Dictionary{{"42", true}, {"43", true}}}}}});
  const PlistValue expectedB(Dictionary{{"local_set", Dictionary{{"chat_top_set", Dictionary{{"77", true}, {"78", true}}}}}});
  {
    // The inner scope ends the instance before the final comparison and before the shared engine
    // is purged.
    KRChatFiles files;
    signOutASavingLateThenSignInB(files, [&](const std::string& uid) { engine->setUid(uid); });
    files.setChatTopByUser("78", true);
    // Bounded wait for the writer thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A missing file reads as nullopt and so differs from the expected value, which keeps the loop
    // going. It ends once both files match or after ten seconds. In the second case the checks
    // below report what is different.
    while ((read("123") != expectedA || read("456") != expectedB) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(read("123"), expectedA);
  EXPECT_EQ(read("456"), expectedB);
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace
}  // namespace parlix
