// Stored files over their whole life: a file goes with the last record that
// names it, each file route serves only its own kind of file, and whisper
// media reach only the parties of their conversation.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Routes.h"
#include "service/UploadSweep.h"
#include "service/WhisperMedia.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace stored_files_test {

using Kind = ServiceStore::FileKind;

std::string pictureBytes(int shade) {
  base::Data bytes = ui::Image::withColor(ui::Color::rgb255(shade, 120, 200), {12, 9})->pngData();
  return std::string(bytes.begin(), bytes.end());
}

// Both halves of a stored file: its row and its bytes in the files folder.
bool fileKept(const ServiceStore& store, const std::string& fileId) {
  return store.fileBytes(fileId).has_value() ||
         std::filesystem::exists(store.dataDir() + "/" + std::string(ServiceStore::kFilesFolder) + "/" + fileId);
}

// A chat message in `folderId` from `from` whose body names `text`, as a
// forwarded picture's message does.
void putMessageNaming(ServiceStore& store, const std::string& folderId, const std::string& from,
                      const std::string& text) {
  wire::Meta meta;
  meta.set_index("m-" + text.substr(0, 6));
  meta.set_from(from);
  meta.set_content("{\"picid\":\"" + text + "\"}");
  store.appendFolderItem(folderId, meta.index(), meta.SerializeAsString());
}

class StoredFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto reg : {registerMediaRoutes, registerAccountRoutes, registerGroupRoutes, registerProfileRoutes,
                     registerWhisperRoutes, registerPictureRoutes}) {
      reg(f.server, f.context);
    }
    registerFeedRoutes(f.server, f.context);
    ann = f.signIn(kAnn, {{"name", "Ann"}});
    bob = f.signIn(kBob, {{"name", "Bob"}});
    cat = f.signIn(kCat, {{"name", "Cat"}});
    gid = f.store->createGroup(kAnn, {{"name", "open"}, {"cat1", 1}});
    ASSERT_TRUE(f.store->addMember(gid, kBob));
  }

  std::string fileOfPicture(const std::string& pictureId) {
    return FeedStore(*f.store).pictureFile(pictureId).value_or("");
  }
  std::string uploadFeedPicture(const std::string& token, int shade) {
    auto reply = f.upload("/groups/statuses/upload/pic", "pic", pictureBytes(shade), {{"group_id", gid}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.result().value("pic_id", "");
  }
  // A group feed of Ann's with a new picture; the feed id and the picture id.
  std::pair<std::string, std::string> groupFeedWithPicture(int shade) {
    const std::string picture = uploadFeedPicture(ann, shade);
    auto reply = f.post("/groups/statuses/update", {{"group_id", gid}, {"text", "t"}, {"pic_id", picture}}, ann);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return {reply.result().value("id", ""), picture};
  }
  std::string avatarOf(const std::string& uid, const char* key) {
    return f.store->user(uid).value_or(nlohmann::json::object()).value(key, "");
  }
  std::string groupAvatar() {
    auto group = f.store->group(gid);
    return group ? group->info.value("avatar", "") : "";
  }

  static constexpr const char* kAnn = "10001";
  static constexpr const char* kBob = "10002";
  static constexpr const char* kCat = "10003";
  test::RouteTestFixture f;
  std::string ann, bob, cat, gid;
};

// Each way a record goes or is replaced, once with nothing else naming its
// file (the file goes, row and bytes) and once with a chat message that
// forwarded it (the file stays).
TEST_F(StoredFilesTest, AFileGoesWithTheLastRecordThatNamesIt) {
  struct Case {
    const char* name;
    // Makes the record; the id of its file.
    std::function<std::string(int shade)> make;
    // Deletes or replaces the record.
    std::function<void()> drop;
  };
  std::string feedId;
  const Case cases[] = {
      {"a group feed's picture after the feed is deleted",
       [&](int shade) {
         auto [id, picture] = groupFeedWithPicture(shade);
         feedId = id;
         return fileOfPicture(picture);
       },
       [&] { EXPECT_TRUE(f.post("/groups/statuses/destroy", {{"id", feedId}}, ann).ok()); }},
      {"an album photo after the photo is deleted",
       [&](int shade) {
         auto reply = f.upload("/statuses/upload", "pic", pictureBytes(shade), {}, ann);
         EXPECT_TRUE(reply.ok()) << reply.body;
         feedId = reply.result().value("id", "");
         return fileOfPicture(reply.result().value("pic", ""));
       },
       [&] { EXPECT_TRUE(f.post("/statuses/destroy", {{"id", feedId}}, ann).ok()); }},
      {"an avatar after a new one",
       [&](int shade) {
         EXPECT_TRUE(f.upload("/users/update/avatar", "pic", pictureBytes(shade), {{"type", "0"}}, ann).ok());
         return avatarOf(kAnn, "avatar");
       },
       [&] { EXPECT_TRUE(f.upload("/users/update/avatar", "pic", pictureBytes(1), {{"type", "0"}}, ann).ok()); }},
      {"a cover after a new one",
       [&](int shade) {
         EXPECT_TRUE(f.upload("/users/update/avatar", "pic", pictureBytes(shade), {{"type", "1"}}, ann).ok());
         return avatarOf(kAnn, "background_image");
       },
       [&] { EXPECT_TRUE(f.upload("/users/update/avatar", "pic", pictureBytes(2), {{"type", "1"}}, ann).ok()); }},
      {"a cover after a new one from the profile update",
       [&](int shade) {
         EXPECT_TRUE(f.upload("/users/update", "background_image", pictureBytes(shade), {}, ann).ok());
         return avatarOf(kAnn, "background_image");
       },
       [&] { EXPECT_TRUE(f.upload("/users/update", "background_image", pictureBytes(4), {}, ann).ok()); }},
      {"a group's avatar after a new one",
       [&](int shade) {
         EXPECT_TRUE(f.upload("/group/update_avatar", "pic", pictureBytes(shade), {{"gid", gid}, {"type", "2"}}, ann)
                         .ok());
         return groupAvatar();
       },
       [&] {
         EXPECT_TRUE(
             f.upload("/group/update_avatar", "pic", pictureBytes(3), {{"gid", gid}, {"type", "2"}}, ann).ok());
       }},
  };
  int shade = 10;
  for (const auto& c : cases) {
    for (const bool forwarded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (forwarded ? ", forwarded in a chat" : ""));
      const std::string file = c.make(shade += 10);
      ASSERT_FALSE(file.empty());
      ASSERT_TRUE(fileKept(*f.store, file));
      if (forwarded) putMessageNaming(*f.store, std::string(kBob) + "-conv-" + kAnn, kAnn, file);
      c.drop();
      EXPECT_EQ(fileKept(*f.store, file), forwarded);
      EXPECT_EQ(f.get("/pic/" + file + "/0").status, forwarded ? 200 : 404);
    }
  }
}

// A repost names the original's pictures: deleting the original keeps them,
// deleting the repost too lets them go. A picture two feeds of one author
// share goes with the second.
TEST_F(StoredFilesTest, ARepostKeepsTheOriginalsPicture) {
  auto [original, picture] = groupFeedWithPicture(40);
  const std::string file = fileOfPicture(picture);
  auto repost = f.post("/groups/statuses/repost", {{"id", original}, {"gid", gid}}, bob);
  ASSERT_TRUE(repost.ok()) << repost.body;
  ASSERT_TRUE(f.post("/groups/statuses/destroy", {{"id", original}}, ann).ok());
  EXPECT_TRUE(fileKept(*f.store, file));
  EXPECT_EQ(f.get("/pic/" + picture + "/0").status, 200);
  ASSERT_TRUE(f.post("/groups/statuses/destroy", {{"id", repost.result().value("id", "")}}, bob).ok());
  EXPECT_FALSE(fileKept(*f.store, file));
  EXPECT_EQ(f.get("/pic/" + picture + "/0").status, 404);
  EXPECT_EQ(fileOfPicture(picture), "");
}

// Every kind under every route that serves files by id: its own kinds are
// served, every other answers as an unknown id would. Files kept before
// kinds were recorded stay where clients found them, but off the whisper
// route.
TEST_F(StoredFilesTest, EachRouteServesOnlyItsOwnKindOfFile) {
  const std::string png = pictureBytes(50);
  const base::Data bytes(png.begin(), png.end());
  struct Stored {
    Kind kind;
    const char* name;
    std::string id;
  } stored[] = {{Kind::Picture, "picture", ""}, {Kind::Avatar, "avatar", ""},       {Kind::Whisper, "whisper", ""},
                {Kind::Archive, "archive", ""}, {Kind::Published, "published", ""}, {Kind::Unknown, "unknown", ""}};
  for (auto& s : stored) {
    s.id = f.store->storeFile(bytes, "image/png", s.kind);
    // Ann uploaded it for her chat with Bob, so she is a party on the whisper route.
    recordWhisperMedia(*f.store, s.id, kAnn, kBob, "s");
  }
  struct Route {
    std::function<std::string(const std::string&)> path;
    std::vector<Kind> serves;
  } routes[] = {
      {[](const std::string& id) { return "/pic/" + id + "/0"; }, {Kind::Picture, Kind::Avatar, Kind::Unknown}},
      {[](const std::string& id) { return "/files/" + id; }, {Kind::Picture, Kind::Unknown}},
      {[](const std::string& id) { return "/avatar/10001/" + id + "/0/0"; }, {Kind::Avatar, Kind::Unknown}},
      {[](const std::string& id) { return "/limitpic/" + id + "/0"; }, {Kind::Whisper}},
  };
  for (const auto& route : routes) {
    for (const auto& s : stored) {
      const std::string path = route.path(s.id);
      SCOPED_TRACE(path.substr(0, path.find('/', 1)) + " " + s.name);
      const bool served = std::find(route.serves.begin(), route.serves.end(), s.kind) != route.serves.end();
      auto reply = f.get(path, {}, ann);
      EXPECT_EQ(reply.status, served ? 200 : 404);
      if (served) EXPECT_EQ(reply.body, png);
    }
  }
}

// Whisper media to a user, a group and a union: served to the parties of
// the conversation, refused to anyone else and to nobody signed in.
TEST_F(StoredFilesTest, WhisperMediaGoOnlyToTheirConversationsParties) {
  const std::string dan = f.signIn("10004");
  const std::string unionId = f.store->createGroup(kCat, {{"name", "union"}, {"cat2", 1}});
  ASSERT_FALSE(f.store->createGroup("10004", {{"name", "child"}, {"props", {{"parentId", unionId}}}}).empty());
  auto upload = [&](const std::string& target, const char* type, const std::string& as) {
    auto reply = f.upload("/message/passphrase/upload_pic", "pic", pictureBytes(60),
                          {{"target_id", target}, {"target_type", type}, {"type", "pic"}}, as);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.result().value("pid", "");
  };
  const std::string toBob = upload(kBob, "s", ann);
  const std::string toGroup = upload(gid, "g", ann);
  // From a member of one of its groups: only someone in the union uploads for it.
  const std::string toUnion = upload(unionId, "g", dan);
  struct Case {
    const char* name;
    std::string pid;
    std::string token;
    bool served;
  } cases[] = {
      {"the sender", toBob, ann, true},
      {"the receiver", toBob, bob, true},
      {"a third user", toBob, cat, false},
      {"nobody signed in", toBob, "", false},
      {"a member of the group", toGroup, bob, true},
      {"someone outside the group", toGroup, cat, false},
      {"a member of a group of the union", toUnion, dan, true},
      {"the union's owner", toUnion, cat, true},
      {"someone outside the union", toUnion, bob, false},
      {"nobody signed in, the union's", toUnion, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.get("/limitpic/" + c.pid + "/0", {}, c.token);
    EXPECT_EQ(reply.status, c.served ? 200 : 404);
  }
}

// A store from before kinds and conversations were recorded: its whisper
// media leave the other routes, and go to the uploader and to whoever
// received a message of the uploader's naming them.
TEST(StoredFilesUpgradeTest, OldWhisperMediaGoToWhoReceivedThem) {
  test::RouteTestFixture f;
  const std::string ann = f.signIn("10001");
  const std::string bob = f.signIn("10002");
  const std::string cat = f.signIn("10003");
  const std::string png = pictureBytes(70);
  const std::string pid = f.store->storeFile(base::Data(png.begin(), png.end()), "image/jpeg", Kind::Unknown);
  f.store->with([&](SQLite::Database& db) {
    db.exec("CREATE TABLE whisper_media (pid TEXT PRIMARY KEY, uploader TEXT NOT NULL)");
    SQLite::Statement s(db, "INSERT INTO whisper_media (pid, uploader) VALUES (?, '10001')");
    s.bind(1, pid);
    s.exec();
  });
  putMessageNaming(*f.store, "10002-conv-10001", "10001", pid);
  // Cat was sent the id by someone else: that is no whisper to him.
  putMessageNaming(*f.store, "10003-conv-10002", "10002", pid);
  registerWhisperRoutes(f.server, f.context);
  registerMediaRoutes(f.server, f.context);
  EXPECT_EQ(f.store->fileKind(pid), Kind::Whisper);
  EXPECT_EQ(f.get("/limitpic/" + pid + "/0", {}, ann).status, 200);
  EXPECT_EQ(f.get("/limitpic/" + pid + "/0", {}, bob).status, 200);
  EXPECT_EQ(f.get("/limitpic/" + pid + "/0", {}, cat).status, 404);
  EXPECT_EQ(f.get("/pic/" + pid + "/0", {}, bob).status, 404);
  EXPECT_EQ(f.get("/files/" + pid, {}, bob).status, 404);
}

// Uploads no record names are removed by the sweep once older than its
// grace, each looked at once and a batch at a time; what a record names
// stays: a published picture, an avatar, a whisper medium that was sent.
TEST_F(StoredFilesTest, UploadsNothingNamesAreSweptAfterTheirGrace) {
  auto loose = f.upload("/weiphoto/upload_pic", "pic", pictureBytes(10), {}, ann);
  ASSERT_TRUE(loose.ok()) << loose.body;
  const std::string picked = loose.json.value("picid", "");
  const std::string unpublished = fileOfPicture(uploadFeedPicture(ann, 11));
  const std::string published = fileOfPicture(groupFeedWithPicture(12).second);
  ASSERT_TRUE(f.upload("/users/update/avatar", "pic", pictureBytes(13), {{"type", "0"}}, ann).ok());
  const std::string avatar = avatarOf(kAnn, "avatar");
  auto whisper = [&](int shade) {
    auto reply = f.upload("/message/passphrase/upload_pic", "pic", pictureBytes(shade),
                          {{"target_id", kBob}, {"target_type", "s"}, {"type", "pic"}}, ann);
    EXPECT_TRUE(reply.ok()) << reply.body;
    return reply.result().value("pid", "");
  };
  const std::string unsent = whisper(14);
  const std::string sent = whisper(15);
  putMessageNaming(*f.store, std::string(kBob) + "-conv-" + kAnn, kAnn, sent);
  const std::vector<std::string> gone = {picked, unpublished, unsent};
  const std::vector<std::string> kept = {published, avatar, sent};
  for (const auto& id : gone) ASSERT_TRUE(fileKept(*f.store, id)) << id;

  EXPECT_EQ(UploadSweep::sweepOnce(*f.store, 3600), 0u) << "all are within the grace";
  for (const auto& id : gone) EXPECT_TRUE(fileKept(*f.store, id)) << id;
  const size_t files = f.store->with(
      [](SQLite::Database& db) { return size_t(db.execAndGet("SELECT count(*) FROM files").getInt64()); });
  size_t removed = 0;
  for (size_t sweep = 0; sweep < files; ++sweep) removed += UploadSweep::sweepOnce(*f.store, 0, 1);
  EXPECT_EQ(removed, gone.size());
  for (const auto& id : gone) EXPECT_FALSE(fileKept(*f.store, id)) << id;
  for (const auto& id : kept) EXPECT_TRUE(fileKept(*f.store, id)) << id;
  EXPECT_FALSE(FeedStore(*f.store).pictureFile(unpublished));
  EXPECT_FALSE(whisperMediaUploader(*f.store, unsent));

  // Once looked at, a file is left to the records that name it.
  f.store->with([&](SQLite::Database& db) { db.exec("DELETE FROM folder_items"); });
  EXPECT_EQ(UploadSweep::sweepOnce(*f.store, 0), 0u);
  EXPECT_TRUE(fileKept(*f.store, sent));
}

}  // namespace stored_files_test
}  // namespace parlix::service
