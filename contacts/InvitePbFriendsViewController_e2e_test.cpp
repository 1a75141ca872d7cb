// The SMS invitation of phone-book entries against the local service: ticking
// gathers the entries in the strip and counts them on the button, the search
// keeps the ticks, one SMS goes to every ticked number in ticking order and
// only a sent one is recorded by the service.

#include "contacts/InvitePbFriendsViewController.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRMessageComposeVc.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/KRSearchBar.h"
#include "contacts/AvatarGridViewCellContent.h"
#include "Utils/Contacts/InviteContactsCells.h"
#include "contacts/MyPbFriendsViewController.h"
#include "contacts/test/ContactsServiceTest.h"
#include "data/PbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "platform/social/MessageComposer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "service/InviteRoutes.h"

namespace parlix::test {
namespace invite_pb_friends_view_controller_e2e_test {

// open() has to run first in a test: listed(), strip(), composer() and tick() work on the
// presented screen, and the first three dereference its pointer without a check.
class InvitePbFriendsTest : public PhoneBookServiceTest {
 protected:
  // Four entries without an account, one with a picture in the address book.
  void open() {
    auto& book = social::AddressBook::shared();
    social::AddressBookPerson withPicture{0, "晨", "陈", {"13900000001"}, {}, {}};
    // A plain coloured square is enough, as the tests compare the row's image with the placeholder
    // and don't look at its pixels.
    withPicture.imageData = ui::Image::withColor(ui::Color::rgb255(230, 120, 40), {40, 40})->pngData();
    // The initialisers run from top to bottom, so the records enter the address book in this order
    // and each returned id stays with its own name and number. The order is deliberately useless
    // as a sorted list, which lets the tests see the sorting.
    const struct {
      const char* name;
      const char* phone;
      int32_t record;
    } people[] = {{"陈晨", "13900000001", book.addPerson(withPicture)},
                  {"赵六", "13900000003", book.addPerson({0, "六", "赵", {"13900000003"}, {}, {}})},
                  {"安妮", "13900000004", book.addPerson({0, "妮", "安", {"13900000004"}, {}, {}})},
                  {"Zoe", "13900000005", book.addPerson({0, "Zoe", std::nullopt, {"13900000005"}, {}, {}})}};
    std::vector<std::shared_ptr<PbUserInfo>> entries;
    for (const auto& p : people) {
      auto e = std::make_shared<PbUserInfo>();
      e->setName(p.name);
      e->phoneNUm = p.phone;
      e->recordId = p.record;
      e->selected = true;  // left over from an earlier screen
      entries.push_back(e);
    }
    screen = std::make_shared<InvitePbFriendsViewController>();
    screen->setPbContacts(entries);
    nav->presentViewController(KRNavigationController::make(screen), false);
    driver.settle();
  }

  // Reads the array behind the rows, not the cells, so rows that are scrolled out of sight count
  // too.
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& e : screen->searchedItems) out.push_back(e->name().value_or(""));
    return out;
  }
  // The names in the strip and whether its last item is the add-more one.
  std::vector<std::string> strip() {
    std::vector<std::string> out;
    const int n = screen->gridView->numberOfItems();
    for (int i = 0; i < n; ++i) {
      // Asks the controller for the item directly, so the result doesn't depend on what the grid
      // has laid out. The content view is then found by its tag inside the cell.
      auto cell = screen->gridViewCellForItemAtIndex(*screen->gridView, i);
      auto content = std::dynamic_pointer_cast<AvatarGridViewCellContent>(cell->viewWithTag(InvitePbFriendsViewController::kStripContentTag));
      out.push_back(content->addMoreView->isHidden() ? content->nameLabel->text() : "+");
    }
    return out;
  }
  // The SMS sheet may be presented by the screen or by its navigation controller, so both are
  // searched. Null means that neither presents one, which the tests also use to see that the sheet
  // has closed.
  std::shared_ptr<KRMessageComposeVc> composer() const {
    for (const auto& vc : {screen->presentedViewController(), screen->navigationController()
                                                                  ? screen->navigationController()->presentedViewController()
                                                                  : nullptr})
      if (auto c = std::dynamic_pointer_cast<KRMessageComposeVc>(vc)) return c;
    return nullptr;
  }
  void tick(const char* name) {
    // A failed ASSERT leaves just this helper. A caller that must stop as well has to wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(driver.tap(name)) << name;
    driver.settle();
  }

  std::shared_ptr<InvitePbFriendsViewController> screen;
};

TEST_F(InvitePbFriendsTest, TickingGathersTheEntriesAndCountsThemOnTheButton) {
  open();
  EXPECT_TRUE(driver.isShowing("邀请通讯录好友"));
  // The entries went in as 陈晨, 赵六, 安妮, Zoe. Sorted by sound they are an, chen, zhao, Zoe, with the
  // Latin name compared among the pinyin ones.
  EXPECT_EQ(listed(), (std::vector<std::string>{"安妮", "陈晨", "赵六", "Zoe"})) << "pinyin order";
  EXPECT_EQ(strip(), std::vector<std::string>{"+"}) << "earlier ticks are cleared";
  EXPECT_FALSE(screen->inviteBtn->isEnabled());
  EXPECT_EQ(screen->inviteBtn->currentTitle(), "邀请(0)");
  screenshot("invite_pb_friends_empty");

  // Ticked in an order that differs from the list's 安妮, 陈晨, 赵六, so the strip can't pass by
  // following the rows.
  for (const char* name : {"赵六", "安妮", "陈晨"}) tick(name);
  EXPECT_EQ(strip(), (std::vector<std::string>{"赵六", "安妮", "陈晨", "+"}));
  EXPECT_TRUE(screen->inviteBtn->isEnabled());
  EXPECT_EQ(screen->inviteBtn->currentTitle(), "邀请(3)");
  // The book's picture in the row and in the strip; the others the default.
  auto row = std::dynamic_pointer_cast<InvitePbContactsCell>(screen->tableView->cellForRowAtIndexPath({0, 1}));
  // Row 1 is 陈晨, the one entry whose address book record has a picture.
  ASSERT_TRUE(row);
  EXPECT_NE(row->avatarImageView->image(), nullptr);
  // The check for null alone would also pass with the placeholder.
  EXPECT_NE(row->avatarImageView->image(), ui::Image::named(InviteContactsCell::kAvatarPlaceholder));
  // Strip item 0 is 赵六, ticked first, whose record has no picture.
  auto item = std::dynamic_pointer_cast<AvatarGridViewCellContent>(
      screen->gridViewCellForItemAtIndex(*screen->gridView, 0)->viewWithTag(InvitePbFriendsViewController::kStripContentTag));
  EXPECT_EQ(item->avatarView->image(), ui::Image::named(AvatarGridViewCellContent::kAvatarPlaceholder));
  screenshot("invite_pb_friends_ticked");

  // Unticking in the list or tapping the avatar removes the same one.
  ASSERT_NO_FATAL_FAILURE(tick("安妮"));
  EXPECT_EQ(strip(), (std::vector<std::string>{"赵六", "陈晨", "+"}));
  // With 安妮 gone the strip is 赵六, 陈晨, +, so index 0 removes 赵六.
  screen->gridViewDidTapItemAtIndex(*screen->gridView, 0);
  driver.settle();
  EXPECT_EQ(strip(), (std::vector<std::string>{"陈晨", "+"}));
  EXPECT_EQ(screen->inviteBtn->currentTitle(), "邀请(1)");
  // Index 2 in 安妮, 陈晨, 赵六, Zoe; the strip and the list share the flag on the entry.
  EXPECT_FALSE(screen->searchedItems.at(2)->selected) << "赵六's row is unticked too";
  // 陈晨 is now the single entry left, which puts the add-more item at index 1.
  screen->gridViewDidTapItemAtIndex(*screen->gridView, 1);
  EXPECT_EQ(strip(), (std::vector<std::string>{"陈晨", "+"})) << "the add-more item does nothing";
  ASSERT_NO_FATAL_FAILURE(tick("陈晨"));
  EXPECT_FALSE(screen->inviteBtn->isEnabled());
  EXPECT_EQ(screen->inviteBtn->currentTitle(), "邀请(0)");
}

TEST_F(InvitePbFriendsTest, TheSearchKeepsTheTicksAndOnlyASentSmsIsRecorded) {
  open();
  ASSERT_NO_FATAL_FAILURE(tick("Zoe"));
  ASSERT_NO_FATAL_FAILURE(tick("陈晨"));
  ASSERT_TRUE(driver.tap(std::static_pointer_cast<ui::View>(screen->searchBar)));
  // Latin letters find a Chinese name by its pinyin, case is ignored, and an empty text brings the
  // whole list back.
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {{"zhao", {"赵六"}}, {"ZOE", {"Zoe"}}, {"chen", {"陈晨"}}, {"", {"安妮", "陈晨", "赵六", "Zoe"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    screen->searchBar->setText(c.text);
    EXPECT_EQ(listed(), c.found);
  }
  screen->searchBar->setText("zhao");
  // The list is narrowed to 赵六 here, while Zoe and 陈晨 were ticked before and have no row in the
  // result.
  ASSERT_NO_FATAL_FAILURE(tick("赵六"));
  EXPECT_EQ(strip(), (std::vector<std::string>{"Zoe", "陈晨", "赵六", "+"})) << "ticks outside the result stay";

  // The rounds share one screen and one store, so the recorded counts add up: the two that expect
  // 0 must come before the one that expects 3. In the first round the device would report success,
  // which shows that the cancel alone prevents the record.
  const struct {
    const char* what;
    social::MessageComposeResult device;
    const char* button;
    size_t recorded;
  } sends[] = {
      {"cancelled", social::MessageComposeResult::Sent, "取消", 0},
      {"not sent by the device", social::MessageComposeResult::Failed, "发送", 0},
      {"sent", social::MessageComposeResult::Sent, "发送", 3},
  };
  for (const auto& c : sends) {
    SCOPED_TRACE(c.what);
    social::MessageComposer::setSendResult(c.device);
    ASSERT_TRUE(driver.tap(screen->inviteBtn));
    driver.settle();
    ASSERT_TRUE(composer());
    // Zoe, 陈晨, 赵六 in ticking order; the list's order would put Zoe's number last.
    EXPECT_EQ(composer()->recipients(), (std::vector<std::string>{"13900000005", "13900000001", "13900000003"}))
        << "in ticking order";
    EXPECT_EQ(composer()->body(), utils::KRUIUtils::documentOfInviteMsg(0));
    if (c.recorded) screenshot("invite_pb_friends_sms");
    ASSERT_TRUE(driver.tap(c.button));
    // The sheet closes before the service has answered, so the wait also covers the progress HUD.
    // Reading the store earlier could miss the records.
    ASSERT_TRUE(waitFor([&] { return !composer() && !screen->hud; }));
    driver.settle();
    EXPECT_EQ(service::invitationsSentBy(host_->store(), kMe).size(), c.recorded);
  }
  const auto sent = service::invitationsSentBy(host_->store(), kMe);
  // One SMS to three numbers gives three records. The ASSERT also guards the reads of sent[0]
  // below.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "13900000005");
  EXPECT_EQ(sent[0].channel, "phone");
  EXPECT_EQ(sent[0].msg, utils::KRUIUtils::documentOfInviteMsg(0));
  // Neither the cancelled nor the failed round left an alert behind.
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(screen->inviteBtn->currentTitle(), "邀请(3)") << "the screen stays with its ticks";
  EXPECT_TRUE(nav->presentedViewController());
}

TEST_F(InvitePbFriendsTest, AFailedRecordAndADeviceWithoutSmsAreTold) {
  open();
  ASSERT_NO_FATAL_FAILURE(tick("陈晨"));
  // This setting belongs to the composer class, not to the screen, so it stays in force until it
  // is switched back further down.
  social::MessageComposer::setCanSendText(false);
  ASSERT_TRUE(driver.tap(screen->inviteBtn));
  driver.settle();
  EXPECT_FALSE(composer());
  EXPECT_EQ(alertMessages(), std::vector<std::string>{std::string(MyPbFriendsViewController::kNoSmsText)});
  // Without this the old alert would satisfy the wait below at once, and the text check would read
  // the wrong message.
  for (const auto& a : ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
  driver.settle();

  // The service refuses a list without numbers.
  social::MessageComposer::setCanSendText(true);
  // Emptied after the tick, so the entry is still chosen and the button still enabled when the SMS
  // goes out.
  screen->selectedItems.at(0)->phoneNUm = "";
  ASSERT_TRUE(driver.tap(screen->inviteBtn));
  driver.settle();
  ASSERT_TRUE(driver.tap("发送"));
  ASSERT_TRUE(waitFor([&] { return !alertMessages().empty(); }));
  // rfind with position 0 tests for a prefix; the reason that follows the comma is left open and
  // printed on failure.
  EXPECT_EQ(alertMessages().at(0).rfind("邀请失败,", 0), 0u) << alertMessages().at(0);
  EXPECT_FALSE(screen->hud);
  EXPECT_TRUE(service::invitationsSentBy(host_->store(), kMe).empty());
}

}  // namespace invite_pb_friends_view_controller_e2e_test
}  // namespace parlix::test
