// Status posts to the Weibo stand-in: each of the three routes stores a post
// only for a token bound to a Weibo user and within the size bounds, and
// answers in Weibo's own form; one post goes through the engine's own call.

#include "service/WeiboPostRoutes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Engine/KorvaleEngine.h"
#include "platform/base/FileUtil.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Library/Metrova/Metrova.h"
#include "sdk/Library/Metrova/Tallyhub.h"
#include "service/AuthCodes.h"
#include "service/Routes.h"
#include "service/ServiceHost.h"
#include "service/test/RouteTestFixture.h"
#include "testing/ServiceHostTestSupport.h"

namespace parlix::service {
namespace weibo_post_routes_test {

using nlohmann::json;
using Fields = test::RouteTestFixture::Fields;

// Each path serves twice: the request goes to it, and a refusal in Weibo's form must repeat it in
// its "request" field.
constexpr const char* kUpdate = "/2/statuses/update.json";
constexpr const char* kUpload = "/2/statuses/upload.json";
constexpr const char* kUrlText = "/2/statuses/upload_url_text.json";
// The user record below holds this id both as text and as the number 5550001, so the three places
// have to change together.
constexpr const char* kWbUid = "5550001";
constexpr const char* kToken = "wb-tok-ann";

TEST(WeiboPostRoutesTest, PostsAreStoredOnlyForABoundTokenWithinTheBounds) {
  test::RouteTestFixture f;
  registerWeiboPostRoutes(f.server, f.context);
  registerMediaRoutes(f.server, f.context);
  f.signIn("10001");
  // "screen_name" is what the "user" object of a posted status must show later, though the request
  // never sends it.
  WeiboUsers::put(*f.store, {{"idstr", kWbUid}, {"id", 5550001}, {"screen_name", "Ann"}, {"name", "Ann"}});
  WeiboUsers::grantToken(*f.store, kToken, kWbUid);
  // Granting ties the token to the Weibo user, and binding ties that Weibo user to account 10001.
  // The loose token below has the first tie without the second, and posting needs both.
  WeiboUsers::bind(*f.store, "10001", kWbUid, kToken, "");
  // A token Weibo issued whose Weibo user no account is bound to, and an
  // account that still holds a token without a Weibo user.
  WeiboUsers::grantToken(*f.store, "wb-tok-loose", "5550009");
  // This account has a token in its own record but no grant or binding, so a token found there
  // alone must still get 21332.
  f.signIn("10002", {{"wb_access_token", "wb-tok-half"}});

  // The space after \xE0 matters: a hex escape takes every hex digit that follows, so "\xE0a"
  // would be read as one escape.
  const std::string picture = "\xFF\xD8\xFF\xE0 a small picture";
  // The bound is tested from both sides: exactly kMaxStatusBytes is posted, and one byte more gets
  // 20012. The longer text on a bad token gets 21332 instead, which fixes the order of the checks:
  // token first, then size.
  const std::string maxStatus(WeiboPosts::kMaxStatusBytes, 'a');
  const std::string longStatus(WeiboPosts::kMaxStatusBytes + 1, 'a');
  const std::string bigPicture(WeiboPosts::kMaxPictureBytes + 1, 'p');
  // 40 * 1024 is 40960 bytes, enough for the whole form to be turned away with status 413 before
  // any Weibo error code applies.
  const std::string hugeStatus(40 * 1024, 'h');

  const struct {
    const char* what;
    const char* path;
    Fields form;
    // Leaving this empty sends an ordinary form. The "no picture" case uses that to reach the
    // upload path without the part.
    std::optional<std::string> pic;  // a multipart post with this part "pic"
    int status;
    // A positive value is the expected "error_code". A negative one means only the HTTP status is
    // compared and that nothing was stored, since the reply need not have Weibo's form.
    int code;  // 0: posted
    std::string storedUrl;
  } cases[] = {
      {"text", kUpdate, {{"access_token", kToken}, {"status", "第一条 post"}}, {}, 200, 0, ""},
      {"text of the largest size", kUpdate, {{"access_token", kToken}, {"status", maxStatus}}, {}, 200, 0, ""},
      {"text with a picture", kUpload, {{"access_token", kToken}, {"status", "with a picture"}}, picture, 200, 0, ""},
      {"text with a picture address", kUrlText,
       {{"access_token", kToken}, {"status", "with an address"}, {"url", "https://pics.example/1.jpg"}}, {}, 200, 0,
       "https://pics.example/1.jpg"},

      {"unknown token", kUpdate, {{"access_token", "nobody's"}, {"status", "x"}}, {}, 403, 21332, ""},
      {"empty token", kUpdate, {{"access_token", ""}, {"status", "x"}}, {}, 403, 21332, ""},
      {"no token", kUpload, {{"status", "x"}}, picture, 403, 21332, ""},
      {"token of no bound account", kUrlText,
       {{"access_token", "wb-tok-loose"}, {"status", "x"}, {"url", "https://pics.example/1.jpg"}}, {}, 403, 21332, ""},
      {"token of an account without a Weibo user", kUpdate, {{"access_token", "wb-tok-half"}, {"status", "x"}}, {},
       403, 21332, ""},
      {"oversize text on a bad token", kUpdate, {{"access_token", "nobody's"}, {"status", longStatus}}, {}, 403, 21332,
       ""},

      {"empty text", kUpdate, {{"access_token", kToken}, {"status", ""}}, {}, 400, 20008, ""},
      {"no text", kUpdate, {{"access_token", kToken}}, {}, 400, 20008, ""},
      {"blank text", kUpload, {{"access_token", kToken}, {"status", " \n\t"}}, picture, 400, 20008, ""},
      {"empty text with an address", kUrlText,
       {{"access_token", kToken}, {"status", ""}, {"url", "https://pics.example/1.jpg"}}, {}, 400, 20008, ""},
      {"oversize text", kUpdate, {{"access_token", kToken}, {"status", longStatus}}, {}, 400, 20012, ""},
      {"oversize text with a picture", kUpload, {{"access_token", kToken}, {"status", longStatus}}, picture, 400,
       20012, ""},
      {"oversize text with an address", kUrlText,
       {{"access_token", kToken}, {"status", longStatus}, {"url", "https://pics.example/1.jpg"}}, {}, 400, 20012, ""},

      {"oversize picture", kUpload, {{"access_token", kToken}, {"status", "big"}}, bigPicture, 400, 20006, ""},
      {"form beyond every bound", kUpdate, {{"access_token", kToken}, {"status", hugeStatus}}, {}, 413, -1, ""},
      {"no picture", kUpload, {{"access_token", kToken}, {"status", "where is it"}}, {}, 400, 10016, ""},
      {"no address", kUrlText, {{"access_token", kToken}, {"status", "where is it"}}, {}, 400, 10016, ""},
      {"not a web address", kUrlText,
       {{"access_token", kToken}, {"status", "x"}, {"url", "javascript:alert(1)"}}, {}, 400, 10008, ""},
  };
  // All cases run against one store and posted ones pile up in it, so each case compares with the
  // count taken just before its own request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = WeiboPosts::all(*f.store).size();
    auto reply = c.pic ? f.upload(c.path, "pic", *c.pic, c.form) : f.post(c.path, c.form);
    // A failed ASSERT leaves the whole test, not just this case, so later rows are not run after a
    // wrong status.
    ASSERT_EQ(reply.status, c.status) << reply.body;
    const auto posts = WeiboPosts::all(*f.store);
    if (c.code != 0) {
      EXPECT_EQ(posts.size(), before) << "nothing stored";
      if (c.code > 0) {
        EXPECT_EQ(reply.json.value("error_code", 0), c.code) << reply.body;
        EXPECT_EQ(reply.json.value("request", ""), c.path);
        EXPECT_FALSE(reply.json.value("error", "").empty());
      }
      continue;
    }
    // This has to hold before back() is called below, which needs a post to be there and takes the
    // last one as the one just made.
    ASSERT_EQ(posts.size(), before + 1);
    const json& stored = posts.back();
    // The expected text is taken from the row's own form, so the largest text is compared in full
    // and needs no column of its own.
    const std::string text = [&] {
      for (const auto& [k, v] : c.form) if (k == "status") return v;
      return std::string();
    }();
    EXPECT_EQ(stored["wb_uid"], kWbUid);
    EXPECT_EQ(stored["text"], text);
    EXPECT_EQ(stored["url"], c.storedUrl);
    // The size counts the bytes of the part: 20 for the small picture, 4 escaped ones and 16 of
    // text. Posts without a part must store 0, also when they give an address.
    EXPECT_EQ(stored["pic_size"], c.pic ? c.pic->size() : 0u);

    // Weibo's status object.
    EXPECT_EQ(reply.json["id"], stored["id"]);
    // The id is stored as a number, and "idstr" must be its decimal text, for clients that read
    // the one or the other.
    EXPECT_EQ(reply.json["idstr"], std::to_string(stored["id"].get<int64_t>()));
    EXPECT_EQ(reply.json["text"], text);
    EXPECT_FALSE(reply.json.value("created_at", "").empty());
    EXPECT_EQ(reply.json["user"]["idstr"], kWbUid);
    EXPECT_EQ(reply.json["user"]["screen_name"], "Ann");
    if (c.pic) {
      // The bytes are copied into base::Data because the case keeps its picture as a string.
      // Comparing them whole would catch a cut or re-encoded file that still has a plausible size.
      ASSERT_EQ(f.store->fileBytes(stored["pic_file"].get<std::string>()), base::Data(c.pic->begin(), c.pic->end()));
      const std::string original = reply.json.value("original_pic", "");
      ASSERT_TRUE(original.starts_with(f.server.baseUrl() + "/files/")) << original;
      // The reply gives a full address but the client takes a path, so the base is cut off: what
      // is left begins with "/files/".
      auto served = f.client().Get(original.substr(f.server.baseUrl().size()));
      ASSERT_TRUE(served);
      EXPECT_EQ(served->body, *c.pic) << "the picture is served where the status says";
      // One stored picture stands for both sizes, so the two addresses must be equal.
      EXPECT_EQ(reply.json.value("bmiddle_pic", ""), original);
    } else if (!c.storedUrl.empty()) {
      // An address given by the poster comes back unchanged in both fields, not as one under this
      // service's "/files/".
      EXPECT_EQ(reply.json.value("original_pic", ""), c.storedUrl);
      EXPECT_EQ(reply.json.value("bmiddle_pic", ""), c.storedUrl);
    } else {
      // For plain text the keys must be absent, not present with an empty value.
      EXPECT_FALSE(reply.json.contains("original_pic"));
      EXPECT_FALSE(reply.json.contains("bmiddle_pic"));
      EXPECT_EQ(stored["pic_file"], "");
    }
  }
}

// The engine fetches the signed-in user's token from "/weiboport/get_token"
// and posts with it to the Weibo address setting, here the started service.
class WeiboPostEngineTest : public parlix::test::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer, and
    // dataDir_ then holds the real name.
    dataDir_ = (std::filesystem::temp_directory_path() / "parlix-wbpost-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dataDir_.data()));
    ServiceHostOptions options;
    options.dataDir = dataDir_ + "/data";
    startService(std::move(options));
    // A fatal failure inside startService returns only from that function. Without this check the
    // lines below would go on to use host_ after a failed start.
    if (HasFatalFailure()) return;
    // The phone number, password and user id must match those the test signs in with.
    host_->store().putAccount({"13800000077", "pass-77", "20077"});
    host_->store().putUser("20077", {{"id", "20077"}});
    WeiboUsers::grantToken(host_->store(), kToken, kWbUid);
    WeiboUsers::bind(host_->store(), "20077", kWbUid, kToken, "");
    // The service's address is known only once it has started, and the client starts after the
    // override, so this step has to stay between the two. Both settings point to the same host.
    DeploymentSettings::overrideForTests(
        {{"weibo", {{"apiBaseUrl", host_->apiBaseUrl()}, {"uploadBaseUrl", host_->apiBaseUrl()}}}});
    startClient();
  }

  // The base class is taken down first, then the shared instances go and the queued tasks run out.
  // The directory is removed last, so that none of this work finds it gone.
  void TearDown() override {
    LocalServiceTest::TearDown();
    Metrova::purgeSharedInstance();
    Tallyhub::purgeSharedInstance();
    env_.runUntilIdle();
    base::file::remove(dataDir_);
  }

  std::string dataDir_;
};

TEST_F(WeiboPostEngineTest, TheEnginesStatusPostsAreStoredAsTheBoundWeiboUsers) {
  // A failed sign-in stops the test here. The posts below pass no token themselves, so they depend
  // on the engine having a signed-in user.
  ASSERT_NO_FATAL_FAILURE(signIn("13800000077", "pass-77", "20077"));
  auto text = answer(
      [&](int32_t t) { return engine_->weiboStatusesUpdateWithParam(json{{"status", "from the app"}}, t, nullptr); });
  ASSERT_FALSE(text.error) << text.error->description;
  ASSERT_TRUE(text.reply);
  EXPECT_EQ(text.reply->value("text", ""), "from the app") << text.reply->dump();

  // The picture is passed by pointer, so it has to stay alive until the call has answered.
  const base::Data picture = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  auto withPicture = answer([&](int32_t t) {
    return engine_->weiboStatusesUpdateWithParam(json{{"status", "a picture"}}, &picture, t, nullptr);
  });
  ASSERT_FALSE(withPicture.error) << withPicture.error->description;
  ASSERT_TRUE(withPicture.reply);
  EXPECT_FALSE(withPicture.reply->value("original_pic", "").empty()) << withPicture.reply->dump();

  const auto posts = WeiboPosts::all(host_->store());
  // The size is checked before posts[0] and posts[1] are read. They are expected in the order they
  // were sent.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0]["wb_uid"], kWbUid);
  EXPECT_EQ(posts[0]["text"], "from the app");
  EXPECT_EQ(posts[1]["text"], "a picture");
  EXPECT_EQ(posts[1]["pic_size"], picture.size());
  // The seven bytes must arrive unchanged through the engine's upload, which a matching size alone
  // would not show.
  EXPECT_EQ(host_->store().fileBytes(posts[1]["pic_file"].get<std::string>()), picture);
}

}  // namespace weibo_post_routes_test
}  // namespace parlix::service
