/*
 * Picks a keyword found in a message text and lets copies of its numbered picture fall over the
 * chat's table. checkTextIfExpression() only stores the picked id in cloudTag_;
 * refreshCloudControl() then starts a burst with it, so the check has to come first. A burst is a
 * repeating timer whose ticks, numbered by ticks_, add falling views to a layer the chat holds.
 * The chat and the burst are held weakly by timer and animations, so no picture is added once
 * either is gone.
 */
#include "chat/ChatCloudBurst.h"

#include <algorithm>
#include <cstdio>

#include "chat/ChatViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {

namespace chat_cloud_burst {
std::u16string lower16(std::u16string_view s) {
  return base::text::toUtf16(base::text::lowercase(base::text::fromUtf16(s)));
}

// Short enough to stay a number: the id names a bundle picture.
bool allDigits(const std::string& s) {
  // The limit of six digits also keeps std::stoi in pictureName() from overflowing, which would
  // throw.
  return !s.empty() && s.size() <= 6 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The falling picture: the expression picture of that number.
std::string pictureName(const std::string& id) {
  char name[64];
  // Id "5" gives Expression05_60.png and "123" gives Expression123_60.png; an id that is not a
  // short number falls back to picture 00.
  std::snprintf(name, sizeof name, "expression/Expression%02d_60.png", allDigits(id) ? std::stoi(id) : 0);
  return name;
}

// Accepts an id as text or as an integer. Anything else, a missing key included, reads as empty,
// which the callers skip.
std::string textAt(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object() || !entry.contains(key)) return {};
  const auto& v = entry[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return {};
}
}  // namespace chat_cloud_burst

ChatCloudBurst::ChatCloudBurst(std::weak_ptr<ChatViewController> chat, Random random)
    : chat_(std::move(chat)), random_(std::move(random)) {}

ChatCloudBurst::~ChatCloudBurst() {
  if (countTimer_) countTimer_->invalidate();
}

bool ChatCloudBurst::checkTextIfExpression(const std::string& text, const nlohmann::json& keywords) {
  auto chat = chat_.lock();
  // A burst in its first ten ticks is never restarted.
  if (ticks_ >= 1 && ticks_ <= 10 && chat && chat->cloudExpressionView &&
      chat->cloudExpressionView->isInViewHierarchy())
    return false;
  if (!keywords.is_array() || keywords.empty()) return false;
  std::u16string body = base::text::toUtf16(text);
  // A keyword written as expression markup does not count.
  for (const auto& entry : keywords) {
    const std::string name = chat_cloud_burst::textAt(entry, "name");
    if (name.empty()) continue;
    // Markup is removed in any letter case, so "[Cake] hi" leaves " hi" for the keyword "cake".
    // The search starts over after each removal because joining the two ends can form a new match.
    const std::u16string marked = chat_cloud_burst::lower16(base::text::toUtf16("[" + name + "]"));
    for (size_t at = chat_cloud_burst::lower16(body).find(marked); at != std::u16string::npos; at = chat_cloud_burst::lower16(body).find(marked))
      body.erase(at, marked.size());
  }
  const std::u16string lowered = chat_cloud_burst::lower16(body);
  size_t best = 0;
  bool found = false;
  for (const auto& entry : keywords) {
    const std::string name = chat_cloud_burst::textAt(entry, "name");
    const std::string id = chat_cloud_burst::textAt(entry, "id");
    if (name.empty() || !chat_cloud_burst::allDigits(id)) continue;
    const std::u16string name16 = base::text::toUtf16(name);
    // The match furthest to the right wins, and on a tie the later one tried. Each keyword offers
    // its last exact occurrence and its first one in any case. In "hi cake hi", "hi" offers 8 and
    // 0 and "cake" offers 3 twice, so "hi" is picked.
    for (size_t at : {body.rfind(name16), lowered.find(chat_cloud_burst::lower16(name16))}) {
      if (at == std::u16string::npos || at < best) continue;
      best = at;
      cloudTag_ = id;
      found = true;
    }
  }
  return found;
}

void ChatCloudBurst::refreshCloudControl() {
  auto chat = chat_.lock();
  if (!chat || !chat->containerView || !chat->tableView) return;
  if (countTimer_) {
    countTimer_->invalidate();
    countTimer_.reset();
  }
  // A reference to the chat's own pointer, so a layer made below is stored in the chat at once.
  auto& layer = chat->cloudExpressionView;
  if (layer) {
    const auto falling = layer->subviews();  // a copy: removing changes the list
    for (const auto& v : falling) v->removeFromSuperview();
  } else {
    layer = std::make_shared<ui::ImageView>();
    layer->setClipsToBounds(true);
    layer->setUserInteractionEnabled(false);
  }
  if (!layer->isInViewHierarchy()) {
    layer->setFrame(chat->tableView->frame());
    chat->containerView->addSubview(layer);
  }
  layer->setHidden(false);
  ticks_ = 0;
  // Both lie below 15 and name the ticks that drop one larger picture besides the three small
  // ones. If they are equal, one picture falls, at the big size.
  randomBig_ = static_cast<int>(random_() % 15);
  randomMiddle_ = static_cast<int>(random_() % 15);
  // Tick 0 runs right here, so the burst starts without waiting for the timer; the timer's first
  // call is tick 1.
  startImageAnimation();
  std::weak_ptr<ChatCloudBurst> weak = weak_from_this();
  countTimer_ = base::Timer::scheduled(kTickSeconds, true, [weak](base::Timer&) {
    if (auto self = weak.lock()) self->startImageAnimation();
  });
}

void ChatCloudBurst::startImageAnimation() {
  auto chat = chat_.lock();
  if (!chat || !chat->cloudExpressionView) return;
  auto layer = chat->cloudExpressionView;
  const int k = ticks_;
  const bool group = chat->groupInfo != nullptr;
  auto picture = ui::Image::named(chat_cloud_burst::pictureName(cloudTag_));
  std::weak_ptr<ChatCloudBurst> weak = weak_from_this();
  // The picture starts above the layer, b points higher than startY, and its centre ends at 576 -
  // b, or 576 - b / 2 in a group. With b = 40 that is 536 or 556.
  auto fall = [&](double side, double startY, double a, double b, double endX, double seconds, bool last) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect(a, startY - b, side, side));
    view->setImage(picture);
    layer->addSubview(view);
    const ui::Point end{endX, 576 - (group ? b / 2 : b)};
    ui::View::animate(
        seconds, [view, end] { view->setCenter(end); },
        [view, weak, last, k](bool) {
          view->removeFromSuperview();
          // The layer goes when a picture marked last lands from tick 15 or later. The larger
          // pictures belong to ticks below 15, so in practice the third small one does this.
          if (!last || k < 15) return;
          if (auto self = weak.lock()) self->dropLayerAfterLastTick();
        });
  };
  for (int i = 0; i < 3; ++i) {
    const double a = random_() % 300, b = random_() % 80, c = random_() % 110;
    // The three pictures fan out as they fall: with c = 100 they end at x = 90, 190 and 290.
    fall(30, -20, a, b, 90 + (i % 4) * c, 3.5, i == 2);
  }
  if (k == randomBig_ || k == randomMiddle_) {
    const double a = random_() % 280, b = random_() % 80, c = random_() % 110;
    fall(k == randomBig_ ? 50 : 40, -30, a, b, 90 + c, 4.0, true);
  }
  ticks_ = k + 1;
  if (ticks_ >= kTicks && countTimer_) {
    countTimer_->invalidate();
    countTimer_.reset();
  }
}

void ChatCloudBurst::dropLayerAfterLastTick() {
  auto chat = chat_.lock();
  if (!chat || !chat->cloudExpressionView) return;
  chat->cloudExpressionView->removeFromSuperview();
  chat->cloudExpressionView.reset();
}

void ChatCloudBurst::closeImageAnimation() {
  if (countTimer_) {
    countTimer_->invalidate();
    countTimer_.reset();
  }
  // The layer is detached but kept, so the next refreshCloudControl() can use it again. Being out
  // of the view hierarchy, it no longer holds back checkTextIfExpression().
  if (auto chat = chat_.lock(); chat && chat->cloudExpressionView) chat->cloudExpressionView->removeFromSuperview();
}

}  // namespace parlix
