/*
 * Runs a ServiceStore on a temporary folder of its own for each test and checks what it keeps,
 * refuses and expires. A test usually writes through the store's methods and reads back through
 * them, and calls reopen() in between where the answer must come from disk. Where the methods hide
 * what matters, it goes to SQLite itself, through with() or a second connection, to plant rows as
 * an older folder held them or to look at the raw ones. Session times follow the task
 * environment's clock, which the tests advance by hand. Since reopen() replaces the shared store,
 * a reference taken before it must not be used after it.
 */
#include "service/ServiceStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <vector>

#include "platform/base/FileUtil.h"
#include "platform/base/test/TaskEnvironment.h"
#include "service/PasswordHash.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace service_store_test {

using nlohmann::json;

// Stored as the sample picture below. The content type test relies on these bytes being accepted
// as a PNG, so they cannot be swapped for arbitrary ones.
const base::Data kPngHead = base::dataFromString(test::pngHead());

// Gives each test a fresh folder with an open store in it, and removes both afterwards, so no
// rows, counters or files carry over from one test to the next.
class ServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() / "parlix-store-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in place, so dir_ holds the final path
    // from here on.
    ASSERT_TRUE(mkdtemp(dir_.data()));
    store_ = ServiceStore::open(dir_);
    ASSERT_TRUE(store_);
  }
  void TearDown() override {
    // The store is let go before its folder is removed, so it does not outlive its files.
    store_.reset();
    base::file::remove(dir_);
  }
  // Stands for a restart: the old store is let go before the next one opens the same folder. The
  // ASSERT inside ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // as well; otherwise they would go on with a null store_.
  void reopen() {
    store_.reset();
    store_ = ServiceStore::open(dir_);
    ASSERT_TRUE(store_);
  }

  // Declared before store_, so it is destroyed after it and the store never outlives the
  // environment it runs in.
  base::test::TaskEnvironment env_;
  std::string dir_;
  std::shared_ptr<ServiceStore> store_;
};

// Writes one thing of each kind, reopens the folder and reads each back, so a value that was held
// only in memory shows up as lost.
TEST_F(ServiceStoreTest, ARestartOnTheSameFolderKeepsEverything) {
  ServiceStore& s = *store_;
  s.putAccount({"13800000001", "pw", "20001"});
  s.updateUser("20001", {{"name", "Lin"}});
  const auto session = s.openSession("20001");
  s.follow("20001", "20002");
  const std::string gid = s.createGroup("20001", {{"name", "Hikers"}});
  s.addMember(gid, "20002");
  s.setRole(gid, "20002", ServiceStore::kRoleAdmin);
  const std::string fileId = s.storeFile(kPngHead, "image/png", ServiceStore::FileKind::Unknown);
  // The length is given because the item is raw bytes, not text; the same two bytes must come back
  // below.
  s.appendFolderItem("20001-conv-20002", "100001", std::string("\x01\x02", 2));
  s.setReadMark("20001-conv-20002", 1);
  const int64_t counter = s.nextCounter("message", 100001);
  s.putChannelFile("f1", base::Data{1, 2}, 512);
  s.holdNotice("20002", {{"type", "1"}});
  s.addToBlacklist("20001", "20003");

  ASSERT_NO_FATAL_FAILURE(reopen());
  // A new reference: the store that s refers to was let go in reopen().
  ServiceStore& r = *store_;
  EXPECT_EQ(r.accountByUsername("13800000001")->uid, "20001");
  EXPECT_EQ((*r.user("20001"))["name"], "Lin");
  EXPECT_EQ(r.sessionByToken(session.token)->uid, "20001");
  EXPECT_EQ(r.sessionByRefreshToken(session.refreshToken)->token, session.token);
  EXPECT_EQ(r.followings("20001"), std::vector<std::string>{"20002"});
  // One follow was made, so the log stands at version 1.
  EXPECT_EQ(r.followVersion("20001"), 1);
  EXPECT_EQ(r.group(gid)->info["name"], "Hikers");
  EXPECT_EQ(r.member(gid, "20002")->role, ServiceStore::kRoleAdmin);
  EXPECT_EQ(r.fileBytes(fileId), kPngHead);
  EXPECT_EQ(r.fileContentType(fileId), "image/png");
  auto items = r.folderItems("20001-conv-20002");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].messageId, "100001");
  EXPECT_EQ(items[0].bytes, std::string("\x01\x02", 2));
  EXPECT_EQ(r.readMark("20001-conv-20002"), 1);
  // The counter goes on from its stored value; the start value passed again does not set it back.
  EXPECT_EQ(r.nextCounter("message", 100001), counter + 1);
  EXPECT_EQ(r.channelFile("f1")->pieceSize, 512);
  // Taking the notices also removes them: the first take returns the one held before the restart,
  // the next finds none.
  EXPECT_EQ(r.takeHeldNotices("20002"), (std::vector<json>{json{{"type", "1"}}}));
  EXPECT_TRUE(r.takeHeldNotices("20002").empty());
  EXPECT_EQ(r.blacklist("20001"), std::vector<std::string>{"20003"});
}

TEST_F(ServiceStoreTest, EveryFollowChangeIsLoggedUnderTheFollowersNextVersion) {
  ServiceStore& s = *store_;
  // Six steps, of which four change something: follow b, follow c, unfollow b, follow b back. The
  // two repeats return false and must leave no entry in the log.
  const struct {
    const char* what;
    bool follow;
    std::string target;
    bool changed;
  } steps[] = {
      {"follow b", true, "b", true},      {"follow b again", true, "b", false}, {"follow c", true, "c", true},
      {"unfollow b", false, "b", true},   {"unfollow b again", false, "b", false},
      {"follow b back", true, "b", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.follow ? s.follow("a", step.target) : s.unfollow("a", step.target), step.changed);
  }
  s.follow("x", "b");  // another follower's log is separate

  auto all = s.followChangesSince("a", 0);
  ASSERT_EQ(all.size(), 4u);
  std::vector<std::pair<std::string, bool>> changes;
  for (size_t i = 0; i < all.size(); ++i) {
    changes.push_back({all[i].target, all[i].added});
    // Versions must rise strictly, since a reader asks for changes by the last version it has
    // seen; two changes under one version could not be told apart.
    if (i > 0) EXPECT_GT(all[i].version, all[i - 1].version);
  }
  EXPECT_EQ(changes, (std::vector<std::pair<std::string, bool>>{{"b", true}, {"c", true}, {"b", false}, {"b", true}}));
  EXPECT_EQ(s.followVersion("a"), all.back().version);
  // The given version is left out of the answer: starting from the second change (follow c) yields
  // the third and fourth, b removed and b added again.
  auto since = s.followChangesSince("a", all[1].version);
  ASSERT_EQ(since.size(), 2u);
  EXPECT_EQ(since[0].target, "b");
  EXPECT_FALSE(since[0].added);
  // Following b again counts as a new follow, so b now stands before c. In the same way x, who
  // followed b last, stands before a.
  EXPECT_EQ(s.followings("a"), (std::vector<std::string>{"b", "c"})) << "newest first";
  EXPECT_EQ(s.followers("b"), (std::vector<std::string>{"x", "a"}));
}

TEST_F(ServiceStoreTest, GroupsKeepTheirMembersInOrderWithRoles) {
  ServiceStore& s = *store_;
  // The info passed in carries an id and a creator of its own. Neither may win: the id is dropped
  // from the info, and the owner is the first argument.
  const std::string gid = s.createGroup("owner", {{"name", "G"}, {"id", "forged"}, {"creator", "forged"}});
  EXPECT_FALSE(s.group(gid)->info.contains("id")) << "the store keeps id and creator itself";
  EXPECT_EQ(s.group(gid)->owner, "owner");
  EXPECT_TRUE(s.addMember(gid, "m1"));
  EXPECT_TRUE(s.addMember(gid, "m2"));
  EXPECT_FALSE(s.addMember(gid, "m1")) << "already a member";
  EXPECT_FALSE(s.addMember("no-such-group", "m1"));
  EXPECT_TRUE(s.setRole(gid, "m2", ServiceStore::kRoleAdmin));
  EXPECT_FALSE(s.setRole(gid, "stranger", ServiceStore::kRoleAdmin));

  // Members come in the order they joined, with the creator first as owner. Making m2 an admin
  // changes its role and not its place.
  std::vector<std::pair<std::string, int>> members;
  for (const auto& m : s.members(gid)) members.push_back({m.uid, m.role});
  EXPECT_EQ(members, (std::vector<std::pair<std::string, int>>{
                         {"owner", ServiceStore::kRoleOwner}, {"m1", ServiceStore::kRoleMember},
                         {"m2", ServiceStore::kRoleAdmin}}));
  const std::string second = s.createGroup("m1", json::object());
  // Compared as numbers, since as text "10" would sort before "9".
  EXPECT_GT(std::stoll(second), std::stoll(gid));
  EXPECT_EQ(s.groupsOf("m1"), (std::vector<std::string>{gid, second}));

  EXPECT_TRUE(s.removeMember(gid, "m1"));
  EXPECT_FALSE(s.member(gid, "m1"));
  EXPECT_TRUE(s.deleteGroup(gid));
  EXPECT_FALSE(s.group(gid));
  // Deleting the group takes its member rows with it: the owner and m2 were still members when it
  // was deleted.
  EXPECT_TRUE(s.members(gid).empty());
  EXPECT_EQ(s.groupsOf("m1"), std::vector<std::string>{second});
}

TEST_F(ServiceStoreTest, OnlyFileIdsOfThirtyTwoLowerHexDigitsAreRead) {
  const std::string id = store_->storeFile(base::Data{1}, "", ServiceStore::FileKind::Unknown);
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(store_->fileBytes(id), base::Data{1});
  // No type was given when the file was stored, so it is served as plain bytes.
  EXPECT_EQ(store_->fileContentType(id), "application/octet-stream");
  // A file beside the store's own folder that a path in an id would reach.
  ASSERT_TRUE(base::file::writeAtomically(dir_ + "/files/../secret", std::string("x"), nullptr));
  // An id may by chance hold digits only, and its upper case form is then the same valid id. In
  // that case the list below uses an id that begins with "Z", which is no hex digit.
  std::string upper = id;
  for (auto& c : upper) c = char(std::toupper(c));
  // Covers both sides of the length, 31 and 33 characters, as well as paths and wrong letters.
  // "../secret" and "../service.db" name files that do exist beside the files folder, so a refusal
  // there does not merely mean that nothing was found.
  const std::string refused[] = {"",           "../secret",      "../service.db", id.substr(1), id + "0",
                                 "/etc/passwd", "files/../../x", upper == id ? "Z" + id.substr(1) : upper};
  for (const auto& bad : refused) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(store_->fileBytes(bad));
    EXPECT_FALSE(store_->fileContentType(bad));
  }
}

TEST_F(ServiceStoreTest, AnOuterTransactionTakesInTheOperationsItRuns) {
  // follow() and createGroup() must join the transaction around them. Had either committed by
  // itself, its rows would still be there after the throw.
  EXPECT_THROW(store_->transaction([&](auto&) {
    store_->follow("a", "b");
    store_->createGroup("a", json::object());
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_FALSE(store_->isFollowing("a", "b"));
  // The log entry is rolled back along with the follow; a version left behind would announce a
  // change that never took place.
  EXPECT_EQ(store_->followVersion("a"), 0);
  EXPECT_TRUE(store_->groupsOf("a").empty());

  store_->transaction([&](auto&) { store_->follow("a", "b"); });
  EXPECT_TRUE(store_->isFollowing("a", "b"));
  // This write must commit by itself. Were a transaction still open, it would be lost on reopening
  // and only one following would be left.
  store_->follow("a", "c");  // no transaction is left open
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_EQ(store_->followings("a").size(), 2u);
}

// A module asks for its tables before each use; the statements run once per
// store, and again only when the transaction they ran in was rolled back.
TEST_F(ServiceStoreTest, ASchemaRunsOncePerStoreUnlessItsTransactionFailed) {
  constexpr std::string_view kNotes = "CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY);";
  auto hasNotes = [&] { return store_->with([](SQLite::Database& db) { return db.tableExists("notes"); }); };
  EXPECT_THROW(store_->transaction([&](auto&) {
    store_->ensureSchema(kNotes);
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  // The rollback takes back the table and also the store's note that these statements ran. If the
  // note stayed, the next call would skip them and the table would never be made.
  EXPECT_FALSE(hasNotes());
  store_->ensureSchema(kNotes);
  EXPECT_TRUE(hasNotes());

  // Made once: asking again runs nothing, so a table dropped behind the
  // store's back stays gone until the next store.
  store_->with([](SQLite::Database& db) { db.exec("DROP TABLE notes"); });
  store_->ensureSchema(kNotes);
  EXPECT_FALSE(hasNotes());
  ASSERT_NO_FATAL_FAILURE(reopen());
  store_->ensureSchema(kNotes);
  EXPECT_TRUE(hasNotes());
}

TEST_F(ServiceStoreTest, PasswordsAreKeptOnlyAsSaltedHashes) {
  store_->putAccount({"ann", "same-pw", "1001"});
  store_->putAccount({"bob", "same-pw", "1002"});
  // Reads the column itself, in uid order, so what is checked is what the database holds: ann's
  // row first, then bob's.
  auto rows = store_->with([](SQLite::Database& db) {
    std::vector<std::string> out;
    SQLite::Statement s(db, "SELECT password FROM accounts ORDER BY uid");
    while (s.executeStep()) out.push_back(s.getColumn(0).getString());
    return out;
  });
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.find("same-pw"), std::string::npos);
    EXPECT_TRUE(row.starts_with("pbkdf2-sha256$")) << row;
  }
  // Both accounts have the same password, so without a salt for each the two rows would be equal.
  EXPECT_NE(rows[0], rows[1]) << "each password has its own salt";
  auto ann = store_->accountByUsername("ann");
  ASSERT_TRUE(ann);
  EXPECT_TRUE(passwordMatches("same-pw", ann->password));
  EXPECT_FALSE(passwordMatches("same-pw ", ann->password));
  EXPECT_FALSE(passwordMatches("", ann->password));
  // A row that holds a password as given is no hash: nothing matches it.
  EXPECT_FALSE(passwordMatches("same-pw", "same-pw"));
  // The right prefix alone is not enough: a row shaped like a hash still has to match the
  // password.
  EXPECT_FALSE(passwordMatches("x", "pbkdf2-sha256$999999999$00$00"));
}

TEST_F(ServiceStoreTest, PasswordsOfAnOlderFolderAreHashedWhenItOpens) {
  store_->with([](SQLite::Database& db) {
    // Plain SQL goes around putAccount(), which would have hashed the password. The row stays as
    // it is until the reopening below, which must replace it with a hash that the same password
    // still matches.
    db.exec("INSERT INTO accounts (username, password, uid) VALUES ('old', 'plain-pw', '1009')");
  });
  ASSERT_NO_FATAL_FAILURE(reopen());
  auto account = store_->accountByUsername("old");
  ASSERT_TRUE(account);
  EXPECT_NE(account->password, "plain-pw");
  EXPECT_TRUE(passwordMatches("plain-pw", account->password));
}

// Folders are read a row at a time from where the reader starts, in either
// direction; bytes above the reader's bound are never read; what waits
// unread is counted in the store, for one sender when asked.
TEST_F(ServiceStoreTest, FolderItemsAreReadInPagesAndCountedInTheStore) {
  ServiceStore& s = *store_;
  const std::string folder = "20001-conv-20002";
  // Sender and size of each item. Appended in this order they take positions 0 to 4 and message
  // ids 100001 to 100005, and only the one at position 3 has an identity.
  const std::vector<std::pair<std::string, size_t>> rows = {
      {"20002", 10}, {"20002", 5000}, {"20001", 20}, {"20002", 30}, {"20002", 40}};
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(s.appendFolderItem(folder, std::to_string(100001 + i), std::string(rows[i].second, 'a'),
                                 {rows[i].first, i == 3 ? "iden-3" : ""}),
              int64_t(i));
  // Neighbours of the folder under test: the sizes, pages and counts below must not take in their
  // items, while the prefix searches must find them.
  s.appendFolderItem("20001-conv-20003", "200001", "x");
  s.appendFolderItem("20001-grou-G$7$1", "200002", "x");
  s.appendFolderItem("20002-conv-20001", "200003", "x");
  s.setReadMark("20001-sip-stack", 0);  // a folder with a mark and no items
  EXPECT_EQ(s.folderSize(folder), 5);
  EXPECT_EQ(s.folderSize("20001-conv-none"), 0);

  // Writes each visited item as "position:size", with a "-" after the position when its bytes were
  // withheld. The callback returns false once stopAfter items were seen, which ends the visit:
  // with 2, the second item is still recorded and no third is read.
  auto visit = [&](int64_t from, ServiceStore::Order order, int64_t maxBytes, size_t stopAfter) {
    std::vector<std::string> seen;
    s.visitFolderItems(folder, from, order, maxBytes, [&](const ServiceStore::FolderItem& item) {
      seen.push_back(std::to_string(item.position) + (item.bytes.empty() ? "-" : "") + ":" + std::to_string(item.size));
      return seen.size() < stopAfter;
    });
    return seen;
  };
  using Seen = std::vector<std::string>;
  const auto kOldest = ServiceStore::Order::OldestFirst;
  const auto kNewest = ServiceStore::Order::NewestFirst;
  // With a bound of 1000, the 5000 byte item is still visited and its true size reported, but its
  // bytes come back empty.
  EXPECT_EQ(visit(0, kOldest, 1000, 99), (Seen{"0:10", "1-:5000", "2:20", "3:30", "4:40"}));
  EXPECT_EQ(visit(2, kOldest, 1000, 2), (Seen{"2:20", "3:30"}));
  // Newest first, the start position itself is left out: from 4 the first item is 3. Oldest first
  // it is included: from 2 the first item is 2.
  EXPECT_EQ(visit(4, kNewest, 1000, 99), (Seen{"3:30", "2:20", "1-:5000", "0:10"}));
  // A start past the end is allowed and begins at the last item, so a reader need not know the
  // folder's size.
  EXPECT_EQ(visit(99, kNewest, 10000, 1), (Seen{"4:40"}));
  EXPECT_TRUE(visit(5, kOldest, 1000, 99).empty());

  EXPECT_EQ(s.folderItem(folder, "100003")->position, 2);
  EXPECT_FALSE(s.folderItem(folder, "999"));
  EXPECT_EQ(s.folderItemAt(folder, 4)->bytes, std::string(40, 'a'));
  EXPECT_EQ(s.folderMessageIdOfIden(folder, "iden-3"), "100004");
  // Four items were stored with an empty identity, yet an empty one must find none of them.
  EXPECT_FALSE(s.folderMessageIdOfIden(folder, ""));
  EXPECT_FALSE(s.folderMessageIdOfIden("20001-conv-20003", "iden-3")) << "an identity is its folder's";

  // Counts from position 1 on, so the 10 byte item at position 0 is left out: 4 items with 5090
  // bytes.
  const auto all = s.folderBacklog(folder, 1);
  EXPECT_EQ(all.items, 4);
  EXPECT_EQ(all.bytes, 5000 + 20 + 30 + 40);
  // With a sender given, the item of 20001 at position 2 drops out as well, which leaves 3 items
  // with 5070 bytes.
  const auto fromPeer = s.folderBacklog(folder, 1, "20002");
  EXPECT_EQ(fromPeer.items, 3);
  EXPECT_EQ(fromPeer.bytes, 5000 + 30 + 40);

  // Folders come in sorted order, including the one that has only a read mark. The dash in the
  // prefix keeps ids that merely begin with the same digits apart.
  EXPECT_EQ(s.folderIdsWithPrefix("20001-"),
            (std::vector<std::string>{"20001-conv-20002", "20001-conv-20003", "20001-grou-G$7$1", "20001-sip-stack"}));
  EXPECT_EQ(s.folderIdsWithPrefix("20002-"), std::vector<std::string>{"20002-conv-20001"});
  // Without the dash, both users' folders match: four of 20001 and one of 20002.
  EXPECT_TRUE(s.folderIdsWithPrefix("2000").size() == 5u);
}

// A folder kept before items had senders and identities: its items read as
// before, new ones are kept with theirs.
TEST_F(ServiceStoreTest, FolderItemsOfAnOlderFolderGainSendersAndIdentities) {
  // The store is closed first, so the table is rebuilt in the file while no store is using it.
  store_.reset();
  {
    SQLite::Database db(dir_ + "/service.db", SQLite::OPEN_READWRITE);
    db.exec("DROP TABLE folder_items");
    db.exec("CREATE TABLE folder_items (folder TEXT NOT NULL, position INTEGER NOT NULL, message_id TEXT NOT NULL,"
            " item BLOB NOT NULL, PRIMARY KEY (folder, position))");
    db.exec("INSERT INTO folder_items VALUES ('20001-conv-20002', 0, '100001', x'0102')");
  }
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_EQ(store_->folderItems("20001-conv-20002").size(), 1u);
  // The item from the older table keeps position 0, so the new one goes to 1.
  EXPECT_EQ(store_->appendFolderItem("20001-conv-20002", "100002", "b", {"20001", "i-1"}), 1);
  EXPECT_EQ(store_->folderMessageIdOfIden("20001-conv-20002", "i-1"), "100002");
  // The older item has no sender on record, so it is missing from a count for one sender and
  // present in the count of all.
  EXPECT_EQ(store_->folderBacklog("20001-conv-20002", 0, "20001").items, 1);
  EXPECT_EQ(store_->folderBacklog("20001-conv-20002", 0).items, 2);
}

TEST_F(ServiceStoreTest, TheFolderAndItsFilesAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  // Under this mask, new folders and files would by default be readable by everyone, so the strict
  // modes below must come from the store. The mask belongs to the whole process and is put back
  // once the files exist.
  const mode_t before = ::umask(022);
  // A path that does not exist yet, so the store has to make the folder. dir_ itself would show
  // nothing, as mkdtemp already makes it for the owner alone.
  const std::string dir = dir_ + "/given";
  auto store = ServiceStore::open(dir);
  ASSERT_TRUE(store);
  store->putAccount({"ann", "pw", "1001"});
  const std::string file = store->storeFile(kPngHead, "image/png", ServiceStore::FileKind::Unknown);
  ::umask(before);
  auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(dir), fs::perms::owner_all);
  EXPECT_EQ(mode(dir + "/files"), fs::perms::owner_all);
  // The journal is on this list, so the store has to stay open here: SQLite normally removes it
  // when the last connection closes.
  for (const std::string path : {dir + "/service.db", dir + "/service.db-wal", dir + "/files/" + file}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(mode(path), fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(ServiceStoreTest, ASessionUnusedForTheIdleTimeExpires) {
  store_->setSessionIdleTimeout(3600);
  const auto used = store_->openSession("1001");
  const auto unused = store_->openSession("1001");
  // Looking a session up by its token counts as use. After three steps of 1800 seconds, 5400 in
  // all, the one looked up each time is still good, while the other has passed its 3600.
  for (int i = 0; i < 3; ++i) {
    env_.advance(1800);
    EXPECT_FALSE(store_->sessionByToken(used.token)->expired) << "used every half hour";
  }
  EXPECT_TRUE(store_->sessionByToken(unused.token)->expired);
  EXPECT_TRUE(store_->sessionByRefreshToken(unused.refreshToken)) << "its refresh token still renews it";
  // The last use was at the end of the loop, so one second more than the timeout is enough.
  env_.advance(3601);
  EXPECT_TRUE(store_->sessionByToken(used.token)->expired);
}

// A user keeps a bounded number of sessions: one more ends the least
// recently used, whatever other users hold.
TEST_F(ServiceStoreTest, AUserKeepsABoundedNumberOfSessions) {
  const auto other = store_->openSession("1002");
  const auto oldest = store_->openSession("1001");
  // The clock moves between uses, so no two sessions of this user share a time of last use and
  // which one goes is never a tie.
  env_.advance(60);
  std::vector<ServiceStore::Session> later;
  for (size_t i = 0; i < ServiceStore::kMaxSessionsPerUser + 4; ++i) {
    later.push_back(store_->openSession("1001"));
    env_.advance(60);
    // The oldest is used all along: it stays.
    EXPECT_TRUE(store_->sessionByToken(oldest.token)) << i;
  }
  size_t kept = 0;
  for (const auto& s : later) kept += store_->sessionByToken(s.token).has_value();
  // With the oldest, the user opened five sessions more than the bound. The oldest takes one of
  // the places, so one less than the bound is left for the later ones, and the first five of those
  // are gone.
  EXPECT_EQ(kept, ServiceStore::kMaxSessionsPerUser - 1);
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(store_->sessionByToken(later[i].token)) << i;
  EXPECT_TRUE(store_->sessionByToken(later.back().token));
  EXPECT_TRUE(store_->sessionByToken(other.token));
  // Ends exactly this user's sessions and returns how many there were; the other user's stays.
  EXPECT_EQ(store_->closeSessionsOf("1001"), int(ServiceStore::kMaxSessionsPerUser));
  EXPECT_TRUE(store_->sessionByToken(other.token));
}

// Only a picture that is what its uploader says it is keeps its picture
// type; anything else is served as bytes, never as a page.
TEST_F(ServiceStoreTest, AFileIsServedOnlyAsWhatItsBytesAre) {
  const std::string html = "<html><script>fetch('/input')</script></html>";
  const base::Data page(html.begin(), html.end());
  // Starts with the marker line of an AMR file, by which the claimed voice type can be borne out.
  const base::Data amr = {'#', '!', 'A', 'M', 'R', '\n', 0x3c};
  struct Case {
    const char* name;
    base::Data bytes;
    const char* claimed;
    const char* served;
  };
  // The claimed type is kept only when the bytes agree with it. A real PNG sent as JPEG is not
  // corrected to PNG but falls back to plain bytes, as does a page under whatever type it claims.
  const Case cases[] = {
      {"a PNG as PNG", kPngHead, "image/png", "image/png"},
      {"a PNG as JPEG", kPngHead, "image/jpeg", "application/octet-stream"},
      {"a page as PNG", page, "image/png", "application/octet-stream"},
      {"a page as a page", page, "text/html", "application/octet-stream"},
      {"a page as SVG", page, "image/svg+xml", "application/octet-stream"},
      {"a voice message", amr, "audio/amr", "audio/amr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store_->fileContentType(store_->storeFile(c.bytes, c.claimed,
                                                        ServiceStore::FileKind::Unknown)), c.served);
  }
}

// What names a stored file is kept as rows are written, by any module's SQL:
// a row written, changed, replaced or deleted, in a text or a blob column,
// and a table that held rows before it had the triggers (an older folder).
TEST_F(ServiceStoreTest, TheReferenceTableFollowsTheRowsThatNameAFile) {
  // The same bytes stored twice get two ids, so references to a and b can be told apart.
  const std::string a = store_->storeFile(kPngHead, "image/png", ServiceStore::FileKind::Picture);
  const std::string b = store_->storeFile(kPngHead, "image/png", ServiceStore::FileKind::Picture);
  auto exec = [&](const std::string& sql) { store_->with([&](SQLite::Database& db) { db.exec(sql); }); };
  // Where the reference table says `file` is named: "table:row", in order.
  auto holders = [&](const std::string& file) {
    store_->fileNamed(file);  // reads what was written since
    return store_->with([&](SQLite::Database& db) {
      std::vector<std::string> out;
      SQLite::Statement s(db, "SELECT tbl || ':' || row FROM file_refs WHERE file = ? ORDER BY tbl, row");
      s.bind(1, file);
      while (s.executeStep()) out.push_back(s.getColumn(0).getString());
      return out;
    });
  };
  using Holders = std::vector<std::string>;
  store_->ensureSchema("CREATE TABLE IF NOT EXISTS notes (key TEXT PRIMARY KEY, body TEXT, data BLOB);");
  // The rowid is set by hand, so the expected holder "notes:7" is known.
  exec("INSERT INTO notes (rowid, key, body) VALUES (7, 'k1', 'see pic://" + a + "/0')");
  EXPECT_EQ(holders(a), Holders{"notes:7"});
  EXPECT_TRUE(store_->fileNamed(a));
  // Tables listed in the second argument do not count, and notes is the only one that names this
  // file.
  EXPECT_FALSE(store_->fileNamed(a, {"notes"}));
  EXPECT_EQ(holders(b), Holders{});

  // One update has to do both: drop the reference to a and record the one to b.
  exec("UPDATE notes SET body = '640-480-" + b + "' WHERE key = 'k1'");
  EXPECT_EQ(holders(a), Holders{});
  EXPECT_EQ(holders(b), Holders{"notes:7"});

  // The key is already taken, so SQLite deletes row 7 and inserts a new row. It fires delete
  // triggers for such a row only when recursive triggers are on, which makes this a case apart
  // from a plain DELETE.
  exec("INSERT OR REPLACE INTO notes (key, body) VALUES ('k1', 'nothing')");
  EXPECT_EQ(holders(b), Holders{}) << "a replaced row names nothing any more";

  // The id stands between control bytes within a blob, so it must be found without the column
  // being clean text.
  exec("INSERT INTO notes (rowid, key, data) VALUES (9, 'k2', CAST('\x01\x20" + a + "\x02' AS BLOB))");
  EXPECT_EQ(holders(a), Holders{"notes:9"}) << "in a blob, as a chat item keeps it";
  EXPECT_TRUE(store_->fileNamed(a));
  exec("DELETE FROM notes");
  EXPECT_EQ(holders(a), Holders{});
  EXPECT_FALSE(store_->fileNamed(a));

  // A table of a folder from before the triggers: read whole at the next start.
  exec("DROP TRIGGER file_refs_ins_notes; DROP TRIGGER file_refs_upd_notes; DROP TRIGGER file_refs_del_notes;");
  // Written while the table has no triggers, so nothing records this reference until the store
  // opens again.
  exec("INSERT INTO notes (rowid, key, body) VALUES (3, 'k3', '" + b + "')");
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_EQ(holders(b), Holders{"notes:3"});
  // A file that a row still names is not released.
  EXPECT_FALSE(store_->releaseFile(b));
  exec("DELETE FROM notes WHERE key = 'k3'");
  EXPECT_TRUE(store_->releaseFile(b)) << "its triggers are back";
}

// A release inside a step that fails later keeps the file whole: its row and
// its bytes go only when the step commits.
TEST_F(ServiceStoreTest, AReleaseThatIsRolledBackKeepsTheFilesBytes) {
  const std::string id = store_->storeFile(kPngHead, "image/png", ServiceStore::FileKind::Picture);
  EXPECT_THROW(store_->transaction([&](SQLite::Database&) {
    // The release succeeds as seen from inside the transaction. Bytes deleted at this point could
    // not be brought back by the rollback, though the row would be.
    EXPECT_TRUE(store_->releaseFile(id));
    throw std::runtime_error("a later part of the step failed");
  }),
               std::runtime_error);
  EXPECT_EQ(store_->fileBytes(id), kPngHead);
  EXPECT_TRUE(store_->fileKind(id));
  // Outside a transaction the release commits at once, and now both the row and the bytes go.
  EXPECT_TRUE(store_->releaseFile(id));
  EXPECT_FALSE(store_->fileBytes(id));
  EXPECT_FALSE(store_->fileKind(id));
}


// A kept statement is handed to one holder at a time and comes back clean:
// the same text held twice at once gets two statements, and one let go
// before its last row holds no read open, so a write after it commits at
// once (another connection sees it) and the next holder starts afresh.
TEST_F(ServiceStoreTest, AKeptStatementIsOneHoldersAndComesBackReset) {
  for (const char* uid : {"a", "b"})
    for (const char* target : {"x", "y", "z"}) store_->follow(uid, target);
  constexpr std::string_view kSql = "SELECT target FROM follows WHERE uid = ? ORDER BY target";
  std::vector<std::string> outer, inner;
  {
    auto a = store_->statement(kSql);
    a->bind(1, "a");
    while (a->executeStep()) {
      outer.push_back(a->getColumn(0).getString());
      // Asks for the same text while the outer loop is midway through its rows. Sharing one
      // statement would rebind it to "b" and upset the outer loop. It is let go after one row on
      // each pass, so three times "x" shows that it starts afresh each time.
      auto b = store_->statement(kSql);
      b->bind(1, "b");
      ASSERT_TRUE(b->executeStep());
      inner.push_back(b->getColumn(0).getString());
    }
  }
  EXPECT_EQ(outer, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"x", "x", "x"}));

  {
    auto s = store_->statement(kSql);
    s->bind(1, "a");
    ASSERT_TRUE(s->executeStep());  // two rows left unread
  }
  store_->putUser("20009", {{"name", "Kim"}});
  // A connection of its own sees only what has been committed, which the store's own connection
  // could not show.
  SQLite::Database other(dir_ + "/" + std::string(ServiceStore::kStoreFile), SQLite::OPEN_READONLY);
  SQLite::Statement seen(other, "SELECT count(*) FROM users WHERE uid = '20009'");
  ASSERT_TRUE(seen.executeStep());
  EXPECT_EQ(seen.getColumn(0).getInt(), 1) << "the write waits for a statement no one holds";
  // The earlier holder bound "a" and stopped after one row; all three rows from "x" on show that
  // neither its position nor its binding is left over.
  auto again = store_->statement(kSql);
  again->bind(1, "b");
  std::vector<std::string> rows;
  while (again->executeStep()) rows.push_back(again->getColumn(0).getString());
  EXPECT_EQ(rows, (std::vector<std::string>{"x", "y", "z"}));
}

}  // namespace
}  // namespace parlix::service
