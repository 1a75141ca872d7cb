#pragma once
// What a comment line tells its row: a touch began, the touch is over, a
// long press began.

namespace parlix {

class CustomComView;

class ICustomComViewDelegate {
 public:
  virtual ~ICustomComViewDelegate() = default;
  virtual void customComViewTextLabelActionFromCell(CustomComView& line) = 0;
  virtual void customComViewTextLabelCancelledActionFromCell(CustomComView& line) = 0;
  virtual void customComViewLongPressAction(CustomComView& line) = 0;
};

}  // namespace parlix
