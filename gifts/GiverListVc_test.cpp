// The givers' ranking on mock time: rows and their marks by position (also
// in reused cells), pages of twenty until an empty one, the avatar as the
// only way to a profile, the bar's way to the gift records, and a first page
// that fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utils/Common/KRScreenFactories.h"
#include "gifts/GiftPageRules.h"
#include "gifts/GiverListVc.h"
#include "gifts/MyGiftRecord.h"
#include "gifts/test/GiftPageTest.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace parlix {
namespace giver_list_vc_test {

using nlohmann::json;
using Screen = GiverListVc;

json giver(int i) {
  const std::string n = std::to_string(i);
  return {{"user", {{"id", std::to_string(30000 + i)}, {"avatar", "av" + n}, {"nickname", "送礼人" + n}}},
          {"prices", std::to_string(1000 - i)}};
}

json givers(int from, int n) {
  json out = json::array();
  for (int i = from; i < from + n; ++i) out.push_back(giver(i));
  return out;
}

class GiverListVcTest : public test::GiftPageTest {
 protected:
  void SetUp() override {
    GiftPageTest::SetUp();
    recordOpenedProfiles();
  }
  void TearDown() override {
    screen.reset();
    KRScreenFactories::resetForTesting();
    GiftPageTest::TearDown();
  }
  void open() {
    screen = Screen::make();
    showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(screen, false);
    driver.settle();
  }
  void answerPage(const json& data) { answerLast("/gift/user/send_users", ok({{"data", data}})); }
  std::shared_ptr<ui::TableViewCell> cell(int row) {
    screen->tableView->layoutIfNeeded();
    return screen->tableView->cellForRowAtIndexPath({0, row});
  }
  template <class T = ui::Label>
  std::shared_ptr<T> in(int row, int tag) {
    auto c = cell(row);
    return c ? std::dynamic_pointer_cast<T>(c->contentView()->viewWithTag(tag)) : nullptr;
  }
  void scrollToRow(int row) {
    screen->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Top, false);
    driver.settle();
  }
  // Drags the list up past its end, as a person does to see more.
  void scrollToEnd() {
    auto table = screen->tableView;
    const double end = std::max(0.0, table->contentSize().height - table->bounds().height());
    table->setContentOffset({0, std::max(0.0, end - 150)}, false);
    const ui::Point centre = uitest::UIDriver::screenCenterOf(*table);
    driver.drag(centre, {centre.x, centre.y - 250});
    driver.settle();
  }

  std::shared_ptr<Screen> screen;
};

// Marks and colours follow the position, not the value: a reused cell keeps
// nothing of the row it showed before.
TEST_F(GiverListVcTest, FirstTwoPlacesAreMarkedWhereverTheCellsComeFrom) {
  open();
  EXPECT_TRUE(driver.isShowing(Screen::kTitle));
  auto asked = requestsTo("/gift/user/send_users");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(params(asked[0])["page"], "1");
  EXPECT_EQ(params(asked[0])["count"], "20");
  // The service's order even where the values say otherwise.
  json data = givers(1, 12);
  data[1]["prices"] = "99999";
  ASSERT_NO_FATAL_FAILURE(answerPage(data));
  ASSERT_EQ(screen->tableView->numberOfRowsInSection(0), 12);
  EXPECT_EQ(screen->tableView->rectForRowAtIndexPath({0, 0}).height(), Screen::kRowHeight);
  screenshot("givers_ranking");

  struct Row {
    int row;
    const char* mark;
    ui::Color colour;
  } rows[] = {{0, "gift_rank_1", ui::Color::hex(0xff7900)},
              {1, "gift_rank_2", ui::Color::hex(0x00a800)},
              {2, nullptr, ui::Color::black()},
              {11, nullptr, ui::Color::black()}};
  auto check = [&](const Row& r) {
    SCOPED_TRACE(r.row);
    auto name = in(r.row, Screen::kNameTag);
    auto mark = in<ui::ImageView>(r.row, Screen::kMarkTag);
    ASSERT_TRUE(name && mark);
    EXPECT_EQ(name->text(), "送礼人" + std::to_string(r.row + 1));
    EXPECT_EQ(name->textColor(), r.colour);
    if (r.mark)
      EXPECT_EQ(mark->image(), ui::Image::named(r.mark));
    else
      EXPECT_FALSE(mark->image());
  };
  for (int i = 0; i < 3; ++i) check(rows[i]);
  EXPECT_EQ(in(1, Screen::kValueTag)->text(), "赠送礼物总价值：99999Fenro币");
  EXPECT_EQ(in(2, Screen::kValueTag)->text(), "赠送礼物总价值：997Fenro币");

  // Down and back up: cells of the first rows show later ones and then the
  // first ones again.
  scrollToRow(11);
  ASSERT_NO_FATAL_FAILURE(check(rows[3]));
  scrollToRow(0);
  for (int i = 0; i < 3; ++i) check(rows[i]);
}

// Twenty givers keep load-more on; the next page, empty, switches it off.
TEST_F(GiverListVcTest, FullPageThenEmptyPageEndsTheList) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerPage(givers(1, 20)));
  ASSERT_TRUE(screen->list()->footer());
  EXPECT_TRUE(screen->list()->footer()->isShown());
  scrollToEnd();
  auto asked = requestsTo("/gift/user/send_users");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(params(asked[1])["page"], "2");
  ASSERT_NO_FATAL_FAILURE(answerPage(givers(21, 20)));
  EXPECT_TRUE(screen->list()->footer()->isShown());
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 40);

  scrollToEnd();
  asked = requestsTo("/gift/user/send_users");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(params(asked[2])["page"], "3");
  ASSERT_NO_FATAL_FAILURE(answerPage(json::array()));
  EXPECT_FALSE(screen->list()->footer()->isShown());
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 40);
  scrollToEnd();
  EXPECT_EQ(requestsTo("/gift/user/send_users").size(), 3u);
}

// Only the avatar opens the profile; the rest of the row does nothing.
TEST_F(GiverListVcTest, OnlyTheAvatarOpensTheGiversProfile) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerPage(givers(1, 3)));
  ASSERT_TRUE(driver.tap(in(2, Screen::kNameTag)));
  ASSERT_TRUE(driver.tap(cell(1)));
  EXPECT_TRUE(profiles.empty());
  EXPECT_EQ(nav->topViewController(), screen);

  // The mark lies over the avatar's corner; the avatar's centre is free.
  ASSERT_TRUE(driver.tap(in<ui::ImageView>(1, Screen::kAvatarTag)));
  EXPECT_EQ(profiles, std::vector<std::string>{"30002"});
}

TEST_F(GiverListVcTest, RightButtonOpensTheGiftRecords) {
  open();
  ASSERT_NO_FATAL_FAILURE(answerPage(givers(1, 1)));
  ASSERT_TRUE(driver.tap(Screen::kRecordsButton));
  driver.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<MyGiftRecord>(nav->topViewController()));
}

// With the network down the indicator goes, the tip says why and the first
// load-more asks for page 1 again.
TEST_F(GiverListVcTest, FailedFirstPageShowsTheTipAndRetriesPageOne) {
  open();
  EXPECT_NE(hudTexts(screen->view()).find("请求中..."), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(answerLast("/gift/user/send_users", std::nullopt));
  const std::string huds = hudTexts(screen->view());
  EXPECT_EQ(huds.find("请求中..."), std::string::npos);
  EXPECT_NE(huds.find("请检查网络连接是否正常"), std::string::npos) << huds;
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
  screen->list()->loadMore();
  auto asked = requestsTo("/gift/user/send_users");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(params(asked[1])["page"], "1");
}

}  // namespace giver_list_vc_test
}  // namespace parlix
