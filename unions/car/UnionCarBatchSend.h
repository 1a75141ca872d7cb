#pragma once
// The through-train's one send: an item from the signed-in user to the
// picked member groups of a union ("/message/batch/send_msg"). Main thread.

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Common/KREngineRequests.h"
#include "platform/base/Data.h"
#include "platform/ui/ViewController.h"

namespace parlix {

struct UnionCarBatchItem {
  static constexpr int kText = 1;
  static constexpr int kVoice = 2;
  static constexpr int kPicture = 4;
  static constexpr int kWhisper = 17;

  int ftype = kText;
  std::optional<base::Data> content;
  std::optional<std::string> text;
  std::optional<std::string> suffix;
  std::optional<std::string> padding;
};

// Sends `item`; `done` hears the reply (none when nothing came) on the main
// thread. False when the request could not be handed on; `done` still hears.
bool sendUnionCarBatch(const std::string& unionId, const std::vector<std::string>& groupIds,
                       const UnionCarBatchItem& item, std::function<void(const KREngineReply&)> done);

// A reply that went through: no error and a "result" that reads true. A
// reply without an error but with a false "result" did not send anything.
bool unionCarBatchSucceeded(const KREngineReply& reply);

// The error text of a failed reply; empty for a reply that only said false.
std::string unionCarBatchError(const KREngineReply& reply);

// How long a success tip shows, and when the screen then goes.
struct UnionCarSentTiming {
  double tipFor = 1.5;
  double returnAfter = 1.5;
};

// What a screen shows for its send's reply: an error is alerted (also once
// the screen is gone); a false result shows `notSent`; success shows `sent`
// and then runs `afterSent`, as `timing` says. True only for a success.
bool showUnionCarBatchReply(const KREngineReply& reply, const std::shared_ptr<ui::ViewController>& screen,
                            std::string_view sent, std::string_view notSent, std::function<void()> afterSent,
                            UnionCarSentTiming timing = {});

// Pops `screen` and what is above it, back to the screen `below` places under
// it; to the root when fewer lie below.
void returnBelowUnionCarScreen(ui::ViewController& screen, size_t below);

}  // namespace parlix
