/*
 * Serves a table view from an in-memory list of sections and records what the table asks and
 * reports, so that a test can check both the calls and their order. The table pulls counts,
 * heights and cells from the model, then reports selection and editing back to it. Switches and
 * optional values decide whether an override gives its own answer or forwards to the base class.
 * The log and counters only grow here, so a test that wants a fresh start must clear them itself.
 */
#pragma once
// A table model for tests: sections of named rows, every data source and
// delegate call logged, optional operations switchable at run time.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix::ui::test {

class TableTestModel : public TableViewDataSource, public TableViewDelegate {
 public:
  struct SectionData {
    std::string header;
    std::vector<std::string> rows;
    std::string footer;
  };
  std::vector<SectionData> sections;

  // Which optional operations answer.
  bool implementsSections = true;
  // While off, the override returns the base class's answer and logs nothing, though heightCalls
  // still rises.
  bool implementsHeights = true;
  bool implementsIndex = false;
  bool implementsIndexMapping = false;
  bool implementsCommit = false;
  std::optional<double> headerHeight;  // heightForHeader implemented when set
  // Keyed by the row's position, not its content: after a deletion, a height set for 0,2 applies
  // to whichever row has moved into that place.
  std::map<IndexPath, double> heights;  // others get defaultHeight
  double defaultHeight = 44;
  std::vector<std::string> indexTitles;
  std::map<std::string, int> indexMapping;
  // When set, it replaces whichever row is about to be selected, but refuseSelection wins over it.
  // With 0,2 here, a selection of 0,1 logs "willSelect 0,1" and answers 0,2.
  std::optional<IndexPath> redirectSelection;
  bool refuseSelection = false;
  std::optional<TableViewCellEditingStyle> editingStyle;
  std::string deleteTitle;

  // Calls, in order: "rows s", "height s,r", "cell s,r", "select s,r", ...
  std::vector<std::string> log;
  int heightCalls = 0;
  int cellCalls = 0;
  // Counts cells built because the reuse queue had none; 12 cellCalls with 9 cellsCreated means 3
  // were reused.
  int cellsCreated = 0;
  std::string reuseIdentifier = "Cell";

  static std::string at(const IndexPath& ip) { return std::to_string(ip.section) + "," + std::to_string(ip.row); }

  // Sections of `counts` rows named "s-r", each headed "Section s".
  static std::vector<SectionData> make(std::initializer_list<int> counts, bool titled = true) {
    // For example, {2, 0} gives "Section 0" with rows "0-0" and "0-1", then "Section 1" with no
    // rows. Footers stay empty, and so do headers when titled is false.
    std::vector<SectionData> out;
    int s = 0;
    for (int n : counts) {
      SectionData d;
      if (titled) d.header = "Section " + std::to_string(s);
      for (int r = 0; r < n; ++r) d.rows.push_back(std::to_string(s) + "-" + std::to_string(r));
      out.push_back(std::move(d));
      ++s;
    }
    return out;
  }

  size_t count(std::string_view prefix) const {
    size_t n = 0;
    // Searching back from position 0 can match only at the start, so this is a prefix test. The
    // prefix "cell 0,1" therefore also counts "cell 0,10".
    for (auto& l : log) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  // ---- Data source ----
  int numberOfSectionsInTableView(TableView& tv) override {
    if (!implementsSections) return TableViewDataSource::numberOfSectionsInTableView(tv);
    log.push_back("sections");
    return int(sections.size());
  }
  int tableViewNumberOfRowsInSection(TableView&, int s) override {
    log.push_back("rows " + std::to_string(s));
    // A section past the end answers 0 instead of reading beyond the vector.
    return s < int(sections.size()) ? int(sections[size_t(s)].rows.size()) : 0;
  }
  TableViewCellPtr tableViewCellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    ++cellCalls;
    log.push_back("cell " + at(ip));
    auto cell = tv.dequeueReusableCell(reuseIdentifier);
    if (!cell) {
      ++cellsCreated;
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuseIdentifier);
    }
    // Set for new and reused cells alike, as a reused one may still show another row's text.
    cell->textLabel()->setText(sections[size_t(ip.section)].rows[size_t(ip.row)]);
    return cell;
  }
  // Title requests leave no entry in the log.
  std::string tableViewTitleForHeaderInSection(TableView&, int s) override { return sections[size_t(s)].header; }
  std::string tableViewTitleForFooterInSection(TableView&, int s) override { return sections[size_t(s)].footer; }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView& tv) override {
    if (!implementsIndex) return TableViewDataSource::sectionIndexTitlesForTableView(tv);
    return indexTitles;
  }
  int tableViewSectionForSectionIndexTitle(TableView& tv, const std::string& title, int index) override {
    if (!implementsIndexMapping) return TableViewDataSource::tableViewSectionForSectionIndexTitle(tv, title, index);
    log.push_back("index " + title);
    auto it = indexMapping.find(title);
    // A title missing from the map answers -1, which no section has as its index.
    return it == indexMapping.end() ? -1 : it->second;
  }
  void tableViewCommitEditingStyle(TableView& tv, TableViewCellEditingStyle style, const IndexPath& ip) override {
    log.push_back(std::string(style == TableViewCellEditingStyle::Delete ? "commit delete " : "commit insert ") +
                  at(ip));
    if (style == TableViewCellEditingStyle::Delete) {
      auto& rows = sections[size_t(ip.section)].rows;
      // The row leaves the model before the table is told, so counts the table asks for during the
      // deletion already match. Deleting 0,1 from three rows leaves "0-0" and "0-2", and the count
      // is 2.
      rows.erase(rows.begin() + ip.row);
      tv.deleteRowsAtIndexPaths({ip});
    }
  }
  // The commit override exists whatever the flag says, so this answer is how the table can learn
  // whether committing is supported.
  bool respondsToCommitEditingStyle() const override { return implementsCommit; }

  // ---- Delegate ----
  double tableViewHeightForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    ++heightCalls;
    if (!implementsHeights) return TableViewDelegate::tableViewHeightForRowAtIndexPath(tv, ip);
    log.push_back("height " + at(ip));
    auto it = heights.find(ip);
    return it == heights.end() ? defaultHeight : it->second;
  }
  double tableViewHeightForHeaderInSection(TableView& tv, int s) override {
    // Tests whether a value is present, not its size, so a height of 0 is still returned as the
    // model's own answer.
    if (!headerHeight) return TableViewDelegate::tableViewHeightForHeaderInSection(tv, s);
    return *headerHeight;
  }
  void tableViewWillDisplayCell(TableView&, TableViewCell&, const IndexPath& ip) override {
    log.push_back("willDisplay " + at(ip));
  }
  std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("willSelect " + at(ip));
    if (refuseSelection) return std::nullopt;
    return redirectSelection ? *redirectSelection : ip;
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("didSelect " + at(ip));
  }
  void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("didDeselect " + at(ip));
  }
  void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("accessory " + at(ip));
  }
  TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
    if (!editingStyle) return TableViewDelegate::tableViewEditingStyleForRowAtIndexPath(tv, ip);
    // One style serves all rows; the index path matters only when the base class answers.
    return *editingStyle;
  }
  std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView& tv,
                                                                         const IndexPath& ip) override {
    if (deleteTitle.empty()) return TableViewDelegate::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(tv, ip);
    return deleteTitle;
  }
  void tableViewWillBeginEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("willBeginEditing " + at(ip));
  }
  void tableViewDidEndEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
    log.push_back("didEndEditing " + at(ip));
  }
};

}  // namespace parlix::ui::test
