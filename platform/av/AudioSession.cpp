#include "platform/av/AudioSession.h"

#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/SharedInstance.h"

namespace parlix::av {

namespace {
base::SharedInstance<AudioSession>& slot() {
  static base::SharedInstance<AudioSession> s;
  return s;
}
}  // namespace

AudioSession& AudioSession::sharedInstance() { return *slot().get(); }

void AudioSession::purgeSharedInstance() { slot().reset(); }

void AudioSession::setCategory(std::string_view category) {
  category_ = std::string(category);
  history_.push_back("category " + category_);
}

bool AudioSession::setActive(bool active, bool notifyOthersOnDeactivation) {
  active_ = active;
  if (active) {
    history_.push_back("active");
    return true;
  }
  history_.push_back(notifyOthersOnDeactivation ? "inactive notify" : "inactive");
  PLX_LOG_VERBOSE("audio session inactive{}", notifyOthersOnDeactivation ? ", others may resume" : "");
  if (notifyOthersOnDeactivation) {
    base::NotificationCenter::defaultCenter().post(kAudioSessionOthersMayResumeNotification);
  }
  return true;
}

}  // namespace parlix::av
