/*
 * Finds frames through a hash index whose values are iterators into a list ordered by last use,
 * and lays out a new frame when no indexed one serves the request. Each kept entry is in both
 * containers, so insertion and eviction must change list, index and byte total together.
 */
#include "platform/ui/TextFrameCache.h"

#include <functional>
#include <string>

#include "platform/ui/TextFrame.h"

namespace parlix::ui {

size_t TextFrameCache::KeyHash::operator()(const Key& k) const {
  // Hashes the characters, not the pointer, since equal texts in different objects must meet in
  // one bucket.
  size_t h = std::hash<std::string>()(k.text->string());
  auto mix = [&](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>()(k.width));
  mix(static_cast<size_t>(k.lines));
  return h;
}

size_t TextFrameCache::entryBytes(const TextFrame& frame) {
  // A list node and a hash node with its bucket, each a heap block.
  constexpr size_t kNodes = sizeof(Entry) + 16 + 16 + sizeof(Key) + sizeof(Order::iterator) + 16 + 16 + 8;
  return frame.approximateBytes() + kNodes;
}

std::shared_ptr<TextFrame> TextFrameCache::frame(const std::shared_ptr<const AttributedString>& text, Size size,
                                                 int lines) {
  Key key{text, size.width, lines};
  auto [from, to] = index_.equal_range(key);
  for (auto it = from; it != to; ++it) {
    Entry& e = *it->second;
    // A whole text's frame is what any height it fits in would make.
    const bool fits = e.height == size.height ||
                      (e.frame->showsWholeText() && e.frame->size().height <= size.height + 1e-6);
    if (!fits) continue;
    // splice relinks the node without invalidating iterators, so the index needs no update.
    order_.splice(order_.begin(), order_, it->second);
    return e.frame;
  }
  auto made = TextFrame::make(text, size, lines);
  ++made_;
  const size_t bytes = entryBytes(*made);
  // Returning before eviction spares the smaller entries, and keeps the subtraction below from
  // wrapping.
  if (bytes > budget_ / kLargestShare) return made;
  evictTo(budget_ - bytes);
  order_.push_front({std::move(key), made, size.height, bytes});
  index_.emplace(order_.front().key, order_.begin());
  bytes_ += bytes;
  return made;
}

void TextFrameCache::evictTo(size_t bytes) {
  while (bytes_ > bytes && !order_.empty()) {
    auto last = std::prev(order_.end());
    auto [from, to] = index_.equal_range(last->key);
    // Entries for other heights can share this key, so the one to erase is found by its iterator.
    for (auto it = from; it != to; ++it)
      if (it->second == last) {
        index_.erase(it);
        break;
      }
    bytes_ -= last->bytes;
    order_.pop_back();
  }
}

}  // namespace parlix::ui
