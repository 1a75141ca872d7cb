#pragma once
// The device's text-message composer as a scriptable stand-in. A screen asks
// whether the device can send text, fills recipients and body, and hears
// once how the composer finished. Sending goes nowhere: a sent message is
// recorded, and what the next send gives (sent or failed) is scripted.
//
// Main thread.

#include <functional>
#include <string>
#include <vector>

namespace parlix::social {

enum class MessageComposeResult { Cancelled, Sent, Failed };

struct TextMessage {
  std::vector<std::string> recipients;
  std::string body;
};

class MessageComposer {
 public:
  using FinishHandler = std::function<void(MessageComposeResult)>;

  // Whether this device sends text messages (a device setting; on by default).
  static bool canSendText();
  static void setCanSendText(bool can);
  // What the next sends give: Sent unless a test scripts Failed.
  static void setSendResult(MessageComposeResult result);
  // Every message sent, oldest first.
  static const std::vector<TextMessage>& sentMessages();
  static void resetForTesting();

  std::vector<std::string> recipients;
  std::string body;

  void setFinishHandler(FinishHandler handler) { handler_ = std::move(handler); }
  // The user's send button: records the message when the send succeeds.
  void send();
  void cancel() { finish(MessageComposeResult::Cancelled); }
  // Tells the handler once; a composer that has finished ignores the rest.
  void finish(MessageComposeResult result);
  bool isFinished() const { return finished_; }

 private:
  FinishHandler handler_;
  bool finished_ = false;
};

}  // namespace parlix::social
