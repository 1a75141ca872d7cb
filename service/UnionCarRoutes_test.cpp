// The union through-train against a whole local service: the daily
// allowance per kind and per service day, what reaches each target group's
// chat and feed, every refusal (with nothing sent or counted), and
// concurrent sends on real threads that never pass the allowance.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Json.h"
#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/Gateway.h"
#include "service/RouteSupport.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"
#include "testing/ServiceTestSupport.h"

namespace parlix::service {
namespace union_car_routes_test {

using nlohmann::json;

// SetUp registers these uids afresh for each test. They also key tokens_, so a request made "as" a
// uid needs that uid in both lists there.
constexpr const char* kOwner = "100001";    // owns the union
constexpr const char* kManager = "100002";  // administrator of the union, in G1
constexpr const char* kMember = "100003";   // plain member of the union
constexpr const char* kB = "100004";        // in G1
constexpr const char* kC = "100005";        // in G2
constexpr const char* kOutsider = "100006";
// SetUp gives the unions cat2 1 and the groups cat2 3. A group belongs to a union through the
// parentId in its props, not through the number of its id.
constexpr const char* kUnion = "900";
constexpr const char* kG1 = "901";
constexpr const char* kG2 = "902";
constexpr const char* kOtherUnionGroup = "903";  // a group of another union
constexpr const char* kOtherUnion = "910";
constexpr const char* kFreeGroup = "904";  // in no union

// 2026-03-01 10:00 at UTC+8.
constexpr int64_t kMorning = 1772330400;
// Adding this to now_ moves the service exactly one day on at the same local hour, which is how
// tests obtain a full allowance again.
constexpr int64_t kDay = 86400;

// One request body. The fields are a multimap, so emplacing a key that is already there adds a
// second value instead of replacing the first.
struct Form {
  httplib::Params fields;
  std::string file;  // the "file" part, when not empty
};

// Runs every test against its own ServiceHost, clock and sessions, since the framework builds a
// new fixture object per test. Requests go over real HTTP, while results are read straight from
// the store and the gateway, so a wrong reply cannot hide a wrong delivery.
class UnionCarRoutesTest : public ::testing::Test {
 protected:
  // Builds two unions, their groups and one free group, all owned by kOwner. A failed assertion
  // here also keeps the test body from running, so the bodies can use host_ without a check.
  void SetUp() override {
    ServiceHostOptions options;
    options.gateway.privateKeyPem = test::suitePrivateKey();
    // The allowances are tiny so that two or three requests use them up. The expected counts in
    // the tests (2, 1 and 2) are these values and must change with them.
    options.unionCar.messagesPerDay = 2;
    options.unionCar.whispersPerDay = 1;
    options.unionCar.feedsPerDay = 2;
    // The service reads the time through now_, so a test changes the service day by storing a
    // number. The lambda holds a pointer to the fixture, which must therefore outlive the host.
    options.unionCar.clock = [this] { return now_.load(); };
    base::Error error;
    host_ = ServiceHost::start(options, &error);
    ASSERT_TRUE(host_) << error.description;
    auto& store = host_->store();
    for (const char* uid : {kOwner, kManager, kMember, kB, kC, kOutsider}) {
      // For 100002 this makes the login "u100002" and the display name "n100002"; the delivery
      // test expects that name as the sender's nickname.
      store.putAccount({std::string("u") + uid, "pw", uid});
      store.putUser(uid, {{"name", std::string("n") + uid}});
    }
    // kManager enters as an ordinary member and becomes an administrator only through setRole, so
    // the group has to be stored first. kMember keeps the plain role that the permission cases
    // rely on.
    store.putGroup(group(kUnion, 1, ""), {kManager, kMember});
    ASSERT_TRUE(store.setRole(kUnion, kManager, ServiceStore::kRoleAdmin));
    // kManager is in G1 but not in G2, and still sends to both in most tests: the right to send
    // comes from the role in the union, not from membership of the target.
    store.putGroup(group(kG1, 3, kUnion), {kManager, kB});
    store.putGroup(group(kG2, 3, kUnion), {kC});
    store.putGroup(group(kOtherUnion, 1, ""), {});
    store.putGroup(group(kOtherUnionGroup, 3, kOtherUnion), {kB});
    // kManager belongs to this group, so when it is refused as a target the reason can only be its
    // missing union.
    store.putGroup(group(kFreeGroup, 3, ""), {kManager});
    for (const char* uid : {kOwner, kManager, kMember, kB, kC, kOutsider}) tokens_[uid] = store.openSession(uid).token;
  }

  // The parent goes into "props" as JSON text inside the JSON info, hence the dump(). An empty
  // parent leaves "props" out altogether, which is how a union or a free group is made.
  static ServiceStore::Group group(const std::string& gid, int cat2, const std::string& parent) {
    ServiceStore::Group g;
    g.gid = gid;
    g.owner = kOwner;
    g.info = {{"name", "g" + gid}, {"cat1", 2}, {"cat2", cat2}};
    if (!parent.empty()) g.info["props"] = json{{"parentId", parent}}.dump();
    return g;
  }

  // Writes the whole settings text anew, so nothing of an earlier level stays behind. Level 4
  // gives APPLY_ROLE 1 and WRITE_TO_GROUP 4; null omits the second key, and the service falls back
  // to its own default.
  void setWriteLevel(const json& level) {
    auto g = host_->store().group(kUnion);
    json settings = {{"APPLY_ROLE", 1}};
    if (!level.is_null()) settings["WRITE_TO_GROUP"] = level;
    host_->store().updateGroup(kUnion, {{"settings", settings.dump()}});
  }

  // Each call gets its own client, so the threads of the concurrency test never share a
  // connection. The read timeout ends a hanging request after ten seconds.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", host_->apiPort());
    c.set_read_timeout(10, 0);
    return c;
  }
  // An empty uid yields no header at all, which is the signed-out request. A uid without a session
  // makes at() throw, so a mistyped one cannot pass for a signed-out user.
  httplib::Headers auth(const std::string& uid) const {
    if (uid.empty()) return {};
    return {{"Authorization", "MAuth " + tokens_.at(uid)}};
  }
  // No response and a body that does not parse both become null json.
  static json read(const httplib::Result& r) { return r ? base::json::parse(r->body).value_or(json()) : json(); }

  // The file decides the encoding: without one the fields go url-encoded, with one everything
  // becomes multipart. A picture message with an empty file is thus sent with no "file" part at
  // all.
  json post(const std::string& as, const std::string& path, const Form& form) const {
    auto c = client();
    if (form.file.empty()) return read(c.Post(path, auth(as), form.fields));
    httplib::MultipartFormDataItems items;
    for (const auto& [k, v] : form.fields) items.push_back({k, v, "", ""});
    // Voices and pictures travel under the same neutral name and content type, so these tell the
    // service nothing about the kind.
    items.push_back({"file", form.file, "content", "application/octet-stream"});
    return read(c.Post(path, auth(as), items));
  }
  json send(const std::string& as, const Form& form) const { return post(as, "/message/batch/send_msg", form); }
  json feed(const std::string& as, const Form& form) const { return post(as, "/groups/statuses/batch/update", form); }
  // Sends no "uid" field; the caller is known from the session alone.
  json count(const std::string& as, const std::string& type, const std::string& gid = kUnion) const {
    return read(client().Get("/message/batch/msg_count", {{"gid", gid}, {"type", type}}, auth(as)));
  }
  // Asks as kManager, so the union's write level must admit an administrator at that moment. The
  // fallback of -1 differs from every count the tests expect, so a reply without "unSend" cannot
  // be taken for an allowance that has run out.
  int64_t left(const std::string& type) const {
    const json reply = count(kManager, type);
    EXPECT_EQ(reply.value("apistatus", 0), 1) << reply.dump();
    return base::json::int64ForKey(base::json::dictForKey(reply, "result"), "unSend", -1);
  }

  // A picture uploaded for a feed by `as`; its id.
  std::string uploadFeedPicture(const std::string& as, const std::string& jpeg) const {
    // The service ties the picture to the uploader's session. The refusal test depends on this
    // when kManager names a picture that kC uploaded.
    httplib::MultipartFormDataItems items = {{"group_id", kUnion, "", ""}, {"pic", jpeg, "p.jpg", "image/jpeg"}};
    const json reply = read(client().Post("/groups/statuses/upload/pic", auth(as), items));
    return base::json::stringForKey(base::json::dictForKey(reply, "result"), "pic_id");
  }
  // A whisper medium uploaded by `as`; its id.
  std::string uploadWhisperMedium(const std::string& as) const {
    httplib::MultipartFormDataItems items = {{"target_id", kUnion, "", ""}, {"target_type", "g", "", ""},
                                             {"type", "pic", "", ""}, {"pic", jpeg(8, 8), "w.jpg", "image/jpeg"}};
    const json reply = read(client().Post("/message/passphrase/upload_pic", auth(as), items));
    return base::json::stringForKey(base::json::dictForKey(reply, "result"), "pid");
  }

  // Every member has a folder of their own for a group's chat, for example "100004-grou-G$901$1"
  // for kB in G1. Reading by uid and gid therefore shows who received an item, not just that it
  // was sent.
  std::vector<wire::Meta> chat(const std::string& uid, const std::string& gid) const {
    return host_->gateway().folderItems(uid + "-grou-G$" + gid + "$1");
  }
  // Reads the feed store directly, without a request, so no user's rights affect what a test sees.
  std::vector<FeedStore::Feed> feedsOf(const std::string& gid) const {
    FeedStore feeds(host_->store());
    return feeds.groupTimeline(gid, {}).rows;
  }

  // A plain coloured picture. Callers that need several different ones vary the size.
  static std::string jpeg(double width, double height) {
    auto image = ui::Image::withColor(ui::Color::rgba(0.2, 0.5, 0.8), {width, height});
    const base::Data bytes = image->jpegData(0.8);
    return std::string(bytes.begin(), bytes.end());
  }

  // Targets both groups of the union by default, given as "901,902". The uid matches the session
  // of kManager; a test that sends as someone else must replace or drop it.
  static Form text(const std::string& words, const std::string& gids = std::string(kG1) + "," + kG2) {
    return {{{"id", kUnion}, {"uid", kManager}, {"gids", gids}, {"text", words}, {"ftype", "1"}}, {}};
  }
  // The body is JSON text nested in JSON. image_url carries the id of the uploaded medium, which
  // is what the service has to find and check against the caller. kC is named as a shielded
  // member, yet the item still reaches kC's folder with this text unchanged.
  static std::string whisperBody(const std::string& pid) {
    const json inner = {{"type", "whisper_emoji"},
                        {"data", {{"desc", "表情密语"},
                                  {"whisper_emoji", {{"image_url", pid}, {"image_size", 12}, {"time_left", 5},
                                                     {"shield_members", json::array({kC})}}}}}};
    return json{{"id", 50003}, {"body", inner.dump()}}.dump();
  }
  Form whisper(const std::string& pid) const {
    return {{{"id", kUnion}, {"uid", kManager}, {"gids", std::string(kG1) + "," + kG2}, {"text", whisperBody(pid)},
             {"suffix", "mp3"}, {"ftype", "17"}},
            {}};
  }
  static Form textFeed(const std::string& words, const std::string& gids = std::string(kG1) + "," + kG2) {
    return {{{"id", kUnion}, {"uid", kManager}, {"gids", gids}, {"text", words}, {"ftype", "0"}}, {}};
  }

  // Refusals carry their code inside "result", whereas success is told by "apistatus"; on success
  // "result" is plain true and holds no code.
  static std::string code(const json& reply) {
    return base::json::stringForKey(base::json::dictForKey(reply, "result"), "error_code");
  }
  static std::string errorText(const json& reply) {
    return base::json::stringForKey(base::json::dictForKey(reply, "result"), "error");
  }
  static bool ok(const json& reply) { return reply.value("apistatus", 0) == 1; }

  // Atomic because the test's thread writes it while server threads read it through the clock. It
  // is declared before host_, so it is destroyed after it and the clock stays valid while the host
  // shuts down.
  std::atomic<int64_t> now_{kMorning};
  std::unique_ptr<ServiceHost> host_;
  std::map<std::string, std::string> tokens_;
};

// Uses up each kind in turn, then moves the clock across the day's end.
TEST_F(UnionCarRoutesTest, EachKindHasItsOwnAllowanceThatANewServiceDayRenews) {
  const std::string pid = uploadWhisperMedium(kManager);
  ASSERT_FALSE(pid.empty());
  // The lambdas build and send a new request at each call, so one case can serve both the day that
  // runs out and the day after.
  struct Case {
    const char* type;
    int64_t perDay;
    std::function<json()> sendOne;
    const char* refusal;
  } cases[] = {
      {"msg", 2, [&] { return send(kManager, text("早上好")); }, "本联盟今天的消息条数已用完，请明天再发"},
      {"mixed", 1, [&] { return send(kManager, whisper(pid)); }, "本联盟今天的密语条数已用完，请明天再发"},
      {"feed", 2, [&] { return feed(kManager, textFeed("周末去香山")); }, "本联盟今天的动态条数已用完，请明天再发"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const json asked = count(kManager, c.type);
    ASSERT_TRUE(ok(asked)) << asked.dump();
    EXPECT_EQ(asked["result"], (json{{"canSend", c.perDay}, {"unSend", c.perDay}}));
    for (int64_t i = 0; i < c.perDay; ++i) {
      const json reply = c.sendOne();
      ASSERT_TRUE(ok(reply)) << reply.dump();
      EXPECT_EQ(reply["result"], true);
      // With two a day this expects 1 after the first item and 0 after the second, so each
      // accepted item costs exactly one, although it goes to two groups.
      EXPECT_EQ(left(c.type), c.perDay - i - 1);
    }
    const json refused = c.sendOne();
    EXPECT_EQ(code(refused), std::string(kErrorUnionDailyLimit)) << refused.dump();
    EXPECT_EQ(errorText(refused), c.refusal);
    // The refused item must leave the count at 0 and not push it below.
    EXPECT_EQ(left(c.type), 0);
  }
  // The kinds do not share: each ran out on its own, and the counts stay at 0.
  for (const char* type : {"msg", "mixed", "feed"}) EXPECT_EQ(left(type), 0) << type;

  // The service's day ends at midnight UTC+8: one second before it is still
  // today, at midnight every kind is full again.
  const int64_t midnight = (kMorning + 8 * 3600) / kDay * kDay + kDay - 8 * 3600;
  // Adding the eight hours before dividing cuts the days at local midnight: 1772330400 + 28800
  // lies in day 20513, and the start of the next day less 28800 is 1772380800, fourteen hours
  // after kMorning.
  now_ = midnight - 1;
  EXPECT_FALSE(ok(send(kManager, text("还是今天"))));
  now_ = midnight;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(left(c.type), c.perDay);
    EXPECT_TRUE(ok(c.sendOne()));
  }
}

// One picture and one voice spend the two messages of the day, so the text is the third. The forms
// leave out "uid", which the service accepts and takes the session's user.
TEST_F(UnionCarRoutesTest, PictureVoiceAndTextMessagesShareTheMessageAllowance) {
  const std::string picture = jpeg(64, 48);
  EXPECT_TRUE(ok(send(kManager, {{{"id", kUnion}, {"gids", kG1}, {"ftype", "4"}}, picture})));
  EXPECT_TRUE(ok(send(kManager, {{{"id", kUnion}, {"gids", kG1}, {"ftype", "2"}, {"suffix", "amv"},
                                  {"padding", R"({"audio":{"during":"3"}})"}},
                                 "#!AMR\nvoice"})));
  const json refused = send(kManager, text("第三条"));
  EXPECT_EQ(code(refused), std::string(kErrorUnionDailyLimit));
  // The whole whisper allowance of 1 remains although no message may go any more.
  EXPECT_EQ(left("mixed"), 1) << "whispers are counted apart";
}

// The text is sent with spaces around it and stored without them. The feed must appear on the
// union itself and in no group below it.
TEST_F(UnionCarRoutesTest, AnAnnouncementIsTheUnionsPinnedFeedOnceADay) {
  const Form announcement{{{"id", kUnion}, {"uid", kManager}, {"text", "  本周六联盟集体活动  "}, {"ftype", "1"}}, {}};
  const json reply = feed(kManager, announcement);
  ASSERT_TRUE(ok(reply)) << reply.dump();
  const auto feeds = feedsOf(kUnion);
  ASSERT_EQ(feeds.size(), 1u);
  EXPECT_EQ(feeds[0].text, "本周六联盟集体活动");
  EXPECT_TRUE(feeds[0].top);
  EXPECT_EQ(feeds[0].uid, kManager);
  EXPECT_TRUE(feedsOf(kG1).empty());
  EXPECT_EQ(left("feed"), 2) << "an announcement is not a feed";

  const json second = feed(kManager, announcement);
  EXPECT_EQ(code(second), std::string(kErrorUnionDailyLimit));
  EXPECT_EQ(errorText(second), "本联盟今天已发布过公告，请明天再发");
  // One day on is enough for the next announcement, even though the first is still there.
  now_ += kDay;
  EXPECT_TRUE(ok(feed(kManager, announcement)));
}

// Sends every kind of item to G1 and G2, then compares the folders of members and outsiders before
// and after.
TEST_F(UnionCarRoutesTest, AMessageReachesEveryMemberOfEachTargetGroupsChat) {
  const std::string picture = jpeg(640, 480);
  const std::string pid = uploadWhisperMedium(kManager);
  struct Case {
    const char* name;
    Form form;
    // The kind is a byte value, not a digit: a whisper is the single byte 17, and the check below
    // builds a one-byte string from it.
    char itemType;
    std::function<void(const wire::Meta&, const json& ext)> check;
  } cases[] = {
      {"text", text("今晚八点出发"), 1,
       [](const wire::Meta& item, const json&) { EXPECT_EQ(item.content(), "今晚八点出发"); }},
      {"voice",
       {{{"id", kUnion}, {"gids", std::string(kG1) + "," + kG2}, {"ftype", "2"}, {"suffix", "amv"},
         {"padding", R"({"audio":{"during":"3"}})"}},
        "#!AMR\n3 seconds"},
       2,
       [](const wire::Meta& item, const json& ext) {
         // The receiver writes the AMR header back in front of an "amr" voice.
         EXPECT_EQ(item.content(), "3 seconds");
         // The upload called the suffix "amv"; the type comes out as "amr", and the six bytes of
         // the header are cut from the content.
         EXPECT_EQ(ext["audio"]["type"], "amr");
         EXPECT_EQ(item.sequenceno(), -1) << "the whole voice in its last piece";
         EXPECT_FALSE(item.spanid().empty());
         EXPECT_EQ(ext["audio"]["during"], "3");
         EXPECT_EQ(ext["audio"]["packetCount"], 1);
       }},
      {"voice without a header",
       {{{"id", kUnion}, {"gids", std::string(kG1) + "," + kG2}, {"ftype", "2"}}, "raw frames"}, 2,
       [](const wire::Meta& item, const json& ext) {
         // Without the header the bytes pass through unchanged and no type is stated, so a
         // receiver is not told to put a header in front.
         EXPECT_EQ(item.content(), "raw frames");
         EXPECT_FALSE(ext["audio"].contains("type"));
       }},
      {"picture", {{{"id", kUnion}, {"gids", std::string(kG1) + "," + kG2}, {"ftype", "4"}}, picture}, 4,
       [&](const wire::Meta& item, const json&) {
         // The item's content is only the file's id. The gateway must return the very bytes that
         // were uploaded, not a recompressed picture.
         EXPECT_EQ(host_->gateway().fileBytes(item.content()),
                   base::Data(picture.begin(), picture.end()));
         wire::ExtContent ext;
         ASSERT_TRUE(ext.ParseFromString(item.contentext()));
         EXPECT_EQ(ext.length(), int32_t(picture.size()));
         EXPECT_GT(ext.piecesize(), 0);
         auto thumbnail = ui::Image::fromData(base::Data(ext.thumbnail().begin(), ext.thumbnail().end()));
         ASSERT_TRUE(thumbnail);
         // The source is 640 wide, so this shows that the thumbnail was really scaled down.
         EXPECT_LE(thumbnail->size().width, 120);
       }},
      {"whisper", whisper(pid), 17,
       [&](const wire::Meta& item, const json&) { EXPECT_EQ(item.content(), whisperBody(pid)); }},
  };
  // Four of the five cases count as "msg" and only two may go in a day, so the clock has to
  // advance for each case.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    now_ += kDay;  // a fresh allowance for each kind
    std::map<std::pair<std::string, std::string>, size_t> before;
    // The last three folders must stay as they are: kC is not in G1, the union's own chat was not
    // named as a target, and the last group belongs to another union.
    const std::vector<std::pair<std::string, std::string>> folders = {
        {kManager, kG1}, {kB, kG1}, {kC, kG2}, {kC, kG1}, {kManager, kUnion}, {kB, kOtherUnionGroup}};
    for (const auto& f : folders) before[f] = chat(f.first, f.second).size();
    const json reply = send(kManager, c.form);
    ASSERT_TRUE(ok(reply)) << reply.dump();
    // Every member of G1 (the sender too) and of G2; nobody else.
    std::set<std::pair<std::string, std::string>> reached = {{kManager, kG1}, {kB, kG1}, {kC, kG2}};
    std::map<std::string, std::string> indexOf;
    for (const auto& f : folders) {
      SCOPED_TRACE(f.first + " in " + f.second);
      const auto items = chat(f.first, f.second);
      // Compares with the earlier size because items of former cases stay in the folders. Being an
      // ASSERT, it also guards the back() below against an empty list.
      ASSERT_EQ(items.size(), before[f] + (reached.count(f) ? 1 : 0));
      if (!reached.count(f)) continue;
      const wire::Meta& item = items.back();
      EXPECT_EQ(item.type(), std::string(1, c.itemType));
      EXPECT_EQ(item.from(), kManager);
      EXPECT_EQ(item.to(), f.second);
      wire::ExtContent ext;
      ASSERT_TRUE(ext.ParseFromString(item.contentext()));
      // The sender's details and the voice data are JSON text held in the content field of the
      // ExtContent message, so they take a second parse.
      const json extension = base::json::parse(ext.content()).value_or(json());
      EXPECT_EQ(extension["uinfo"]["id"], kManager);
      EXPECT_EQ(extension["uinfo"]["nickname"], std::string("n") + kManager);
      c.check(item, extension);
      // One server id per group, the same in each member's folder.
      if (indexOf.count(f.second)) EXPECT_EQ(indexOf[f.second], item.index());
      // The first folder of a group records the id and later ones must match it. Only G1 has two
      // members in the list, so the comparison happens there.
      indexOf[f.second] = item.index();
    }
    EXPECT_NE(indexOf[kG1], indexOf[kG2]);
  }
}

// Sends to G2 alone and reads the file's reader list from the database.
TEST_F(UnionCarRoutesTest, APictureMessageIsReadableByTheTargetGroupsOnly) {
  const json reply = send(kManager, {{{"id", kUnion}, {"gids", kG2}, {"ftype", "4"}}, jpeg(30, 20)});
  ASSERT_TRUE(ok(reply)) << reply.dump();
  const std::string fid = chat(kC, kG2).back().content();
  std::vector<std::string> readers = host_->store().with([&](SQLite::Database& db) {
    std::vector<std::string> out;
    SQLite::Statement s(db, "SELECT reader FROM channel_file_readers WHERE fid = ?");
    s.bind(1, fid);
    while (s.executeStep()) out.push_back(s.getColumn(0).getString());
    return out;
  });
  // The full list is compared, so an extra entry for the sender, the union or G1 would fail as
  // well. A group is written "G$902" here.
  EXPECT_EQ(readers, std::vector<std::string>{std::string("G$") + kG2});
  EXPECT_EQ(fid.size(), 32u) << "an id nobody can guess";
}

// The target list is "902,900,902": one group named twice, and the union itself as a target.
TEST_F(UnionCarRoutesTest, AFeedLandsOnceInEachTargetGroupWithItsPicturesInOrderAndItsPlace) {
  std::vector<std::string> pictures;
  // Widths of 20, 21 and 22 make three different files.
  for (int i = 0; i < 3; ++i) pictures.push_back(uploadFeedPicture(kManager, jpeg(20 + i, 10)));
  ASSERT_EQ(std::count(pictures.begin(), pictures.end(), std::string()), 0);
  // The order third, first, second is not the upload order, so a service that stored the pictures
  // as they were uploaded would fail.
  const std::string ids = pictures[2] + "," + pictures[0] + "," + pictures[1];
  const json reply = feed(kManager, {{{"id", kUnion}, {"uid", kManager}, {"gids", std::string(kG2) + "," + kUnion + "," + kG2},
                                      {"pic_id", ids}, {"text", "山顶日出"}, {"latitude", "39.9"},
                                      {"longitude", "116.4"}, {"address", "香山"}, {"ftype", "0"}},
                                     {}});
  ASSERT_TRUE(ok(reply)) << reply.dump();
  for (const char* gid : {kG2, kUnion}) {
    SCOPED_TRACE(gid);
    const auto feeds = feedsOf(gid);
    ASSERT_EQ(feeds.size(), 1u) << "a target named twice gets it once";
    EXPECT_EQ(feeds[0].text, "山顶日出");
    EXPECT_EQ(feeds[0].pictures, (std::vector<std::string>{pictures[2], pictures[0], pictures[1]}));
    // Must be an ASSERT, since the coordinates are optionals and the next lines dereference one.
    ASSERT_TRUE(feeds[0].latitude && feeds[0].longitude);
    EXPECT_NEAR(*feeds[0].latitude, 39.9, 1e-6);
    EXPECT_EQ(feeds[0].address, "香山");
    EXPECT_FALSE(feeds[0].top);
  }
  EXPECT_TRUE(feedsOf(kG1).empty());
  EXPECT_EQ(left("feed"), 1) << "one feed, whatever the number of groups";

  // A zero coordinate is no place.
  ASSERT_TRUE(ok(feed(kManager, {{{"id", kUnion}, {"gids", kG1}, {"text", "无地点"}, {"latitude", "0"},
                                  {"longitude", "0"}, {"ftype", "0"}},
                                 {}})));
  // This feed spends the day's second and last one; at(0) throws if it did not arrive.
  EXPECT_FALSE(feedsOf(kG1).at(0).latitude);
}

// Each case breaks one rule. Where a valid target or picture stands beside a bad one, the whole
// request must fail: G1 gets nothing when the other group in the list is foreign.
TEST_F(UnionCarRoutesTest, RefusalsSendAndCountNothing) {
  const std::string othersPicture = uploadFeedPicture(kC, jpeg(10, 10));
  const std::string othersMedium = uploadWhisperMedium(kC);
  const std::string feedPicture = uploadFeedPicture(kManager, jpeg(10, 10));
  ASSERT_FALSE(othersPicture.empty());
  ASSERT_FALSE(othersMedium.empty());
  // Works on a copy. Old values go first because emplace on a multimap would otherwise leave both
  // in the form. An empty value just removes the field.
  auto withField = [](Form form, const std::string& key, const std::string& value) {
    std::erase_if(form.fields, [&](const auto& f) { return f.first == key; });
    if (!value.empty()) form.fields.emplace(key, value);
    return form;
  };
  struct Case {
    const char* name;
    const char* as;
    // A nullptr in the table turns into null json here.
    json writeLevel;  // the union's "WRITE_TO_GROUP"; null: unset
    std::function<json()> request;
    std::string code;  // empty: allowed
  } cases[] = {
      {"another user's uid", kManager, nullptr, [&] { return send(kManager, withField(text("hi"), "uid", kOwner)); },
       std::string(kErrorNoPermission)},
      {"another user's uid on a feed", kManager, nullptr,
       [&] { return feed(kManager, withField(textFeed("hi"), "uid", kB)); }, std::string(kErrorNoPermission)},
      {"not in the union", kOutsider, nullptr, [&] { return send(kOutsider, withField(text("hi"), "uid", "")); },
       std::string(kErrorNoPermission)},
      {"a member below the unset level (3)", kMember, nullptr,
       [&] { return send(kMember, withField(text("hi"), "uid", kMember)); }, std::string(kErrorNoPermission)},
      {"a member below the unset level asks the allowance", kMember, nullptr,
       [&] { return count(kMember, "msg"); }, std::string(kErrorNoPermission)},
      {"a member at level 1", kMember, 1, [&] { return send(kMember, withField(text("hi"), "uid", kMember)); }, ""},
      {"an administrator below level 4", kManager, 4, [&] { return send(kManager, text("hi")); },
       std::string(kErrorNoPermission)},
      {"a group of another union", kManager, nullptr,
       [&] { return send(kManager, text("hi", std::string(kG1) + "," + kOtherUnionGroup)); },
       std::string(kErrorNotUnionGroup)},
      {"a group in no union", kManager, nullptr, [&] { return feed(kManager, textFeed("hi", kFreeGroup)); },
       std::string(kErrorNotUnionGroup)},
      {"an unknown group", kManager, nullptr, [&] { return send(kManager, text("hi", "99999")); },
       std::string(kErrorNotUnionGroup)},
      {"no target", kManager, nullptr, [&] { return send(kManager, text("hi", "")); },
       std::string(kErrorMissingParameter)},
      {"a group that is no union", kManager, nullptr, [&] { return send(kManager, withField(text("hi"), "id", kG1)); },
       std::string(kErrorNoSuchGroup)},
      {"someone else's feed picture", kManager, nullptr,
       [&] { return feed(kManager, withField(textFeed("hi"), "pic_id", feedPicture + "," + othersPicture)); },
       "20407"},
      {"someone else's whisper medium", kManager, nullptr, [&] { return send(kManager, whisper(othersMedium)); },
       std::string(kErrorNoPermission)},
      {"an unknown whisper medium", kManager, nullptr, [&] { return send(kManager, whisper("0123abcd")); },
       std::string(kErrorNoPermission)},
      {"a whisper that is no whisper body", kManager, nullptr,
       [&] { return send(kManager, withField(whisper(othersMedium), "text", R"({"id":1,"body":"{}"})")); },
       std::string(kErrorBadParameter)},
      {"a picture that does not decode", kManager, nullptr,
       [&] { return send(kManager, {{{"id", kUnion}, {"gids", kG1}, {"ftype", "4"}}, "not a picture"}); },
       std::string(kErrorBadParameter)},
      {"a voice that is only a header", kManager, nullptr,
       [&] { return send(kManager, {{{"id", kUnion}, {"gids", kG1}, {"ftype", "2"}}, "#!AMR\n"}); },
       std::string(kErrorBadParameter)},
      {"a picture without its file", kManager, nullptr,
       [&] { return send(kManager, {{{"id", kUnion}, {"gids", kG1}, {"ftype", "4"}}, {}}); },
       std::string(kErrorMissingParameter)},
      {"an unknown message kind", kManager, nullptr, [&] { return send(kManager, withField(text("hi"), "ftype", "3")); },
       std::string(kErrorBadParameter)},
      {"a blank text", kManager, nullptr, [&] { return send(kManager, text("   ")); }, std::string(kErrorBadParameter)},
      {"an overlong text", kManager, nullptr, [&] { return send(kManager, text(std::string(20000, 'x'))); },
       std::string(kErrorBadParameter)},
      {"an overlong feed", kManager, nullptr, [&] { return feed(kManager, textFeed(std::string(20000, 'x'))); },
       std::string(kErrorBadParameter)},
      {"an announcement with groups", kManager, nullptr,
       [&] { return feed(kManager, withField(textFeed("hi"), "ftype", "1")); }, std::string(kErrorBadParameter)},
      {"an allowance of no kind", kManager, nullptr, [&] { return count(kManager, "announcement"); },
       std::string(kErrorBadParameter)},
      {"not signed in", "", nullptr, [&] { return send("", text("hi")); }, std::string(kErrorNotSignedIn)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setWriteLevel(c.writeLevel);
    // A new day for every case makes the counts checked below absolute (2, 1 and 2), whatever an
    // earlier allowed case has spent.
    now_ += kDay;
    std::vector<size_t> before;
    for (const auto& [uid, gid] : std::vector<std::pair<const char*, const char*>>{{kB, kG1}, {kC, kG2}, {kB, kOtherUnionGroup}})
      before.push_back(chat(uid, gid).size());
    // The sum covers the groups that the feed cases name or could reach by mistake, the union's
    // pinned feed included.
    const size_t feedsBefore = feedsOf(kG1).size() + feedsOf(kFreeGroup).size() + feedsOf(kUnion).size();
    const json reply = c.request();
    // An allowed case does deliver and count, so the checks for "nothing happened" are skipped.
    // The level it leaves is overwritten at the start of the next case.
    if (c.code.empty()) {
      EXPECT_TRUE(ok(reply)) << reply.dump();
      continue;
    }
    EXPECT_FALSE(ok(reply)) << reply.dump();
    EXPECT_EQ(code(reply), c.code) << reply.dump();
    EXPECT_FALSE(errorText(reply).empty());
    // Needed before left(): with the level still at 4, kManager could not even ask for the
    // allowance.
    setWriteLevel(nullptr);
    for (const char* type : {"msg", "mixed", "feed"}) EXPECT_EQ(left(type), type == std::string("mixed") ? 1 : 2) << type;
    std::vector<size_t> after;
    for (const auto& [uid, gid] : std::vector<std::pair<const char*, const char*>>{{kB, kG1}, {kC, kG2}, {kB, kOtherUnionGroup}})
      after.push_back(chat(uid, gid).size());
    // Sizes are compared per folder, so a loss in one could not cancel out a delivery in another.
    EXPECT_EQ(after, before);
    EXPECT_EQ(feedsOf(kG1).size() + feedsOf(kFreeGroup).size() + feedsOf(kUnion).size(), feedsBefore);
  }
}

// Real threads: the HTTP server answers each on its own, and the store's
// transaction is all that keeps them within the allowance.
TEST_F(UnionCarRoutesTest, ConcurrentSendsNeverPassTheAllowance) {
  // "delivered" counts what arrived in G2, so the replies can be checked against real deliveries.
  struct Case {
    const char* type;
    std::function<json()> sendOne;
    std::function<size_t()> delivered;
  } cases[] = {
      {"msg", [&] { return send(kManager, text("抢发")); }, [&] { return chat(kC, kG2).size(); }},
      {"feed", [&] { return feed(kManager, textFeed("抢发")); }, [&] { return feedsOf(kG2).size(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const size_t before = c.delivered();
    // Well above the allowance of 2, so most threads compete for a place that is already gone.
    constexpr int kSenders = 12;
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
      // Captures by reference, which holds because all threads are joined before the loop's
      // variables go out of scope.
      senders.emplace_back([&] {
        const json reply = c.sendOne();
        // Only a refusal for the daily limit counts as refused. Any other error leaves both
        // counters short and fails the sums below.
        if (ok(reply)) ++accepted;
        else if (code(reply) == kErrorUnionDailyLimit) ++refused;
      });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(accepted.load(), 2);
    // Twelve senders less the two accepted leaves ten, all refused for the same reason.
    EXPECT_EQ(refused.load(), kSenders - 2);
    // Exactly as many items arrived as were accepted: none went out uncounted, and none was
    // counted without being delivered.
    EXPECT_EQ(c.delivered(), before + 2);
    EXPECT_EQ(left(c.type), 0);
  }
}

}  // namespace union_car_routes_test
}  // namespace parlix::service
