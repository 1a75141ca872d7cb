// Whisper media uploads and the media served back by id; screenshot notices
// accepted only from a receiver of the whisper and passed on once.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "sdk/proto/Fenro.pb.h"
#include "service/Routes.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace whisper_routes_test {

// Each test gets its own server and store with the whisper routes registered, and `token` signs in
// user 10001, the usual caller. Other users are signed in by the tests that need them.
class WhisperRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering also creates the capture and media tables that the tests later fill through the
    // routes or read directly.
    registerWhisperRoutes(f.server, f.context);
    token = f.signIn("10001");
  }
  test::RouteTestFixture f;
  std::string token;
};

TEST_F(WhisperRoutesTest, UploadedMediaIsServedByItsIdWithItsType) {
  struct Case {
    const char* type;
    std::string bytes;
    const char* contentType;
  } cases[] = {
      {"pic", std::string("\xFF\xD8\xFF\xE0jpeg", 8), "image/jpeg"},
      {"audio", "#!AMR\n<frames>", "audio/amr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The part is named "pic" for audio too; the "type" field alone decides the content type the
    // medium is stored and served with.
    auto reply = f.upload("/message/passphrase/upload_pic", "pic", c.bytes,
                          {{"target_id", "10002"}, {"target_type", "s"}, {"type", c.type}}, token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json.value("apistatus", 0), 1);
    const std::string pid = reply.json["result"].value("pid", "");
    ASSERT_FALSE(pid.empty());
    // The route drops everything from the slash after the id, so the "0" has no effect. User 10001
    // may read the medium as its uploader; 10002 never has to sign in.
    auto media = f.get("/limitpic/" + pid + "/0", {}, token);
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.body, c.bytes);
    EXPECT_EQ(media.contentType, c.contentType);
  }
}

TEST_F(WhisperRoutesTest, RefusedUploadsAndUnknownMedia) {
  struct Case {
    const char* name;
    std::string bytes;
    test::RouteTestFixture::Fields fields;
    // Empty means the request is sent signed out.
    std::string token;
  } cases[] = {
      {"signed out", "x", {{"target_id", "10002"}, {"type", "pic"}}, ""},
      {"no target", "x", {{"type", "pic"}}, token},
      {"unknown kind", "x", {{"target_id", "10002"}, {"type", "video"}}, token},
      {"unknown target type", "x", {{"target_id", "10002"}, {"target_type", "x"}}, token},
      {"empty media", "", {{"target_id", "10002"}, {"type", "audio"}}, token},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.upload("/message/passphrase/upload_pic", "pic", c.bytes, c.fields, c.token);
    // The default of -1 makes a reply without "apistatus" fail, so a refusal has to be a proper
    // error answer with 0.
    EXPECT_EQ(reply.json.value("apistatus", -1), 0) << reply.body;
    EXPECT_FALSE(reply.json["result"].contains("pid"));
  }
  // The id is what stands between the prefix and the next slash, so the second path asks for an
  // empty id. Any status from 400 up will do.
  for (const std::string path : {"/limitpic/unknown/0", "/limitpic/", "/limitpic/../service.db"})
    EXPECT_GE(f.get(path).status, 400) << path;
}

// Media for a group come only from someone in it: a member, or for a union
// a member of one of its groups; anyone else leaves nothing behind.
TEST_F(WhisperRoutesTest, GroupMediaComeOnlyFromSomeoneInTheGroup) {
  const std::string group = f.store->createGroup("10002", {{"name", "group"}});
  // "cat2" makes this group a union, and the child names it as parent. The route goes through a
  // union's child groups when the caller is not a direct member.
  const std::string unionId = f.store->createGroup("10002", {{"name", "union"}, {"cat2", 1}});
  const std::string child = f.store->createGroup("10003", {{"name", "child"}, {"props", {{"parentId", unionId}}}});
  // User 10001 joins the child only, so the accepted union upload proves that membership is found
  // through the child.
  ASSERT_TRUE(f.store->addMember(child, "10001"));
  const std::string owner = f.signIn("10002");
  const std::string stranger = f.signIn("10004");
  auto upload = [&](const std::string& target, const std::string& as) {
    return f.upload("/message/passphrase/upload_pic", "pic", std::string("\xFF\xD8\xFF\xE0jpeg", 8),
                    {{"target_id", target}, {"target_type", "g"}, {"type", "pic"}}, as);
  };
  // Counting rows in the files table shows what an upload left behind, which the reply alone could
  // not tell.
  auto files = [&] {
    return f.store->with([](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM files").getInt(); });
  };
  // An empty code means the upload is accepted. For the missing group the membership check fails
  // first, but the route then looks the group up, so the caller hears that there is no such group
  // and not that they are no member.
  const struct {
    const char* what;
    std::string target, token, code;
  } cases[] = {
      {"the group's member", group, owner, ""},
      {"a member of a group of the union", unionId, token, ""},
      {"someone outside the group", group, stranger, std::string(kErrorNotGroupMember)},
      {"someone outside the union", unionId, stranger, std::string(kErrorNotGroupMember)},
      {"a group that is not there", "999999", token, std::string(kErrorNoSuchGroup)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = files();
    auto reply = upload(c.target, c.token);
    EXPECT_EQ(reply.code(), c.code) << reply.body;
    // The accepted uploads carry the same bytes, yet each must add a row of its own. A refused one
    // must add none, so the check has to come before the file is stored.
    EXPECT_EQ(files(), before + (c.code.empty() ? 1 : 0));
  }
}

// A whisper from `from` in `folderId` under the server id `msgId`.
void putItem(ServiceStore& store, const std::string& folderId, const std::string& msgId, const std::string& from) {
  // The route parses the stored bytes as a Meta and compares its sender with "touid", so the item
  // must be a real serialized message.
  wire::Meta meta;
  meta.set_index(msgId);
  meta.set_from(from);
  store.appendFolderItem(folderId, msgId, meta.SerializeAsString());
}

TEST_F(WhisperRoutesTest, AScreenshotNoticeComesOnlyFromAReceiverAndReachesTheSenderOnce) {
  std::vector<std::pair<std::string, nlohmann::json>> told;
  // The routes are already registered, but they read `notify` from the shared context at each
  // call, so setting it now still takes effect.
  f.context->notify = [&](const std::string& to, const nlohmann::json& notice) { told.emplace_back(to, notice); };
  const std::string gid = f.store->createGroup("10003", {{"name", "three"}});
  ASSERT_TRUE(f.store->addMember(gid, "10001"));
  const std::string stranger = f.signIn("10009");
  // The folder name starts with the receiver: user 10001's conversation with 10002. The route
  // builds the same name from the caller and "touid", or from "gid" for a group, so these strings
  // must match its form exactly.
  putItem(*f.store, "10001-conv-10002", "m-single", "10002");
  putItem(*f.store, "10001-grou-G$" + gid + "$1", "m-group", "10003");
  // The sender's own copy does not make the sender a receiver.
  putItem(*f.store, "10002-conv-10001", "m-own", "10002");
  // Naming oneself as the sender is refused before any folder is looked at, even though this
  // user's folder does hold "m-own".
  const std::string sender2 = f.signIn("10002");

  struct Case {
    const char* name;
    test::RouteTestFixture::Fields fields;
    std::string token;
    bool accepted;
    // Empty when nobody is to be told, which is not the same as refused: the repeated notice is
    // accepted but tells no one.
    std::string toldTo;
  } cases[] = {
      {"one-to-one receiver", {{"msg_id", "m-single"}, {"touid", "10002"}}, token, true, "10002"},
      {"again: kept once, told once", {{"msg_id", "m-single"}, {"touid", "10002"}}, token, true, ""},
      {"group receiver", {{"msg_id", "m-group"}, {"touid", "10003"}, {"gid", gid}}, token, true, "10003"},
      {"someone else's whisper", {{"msg_id", "m-single"}, {"touid", "10002"}}, stranger, false, ""},
      {"wrong sender named", {{"msg_id", "m-single"}, {"touid", "10003"}}, token, false, ""},
      {"group message named without its group", {{"msg_id", "m-group"}, {"touid", "10003"}}, token, false, ""},
      {"group the caller is not in", {{"msg_id", "m-group"}, {"touid", "10003"}, {"gid", gid}}, stranger, false,
       ""},
      {"the sender about its own whisper", {{"msg_id", "m-own"}, {"touid", "10002"}}, sender2, false, ""},
      {"unknown message", {{"msg_id", "m-none"}, {"touid", "10002"}}, token, false, ""},
      {"no message id", {{"touid", "10002"}}, token, false, ""},
      {"no sender", {{"msg_id", "m-single"}}, token, false, ""},
      {"signed out", {{"msg_id", "m-single"}, {"touid", "10002"}}, "", false, ""},
  };
  // The order of the rows matters: the second repeats the first and relies on the capture that one
  // stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a notice from an earlier row would be counted again in the next.
    told.clear();
    auto reply = f.post("/message/passphrase/capture_notify", c.fields, c.token);
    EXPECT_EQ(reply.json.value("apistatus", -1), c.accepted ? 1 : 0) << reply.body;
    if (c.toldTo.empty()) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, c.toldTo);
    // The viewer comes from the session, as no field of the request names one.
    EXPECT_EQ(told[0].second["from"], "10001");
    // This takes the first field as the message id, so a row that expects a notice must list
    // "msg_id" first.
    EXPECT_EQ(told[0].second["content"], c.fields[0].second);
  }
  const int kept = f.store->with([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM whisper_captures").getInt();
  });
  // Three rows are accepted but two captures are kept, since the key is message and viewer:
  // "m-single" once despite its repeat, and "m-group". The refused rows must leave none.
  EXPECT_EQ(kept, 2);
}

}  // namespace
}  // namespace parlix::service
