// Group context of the chat screen: member props and special attention,
// chat pictures as group feeds.

#include <variant>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Json.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/FeedStore.h"
#include "service/GroupMemberProps.h"
#include "service/GroupMemberEvents.h"
#include "service/RouteSupport.h"
#include "service/Routes.h"

namespace parlix::service {
namespace chat_group_routes {

// A member's name in a group when the configuration sets no "user_nickname" limit.
constexpr int64_t kShippedGroupNicknameMax = 40;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS group_attentions (seq INTEGER PRIMARY KEY AUTOINCREMENT, gid TEXT NOT NULL,
                                             uid TEXT NOT NULL, target TEXT NOT NULL, UNIQUE (gid, uid, target));
CREATE TABLE IF NOT EXISTS chat_feeds (gid TEXT NOT NULL, msg_id TEXT NOT NULL, feed_id INTEGER NOT NULL,
                                       liker TEXT NOT NULL, PRIMARY KEY (gid, msg_id));
)sql";

RouteError noPermission() { return RouteError(std::string(kErrorNoPermission), "无权限"); }

nlohmann::json memberRecord(Call& call, const std::string& gid, const std::string& uid) {
  nlohmann::json record = userRecord(call.store(), uid, call.uid).value_or(nlohmann::json{{"id", uid}});
  if (auto member = call.store().member(gid, uid)) record["role"] = clientRole(member->role);
  return record;
}

// A member's push modes: every message, no alert, or folded away.
constexpr std::string_view kRemindModes[] = {"remind", kRemindUndisturb, kRemindShielded};

bool isRemindMode(const std::string& mode) {
  for (std::string_view m : kRemindModes) {
    if (mode == m) return true;
  }
  return false;
}

nlohmann::json propsOf(Call& call, const std::string& gid, const std::string& uid) {
  nlohmann::json props = {{"gid", gid}, {"uid", uid}, {"show_mark", 0}};
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT mark, remind, show_mark FROM group_member_props WHERE gid = ? AND uid = ?");
    s.bind(1, gid);
    s.bind(2, uid);
    if (!s.executeStep()) return;
    if (!s.getColumn(0).isNull()) props["mark"] = s.getColumn(0).getString();
    if (!s.getColumn(1).isNull()) props["remind"] = s.getColumn(1).getString();
    if (!s.getColumn(2).isNull()) props["show_mark"] = s.getColumn(2).getInt();
  });
  return props;
}

// Sets one column of the member's props row (made when missing).
void setProp(Call& call, const std::string& gid, const std::string& uid, const char* column,
             const std::variant<std::string, int>& value) {
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement make(db, "INSERT OR IGNORE INTO group_member_props (gid, uid) VALUES (?, ?)");
    make.bind(1, gid);
    make.bind(2, uid);
    make.exec();
    // `column` is one of the fixed names below, never outside input.
    SQLite::Statement s(db, std::string("UPDATE group_member_props SET ") + column + " = ? WHERE gid = ? AND uid = ?");
    if (const auto* text = std::get_if<std::string>(&value)) {
      s.bind(1, *text);
    } else {
      s.bind(1, std::get<int>(value));
    }
    s.bind(2, gid);
    s.bind(3, uid);
    s.exec();
  });
}

std::vector<std::string> attentionsOf(Call& call, const std::string& gid, const std::string& uid) {
  return call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT target FROM group_attentions WHERE gid = ? AND uid = ? ORDER BY seq");
    s.bind(1, gid);
    s.bind(2, uid);
    std::vector<std::string> out;
    while (s.executeStep()) out.push_back(s.getColumn(0).getString());
    return out;
  });
}

// The caller's copy of a chat item of the group: the item with that message
// id in one of the caller's group folders (a chat room's picture may go into
// its related group, so any of them).
std::optional<wire::Meta> chatItem(Call& call, const std::string& msgId) {
  const std::string ownGroupPrefix = call.uid + "-grou-G$";
  for (const auto& folderId : call.store().folderIdsWithPrefix(ownGroupPrefix)) {
    auto stored = call.store().folderItem(folderId, msgId);
    wire::Meta item;
    if (stored && item.ParseFromString(stored->bytes)) return item;
  }
  return std::nullopt;
}

nlohmann::json chatPictureAsFeed(Call& call) {
  const std::string gid = call.text("gid");
  const std::string author = call.text("origin_author_uid");
  const std::string msgId = call.text("msg_id");
  requireMembership(call, gid);
  const std::optional<int64_t> known = call.store().with([&](SQLite::Database& db) -> std::optional<int64_t> {
    SQLite::Statement s(db, "SELECT feed_id FROM chat_feeds WHERE gid = ? AND msg_id = ?");
    s.bind(1, gid);
    s.bind(2, msgId);
    if (s.executeStep()) return s.getColumn(0).getInt64();
    return std::nullopt;
  });
  if (known) return {{"id", *known}, {"gid", gid}, {"uid", author}};

  // Only a picture the author really sent, stored on the service.
  auto item = chatItem(call, msgId);
  if (!item || item->from() != author) throw RouteError::badParameter("msg_id");
  auto file = call.store().channelFile(item->content());
  if (!file || file->bytes.empty()) throw RouteError::badParameter("msg_id");

  FeedStore feeds(call.store());
  const std::string picture = feeds.addPicture(file->bytes, author, gid);
  if (picture.empty()) throw RouteError(std::string(kErrorSavingPicture), "图片保存失败");
  FeedStore::Feed feed;
  feed.uid = author;
  feed.gid = gid;
  feed.pictures = {picture};
  const int64_t feedId = feeds.addFeed(std::move(feed));
  call.store().with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "INSERT OR IGNORE INTO chat_feeds (gid, msg_id, feed_id, liker) VALUES (?, ?, ?, ?)");
    s.bind(1, gid);
    s.bind(2, msgId);
    s.bind(3, feedId);
    s.bind(4, call.uid);
    s.exec();
  });
  return {{"id", feedId}, {"gid", gid}, {"uid", author}};
}

}  // namespace chat_group_routes

void registerChatGroupRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context) {
  ensureGroupMemberPropsSchema(*context->store);
  context->store->ensureSchema(chat_group_routes::kSchema);

  // A member's own settings in the group: nickname ("mark"), reminder mode
  // ("remind") and whether members' nicknames show ("show_mark").
  addRoute(server, context, "GET", "/groupuser/props", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string uid = call.text("uid");
    requireMembership(call, gid);
    if (!call.store().member(gid, uid)) throw notMember();
    return chat_group_routes::propsOf(call, gid, uid);
  });

  // Only the member itself changes its settings.
  addRoute(server, context, "POST", "/groupuser/update_extend", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string uid = call.text("uid");
    const auto mark = call.optionalText("mark");
    const auto remind = call.optionalText("remind");
    const bool hasShowMark = call.optionalText("show_mark").has_value();
    const bool showMark = call.flag("show_mark", false);
    if (!mark && !remind && !hasShowMark) throw RouteError::missingParameter("mark");
    requireMembership(call, gid);
    if (uid != call.uid) throw chat_group_routes::noPermission();
    if (remind && !chat_group_routes::isRemindMode(*remind)) {
      throw RouteError(std::string(kErrorBadParameter), "bad parameter: remind must be remind, undisturb or shielded");
    }
    if (mark) {
      requireConfiguredLength(call, "mark", *mark, "user_nickname", chat_group_routes::kShippedGroupNicknameMax);
      chat_group_routes::setProp(call, gid, uid, "mark", *mark);
    }
    if (remind) {
      chat_group_routes::setProp(call, gid, uid, "remind", *remind);
      if (call.context.shieldGroup) call.context.shieldGroup(uid, gid, *remind == kRemindShielded);
    }
    if (hasShowMark) chat_group_routes::setProp(call, gid, uid, "show_mark", showMark ? 1 : 0);
    // The group record as the caller sees it, with its own settings under the
    // names the client's group record reads.
    nlohmann::json props = chat_group_routes::propsOf(call, gid, uid);
    nlohmann::json record = groupRecord(call.store(), gid, call.uid).value_or(nlohmann::json::object());
    record.update(props);
    if (props.contains("remind")) record["group_remind"] = props["remind"];
    if (props.contains("mark")) record["local_mark"] = props["mark"];
    record["local_show_mark"] = std::to_string(props.value("show_mark", 0));
    return record;
  });

  // The members the caller keeps a special eye on, as member records that
  // also name the member under "uid" (what the client keeps of them); a
  // member who has left is left out.
  addRoute(server, context, "GET", "/groupuser/get_attention_on_user", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const std::string target = call.text("target_uid");
    requireMembership(call, gid);
    if (target != call.uid) throw chat_group_routes::noPermission();
    nlohmann::json roles = nlohmann::json::array();
    for (const auto& uid : chat_group_routes::attentionsOf(call, gid, target)) {
      if (!call.store().member(gid, uid)) continue;
      nlohmann::json record = chat_group_routes::memberRecord(call, gid, uid);
      record["uid"] = uid;
      roles.push_back(std::move(record));
    }
    return nlohmann::json{{"roles", std::move(roles)}};
  });

  addRoute(server, context, "POST", "/groupuser/update_attention", Access::SignedIn, [](Call& call) {
    const std::string gid = call.text("gid");
    const auto added = splitList(call.optionalText("add_list").value_or(""));
    const auto removed = splitList(call.optionalText("remove_list").value_or(""));
    if (added.empty() && removed.empty()) throw RouteError::missingParameter("add_list");
    requireMembership(call, gid);
    for (const auto& uid : added) {
      if (!call.store().member(gid, uid)) throw notMember();
    }
    call.store().transaction([&](SQLite::Database& db) {
      for (const auto& uid : added) {
        SQLite::Statement s(db, "INSERT OR IGNORE INTO group_attentions (gid, uid, target) VALUES (?, ?, ?)");
        s.bind(1, gid);
        s.bind(2, call.uid);
        s.bind(3, uid);
        s.exec();
      }
      for (const auto& uid : removed) {
        SQLite::Statement s(db, "DELETE FROM group_attentions WHERE gid = ? AND uid = ? AND target = ?");
        s.bind(1, gid);
        s.bind(2, call.uid);
        s.bind(3, uid);
        s.exec();
      }
    });
    nlohmann::json list = chat_group_routes::attentionsOf(call, gid, call.uid);
    return nlohmann::json{{"gid", gid}, {"attentions", std::move(list)}};
  });

  // A liked chat picture becomes a feed of the group, its author the one who
  // sent the picture; liking it again gives the same feed.
  addRoute(server, context, "POST", "/groups/statuses/update/chat_as_status", Access::SignedIn, chat_group_routes::chatPictureAsFeed);
}

}  // namespace parlix::service
