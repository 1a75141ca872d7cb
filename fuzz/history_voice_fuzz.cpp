// The message manager's history pages and received voice pieces on arbitrary
// input. The first byte picks the path:
//   even: a history page. The rest is read as items of length-prefixed fields
//         (type byte, content, extension, server id, sender, time byte,
//         thumbnail), and, when it is JSON text, also as a page of its own;
//         a few shown messages come from the first bytes.
//   odd:  voice pieces, each: span byte, sequence byte (0xff final, 0xfe
//         cancel), audio, extension (length 0: none), a pause byte.
// Nothing may crash; the main queue must keep running; once the pieces stop,
// every pending span must be written or released within the bounded times.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Services/EngineServices.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Sandbox.h"
#include "fuzz/FuzzReader.h"
#include "platform/base/test/TaskEnvironment.h"

namespace {

using namespace parlix;
using Json = nlohmann::json;

base::test::TaskEnvironment* env = nullptr;
std::shared_ptr<KorvaleEngine> engine;
std::shared_ptr<KRMsgManager> manager;

using fuzz::Reader;

Json bin(const std::string& s) { return Json::binary(std::vector<uint8_t>(s.begin(), s.end())); }

void fuzzHistory(const uint8_t* data, size_t size) {
  Reader in(data, size);
  std::vector<KRMsgManager::MsgItemPtr> local;
  for (int i = in.byte() % 4; i > 0; --i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->svrMsgIDNum = in.byte() % 3 == 0 ? 0 : in.byte();
    m->createTime = in.byte();
    local.push_back(m);
  }
  const bool group = in.byte() & 1;
  auto conversation = KRConversationInfo::initWithUser(group ? "G55" : "20002", std::nullopt);
  Json page = Json::array();
  while (!in.done() && page.size() < 32) {
    Json item = Json::object();
    item["fileType"] = bin(std::string(1, static_cast<char>(in.byte())));
    item["content"] = bin(in.field());
    std::string ext = in.field();
    if (!ext.empty()) item["extBody"] = bin(ext);
    item["messageId"] = in.field();
    item["fromUid"] = in.byte() & 1 ? "10001" : in.field();
    item["time"] = in.byte();
    std::string thumbnail = in.field();
    if (!thumbnail.empty()) item["thumbnail"] = bin(thumbnail);
    item["fileId"] = "f";
    item["filelength"] = 10;
    item["pieceSize"] = 4;
    page.push_back(std::move(item));
  }
  (void)manager->checkValidMessage(page, local, conversation, true, 1);
  auto text = base::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text) (void)manager->checkValidMessage(*text, local, conversation, size & 1, 2);
}

void fuzzVoice(const uint8_t* data, size_t size) {
  manager->resetVoiceReassembly();
  Reader in(data, size);
  auto conversation = manager->getAndCreateConversationByUserId("20002");
  int pieces = 0;
  while (!in.done() && pieces++ < 400) {
    std::string span = "s" + std::to_string(in.byte() % 4);
    uint8_t s = in.byte();
    int32_t seq = s == 0xff ? KRMsgManager::kVoiceFinalSeq : s == 0xfe ? KRMsgManager::kVoiceCancelSeq : s;
    std::string audio = in.field();
    std::string ext = in.field();
    auto item = std::make_shared<KRMsgItemInfo>();
    item->peerUserId = "20002";
    item->senderUserId = "20002";
    manager->recvVoicePiece(item, conversation, span, seq, base::Data(audio.begin(), audio.end()),
                            ext.empty() ? std::nullopt : std::optional<std::string>(ext));
    env->advance((in.byte() % 4) * 0.5);
  }
  env->advance(KRMsgManager::kVoiceIdleRelease + KRMsgManager::kVoiceCompletionTicks + 2);
  if (manager->pendingVoiceSpanCountForTesting() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/history-voice-fuzz-XXXXXX";
  if (::mkdtemp(folder) != nullptr) base::Sandbox::setup(folder);
  env = new base::test::TaskEnvironment();
  engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid("10001");
  manager = KRMsgManager::shareInstancePtr();
  manager->login();
  manager->onVoiceMsgReady = [](const KRMsgManager::MsgItemPtr&, const KRMsgManager::ConversationPtr&) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    fuzzVoice(data + 1, size - 1);
  } else {
    fuzzHistory(data + 1, size - 1);
  }
  // The main queue still runs tasks.
  bool ran = false;
  base::mainQueue().async([&ran] { ran = true; });
  env->runUntilIdle();
  if (!ran) std::abort();
  return 0;
}
