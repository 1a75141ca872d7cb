// A client for the kill tests of sending and receiving: one account signed
// in over the local gateway on its own sandbox, sending texts and pictures to
// one peer as told on standard input, and telling what it stored from that
// peer. The test kills it mid-way and starts it again on the same sandbox.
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
//   await-received <n>   once <n> messages from the peer are stored and 2 s more
//                        brought no other: "received <rows> ids <server ids>
//                        unread <count>" (rows from the peer, distinct server ids
//                        among them, the conversation's unread count); "timeout …" after 60 s
//   background           posts the application's going to the background; "background"
//   deep-notice <depth>  a notice to itself whose content nests <depth> deep; "noticed"
//   deep-item <depth>    an item to the peer whose custom body nests <depth> deep; "sent deep"
//   quit
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/test/QueuedPicture.h"
#include "platform/base/Error.h"
#include "sdk/Core/YondaSDK.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "testing/killclient/KillClient.h"

namespace parlix {
namespace resend_kill_client {

using kill_client::say;
using kill_client::whenDone;

struct Args {
  kill_client::Service service;
  std::string account, password, uid, peer;
};

class DisconnectWatch : public KorvaleEngineListener {
 public:
  void onDisconnect(YondaSDK*, const Err&) override { disconnected = true; }
  void onConnected(YondaSDK*) override { disconnected = false; }
  bool disconnected = false;
};

class Client {
 public:
  explicit Client(Args args) : args_(std::move(args)) {}

  bool start() {
    engine_ = kill_client::makeEngine(args_.service);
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
    } else if (verb == "await-received") {
      int n = 0;
      in >> n;
      awaitReceived(n);
    } else if (verb == "deep-notice" || verb == "deep-item") {
      int depth = 0;
      in >> depth;
      sendDeep(verb == "deep-item", depth);
    } else if (verb == "background") {
      base::NotificationCenter::defaultCenter().post(ui::kApplicationDidEnterBackgroundNotification);
      say("background");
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

  // What a hostile peer sends: text the receiver must refuse, not walk.
  void sendDeep(bool item, int depth) {
    const std::string deep = std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
    auto sdk = engine_->ruZoduInstance();
    base::Error error;
    bool ok = false;
    if (!sdk) {
      error.description = "no channel";
    } else if (item) {
      const std::string body = R"({"id":50003,"body":)" + deep + "}";
      ok = sdk->yondaSendMsg(args_.peer, base::Data(body.begin(), body.end()), {}, engine_->getConnectTag(), 1,
                             120, &error);
    } else {
      ok = sdk->yondaSendNoticeMessage(args_.uid, 100, deep, &error);
    }
    say(ok ? (item ? "sent deep" : "noticed") : "error " + error.description);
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

  // Messages from the peer: (rows, distinct server ids).
  std::pair<int, int> received() {
    auto store = manager_->msgDataBase();
    if (!store) return {0, 0};
    int rows = 0;
    std::set<std::string> ids;
    for (const auto& m : store->getMessages(args_.peer, KRMsgDataBase::kMaxTimeOrId, KRMsgDataBase::kMaxTimeOrId,
                                            100000, false)) {
      if (m->isSender) continue;
      ++rows;
      ids.insert(m->serMsgId().value_or(""));
    }
    return {rows, int(ids.size())};
  }

  void awaitReceived(int n) {
    whenDone([this, n] { return received().first >= n; }, 60, [this](bool ok) {
      if (!ok) {
        say("timeout received " + std::to_string(received().first));
        return;
      }
      // Copies would come with the folder's later syncs.
      base::MainQueue::shared().after(2.0, [this] {
        auto [rows, ids] = received();
        auto conversation = manager_->getConversationByUserId(args_.peer);
        say("received " + std::to_string(rows) + " ids " + std::to_string(ids) + " unread " +
            std::to_string(conversation ? conversation->unreadedNum : -1));
      });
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
  const auto given = kill_client::parseArgs(argc, argv);
  auto value = [&](const char* key) { return kill_client::valueOf(given, key); };
  resend_kill_client::Args args;
  args.service = kill_client::serviceFrom(given);
  args.account = value("account");
  args.password = value("password");
  args.uid = value("uid");
  args.peer = value("peer");
  return kill_client::run(value("sandbox"), std::make_shared<resend_kill_client::Client>(args));
}
