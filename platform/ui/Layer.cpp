/*
 * Runs a layer's keyed animations as bookkeeping: each entry is stored under its key, counted with
 * View while it has a known end, and finished by a delayed block on the main queue. Removal,
 * replacement and destruction of the layer go through stopEarly, which reports an unfinished stop.
 * The entries live in a shared object apart from the layer, so a delayed block can find out that
 * they are gone.
 */
#include "platform/ui/Layer.h"

#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/View.h"

namespace parlix::ui {

double LayerAnimation::totalDuration() const {
  if (!std::isfinite(repeatCount) || repeatCount >= kRepeatForever / 2) return -1;
  double times = repeatCount > 0 ? repeatCount : 1;
  // An offset of 0.5 and a duration of 0.25 played twice with autoreverse last 0.5 + 0.25 * 2 * 2
  // = 1.5 seconds.
  return beginTimeOffset + duration * times * (autoreverses ? 2 : 1);
}

struct Layer::Animations {
  struct Entry {
    LayerAnimation animation;
    bool counted = false;  // still counted among the animations in flight
    bool stopped = false;
  };
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries;

  static void uncount(Entry& e) {
    // The flag lets an entry leave the count at most once, and skips endless animations, which
    // never enter it.
    if (e.counted) {
      e.counted = false;
      View::noteAnimationFinished();
    }
  }
  static void notifyStop(const std::shared_ptr<Entry>& e, bool finished) {
    if (e->stopped) return;
    e->stopped = true;
    // Holds the entry itself, so the handlers can still run after it has left the map or the layer
    // has gone.
    auto deliver = [e, finished] {
      if (auto d = e->animation.delegate.lock()) d->animationDidStop(e->animation, finished);
      if (e->animation.onStop) e->animation.onStop(finished);
    };
    if (finished) {
      deliver();
    } else {
      // Removal happens inside other code; the stop arrives on the next turn, as a finish does.
      base::MainQueue::shared().async(deliver);
    }
  }
  void stopEarly(const std::string& key) {
    auto it = entries.find(key);
    if (it == entries.end()) return;
    auto e = it->second;
    entries.erase(it);
    uncount(*e);
    notifyStop(e, false);
  }
};

Layer::Layer() : animations_(std::make_shared<Animations>()) {}

Layer::~Layer() {
  // Animations of a layer that goes away stop unfinished.
  auto keys = animationKeys();
  // Walks a copy of the keys, since stopEarly erases from the map.
  for (auto& k : keys) animations_->stopEarly(k);
}

void Layer::addAnimation(LayerAnimation animation, std::string key) {
  animations_->stopEarly(key);
  auto entry = std::make_shared<Animations::Entry>();
  entry->animation = std::move(animation);
  animations_->entries[key] = entry;
  if (auto d = entry->animation.delegate.lock()) d->animationDidStart(entry->animation);
  double total = entry->animation.totalDuration();
  if (total < 0) return;  // runs until removed
  entry->counted = true;
  View::noteAnimationStarted(base::Clock::uptime() + total);
  std::weak_ptr<Animations> weakAnims = animations_;
  std::weak_ptr<Animations::Entry> weakEntry = entry;
  base::MainQueue::shared().after(total, [weakAnims, weakEntry, key] {
    auto e = weakEntry.lock();
    if (!e || e->stopped) return;
    Animations::uncount(*e);
    if (e->animation.removedOnCompletion) {
      // Erased before the stop handlers run, so a handler can add a new animation under the same
      // key and keep it. An entry that is not removed on completion stays in the map marked
      // stopped, and removing it later reports nothing more.
      if (auto anims = weakAnims.lock()) {
        auto it = anims->entries.find(key);
        if (it != anims->entries.end() && it->second == e) anims->entries.erase(it);
      }
    }
    Animations::notifyStop(e, true);
  });
}

void Layer::removeAnimation(std::string_view key) { animations_->stopEarly(std::string(key)); }

void Layer::removeAllAnimations() {
  for (auto& k : animationKeys()) animations_->stopEarly(k);
}

// The pointer refers to the stored entry; do not keep it past a removal or replacement.
const LayerAnimation* Layer::animationForKey(std::string_view key) const {
  auto it = animations_->entries.find(key);
  return it == animations_->entries.end() ? nullptr : &it->second->animation;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& [k, v] : animations_->entries) keys.push_back(k);
  return keys;
}

}  // namespace parlix::ui
