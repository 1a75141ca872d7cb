#pragma once
// What a page of the tabbed group container hears from it. The container
// sends the first two to every page; a page that has no use for the room
// messages keeps their empty forms.

#include <memory>

namespace parlix {

class KRGroupInfo;

class KRGroupMainVCDelegate {
 public:
  virtual ~KRGroupMainVCDelegate() = default;
  // The page becomes the current one (true) or stops being it.
  virtual void switchViewToShow(bool shown) = 0;
  // The container's record after a refresh from the service (or none).
  virtual void refreshGroupInfo(const std::shared_ptr<KRGroupInfo>& group) = 0;
  // The height the page leaves free at its bottom for the container's bar.
  virtual void setSubViewTableViewDelHeight(double /*height*/) {}
  // The tab strip's height (39 or 0), by which the page insets its top.
  virtual void titleButtonFrameChanged(double /*height*/) {}
  // Sent once, when the container appears right after the group was created.
  virtual void addGroupPeople() {}
};

}  // namespace parlix
