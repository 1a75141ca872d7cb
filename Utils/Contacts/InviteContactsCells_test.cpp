// The tickable invitation rows: the check picture follows the tick on a
// reused row, and a phone-book row shows the book's picture only when the
// person still has one.

#include "Utils/Contacts/InviteContactsCells.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Utils/test/UtilsViewTest.h"
#include "data/PbUserInfo.h"
#include "data/WbUserInfo.h"
#include "platform/social/AddressBook.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace invite_contacts_cells_test {

class InviteContactsCellsTest : public test::UtilsViewTest {
 protected:
  // Starts empty for each test, so a lookup finds a person only after the test has added one.
  social::AddressBook book;
};

TEST_F(InviteContactsCellsTest, TheCheckFollowsTheTickOnAReusedRow) {
  auto wbCell = std::make_shared<InviteWbContactsCell>();
  auto pbCell = std::make_shared<InvitePbContactsCell>();
  // The same two cells go through all three passes, so the tick is seen both to clear and to come
  // back; fresh cells would not show a leftover picture.
  for (bool selected : {true, false, true}) {
    SCOPED_TRACE(selected);
    const std::string expected(selected ? InviteContactsCell::kCheckedImage : InviteContactsCell::kUncheckedImage);
    auto weibo = std::make_shared<WbUserInfo>();
    weibo->setName("微博朋友");
    weibo->selected = selected;
    wbCell->setUserInfo(weibo);
    EXPECT_EQ(wbCell->checkImageView->image()->name(), expected);
    EXPECT_EQ(wbCell->nameLabel->text(), "微博朋友");
    // No profileUrl is set, so the loader is given an empty address and the placeholder is what
    // stays on the row.
    EXPECT_EQ(wbCell->avatarImageView->image()->name(), InviteContactsCell::kAvatarPlaceholder);

    PbUserInfo entry;
    entry.setName(std::string("王芳"));
    entry.phoneNUm = "13800000001";
    entry.selected = selected;
    // The book has nobody in it, so this fill also takes the path where no person is found.
    pbCell->serPbUserInfo(entry, &book);
    EXPECT_EQ(pbCell->checkImageView->image()->name(), expected);
    EXPECT_EQ(pbCell->nameLabel->text(), "王芳");
    EXPECT_EQ(pbCell->phoneLabel->text(), "13800000001");
  }
}

TEST_F(InviteContactsCellsTest, APhoneBookRowShowsTheBooksPictureOnlyWhileThePersonHasOne) {
  auto photo = ui::Image::withColor(ui::Color::rgb255(230, 120, 40), {40, 40});
  social::AddressBookPerson person;
  person.firstName = "芳";
  person.phoneNumbers = {"13800000001"};
  person.imageData = photo->pngData();
  const int32_t withPhoto = book.addPerson(person);
  // The second record differs from the first only in having no image bytes, so a different avatar
  // can come only from the picture.
  person.imageData.clear();
  const int32_t withoutPhoto = book.addPerson(person);

  // The order matters because one cell serves all cases: a photo must give way to the placeholder,
  // and the last case shows that a photo returns after two rows without one. The id 999 was not
  // given out by either addPerson call.
  const struct {
    const char* what;
    int32_t recordId;
    bool showsPhoto;
  } cases[] = {{"with a picture", withPhoto, true}, {"without one", withoutPhoto, false},
               {"gone from the book", 999, false}, {"with a picture again", withPhoto, true}};
  auto cell = std::make_shared<InvitePbContactsCell>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PbUserInfo entry;
    entry.recordId = c.recordId;
    cell->serPbUserInfo(entry, &book);
    // Compares two booleans: the image carries the placeholder's name exactly when no photo is
    // expected.
    EXPECT_EQ(cell->avatarImageView->image()->name() == InviteContactsCell::kAvatarPlaceholder, !c.showsPhoto);
  }
  // The id is a valid one with a photo, so the null result is due to the absent book alone.
  EXPECT_EQ(addressBookPicture(nullptr, withPhoto), nullptr);

  // Two rows as the invitation list shows them, one ticked.
  auto weibo = std::make_shared<WbUserInfo>();
  weibo->setName("微博朋友");
  weibo->selected = true;
  auto wbCell = std::make_shared<InviteWbContactsCell>();
  wbCell->setUserInfo(weibo);
  PbUserInfo entry;
  entry.setName(std::string("王芳"));
  entry.phoneNUm = "13800000001";
  entry.recordId = withPhoto;
  // The last loop entry had no name or number, so the cell is filled again before it is drawn.
  cell->serPbUserInfo(entry, &book);
  std::vector<std::shared_ptr<ui::TableViewCell>> rows = {wbCell, cell};
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows are 50 points high and start at 64, so the first lies at y 64 and the second at 114.
    rows[i]->setFrame(ui::Rect(0, 64 + 50.0 * double(i), root->bounds().width(), 50));
    rows[i]->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(rows[i]);
  }
  uitest::keepScreenshot(driver, "invite_contacts_cells");
}

}  // namespace invite_contacts_cells_test
}  // namespace parlix
