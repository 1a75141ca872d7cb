#include "data/WbUserInfo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace parlix {
namespace wb_user_info_test {

TEST(WbUserInfoTest, EveryKeyIsReadAndAMissingOneClearsItsField) {
  WbUserInfo friendInfo;
  friendInfo.setValueWithJsonDic(
      {{"name", "Bob"}, {"id", 12345}, {"profile_image_url", "p"}, {"gender", "m"}, {"avatar_large", "l"}});
  EXPECT_EQ(friendInfo.uid, "12345");
  EXPECT_EQ(friendInfo.pinyinOfName(), "Bob");
  friendInfo.setValueWithJsonDic({{"name", "Carl"}});
  EXPECT_FALSE(friendInfo.uid);
  EXPECT_FALSE(friendInfo.profileUrl);
  EXPECT_EQ(friendInfo.name(), "Carl");
  friendInfo.setValueWithJsonDic(nlohmann::json::array());
  EXPECT_EQ(friendInfo.name(), "Carl");

  WbUserInfo a, b;
  a.uid = "B";
  b.uid = "a";
  EXPECT_EQ(a.compareByPinyinOfName(b), 1) << "without names the uids decide, ignoring case";
  b.setName("x");
  EXPECT_EQ(a.compareByPinyinOfName(b), 1);
}

}  // namespace
}  // namespace parlix
