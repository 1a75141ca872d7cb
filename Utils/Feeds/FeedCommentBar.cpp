#include "Utils/Feeds/FeedCommentBar.h"

#include "Utils/Views/KRGrowingTextView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

class FeedCommentBar::Impl {};

namespace {
class MadeFeedCommentBar : public FeedCommentBar {};
}  // namespace

std::shared_ptr<FeedCommentBar> FeedCommentBar::make(double width) {
  auto bar = std::make_shared<MadeFeedCommentBar>();
  bar->toolbarContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, width, 44));
  bar->growingTextView = KRGrowingTextView::make(ui::Rect(40, 5, width - 100, 34));
  bar->toolbarContainerView->addSubview(bar->growingTextView);
  bar->placeHolderLabel = std::make_shared<ui::Label>(ui::Rect(48, 12, 120, 20));
  bar->placeHolderLabel->setText("评论");
  bar->toolbarContainerView->addSubview(bar->placeHolderLabel);
  bar->expressionView = std::make_shared<ui::View>(ui::Rect(0, 0, width, 216));
  return bar;
}

FeedCommentBar::~FeedCommentBar() = default;

void FeedCommentBar::placeIn(const std::shared_ptr<ui::View>& view) {
  auto f = toolbarContainerView->frame();
  f.origin.y = view->bounds().size.height - f.size.height;
  toolbarContainerView->setFrame(f);
  view->addSubview(toolbarContainerView);
  auto p = expressionView->frame();
  p.origin.y = view->bounds().size.height;
  expressionView->setFrame(p);
  view->addSubview(expressionView);
}

void FeedCommentBar::setReplyCommentInfo(std::shared_ptr<KRFeedCommentInfo> comment) {
  replyCommentInfo_ = std::move(comment);
}

std::string FeedCommentBar::text() const { return growingTextView->text(); }
void FeedCommentBar::clearText() { growingTextView->setText(""); }
bool FeedCommentBar::isEditing() const { return growingTextView->isFirstResponder(); }
bool FeedCommentBar::isExpressionOpen() const { return false; }
void FeedCommentBar::beginEditing() { growingTextView->becomeFirstResponder(); }
void FeedCommentBar::closeInput() { growingTextView->resignFirstResponder(); }
double FeedCommentBar::barTop() const { return toolbarContainerView->frame().origin.y; }

}  // namespace parlix
