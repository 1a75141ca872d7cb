// The messages tab with 1,000 conversations of every summary kind, 50 of
// them chat rooms and 50 shielded groups: one rebuild of the list, then the
// table scrolled from the first row to the last (cells configured, heights
// asked). The baseline does the least the list must do for the same rows:
// copy and sort the 1,000 records and measure each row's name, summary and
// time with the text layout.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "chat/ConversationCell.h"
#include "chat/MsgMainViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kConversations = bench::sized(1000, 100);
const int kChatRooms = bench::sized(50, 5);
const int kShielded = bench::sized(50, 5);

// A latest message of each summary kind in turn.
std::shared_ptr<KRMsgItemInfo> message(int i, const std::string& peer, bool group) {
  static const struct {
    int32_t type;
    const char* body;
  } kinds[] = {
      {KRMsgType::kText, R"({"id":1,"text":"晚上一起吃饭吗？顺便把上次说的那本书带来"})"},
      {KRMsgType::kVoice, R"({"id":2})"},
      {KRMsgType::kPicture, R"({"id":3})"},
      {KRMsgType::kPersonCard, R"({"id":10003,"body":{"uid":"40001","nickname":"Card"}})"},
      {KRMsgType::kPlace, R"({"id":10004,"body":{"lat":31.2,"lng":121.5,"address":"Somewhere 1"}})"},
      {KRMsgType::kGroupCard, R"({"id":10005,"body":{"gid":"9","name":"Hikers"}})"},
      {KRMsgType::kCustomBody, R"({"id":50003,"body":{"type":"share_link","data":{"desc":"a link"}}})"},
      {KRMsgType::kEventBody, R"({"id":50001,"body":{"type":"gift_send_single","data":{"desc":"a gift"}}})"},
  };
  const auto& kind = kinds[size_t(i) % std::size(kinds)];
  auto m = std::make_shared<KRMsgItemInfo>();
  m->msgId = uint64_t(i + 1);
  m->createTime = 1700000000 + uint64_t((i * 7919) % 100000);
  m->peerUserId = peer;
  m->msgType = kind.type;
  m->isGroupMsg = group;
  m->isSender = i % 3 == 0;
  m->senderUserId = group ? std::optional<std::string>("2" + std::to_string(i % 97 + 10000)) : std::nullopt;
  m->setMsgBody(std::string(kind.body));
  return m;
}

struct World {
  World() {
    EngineServices::resetForTesting();
    // Statistics the list sends go to a closed local port, not to a name
    // server that may never answer.
    test::pointHostsAtAClosedPort();
    engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
    KorvaleEngine::setSharedInstanceForTesting(engine);
    engine->setUid("10001");
    engine->setConnectState(2);
    manager = KRMsgManager::shareInstancePtr();
    manager->login();
    for (int i = 0; i < kConversations; ++i) {
      const bool group = i % 4 == 0 || i < kChatRooms + kShielded;
      const std::string peer = group ? "G" + std::to_string(5000 + i) : std::to_string(20000 + i);
      auto c = KRConversationInfo::initWithUser(peer, "会话名称 " + std::to_string(i));
      c->setGroupChat(group);
      c->setLatestMsg(message(i, peer, group));
      c->unreadedNum = i % 5;
      if (i < kChatRooms) c->setConversationType(KRConversationInfo::kTypeChatRoom, false);
      if (i >= kChatRooms && i < kChatRooms + kShielded) c->setMsgNotifyType(KRConversationInfo::kNotifyShielded);
      manager->insertConversation(c);
    }
  }
  ~World() {
    manager->logout();
    manager.reset();
    KRMsgManager::purgeSharedInstance();
    KorvaleEngine::purgeSharedInstance();
    EngineServices::resetForTesting();
    DeploymentSettings::reset();
  }

  base::test::ScopedSandbox sandbox;
  std::shared_ptr<KorvaleEngine> engine;
  std::shared_ptr<KRMsgManager> manager;
};

void BM_ListRebuildAndScroll(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  auto screen = std::make_shared<MsgMainViewController>();
  auto window = ui::Window::make();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  env.runUntilIdle();
  auto table = screen->tableView();
  size_t rows = 0;
  for (auto _ : state) {
    screen->handleMsgsChange();
    rows = screen->conversations().size();
    const double bottom = table->contentSize().height - table->bounds().height();
    for (double y = 0; y <= bottom; y += ConversationCell::kRowHeight) {
      table->setContentOffset(ui::Point{0, y});
      table->layoutIfNeeded();
    }
    benchmark::DoNotOptimize(table->visibleCells().size());
  }
  state.counters["rows"] = double(rows);
}

void BM_BaselineSortAndMeasure(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  const ui::Font name = ui::Font::systemFont(16);
  const ui::Font small = ui::Font::systemFont(13);
  for (auto _ : state) {
    std::vector<std::shared_ptr<KRConversationInfo>> copy = world.manager->conversations();
    std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a->compareByTime(*b) < 0; });
    double total = 0;
    for (const auto& c : copy) {
      auto latest = c->latestMsg();
      total += ui::TextLayout::sizeWithFont(c->peerName().value_or(""), name, ui::Size{200, 20}).width;
      total += ui::TextLayout::sizeWithFont(latest ? latest->msgBody().value_or("") : "", small, ui::Size{230, 18})
                   .width;
      total += ui::TextLayout::sizeWithFont(std::to_string(c->latestMsgTime()), small).width;
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_ListRebuildAndScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSortAndMeasure)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
