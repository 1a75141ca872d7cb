// The add/invite row: which word and state its button shows for each kind of
// person, what it shows for a phone-book entry, and who hears a tap.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/test/UtilsViewTest.h"
#include "Utils/Contacts/AddContactsMixedCell.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace add_contacts_mixed_cell_test {

// Keeps the cells in the order they were tapped. The raw pointers are compared for identity, so
// the rows have to outlive the check.
class RecordingDelegate : public AddContactsMixedCellDelegate {
 public:
  void addContactsMixedCellCell(AddContactsMixedCell& cell) override { tapped.push_back(&cell); }
  std::vector<AddContactsMixedCell*> tapped;
};

// A missing image reads as "", which lets the tables state a removed background as an ordinary
// expected value.
std::string backgroundName(const ui::Button& button, unsigned state) {
  auto image = button.backgroundImageForState(state);
  return image ? image->name() : "";
}

// Sets following and invited separately, so a case can make them disagree and show which one the
// row reads. No avatar URL is given, which is why the placeholder is expected later.
std::shared_ptr<KRUserInfo> user(std::string name, bool following, bool invited) {
  auto u = std::make_shared<KRUserInfo>();
  u->setNickName(std::move(name));
  u->signature = "签名";
  u->following = following;
  u->invited = invited;
  return u;
}

class AddContactsMixedCellTest : public test::UtilsViewTest {
 protected:
  // The base fixture is set up first; the book is then reset so that each test adds its own
  // people.
  void SetUp() override {
    test::UtilsViewTest::SetUp();
    book.resetForTesting();
  }

  // One cell shows every case in turn, so a state left over from the last
  // fill shows up as a fault.
  std::shared_ptr<AddContactsMixedCell> cell = std::make_shared<AddContactsMixedCell>();
  social::AddressBook book;
};

// One expectation for two fills: the Weibo friend and the phone-book entry built from a case must
// give the same button.
struct ButtonCase {
  const char* what;
  bool groupInvite;
  bool on;  // following or invited, as the row reads it
  std::string title;
  bool enabled;
  std::string normalBackground;  // "" once disabled
};

// The telling cases are those where the flags differ: following without invited is "已添加" outside a
// group but "添加" inside one, and invited without following is the reverse. Disabled buttons must
// have lost both background images.
TEST_F(AddContactsMixedCellTest, AServiceUserReadsInvitedInAGroupInvitationAndFollowingOutsideIt) {
  struct Case {
    bool groupInvite, following, invited;
    std::string title;
    bool enabled;
  };
  // The last case repeats the first straight after a disabled one. It fails if the fill does not
  // restore the background images that disabling removed.
  const std::vector<Case> cases = {
      {false, false, false, "添加", true},  {false, true, false, "已添加", false},
      {false, false, true, "添加", true},   {true, true, false, "添加", true},
      {true, false, true, "已添加", false}, {true, true, true, "已添加", false},
      {false, false, false, "添加", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.groupInvite << " following " << c.following << " invited "
                                    << c.invited);
    // Set before the fill, because changing it afterwards would not redraw the button.
    cell->groupInvite = c.groupInvite;
    cell->setUserInfo(user("安娜", c.following, c.invited));
    EXPECT_EQ(cell->actionBtn->titleForState(ui::ControlState::Normal), c.title);
    EXPECT_EQ(cell->actionBtn->isEnabled(), c.enabled);
    EXPECT_EQ(backgroundName(*cell->actionBtn, ui::ControlState::Normal), c.enabled ? "18_blue_fill_btn" : "");
    EXPECT_EQ(backgroundName(*cell->actionBtn, ui::ControlState::Highlighted),
              c.enabled ? "18_blue_fill_btn_hover" : "");
  }
  EXPECT_EQ(cell->nameLabel->text(), "安娜");
  EXPECT_EQ(cell->desLabel->text(), "签名");
  EXPECT_EQ(cell->avatarView->image()->name(), AddContactsMixedCell::kAvatarPlaceholder);
}

// Fills the same cell with a Weibo friend and then a phone-book entry in each case, since both go
// through applyInviteState(). The expected backgrounds also tell the two enabled styles apart:
// "18_blue_btn" for "邀请" and "18_blue_fill_btn" for "添加".
TEST_F(AddContactsMixedCellTest, WeiboFriendsAndPhoneBookEntriesInviteOutsideAGroupAndAddInsideOne) {
  const std::vector<ButtonCase> cases = {
      {"not invited", false, false, "邀请", true, "18_blue_btn"},
      {"invited", false, true, "已邀请", false, ""},
      {"group, not invited", true, false, "添加", true, "18_blue_fill_btn"},
      {"group, invited", true, true, "已添加", false, ""},
      {"not invited again", false, false, "邀请", true, "18_blue_btn"},
  };
  for (const auto& c : cases) {
    cell->groupInvite = c.groupInvite;
    auto weibo = std::make_shared<WbUserInfo>();
    weibo->setName("微博朋友");
    weibo->invited = c.on;
    cell->setWbUserInfo(weibo);
    // Reads the button as it is when called, so it has to run after each fill and before the next
    // one overwrites the state.
    auto check = [&](const char* kind) {
      SCOPED_TRACE(testing::Message() << kind << ": " << c.what);
      EXPECT_EQ(cell->actionBtn->titleForState(ui::ControlState::Normal), c.title);
      EXPECT_EQ(cell->actionBtn->isEnabled(), c.enabled);
      EXPECT_EQ(backgroundName(*cell->actionBtn, ui::ControlState::Normal), c.normalBackground);
    };
    check("weibo");
    EXPECT_EQ(cell->nameLabel->text(), "微博朋友");
    EXPECT_EQ(cell->desLabel->text(), "来自微博");

    PbUserInfo entry;
    entry.setName(std::string("王芳"));
    entry.phoneNUm = "13800000001";
    entry.invited = c.on;
    cell->setPbUserInfo(entry, &book);
    check("phone book");
  }
  // Holds because setPbUserInfo() stores nothing. After such a fill wbUserInfo() still returns the
  // earlier friend, so it does not tell which kind of person the row is showing.
  EXPECT_EQ(cell->wbUserInfo()->name(), "微博朋友") << "a phone-book fill keeps the stored friend";
}

// The book supplies only the picture, and the entry supplies the texts. To prove it, the person
// with the photo is "芳" with a number ending in 1, while the entry says "王芳" with one ending in 2,
// and the labels must follow the entry.
TEST_F(AddContactsMixedCellTest, APhoneBookEntryShowsItsNumberForAMissingNameAndTheBooksPictureWhenThereIsOne) {
  auto photo = ui::Image::withColor(ui::Color::rgb255(230, 120, 40), {40, 40});
  social::AddressBookPerson withPhoto;
  withPhoto.firstName = "芳";
  withPhoto.phoneNumbers = {"13800000001"};
  withPhoto.imageData = photo->pngData();
  int32_t photoId = book.addPerson(withPhoto);
  social::AddressBookPerson plain;
  plain.phoneNumbers = {"13800000002"};
  int32_t plainId = book.addPerson(plain);

  struct Case {
    const char* what;
    int32_t recordId;
    const social::AddressBook* book;
    std::string name;
    bool showsPhoto;
  };
  // Three different ways lead to the placeholder: a person without image data, an id the book does
  // not hold, and no book at all. The photo case comes back at the end to show that a placeholder
  // left by earlier fills is replaced.
  const std::vector<Case> cases = {
      {"with a picture", photoId, &book, "王芳", true},
      {"without a picture", plainId, &book, "", false},
      {"no longer in the book", 999, &book, "李雷", false},
      {"no book given", photoId, nullptr, "王芳", false},
      {"with a picture again", photoId, &book, "王芳", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PbUserInfo entry;
    entry.setName(c.name);
    entry.phoneNUm = "13800000002";
    entry.recordId = c.recordId;
    cell->setPbUserInfo(entry, c.book);
    EXPECT_EQ(cell->nameLabel->text(), c.name.empty() ? "13800000002" : c.name);
    EXPECT_EQ(cell->desLabel->text(), "13800000002");
    auto image = cell->avatarView->image();
    // Stops the test here on a null image, because the checks below dereference it.
    ASSERT_TRUE(image);
    if (c.showsPhoto) {
      // The picture comes from PNG data rather than a named asset, so it is recognised by not
      // having the placeholder's name and by matching the width of the original photo.
      EXPECT_NE(image->name(), AddContactsMixedCell::kAvatarPlaceholder);
      EXPECT_EQ(image->size().width, photo->size().width);
    } else {
      EXPECT_EQ(image->name(), AddContactsMixedCell::kAvatarPlaceholder);
    }
  }
}

// Builds five rows with different button states, taps each one and expects to hear only from
// enabled buttons that have a delegate.
TEST_F(AddContactsMixedCellTest, TappingTheButtonTellsTheDelegateAboutItsCellAndRowsDrawReadably) {
  std::vector<std::shared_ptr<AddContactsMixedCell>> rows;
  auto addRow = [&](bool groupInvite) {
    auto row = std::make_shared<AddContactsMixedCell>();
    row->groupInvite = groupInvite;
    // The row count is read before the new row is pushed, so rows stack without gaps from y 64:
    // the third, with two already present, starts at 64 + 2 * 56 = 176.
    row->setFrame(ui::Rect(0, 64 + AddContactsMixedCell::kRowHeight * rows.size(), root->bounds().width(),
                           AddContactsMixedCell::kRowHeight));
    row->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(row);
    rows.push_back(row);
    return row;
  };
  addRow(false)->setUserInfo(user("安娜", false, false));
  addRow(false)->setUserInfo(user("鲍勃", true, false));
  auto weibo = std::make_shared<WbUserInfo>();
  weibo->setName("微博朋友");
  addRow(false)->setWbUserInfo(weibo);
  PbUserInfo entry;
  entry.phoneNUm = "13800000001";
  entry.invited = true;
  addRow(false)->setPbUserInfo(entry, &book);
  // The same entry can be changed for the next row, since the row filled before has already put
  // its texts and button state into its views.
  entry.invited = false;
  addRow(true)->setPbUserInfo(entry, &book);

  auto delegate = std::make_shared<RecordingDelegate>();
  // Stops at four on purpose, leaving the fifth row with an enabled button and no delegate.
  for (size_t i = 0; i < 4; ++i) rows[i]->delegate = delegate;
  ASSERT_TRUE(driver.tap(rows[2]->actionBtn));
  ASSERT_TRUE(driver.tap(rows[0]->actionBtn));
  // An added user's and an invited entry's buttons are disabled; the last row has no delegate.
  driver.tap(rows[1]->actionBtn);
  driver.tap(rows[3]->actionBtn);
  driver.tap(rows[4]->actionBtn);
  // The order is that of the taps, the Weibo row before the first user, not that of the rows on
  // screen. The exact match also proves that the last three taps reported nothing.
  EXPECT_EQ(delegate->tapped, (std::vector<AddContactsMixedCell*>{rows[2].get(), rows[0].get()}));
  uitest::keepScreenshot(driver, "add_contacts_mixed_cells");
}

}  // namespace add_contacts_mixed_cell_test
}  // namespace parlix
