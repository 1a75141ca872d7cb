#pragma once
// The two invitation lists (phone-book entries by SMS, Weibo friends through
// the service): a searchable list in which the user ticks any number of
// people, the ticked ones gathered in a strip with an add-more item after
// them and an invite button counting them. Ticks survive the search. Shown
// modally in a navigation controller without a bar. Main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/GridView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace parlix {

class AvatarGridViewCellContent;
class KRSearchBar;
namespace ui {
class Button;
class Control;
class ProgressHUD;
}  // namespace ui

// `Person` is PbUserInfo or WbUserInfo.
template <class Person>
class InviteFriendsListViewController : public KRSuperViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate,
                                        public ui::GridViewDataSource,
                                        public ui::GridViewDelegate,
                                        public ui::SearchBarDelegate {
 public:
  using PersonPtr = std::shared_ptr<Person>;
  static constexpr std::string_view kSendingText = "正在发送邀请请求,请稍等";
  static constexpr double kStripHeight = 61;
  static constexpr double kItemSize = 55;
  // The strip item's content and delete badge, found by tag.
  static constexpr int kStripContentTag = 1001;
  static constexpr int kStripBadgeTag = 1002;

  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  void cancelAction(ui::Control* sender = nullptr);
  virtual void inviteAction() = 0;
  // The invite button counts the ticked people; none disables it.
  void selectionChanged();

  std::vector<PersonPtr> selectedItems;
  std::vector<PersonPtr> searchedItems;
  std::shared_ptr<KRSearchBar> searchBar;
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::Button> inviteBtn;
  std::shared_ptr<ui::GridView> gridView;
  std::shared_ptr<ui::ProgressHUD> hud;

  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;

  int numberOfItemsInGridView(ui::GridView& grid) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& grid, int index) override;
  bool gridViewCanDeleteItemAtIndex(ui::GridView& grid, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& grid, int index) override;

  void textDidChange(ui::SearchBar& bar, const std::string& text) override;

 protected:
  // Every person unticked, in pinyin order, all listed.
  void setPeople(std::vector<PersonPtr> people);
  const std::vector<PersonPtr>& people() const { return people_; }
  virtual std::string_view screenTitle() const = 0;
  virtual double rowHeight() const = 0;
  // The strip item of a ticked person, or the add-more item for null.
  virtual void fillStripItem(AvatarGridViewCellContent& content, const PersonPtr& person) = 0;

 private:
  void untick(const PersonPtr& person);
  std::vector<PersonPtr> people_;
};

}  // namespace parlix
