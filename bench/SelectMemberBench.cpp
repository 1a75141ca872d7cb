// The reply-member picker of a group of 2,000 cached members.
//
// BM_OpenPickerInTurn: the picker opened over the group's member cache (the
// entries read into records, sorted by the pinyin of their names, the A–Z
// index built and the first screen of rows laid out), against reading the
// same cached entries into records and sorting them by the same keys. Both
// run in turn in every iteration, so a busy spell of the machine falls on
// both alike: the time is the picker's, the "raw_ms" counter the baseline's,
// "ratio" picker over baseline (it should stay within 2).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Contacts/ContactIndex.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "groups/replypick/KRSelectMemberVc.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Window.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kMembers = bench::sized(2000, 100);
constexpr const char* kGroup = "900002";

std::vector<std::shared_ptr<KRUserInfo>> makeMembers() {
  static const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "Anna", "Bob", "9"};
  static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "ly", "x"};
  std::vector<std::shared_ptr<KRUserInfo>> members;
  for (int i = 0; i < kMembers; ++i) {
    const std::string name = std::string(surnames[(i * 7) % std::size(surnames)]) + given[(i * 11) % std::size(given)] +
                             std::to_string(i % 97);
    auto m = std::make_shared<KRGroupMemberInfo>();
    m->setMemberInfoByDic({{"id", std::to_string(200000 + i)}, {"nickname", name}, {"role", i < 6 ? 3 : 1}});
    members.push_back(m);
  }
  return members;
}

// Real time: the clock of the platform runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_OpenPickerInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  test::pointHostsAtAClosedPort();
  auto engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid("10001");
  {
    auto manager = KRMsgManager::shareInstancePtr();
    manager->login();
    manager->setLocalGcvsByGid(kGroup, makeMembers());
    env.runUntilIdle();
    // Opened before: the cache answers and nothing is asked.
    manager->chatFiles().setGRelpyEnterCountBy(kGroup, 1);
    auto window = ui::Window::make();
    window->makeKeyAndVisible();
    double pickerTotal = 0;
    double rawTotal = 0;
    for (auto _ : state) {
      const double rawStart = secondsNow();
      std::vector<std::pair<std::string, std::shared_ptr<KRGroupMemberInfo>>> records;
      const auto ids = manager->getLocalGcvsKeysByGid(kGroup);
      (void)manager->readLocalGcvs(kGroup, [&](const KRMsgManager::Dictionary& table) {
        for (const auto& uid : ids) {
          auto it = table.find(uid);
          if (it == table.end()) continue;
          auto m = std::make_shared<KRGroupMemberInfo>();
          m->setBriefUinfoDic(it->second.toJson());
          records.emplace_back(m->pinyinOfNickName().value_or(""), m);
        }
      });
      std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return ContactIndex::compareLettersFirst(a.first, b.first) < 0;
      });
      benchmark::DoNotOptimize(records.data());
      const double raw = secondsNow() - rawStart;

      const double start = secondsNow();
      auto picker = KRSelectMemberVc::make();
      picker->groupId = kGroup;
      window->setRootViewController(picker);
      picker->memberTable->layoutIfNeeded();
      const double took = secondsNow() - start;
      if (picker->gmembers.size() != records.size() || picker->indexGroupMembers.empty()) {
        state.SkipWithError("the picker did not list the cached members");
        return;
      }
      window->setRootViewController(nullptr);
      env.runUntilIdle();
      state.SetIterationTime(took);
      pickerTotal += took;
      rawTotal += raw;
    }
    state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
    state.counters["ratio"] = rawTotal > 0 ? pickerTotal / rawTotal : 0;
  }
  KRMsgManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
}
BENCHMARK(BM_OpenPickerInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
