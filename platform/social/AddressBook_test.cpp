/*
 * Checks the address book in two parts. The fixture tests run under the task environment, whose
 * clock they move by hand, and cover record ids, change dates and the hiding of persons while
 * access is denied. The access test uses real threads and walks a table of starting statuses,
 * comparing the answer, the thread it came on, the final status and the number of times the person
 * was asked.
 */
#include "platform/social/AddressBook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/base/test/TaskEnvironment.h"

namespace parlix::social {
namespace address_book_test {

class AddressBookTest : public ::testing::Test {
 protected:
  base::test::TaskEnvironment env_;
  AddressBook book_;
};

TEST_F(AddressBookTest, PersonsAreAddedEditedAndRemovedWithTheirChangeDates) {
  env_.advance(100);
  const double added = base::Date::now().timeIntervalSince1970();
  int32_t first = book_.addPerson({0, "Wei", "Li", {"138 0000 0001", "+86 139-0000-0002"}, {}});
  // Carries a date other than 0, so it keeps 5 and is not stamped with the clock.
  int32_t second = book_.addPerson({0, std::nullopt, "Zhao", {}, base::Date(5)});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(book_.person(first)->modificationDate.timeIntervalSince1970(), added);
  EXPECT_EQ(book_.person(second)->modificationDate.timeIntervalSince1970(), 5);

  env_.advance(50);
  auto edited = *book_.person(first);
  edited.phoneNumbers.pop_back();
  // The copy still holds the date from when it was added. Without clearing it, editPerson() would
  // keep that date and the check for added + 50 would fail.
  edited.modificationDate = {};
  ASSERT_TRUE(book_.editPerson(edited));
  EXPECT_EQ(book_.person(first)->phoneNumbers, std::vector<std::string>{"138 0000 0001"});
  EXPECT_EQ(book_.person(first)->modificationDate.timeIntervalSince1970(), added + 50);

  EXPECT_TRUE(book_.removePerson(second));
  EXPECT_FALSE(book_.removePerson(second));
  // The id belonged to the person just removed. An edit does not add a missing person, it reports
  // false.
  EXPECT_FALSE(book_.editPerson({second, "x", "y", {}, {}}));
  // Record ids are never handed out twice.
  EXPECT_EQ(book_.addPerson({}), 3);
  ASSERT_TRUE(book_.copyAllPeople());
  // Three were added and one removed, which leaves ids 1 and 3.
  EXPECT_EQ(book_.copyAllPeople()->size(), 2u);
}

TEST_F(AddressBookTest, DeniedAccessReadsNothingUntilGranted) {
  book_.addPerson({0, "A", "B", {"1"}, {}});
  // Denial only hides the persons. The one added above is still there once access is granted
  // again.
  book_.setAccessGranted(false);
  EXPECT_FALSE(book_.copyAllPeople());
  book_.setAccessGranted(true);
  ASSERT_TRUE(book_.copyAllPeople());
  EXPECT_EQ(book_.copyAllPeople()->size(), 1u);
}

}  // namespace
}  // namespace parlix::social

namespace parlix::social {
namespace address_book_test {

// Real threads: the answer comes on another thread, as the system gives it.
TEST(AddressBookAccessTest, RequestsAreAnsweredOnAnotherThreadAndDecideTheStatus) {
  // In the three rows with a decided status the scripted answer is the opposite of the expected
  // result: "denied before" scripts true but expects false. A book that consulted the script there
  // would fail, and the expected count of 0 confirms that nobody was asked.
  const struct {
    const char* name;
    AddressBookAuthorization before;
    bool answer;
    bool granted;
    AddressBookAuthorization after;
    int asked;
  } cases[] = {
      {"not determined, allowed", AddressBookAuthorization::NotDetermined, true, true,
       AddressBookAuthorization::Authorized, 1},
      {"not determined, refused", AddressBookAuthorization::NotDetermined, false, false,
       AddressBookAuthorization::Denied, 1},
      {"denied before", AddressBookAuthorization::Denied, true, false, AddressBookAuthorization::Denied, 0},
      {"restricted", AddressBookAuthorization::Restricted, true, false, AddressBookAuthorization::Restricted, 0},
      {"authorized before", AddressBookAuthorization::Authorized, false, true,
       AddressBookAuthorization::Authorized, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new book for each row, so the request count starts at 0 and no status carries over.
    AddressBook book;
    book.setAuthorizationStatus(c.before);
    book.setRequestAnswer(c.answer);
    EXPECT_EQ(book.open(), c.before == AddressBookAuthorization::Authorized);
    std::promise<std::pair<bool, std::thread::id>> answered;
    // The thread id is taken inside the completion, since that is the thread whose identity
    // matters.
    book.requestAccess([&](bool granted) { answered.set_value({granted, std::this_thread::get_id()}); });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [granted, thread] = future.get();
    // The promise is set while the answer thread is still finishing, so join it before the locals
    // it refers to go out of scope.
    book.waitForAnswersForTesting();
    EXPECT_EQ(granted, c.granted);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(book.authorizationStatus(), c.after);
    EXPECT_EQ(book.requestsAsked(), c.asked);
    EXPECT_EQ(book.accessGranted(), c.after == AddressBookAuthorization::Authorized);
    // Without access the result is nullopt; with access it is a list, here an empty one. Only
    // has_value() tells the two apart.
    EXPECT_EQ(book.copyAllPeople().has_value(), book.accessGranted());
  }
}

}  // namespace
}  // namespace parlix::social
