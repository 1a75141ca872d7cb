#pragma once
// Recent text frames by text, size and line count, the least recently used
// dropped first once their estimated bytes pass a budget. A frame that shows
// its whole text serves any taller size of the same width: a row measured
// unbounded and then laid out at its height is laid out once. One thread.

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace parlix::ui {

class TextFrame;

class TextFrameCache {
 public:
  // A frame larger than this share of the budget is not kept.
  static constexpr size_t kLargestShare = 16;

  explicit TextFrameCache(size_t budgetBytes) : budget_(budgetBytes) {}
  TextFrameCache(const TextFrameCache&) = delete;
  TextFrameCache& operator=(const TextFrameCache&) = delete;

  // The kept frame of an equal text at this size and line count, made
  // and kept when there is none.
  std::shared_ptr<TextFrame> frame(const std::shared_ptr<const AttributedString>& text, Size size, int lines);

  size_t budget() const { return budget_; }
  size_t bytes() const { return bytes_; }
  size_t count() const { return order_.size(); }
  // Frames made since the cache began.
  size_t made() const { return made_; }

  // Bytes an entry is counted at: its frame (text included) and the cache's
  // own nodes.
  static size_t entryBytes(const TextFrame& frame);

 private:
  struct Key {
    std::shared_ptr<const AttributedString> text;
    double width;
    int lines;
    bool operator==(const Key& o) const {
      return width == o.width && lines == o.lines && (text == o.text || *text == *o.text);
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    std::shared_ptr<TextFrame> frame;
    double height;  // the height it was made for
    size_t bytes;
  };
  using Order = std::list<Entry>;

  void evictTo(size_t bytes);

  size_t budget_;
  size_t bytes_ = 0;
  size_t made_ = 0;
  Order order_;  // most recent first
  // Frames of one text and width at other heights (cut ones) share a key.
  std::unordered_multimap<Key, Order::iterator, KeyHash> index_;
};

}  // namespace parlix::ui
