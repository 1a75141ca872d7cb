// The contacts tab and the contact picker over 5,000 followings.
//
// BM_SortAndTabResetInTurn: a reset of the tab (the copy sorted off the main
// thread, the A–Z index built, the table reloaded) against a plain sort of
// the same records with the same comparator. BM_ScanAndPickerSearchInTurn:
// the picker's search on one keystroke against a raw scan of the same
// candidates by the same rule. Both run in turn in every iteration, so a busy
// spell of the machine falls on both alike: the time is the screen's, the
// "raw_ms" counter the baseline's, "ratio" screen over baseline (it should
// stay within 1.5).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Services/EngineServices.h"
#include "Utils/KRSearchBar.h"
#include "contacts/ContactMainViewController.h"
#include "contacts/KRContactSelectVc.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Text.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kContacts = bench::sized(5000, 200);

std::vector<std::shared_ptr<KRUserInfo>> makeContacts() {
  static const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "Anna", "Bob", "9"};
  static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "ly", "x"};
  std::vector<std::shared_ptr<KRUserInfo>> out;
  for (int i = 0; i < kContacts; ++i) {
    auto u = std::make_shared<KRUserInfo>();
    const std::string name = std::string(surnames[(i * 7) % std::size(surnames)]) + given[(i * 11) % std::size(given)] +
                             std::to_string(i % 97);
    u->setUserInfoByJsonDic({{"id", std::to_string(100000 + i)}, {"name", name}, {"follow_me", i % 3 == 0}});
    out.push_back(u);
  }
  return out;
}

struct World {
  World() {
    EngineServices::resetForTesting();
    test::pointHostsAtAClosedPort();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid("10001");
    manager = KRMsgManager::shareInstancePtr();
    manager->login();
    contacts = makeContacts();
  }
  ~World() {
    manager->logout();
    manager.reset();
    KRMsgManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRMsgManager> manager;
  std::vector<std::shared_ptr<KRUserInfo>> contacts;
};

// Real time: the clock of the platform runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_SortAndTabResetInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  auto screen = std::make_shared<ContactMainViewController>();
  auto window = ui::Window::make();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  env.runUntilIdle();
  double screenTotal = 0, rawTotal = 0;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    auto copy = world.contacts;
    std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) {
      return a->compareByPinyinOfNcikName(*b) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
    const double raw = secondsNow() - rawStart;
    const double start = secondsNow();
    screen->contactsManagerReset(world.contacts);
    env.runUntilIdle();
    screen->contactsTableView->layoutIfNeeded();
    const double took = secondsNow() - start;
    if (screen->allContacts.size() != size_t(kContacts)) {
      state.SkipWithError("the reset did not list everyone");
      return;
    }
    state.SetIterationTime(took);
    screenTotal += took;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? screenTotal / rawTotal : 0;
}
BENCHMARK(BM_SortAndTabResetInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ScanAndPickerSearchInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  for (const auto& u : world.contacts) KRContactsManager::shareInstance().addFollowingContact(u);
  auto picker = std::make_shared<KRContactSelectVc>();
  auto window = ui::Window::make();
  window->setRootViewController(picker);
  window->makeKeyAndVisible();
  env.runUntilIdle();
  const std::vector<std::string> keystrokes = {"z", "zh", "zha", "w", "wa", "an", "l", "ly", "9", "x"};
  double screenTotal = 0, rawTotal = 0;
  size_t k = 0;
  for (auto _ : state) {
    const std::string& text = keystrokes[k++ % keystrokes.size()];
    const double rawStart = secondsNow();
    size_t found = 0;
    for (const auto& u : picker->candidates) {
      found += base::text::containsCaseInsensitive(u->nickName().value_or(""), text) ||
               KRCommonUtils::searchPinYin(u->pinyinOfNickName().value_or(""), text);
    }
    benchmark::DoNotOptimize(found);
    const double raw = secondsNow() - rawStart;
    const double start = secondsNow();
    picker->textDidChange(*picker->searchBar, text);
    picker->searchTable->layoutIfNeeded();
    const double took = secondsNow() - start;
    if (picker->filterContacts.size() != found) {
      state.SkipWithError("the picker's search and the scan disagree");
      return;
    }
    state.SetIterationTime(took);
    screenTotal += took;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? screenTotal / rawTotal : 0;
}
BENCHMARK(BM_ScanAndPickerSearchInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
