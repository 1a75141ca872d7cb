// The chat screen's rows on arbitrary messages: any type, body and extension
// (and thumbnail file) go through the row heights and the cell dispatch of a
// one-to-one chat and of a group chat. The first byte picks the chat; the
// rest is read by chatMessagesFromBytes (chat/test/ChatCellsFuzzInput.h).
// Nothing may crash and no exception may leave a table callback.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Engine/KorvaleEngine.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatCellsFuzzInput.h"
#include "data/KRMsgManager.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using namespace parlix;

// The screens live until the process ends and are never destroyed: their
// tear-down at exit would post to queues the exit has already destroyed.
struct State {
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRMsgManager> manager;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<KRNavigationController> nav;
  std::shared_ptr<ChatViewController> screens[2];
};
base::test::TaskEnvironment* env = nullptr;
State* state = nullptr;
uint64_t nextId = 1;

}  // namespace

// The font library keeps its caches where the leak checker cannot follow
// them; a new font or fallback shows up as a leak that is none. So does the C
// library's resolver state of a loader thread that looked up a picture's host.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:__res_context_send\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/chat-cells-fuzz-XXXXXX";
  if (::mkdtemp(folder) != nullptr) base::Sandbox::setup(folder);
  base::Log::setMinLevel(base::LogLevel::error);
  env = new base::test::TaskEnvironment();
  state = new State();
  auto& st = *state;
  st.engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(st.engine);
  st.engine->setUid("10001");
  st.manager = KRMsgManager::shareInstancePtr();
  st.manager->login();
  st.nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
  st.window = ui::Window::make();
  st.window->setRootViewController(st.nav);
  st.window->makeKeyAndVisible();
  st.screens[0] = ChatViewController::make("20002", "Peer", std::nullopt, 0);
  st.screens[1] = ChatViewController::make("G300", "Team", std::nullopt, 0);
  for (auto& screen : st.screens) {
    st.nav->pushViewController(screen, false);
    env->runUntilIdle();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& screen = *state->screens[data[0] & 1];
  auto msgs = test::chatMessagesFromBytes(data + 1, size - 1, screen.peerId, nextId);
  nextId += msgs.size();
  if (!test::runChatRows(screen, std::move(msgs))) std::abort();
  env->runUntilIdle();
  return 0;
}
