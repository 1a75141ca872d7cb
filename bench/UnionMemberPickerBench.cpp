// The union member picker taking a large union a page at a time.
//
// BM_MemberPagesInTurn: the creators of the union's groups (200, every one
// also on the member pages) and then 100 pages of 20 members read by the
// picker, the creators left out of the members, its first screen laid out
// after each page; against reading the same creators and pages into records
// and leaving the creators out with a set. Both run in turn in every
// iteration, so a busy spell of the machine falls on both alike: the time is
// the picker's, the "raw_ms" counter the baseline's, "ratio" picker over
// baseline (aim: within 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "data/KRMsgManager.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Window.h"
#include "testing/LocalHosts.h"
#include "unions/UnionMemberSearchViewController.h"

namespace {

using namespace parlix;

const int kPages = bench::sized(100, 3);
constexpr int kPageSize = 20;
const int kCreators = bench::sized(200, 20);

nlohmann::json person(int i) {
  static const char* names[] = {"张伟", "王芳", "李娜", "Anna", "Bob", "刘洋", "陈静", "骑手"};
  return {{"id", std::to_string(300000 + i)},
          {"nickname", std::string(names[i % std::size(names)]) + std::to_string(i)},
          {"gender", i % 2 ? "m" : "f"},
          {"birthday", "1990-05-0" + std::to_string(1 + i % 9)},
          {"description", "周末一起骑车"},
          {"role", 1}};
}

// Every tenth member owns a group of the union.
nlohmann::json creatorsReply() {
  nlohmann::json roles = nlohmann::json::array();
  for (int i = 0; i < kCreators; ++i) roles.push_back(person(i * 10));
  return {{"apistatus", 1}, {"result", {{"roles", roles}}}};
}

std::vector<nlohmann::json> memberPages() {
  std::vector<nlohmann::json> pages;
  for (int p = 0; p < kPages; ++p) {
    nlohmann::json users = nlohmann::json::array();
    for (int i = 0; i < kPageSize; ++i) users.push_back(person(p * kPageSize + i));
    const int64_t next = p + 1 < kPages ? p + 2 : -1;
    pages.push_back({{"apistatus", 1}, {"result", {{"users", users}, {"next_cursor", next}}}});
  }
  return pages;
}

// Real time: the clock of the platform runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A fresh picker on screen for a union, as its opener pushes it.
struct ShownPicker {
  ShownPicker() {
    test::pointHostsAtAClosedPort();
    window = ui::Window::make();
  }
  ~ShownPicker() {
    window->setRootViewController(nullptr);
    KRMsgManager::purgeSharedInstance();
  }
  std::shared_ptr<UnionMemberSearchViewController> open(base::test::TaskEnvironment& env) {
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", "900001"}, {"role", 4}, {"cat1", 1}, {"cat2", 1}});
    auto picker = UnionMemberSearchViewController::make();
    picker->setGroupInfo(group);
    window->setRootViewController(KRNavigationController::make(picker));
    window->makeKeyAndVisible();
    env.runUntilIdle();
    picker->tableView->layoutIfNeeded();
    return picker;
  }
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<ui::Window> window;
};

void BM_MemberPagesInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  ShownPicker shown;
  const nlohmann::json creators = creatorsReply();
  const std::vector<nlohmann::json> pages = memberPages();
  double screenTotal = 0, rawTotal = 0;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    std::unordered_set<std::string> creatorIds;
    std::vector<std::shared_ptr<KRGroupMemberInfo>> owners, records;
    for (const auto& entry : creators["result"]["roles"]) {
      auto member = std::make_shared<KRGroupMemberInfo>();
      member->setMemberInfoByDic(entry);
      creatorIds.insert(member->uid.value_or(""));
      owners.push_back(std::move(member));
    }
    for (const auto& page : pages)
      for (const auto& entry : page["result"]["users"]) {
        auto member = std::make_shared<KRGroupMemberInfo>();
        member->setMemberInfoByDic(entry);
        if (!creatorIds.count(member->uid.value_or(""))) records.push_back(std::move(member));
      }
    benchmark::DoNotOptimize(records.data());
    const double raw = secondsNow() - rawStart;

    state.PauseTiming();
    auto picker = shown.open(env);
    state.ResumeTiming();
    const double start = secondsNow();
    picker->parseCreators(creators);
    bool first = true;
    for (const auto& page : pages) {
      picker->parseMemberPage(page, first);
      first = false;
      picker->tableView->layoutIfNeeded();
    }
    const double took = secondsNow() - start;
    if (picker->members.size() != records.size() || picker->childGroupCreators.size() != owners.size() ||
        picker->nextCursor != -1) {
      state.SkipWithError("the picker listed other members than the baseline");
      return;
    }
    state.SetIterationTime(took);
    screenTotal += took;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? screenTotal / rawTotal : 0;
}
BENCHMARK(BM_MemberPagesInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
