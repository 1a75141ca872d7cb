#pragma once
// The action sheet of one feed. Its items depend on the feed's kind and the
// viewer's rights: delete for the author or when the feed says the viewer
// may (bDelete); pin or unpin and essence for the group's managers; join or
// leave for an activity (and edit for its author). It acts on the record it
// was given, changes that record, then tells the owner.
//
// Main thread; the owner is not retained and every optional answer is
// checked before it is sent.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/OptionalOperations.h"

namespace parlix::ui {
class TableView;
class ViewController;
}  // namespace parlix::ui

namespace parlix {

class KRActionSheet;
class KRFeedInfo;

class KRFeedShareActionSheetDelegate : public ui::OptionalOperations {
 public:
  // After a successful delete.
  virtual void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) = 0;
  // The activity is to be edited.
  virtual void editActivityInShareAction(const std::shared_ptr<KRFeedInfo>& feed) { notImplemented(); }
  // After a successful join or leave; isLiked is already flipped.
  virtual void exitAndJoinActivityShareAction(const std::shared_ptr<KRFeedInfo>& feed, const nlohmann::json& jsonRet) {
    notImplemented();
  }
  // After pinning or unpinning; isTop already set.
  virtual void stickFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) { notImplemented(); }
  // After an essence change; props "group_status_type" already set.
  virtual void essenceFinishedAction(const std::shared_ptr<KRFeedInfo>& feed) { notImplemented(); }
  // The owner's list, whose header view a share picture is drawn from.
  virtual std::shared_ptr<ui::TableView> shareActionTableView() { return nullptr; }
};

class KRFeedShareActionSheet {
 public:
  static std::shared_ptr<KRFeedShareActionSheet> init();
  virtual ~KRFeedShareActionSheet() = default;

  // The screen the sheet shows over and the answers' receiver (usually the
  // same object); neither is retained.
  void setOwner(const std::shared_ptr<ui::ViewController>& screen, std::weak_ptr<KRFeedShareActionSheetDelegate> owner);
  void setShareFeedInfo(std::shared_ptr<KRFeedInfo> feed) { feed_ = std::move(feed); }
  const std::shared_ptr<KRFeedInfo>& shareFeedInfo() const { return feed_; }

  void showShareAction();
  void hiddenShareAction();
  bool isShown() const;
  // The titles of the operations the sheet offers for its feed now.
  std::vector<std::string> operationTitles();

 private:
  std::weak_ptr<ui::ViewController> screen_;
  std::weak_ptr<KRFeedShareActionSheetDelegate> owner_;
  std::shared_ptr<KRFeedInfo> feed_;
  std::shared_ptr<KRActionSheet> sheet_;
};

}  // namespace parlix
