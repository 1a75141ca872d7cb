#pragma once
// The in-app sounds ("声音"): vibration and the new-message sound, for
// one-to-one and for group messages. Each switch stores its flag at once;
// nothing goes to the service. Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix {
namespace ui {
class Switch;
}

class KRNotifyVoiceSet : public KRSuperViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr std::string_view kTitle = "声音";
  static constexpr std::string_view kVibRow = "振动";
  static constexpr std::string_view kGroupVibRow = "群组振动";
  static constexpr std::string_view kVoiceRow = "声音";
  static constexpr std::string_view kGroupVoiceRow = "群组声音";
  // Switch tags.
  static constexpr int kVoiceTag = 203;
  static constexpr int kVibTag = 204;
  static constexpr int kGroupVoiceTag = 205;
  static constexpr int kGroupVibTag = 206;
  static constexpr double kRowHeight = 44;
  static constexpr double kFirstHeaderHeight = 15;

  std::string className() const override { return "KRNotifyVoiceSet"; }

  std::shared_ptr<ui::TableView> voiceSetTable;

  void viewDidLoad() override;
  // Stores the flag of the switch's tag; other tags are ignored.
  void toggleSetValue1(ui::Switch& toggle);

  int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 2; }
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(ui::TableView& table, int section) override;
};

}  // namespace parlix
