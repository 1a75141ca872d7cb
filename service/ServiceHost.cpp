/*
 * Builds the running service out of its parts and fills a new store with a starting world. A start
 * opens the store, seeds it if it never was, then brings up the upload sweep, the gateway, the
 * media relay with its conference bridge, the API and the statistics server, and at the end
 * registers the routes on one shared context. The order matters, because later parts use the ports
 * and objects of earlier ones. Seeding runs in one transaction closed by a marker row, so a
 * restart finds the marker and leaves the data alone. A part that fails stops the start with a
 * numbered error.
 */
#include "service/ServiceHost.h"

#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/base/Clock.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "sdk/Services/Auth/CredentialCipher.h"
#include "sdk/proto/Fenro.pb.h"
#include "service/ApiServer.h"
#include "service/ConfigRoutes.h"
#include "service/FeedStore.h"
#include "service/GroupFeedReply.h"
#include "service/NoticeRoutes.h"
#include "service/RouteSupport.h"
#include "service/InviteRoutes.h"
#include "service/GroupFindRoutes.h"
#include "service/LinkPages.h"
#include "service/RecommendRoutes.h"
#include "service/RealtimeRoutes.h"
#include "service/NearbyRoutes.h"
#include "service/ImageHostRoutes.h"
#include "service/PluginCatalogueRoutes.h"
#include "service/PluginRoutes.h"
#include "service/ProfileRoutes.h"
#include "service/PushOutbox.h"
#include "service/Routes.h"
#include "service/UploadSweep.h"
#include "service/ConferenceBridge.h"
#include "service/ServiceStore.h"
#include "service/StatsServer.h"
#include "service/ThemeRoutes.h"
#include "service/WeiboGroupRoutes.h"
#include "service/WeiboPostRoutes.h"
#include "service/RegionRoutes.h"
#include "service/UnionCarRoutes.h"
#include "service/GiftRoutes.h"
#include "service/PaymentRoutes.h"
#include "service/CurrencyRoutes.h"
#include "service/WebProducts.h"

namespace parlix::service {
namespace service_host {

// The routes that take a file: pictures, a voice message, the contacts archive.
constexpr std::string_view kUploadPaths[] = {
    "/users/update",         "/users/update/avatar",           "/groups/statuses/upload/pic",
    "/weiphoto/upload_pic",  "/message/passphrase/upload_pic", "/message/send/subscribe",
    "/message/batch/send_msg",
    "/contact/matchgzip",    "/group/update_avatar",           "/emoji/diy/upload_pic",
};

// Codes made under this domain here: 1 world file unusable, 2 seeding failed, 3 API cannot listen,
// 4 statistics cannot listen, 5 another exception during the start, 6 built-in defaults unusable,
// 7 the folder's gateway key. Give a new failure a new number.
constexpr std::string_view kErrorDomain = "ServiceHost";
// Gateway::start()'s code for a private key it cannot read.
constexpr int kGatewayKeyUnreadable = 2;
// Holds the single row 'seeded'. IF NOT EXISTS lets seed() apply the schema on every start.
constexpr std::string_view kHostSchema =
    "CREATE TABLE IF NOT EXISTS host_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
// Item types travel as one raw byte, not as digits: std::string(1, kItemText) is the byte 0x01,
// not "1".
constexpr char kItemText = 1;
constexpr char kItemStructuredBody = 17;

// The service's own senders (uids 0 to 7 and the four notice accounts) have
// no folders: the client applies event bodies only from them.
bool isSystemSender(const std::string& uid) {
  // Whole strings are compared, so "7" and "7100" match while "8", "07" and an empty uid do not.
  for (std::string_view account : {"7100", "7110", "7120", "7130"})
    if (uid == account) return true;
  return uid.size() == 1 && uid[0] >= '0' && uid[0] <= '7';
}

// Needs the host_state table, so seed() applies the schema before asking. Only the row's presence
// counts; its value is not read.
bool isSeeded(ServiceStore& store) {
  return store.with([](SQLite::Database& db) {
    SQLite::Statement s(db, "SELECT 1 FROM host_state WHERE key = 'seeded'");
    return s.executeStep();
  });
}

// Called as the last step of the seeding transaction, so the row exists only together with
// everything the seeders wrote.
void markSeeded(ServiceStore& store) {
  store.with([](SQLite::Database& db) {
    db.exec("INSERT OR REPLACE INTO host_state (key, value) VALUES ('seeded', '1')");
  });
}

// Works on a copy of the entry's profile. The "avatar" field is replaced by the stored file's id
// only when a file was named and stored; otherwise the profile keeps whatever avatar it had.
nlohmann::json profileWithAvatar(ServiceStore& store, const nlohmann::json& entry, const char* profileKey,
                                 const std::string& baseDir) {
  nlohmann::json profile = base::json::dictForKey(entry, profileKey);
  const std::string avatar = storeWorldFile(store, baseDir, base::json::stringForKey(entry, "avatarFile"),
                                              ServiceStore::FileKind::Avatar);
  if (!avatar.empty()) profile["avatar"] = avatar;
  return profile;
}

// A conversation has one folder per side: for "1001" and "1002" they are "1001-conv-1002" and
// "1002-conv-1001". Swapping the arguments therefore addresses the other person's copy.
std::string conversationFolder(const std::string& owner, const std::string& peer) { return owner + "-conv-" + peer; }
// Each member has a folder of their own for a group: member "1001" of group "55" gets
// "1001-grou-G$55$1".
std::string groupFolder(const std::string& owner, const std::string& gid) { return owner + "-grou-G$" + gid + "$1"; }

// The owner's own item is read to its owner only where everything before it
// was, as the gateway counts a client's send: an earlier item from the peer
// stays unread, so a first sign-in still lists (and fetches) the folder.
void appendItem(ServiceStore& store, const std::string& folderId, const wire::Meta& item, bool readByOwner) {
  // The item is stored as serialized bytes, so every field must be set before this call; later
  // changes to `item` do not reach the folder.
  const int64_t position = store.appendFolderItem(folderId, item.index(), item.SerializeAsString());
  // With the mark at 4, an own item landing at position 4 moves it to 5. With the mark still at 3,
  // something before the item is unread and the mark stays, since moving it would hide that
  // earlier item.
  if (readByOwner && store.readMark(folderId) >= position) store.setReadMark(folderId, position + 1);
}

// Typed bodies a client sends as structured items (cards, places, special
// notices, custom bodies); every other one goes as a text item.
bool sentAsStructured(int64_t type) {
  for (int64_t t : {10003, 10004, 10005, 32006, 50003})
    if (type == t) return true;
  return false;
}

// `m`'s content as a client's send leaves it with the gateway: a text is its
// own bytes, a typed body {"id": type, "body": ...}; the extension names the
// sender as the client's own card and carries a message identity.
void setSentContent(ServiceStore& store, wire::Meta& item, const nlohmann::json& m) {
  // A message without a "type" counts as type 1, plain text, which is why the world's {from, to,
  // text} entries need none.
  const int64_t type = base::json::toInt64(m.value("type", nlohmann::json(1)));
  if (type == 1) {
    item.set_type(std::string(1, kItemText));
    item.set_content(base::json::stringForKey(m, "text"));
  } else {
    item.set_type(std::string(1, sentAsStructured(type) ? kItemStructuredBody : kItemText));
    // The body is embedded as it is given: an object stays an object, while a body passed as a
    // string of JSON, as seedFeedShares() does, stays a string inside the content. A missing body
    // becomes {}.
    item.set_content(nlohmann::json{{"id", type}, {"body", m.value("body", nlohmann::json::object())}}.dump());
  }
  // The extension is built from the item's sender, receiver and index, so the caller must set all
  // three before calling this.
  wire::ExtContent ext;
  ext.set_content(chatItemExtension(store, item.from(), item.to(), item.index()).dump());
  item.set_contentext(ext.SerializeAsString());
}

// The data folder's gateway key: read, or made and written owner-only on the
// folder's first start. Nothing (with `error`) when it cannot be read or written.
std::optional<std::string> folderKey(const std::string& dataDir, base::Error* error) {
  const std::string path = dataDir + "/" + std::string(kGatewayKeyFile);
  // Every failure carries code 7 and the path, both in the text and as a separate "path" value;
  // the returned nullopt becomes the function's empty result.
  auto fail = [&](const std::string& what) {
    base::setError(error, base::Error::make(std::string(kErrorDomain), 7, path + ": " + what, {{"path", path}}));
    return std::nullopt;
  };
  // An existing file is either used or reported, never replaced: a new key would leave clients
  // with a public key that no longer matches.
  if (base::file::exists(path)) {
    std::error_code ec;
    // Group and other access is taken away on each start, also from a file that was put there by
    // hand. The error_code overload keeps a refusal from throwing, and the start goes on to read
    // the file.
    std::filesystem::permissions(path, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, ec);
    // A key this service made is under 4 KiB.
    constexpr uint64_t kKeyFileLimit = 64 * 1024;
    // Checked before reading, so a huge file put there by mistake is not loaded into memory. A
    // size that cannot be told counts as 0 and passes; the read below then reports the problem.
    // Exactly 65536 bytes is still accepted.
    if (base::file::fileSize(path).value_or(0) > kKeyFileLimit) {
      return fail("larger than " + std::to_string(kKeyFileLimit) + " bytes: not a private key (PEM); restore it "
                  "from a backup, or move it aside for a new one (every client then needs the new public key)");
    }
    auto pem = base::file::readString(path);
    if (!pem) return fail("cannot be read");
    return pem;
  }
  auto pair = CredentialCipher::generateKeyPair();
  if (!pair) return fail("no key pair could be made");
  base::Error written;
  // The key must be on disk before it is used. If the gateway ran with a key that was not kept,
  // the next start would make another one and clients' credentials would stop matching.
  if (!base::file::writeAtomically(path, pair->privatePem, &written, 0600)) return fail(written.description);
  PLX_LOG_INFO("service host: a new gateway key kept in {}", path);
  return pair->privatePem;
}

}  // namespace service_host

// An empty result covers both no file named and a file that cannot be read; only the second is
// logged. Callers go on without the picture, so a missing file does not stop the seeding.
std::string storeWorldFile(ServiceStore& store, const std::string& baseDir, const std::string& relative,
                           ServiceStore::FileKind kind) {
  if (relative.empty()) return {};
  const std::filesystem::path path = std::filesystem::path(baseDir) / relative;
  auto bytes = base::file::readData(path.string());
  if (!bytes) {
    PLX_LOG_WARN("service host: the world's file {} cannot be read", relative);
    return {};
  }
  const std::string ext = path.extension().string();
  // The type comes from the extension alone, not from the bytes. Anything but these three
  // spellings, ".PNG" included, is stored with an empty type.
  const char* type = ext == ".png" ? "image/png" : (ext == ".jpg" || ext == ".jpeg") ? "image/jpeg" : "";
  return store.storeFile(*bytes, type, kind);
}

// Accounts, users and follows go in first, then groups, then messages, because a group message is
// dealt out to the members the store already knows. Incomplete entries are skipped one by one and
// the rest still goes in.
void seedWorld(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
  if (!world.is_object()) return;
  for (const auto& a : base::json::arrayForKey(world, "accounts")) {
    const std::string uid = base::json::stringForKey(a, "uid");
    const std::string username = base::json::stringForKey(a, "username");
    const std::string password = base::json::stringForKey(a, "password");
    // An account lacking any of the three is skipped whole, its profile too; someone who only
    // needs a profile belongs in "users".
    if (uid.empty() || username.empty() || password.empty()) continue;
    store.putAccount({username, password, uid});
    store.putUser(uid, service_host::profileWithAvatar(store, a, "userInfo", baseDir));
  }
  for (const auto& u : base::json::arrayForKey(world, "users")) {
    const std::string uid = base::json::stringForKey(u, "uid");
    if (!uid.empty()) store.putUser(uid, service_host::profileWithAvatar(store, u, "profile", baseDir));
  }
  for (const auto& f : base::json::arrayForKey(world, "follows")) {
    // Only a pair of strings counts, follower first: ["1001", "1002"] makes 1001 follow 1002,
    // while [1001, 1002] with numbers is passed over.
    if (f.is_array() && f.size() == 2 && f[0].is_string() && f[1].is_string()) {
      store.follow(f[0].get<std::string>(), f[1].get<std::string>());
    }
  }
  putWeiboFriends(store, world);
  putWeiboGroups(store, world);
  putRegions(store, world);
  for (const auto& g : base::json::arrayForKey(world, "groups")) {
    const std::string gid = base::json::stringForKey(g, "gid");
    const std::string owner = base::json::stringForKey(g, "owner");
    if (gid.empty() || owner.empty()) continue;
    std::vector<std::string> members;
    for (const auto& m : base::json::arrayForKey(g, "members"))
      if (m.is_string()) members.push_back(m.get<std::string>());
    // The group goes in with its members before the loop below gives roles, since a role is set on
    // a group that must already be stored.
    store.putGroup({gid, owner, base::json::dictForKey(g, "info"), 0}, members);
    for (const auto& a : base::json::arrayForKey(g, "admins"))
      if (a.is_string()) store.setRole(gid, a.get<std::string>(), ServiceStore::kRoleAdmin);
  }
  // The chat history: a minute between messages, the newest a minute ago.
  const auto& messages = base::json::arrayForKey(world, "messages");
  // Starts one step early because the loop adds a minute before using the time. With 3 messages
  // and a clock of 10000 it starts at 9820, and the items get 9880, 9940 and 10000.
  int32_t time = int32_t(base::Clock::now()) - int32_t(messages.size()) * 60;
  for (const auto& m : messages) {
    // Moved on before the checks below, so a skipped entry still uses up its minute and the last
    // entry's time does not shift.
    time += 60;
    const std::string from = base::json::stringForKey(m, "from");
    const std::string to = base::json::stringForKey(m, "to");
    const std::string gid = base::json::stringForKey(m, "group");
    // A message needs a sender and either a receiver or a group. When both are given, the group
    // wins below.
    if (from.empty() || (to.empty() && gid.empty())) continue;
    wire::Meta item;
    // seedFeedShares() draws from this same counter, so the shares it adds later do not repeat an
    // index used here.
    item.set_index(std::to_string(store.nextCounter("message", 100001)));
    item.set_from(from);
    item.set_to(gid.empty() ? to : gid);
    item.set_time(time);
    if (service_host::isSystemSender(from)) {
      // A notice lands only in its receiver's conversation with the sender.
      const int type = int(base::json::toInt64(m.value("type", nlohmann::json(0))));
      item.set_type(std::string(1, service_host::kItemStructuredBody));
      // A new follower ("newFan": their uid) is told as the following itself tells it.
      const std::string fan = base::json::stringForKey(m, "newFan");
      // With "newFan" set, the body is built from that user's stored data and any "body" in the
      // entry is ignored; this is one reason users are seeded before messages.
      nlohmann::json body = fan.empty() ? m.value("body", nlohmann::json::object())
                                        : newFanNoticeBody(store, userNoticeParty(store, fan), to);
      // The notice's own type number goes inside the content; the item's type byte stays the
      // structured one whatever the notice is.
      item.set_content(systemNoticeContent(type, std::move(body)).dump());
      service_host::appendItem(store, service_host::conversationFolder(to, from), item, false);
      continue;
    }
    service_host::setSentContent(store, item, m);
    if (gid.empty()) {
      // Both sides get the same item with the same index, each in their own folder. The sender's
      // copy may count as read; the receiver's is left unread.
      service_host::appendItem(store, service_host::conversationFolder(from, to), item, true);
      service_host::appendItem(store, service_host::conversationFolder(to, from), item, false);
    } else {
      // One copy for each stored member, with only the sender's own eligible to be marked read. A
      // sender who is not a member gets no copy.
      for (const auto& member : store.members(gid)) {
        service_host::appendItem(store, service_host::groupFolder(member.uid, gid), item, member.uid == from);
      }
    }
  }
}

namespace service_host {

// Chat messages that share a seeded feed, named by the feed entry's "key":
// {"from", "to", "feed"}. They come after the feeds, whose ids they carry,
// and are the newest messages of their chat.
void seedFeedShares(ServiceStore& store, const nlohmann::json& world, const std::map<std::string, int64_t>& keys) {
  FeedStore feeds(store);
  for (const auto& share : base::json::arrayForKey(world, "feedShares")) {
    const std::string from = base::json::stringForKey(share, "from");
    const std::string to = base::json::stringForKey(share, "to");
    // The world names a feed by its "key" because the real id is known only after seedFeeds() has
    // stored it; `keys` maps one to the other.
    auto key = keys.find(base::json::stringForKey(share, "feed"));
    if (from.empty() || to.empty() || key == keys.end()) {
      PLX_LOG_WARN("demo feed share without sender, receiver or a known feed skipped");
      continue;
    }
    auto feed = feeds.feed(key->second);
    if (!feed) continue;
    // An author without a stored profile does not drop the share; the source just has no name to
    // show.
    const auto author = store.user(feed->uid).value_or(nlohmann::json::object());
    const std::string id = std::to_string(feed->id);
    nlohmann::json object = {{"id", id},
                             {"type", "status"},
                             {"desc", feed->text},
                             {"href", std::string("parlix://feed/") + id}};
    // Only the first picture becomes the share's image, and "img" is left out when that picture
    // has no file.
    if (!feed->pictures.empty()) {
      if (auto file = feeds.pictureFile(feed->pictures.front())) object["img"] = "img://pic/" + *file;
    }
    const nlohmann::json body = {
        {"type", "share"},
        {"data", {{"desc", "分享了动态"}}},
        {"object", object},
        {"source", {{"id", feed->uid}, {"type", "user"}, {"desc", base::json::stringForKey(author, "name")}}}};
    wire::Meta item;
    item.set_index(std::to_string(store.nextCounter("message", 100001)));
    item.set_from(from);
    item.set_to(to);
    item.set_time(int32_t(base::Clock::now()));
    // Type 50003 is one that sentAsStructured() lists, so this goes as a structured item. The body
    // is passed as dumped text, which makes it a JSON string within the content.
    setSentContent(store, item, {{"type", 50003}, {"body", body.dump()}});
    appendItem(store, conversationFolder(from, to), item, true);
    appendItem(store, conversationFolder(to, from), item, false);
  }
}

}  // namespace service_host

// seedWorld must stay first: the later seeders build on its users and groups, and feed shares are
// to come after the chat history.
std::vector<WorldSeeder> ServiceHost::defaultWorldSeeders() {
  // Each family that keeps a part of the world adds its seeder here.
  return {&seedWorld,
          [](ServiceStore& store, const nlohmann::json& world, const std::string& baseDir) {
            // Feed pictures are plain file names in the world's "demo" folder.
            FeedStore feeds(store);
            // Feeds, shares and themes sit in one seeder because the last two need the key-to-id
            // map that seedFeeds() returns.
            const auto keys = seedFeeds(store, world.value("feeds", nlohmann::json::array()), baseDir + "/demo",
                                        [&feeds](int64_t meal) { shareMealInCircle(feeds, meal); });
            service_host::seedFeedShares(store, world, keys);
            seedThemes(store, world, keys);
          },
          &seedLinkPages,
          &seedPlaces,
          &seedFootprints,
          &seedProfileExtras,
          &seedGifts, &seedCurrencyPackages, &seedWebProducts, &seedPluginCatalogue, &seedStickerPacks};
}

bool ServiceHost::seed(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir,
                       const std::vector<WorldSeeder>& seeders) {
  // Applied before the transaction, since isSeeded() queries this table even on a brand new store.
  store.ensureSchema(service_host::kHostSchema);
  // All or nothing: a seeding that fails leaves the folder fresh.
  return store.transaction([&](SQLite::Database&) {
    if (service_host::isSeeded(store)) return false;
    // An empty list means the default seeders, not no seeding. Any seeder that throws leaves
    // through the transaction, so the marker is not written and the next start tries again.
    for (const auto& seeder : seeders.empty() ? defaultWorldSeeders() : seeders) seeder(store, world, baseDir);
    service_host::markSeeded(store);
    return true;
  });
}

// `options` is changed only on success; a missing file, broken JSON and a top level that is not an
// object all give the same error and leave it as it was.
bool ServiceHost::readWorld(const std::string& path, ServiceHostOptions& options, base::Error* error) {
  auto text = base::file::readString(path);
  auto world = text ? base::json::parse(*text) : std::nullopt;
  if (!world || !world->is_object()) {
    base::setError(error, base::Error::make(std::string(service_host::kErrorDomain), 1, path + " is not a JSON object"));
    return false;
  }
  options.world = std::move(*world);
  // Files named in the world are looked up from here: "service/demo-world.json" gives "service".
  options.worldBaseDir = std::filesystem::path(path).parent_path().string();
  return true;
}

// When startOn() throws, unwinding destroys the half-built host, whose destructor stops the parts
// already running; the exception then becomes error 5.
std::unique_ptr<ServiceHost> ServiceHost::start(ServiceHostOptions options, base::Error* error) {
  // The store's own failures stay here: what cannot be written or read at
  // start is an error to report, never an exception out of the service.
  try {
    return startOn(std::move(options), error);
  } catch (const std::exception& e) {
    base::setError(error, base::Error::make(std::string(service_host::kErrorDomain), 5,
                                            std::string("the service cannot start: ") + e.what()));
    return nullptr;
  }
}

std::unique_ptr<ServiceHost> ServiceHost::startOn(ServiceHostOptions options, base::Error* error) {
  // Its limits bound every request: it never runs without them.
  if (!shippedDefaultsUsable()) {
    base::setError(error, base::Error::make(std::string(service_host::kErrorDomain), 6,
                                            "the built-in defaults (default-config.json) cannot be read: without "
                                            "their \"config\" and \"service_limits\" the service does not start"));
    return nullptr;
  }
  std::unique_ptr<ServiceHost> host(new ServiceHost());
  // Without a data folder the store is temporary and `reseed` plays no part.
  host->store_ = options.dataDir.empty()
                     ? ServiceStore::openTemporary(error)
                     : ServiceStore::open(options.dataDir, {.replaceLostStore = options.reseed}, error);
  if (!host->store_) return nullptr;
  host->store_->setSessionIdleTimeout(options.sessionIdleTimeout);
  if (!options.world.is_null()) {
    // Caught here rather than in start() so that a bad world is reported as code 2, apart from the
    // general code 5.
    try {
      host->seeded_ = seed(*host->store_, options.world, options.worldBaseDir, options.seeders);
    } catch (const std::exception& e) {
      base::setError(error, base::Error::make(std::string(service_host::kErrorDomain), 2, std::string("seeding failed: ") + e.what()));
      return nullptr;
    }
  }

  // Uploads nothing names are let go a day (or as configured) after.
  host->sweep_ = UploadSweep::start(
      host->store_, base::json::int64ForKey(serviceLimits(*host->store_), "unclaimed_upload_seconds", 24 * 3600));

  // A copy is changed, and its port is always overwritten: a port set inside options.gateway has
  // no effect, gatewayPort does.
  GatewayOptions gatewayOptions = options.gateway;
  gatewayOptions.port = options.gatewayPort;
  // A key given in the options wins over the folder's. The flag is kept because the failure
  // handling below may name the key file only if the key came from it.
  const bool keyOfFolder = gatewayOptions.privateKeyPem.empty() && !options.dataDir.empty();
  if (keyOfFolder) {
    auto pem = service_host::folderKey(options.dataDir, error);
    if (!pem) return nullptr;
    gatewayOptions.privateKeyPem = std::move(*pem);
  }
  host->gateway_ = Gateway::make(gatewayOptions, host->store_);
  if (auto failure = host->gateway_->start()) {
    // folderKey() checks only that the file can be read and is not too large, so content that is
    // no key first shows up here. The error is rewritten to name the file, which the gateway does
    // not know.
    if (keyOfFolder && failure->domain == "GatewayErrorDomain" && failure->code == service_host::kGatewayKeyUnreadable) {
      const std::string path = options.dataDir + "/" + std::string(kGatewayKeyFile);
      failure = base::Error::make(std::string(service_host::kErrorDomain), 7,
                                  path + ": not a private key (PEM); restore it from a backup, or move it aside "
                                         "for a new one (every client then needs the new public key)",
                                  {{"path", path}});
    }
    base::setError(error, *failure);
    return nullptr;
  }
  // Started ahead of the bridge, which is given the relay's actual port and so needs it listening
  // first.
  host->relay_ = std::make_unique<MediaRelay>(options.relay);
  if (auto failure = host->relay_->start()) {
    base::setError(error, *failure);
    // From here on, each failing step stops what came up before it. The host's destructor then
    // runs stop() as well.
    host->gateway_->stop();
    return nullptr;
  }
  // The rooms' calls are answered and mixed here, their media through the relay.
  host->bridge_ = ConferenceBridge::install(
      host->gateway_,
      {.relayServer = "127.0.0.1:" + std::to_string(host->relay_->port()), .relayCookie = options.relay.cookie});
  host->api_ = std::make_unique<ApiServer>();
  // The limits are set before the server starts listening, so no request is taken without them.
  host->api_->setRequestLimit(options.recordedRequests);
  host->api_->setBodyLimit(options.formBodyLimit);
  // The default limit is for forms (256 KiB unless changed); only a POST to one of these paths may
  // be larger (10 MiB unless changed). A new route that takes files has to be added to
  // kUploadPaths.
  for (std::string_view path : service_host::kUploadPaths) host->api_->setBodyLimit("POST", path, options.uploadBodyLimit);
  if (!host->api_->start("127.0.0.1", options.apiPort, options.http)) {
    base::setError(error, base::Error::make(std::string(service_host::kErrorDomain), 3, "the API cannot listen"));
    host->gateway_->stop();
    host->relay_->stop();
    return nullptr;
  }
  host->stats_ = std::make_unique<StatsServer>();
  host->stats_->setRequestLimit(options.recordedRequests);
  if (!host->stats_->start("127.0.0.1", options.statsPort)) {
    base::setError(error, base::Error::make(std::string(service_host::kErrorDomain), 4, "the statistics endpoints cannot listen"));
    host->gateway_->stop();
    host->relay_->stop();
    host->api_->stop();
    return nullptr;
  }

  auto context = std::make_shared<RouteContext>();
  context->store = host->store_;
  // Readable only now: with apiPort 0 the port is not known until the API has started.
  context->baseUrl = host->api_->baseUrl();
  // The callbacks hold the gateway weakly, so the routes' context does not keep it alive. Once it
  // is gone they do nothing, or answer with an empty id, no value or false.
  std::weak_ptr<Gateway> gateway = host->gateway_;
  context->notify = [gateway](const std::string& toUid, const nlohmann::json& notice) {
    if (auto g = gateway.lock()) g->notifyUser(toUid, notice);
  };
  context->deliver = [gateway](const std::string& folderId, const std::string& toUid, const std::string& bytes) {
    wire::Meta item;
    auto g = gateway.lock();
    // `bytes` must be a serialized wire::Meta, the form appendItem() stores. Bytes that do not
    // parse are dropped without a word to the caller.
    if (g && item.ParseFromString(bytes)) g->deliverItem(folderId, toUid, item);
  };
  context->putChannelFile = [gateway](const base::Data& bytes, int pieceSize, const std::vector<std::string>& readers) {
    auto g = gateway.lock();
    return g ? g->putFileFor(bytes, pieceSize, readers) : std::string();
  };
  context->decryptCredential = [gateway](const std::string& credential) -> std::optional<std::string> {
    auto g = gateway.lock();
    return g ? g->decryptCredential(credential) : std::nullopt;
  };
  context->isOnline = [gateway](const std::string& uid) {
    auto g = gateway.lock();
    return g && g->isUserConnected(uid);
  };
  context->shieldGroup = [gateway](const std::string& uid, const std::string& gid, bool shielded) {
    if (auto g = gateway.lock()) g->setGroupShielded(uid, gid, shielded);
  };
  context->signInThrottle = host->gateway_->signInThrottle();
  host->context_ = context;
  // From here each family adds its handlers to the one API. Settings from the options go only to
  // the families that take them; nearby and payments settings are each passed to two families,
  // which keeps those in agreement.
  ApiServer& api = *host->api_;
  registerAccountRoutes(api, context);
  registerUserRoutes(api, context);
  registerGroupRoutes(api, context);
  registerGroupFindRoutes(api, context);
  registerGroupWebPages(api, context);
  registerSupportWebPages(api, context);
  registerMealLandingPage(api, context);
  registerGroupSettingsRoutes(api, context);
  registerMessageRoutes(api, context);
  registerFeedRoutes(api, context, options.mealReview);
  registerMediaRoutes(api, context);
  registerImageHostRoutes(api, context);
  registerDiyEmojiRoutes(api, context);
  registerConfigRoutes(api, context);
  registerContactRoutes(api, context);
  registerGroupListRoutes(api, context);
  registerPictureRoutes(api, context);
  registerWhisperRoutes(api, context);
  registerSubscribeRoutes(api, context);
  registerRegisterRoutes(api, context);
  registerShellRoutes(api, context);
  registerInviteRoutes(api, context);
  registerRecommendRoutes(api, context);
  registerRealtimeRoutes(api, context, options.nearby);
  registerNearbyRoutes(api, context, options.nearby);
  registerUnionCarRoutes(api, context, options.unionCar);
  registerPaymentRoutes(api, context, options.payments);
  registerCurrencyRoutes(api, context, options.payments);
  registerGiftRoutes(api, context, options.gifts);
  registerWeiboGroupRoutes(api, context);
  registerChatGroupRoutes(api, context);
  registerConversationListRoutes(api, context);
  registerNoticeRoutes(api, context);
  registerReportRoutes(api, context);
  registerProfileRoutes(api, context);
  registerWebSessionRoutes(api, context);
  registerSignInRoutes(api, context);
  registerWeiboPostRoutes(api, context);
  registerLinkPageRoutes(api, context);
  registerVipVideoPages(api, context);
  registerPluginRoutes(api, context);
  registerPluginCatalogueRoutes(api, context);
  registerThemeRoutes(api, context);
  registerRegionRoutes(api, context);
  // What the operator should hear of: the store's start, then (off the start)
  // whether the files folder still holds what records name.
  std::function<void(const std::string&)> note = options.note;
  if (!note) note = [](const std::string& line) { PLX_LOG_WARN("service: {}", line); };
  for (const auto& line : host->store_->startNotes()) note(line);
  if (!options.dataDir.empty()) {
    // The thread shares ownership of the store but holds only a plain pointer to `stopping_`,
    // which lives in the host. That is valid because stop() joins the thread before the host's
    // members are destroyed. An exception must not leave the thread, as it would end the process,
    // hence the catch.
    host->filesCheck_ = std::thread([store = host->store_, note, stopping = &host->stopping_] {
      try {
        // Gets the stop flag so a long count can be cut short. No result, like a count of 0, means
        // there is nothing to tell.
        const auto missing = store->countMissingNamedFiles(*stopping);
        if (!missing || *missing == 0) return;
        note(store->dataDir() + "/" + std::string(ServiceStore::kFilesFolder) + ": " + std::to_string(*missing) +
             " stored files that records name are missing (their avatars and pictures show as placeholders or "
             "blurred); to get them back, stop the service and put back a copy of the folder taken before");
      } catch (const std::exception& e) {
        PLX_LOG_WARN("service host: the stored files were not counted: {}", e.what());
      }
    });
  }
  if (options.debugRoutes) {
    addRoute(api, context, "GET", "/debug/push/outbox", Access::SignedIn, [gateway](Call& call) {
      nlohmann::json list = nlohmann::json::array();
      auto g = gateway.lock();
      if (!g) return list;
      for (const auto& push : g->pushOutbox().pushesTo(call.uid)) {
        list.push_back({{"device_token", push.deviceToken},
                        {"alert", push.alert},
                        {"data_type", push.dataType},
                        {"gid", push.groupId},
                        {"at", push.at}});
      }
      return list;
    });
  }
  return host;
}

ServiceHost::~ServiceHost() { stop(); }

// Runs on an explicit call and again from the destructor, also on a host whose start failed
// halfway. Hence the null checks, and hence a part's own stop() has to bear being called twice.
void ServiceHost::stop() {
  sweep_.reset();
  // Must be set before the join, or stopping would wait until every stored file has been counted.
  stopping_ = true;
  if (filesCheck_.joinable()) filesCheck_.join();
  // The bridge works on the gateway and through the relay, so it stops before both.
  if (bridge_) bridge_->stop();
  if (gateway_) gateway_->stop();
  if (api_) api_->stop();
  if (relay_) relay_->stop();
  if (stats_) stats_->stop();
}

// These accessors give the ports really in use, also when 0 was asked for. They follow the
// pointers unchecked, so they are for a host that start() returned; stop() keeps the parts, so the
// pointers stay valid afterwards.
uint16_t ServiceHost::gatewayPort() const { return gateway_->port(); }
uint16_t ServiceHost::apiPort() const { return api_->port(); }
uint16_t ServiceHost::relayPort() const { return relay_->port(); }
uint16_t ServiceHost::statsPort() const { return stats_->port(); }
std::string ServiceHost::apiBaseUrl() const { return api_->baseUrl(); }

}  // namespace parlix::service
