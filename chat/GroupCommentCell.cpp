/*
 * Builds the 320 by 69 message row in code and passes registration and loading to the shared cell
 * templates. The constructor stacks the views over a full-size button and tags the three touchable
 * ones 1 to 3. The two views that receive pictures are handed to the base class through
 * loadingImageViews().
 */
#include "chat/GroupCommentCell.h"

#include "Utils/KRRoundImageView.h"
#include "platform/ui/ImageView.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace parlix {

GroupCommentCell::GroupCommentCell(std::string reuseIdentifier)
    : KRNoticeCell(std::move(reuseIdentifier)) {
  setFrame(ui::Rect(0, 0, 320, 69));
  auto content = contentView();
  content->setFrame(ui::Rect(0, 0, 320, 69));
  cellbgbtn = std::make_shared<ui::Button>(ui::Rect(0, 0, 320, 69));
  cellbgbtn->setTag(1);
  roundAvatar = std::make_shared<KRRoundImageView>(ui::Rect(10, 10, 40, 40));
  commentUName = std::make_shared<ui::Label>(ui::Rect(58, 8, 180, 18));
  commentUName->setFont(ui::Font::boldSystemFont(14));
  commentTypeImg = std::make_shared<ui::ImageView>(ui::Rect(58, 29, 14, 14));
  commentSummary = std::make_shared<ui::Label>(ui::Rect(76, 27, 170, 18));
  commentSummary->setFont(ui::Font::systemFont(14));
  commentTime = std::make_shared<ui::Label>(ui::Rect(58, 48, 190, 14));
  commentTime->setFont(ui::Font::systemFont(11));
  commentTime->setTextColor(ui::Color::lightGray());
  roundAvatarRight = std::make_shared<ui::ImageView>(ui::Rect(258, 9, 52, 52));
  roundAvatarRight->setTag(2);
  roundAvatarRight->setUserInteractionEnabled(true);
  // Takes the same rectangle as roundAvatarRight and is added after it, so it lies on top and
  // takes touches there first unless it is hidden.
  commentRightLabel = std::make_shared<ui::Label>(ui::Rect(258, 9, 52, 52));
  commentRightLabel->setTag(3);
  commentRightLabel->setFont(ui::Font::systemFont(11));
  commentRightLabel->setNumberOfLines(3);
  commentRightLabel->setUserInteractionEnabled(true);
  // The order is back to front. The button fills the row and must come first, or it would cover
  // the other views.
  for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{cellbgbtn, roundAvatar, commentUName, commentTypeImg,
                                                                  commentSummary, commentTime, roundAvatarRight,
                                                                  commentRightLabel})
    content->addSubview(v);
}

void GroupCommentCell::registerInterface() { registerCell<GroupCommentCell>(); }

std::shared_ptr<GroupCommentCell> GroupCommentCell::loadFromInterface() { return loadCell<GroupCommentCell>(); }

// The pointers are not owned and hold only while the cell keeps its views. An entry is null when
// its view is unset, so callers must check each one.
std::vector<ui::ImageView*> GroupCommentCell::loadingImageViews() const {
  return {roundAvatar ? roundAvatar->imageView().get() : nullptr, roundAvatarRight.get()};
}

}  // namespace parlix
