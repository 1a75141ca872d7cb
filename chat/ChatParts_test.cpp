// The least card view, member sheet and more-functions panel of the chat
// screen, used as a person would: buttons tapped through the UI driver.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Model/KRUserInfo.h"
#include "Utils/Controllers/test/ShellScreenTest.h"
#include "Utils/KRBadgeView.h"
#include "chat/ChatMoreFunctionViews.h"
#include "Utils/Views/KRCardView.h"
#include "Utils/Views/KRUserOperationVc.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/base/Clock.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace chat_parts_test {

// Each row runs a fresh card through setCinfo() and reads back what its labels and place icon
// show.
TEST(KRCardViewTest, LinesFollowTheCardType) {
  struct Case {
    const char* name;
    int type;
    std::function<void(KRCardInfo&)> fill;
    const char* heading;
    const char* main;
    const char* second;
    bool placeIcon;    // shown
    bool secondShown;
  };
  // A person's title heads the card only when it has text: unset and empty both give "个人名片", while
  // "工程师" is shown itself. For groups, gcat2 = 1 is what changes the heading to "联盟名片". An empty
  // second line does not hide the label: the shared link keeps it visible, whereas activity and
  // comment cards hide it.
  const std::vector<Case> cases = {
      {"person without title", KRCardInfo::kPerson, [](KRCardInfo& i) { i.uid = "20003", i.name = "老周"; },
       "个人名片", "老周", "Fenro号:20003", false, true},
      {"person with empty title", KRCardInfo::kPerson, [](KRCardInfo& i) { i.uid = "7", i.title = ""; },
       "个人名片", "", "Fenro号:7", false, true},
      {"person with title", KRCardInfo::kPerson, [](KRCardInfo& i) { i.title = "工程师", i.uid = "7"; },
       "工程师", "", "Fenro号:7", false, true},
      {"group", KRCardInfo::kGroup, [](KRCardInfo& i) { i.gname = "读书会", i.gposition = "北京"; },
       "群组名片", "读书会", "北京", true, true},
      {"union", KRCardInfo::kGroup, [](KRCardInfo& i) { i.gname = "联", i.gcat2 = 1; }, "联盟名片", "联", "", true,
       true},
      {"shared link", KRCardInfo::kShareFeed,
       [](KRCardInfo& i) { i.fTitle = "分享链接", i.fName = "页面", i.fDesc = "", i.avatar = "http://pic.local/p.jpg"; }, "分享链接", "页面", "", false,
       true},
      {"activity", KRCardInfo::kActivity, [](KRCardInfo& i) { i.aTitle = "群组活动", i.aDesc = "周末爬山"; },
       "群组活动", "周末爬山", "", false, false},
      {"comment", KRCardInfo::kFeedComment, [](KRCardInfo& i) { i.aTitle = "评论", i.aDesc = "好书"; }, "评论",
       "好书", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto card = KRCardView::load();
    // The outlets are asserted because the lines below go through them without a further check.
    ASSERT_TRUE(card && card->cardArrow && card->cardTitle && card->cardNameLabel && card->cardSubtitle);
    auto info = std::make_shared<KRCardInfo>();
    info->setCardType(c.type);
    c.fill(*info);
    card->setCinfo(info);
    EXPECT_EQ(card->cinfo(), info);
    EXPECT_EQ(card->cardTitle->text(), c.heading);
    EXPECT_EQ(card->cardNameLabel->text(), c.main);
    EXPECT_EQ(card->cardSubtitle->text(), c.second);
    EXPECT_EQ(!card->cardPositon->isHidden(), c.placeIcon);
    EXPECT_EQ(!card->cardSubtitle->isHidden(), c.secondShown);
    // Checked only where the second line is visible without the icon; group cards show both, so
    // their line has to start elsewhere.
    if (!c.placeIcon && c.secondShown)
      EXPECT_EQ(card->cardSubtitle->frame().x(), card->cardPositon->frame().x()) << "the line takes the icon's place";
  }
}

// A link without a picture gives its lines the card's width; with an empty
// second line the main line takes both rows.
TEST(KRCardViewTest, SharedLinkWithoutPictureUsesTheWholeCard) {
  auto card = KRCardView::load();
  auto info = std::make_shared<KRCardInfo>();
  info->setCardType(KRCardInfo::kShareFeed);
  info->fTitle = "分享链接";
  info->fName = "一个很长很长的页面标题";
  info->fDesc = "";
  card->setCinfo(info);
  const ui::Rect bg = card->cardbg->frame();
  EXPECT_EQ(card->cardNameLabel->frame().x(), bg.x() + 10);
  // The line starts 10 points in from the background's left edge, so a width 25 less leaves 15
  // points free on the right.
  EXPECT_EQ(card->cardNameLabel->frame().width(), bg.width() - 25);
  EXPECT_EQ(card->cardSubtitle->frame().width(), bg.width() - 25);
  // Equal bottom edges show that the main line reaches down over the empty second line's row, and
  // two lines of text are allowed to fill it.
  EXPECT_EQ(card->cardNameLabel->frame().maxY(), card->cardSubtitle->frame().maxY());
  EXPECT_EQ(card->cardNameLabel->numberOfLines(), 2);
  EXPECT_FALSE(card->cardAvatar->image());
}

TEST(KRCardViewTest, PictureCardTextIsBlueFromItsLastX) {
  struct Case {
    const char* text;
    size_t blueFrom;  // byte offset of the blue part; npos: all black
  };
  // Offsets count UTF-8 bytes, three to a Chinese character: "买一送一" takes 12 and the space one
  // more, so its x is at byte 13. In "a x b x3" the x at byte 2 stays black, since the last one,
  // at byte 6, starts the blue part.
  const Case cases[] = {{"买一送一 x2", 13}, {"a x b x3", 6}, {"全黑", std::string::npos}, {"", std::string::npos}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = KRCardView::getAttrTextWithContent(c.text);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), c.text);
    const size_t n = text->length();
    for (size_t i = 0; i < n; ++i) {
      auto ink = text->attributesAt(i).foregroundColor;
      ASSERT_TRUE(ink);
      // Turns the byte offset into the index the attributed string counts by: the first 13 bytes
      // of "买一送一 x2" are 5 units, so indexes 5 and 6 are the blue ones.
      const bool blue = c.blueFrom != std::string::npos && i >= base::text::length16(std::string(c.text).substr(0, c.blueFrom));
      // Blue is tested as not being black, at each index, so the change of colour must fall at
      // exactly the expected place.
      EXPECT_EQ(*ink == ui::Color::black(), !blue) << i;
    }
  }
  auto card = KRCardView::load();
  auto info = std::make_shared<KRCardInfo>();
  info->setCardType(KRCardInfo::kPicture);
  info->aDesc = "满减 x2";
  card->setCinfo(info);
  EXPECT_TRUE(card->topContainerView->isHidden());
  EXPECT_TRUE(card->cardArrow->isHidden());
  // With the top part hidden the lower container has to move up to the card's edge, or an empty
  // band would remain.
  EXPECT_EQ(card->BottomContainerView->frame().y(), 0);
  ASSERT_TRUE(card->cardNameLabel->attributedText());
  EXPECT_EQ(card->cardNameLabel->attributedText()->string(), "满减 x2");
}

// Writes both callbacks into one list, in order: "section/row" for a button and "gone" for a sheet
// closed without a choice. Comparing the list therefore also shows that nothing else was reported.
class SheetRecorder : public KRUserOperationSheetDelegate {
 public:
  void userOperationSheetClickAt(const ui::IndexPath& p) override {
    heard.push_back(std::to_string(p.section) + "/" + std::to_string(p.row));
  }
  void sheetDisappear() override { heard.push_back("gone"); }
  std::vector<std::string> heard;
};

class MemberSheetTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    auto screen = std::make_shared<ui::ViewController>();
    showInNavigation(screen);
    screen->view()->setBackgroundColor(ui::Color::whiteColor());  // the shade shows over a page
    member = std::make_shared<KRUserInfo>();
    member->uid = "20002";
    member->setRealNickName("老周");
    member->gender = "m";
  }
  // Gives the sheet its flags before the member, then lets the opening animation finish so that a
  // test can tap at once. No separate call shows the sheet. Sheets opened within one test share
  // the recorder, so their reports add up.
  std::shared_ptr<KRUserOperationVc> open(bool payAttention, bool hideDelete) {
    auto sheet = KRUserOperationVc::load();
    sheet->setIsPayattenion(payAttention);
    sheet->setIshiddenDeleteBtn(hideDelete);
    sheet->setCardViewWith(member);
    sheet->setSheetDelg(recorder);
    driver.settle();
    return sheet;
  }
  std::shared_ptr<KRUserInfo> member;
  std::shared_ptr<SheetRecorder> recorder = std::make_shared<SheetRecorder>();
};

TEST_F(MemberSheetTest, EachButtonReportsItsSectionAndRowAndCloses) {
  // The seven buttons have the tags 30 to 36 and report section 3 with the row counted from 30, so
  // tag 35 is heard as "3/5". A tap closes the sheet, which is why each round opens a new one.
  for (int tag = 30; tag <= 36; ++tag) {
    SCOPED_TRACE(tag);
    auto sheet = open(false, false);
    ASSERT_EQ(sheet->superview(), window) << "shown over the key window";
    if (tag == 30) {
      EXPECT_TRUE(driver.isShowing("老周"));
      screenshot("member-sheet");
    }
    ASSERT_TRUE(driver.tap(driver.findByTag(tag)));
    // The sheet is gone right after the tap because the driver runs animations to their end here;
    // the fade test below switches that off.
    EXPECT_FALSE(sheet->superview());
    EXPECT_EQ(recorder->heard.back(), "3/" + std::to_string(tag - 30));
  }
  // Seven taps, seven reports: choosing a button must not send "gone" as well.
  EXPECT_EQ(recorder->heard.size(), 7u);
}

TEST_F(MemberSheetTest, AttentionTitleDeleteButtonAndTouchOutside) {
  auto sheet = open(true, true);
  EXPECT_TRUE(driver.isShowing("取消关注"));
  // The button is still found by its tag when deletion is not offered; it is hidden, not left out.
  EXPECT_TRUE(sheet->buttonWithTag(KRUserOperationVc::kDeleteTag)->isHidden());
  driver.tapAt(ui::Point{160, 20});  // above the card
  EXPECT_FALSE(sheet->superview());
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"gone"});

  // The opposite flags on a second sheet: the title offers attention and the delete button is
  // back.
  auto again = open(false, false);
  EXPECT_TRUE(driver.isShowing("特别关注"));
  auto remove = again->buttonWithTag(KRUserOperationVc::kDeleteTag);
  EXPECT_FALSE(remove->isHidden());
  EXPECT_EQ(remove->titleColorForState(ui::ControlState::Normal), ui::Color::rgb255(249, 61, 42)) << "removal stands out in red";
}

// Gives an empty name for a view without a picture, so a missing picture shows up as a failed
// comparison and not as a null access.
std::string pictureName(const std::shared_ptr<ui::ImageView>& view) {
  return view->image() ? view->image()->name() : std::string();
}

TEST_F(MemberSheetTest, CardShowsNameRemarkGenderAndAge) {
  struct Case {
    const char* what;
    std::optional<std::string> groupNickName, mark, gender, birthday;
    std::string name;
    std::optional<std::string> remark;  // nullopt: the label is hidden
    std::string genderPicture;          // empty: hidden
    bool ageShown;
  };
  // The group nickname is used unless it is unset, empty or the text "null"; then the real
  // nickname stands. The remark loses line breaks at its ends but keeps inner ones. The age needs
  // both a birthday and a gender: the row with "f" and no birthday shows the gender picture alone,
  // and a birthday without a gender shows neither.
  const Case cases[] = {
      {"group nickname wins", "老周在群里", std::nullopt, "m", "1990-3-5", "老周在群里", std::nullopt,
       "s_n_profile_men", true},
      {"the text null is no group nickname", "null", std::nullopt, "m", "1990-3-5", "老周", std::nullopt,
       "s_n_profile_men", true},
      {"empty group nickname", "", std::nullopt, "f", "1990-3-5", "老周", std::nullopt, "s_n_homepage_bg_women",
       true},
      {"remark without its end line breaks", std::nullopt, "\n老同事\r\n", "f", std::nullopt, "老周", "老同事",
       "s_n_homepage_bg_women", false},
      {"inner line breaks stay", std::nullopt, "老\n同事", "m", "1990-3-5", "老周", "老\n同事", "s_n_profile_men",
       true},
      {"no gender hides the age too", std::nullopt, std::nullopt, std::nullopt, "1990-3-5", "老周", std::nullopt, "",
       false},
      {"empty gender", std::nullopt, std::nullopt, "", "1990-3-5", "老周", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new member for each case, so that no remark or birthday from the case before carries over.
    // open() reads this field, so it must be filled first.
    member = std::make_shared<KRUserInfo>();
    member->uid = "20002";
    member->setRealNickName("老周");
    member->groupNickName = c.groupNickName;
    member->setMark(c.mark);
    member->gender = c.gender;
    member->setBirthdayString(c.birthday);
    auto sheet = open(false, false);
    EXPECT_EQ(sheet->nicknameLabel->text(), c.name);
    EXPECT_TRUE(driver.isShowing(c.name));
    // An expected remark of nullopt means a hidden label, and then its text is not looked at.
    EXPECT_EQ(sheet->marknameLabel->isHidden(), !c.remark);
    if (c.remark) {
      EXPECT_EQ(sheet->marknameLabel->text(), *c.remark);
      EXPECT_EQ(sheet->marknameLabel->textColor(), ui::Color::rgb255(128, 128, 128));
    }
    EXPECT_EQ(sheet->genderImage->isHidden(), c.genderPicture.empty());
    if (!c.genderPicture.empty()) EXPECT_EQ(pictureName(sheet->genderImage), c.genderPicture);
    EXPECT_EQ(sheet->ageLabel->isHidden(), !c.ageShown);
    // Compared with the member's own age rather than a fixed number, which would go out of date
    // with the next birthday.
    if (c.ageShown) EXPECT_EQ(sheet->ageLabel->text(), std::to_string(member->age()));
    EXPECT_EQ(pictureName(sheet->headimageView), KRUserOperationVc::kAvatarPlaceholder) << "no avatar yet";
    EXPECT_TRUE(sheet->headContainView->clipsToBounds());
    driver.tapAt(ui::Point{160, 20});  // the dimmed area closes it
    // Stops the test if the sheet is still up, since the next case would otherwise open its sheet
    // over this one.
    ASSERT_FALSE(sheet->superview());
  }
}

TEST_F(MemberSheetTest, AnAgeAboveNinetyNineShrinksToFit) {
  struct Case {
    const char* birthday;
    bool shrinks;
  };
  // The first birthday gives an age of two digits that fits at full size, the second one of three
  // digits that does not.
  for (const auto& c : {Case{"1990-3-5", false}, Case{"1900-1-1", true}}) {
    SCOPED_TRACE(c.birthday);
    member->setBirthdayString(std::string(c.birthday));
    auto sheet = open(false, false);
    ASSERT_FALSE(sheet->ageLabel->isHidden());
    // displayFont() is the size the text is drawn at, font() the size the label was given; they
    // differ only when the label has shrunk its text.
    const double shown = sheet->ageLabel->displayFont().pointSize;
    if (c.shrinks) {
      // Confirms the premise of the case before the size is judged.
      EXPECT_GT(member->age(), 99);
      EXPECT_LT(shown, sheet->ageLabel->font().pointSize);
      EXPECT_GE(shown, KRUserOperationVc::kAgeMinimumFontSize);
      // A remark and another gender make a fuller card for the picture. Its sheet opens while the
      // first is still up, so the tap below closes the upper one and the tap after the branch
      // closes the one beneath.
      member->setMark("老同事");
      member->gender = "f";
      auto card = open(false, false);
      screenshot("member-sheet-card");
      driver.tapAt(ui::Point{160, 20});  // the dimmed area closes it
    ASSERT_FALSE(card->superview());
    } else {
      EXPECT_EQ(shown, sheet->ageLabel->font().pointSize);
    }
    driver.tapAt(ui::Point{160, 20});  // the dimmed area closes it
    ASSERT_FALSE(sheet->superview());
  }
}

TEST_F(MemberSheetTest, ShadeFadesInAndOutOverAFifthOfASecond) {
  // A focused text field gives the sheet a keyboard to dismiss when it opens.
  auto field = std::make_shared<ui::TextField>(ui::Rect(10, 100, 200, 30));
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // From here the test moves the clock itself, so that states in the middle of a fade can be seen.
  // The last line of the test turns settling on again.
  driver.setSettlesAnimations(false);
  auto sheet = KRUserOperationVc::load();
  sheet->setCardViewWith(member);
  sheet->setSheetDelg(recorder);
  EXPECT_FALSE(field->isFirstResponder()) << "the keyboard goes away";
  EXPECT_EQ(sheet->frame(), ui::Screen::mainScreen().bounds());
  // The card is 210 high and centred, so what remains of the height is split equally above and
  // below.
  EXPECT_EQ(sheet->container->frame().y(), (sheet->bounds().height() - 210) / 2);
  EXPECT_EQ(sheet->backgroundColor(), ui::Color::white(0, 0.5));
  // The end time less the present is the length of the running fade. It is compared with a small
  // tolerance because both are floating-point seconds.
  EXPECT_NEAR(ui::View::animationsEndTime() - base::Clock::uptime(), 0.2, 1e-6);
  driver.env().advance(0.2);

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> heard;
  };
  // The two ways out: touching outside reports "gone", and a button reports its own row without
  // "gone".
  const Case cases[] = {
      {"the dimmed area", [&] { driver.tapAt(ui::Point{160, 20}); }, {"gone"}},
      {"an action", [&] { driver.tap(driver.findByTag(35)); }, {"3/5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so the comparison at the end covers this closing alone.
    recorder->heard.clear();
    // The first case uses the sheet opened above and closes it; the second finds it gone, opens
    // another and waits out its fade in.
    if (!sheet->superview()) {
      sheet = KRUserOperationVc::load();
      sheet->setCardViewWith(member);
      sheet->setSheetDelg(recorder);
      driver.env().advance(0.2);
    }
    c.act();
    // The final values can be read as soon as the fade begins, although the sheet stays in the
    // window until it ends. That is why the colour and alpha are checked before the clock moves.
    EXPECT_EQ(sheet->backgroundColor(), ui::Color::clear());
    EXPECT_DOUBLE_EQ(sheet->container->alpha(), 0.1);
    // At 0.19 seconds the fade of 0.2 is still running; another 0.02 takes it to 0.21, just past
    // the end. Stopping on either side avoids a check at the exact moment of removal.
    driver.env().advance(0.19);
    EXPECT_EQ(sheet->superview(), window) << "still fading";
    driver.env().advance(0.02);
    EXPECT_FALSE(sheet->superview());
    EXPECT_EQ(recorder->heard, c.heard);
  }
  driver.setSettlesAnimations(true);
}

class MoreFunctionsTest : public test::ShellScreenTest {
 protected:
  void SetUp() override {
    // Purged before and after, so that a defaults object loaded by one test, with its marks
    // already seen, is not carried into the next.
    base::UserDefaults::purgeSharedInstance();
    showInNavigation(std::make_shared<ui::ViewController>());
    // The panel keeps the owner weakly, so the fixture's pointer is what keeps the actions
    // working.
    panel = ChatMoreFunctionViews::initWithOwner(owner);
    window->addSubview(panel);
  }
  void TearDown() override { base::UserDefaults::purgeSharedInstance(); }
  // Adds entries whose tags continue from the current count: after 8 entries the next has tag 8.
  // Fillers are part of that count, so after a filled-up page the tags skip ahead. Just the first
  // entry of a call receives newKey. The list behind pressed has to outlive the taps.
  void add(int count, std::vector<int>* pressed, std::optional<std::string> newKey = std::nullopt) {
    for (int i = 0; i < count; ++i) {
      const int tag = panel->numberOfItems();
      panel->addMoreFunctionButton("s_n_chat_btn_photo", std::nullopt, "功能" + std::to_string(tag),
                                   i == 0 ? newKey : std::nullopt, tag, [pressed, tag] { pressed->push_back(tag); },
                                   true);
    }
  }
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  std::shared_ptr<ChatMoreFunctionViews> panel;
};

TEST_F(MoreFunctionsTest, PagesOfEightAndAPageControlFromTwoPages) {
  std::vector<int> pressed;
  // The steps build on each other: 1, 8, 9 and 17 entries give 1, 1, 2 and 3 pages. Eight fill one
  // page exactly, and the ninth opens the second and brings up the page control.
  struct Step {
    int add;
    int pages;
    bool pageControlShown;
  } steps[] = {{1, 1, false}, {7, 1, false}, {1, 2, true}, {8, 3, true}};
  for (const auto& s : steps) {
    add(s.add, &pressed);
    SCOPED_TRACE(panel->numberOfItems());
    EXPECT_EQ(panel->numberOfPages(), s.pages);
    EXPECT_EQ(panel->pageControl->numberOfPages(), s.pages);
    EXPECT_EQ(panel->pageControl->isHidden(), !s.pageControlShown);
    EXPECT_EQ(panel->scrollView->contentSize().width, 320.0 * s.pages);
  }
  // Entry 9 (index 9) is the second of page 2: column 1, row 0.
  EXPECT_EQ(panel->viewWithTag(9)->superview()->frame(), (ui::Rect{320 + 80, 0, 80, 90}));
  // Entry 5 is page 1, row 1, column 1.
  EXPECT_EQ(panel->viewWithTag(5)->superview()->frame(), (ui::Rect{80, 90, 80, 90}));
  // The 17 entries leave 7 of the third page's places empty, which makes 24.
  panel->fixEmptyFunctionItems();
  EXPECT_EQ(panel->numberOfItems(), 24);
  add(1, &pressed);
  // The 7 fillers go before the new entry is placed: 17 + 1 = 18, not 25. Kept, they would leave
  // gaps between the entries.
  EXPECT_EQ(panel->numberOfItems(), 18) << "fillers give their places up";
  panel->clearAllItems();
  EXPECT_EQ(panel->numberOfItems(), 0);
  EXPECT_TRUE(panel->pageControl->isHidden());
}

// Fillers complete the last page; they take no touches and carry tag 13.
TEST_F(MoreFunctionsTest, FillersCompleteTheLastPageAndAMarkIsRemovedOnce) {
  std::vector<int> pressed;
  struct Case {
    int items;
    int fillers;
    int pages;
    // Seven entries lack one place on their page; nine lack seven on the second.
    bool pageControlShown;
  } cases[] = {{7, 1, 1, false}, {9, 7, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    panel->clearAllItems();
    add(c.items, &pressed, std::string("grid_mark_seen"));
    panel->fixEmptyFunctionItems();
    EXPECT_EQ(panel->numberOfItems(), c.items + c.fillers);
    EXPECT_EQ(panel->numberOfPages(), c.pages);
    EXPECT_EQ(panel->pageControl->isHidden(), !c.pageControlShown);
    int fillers = 0;
    for (const auto& place : panel->scrollView->subviews()) {
      // The tags in this test stop at 8, so no entry can be mistaken for a filler with tag 13.
      if (place->tag() != ChatMoreFunctionViews::kFillerTag) continue;
      ++fillers;
      EXPECT_FALSE(place->isUserInteractionEnabled());
      EXPECT_TRUE(place->subviews().empty()) << "no picture, caption or mark";
    }
    EXPECT_EQ(fillers, c.fillers);
    // Clears the key so that the next round, and the mark checks after the loop, start with
    // nothing stored under it.
    base::UserDefaults::standard().removeObjectForKey("grid_mark_seen");
  }
  panel->clearAllItems();
  add(2, &pressed, std::string("grid_mark_seen"));
  // The mark's tag is the offset plus the entry's tag, so entry 0 has its mark at 50100.
  EXPECT_TRUE(panel->viewWithTag(50100 + 0));
  EXPECT_TRUE(panel->removeNewIconWithTag(0));
  EXPECT_FALSE(panel->viewWithTag(50100 + 0));
  EXPECT_FALSE(panel->removeNewIconWithTag(0)) << "gone already";
  // Entry 1 never had a mark, because add() hands the key to the first entry of a call.
  EXPECT_FALSE(panel->removeNewIconWithTag(1)) << "an entry without a mark";
}

// The "new" mark is the red badge reading "N" over the icon's top right
// corner; a touch on it still opens the entry.
TEST_F(MoreFunctionsTest, NewMarkIsABadgeReadingNOverTheIconsCorner) {
  std::vector<int> pressed;
  // Two separate calls, so that entry 0 has no key and entry 1 has one; its mark is then expected
  // at 50101.
  add(1, &pressed);
  add(1, &pressed, std::string("grid_mark_badge"));
  auto mark = std::dynamic_pointer_cast<KRBadgeView>(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 1));
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->text(), "N");
  EXPECT_FALSE(mark->label()->isHidden());
  auto icon = panel->viewWithTag(1);
  ASSERT_TRUE(icon);
  // Both rectangles are converted to one common coordinate space, so they can be compared
  // whichever views hold the icon and the mark.
  const ui::Rect iconFrame = icon->convertRectTo(icon->bounds(), nullptr);
  const ui::Rect markFrame = mark->convertRectTo(mark->bounds(), nullptr);
  // Placed 25 pt left of the icon's right edge and 6 pt above its top; the
  // badge keeps its right edge as it fits its text.
  EXPECT_DOUBLE_EQ(markFrame.y(), iconFrame.y() - 6);
  EXPECT_DOUBLE_EQ(markFrame.height(), 20);
  // A mark 35 wide that starts 25 left of the icon's right edge ends 10 beyond it: for an edge at
  // 150 it runs from 125 to 160. The right edge is checked exactly since the left one depends on
  // how wide the text is.
  EXPECT_DOUBLE_EQ(markFrame.maxX(), iconFrame.maxX() - 25 + 35);
  EXPECT_LT(markFrame.x(), iconFrame.maxX()) << "it overlaps the icon's corner";
  EXPECT_FALSE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0)) << "the entry without a key";

  // Just inside the mark's lower left corner. The mark's bottom is 14 below the icon's top (20 -
  // 6), so this point is 12 below it, level with the picture.
  driver.tapAt({markFrame.x() + 4, markFrame.maxY() - 2});
  EXPECT_EQ(pressed, std::vector<int>{1}) << "the touch reaches the entry under the mark";
}

TEST_F(MoreFunctionsTest, TapsActForALiveOwnerAndTheNewMarkGoesOnce) {
  std::vector<int> pressed;
  add(3, &pressed, std::string("whisper_btn_is_clicked"));
  EXPECT_TRUE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0));
  ASSERT_TRUE(driver.tap(panel->viewWithTag(1)));
  EXPECT_EQ(pressed, std::vector<int>{1});
  panel->removeNewIconWithTag(0);
  EXPECT_FALSE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0));
  // Taking the mark off also stores true under the entry's key, which is what the rebuilt entry
  // below is decided by.
  EXPECT_TRUE(base::UserDefaults::standard().boolForKey("whisper_btn_is_clicked"));
  // Made again, the entry comes without its mark.
  panel->clearAllItems();
  // Clearing sets the count back to 0, so the new entry has tag 0 again and would have its mark
  // under the same tag.
  add(1, &pressed, std::string("whisper_btn_is_clicked"));
  EXPECT_FALSE(panel->viewWithTag(ChatMoreFunctionViews::kNewMarkTagOffset + 0));

  // Drops the last strong pointer to the owner. The button can still be tapped, but its action no
  // longer runs, so the list keeps the single press from before.
  owner.reset();
  ASSERT_TRUE(driver.tap(panel->viewWithTag(0)));
  EXPECT_EQ(pressed, std::vector<int>{1}) << "no action once the owner is gone";
}

}  // namespace
}  // namespace parlix
