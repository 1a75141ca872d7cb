// The messages tab with 1,000 conversations of every summary kind, 50 of
// them chat rooms and 50 shielded groups: one rebuild of the list, then the
// table scrolled from the first row to the last (cells configured, heights
// asked). The baseline does the least the list must do for the same rows:
// copy and sort the records, leave out the folded ones, and give one row
// view what a person reads in each listed row: the name (a group's from the
// groups it knows), the summary taken from the stored body by its kind with
// "我" or the group sender's name before it, the time, the unread count, the
// draft, muted and send-state marks and the avatar picture; then lay it out.
// Neither lays text out: the scroll draws nothing.
//
// BM_BaselineThenListInTurn runs both in every iteration: the time is the
// list's, "baseline_ms" the floor's, "ratio" list over floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "chat/ConversationCell.h"
#include "chat/MsgMainViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "Utils/Common/KRUIUtils.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "testing/LocalHosts.h"

namespace {

using namespace parlix;

const int kConversations = bench::sized(1000, 100);
const int kChatRooms = bench::sized(50, 5);
const int kShielded = bench::sized(50, 5);

// A text a person might have sent: every row's differs.
std::string textBody(int i) {
  static const char* const openings[] = {"晚上一起吃饭吗？", "明天的会改到十点了，", "照片收到了，", "好的，",
                                         "刚到家，", "周末去爬山吗？", "那本书我看完了，"};
  static const char* const endings[] = {"顺便把上次说的那本书带来", "你看看行不行", "拍得真好", "回头再说",
                                        "路上有点堵", "天气预报说会下雨", "下次借你", "记得带伞", "我先睡了",
                                        "等你消息", "别忘了"};
  return std::string(openings[size_t(i) % std::size(openings)]) + endings[size_t(i) % std::size(endings)] + " (" +
         std::to_string(i) + ")";
}

// A latest message of each summary kind in turn, with bodies shaped as they
// arrive: a text is the text itself, the other kinds a typed record.
std::shared_ptr<KRMsgItemInfo> message(int i, const std::string& peer, bool group) {
  static const struct {
    int32_t type;
    const char* body;
  } kinds[] = {
      {KRMsgType::kText, nullptr},
      {KRMsgType::kVoice, R"({"id":2,"read":false})"},
      {KRMsgType::kPicture, R"({"id":3})"},
      {KRMsgType::kPersonCard, R"({"id":10003,"body":{"card":{"uid":"40001","name":"林小雨"}}})"},
      {KRMsgType::kPlace, R"({"id":10004,"body":{"lat":31.2,"lng":121.5,"address":"Somewhere 1"}})"},
      {KRMsgType::kGroupCard, R"({"id":10005,"body":{"card":{"gid":"9","gname":"Hikers"}}})"},
      {KRMsgType::kCustomBody, R"({"id":50003,"body":{"type":"share_link","data":{"desc":"a link"}}})"},
      {KRMsgType::kEventBody,
       R"({"id":50001,"body":{"type":"gift_send_group","ext":{"to_uid":10086532,"to_name":"林小雨","count":2,"gift_name":"蛋糕"}}})"},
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
  m->setMsgBody(kind.body ? std::string(kind.body) : textBody(i));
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

struct Screen {
  explicit Screen(base::test::TaskEnvironment& env) {
    window->setRootViewController(list);
    window->makeKeyAndVisible();
    env.runUntilIdle();
  }
  // One rebuild and the scroll from top to bottom; the rows listed.
  size_t rebuildAndScroll() {
    list->handleMsgsChange();
    auto table = list->tableView();
    const double bottom = table->contentSize().height - table->bounds().height();
    for (double y = 0; y <= bottom; y += ConversationCell::kRowHeight) {
      table->setContentOffset(ui::Point{0, y});
      table->layoutIfNeeded();
    }
    benchmark::DoNotOptimize(table->visibleCells().size());
    return list->conversations().size();
  }
  std::shared_ptr<MsgMainViewController> list = std::make_shared<MsgMainViewController>();
  std::shared_ptr<ui::Window> window = ui::Window::make();
};

// The floor's row: what a person reads and sees in one, nothing else.
struct Row {
  Row() {
    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{
             name, summary, time, unread, avatar, draft, muted, sendState})
      view->addSubview(v);
  }
  std::shared_ptr<ui::View> view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, ConversationCell::kRowHeight));
  std::shared_ptr<ui::Label> name = std::make_shared<ui::Label>(ui::Rect(70, 14, 165, 20));
  std::shared_ptr<ui::Label> summary = std::make_shared<ui::Label>(ui::Rect(70, 40, 205, 22));
  std::shared_ptr<ui::Label> time = std::make_shared<ui::Label>(ui::Rect(235, 14, 75, 16));
  std::shared_ptr<ui::Label> unread = std::make_shared<ui::Label>(ui::Rect(42, 4, 20, 20));
  std::shared_ptr<ui::ImageView> avatar = std::make_shared<ui::ImageView>(ui::Rect(10, 7, 50, 50));
  std::shared_ptr<ui::ImageView> draft = std::make_shared<ui::ImageView>(ui::Rect(286, 41, 16, 16));
  std::shared_ptr<ui::ImageView> muted = std::make_shared<ui::ImageView>(ui::Rect(294, 43, 14, 14));
  std::shared_ptr<ui::ImageView> sendState = std::make_shared<ui::ImageView>(ui::Rect(70, 41, 16, 16));
  ui::ImagePtr picture = ui::Image::named("defaultavatar_110x110");
  ui::ImagePtr failed = ui::Image::named("conversation_state_send_fail");
  ui::ImagePtr sending = ui::Image::named("conversation_state_sending");
};

const std::string* textAt(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The summary read from the stored body: a text's text, a card's name, a
// gift's sentence, a word for the other kinds.
std::string summaryOf(const KRMsgItemInfo& m) {
  if (m.msgType == KRMsgType::kText) return m.msgBody().value_or("");
  const auto& dic = m.msgDic();
  static const nlohmann::json kNone;
  auto at = [](const nlohmann::json& object, const char* key) -> const nlohmann::json& {
    if (!object.is_object()) return kNone;
    auto it = object.find(key);
    return it != object.end() ? *it : kNone;
  };
  const nlohmann::json& body = at(dic, "body");
  switch (m.msgType) {
    case KRMsgType::kVoice:
      return "语音";
    case KRMsgType::kPicture:
      return "图片";
    case KRMsgType::kPlace:
      return "位置信息";
    case KRMsgType::kPersonCard:
    case KRMsgType::kGroupCard: {
      const std::string* name = textAt(at(body, "card"), m.msgType == KRMsgType::kPersonCard ? "name" : "gname");
      return (name ? *name : std::string()) + "的名片";
    }
    default:
      break;
  }
  const std::string* type = textAt(body, "type");
  if (!type) return std::string();
  if (*type == "share_link") return "网页链接分享";
  if (*type == "gift_send_group") {
    const nlohmann::json& ext = at(body, "ext");
    const std::string* to = textAt(ext, "to_name");
    const std::string* gift = textAt(ext, "gift_name");
    const nlohmann::json& count = at(ext, "count");
    return "送给@" + (to ? *to : std::string()) + " " + (gift ? *gift : std::string()) + " x" +
           std::to_string(count.is_number() ? count.get<int>() : 0);
  }
  const std::string* desc = textAt(at(body, "data"), "desc");
  return desc ? *desc : std::string();
}

size_t sortAndLabel(KRMsgManager& manager, Row& row) {
  std::vector<std::shared_ptr<KRConversationInfo>> copy = manager.conversations();
  std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a->compareByTime(*b) < 0; });
  size_t listed = 0;
  for (const auto& c : copy) {
    if (c->msgNotifyType() == KRConversationInfo::kNotifyShielded ||
        c->conversationType() == KRConversationInfo::kTypeChatRoom)
      continue;
    auto latest = c->latestMsg();
    std::string name = c->peerName().value_or("");
    if (c->groupChat()) {
      if (auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(c->groupId())) name = group->name().value_or(name);
    }
    row.name->setText(name);
    std::string summary = latest ? summaryOf(*latest) : std::string();
    if (latest && latest->isSender) {
      summary = "我: " + summary;
    } else if (latest && c->groupChat() && latest->senderUserId) {
      auto sender = KRMsgManager::getSenderUserNameBy(*latest->senderUserId, std::string(KRMsgManager::kAllMembersGroupId));
      summary = (sender && !sender->empty() ? *sender : *latest->senderUserId) + ": " + summary;
    }
    row.summary->setText(summary);
    row.draft->setHidden(manager.chatFiles().getDraftMsgFrom(c->peerId).value_or("").empty());
    row.muted->setHidden(c->groupChat() ? c->msgNotifyType() != KRConversationInfo::kNotifyUndisturb
                                        : !KRSettingConfig::staticInstance().isPeerInBlackMember(c->peerId));
    const bool failed = latest && latest->isSender && (latest->msgStatus & KRMsgManager::kStatusFailed);
    const bool sending = latest && latest->isSender && !failed &&
                         !(latest->msgStatus & (KRMsgManager::kStatusSent | KRMsgManager::kStatusPreSent));
    row.sendState->setImage(failed ? row.failed : sending ? row.sending : nullptr);
    row.sendState->setHidden(!failed && !sending);
    row.time->setText(utils::KRUIUtils::dateDiscriptionFromNowShowDetailDay(base::Date(double(c->latestMsgTime()))));
    row.unread->setText(c->unreadedNum > 0 ? std::to_string(c->unreadedNum) : std::string());
    row.unread->setHidden(c->unreadedNum <= 0);
    row.avatar->setImage(row.picture);
    row.view->setNeedsLayout();
    row.view->layoutIfNeeded();
    ++listed;
  }
  return listed;
}

void BM_ListRebuildAndScroll(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  Screen screen(env);
  size_t rows = 0;
  for (auto _ : state) rows = screen.rebuildAndScroll();
  state.counters["rows"] = double(rows);
}

void BM_BaselineSortAndLabel(benchmark::State& state) {
  base::test::TaskEnvironment env;
  World world;
  Row row;
  for (auto _ : state) benchmark::DoNotOptimize(sortAndLabel(*world.manager, row));
}

void BM_BaselineThenListInTurn(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  base::test::TaskEnvironment env;
  World world;
  Screen screen(env);
  Row row;
  double listTotal = 0, baselineTotal = 0;
  size_t rows = 0, floorRows = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    floorRows = sortAndLabel(*world.manager, row);
    const auto t1 = Clock::now();
    rows = screen.rebuildAndScroll();
    const auto t2 = Clock::now();
    const double baseline = std::chrono::duration<double>(t1 - t0).count();
    const double list = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(list);
    listTotal += list;
    baselineTotal += baseline;
  }
  state.counters["rows"] = double(rows);
  state.counters["floor_rows"] = double(floorRows);
  state.counters["baseline_ms"] = 1000 * baselineTotal / double(state.iterations());
  state.counters["ratio"] = baselineTotal > 0 ? listTotal / baselineTotal : 0;
}

BENCHMARK(BM_ListRebuildAndScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSortAndLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineThenListInTurn)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
