#pragma once
// What the kill tests' client programs share: the command line, one account
// signed in over the local service on its own sandbox, answers on standard
// output, commands from standard input run on the main queue, and bounded
// waits on the main queue.

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Sandbox.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Network/ChannelTransport.h"
#include "testing/SdkTestSupport.h"

namespace parlix::kill_client {

// "--name value" pairs; a name given twice keeps the last value.
inline std::map<std::string, std::string> parseArgs(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) == 0) args[key.substr(2)] = argv[i + 1];
  }
  return args;
}

// The value given for `key`, or "".
inline std::string valueOf(const std::map<std::string, std::string>& given, const char* key) {
  auto it = given.find(key);
  return it == given.end() ? std::string() : it->second;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One answer line, flushed at once (the test reads it through a pipe).
inline void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Polls `done` on the main queue every 50 ms, then runs `then` (with false
// after `timeout` seconds).
inline void whenDone(std::function<bool()> done, double timeout, std::function<void(bool)> then) {
  const double until = base::Clock::uptime() + timeout;
  base::Timer::scheduled(base::MainQueue::sharedPtr(), 0.05, true,
                         [done = std::move(done), then = std::move(then), until](base::Timer& t) {
                           const bool ok = done();
                           if (!ok && base::Clock::uptime() < until) return;
                           t.invalidate();
                           then(ok);
                         });
}

// The local service as the client reaches it: the gateway on `port` with
// the public key in `keyFile`, every HTTP host at `api`.
struct Service {
  uint16_t port = 0;
  std::string keyFile;
  std::string api;
};

inline Service serviceFrom(const std::map<std::string, std::string>& args) {
  Service s;
  if (auto it = args.find("port"); it != args.end()) s.port = static_cast<uint16_t>(std::stoi(it->second));
  if (auto it = args.find("key-file"); it != args.end()) s.keyFile = it->second;
  if (auto it = args.find("api"); it != args.end()) s.api = it->second;
  return s;
}

// The shared engine, pointed at the local service; sign in with
// loginYondaWithAccount() and wait for isAuthed().
inline std::shared_ptr<KorvaleEngine> makeEngine(const Service& service) {
  DeploymentSettings::overrideForTests(service::test::localGatewaySettings(service.port, readFile(service.keyFile)));
  const std::string& api = service.api;
  const nlohmann::json platform = {
      {"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", api},   {"engineApiBaseUrl", api},
      {"apiBaseUrlWithPort", api},     {"pushHost", api.size() > 7 ? api.substr(7) : api},
      {"imageBaseUrl", api},           {"historyBaseUrl", api},
      {"upgradeBaseUrl", api},         {"analysisHost", "127.0.0.1:9"},
      {"logHost", "127.0.0.1:9"}};
  DeploymentSettings::overrideForTests({{"platforms", {{"1", platform}, {"2", platform}}}});

  KorvaleEngine::Options options;
  options.sdkFactory = [] {
    YondaSDK::Options o = service::test::quietSdkOptions();
    o.transportFactory = makeTcpChannelTransport;
    return YondaSDK::make(std::move(o));
  };
  options.internetReachable = [] { return true; };
  options.fetchGlobalConfigOnInit = false;
  options.setUpLogging = false;
  auto engine = KorvaleEngine::make(options);
  KorvaleEngine::setSharedInstanceForTesting(engine);
  return engine;
}

// Sets the sandbox up, runs `start` on the main queue (false stops the
// program), hands each line of standard input to `command` on the main
// queue, and runs the main queue until told to stop or the input ends.
template <typename Client>
int run(const std::string& sandbox, const std::shared_ptr<Client>& client) {
  base::markMainThread();
  base::Error error;
  if (sandbox.empty() || !base::Sandbox::setup(sandbox, &error)) {
    std::fprintf(stderr, "cannot set up the sandbox: %s\n", error.description.c_str());
    return 2;
  }
  base::MainQueue::shared().async([client] {
    if (!client->start()) base::MainQueue::shared().stop();
  });
  std::thread([client] {
    std::string line;
    while (std::getline(std::cin, line))
      base::MainQueue::shared().async([client, line] { client->command(line); });
    base::MainQueue::shared().async([] { base::MainQueue::shared().stop(); });
  }).detach();
  base::MainQueue::shared().run();
  std::fflush(stdout);
  // The reading thread is still blocked on standard input.
  std::_Exit(0);
}

}  // namespace parlix::kill_client
