/*
 * Fills the shared address book with made-up people and checks the contact rows, the date filter
 * and the refusal of access. Results are compared as short texts of record id, name and number.
 */
#include <gtest/gtest.h>

#include "Engine/Common/KRCommonUtils.h"
#include "platform/social/AddressBook.h"

namespace parlix {
namespace kr_common_utils_phone_book_test {

using Contact = KRCommonUtils::PbPhoneContact;

class PhoneBookTest : public ::testing::Test {
 protected:
  // The book is one object for the whole process. Resetting it on both sides keeps people and a
  // denied access from reaching other tests, and lets record ids count from 1 again.
  void SetUp() override { book().resetForTesting(); }
  void TearDown() override { book().resetForTesting(); }
  static social::AddressBook& book() { return social::AddressBook::shared(); }

  // Reads the optional without testing it, so a test must first assert that it holds a list.
  static std::vector<std::string> rows(const std::optional<std::vector<Contact>>& contacts) {
    std::vector<std::string> out;
    for (const auto& c : *contacts) out.push_back(std::to_string(c.recordId) + " " + c.name + " " + c.phoneNUm);
    return out;
  }
};

TEST_F(PhoneBookTest, OneEntryPerNumberWithNameAndDigitsAsTheServiceTakesThem) {
  book().addPerson({0, "Xiao Ming", "Wang", {"+86 138-0000-0001", "(010) 6666 7777"}, base::Date(100)});
  book().addPerson({0, std::nullopt, "Li", {"139 0000 0002"}, base::Date(100)});
  book().addPerson({0, "Anna", std::nullopt, {"5"}, base::Date(100)});
  // Neither name part exists, so the name is empty and the expected row "4  6" has two spaces.
  book().addPerson({0, std::nullopt, std::nullopt, {"6"}, base::Date(100)});
  // Without a number there is no row, although the person still takes a record id.
  book().addPerson({0, "No", "Phone", {}, base::Date(100)});
  auto all = KRCommonUtils::getAllPbPhoneContacts();
  ASSERT_TRUE(all);
  EXPECT_EQ(rows(all), (std::vector<std::string>{"1 WangXiaoMing +8613800000001", "1 WangXiaoMing 01066667777",
                                                 "2 Li 13900000002", "3 Anna 5", "4  6"}));
}

TEST_F(PhoneBookTest, OnlyPersonsChangedAfterTheDateButEveryRecordId) {
  book().addPerson({0, "a", "A", {"1"}, base::Date(100)});
  // Changed exactly at the limit, so it yields no row but its id is still reported.
  book().addPerson({0, "b", "B", {"2"}, base::Date(200)});
  book().addPerson({0, "c", "C", {"3"}, base::Date(300)});
  std::vector<int32_t> ids;
  auto changed = KRCommonUtils::getPbPhoneContactsAffterDate(base::Date(200), &ids);
  ASSERT_TRUE(changed);
  EXPECT_EQ(rows(changed), std::vector<std::string>{"3 Cc 3"});
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(PhoneBookTest, DeniedAccessGivesNothing) {
  book().addPerson({0, "a", "A", {"1"}, {}});
  book().setAccessGranted(false);
  std::vector<int32_t> ids;
  EXPECT_FALSE(KRCommonUtils::getPbPhoneContactsAffterDate(std::nullopt, &ids));
  // The read fails before the loop over people, so not one id has been added.
  EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace parlix
