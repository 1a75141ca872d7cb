// Pasteboards: the text as the plain-text item, typed items, named boards.

#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

namespace parlix::ui {
namespace pasteboard_test {

// Boards are shared by the whole process, so each test purges them afterwards; a "share" board
// left behind would make the lookup that expects none fail.
class PasteboardTest : public ::testing::Test {
 protected:
  void TearDown() override { Pasteboard::purgeSharedInstance(); }
};

TEST_F(PasteboardTest, TextIsThePlainTextItem) {
  auto& board = Pasteboard::generalPasteboard();
  const long before = board.changeCount();
  const std::string text = "复制的文字";
  board.setString(text);
  // The item holds the encoded bytes, not characters: these five take three bytes each in UTF-8,
  // 15 in all.
  EXPECT_EQ(board.dataForType(std::string(Pasteboard::kPlainTextType)), base::Data(text.begin(), text.end()));
  board.setData({'a', 'b'}, std::string(Pasteboard::kPlainTextType));
  EXPECT_EQ(board.string(), "ab");
  board.setData({1, 2, 3}, "com.crv.appdata.demo");
  // Replacing the items keeps only what is given; the text goes with its item.
  auto items = board.items();
  // This edits a copy, so the board keeps its text until setItems.
  items.erase(std::string(Pasteboard::kPlainTextType));
  board.setItems(items);
  EXPECT_FALSE(board.hasStrings());
  EXPECT_EQ(board.dataForType("com.crv.appdata.demo"), (base::Data{1, 2, 3}));
  // One setString, two setData and one setItems make four changes, hence more than before + 3.
  EXPECT_GT(board.changeCount(), before + 3);
}

TEST_F(PasteboardTest, NamedBoardsAndPersistence) {
  EXPECT_FALSE(Pasteboard::pasteboardWithName("share", false));
  auto board = Pasteboard::pasteboardWithName("share", true);
  ASSERT_TRUE(board);
  // Compares pointers: the lookup must return the same board, not an equal one.
  EXPECT_EQ(Pasteboard::pasteboardWithName("share", false), board);
  EXPECT_FALSE(board->isPersistent());
  board->setPersistent(true);
  EXPECT_TRUE(board->isPersistent());
  EXPECT_FALSE(Pasteboard::generalPasteboard().isPersistent());
  Pasteboard::removePasteboardWithName("share");
  // The local pointer still owns the board; only its name is gone.
  EXPECT_FALSE(Pasteboard::pasteboardWithName("share", false));
}

}  // namespace
}  // namespace parlix::ui
