// The fans source on a table the way a person uses it, against the local
// service: the first page comes at once, further pages by scrolling to the
// end, a pull starts over from the first page and rewrites the saved fans;
// each fan says whether the user follows back; a refused reply empties a
// refresh without a word.

#include "contacts/ContactsDataSource.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Utils/Contacts/ContactItemCell.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Label.h"
#include "platform/ui/PullToRefreshView.h"
#include "service/ApiServer.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix::test {
namespace fans_data_source_e2e_test {

class FansDataSourceTest : public ContactsServiceTest {
 protected:
  void addToWorld(nlohmann::json& world) override {
    for (int i = 0; i < extraFans; ++i) {
      const std::string uid = std::to_string(30000 + i);
      world["users"].push_back({{"uid", uid}, {"profile", {{"id", uid}, {"name", "fan" + uid}}}});
      world["follows"].push_back({uid, kMe});
    }
  }

  void attach() {
    showInNavigation(std::make_shared<ui::ViewController>());
    // A plain screen under the status bar: the source clears the table's ground.
    auto host = nav->topViewController()->view();
    host->setBackgroundColor(ui::Color::white(1));
    const ui::Rect b = host->bounds();
    table = std::make_shared<ui::TableView>(ui::Rect(0, 20, b.width(), b.height() - 20));
    host->addSubview(table);
    source = ContactsDataSourceBase::initWithTableView<FansDataSource>(table);
    ASSERT_TRUE(waitFor([&] { return !source->pullToRefresh->isLoading(); }));
    driver.settle();
  }

  // The fans saved by the last first-page load.
  size_t savedFans() const {
    auto path = base::file::appendPathComponent(contacts_->getStorePath(), KRContactsManager::kFansFileName);
    if (!path) return 0;
    auto saved = base::PropertyList::readFile(*path);
    const auto* list = saved ? saved->asArray() : nullptr;
    return list ? list->size() : 0;
  }

  std::string nameOfRow(int row) {
    auto cell = std::dynamic_pointer_cast<ContactItemCell>(table->cellForRowAtIndexPath({0, row}));
    return cell ? cell->nickNameLabel->text() : "";
  }

  int extraFans = 0;
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<FansDataSource> source;
};

class FansDataSourcePagingTest : public FansDataSourceTest {
 protected:
  FansDataSourcePagingTest() { extraFans = 120; }
};

TEST_F(FansDataSourcePagingTest, PagesByScrollingAndAPullStartsOverFromTheFirstPage) {
  ASSERT_NO_FATAL_FAILURE(attach());
  ASSERT_EQ(source->allContacts().size(), 50u) << "the first page, from the start";
  EXPECT_EQ(savedFans(), 50u);
  ASSERT_TRUE(source->loadMore);
  EXPECT_EQ(table->numberOfRowsInSection(0), 50);

  uitest::ScrollDriver scroller(driver);
  std::vector<size_t> sizes{source->allContacts().size()};
  while (source->nextCursor != -1 && sizes.size() < 5) {
    const size_t before = source->allContacts().size();
    ASSERT_TRUE(scroller.scrollToRow(table, {0, int(before) - 1}));
    ASSERT_TRUE(scroller.scrollBy(table, {0, 200})) << "past the end asks for more";
    ASSERT_TRUE(waitFor([&] { return source->allContacts().size() > before; }));
    driver.settle();
    sizes.push_back(source->allContacts().size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{50, 100, 122}));
  EXPECT_FALSE(source->loadMore->isShown()) << "the last page switches scrolling for more off";
  EXPECT_EQ(savedFans(), 50u) << "only a first-page load is saved";
  EXPECT_EQ(host_->api().requests("/graph/fans").size(), 3u);

  // A new fan at the service; the pull empties the list and starts over.
  ASSERT_TRUE(host_->store().follow("20007", kMe));
  ASSERT_TRUE(scroller.scrollToRow(table, {0, 0}));
  ASSERT_TRUE(scroller.pullToRefresh(table));
  ASSERT_TRUE(waitFor([&] { return host_->api().requests("/graph/fans").size() == 4u; }));
  ASSERT_TRUE(waitFor([&] { return !source->pullToRefresh->isLoading(); }));
  driver.settle();
  const auto first = host_->api().requests("/graph/fans").back();
  EXPECT_EQ(first.param("cursor"), "-1");
  EXPECT_EQ(first.param("count"), "50");
  EXPECT_EQ(source->allContacts().size(), 50u) << "the earlier pages are gone";
  EXPECT_NE(source->nextCursor, -1);
  EXPECT_EQ(savedFans(), 50u);
}

TEST_F(FansDataSourceTest, EachFanSaysWhetherTheUserFollowsBack) {
  ASSERT_NO_FATAL_FAILURE(attach());
  // 张三 and alice follow the user and are followed back; a short page has
  // nothing more to load.
  ASSERT_EQ(source->allContacts().size(), 2u);
  EXPECT_FALSE(source->loadMore);
  ASSERT_TRUE(host_->store().follow("20007", kMe));
  ASSERT_TRUE(host_->store().unfollow(kMe, "20003"));
  uitest::ScrollDriver scroller(driver);
  ASSERT_TRUE(scroller.pullToRefresh(table));
  ASSERT_TRUE(waitFor([&] { return source->allContacts().size() == 3u && !source->pullToRefresh->isLoading(); }));
  driver.settle();
  std::map<std::string, std::pair<bool, bool>> state;
  for (const auto& fan : source->allContacts())
    state[fan->nickName().value_or("")] = {fan->following, fan->followMe};
  EXPECT_EQ(state, (std::map<std::string, std::pair<bool, bool>>{
                       {"张三", {true, true}}, {"alice", {false, true}}, {"王五", {false, true}}}));
  std::set<std::string> shown;
  for (int row = 0; row < 3; ++row) shown.insert(nameOfRow(row));
  EXPECT_EQ(shown, (std::set<std::string>{"张三", "alice", "王五"}));
  screenshot("fans_source");

  // The search keeps the service's order and clearing it brings all back.
  source->setSearchText("ww");
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  EXPECT_EQ(nameOfRow(0), "王五");
  source->setSearchText("");
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

TEST_F(FansDataSourceTest, ARefusedRefreshLeavesTheListEmptyAndSaysNothing) {
  ASSERT_NO_FATAL_FAILURE(attach());
  ASSERT_EQ(source->allContacts().size(), 2u);
  host_->api().setReply("GET", "/graph/fans", service::ApiServer::failure("服务器繁忙", "10001"));
  uitest::ScrollDriver scroller(driver);
  ASSERT_TRUE(scroller.pullToRefresh(table));
  ASSERT_TRUE(waitFor([&] { return !source->pullToRefresh->isLoading(); }));
  driver.settle();
  EXPECT_TRUE(source->allContacts().empty());
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(alertMessages().empty());
  EXPECT_EQ(savedFans(), 0u) << "the saved fans follow the last first-page load";
}

}  // namespace fans_data_source_e2e_test
}  // namespace parlix::test
