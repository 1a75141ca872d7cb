/*
 * Exercises the UI utilities under the RecordTest fixture, whose env_ sets the clock and whose
 * base() gives the address expected in picture links. Star signs are checked from a table around
 * the cut-off days, ages by moving the clock, and pictures by one reference of each kind. The last
 * test installs providers in process-wide state and removes them before it ends.
 */
#include "Engine/Common/KRUIUtils.h"

#include <gtest/gtest.h>

#include "Engine/Model/test/RecordTestSupport.h"
#include "platform/base/DateFormatter.h"

namespace parlix {
namespace krui_utils_test {

class KRUIUtilsTest : public test::RecordTest {};

// The rows pair a sign's last day with the next sign's first, such as 18 and 19 February, and end
// with months 13 and 0 for the empty result.
TEST_F(KRUIUtilsTest, StarSignsAtTheirBoundaryDays) {
  struct {
    int month, day;
    const char* sign;
  } const cases[] = {
      {1, 1, "魔羯座"},  {1, 20, "魔羯座"},  {1, 21, "水瓶座"},  {2, 18, "水瓶座"},
      {2, 19, "双鱼座"}, {3, 20, "双鱼座"},  {3, 21, "白羊座"},  {4, 21, "金牛座"},
      {5, 21, "双子座"}, {6, 21, "双子座"},  {6, 22, "巨蟹座"},  {7, 23, "狮子座"},
      {8, 23, "处女座"}, {9, 23, "天秤座"},  {10, 23, "天蝎座"}, {11, 22, "射手座"},
      {12, 21, "射手座"}, {12, 22, "魔羯座"}, {13, 1, ""},        {0, 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRUIUtils::getConstellationWithMonth(c.month, c.day), c.sign)
        << c.month << "-" << c.day;
  }
  // The date's day in the device's zone decides: 16:30 UTC on 20 January is
  // already the 21st in Shanghai.
  EXPECT_EQ(KRUIUtils::getConstellationWithDate(test::utcDate(1990, 1, 20, 16, 30)), "水瓶座");
}

TEST_F(KRUIUtilsTest, AgeIgnoresMonthAndDay) {
  // Mock time: 1 December 2026.
  EXPECT_EQ(KRUIUtils::getAgeByDate(test::utcDate(1990, 12, 30)), 36);
  EXPECT_EQ(KRUIUtils::getAgeByDate(test::utcDate(1990, 1, 1)), 36);
  // A date in the current year gives 0, here 2026 - 2026.
  EXPECT_EQ(KRUIUtils::getAgeByDate(test::utcDate(2026, 6, 1)), 0);
  // Only the clock moves: the same birth date now gives 2030 - 1990 = 40, which shows that the age
  // follows the wall clock.
  env_.setWallClock(test::utcDate(2030, 6, 1).seconds);
  EXPECT_EQ(KRUIUtils::getAgeByDate(test::utcDate(1990, 12, 30)), 40);
}

TEST_F(KRUIUtilsTest, ImageReferences) {
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::string("img://pic/p9001"), 140),
            base() + "/pic/p9001/140");
  // An ordinary address comes back unchanged, with the size 140 not appended.
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::string("http://wbimg.example/a.png"), 140),
            "http://wbimg.example/a.png");
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::nullopt, 140), std::nullopt);
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::string("not an address"), 140), std::nullopt);
  EXPECT_EQ(KRUIUtils::getImageUrlFromImageStr(std::string("img://bad path"), 140), std::nullopt);
}

TEST_F(KRUIUtilsTest, DateHelpers) {
  EXPECT_EQ(KRUIUtils::dateComponentsFromDate(std::nullopt), std::nullopt);
  std::optional<base::DateComponents> c =
      KRUIUtils::dateComponentsFromDate(test::utcDate(2011, 5, 31, 9, 46, 55));
  ASSERT_TRUE(c);
  // The hour is 17 because components are read in the device's zone, eight hours ahead of the
  // 09:46:55 UTC passed in.
  EXPECT_EQ(std::tie(c->year, c->month, c->day, c->hour, c->minute, c->second),
            std::make_tuple(2011, 5, 31, 17, 46, 55));
  // The text carries its own offset: 17:46:55 less 8 hours is 09:46:55 UTC.
  EXPECT_EQ(KRUIUtils::dateFormatterOFUS().date("Tue May 31 17:46:55 +0800 2011"),
            test::utcDate(2011, 5, 31, 9, 46, 55));
}

TEST_F(KRUIUtilsTest, ProvidersInstalledByTheUiLayer) {
  // Seeded with text so that the nullopt results below prove the call overwrites both values when
  // no provider is installed.
  std::optional<std::string> page = "stale", prePage = "stale";
  KRUIUtils::getCurrentPage(&page, &prePage);
  EXPECT_EQ(page, std::nullopt);
  EXPECT_EQ(prePage, std::nullopt);
  EXPECT_EQ(KRUIUtils::getLocalErrorMsgWithErrCode("20003"), std::nullopt);

  KRUIUtils::setCurrentPageProvider([] {
    return KRUIUtils::PageNames{"GroupHomePage", "DiscoverPage"};
  });
  // The return type is spelled out because the two returns, a literal and nullopt, would not
  // deduce to one type.
  KRUIUtils::setLocalErrorMsgProvider([](std::string_view code) -> std::optional<std::string> {
    if (code == "20003") return "用户不存在";
    return std::nullopt;
  });
  // Each name is requested alone, with null for the other, to cover both optional out-parameters.
  KRUIUtils::getCurrentPage(&page, nullptr);
  EXPECT_EQ(page, "GroupHomePage");
  KRUIUtils::getCurrentPage(nullptr, &prePage);
  EXPECT_EQ(prePage, "DiscoverPage");
  EXPECT_EQ(KRUIUtils::getLocalErrorMsgWithErrCode("20003"), "用户不存在");
  EXPECT_EQ(KRUIUtils::getLocalErrorMsgWithErrCode("1"), std::nullopt);

  // The providers outlive the test object, so they are cleared here; otherwise a later test in the
  // same process would still see them, and the nullopt checks at the top would fail on a repeated
  // run.
  KRUIUtils::setCurrentPageProvider(nullptr);
  KRUIUtils::setLocalErrorMsgProvider(nullptr);
}

}  // namespace
}  // namespace parlix
