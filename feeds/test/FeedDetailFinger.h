#pragma once
// The feed detail's controls reached as a finger does, for the fixtures that
// drive one detail screen (they hand over their driver and screen).

#include <memory>

#include "Utils/Feeds/FeedCommentCell.h"
#include "feeds/FeedDetailViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "testing/ui/UIDriver.h"

namespace parlix::test {

class FeedDetailFinger {
 protected:
  virtual ~FeedDetailFinger() = default;
  virtual uitest::UIDriver& finger() = 0;
  virtual const std::shared_ptr<FeedDetailViewController>& detail() const = 0;

  // A header control, with the list back at its top.
  bool tapHeader(const std::shared_ptr<ui::Button>& button) {
    auto table = detail()->tableView;
    table->setContentOffset({0, -table->contentInset().top}, false);
    finger().settle();
    const bool tapped = button && finger().tap(button);
    finger().settle();
    return tapped;
  }
  bool tapLike() { return tapHeader(detail()->isActivity() ? detail()->bottomButton : detail()->likedBtn); }
  bool tapEarlierComments() {
    return tapHeader(detail()->isActivity() ? detail()->activityCommentMoreButton : detail()->commentMoreButton);
  }
  std::shared_ptr<FeedCommentCell> cellAt(int row) {
    detail()->tableView->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Middle, false);
    finger().settle();
    return std::dynamic_pointer_cast<FeedCommentCell>(detail()->tableView->cellForRowAtIndexPath({0, row}));
  }
};

}  // namespace parlix::test
