/*
 * Finds a cell's settings interface by run-time casts, trying the cell itself before its
 * companion; the pointer returned is borrowed.
 */
#include "Utils/Views/KRSettingCellInterface.h"

#include "platform/ui/TableViewCell.h"

namespace parlix {

KRSettingCellInterface* KRSettingCellInterface::of(ui::TableViewCell& cell) {
  if (auto* direct = dynamic_cast<KRSettingCellInterface*>(&cell)) return direct;
  if (auto* source = dynamic_cast<KRSettingCellInterfaceSource*>(&cell)) return &source->settingCellInterface();
  return nullptr;
}

}  // namespace parlix
