#include "platform/social/AddressBook.h"

#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::social {
namespace {

class AddressBookTest : public ::testing::Test {
 protected:
  base::test::TaskEnvironment env_;
  AddressBook book_;
};

TEST_F(AddressBookTest, PersonsAreAddedEditedAndRemovedWithTheirChangeDates) {
  env_.advance(100);
  const double added = base::Date::now().timeIntervalSince1970();
  int32_t first = book_.addPerson({0, "Wei", "Li", {"138 0000 0001", "+86 139-0000-0002"}, {}});
  int32_t second = book_.addPerson({0, std::nullopt, "Zhao", {}, base::Date(5)});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(book_.person(first)->modificationDate.timeIntervalSince1970(), added);
  EXPECT_EQ(book_.person(second)->modificationDate.timeIntervalSince1970(), 5);

  env_.advance(50);
  auto edited = *book_.person(first);
  edited.phoneNumbers.pop_back();
  edited.modificationDate = {};
  ASSERT_TRUE(book_.editPerson(edited));
  EXPECT_EQ(book_.person(first)->phoneNumbers, std::vector<std::string>{"138 0000 0001"});
  EXPECT_EQ(book_.person(first)->modificationDate.timeIntervalSince1970(), added + 50);

  EXPECT_TRUE(book_.removePerson(second));
  EXPECT_FALSE(book_.removePerson(second));
  EXPECT_FALSE(book_.editPerson({second, "x", "y", {}, {}}));
  // Record ids are never handed out twice.
  EXPECT_EQ(book_.addPerson({}), 3);
  ASSERT_TRUE(book_.copyAllPeople());
  EXPECT_EQ(book_.copyAllPeople()->size(), 2u);
}

TEST_F(AddressBookTest, DeniedAccessReadsNothingUntilGranted) {
  book_.addPerson({0, "A", "B", {"1"}, {}});
  book_.setAccessGranted(false);
  EXPECT_FALSE(book_.copyAllPeople());
  book_.setAccessGranted(true);
  ASSERT_TRUE(book_.copyAllPeople());
  EXPECT_EQ(book_.copyAllPeople()->size(), 1u);
}

}  // namespace
}  // namespace parlix::social
