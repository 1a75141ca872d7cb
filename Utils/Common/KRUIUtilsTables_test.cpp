// Expression tags, greeting words and the texts of the service's errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRUIUtils.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/View.h"

namespace parlix::utils {
namespace krui_utils_tables_test {

using ::testing::ElementsAreArray;
using Json = nlohmann::json;

TEST(KRUIUtilsExpressionsTest, IndexesAndTags) {
  // The count fixes the ends checked below: 1 and 115 are the first and last valid indexes, 0 and
  // 116 the nearest values outside.
  EXPECT_EQ(KRUIUtils::expressionTotalCount(), 115);
  const std::vector<std::pair<int, std::optional<std::string>>> byIndex = {
      {0, std::nullopt},     {116, std::nullopt}, {-3, std::nullopt}, {1, "[呵呵]"},
      {22, "[微笑]"},        {80, "[good]"},      {88, "[OK]"},       {115, "[鱼]"},
  };
  for (const auto& [index, tag] : byIndex) EXPECT_EQ(KRUIUtils::getExpressionMeansByIndex(index), tag) << index;

  const std::vector<std::pair<std::string, int>> byTag = {
      {"[good]", 80}, {"[OK]", 88}, {"good", 0}, {"[ok]", 0}, {"", 0}, {"[微笑]", 22}, {"[压历大]", 48},
  };
  for (const auto& [tag, index] : byTag) EXPECT_EQ(KRUIUtils::getExpressionIndexByMeans(tag), index) << tag;

  // Every index names a tag that leads back to it.
  for (int i = 1; i <= 115; ++i) {
    auto tag = KRUIUtils::getExpressionMeansByIndex(i);
    ASSERT_TRUE(tag) << i;
    // This would fail for a name listed twice, because the second copy's index leads back to the
    // first.
    EXPECT_EQ(KRUIUtils::getExpressionIndexByMeans(*tag), i) << *tag;
  }
}

// Compares rows by their position in the table instead of by name, since 红包 and 恭喜发财 occur twice.
class KRUIUtilsGreetingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default time zone is shared by the whole process, so it is saved here and put back in
    // TearDown for tests that run later.
    previousZone_ = base::defaultTimeZoneId();
    base::setDefaultTimeZone("Asia/Shanghai");
  }
  void TearDown() override { base::setDefaultTimeZone(previousZone_); }

  // Positions (1-based, in table order) of the entries that count.
  static std::vector<int> kept(bool isGroup, int month, int day) {
    base::Date today = base::Calendar::dateFromComponents({2024, month, day, 10, 0, 0});
    Json entries = KRUIUtils::getCloudExpressions(isGroup, today);
    const Json& table = KRUIUtils::cloudExpressionTable();
    std::vector<int> positions;
    // One forward pass is enough because the filter keeps table order. next moves past each match,
    // so two equal rows would get two positions; an entry out of order or not in the table comes
    // out as 48 or more and fails the comparison.
    size_t next = 0;
    for (const auto& entry : entries) {
      while (next < table.size() && table[next] != entry) ++next;
      positions.push_back(static_cast<int>(next) + 1);
      ++next;
    }
    return positions;
  }

  // Entries for any day: those with an empty "time" allowed in the scene.
  static std::vector<int> everyDay(bool isGroup) {
    // Works out the scene rule again from the table, without getCloudExpressions, so a mistake
    // there shows up as a difference.
    std::vector<int> positions;
    const Json& table = KRUIUtils::cloudExpressionTable();
    for (size_t i = 0; i < table.size(); ++i) {
      const std::string scene = table[i]["scene"];
      if (!table[i]["time"].get<std::string>().empty()) continue;
      if ((isGroup && scene == "1") || (!isGroup && scene == "2")) continue;
      positions.push_back(static_cast<int>(i) + 1);
    }
    return positions;
  }

  // ElementsAreArray compares in order and kept returns ascending positions, so the dated rows
  // have to be sorted in among the everyday ones.
  static std::vector<int> merged(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
  }

  std::string previousZone_;
};

TEST_F(KRUIUtilsGreetingsTest, TableHoldsTheWordsWithSceneAndDays) {
  const Json& table = KRUIUtils::cloudExpressionTable();
  // Stops the test if rows are missing, since the subscripts below go up to 46. They count from 0,
  // the positions in the next test from 1.
  ASSERT_EQ(table.size(), 47u);
  EXPECT_EQ(table[10], Json({{"name", "情人节快乐"}, {"id", "64"}, {"scene", "1"}, {"time", "02/14"}}));
  EXPECT_EQ(table[12], Json({{"name", "光棍节快乐"}, {"id", ""}, {"scene", "0"}, {"time", "11/11"}}));
  EXPECT_EQ(table[15]["time"], "01/30~01/31~02/01~02/02~02/03~02/04~02/05~02/06");
  EXPECT_EQ(table[46], Json({{"name", "早上好"}, {"id", "77"}, {"scene", "0"}, {"time", ""}}));
}

TEST_F(KRUIUtilsGreetingsTest, EntriesCountByDayAndConversationKind) {
  // Rows 11 and 12 have scene 1, so February 14 adds them outside groups and adds nothing in
  // groups.
  EXPECT_THAT(kept(false, 2, 14), ElementsAreArray(merged(everyDay(false), {11, 12})));
  EXPECT_THAT(kept(true, 2, 14), ElementsAreArray(everyDay(true)));
  // February 3 is a spring day. Rows 6 to 10 have scene 0 and count in both kinds of conversation;
  // 16 and 17 have scene 2 and join them in groups alone.
  EXPECT_THAT(kept(true, 2, 3), ElementsAreArray(merged(everyDay(true), {6, 7, 8, 9, 10, 16, 17})));
  EXPECT_THAT(kept(false, 2, 3), ElementsAreArray(merged(everyDay(false), {6, 7, 8, 9, 10})));
  EXPECT_THAT(kept(true, 11, 11), ElementsAreArray(merged(everyDay(true), {13})));
  EXPECT_THAT(kept(false, 12, 25), ElementsAreArray(merged(everyDay(false), {4, 5})));
  // Red-envelope words count outside groups every day, in groups only at spring.
  std::vector<int> single = everyDay(false), group = everyDay(true);
  EXPECT_NE(std::find(single.begin(), single.end(), 14), single.end());
  // Row 14 is the scene 1 row; its group counterpart is row 16, seen above on February 3.
  EXPECT_EQ(std::find(group.begin(), group.end(), 14), group.end());
}

TEST(KRUIUtilsErrorTextsTest, TableLookups) {
  // The map drops a repeated code, so the count falls short if a new entry reuses one.
  EXPECT_EQ(KRUIUtils::localErrorMsgCount(), 75u);
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"10001", "系统内部错误!"},
      {"10019", "不支持的图片类型,仅仅支持JPG,GIF,PNG!"},
      {"20201", "用户不存在"},
      {"20707", "小组更新失败"},
      {"20712", "您已加入20个群组，到达加入群组上限，您可以退出不常用的群组，再加入新的群组。"},
      {"21303", "用户名密码认证超过请求限制!"},
      {"20000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(KRUIUtils::getLocalErrorMsgWithErrCode(code), text) << code;
}

TEST(KRUIUtilsErrorTextsTest, ReplyMessageOrder) {
  struct Case {
    const char* what;
    std::optional<Json> reply;
    std::optional<std::string> expected;
  };
  // Sources are taken away in turn to show the next one taking over. A code may arrive as a number
  // or as text, an empty error_zh_CN counts as absent, and 29999 has no local text, so error is
  // used.
  const std::vector<Case> cases = {
      {"no reply", std::nullopt, "请检查网络连接是否正常"},
      {"server text first",
       Json{{"apistatus", 0}, {"result", {{"error_zh_CN", "服务说"}, {"error_code", 20707}, {"error", "e"}}}},
       "服务说"},
      {"local text before error",
       Json{{"apistatus", 0}, {"result", {{"error_code", 20707}, {"error", "update failed"}}}}, "小组更新失败"},
      {"code as text", Json{{"apistatus", 0}, {"result", {{"error_code", "20201"}}}}, "用户不存在"},
      {"empty server text", Json{{"result", {{"error_zh_CN", ""}, {"error_code", 20201}}}}, "用户不存在"},
      {"unknown code", Json{{"result", {{"error_code", 29999}, {"error", "plain"}}}}, "plain"},
      {"nothing", Json{{"apistatus", 0}, {"result", Json::object()}}, std::nullopt},
      {"result not a dictionary", Json{{"apistatus", 0}, {"result", Json::array({1})}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KRUIUtils::getLocalErrorMsgWithJsonRet(c.reply), c.expected) << c.what;
}

// container exists to give view a superview, without which the functions under test show nothing.
class KRUIUtilsErrorTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    container->addSubview(view);
  }
  std::shared_ptr<ui::ProgressHUD> hud() const { return ui::ProgressHUD::HUDForView(view); }

  base::test::TaskEnvironment env;
  ui::ViewPtr container, view;
  int finished = 0;
};

TEST_F(KRUIUtilsErrorTipTest, LocalTextOfTheCodeComesBeforeTheCallersText) {
  KRUIUtils::showErrorMsgWithErrCode("20201", std::string("anything"), view, [this] { ++finished; });
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->detailsLabelText(), "用户不存在");
  EXPECT_EQ(hud()->mode(), ui::ProgressHUDMode::CustomView);
  // Time is moved by hand: the tip is still up after 1.4 seconds and gone after 2.4 in total,
  // having called finish once.
  env.advance(1.4);
  EXPECT_EQ(finished, 0);
  env.advance(1.0);
  EXPECT_EQ(finished, 1) << "the finish block runs when the tip goes away";
  EXPECT_FALSE(hud());

  // 29999 is not in the table, so the caller's text is shown; a null finish is allowed and leaves
  // completionBlock unset.
  KRUIUtils::showErrorMsgWithErrCode("29999", std::string("服务的话"), view, nullptr);
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->detailsLabelText(), "服务的话");
}

TEST_F(KRUIUtilsErrorTipTest, NothingShownOrFinishedWithoutHierarchyOrMessage) {
  // loose has no superview, so both calls end before a text is even looked up.
  auto loose = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
  KRUIUtils::showErrorMsgWithErrCode("20201", std::nullopt, loose, [this] { ++finished; });
  KRUIUtils::showErrorMsgWithJsonRet(std::nullopt, loose, [this] { ++finished; });
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(loose));

  // Here the view is in place and the text is what is missing: an unknown code with an empty
  // message, then a result that holds nothing.
  KRUIUtils::showErrorMsgWithErrCode("29999", std::string(""), view, [this] { ++finished; });
  KRUIUtils::showErrorMsgWithJsonRet(Json{{"result", Json::object()}}, view, [this] { ++finished; });
  EXPECT_FALSE(hud());
  // Long enough for a tip to come and go, so a late call of finish would be counted.
  env.advance(5);
  EXPECT_EQ(finished, 0);

  KRUIUtils::showErrorMsgWithJsonRet(std::nullopt, view, [this] { ++finished; });
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->detailsLabelText(), "请检查网络连接是否正常");
  env.advance(5);
  // One in total: the four calls above added nothing.
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace parlix::utils
