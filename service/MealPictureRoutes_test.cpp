// "/cengfan/update": the host replaces the pictures of a meal invitation,
// which the invitation's replies then carry as "detail_pics".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Model/KRFeedInfo.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "service/FeedStore.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace meal_picture_routes_test {

using nlohmann::json;

// Replaces an invitation's pictures through "/cengfan/update" and reads them back through
// "/cengfan/fetchbyid" and the client's KRFeedInfo, so a check covers both what was stored and how
// the client parses it. The fixture signs in a host and a guest and stores one invitation of the
// host's directly. Tests upload with picture(), send the comma-separated ids with update() and
// compare the order that shown() returns. Refusals are checked twice, by error code and by the
// list staying as it was.
const std::string kHost = "10001";
const std::string kGuest = "10002";

class MealPictureRoutesTest : public ::testing::Test {
 protected:
  MealPictureRoutesTest() {
    registerFeedRoutes(f.server, f.context);
    host = f.signIn(kHost, {{"name", "Ann"}});
    guest = f.signIn(kGuest, {{"name", "Bob"}});
    FeedStore::Feed feed;
    feed.uid = kHost;
    feed.text = json{{"topic", "火锅"}, {"state", 6}, {"start_time", serviceDate(ServiceStore::now() + 3600)}}.dump();
    meal = feeds.addMeal(feed, "火锅");
  }

  std::string picture(const std::string& uid, int width = 30, int height = 20) {
    // Calls with the same size encode the same image, yet the tests need a new id from each call:
    // b and c below are equal in content but count as two pictures.
    auto bytes = ui::Image::withColor(ui::Color::rgb255(200, 60, 60), {double(width), double(height)})->jpegData(0.9);
    return feeds.addPicture(bytes, uid);
  }
  test::RouteTestFixture::Reply update(const std::string& picIds, const std::string& token, int64_t id = 0) {
    // An id of 0 stands for the fixture's invitation; a default argument could not name the member
    // meal itself.
    return f.post("/cengfan/update", {{"id", std::to_string(id ? id : meal)}, {"pic_id", picIds}}, token);
  }
  // The pictures as the invitation's reader sees them, through the client's record.
  json shown(const std::string& token) {
    // Fetched anew on each call, so it reflects the store and not the reply to the update.
    auto reply = f.get("/cengfan/fetchbyid", {{"id", std::to_string(meal)}}, token);
    EXPECT_TRUE(reply.ok()) << reply.body;
    KRFeedInfo record;
    record.setFeedInfoByDic(reply.result());
    EXPECT_FALSE(reply.result().value("props", json::object()).contains("detail_pics")) << "sent once, at the top";
    return record.detailPicIds;
  }

  // First member, so the mock clock is in place before the fixture is built and outlives it. The
  // value is 10:00 in UTC+8 on 2026-03-01.
  base::test::TaskEnvironment env{1772330400.0};
  test::RouteTestFixture f;
  // Bound to the fixture's store, so it has to stay declared after f.
  FeedStore feeds{*f.store};
  std::string host, guest;
  int64_t meal = 0;
};

TEST_F(MealPictureRoutesTest, TheHostSetsReordersAndClearsThePictures) {
  EXPECT_EQ(shown(guest), json::array()) << "an invitation without pictures";
  // Only a is 300 by 600; the others are 30 by 20, so the size checked below can be traced to the
  // picture that comes first.
  const std::string a = picture(kHost, 300, 600), b = picture(kHost), c = picture(kHost);

  auto reply = update(a + "," + b + "," + c, host);
  ASSERT_TRUE(reply.ok()) << reply.body;
  EXPECT_EQ(reply.result().at("detail_pics"), json({a, b, c}));
  EXPECT_EQ(shown(guest), json({a, b, c}));
  KRFeedInfo record;
  record.setFeedInfoByDic(reply.result());
  EXPECT_EQ(record.rubMealPicSize(), (KRFeedInfo::Size{300, 600}));

  // Pictures already on the invitation may stay, in a new order.
  ASSERT_TRUE(update(c + "," + a, host).ok());
  // The order is that of the request, not of the uploads, and b, left out of the list, is gone.
  EXPECT_EQ(shown(guest), json({c, a}));

  // The word "null" clears the list; an empty string is refused, as the table of bad updates
  // shows.
  ASSERT_TRUE(update("null", host).ok());
  EXPECT_EQ(shown(host), json::array());
}

// A picture taken off the invitation goes, file and all; the one it keeps stays.
TEST_F(MealPictureRoutesTest, APictureTakenOffTheInvitationGoesWithItsFile) {
  const std::string a = picture(kHost), b = picture(kHost);
  ASSERT_TRUE(update(a + "," + b, host).ok());
  // The file names are read before the update, since afterwards pictureFile(a) finds nothing.
  const std::string fileA = feeds.pictureFile(a).value_or(""), fileB = feeds.pictureFile(b).value_or("");
  // Without this, the later check that a's file is gone would also pass if it had never been
  // stored.
  ASSERT_TRUE(f.store->fileBytes(fileA) && f.store->fileBytes(fileB));
  ASSERT_TRUE(update(b, host).ok());
  EXPECT_FALSE(feeds.pictureFile(a));
  EXPECT_FALSE(f.store->fileBytes(fileA));
  // Both pictures have the same bytes, so this also fails if equal images share one file.
  EXPECT_TRUE(f.store->fileBytes(fileB));
  EXPECT_EQ(shown(guest), json({b}));
}

// Whatever is refused leaves the pictures as they were.
TEST_F(MealPictureRoutesTest, BadUpdatesAreRefusedAndStoreNothing) {
  // All five belong to the host and are stored, so the case with five pictures can fail only for
  // their number.
  const std::string a = picture(kHost), b = picture(kHost), c = picture(kHost), d = picture(kHost),
                    e = picture(kHost);
  const std::string foreign = picture(kGuest);
  // Starting from one picture makes both a wrongful clearing and a wrongful replacement visible.
  ASSERT_TRUE(update(a, host).ok());

  FeedStore::Feed post;
  post.uid = kHost;
  post.text = "不是饭局";
  // The host's own post, so the refusal comes from its kind and not from its owner.
  const int64_t plainFeed = feeds.addFeed(post);

  // Each row breaks one rule. Where a valid id stands beside a bad one, as in b followed by an id
  // never stored, an update that kept just the valid part would show up as a changed list.
  struct Case {
    const char* what;
    std::string picIds;
    std::string token;
    int64_t id;
    std::string code;
  } cases[] = {
      {"a guest", b, guest, 0, "20433"},
      {"a guest clearing", "null", guest, 0, "20433"},
      {"not a meal", b, host, plainFeed, "20431"},
      {"an unknown feed", b, host, 999999, std::string(kErrorNoSuchFeed)},
      {"a lost upload between two", a + ",," + b, host, 0, std::string(kErrorBadParameter)},
      {"an empty list", "", host, 0, std::string(kErrorBadParameter)},
      {"a picture twice", b + "," + b, host, 0, std::string(kErrorBadParameter)},
      {"five pictures", a + "," + b + "," + c + "," + d + "," + e, host, 0, std::string(kErrorBadParameter)},
      {"a picture never stored", b + ",640-480-nothing", host, 0, "20406"},
      {"another user's picture", foreign, host, 0, "20407"},
  };
  // The cases share one invitation and run in order, so a refusal that stored something would make
  // the later rows fail too.
  for (const auto& c : cases) {
    auto reply = update(c.picIds, c.token, c.id);
    EXPECT_FALSE(reply.ok()) << c.what;
    EXPECT_EQ(reply.code(), c.code) << c.what << ": " << reply.body;
    // Reads the fixture's invitation even for the rows that aim at another id.
    EXPECT_EQ(shown(host), json({a})) << c.what;
  }
  // Posted directly because update() always sends pic_id: leaving the field out has its own code,
  // different from that of an empty value.
  auto missing = f.post("/cengfan/update", {{"id", std::to_string(meal)}}, host);
  EXPECT_EQ(missing.code(), kErrorMissingParameter);
  EXPECT_EQ(shown(host), json({a}));
}

}  // namespace meal_picture_routes_test
}  // namespace parlix::service
