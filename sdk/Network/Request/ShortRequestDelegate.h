#pragma once
// What the SDK's HTTP client reports to the SDK instance that sent a short
// request. The instance (the SDK facade) implements it and passes each call
// on to its own delegate.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace parlix {

class ShortRequestDelegate {
 public:
  virtual ~ShortRequestDelegate() = default;

  // No reply within the request's time-out.
  virtual void onTimeout(int32_t callbackId, const base::Error& error) {}
  // The reply body as UTF-8 text and no error, or no text and the transport
  // error when no body came.
  virtual void onShortResponse(const std::optional<std::string>& response, int32_t callbackId,
                               const std::optional<base::Error>& error) {}

  // Upload progress (0 to 1). Left empty when the instance's delegate does not
  // take progress, so that nothing is computed for it.
  std::function<void(double progress, int32_t callbackId)> onShortProgress;
};

}  // namespace parlix
