// The table sources over the local service: the followings source filters
// by name, pinyin and initials and keeps the pinyin order; the fans source
// pages the stored fans 50 at a time from the start, in the service's order.

#include "contacts/ContactsDataSource.h"

#include <gtest/gtest.h>

#include <set>

#include "Utils/Contacts/ContactItemCell.h"
#include "contacts/test/ContactsServiceTest.h"
#include "platform/ui/PullToRefreshView.h"

namespace parlix::test {
namespace contacts_data_source_e2e_test {

class RecordingSourceDelegate : public ContactsDataSourceDelegate {
 public:
  // A user without a uid is recorded as an empty string, so the number of entries still equals the
  // number of calls.
  void didSelectUser(const std::shared_ptr<KRUserInfo>& user, ContactsDataSourceBase&) override {
    chosen.push_back(user->uid.value_or(""));
  }
  std::vector<std::string> chosen;
};

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<KRUserInfo>>& users) {
  std::vector<std::string> out;
  for (const auto& u : users) out.push_back(u->nickName().value_or(""));
  return out;
}

class ContactsDataSourceTest : public ContactsServiceTest {
 protected:
  static constexpr int kFans = 120;
  // 120 more accounts follow the user ("30000" on); with "张三" and "alice",
  // 122 fans.
  void addToWorld(nlohmann::json& world) override {
    // The uids run from 30000 to 30119 and the names from "fan30000" to "fan30119"; the search at
    // the end of the paging test counts on that numbering. A pair in "follows" names the follower
    // first, so these accounts follow the user and not the reverse.
    for (int i = 0; i < kFans; ++i) {
      const std::string uid = std::to_string(30000 + i);
      world["users"].push_back({{"uid", uid}, {"profile", {{"id", uid}, {"name", "fan" + uid}}}});
      world["follows"].push_back({uid, kMe});
    }
  }
  // The source holds its table weakly, so the view hierarchy and the caller's pointer are what
  // keep the table alive.
  std::shared_ptr<ui::TableView> table() {
    auto t = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
    showInNavigation(std::make_shared<ui::ViewController>());
    nav->topViewController()->view()->addSubview(t);
    return t;
  }
};

TEST_F(ContactsDataSourceTest, TheFollowingsFilterByNamePinyinAndInitialsAndSelectionNeedsADelegate) {
  auto t = table();
  auto source = ContactsDataSourceBase::initWithTableView<ContactDataSource>(t);
  source->setContacts(contacts_->getContacts());
  EXPECT_EQ(namesOf(source->filterContacts()), (std::vector<std::string>{"alice", "Bob", "李四", "张三", "9号"}));
  // "zs" hits 张三 by initials. "LI" hits alice inside the name, whatever the letter case, and 李四 by
  // pinyin. An empty text and no text both bring back the full list.
  const struct {
    std::optional<std::string> text;
    std::vector<std::string> names;
  } cases[] = {
      {"zs", {"张三"}}, {"LI", {"alice", "李四"}}, {"号", {"9号"}}, {"", {"alice", "Bob", "李四", "张三", "9号"}},
      {std::nullopt, {"alice", "Bob", "李四", "张三", "9号"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    source->setSearchText(c.text);
    EXPECT_EQ(namesOf(source->filterContacts()), c.names);
    EXPECT_EQ(t->numberOfRowsInSection(0), int(c.names.size()));
  }
  driver.settle();
  screenshot("contacts_source");
  // Without a delegate a selection only deselects.
  source->tableViewDidSelectRowAtIndexPath(*t, {0, 1});
  // The source's delegate is a weak pointer, so this local variable has to outlive the selection
  // below.
  auto delegate = std::make_shared<RecordingSourceDelegate>();
  source->delegate = delegate;
  // The last case cleared the search, so row 1 is Bob again and 20006 is his uid.
  source->tableViewDidSelectRowAtIndexPath(*t, {0, 1});
  EXPECT_EQ(delegate->chosen, std::vector<std::string>{"20006"});
}

TEST_F(ContactsDataSourceTest, FansPageFiftyAtATimeFromTheStartInTheServiceOrder) {
  auto t = table();
  auto source = ContactsDataSourceBase::initWithTableView<FansDataSource>(t);
  // Nothing here asks for a page: attaching the source to the table has to start the first load.
  ASSERT_TRUE(waitFor([&] { return !source->allContacts().empty(); }));
  EXPECT_EQ(source->allContacts().size(), 50u) << "the first page starts at the beginning";
  ASSERT_TRUE(source->loadMore) << "a full first page adds load-more";
  std::vector<size_t> sizes{source->allContacts().size()};
  // The limit of five sizes ends the loop even if the cursor never becomes -1; the comparison
  // below then fails instead of the test hanging.
  while (source->nextCursor != -1 && sizes.size() < 5) {
    const size_t before = source->allContacts().size();
    source->loadNextPage();
    ASSERT_TRUE(waitFor([&] { return source->allContacts().size() > before; }));
    sizes.push_back(source->allContacts().size());
  }
  // 120 added fans and the two already there make 122, so the third page brings 22.
  EXPECT_EQ(sizes, (std::vector<size_t>{50, 100, 122}));
  EXPECT_FALSE(source->loadMore->isShown()) << "the last page switches it off";
  // The service's order, not the pinyin order: no two fans repeat.
  std::set<std::string> uids;
  for (const auto& u : source->allContacts()) uids.insert(u->uid.value_or(""));
  EXPECT_EQ(uids.size(), 122u);
  // The text fits "fan30110" to "fan30119", ten names.
  source->setSearchText("fan3011");
  EXPECT_EQ(source->filterContacts().size(), 10u);
}

}  // namespace contacts_data_source_e2e_test
}  // namespace parlix::test
