#pragma once
// "报名管理": the host's list of the people who applied to one of his meal
// invitations, opened from the invitation's detail. Each row shows the
// applicant with his message and a "同意" button; once agreed, his phone
// number. The stored first page shows at once, the live one replaces it, and
// further pages come by scrolling to the end.
//
// A stored page that comes after the live one is dropped: it would put back
// rows the host already agreed to as waiting. List replies reaching a screen
// that has gone, or has left its navigation stack, are dropped too. Main
// thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/ui/TableView.h"

namespace parlix::ui {
class InfiniteScrollView;
}  // namespace parlix::ui

namespace parlix {

class KRFeedInfo;
class KRRubMealInfo;

class RubMealManageViewController : public KRSuperViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
 public:
  using ApplicantPtr = std::shared_ptr<KRRubMealInfo>;
  using ApplicantList = std::vector<ApplicantPtr>;

  static constexpr std::string_view kTitle = "报名管理";
  static constexpr std::string_view kEmptyTip = "还没有人报名";
  static constexpr int32_t kPageSize = 20;

  RubMealManageViewController();
  std::string className() const override { return "RubMealManageViewController"; }
  static std::shared_ptr<RubMealManageViewController> make(const KRScreenFactories::RubMealManageArgs& args);

  void setFeedInfo(const std::shared_ptr<KRFeedInfo>& feed) { feedInfo = feed; }

  // ---- State ----
  std::shared_ptr<KRFeedInfo> feedInfo;
  // The invitation's topic, read from the feed's text when the view loads.
  std::string rubMealNameText;
  // Nothing until the first list arrives.
  std::optional<ApplicantList> joinUsers;
  // -1: no further page; 0: none known yet.
  int64_t nextCursor = 0;

  // ---- Views ----
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> myCengfanEmptyTipView;
  std::shared_ptr<ui::InfiniteScrollView> joinUsersFooter;

  void viewDidLoad() override;

  // ---- Loading ----
  void loadRubMealFeedJoinUsers();
  void getCacheRubMealJoinUsers();
  void refreshRubMealJoinUsers();
  void loadMoreRubMealJoinUsers();
  // The empty tip shows below the title bar once the list is known and empty.
  void refreshUI();

  // ---- Agreeing ----
  void handleActionTap(ui::Control* sender);
  void handleDealAction(const ui::IndexPath& indexPath);
  void handleDealActionDict(const ApplicantPtr& applicant, const ui::IndexPath& indexPath);
  // An agreement for this applicant is under way.
  bool isAgreeing(const ApplicantPtr& applicant) const;

  // ---- Table ----
  int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
  int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

 private:
  // A reply for this screen while it is on a stack: the screen, else null.
  static std::shared_ptr<RubMealManageViewController> alive(const std::weak_ptr<RubMealManageViewController>& weak);
  void buildViews();
  bool sendJoinUsers(int64_t cursor, int32_t tag, base::Error* error);
  void takeFirstPage(const nlohmann::json& reply);
  void takePage(const std::optional<nlohmann::json>& reply);
  void takeAgreement(const ApplicantPtr& applicant, const std::optional<nlohmann::json>& reply);

  // The live first page has been shown: nothing stored may replace it.
  bool liveTaken_ = false;
  // Uids whose agreement is under way: their buttons stay disabled across reloads.
  std::set<std::string> agreeing_;
};

}  // namespace parlix
