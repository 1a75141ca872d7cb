// The chat's title with its group marks, and the chat embedded in a group
// page whose title buttons change height.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Model/KRGroupInfo.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextLayout.h"

namespace parlix::test {
namespace chat_view_controller_title_test {

using nlohmann::json;

// Plays the group page that owns an embedded chat. Being both a view controller and a
// GroupContainer, it can be handed to setOwnerViewController, and it counts refreshTitle calls
// instead of laying out a title.
class Container : public ui::ViewController, public GroupContainer {
 public:
  void refreshTitle() override { ++titleRefreshes; }
  int titleRefreshes = 0;
};

class ChatTitle : public GroupChatScreenTest {
 protected:
  // Registers the group with the groups manager and its category with the message manager. cat2 is
  // assigned again after groupFromDic, so the record holds the wanted value whatever the parsing
  // made of it.
  void joinGroup(const std::string& gid, const std::string& name, int cat1, int cat2 = 0) {
    auto g = groupFromDic({{"gid", gid}, {"name", name}, {"cat1", cat1}, {"cat2", cat2}});
    g->cat2 = cat2;
    KRGroupsManager::shareInstance().addGroupInfo(g);
    manager_->setLocalGroupCat(g, gid);
  }
  // Measures the label's current text in its current font without regard to its frame, so a width
  // above the frame's means the title was cut.
  double textWidth() {
    return ui::TextLayout::sizeWithFont(chat->titleLabel->text(), chat->titleLabel->font()).width;
  }
};

TEST_F(ChatTitle, MarksShowOnlyInTheNormalViewAndStayCentredWithTheTitle) {
  struct Case {
    const char* name;
    int cat1, cat2;
    bool shielded;
    int viewType;
    bool mark, muted;
  };
  // The mark shows for cat1 1, and for cat1 2 when cat2 is 1. Muting is independent of it, and
  // view type 2 hides both.
  const Case cases[] = {
      {"private, muted", 1, 0, true, 0, true, true},
      {"union", 2, 1, false, 0, true, false},
      {"public, muted", 2, 0, true, 0, false, true},
      {"public", 2, 0, false, 0, false, false},
      {"private, muted, attention view", 1, 0, true, 2, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a group of its own, 961 to 965, so no category or notify type carries over to
    // the next.
    const std::string gid = std::to_string(960 + ++n);
    joinGroup(gid, "Crew", c.cat1, c.cat2);
    open("G" + gid, "Crew", c.viewType);
    // The notify type changes after the screen has opened, so the title has to be laid out again
    // to show it.
    chat->conversation()->setMsgNotifyType(c.shielded ? 2 : 0);
    chat->resizeTitleFrame();
    EXPECT_EQ(!chat->privateImg->isHidden(), c.mark);
    EXPECT_EQ(!chat->notifyTypeImg->isHidden(), c.muted);
    if (c.mark && c.muted) {
      const ui::Rect t = chat->titleLabel->frame(), m = chat->privateImg->frame(), s = chat->notifyTypeImg->frame();
      // Title and marks share 157 points. With marks 16 wide, 2 + 16 + 16 + 4 = 38 go to them and
      // at most 119 to the name.
      EXPECT_DOUBLE_EQ(t.width(), std::min(157.0 - (2 + m.width() + s.width() + 4), textWidth()));
      EXPECT_DOUBLE_EQ(m.maxX() + 2, t.x());
      EXPECT_DOUBLE_EQ(s.x(), t.maxX() + 2);
      EXPECT_DOUBLE_EQ(m.midY(), t.midY());
      const double superW = chat->titleLabel->superview()->frame().width();
      // The private mark, its gap of 2 and the title are centred as one block, and the mute mark
      // hangs outside it. For a bar of 200, a title of 100 and a mark of 16, the block of 118
      // starts at 41 and the title at 59.
      EXPECT_DOUBLE_EQ(t.x(), (superW - t.width() + 2 + m.width()) / 2);
      screenshot("chat_title_both_marks");
    }
    nav->popToRootViewController(false);
    driver.settle();
  }
}

TEST_F(ChatTitle, LongNameIsCutToWhatTheMarksLeave) {
  joinGroup("970", "A", 1);
  open("G970", "A");
  chat->conversation()->setMsgNotifyType(2);
  // No resizeTitleFrame call follows, so the rename itself has to lay out the title.
  chat->ChatSetChangeGroupName(std::string("一个名字很长很长很长很长很长很长很长很长的群"));
  const double marks = 2 + chat->privateImg->frame().width() + chat->notifyTypeImg->frame().width() + 4;
  // If the name fitted, the width below would be the text's own and prove nothing about the cut.
  ASSERT_GT(textWidth(), 157 - marks);
  EXPECT_DOUBLE_EQ(chat->titleLabel->frame().width(), 157 - marks);
}

TEST_F(ChatTitle, PrivateGroupOnlyKnownByItsRecordIsRememberedAsPrivate) {
  open("G971", "Crew");
  // The group never went through joinGroup, so the manager can learn its category from the layout
  // below alone.
  ASSERT_FALSE(manager_->isPrivateGroup("971"));
  chat->bTempGroup = false;
  chat->groupInfo = groupFromDic({{"gid", "971"}, {"cat1", 1}});
  chat->resizeTitleFrame();
  EXPECT_FALSE(chat->privateImg->isHidden());
  EXPECT_TRUE(manager_->isPrivateGroup("971"));
}

TEST_F(ChatTitle, EmbeddedChatFollowsTheContainersTitleButtons) {
  joinGroup("972", "Crew", 2);
  auto host = std::make_shared<Container>();
  auto embedded = ChatViewController::make("G972", std::string("Crew"), std::nullopt);
  embedded->setOwnerViewController(host);
  show(embedded);
  chat->resizeTitleFrame();
  EXPECT_GE(host->titleRefreshes, 1) << "the container lays its own title out again";


  auto& table = *chat->tableView;
  chat->tableContentInsetValue = 10;
  table.setContentInset({10, 0, 0, 0});
  table.setContentOffset({0, -10});
  // A height of 30 moves the table by 39, and the inset becomes 10 + 39 = 49. A height of 0 gives
  // 0, not 9.
  chat->titleButtonFrameChanged(30);
  EXPECT_EQ(chat->delTopOffset, 39);
  EXPECT_EQ(table.contentInset().top, 49);
  EXPECT_EQ(table.contentOffset().y, -49) << "a table at its top stays at its top";
  table.setContentOffset({0, 200});
  chat->titleButtonFrameChanged(0);
  EXPECT_EQ(chat->delTopOffset, 0);
  EXPECT_EQ(table.contentInset().top, 10);
  EXPECT_EQ(table.contentOffset().y, 200) << "a scrolled table keeps its place";

  chat->switchViewToShow(false);
  EXPECT_FALSE(table.scrollsToTop());
  chat->switchViewToShow(true);
  EXPECT_TRUE(table.scrollsToTop());
}

// The container places a page's view without appearance calls: grown over
// its removed title bar, the chat keeps its closed panels below the input
// bar, which takes the touches on it.
TEST_F(ChatTitle, EmbeddedChatPlacedWithoutAppearingShowsItsInputBar) {
  joinGroup("973", "Crew", 2);
  auto host = std::make_shared<Container>();
  chat = ChatViewController::make("G973", std::string("Crew"), std::nullopt);
  chat->setOwnerViewController(host);
  auto page = chat->view();
  const double bottom = chat->containerView->bounds().height();
  EXPECT_EQ(bottom, page->bounds().height());
  EXPECT_EQ(chat->toolbarContainerView->frame().maxY(), bottom);
  EXPECT_GE(chat->expressionView->frame().y(), bottom);
  EXPECT_GE(chat->moreFunctionsView->frame().y(), bottom);
  // A closed panel lying over the input bar would win this hit test, so the field's centre is
  // tried in page coordinates.
  const ui::Point input = chat->growingTextView->convertPointTo(chat->growingTextView->bounds().center(), page.get());
  EXPECT_EQ(page->hitTest(input), chat->growingTextView);
}

// Under the name, the channel's state as the conversation list's title gives
// it; once connected the line goes. The engine's callbacks set it.
TEST_F(ChatTitle, TheLineUnderTheNameFollowsTheConnectionState) {
  const struct {
    int state;
    const char* line;  // empty: hidden
  } cases[] = {{1, "未连接"}, {0, "未连接"}, {4, "连接中..."}, {3, "收取中..."}, {2, ""}, {1, "未连接"}};
  // Set before opening, so the first text comes from the state found then and not from a callback.
  engine_->setConnectState(1);
  open("20002", "Bob");
  auto line = chat->linkStateLabel;
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->isHidden()) << "not connected when it opens";
  EXPECT_EQ(line->text(), "未连接");
  EXPECT_EQ(chat->titleLabel->text(), "Bob") << "the name stays as it is";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    engine_->onConnectState(nullptr, c.state);
    env_.runUntilIdle();
    EXPECT_EQ(line->isHidden(), std::string(c.line).empty());
    if (*c.line) EXPECT_EQ(line->text(), c.line);
  }
  // Below the name's glyphs, inside the bar.
  EXPECT_GE(line->frame().y(), chat->titleLabel->frame().midY() + 8);
  EXPECT_LE(line->frame().maxY(), line->superview()->bounds().height());
}

}  // namespace chat_view_controller_title_test
}  // namespace parlix::test
