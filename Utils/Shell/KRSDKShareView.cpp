#include "Utils/Shell/KRSDKShareView.h"

#include "Utils/Common/KRImageLoader.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace parlix {

std::shared_ptr<KRSDKShareView> KRSDKShareView::make(std::string title, std::string subTitle, std::string appName,
                                                     base::Data image, bool isCanComment, ShareBlock shareBlock,
                                                     StayBlock stayBlock) {
  std::shared_ptr<KRSDKShareView> view(new KRSDKShareView());
  view->title_ = std::move(title);
  view->subTitle_ = std::move(subTitle);
  view->appName_ = std::move(appName);
  view->image_ = std::move(image);
  view->canComment_ = isCanComment;
  view->shareBlock_ = std::move(shareBlock);
  view->stayBlock_ = std::move(stayBlock);
  view->build();
  return view;
}

std::shared_ptr<KRSDKShareView> KRSDKShareView::makeWithImageUrl(std::string title, std::string subTitle,
                                                                 std::string appName, std::string imageUrl,
                                                                 bool isCanComment, ShareBlock shareBlock,
                                                                 StayBlock stayBlock) {
  std::shared_ptr<KRSDKShareView> view(new KRSDKShareView());
  view->title_ = std::move(title);
  view->subTitle_ = std::move(subTitle);
  view->appName_ = std::move(appName);
  view->imageUrl_ = std::move(imageUrl);
  view->canComment_ = isCanComment;
  view->shareBlock_ = std::move(shareBlock);
  view->stayBlock_ = std::move(stayBlock);
  view->build();
  return view;
}

std::string KRSDKShareView::commentPlaceholder() const { return comment_ ? comment_->placeholder() : std::string(); }

void KRSDKShareView::build() {
  setFrame({20, 100, 280, 260});
  setBackgroundColor(ui::Color::white(1.0));
  // A panel over whatever screen is below: framed, so it reads as one.
  layer().cornerRadius = 6;
  layer().borderWidth = 1;
  layer().borderColor = ui::Color::white(0.8);
  auto title = std::make_shared<ui::Label>(ui::Rect{12, 10, 256, 24});
  title->setText(title_);
  addSubview(title);
  auto sub = std::make_shared<ui::Label>(ui::Rect{80, 44, 188, 40});
  sub->setText(subTitle_);
  addSubview(sub);
  auto thumb = std::make_shared<ui::ImageView>(ui::Rect{12, 44, 60, 60});
  if (!image_.empty()) {
    thumb->setImage(ui::Image::fromData(image_));
  } else if (!imageUrl_.empty()) {
    KRImageLoader::shared().setImage(thumb, imageUrl_);
  }
  addSubview(thumb);
  auto app = std::make_shared<ui::Label>(ui::Rect{12, 110, 256, 20});
  if (!appName_.empty()) app->setText("来自" + appName_);
  addSubview(app);
  if (canComment_) {
    comment_ = std::make_shared<ui::TextField>(ui::Rect{12, 140, 256, 40});
    comment_->setPlaceholder(std::string(kDefaultPlaceholder));
    addSubview(comment_);
  }
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(shared_from_this());
  auto cancel = std::make_shared<ui::Button>(ui::Rect{12, 200, 120, 44});
  cancel->setTitle(std::string(kCancelTitle));
  // Buttons default to white titles, unreadable on the white panel.
  cancel->setTitleColor(ui::Color::hex(0x1A73B5));
  cancel->addAction([weak] { if (auto self = weak.lock()) self->cancelTapped(); }, ui::ControlEvent::TouchUpInside);
  addSubview(cancel);
  auto share = std::make_shared<ui::Button>(ui::Rect{148, 200, 120, 44});
  share->setTitle(std::string(kShareTitle));
  share->setTitleColor(ui::Color::hex(0x1A73B5));
  share->addAction([weak] { if (auto self = weak.lock()) self->shareTapped(); }, ui::ControlEvent::TouchUpInside);
  addSubview(share);
}

void KRSDKShareView::updateCommentPlaceHodler(std::string placeholder) {
  if (comment_) comment_->setPlaceholder(std::move(placeholder));
}

void KRSDKShareView::show() {
  window_ = ui::Window::make();
  window_->setWindowLevel(ui::kWindowLevelAlert - 1);
  window_->addSubview(sharedAs<ui::View>());
  window_->makeKeyAndVisible();
}

void KRSDKShareView::dismiss() {
  removeFromSuperview();
  if (window_) window_->setHidden(true);
  window_.reset();
}

void KRSDKShareView::shareTapped() {
  std::optional<std::string> comment;
  if (comment_) comment = base::text::trim(comment_->text());
  else comment = std::string();
  ShareBlock block = std::move(shareBlock_);
  shareBlock_ = nullptr;
  auto keep = shared_from_this();
  if (stayBlock_) showSuccess();
  else dismiss();
  if (block) block(true, comment);
}

void KRSDKShareView::cancelTapped() {
  ShareBlock block = std::move(shareBlock_);
  shareBlock_ = nullptr;
  auto keep = shared_from_this();
  dismiss();
  if (block) block(false, std::nullopt);
}

void KRSDKShareView::showSuccess() {
  auto old = subviews();
  for (auto& sub : old) sub->removeFromSuperview();
  auto label = std::make_shared<ui::Label>(ui::Rect{12, 20, 256, 24});
  label->setText("已发送");
  addSubview(label);
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(shared_from_this());
  auto back = std::make_shared<ui::Button>(ui::Rect{12, 200, 120, 44});
  back->setTitle("返回" + appName_);
  back->addAction([weak] { if (auto self = weak.lock()) self->answerStay(false); }, ui::ControlEvent::TouchUpInside);
  addSubview(back);
  auto stay = std::make_shared<ui::Button>(ui::Rect{148, 200, 120, 44});
  stay->setTitle(std::string(kStayTitle));
  stay->addAction([weak] { if (auto self = weak.lock()) self->answerStay(true); }, ui::ControlEvent::TouchUpInside);
  addSubview(stay);
}

void KRSDKShareView::answerStay(bool stay) {
  StayBlock block = std::move(stayBlock_);
  stayBlock_ = nullptr;
  auto keep = shared_from_this();
  dismiss();
  if (block) block(stay);
}

}  // namespace parlix
