// Reports against a real store: what is kept for each accepted report, and
// that a refused one keeps nothing.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/FeedStore.h"
#include "service/Routes.h"
#include "service/ServiceStore.h"
#include "service/test/RouteTestFixture.h"

namespace parlix::service {
namespace report_routes_test {

using Fields = test::RouteTestFixture::Fields;

// One row of the reports table as read back. The braces in `stored` fill it in declaration order,
// the three strings first and then the two numbers, so a field moved here must move there too.
struct Stored {
  std::string reporter, targetId, reason;
  int64_t targetType = 0, reasonType = 0;
};

// The cases run in order on one store. Each accepted report adds one row and a refused one must
// leave the count where it was, so a case put in between needs no other change.
TEST(ReportRoutesTest, AcceptedReportsAreKeptAndRefusedOnesKeepNothing) {
  test::RouteTestFixture f;
  registerReportRoutes(f.server, f.context);
  const std::string ann = f.signIn("10001", {{"name", "Ann"}});
  const std::string cat = f.signIn("10003", {{"name", "Cat"}});
  // Bob is put into the store without a session: he is the one reported and the writer of both
  // feeds, and none of the cases call as him.
  f.store->putUser("10002", {{"name", "Bob"}});
  FeedStore feeds(*f.store);
  const std::string gid = f.store->createGroup("10002", {{"name", "Closed"}, {"cat1", 1}});
  // Ann joins the group and Cat does not, which lets the same feed be accepted from the one and
  // refused with 20710 to the other.
  f.store->addMember(gid, "10001");
  const std::string feed = std::to_string(feeds.addFeed({.uid = "10002", .text = "buy now"}));
  const std::string closedFeed = std::to_string(feeds.addFeed({.uid = "10002", .gid = gid, .text = "members"}));

  // Reads the table afresh at each call, ordered by id, so the last element is the report made
  // most recently.
  auto stored = [&] {
    std::vector<Stored> rows;
    f.store->with([&](SQLite::Database& db) {
      SQLite::Statement s(db, "SELECT reporter, target_type, target_id, reason_type, reason FROM reports ORDER BY id");
      while (s.executeStep()) {
        rows.push_back({s.getColumn(0).getString(), s.getColumn(2).getString(), s.getColumn(4).getString(),
                        s.getColumn(1).getInt64(), s.getColumn(3).getInt64()});
      }
    });
    return rows;
  };
  // The order of these three fields matters: the checks in the loop read them by position, and a
  // fourth field is taken as the reason's text.
  auto report = [](const std::string& type, const std::string& target, const std::string& reason) {
    return Fields{{"target_type", type}, {"target_id", target}, {"reason_type", reason}};
  };

  struct Case {
    const char* what;
    Fields fields;
    std::string token;
    std::string code;  // "" when kept
  };
  const std::vector<Case> cases = {
      {"a feed as advertising", report("3", feed, "3"), ann, ""},
      {"a feed as erotica, with words", [&] { auto r = report("3", feed, "2"); r.push_back({"reason", "图片"}); return r; }(),
       ann, ""},
      {"a feed as otherwise improper", report("3", feed, "0"), cat, ""},
      {"a closed group's feed by a member", report("3", closedFeed, "0"), ann, ""},
      {"a user as harassing", report("1", "10002", "4"), ann, ""},
      {"a user for a stolen identity", report("1", "10002", "6"), ann, ""},
      {"a feed for a reason of users", report("3", feed, "4"), ann, "10014"},
      {"a user for a reason of feeds", report("1", "10002", "3"), ann, "10014"},
      {"a reason outside every set", report("3", feed, "9"), ann, "10014"},
      {"a reason that is no number", report("3", feed, "spam"), ann, "10014"},
      {"an unknown kind of target", report("2", feed, "0"), ann, "10014"},
      {"a feed id that is no number", report("3", "1 OR 1", "0"), ann, "10014"},
      {"an unknown feed", report("3", "424242", "0"), ann, "20430"},
      {"a closed group's feed by an outsider", report("3", closedFeed, "0"), cat, "20710"},
      {"an unknown user", report("1", "99999", "4"), ann, "20201"},
      {"oneself", report("1", "10001", "4"), ann, "10014"},
      {"no reason type", {{"target_type", "3"}, {"target_id", feed}}, ann, "10016"},
      {"not signed in", report("3", feed, "3"), "", "21301"},
  };
  size_t kept = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = f.post("/management/report/create", c.fields, c.token);
    if (!c.code.empty()) {
      EXPECT_EQ(reply.code(), c.code) << reply.body;
      EXPECT_EQ(stored().size(), kept);
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.body;
    auto rows = stored();
    // The expected count grows inside the check. Ann reports the same feed twice, first for reason
    // 3 and then for 2, and the second report must bring a row of its own.
    ASSERT_EQ(rows.size(), ++kept);
    const Stored& row = rows.back();
    // No field names the reporter, so the expected uid is worked out from the token that was sent.
    EXPECT_EQ(row.reporter, c.token == ann ? "10001" : "10003");
    EXPECT_EQ(std::to_string(row.targetType), c.fields[0].second);
    EXPECT_EQ(row.targetId, c.fields[1].second);
    EXPECT_EQ(std::to_string(row.reasonType), c.fields[2].second);
    EXPECT_EQ(row.reason, c.fields.size() > 3 ? c.fields[3].second : "");
    // The table starts empty and loses no rows, and refused reports use up no id; the fourth
    // accepted report therefore answers "4".
    EXPECT_EQ(reply.result().value("id", ""), std::to_string(rows.size()));
  }
}

}  // namespace report_routes_test
}  // namespace parlix::service
