// Reports of users and feeds: each is kept for the people who review them.
// What may be reported follows what the client offers: a user (1) for
// harassment, erotica, an improper profile or a stolen identity, a feed (3)
// as advertising, erotica or otherwise improper. The reporter is the caller,
// never a field.

#include <algorithm>
#include <array>
#include <optional>

#include <SQLiteCpp/SQLiteCpp.h>

#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace report_routes {

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reports (id INTEGER PRIMARY KEY AUTOINCREMENT, reporter TEXT NOT NULL,
                                    target_type INTEGER NOT NULL, target_id TEXT NOT NULL,
                                    reason_type INTEGER NOT NULL, reason TEXT NOT NULL DEFAULT '',
                                    created INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS reports_by_target ON reports (target_type, target_id);
)sql";

constexpr int64_t kTargetUser = 1;
constexpr int64_t kTargetFeed = 3;
constexpr size_t kMaxReason = 500;

struct TargetKind {
  int64_t type;
  std::array<int64_t, 4> reasons;
  size_t reasonCount;
};
constexpr TargetKind kKinds[] = {{kTargetUser, {4, 2, 5, 6}, 4}, {kTargetFeed, {3, 2, 0}, 3}};

const TargetKind* kindOf(int64_t type) {
  for (const auto& kind : kKinds)
    if (kind.type == type) return &kind;
  return nullptr;
}

// The target exists and the reporter can see it: a feed is reported only by
// those who may read it (a closed group's, one withheld from the reporter).
void requireTarget(Call& call, int64_t type, const std::string& id) {
  if (type == kTargetUser) {
    if (!call.store().user(id)) throw RouteError(std::string(kErrorNoSuchUser), "no such user");
    if (id == call.uid) throw RouteError::badParameter("target_id");
    return;
  }
  int64_t feedId = 0;
  try {
    size_t used = 0;
    feedId = std::stoll(id, &used);
    if (used != id.size()) feedId = 0;
  } catch (const std::exception&) {
    feedId = 0;
  }
  if (feedId <= 0) throw RouteError::badParameter("target_id");
  (void)readableFeed(call, FeedStore(call.store()), feedId);
}

nlohmann::json create(Call& call) {
  const int64_t type = call.integer("target_type");
  const TargetKind* kind = kindOf(type);
  if (!kind) throw RouteError::badParameter("target_type");
  const int64_t reason = call.integer("reason_type");
  if (std::find(kind->reasons.begin(), kind->reasons.begin() + long(kind->reasonCount), reason) ==
      kind->reasons.begin() + long(kind->reasonCount)) {
    throw RouteError::badParameter("reason_type");
  }
  const std::string target = call.text("target_id");
  if (target.empty()) throw RouteError::badParameter("target_id");
  const std::string text = call.optionalText("reason").value_or("");
  if (text.size() > kMaxReason) throw RouteError::badParameter("reason");
  requireTarget(call, type, target);
  const int64_t id = call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "INSERT INTO reports (reporter, target_type, target_id, reason_type, reason, created) "
                        "VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, call.uid);
    s.bind(2, type);
    s.bind(3, target);
    s.bind(4, reason);
    s.bind(5, text);
    s.bind(6, ServiceStore::now());
    s.exec();
    return db.getLastInsertRowid();
  });
  return {{"id", std::to_string(id)}};
}

}  // namespace report_routes

void registerReportRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  context->store->ensureSchema(report_routes::kSchema);
  addRoute(server, context, "POST", "/management/report/create", Access::SignedIn, report_routes::create);
}

}  // namespace parlix::service
