#pragma once
// What a feed's detail screen (and the album preview, which passes no
// screen) tells the list that opened it, so the list can bring its own
// records of the feed up to date. Every operation is checked before it is
// sent, deleteFeed too: a screen whose opener does not answer it goes back
// by itself.

#include <memory>

#include "platform/ui/OptionalOperations.h"

namespace parlix::ui {
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;
class KRFeedCommentInfo;
class KRFeedLikeInfo;

class FeedDetailViewControllerDelegate : public ui::OptionalOperations {
 public:
  // The action sheet deleted the feed.
  virtual void feedDetailViewControllerDeleteFeed(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed) {
    notImplemented();
  }
  // A comment or reply was confirmed (add) or the viewer deleted one.
  virtual void feedDetailViewControllerChangedFeedComment(ui::ViewController* screen,
                                                          const std::shared_ptr<KRFeedInfo>& feed,
                                                          const std::shared_ptr<KRFeedCommentInfo>& comment, bool add) {
    notImplemented();
  }
  // A like or an activity join was confirmed (add), or an unlike or leaving
  // (with the viewer's own like).
  virtual void feedDetailViewControllerChangedFeedLike(ui::ViewController* screen,
                                                       const std::shared_ptr<KRFeedInfo>& feed,
                                                       const std::shared_ptr<KRFeedLikeInfo>& like, bool add) {
    notImplemented();
  }
  // Pinned or unpinned (the record's isTop says which).
  virtual void feedDetailViewControllerStickFeed(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed) {
    notImplemented();
  }
  // The activity editor returned the edited activity.
  virtual void feedDetailViewControllerEditActivatyFeed(ui::ViewController* screen,
                                                        const std::shared_ptr<KRFeedInfo>& feed) {
    notImplemented();
  }
  // The essence mark changed (props "group_status_type").
  virtual void feedDetailViewControllerEssenceFeed(ui::ViewController* screen, const std::shared_ptr<KRFeedInfo>& feed) {
    notImplemented();
  }
};

}  // namespace parlix
