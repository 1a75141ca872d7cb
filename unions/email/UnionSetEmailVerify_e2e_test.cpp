// A union's e-mail suffixes against the local service, the screen opened by
// kind as the management settings open it: the suffix pattern, the rows
// (at most five, the first row's delete button, deleting), saving every
// filled row only when each is valid, the timings after a save, the
// joined-groups record following the reply, a plain member refused, the
// table making room for the keyboard on the small phone only, and an
// applicant by e-mail taken only with an address of a saved domain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "groups/test/GroupScreensTest.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/ServiceStore.h"
#include "service/UnionEmailSuffixes.h"
#include "testing/ui/Screenshots.h"
#include "unions/KRUnionsSetup.h"
#include "unions/email/UnionEmailVerifyCell.h"
#include "unions/email/UnionSetEmailVerifyViewController.h"

namespace parlix {
namespace union_set_email_verify_e2e_test {

using nlohmann::json;
using Screen = UnionSetEmailVerifyViewController;
using Texts = std::vector<std::string>;

struct Person {
  const char* account;
  const char* uid;
  const char* name;
};
const Person kOwner{"13800000391", "20391", "阿明"};
const Person kManager{"13800000392", "20392", "小林"};
const Person kMember{"13800000393", "20393", "大川"};
const Person kApplicant{"13800000394", "20394", "老周"};
constexpr const char* kPath = "/group/add_email_suffixs";

// The client's check, as the service also makes it.
TEST(UnionEmailVerifyCellTest, SuffixesAreCheckedAsTheDomainOfAnAddress) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},             // an empty row is left out, not refused
      {"   ", true},
      {"pku.edu", true},      // a name, a dot and three letters
      {"mail.a-b.co.uk", true},  // several dots, two letters at the end
      {"  pku.edu.cn \n", true},  // spaces around are trimmed
      {"PKU.EDU.CN", true},
      {"nodot", false},
      {"pku.e", false},       // one letter after the last dot
      {"pku.abcde", false},   // five
      {"pku.edu.", false},    // a dot at the end
      {"pku edu.cn", false},  // a space inside
      {"a@pku.edu.cn", false},
      {"@pku.edu.cn", false},
      {"北大.cn", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnionEmailVerifyCell::isAcceptableSuffix(c.text), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(service::isEmailSuffix(base::text::trim(c.text)), c.ok && !base::text::trim(c.text).empty())
        << "the service agrees on '" << c.text << "'";
  }
}

class UnionEmailVerifyTest : public test::GroupScreensTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    startWithAccounts("unionemail",
                      {{kOwner.account, "pass", kOwner.uid, kOwner.name},
                       {kManager.account, "pass", kManager.uid, kManager.name},
                       {kMember.account, "pass", kMember.uid, kMember.name},
                       {kApplicant.account, "pass", kApplicant.uid, kApplicant.name}},
                      [this](service::ServiceStore& store) {
                        union_ = store.createGroup(kOwner.uid, {{"name", "燕园联盟"},
                                                                {"cat1", 1},
                                                                {"cat2", 1},
                                                                {"settings", R"({"APPROVE_MODEL":"email"})"}});
                        store.addMember(union_, kManager.uid, service::ServiceStore::kRoleAdmin);
                        store.addMember(union_, kMember.uid);
                      });
    if (HasFatalFailure()) return;
    signInAs(kManager);
  }
  void TearDown() override {
    ui::Screen::reset();
    GroupScreensTest::TearDown();
  }

  void signInAs(const Person& p, bool inUnion = true) {
    if (nav_)
      ASSERT_NO_FATAL_FAILURE(switchAccount(p.account, "pass", p.uid));
    else
      ASSERT_NO_FATAL_FAILURE(showSignedIn(p.account, "pass", p.uid));
    installUnionsScreens();
    if (inUnion) ASSERT_TRUE(waitTicking([&] { return groups_->getGroupInfoByGid(union_) != nullptr; }));
  }

  // Straight into the store, as older data may hold them (null: no key).
  void storeSuffixes(const json& suffixes) {
    json props = json::object();
    if (!suffixes.is_null()) props["emailSuffixs"] = suffixes;
    host_->store().updateGroup(union_, {{"props", props.dump()}});
  }

  // The union's record as a settings screen hands it over: the service's
  // dictionary, a record of its own (not the joined-groups one).
  std::shared_ptr<KRGroupInfo> record() {
    auto stored = host_->store().group(union_);
    json dict = stored->info;
    dict["gid"] = union_;
    if (auto props = base::json::parse(base::json::stringForKey(dict, "props"))) dict["props"] = *props;
    auto group = std::make_shared<KRGroupInfo>();
    group->setGroupInfoByDic(dict);
    return group;
  }

  std::shared_ptr<Screen> open(std::shared_ptr<KRGroupInfo> group = nullptr) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = group ? group : record();
    auto screen = std::dynamic_pointer_cast<Screen>(KRScreenFactories::make(KRScreenFactories::kUnionSetEmailVerify, args));
    EXPECT_TRUE(screen) << "the real screen is registered";
    if (!screen) return nullptr;
    nav_->pushViewController(screen, false);
    driver_.settle();
    return screen;
  }

  std::shared_ptr<UnionEmailVerifyCell> cellAt(const std::shared_ptr<Screen>& screen, int row) {
    return std::dynamic_pointer_cast<UnionEmailVerifyCell>(screen->tableView->cellForRowAtIndexPath(ui::IndexPath(0, row)));
  }
  // What each row shows, and which rows show their delete button.
  Texts rowTexts(const std::shared_ptr<Screen>& screen) {
    Texts texts;
    for (int row = 0; row < screen->tableView->numberOfRowsInSection(0); ++row) {
      auto cell = cellAt(screen, row);
      texts.push_back(cell ? cell->inputField->text() + (cell->deleteButton->isHidden() ? "" : " [x]") : "?");
    }
    return texts;
  }
  void typeInto(const std::shared_ptr<Screen>& screen, int row, const std::string& text) {
    auto cell = cellAt(screen, row);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver_.tap(cell->inputField)) << driver_.lastMiss();
    ASSERT_TRUE(cell->isFirstResponder());
    ASSERT_TRUE(driver_.typeText(text));
    driver_.settle();
  }
  void tapAdd(const std::shared_ptr<Screen>& screen) {
    ASSERT_TRUE(driver_.tap(screen->addEmailButton)) << driver_.lastMiss();
    driver_.settle();
  }
  void tapDone() {
    ASSERT_TRUE(driver_.tap(std::string(Screen::kDoneTitle))) << driver_.lastMiss();
    driver_.settle();
  }
  // Lets every tip go.
  void tipsGone() {
    env_.advance(3);
    driver_.settle();
  }
  std::vector<std::string> saved() { return service::savedEmailSuffixes(*host_->store().group(union_)); }

  std::string union_;
};

TEST_F(UnionEmailVerifyTest, OpensWithTheStoredSuffixesAndFiveStillShowTheAddButtonUntilTapped) {
  const struct {
    const char* name;
    json stored;
    Texts rows;
  } cases[] = {
      {"none", json(), {""}},
      {"an empty list", json::array(), {""}},
      {"two", {"pku.edu.cn", "thu.edu.cn"}, {"pku.edu.cn [x]", "thu.edu.cn [x]"}},
      {"five", {"a.com", "b.com", "c.com", "d.com", "e.com"},
       {"a.com [x]", "b.com [x]", "c.com [x]", "d.com [x]", "e.com [x]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeSuffixes(c.stored);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), Screen::kTitle);
    EXPECT_TRUE(driver_.isShowing(Screen::kDoneTitle));
    EXPECT_EQ(rowTexts(screen), c.rows);
    EXPECT_FALSE(screen->footerView->isHidden()) << "the add button shows on opening";
    uitest::keepScreenshot(driver_, std::string("union-email-verify-open-") + std::to_string(c.rows.size()));
    if (c.rows.size() == 5) {
      ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
      EXPECT_TRUE(driver_.isShowing("邮箱后缀最多能添加5个"));
      EXPECT_EQ(rowTexts(screen).size(), 5u);
      uitest::keepScreenshot(driver_, "union-email-verify-limit");
      tipsGone();
    }
    // The screen can be left.
    screen->backAction(nullptr);
    driver_.settle();
    EXPECT_NE(nav_->topViewController(), screen);
  }
}

TEST_F(UnionEmailVerifyTest, RowsAreAddedUpToFiveDeletedFreelyAndTheFirstGetsItsDeleteButton) {
  auto screen = open();
  ASSERT_TRUE(screen);
  EXPECT_EQ(rowTexts(screen), Texts{""}) << "a lone empty row cannot be deleted";
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 0, "pku.edu.cn"));
  EXPECT_EQ(screen->emailVerifyArray, Texts{"pku.edu.cn"}) << "kept with every keystroke";
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  EXPECT_EQ(rowTexts(screen), (Texts{"pku.edu.cn [x]", " [x]"})) << "the first row got its delete button";

  // An invalid suffix in the row being edited stops the adding.
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 1, "nodot"));
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  EXPECT_TRUE(driver_.isShowing(Screen::kInvalidTip));
  EXPECT_EQ(rowTexts(screen).size(), 2u);
  EXPECT_FALSE(cellAt(screen, 1)->isFirstResponder()) << "its editing ended";
  uitest::keepScreenshot(driver_, "union-email-verify-invalid-add");
  tipsGone();

  ASSERT_TRUE(driver_.tap(cellAt(screen, 1)->inputField));
  ASSERT_TRUE(driver_.deleteBackward(5));
  ASSERT_TRUE(driver_.typeText("thu.edu.cn"));
  for (int i = 0; i < 3; ++i) tapAdd(screen);
  EXPECT_EQ(rowTexts(screen).size(), 5u);
  EXPECT_TRUE(screen->footerView->isHidden()) << "no adding beyond five";
  EXPECT_FALSE(screen->addEmailButton->isEnabled());
  uitest::keepScreenshot(driver_, "union-email-verify-five-rows");

  ASSERT_TRUE(driver_.tap(cellAt(screen, 0)->deleteButton));
  driver_.settle();
  EXPECT_EQ(screen->emailVerifyArray, (Texts{"thu.edu.cn", "", "", ""}));
  EXPECT_FALSE(screen->footerView->isHidden());
  EXPECT_TRUE(screen->addEmailButton->isEnabled());
  uitest::keepScreenshot(driver_, "union-email-verify-deleted");
  // All rows may go; adding then starts again from one empty row.
  while (!screen->emailVerifyArray.empty()) {
    ASSERT_TRUE(driver_.tap(cellAt(screen, 0)->deleteButton));
    driver_.settle();
  }
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  EXPECT_EQ(screen->emailVerifyArray, Texts{""});
}

// Every filled row is checked on saving, not only the one being edited: an
// invalid suffix left in another row is never sent.
TEST_F(UnionEmailVerifyTest, SavingChecksEveryFilledRowAndTheFirstInvalidOneTakesTheFocus) {
  storeSuffixes({"pku.edu.cn", "bad suffix", "nodot"});
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 3, "thu.edu.cn"));
  host_->api().clearRequests();
  ASSERT_NO_FATAL_FAILURE(tapDone());
  EXPECT_TRUE(driver_.isShowing(Screen::kInvalidTip));
  EXPECT_FALSE(driver_.isShowing(Screen::kUploading));
  auto invalid = cellAt(screen, 1);
  ASSERT_TRUE(invalid);
  EXPECT_TRUE(invalid->isFirstResponder()) << "the first invalid row, not the one being edited";
  EXPECT_EQ(invalid->inputField->selectedRange().location, 0u);
  EXPECT_EQ(invalid->inputField->selectedRange().length, std::string("bad suffix").size()) << "its text selected";
  uitest::keepScreenshot(driver_, "union-email-verify-invalid-save");
  tickFor(2);
  EXPECT_EQ(host_->api().requestCount(kPath), 0u) << "nothing sent";
  EXPECT_EQ(saved(), (std::vector<std::string>{"pku.edu.cn", "bad suffix", "nodot"}));
  EXPECT_EQ(nav_->topViewController(), screen);
}

TEST_F(UnionEmailVerifyTest, AManagerSavesTrimmedSuffixesAndAReopenedScreenShowsThem) {
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 0, "  pku.edu.cn "));
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 2, "thu.edu.cn"));
  host_->api().clearRequests();
  host_->api().stall("POST", kPath);  // held until the uploading text has been seen
  ASSERT_NO_FATAL_FAILURE(tapDone());
  EXPECT_TRUE(driver_.isShowing(Screen::kUploading));
  uitest::keepScreenshot(driver_, "union-email-verify-uploading");
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return !screen->progressHud; }));
  auto sent = host_->api().lastRequest(kPath);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->param("gid").value_or("?"), union_);
  EXPECT_EQ(sent->param("suffixs").value_or("?"), "pku.edu.cn,thu.edu.cn") << "trimmed, the empty row left out, in row order";
  EXPECT_EQ(saved(), (std::vector<std::string>{"pku.edu.cn", "thu.edu.cn"}));

  // 0.3 s after the reply the tip, for 0.5 s; 1.0 s later the screen goes
  // back. The reply was taken at most 0.1 s ago; only mock time moves here.
  env_.advance(0.15);
  EXPECT_FALSE(driver_.isShowing(Screen::kSaved));
  env_.advance(0.2);
  EXPECT_TRUE(driver_.isShowing(Screen::kSaved));
  uitest::keepScreenshot(driver_, "union-email-verify-saved");
  env_.advance(0.8);
  EXPECT_FALSE(driver_.isShowing(Screen::kSaved)) << "the tip is short";
  EXPECT_FALSE(driver_.isShowing(Screen::kUploading));
  EXPECT_EQ(nav_->topViewController(), screen) << "not yet back";
  env_.advance(0.2);
  EXPECT_NE(nav_->topViewController(), screen);
  driver_.settle();

  // The screen's record and the joined-groups one both follow the reply.
  EXPECT_EQ(screen->groupInfo->props["emailSuffixs"], (json{"pku.edu.cn", "thu.edu.cn"}));
  auto joined = groups_->getGroupInfoByGid(union_);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->props["emailSuffixs"], (json{"pku.edu.cn", "thu.edu.cn"}));
  auto reopened = open(joined);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(rowTexts(reopened), (Texts{"pku.edu.cn [x]", "thu.edu.cn [x]"}));
  uitest::keepScreenshot(driver_, "union-email-verify-reopened");

  // Emptied rows clear the list.
  ASSERT_TRUE(driver_.tap(cellAt(reopened, 0)->deleteButton));
  ASSERT_TRUE(driver_.tap(cellAt(reopened, 0)->deleteButton));
  driver_.settle();
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_TRUE(waitTicking([&] { return !reopened->progressHud; }));
  EXPECT_EQ(host_->api().lastRequest(kPath)->param("suffixs").value_or("?"), "");
  EXPECT_TRUE(saved().empty());
}

TEST_F(UnionEmailVerifyTest, APlainMembersSaveIsRefusedAndTheRowsStay) {
  storeSuffixes({"pku.edu.cn"});
  ASSERT_NO_FATAL_FAILURE(signInAs(kMember));
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(tapAdd(screen));
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 1, "thu.edu.cn"));
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_TRUE(waitTicking([&] { return !screen->progressHud; }));
  // The service's reason, then (not over it) the failure; the busy HUD goes
  // 0.3 s after the reply.
  env_.advance(0.4);
  EXPECT_TRUE(driver_.isShowing("没有管理权限"));
  EXPECT_FALSE(driver_.isShowing(Screen::kSaveFailed));
  uitest::keepScreenshot(driver_, "union-email-verify-refused");
  env_.advance(1.3);
  EXPECT_TRUE(driver_.isShowing(Screen::kSaveFailed));
  uitest::keepScreenshot(driver_, "union-email-verify-refused-then");
  tipsGone();
  EXPECT_EQ(nav_->topViewController(), screen) << "the screen stays";
  EXPECT_EQ(screen->emailVerifyArray, (Texts{"pku.edu.cn", "thu.edu.cn"}));
  EXPECT_EQ(saved(), std::vector<std::string>{"pku.edu.cn"});
}

TEST_F(UnionEmailVerifyTest, TheTableMakesRoomForTheKeyboardOnTheSmallPhoneOnly) {
  for (double height : {480.0, 568.0}) {
    SCOPED_TRACE(height);
    ui::Screen::mainScreen().setSize({320, height});
    window_->setRootViewController(nullptr);
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    auto screen = open();
    ASSERT_TRUE(screen);
    const ui::Rect full = screen->tableView->frame();
    EXPECT_EQ(full.maxY(), screen->view()->bounds().height());
    ASSERT_NO_FATAL_FAILURE(typeInto(screen, 0, "pku.edu.cn"));
    ASSERT_TRUE(ui::Keyboard::isVisible());
    const double keyboardTop = screen->view()->convertRectFrom(ui::Keyboard::shownFrame(), nullptr).minY();
    if (height == 480) {
      EXPECT_EQ(screen->tableView->frame().maxY(), keyboardTop) << "ends at the keyboard";
      uitest::keepScreenshot(driver_, "union-email-verify-keyboard-480");
    } else {
      EXPECT_EQ(screen->tableView->frame(), full) << "a taller screen keeps its table";
    }
    ASSERT_TRUE(driver_.pressReturn());
    driver_.settle();
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_EQ(screen->tableView->frame(), full);
  }
}

// Applying by e-mail through the client: another domain refused with the
// service's text, a saved one taken (and left waiting for the mail).
TEST_F(UnionEmailVerifyTest, AnApplicantIsTakenOnlyWithAnAddressOfASavedDomain) {
  auto screen = open();
  ASSERT_TRUE(screen);
  ASSERT_NO_FATAL_FAILURE(typeInto(screen, 0, "pku.edu.cn"));
  ASSERT_NO_FATAL_FAILURE(tapDone());
  ASSERT_TRUE(waitTicking([&] { return saved() == std::vector<std::string>{"pku.edu.cn"}; }));

  ASSERT_NO_FATAL_FAILURE(signInAs(kApplicant, false));
  auto apply = [&](const std::string& address) {
    std::optional<KREngineReply> answer;
    auto engine = KorvaleEngine::shareInstancePtr();
    sendEngineRequest(
        *engine, [&](const KREngineReply& reply) { answer = reply; },
        [&](int32_t tag, base::Error* error) { return engine->groupApplyAddWitGroupId(union_, address, tag, error); },
        "apply");
    EXPECT_TRUE(waitTicking([&] { return answer.has_value(); }));
    return answer.value_or(std::nullopt);
  };
  auto refused = apply("zhou@gmail.com");
  EXPECT_FALSE(isGoodReply(refused));
  EXPECT_NE(KorvaleEngineCore::getErrorMsgWithReponseDic(refused).value_or("").find("@pku.edu.cn"), std::string::npos);
  EXPECT_TRUE(isGoodReply(apply("zhou@pku.edu.cn")));
  EXPECT_FALSE(host_->store().member(union_, kApplicant.uid)) << "waits for the mail";
}

}  // namespace union_set_email_verify_e2e_test
}  // namespace parlix
