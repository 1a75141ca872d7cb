#pragma once
// The host of a group's pages (the tabbed group container). A hosted page
// keeps its host weakly and, when the host is one of these, asks it for what
// only the host can do: its chat-tab badge and its title, switching tabs,
// opening the publish view (which lives on tab 0), holding still while the
// hosted chat records, opening its tab strip, going back, and applying to
// join. Every operation does nothing unless the host implements it.

#include <memory>
#include <string_view>

namespace parlix::ui {
class ActivityIndicator;
class Control;
}  // namespace parlix::ui

namespace parlix {

class GroupContainer {
 public:
  // Posted with a boolean: a viewed whisper hides (true) or shows the status bar.
  static constexpr std::string_view kWhisperHideStatusBarNotification = "KR_WHISPER_HIDE_STATUSBAR_NOTIFICATION";
  // Posted with the boolean true: the hosted chat sends the user to publish a feed.
  static constexpr std::string_view kShowPublishViewNotification = "KR_TIME_LINE_SHOW_PUBLISH_VIEW_NOTIFICATION";
  // The feed tab, where the chat's back and its publish entry lead.
  static constexpr int kFeedTabTag = 0;

  virtual ~GroupContainer() = default;
  // Counts the hosted chat's unread messages on the chat tab again.
  virtual void refreshBadgeView() {}
  // Lays its title out again after the hosted chat changed its own.
  virtual void refreshTitle() {}
  // Shows the tab with `tag`; nothing when no tab has it.
  virtual void switchTabToTag(int tag, bool animated) {}
  virtual void setIsNeedShowPublishView(bool show) {}
  // While the chat records a voice the host keeps its pages and buttons still.
  virtual void chatViewIsRecording(bool recording) {}
  // Opens (or closes) the tab strip, where a liked picture flies to.
  virtual void expandTab(bool expand, bool animated) {}
  // Leaves the host as its own back button does.
  virtual void backAction(ui::Control* sender) {}
  // Starts the host's application to join its group.
  virtual void applyToJoinGroup() {}
  // The host's busy indicator, which its pages run while they load (none: the page's own).
  virtual std::shared_ptr<ui::ActivityIndicator> refreshIndicator() { return nullptr; }
};

}  // namespace parlix
