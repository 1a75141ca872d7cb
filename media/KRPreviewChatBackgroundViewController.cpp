/*
 * Shows a picture at full size and, once the user confirms, stores it as the background of one
 * conversation or of all chats. With a peer id an action sheet asks which; without one the picture
 * goes to all chats directly. Both paths shrink wide pictures, write to the shared background
 * store and then pop back to the screen the user came from.
 */
#include "media/KRPreviewChatBackgroundViewController.h"

#include <array>

#include "Utils/Views/KRActionSheet.h"
#include "media/KRChatBackgroundManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace kr_preview_chat_background_view_controller {

// Matched by class name: these screens belong to features this layer cannot see.
constexpr std::array<std::string_view, 3> kReturnScreens = {"ChatViewController", "GroupTimelineViewController2",
                                                            "GroupHomePageViewController"};

}  // namespace kr_preview_chat_background_view_controller

// Searches from the top of the stack, so the nearest matching screen wins. Null when none of the
// names is on the stack.
ui::ViewControllerPtr chatBackgroundReturnScreen(const ui::NavigationController& navigation) {
  const auto& stack = navigation.viewControllers();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    for (auto name : kr_preview_chat_background_view_controller::kReturnScreens)
      if ((*it)->className() == name) return *it;
  }
  return nullptr;
}

void KRPreviewChatBackgroundViewController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
  root->setBackgroundColor(ui::Color::hex(0x1C1C1E));
  previewImageview = std::make_shared<ui::ImageView>(root->bounds());
  previewImageview->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
  previewImageview->setContentMode(ui::ContentMode::ScaleAspectFit);
  root->addSubview(previewImageview);
  setView(root);
}

void KRPreviewChatBackgroundViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  previewImageview->setImage(previewImage_);
}

void KRPreviewChatBackgroundViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  std::weak_ptr<KRPreviewChatBackgroundViewController> weak = sharedAs<KRPreviewChatBackgroundViewController>();
  setRightButtonWithTitle(std::string(kConfirmTitle), [weak](ui::Control&) {
    if (auto self = weak.lock()) self->showActionSheet();
  });
}

void KRPreviewChatBackgroundViewController::showActionSheet() {
  // Without a peer id there is no single conversation to offer, so the question is skipped.
  if (setChatPeerid_.empty()) {
    setAsAllChatBackground();
    return;
  }
  std::weak_ptr<KRPreviewChatBackgroundViewController> weak = sharedAs<KRPreviewChatBackgroundViewController>();
  auto sheet = KRActionSheet::make(
      "",
      [weak](int index) {
        auto self = weak.lock();
        if (!self) return;
        // The indexes follow the order of the titles passed to the sheet below; other values
        // change nothing.
        if (index == 0) self->setAsCurrentChatBackground();
        if (index == 1) self->setAsAllChatBackground();
      },
      std::string(kCancelTitle), "", {std::string(kSetCurrentTitle), std::string(kSetAllTitle)});
  sheet->showInView(view());
}

std::shared_ptr<const ui::Image> KRPreviewChatBackgroundViewController::generateChatBackgroundImage(
    const std::shared_ptr<const ui::Image>& image) {
  // A missing picture is handed back as it is, and a narrow one is never enlarged.
  if (!image || image->size().width <= kMaxWidth) return image;
  const ui::Size size = image->size();
  // The height shrinks by the same factor as the width, so a picture twice kMaxWidth wide ends up
  // half as high. If scaling fails, the unscaled picture is used.
  auto scaled = image->scaledToSize({kMaxWidth, size.height * kMaxWidth / size.width});
  return scaled ? scaled : image;
}

void KRPreviewChatBackgroundViewController::setAsCurrentChatBackground() {
  // In the store an empty id stands for all chats, so that case takes the path meant for it.
  if (setChatPeerid_.empty()) {
    setAsAllChatBackground();
    return;
  }
  KRChatBackgroundManager::shareInstance().setChatBackgroundWithPeerID(setChatPeerid_,
                                                                       generateChatBackgroundImage(previewImage_));
  backToPreviewViewcontroller();
}

void KRPreviewChatBackgroundViewController::setAsAllChatBackground() {
  auto& store = KRChatBackgroundManager::shareInstance();
  // The conversation drops its own choice so that it follows all chats.
  if (!setChatPeerid_.empty())
    store.setChatBackgroundWithPeerID(setChatPeerid_, KRChatBackgroundManager::ImagePtr());
  store.setChatBackgroundWithPeerID("", generateChatBackgroundImage(previewImage_));
  backToPreviewViewcontroller();
}

void KRPreviewChatBackgroundViewController::backToPreviewViewcontroller() {
  auto navigation = navigationController();
  if (!navigation) return;
  // Goes back past the picking screens in between; with no known screen on the stack it steps back
  // just one.
  if (auto target = chatBackgroundReturnScreen(*navigation)) {
    navigation->popToViewController(target, true);
  } else {
    navigation->popViewController(true);
  }
}

}  // namespace parlix
