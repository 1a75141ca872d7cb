// The pinned-feed row and the announcement row: what each kind of feed
// shows, the title's width with and without a picture, and both rows as a
// person sees them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/AnnouncementFeedCell.h"
#include "Utils/Feeds/FeedStickCell.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "Utils/test/UtilsViewTest.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace feed_stick_cell_test {

using nlohmann::json;

// Feeds are built from a dictionary through the model's own parser, so the parsing of ids,
// pictures and counts is exercised along with the row.
std::shared_ptr<KRFeedInfo> feedOf(const json& dict) {
  auto feed = std::make_shared<KRFeedInfo>();
  feed->setFeedInfoByDic(dict);
  return feed;
}

// A missing image gets a name as well, so a comparison fails with readable text instead of reading
// through null.
std::string imageName(const ui::ConstImagePtr& image) { return image ? image->name() : "(none)"; }
// Expected names go through Image::named() too, so they match whatever name the image itself
// reports for that resource.
std::string named(std::string_view name) { return imageName(ui::Image::named(name)); }

constexpr const char* kStart = "Sat Dec 19 09:30:00 +0800 2026";

// An activity's fields travel as JSON inside the feed's text, and the row must show the topic, not
// that JSON.
json activityText() {
  return json{{"topic", "周末爬香山"}, {"description", "东门集合"}, {"start_time", kStart}}.dump();
}

// A shared link is JSON in the text as well; data.desc becomes the title.
json shareText() {
  return json{{"type", "share"}, {"data", {{"desc", "一篇好文章"}}}, {"object", {{"type", "link"}, {"href", "http://x"}}}}
      .dump();
}

using FeedStickCellTest = test::UtilsViewTest;

TEST_F(FeedStickCellTest, EachKindOfPinnedFeedShowsItsTitlePictureAndPostscript) {
  // Worked out by the row's own date helper, so the expected text does not depend on how that
  // words the date.
  const std::string deadline = utils::KRUIUtils::dateDiscriptionFromDate(KRCommonUtils::dateFromUSDateString(kStart));
  // `picture` says whether the picture view shows, which also settles the expected width.
  struct Case {
    const char* what;
    json feed;
    std::string title;
    bool picture;
    std::string postscript;  // "" hidden
  } cases[] = {
      {"plain with a picture", {{"id", "1"}, {"text", "置顶公告"}, {"pic", "640-480-abc"}, {"likes_count", 3},
                                {"comments_count", 2}},
       "置顶公告", true, "3赞 · 2评论"},
      {"plain without a picture, one like", {{"id", "2"}, {"text", "没有图"}, {"likes_count", 1}}, "没有图", false,
       "1赞 · 0评论"},
      {"plain, no likes or comments", {{"id", "3"}, {"text", "安静"}}, "安静", false, ""},
      {"a comment only", {{"id", "4"}, {"text", "有评论"}, {"comments_count", 1}}, "有评论", false, "0赞 · 1评论"},
      {"picture of a feed without an id yet", {{"text", "发送中"}, {"pic", "640-480-abc"}}, "发送中", false, ""},
      {"activity, nobody joined", {{"id", "5"}, {"fflag", 2}, {"text", activityText()}, {"pic", "1-1-p"}},
       "周末爬香山", true, deadline + "截止 | 0人已报名"},
      {"activity, four joined", {{"id", "6"}, {"fflag", 2}, {"text", activityText()}, {"likes_count", 4}},
       "周末爬香山", false, deadline + "截止 | 4人已报名"},
      {"shared link", {{"id", "7"}, {"fflag", 4}, {"text", shareText()}, {"likes_count", 2}}, "一篇好文章", false,
       "2赞 · 0评论"},
  };
  // One row reused for every feed: nothing of the one before stays.
  auto cell = FeedStickCell::make();
  // Asserted because every case below reads through this one row.
  ASSERT_TRUE(cell);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order of the cases matters here: the first has a picture and the second has none, so the
    // title must widen from 166 back to 200 and the picture must hide again.
    cell->setFeedInfo(feedOf(c.feed));
    EXPECT_EQ(cell->titleLabel->text(), c.title);
    EXPECT_EQ(!cell->attachImageView->isHidden(), c.picture);
    const double width = c.picture ? FeedStickCell::kTitleWidthWithPicture : FeedStickCell::kTitleWidth;
    EXPECT_EQ(cell->titleLabel->frame().width(), width);
    EXPECT_EQ(cell->postscriptLabel->frame().width(), width);
    EXPECT_EQ(cell->titleLabel->frame().x(), 62) << "the title keeps its place";
    EXPECT_EQ(cell->postscriptLabel->isHidden(), c.postscript.empty());
    // Compared only when shown, as a hidden postscript still carries the text of an earlier feed.
    if (!c.postscript.empty()) EXPECT_EQ(cell->postscriptLabel->text(), c.postscript);
    // The loop never lets the driver run, so the placeholder is what is expected here.
    if (c.picture) EXPECT_EQ(imageName(cell->attachImageView->image()), named(FeedStickCell::kPicturePlaceholder));
    EXPECT_EQ(imageName(cell->avatarImageView->image()), named(FeedStickCell::kAvatarPlaceholder));
    auto bg = cell->bgImageView->image();
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->name(), named(FeedStickCell::kBackground));
    EXPECT_EQ(bg->capInsets().left, FeedStickCell::kBackgroundCap);
    EXPECT_EQ(bg->capInsets().top, FeedStickCell::kBackgroundCap);
  }
}

TEST_F(FeedStickCellTest, TheRowsComeFromTheirInterfacesAndReadAsAPersonSeesThem) {
  // Asked before any row is made here, because FeedStickCell::make() would register the interface
  // itself.
  ASSERT_TRUE(ui::InterfaceRegistry::shared().has(FeedStickCell::kInterfaceName));
  ASSERT_TRUE(ui::InterfaceRegistry::shared().has(AnnouncementFeedCell::kInterfaceName));
  double y = 64;
  // Stacks the rows: y is captured by reference and grows by each row's height, so the next one
  // starts where the last ended.
  auto place = [&](const std::shared_ptr<ui::TableViewCell>& cell, double height) {
    cell->setFrame(ui::Rect(0, y, 320, height));
    root->addSubview(cell);
    cell->layoutIfNeeded();
    y += height;
  };
  auto announcement = AnnouncementFeedCell::make();
  ASSERT_TRUE(announcement);
  EXPECT_EQ(announcement->reuseIdentifier(), "AnnouncementFeedCell");
  announcement->anouncementTextLabel->setText("本周六群活动改到南门集合");
  place(announcement, AnnouncementFeedCell::kHeight);
  // One feed with a picture and counts, one with a text only, and one activity.
  const json feeds[] = {
      {{"id", "1"}, {"text", "新人请先看群规"}, {"pic", "640-480-abc"}, {"likes_count", 3}, {"comments_count", 2}},
      {{"id", "2"}, {"text", "群费收支公开"}},
      {{"id", "3"}, {"fflag", 2}, {"text", activityText()}, {"likes_count", 4}},
  };
  for (const auto& f : feeds) {
    auto row = FeedStickCell::make();
    EXPECT_EQ(row->reuseIdentifier(), "FeedStickCell");
    row->setFeedInfo(feedOf(f));
    place(row, FeedStickCell::kHeight);
  }
  driver.settle();
  const std::string screen = driver.dump();
  // The activity's line is looked up by its end alone, since its first part is the worded date.
  for (const char* text : {"本周六群活动改到南门集合", "新人请先看群规", "3赞 · 2评论", "群费收支公开", "周末爬香山", "4人已报名"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  uitest::keepScreenshot(driver, "feed-pinned-rows");
}

}  // namespace feed_stick_cell_test
}  // namespace parlix
