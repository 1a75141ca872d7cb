#include "service/ConferenceMixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "calls/media/test/HeardAudio.h"

namespace parlix::service {
namespace conference_mixer_test {

using ::parlix::test::energyAt;
using ::parlix::test::rms;

constexpr size_t kChunk = 160;  // 20 ms at 8 kHz

struct Leg {
  std::string name;
  double frequency;
};

// Three legs, each on its own thread: it says its tone and hears its mix,
// chunk by chunk, while the test changes the room. The legs keep pace with
// one another, a chunk each per round, as calls paced by their clocks do.
// What each leg heard is kept by the phase the test was in when the chunk
// was mixed.
class Room {
 public:
  static constexpr int kPhases = 3;

  Room(std::shared_ptr<ConferenceMixer> mixer, std::vector<Leg> legs) : mixer_(std::move(mixer)), legs_(std::move(legs)) {
    heard_.resize(legs_.size(), std::vector<std::vector<int16_t>>(kPhases));
    for (const auto& leg : legs_) mixer_->add(leg.name);
  }
  ~Room() { stop(); }

  void start() {
    for (size_t i = 0; i < legs_.size(); ++i) threads_.emplace_back([this, i] { run(i); });
  }
  void stop() {
    running_ = false;
    // Every leg leaves after the same round: the round's end decides.
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  // Moves on once every leg has mixed `chunks` more chunks in this phase.
  void waitChunks(size_t chunks) {
    const int p = phase_;
    for (;;) {
      bool done = true;
      for (size_t i = 0; i < legs_.size(); ++i) done = done && counts_[i][p] >= chunks;
      if (done) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void nextPhase() { ++phase_; }
  const std::vector<int16_t>& heard(size_t leg, int phase) const { return heard_[leg][phase]; }

 private:
  void run(size_t i) {
    const double w = 2 * std::numbers::pi * legs_[i].frequency / kCallAudioRate;
    uint64_t n = 0;
    std::vector<int16_t> said(kChunk), mixed(kChunk);
    for (;;) {
      for (auto& s : said) s = int16_t(6000 * std::sin(w * double(n++)));
      mixer_->put(legs_[i].name, said.data(), said.size());
      round_.arrive_and_wait();
      if (!going_) break;
      // The phase is read before the mix: a chunk counts for a phase only
      // when the change that opened it was complete.
      const int p = phase_;
      mixer_->mix(legs_[i].name, mixed.data(), mixed.size());
      heard_[i][p].insert(heard_[i][p].end(), mixed.begin(), mixed.end());
      ++counts_[i][p];
    }
  }

  std::shared_ptr<ConferenceMixer> mixer_;
  std::vector<Leg> legs_;
  std::vector<std::vector<std::vector<int16_t>>> heard_;
  std::atomic<size_t> counts_[3][kPhases] = {};
  std::atomic<int> phase_{0};
  std::atomic<bool> running_{true};
  std::atomic<bool> going_{true};
  struct RoundEnd {
    Room* room;
    void operator()() noexcept { room->going_ = room->running_.load(); }
  };
  std::barrier<RoundEnd> round_{3, RoundEnd{this}};
  std::vector<std::thread> threads_;
};

// Whether `heard` holds the tone of each leg as `expected` says (true:
// loud, false: absent), against the loudest of the expected tones.
void expectTones(const std::vector<int16_t>& heard, const std::vector<Leg>& legs, const std::vector<bool>& expected) {
  ASSERT_FALSE(heard.empty());
  double loudest = 0;
  for (size_t j = 0; j < legs.size(); ++j)
    if (expected[j]) loudest = std::max(loudest, energyAt(heard, legs[j].frequency));
  // Nobody to hear: silence.
  if (loudest == 0) {
    EXPECT_LT(rms(heard), 1);
    return;
  }
  for (size_t j = 0; j < legs.size(); ++j) {
    SCOPED_TRACE(legs[j].name);
    const double e = energyAt(heard, legs[j].frequency);
    if (expected[j])
      EXPECT_GT(e, loudest / 10);
    else
      EXPECT_LT(e, loudest / 1000);
  }
}

TEST(ConferenceMixerTest, EachLegHearsTheOthersUntilMutedOrGone) {
  const std::vector<Leg> legs = {{"101", 500}, {"102", 800}, {"103", 1300}};
  auto mixer = std::make_shared<ConferenceMixer>();
  Room room(mixer, legs);
  room.start();
  room.waitChunks(50);
  // 103 is muted, then 102 leaves while the others go on.
  mixer->setMuted("103", true);
  room.nextPhase();
  room.waitChunks(50);
  mixer->remove("102");
  room.nextPhase();
  room.waitChunks(50);
  room.stop();

  // expected[phase][listener]: which legs' tones each leg hears. Once 102
  // is gone it hears nothing, and 101 is left with a muted leg only.
  const std::vector<std::vector<bool>> expected[Room::kPhases] = {
      {{false, true, true}, {true, false, true}, {true, true, false}},
      {{false, true, false}, {true, false, false}, {true, true, false}},
      {{false, false, false}, {false, false, false}, {true, false, false}},
  };
  for (int p = 0; p < Room::kPhases; ++p) {
    for (size_t i = 0; i < legs.size(); ++i) {
      SCOPED_TRACE("phase " + std::to_string(p) + ", leg " + legs[i].name);
      expectTones(room.heard(i, p), legs, expected[p][i]);
    }
  }
}

TEST(ConferenceMixerTest, AMutedLegJoinsMutedAndALaggingListenerIsBounded) {
  auto mixer = std::make_shared<ConferenceMixer>(/*backlog=*/320);
  mixer->setMuted("102", true);
  mixer->add("101");
  mixer->add("102");
  mixer->add("103");
  std::vector<int16_t> loud(1000, 1000), out(1000, -1);
  mixer->put("102", loud.data(), loud.size());
  mixer->put("101", loud.data(), loud.size());
  // 103 never read: only the newest 320 samples of 101 wait for it.
  mixer->mix("103", out.data(), out.size());
  EXPECT_EQ(std::count(out.begin(), out.begin() + 320, 1000), 320);
  EXPECT_EQ(std::count(out.begin() + 320, out.end(), 0), 1000 - 320);
  // Unmuted, 102 is heard again, and two legs at once add up, clipped.
  mixer->setMuted("102", false);
  std::vector<int16_t> peak(10, 30000);
  mixer->put("101", peak.data(), peak.size());
  mixer->put("102", peak.data(), peak.size());
  mixer->mix("103", out.data(), 10);
  EXPECT_EQ(out[0], INT16_MAX);
  // A source outlives its room quietly.
  auto source = mixer->sourceFor("103");
  mixer.reset();
  uint8_t bytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(source->read(bytes, sizeof bytes), sizeof bytes);
  EXPECT_EQ(std::count(bytes, bytes + 8, 0), 8);
}

}  // namespace conference_mixer_test
}  // namespace parlix::service
