#pragma once
// A chat screen test for group chats: the engine records its requests, and
// avatar addresses point at a closed local port, so a download that the
// picture cache does not serve fails at once and stays on this machine.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "chat/test/ChatScreenTest.h"
#include "chat/test/ClosedImageHost.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ImageCache.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix::test {

// Keeps the names the chat reports to its settings delegate.
class RecordingChatDelegate : public ChatSetDelegate {
 public:
  void ChatSetChangeGroupName(const std::optional<std::string>& name) override { names.push_back(name); }
  std::vector<std::optional<std::string>> names;
};

class GroupChatScreenTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    pointPicturesAtAClosedPort();
    engine_ = makeEngine();
    KorvaleEngine::setSharedInstanceForTesting(engine_);
    engine_->setUid(kUid);
  }
  void TearDown() override {
    KRScreenFactories::resetForTesting();
    ui::ImageCache::shared().clearMemory();
    ui::ImageCache::shared().clearDisk();
    ChatScreenTest::TearDown();
    // Joined groups and followings live in shared managers: none leaks into the next test.
    KRGroupsManager::purgeSharedInstance();
    KRContactsManager::purgeSharedInstance();
  }
};

}  // namespace parlix::test
