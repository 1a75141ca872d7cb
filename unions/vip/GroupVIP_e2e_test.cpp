// The membership page of a paid group and the VIP apps grid against the local
// service, opened by kind as the group screens open them: member and
// non-member headers, fee grids of 0, 1 and 3 fees, buying on the store
// stand-in with its receipt confirmed by the service (success, failure,
// cancel, payments off, a forged receipt), the application that comes first,
// going back while buying, the links and the grid's pushes.
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRProductManager.h"
#include "Utils/Shell/test/StorePurchasesTest.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/Views/KRChatSetGridView.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/NotificationCenter.h"
#include "platform/sys/PaymentQueue.h"
#include "platform/sys/StoreReceipt.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "service/ApiServer.h"
#include "service/PaymentRoutes.h"
#include "service/ServiceStore.h"
#include "testing/ui/Screenshots.h"
#include "unions/KRUnionsSetup.h"
#include "unions/vip/GroupVIPViewController.h"
#include "unions/vip/GroupVipAPPViewController.h"

namespace parlix {
namespace group_vip_e2e_test {

using nlohmann::json;
using Page = GroupVIPViewController;
using service::ApiServer;

constexpr const char* kAccount = "13800000301";
constexpr const char* kUid = "20301";
constexpr const char* kOwnerUid = "20302";
constexpr const char* kExpiredPath = "/group/pay/expired";
constexpr const char* kApplyPath = "/groupapply/add";
constexpr const char* kStatusPath = "/groupuser/join_group/statuses/update";
// 2027-01-15 08:00 UTC: the end of a membership the service reports.
constexpr base::Date kExpiry{1800000000};
// The same in the service's date format.
constexpr const char* kExpiryText = "Fri Jan 15 08:00:00 +0000 2027";

// Builds a fee in the shape the page reads: "valid" selects unit and picture, and "feeId" has to
// name a product of the test store before the fee can be bought.
json fee(const std::string& id, const std::string& name, const std::string& price, int valid) {
  return {{"feeId", id}, {"name", name}, {"price", price}, {"valid", valid}};
}

// Not listed in serviceRoutes_, so the service's own handler checks the receipts unless a test
// replaces it.
constexpr const char* kValidatePath = "/payment/ios/validate";
// The service's clock for memberships: 2026-03-10 12:00 at UTC+8.
constexpr int64_t kNow = 1773115200;

using test::PaymentRecorder;

// Runs the page against a local service and a test store that share one key pair. The expiry,
// status and application routes get fixed replies, while receipts are really verified. told_
// counts calls to the opener and announced_ collects the group ids of payment notifications, so a
// test can show that a purchase was recorded once or not at all.
class GroupVIPTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    // A key pair of this run: the store signs, the service holds the public half only.
    keys_ = *sys::StoreReceipt::makeKeyPair();
    // Has to be set before startWithAccounts, so that the service comes up with this run's public
    // key and the fixed clock. The fixed clock makes the end of a bought month predictable.
    adjustService_ = [this](service::ServiceHostOptions& options) {
      options.payments.receiptPublicKeyPem = keys_.publicKeyPem;
      options.payments.clock = [] { return kNow; };
    };
    std::vector<sys::Product> catalogue;
    // These ids repeat the fee ids of the groups below. A fee whose id is missing here could not
    // be bought.
    for (const char* id : {"fee-month", "fee-year", "fee-season", "fee-run", "fee-old"})
      catalogue.push_back({id, "6", id});
    test::openStore(std::move(catalogue), keys_.privateKeyPem);
    startWithAccounts("groupvip", {{kAccount, "pass-a", kUid, "阿明"}, {"13800000302", "pass-b", kOwnerUid, "阿华"}},
                      [this](service::ServiceStore& store) {
                        // The groups belong to the second account, so the signed-in user is an
                        // outsider until added. The props are stored as JSON text, and null fees
                        // leave the "fees" key out altogether.
                        auto paid = [&](const std::string& name, json fees) {
                          json props = json::object();
                          if (!fees.is_null()) props["fees"] = std::move(fees);
                          return store.createGroup(kOwnerUid, {{"name", name}, {"cat1", 2}, {"needPay", 1},
                                                               {"maxMembers", 200}, {"props", props.dump()}});
                        };
                        // The three periods cover the month, the year and one that has neither
                        // unit nor picture of its own.
                        threeFees_ = paid("星光俱乐部", json::array({fee("fee-month", "月度会员", "6", 1),
                                                                fee("fee-year", "年度会员", "60", 12),
                                                                fee("fee-season", "季度会员", "15", 3)}));
                        oneFee_ = paid("晨跑会员群", json::array({fee("fee-run", "月度会员", "8", 1)}));
                        noFees_ = paid("尚未定价群", nullptr);
                        // Two ways for a fee to lack an id: the key is missing, or its text is
                        // empty.
                        noFeeId_ = paid("缺少编号群", json::array({json{{"name", "月度会员"}, {"price", "6"}, {"valid", 1}},
                                                              fee("", "年度会员", "60", 12)}));
                        joined_ = paid("老会员群", json::array({fee("fee-old", "月度会员", "9", 1)}));
                        // Membership is set up directly in the service's store, without
                        // application or payment.
                        store.addMember(joined_, kUid);
                      });
    // A fatal assertion inside a helper leaves that helper only, so the set-up has to stop here by
    // itself.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(showSignedIn(kAccount, "pass-a", kUid));
    // Registers the real screens, so that the factory used in open returns the actual page.
    installUnionsScreens();
    engine_ = KorvaleEngine::shareInstancePtr();
    // The handlers are saved before the fixed replies below replace them; the test on the
    // service's own routes puts them back.
    for (const auto& [method, path] : serviceRoutes_) realRoutes_[path] = host_->api().handlerFor(method, path);
    host_->api().setReply("GET", kExpiredPath,
                          ApiServer::success({{"expired", kExpiryText}}));
    host_->api().setReply("POST", kStatusPath, ApiServer::success(true));
    // Applications are accepted without joining anyone: only a purchase makes a member here.
    host_->api().setReply("POST", kApplyPath, ApiServer::success(true));
    payments_ = test::signInToStore();
    paid_ = base::NotificationCenter::defaultCenter().addObserver(
        std::string(Page::kPaySuccessNotification), nullptr, [this](const base::Notification& note) {
          // The pointer form of any_cast gives null for another type, which is recorded as "?" and
          // makes the comparisons fail instead of throwing.
          const auto* gid = std::any_cast<std::string>(&note.object);
          announced_.push_back(gid ? *gid : "?");
        });
    // The page decides membership by looking into the groups manager. Opening the joined group
    // before it has arrived there would show the outsider's view.
    ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(joined_) != nullptr; }));
  }
  void TearDown() override {
    // The observer captures this fixture, so it has to go before the fixture does.
    base::NotificationCenter::defaultCenter().removeObserver(paid_);
    page_.reset();
    test::closeStore();
    // Drops the video host that the links test sets, so it does not reach later tests.
    DeploymentSettings::reset();
    GroupScreensTest::TearDown();
  }

  // The page as an opener makes it: a record holding the group id only.
  void open(const std::string& gid, bool linkedToWeibo = false) {
    // Written on every opening, to clear it as well as to set it, because the user record is
    // shared by all openings of a test.
    engine_->userInfo()->wbUid = linkedToWeibo ? std::optional<std::string>("5522001") : std::nullopt;
    KRScreenFactories::GroupArgs args;
    args.groupInfo = std::make_shared<KRGroupInfo>();
    // With nothing but an id, name and fees have to come from the manager or the service, which
    // tests that part of the loading too.
    args.groupInfo->setGroupInfoByDic({{"gid", gid}});
    args.didFinish = [this] { ++told_; };
    page_ = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args));
    ASSERT_TRUE(page_) << "the real page is registered";
    nav_->pushViewController(page_, false);
    driver_.settle();
    // A fatal failure ends this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(loaded());
  }
  // The expiry answered (its HUD gone) and the group's record in place.
  bool loaded() {
    // Expiry and group record come from separate requests that may finish in either order, so both
    // are waited for. For a joined group the name is there at once and the expiry decides.
    const bool done = waitTicking([&] {
      return !ui::ProgressHUD::HUDForView(page_->tableView) && page_->groupInfo->name().has_value();
    });
    driver_.settle();
    return done;
  }
  // A view counts as shown when neither it nor an ancestor is hidden. Scroll position plays no
  // part, and a null pointer would pass as shown, so the view has to exist.
  bool shown(const std::shared_ptr<ui::View>& view) const {
    for (auto v = view; v; v = v->superview())
      if (v->isHidden()) return false;
    return true;
  }
  // Joins a cell's labels in the order they were added, name before price, as in "月度会员 ￥8元/月".
  // Cells the grid has not made are skipped, so a missing one shows up as a shorter list.
  std::vector<std::string> feeTexts() {
    std::vector<std::string> out;
    auto& grid = *page_->gridVipView;
    for (int i = 0; i < grid.numberOfItems(); ++i) {
      auto cell = grid.cellForItemAtIndex(i);
      if (!cell) continue;
      std::string text;
      for (const auto& sub : cell->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) text += (text.empty() ? "" : " ") + label->text();
      out.push_back(text);
    }
    return out;
  }
  std::vector<std::string> feePictures() {
    std::vector<std::string> out;
    auto& grid = *page_->gridVipView;
    for (int i = 0; i < grid.numberOfItems(); ++i) {
      auto cell = grid.cellForItemAtIndex(i);
      if (!cell) continue;
      for (const auto& sub : cell->subviews())
        if (auto picture = std::dynamic_pointer_cast<ui::ImageView>(sub))
          out.push_back(picture->image() ? picture->image()->name() : "");
    }
    return out;
  }
  // False also when the grid has no cell at that index, so a missing fee fails the test at the
  // tap.
  bool tapFee(int index) {
    auto cell = page_->gridVipView->cellForItemAtIndex(index);
    return cell && driver_.tap(cell);
  }
  bool storeAsked(size_t payments) {
    // The count covers all payments started since the list was last cleared, so a second purchase
    // in the same test waits for 2.
    const bool done = waitTicking([&] { return payments_->started.size() == payments; });
    driver_.settle();
    return done;
  }
  bool tipShown(std::string_view text) {
    const bool done = waitTicking([&] { return driver_.isShowing(text); });
    return done;
  }
  // The store decides the last payment; the page then waits for the service's word on the receipt.
  void answer(sys::PurchaseOutcome outcome) {
    // The next line takes the last payment, and back() on an empty list is undefined.
    ASSERT_FALSE(payments_->started.empty());
    ASSERT_TRUE(sys::PaymentQueue::defaultQueue().resolve(payments_->started.back()->transactionIdentifier, outcome));
    // The lock is released in purchaseEnded, whatever the outcome. For an approved payment that
    // happens after the service has answered about the receipt.
    ASSERT_TRUE(waitTicking([&] { return !page_->bPurchasing; }));
    driver_.settle();
  }
  // at() throws when there is no such payment, so a wrong index fails the test instead of reading
  // past the end.
  std::string paidFeeOf(size_t payment) const { return payments_->started.at(payment)->payment.productIdentifier; }
  // Asks the service's own store, which tells a granted membership from one that merely appears in
  // the app.
  bool memberOnService(const std::string& gid) const { return host_->store().member(gid, kUid).has_value(); }

  std::shared_ptr<KorvaleEngine> engine_;
  std::shared_ptr<Page> page_;
  sys::StoreReceipt::KeyPair keys_;
  std::shared_ptr<PaymentRecorder> payments_;
  // The routes most tests answer with set replies, and the service's own handlers of them.
  const std::vector<std::pair<std::string, std::string>> serviceRoutes_ = {
      {"GET", kExpiredPath}, {"POST", kStatusPath}, {"POST", kApplyPath}};
  std::map<std::string, ApiServer::Handler> realRoutes_;
  std::vector<std::string> announced_;
  uint64_t paid_ = 0;
  int told_ = 0;
  std::string threeFees_, oneFee_, noFees_, noFeeId_, joined_;
};

TEST_F(GroupVIPTest, MembersSeeTheirExpiryAndOthersAreInvitedToJoin) {
  const std::string expiry = std::string("你的会员到期时间为") + utils::KRUIUtils::dateDiscriptionFromDate(std::optional<base::Date>(kExpiry));
  struct Row {
    const char* name;
    std::string gid;
    bool expiryKnown;
    bool member;
    std::string title;
    std::string expiryLine;
    const char* shot;
  };
  // The first two rows open the same group and differ in the expiry reply alone, which separates
  // being a member from knowing until when.
  const Row rows[] = {
      {"a member", joined_, true, true, "续费", expiry, "vip-member"},
      {"a member whose expiry is not known", joined_, false, true, "续费", "你的会员到期时间为", "vip-member-no-expiry"},
      {"someone outside the group", threeFees_, true, false, "您还不是星光俱乐部VIP会员，开通会员获得特权", "",
       "vip-non-member"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The reply is replaced before opening, because the page asks for the expiry while it loads.
    if (!row.expiryKnown) host_->api().setReply("GET", kExpiredPath, ApiServer::failure("no record", "20001"));
    ASSERT_NO_FATAL_FAILURE(open(row.gid, true));
    EXPECT_EQ(page_->isVip, row.member);
    EXPECT_EQ(page_->vipNameLabel->text(), row.title);
    EXPECT_EQ(page_->expiredTime.has_value(), row.expiryKnown);
    EXPECT_EQ(shown(page_->memberExpiredDateLabel), row.member);
    if (row.member) EXPECT_EQ(page_->memberExpiredDateLabel->text(), row.expiryLine);
    EXPECT_EQ(shown(page_->vipRenewLabel), row.member);
    EXPECT_EQ(shown(page_->vipProtocolView), !row.member);
    EXPECT_EQ(driver_.isShowing(Page::kProtocolLink), !row.member);
    // Members have 30 points of space at the bottom; others have 44, the height of the links strip
    // that covers the table's end.
    EXPECT_EQ(page_->tableView->contentInset().bottom, row.member ? Page::kMemberBottomSpace : Page::kLinksHeight);
    // Linked to Weibo, yet only someone outside is offered the share.
    EXPECT_EQ(shown(page_->shareToWbContainerView), !row.member);
    EXPECT_EQ(page_->tableView->numberOfRowsInSection(0), 0);
    uitest::keepScreenshot(driver_, row.shot);
    // No purchase is running, so the back button has to leave the page, for members and outsiders
    // alike.
    ASSERT_TRUE(driver_.tap(page_->titleNavBarLeftButton))
        << driver_.lastMiss();
    driver_.settle();
    EXPECT_NE(nav_->topViewController(), page_);
    // Undoes the failure of the second row, since the reply stays set for the rows that follow.
    host_->api().setReply("GET", kExpiredPath,
                          ApiServer::success({{"expired", kExpiryText}}));
  }
  // One request per opening. The last one belongs to the outsider's page, so the page asks for the
  // expiry without knowing whether there is a membership.
  EXPECT_EQ(host_->api().requestCount(kExpiredPath), 3u);
  const auto asked = host_->api().lastRequest(kExpiredPath);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->param("gid").value_or(""), threeFees_);
  EXPECT_EQ(asked->param("uid").value_or(""), kUid);
  // The joined group's record came from the groups manager, not the service.
  EXPECT_EQ(host_->api().requestCount("/group/show"), 1u);
}

TEST_F(GroupVIPTest, TheFeeGridShowsEachFeeWithItsPeriod) {
  struct Row {
    const char* name;
    std::string gid;
    std::vector<std::string> texts;
    std::vector<std::string> pictures;
    double height;
    const char* shot;
  };
  const std::string month(Page::kMonthPicture), year(Page::kYearPicture);
  const Row rows[] = {
      {"no fees list", noFees_, {}, {}, 0, "vip-no-fees"},
      {"one fee", oneFee_, {"月度会员 ￥8元/月"}, {month}, 53, "vip-one-fee"},
      // An odd number: the last row holds one cell; "valid" 3 has no unit and the month picture.
      {"three fees", threeFees_, {"月度会员 ￥6元/月", "年度会员 ￥60元/年", "季度会员 ￥15元/"}, {month, year, month},
       2 * 61 - 8, "vip-three-fees"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Opened without a linked account, so the share option is hidden and the footer's height
    // depends on the grid alone.
    ASSERT_NO_FATAL_FAILURE(open(row.gid));
    EXPECT_EQ(page_->gridVipView->frame().height(), row.height);
    EXPECT_EQ(page_->gridVipView->numberOfItems(), static_cast<int>(row.texts.size()));
    EXPECT_EQ(feeTexts(), row.texts);
    EXPECT_EQ(feePictures(), row.pictures);
    // Two columns of 145 with 8 between.
    if (row.texts.size() > 1) {
      EXPECT_EQ(page_->gridVipView->rectForItemAtIndex(1).origin.x, 153);
      // The third fee starts the second row, at 53 + 8 = 61.
      EXPECT_EQ(page_->gridVipView->rectForItemAtIndex(2).origin.y, 61);
    }
    // The footer ends 10 points below the grid (no share option without a linked account).
    EXPECT_EQ(page_->footerView->frame().height(), page_->gridVipView->frame().maxY() + 10);
    uitest::keepScreenshot(driver_, row.shot);
    // Leaves the page before the next row opens a new one.
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupVIPTest, AFailedGroupReplyKeepsTheRecordItWasGiven) {
  host_->api().setReply("GET", "/group/show", ApiServer::failure("busy", "10001", "服务器繁忙"));
  KRScreenFactories::GroupArgs args;
  args.groupInfo = std::make_shared<KRGroupInfo>();
  // The opener's record already holds name and fees, so there is something the failed request
  // could damage. "fee-x" is not in the store's catalogue, which does no harm because it is not
  // bought.
  args.groupInfo->setGroupInfoByDic(
      {{"gid", threeFees_}, {"name", "星光俱乐部"}, {"props", {{"fees", json::array({fee("fee-x", "体验会员", "1", 1)})}}}});
  page_ = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args));
  ASSERT_TRUE(page_);
  nav_->pushViewController(page_, false);
  // loaded is satisfied by the name given above, so the request itself has to be waited for
  // separately.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount("/group/show") == 1; }));
  ASSERT_TRUE(loaded());
  // Gives the failed reply time to be handled; checked too early, the record would be unchanged in
  // any case.
  env_.advance(1);
  driver_.settle();
  EXPECT_EQ(page_->groupInfo->name().value_or(""), "星光俱乐部");
  EXPECT_EQ(feeTexts(), std::vector<std::string>{"体验会员 ￥1元/月"});
}

TEST_F(GroupVIPTest, ANonMemberAppliesThenBuysAndTheMembershipIsRecorded) {
  ASSERT_NO_FATAL_FAILURE(open(threeFees_, true));
  ASSERT_TRUE(shown(page_->shareToWbContainerView));
  EXPECT_TRUE(page_->shareToWbChecked());
  // With the option offered, the footer ends 10 points below the option and not below the grid.
  EXPECT_EQ(page_->footerView->frame().height(), page_->shareToWbContainerView->frame().maxY() + 10);
  // Scrolled to the end, as a person would to see the option.
  auto& table = *page_->tableView;
  // The furthest offset is the content's height plus the bottom inset, less the visible height.
  // isShowing needs the option on screen, whereas shown does not.
  table.setContentOffset(
      ui::Point{0, table.contentSize().height + table.contentInset().bottom - table.bounds().height()});
  driver_.settle();
  ASSERT_TRUE(driver_.isShowing(Page::kShareToWb));
  uitest::keepScreenshot(driver_, "vip-share-option");

  ASSERT_TRUE(tapFee(1));
  ASSERT_TRUE(storeAsked(1));
  // The store was asked for a payment after exactly one application had gone out.
  EXPECT_EQ(host_->api().requestCount(kApplyPath), 1u);
  EXPECT_EQ(host_->api().lastRequest(kApplyPath)->param("gid").value_or(""), threeFees_);
  EXPECT_EQ(paidFeeOf(0), "fee-year");
  EXPECT_TRUE(page_->bPurchasing);
  EXPECT_TRUE(page_->disablePan());
  EXPECT_TRUE(driver_.isShowing(Page::kRequesting));
  uitest::keepScreenshot(driver_, "vip-buying");

  // Neither the back button nor a swipe leaves while the store has not answered.
  ASSERT_TRUE(driver_.tap(page_->titleNavBarLeftButton)) << driver_.lastMiss();
  // The swipe is called directly as a second way out, next to the back button.
  page_->swipeRight(nullptr);
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), page_);

  // The store has charged; the page holds the person until the service has taken the receipt.
  host_->api().stall("POST", kValidatePath);
  // Resolved here and not through answer, which waits for the lock to be released. That cannot
  // happen while the validation route is stalled.
  ASSERT_TRUE(sys::PaymentQueue::defaultQueue().resolve(payments_->started.back()->transactionIdentifier,
                                                        sys::PurchaseOutcome::Approve));
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kValidatePath) == 1; }));
  driver_.settle();
  EXPECT_TRUE(driver_.isShowing(Page::kVerifying));
  EXPECT_TRUE(page_->bPurchasing);
  // Charged but not yet confirmed: neither the opener nor the observers may have heard of the
  // purchase.
  EXPECT_EQ(told_, 0);
  EXPECT_TRUE(announced_.empty());
  uitest::keepScreenshot(driver_, "vip-verifying");
  // The lock covers the verification as well as the payment, so the back button still has no
  // effect.
  ASSERT_TRUE(driver_.tap(page_->titleNavBarLeftButton)) << driver_.lastMiss();
  driver_.settle();
  EXPECT_EQ(nav_->topViewController(), page_);
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return !page_->bPurchasing; }));
  driver_.settle();
  // The receipt went to the service, named by the group and the fee, before anything was recorded.
  ASSERT_EQ(host_->api().requestCount(kValidatePath), 1u);
  // On this route "productId" carries the group's id and "priceId" the fee's.
  EXPECT_EQ(host_->api().lastRequest(kValidatePath)->param("productId").value_or(""), threeFees_);
  EXPECT_EQ(host_->api().lastRequest(kValidatePath)->param("priceId").value_or(""), "fee-year");
  EXPECT_TRUE(memberOnService(threeFees_));
  EXPECT_FALSE(KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(threeFees_, std::string("fee-year")))
      << "dropped once accepted";
  EXPECT_FALSE(page_->bPurchasing);
  EXPECT_FALSE(page_->disablePan());
  // The page raises the role from 0 to 1 itself and puts the record into the groups manager,
  // without fetching the group again.
  EXPECT_EQ(page_->groupInfo->role(), 1);
  EXPECT_TRUE(groups_->getGroupInfoByGid(threeFees_));
  EXPECT_EQ(told_, 1);
  EXPECT_EQ(announced_, std::vector<std::string>{threeFees_});
  // Sent because the option was offered and still checked when the membership was recorded.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kStatusPath) == 1; }));
  EXPECT_EQ(host_->api().lastRequest(kStatusPath)->param("gid").value_or(""), threeFees_);
  // The expiry is asked again and the page turns into the member's.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kExpiredPath) == 2; }));
  // The title changes when the second expiry reply refreshes the page, so its change marks the end
  // of the whole chain.
  ASSERT_TRUE(waitTicking([&] { return page_->vipNameLabel->text() == "续费"; }));
  driver_.settle();
  EXPECT_TRUE(shown(page_->memberExpiredDateLabel));
  EXPECT_FALSE(shown(page_->shareToWbContainerView));
  uitest::keepScreenshot(driver_, "vip-bought");

  // Back works again.
  ASSERT_TRUE(driver_.tap(page_->titleNavBarLeftButton)) << driver_.lastMiss();
  driver_.settle();
  EXPECT_NE(nav_->topViewController(), page_);
}

// Every step on the service's own routes: the application waits for the
// payment, the receipt buys a month from the service's clock, and the page
// shows what the service then answers.
TEST_F(GroupVIPTest, AWeiboLinkedNonMemberBuysAMonthOnTheServicesRoutes) {
  // Done before the page opens, since loading already asks the expiry route.
  for (const auto& [method, path] : serviceRoutes_) host_->api().setHandler(method, path, realRoutes_[path]);
  ASSERT_NO_FATAL_FAILURE(open(threeFees_, true));
  ASSERT_FALSE(page_->isVip);
  ASSERT_TRUE(page_->shareToWbChecked());

  ASSERT_TRUE(tapFee(0));
  ASSERT_TRUE(storeAsked(1));
  EXPECT_EQ(host_->api().requestCount(kApplyPath), 1u);
  EXPECT_FALSE(memberOnService(threeFees_)) << "an application alone joins no paid group";
  EXPECT_EQ(paidFeeOf(0), "fee-month");
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));

  EXPECT_TRUE(memberOnService(threeFees_));
  EXPECT_TRUE(groups_->getGroupInfoByGid(threeFees_));
  EXPECT_EQ(told_, 1);
  EXPECT_EQ(announced_, std::vector<std::string>{threeFees_});
  // A finished transaction leaves the payment queue; one still there would be offered again.
  EXPECT_TRUE(sys::PaymentQueue::defaultQueue().transactions().empty());
  EXPECT_FALSE(KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(threeFees_, std::string("fee-month")));
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kStatusPath) == 1; }));

  // The expiry the service now reports, a month ahead of its clock, on the member's page.
  const base::Date expiry{double(service::addMonths(kNow, 1))};
  // The page stores what the service reports, so equality shows that the date was both granted and
  // read correctly.
  ASSERT_TRUE(waitTicking([&] { return page_->expiredTime == std::optional<base::Date>(expiry); }));
  driver_.settle();
  EXPECT_EQ(page_->vipNameLabel->text(), Page::kRenewTitle);
  EXPECT_EQ(page_->memberExpiredDateLabel->text(),
            "你的会员到期时间为" + utils::KRUIUtils::dateDiscriptionFromDate(std::optional<base::Date>(expiry)));
  EXPECT_TRUE(shown(page_->memberExpiredDateLabel));
  uitest::keepScreenshot(driver_, "vip-month-bought");
}

TEST_F(GroupVIPTest, AFailedOrRefusedPurchaseRecordsNothing) {
  using Outcome = sys::PurchaseOutcome;
  struct Row {
    const char* name;
    std::optional<Outcome> outcome;  // none: the store is never asked to charge
    bool paymentsAllowed;
    bool forged;
    // The service's own refusal, with its text.
    const char* serviceRefusal;
    std::string tip;
    const char* shot;
  };
  const Row rows[] = {
      {"the store failed", Outcome::Fail, true, false, nullptr, std::string(KRProductManager::kPurchaseFailedText),
       "vip-purchase-failed"},
      {"the person cancelled", Outcome::Cancel, true, false, nullptr, std::string(KRProductManager::kPurchaseFailedText),
       "vip-purchase-cancelled"},
      {"payments switched off", std::nullopt, false, false, nullptr, std::string(KRProductManager::kNotAllowedText), nullptr},
      // Signed, but not by the store the service trusts.
      {"a forged receipt", Outcome::Approve, true, true, nullptr, std::string(Page::kReceiptRefused),
       "vip-receipt-refused"},
      {"the service cannot take the receipt now", Outcome::Approve, true, false, "会员名额已满，请稍后再试",
       "会员名额已满，请稍后再试", nullptr},
  };
  // Saved because one row replaces the handler with a fixed refusal, and the other rows need real
  // verification.
  const ApiServer::Handler validate = host_->api().handlerFor("POST", kValidatePath);
  // A second valid key pair: receipts signed with it are well formed but do not match the public
  // key the service holds.
  const auto forger = *sys::StoreReceipt::makeKeyPair();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one recorder, so it starts empty for storeAsked(1) to mean this row's
    // payment.
    payments_->started.clear();
    auto& store = sys::StoreStandIn::shared();
    store.setCanMakePayments(row.paymentsAllowed);
    store.setSigningKey(row.forged ? forger.privateKeyPem : keys_.privateKeyPem);
    // Request counts add up over all rows, so each row compares with its own starting value.
    const size_t validated = host_->api().requestCount(kValidatePath);
    // In these rows the store approves and the service says no, so a receipt exists and is kept.
    // In the others the purchase ends before there is one.
    const bool refused = row.forged || row.serviceRefusal;
    if (row.serviceRefusal)
      host_->api().setReply("POST", kValidatePath, ApiServer::failure("full", "20750", row.serviceRefusal));
    else
      host_->api().setHandler("POST", kValidatePath, validate);
    ASSERT_NO_FATAL_FAILURE(open(oneFee_, true));
    ASSERT_TRUE(tapFee(0));
    // With payments switched off no payment reaches the store, so there is nothing to answer.
    if (row.outcome) {
      ASSERT_TRUE(storeAsked(1));
      ASSERT_NO_FATAL_FAILURE(answer(*row.outcome));
    }
    EXPECT_TRUE(tipShown(row.tip)) << row.tip;
    driver_.settle();
    EXPECT_FALSE(page_->bPurchasing);
    EXPECT_FALSE(page_->disablePan());
    // Role, groups manager, service, opener, notification and status update are checked one by
    // one, because membershipBought and the service touch them separately.
    EXPECT_EQ(page_->groupInfo->role(), 0);
    EXPECT_FALSE(groups_->getGroupInfoByGid(oneFee_));
    EXPECT_FALSE(memberOnService(oneFee_));
    EXPECT_EQ(told_, 0);
    EXPECT_TRUE(announced_.empty());
    EXPECT_EQ(host_->api().requestCount(kStatusPath), 0u);
    // A receipt is sent once when the store approved, and not at all when it failed or was
    // cancelled.
    EXPECT_EQ(host_->api().requestCount(kValidatePath), validated + (refused ? 1 : 0));
    EXPECT_EQ(nav_->topViewController(), page_);
    // Only a refused receipt is kept, for a retry.
    EXPECT_EQ(KRProductManager::shareInstance().getEncodeTransactionReceiptByKey(oneFee_, std::string("fee-run")).has_value(),
              refused);
    if (row.shot) uitest::keepScreenshot(driver_, row.shot);
    // The page stays and a fee can be tapped again.
    env_.advance(3);
    driver_.settle();
    // A second tap works because purchaseEnded released the lock and left the page as it was.
    ASSERT_TRUE(tapFee(0));
    if (refused) {
      // The kept receipt is sent again; the store does not charge twice.
      ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kValidatePath) == validated + 2; }));
      ASSERT_TRUE(waitTicking([&] { return !page_->bPurchasing; }));
      EXPECT_EQ(payments_->started.size(), 1u);
      EXPECT_FALSE(memberOnService(oneFee_));
      // Removes the kept receipt by hand. The next row uses the same group and fee and would
      // otherwise resend it instead of asking the store.
      KRProductManager::shareInstance().finishProductTranscation(oneFee_, std::string("fee-run"));
    } else if (row.outcome) {
      // Nothing was kept after a failure or a cancellation, so the store is asked for a new
      // payment.
      ASSERT_TRUE(storeAsked(2));
      ASSERT_NO_FATAL_FAILURE(answer(*row.outcome));
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupVIPTest, TheApplicationDecidesWhetherThePurchaseGoesOn) {
  struct Row {
    const char* name;
    json reply;
    bool buys;
    std::string tip;
  };
  // The middle row is a failure reply as well, but its code equals kAlreadyAppliedCode, which lets
  // the purchase go on. The last one shows that another code stops it with the service's own text.
  const Row rows[] = {
      {"accepted", ApiServer::success(true), true, ""},
      {"already applied", ApiServer::failure("apply exists", "20732", "已经申请过了"), true, ""},
      {"refused", ApiServer::failure("closed", "20703", "该群暂不接受申请"), false, "该群暂不接受申请"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    payments_->started.clear();
    host_->api().setReply("POST", kApplyPath, row.reply);
    ASSERT_NO_FATAL_FAILURE(open(oneFee_));
    ASSERT_TRUE(tapFee(0));
    if (row.buys) {
      ASSERT_TRUE(storeAsked(1));
      EXPECT_EQ(paidFeeOf(0), "fee-run");
      // Ends the purchase without a membership, so the next row again opens the group as an
      // outsider.
      ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Cancel));
    } else {
      EXPECT_TRUE(tipShown(row.tip));
      uitest::keepScreenshot(driver_, "vip-apply-refused");
      // A refused application must not lead to a charge.
      EXPECT_TRUE(payments_->started.empty());
      EXPECT_FALSE(page_->bPurchasing);
    }
    nav_->popToRootViewController(false);
    driver_.settle();
  }
}

TEST_F(GroupVIPTest, AFeeWithoutAnIdBuysNothingAfterTheApplication) {
  ASSERT_NO_FATAL_FAILURE(open(noFeeId_));
  // The first fee has no "feeId" key and the second an empty one; both reach purchase as an empty
  // text.
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    const size_t applied = host_->api().requestCount(kApplyPath);
    ASSERT_TRUE(tapFee(index));
    // The application is sent before the id is looked at, so it still goes out once per tap.
    ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kApplyPath) == applied + 1; }));
    // The application's indicator sits on the page's view, not on the table as the loading one
    // does. Its end shows that the reply was handled, so the checks for nothing happening do not
    // run too early.
    ASSERT_TRUE(waitTicking([&] { return !ui::ProgressHUD::HUDForView(page_->view()); }));
    driver_.settle();
    EXPECT_TRUE(payments_->started.empty());
    EXPECT_FALSE(page_->bPurchasing);
    // purchase returns on the empty id before it takes the lock, so back button and swipe keep
    // working.
    EXPECT_FALSE(page_->disablePan());
  }
}

TEST_F(GroupVIPTest, AMemberBuysAgainWithoutApplyingAndSharesNothing) {
  ASSERT_NO_FATAL_FAILURE(open(joined_, true));
  ASSERT_TRUE(page_->isVip);
  ASSERT_TRUE(tapFee(0));
  ASSERT_TRUE(storeAsked(1));
  // Read after the store was asked, so the application was really skipped and is not merely late.
  EXPECT_EQ(host_->api().requestCount(kApplyPath), 0u);
  EXPECT_EQ(paidFeeOf(0), "fee-old");
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  EXPECT_EQ(told_, 1);
  EXPECT_EQ(announced_, std::vector<std::string>{joined_});
  // A renewal moves the expiry, so the page asks for it again as after a first purchase.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kExpiredPath) == 2; }));
  driver_.settle();
  // The share option was never offered, so its check mark does not count.
  EXPECT_EQ(host_->api().requestCount(kStatusPath), 0u);
}

TEST_F(GroupVIPTest, AnUncheckedShareOptionSendsNoJoinStatus) {
  ASSERT_NO_FATAL_FAILURE(open(oneFee_, true));
  // The text is part of the option: a tap on it toggles the check mark.
  driver_.tapAt(uitest::UIDriver::screenCenterOf(*driver_.find(Page::kShareToWb)));
  driver_.settle();
  EXPECT_FALSE(page_->shareToWbChecked());
  EXPECT_EQ(page_->shareToWbCheckImageView->image()->name(), Page::kUnchecked);
  ASSERT_TRUE(tapFee(0));
  ASSERT_TRUE(storeAsked(1));
  ASSERT_NO_FATAL_FAILURE(answer(sys::PurchaseOutcome::Approve));
  EXPECT_EQ(announced_, std::vector<std::string>{oneFee_});
  // The expiry request leaves in the same step in which a status update would, so waiting for it
  // gives the check for zero updates its meaning.
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kExpiredPath) == 2; }));
  driver_.settle();
  EXPECT_EQ(host_->api().requestCount(kStatusPath), 0u);
}

TEST_F(GroupVIPTest, TheLinksOpenTheVideoHostsPages) {
  // Without a configured host a tap on a link does nothing, so the setting has to be in place
  // before the taps.
  DeploymentSettings::overrideForTests({{"web", {{"videoHost", "video.example.org"}}}});
  const std::pair<std::string_view, std::string> links[] = {
      {Page::kProtocolLink, "http://video.example.org/mobile_video/member/agreement.html"},
      {Page::kPowerLink, "http://video.example.org/mobile_video/member/index.html"}};
  ASSERT_NO_FATAL_FAILURE(open(threeFees_));
  for (const auto& [link, address] : links) {
    SCOPED_TRACE(std::string(link));
    ASSERT_TRUE(driver_.tap(link)) << driver_.lastMiss();
    driver_.settle();
    // The web screen is replaced by a placeholder that keeps its arguments, so the address can be
    // read without loading a page.
    auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
    ASSERT_TRUE(web && web->args(KRScreenFactories::kCommonWeb));
    EXPECT_EQ(web->args(KRScreenFactories::kCommonWeb)->address.value_or(""), address);
    // Back to the page for the second link, whose strip is not on the web screen.
    nav_->popViewController(false);
    driver_.settle();
    ASSERT_EQ(nav_->topViewController(), page_);
  }
}

TEST_F(GroupVIPTest, PullingThePictureDownZoomsIt) {
  ASSERT_NO_FATAL_FAILURE(open(threeFees_));
  auto& table = *page_->tableView;
  const double top = table.contentInset().top;
  struct Row {
    double pulled;
    double side;
  };
  // 30 lies below the threshold and 50 exactly on it, so neither zooms. 110 exceeds it by 60 and
  // gives 320 + 60 = 380. The last row returns to 0 and shows that the picture shrinks again.
  for (const Row& row : {Row{30, 320}, Row{50, 320}, Row{110, 380}, Row{0, 320}}) {
    SCOPED_TRACE(row.pulled);
    // A pull is an offset above the resting position, which is minus the top inset.
    table.setContentOffset(ui::Point{0, -top - row.pulled});
    const ui::Rect picture = page_->bkImageView->frame();
    EXPECT_DOUBLE_EQ(picture.width(), row.side);
    EXPECT_DOUBLE_EQ(picture.height(), row.side);
    // The picture grows to both sides, so its middle stays on the header's.
    EXPECT_DOUBLE_EQ(picture.midX(), page_->headView->frame().width() / 2);
  }
}

TEST_F(GroupVIPTest, UnloadedUnderMemoryPressureThePageComesBackWhole) {
  ASSERT_NO_FATAL_FAILURE(open(oneFee_));
  // Another screen covers the page, as a view in use is not given up on a memory warning.
  nav_->pushViewController(std::make_shared<ui::ViewController>(), false);
  driver_.settle();
  page_->didReceiveMemoryWarning();
  EXPECT_FALSE(page_->isViewLoaded());
  // A null tableView is also what keeps late replies from touching the unloaded views.
  EXPECT_FALSE(page_->tableView);
  EXPECT_FALSE(page_->vipProtocolView);

  // Returning loads the view again, which runs viewDidLoad and its requests a second time on the
  // same page object.
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(driver_.isShowing("您还不是晨跑会员群VIP会员，开通会员获得特权"));
  EXPECT_EQ(feeTexts(), std::vector<std::string>{"月度会员 ￥8元/月"});
  // Shows that the rebuilt grid is connected to the page again, and not merely drawn.
  ASSERT_TRUE(tapFee(0));
  ASSERT_TRUE(storeAsked(1));
}

TEST_F(GroupVIPTest, AMemberPageLinkOpensThePage) {
  // The handler returns the screen it opened, with the group id taken from the link's query.
  auto screen = KRMsgLinkerHandler::handleDealWithHref("fenro://vipmemberpage?gid=" + threeFees_, nav_);
  auto page = std::dynamic_pointer_cast<Page>(screen);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->groupInfo->groupId().value_or(""), threeFees_);
}

// ---- The apps grid ----

TEST_F(GroupVIPTest, TheAppsGridOpensMembershipAndTheSchedule) {
  auto group = std::make_shared<KRGroupInfo>();
  group->setGroupInfoByDic({{"gid", threeFees_}, {"name", "星光俱乐部"}, {"needPay", 1}});
  auto grid = GroupVipAPPViewController::make();
  grid->curGroupInfo = group;
  nav_->pushViewController(grid, false);
  driver_.settle();
  ASSERT_EQ(grid->setGridview->numberOfItems(), 3);
  const std::vector<std::string> icons = {"1.8_star_app_vip_icon@2x.png", "1.8_star_app_event_icon@2x.png",
                                          "1.8_star_app_schedule_icon@2x.png"};
  const std::vector<std::string> names = {"会员", "活动", "行程"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    auto cell = grid->setGridview->cellForItemAtIndex(i);
    ASSERT_TRUE(cell && !cell->subviews().empty());
    // The visible content of a grid cell is its first subview, so name and icon are read from
    // there.
    auto item = std::dynamic_pointer_cast<KRChatSetGridView>(cell->subviews().front());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->nameLabel->text(), names[i]);
    auto icon = item->avatarImgView->imageView();
    ASSERT_TRUE(icon && icon->image());
    EXPECT_EQ(icon->image()->name(), icons[i]);
    EXPECT_EQ(icon->layer().cornerRadius, 3);
  }
  // The second item starts after the left inset of 14, an item of 65 and a gap of 11, at 90.
  EXPECT_EQ(grid->setGridview->rectForItemAtIndex(1).origin.x, 14 + 65 + 11);
  EXPECT_EQ(grid->setGridview->rectForItemAtIndex(0).origin.y, 14);
  uitest::keepScreenshot(driver_, "vip-apps-grid");

  ASSERT_TRUE(driver_.tap("会员")) << driver_.lastMiss();
  driver_.settle();
  auto page = std::dynamic_pointer_cast<Page>(nav_->topViewController());
  ASSERT_TRUE(page);
  // The same object and not an equal one: what the membership page writes into the record is seen
  // by the grid too.
  EXPECT_EQ(page->groupInfo, group);
  nav_->popViewController(false);
  driver_.settle();

  ASSERT_TRUE(driver_.tap("活动")) << driver_.lastMiss();
  driver_.settle();
  // This entry opens no screen, so the grid has to stay on top.
  EXPECT_EQ(nav_->topViewController(), grid);

  ASSERT_TRUE(driver_.tap("行程")) << driver_.lastMiss();
  driver_.settle();
  auto timeline = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(timeline && timeline->args(KRScreenFactories::kMineTimeLine));
  const auto& args = *timeline->args(KRScreenFactories::kMineTimeLine);
  EXPECT_EQ(args.acType, 3);
  EXPECT_EQ(args.groupInfo, group);
  ASSERT_TRUE(args.userInfo);
  // The schedule is opened for the signed-in user, in the context of the group.
  EXPECT_EQ(args.userInfo->uid.value_or(""), kUid);

  // A new record from the container is the one pushed next.
  auto fresher = std::make_shared<KRGroupInfo>();
  fresher->setGroupInfoByDic({{"gid", threeFees_}, {"name", "星光俱乐部"}});
  // Replaced while the schedule covers the grid, so the next tap has to use the grid's current
  // record.
  grid->refreshGroupInfo(fresher);
  nav_->popViewController(false);
  driver_.settle();
  ASSERT_TRUE(driver_.tap("会员")) << driver_.lastMiss();
  driver_.settle();
  page = std::dynamic_pointer_cast<Page>(nav_->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->groupInfo, fresher);
}

TEST_F(GroupVIPTest, TheAppsGridPushesOntoItsOwnersStack) {
  auto owner = std::make_shared<ui::ViewController>();
  nav_->pushViewController(owner, false);
  auto grid = GroupVipAPPViewController::make();
  grid->curGroupInfo = std::make_shared<KRGroupInfo>();
  grid->curGroupInfo->setGroupInfoByDic({{"gid", threeFees_}});
  // The grid is not on the navigation stack itself, so its pushes have to go through this
  // controller's stack.
  grid->ownerViewController = owner;
  // Hosted as a tab: the grid's view is inside the owner's, not on the stack.
  grid->view()->setFrame(owner->view()->bounds());
  owner->view()->addSubview(grid->view());
  driver_.settle();
  // Confirms the situation under test: without a navigation controller of its own, a push that
  // succeeds must have used the owner's.
  ASSERT_FALSE(grid->navigationController());
  ASSERT_TRUE(driver_.tap("行程")) << driver_.lastMiss();
  driver_.settle();
  auto timeline = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  EXPECT_TRUE(timeline && timeline->args(KRScreenFactories::kMineTimeLine));
  // A tap on the status bar scrolls to the top when a single scroll view on screen claims it, so a
  // tab that is switched away has to give the claim up and take it back on return.
  grid->switchViewToShow(false);
  EXPECT_FALSE(grid->setGridview->scrollsToTop());
  grid->switchViewToShow(true);
  EXPECT_TRUE(grid->setGridview->scrollsToTop());
}

}  // namespace group_vip_e2e_test
}  // namespace parlix
