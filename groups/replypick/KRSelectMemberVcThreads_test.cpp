// The reply-member picker after a refresh, on the real queues: the member
// cache is replaced on its own write queue, and the picker shows the members
// just received even while that store has not run yet.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/test/KorvaleEngineTestSupport.h"
#include "data/KRMsgManager.h"
#include "data/KRChatFiles.h"
#include "groups/replypick/KRSelectMemberVc.h"
#include "platform/base/Dispatch.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace kr_select_member_vc_threads_test {

using nlohmann::json;

std::shared_ptr<KRUserInfo> member(const std::string& uid, const std::string& name) {
  auto m = std::make_shared<KRGroupMemberInfo>();
  m->setMemberInfoByDic({{"id", uid}, {"nickname", name}});
  return m;
}

std::vector<std::string> uids(const std::vector<KRSelectMemberVc::Member>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m->uid.value_or("-"));
  return out;
}

TEST(KRSelectMemberThreadsTest, RefreshShowsTheReplyWhileTheCacheIsStillBeingReplaced) {
  base::test::ScopedSandbox sandbox;
  EngineServices::resetForTesting();
  auto engine = KorvaleEngine::make(KorvaleEngine::Options::offline());
  KorvaleEngine::setSharedInstanceForTesting(engine);
  engine->setUid("10001");
  auto manager = KRMsgManager::shareInstancePtr();
  manager->login();
  manager->setLocalGcvsByGid("g1", {member("31", "Old"), member("32", "Older")});
  manager->flushGroupCacheWritesForTesting();
  // Opened before: the cache is shown and nothing is asked.
  manager->chatFiles().setGRelpyEnterCountBy("g1", 1);

  auto picker = KRSelectMemberVc::make();
  picker->groupId = "g1";
  auto window = ui::Window::make();
  window->setRootViewController(picker);
  window->makeKeyAndVisible();
  base::MainQueue::shared().runFor(0.1);
  ASSERT_EQ(uids(picker->gmembers), (std::vector<std::string>{"31", "32"}));

  // The store of the new list waits behind this until released.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  manager->groupCacheWriteQueueForTesting()->async([opened] { opened.wait_for(std::chrono::seconds(20)); });
  const json reply = {{"apistatus", 1},
                      {"result",
                       {{"roles",
                         {{{"id", "41"}, {"nickname", "Zed"}, {"role", 1}},
                          {{"id", "10001"}, {"nickname", "Me"}, {"role", 1}},
                          {{"id", "42"}, {"nickname", "Amy"}, {"role", 4}}}}}}};
  picker->refreshFinished(reply);
  EXPECT_EQ(uids(picker->gmembers), (std::vector<std::string>{"42", "41"}));
  gate.set_value();
  manager->flushGroupCacheWritesForTesting();
  // Managers first in the cache that replaced the old one.
  EXPECT_EQ(manager->getLocalGcvsKeysByGid("g1"), (std::vector<std::string>{"42", "41", "10001"}));
  picker->loadFromLocal();
  EXPECT_EQ(uids(picker->gmembers), (std::vector<std::string>{"42", "41"}));

  window->setRootViewController(nullptr);
  base::MainQueue::shared().runFor(0.1);
  picker.reset();
  manager.reset();
  KRMsgManager::purgeSharedInstance();
  engine.reset();
  KorvaleEngine::purgeSharedInstance();
  EngineServices::resetForTesting();
}

}  // namespace kr_select_member_vc_threads_test
}  // namespace parlix
