#pragma once
// A group page that hosts a chat screen among its tabs. The chat asks it to
// switch tabs and to open the publish view (which lives on tab 0), and to
// refresh its title.

namespace parlix {

class GroupContainer {
 public:
  virtual ~GroupContainer() = default;
  virtual void setSelectedTab(int index, bool animated) = 0;
  virtual void setIsNeedShowPublishView(bool show) = 0;
  // Lays its title out again after the hosted chat changed its own.
  virtual void refreshTitle() {}
  // While the chat records a voice the host keeps its pages and buttons still.
  virtual void chatViewIsRecording(bool recording) {}
};

}  // namespace parlix
