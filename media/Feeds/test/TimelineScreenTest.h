#pragma once
// A feed list screen (`S`, over TimelineRows) on a signed-in client whose
// requests the test answers: the replies the service gives, and the rows,
// the action view beside them and the comment bar reached as a finger
// reaches them (rows scrolled into view, then tapped). `Base` is the
// signed-in fixture the feature's own screens need.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Feeds/FeedCommentBar.h"
#include "Utils/Feeds/FeedTimelineCell2.h"
#include "Utils/Feeds/test/FeedFixtures.h"
#include "media/Feeds/TimelineComments.h"
#include "platform/base/Url.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

template <class S, class Base>
class TimelineScreenTest : public Base {
 protected:
  using Screen = S;
  using Request = KorvaleEngine::ShortRequest;
  using json = nlohmann::json;
  using Comments = TimelineComments;
  static constexpr const char* kMe = "10001";  // the signed-in uid
  // Where likes and comments go.
  static constexpr std::string_view kLike = "/groups/like/create";
  static constexpr std::string_view kUnlike = "/groups/like/destroy";
  static constexpr std::string_view kJoin = "/groups/like/activity/join";
  static constexpr std::string_view kCreate = "/groups/comments/create";
  static constexpr std::string_view kReply = "/groups/comments/reply";
  static constexpr std::string_view kDestroy = "/groups/comments/destroy";

  static json me() { return user(kMe, "我"); }
  static json wang() { return user("20001", "小王"); }
  static json li() { return user("20002", "小李"); }
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  static json failure(const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error_code", "20101"}, {"error_zh_CN", text}}}};
  }
  static std::optional<std::string> param(const Request& r, std::string_view key) {
    for (const auto& [k, v] : base::parseQuery(r.params))
      if (k == key) return v;
    return std::nullopt;
  }

  std::vector<Request> sent(std::string_view path) const { return this->sentTo(std::string(path)); }

  // The table section of the feed rows.
  virtual int feedSection() const { return 0; }
  typename Screen::FeedPtr feedAt(size_t i) const { return (*screen_->feedInfos)[i]; }
  ui::TableView& table() const { return *screen_->tableView; }
  std::vector<std::string> commentTexts(size_t row) const {
    std::vector<std::string> out;
    if (const auto& comments = feedAt(row)->comments())
      for (const auto& c : *comments) out.push_back(c->text.value_or(""));
    return out;
  }

  // A feed row's cell, scrolled into view as a finger would.
  template <class Cell = FeedTimelineCell2>
  std::shared_ptr<Cell> cellAt(int row, ui::TableViewScrollPosition where = ui::TableViewScrollPosition::Middle) {
    table().scrollToRowAtIndexPath({feedSection(), row}, where, false);
    driver_.settle();
    return std::dynamic_pointer_cast<Cell>(table().cellForRowAtIndexPath({feedSection(), row}));
  }
  // The row as it is on screen now (scrolling closes the action view).
  std::shared_ptr<FeedTimelineCell2> shownCell(int row) {
    return std::dynamic_pointer_cast<FeedTimelineCell2>(table().cellForRowAtIndexPath({feedSection(), row}));
  }
  bool tap(const std::shared_ptr<ui::View>& view) {
    const bool tapped = view && driver_.tap(view);
    driver_.settle();
    return tapped;
  }
  std::string hudText() const {
    auto hud = ui::ProgressHUD::HUDForView(screen_->view());
    return hud ? hud->detailsLabelText() : std::string();
  }
  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (const auto& a : ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }

  // ---- Likes and comments ----
  // Opens the action view of a row by its small button.
  bool openActions(int row) {
    auto cell = cellAt(row);
    return cell && tap(cell->likeAndCommentsBtn);
  }
  bool like(int row) { return openActions(row) && tap(screen_->likeActionBtn); }
  bool startComment(int row) { return openActions(row) && tap(screen_->commentActionBtn); }
  void type(std::string_view text) {
    ASSERT_TRUE(driver_.typeText(text));
    driver_.settle();
  }
  void send() { ASSERT_TRUE(tap(screen_->commentBar->emotionSendBtn)); }
  // The comment line `index` of a row, as the row shows it.
  bool tapCommentLine(int row, int index) {
    auto cell = cellAt(row);
    if (!cell) return false;
    const auto shown = FeedTimelineCell2::subarrayWithOldArray(*feedAt(size_t(row))->comments());
    auto line = driver_.findIn(cell, FeedTimelineCell2::getCommentTextByCommentInfo(*shown[size_t(index)]));
    return line && tap(line);
  }

  uitest::UIDriver driver_{this->env_};
  std::shared_ptr<Screen> screen_;
};

}  // namespace parlix::test
