#pragma once
// What a meal invitation's detail tells the screen that opened it, so that
// screen can bring its rows up to date. Every operation is checked before it
// is sent: a detail whose opener does not take the deletion goes back by
// itself.

#include <memory>

#include "platform/ui/OptionalOperations.h"

namespace parlix::ui {
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;
class KRFeedCommentInfo;
class KRRubMealInfo;

class RubMealDetailViewControllerDelegate : public ui::OptionalOperations {
 public:
  // The invitation was deleted from the detail's action sheet.
  virtual void rubMealDetailViewControllerDeleteFeed(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed) {
    notImplemented();
  }
  // A comment was confirmed by the service (add) or deleted.
  virtual void feedDetailViewControllerChangedFeedComment(ui::ViewController* screen,
                                                          const std::shared_ptr<KRFeedInfo>& feed,
                                                          const std::shared_ptr<KRFeedCommentInfo>& comment, bool add) {
    notImplemented();
  }
  // The service accepted the signed-in user's application; `applicant` is
  // his new applicant record and the feed carries the new sign-up count.
  virtual void feedDetailViewControllerChangedFeedJoin(ui::ViewController* screen,
                                                       const std::shared_ptr<KRFeedInfo>& feed,
                                                       const std::shared_ptr<KRRubMealInfo>& applicant, bool add) {
    notImplemented();
  }
};

}  // namespace parlix
