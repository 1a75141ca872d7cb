// The member list of a group of 2,000 members.
//
// BM_LoadNickSortAndReloadInTurn: a member-list reply read into records,
// filed under their letters with the index built, and the table reloaded and
// laid out, against reading the same reply into records and sorting them
// with the nickname comparator alone. Both run in turn in every iteration,
// so a busy spell of the machine falls on both alike: the time is the
// screen's, the "raw_ms" counter the baseline's, "ratio" screen over
// baseline (it should stay within 1.5). BM_SearchKeystrokeInTurn: the
// list's search on one keystroke (filter and result table) against a raw
// scan of the same members by the same rule, counted the same way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "data/KRMsgManager.h"
#include "Utils/KRSearchBar.h"
#include "groups/members/GroupMembersManViewController.h"
#include "platform/base/Text.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Window.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kMembers = bench::sized(2000, 100);

nlohmann::json makeReply() {
  static const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "Anna", "Bob", "9"};
  static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "ly", "x"};
  nlohmann::json roles = nlohmann::json::array();
  for (int i = 0; i < kMembers; ++i) {
    const std::string name = std::string(surnames[(i * 7) % std::size(surnames)]) + given[(i * 11) % std::size(given)] +
                             std::to_string(i % 97);
    roles.push_back({{"id", std::to_string(200000 + i)},
                     {"nickname", name},
                     {"role", i == 0 ? 4 : (i < 6 ? 3 : 1)},
                     {"jointime", "Mon Dec 14 10:00:00 +0800 2026"}});
  }
  return {{"result", {{"roles", roles}}}};
}

// Real time: the clock of the platform runs mock time under the task environment.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Without the spelling table every pinyin is the name itself: the sort and a
// search by pinyin would be measured on other work than a person's.
bool pinyinTableLoaded(benchmark::State& state) {
  if (PinyinUtils::loadedEntryCount() == PinyinUtils::kTableEntries) return true;
  state.SkipWithError("the pinyin table is missing");
  return false;
}

// The member list of a group the user owns, on screen in a window.
struct ShownList {
  ShownList() {
    test::pointHostsAtAClosedPort();
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic({{"gid", "900001"}, {"role", 4}});
    screen = GroupMembersManViewController::make();
    screen->setGroupInfo(group);
    window = ui::Window::make();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
  }
  ~ShownList() {
    window->setRootViewController(nullptr);
    KRMsgManager::purgeSharedInstance();
  }
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<GroupMembersManViewController> screen;
  std::shared_ptr<ui::Window> window;
};

// The screen's and the baseline's times of the iterations, reported as the
// iteration time, "raw_ms" and "ratio".
struct InTurn {
  void add(benchmark::State& state, double screenSeconds, double rawSeconds) {
    state.SetIterationTime(screenSeconds);
    screenTotal += screenSeconds;
    rawTotal += rawSeconds;
  }
  void report(benchmark::State& state) const {
    state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
    state.counters["ratio"] = rawTotal > 0 ? screenTotal / rawTotal : 0;
  }
  double screenTotal = 0;
  double rawTotal = 0;
};

void BM_LoadNickSortAndReloadInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  ShownList shown;
  auto& screen = shown.screen;
  const nlohmann::json reply = makeReply();
  env.runUntilIdle();
  if (!pinyinTableLoaded(state)) return;
  InTurn times;
  for (auto _ : state) {
    const double rawStart = secondsNow();
    std::vector<std::shared_ptr<KRGroupMemberInfo>> records;
    for (const auto& entry : reply["result"]["roles"]) {
      auto member = std::make_shared<KRGroupMemberInfo>();
      member->setMemberInfoByDic(entry);
      records.push_back(member);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->compareByPinyinOfNcikName(*b) < 0; });
    benchmark::DoNotOptimize(records.data());
    const double raw = secondsNow() - rawStart;

    const double start = secondsNow();
    screen->parseMemberList(reply, true);
    env.runUntilIdle();
    screen->tableView->layoutIfNeeded();
    const double took = secondsNow() - start;
    if (screen->indexGroupMembers.empty() || screen->members.size() < 2) {
      state.SkipWithError("the list was not filed under letters");
      return;
    }
    times.add(state, took, raw);
  }
  times.report(state);
}
BENCHMARK(BM_LoadNickSortAndReloadInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SearchKeystrokeInTurn(benchmark::State& state) {
  base::test::TaskEnvironment env;
  ShownList shown;
  auto& screen = shown.screen;
  env.runUntilIdle();
  screen->parseMemberList(makeReply(), true);
  env.runUntilIdle();
  if (!pinyinTableLoaded(state)) return;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> everyone;
  for (const auto& section : screen->members) everyone.insert(everyone.end(), section.begin(), section.end());
  // As a person searches: the header's bar opens the overlay, whose own bar
  // takes the typing.
  if (screen->searchBar->becomeFirstResponder() || !screen->searchBar2->isFirstResponder()) {
    state.SkipWithError("the search overlay did not open");
    return;
  }
  env.runUntilIdle();
  const char* keys[] = {"z", "zh", "zw", "an", "b"};
  InTurn times;
  size_t round = 0;
  for (auto _ : state) {
    const std::string typed = keys[round++ % std::size(keys)];
    const double rawStart = secondsNow();
    size_t found = 0;
    for (const auto& m : everyone) {
      const std::string name = m->nickName().value_or("");
      if (base::text::containsCaseInsensitive(name, typed) ||
          KRCommonUtils::searchPinYin(m->pinyinOfNickName().value_or(""), typed))
        ++found;
    }
    benchmark::DoNotOptimize(found);
    const double raw = secondsNow() - rawStart;

    const double start = secondsNow();
    screen->searchBar2->setText(typed);
    screen->searchTableView->layoutIfNeeded();
    const double took = secondsNow() - start;
    if (screen->searchGroups.size() != found) {
      state.SkipWithError("the search found other members than the scan");
      return;
    }
    times.add(state, took, raw);
  }
  times.report(state);
}
BENCHMARK(BM_SearchKeystrokeInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
