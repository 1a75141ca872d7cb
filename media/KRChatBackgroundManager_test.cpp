// Chat backgrounds: which picture each conversation shows, the files behind
// the choices, the older layout, items that would change the host, and
// downloads over real HTTP on loopback.

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "media/KRChatBackgroundManager.h"
#include "media/MediaAccountEnvironment.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace kr_chat_background_manager_test {

using Json = nlohmann::json;

// Notes the callbacks in order. The manager holds its delegate weakly, so a test has to keep its
// own shared pointer to the recorder.
class Recorder : public KRChatBGDownloadDelegate {
 public:
  void onFileReceive(int64_t id, float progress) override { progress_.push_back({id, progress}); }
  void onFileReceivedComplete(const Json& item) override { completed.push_back(item); }
  std::vector<std::pair<int64_t, float>> progress_;
  std::vector<Json> completed;
};

// Gives each test an empty sandbox, a picture server on its own thread, the signed-in account "7"
// and a manager that has read nothing yet.
class KRChatBackgroundManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Service pictures are 300 wide and the own picture is 100 wide, so the width tells which kind
    // a lookup returned.
    picture = ui::Image::withColor(ui::Color::hex(0x64B5F6), {300, 200}, 1)->jpegData(0.9);
    // The name is captured from the path: "missing" gets a 404 and other names get the same
    // picture. A hit is counted before that choice, so failed requests count too.
    server.Get(R"(/bg/(\w+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      if (req.matches[1] == "missing") {
        res.status = 404;
        return;
      }
      res.set_content(std::string(picture.begin(), picture.end()), "image/jpeg");
    });
    server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // Bound before the thread starts, so base() gives the real port by the time a test builds a
    // URL.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() before listening starts would leave the thread listening.
    while (!server.is_running()) std::this_thread::yield();
    signIn("7");
  }
  void TearDown() override {
    // listen_after_bind() returns only after stop(), so joining first would wait forever;
    // destroying the thread unjoined would end the process.
    server.stop();
    thread.join();
    // The environment's functions capture this fixture, so they are taken out before it is
    // destroyed.
    MediaAccountEnvironment::setForTesting(std::nullopt);
    KRChatBackgroundManager::purgeShared();
  }
  // Also stands for a change of account. The manager is made anew because its settings, once read,
  // stay those of the account it read them for. It is built directly and is not the shared one.
  void signIn(const std::string& uid) {
    MediaAccountEnvironment env;
    env.accountFolder = [this, uid] { return sandbox.root() + "/Documents/accounts/" + uid; };
    env.baseUrl = [this] { return base(); };
    env.makeDownload = [](const std::string& url, const std::string&) { return net::HttpRequest::get(url); };
    MediaAccountEnvironment::setForTesting(env);
    manager = std::make_shared<KRChatBackgroundManager>();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  // item(3, "forest") has the origin "/bg/forest.jpg" and the small picture "/bg/forest_s.jpg",
  // both paths that isUsableItem accepts.
  static Json item(int id, const std::string& name) {
    return {{"id", id}, {"origin", "/bg/" + name + ".jpg"}, {"small", "/bg/" + name + "_s.jpg"}};
  }
  // Stores a service picture as a finished download would.
  void downloaded(const Json& i) {
    // A failed ASSERT leaves only this helper, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    auto url = KRChatBackgroundManager::realChatBackgroundImagePathByUrl(i["origin"]);
    ASSERT_TRUE(url);
    ASSERT_TRUE(base::file::writeAtomically(KRChatBackgroundManager::downloadFilePathFor(*url), picture));
  }
  // Runs the main queue on the test's thread, so callbacks posted there can arrive. The callers
  // assert the result, so a wait that ends without `done` fails the test.
  bool runUntil(const std::function<bool()>& done) { return base::MainQueue::shared().runFor(10, done); }

  // Declared first and so destroyed last: the folder outlives the server and the manager that use
  // it.
  base::test::ScopedSandbox sandbox;
  base::Data picture;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  // Raised on the server's side and read by the test's thread, hence atomic.
  std::atomic<int> hits{0};
  std::shared_ptr<KRChatBackgroundManager> manager;
  ui::ImagePtr own = ui::Image::withColor(ui::Color::hex(0xF48FB1), {100, 80}, 1);
};

TEST_F(KRChatBackgroundManagerTest, EachConversationGetsItsPicture) {
  const Json forest = item(3, "forest"), sea = item(4, "sea"), later = item(5, "later");
  ASSERT_NO_FATAL_FAILURE(downloaded(forest));
  ASSERT_NO_FATAL_FAILURE(downloaded(sea));
  manager->setChatBackgroundWithPeerID("", std::optional<Json>(forest));  // all chats
  manager->setChatBackgroundWithPeerID("G12", std::optional<Json>(sea));
  manager->setChatBackgroundWithPeerID("20002", std::optional<Json>());  // plain
  manager->setChatBackgroundWithPeerID("20003", std::optional<Json>(later));  // not downloaded yet
  manager->setChatBackgroundWithPeerID("20004", KRChatBackgroundManager::ImagePtr(own));

  struct Case {
    std::string peer;
    std::optional<double> width;  // nullopt: no picture
  } cases[] = {
      {"20001", 300},        // no entry: all chats
      {"", 300},             // all chats
      {"G12", 300},          // its own service picture
      {"20002", std::nullopt},  // plain hides the all-chats picture
      {"20003", std::nullopt},  // chosen but not downloaded: plain until it is
      {"20004", 100},        // own picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    auto image = manager->getChatBackgroundImageByPeerID(c.peer);
    // A null image becomes nullopt, so one comparison checks both whether there is a picture and
    // which width it has.
    EXPECT_EQ(image ? std::optional<double>(image->size().width) : std::nullopt, c.width);
  }
  // The choice for "20003" is not made again: each lookup goes to the disk, so the file's arrival
  // alone is enough.
  ASSERT_NO_FATAL_FAILURE(downloaded(later));
  EXPECT_TRUE(manager->getChatBackgroundImageByPeerID("20003"));
  // The plain choice comes back as the stored "", while "20001" has no entry and gets the one for
  // all chats.
  EXPECT_EQ(manager->getChatBackgroundSettingByPeerID("20002"), "");
  EXPECT_EQ(manager->getChatBackgroundSettingByPeerID("20001"), forest);

  // Written through: a new manager (the next launch) reads the same choices.
  auto again = std::make_shared<KRChatBackgroundManager>();
  EXPECT_EQ(again->getLocalChatBackgroundSettingDic(), manager->getLocalChatBackgroundSettingDic());
  // An own picture's origin is the peer id under which its file was saved, not a path on the host.
  EXPECT_EQ(again->getChatBackgroundSettingByPeerID("20004"), Json({{"id", -1}, {"origin", "20004"}}));
}

TEST_F(KRChatBackgroundManagerTest, OwnPictureFileFollowsTheChoice) {
  // An own picture's file is named after the bare peer id, with no base URL in front.
  const std::string file = KRChatBackgroundManager::downloadFilePathFor("20001");
  struct Case {
    const char* what;
    std::function<void()> choose;
    bool fileStays;
    Json setting;
  };
  // Each case gives the choice to make, whether the own picture's file outlives it, and the
  // setting read afterwards. The last one expects null because the entry is erased and this test
  // sets nothing for all chats.
  const std::vector<Case> cases = {
      {"service picture", [&] { manager->setChatBackgroundWithPeerID("20001", std::optional<Json>(item(3, "a"))); },
       false, item(3, "a")},
      {"plain", [&] { manager->setChatBackgroundWithPeerID("20001", std::optional<Json>()); }, false, ""},
      {"another own picture", [&] { manager->setChatBackgroundWithPeerID("20001", KRChatBackgroundManager::ImagePtr(own)); },
       true, Json({{"id", -1}, {"origin", "20001"}})},
      {"follow all chats", [&] { manager->setChatBackgroundWithPeerID("20001", KRChatBackgroundManager::ImagePtr()); },
       false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the own picture back before each case, since an earlier case may have deleted the file;
    // the cases then don't depend on their order.
    manager->setChatBackgroundWithPeerID("20001", KRChatBackgroundManager::ImagePtr(own));
    ASSERT_TRUE(base::file::isRegularFile(file));
    c.choose();
    EXPECT_EQ(base::file::exists(file), c.fileStays);
    EXPECT_EQ(manager->getChatBackgroundSettingByPeerID("20001"), c.setting);
  }
}

TEST_F(KRChatBackgroundManagerTest, PictureNamesAreAStableHash) {
  // FNV-1a test vectors: the same name on every run and machine.
  EXPECT_EQ(KRChatBackgroundManager::getChatBackgroundImageKeyByUrl("a"), "image_-468965076");
  // The unsigned hash is 3214735720. Its top bit is set, so the signed form is 3214735720 -
  // 4294967296 = -1080231576.
  EXPECT_EQ(KRChatBackgroundManager::getChatBackgroundImageKeyByUrl("foobar"), "image_-1080231576");
  // The own picture for all chats is named after its setting key and lies outside the accounts
  // folder.
  EXPECT_EQ(KRChatBackgroundManager::downloadFilePathFor("all_chat_bg"),
            sandbox.root() + "/Documents/chat_background/chatbgs/" +
                KRChatBackgroundManager::getChatBackgroundImageKeyByUrl("all_chat_bg"));
}

TEST_F(KRChatBackgroundManagerTest, TwoAccountsSharePicturesButNotChoices) {
  const Json forest = item(3, "forest");
  ASSERT_NO_FATAL_FAILURE(downloaded(forest));
  manager->setChatBackgroundWithPeerID("", std::optional<Json>(forest));
  manager->saveServerChatBackgroundInfo(Json::array({forest}));
  // From here the settings and the list are looked for in the folder of account 8, where nothing
  // has been written.
  signIn("8");
  EXPECT_EQ(manager->getChatBackgroundImageByPeerID("20001"), nullptr);
  EXPECT_TRUE(manager->getLocalChatBackgroundArray().is_null());
  // Both accounts use the same base URL and picture folder, so the file stored under account 7 is
  // found under the same name.
  EXPECT_TRUE(manager->isOriginImageDownloaded(forest["origin"]));
  // Choosing is enough for account 8 to see the picture; no second download is needed.
  manager->setChatBackgroundWithPeerID("", std::optional<Json>(forest));
  EXPECT_TRUE(manager->getChatBackgroundImageByPeerID("20001"));
}

TEST_F(KRChatBackgroundManagerTest, OlderPictureFolderIsMovedIn) {
  // This lies inside the folder of account 7, the account SetUp signs in; the move looks only in
  // the current account's folder.
  const std::string older = sandbox.root() + "/Documents/accounts/7/chat_background/chatbgs";
  ASSERT_TRUE(base::file::createDirectories(older));
  ASSERT_TRUE(base::file::writeAtomically(older + "/image_42", picture));
  // Lacks the "image_" prefix, so it is to be left out of the move and go with the older folder.
  ASSERT_TRUE(base::file::writeAtomically(older + "/notes.txt", std::string("x")));
  // Asking for the folder is itself what moves the pictures in.
  const std::string folder = KRChatBackgroundManager::localSaveChatBackgroundImagePath();
  EXPECT_TRUE(base::file::isRegularFile(folder + "/image_42"));
  EXPECT_FALSE(base::file::exists(folder + "/notes.txt"));
  EXPECT_FALSE(base::file::exists(older));
}

// The base URL is followed directly by "origin": "@host" or ".host" would
// send the request elsewhere, so such items are never listed or fetched.
TEST_F(KRChatBackgroundManagerTest, ItemsThatWouldChangeTheHostAreSkipped) {
  const Json good = item(1, "good");
  // Each item after the good one fails for one reason: an origin without a leading slash, a small
  // picture without one, an origin that is a number, and an entry that is no object.
  const Json list = Json::array({good,
                                 {{"id", 2}, {"origin", "@evil.example/x.jpg"}, {"small", "/s.jpg"}},
                                 {{"id", 3}, {"origin", "/x.jpg"}, {"small", ".evil.example/s.jpg"}},
                                 {{"id", 4}, {"origin", 5}, {"small", "/s.jpg"}},
                                 "not an item"});
  // Saving does not filter, so the next check shows that the reading does.
  manager->saveServerChatBackgroundInfo(list);
  EXPECT_EQ(manager->getLocalChatBackgroundArray(), Json::array({good}));
  auto recorder = std::make_shared<Recorder>();
  manager->setDelegate(recorder);
  manager->downLoadChatBackground(list[1]);
  // An entry is made for each download that starts, so an empty map shows that the item was turned
  // away before any request.
  EXPECT_TRUE(manager->downloadFileDics().empty());
  EXPECT_EQ(KRChatBackgroundManager::realChatBackgroundImagePathByUrl("@evil.example/x"), std::nullopt);
}

TEST_F(KRChatBackgroundManagerTest, DownloadReportsAndWritesEvenWithoutAListener) {
  const Json forest = item(3, "forest");
  auto recorder = std::make_shared<Recorder>();
  manager->setDelegate(recorder);
  manager->downLoadChatBackground(forest);
  // The first call has already entered the URL in downloadFileDics_, so this one returns at once
  // and the server counts a single hit.
  manager->downLoadChatBackground(forest);  // one download per picture
  EXPECT_TRUE(manager->isOriginImageDownloading(forest["origin"]));
  ASSERT_TRUE(runUntil([&] { return !recorder->completed.empty(); }));
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(recorder->completed, std::vector<Json>{forest});
  // How many progress calls come is not fixed, so only the id and the range of those that did are
  // checked.
  for (const auto& [id, fraction] : recorder->progress_) {
    EXPECT_EQ(id, 3);
    EXPECT_GT(fraction, 0);
    EXPECT_LE(fraction, 1);
  }
  EXPECT_FALSE(manager->isOriginImageDownloading(forest["origin"]));
  EXPECT_TRUE(manager->isOriginImageDownloaded(forest["origin"]));

  // The chooser has gone and the manager was let go: the file still comes.
  const Json sea = item(4, "sea");
  // An empty weak pointer leaves delegate() null, so the completion has nobody to tell and must
  // write the file all the same.
  manager->setDelegate({});
  manager->downLoadChatBackground(sea);
  std::weak_ptr<KRChatBackgroundManager> weak = manager;
  manager.reset();
  // After the reset the completion callback holds the manager, so the weak pointer expires only
  // when that callback has been let go, which marks the end of the download.
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
  // No manager is left to ask, so the path is built with the static functions.
  EXPECT_TRUE(base::file::isRegularFile(
      KRChatBackgroundManager::downloadFilePathFor(*KRChatBackgroundManager::realChatBackgroundImagePathByUrl("/bg/sea.jpg"))));
}

TEST_F(KRChatBackgroundManagerTest, FailedDownloadStillEnds) {
  const Json missing = item(9, "missing");
  auto recorder = std::make_shared<Recorder>();
  manager->setDelegate(recorder);
  manager->downLoadChatBackground(missing);
  // The 404 has to reach the delegate as an end too, or a listener would wait for good.
  ASSERT_TRUE(runUntil([&] { return !recorder->completed.empty(); }));
  EXPECT_FALSE(manager->isOriginImageDownloaded(missing["origin"]));
  // With the entry gone, a later call for the same picture can start a new download.
  EXPECT_FALSE(manager->isOriginImageDownloading(missing["origin"]));
}

}  // namespace kr_chat_background_manager_test
}  // namespace parlix
