#pragma once
// A media facade for the call manager that records what it is asked, one
// line per operation, and answers the next call with a chosen error code.

#include <memory>
#include <string>
#include <vector>

#include "Utils/Shell/VoiceCallFacade.h"

namespace parlix::test {

// The media side as the manager drives it, one line per operation.
class RecordingFacade : public VoiceCallFacade {
 public:
  void setDelegate(std::weak_ptr<VoiceCallEvents> events) override {
    this->events = events;
    log.push_back(events.lock() ? "delegate" : "no delegate");
  }
  void startWithYondaPort(int32_t port) override { log.push_back("start " + std::to_string(port)); }
  int32_t mediaPort() const override { return 5070; }
  void callUser(const std::string& uid, const std::string& from, base::Error* error) override {
    log.push_back("call " + uid + " from " + from);
    if (error && answer) *error = base::Error{"media", answer, "", nullptr};
  }
  void callRoom(const std::string& room, const std::string& from, const std::string& key,
                base::Error* error) override {
    log.push_back("room " + room + " " + key + " from " + from);
    if (error && answer) *error = base::Error{"media", answer, "", nullptr};
  }
  void callAccept(base::Error* error) override {
    log.push_back("accept");
    if (error && acceptAnswer) *error = base::Error{"media", acceptAnswer, "", nullptr};
  }
  void callTerminate() override { log.push_back("terminate"); }
  void callTerminateWithUser(const std::string& uid) override { log.push_back("terminate " + uid); }
  void setEnableSpeaker(bool on) override { log.push_back(on ? "speaker on" : "speaker off"); }
  void setEnableMicrophone(bool muted) override { log.push_back(muted ? "mute" : "unmute"); }
  bool enterBackgroundMode() override { return true; }
  void willResignActiveAction() override { log.push_back("resign"); }
  void didBecomeActiveAction() override { log.push_back("active"); }
  const void* noticeSender() const override { return sender; }

  std::vector<std::string> log;
  std::weak_ptr<VoiceCallEvents> events;
  int answer = 0;        // the error code of calls
  int acceptAnswer = 0;  // and of answering
  const void* sender = nullptr;  // of its incoming-call notices
};

}  // namespace parlix::test
