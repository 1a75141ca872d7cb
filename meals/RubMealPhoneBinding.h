#pragma once
// Applying to and publishing meal invitations need a bound phone: the check,
// and the alert that sends a user without one to bind it.

#include <functional>
#include <string_view>

#include "platform/ui/ViewController.h"

namespace parlix::rub_meal_phone {

inline constexpr std::string_view kBindPhoneMessage = "请先绑定手机号，\n才可以来蹭饭哦";
inline constexpr std::string_view kBindPhoneButton = "绑定手机";
inline constexpr std::string_view kCancel = "取消";

// More than one character: a lone character is no number.
bool hasBoundPhone();

// The binding alert; "绑定手机" hands the binding screen to `push`, marked
// for the publisher when `forPublishing`.
void askToBind(bool forPublishing, std::function<void(const ui::ViewControllerPtr&)> push);

}  // namespace parlix::rub_meal_phone
