// A client for the soak runs: one account signed in over the local service
// on its own sandbox, its chat with one peer open on the screen as a person
// keeps it, the screen drawn once a second as the device view does. What it
// sends goes through the chat screen; what the peer sends shows there.
//
//   parlix-chat-soak-client --sandbox DIR --port N --key-file PEM --api URL
//                           --account A --password P --uid U --peer B
//
// It answers "ready" once signed in with the chat open; then one command per
// line:
//   text <words>      types the words into the chat and sends them; "typed"
//   picture <path>    sends the picture file from the chat; "picked" (or "error …")
//   count             "rows <chat rows> waiting <unsent own messages> mine <own> theirs <peer's>"
//   quit
#include <memory>
#include <sstream>
#include <string>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "testing/killclient/KillClient.h"

namespace parlix {
namespace chat_soak_client {

using kill_client::say;
using kill_client::whenDone;

struct Args {
  kill_client::Service service;
  std::string account, password, uid, peer;
};

class Client {
 public:
  explicit Client(Args args) : args_(std::move(args)) {}

  bool start() {
    engine_ = kill_client::makeEngine(args_.service);
    manager_ = KRMsgManager::shareInstancePtr();
    base::Error error;
    if (!engine_->loginYondaWithAccount(args_.account, args_.password, &error)) {
      say("error " + error.description);
      return false;
    }
    whenDone([this] { return engine_->isAuthed() && manager_->msgDataBase() != nullptr; }, 30, [this](bool ok) {
      if (!ok) {
        say("timeout sign-in");
        return;
      }
      openChat();
      say("ready");
    });
    return true;
  }

  void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (verb == "text") {
      chat_->growingTextView->setText(rest);
      chat_->doSendText();
      say("typed");
    } else if (verb == "picture") {
      auto image = ui::Image::fromFile(rest);
      if (!image || !image->hasPixels()) {
        say("error no picture at " + rest);
        return;
      }
      chat_->imagePickerControllerDidFinish(image);
      say("picked");
    } else if (verb == "count") {
      int mine = 0, theirs = 0;
      for (const auto& m : chat_->allMessages) (m->isSender ? mine : theirs) += 1;
      say("rows " + std::to_string(chat_->allMessages.size()) + " waiting " +
          std::to_string(manager_->sendingMsgs().size()) + " mine " + std::to_string(mine) + " theirs " +
          std::to_string(theirs));
    } else if (verb == "quit") {
      base::MainQueue::shared().stop();
    }
  }

 private:
  void openChat() {
    chat_ = ChatViewController::make(args_.peer, std::nullopt, std::nullopt);
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    nav_->pushViewController(chat_, false);
    // Drawn as the device view draws it for the person looking.
    frames_ = base::Timer::scheduled(1.0, true, [](base::Timer&) {
      for (const auto& w : ui::Application::shared().windows()) w->layoutIfNeeded();
      (void)ui::Renderer::renderApplication(1);
    });
  }

  Args args_;
  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<KRMsgManager> manager_;
  std::shared_ptr<ChatViewController> chat_;
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<base::Timer> frames_;
};

}  // namespace chat_soak_client
}  // namespace parlix

int main(int argc, char** argv) {
  using namespace parlix;
  const auto given = kill_client::parseArgs(argc, argv);
  auto value = [&](const char* key) { return kill_client::valueOf(given, key); };
  chat_soak_client::Args args;
  args.service = kill_client::serviceFrom(given);
  args.account = value("account");
  args.password = value("password");
  args.uid = value("uid");
  args.peer = value("peer");
  return kill_client::run(value("sandbox"), std::make_shared<chat_soak_client::Client>(args));
}
