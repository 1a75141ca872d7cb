/*
 * Mixes a room's voices by keeping a separate queue of samples for every pair of listener and
 * speaker. put copies a speaker's samples into the queues of the other legs; mix takes from the
 * listener's own queues and adds them up, so one listener's reading takes nothing from another.
 * sourceFor wraps mix as a source for a call's capture.
 */
#include "service/ConferenceMixer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace parlix::service {

namespace conference_mixer {

class MixSource : public av::PcmSource {
 public:
  MixSource(std::weak_ptr<ConferenceMixer> mixer, std::string leg) : mixer_(std::move(mixer)), leg_(std::move(leg)) {}
  std::optional<size_t> read(uint8_t* out, size_t capacity) override {
    // The capacity is in bytes, two per sample: 321 bytes give 160 samples and 320 is returned.
    // Without a mixer the zeros stay, so the source goes silent but does not end.
    const size_t count = capacity / 2;
    std::vector<int16_t> samples(count, 0);
    if (auto mixer = mixer_.lock()) mixer->mix(leg_, samples.data(), count);
    std::memcpy(out, samples.data(), count * 2);
    return count * 2;
  }

 private:
  std::weak_ptr<ConferenceMixer> mixer_;
  std::string leg_;
};

}  // namespace conference_mixer

void ConferenceMixer::add(const std::string& leg) {
  std::lock_guard lock(mutex_);
  // Adding a leg again keeps what is waiting for it.
  pending_.try_emplace(leg);
}

void ConferenceMixer::remove(const std::string& leg) {
  std::lock_guard lock(mutex_);
  // Removes the leg as listener, then as speaker. Its mute is kept, so it is still muted if added
  // again.
  pending_.erase(leg);
  for (auto& [listener, speakers] : pending_) speakers.erase(leg);
}

void ConferenceMixer::setMuted(const std::string& leg, bool muted) {
  std::lock_guard lock(mutex_);
  if (muted) {
    muted_.insert(leg);
    // What the leg said before the mute is not heard after it either.
    for (auto& [listener, speakers] : pending_) speakers.erase(leg);
  } else {
    muted_.erase(leg);
  }
}

void ConferenceMixer::put(const std::string& leg, const int16_t* samples, size_t count) {
  std::lock_guard lock(mutex_);
  if (!pending_.count(leg) || muted_.count(leg)) return;
  for (auto& [listener, speakers] : pending_) {
    if (listener == leg) continue;
    auto& queue = speakers[leg];
    queue.insert(queue.end(), samples, samples + count);
    // Drops the oldest samples: with a backlog of 4000, 3900 waiting and 160 new ones, the first
    // 60 go.
    if (queue.size() > backlog_) queue.erase(queue.begin(), queue.begin() + ptrdiff_t(queue.size() - backlog_));
  }
}

void ConferenceMixer::mix(const std::string& leg, int16_t* out, size_t count) {
  // Summed in 32 bits and clamped at the end: 30000 and 10000 give 32767 instead of wrapping
  // round.
  std::vector<int32_t> sum(count, 0);
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(leg);
    if (found != pending_.end()) {
      for (auto& [speaker, queue] : found->second) {
        // A speaker with fewer samples waiting than asked for adds only those; the rest of the sum
        // is left as it is.
        const size_t take = std::min(count, queue.size());
        for (size_t i = 0; i < take; ++i) sum[i] += queue[i];
        queue.erase(queue.begin(), queue.begin() + ptrdiff_t(take));
      }
    }
  }
  for (size_t i = 0; i < count; ++i) out[i] = int16_t(std::clamp<int32_t>(sum[i], INT16_MIN, INT16_MAX));
}

std::unique_ptr<av::PcmSource> ConferenceMixer::sourceFor(const std::string& leg) {
  // Needs the mixer to be owned by a shared_ptr; otherwise the weak pointer is empty and the
  // source gives silence.
  return std::make_unique<conference_mixer::MixSource>(weak_from_this(), leg);
}

}  // namespace parlix::service
