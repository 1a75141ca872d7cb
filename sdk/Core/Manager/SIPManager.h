#pragma once
// The bridge between the local SIP core and the gateway channel. Minimal for
// now: received signals are logged and the latest kept in memory; the tunnel's UDP side
// and the missed-call test come later.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Data.h"

namespace parlix {

class HttpConnection;

class SIPManager {
 public:
  static SIPManager& sharedInstance();
  static SIPManager& shareInstance() { return sharedInstance(); }
  static std::shared_ptr<SIPManager> sharedInstancePtr();
  static void purgeSharedInstance();

  SIPManager() = default;
  virtual ~SIPManager() = default;
  SIPManager(const SIPManager&) = delete;
  SIPManager& operator=(const SIPManager&) = delete;

  void setHttpconnection(std::weak_ptr<HttpConnection> connection);

  // A tunnelled SIP signal (JSON content) and the time it was received or sent
  // (seconds since 1970).
  virtual void recvSIPMessage(const base::Data& content, int64_t time);
  // The gateway's reply to a SIP signal this side sent.
  virtual void recvSIPMessageCallback(const base::Data& content);

  struct Received {
    base::Data content;
    int64_t time = 0;
    bool isCallback = false;
  };
  std::vector<Received> received() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<HttpConnection> connection_;
  std::vector<Received> received_;
};

}  // namespace parlix
