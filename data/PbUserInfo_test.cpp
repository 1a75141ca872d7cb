/*
 * Takes an entry through a keyed archive and back, then checks the pinyin order on pairs of names.
 */
#include "data/PbUserInfo.h"

#include <gtest/gtest.h>

#include "platform/base/KeyedArchive.h"

namespace parlix {
namespace pb_user_info_test {

TEST(PbUserInfoTest, ArchiveAndOrder) {
  auto entry = PbUserInfo::make({"Wang", "+861", 7});
  base::KeyedArchiver archiver;
  entry->encodeWithCoder(archiver);
  auto decoded = base::KeyedUnarchiver::fromPropertyList(archiver.propertyList());
  ASSERT_TRUE(decoded);
  // The literal keys pin the stored format, so a changed key constant fails here even if encoding
  // and decoding still agree.
  EXPECT_EQ(decoded->decodeInt32("4"), 7);
  EXPECT_EQ(decoded->decodeString("3"), "+861");
  auto back = PbUserInfo::initWithCoder(*decoded);
  EXPECT_EQ(back->name(), "Wang");
  EXPECT_EQ(back->pinyinOfName(), entry->pinyinOfName());
  EXPECT_EQ(back->recordId, 7);

  // Number and record id are the same for each entry, so only the name can decide the order.
  auto named = [](const char* name) { return PbUserInfo::make({name, "1", 1}); };
  struct {
    const char* a;
    const char* b;
    int order;
  } const cases[] = {{"abc", "1abc", -1}, {"1abc", "", -1}, {"abc", "", -1}, {"", "", 0},
                     {"Abc", "abd", -1},  {"abc", "ABC", 0}, {"zz", "Aa", 1}};
  // "abc" against "ABC" gives 0, which a case-sensitive comparison would not.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(named(c.a)->compareByPinyinOfName(*named(c.b)), c.order);
  }
}

}  // namespace
}  // namespace parlix
