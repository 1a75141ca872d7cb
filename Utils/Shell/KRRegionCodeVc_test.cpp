/*
 * Drives the region picker against a canned service reply and checks grouping, index, search,
 * cancelling and failure. The fixture sets the reply, presents the picker and waits until its
 * progress display is gone; the tests then act through the UI driver and read rows by calling the
 * picker's table methods directly. Time moves by env_.advance, in steps that match the picker's
 * slide and keyboard delays.
 */
#include "Utils/Shell/KRRegionCodeVc.h"

#include <gtest/gtest.h>

#include "Utils/KRSearchBar.h"
#include "Utils/Shell/test/ShellFlowTest.h"
#include "data/test/SignedInDataTest.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace kr_region_code_vc_test {

// Keeps the strings it is handed in order, so a test can check both their form and that a single
// choice was reported.
struct RecordingOwner : KRRegionCodeVcDelegate {
  void chooseRegionCodeFor(const std::string& codePhone) override { chosen.push_back(codePhone); }
  std::vector<std::string> chosen;
};

// The service's list, in its order.
const nlohmann::json kRegions = nlohmann::json::parse(R"([
  {"name": "中国", "code": "86"},
  {"name": "澳大利亚", "code": "61"},
  {"name": "bahamas", "code": 1242},
  {"name": "中国台湾", "code": "886"},
  {"name": "1区", "code": "999"},
  {"name": "", "code": "0"},
  {"name": "Bosnia", "code": "387"},
  {"name": "阿联酋", "code": "971"},
  {"name": "美国", "code": "1"}
])");

// The fixture owns the delegate because the picker refers to it weakly; without this member the
// choice would reach nobody.
class RegionPickerTest : public test::ShellFlowTest<test::SignedInDataTest> {
 protected:
  // Presents the picker over a root screen, as the phone entry does, and
  // waits for the list when the service answers.
  std::shared_ptr<KRRegionCodeVc> present(bool waitForList = true) {
    showInNavigation(std::make_shared<ui::ViewController>());
    picker = std::make_shared<KRRegionCodeVc>();
    picker->regionCodeDelegate = owner;
    nav->presentViewController(picker, false);
    driver.settle();
    if (waitForList) {
      // The picker resets hud on good, failed and missing replies alike, so this wait ends in all
      // three cases.
      EXPECT_TRUE(env_.runUntil([&] { return !picker->hud; }, 10.0));
      driver.settle();
    }
    return picker;
  }

  // Asks the picker for each row instead of reading the screen, so rows scrolled out of view are
  // included. Each result is the name, a space and the code label, as in "中国 +86". Needs present()
  // to have run.
  std::vector<std::string> namesIn(int section) {
    std::vector<std::string> names;
    auto& table = *picker->tableView;
    for (int row = 0; row < picker->tableViewNumberOfRowsInSection(table, section); ++row) {
      auto cell = picker->tableViewCellForRowAtIndexPath(table, {section, row});
      auto name = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(KRRegionCodeVc::kNameLabelTag));
      auto code = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(KRRegionCodeVc::kCodeLabelTag));
      names.push_back(name->text() + " " + code->text());
    }
    return names;
  }

  void SetUp() override {
    ShellFlowTest::SetUp();
    // The status is a number here, while the failure test sends the string "0"; the picker
    // compares both as text.
    api_.setReply("GET", "/common/phone_code", {{"apistatus", 1}, {"result", kRegions}});
  }

  std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
  std::shared_ptr<KRRegionCodeVc> picker;
};

// Follows the list from reply to choice. Both 澳大利亚 and 阿联酋 fall under A, bahamas and Bosnia under
// B despite their case, 美国 under M, and 中国 and 中国台湾 under Z. 1区 goes to "#", and the nameless
// entry is left out.
TEST_F(RegionPickerTest, ListGroupedByLetterAndPickedThroughTheIndex) {
  present();
  EXPECT_EQ(picker->title(), KRRegionCodeVc::kTitle);
  EXPECT_EQ(picker->letters, (std::vector<std::string>{"A", "B", "M", "Z"}));
  EXPECT_EQ(picker->tableView->sectionIndexTitles(),
            (std::vector<std::string>{"{search}", "#", "A", "B", "M", "Z"}))
      << "\"#\" is in the index but has no section";
  EXPECT_EQ(namesIn(0), (std::vector<std::string>{"澳大利亚 +61", "阿联酋 +971"})) << "the reply's order";
  EXPECT_EQ(namesIn(1), (std::vector<std::string>{"bahamas +1242", "Bosnia +387"}));
  EXPECT_EQ(namesIn(3), (std::vector<std::string>{"中国 +86", "中国台湾 +886"}));

  auto& table = *picker->tableView;
  EXPECT_EQ(picker->tableViewHeightForRowAtIndexPath(table, {0, 0}), 43);
  EXPECT_EQ(picker->tableViewHeightForHeaderInSection(table, 2), 24);
  // Section 2 is the third of A, B, M, Z, hence the "M" expected below.
  auto header = picker->tableViewViewForHeaderInSection(table, 2);
  EXPECT_EQ(header->frame(), ui::Rect(0, 0, 320, 24));
  auto letter = std::dynamic_pointer_cast<ui::Label>(header->subviews().at(0));
  ASSERT_TRUE(letter);
  EXPECT_EQ(letter->frame(), ui::Rect(11, 5, 16, 13));
  EXPECT_EQ(letter->text(), "M");
  screenshot("region-picker-letters");

  // Goes through the index on screen, so the title lookup is exercised along with the row
  // selection.
  ASSERT_TRUE(driver.tap(driver.findIn(table.sectionIndexView(), "Z")));
  driver.settle();
  ASSERT_TRUE(driver.tap("中国台湾"));
  driver.settle();
  EXPECT_EQ(owner->chosen, (std::vector<std::string>{"中国台湾 +886"}));
  EXPECT_FALSE(nav->presentedViewController()) << "the picker leaves with the choice";
}

// Covers one editing session from focus to choice: the slide, the filter, the cleared field and a
// pick from the results.
TEST_F(RegionPickerTest, SearchByNameOrCodeIgnoringCase) {
  present();
  auto& table = *picker->tableView;
  // Read before the tap, because focusing the field moves the title bar.
  const double titleTop = picker->titleNavBar->frame().y();
  ASSERT_TRUE(driver.tap(picker->searchBar->searchField()));
  // Equals kSlideDuration. The mask is shown when the slide completes, so the checks on it would
  // fail earlier.
  env_.advance(0.3);
  driver.settle();
  EXPECT_TRUE(picker->isSearchBarEdit);
  EXPECT_TRUE(picker->tableView->sectionIndexTitles().empty()) << "no index while editing";
  EXPECT_FALSE(picker->searchMaskVew->isHidden());
  EXPECT_DOUBLE_EQ(picker->searchMaskVew->alpha(), 0.5);
  EXPECT_DOUBLE_EQ(picker->titleNavBar->frame().y(), titleTop - picker->titleNavBar->frame().height());
  EXPECT_FALSE(table.isScrollEnabled()) << "editing with an empty text";

  struct Case {
    std::string text;
    std::vector<std::string> found;
  };
  // "BA" shows that case is ignored. "1" matches the codes 61, 1242, 971 and 1, and 1区 by its
  // name, not by its code 999. "xyz" matches nothing, yet the table still reports one section,
  // with no rows.
  for (const auto& c : {Case{"86", {"中国 +86", "中国台湾 +886"}}, Case{"BA", {"bahamas +1242"}},
                        Case{"1", {"澳大利亚 +61", "bahamas +1242", "1区 +999", "阿联酋 +971", "美国 +1"}},
                        Case{"区", {"1区 +999"}}, Case{"xyz", {}}}) {
    SCOPED_TRACE(c.text);
    // Setting the text reaches the filter through textDidChange, so no typing is needed here.
    picker->searchBar->setText(c.text);
    driver.settle();
    EXPECT_EQ(picker->numberOfSectionsInTableView(table), 1);
    EXPECT_EQ(namesIn(0), c.found);
    EXPECT_TRUE(picker->searchMaskVew->isHidden());
    EXPECT_TRUE(table.isScrollEnabled());
    auto header = picker->tableViewViewForHeaderInSection(table, 0);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(header->subviews().at(0))->text(), "");
  }

  // The field's clear button with the keyboard down gives the keyboard back.
  picker->searchBar->resignFirstResponder();
  picker->searchBar->setText("");
  // Focus must not be back yet: the picker waits kKeyboardBackDelay, which the next advance
  // covers.
  EXPECT_FALSE(picker->searchBar->isFirstResponder());
  env_.advance(0.1);
  EXPECT_TRUE(picker->searchBar->isFirstResponder());
  EXPECT_DOUBLE_EQ(picker->searchMaskVew->alpha(), 0.5);

  // Typing works because the field has regained focus. The row tapped next comes from
  // searchedCode, so this also checks choosing during a search.
  ASSERT_TRUE(driver.typeText("美"));
  driver.settle();
  ASSERT_TRUE(driver.tap("美国"));
  EXPECT_EQ(owner->chosen, (std::vector<std::string>{"美国 +1"}));
}

// Cancels by tapping the mask, which takes the same path as the cancel button.
TEST_F(RegionPickerTest, CancellingTheSearchRestoresTheList) {
  present();
  ASSERT_TRUE(driver.tap(picker->searchBar->searchField()));
  env_.advance(0.3);
  driver.settle();
  ASSERT_TRUE(driver.tap(picker->searchMaskVew));
  // Lets the slide back finish; scrolling is unlocked in its completion.
  env_.advance(0.3);
  driver.settle();
  EXPECT_FALSE(picker->isSearchBarEdit);
  EXPECT_TRUE(picker->searchMaskVew->isHidden());
  EXPECT_DOUBLE_EQ(picker->titleNavBar->frame().y(), 0);
  EXPECT_DOUBLE_EQ(picker->tableView->contentInset().top, picker->titleNavBar->frame().height());
  // Six titles: the search symbol, "#" and the letters A, B, M and Z. The "#" has no section, so
  // the section count below is 4.
  EXPECT_EQ(picker->tableView->sectionIndexTitles().size(), 6u);
  EXPECT_TRUE(picker->tableView->isScrollEnabled());
  EXPECT_EQ(picker->numberOfSectionsInTableView(*picker->tableView), 4);
}

// A reply with status "0" raises an alert, while no reply at all raises none; the list is empty in
// both cases.
TEST_F(RegionPickerTest, AFailedOrMissingReplyLeavesTheListEmpty) {
  struct Case {
    bool answer;
    bool alert;
  };
  // The stopped service comes last, since nothing in the loop starts it again for a case that
  // needs an answer.
  for (const auto& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.answer);
    if (c.answer) {
      api_.setReply("GET", "/common/phone_code",
                    {{"apistatus", "0"}, {"result", {{"error_code", "10001"}, {"error", "system busy"}}}});
    } else {
      api_.stop();
    }
    present();
    EXPECT_TRUE(picker->letters.empty());
    EXPECT_EQ(picker->numberOfSectionsInTableView(*picker->tableView), 0);
    EXPECT_EQ(driver.isShowing("确定"), c.alert);
    if (c.alert) ASSERT_TRUE(driver.tapAlertButton("确定"));
    // Drops the screen and resets the UI state, so the second round starts without the first
    // picker or its alert.
    nav.reset();
    window.reset();
    uitest::UIDriver::resetUIState();
  }
}

}  // namespace
}  // namespace parlix
