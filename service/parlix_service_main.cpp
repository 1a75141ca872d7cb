// parlix-service: the local service (gateway and HTTP API) for the demo and
// manual tests.
//
//   parlix-service [--data DIR] [--reseed] [--port N] [--api-port N] [--stats-port N] [--world FILE]
//                  [--accounts FILE] [--key FILE] [--public-key-out FILE]
//                  [--min-client-version V] [--relay-cookie N]
//                  [--nearby-radius METRES] [--radar-distance METRES]
//                  [--union-car-per-day MESSAGES,WHISPERS,FEEDS] [--receipt-key FILE]
//                  [--review-meals-after SECONDS] [--gift-time-zone ZONE] [--debug-routes]
//
// Keeps its state in DIR (a temporary folder, removed at exit, without
// --data); a fresh folder starts with the demo world (--world names another),
// found beside the program: <prefix>/share/parlix/service/demo-world.json of
// an install, else service/demo-world.json of the checkout a build tree lies
// in. Its defaults and limits are compiled in.
// A folder it cannot write, a store it cannot open, or a store without its
// "files" folder is an error naming the path, before anything listens. A
// folder that held a store and lost it is refused too: --reseed starts a new
// store there with the world, its message, user, group and other ids going on
// above those the lost store handed out (the folder's "id-marks.json").
// Listens on 127.0.0.1 (port 0, the default, picks a free one) and prints
// "gateway listening on 127.0.0.1:<port>", "api listening on
// 127.0.0.1:<port>", "media relay listening on 127.0.0.1:<port>" and
// "statistics listening on 127.0.0.1:<port>" (the analytics "/i" and log
// "/report" endpoints). --accounts adds the accounts and items of a gateway
// configuration file. Without --key it makes a new key pair; --public-key-out
// writes the public half for the client's settings. --nearby-radius is how
// far people nearby lists users (5000 m), --radar-distance how near two
// radar holds must be to match (1000 m). --union-car-per-day is how many
// messages, whispers and feeds a union's through-train may send a day (3,3,3).
// --receipt-key names the public half (PEM) of the key the store signs
// receipts with; without it every receipt is refused. --review-meals-after
// stands in for the review of new meal invitations: one under review that
// long counts as approved (without it, a new invitation stays its author's).
// --gift-time-zone is the zone (an Olson id) of the gift records' times
// (the machine's zone).
// --debug-routes adds the routes browser tests read (each user's own pushes).
// Stops on SIGINT/SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "platform/sys/StoreReceipt.h"
#include "service/Gateway.h"
#include "service/ServiceHost.h"
#include "service/ServiceStore.h"

namespace parlix_service_main {

constexpr std::string_view kDemoWorld = "service/demo-world.json";

// The demo world an install keeps beside the program, else the checkout's.
std::string demoWorldPath() {
  using parlix::base::Sandbox;
  std::string path = Sandbox::installedPath(kDemoWorld);
  return path.empty() ? Sandbox::pathAboveProgram(kDemoWorld) : path;
}

int usage(const char* message) {
  std::cerr << "parlix-service: " << message << "\n"
            << "usage: parlix-service [--data DIR] [--reseed] [--port N] [--api-port N] [--stats-port N] [--world FILE]"
               " [--accounts FILE] [--key FILE] [--public-key-out FILE] [--min-client-version V]"
               " [--relay-cookie N] [--nearby-radius METRES] [--radar-distance METRES]"
               " [--union-car-per-day MESSAGES,WHISPERS,FEEDS] [--receipt-key FILE]"
               " [--review-meals-after SECONDS] [--gift-time-zone ZONE] [--debug-routes]\n";
  return 2;
}

// "3,3,3": three counts from 0 to 10000; false for anything else.
bool parsePerDay(const char* text, int64_t (&counts)[3]) {
  const char* at = text;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    if (!at || *at < '0' || *at > '9') return false;
    const unsigned long n = std::strtoul(at, &end, 10);
    if (n > 10000 || *end != (i < 2 ? ',' : '\0')) return false;
    counts[i] = int64_t(n);
    at = end + 1;
  }
  return true;
}

}  // namespace parlix_service_main

int main(int argc, char** argv) {
  using namespace parlix;
  base::markMainThread();

  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  service::ServiceHostOptions hostOptions;
  service::GatewayOptions& options = hostOptions.gateway;
  options.oneDevicePerAccount = true;
  std::string worldPath;
  std::string accountsPath;
  std::string publicKeyOut;
  auto parsePort = [](const char* v, uint16_t& port) {
    if (!v) return false;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*v == '\0' || *end != '\0' || n < 0 || n > 65535) return false;
    port = uint16_t(n);
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--port") {
      if (!parsePort(value(), hostOptions.gatewayPort)) return parlix_service_main::usage("--port needs a port number");
    } else if (arg == "--api-port") {
      if (!parsePort(value(), hostOptions.apiPort)) return parlix_service_main::usage("--api-port needs a port number");
    } else if (arg == "--stats-port") {
      if (!parsePort(value(), hostOptions.statsPort)) return parlix_service_main::usage("--stats-port needs a port number");
    } else if (arg == "--data") {
      const char* v = value();
      if (!v || !*v) return parlix_service_main::usage("--data needs a folder");
      hostOptions.dataDir = v;
    } else if (arg == "--reseed") {
      hostOptions.reseed = true;
    } else if (arg == "--debug-routes") {
      hostOptions.debugRoutes = true;
    } else if (arg == "--world") {
      const char* v = value();
      if (!v) return parlix_service_main::usage("--world needs a file");
      worldPath = v;
    } else if (arg == "--accounts") {
      const char* v = value();
      if (!v) return parlix_service_main::usage("--accounts needs a file");
      accountsPath = v;
    } else if (arg == "--key") {
      const char* v = value();
      if (!v) return parlix_service_main::usage("--key needs a file");
      auto pem = base::file::readString(v);
      if (!pem) return parlix_service_main::usage("the key file cannot be read");
      options.privateKeyPem = *pem;
    } else if (arg == "--public-key-out") {
      const char* v = value();
      if (!v) return parlix_service_main::usage("--public-key-out needs a file");
      publicKeyOut = v;
    } else if (arg == "--min-client-version") {
      const char* v = value();
      if (!v) return parlix_service_main::usage("--min-client-version needs a version");
      options.minClientVersion = v;
    } else if (arg == "--relay-cookie") {
      const char* v = value();
      char* end = nullptr;
      const unsigned long n = v ? std::strtoul(v, &end, 0) : 0;
      if (!v || !*v || *end != '\0' || n > 0xffffffffUL) return parlix_service_main::usage("--relay-cookie needs a 32-bit number");
      hostOptions.relay.cookie = uint32_t(n);
    } else if (arg == "--nearby-radius" || arg == "--radar-distance") {
      const char* v = value();
      char* end = nullptr;
      const double metres = v ? std::strtod(v, &end) : 0;
      if (!v || !*v || *end != '\0' || !(metres > 0 && metres <= 20000000)) {
        return parlix_service_main::usage((arg + " needs a distance in metres").c_str());
      }
      (arg == "--nearby-radius" ? hostOptions.nearby.radiusMetres : hostOptions.nearby.holdMetres) = metres;
    } else if (arg == "--union-car-per-day") {
      int64_t counts[3] = {};
      if (!parlix_service_main::parsePerDay(value(), counts)) {
        return parlix_service_main::usage("--union-car-per-day needs three counts, as 3,3,3");
      }
      hostOptions.unionCar.messagesPerDay = counts[0];
      hostOptions.unionCar.whispersPerDay = counts[1];
      hostOptions.unionCar.feedsPerDay = counts[2];
    } else if (arg == "--receipt-key") {
      const char* v = value();
      if (!v) return parlix_service_main::usage("--receipt-key needs a file");
      auto pem = base::file::readString(v);
      if (!pem) return parlix_service_main::usage("the receipt key file cannot be read");
      if (!sys::StoreReceipt::isPublicKey(*pem)) return parlix_service_main::usage("--receipt-key needs an Ed25519 public key (PEM)");
      hostOptions.payments.receiptPublicKeyPem = *pem;
    } else if (arg == "--review-meals-after") {
      const char* v = value();
      char* end = nullptr;
      const unsigned long seconds = v && *v >= '0' && *v <= '9' ? std::strtoul(v, &end, 10) : 0;
      if (!end || *end != '\0' || seconds > 366UL * 24 * 3600) {
        return parlix_service_main::usage("--review-meals-after needs a number of seconds, up to a year");
      }
      hostOptions.mealReview.approveAfter = int64_t(seconds);
    } else if (arg == "--gift-time-zone") {
      const char* v = value();
      // ICU reads an id it does not know as the "Etc/Unknown" zone (GMT).
      if (!v || !*v || base::DateFormatter("yyyy", "en_US", v).timeZoneId() == "Etc/Unknown") {
        return parlix_service_main::usage("--gift-time-zone needs a zone id, as Asia/Shanghai");
      }
      hostOptions.gifts.timeZone = v;
    } else if (arg == "--help" || arg == "-h") {
      parlix_service_main::usage("the local gateway");
      return 0;
    } else {
      return parlix_service_main::usage(("unknown option " + arg).c_str());
    }
  }

  if (worldPath.empty()) worldPath = parlix_service_main::demoWorldPath();
  if (worldPath.empty()) {
    std::cerr << "parlix-service: no demo world beside the program (" << parlix_service_main::kDemoWorld
              << " of an install or a checkout); --world names one\n";
    return 1;
  }
  // What the operator should hear of at start: one line each on stderr.
  hostOptions.note = [](const std::string& line) { std::cerr << "parlix-service: " + line + "\n" << std::flush; };
  base::Error error;
  if (!service::ServiceHost::readWorld(worldPath, hostOptions, &error)) {
    std::cerr << "parlix-service: " << error.description << "\n";
    return 1;
  }
  auto host = service::ServiceHost::start(std::move(hostOptions), &error);
  if (!host) {
    std::cerr << "parlix-service: " << error.description;
    if (error.domain == service::ServiceStore::kErrorDomain && error.code == service::ServiceStore::kErrorLostStore) {
      std::cerr << "; --reseed starts a new one there";
    }
    if (error.domain == service::ServiceStore::kErrorDomain && error.code == service::ServiceStore::kErrorDamagedStore) {
      std::cerr << "; move it aside and start again with --reseed (a new store with the world, its ids above the "
                   "old ones), or put back a copy of the folder taken before";
    }
    std::cerr << "\n";
    return 1;
  }
  if (!accountsPath.empty()) {
    auto text = base::file::readString(accountsPath);
    if (!text) return parlix_service_main::usage(("cannot read " + accountsPath).c_str());
    auto config = base::json::parse(*text);
    if (!config || !host->gateway().loadConfig(*config, &error)) {
      std::cerr << "parlix-service: " << accountsPath << ": "
                << (config ? error.description : std::string("not JSON")) << "\n";
      return 1;
    }
  }
  if (!publicKeyOut.empty() && !base::file::writeAtomically(publicKeyOut, host->gateway().publicKeyPem(), &error)) {
    std::cerr << "parlix-service: " << error.description << "\n";
    return 1;
  }
  std::cout << "gateway listening on 127.0.0.1:" << host->gatewayPort() << std::endl;
  std::cout << "api listening on 127.0.0.1:" << host->apiPort() << std::endl;
  std::cout << "media relay listening on 127.0.0.1:" << host->relayPort() << std::endl;
  std::cout << "statistics listening on 127.0.0.1:" << host->statsPort() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  host->stop();
  return 0;
}
