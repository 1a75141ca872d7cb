#pragma once
// A signed-in offline account and a long stored conversation, for the chat
// benchmarks: message i is 40 s after message i-1, every third one the
// user's own; the caller fills in each message's kind and body.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "bench/ChatTexts.h"
#include "bench/OfflineEngine.h"
#include "bench/Smoke.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"

namespace parlix::bench {

inline constexpr const char* kBenchUid = "10001";
inline constexpr double kBenchTextWidth = 320 - 120;

// Message i's text: 1 + i % `maxLines` lines of Chinese or Latin words, one
// to a dozen to a line (the first in Chinese, of four or more), now and then
// an expression, a time or a number, as people write them. Drawn from i
// alone, so the same i gives the same text; different i (below 40^4) give
// different texts, so a layout cache sees every row anew, as in a real history.
inline std::string chatBodyOf(int i, int maxLines) {
  static const char* chinese[] = {"今天", "下午", "会议室", "开会", "记得", "带上", "材料", "好的", "我会", "准时",
                                  "这个", "周末", "一起", "爬山", "天气", "预报", "晴天", "晚上", "吃饭", "地铁",
                                  "到了", "等你", "刚才", "电话", "没接", "回头", "再说", "谢谢", "辛苦", "已经",
                                  "发给", "你了", "看看", "还有", "问题", "明天", "早上", "出发", "路上", "小心"};
  static const char* latin[] = {"meeting", "moved", "to",    "bring",  "the",   "notes", "please", "sounds",
                                "good",    "see",   "you",   "there",  "quick", "fox",   "lazy",   "dog",
                                "running", "late",  "train", "coffee", "after", "work",  "call",   "me",
                                "back",    "thanks", "sure", "maybe",  "next",  "week",  "tickets", "booked"};
  static const char* expressions[] = {"[微笑]", "[耶]", "[哈哈]", "[偷笑]", "[心]", "[good]", "[鼓掌]", "[晚安]"};
  uint64_t state = 0x9e3779b97f4a7c15ULL * uint64_t(i + 1);
  auto next = [&state] {
    const uint64_t r = mixSeed(state);
    state += 0x9e3779b97f4a7c15ULL;
    return r;
  };
  std::string text;
  const int lines = 1 + i % maxLines;
  for (int l = 0; l < lines; ++l) {
    if (l) text += "\n";
    const bool isLatin = l > 0 && next() % 3 == 0;
    const int words = (l ? 1 : 4) + int(next() % 12);
    for (int w = 0; w < words; ++w) {
      // The first line opens with i's digits in words, so no two texts are alike.
      size_t digits = size_t(i);
      for (int k = 0; k < w; ++k) digits /= std::size(chinese);
      const size_t word = l == 0 && w < 4 ? digits % std::size(chinese) : size_t(next() % std::size(chinese));
      if (isLatin) {
        if (w) text += " ";
        text += latin[next() % std::size(latin)];
      } else {
        text += chinese[word];
      }
      if (next() % 9 == 0) text += expressions[next() % std::size(expressions)];
    }
    switch (next() % 5) {
      case 0: text += (isLatin ? " at " : "") + std::to_string(1 + next() % 12) + ":" + std::to_string(10 + next() % 50); break;
      case 1: text += (isLatin ? " " : "") + std::to_string(next() % 1000); break;
      default: break;
    }
    text += isLatin ? (next() % 2 ? "." : "!") : (next() % 2 ? "。" : "？");
  }
  return text;
}

// The number of stored messages: PARLIX_BENCH_MESSAGES when set (a size
// that scales the run), else `full`; `small` in a smoke run.
inline int messagesSetting(int full, int small) {
  if (smokeRun()) return small;
  const char* value = std::getenv("PARLIX_BENCH_MESSAGES");
  if (!value || !*value) return full;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  return end && *end == 0 && n > 0 && n <= 100000000 ? int(n) : full;
}

// An engine with no network signed in as kBenchUid, and the logged-in
// manager. What the chat asks the service (the peer's and senders' records)
// is answered by the bench with a plain record, as the service would: the
// chat's normal path, not its failure.
inline std::shared_ptr<KRMsgManager> signInOffline(std::shared_ptr<KorvaleEngine>& engine) {
  useAnsweringEngine([](const KorvaleEngine::ShortRequest& request) {
    const std::string asked = request.url + "?" + request.params;
    const auto at = asked.find("uid=");
    if (asked.find("/users/show") == std::string::npos || at == std::string::npos)
      return std::string(R"({"apistatus":1,"result":{}})");
    const std::string uid = asked.substr(at + 4, asked.find_first_not_of("0123456789", at + 4) - at - 4);
    return nlohmann::json({{"apistatus", 1}, {"result", {{"id", uid}, {"name", "联系人" + uid}}}}).dump();
  });
  engine = KorvaleEngine::shareInstancePtr();
  engine->setUid(kBenchUid);
  auto manager = KRMsgManager::shareInstancePtr();
  manager->login();
  return manager;
}

// Signs out and drops what signInOffline set up, before the sandbox goes.
inline void signOut(std::shared_ptr<KorvaleEngine>& engine, std::shared_ptr<KRMsgManager>& manager) {
  if (manager) manager->logout();
  manager.reset();
  KRMsgManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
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
