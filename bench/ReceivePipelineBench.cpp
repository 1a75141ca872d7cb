// The whole receive path against plain SQLite doing the store's part alone.
//
// Pipeline: 10,000 chat items (texts, cards, places and custom bodies from 100
// peers, 20 of them groups) arrive as 200 encoded sync replies of 50 items of
// one folder each. Each reply is cut into segment-sized reads through the frame
// reader, parsed, run through the SDK's receive dispatch into the engine's
// delegate, forwarded to the message manager, parsed and pooled; a quiet spell
// of mock time then hands the pool on: one batch save, the conversation row and
// the listeners.
//
// Raw: the rows the pipeline stored, inserted with plain SQLite in the same
// batches, one transaction each, into a fresh file of the same schema.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/Smoke.h"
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

std::string contentOf(int i) {
  switch (i % 4) {
    case 0:
    case 1:
      return Json({{"id", 1}, {"body", {{"text", "晚上七点在老地方见，记得带上那本书。 message " + std::to_string(i)}}}})
          .dump();
    case 2:
      return Json({{"id", KRMsgType::kPersonCard},
                   {"body", {{"uid", std::to_string(30000 + i % 97)}, {"nickname", "名片"}, {"avatar", "a1"}}}})
          .dump();
    default:
      return i % 8 == 3
                 ? Json({{"id", KRMsgType::kPlace},
                         {"body", {{"lat", 31.23}, {"lng", 121.47}, {"address", "人民广场 " + std::to_string(i)}}}})
                       .dump()
                 : Json({{"id", KRMsgType::kCustomBody},
                         {"body", {{"type", "rich_content"}, {"data", {{"desc", "活动 " + std::to_string(i)}}}}}})
                       .dump();
  }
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
    m->set_type(std::string(1, i % 4 < 2 ? '\x01' : '\x11'));
    m->set_content(contentOf(i));
    wire::ExtContent ext;
    Json uinfo = {{"id", from}, {"nickname", "用户" + from}, {"avatar", "av" + from}};
    if (isGroup(peer)) uinfo["group_mark"] = "群名片" + from;
    ext.set_content(Json({{"uinfo", uinfo}, {"message_iden", from + "_" + uid + "_" + std::to_string(i)}}).dump());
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
  g_engine->setUid(std::to_string(10001 + g_account++));
  g_manager->login();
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

void BM_ReceivePipeline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto listener = freshAccount();
    const auto frames = replyFrames(g_engine->uid());
    const auto context = receiveContext();
    state.ResumeTiming();
    for (const auto& frame : frames) {
      if (!receiveReply(context, frame)) {
        state.SkipWithError("a reply did not come through");
        break;
      }
    }
    state.PauseTiming();
    if (listener->added != static_cast<size_t>(kItems)) state.SkipWithError("not every item was announced");
    state.ResumeTiming();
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

bool rawInsert(sqlite3* db, const std::vector<MsgPtr>& batch) {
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
  return sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// The rows the pipeline stores, in its batches: one run, recorded.
const std::vector<std::vector<MsgPtr>>& pipelineBatches() {
  static const std::vector<std::vector<MsgPtr>> batches = [] {
    auto listener = freshAccount();
    listener->keep = true;
    const auto context = receiveContext();
    for (const auto& frame : replyFrames(g_engine->uid())) (void)receiveReply(context, frame);
    return listener->batches;
  }();
  return batches;
}

void BM_RawSQLiteInserts(benchmark::State& state) {
  const auto& batches = pipelineBatches();
  size_t rows = 0;
  for (const auto& b : batches) rows += b.size();
  if (rows != static_cast<size_t>(kItems) || batches.size() != static_cast<size_t>(kItems / kPerReply)) {
    state.SkipWithError("the pipeline's batches are not the expected ones");
    return;
  }
  const std::string path = g_folder + "/raw.db";
  for (auto _ : state) {
    state.PauseTiming();
    base::file::remove(path);
    (void)KRMsgDataBase::openAtPath("raw", path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    state.ResumeTiming();
    for (const auto& batch : batches) {
      if (!rawInsert(db, batch)) {
        state.SkipWithError("an insert failed");
        break;
      }
    }
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_RawSQLiteInserts)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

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
    const auto pipelineStart = Clock::now();
    for (const auto& frame : frames) {
      if (!receiveReply(context, frame)) {
        state.SkipWithError("a reply did not come through");
        return;
      }
    }
    const double pipeline = std::chrono::duration<double>(Clock::now() - pipelineStart).count();
    if (listener->added != static_cast<size_t>(kItems)) {
      state.SkipWithError("not every item was announced");
      return;
    }

    base::file::remove(path);
    (void)KRMsgDataBase::openAtPath("raw", path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const auto rawStart = Clock::now();
    for (const auto& batch : listener->batches) {
      if (!rawInsert(db, batch)) {
        state.SkipWithError("an insert failed");
        break;
      }
    }
    const double raw = std::chrono::duration<double>(Clock::now() - rawStart).count();
    sqlite3_close(db);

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
  base::Log::setMinLevel(base::LogLevel::error);
  g_env = new base::test::TaskEnvironment();
  g_engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(g_engine);
  g_manager = KRMsgManager::shareInstancePtr();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_manager->logout();
  g_env->runUntilIdle();
  g_manager.reset();
  KRMsgManager::purgeSharedInstance();
  g_engine.reset();
  KorvaleEngine::purgeSharedInstance();
  base::file::remove(g_folder);
  return 0;
}
