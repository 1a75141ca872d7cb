// The microphone permission of the audio session: a known answer comes at
// once, an open question waits for the user, who answers every waiting asker.
#include <gtest/gtest.h>

#include <vector>

#include "platform/av/AudioSession.h"

namespace parlix::av {
namespace audio_session_permission_test {

// Permission and waiting requests live in the shared session, so it is dropped before and after
// each test; a new one starts as Granted with nothing waiting.
class AudioSessionPermission : public ::testing::Test {
 protected:
  void SetUp() override { AudioSession::purgeSharedInstance(); }
  void TearDown() override { AudioSession::purgeSharedInstance(); }
  AudioSession& session() { return AudioSession::sharedInstance(); }
};

TEST_F(AudioSessionPermission, KnownAnswersComeAtOnce) {
  struct Case {
    AudioSession::RecordPermission permission;
    bool granted;
  } cases[] = {{AudioSession::RecordPermission::Granted, true}, {AudioSession::RecordPermission::Denied, false}};
  for (const auto& c : cases) {
    session().setRecordPermissionForTesting(c.permission);
    std::vector<bool> answers;
    session().requestRecordPermission([&](bool granted) { answers.push_back(granted); });
    // Nothing answers between the request and this check, so the response must have run inside the
    // call.
    EXPECT_EQ(answers, std::vector<bool>{c.granted});
  }
}

TEST_F(AudioSessionPermission, AnOpenQuestionWaitsForTheUserAndIsRememberedAfterwards) {
  EXPECT_EQ(session().recordPermission(), AudioSession::RecordPermission::Granted) << "granted by default";
  // Without this the requests below would be answered at once and never wait.
  session().setRecordPermissionForTesting(AudioSession::RecordPermission::Undetermined);
  std::vector<bool> answers;
  session().requestRecordPermission([&](bool granted) { answers.push_back(granted); });
  session().requestRecordPermission([&](bool granted) { answers.push_back(granted); });
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(session().pendingRecordPermissionRequestsForTesting(), 2u);
  // One answer serves both requests and also becomes the stored permission.
  session().answerRecordPermissionForTesting(false);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  EXPECT_EQ(session().pendingRecordPermissionRequestsForTesting(), 0u);
  // Asked after the answer, this request does not wait: its response is the third entry.
  session().requestRecordPermission([&](bool granted) { answers.push_back(granted); });
  EXPECT_EQ(answers.size(), 3u) << "the answer is kept";
}

}  // namespace audio_session_permission_test
}  // namespace parlix::av
