#pragma once
// The made-up content of the timeline benchmarks' feeds: chat lines (one of
// its own per seed), picture ids that carry their
// sizes, and members by number. The same seed gives the same content.

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/ChatTexts.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "platform/ui/TableView.h"

namespace parlix::bench {

// Real time: the platform's clock runs mock time under the task environment.
inline double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A line of its own for each seed.
inline std::string sentence(int seed) { return chatLine(uint64_t(seed)); }

inline std::string text(int i, int lines) {
  std::string out;
  for (int l = 0; l < lines; ++l) out += (l ? "\n" : "") + sentence(i * 31 + l);
  return out;
}

// `n` picture ids "width-height-name" as the service writes them.
inline std::string pictures(int n, int seed) {
  std::string ids;
  for (int k = 0; k < n; ++k) {
    const int w = 200 + (seed * 37 + k * 11) % 800, h = 200 + (seed * 53 + k * 7) % 800;
    ids += (k ? "," : "") + std::to_string(w) + "-" + std::to_string(h) + "-p" + std::to_string(seed) + "_" +
           std::to_string(k);
  }
  return ids;
}

inline nlohmann::json member(int k) {
  return test::user(std::to_string(20000 + k % 300), "成员" + std::to_string(k % 300) + (k % 4 ? "" : "Ann"));
}

// Gives feed i its likers and comments (every third one a reply), with their counts.
inline void addLikesAndComments(nlohmann::json& f, int i, int likeCount, int commentCount) {
  nlohmann::json likes = nlohmann::json::array(), comments = nlohmann::json::array();
  for (int k = 0; k < likeCount; ++k) {
    const nlohmann::json u = member(i + k * 13);
    likes.push_back(test::like(u["id"], u["name"]));
  }
  for (int k = 0; k < commentCount; ++k) {
    const nlohmann::json reply = k % 3 == 2 ? nlohmann::json{{"user", member(i + k)}} : nlohmann::json(nullptr);
    comments.push_back(test::comment("c" + std::to_string(i) + "_" + std::to_string(k), member(i * 7 + k),
                                     sentence(i * 11 + k) + (k % 2 ? sentence(i + k) : ""), reply));
  }
  f["likes"] = likes;
  f["comments"] = comments;
  f["likes_count"] = likeCount;
  f["comments_count"] = commentCount;
}

// From the top to the end a screen at a time: every row comes into view once.
inline void scrollEndToEnd(ui::TableView& table) {
  const double step = table.bounds().height();
  const double end = std::max(0.0, table.contentSize().height - step);
  for (double y = 0;; y = std::min(end, y + step)) {
    table.setContentOffset({0, y});
    table.layoutIfNeeded();
    if (y >= end) break;
  }
}

// Fresh records of the feeds, as a first page's reply gives them.
template <class FeedList>
FeedList records(const std::vector<nlohmann::json>& feeds) {
  FeedList out;
  out.reserve(feeds.size());
  for (const auto& f : feeds) out.push_back(test::feed(f));
  return out;
}

}  // namespace parlix::bench
