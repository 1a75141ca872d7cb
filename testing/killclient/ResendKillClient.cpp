// A client for the resend kill test: one account signed in over the local
// gateway on its own sandbox, sending texts and pictures to one peer as told
// on standard input. The test kills it mid-way and starts it again on the
// same sandbox.
//
//   parlix-resend-kill-client --sandbox DIR --port N --key-file PEM --api URL
//                             --account A --password P --uid U --peer B
//
// It answers "ready" once signed in; then one command per line, each
// answered on standard output when done:
//   send <prefix> <n>    sends "<prefix>-0" … "<prefix>-<n-1>"; "sent <n>" once stored
//   pictures <n>         sends n pictures (files written under their ids); "sent <n>" once stored
//   await-disconnect     "disconnected" once the channel is down
//   await-sent <n>       "all-sent <sent> rows <rows>" once <n> own messages to the
//                        peer are sent and none waits; "timeout …" after 60 s
//   quit
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/QueuedPicture.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/Sandbox.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "sdk/Network/ChannelTransport.h"
#include "testing/SdkTestSupport.h"

namespace parlix {
namespace resend_kill_client {

struct Args {
  std::string sandbox, keyFile, api, account, password, uid, peer;
  uint16_t port = 0;
};

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

class DisconnectWatch : public KorvaleEngineListener {
 public:
  void onDisconnect(YondaSDK*, const Err&) override { disconnected = true; }
  void onConnected(YondaSDK*) override { disconnected = false; }
  bool disconnected = false;
};

// Polls `done` on the main queue every 50 ms, then runs `then` (with false
// after `timeout` seconds).
void whenDone(std::function<bool()> done, double timeout, std::function<void(bool)> then) {
  const double until = base::Clock::uptime() + timeout;
  base::Timer::scheduled(base::MainQueue::sharedPtr(), 0.05, true,
                         [done = std::move(done), then = std::move(then), until](base::Timer& t) {
                           const bool ok = done();
                           if (!ok && base::Clock::uptime() < until) return;
                           t.invalidate();
                           then(ok);
                         });
}

class Client {
 public:
  explicit Client(Args args) : args_(std::move(args)) {}

  bool start() {
    std::ifstream key(args_.keyFile);
    std::stringstream pem;
    pem << key.rdbuf();
    DeploymentSettings::overrideForTests(service::test::localGatewaySettings(args_.port, pem.str()));
    const nlohmann::json platform = {
        {"gatewayHosts", {"127.0.0.1"}}, {"apiBaseUrl", args_.api},   {"engineApiBaseUrl", args_.api},
        {"apiBaseUrlWithPort", args_.api}, {"pushHost", args_.api.substr(7)}, {"imageBaseUrl", args_.api},
        {"historyBaseUrl", args_.api},   {"upgradeBaseUrl", args_.api}, {"analysisHost", "127.0.0.1:9"},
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
    engine_ = KorvaleEngine::make(options);
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    manager_ = KRMsgManager::shareInstancePtr();
    watch_ = std::make_shared<DisconnectWatch>();
    engine_->addNoTagYondaDelegate(watch_);
    base::Error error;
    if (!engine_->loginYondaWithAccount(args_.account, args_.password, &error)) {
      say("error " + error.description);
      return false;
    }
    whenDone([this] { return engine_->isAuthed() && manager_->msgDataBase() != nullptr; }, 30, [](bool ok) {
      say(ok ? "ready" : "timeout sign-in");
    });
    return true;
  }

  void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "send") {
      std::string prefix;
      int n = 0;
      in >> prefix >> n;
      send(prefix, n);
    } else if (verb == "pictures") {
      int n = 0;
      in >> n;
      sendPictures(n);
    } else if (verb == "await-disconnect") {
      whenDone([this] { return watch_->disconnected; }, 30, [](bool ok) { say(ok ? "disconnected" : "timeout"); });
    } else if (verb == "await-sent") {
      int n = 0;
      in >> n;
      awaitSent(n);
    } else if (verb == "quit") {
      base::MainQueue::shared().stop();
    }
  }

 private:
  void send(const std::string& prefix, int n) {
    auto conversation = manager_->getAndCreateConversationByUserId(args_.peer);
    auto ids = std::make_shared<std::vector<uint64_t>>();
    for (int i = 0; i < n; ++i)
      if (auto msg = manager_->sendTextMsgWithBody(prefix + "-" + std::to_string(i), conversation))
        ids->push_back(msg->msgId);
    whenDone(
        [this, ids] {
          auto store = manager_->msgDataBase();
          for (uint64_t id : *ids)
            if (!store || !store->getMessage(id)) return false;
          return true;
        },
        30, [ids](bool ok) { say(ok ? "sent " + std::to_string(ids->size()) : "timeout storing"); });
  }

  void sendPictures(int n) {
    auto conversation = manager_->getAndCreateConversationByUserId(args_.peer);
    auto ids = std::make_shared<std::vector<uint64_t>>();
    for (int i = 0; i < n; ++i) {
      auto msg = test::queuePictureFromFiles(*manager_, conversation, args_.peer, i);
      if (!msg) {
        say("error writing picture files");
        return;
      }
      ids->push_back(msg->msgId);
    }
    whenDone(
        [this, ids] {
          auto store = manager_->msgDataBase();
          for (uint64_t id : *ids)
            if (!store || !store->getMessage(id)) return false;
          return true;
        },
        30, [ids](bool ok) { say(ok ? "sent " + std::to_string(ids->size()) : "timeout storing"); });
  }

  // Own messages to the peer: (sent, rows).
  std::pair<int, int> counts() {
    auto store = manager_->msgDataBase();
    if (!store) return {0, 0};
    auto rows = store->getMessages(args_.peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId, 100000, false);
    int sent = 0, own = 0;
    for (const auto& m : rows) {
      if (!m->isSender) continue;
      ++own;
      sent += m->sent() ? 1 : 0;
    }
    return {sent, own};
  }

  void awaitSent(int n) {
    whenDone([this, n] { return counts().first >= n && manager_->sendingMsgs().empty(); }, 60, [this](bool ok) {
      auto [sent, rows] = counts();
      say(std::string(ok ? "all-sent " : "timeout sent ") + std::to_string(sent) + " rows " + std::to_string(rows) +
          " waiting " + std::to_string(manager_->sendingMsgs().size()));
    });
  }

  Args args_;
  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<KRMsgManager> manager_;
  std::shared_ptr<DisconnectWatch> watch_;
};

}  // namespace resend_kill_client
}  // namespace parlix

int main(int argc, char** argv) {
  using namespace parlix;
  base::markMainThread();
  resend_kill_client::Args args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--sandbox") args.sandbox = value;
    else if (key == "--port") args.port = static_cast<uint16_t>(std::stoi(value));
    else if (key == "--key-file") args.keyFile = value;
    else if (key == "--api") args.api = value;
    else if (key == "--account") args.account = value;
    else if (key == "--password") args.password = value;
    else if (key == "--uid") args.uid = value;
    else if (key == "--peer") args.peer = value;
  }
  base::Error error;
  if (args.sandbox.empty() || !base::Sandbox::setup(args.sandbox, &error)) {
    std::fprintf(stderr, "cannot set up the sandbox: %s\n", error.description.c_str());
    return 2;
  }
  auto client = std::make_shared<resend_kill_client::Client>(args);
  base::MainQueue::shared().async([client] {
    if (!client->start()) base::MainQueue::shared().stop();
  });
  // Commands come on standard input; each is run on the main queue.
  std::thread([client] {
    std::string line;
    while (std::getline(std::cin, line))
      base::MainQueue::shared().async([client, line] { client->command(line); });
    base::MainQueue::shared().async([] { base::MainQueue::shared().stop(); });
  }).detach();
  base::MainQueue::shared().run();
  std::fflush(stdout);
  std::_Exit(0);
}
