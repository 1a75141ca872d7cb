// Live chat items on arbitrary input, through the message manager's parser and
// the entries the engine forwards to. The input is a run of items, each:
//   entry byte   (mod 6: parseMsg, onRecvMsg, onRecvGroupMsg, onRecvFile,
//                 onRecvVoice, onRecvGroupVoice)
//   sender byte  (mod 8: own, peer, group member, system 0-7, service 7100,
//                 reserved 8-999, non-numeric, a field of its own)
//   item type byte, sequence byte (0xff final, 0xfe cancel), time byte,
//   content, extension, server id, span id, thumbnail (length-prefixed fields)
// Content and extension fields whose first byte is '{' are kept as they are;
// others may also be wrapped into a typed body {"id": <2 bytes>, "body": ...}
// so that event, card and custom bodies are reached often.
// Nothing may crash; the main queue must keep running; once the items stop,
// the pool is handed on and every pending voice span is written or released.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "fuzz/FuzzReader.h"
#include "platform/base/test/TaskEnvironment.h"

namespace {

using namespace parlix;
using Json = nlohmann::json;

constexpr const char* kOwnUid = "10001";
base::test::TaskEnvironment* env = nullptr;
std::shared_ptr<KorvaleEngine> engine;
std::shared_ptr<KRMsgManager> manager;
size_t runs = 0;

using fuzz::Reader;

base::Data bytes(const std::string& s) { return base::Data(s.begin(), s.end()); }

std::string sender(Reader& in) {
  switch (in.byte() % 8) {
    case 0: return kOwnUid;
    case 1: return "20002";
    case 2: return "20003";
    case 3: return std::to_string(in.byte() % 8);
    case 4: return "7100";
    case 5: return std::to_string(8 + in.byte() % 992);
    case 6: return "x9";
    default: return in.field();
  }
}

// A typed body around the field, unless it already reads as an object.
std::string body(Reader& in, const std::string& raw) {
  if (!raw.empty() && raw[0] == '{') return raw;
  const uint8_t how = in.byte();
  if (how % 4 != 0) return raw;
  static constexpr int32_t kTypes[] = {KRMsgType::kEventBody,  KRMsgType::kEventBodyPeer4, KRMsgType::kEventBodyPeer6,
                                       KRMsgType::kCustomBody, KRMsgType::kPersonCard,     KRMsgType::kSpecialNotice,
                                       KRMsgType::kPlace,      KRMsgType::kGroupCard};
  auto parsed = base::json::parse(raw);
  Json inner = parsed ? std::move(*parsed) : Json(raw);
  return Json({{"id", kTypes[(how >> 2) % std::size(kTypes)]}, {"body", inner}}).dump(-1, ' ', false,
                                                                                        Json::error_handler_t::replace);
}

void feed(Reader& in) {
  const uint8_t entry = in.byte() % 6;
  const std::string from = sender(in);
  const int32_t type = in.byte() % 20;
  const uint8_t s = in.byte();
  const int32_t seq = s == 0xff ? KRMsgManager::kVoiceFinalSeq : s == 0xfe ? KRMsgManager::kVoiceCancelSeq : s;
  const int32_t time = 1796083200 + in.byte();
  const std::string content = body(in, in.field());
  const std::string ext = in.field();
  const std::string messageId = in.field();
  const std::string span = "s" + std::to_string(in.byte() % 4);
  const std::string thumbnail = in.field();
  const std::string group = "G" + std::to_string(50 + in.byte() % 3);
  const bool own = from == kOwnUid;
  const std::string to = own ? "20002" : kOwnUid;
  switch (entry) {
    case 0:
      manager->parseMsg({.messageId = messageId,
                         .fromUid = from,
                         .toUid = to,
                         .gid = type & 1 ? std::optional<std::string>(group) : std::nullopt,
                         .filetype = type,
                         .spanId = span,
                         .sequenceNo = seq,
                         .fileId = messageId,
                         .thumbnail = thumbnail.empty() ? std::nullopt : std::optional<base::Data>(bytes(thumbnail)),
                         .filelength = s,
                         .pieceSize = uint32_t(s) * 7,
                         .time = time,
                         .content = bytes(content),
                         .extBody = bytes(ext),
                         .isSubscribeMsg = (s & 0x40) != 0});
      break;
    case 1:
      manager->onRecvMsg(nullptr, messageId, from, to, type, time, bytes(content), bytes(ext), std::nullopt);
      break;
    case 2:
      manager->onRecvGroupMsg(nullptr, messageId, group, from, type, time, content, std::nullopt, ext, std::nullopt);
      break;
    case 3:
      manager->onRecvFile(nullptr, messageId, from, to, KRMsgManager::kItemPicture, time, messageId, bytes(thumbnail),
                          bytes(ext), s, 4096, std::nullopt);
      break;
    case 4:
      manager->onRecvVoice(nullptr, messageId, from, to, span, seq, time, bytes(content), bytes(ext), std::nullopt);
      break;
    default:
      manager->onRecvGroupVoice(nullptr, messageId, group, from, span, seq, time, bytes(content), bytes(ext),
                                std::nullopt);
      break;
  }
}

// Written thumbnails and voice files would pile up over a long run.
void clearChatFiles() {
  std::error_code ec;
  for (const std::string& path : {KRChatFiles::getThumbImageStorePathWithMsgId(1),
                                  KRChatFiles::getPeerRecordAudioPathBySpanId("1")}) {
    const auto folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/msg-item-fuzz-XXXXXX";
  if (::mkdtemp(folder) != nullptr) base::Sandbox::setup(folder);
  base::Log::setMinLevel(base::LogLevel::error);
  env = new base::test::TaskEnvironment();
  engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid(kOwnUid);
  manager = KRMsgManager::shareInstancePtr();
  manager->login();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in(data, size);
  for (int items = 0; !in.done() && items < 64; ++items) {
    feed(in);
    // Sometimes a quiet spell long enough to hand the pool on.
    if (in.byte() & 1) env->advance(KRMsgManager::kReceivePoolQuiet + KRMsgManager::kReceivePoolTick);
  }
  env->advance(KRMsgManager::kReceivePoolQuiet + 2 * KRMsgManager::kReceivePoolTick);
  // Pending spans are written or released within their bounded times.
  if (manager->pendingVoiceSpanCountForTesting() != 0)
    env->advance(KRMsgManager::kVoiceIdleRelease + KRMsgManager::kVoiceCompletionTicks + 2);
  if (!manager->receivedMsgsPoolForTesting().empty()) std::abort();
  if (manager->pendingVoiceSpanCountForTesting() != 0) std::abort();
  // The main queue still runs tasks.
  bool ran = false;
  base::mainQueue().async([&ran] { ran = true; });
  env->runUntilIdle();
  if (!ran) std::abort();
  if (++runs % 512 == 0) {
    manager->removeAllConversation();
    clearChatFiles();
    env->runUntilIdle();
  }
  return 0;
}
