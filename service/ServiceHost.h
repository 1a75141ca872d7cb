#pragma once
// The whole local service in one object: the gateway and the HTTP API over
// one ServiceStore, with every family of routes registered. parlix-service
// runs one; end-to-end tests start one on free ports.
//
// A fresh data folder is seeded once from a world description (the demo
// world of service/demo-world.json); a restart on the same folder keeps
// what is stored and seeds nothing. A folder whose store was lost is
// refused unless `reseed` is set (see ServiceStore::OpenOptions).
//
// The folder is the service's whole state: with no key given, the gateway's
// key pair is the folder's own (kGatewayKeyFile, made owner-only on the
// first start), so a restart keeps every client's credentials and sessions.
// Without its compiled-in defaults and limits the service does not start.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"
#include "platform/net/HttpServerLimits.h"
#include "service/GiftPageSettings.h"
#include "service/MealReviewSettings.h"
#include "service/MediaRelay.h"
#include "service/NearbySettings.h"
#include "service/PaymentSettings.h"
#include "service/UnionCarSettings.h"
#include "service/Gateway.h"
#include "service/ServiceStore.h"

namespace parlix::service {

class ApiServer;
class ConferenceBridge;
class ServiceStore;
class StatsServer;
class UploadSweep;
struct RouteContext;

// Puts part of a world description into a fresh store. `baseDir` is the
// folder of the description, for the files it names.
using WorldSeeder = std::function<void(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir)>;

// A file a world names (relative to `baseDir`), kept in the store: its id,
// or "" when it cannot be read.
std::string storeWorldFile(ServiceStore& store, const std::string& baseDir, const std::string& relative,
                           ServiceStore::FileKind kind);

// The gateway's private key (PEM) in the data folder.
inline constexpr std::string_view kGatewayKeyFile = "gateway-key.pem";

struct ServiceHostOptions {
  // Empty: a temporary folder, removed when the host is destroyed.
  std::string dataDir;
  // A data folder that lost its store gets a new one, seeded from the world,
  // whose ids go on above those the lost one handed out.
  bool reseed = false;
  // All 0 by default: any free port.
  uint16_t gatewayPort = 0;
  uint16_t apiPort = 0;
  // The statistics endpoints ("/i" and "/report", StatsServer) that the
  // client's analysis and log hosts point at.
  uint16_t statsPort = 0;
  // The gateway's key, client version limit and slice settings (its port is
  // gatewayPort). Without a key, a data folder's own (kGatewayKeyFile) is
  // used, made on its first start; a temporary folder gets a new one.
  GatewayOptions gateway;
  // The media relay of calls (on 127.0.0.1, a free port) and its cookie.
  MediaRelayOptions relay;
  // The world a fresh data folder starts with; null: none.
  nlohmann::json world;
  std::string worldBaseDir;
  // Run in order on a fresh folder; defaultWorldSeeders() unless changed.
  std::vector<WorldSeeder> seeders;
  // The largest request body of a form, and of an upload (a picture, a voice
  // message, the contacts archive).
  size_t formBodyLimit = 256 * 1024;
  size_t uploadBodyLimit = 10 * 1024 * 1024;
  // Workers, time-outs and backlog of the API.
  net::HttpServerLimits http;
  // Requests the API keeps for tests to read.
  size_t recordedRequests = 1000;
  // A session unused this long is expired (its refresh token renews it).
  int64_t sessionIdleTimeout = 7 * 24 * 3600;
  // How near and how recent people nearby and the radar's holds must be.
  NearbySettings nearby;
  // The union through-train's daily allowances and the service's day.
  UnionCarSettings unionCar;
  // The store's receipt key (public half) and application.
  PaymentSettings payments;
  // When new meal invitations count as reviewed; never by default.
  MealReviewSettings mealReview;
  // The zone of the gift records' times.
  GiftPageSettings gifts;
  // Routes for tests across processes: "/debug/push/outbox" answers the
  // caller's own pushes. Off in a real deployment.
  bool debugRoutes = false;
  // Where the host tells what an operator should hear of, one line each: a
  // journal that lost committed writes (at start), and stored files that
  // records name but the files folder lost (counted on a thread of its own
  // once the service listens). Any thread. Default: a warning in the log.
  std::function<void(const std::string&)> note;
};

class ServiceHost {
 public:
  // The seeders of every family: accounts, users, follows, groups and chat
  // history first, then each family's own members of the world.
  static std::vector<WorldSeeder> defaultWorldSeeders();
  // Runs `seeders` (defaultWorldSeeders() when empty) on a store that was
  // never seeded, and marks it seeded. False when it was seeded before.
  static bool seed(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir,
                   const std::vector<WorldSeeder>& seeders = {});
  // Reads a world description file; its folder becomes worldBaseDir.
  static bool readWorld(const std::string& path, ServiceHostOptions& options, base::Error* error);

  // Opens the store, seeds a fresh one, and starts both halves. Null (with
  // `error`) when a part cannot start.
  static std::unique_ptr<ServiceHost> start(ServiceHostOptions options, base::Error* error = nullptr);
  ~ServiceHost();
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  void stop();

  uint16_t gatewayPort() const;
  uint16_t apiPort() const;
  uint16_t relayPort() const;
  uint16_t statsPort() const;
  // "http://127.0.0.1:<api port>".
  std::string apiBaseUrl() const;
  // True when this start seeded the folder.
  bool seeded() const { return seeded_; }

  Gateway& gateway() const { return *gateway_; }
  ApiServer& api() const { return *api_; }
  // The rooms' calls.
  ConferenceBridge& conferenceBridge() const { return *bridge_; }
  ServiceStore& store() const { return *store_; }
  StatsServer& stats() const { return *stats_; }
  const std::shared_ptr<RouteContext>& context() const { return context_; }

 private:
  ServiceHost() = default;
  static std::unique_ptr<ServiceHost> startOn(ServiceHostOptions options, base::Error* error);

  std::shared_ptr<ServiceStore> store_;
  std::shared_ptr<Gateway> gateway_;
  std::unique_ptr<ApiServer> api_;
  std::unique_ptr<MediaRelay> relay_;
  std::unique_ptr<StatsServer> stats_;
  std::shared_ptr<ConferenceBridge> bridge_;
  std::shared_ptr<RouteContext> context_;
  std::unique_ptr<UploadSweep> sweep_;
  bool seeded_ = false;
  // Counts the stored files records name that the folder lost; stopped and
  // joined by stop().
  std::thread filesCheck_;
  std::atomic<bool> stopping_{false};
};

// The world's own parts: "accounts" (username, password, uid, userInfo,
// avatarFile), "users" (uid, profile, avatarFile), "follows" ([follower,
// followed]), "groups" (gid, owner, members, admins, info) and "messages"
// ({from, to, text} or {from, group, text}).
void seedWorld(ServiceStore& store, const nlohmann::json& world, const std::string& baseDir);

}  // namespace parlix::service
