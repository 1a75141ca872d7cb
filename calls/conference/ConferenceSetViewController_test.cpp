// The conference management screen on mock time: the member search, ticking
// (also from the results), and the commands' alerts when nothing is ticked
// or the command is refused.

#include "calls/conference/ConferenceSetViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "calls/conference/ConferenceMemberCell.h"
#include "calls/test/CallScreenTest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix::test {
namespace conference_set_view_controller_test {

// Fills the record through its JSON parser, as a server reply would, then sets the group nickname
// only if one is given. "" and the default therefore both leave groupNickName as the parser left
// it.
std::shared_ptr<KRUserInfo> member(const std::string& uid, const std::string& name, const std::string& groupNick = "") {
  auto user = std::make_shared<KRUserInfo>();
  user->setUserInfoByJsonDic({{"id", uid}, {"name", name}});
  if (!groupNick.empty()) user->groupNickName = groupNick;
  return user;
}

TEST(ConferenceSetSearchTest, NamesOrGroupNicknamesMatchIgnoringCase) {
  // Member 1 is the only one with a group nickname, so the cases show which name is compared:
  // "bob" finds 1 and 2 by display name, but only 2 once group nicknames count.
  const std::vector<std::shared_ptr<KRUserInfo>> members = {member("1", "Bob", "老王"), member("2", "Bobby"),
                                                            member("3", "Cy", "")};
  struct Case {
    const char* text;
    bool groupNicknames;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"bob", false, {"1", "2"}},
      {"BOBBY", false, {"2"}},
      {"老王", false, {}},
      {"老王", true, {"1"}},
      {"bob", true, {"2"}},  // Bob shows as 老王 there
      {"cy", true, {"3"}},   // an empty group nickname: the display name
      {"zz", false, {}},
  };
  for (const auto& c : cases) {
    // Ids are collected in result order and compared as a vector, so the search must also keep the
    // order of the members.
    std::vector<std::string> found;
    for (const auto& m : ConferenceSetViewController::searchMembers(members, c.text, c.groupNicknames))
      found.push_back(*m->uid);
    EXPECT_EQ(found, c.found) << c.text << " " << c.groupNicknames;
  }
}

class ConferenceSetScreenTest : public CallScreenTest {
 protected:
  // The factory has to be registered before make() can build the screen, and the arguments are
  // complete before they are moved in. Settling lets the push finish before the top controller is
  // read. A wrong type there leaves screen null, which is why the tests assert it.
  void open(int32_t cat2) {
    ConferenceSetViewController::registerScreen();
    KRScreenFactories::ConferenceSetArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    args.groupInfo->setGroupId("77");
    args.groupInfo->cat2 = cat2;
    // Bobby is last, at row 2, and "bobby" matches only that member although "Bob" is a prefix of
    // it.
    args.userInfoMuArr = {member("20002", "Bob"), member("20003", "Cy"), member("20004", "Bobby")};
    args.roomid = "501";
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kConferenceSet, std::move(args)), false);
    driver.settle();
    screen = std::dynamic_pointer_cast<ConferenceSetViewController>(nav->topViewController());
  }
  void TearDown() override {
    // Lets go of the screen before the base fixture takes down what it ran on.
    screen.reset();
    CallScreenTest::TearDown();
  }
  std::vector<std::string> ticked() const {
    std::vector<std::string> out;
    for (const auto& m : screen->selectedMembers()) out.push_back(*m->uid);
    return out;
  }
  // "-" stands for no visible alert, so a missing alert fails the comparison with readable text
  // instead of reading an empty list.
  std::string alertText() const {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? std::string("-") : alerts.back()->message();
  }
  // The delegate method is called by hand after the text is set, so the bar and the callback carry
  // the same text, as with real typing.
  void type(const std::string& text) {
    screen->searchBar->setText(text);
    screen->textDidChange(*screen->searchBar, text);
    driver.settle();
  }

  std::shared_ptr<ConferenceSetViewController> screen;
};

TEST_F(ConferenceSetScreenTest, TicksFromListAndResultsAndTheCommandsAlerts) {
  open(0);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "会议设置");
  // Nothing is ticked yet, so the command must stop at the alert. The alert is closed before the
  // next tap on the list.
  ASSERT_TRUE(driver.tap(screen->kickButton));
  EXPECT_EQ(alertText(), "您还未选择成员");
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  // Cy is ticked before the search starts, to show further down that opening and closing a search
  // keeps earlier ticks.
  ASSERT_TRUE(driver.tap("Cy"));
  // Ticking in the results closes the search; the list shows the tick.
  type("bobby");
  EXPECT_TRUE(screen->isSearching());
  EXPECT_EQ(screen->searchGroups().size(), 1u);
  ASSERT_TRUE(driver.tap("Bobby"));
  EXPECT_FALSE(screen->isSearching());
  EXPECT_EQ(ticked(), (std::vector<std::string>{"20003", "20004"}));
  // Section 0, row 2 is Bobby in the full list, so the tick made in the results must show on this
  // cell too.
  auto cell = std::dynamic_pointer_cast<ConferenceMemberCell>(screen->tableview->cellForRowAtIndexPath({0, 2}));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->checkImageView->isHidden());
  uitest::keepScreenshot(driver, "conference_settings");

  // Not signed in to the channel: the command is refused and the ticks stay.
  ASSERT_TRUE(driver.tap(screen->muteButton));
  EXPECT_EQ(alertText(), "踢出失败,请重试");
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(ticked(), (std::vector<std::string>{"20003", "20004"}));
  // A refused command must not leave the screen, unlike one that is taken.
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(ConferenceSetScreenTest, AUnionSearchesOnTheButtonAndBlanksAreEmpty) {
  struct Case {
    int32_t cat2;
    const char* text;
    bool searchesWhileTyping;
  };
  // With cat2 0, "cy" searches while it is typed; with cat2 1 the same text waits for the search
  // button. Three spaces never start a search.
  for (const Case c : {Case{0, "cy", true}, Case{1, "cy", false}, Case{0, "   ", false}}) {
    SCOPED_TRACE(std::to_string(c.cat2) + " '" + c.text + "'");
    open(c.cat2);
    ASSERT_TRUE(screen);
    type(c.text);
    EXPECT_EQ(screen->isSearching(), c.searchesWhileTyping);
    screen->searchButtonClicked(*screen->searchBar);
    EXPECT_EQ(screen->isSearching(), std::string(c.text) != "   ");
    // One row is the single match for "cy"; three rows mean the blank text left the full member
    // list in place.
    EXPECT_EQ(screen->tableview->numberOfRowsInSection(0), std::string(c.text) == "   " ? 3 : 1);
    // Each case opens its own screen on the same stack, so the last one is popped first.
    nav->popToRootViewController(false);
  }
}

}  // namespace conference_set_view_controller_test
}  // namespace parlix::test
