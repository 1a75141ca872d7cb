#include "service/UnionCarRoutes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/AccessRules.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/GroupMemberEvents.h"
#include "service/RouteSupport.h"
#include "service/WhisperMedia.h"

namespace parlix::service {
namespace union_car_routes {

using nlohmann::json;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS union_car_counts (union_id TEXT NOT NULL, kind TEXT NOT NULL,"
    " day INTEGER NOT NULL, used INTEGER NOT NULL, PRIMARY KEY (union_id, kind, day));";

// What a union may send, one allowance per kind.
struct Kind {
  std::string_view name;
  int64_t UnionCarSettings::*perDay;
  std::string_view usedUp;  // the refusal once the day's allowance is gone
};
constexpr Kind kMessages{"msg", &UnionCarSettings::messagesPerDay, "本联盟今天的消息条数已用完，请明天再发"};
constexpr Kind kWhispers{"mixed", &UnionCarSettings::whispersPerDay, "本联盟今天的密语条数已用完，请明天再发"};
constexpr Kind kFeeds{"feed", &UnionCarSettings::feedsPerDay, "本联盟今天的动态条数已用完，请明天再发"};
constexpr Kind kAnnouncements{"announcement", &UnionCarSettings::announcementsPerDay, "本联盟今天已发布过公告，请明天再发"};

// Message kinds ("ftype"), each the type of the chat item it becomes.
constexpr int64_t kText = 1;
constexpr int64_t kVoice = 2;
constexpr int64_t kPicture = 4;
constexpr int64_t kWhisper = 17;
// Feed kinds.
constexpr int64_t kFeed = 0;
constexpr int64_t kAnnouncement = 1;

// A voice item comes whole as the last piece of its span.
constexpr int32_t kFinalVoicePiece = -1;
constexpr size_t kMaxVoiceBytes = 1024 * 1024;
constexpr std::string_view kAmrHeader = "#!AMR\n";
// The slices a picture is fetched in, as the client sends its own.
constexpr int kPieceSize = 51200;
constexpr double kThumbnailSide = 120;
constexpr double kThumbnailQuality = 0.6;
constexpr size_t kMaxFeedPictures = 9;
// A text (or whisper body) goes to every member of every target group: far
// above what a client lets a person type, far below a form's size limit.
constexpr size_t kMaxTextBytes = 16 * 1024;
constexpr int64_t kWhisperBody = 50003;

RouteError noSuchUnion() { return RouteError(std::string(kErrorNoSuchGroup), "该联盟不存在"); }
RouteError noRight() { return RouteError(std::string(kErrorNoPermission), "你没有使用联盟直通车的权限"); }

struct Allowances {
  UnionCarSettings settings;

  int64_t now() const { return settings.clock ? settings.clock() : ServiceStore::now(); }
  // The service's day number: days since 1970 at the service's offset.
  int64_t today() const {
    const int64_t local = now() + settings.utcOffsetSeconds;
    return local >= 0 ? local / 86400 : (local - 86399) / 86400;
  }
  int64_t limit(const Kind& kind) const { return std::max<int64_t>(0, settings.*kind.perDay); }
};

int64_t usedOn(ServiceStore& store, const std::string& unionId, const Kind& kind, int64_t day) {
  return store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT used FROM union_car_counts WHERE union_id = ? AND kind = ? AND day = ?");
    s.bind(1, unionId);
    s.bind(2, std::string(kind.name));
    s.bind(3, day);
    return s.executeStep() ? s.getColumn(0).getInt64() : int64_t(0);
  });
}

// Refuses when the union has used up today's allowance of `kind`.
void requireLeft(ServiceStore& store, const Allowances& allowances, const std::string& unionId, const Kind& kind,
                 int64_t day) {
  if (usedOn(store, unionId, kind, day) >= allowances.limit(kind))
    throw RouteError(std::string(kErrorUnionDailyLimit), std::string(kind.usedUp));
}

// Counts one item of `kind` for today, or refuses when none is left. Call it
// inside the transaction that also sends, so the check and the count are one.
void takeOne(ServiceStore& store, const Allowances& allowances, const std::string& unionId, const Kind& kind) {
  const int64_t day = allowances.today();
  requireLeft(store, allowances, unionId, kind, day);
  store.with([&](SQLite::Database& db) {
    SQLite::Statement s(db,
                        "INSERT INTO union_car_counts (union_id, kind, day, used) VALUES (?, ?, ?, 1)"
                        " ON CONFLICT (union_id, kind, day) DO UPDATE SET used = used + 1");
    s.bind(1, unionId);
    s.bind(2, std::string(kind.name));
    s.bind(3, day);
    s.exec();
  });
}

// The union `key` names, when the caller may use its through-train; a "uid"
// field other than the caller's is refused: the session says who sends.
std::string writableUnion(const Call& call, std::string_view key) {
  if (auto uid = call.optionalText("uid"); uid && *uid != call.uid)
    throw RouteError(std::string(kErrorNoPermission), "只能以自己的身份发送");
  const std::string unionId = call.text(key);
  auto group = call.store().group(unionId);
  if (!group || !isUnion(*group)) throw noSuchUnion();
  auto member = call.store().member(unionId, call.uid);
  if (!member) throw noRight();
  if (clientRole(member->role) < unionWriteLevel(*group)) throw noRight();
  return unionId;
}

// The targets of "gids" in the order given, each once: the union's own groups
// or the union itself.
std::vector<std::string> unionTargets(const Call& call, const std::string& unionId) {
  std::vector<std::string> targets;
  for (const auto& gid : splitList(call.optionalText("gids").value_or(""))) {
    if (std::find(targets.begin(), targets.end(), gid) != targets.end()) continue;
    if (gid != unionId) {
      auto group = call.store().group(gid);
      if (!group || unionParentOf(*group) != unionId)
        throw RouteError(std::string(kErrorNotUnionGroup), "所选群组不属于该联盟");
    }
    targets.push_back(gid);
  }
  if (targets.empty()) throw RouteError::missingParameter("gids");
  return targets;
}

const ApiRequest::Part& filePart(const Call& call) {
  const ApiRequest::Part* part = call.request.part("file");
  if (!part || part->content.empty()) throw RouteError::missingParameter("file");
  return *part;
}

// A whisper body names its medium by the id its upload answered; only the
// caller's own uploads may go out under the caller's name.
void requireOwnWhisper(Call& call, const std::string& text) {
  const json outer = base::json::parse(text).value_or(json());
  if (!outer.is_object() || base::json::int64ForKey(outer, "id") != kWhisperBody)
    throw RouteError::badParameter("text");
  const json body = base::json::dictForKey(outer, "body");
  const std::string type = base::json::stringForKey(body, "type");
  std::string key;
  if (type == "whisper" || type == "whisper_emoji") key = "image_url";
  if (type == "whisper_voice") key = "voice_id";
  if (key.empty()) throw RouteError::badParameter("text");
  const std::string pid =
      base::json::stringForKey(base::json::dictForKey(base::json::dictForKey(body, "data"), type), key);
  if (pid.empty()) throw RouteError::badParameter("text");
  if (whisperMediaUploader(call.store(), pid) != call.uid)
    throw RouteError(std::string(kErrorNoPermission), "密语内容不是你上传的");
}

// The bytes of a picture small enough to show before the picture comes.
std::string thumbnailOf(const ui::Image& picture) {
  const ui::Size size = ui::Image::fittedSize(picture.size(), {kThumbnailSide, kThumbnailSide},
                                              ui::ImageScaleMode::AspectFit);
  auto small = picture.scaledToSize(size);
  if (!small) return {};
  const base::Data bytes = small->jpegData(kThumbnailQuality);
  return std::string(bytes.begin(), bytes.end());
}

struct Delivery {
  std::string folderId;
  std::string uid;
  std::string bytes;
};

json sendMessage(Call& call, const Allowances& allowances) {
  const std::string unionId = writableUnion(call, "id");
  const std::vector<std::string> targets = unionTargets(call, unionId);
  const int64_t ftype = call.integer("ftype");
  const Kind& kind = ftype == kWhisper ? kWhispers : kMessages;

  // What every target's item carries: type, content and its extension.
  char itemType = 0;
  std::string content;
  wire::ExtContent ext;
  json extra = json::object();
  std::vector<std::string> fileReaders;
  if (ftype == kText) {
    content = call.text("text");
    if (base::text::trim(content).empty() || content.size() > kMaxTextBytes) throw RouteError::badParameter("text");
    itemType = char(kText);
  } else if (ftype == kWhisper) {
    content = call.text("text");
    if (content.size() > kMaxTextBytes) throw RouteError::badParameter("text");
    requireOwnWhisper(call, content);
    itemType = char(kWhisper);
  } else if (ftype == kVoice) {
    content = filePart(call).content;
    if (content.size() > kMaxVoiceBytes) throw RouteError::badParameter("file");
    json audio = json::object();
    if (auto padding = call.optionalText("padding")) {
      auto parsed = base::json::parse(*padding);
      if (!parsed || !parsed->is_object()) throw RouteError::badParameter("padding");
      audio = base::json::dictForKey(*parsed, "audio");
    }
    // The whole voice is in this one item. A receiver puts the AMR header in
    // front of a voice marked "amr" itself, so a recording that carries its
    // header goes without it: kept, it would be there twice.
    audio["packetCount"] = 1;
    if (content.starts_with(kAmrHeader)) {
      content.erase(0, kAmrHeader.size());
      audio["type"] = "amr";
    }
    if (content.empty()) throw RouteError::badParameter("file");
    extra["audio"] = std::move(audio);
    itemType = char(kVoice);
  } else if (ftype == kPicture) {
    const std::string& bytes = filePart(call).content;
    if (bytes.size() > kMaxPictureBytes) throw RouteError::badParameter("file");
    auto picture = ui::Image::fromData(base::Data(bytes.begin(), bytes.end()));
    if (!picture) throw RouteError::badParameter("file");
    // Nothing is stored for a picture that could not go anyway.
    requireLeft(call.store(), allowances, unionId, kind, allowances.today());
    for (const auto& gid : targets) fileReaders.push_back("G$" + gid);
    const std::string fid =
        call.context.putChannelFile
            ? call.context.putChannelFile(base::Data(bytes.begin(), bytes.end()), kPieceSize, fileReaders)
            : std::string();
    if (fid.empty()) throw RouteError(std::string(kErrorSystem), "图片保存失败", 500);
    content = fid;
    ext.set_thumbnail(thumbnailOf(*picture));
    ext.set_length(int32_t(bytes.size()));
    ext.set_piecesize(kPieceSize);
    itemType = char(kPicture);
  } else {
    throw RouteError::badParameter("ftype");
  }

  // The count, the message ids and who receives each item are decided under
  // one transaction; the gateway takes its own lock and then the store's, so
  // the items go out after it.
  std::vector<Delivery> deliveries;
  const int32_t now = int32_t(allowances.now());
  call.store().transaction([&](SQLite::Database&) {
    takeOne(call.store(), allowances, unionId, kind);
    for (const auto& gid : targets) {
      wire::Meta item;
      item.set_index(std::to_string(call.store().nextCounter("message", 100001)));
      item.set_type(std::string(1, itemType));
      item.set_from(call.uid);
      item.set_to(gid);
      item.set_time(now);
      item.set_content(content);
      if (ftype == kVoice) {
        item.set_spanid("car" + item.index());
        item.set_sequenceno(kFinalVoicePiece);
      }
      json extension = chatItemExtension(call.store(), call.uid, gid, item.index());
      extension.update(extra);
      wire::ExtContent itemExt = ext;
      itemExt.set_content(extension.dump());
      item.set_contentext(itemExt.SerializeAsString());
      const std::string bytes = item.SerializeAsString();
      for (const auto& member : call.store().members(gid))
        deliveries.push_back({groupFolderOfMember(member.uid, gid), member.uid, bytes});
    }
  });
  if (!call.context.deliver) {
    PLX_LOG_WARN("union {} through-train message kept by nobody: no gateway", unionId);
  } else {
    for (const auto& d : deliveries) call.context.deliver(d.folderId, d.uid, d.bytes);
  }
  return true;
}

json sendFeed(Call& call, FeedStore& feeds, const Allowances& allowances) {
  const std::string unionId = writableUnion(call, "id");
  const int64_t ftype = call.integer("ftype", kFeed);
  if (ftype != kFeed && ftype != kAnnouncement) throw RouteError::badParameter("ftype");
  std::vector<std::string> targets;
  if (ftype == kAnnouncement) {
    // An announcement is the union's own: it goes to no group.
    if (!call.optionalText("gids").value_or("").empty()) throw RouteError::badParameter("gids");
    targets.push_back(unionId);
  } else {
    targets = unionTargets(call, unionId);
  }
  FeedStore::Feed feed;
  feed.uid = call.uid;
  feed.text = base::text::trim(call.optionalText("text").value_or(""));
  feed.pictures = ownPictures(call, feeds);
  if (ftype == kAnnouncement && !feed.pictures.empty()) throw RouteError::badParameter("pic_id");
  if (feed.pictures.size() > kMaxFeedPictures) throw RouteError::badParameter("pic_id");
  if (feed.text.empty() && feed.pictures.empty()) throw RouteError::missingParameter("text");
  if (feed.text.size() > kMaxTextBytes) throw RouteError::badParameter("text");
  feed.latitude = call.coordinate("latitude", 90);
  feed.longitude = call.coordinate("longitude", 180);
  // A zero coordinate is no place.
  if (!feed.latitude || !feed.longitude || (*feed.latitude == 0 && *feed.longitude == 0)) {
    feed.latitude.reset();
    feed.longitude.reset();
  }
  feed.address = call.optionalText("address").value_or("");
  feed.top = ftype == kAnnouncement;
  call.store().transaction([&](SQLite::Database&) {
    takeOne(call.store(), allowances, unionId, ftype == kAnnouncement ? kAnnouncements : kFeeds);
    for (const auto& gid : targets) {
      FeedStore::Feed copy = feed;
      copy.gid = gid;
      feeds.addFeed(copy);
    }
  });
  return true;
}

json messageCount(Call& call, const Allowances& allowances) {
  const std::string unionId = writableUnion(call, "gid");
  const std::string type = call.text("type");
  const Kind* kind = nullptr;
  for (const Kind* k : {&kMessages, &kWhispers, &kFeeds})
    if (type == k->name) kind = k;
  if (!kind) throw RouteError::badParameter("type");
  const int64_t limit = allowances.limit(*kind);
  const int64_t used = usedOn(call.store(), unionId, *kind, allowances.today());
  return {{"canSend", limit}, {"unSend", std::max<int64_t>(0, limit - used)}};
}

}  // namespace union_car_routes

void registerUnionCarRoutes(ApiServer& server, const std::shared_ptr<RouteContext>& context,
                            UnionCarSettings settings) {
  context->store->ensureSchema(union_car_routes::kSchema);
  auto allowances = std::make_shared<union_car_routes::Allowances>(union_car_routes::Allowances{std::move(settings)});
  auto feeds = std::make_shared<FeedStore>(*context->store);
  addRoute(server, context, "GET", "/message/batch/msg_count", Access::SignedIn,
           [allowances](Call& call) { return union_car_routes::messageCount(call, *allowances); });
  addRoute(server, context, "POST", "/message/batch/send_msg", Access::SignedIn,
           [allowances](Call& call) { return union_car_routes::sendMessage(call, *allowances); });
  addRoute(server, context, "POST", "/groups/statuses/batch/update", Access::SignedIn,
           [allowances, feeds](Call& call) { return union_car_routes::sendFeed(call, *feeds, *allowances); });
}

}  // namespace parlix::service
