#pragma once
// The sound of a conference room: each leg's caller is heard by every other
// leg, never by himself, and a muted leg by nobody. What a leg's call plays
// (its caller's voice) is put in; what the leg's call captures (the voice
// sent back to its caller) is the mix of the other legs.
//
// Thread-safe: every leg's call puts and mixes on its own media thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/av/AudioInputQueue.h"

namespace parlix::service {

class ConferenceMixer : public std::enable_shared_from_this<ConferenceMixer> {
 public:
  // Samples a listener may fall behind one speaker before the oldest are
  // dropped: a leg that stops reading must not make the room grow.
  explicit ConferenceMixer(size_t backlog = 4000) : backlog_(backlog) {}

  // A leg is heard and hears once added, until removed.
  void add(const std::string& leg);
  void remove(const std::string& leg);
  // Kept for legs not added yet, so a leg muted before it connects joins muted.
  void setMuted(const std::string& leg, bool muted);

  // What `leg`'s caller said: 16-bit mono samples.
  void put(const std::string& leg, const int16_t* samples, size_t count);
  // Fills `count` samples with the others' mix for `leg`; silence where
  // nothing is waiting.
  void mix(const std::string& leg, int16_t* out, size_t count);
  // The mix for `leg` as an endless source (what a call's capture reads).
  std::unique_ptr<av::PcmSource> sourceFor(const std::string& leg);

 private:
  const size_t backlog_;
  std::mutex mutex_;
  std::set<std::string> muted_;
  // listener -> speaker -> samples the listener has not heard yet
  std::map<std::string, std::map<std::string, std::deque<int16_t>>> pending_;
};

}  // namespace parlix::service
