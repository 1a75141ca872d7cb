/*
 * Loads a list of regions, groups it by first letter, filters it while the user types, and passes
 * the chosen row to a delegate. A reply fills regionCodeData; organizaDataSource builds allKeys
 * from it and sortDataSource derives letters, which numbers the table's sections. The table
 * callbacks read rows through rowsOf, which switches to searchedCode as soon as the search text is
 * non-empty. isSearchBarEdit is separate from that: it tracks the editing session, hides the index
 * and, with an empty text, locks scrolling. Both must be up to date before the table is reloaded.
 */
#include "Utils/Shell/KRRegionCodeVc.h"

#include <algorithm>
#include <regex>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PinyinUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRSearchBar.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"

namespace parlix {
namespace kr_region_code_vc {

// Gives a missing key as an empty string and a number as its text, so a code sent as 1242 reads
// the same as one sent as "1242".
std::string textOf(const nlohmann::json& entry, const char* key) {
  const auto* value = base::json::find(entry, key);
  return value ? base::json::toString(*value) : std::string();
}

}  // namespace kr_region_code_vc

// For example "中国" with code "86" gives "中国 +86". A missing code leaves the plus sign with nothing
// after it.
std::string KRRegionCodeVc::regionText(const nlohmann::json& entry) {
  return kr_region_code_vc::textOf(entry, "name") + " +" + kr_region_code_vc::textOf(entry, "code");
}

// Looks at the first UTF-16 unit alone. A Latin letter is its own key, so "bahamas" gives "b" and
// then "B"; any other unit goes through firstLetterOfHanzi, so "中国" gives "Z". An empty name gives
// "#". The key has to end up upper-case because sortDataSource looks for "A" to "Z".
std::string KRRegionCodeVc::keyOfName(const std::string& name) {
  // Static, so the pattern is compiled on the first call and not again for each entry.
  static const std::regex kLatin("^[A-Za-z]+$");
  const std::u16string units = base::text::toUtf16(name);
  if (units.empty()) return "#";
  const std::string first = base::text::fromUtf16(units.substr(0, 1));
  std::string key;
  if (std::regex_match(first, kLatin)) key = first;
  else key = std::string(1, firstLetterOfHanzi(static_cast<uint16_t>(units[0])));
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return key;
}

void KRRegionCodeVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  allKeys.clear();
  letters.clear();
  auto v = view();
  const ui::Rect b = v->bounds();
  // The table fills the whole view and runs beneath the title bar, so the bar's lower edge becomes
  // the table's top inset. Without a bar the inset is 0.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  auto self = sharedAs<KRRegionCodeVc>();

  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setContentInset(ui::EdgeInsets{top, 0, 0, 0});
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  // Index 0 puts the table behind whatever the base class has already added.
  v->insertSubview(tableView, 0);

  searchBar = std::make_shared<KRSearchBar>(ui::Rect(0, 0, b.width(), 44));
  searchBar->setIsHavIndex(true);
  searchBar->setPlaceholder("搜索");
  searchBar->cancelButtonTitle = "取消";
  searchBar->setDelegate(self);
  auto header = std::make_shared<ui::View>(searchBar->frame());
  header->addSubview(searchBar);
  tableView->setTableHeaderView(header);

  // The mask starts below the title bar and the 44-point search bar, leaving the search bar free
  // for touches. With top at 64 in a view 568 high, it starts at 108 and is 460 high. It stays
  // hidden until an edit begins with no text.
  searchMaskVew = std::make_shared<ui::View>(ui::Rect(0, top + 44, b.width(), b.height() - top - 44));
  searchMaskVew->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  searchMaskVew->setBackgroundColor(ui::Color::black());
  searchMaskVew->setAlpha(0);
  searchMaskVew->setHidden(true);
  // The closures hold the screen weakly: the screen owns the mask, and the engine may answer after
  // the picker has gone. A late call then finds nothing to lock and does nothing.
  std::weak_ptr<KRRegionCodeVc> weak = self;
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  tap->addTarget([weak](ui::GestureRecognizer&) {
    if (auto s = weak.lock()) s->cancelSearch();
  });
  searchMaskVew->addGestureRecognizer(tap);
  v->addSubview(searchMaskVew);
  // The table and mask went in after the bar, so the bar is raised again to stay above them.
  if (titleNavBar) v->bringSubviewToFront(titleNavBar);

  hud = std::make_shared<ui::ProgressHUD>(v);
  hud->setLabelText(std::string(kLoading));
  v->addSubview(hud);
  hud->show(true);
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  // The block is registered under the tag before the request with that tag is sent, so an early
  // reply already has its receiver.
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (auto s = weak.lock()) s->regionCodesReplied(reply);
      },
      tag);
  engine.getRegionCodeFromTheWorld(tag);
}

// Takes the progress display down first, so it goes away on a missing, failed or good reply alike.
// A null hud therefore also tells that the request has ended.
void KRRegionCodeVc::regionCodesReplied(const std::optional<nlohmann::json>& reply) {
  if (hud) {
    hud->hide(false);
    hud->removeFromSuperview();
    hud.reset();
  }
  // Without a reply the list stays as it is.
  if (!reply) return;
  const auto* status = base::json::find(*reply, "apistatus");
  // Compared as text, so the status may arrive as a number or a string. "0" is the failure value:
  // the message is shown and the data already held is left alone.
  if (status && base::json::toString(*status) == "0") {
    KRAlertView::make("", utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply).value_or(""), "确定")->show();
    return;
  }
  const auto* result = base::json::find(*reply, "result");
  // A result that is absent or not an array becomes an empty list, so the table is emptied instead
  // of iterating over something of another shape.
  regionCodeData = result && result->is_array() ? *result : nlohmann::json::array();
  organizaDataSource();
}

// Rebuilds the groups from scratch, so calling it again does not double the entries. Rows keep the
// service's order inside a group, because entries are appended as they come.
void KRRegionCodeVc::organizaDataSource() {
  allKeys.clear();
  for (const auto& entry : regionCodeData) {
    if (!entry.is_object()) continue;
    const std::string name = kr_region_code_vc::textOf(entry, "name");
    if (name.empty()) continue;
    allKeys[keyOfName(name)].push_back(entry);
  }
  sortDataSource();
}

// Probes allKeys from "A" to "Z" and keeps the letters found. Keys "#", "A", "B", "M" and "Z" give
// the letters A, B, M, Z, so "#" gets no section. Must run after any change to allKeys, since
// section numbers are positions in letters.
void KRRegionCodeVc::sortDataSource() {
  letters.clear();
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (allKeys.count(std::string(1, c))) letters.emplace_back(1, c);
  }
  if (tableView) tableView->reloadData();
}

// Depends on the text, not on isSearchBarEdit: a focused but empty field still shows the grouped
// list behind the mask.
bool KRRegionCodeVc::isSearching() const { return searchBar && !searchBar->text().empty(); }

// The one place that maps a section to its rows. During a search the section number is ignored;
// otherwise it picks a letter and the letter picks the group. Returns null for a section out of
// range. The pointer leads into a member, so it must not be kept across organizaDataSource or
// doSearchAction, which clear those containers.
const std::vector<nlohmann::json>* KRRegionCodeVc::rowsOf(int section) const {
  if (isSearching()) return &searchedCode;
  if (section < 0 || section >= int(letters.size())) return nullptr;
  auto it = allKeys.find(letters[section]);
  return it == allKeys.end() ? nullptr : &it->second;
}

int KRRegionCodeVc::numberOfSectionsInTableView(ui::TableView&) {
  return isSearching() ? 1 : int(letters.size());
}

int KRRegionCodeVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  const auto* rows = rowsOf(section);
  return rows ? int(rows->size()) : 0;
}

ui::TableViewCellPtr KRRegionCodeVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  const std::string identifier(kCellIdentifier);
  auto cell = table.dequeueReusableCell(identifier);
  // The labels are built once per cell and found again by tag when the cell is reused; the texts
  // are set below on both paths, replacing those of the previous row.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(KRCommonUtils::isUpperSDK() ? ui::TableViewCellSelectionStyle::Gray
                                                        : ui::TableViewCellSelectionStyle::Blue);
    auto name = std::make_shared<ui::Label>(ui::Rect(11, 0, 200, kRowHeight));
    name->setTag(kNameLabelTag);
    name->setBackgroundColor(ui::Color::clear());
    name->setTextColor(ui::Color::rgb255(42, 42, 42));
    name->setTextAlignment(ui::TextAlignment::Left);
    name->setFont(ui::Font::systemFont(15));
    cell->contentView()->addSubview(name);
    auto code = std::make_shared<ui::Label>(ui::Rect(231, 0, 50, kRowHeight));
    code->setTag(kCodeLabelTag);
    code->setBackgroundColor(ui::Color::clear());
    code->setTextColor(ui::Color::rgb255(80, 99, 158, 0.5));
    code->setTextAlignment(ui::TextAlignment::Right);
    code->setFont(ui::Font::systemFont(15));
    cell->contentView()->addSubview(code);
  }
  const auto* rows = rowsOf(indexPath.section);
  // Checked against the current rows, since a reload or a new search can change their number.
  if (!rows || indexPath.row < 0 || indexPath.row >= int(rows->size())) return cell;
  const auto& entry = (*rows)[indexPath.row];
  if (auto name = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(kNameLabelTag))) {
    name->setText(kr_region_code_vc::textOf(entry, "name"));
  }
  if (auto code = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(kCodeLabelTag))) {
    code->setText("+" + kr_region_code_vc::textOf(entry, "code"));
  }
  return cell;
}

// While editing, no titles are returned, which removes the index. The titles come from allKeys,
// not letters, so they may include "#", which sorts before "A".
std::vector<std::string> KRRegionCodeVc::sectionIndexTitlesForTableView(ui::TableView&) {
  if (isSearchBarEdit) return {};
  std::vector<std::string> titles{std::string(kIndexSearch)};
  // The map's order is plain text order.
  for (const auto& [key, entries] : allKeys) titles.push_back(key);
  return titles;
}

// Looks the title up by text because its place in the index is not its section number: the search
// symbol and perhaps "#" come first. With sections A, B, M, Z, "M" gives 2. A title without a
// section, such as "#", gives -1.
int KRRegionCodeVc::tableViewSectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int) {
  if (title == kIndexSearch) {
    // The search bar sits at the origin of the table's header view, so its own bounds also name
    // the right area in table coordinates.
    if (searchBar) table.scrollRectToVisible(searchBar->bounds(), false);
    return -1;
  }
  auto it = std::find(letters.begin(), letters.end(), title);
  return it == letters.end() ? -1 : int(it - letters.begin());
}

double KRRegionCodeVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return kRowHeight; }
double KRRegionCodeVc::tableViewHeightForHeaderInSection(ui::TableView&, int) { return kHeaderHeight; }

ui::ViewPtr KRRegionCodeVc::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 320, kHeaderHeight));
  background->setImage(ui::Image::named(kHeaderImage));
  auto label = std::make_shared<ui::Label>(ui::Rect(11, 5, 16, 13));
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::rgb255(84, 84, 84));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::systemFont(10));
  // Search results form one unlettered section, so the label stays blank then.
  if (!isSearching() && section >= 0 && section < int(letters.size())) label->setText(letters[section]);
  background->addSubview(label);
  return background;
}

void KRRegionCodeVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto* rows = rowsOf(indexPath.section);
  if (!rows || indexPath.row < 0 || indexPath.row >= int(rows->size())) return;
  // The delegate may let go of the picker during its call; this reference keeps the object alive
  // for the dismissal that follows.
  auto keep = sharedAs<KRRegionCodeVc>();
  if (auto d = regionCodeDelegate.lock()) d->chooseRegionCodeFor(regionText((*rows)[indexPath.row]));
  dismissViewController(true);
}

// Dragging puts the keyboard away but leaves the search text and isSearchBarEdit as they are, so
// the results remain.
void KRRegionCodeVc::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (!searchBar) return;
  searchBar->resignFirstResponder();
  // Keeps the cancel button usable without the keyboard.
  for (const auto& sub : searchBar->subviews()) {
    if (auto control = std::dynamic_pointer_cast<ui::Control>(sub)) control->setEnabled(true);
  }
}

// Starts the editing session: the title bar slides out above the view and the table moves up into
// its place. A bar other than this screen's own is allowed to edit with nothing changed.
bool KRRegionCodeVc::searchBarShouldBeginEditing(ui::SearchBar& bar) {
  if (&bar != searchBar.get()) return true;
  bar.setShowsCancelButton(true, true);
  std::weak_ptr<KRRegionCodeVc> weak = sharedAs<KRRegionCodeVc>();
  ui::View::animate(
      kSlideDuration, 0, 0,
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (auto bar = s->titleNavBar) {
          auto f = bar->frame();
          // Moves the bar by its own height, so one 64 high ends at y -64, just out of view.
          f.origin.y = -f.height();
          bar->setFrame(f);
        }
        auto inset = s->tableView->contentInset();
        inset.top = utils::KRUIUtils::getDelYPos();
        s->tableView->setContentInset(inset);
      },
      [weak](bool) {
        auto s = weak.lock();
        // Text may have been entered during the slide. Results are showing in that case, and the
        // mask must not cover them.
        if (!s || !s->searchBar || !s->searchBar->text().empty()) return;
        s->searchMaskVew->setHidden(false);
        s->searchMaskVew->setAlpha(kMaskAlpha);
      });
  // Set ahead of the next two calls, which depend on it: the reload drops the index and
  // tableViewEnabled locks scrolling.
  isSearchBarEdit = true;
  tableView->reloadData();
  tableViewEnabled();
  return true;
}

void KRRegionCodeVc::textDidBeginEditing(ui::SearchBar&) { changeSearchFieldSize(); }

// Filters on each change. If the text was emptied without the keyboard up, focus is given back
// after a short delay, through a weak reference in case the picker has closed by then.
void KRRegionCodeVc::textDidChange(ui::SearchBar& bar, const std::string& text) {
  doSearchAction();
  if (text.empty() && !bar.isFirstResponder()) {
    // The field's clear button while the keyboard is down gives it back.
    std::weak_ptr<KRRegionCodeVc> weak = sharedAs<KRRegionCodeVc>();
    base::MainQueue::shared().after(kKeyboardBackDelay, [weak] {
      if (auto s = weak.lock(); s && s->searchBar) s->searchBar->becomeFirstResponder();
    });
  }
}

void KRRegionCodeVc::searchButtonClicked(ui::SearchBar&) { doSearchAction(); }

void KRRegionCodeVc::cancelButtonClicked(ui::SearchBar&) { cancelSearch(); }

void KRRegionCodeVc::doSearchAction() {
  const std::string text = searchBar ? searchBar->text() : std::string();
  // An empty text ends the filtering but not the editing, so the mask returns over the grouped
  // list. searchedCode can keep its old rows, as rowsOf no longer reads it.
  if (text.empty()) {
    searchMaskVew->setHidden(false);
    searchMaskVew->setAlpha(kMaskAlpha);
    tableView->reloadData();
    return;
  }
  searchedCode.clear();
  // Scans the raw list rather than the groups, so entries under "#" are found too and the
  // service's order is kept. Either field may match anywhere: "86" finds the codes 86 and 886.
  for (const auto& entry : regionCodeData) {
    if (!entry.is_object()) continue;
    if (base::text::containsCaseInsensitive(kr_region_code_vc::textOf(entry, "name"), text) ||
        base::text::containsCaseInsensitive(kr_region_code_vc::textOf(entry, "code"), text)) {
      searchedCode.push_back(entry);
    }
  }
  searchMaskVew->setAlpha(0);
  searchMaskVew->setHidden(true);
  tableView->reloadData();
  tableViewEnabled();
}

// Shared by the cancel button and a tap on the mask; undoes what searchBarShouldBeginEditing set
// up.
void KRRegionCodeVc::cancelSearch() {
  if (!searchBar) return;
  // With the keyboard up, the text has to be cleared before focus is given up. In the other order
  // textDidChange would see an empty text without focus and bring the keyboard back.
  searchBar->setText("");
  searchBar->resignFirstResponder();
  searchBar->setShowsCancelButton(false, true);
  // Cleared before the reload so that the index returns, and before changeSearchFieldSize so that
  // the field gets its normal width.
  isSearchBarEdit = false;
  tableView->reloadData();
  changeSearchFieldSize();
  std::weak_ptr<KRRegionCodeVc> weak = sharedAs<KRRegionCodeVc>();
  ui::View::animate(
      kSlideDuration, 0, 0,
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        double barHeight = 0;
        if (auto bar = s->titleNavBar) {
          auto f = bar->frame();
          f.origin.y = 0;
          bar->setFrame(f);
          barHeight = f.height();
        }
        auto inset = s->tableView->contentInset();
        // The bar is back at y 0, so its height is again the inset that puts the first row below
        // it.
        inset.top = barHeight;
        s->tableView->setContentInset(inset);
        s->searchMaskVew->setAlpha(0);
        s->searchMaskVew->setHidden(true);
      },
      [weak](bool) {
        if (auto s = weak.lock()) s->tableViewEnabled();
      });
}

// Scrolling is locked in one state: editing with an empty text, when the mask is meant to cover
// the list. Typing a character or ending the edit unlocks it.
void KRRegionCodeVc::tableViewEnabled() {
  if (!tableView) return;
  const bool editingEmpty = isSearchBarEdit && searchBar && searchBar->text().empty();
  tableView->setScrollEnabled(!editingEmpty);
}

// Does nothing on the newer SDK. Otherwise a bar with an index gets 30 points more while editing,
// when the index is hidden: a field 200 wide is passed on as 230. Reads isSearchBarEdit, so the
// flag must be set first.
void KRRegionCodeVc::changeSearchFieldSize() {
  if (KRCommonUtils::isUpperSDK() || !searchBar) return;
  for (const auto& sub : searchBar->subviews()) {
    if (!std::dynamic_pointer_cast<ui::TextField>(sub)) continue;
    auto frame = sub->frame();
    if (searchBar->isHavIndex() && isSearchBarEdit) frame.size.width += 30;
    searchBar->changeSearchFieldBgSize(frame);
  }
}

}  // namespace parlix
