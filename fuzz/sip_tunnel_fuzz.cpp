// Tunnelled SIP signals from the gateway, run through the tunnel's checks up
// to the hand-over to the core (recorded, not sent); and the same bytes as a
// SIP text the core would send, wrapped as a signal.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Log.h"
#include "sdk/Core/Manager/CoreManager.h"
#include "sdk/Core/Manager/SIPManager.h"

namespace {

using namespace parlix;

class Tunnel : public SIPManager {
 public:
  size_t delivered = 0;
  size_t signals = 0;

 protected:
  void deliverToCore(const std::string& text) override { delivered += text.size(); }
  void sendSignal(const std::string& signal) override { signals += signal.size(); }
};

std::shared_ptr<Tunnel> makeTunnel() {
  static auto settings = std::make_shared<CoreManager>("fuzz");
  settings->setUserId("101");
  settings->setServerTime(1000);
  auto tunnel = std::make_shared<Tunnel>();
  tunnel->setCoreManager(settings);
  tunnel->setSipDomain("sip.parlix.example");
  return tunnel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    base::Log::setMinLevel(base::LogLevel::error);
    return true;
  }();
  (void)quiet;
  static std::shared_ptr<Tunnel> tunnel = makeTunnel();
  const base::Data bytes(data, data + size);
  tunnel->recvSIPMessage(bytes, 990);
  tunnel->sendFromCore(std::string(bytes.begin(), bytes.end()));
  return 0;
}
