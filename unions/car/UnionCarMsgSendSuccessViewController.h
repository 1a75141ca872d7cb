#pragma once
// The page that tells a through-train item went out. Nothing opens it today
// (the through-train screens show a short tip instead); it stays ready.

#include <memory>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

namespace ui {
class Button;
class Label;
}  // namespace ui

class UnionCarMsgSendSuccessViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "发送成功";
  static constexpr std::string_view kMessageSent = "直通车消息发送成功";
  static constexpr std::string_view kFeedSent = "直通车动态发送成功";
  static constexpr std::string_view kAnnouncementSent = "直通车公告发送成功";
  static constexpr std::string_view kReturnTitle = "返回";

  static std::shared_ptr<UnionCarMsgSendSuccessViewController> make();
  std::string className() const override { return "UnionCarMsgSendSuccessViewController"; }

  // 0 message, 1 feed, 2 announcement; set before the page is pushed.
  int comeType = 0;
  void setComeType(int type) { comeType = type; }

  std::shared_ptr<ui::Label> noticeLabel;
  std::shared_ptr<ui::Button> returnButton;

  // Back to the root of the stack, not one screen back.
  void returnAction(ui::Control* sender);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override { setTitle(std::string(kTitle)); }

 private:
  UnionCarMsgSendSuccessViewController() = default;
};

}  // namespace parlix
