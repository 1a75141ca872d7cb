// The whole receive path against plain SQLite doing the store's part alone.
//
// Pipeline: 10,000 chat items (texts of every length, cards, places and custom
// bodies, no two alike, from 100 peers, 20 of them groups) arrive as 200
// encoded sync replies of 50 items of one folder each. Each reply is cut into
// segment-sized reads through the frame reader, parsed, run through the SDK's
// receive dispatch into the engine's delegate, forwarded to the message
// manager, parsed and pooled; a quiet spell of mock time then hands the pool
// on: one batch save, the conversation row and the listeners.
//
// Raw, the floor of the store's part: the rows that very run stored, inserted
// with plain SQLite in the same batches, each batch with its conversation's
// row, one transaction each, into a fresh file of the same schema; in turn
// with the pipeline in every iteration.
//
// The product logs at its usual level, to no sink but a counting one: a line
// logged while timing, other than each received item's info line, fails the
// run. Every file lies under one temporary folder; each account's
// files go once it is done with, the folder at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMessageListener.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "sdk/Core/Manager/SessionReceive.h"
#include "sdk/Core/YondaSDKDelegate.h"
#include "sdk/Network/FrameCodec.h"
#include "sdk/proto/Fenro.pb.h"

namespace {

using namespace parlix;
using Json = nlohmann::json;
using MsgPtr = std::shared_ptr<KRMsgItemInfo>;

const int kItems = bench::sized(10000, 1000);
constexpr int kPerReply = 50;
const int kPeers = bench::sized(100, 10);
const int kGroups = bench::sized(20, 2);
constexpr int kMembersPerGroup = 5;
constexpr size_t kReadSize = 1448;
constexpr int32_t kStartTime = 1796083200;

std::string g_folder;
base::test::TaskEnvironment* g_env = nullptr;
std::shared_ptr<KorvaleEngine> g_engine;
std::shared_ptr<KRMsgManager> g_manager;
int g_account = 0;

// Counts what the manager announced and keeps each announcement's messages.
class Listener : public KRMessageListener {
 public:
  void msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr&) override {
    added += msgs.size();
    if (keep) batches.push_back(msgs);
  }
  void conversationUnreadedNumChange(const ConversationPtr&) override { ++unreadChanges; }
  size_t added = 0;
  size_t unreadChanges = 0;
  bool keep = false;
  std::vector<std::vector<MsgPtr>> batches;
};

bool isGroup(int peer) { return peer < kGroups; }
std::string groupId(int peer) { return std::to_string(5000 + peer); }
std::string userPeer(int peer) { return std::to_string(20000 + peer); }

// Texts as people write them: a word, a line, a paragraph; Chinese with
// Latin, digits, emoji and now and then a link. Built from fragments by a
// fixed sequence, so every run gets the same ones.
constexpr const char* kFragments[] = {
    "好的", "收到", "哈哈哈", "晚上七点在老地方见", "记得带上那本书", "我刚到公司", "今天加班，晚点回你",
    "周末一起去爬山吗？", "这家店的牛肉面真的很好吃", "图片我发到群里了", "明天的会议改到下午三点",
    "OK", "thanks!", "👍", "😂😂", "🎉 生日快乐！", "路上堵车了，大概还要二十分钟", "你看新闻了吗",
    "别忘了交房租", "妈妈说周日回家吃饭", "这个方案我觉得还可以再改改", "发票已经寄出，单号稍后发你",
    "see you at 8", "麻烦帮我带一杯咖啡，少糖", "链接在这里 https://example.com/s/", "刚才信号不好",
    "下雨了，出门带伞", "孩子今天第一次自己骑车", "我们下个月去杭州玩几天", "你那边几点了？",
    "PPT 第 12 页的数字不对", "晚安"};
constexpr size_t kFragmentCount = sizeof(kFragments) / sizeof(kFragments[0]);

struct Sequence {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
};

// One to eight fragments (mostly short), sometimes with a number in them.
std::string textOf(int i) {
  Sequence seq{static_cast<uint64_t>(i) * 2654435761ULL + 17};
  const uint32_t roll = seq.next() % 100;
  const int parts = roll < 45 ? 1 : roll < 75 ? 2 : roll < 90 ? 3 + seq.next() % 2 : 5 + seq.next() % 4;
  std::string text;
  for (int k = 0; k < parts; ++k) {
    if (k > 0) text += seq.next() % 3 == 0 ? " " : "，";
    text += kFragments[seq.next() % kFragmentCount];
    if (seq.next() % 4 == 0) text += std::to_string(seq.next() % 1000);
  }
  return text;
}

const char* const kPlaces[] = {"人民广场", "静安寺", "西湖断桥", "国贸三期", "天河城", "春熙路", "解放碑"};
const char* const kNames[] = {"小明", "阿杰", "Lily", "王老师", "陈晓", "大熊", "🌸 Mia", "张总"};

std::string bodyOf(int i) {
  Sequence seq{static_cast<uint64_t>(i) * 40503ULL + 5};
  switch (i % 8) {
    case 2:
      return Json({{"id", KRMsgType::kPersonCard},
                   {"body",
                    {{"uid", std::to_string(30000 + i)},
                     {"nickname", std::string(kNames[seq.next() % 8]) + std::to_string(i % 1000)},
                     {"avatar", "avatar/" + std::to_string(seq.next())}}}})
          .dump();
    case 3:
      return Json({{"id", KRMsgType::kPlace},
                   {"body",
                    {{"lat", 22 + (seq.next() % 1000000) / 100000.0},
                     {"lng", 104 + (seq.next() % 1000000) / 100000.0},
                     {"address", std::string(kPlaces[seq.next() % 7]) + " " + std::to_string(i) + " 号"}}}})
          .dump();
    case 7:
      return Json({{"id", KRMsgType::kCustomBody},
                   {"body", {{"type", "rich_content"}, {"data", {{"desc", textOf(i + 1000003)}}}}}})
          .dump();
    default:
      return Json({{"id", 1}, {"body", {{"text", textOf(i)}}}}).dump();
  }
}

// The bodies of the run, each of them distinct: a text that came out like an
// earlier one grows by a fragment until it is new (after a few, by a number
// of its own too).
const std::vector<std::string>& bodies() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (int i = 0; i < kItems; ++i) {
      std::string body = bodyOf(i);
      std::string text = textOf(i);
      for (int extra = 1; !seen.insert(body).second; ++extra) {
        text += "，" + std::string(kFragments[static_cast<size_t>(i + extra) % kFragmentCount]);
        if (extra == 3) text += " " + std::to_string(i);
        body = Json({{"id", 1}, {"body", {{"text", text}}}}).dump();
      }
      out.push_back(std::move(body));
    }
    return out;
  }();
  return all;
}

// Reply `r` of account `uid`: 50 items of peer r % 100, each with the
// sender's brief record and message identity.
base::Data replyFrame(const std::string& uid, int r) {
  const int peer = r % kPeers;
  wire::SyncResp resp;
  resp.set_folderid(isGroup(peer) ? uid + "-grou-G$" + groupId(peer) + "$1" : uid + "-conv-" + userPeer(peer));
  resp.set_nextkey(std::to_string((r / kPeers + 1) * kPerReply));
  for (int k = 0; k < kPerReply; ++k) {
    const int i = r * kPerReply + k;
    const std::string from = isGroup(peer) ? std::to_string(30000 + peer * 10 + i % kMembersPerGroup) : userPeer(peer);
    wire::Meta* m = resp.add_serverchanges();
    m->set_index(uid + "-" + std::to_string(i));
    m->set_from(from);
    m->set_to(isGroup(peer) ? groupId(peer) : uid);
    m->set_time(kStartTime + i);
    m->set_type(std::string(1, i % 8 == 2 || i % 8 == 3 || i % 8 == 7 ? '\x11' : '\x01'));
    m->set_content(bodies()[static_cast<size_t>(i)]);
    wire::ExtContent ext;
    Json uinfo = {{"id", from}, {"nickname", "用户" + from}, {"avatar", "av" + from}};
    if (isGroup(peer)) uinfo["group_mark"] = "群名片" + from;
    ext.set_content(Json({{"uinfo", uinfo}, {"message_iden", from + "_" + (isGroup(peer) ? groupId(peer) : uid) + "_" +
                                                    std::to_string(1796083200000ULL + 7919ULL * static_cast<uint64_t>(i))}}).dump());
    m->set_contentext(ext.SerializeAsString());
  }
  wire::FenroPacket packet;
  packet.set_sort(2);
  packet.set_callbackid("07");
  packet.set_code(200);
  packet.set_content(resp.SerializeAsString());
  return framePacket(packet);
}

std::vector<base::Data> replyFrames(const std::string& uid) {
  std::vector<base::Data> frames;
  for (int r = 0; r < kItems / kPerReply; ++r) frames.push_back(replyFrame(uid, r));
  return frames;
}

// A fresh account (and so a fresh store) for the next run.
std::shared_ptr<Listener> freshAccount() {
  if (g_manager) g_manager->logout();
  g_env->runUntilIdle();
  if (!g_engine->uid().empty()) base::file::remove(g_engine->getCurrentAccoutDocDirectory());
  g_engine->setUid(std::to_string(10001 + g_account++));
  g_manager->login();
  // The people and groups the items come from are known: asking the
  // (offline) service about a new one would log its failure.
  for (int peer = 0; peer < kPeers; ++peer)
    (void)g_manager->getAndCreateConversationByUserId(
        isGroup(peer) ? KRCommonUtils::GroupChatIdFromGroupId(groupId(peer)) : userPeer(peer));
  g_env->runUntilIdle();
  auto listener = std::make_shared<Listener>();
  g_manager->addMessageListener(listener);
  return listener;
}

receive::ReceiveContext receiveContext() {
  receive::ReceiveContext context;
  context.delegate = g_engine->sdkDelegateForTesting();
  context.processUnreadMsg = [](const std::string&) {};
  return context;
}

// One reply through every stage; false when something did not come through.
bool receiveReply(const receive::ReceiveContext& context, const base::Data& frame) {
  FrameReader reader;
  std::vector<base::Data> bodies;
  for (size_t offset = 0; offset < frame.size(); offset += kReadSize)
    reader.feed(frame.data() + offset, std::min(kReadSize, frame.size() - offset), bodies);
  if (bodies.size() != 1) return false;
  auto packet = parsePacket(bodies.front());
  wire::SyncResp resp;
  if (!packet || !resp.ParseFromString(packet->content())) return false;
  receive::doSyncContentFlow(context, resp);
  g_env->runUntilIdle();
  // The quiet spell that hands the pool on.
  g_env->advance(KRMsgManager::kReceivePoolQuiet + 2 * KRMsgManager::kReceivePoolTick);
  return true;
}

// Lines the product logged since the last call, less the one info line a
// received item gets by design (those are part of the path's cost).
size_t loggedLines() {
  const auto lines = base::Log::capturedLines();
  base::Log::clearCaptured();
  if (!lines.empty() && std::getenv("PARLIX_BENCH_SHOW_LOG"))
    for (const auto& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" info [") == std::string::npos || line.find("] onRecv") == std::string::npos;
  }));
}

void BM_ReceivePipeline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto listener = freshAccount();
    const auto frames = replyFrames(g_engine->uid());
    const auto context = receiveContext();
    (void)loggedLines();
    state.ResumeTiming();
    for (const auto& frame : frames) {
      if (!receiveReply(context, frame)) {
        state.SkipWithError("a reply did not come through");
        break;
      }
    }
    state.PauseTiming();
    const bool announced = listener->added == static_cast<size_t>(kItems);
    const size_t logged = loggedLines();
    state.ResumeTiming();
    if (!announced) state.SkipWithError("not every item was announced");
    if (logged != 0) state.SkipWithError("the pipeline logged while timed");
    if (!announced || logged != 0) break;
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ReceivePipeline)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

// --- plain SQLite -----------------------------------------------------------------

void bindText(sqlite3_stmt* s, int i, const std::optional<std::string>& text) {
  if (text)
    sqlite3_bind_text(s, i, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
  else
    sqlite3_bind_null(s, i);
}

constexpr const char* kInsert =
    "INSERT INTO msgTable (msg_uid, peer_id, peer_nick, msg_body, peer_avatar, status, type, create_time, "
    "is_sender, group_msg, sender_id, ext_content, ser_msgid, bsid, u_ext1, u_ext2, new_svrID) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char* kUpsertRow =
    "INSERT OR REPLACE INTO msgSeqTable (peer_id, msg_uid, unread_count, ext_int, conv_type, peer_name, "
    "peer_avatar, lastestmsg_time, ext_varchar) values(?,?,?,?,?,?,?,?,?)";

// The batch's rows and its conversation's row (its latest message and the
// unread count so far), in one transaction.
bool rawInsert(sqlite3* db, const std::vector<MsgPtr>& batch, std::map<std::string, int>& unread) {
  bool ok = sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* s = nullptr;
  ok = ok && sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr) == SQLITE_OK;
  for (const auto& m : batch) {
    if (!ok) break;
    sqlite3_bind_int64(s, 1, static_cast<int64_t>(m->msgId));
    bindText(s, 2, m->peerUserId);
    bindText(s, 3, m->peerName);
    bindText(s, 4, m->msgBody());
    bindText(s, 5, m->peerAvatar);
    sqlite3_bind_int(s, 6, m->msgStatus);
    sqlite3_bind_int(s, 7, m->msgType);
    sqlite3_bind_int64(s, 8, static_cast<int64_t>(m->createTime));
    sqlite3_bind_int(s, 9, m->isSender);
    sqlite3_bind_int(s, 10, m->isGroupMsg);
    bindText(s, 11, m->senderUserId);
    bindText(s, 12, m->extContent());
    bindText(s, 13, m->serMsgId());
    bindText(s, 14, m->bsid);
    bindText(s, 15, m->ext1);
    bindText(s, 16, m->ext2());
    sqlite3_bind_int64(s, 17, static_cast<int64_t>(m->svrMsgIDNum));
    ok = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_stmt* row = nullptr;
  ok = ok && !batch.empty() && sqlite3_prepare_v2(db, kUpsertRow, -1, &row, nullptr) == SQLITE_OK;
  if (ok) {
    const auto& latest = *batch.back();
    int& count = unread[latest.peerUserId.value_or("")];
    count += static_cast<int>(batch.size());
    bindText(row, 1, latest.peerUserId);
    sqlite3_bind_int64(row, 2, static_cast<int64_t>(latest.msgId));
    sqlite3_bind_int(row, 3, count);
    sqlite3_bind_int(row, 4, 0);
    sqlite3_bind_int(row, 5, 0);
    bindText(row, 6, latest.peerName);
    bindText(row, 7, latest.peerAvatar);
    sqlite3_bind_int64(row, 8, static_cast<int64_t>(latest.createTime));
    sqlite3_bind_null(row, 9);
    ok = sqlite3_step(row) == SQLITE_DONE;
  }
  sqlite3_finalize(row);
  return sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// Both sides in turn within each iteration, so that the load on the disk
// (which both mostly wait for) is shared alike: the time is the pipeline's,
// "raw_ms" the plain inserts' of the rows that very run stored, "ratio"
// pipeline over raw.
void BM_PipelineThenRaw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double pipelineTotal = 0;
  double rawTotal = 0;
  const std::string path = g_folder + "/raw-turns.db";
  for (auto _ : state) {
    auto listener = freshAccount();
    listener->keep = true;
    const auto frames = replyFrames(g_engine->uid());
    const auto context = receiveContext();
    (void)loggedLines();
    const auto pipelineStart = Clock::now();
    for (const auto& frame : frames) {
      if (!receiveReply(context, frame)) {
        state.SkipWithError("a reply did not come through");
        return;
      }
    }
    const double pipeline = std::chrono::duration<double>(Clock::now() - pipelineStart).count();
    if (listener->added != static_cast<size_t>(kItems) ||
        listener->batches.size() != static_cast<size_t>(kItems / kPerReply)) {
      state.SkipWithError("not every item was announced, in its batch");
      return;
    }
    if (loggedLines() != 0) {
      state.SkipWithError("the pipeline logged while timed");
      return;
    }

    base::file::remove(path);
    (void)KRMsgDataBase::openAtPath("raw", path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::map<std::string, int> unread;
    const auto rawStart = Clock::now();
    for (const auto& batch : listener->batches) {
      if (!rawInsert(db, batch, unread)) {
        state.SkipWithError("an insert failed");
        break;
      }
    }
    const double raw = std::chrono::duration<double>(Clock::now() - rawStart).count();
    sqlite3_close(db);
    base::file::remove(path);

    state.SetIterationTime(pipeline);
    pipelineTotal += pipeline;
    rawTotal += raw;
  }
  state.counters["raw_ms"] = 1000 * rawTotal / double(state.iterations());
  state.counters["ratio"] = rawTotal > 0 ? pipelineTotal / rawTotal : 0;
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PipelineThenRaw)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5))->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/parlix-bench-receive-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  g_folder = folder;
  base::markMainThread();
  base::Sandbox::setup(g_folder + "/sandbox");
  // The product's usual level, with no sink but the one that counts lines.
  base::Log::setup({.console = false});
  base::Log::addCaptureSink();
  g_env = new base::test::TaskEnvironment();
  g_engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(g_engine);
  g_manager = KRMsgManager::shareInstancePtr();

  benchmark::Initialize(&argc, argv);
  const bool unrecognized = benchmark::ReportUnrecognizedArguments(argc, argv);
  if (!unrecognized) benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_manager->logout();
  g_env->runUntilIdle();
  g_manager.reset();
  KRMsgManager::purgeSharedInstance();
  g_engine.reset();
  KorvaleEngine::purgeSharedInstance();
  base::file::remove(g_folder);
  return unrecognized ? 1 : 0;
}
