#pragma once
// A chat screen fixture for the chat's panels: each test starts without the
// shared managers the panels read; group chats open with their creator, and
// the more-functions entries are tapped by tag.

#include <memory>
#include <string>

#include "Utils/AudioSessionManager.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatViewController.h"
#include "chat/test/ChatScreenTest.h"
#include "chat/test/MoreFunctionEntries.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageCache.h"

namespace parlix::test {

class ChatPanelsTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    purgeShared();
    VoicemediaManager::shareInstance().setMediaSwitchOn(true);
  }
  void TearDown() override {
    purgeShared();
    VoicemediaManager::purgeSharedInstance();
    AudioSessionManager::purgeSharedInstance();
    ui::ImageCache::purgeSharedInstance();
    ChatScreenTest::TearDown();
  }
  static void purgeShared() {
    KRContactsManager::purgeSharedInstance();
    KRGroupsManager::purgeSharedInstance();
    base::UserDefaults::purgeSharedInstance();
  }

  // A joined group (type 1: a temporary group chat) with its creator.
  void openGroup(const std::string& gid, int type, const std::string& creator = "20003") {
    KRGroupsManager::shareInstance().addGroupInfo(
        groupFromDic({{"gid", std::stoi(gid)}, {"name", "Team"}, {"cat1", type == 1 ? 0 : 1}, {"creatorId", creator}}));
    auto vc = ChatViewController::make("G" + gid, std::string("Team"), std::nullopt);
    vc->setConversationType(type);
    show(vc);
  }
  void tapMore() { ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("more"))); }
  // Taps an entry's picture in the open more-functions grid.
  void tapEntry(int tag) { ASSERT_TRUE(driver.tap(moreFunctionEntry(*chat, tag))); }
  std::shared_ptr<ui::Button> entryButton(int tag) { return moreFunctionEntry(*chat, tag); }
};

}  // namespace parlix::test
