// Sticker packs over real HTTP on loopback: downloads, progress, cancel, the
// installed check, hostile archives, and the sticker URL rule for received
// names. Reports arrive on the real main queue from the client's thread.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/KREmojiManager.h"
#include "media/MediaAccountEnvironment.h"
#include "media/test/StickerPackFixtures.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/net/HttpClient.h"

namespace parlix {
namespace kr_emoji_manager_test {

// Package names here must fit the server's route below; the number is also what packFolder()
// takes.
constexpr const char* kPack1 = "/emoji/system/1/package.zip";
// Two names whose tags (32-bit FNV-1a) are equal.
constexpr const char* kTwinA = "/emoji/system/571789/package.zip";
constexpr const char* kTwinB = "/emoji/system/1371964/package.zip";

// A flat record of one listener call. Fields that a kind does not carry stay 0, so errorCode means
// something only for "failed".
struct Event {
  std::string kind;  // "progress", "finished", "failed"
  std::string name;
  int64_t received = 0;
  int64_t total = 0;
  int errorCode = 0;
};

// Notes the reports in the order they come. They arrive on the main queue, which the test itself
// runs, so the list needs no lock.
class Recorder : public KREmojiManagerDelegate {
 public:
  void onEmojiReceivedFinished(const std::string& name) override { events.push_back({"finished", name}); }
  void onEmojiReceivedFailed(const std::string& name, const base::Error& error) override {
    events.push_back({"failed", name, 0, 0, error.code});
  }
  void onEmojiReceived(const std::string& name, int64_t received, int64_t total) override {
    events.push_back({"progress", name, received, total});
  }
  // Either kind of end counts, so a test that waits on this still has to check which one came.
  bool ended(const std::string& name) const {
    for (const auto& e : events)
      if (e.name == name && e.kind != "progress") return true;
    return false;
  }
  std::vector<Event> events;
};

// Runs a real server on its own thread beside the manager under test. The handler works on the
// server's threads, so archives and release are guarded by the mutex and hits is atomic. heldPath
// is read without the lock and has to be set before the download starts.
class KREmojiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account = sandbox.root() + "/Documents/accounts/7";
    server.Get(R"(/emoji/system/(\d+)/package\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      std::string body;
      {
        std::lock_guard lock(mutex);
        auto it = archives.find(req.path);
        if (it == archives.end()) {
          res.status = 404;
          return;
        }
        body = it->second;
      }
      if (req.path == heldPath) {
        // Half now, the rest once the test lets go (or never, when cancelled).
        res.set_content_provider(body.size(), "application/zip",
                                 [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                                   // For a body of 1000 bytes the first call has offset 0 and
                                   // sends 500. The next has offset 500, so it waits for the
                                   // release and then sends the rest from there.
                                   if (offset < body.size() / 2) return sink.write(body.data(), body.size() / 2);
                                   std::unique_lock lock(mutex);
                                   // The wait is limited, so a test that never lets go can't block
                                   // the server thread for good; the false returned afterwards
                                   // breaks the reply off.
                                   released.wait_for(lock, std::chrono::seconds(5), [this] { return release; });
                                   return release && sink.write(body.data() + offset, length);
                                 });
        return;
      }
      res.set_content(body, "application/zip");
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // A free port picked by the system keeps test runs from colliding.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() before listening starts would leave the thread listening.
    while (!server.is_running()) std::this_thread::yield();
    MediaAccountEnvironment env;
    // Reads the flag at each call, so a test can sign out after the setup.
    env.accountFolder = [this] { return signedIn ? account : std::string(); };
    env.baseUrl = [this] { return "http://127.0.0.1:" + std::to_string(port); };
    env.makeDownload = [](const std::string& url, const std::string& dest) {
      net::HttpRequest request = net::HttpRequest::get(url);
      // Longer than the handler's 5 second hold, so a held reply does not end as a timeout.
      request.timeout = 20;
      request.downloadPath = dest;
      return request;
    };
    MediaAccountEnvironment::setForTesting(env);
    manager = std::make_shared<KREmojiManager>();
    recorder = std::make_shared<Recorder>();
    // The manager holds listeners weakly; the fixture's own pointer keeps the recorder alive.
    manager->addFileDelegate(recorder);
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      // Let go before the server is stopped, or a handler still holding its reply would delay the
      // stop until its wait runs out.
      release = true;
    }
    released.notify_all();
    server.stop();
    // Joined only after stop(), which is what makes the listening call return.
    thread.join();
    MediaAccountEnvironment::setForTesting(std::nullopt);
  }

  void serve(const std::string& name, const std::vector<test::ZipEntry>& entries) {
    const std::string file = sandbox.root() + "/tmp/serve.zip";
    (void)base::file::remove(file);
    // A fatal failure in a helper leaves only the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    ASSERT_TRUE(test::writeZip(file, entries));
    std::lock_guard lock(mutex);
    archives[name] = base::file::readString(file).value();
  }
  size_t servedSize(const std::string& name) {
    std::lock_guard lock(mutex);
    return archives[name].size();
  }
  // Reports are delivered while the main queue runs here, so nothing reaches the recorder between
  // two calls. False means the time ran out first.
  bool runUntil(const std::function<bool()>& done) { return base::MainQueue::shared().runFor(10, done); }
  std::string packFolder(const std::string& n) { return account + "/FaceEmoji/emoji/system/" + n; }

  // Declared first and therefore destroyed last, after the server and the manager that use its
  // folders.
  base::test::ScopedSandbox sandbox;
  std::string account;
  bool signedIn = true;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  std::atomic<int> hits{0};
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::string heldPath;
  std::map<std::string, std::string> archives;
  std::shared_ptr<KREmojiManager> manager;
  std::shared_ptr<Recorder> recorder;
};

TEST_F(KREmojiManagerTest, FoldersAndStickerUrls) {
  const std::string root = account + "/FaceEmoji";
  EXPECT_EQ(KREmojiManager::getUserEmojiDir(), root);
  EXPECT_EQ(KREmojiManager::emojiPackageDownloadSavePathWithPackageName(kPack1, true), packFolder("1") + "/package.zip");
  EXPECT_TRUE(base::file::isDirectory(packFolder("1")));
  EXPECT_EQ(KREmojiManager::emojiPackageSavePreviewDirWithPackageName(kPack1), packFolder("1") + "/png");
  EXPECT_EQ(KREmojiManager::emojiPackageSavePropertyDirWithPackageName(kPack1), packFolder("1") + "/readme");

  struct Case {
    std::string url;
    std::optional<std::string> path;
  } cases[] = {
      {"/emoji/system/19/05.gif", root + "/emoji/system/19/05.gif"},
      {"19/05.gif", root + "/emoji/system/19/05.gif"},
      {"emoji/system/19/05.gif", root + "/emoji/system/19/05.gif"},
      {"/emoji/system/../../x", std::nullopt},
      {"../../../x", std::nullopt},
      {"19/..\\..\\x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The three accepted spellings lead to one file. The refused ones climb out of the folder, the
    // last with backslashes, which have to count as separators too.
    EXPECT_EQ(KREmojiManager::emojiPathWithEmojiUrl(c.url), c.path);
  }
  // A package name that would put the archive outside a pack folder of its own.
  for (const char* name : {"/emoji/../../package.zip", "/package.zip", ""}) {
    SCOPED_TRACE(name);
    // The second name stays inside the expression folder but has no pack folder of its own, so it
    // is refused like the others.
    EXPECT_EQ(KREmojiManager::emojiPackageDownloadSavePathWithPackageName(name, true), "");
  }
  signedIn = false;
  EXPECT_EQ(KREmojiManager::getUserEmojiDir(), "");
  EXPECT_EQ(KREmojiManager::emojiPathWithEmojiUrl("19/05.gif"), std::nullopt);
}

TEST_F(KREmojiManagerTest, DownloadUnpacksReportsProgressAndRunsOnce) {
  ASSERT_NO_FATAL_FAILURE(serve(kPack1, test::stickerPackEntries(3)));
  // Held halfway so that the download is surely still running when it is started a second time.
  heldPath = kPack1;
  manager->downloadEmojiPackageWithPackageName(kPack1);
  EXPECT_TRUE(manager->isEmojiPackageDownloading(kPack1));
  ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }));
  // A second start while it runs changes nothing.
  manager->downloadEmojiPackageWithPackageName(kPack1);
  EXPECT_EQ(manager->emojiPackageDownloadQueue(), std::vector<std::string>{kPack1});
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(runUntil([&] { return recorder->ended(kPack1); }));

  // One request at the server proves that the second start sent nothing, not merely that the queue
  // looks right.
  EXPECT_EQ(hits.load(), 1);
  ASSERT_GE(recorder->events.size(), 2u);
  int64_t last = 0;
  // Stops one short of the last event, which is the end report; everything before it must be
  // progress.
  for (size_t i = 0; i + 1 < recorder->events.size(); ++i) {
    const Event& e = recorder->events[i];
    EXPECT_EQ(e.kind, "progress");
    EXPECT_EQ(e.total, static_cast<int64_t>(servedSize(kPack1)));
    // Strictly more each time, so a report that brought no new bytes would fail here.
    EXPECT_GT(e.received, last);
    last = e.received;
  }
  EXPECT_EQ(last, static_cast<int64_t>(servedSize(kPack1)));
  EXPECT_EQ(recorder->events.back().kind, "finished");
  EXPECT_FALSE(manager->isEmojiPackageDownloading(kPack1));
  EXPECT_TRUE(manager->receivedBytesDic().empty());
  EXPECT_TRUE(manager->isEmojiPackageDownloaded(kPack1));
  EXPECT_FALSE(base::file::exists(packFolder("1") + "/package.zip"));
  EXPECT_EQ(base::file::readString(packFolder("1") + "/2.gif"), "GIF89a sticker 2");
}

// Equal tags must not mix two packs: each one's reports and end are its own.
TEST_F(KREmojiManagerTest, TwoPacksWithEqualTagsKeepTheirOwnReports) {
  // The test rests on these tags being equal; with another hash it would still pass but prove
  // nothing.
  ASSERT_EQ(KREmojiManager::tagForPackageName(kTwinA), KREmojiManager::tagForPackageName(kTwinB));
  ASSERT_NO_FATAL_FAILURE(serve(kTwinA, test::stickerPackEntries(2)));
  // The packs differ in size, so a report credited to the wrong one shows up as a wrong total.
  ASSERT_NO_FATAL_FAILURE(serve(kTwinB, test::stickerPackEntries(9)));
  heldPath = kTwinA;  // A stays open while B runs to its end
  manager->downloadEmojiPackageWithPackageName(kTwinA);
  manager->downloadEmojiPackageWithPackageName(kTwinB);
  // Asked with the second name's tag, the lookup gives the first name, because that one was queued
  // earlier.
  EXPECT_EQ(manager->getDownloadingEmojiPackageByTag(KREmojiManager::tagForPackageName(kTwinB)), kTwinA);
  ASSERT_TRUE(runUntil([&] { return recorder->ended(kTwinB); }));
  EXPECT_TRUE(manager->isEmojiPackageDownloading(kTwinA));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(runUntil([&] { return recorder->ended(kTwinA); }));

  for (const auto& e : recorder->events) {
    SCOPED_TRACE(e.name + " " + e.kind);
    EXPECT_NE(e.kind, "failed");
    if (e.kind == "progress") {
      EXPECT_EQ(e.total, static_cast<int64_t>(servedSize(e.name)));
      EXPECT_LE(e.received, e.total);
    }
  }
  EXPECT_TRUE(manager->isEmojiPackageDownloaded(kTwinA));
  EXPECT_TRUE(manager->isEmojiPackageDownloaded(kTwinB));
  EXPECT_TRUE(base::file::exists(packFolder("571789") + "/2.gif"));
  // The first pack has only two stickers, so a third one here would have come from the other
  // archive.
  EXPECT_FALSE(base::file::exists(packFolder("571789") + "/3.gif"));
  EXPECT_TRUE(base::file::exists(packFolder("1371964") + "/9.gif"));
}

TEST_F(KREmojiManagerTest, CancelDeletesThePackFolderAndEndsAsAFailure) {
  ASSERT_NO_FATAL_FAILURE(serve(kPack1, test::stickerPackEntries(3)));
  // The held reply makes sure that the cancel hits a transfer that has already begun.
  heldPath = kPack1;
  manager->downloadEmojiPackageWithPackageName(kPack1);
  ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }));
  manager->cancleDownloadEmojiPackageWithEmojiPackageName(kPack1);
  EXPECT_TRUE(manager->receivedBytesDic().empty());
  // The transfer's thread may write once more before it sees the cancel,
  // putting the folder back with a part file in it.
  ASSERT_TRUE(base::file::createDirectories(packFolder("1")));
  ASSERT_TRUE(base::file::writeAtomically(packFolder("1") + "/package.zip.partLATE", "late bytes"));
  // The failure report waits in the main queue until this point, so the late file above is in
  // place before requestFailed clears the folder.
  ASSERT_TRUE(runUntil([&] { return recorder->ended(kPack1); }));
  EXPECT_EQ(recorder->events.back().kind, "failed");
  EXPECT_EQ(recorder->events.back().errorCode, net::kURLErrorCancelled);
  EXPECT_FALSE(manager->isEmojiPackageDownloading(kPack1));
  EXPECT_FALSE(base::file::exists(packFolder("1")));
}

// What comes back is not a pack: the end is reported as usual and the
// installed check says no, leaving nothing behind.
TEST_F(KREmojiManagerTest, ReplyThatIsNoSafePackIsNotInstalled) {
  struct Case {
    const char* what;
    std::vector<test::ZipEntry> entries;  // empty: not served (404)
  };
  const std::vector<Case> cases = {
      {"missing", {}},
      {"parent step", {{"1.gif", "a"}, {"readme/meaningMap.txt", "{}"}, {"../../../../escaped.gif", "x"}}},
      {"link", {{"1.gif", "a"}, {"readme/meaningMap.txt", "{}"}, {"png/1.png", "/etc/passwd", 0, true}}},
      {"no meaning map", {{"1.gif", "a"}, {"2.gif", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder->events.clear();
    {
      std::lock_guard lock(mutex);
      // Emptied for each case; with nothing served under the name, the "missing" case gets its
      // 404.
      archives.clear();
    }
    if (!c.entries.empty()) serve(kPack1, c.entries);
    manager->downloadEmojiPackageWithPackageName(kPack1);
    ASSERT_TRUE(runUntil([&] { return recorder->ended(kPack1); }));
    // Even the 404 ends as "finished": the report says that the transfer ended, not that a pack
    // was installed.
    EXPECT_EQ(recorder->events.back().kind, "finished");
    // Has to come before the folder check, since for a pack without a meaning map it is this call
    // that deletes the folder.
    EXPECT_FALSE(manager->isEmojiPackageDownloaded(kPack1));
    EXPECT_FALSE(base::file::exists(packFolder("1")));
    // From ".../FaceEmoji/emoji/system/1" the four steps up pass system, emoji and FaceEmoji and
    // end in the account folder, so the file would land here.
    EXPECT_FALSE(base::file::exists(account + "/escaped.gif"));
    EXPECT_FALSE(base::file::exists(account + "/FaceEmoji/escaped.gif"));
  }
}

TEST_F(KREmojiManagerTest, NetworkFailureKeepsTheFolder) {
  MediaAccountEnvironment env;
  env.accountFolder = [this] { return account; };
  // An address where no server is expected to listen, so the connection itself fails and the error
  // path runs.
  env.baseUrl = [] { return std::string("http://127.0.0.1:9"); };
  env.makeDownload = [](const std::string& url, const std::string& dest) {
    net::HttpRequest request = net::HttpRequest::get(url);
    request.downloadPath = dest;
    return request;
  };
  MediaAccountEnvironment::setForTesting(env);
  manager->downloadEmojiPackageWithPackageName(kPack1);
  ASSERT_TRUE(runUntil([&] { return recorder->ended(kPack1); }));
  EXPECT_EQ(recorder->events.back().kind, "failed");
  EXPECT_NE(recorder->events.back().errorCode, 0);
  EXPECT_FALSE(manager->isEmojiPackageDownloading(kPack1));
  // The start created this folder, and only a cancelled request removes it on failure, so a pack
  // already there would survive a lost connection.
  EXPECT_TRUE(base::file::isDirectory(packFolder("1")));
}

TEST_F(KREmojiManagerTest, InstalledCheck) {
  const std::string pack = packFolder("1");
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool installed;
    bool folderStays;
  } cases[] = {
      {"complete", {"1.gif", "readme/meaningMap.txt"}, true, true},
      {"only the description", {"readme/meaningMap.txt"}, false, true},
      {"no meaning map", {"1.gif", "2.gif", "readme/order.txt"}, false, false},
      {"nothing", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)base::file::remove(pack);
    // With no files listed the folder does not exist at first; the check creates it while working
    // out the paths and deletes it again.
    for (const auto& f : c.files) {
      ASSERT_TRUE(base::file::createDirectories(pack + "/readme"));
      ASSERT_TRUE(base::file::writeAtomically(pack + "/" + f, std::string("x")));
    }
    // "complete" has two entries, "1.gif" and "readme". The description alone is one entry, so it
    // is not installed, yet its meaning map keeps the folder from being deleted.
    EXPECT_EQ(manager->isEmojiPackageDownloaded(kPack1), c.installed);
    EXPECT_EQ(base::file::exists(pack), c.folderStays);
  }
}

TEST_F(KREmojiManagerTest, ListenersAreHeldWeaklyAndOnce) {
  auto other = std::make_shared<Recorder>();
  manager->addFileDelegate(other);
  manager->addFileDelegate(other);
  manager->addFileDelegate(recorder);
  auto gone = std::make_shared<Recorder>();
  manager->addFileDelegate(gone);
  // The listener dies while still registered, so the reports that follow must pass over it.
  gone.reset();
  // The recorder was added in the setup and once more above; a single removal has to silence it.
  manager->removeFileDelegate(recorder.get());
  manager->downloadEmojiPackageWithPackageName(kPack1);  // 404
  ASSERT_TRUE(runUntil([&] { return other->ended(kPack1); }));
  // Added twice but told once, which shows that the second add was ignored.
  EXPECT_EQ(std::count_if(other->events.begin(), other->events.end(),
                          [](const Event& e) { return e.kind == "finished"; }),
            1);
  EXPECT_TRUE(recorder->events.empty());
}

}  // namespace kr_emoji_manager_test
}  // namespace parlix
