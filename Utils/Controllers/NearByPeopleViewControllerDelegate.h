#pragma once
// Told by the people nearby list whether the service now holds the user's
// position: yes after a list was loaded for a screen opened without knowing
// so, no once the user cleared it.

namespace parlix {

class NearByPeopleViewControllerDelegate {
 public:
  virtual ~NearByPeopleViewControllerDelegate() = default;
  virtual void handleFootprint(bool saved) {}
};

}  // namespace parlix
