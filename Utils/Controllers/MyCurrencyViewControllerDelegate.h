#pragma once
// Told by the currency page what was bought on it, so the screen that opened
// it (a chat's gift panel) shows the new balance. Declared below the
// features so the screen factories can carry it.

namespace parlix {

class MyCurrencyViewControllerDelegate {
 public:
  virtual ~MyCurrencyViewControllerDelegate() = default;
  // A purchase made from a chat was confirmed: `amount` of currency added.
  virtual void didCalculateCurrency(int amount) {}
};

}  // namespace parlix
