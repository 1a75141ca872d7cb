#pragma once
// A signed-in offline account and a long stored conversation, for the chat
// benchmarks: message i is 40 s after message i-1, every third one the
// user's own; the caller fills in each message's kind and body.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"

namespace parlix::bench {

inline constexpr const char* kBenchUid = "10001";
inline constexpr double kBenchTextWidth = 320 - 120;

// Chinese and Latin lines, some with expressions.
inline constexpr const char* kChatLines[] = {
    "今天下午三点在会议室开会，记得带上上周的材料。",
    "Meeting moved to 3pm, bring last week's notes please.",
    "好的[微笑]，我会准时到的。",
    "Sounds good [耶] see you there",
    "这个周末一起去爬山吗？天气预报说是晴天。",
    "The quick brown fox jumps over the lazy dog again and again.",
};

// Text of message i: 1 + i % `maxLines` lines.
inline std::string chatBodyOf(int i, int maxLines) {
  std::string text;
  for (int l = 0; l < 1 + i % maxLines; ++l) {
    if (l) text += "\n";
    text += kChatLines[(i + l) % 6];
  }
  return text;
}

// The offline engine signed in as kBenchUid and the logged-in manager.
inline std::shared_ptr<KRMsgManager> signInOffline(std::shared_ptr<KorvaleEngine>& engine) {
  engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid(kBenchUid);
  auto manager = KRMsgManager::shareInstancePtr();
  manager->login();
  return manager;
}

// Stores `count` messages with `peer`, in batches of 5,000.
inline void storeConversation(KRMsgManager& manager, const std::string& peer, int count,
                              const std::function<void(KRMsgItemInfo& m, int i)>& fill) {
  std::vector<std::shared_ptr<KRMsgItemInfo>> batch;
  for (int i = 0; i < count; ++i) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = 1000 + i;
    m->peerUserId = peer;
    m->createTime = 1700000000 + 40 * i;
    m->isSender = i % 3 == 0;
    m->senderUserId = m->isSender ? kBenchUid : peer;
    m->msgStatus = KRMsgItemInfo::kStatusSent | KRMsgItemInfo::kStatusRead;
    fill(*m, i);
    batch.push_back(std::move(m));
    if (batch.size() == 5000 || i + 1 == count) {
      (void)manager.msgDataBase()->saveMessages(batch);
      batch.clear();
    }
  }
}

}  // namespace parlix::bench
