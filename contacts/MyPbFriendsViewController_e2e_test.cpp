// The phone-book friends screen against the local service: the phone book is
// matched with the accounts, the list shows the accounts to follow, the
// entries without an account and the followed accounts last; "添加" follows
// through the service; "邀请" opens the SMS composer and a sent invitation is
// recorded by the service; the address book's access decides whether it matches.

#include "contacts/MyPbFriendsViewController.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "contacts/InvitePbFriendsViewController.h"
#include "contacts/KRContactsSetup.h"
#include "Utils/KRSearchBar.h"
#include "contacts/test/ContactsServiceTest.h"
#include "data/KRPbMatchManager.h"
#include "data/PbUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRMessageComposeVc.h"
#include "platform/social/AddressBook.h"
#include "platform/social/MessageComposer.h"
#include "service/ApiServer.h"
#include "service/InviteRoutes.h"
#include "testing/FeatureScreens.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix::test {
namespace my_pb_friends_view_controller_e2e_test {

// Adds a phone book and a group to the local service and drives the real screen through taps. The
// usual course is to fill the book, open, agree to matching and wait for mixedContacts, which
// composeShownList fills once the details of the matched accounts have arrived.
class MyPbFriendsTest : public PhoneBookServiceTest {
 protected:
  void SetUp() override {
    PhoneBookServiceTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    installContactsScreens();
  }
  void TearDown() override {
    PhoneBookServiceTest::TearDown();
    // The match manager is shared by the whole process. Dropping it lets the next test begin with
    // a new one, which has not yet learned that matching was switched on.
    KRPbMatchManager::purgeSharedInstance();
  }

  // Two more accounts nobody follows, one of them in the user's group.
  void addToWorld(nlohmann::json& world) override {
    // Neither number is in fillPhoneBook(), so these two accounts appear just in the tests that
    // add them to the book themselves.
    world["accounts"].push_back(account("13800000008", "20008", "安妮"));
    world["accounts"].push_back(account("13800000009", "20009", "Zoe"));
    world["groups"] = nlohmann::json::array(
        {{{"gid", "777"}, {"owner", kMe}, {"members", {"20009"}}, {"info", {{"name", "书友会"}}}}});
  }

  // Six people: an account not yet followed, a followed one, the first
  // account's number again, two strangers and one without a name.
  static void fillPhoneBook() {
    // The given name comes first and the family name second, so {"五", "王"} is shown as 王五. His
    // number is written once with country code and spaces and once with dashes, to show that the
    // writing does not matter to the match.
    auto& book = social::AddressBook::shared();
    book.addPerson({0, "五", "王", {"+86 138 0000 0007"}, {}, {}});
    book.addPerson({0, "四", "李", {"13800000005"}, {}, {}});
    book.addPerson({0, "小王", std::nullopt, {"138-0000-0007"}, {}, {}});
    book.addPerson({0, "六", "赵", {"13900000003"}, {}, {}});
    book.addPerson({0, "晨", "陈", {"13900000001"}, {}, {}});
    book.addPerson({0, std::nullopt, std::nullopt, {"13900000002"}, {}, {}});
  }

  void open() {
    auto made = KRScreenFactories::make(KRScreenFactories::kMyPbFriends);
    screen = std::dynamic_pointer_cast<MyPbFriendsViewController>(made);
    ASSERT_TRUE(screen) << "the real screen is registered for its kind";
    // Pushed without animation; the match question comes from viewDidLoad, so it is up once things
    // have settled.
    nav->pushViewController(screen, false);
    driver.settle();
  }

  void dismissAlerts() {
    for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    driver.settle();
  }

  // Reads the user's record at the service and not the app's own setting, so it turns true when
  // the service has taken the change. A missing field counts as off.
  bool matchAllowedAtService() const { return host_->store().user(kMe)->value("allow_address_book_match", false); }

  // Name line and button title of every shown row, top to bottom.
  std::vector<std::pair<std::string, std::string>> rows() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < screen->tableView->numberOfRowsInSection(0); ++i) {
      // Prefers the cell on screen, as its state is what the user sees. A row out of sight has
      // none, and the screen is asked to make one.
      auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
          screen->tableView->cellForRowAtIndexPath(ui::IndexPath{0, i}));
      if (!cell) cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
          screen->tableViewCellForRowAtIndexPath(*screen->tableView, ui::IndexPath{0, i}));
      // A row with a request under way hides its button, which is written here as "…" so that the
      // expected rows can name that state.
      out.emplace_back(cell->nameLabel->text(), cell->actionBtn->isHidden() ? "…" : cell->actionBtn->currentTitle());
    }
    return out;
  }

  // Name lines of the search result, top to bottom.
  std::vector<std::string> results() {
    std::vector<std::string> out;
    auto table = screen->search->searchTableView;
    for (int i = 0; i < table->numberOfRowsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(table->cellForRowAtIndexPath(ui::IndexPath{0, i}));
      // Passing the search table makes the screen answer with the search results and not with the
      // main list.
      if (!cell) cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
          screen->tableViewCellForRowAtIndexPath(*table, ui::IndexPath{0, i}));
      out.push_back(cell->nameLabel->text());
    }
    return out;
  }

  // Goes through the match question, so it suits a test in which matching is still off; with
  // matching on there would be no alert to tap.
  void matchOpened() {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(driver.tapAlertButton("开启"));
    ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
    driver.settle();
  }

  // Opens the screen inviting into the group "777" with these members and
  // lets it match.
  void matchedForGroup(const std::vector<std::string>& memberUids) {
    screen = std::dynamic_pointer_cast<MyPbFriendsViewController>(KRScreenFactories::make(KRScreenFactories::kMyPbFriends));
    ASSERT_TRUE(screen);
    // The group and its members are set before the push, because loading the view starts the
    // course that reads them.
    screen->groupInfo = std::make_shared<KRGroupInfo>();
    screen->groupInfo->setGroupId("777");
    screen->groupInfo->setName("书友会");
    for (const auto& uid : memberUids) {
      auto member = std::make_shared<KRUserInfo>();
      member->uid = uid;
      screen->groupMembers.push_back(member);
    }
    nav->pushViewController(screen, false);
    driver.settle();
    ASSERT_TRUE(driver.tapAlertButton("开启"));
    ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
    driver.settle();
  }

  // The action button of a shown row.
  std::shared_ptr<ui::Button> buttonOfRow(int row) {
    // Null for a row that is out of sight, as no cell is made for it here.
    auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
        screen->tableView->cellForRowAtIndexPath(ui::IndexPath{0, row}));
    return cell ? cell->actionBtn : nullptr;
  }

  // The SMS composer on screen, whichever controller presents it.
  std::shared_ptr<KRMessageComposeVc> composer() const {
    // Which controller reports the composer depends on how the presentation is passed up, so both
    // are asked.
    for (const auto& vc : {screen->presentedViewController(), nav->presentedViewController()})
      if (auto c = std::dynamic_pointer_cast<KRMessageComposeVc>(vc)) return c;
    return nullptr;
  }

  std::shared_ptr<MyPbFriendsViewController> screen;
};

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST_F(MyPbFriendsTest, APhoneBookOfSixGivesTheThreePartListAndAddFollowsThroughTheService) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(alertMessages(), std::vector<std::string>{std::string(MyPbFriendsViewController::kMatchOffQuestion)});
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  // The question is answered, but the list needs two answers from the service: the match itself
  // and the details of the accounts found.
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("我的通讯录好友"));
  EXPECT_TRUE(waitFor([&] { return matchAllowedAtService(); })) << "switching on may be answered after the match";
  // The repeated number went with its account; the nameless entry shows its number.
  const Rows expected = {{"王五", "添加"}, {"陈晨", "邀请"}, {"赵六", "邀请"}, {"13900000002", "邀请"}, {"李四", "已添加"}};
  EXPECT_EQ(rows(), expected);
  screenshot("my_pb_friends");

  // The service holds its answer, so the row is looked at while the follow
  // is on its way, however soon the answer would have come.
  auto& api = host_->api();
  // The count is taken before the tap, so the check below holds whatever requests went out
  // earlier.
  const size_t follows = api.requestCount("/graph/following/add");
  api.stall("POST", "/graph/following/add");
  ASSERT_TRUE(driver.tap("添加"));
  // Waits until the request has reached the service, where it is held. Looking at the row sooner
  // could show it before the follow was sent.
  ASSERT_TRUE(waitFor([&] { return api.requestCount("/graph/following/add") == follows + 1; }));
  EXPECT_EQ(rows()[0].second, "…") << "the row spins while the follow is under way";
  api.release();
  ASSERT_TRUE(waitFor([&] { return host_->store().isFollowing(kMe, "20007"); }));
  // The stored follow alone is not enough: the row changes when the reply arrives, and the emptied
  // map shows that it has.
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  const Rows followed = {{"王五", "已添加"}, {"陈晨", "邀请"}, {"赵六", "邀请"}, {"13900000002", "邀请"}, {"李四", "已添加"}};
  // 王五 stays at the top with a new button text. Moving him among the followed at the bottom would
  // pull the row away from under the user's finger.
  EXPECT_EQ(rows(), followed) << "a new following keeps its place";
  EXPECT_TRUE(contacts_->getContactByUserId("20007"));
  EXPECT_TRUE(alertMessages().empty());

  // This device cannot send text messages.
  social::MessageComposer::setCanSendText(false);
  // The first "邀请" belongs to 陈晨, the first entry without an account. The refusal comes before a
  // composer is made.
  ASSERT_TRUE(driver.tap(driver.findAll("邀请").at(0)));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{std::string(MyPbFriendsViewController::kNoSmsText)});
  EXPECT_EQ(ui::AlertView::visibleAlerts().at(0)->title(), "邀请好友");
  EXPECT_FALSE(composer());
  dismissAlerts();

  // An account's row opens its profile; an entry's row opens nothing.
  ASSERT_TRUE(driver.tap("13900000002"));
  driver.settle();
  // An entry without an account has no profile to go to, so the screen stays on top.
  EXPECT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(driver.tap("李四"));
  driver.settle();
  // A placeholder takes the place of the profile screen here and keeps the arguments it was made
  // with, so they can be compared.
  ASSERT_TRUE(topPlaceholder());
  auto profile = topPlaceholder()->args(KRScreenFactories::kProfile);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->uid, "20005");
  // The profile is told where the account was met; "contact" is the screen's kSourceType.
  EXPECT_EQ(profile->sourceType, "contact");
}

TEST_F(MyPbFriendsTest, ARefusedFollowIsToldAndTheRowKeepsItsAddButton) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  // Blocked after the match, so 王五 is still listed and the refusal meets the follow itself.
  ASSERT_TRUE(host_->store().addToBlacklist("20007", kMe));
  ASSERT_TRUE(driver.tap("添加"));
  ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
  // The alert names the account and gives the reason from the service.
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"添加(王五)失败,你在用户黑名单中，添加失败"});
  EXPECT_TRUE(screen->tagAndInfoDic.empty());
  // The button is back after the failure, so the user can try again.
  EXPECT_EQ(rows().at(0), (std::pair<std::string, std::string>{"王五", "添加"}));
  EXPECT_FALSE(host_->store().isFollowing(kMe, "20007"));
  EXPECT_FALSE(contacts_->getContactByUserId("20007"));
}

// 王五 verifies new followers: the add is a request he approves, so the row
// is not marked followed and nobody joins the followings yet.
TEST_F(MyPbFriendsTest, AnAddOfAUserWhoVerifiesIsToldAsARequestAndFollowsNobody) {
  fillPhoneBook();
  // Set before the match; the row looks no different for it, and the difference shows in the
  // answer to the add.
  host_->store().updateUser("20007", {{"add_friend_verify", true}});
  ASSERT_NO_FATAL_FAILURE(matchOpened());
  ASSERT_EQ(rows().at(0), (std::pair<std::string, std::string>{"王五", "添加"}));
  ASSERT_TRUE(driver.tap("添加"));
  // The notice is waited for first, since it may be gone again by the time the map is empty and
  // the screen has settled.
  ASSERT_TRUE(waitFor([&] { return driver.isShowing(MyPbFriendsViewController::kFollowRequestSentText); }));
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  EXPECT_EQ(rows().at(0), (std::pair<std::string, std::string>{"王五", "添加"}));
  EXPECT_FALSE(host_->store().isFollowing(kMe, "20007"));
  EXPECT_FALSE(contacts_->getContactByUserId("20007"));
  // A request that waits for approval is no failure, so it is told by a notice and not by an
  // alert.
  EXPECT_TRUE(alertMessages().empty());
  screenshot("my_pb_friends_request_sent");
}

TEST_F(MyPbFriendsTest, OnlyASentSmsInvitationIsRecordedAndMarksTheRow) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  // The cases run on one screen and one row, so their order matters: the sent one comes last, as
  // it turns the button to "已邀请". In the first case the device would send, which shows that
  // cancelling alone keeps the invitation from being recorded.
  const struct {
    const char* what;
    social::MessageComposeResult device;  // what sending gives
    const char* button;
    const char* row;  // the button afterwards
  } cases[] = {
      {"cancelled", social::MessageComposeResult::Sent, "取消", "邀请"},
      {"not sent by the device", social::MessageComposeResult::Failed, "发送", "邀请"},
      {"sent", social::MessageComposeResult::Sent, "发送", "已邀请"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    social::MessageComposer::setSendResult(c.device);
    // Row 0 is 王五, who has an account; 陈晨 at row 1 is the first one to invite and stays there
    // through the cases.
    ASSERT_EQ(rows().at(1).first, "陈晨");
    ASSERT_TRUE(driver.tap(buttonOfRow(1)));
    driver.settle();
    auto shown = composer();
    ASSERT_TRUE(shown) << "the composer is presented";
    EXPECT_EQ(shown->recipients(), std::vector<std::string>{"13900000001"}) << "陈晨's number alone";
    EXPECT_EQ(shown->body(), utils::KRUIUtils::documentOfInviteMsg(0));
    EXPECT_TRUE(driver.isShowing(shown->body()));
    if (std::string(c.row) == "已邀请") screenshot("my_pb_friends_sms");
    ASSERT_TRUE(driver.tap(c.button));
    // For the first two cases the map is empty from the start, so the closed composer is what is
    // waited for. For the sent one the reply has to arrive as well.
    ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty() && !composer(); }));
    driver.settle();
    EXPECT_EQ(rows().at(1), (std::pair<std::string, std::string>{"陈晨", c.row}));
  }
  const auto sent = service::invitationsSentBy(host_->store(), kMe);
  // Counted after all three cases, so a record made for the cancelled or the failed message would
  // show here.
  ASSERT_EQ(sent.size(), 1u) << "only the sent SMS reaches the service";
  EXPECT_EQ(sent[0].target, "13900000001");
  EXPECT_EQ(sent[0].channel, "phone");
  EXPECT_EQ(sent[0].msg, utils::KRUIUtils::documentOfInviteMsg(0));
  // The device's own list agrees: of the two taps on "发送", one went out.
  EXPECT_EQ(social::MessageComposer::sentMessages().size(), 1u);
  EXPECT_TRUE(alertMessages().empty());
  screenshot("my_pb_friends_invited");
}

TEST_F(MyPbFriendsTest, AFailedRecordOfASentSmsIsToldAndTheRowStaysUninvited) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  // The service refuses a list without numbers: an entry with an empty number.
  screen->notFenroUserPbs.at(0)->phoneNUm = "";
  // After the match the entries are sorted, so entry 0 is 陈晨 and the first "邀请" is that person's
  // button. The SMS itself succeeds; what fails is telling the service.
  ASSERT_TRUE(driver.tap(driver.findAll("邀请").at(0)));
  driver.settle();
  ASSERT_TRUE(driver.tap("发送"));
  ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
  // Searching backwards from position 0 finds the text just at the start, so this compares the
  // prefix and leaves the service's reason open.
  EXPECT_EQ(alertMessages().at(0).rfind("邀请(陈晨)失败,", 0), 0u) << alertMessages().at(0);
  EXPECT_TRUE(screen->tagAndInfoDic.empty());
  // The entry is marked on a good reply, not when the SMS is sent, so the row can be tapped again.
  EXPECT_FALSE(screen->notFenroUserPbs.at(0)->invited);
  EXPECT_TRUE(service::invitationsSentBy(host_->store(), kMe).empty());
}

TEST_F(MyPbFriendsTest, GroupInviteModeListsStrangersByLettersAndInvitesIntoTheGroup) {
  auto& book = social::AddressBook::shared();
  // The book mixes the kinds that group mode has to tell apart: accounts to invite, a group member
  // (Zoe), a followed account (李四), strangers with names in two scripts, one that begins with a
  // digit and one without a name.
  book.addPerson({0, "五", "王", {"13800000007"}, {}, {}});
  book.addPerson({0, "妮", "安", {"13800000008"}, {}, {}});
  book.addPerson({0, "Zoe", std::nullopt, {"13800000009"}, {}, {}});
  book.addPerson({0, "四", "李", {"13800000005"}, {}, {}});
  book.addPerson({0, "晨", "陈", {"13900000001"}, {}, {}});
  book.addPerson({0, "bob", std::nullopt, {"13900000004"}, {}, {}});
  book.addPerson({0, "7喜", std::nullopt, {"13900000005"}, {}, {}});
  book.addPerson({0, std::nullopt, std::nullopt, {"13900000002"}, {}, {}});
  // 20009 is Zoe's account, passed as a member of the group.
  ASSERT_NO_FATAL_FAILURE(matchedForGroup({"20009"}));
  EXPECT_TRUE(driver.isShowing("邀请通讯录好友"));
  // Neither the following (李四) nor the member (Zoe); accounts and entries in
  // one order, letters first, the nameless last.
  const Rows expected = {{"安妮", "添加"}, {"bob", "邀请"}, {"陈晨", "邀请"},
                         {"王五", "添加"}, {"7喜", "邀请"}, {"13900000002", "邀请"}};
  EXPECT_EQ(rows(), expected);
  screenshot("my_pb_friends_group");

  // The first "添加" is 安妮, account 20008. In this mode the same button invites into the group.
  ASSERT_TRUE(driver.tap(driver.findAll("添加").at(0)));
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty(); }));
  driver.settle();
  EXPECT_TRUE(alertMessages().empty());
  EXPECT_EQ(rows().at(0), (std::pair<std::string, std::string>{"安妮", "已添加"}));
  EXPECT_FALSE(host_->store().isFollowing(kMe, "20008")) << "a group invitation, not a follow";
  // Read straight from the service's table, since neither the followings nor the list of SMS
  // invitations would show this one.
  const int invited = host_->store().with([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM group_invitations WHERE gid = '777' AND uid = '20008'").getInt();
  });
  EXPECT_EQ(invited, 1);

  // The first "邀请" is bob at row 1, a stranger, so the invitation goes by SMS and not through the
  // service alone.
  ASSERT_TRUE(driver.tap(driver.findAll("邀请").at(0)));
  driver.settle();
  auto shown = composer();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->recipients(), std::vector<std::string>{"13900000004"});
  // The body names the group and carries its landing link; its other words may come from a
  // configured template and are not compared.
  EXPECT_NE(shown->body().find("【书友会】"), std::string::npos) << shown->body();
  EXPECT_NE(shown->body().find(KRMsgLinkerHandler::groupLandingLink("777")), std::string::npos);
  ASSERT_TRUE(driver.tap("发送"));
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty() && !composer(); }));
  driver.settle();
  EXPECT_EQ(rows().at(1), (std::pair<std::string, std::string>{"bob", "已邀请"}));
  const auto sent = service::invitationsSentBy(host_->store(), kMe);
  ASSERT_EQ(sent.size(), 1u);
  // The record names the group as well as the number, so the service can tell it from a plain
  // invitation.
  EXPECT_EQ(sent[0].gid, "777");
  EXPECT_EQ(sent[0].target, "13900000004");
  EXPECT_EQ(sent[0].msg, utils::KRUIUtils::documentOfInviteMsg(0)) << "the service keeps the invitation text, not the SMS";
}

TEST_F(MyPbFriendsTest, TheSearchOverlayFindsByNameAndPinyinAndItsRowsActLikeTheList) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(matchOpened());
  auto search = screen->search;
  // The bar in the list's header is a way in: tapping it opens the overlay, whose own second bar
  // takes the typing.
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(search->searchBar)));
  driver.settle();
  ASSERT_TRUE(search->isOpen());
  EXPECT_FALSE(search->searchBar->isFirstResponder()) << "the header's bar never takes the keyboard";
  EXPECT_TRUE(search->searchBar2->isFirstResponder());
  EXPECT_TRUE(search->searchTableView->isHidden()) << "nothing typed, only the mask";
  EXPECT_DOUBLE_EQ(screen->titleNavBar->alpha(), 0) << "the title bar fades out of the way";
  EXPECT_DOUBLE_EQ(search->searchMaskVew->alpha(), FriendsSearchOverlay::kMaskAlpha);

  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"陈", {"陈晨"}},               // the name
      {"ZHAO", {"赵六"}},             // the pinyin, any case
      {"ww", {"王五"}},               // an account by its initials
      {"l", {"赵六", "李四"}},         // the list's order: the followed last
      {"nobody", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is cleared and the bar focused again for each case, because typeText types into
    // whatever has the focus and would otherwise add to the last word.
    search->searchBar2->setText("");
    search->searchBar2->becomeFirstResponder();
    driver.typeText(c.text);
    driver.settle();
    // The table is shown for "nobody" too: typed text without a hit gives an empty table, not the
    // mask.
    EXPECT_FALSE(search->searchTableView->isHidden());
    EXPECT_EQ(results(), c.found);
  }
  search->searchBar2->setText("   ");
  EXPECT_TRUE(search->searchTableView->isHidden()) << "blanks search nothing";

  // "邀请" in a result row opens the composer for that entry.
  search->searchBar2->setText("chen");
  driver.settle();
  ASSERT_EQ(results(), std::vector<std::string>{"陈晨"});
  screenshot("my_pb_friends_search");
  auto cell = std::dynamic_pointer_cast<AddContactsMixedCell>(
      search->searchTableView->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.tap(cell->actionBtn));
  driver.settle();
  ASSERT_TRUE(composer());
  EXPECT_EQ(composer()->recipients(), std::vector<std::string>{"13900000001"});
  ASSERT_TRUE(driver.tap("发送"));
  // The result comes back through the same delegate call as from the main list, so the same two
  // signs tell that it is done.
  ASSERT_TRUE(waitFor([&] { return screen->tagAndInfoDic.empty() && !composer(); }));
  driver.settle();
  // The search text stands as it was, so the result is still there after the composer has closed.
  EXPECT_EQ(results(), std::vector<std::string>{"陈晨"});
  // The cell was fetched before the invitation, and it is this same cell that now shows the new
  // title.
  EXPECT_EQ(cell->actionBtn->currentTitle(), "已邀请") << "the result row shows the invitation too";

  // A follow rebuilds the list and runs the search again.
  search->searchBar2->setText("wang");
  driver.settle();
  ASSERT_TRUE(driver.tap("添加"));
  // Both are needed: the store shows that the service took the follow, and the empty map shows
  // that the screen has had the answer.
  ASSERT_TRUE(waitFor([&] { return host_->store().isFollowing(kMe, "20007") && screen->tagAndInfoDic.empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.isShowing("已添加"));

  // The mask closes only while no results show; Cancel always.
  search->cancleSearch();
  // "wang" still has a result, so the call changes nothing. With the text cleared, the same call
  // below closes the overlay.
  EXPECT_TRUE(search->isOpen());
  search->searchBar2->setText("");
  search->cancleSearch();
  driver.settle();
  EXPECT_FALSE(search->isOpen());
  // The title bar faded and moved for the search, so both its alpha and its place have to be back.
  EXPECT_DOUBLE_EQ(screen->titleNavBar->alpha(), 1);
  EXPECT_DOUBLE_EQ(screen->titleNavBar->frame().origin.y, 0);
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(search->searchBar)));
  driver.settle();
  EXPECT_EQ(search->searchBar2->text(), "") << "each opening starts empty";
  // Cancel closes in one tap, without the text having to be cleared first.
  ASSERT_TRUE(driver.tap(search->searchBar2->cancelButton()));
  driver.settle();
  EXPECT_FALSE(search->isOpen());
  EXPECT_TRUE(driver.isShowing("我的通讯录好友"));
}

TEST_F(MyPbFriendsTest, TheHeaderRowPresentsTheSmsInvitationWithTheEntriesWithoutAnAccount) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(matchOpened());
  ASSERT_TRUE(driver.tap(MyPbFriendsViewController::kHeadRowTitle));
  driver.settle();
  // The invitation screen comes inside a navigation controller of its own, so the cast goes to
  // that first and then to its top screen.
  auto presented = std::dynamic_pointer_cast<ui::NavigationController>(presentedOver(screen));
  ASSERT_TRUE(presented);
  EXPECT_TRUE(presented->isNavigationBarHidden());
  auto invite = std::dynamic_pointer_cast<InvitePbFriendsViewController>(presented->topViewController());
  ASSERT_TRUE(invite);
  std::vector<std::string> names;
  for (const auto& e : invite->pbContacts()) names.push_back(e->name().value_or(e->phoneNUm.value_or("")));
  // The same order as in the list, and without 王五 and 李四, who have accounts.
  EXPECT_EQ(names, (std::vector<std::string>{"陈晨", "赵六", "13900000002"}));
  EXPECT_TRUE(driver.isShowing(InvitePbFriendsViewController::kTitle));
  ASSERT_TRUE(driver.tap("取消"));
  driver.settle();
  // "取消" has to take down the whole presented navigation controller, not just the screen inside
  // it.
  EXPECT_FALSE(presentedOver(screen));
}

TEST_F(MyPbFriendsTest, GroupInviteModesIndexJumpsToTheFirstRowOfEachLetter) {
  auto& book = social::AddressBook::shared();
  // Gives every person a different number, so no two entries are taken for the same one.
  int n = 1;
  for (const char* name : {"妮", "Bob", "晨", "Ben", "五", "7喜"})
    book.addPerson({0, name, std::nullopt, {"1390000010" + std::to_string(n++)}, {}, {}});
  // Enough rows below 五 to scroll it to the top.
  for (int i = 0; i < 12; ++i)
    book.addPerson({0, "Zed" + std::to_string(10 + i), std::nullopt, {"1390000020" + std::to_string(10 + i)}, {}, {}});
  // None of the numbers has an account, so the list holds strangers alone and the index is seen
  // without the accounts' part in it.
  ASSERT_NO_FATAL_FAILURE(matchedForGroup({}));
  EXPECT_TRUE(screen->search->searchBar->isHavIndex());
  // Six names and twelve of the Zed rows make 18.
  EXPECT_EQ(rows().size(), 18u);
  // The rows run Ben, Bob, 晨, 妮, 五, twelve times Zed, 7喜. Each new letter gives one title, the
  // digit falls under "#", and the search bar has an entry of its own in front.
  EXPECT_EQ(screen->tableView->sectionIndexTitles(),
            (std::vector<std::string>{"{search}", "B", "C", "N", "W", "Z", "#"}));
  screenshot("my_pb_friends_group_index");
  auto table = screen->tableView;
  const double top = table->contentInset().top;
  // -1 tells the table not to jump by itself: there is one section, so the screen scrolls to the
  // row of the letter. 五 is row 4, after Ben, Bob, 晨 and 妮.
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitle(*table, "W", 4), -1);
  // The table's content begins below an inset, so a row is at the visible top when the offset is
  // its upper edge less that inset.
  EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForRowAtIndexPath({0, 4}).minY() - top) << "五 at the top";
  EXPECT_EQ(screen->tableViewSectionForSectionIndexTitle(*table, "{search}", 0), -1);
  // Minus the inset is the very start of the content, where the header with the search bar lies.
  EXPECT_DOUBLE_EQ(table->contentOffset().y, -top) << "the search bar in sight";
  // Outside group-invite mode and in the result table: no index.
  EXPECT_TRUE(screen->sectionIndexTitlesForTableView(*screen->search->searchTableView).empty());
}

// Needs no service and no screen, as rowIndex works on the sort keys alone; hence a plain TEST.
TEST(MyPbFriendsIndexTest, TheWalkEntersRisingLettersAndStopsAtTheFirstOther) {
  const struct {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> titles;
    std::map<std::string, int> rows;
  } cases[] = {
      {"nothing listed", {}, {"{search}"}, {}},
      {"letters in any case, then others", {"an", "Bo", "bi", "chen", "7xi", "zz", ""},
       {"{search}", "A", "B", "C", "#"}, {{"A", 0}, {"B", 1}, {"C", 3}, {"#", 4}}},
      {"digits only", {"7", "9"}, {"{search}", "#"}, {{"#", 0}}},
      {"an empty key ends the walk", {"a", "", "b"}, {"{search}", "A", "#"}, {{"A", 0}, {"#", 1}}},
      {"a letter before the last one met is not entered", {"c", "a", "d"}, {"{search}", "C", "D"},
       {{"C", 0}, {"D", 2}}},
  };
  // In the second case "an" opens A at 0 and "Bo" opens B at 1; "bi" is under B already, and
  // "chen" opens C at 3. "7xi" opens # at 4 and ends the walk, so "zz" gets no title. In the last
  // case "a" after "c" is passed over, and "d" still opens D at row 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto index = ContactIndex::rowIndex(c.keys);
    EXPECT_EQ(index.titles, c.titles);
    EXPECT_EQ(index.rows, c.rows);
  }
}

TEST_F(MyPbFriendsTest, AFollowOnTheProfilePageMovesTheAccountAmongTheFollowed) {
  // Has to come before the tap on the row, which otherwise leads to the placeholder instead of the
  // real profile.
  installProfileScreensForFlow();
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tapAlertButton("开启"));
  ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
  driver.settle();
  ASSERT_TRUE(driver.tap("王五"));
  driver.settle();
  ASSERT_EQ(nav->topViewController()->className(), "PersonalProfileViewController");
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("添加到联系人"); }));
  ASSERT_TRUE(driver.tap("添加到联系人"));
  driver.settle();
  // Adding from the profile asks once more in an alert; the request goes out with its "发送".
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  // "聊天" in place of the add button is the profile's sign that the follow has been taken.
  ASSERT_TRUE(waitFor([&] { return driver.isShowing("聊天"); }));
  EXPECT_TRUE(host_->store().isFollowing(kMe, "20007"));
  nav->popViewController(false);
  driver.settle();
  // Unlike a follow in the list itself, which keeps the row in place, this one happened out of
  // sight, so 王五 is now among the followed. He comes after 李四 because li sorts before wang.
  const Rows moved = {{"陈晨", "邀请"}, {"赵六", "邀请"}, {"13900000002", "邀请"}, {"李四", "已添加"}, {"王五", "已添加"}};
  EXPECT_EQ(rows(), moved);
}

TEST(MyPbFriendsGroupSmsTest, TheLinkEncodesTheIdAndTheLastFilledTemplateWins) {
  // The id has characters that would end or split a path or query. Space, &, = and / become %20,
  // %26, %3D and %2F, while the dots stay as they are.
  const std::string link = KRMsgLinkerHandler::groupLandingLink("7 7&x=1/..");
  EXPECT_NE(link.find("/landing/group_7%207%26x%3D1%2F.."), std::string::npos) << link;
  EXPECT_EQ(link.find(' '), std::string::npos);

  using nlohmann::json;
  // An empty config gives the built-in text, which then serves as the expected body where no
  // template has the right name.
  const std::string builtIn = MyPbFriendsViewController::groupInvitationBody("书友会", "L", json::object());
  EXPECT_NE(builtIn.find("【书友会】"), std::string::npos);
  EXPECT_NE(builtIn.find("群组着陆页 L（来自@Fenro）"), std::string::npos);
  const struct {
    const char* what;
    json templates;
    std::string body;
  } cases[] = {
      {"no matching template", json::array({{{"name", "invite_phone_friends"}, {"templates", {"x"}}}}), builtIn},
      {"names and links filled",
       json::array({{{"name", "invite_phone_friends_to_group.*"}, {"templates", {"${group_name}:${group_link} ${group_name}"}}}}),
       "书友会:L 书友会"},
      {"the last filled one wins over an earlier one and an empty one",
       json::array({{{"name", "invite_phone_friends_to_group.*"}, {"templates", {"first"}}},
                    {{"name", "invite_phone_friends_to_group.*"}, {"templates", {"second ${group_link}"}}},
                    {{"name", "invite_phone_friends_to_group.*"}, {"templates", json::array()}}}),
       "second L"},
  };
  // In the last case "first" is overwritten by the second entry, and the third, having no texts,
  // leaves "second L" alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MyPbFriendsViewController::groupInvitationBody("书友会", "L", {{"templates", c.templates}}), c.body);
  }
}

TEST_F(MyPbFriendsTest, TheAddressBooksAccessDecidesWhetherTheMatchRuns) {
  // The cases share one app state and depend on their order: the first switches matching on, so
  // the later two are not asked again. "Denied before" would be granted if it were asked, so the
  // alert there shows that a settled refusal is not asked about again.
  const struct {
    const char* what;
    social::AddressBookAuthorization status;
    bool answer;  // to a request while not determined
    bool matches;
    bool askedToSwitchOn;  // only until the first match switched matching on
  } cases[] = {
      {"asked and granted", social::AddressBookAuthorization::NotDetermined, true, true, true},
      {"asked and refused", social::AddressBookAuthorization::NotDetermined, false, false, false},
      {"denied before", social::AddressBookAuthorization::Denied, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& book = social::AddressBook::shared();
    // Clears the people and the access state of the last case; the person is then added again
    // before the status is set.
    book.resetForTesting();
    book.addPerson({0, "晨", "陈", {"13900000001"}, {}, {}});
    book.setAuthorizationStatus(c.status);
    book.setRequestAnswer(c.answer);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(driver.isShowing(MyPbFriendsViewController::kMatchOffQuestion), c.askedToSwitchOn);
    // Where the question is not expected, matching is on already and the access check has run by
    // itself on opening.
    if (c.askedToSwitchOn) ASSERT_TRUE(driver.tapAlertButton("开启"));
    if (c.matches) {
      ASSERT_TRUE(waitFor([&] { return !screen->mixedContacts.empty(); }));
      EXPECT_TRUE(alertMessages().empty());
      // The service's answer to switching matching on may come after the match.
      ASSERT_TRUE(waitFor([&] { return KRPbMatchManager::shareInstance().isPbMatchOpen(); }));
    } else {
      // A refusal arrives from the address book's thread by way of the main queue, so the alert is
      // waited for and not read at once.
      ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
      // Said as on this device, not as on another maker's phone.
      EXPECT_EQ(alertMessages(), std::vector<std::string>{"请在系统设置的“隐私-通讯录”选项中，选择允许Fenro访问你的通讯录"});
      EXPECT_TRUE(screen->mixedContacts.empty());
    }
    // Alerts and the screen are cleared away, so the next case opens a new screen over the same
    // start and reads its own messages alone.
    dismissAlerts();
    nav->popViewController(false);
    driver.settle();
  }
}

TEST_F(MyPbFriendsTest, DecliningToSwitchMatchingOnLeavesTheScreenEmpty) {
  fillPhoneBook();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  // Nothing is expected to happen, so there is no condition to wait for. The queued work is run to
  // its end instead, which would bring out a match started by mistake.
  env_.runUntilIdle();
  EXPECT_TRUE(screen->mixedContacts.empty());
  // Declining must not reach the service either: its record of the user still has matching off.
  EXPECT_FALSE(matchAllowedAtService());
  EXPECT_EQ(nav->topViewController(), screen);
}

}  // namespace my_pb_friends_view_controller_e2e_test
}  // namespace parlix::test
