// The plug-in catalogue on mock time, with the engine's list request recorded
// and answered by the test and the archives' HTTP faked: the refresh and its
// 12-hour rule, the merge, downloads, unpacking, failures, the stored list,
// the notification, the direct request and the bridge scripts.

#include "discover/KRPluginsManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/test/KorvaleEngineTestSupport.h"
#include "discover/KRPluginCatalogue.h"
#include "media/test/StickerPackFixtures.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Url.h"

namespace parlix {
namespace kr_plugins_manager_test {

using nlohmann::json;
using test::ZipEntry;

// Builds one catalogue entry as the service lists it, with the id on top and the rest under
// "data". The version is passed as json so that a test can give the number 100, the text "100" or
// a word such as "v7". The archive address must stay equal to archiveUrl(id), because serve()
// finds a download by that address.
json record(int id, json mtime, json enable = 1) {
  return {{"id", id},
          {"data",
           {{"enable", enable},
            {"mtime", mtime},
            {"archive", "http://files.test/plugin/" + std::to_string(id) + ".zip"},
            {"display_name", "插件" + std::to_string(id)}}}};
}

// Wraps the records in a successful envelope with the list at result.data. No records give an
// empty list, which is still a good reply and empties the catalogue, unlike a reply with no list
// at all.
json listReply(const std::vector<json>& records) {
  return {{"apistatus", 1}, {"result", {{"data", records}}}};
}

// An archive holding one plug-in folder whose page names its version.
std::vector<ZipEntry> pluginArchive(const std::string& version) {
  // The one top folder "app" becomes the plug-in's own folder: for id 1, "app/index.html" ends up
  // as "1/index.html" in the store. The version goes into the page text so that page() can tell
  // which archive was unpacked last.
  return {{"app/", ""}, {"app/index.html", "<p>" + version + "</p>"}, {"app/js/main.js", "start()"}};
}

// Requests the manager sends over HTTP, answered by the test.
struct FakeHttp {
  // One request kept together with its completion, which runs when a test calls it. A cancelled
  // entry keeps its completion, so a test can still play an answer that arrives after the cancel.
  struct Sent {
    net::HttpRequest request;
    net::HttpCompletion completion;
    net::RequestId id = 0;
    bool cancelled = false;
    bool done = false;
  };
  // The pair the manager works with: the first function records a request and returns its id,
  // counted from 1, and the second marks the request with that id as cancelled. Neither calls a
  // completion, so a download stays pending until the test ends it.
  KRPluginsManager::Transport transport() {
    return {[this](net::HttpRequest request, net::HttpCompletion completion) {
              sent.push_back({std::move(request), std::move(completion), ++lastId});
              return lastId;
            },
            [this](net::RequestId id) {
              for (auto& s : sent)
                if (s.id == id) s.cancelled = true;
            }};
  }
  // The running request for `url`.
  Sent* find(const std::string& url) {
    // Cancelled and finished entries are skipped, so after a version change the same address leads
    // to the new download. The pointer goes into `sent` and is good only until another request is
    // added, since the vector may then move its elements.
    for (auto& s : sent)
      if (s.request.url == url && !s.done && !s.cancelled) return &s;
    return nullptr;
  }
  // Writes the archive where the request asked and reports success.
  void serve(Sent& s, const std::vector<ZipEntry>& entries) {
    // The archive goes to the path the manager chose, where a real download would have put it. A
    // failed assertion leaves this helper only, so callers that must stop need their own check.
    ASSERT_TRUE(test::writeZip(s.request.downloadPath, entries));
    complete(s, 200, std::nullopt);
  }
  // Status 0 with an error plays a connection that failed; a status such as 404 without an error
  // plays an answer that came but is no success.
  void complete(Sent& s, int status, std::optional<base::Error> error) {
    // Set before the completion runs, so that a lookup or a count made from inside it no longer
    // finds this request.
    s.done = true;
    net::HttpResponse response;
    response.statusCode = status;
    s.completion(std::move(response), std::move(error));
  }
  size_t running() const {
    size_t n = 0;
    // Each entry adds 1 when it is neither done nor cancelled, otherwise 0: three requests with
    // one done and one cancelled give 1.
    for (const auto& s : sent) n += !s.done && !s.cancelled;
    return n;
  }
  std::vector<Sent> sent;
  net::RequestId lastId = 0;
};

std::string archiveUrl(int id) { return "http://files.test/plugin/" + std::to_string(id) + ".zip"; }

// Gives each test two separate channels. The list request goes through the engine and shows up in
// sent_, to be answered by answerList(); archives and direct requests go through the fake
// transport and show up in http.sent, to be answered by serve() or complete().
class KRPluginsManagerTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    store = sandbox_.root() + "/Documents/plugins";
    manager = std::make_shared<KRPluginsManager>(http.transport());
    observation = base::ScopedObservation(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            std::string(KRPluginsManager::kPluginChangedNotification), nullptr, [this](const base::Notification& n) {
              // Checked for each change posted during a test, whatever the test itself is about:
              // the sender is this manager and the post comes on the main thread.
              EXPECT_EQ(n.sender, manager.get());
              EXPECT_TRUE(base::isMainThreadId());
              ++notifications;
            }));
  }
  // The observer goes first, so nothing is counted while the manager is taken down. The shared
  // manager is purged as well, or the next test's first use of shareInstance() would find the one
  // made here.
  void TearDown() override {
    observation.reset();
    manager.reset();
    KRPluginsManager::purgeSharedInstance();
    EngineTest::TearDown();
  }

  // The engine's list request just sent, answered with `reply`.
  void answerList(const std::optional<json>& reply, const std::optional<base::Error>& error = std::nullopt) {
    // Answers the newest engine request by looking up, under its tag, the block the engine holds
    // for it. An earlier request still open is not reached. The queues run until idle at the end,
    // so callers can check the result of the merge at once.
    ASSERT_FALSE(sent_.empty());
    auto block = engine_->getonAppServiceBlockByTag(sent_.back().tag);
    ASSERT_TRUE(block);
    block(sent_.back().tag, reply, error);
    env_.runUntilIdle();
  }
  // Uses refreshPlugins(), which does not wait for the 12 hours, so tests can refresh repeatedly
  // without moving the clock.
  void refreshWith(const std::vector<json>& records) {
    manager->refreshPlugins();
    answerList(listReply(records));
  }
  // Ends the running download of `id` with a well-formed archive and lets the unpacking and any
  // saving finish. It fails when no such download is running, so a call also proves that the
  // manager asked for that plug-in.
  void serve(int id, const std::string& version) {
    auto* s = http.find(archiveUrl(id));
    ASSERT_TRUE(s) << "no download of " << id;
    http.serve(*s, pluginArchive(version));
    env_.runUntilIdle();
  }
  // A record without a readable id appears as -1 instead of being skipped, so it cannot slip
  // through a comparison.
  std::vector<int> catalogueIds() const {
    std::vector<int> ids;
    for (const auto& r : manager->allPlugins()) ids.push_back(KRPluginCatalogue::pluginId(r).value_or(-1));
    return ids;
  }
  // Tells two states apart: no value means that there is no readable stored list, while an empty
  // vector means that a list was saved with nothing in it.
  std::optional<std::vector<int>> storedIds() const {
    auto records = KRPluginCatalogue::read(store + "/plugins.xml");
    if (!records) return std::nullopt;
    std::vector<int> ids;
    for (const auto& r : *records) ids.push_back(KRPluginCatalogue::pluginId(r).value_or(-1));
    return ids;
  }
  // A missing page reads as "-", which no test archive contains, so a missing folder cannot pass
  // for an expected page.
  std::string page(int id) const { return base::file::readString(store + "/" + std::to_string(id) + "/index.html").value_or("-"); }
  // Everything in the store, folders by their files.
  std::vector<std::string> storeFiles() const { return test::filesUnder(store, store + "/"); }

  // Declared before the manager and so destroyed after it, because the transport's functions hold
  // a pointer to this object.
  FakeHttp http;
  std::string store;
  std::shared_ptr<KRPluginsManager> manager;
  base::ScopedObservation observation;
  // Counts from SetUp on. Tests that refresh more than once remember the value first and compare
  // the difference.
  int notifications = 0;
};

TEST_F(KRPluginsManagerTest, ARefreshAsksForTypeFiveOnlyAndNotAgainWithinTwelveHours) {
  manager->refreshPluginsIfNeeded();
  ASSERT_EQ(sent_.size(), 1u) << "never refreshed: refreshes";
  EXPECT_NE(sent_.back().url.find("/plugin/get"), std::string::npos) << sent_.back().url;
  EXPECT_EQ(base::parseQuery(sent_.back().params), (base::QueryItems{{"type", "5"}}));
  // The time is already set although nothing has answered yet. The clock is mocked and stands
  // still, so the comparison can be exact.
  EXPECT_EQ(manager->lastUpdate(), base::Date::now());

  // Measured from the start of the refresh, whether or not a reply came.
  env_.advance(11 * 3600);
  manager->refreshPluginsIfNeeded();
  EXPECT_EQ(sent_.size(), 1u);
  // 11 and 2 hours make 13 since the first refresh. The call refused at 11 hours must not have
  // moved the time of the last update, or the next one would see 2 hours only and be refused too.
  env_.advance(2 * 3600);
  manager->refreshPluginsIfNeeded();
  EXPECT_EQ(sent_.size(), 2u);
  EXPECT_EQ(manager->lastUpdate(), base::Date::now());
}

TEST_F(KRPluginsManagerTest, ANewListIsDownloadedUnpackedAndSavedOnceNothingIsPending) {
  // The id names the plug-in's folder in the store, so "../4" would lead out of it. Record 3 shows
  // that a version need not be a number.
  refreshWith({record(1, 100), record(2, 100, 0), record(3, "v7"), json{{"id", "../4"}, {"data", {{"enable", 1}}}},
               [] {
                 // Everything but the address is valid here, so the record can be refused for its
                 // scheme alone.
                 json r = record(5, 1);
                 r["data"]["archive"] = "file:///etc/passwd";
                 return r;
               }()});
  // An assertion that fails inside answerList() returns from that helper only; this check ends the
  // test as well.
  if (HasFatalFailure()) return;
  // Disabled, a bad id and an archive that is not http(s) never enter.
  EXPECT_EQ(catalogueIds(), (std::vector<int>{1, 3}));
  // Both plug-ins are listed before their archives have arrived, and both count as updating until
  // their downloads end.
  EXPECT_EQ(manager->updatingPlugins().size(), 2u);
  ASSERT_EQ(http.sent.size(), 2u);
  EXPECT_EQ(http.sent[0].request.downloadPath, store + "/1.zip");
  EXPECT_EQ(http.sent[0].request.timeout, 30);
  EXPECT_EQ(http.sent[0].request.method, net::HttpMethod::Get);
  // The merge posts once for the whole list, not once for each record; after that each finished
  // plug-in posts once more.
  EXPECT_EQ(notifications, 1);
  EXPECT_FALSE(storedIds()) << "not saved while downloads are pending";

  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));
  EXPECT_EQ(page(1), "<p>one</p>");
  EXPECT_EQ(notifications, 2);
  EXPECT_FALSE(storedIds());
  ASSERT_NO_FATAL_FAILURE(serve(3, "three"));
  EXPECT_EQ(notifications, 3);
  // The end of the last pending download triggers the save, and the file then holds both plug-ins
  // in list order.
  EXPECT_EQ(storedIds(), (std::vector<int>{1, 3}));
  EXPECT_TRUE(manager->updatingPlugins().empty());
  // The archive and the unpacking folder are gone; each plug-in is its folder.
  EXPECT_EQ(storeFiles(), (std::vector<std::string>{"1/index.html", "1/js/main.js", "3/index.html", "3/js/main.js",
                                                    "plugins.xml"}));
}

TEST_F(KRPluginsManagerTest, AnEqualVersionStaysWithoutADownloadAndAChangedOneReplacesTheFolder) {
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100), record(2, 100)}));
  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));
  ASSERT_NO_FATAL_FAILURE(serve(2, "two"));
  ASSERT_EQ(storedIds(), (std::vector<int>{1, 2}));
  // No test archive holds this file, so it can disappear only if the old folder is removed and not
  // merely written over.
  ASSERT_TRUE(base::file::writeAtomically(store + "/2/extra.js", std::string("left by version 100")));

  // The same versions (one now as text): nothing to download, saved at once.
  const int before = notifications;
  // With the file gone, finding it again after the refresh proves that the list was saved even
  // though no download ended.
  ASSERT_TRUE(base::file::remove(store + "/plugins.xml"));
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(2, "100"), record(1, 100)}));
  EXPECT_EQ(http.running(), 0u);
  EXPECT_EQ(catalogueIds(), (std::vector<int>{2, 1})) << "reply order";
  EXPECT_EQ(storedIds(), (std::vector<int>{2, 1}));
  // Just the merge is posted, since no plug-in was installed or dropped.
  EXPECT_EQ(notifications, before + 1);

  // A changed version: downloaded, and the folder replaced as a whole.
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(2, 101), record(1, 100)}));
  // 101 differs from the 100 kept for plug-in 2, so it is fetched; plug-in 1 still has 100 and
  // stays as it is.
  EXPECT_EQ(http.running(), 1u);
  ASSERT_NO_FATAL_FAILURE(serve(2, "two, new"));
  EXPECT_EQ(page(2), "<p>two, new</p>");
  EXPECT_FALSE(base::file::exists(store + "/2/extra.js"));
  EXPECT_EQ(page(1), "<p>one</p>");

  // A stored record whose folder went missing is fetched again.
  ASSERT_TRUE(base::file::remove(store + "/1"));
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(2, 101), record(1, 100)}));
  // The version is still 100, so an equal version is not enough to skip the download: the folder
  // must be there as well. Plug-in 2 has both and is not fetched.
  ASSERT_EQ(http.running(), 1u);
  ASSERT_NO_FATAL_FAILURE(serve(1, "one again"));
  EXPECT_EQ(page(1), "<p>one again</p>");
}

TEST_F(KRPluginsManagerTest, AReplyWithoutEnabledPluginsEmptiesTheCatalogueAndTheStoredList) {
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100)}));
  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));
  ASSERT_EQ(storedIds(), std::vector<int>{1});
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100, 0)}));
  EXPECT_TRUE(manager->allPlugins().empty());
  // The stored file is written with an empty list and not deleted, so storedIds() gives an empty
  // vector here and not "no value".
  EXPECT_EQ(storedIds(), std::vector<int>{});
  ASSERT_NO_FATAL_FAILURE(refreshWith({}));
  EXPECT_EQ(storedIds(), std::vector<int>{});
}

TEST_F(KRPluginsManagerTest, FailedRepliesChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100)}));
  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));
  const int before = notifications;
  struct Case {
    const char* what;
    std::optional<json> reply;
    std::optional<base::Error> error;
  };
  // The second case carries a valid empty list, which alone would empty the catalogue; the error
  // beside it must win. The last two are successful envelopes whose result holds no list.
  const Case cases[] = {
      {"no reply", std::nullopt, std::nullopt},
      {"an error object", listReply({}), base::Error{"timeout", 408, "timeout", {}}},
      {"an error text", json{{"apistatus", 0}, {"result", {{"error", "系统错误"}, {"error_code", "500"}}}}, std::nullopt},
      {"no list", json{{"apistatus", 1}, {"result", {{"data", "x"}}}}, std::nullopt},
      {"no result", json{{"apistatus", 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    manager->refreshPlugins();
    ASSERT_NO_FATAL_FAILURE(answerList(c.reply, c.error));
    EXPECT_EQ(catalogueIds(), std::vector<int>{1});
    EXPECT_EQ(notifications, before);
  }
}

TEST_F(KRPluginsManagerTest, AFailedDownloadDropsThePluginUntilTheNextRefresh) {
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100), record(2, 100), record(3, 100)}));
  ASSERT_EQ(http.running(), 3u);
  http.complete(*http.find(archiveUrl(1)), 0, base::Error{std::string(net::kURLErrorDomain), net::kURLErrorTimedOut, "timed out", {}});
  env_.runUntilIdle();
  EXPECT_EQ(catalogueIds(), (std::vector<int>{2, 3}));
  // One for the merge and one for the dropped plug-in.
  EXPECT_EQ(notifications, 2);
  // A 404 is no archive either.
  http.complete(*http.find(archiveUrl(2)), 404, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(catalogueIds(), std::vector<int>{3});
  // Plug-in 3 is still on its way, so two failures have not yet led to a save.
  EXPECT_FALSE(storedIds());
  ASSERT_NO_FATAL_FAILURE(serve(3, "three"));
  // The saved list holds what is left after the drops, so a later load does not bring back
  // plug-ins that have no folder.
  EXPECT_EQ(storedIds(), std::vector<int>{3});

  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100), record(2, 100), record(3, 100)}));
  // Versions are the same as before, but 1 and 2 were dropped and are fetched anew, while 3 has
  // its record and its folder.
  EXPECT_TRUE(http.find(archiveUrl(1)) && http.find(archiveUrl(2)));
  EXPECT_FALSE(http.find(archiveUrl(3)));
}

// A plug-in whose archive does not unpack is dropped like a failed download:
// never listed or stored without its folder, fetched again at the next
// refresh, and nothing of the archive lands anywhere.
TEST_F(KRPluginsManagerTest, AnArchiveThatDoesNotUnpackDropsThePlugin) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  };
  // Apart from the last, each archive starts with a good page and then has one bad entry, so a
  // half-unpacked plug-in would show up in the list of files. In the last one the page lies at the
  // top, outside any folder.
  const Case cases[] = {
      {"parent step", {{"app/index.html", "ok"}, {"app/../../../../escaped.js", "x"}}},
      {"absolute", {{"app/index.html", "ok"}, {"/tmp/escaped.js", "x"}}},
      {"link", {{"app/index.html", "ok"}, {"app/passwd", "/etc/passwd", 0, true}}},
      {"oversized", {{"app/index.html", "ok"}, {"app/big.bin", "", 100ull << 20}}},
      {"no folder", {{"index.html", "ok"}}},
  };
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100)}));
  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100), record(2, c.what)}));
    // Plug-in 2 is found downloading in each round, which shows that a drop in the round before
    // does not keep it from being tried again.
    auto* s = http.find(archiveUrl(2));
    ASSERT_TRUE(s);
    http.serve(*s, c.entries);
    env_.runUntilIdle();
    EXPECT_EQ(catalogueIds(), std::vector<int>{1});
    EXPECT_EQ(storedIds(), std::vector<int>{1});
    EXPECT_TRUE(manager->updatingPlugins().empty());
    // Plug-in 1 is untouched, and there is no folder 2, no "2.zip" and no leftover from unpacking.
    EXPECT_EQ(storeFiles(), (std::vector<std::string>{"1/index.html", "1/js/main.js", "plugins.xml"}));
    EXPECT_FALSE(base::file::exists("/tmp/escaped.js"));
    EXPECT_FALSE(base::file::exists(sandbox_.root() + "/escaped.js"));
    EXPECT_FALSE(base::file::exists(sandbox_.root() + "/Documents/escaped.js"));
  }
}

TEST_F(KRPluginsManagerTest, ANewListWhileDownloadsRun) {
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100), record(2, 100), record(3, 100)}));
  ASSERT_EQ(http.running(), 3u);
  auto* oldTwo = http.find(archiveUrl(2));
  // The id is copied because the next refresh adds requests to `sent`, which may move its elements
  // and leave the pointer dangling.
  const net::RequestId oldTwoId = oldTwo->id;

  // 1 keeps its version (its download goes on), 2 changes (a new download),
  // 3 leaves the list (its download stops).
  ASSERT_NO_FATAL_FAILURE(refreshWith({record(1, 100), record(2, 101)}));
  EXPECT_EQ(catalogueIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(manager->updatingPlugins().size(), 2u);
  // Counts finished and cancelled requests too, unlike running(), so a download of plug-in 1 that
  // was stopped and restarted would give 2.
  size_t requestsForOne = 0;
  for (const auto& s : http.sent) requestsForOne += s.request.url == archiveUrl(1);
  EXPECT_EQ(requestsForOne, 1u);
  for (const auto& s : http.sent) {
    if (s.id == oldTwoId || s.request.url == archiveUrl(3)) EXPECT_TRUE(s.cancelled) << s.request.url;
  }
  // The stopped download of the old version ends late, with an archive even:
  // it is stale and changes nothing.
  for (auto& s : http.sent)
    if (s.id == oldTwoId) http.serve(s, pluginArchive("two, old"));
  env_.runUntilIdle();
  EXPECT_EQ(catalogueIds(), (std::vector<int>{1, 2}));
  // Still two: the late end of the old download must not take the new download of plug-in 2 off
  // the pending ones.
  EXPECT_EQ(manager->updatingPlugins().size(), 2u);

  // Served in the opposite order to the list, yet the stored ids below follow the list and not the
  // order of arrival.
  ASSERT_NO_FATAL_FAILURE(serve(2, "two, new"));
  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));
  EXPECT_EQ(page(2), "<p>two, new</p>");
  EXPECT_EQ(storedIds(), (std::vector<int>{1, 2}));
}

TEST_F(KRPluginsManagerTest, TheStoredListLoadsOnlyWhenReadable) {
  // Neither plug-in has a folder here; loading takes the records as they are stored and does not
  // look for the folders.
  ASSERT_TRUE(KRPluginCatalogue::write({record(4, 1), record(5, 2)}, KRPluginsManager::getStoreFilePath()));
  manager->loadLocalPlugins();
  EXPECT_EQ(catalogueIds(), (std::vector<int>{4, 5}));
  // The first text is no property list at all; the second is one, but with a dictionary where a
  // list is needed. Both leave the loaded catalogue as it was.
  for (const char* unreadable : {"garbage", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"}) {
    ASSERT_TRUE(base::file::writeAtomically(KRPluginsManager::getStoreFilePath(), std::string(unreadable)));
    manager->loadLocalPlugins();
    EXPECT_EQ(catalogueIds(), (std::vector<int>{4, 5})) << unreadable;
  }
  ASSERT_TRUE(base::file::remove(KRPluginsManager::getStoreFilePath()));
  manager->loadLocalPlugins();
  EXPECT_EQ(catalogueIds(), (std::vector<int>{4, 5}));
}

TEST_F(KRPluginsManagerTest, TheDirectRequestGoesToTheApiHost) {
  // A value of -1 leaves its parameter out of the query: (5, -1) asks with "type=5" and (-1, 3)
  // with "limit=3".
  EXPECT_TRUE(manager->getPluginWithType(5, -1, 77));
  ASSERT_EQ(http.sent.size(), 1u);
  EXPECT_EQ(http.sent[0].request.url, engine_->apiBaseUrl() + "/plugin/get?type=5");
  EXPECT_EQ(http.sent[0].request.timeout, 30);
  EXPECT_TRUE(sent_.empty()) << "not through the engine";
  EXPECT_TRUE(manager->getPluginWithType(-1, 3, 78));
  EXPECT_EQ(http.sent[1].request.url, engine_->apiBaseUrl() + "/plugin/get?limit=3");

  // Like FakeHttp::complete() but with a body. It takes an index and not a reference because a
  // good list starts archive downloads, which add to `sent` while the answer is handled.
  auto answer = [&](size_t i, int status, const std::string& body) {
    net::HttpResponse response;
    response.statusCode = status;
    response.body = base::dataFromString(body);
    http.sent[i].done = true;
    http.sent[i].completion(std::move(response), std::nullopt);
    env_.runUntilIdle();
  };
  answer(0, 200, listReply({record(1, 100)}).dump());
  EXPECT_EQ(catalogueIds(), std::vector<int>{1});
  ASSERT_NO_FATAL_FAILURE(serve(1, "one"));

  // Neither a failure nor an error envelope (which holds no list) empties
  // the catalogue.
  struct Case {
    int status;
    std::string body;
  } cases[] = {
      {500, listReply({}).dump()},
      {200, "<html>busy</html>"},
      {200, json{{"apistatus", 0}, {"result", {{"error", "系统错误"}, {"error_code", "500"}}}}.dump()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(manager->getPluginWithType(5, -1, 79));
    // The newest entry is the request just made: plug-in 1 is already installed, so no download
    // has come after it.
    answer(http.sent.size() - 1, c.status, c.body);
    EXPECT_EQ(catalogueIds(), std::vector<int>{1}) << c.body;
  }
  EXPECT_TRUE(manager->getPluginWithType(5, -1, 80));
  http.complete(http.sent.back(), 0, base::Error{std::string(net::kURLErrorDomain), net::kURLErrorCannotConnectToHost, "refused", {}});
  env_.runUntilIdle();
  EXPECT_EQ(catalogueIds(), std::vector<int>{1});
}

TEST_F(KRPluginsManagerTest, TheSharedManagerRefreshesLoadsAndCopiesTheBridgeOnce) {
  // Written before the first use of the shared manager, which loads the stored list when it is
  // made.
  ASSERT_TRUE(KRPluginCatalogue::write({record(6, 1)}, KRPluginsManager::getStoreFilePath()));
  auto& shared = KRPluginsManager::shareInstance();
  EXPECT_EQ(&shared, &KRPluginsManager::shareInstance());
  EXPECT_EQ(&shared, KRPluginsManager::shareInstancePtr().get());
  ASSERT_EQ(sent_.size(), 1u) << "one refresh for the first use only";
  EXPECT_EQ(base::parseQuery(sent_.back().params), (base::QueryItems{{"type", "5"}}));
  // The stored plug-in is available at once, while the refresh is still unanswered.
  ASSERT_EQ(shared.allPlugins().size(), 1u);
  env_.runUntilIdle();
  // The bundle's own bridge scripts.
  EXPECT_TRUE(base::file::isRegularFile(store + "/cordova.js"));
  EXPECT_TRUE(base::file::isRegularFile(store + "/plugins/device.js"));
  EXPECT_EQ(base::file::readString(store + "/cordova.js"),
            base::file::readString(base::Sandbox::pathForResource("www/cordova", "js")));
}

// Replaces the bundle with a folder in the sandbox, so that tests can choose the content and the
// date of the bundled scripts.
class KRPluginsBridgeTest : public KRPluginsManagerTest {
 protected:
  void SetUp() override {
    KRPluginsManagerTest::SetUp();
    bundle = sandbox_.root() + "/bundle";
    ASSERT_TRUE(base::file::createDirectories(bundle + "/www/plugins"));
    base::Sandbox::setBundlePath(bundle);
  }
  void TearDown() override {
    // The bundle path is static and would outlast this fixture, so it is changed back before the
    // rest is torn down.
    base::Sandbox::setBundlePath("");
    KRPluginsManagerTest::TearDown();
  }
  void put(const std::string& path, const std::string& content, int ageSeconds) {
    ASSERT_TRUE(base::file::writeAtomically(path, content));
    // Dated after the write, since writing sets the file's time to now. A larger age means an
    // older file.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(ageSeconds));
  }
  std::string copied(const std::string& name) { return base::file::readString(store + "/" + name).value_or("-"); }

  std::string bundle;
};

TEST_F(KRPluginsBridgeTest, TheScriptsAreCopiedBySizeAndDate) {
  struct Case {
    const char* what;
    std::string bundled;
    int bundledAge;
    std::optional<std::string> there;  // nothing: no copy yet
    int thereAge;
    bool copies;
  };
  // "bridge v1" and "bridge v2" both have 9 characters, so the dates decide: a bundled file 100
  // seconds old does not replace a copy 10 seconds old, but the reverse does. "bridge v10" has 10
  // characters and is copied although it is older.
  const Case cases[] = {
      {"no copy yet", "bridge v1", 100, std::nullopt, 0, true},
      {"same size, bundle older", "bridge v2", 100, "bridge v1", 10, false},
      {"same size, bundle newer", "bridge v2", 10, "bridge v1", 100, true},
      {"other size, bundle older", "bridge v10", 100, "bridge v1", 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without any copy, or the result of the one before would decide this one.
    ASSERT_TRUE(base::file::remove(store + "/cordova.js") && base::file::remove(store + "/plugins"));
    ASSERT_NO_FATAL_FAILURE(put(bundle + "/www/cordova.js", c.bundled, c.bundledAge));
    ASSERT_NO_FATAL_FAILURE(put(bundle + "/www/plugins/share.js", c.bundled, c.bundledAge));
    if (c.there) {
      ASSERT_TRUE(base::file::createDirectories(store + "/plugins"));
      ASSERT_NO_FATAL_FAILURE(put(store + "/cordova.js", *c.there, c.thereAge));
      ASSERT_NO_FATAL_FAILURE(put(store + "/plugins/share.js", *c.there, c.thereAge));
    }
    KRPluginsManager::copyInJs();
    const std::string expected = c.copies ? c.bundled : *c.there;
    EXPECT_EQ(copied("cordova.js"), expected);
    EXPECT_EQ(copied("plugins/share.js"), expected);
  }
  // A file that only the old copy of the folder has goes with it.
  ASSERT_NO_FATAL_FAILURE(put(store + "/plugins/old.js", "x", 100));
  // The copy left by the last case is "bridge v10", so the sizes differ (9 against 10) and a copy
  // is due whatever the dates say.
  ASSERT_NO_FATAL_FAILURE(put(bundle + "/www/plugins/share.js", "bridge v3", 0));
  KRPluginsManager::copyInJs();
  EXPECT_EQ(base::file::contentsOfDirectory(store + "/plugins"), std::vector<std::string>{"share.js"});
}

}  // namespace kr_plugins_manager_test
}  // namespace parlix
