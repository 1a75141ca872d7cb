#pragma once
// A cloud expression: a short burst of expression pictures falling over the
// chat's message table when a text holds one of the day's keywords. The
// keyword match (literal text, never a pattern), the 16 ticks of a burst and
// the falling pictures. Owned by the chat screen; holds it weakly.
//
// Main thread; the ticks run on the main queue's timer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace parlix {

class ChatViewController;
namespace base {
class Timer;
}  // namespace base

class ChatCloudBurst : public std::enable_shared_from_this<ChatCloudBurst> {
 public:
  using Random = std::function<uint32_t()>;
  static constexpr int kTicks = 16;
  static constexpr double kTickSeconds = 0.5;

  // `random` gives uniform 32-bit numbers; tests fix it.
  ChatCloudBurst(std::weak_ptr<ChatViewController> chat, Random random);
  ~ChatCloudBurst();

  // Whether `text` holds a keyword of `keywords` ([{"name", "id"}]); the one
  // furthest right (on a tie the later entry) names the picture. An entry
  // whose id is not all digits is skipped: the id names a bundle picture.
  bool checkTextIfExpression(const std::string& text, const nlohmann::json& keywords);
  void refreshCloudControl();
  void startImageAnimation();
  void closeImageAnimation();

  const std::string& cloudTag() const { return cloudTag_; }
  int cloudExpressionHasAddedGroupNum() const { return ticks_; }
  int randomBig() const { return randomBig_; }
  int randomMiddle() const { return randomMiddle_; }
  bool running() const { return countTimer_ != nullptr; }

 private:
  void dropLayerAfterLastTick();
  std::weak_ptr<ChatViewController> chat_;
  Random random_;
  std::string cloudTag_;
  int ticks_ = 0;
  int randomBig_ = 0;
  int randomMiddle_ = 0;
  std::shared_ptr<base::Timer> countTimer_;
};

}  // namespace parlix
