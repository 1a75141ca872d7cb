#pragma once
// The contacts tab's search overlay: filters a copy of the followings taken
// when it opens, as the user types, by display name, pinyin and initials and,
// for a remarked contact, by its own nickname too. A result opens the
// profile on the container's stack. No server request. Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

class KRUserInfo;
namespace ui {
class Label;
}  // namespace ui

class ContactsSearchVCDelegate {
 public:
  virtual ~ContactsSearchVCDelegate() = default;
  virtual void contactsSearchBarCancelButtonClicked() = 0;
};

class ContactsSearchViewController : public ui::ViewController,
                                     public ui::SearchBarDelegate,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
 public:
  using UserPtr = std::shared_ptr<KRUserInfo>;
  static constexpr std::string_view kNoResultText = "没有找到相关的联系人";
  static constexpr double kRowHeight = 61;

  std::string className() const override { return "ContactsSearchViewController"; }

  std::weak_ptr<ContactsSearchVCDelegate> delagte;
  std::weak_ptr<ui::ViewController> containerVc;

  std::shared_ptr<ui::SearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> searchMaskVew;
  std::shared_ptr<ui::Label> noResultTipLabel;
  std::vector<UserPtr> allContacts;
  std::vector<UserPtr> results;

  void viewDidLoad() override;
  // Moves the bar and the results down by `top` (the status bar's height),
  // the space above painted as the bar's ground.
  void setTopInset(double top);
  void doSearchAction();
  // The rule of the overlay: the shared contact rule, then for a remarked
  // contact its own nickname and that nickname's pinyin.
  static bool matches(KRUserInfo& user, std::string_view text);

  void textDidChange(ui::SearchBar& bar, const std::string& text) override;
  void searchButtonClicked(ui::SearchBar& bar) override;
  void cancelButtonClicked(ui::SearchBar& bar) override;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
};

}  // namespace parlix
