#include "Utils/Shell/KRUserActionPathManager.h"

#include <gtest/gtest.h>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Core/Manager/AnalysisManager.h"

namespace parlix {
namespace kr_user_action_path_manager_test {

class NamedScreen : public KRSuperViewController {
 public:
  explicit NamedScreen(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }

 private:
  std::string name_;
};

class ActionPathTest : public test::ShellScreenTest {
 protected:
  ActionPathTest() {
    KRUserActionPathManager::purgeSharedInstance();
    KRUserActionPathManager::installScreenHook();
    AnalysisManager::shareInstance().setEventHookForTesting([this](const AnalysisManager::Event& e) {
      if (e.key == KRUserActionPathManager::kEvent) reported.push_back(e.segmentation.value_or(nullptr));
    });
    showInNavigation(std::make_shared<NamedScreen>("RootVc"));
  }
  ~ActionPathTest() override {
    AnalysisManager::shareInstance().setEventHookForTesting(nullptr);
    KRUserActionPathManager::purgeSharedInstance();
  }

  // Opens a base screen, which appends itself while loading.
  void open(const std::string& name) {
    nav->pushViewController(std::make_shared<NamedScreen>(name), false);
    driver.settle();
  }

  static KRUserActionPathManager& paths() { return KRUserActionPathManager::shareInstance(); }
  std::vector<nlohmann::json> reported;
};

TEST_F(ActionPathTest, LoadedScreensAreReportedPerPathWhenItIsSwitched) {
  open("BeforeVc");  // nothing is recording yet
  paths().setRegistActionPath(true);
  open("KRLoginVc");
  paths().setCreateGroupActionPath(true);
  open("KRAuthPhoneVc");
  EXPECT_TRUE(reported.empty()) << "switching on with no text reports nothing";
  paths().setRegistActionPath(false);
  paths().setCreateGroupActionPath(false);
  paths().setFirstUseActionPath(false);
  EXPECT_EQ(reported, (std::vector<nlohmann::json>{{{"registActionPath", "KRLoginVc-KRAuthPhoneVc-"}},
                                                   {{"createGroupActionPath", "KRAuthPhoneVc-"}}}));

  // Switching on again starts a new text; a switch that finds text reports it.
  reported.clear();
  paths().setFirstUseActionPath(true);
  open("MsgMainViewController");
  paths().setFirstUseActionPath(true);
  EXPECT_TRUE(paths().firstUseActionPath());
  open("ChatViewController");
  paths().setFirstUseActionPath(false);
  EXPECT_EQ(reported, (std::vector<nlohmann::json>{{{"firstUseActionPath", "MsgMainViewController-"}},
                                                   {{"firstUseActionPath", "ChatViewController-"}}}));
}

TEST_F(ActionPathTest, APathPastTwoHundredCharactersIsReportedAtOnceAndStops) {
  paths().setCreateGroupActionPath(true);
  const std::string name(49, 'G');  // 50 characters with the "-"
  for (int i = 0; i < 4; ++i) open(name);
  EXPECT_TRUE(reported.empty()) << "200 characters are not past the limit";
  EXPECT_TRUE(paths().createGroupActionPath());
  open("X");
  ASSERT_EQ(reported.size(), 1u);
  const std::string text = reported[0]["createGroupActionPath"];
  EXPECT_EQ(text.size(), 202u);
  EXPECT_TRUE(text.ends_with("-X-"));
  EXPECT_FALSE(paths().createGroupActionPath());
  open("Later");
  paths().setCreateGroupActionPath(false);
  EXPECT_EQ(reported.size(), 1u) << "nothing more is recorded";
}

}  // namespace
}  // namespace parlix
