#pragma once
// What a list row and the detail both show of an invitation, said once: the
// review badge, who pays, whom it invites, the ended mark, the place, the
// counts and the credit.

#include <optional>
#include <string>
#include <string_view>

namespace parlix::rub_meal_texts {

inline constexpr std::string_view kBadgePicture = "s_n_rubmeal_state_bg.png";
inline constexpr std::string_view kCreditPicture = "s_n_rubmeal_mark_credit.png";
inline constexpr std::string_view kOwnBadge = "我发起";
inline constexpr std::string_view kReviewBadge = "审核中";
inline constexpr std::string_view kRefusedBadge = "未通过";
inline constexpr std::string_view kEndedMark = " | 已结束";
inline constexpr std::string_view kCancelledMark = " | 已取消";
inline constexpr std::string_view kCountsFormat = "%d人报名 · %d条评论";
inline constexpr std::string_view kCreditFormat = "信誉%d";
inline constexpr std::string_view kWantMen = "约男士";
inline constexpr std::string_view kWantWomen = "约女士";
inline constexpr std::string_view kWantEither = "不限男女";

// Who pays, dimmed once the meal is over; empty for another value.
std::string expensePicture(int expense, bool over);
// Whom the host invites; nothing for another value.
std::optional<std::string> goalText(int goal);
// The address, followed by the region when there is one.
std::string placeText(const std::string& address, const std::optional<std::string>& region);

}  // namespace parlix::rub_meal_texts
