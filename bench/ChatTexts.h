#pragma once
// Made-up chat and feed lines for the benchmarks: words of a few dozen,
// Chinese and Latin, with punctuation, numbers, now and then an expression or
// an address. Each seed gives its own line (a cache of texts sees as many
// different texts as a real list shows), and the same seed the same line.

#include <cstdint>
#include <iterator>
#include <string>

#include "Utils/Common/KRUIUtils.h"

namespace parlix::bench {

// splitmix64: well spread from consecutive seeds.
inline uint64_t mixSeed(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

inline std::string expression(int i) { return *utils::KRUIUtils::getExpressionMeansByIndex(1 + i % 115); }

// A line of 2 to 15 words; about one in four carries an expression, one in
// seventeen an address.
inline std::string chatLine(uint64_t seed) {
  static const char* words[] = {
      "今天",   "爬山",   "一起",   "吃饭",   "好吗",     "周末",   "明天见", "哈哈",     "风景",   "不错",
      "我们",   "下班",   "以后",   "去",     "那家",     "火锅",   "排队",   "太久了", "电影",   "几点",
      "开始",   "地铁",   "站",     "门口",   "等你",     "刚到",   "路上",   "堵车",   "照片",   "拍得",
      "真好看", "妈妈",   "说",     "晚饭",   "做了",     "红烧肉", "羡慕",   "加班",   "好累",   "早点",
      "休息",   "生日",   "快乐",   "礼物",   "收到了",   "谢谢",   "没问题", "稍等",   "马上",   "回来",
      "hello",  "ok",     "thanks", "see",    "you",      "later",  "lol",    "cool",   "weekend", "trip",
      "coffee", "meeting", "！",     "？",     "，",       "。",     "~",      "...",    "😀",     "👍"};
  uint64_t h = mixSeed(seed);
  auto next = [&h] {
    h = mixSeed(h);
    return h;
  };
  std::string s;
  const int count = 2 + int(next() % 14);
  for (int w = 0; w < count; ++w) {
    const uint64_t r = next();
    if (r % 23 == 0) s += std::to_string(r % 1000);
    s += words[r % std::size(words)];
    if (r % 7 == 0 && w + 1 < count) s += ' ';
  }
  const uint64_t r = next();
  if (r % 4 == 0) s = r % 8 == 0 ? expression(int(r % 997)) + s : s + expression(int(r % 997));
  if (r % 17 == 0) s += " http://example.org/p" + std::to_string(seed);
  return s;
}

}  // namespace parlix::bench
