/*
 * Builds a page out of a mark, one line of text and a button that takes the user back to the root
 * of the stack. The text is picked from comeType while the view loads, so a value set after that
 * does not change the label. Each view is placed from the bottom edge of the one above it,
 * starting at the title bar.
 */
#include "unions/car/UnionCarMsgSendSuccessViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace union_car_msg_send_success {
constexpr std::string_view kDoneMark = "s_union_car_send_success";
constexpr std::string_view kButtonBackground = "s_new_green_action.png";
}  // namespace union_car_msg_send_success

std::shared_ptr<UnionCarMsgSendSuccessViewController> UnionCarMsgSendSuccessViewController::make() {
  return std::shared_ptr<UnionCarMsgSendSuccessViewController>(new UnionCarMsgSendSuccessViewController());
}

void UnionCarMsgSendSuccessViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  namespace s = union_car_msg_send_success;
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  const ui::Rect b = root->bounds();
  // Without a title bar the layout starts at the view's top edge. With a bar that ends at 64, the
  // mark spans 124 to 184, the label 200 to 224 and the button 264 to 304.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  auto mark = std::make_shared<ui::ImageView>(ui::Rect((b.width() - 60) / 2, top + 60, 60, 60));
  mark->setImage(ui::Image::named(s::kDoneMark));
  root->addSubview(mark);
  noticeLabel = std::make_shared<ui::Label>(ui::Rect(20, mark->frame().maxY() + 16, b.width() - 40, 24));
  noticeLabel->setTextAlignment(ui::TextAlignment::Center);
  noticeLabel->setFont(ui::Font::systemFont(17));
  noticeLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  root->addSubview(noticeLabel);
  switch (comeType) {
    case 0: noticeLabel->setText(std::string(kMessageSent)); break;
    case 1: noticeLabel->setText(std::string(kFeedSent)); break;
    case 2: noticeLabel->setText(std::string(kAnnouncementSent)); break;
    // A value outside 0 to 2 leaves the label without text; the page and its button still work.
    default: break;
  }
  returnButton = ui::Button::withType(ui::ButtonType::Custom);
  returnButton->setFrame(ui::Rect(30, noticeLabel->frame().maxY() + 40, b.width() - 60, 40));
  returnButton->setTitle(std::string(kReturnTitle));
  returnButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  // If the picture can't be found the button is left without a background but keeps its title and
  // action.
  if (auto picture = ui::Image::named(s::kButtonBackground))
    returnButton->setBackgroundImage(picture->stretchableImage(37, 19), ui::ControlState::Normal);
  // The page owns the button and the button holds this action, so a shared pointer in the lambda
  // would form a cycle and keep the page alive.
  std::weak_ptr<UnionCarMsgSendSuccessViewController> weak = sharedAs<UnionCarMsgSendSuccessViewController>();
  returnButton->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->returnAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  root->addSubview(returnButton);
}

void UnionCarMsgSendSuccessViewController::returnAction(ui::Control*) {
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}

}  // namespace parlix
