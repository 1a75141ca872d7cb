// The chat screen's panels: expression packs and pack buttons, the
// more-functions entries by kind and their actions, gifts (amounts, picture
// address, the gift panel by scene), the add-friend bar, the peer record,
// the voice plug-in with the proximity sensor, and the alerts.
#include <gtest/gtest.h>

#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRGiftRules.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRInputAlert.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatMoreFunctionViews.h"
#include "chat/ChatStickerPanels.h"
#include "Utils/Views/ExpressionViewController.h"
#include "chat/test/ChatPanelsTest.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRSettingConfig.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsVc.h"
#include "media/KREmojiManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

namespace parlix::test {
namespace chat_view_controller_panels_test {

// A chat screen that records the entry actions other parts build.
class RecordingChat : public ChatViewController {
 public:
  // The overrides append one word per action and do not call the base class, so a test can compare
  // which actions ran, how often and in what order, without the real pickers or menus opening.
  std::vector<std::string> calls;
  void pickPhotoAction(bool fromCamera) override { calls.push_back(fromCamera ? "camera" : "library"); }
  void selectPositon() override { calls.push_back("place"); }
  void selectCard() override { calls.push_back("card"); }
  void sendCryptolaliaAction() override { calls.push_back("picture whisper"); }
  void sendSoundWispher() override { calls.push_back("voice whisper"); }
  void sendGifWispher() override { calls.push_back("gif whisper"); }
  void createActivity() override { calls.push_back("activity"); }
  void callFriend() override { calls.push_back("call"); }
  void showWhisperSecondMenu() override { calls.push_back("whisper menu"); }
};

// A group page hosting a chat.
class Container : public ui::ViewController, public GroupContainer {
 public:
  void switchTabToTag(int tag, bool animated) override { tab = tag; }
  void setIsNeedShowPublishView(bool show) override { publish = show; }
  // Starts at -1 because the publish entry switches to tab 0. A start value of 0 would look the
  // same as a switch that had happened.
  int tab = -1;
  bool publish = false;
};

// Drives the chat screen through taps and direct calls, and plays the service by hand: a tap
// leaves a request in sent_, lastSent() finds it, and answer() feeds a reply back through the
// engine under that request's tag. Until a test answers, a request stays open, which lets it look
// at the screen in between.
class Panels : public ChatPanelsTest {
 protected:
  // The texts of the grid's entries in their order.
  std::vector<std::string> gridTexts() {
    // The grid is walked two levels deep, entry by entry and then through each entry's own
    // subviews, keeping just the labels. The result is in subview order, and entries without a
    // label add nothing.
    std::vector<std::string> out;
    for (const auto& item : chat->moreFunctionViews->scrollView->subviews())
      for (const auto& sub : item->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) out.push_back(label->text());
    return out;
  }
  std::shared_ptr<ui::View> addFriendBar() { return chat->addFriendView; }
  size_t sentCount(const std::string& url) const {
    size_t n = 0;
    for (const auto& r : sent_) n += r.url == url;
    return n;
  }
  std::optional<KorvaleEngine::ShortRequest> lastSent(const std::string& url) const {
    // Searched from the back, because a test may send to the same address twice. After a refused
    // follow and a second tap, the answer has to carry the second request's tag.
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
      if (it->url == url) return *it;
    return std::nullopt;
  }
  // Replies to the latest request for this address. A failed ASSERT here returns from this helper
  // but not from the test, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  void answer(const std::string& url, const nlohmann::json& reply) {
    auto request = lastSent(url);
    ASSERT_TRUE(request) << url;
    engine_->onShortResponse(nullptr, reply.dump(), request->tag, std::nullopt);
    // The reply's queued work runs first and the interface settles after it, so callers can check
    // the screen as soon as this returns.
    env_.runUntilIdle();
    driver.settle();
  }
  // A success is apistatus 1 with a result object, which is empty by default. For the follow
  // request an empty result counts as followed, while one holding "following": false does not.
  static nlohmann::json ok(nlohmann::json result = nlohmann::json::object()) {
    return {{"apistatus", 1}, {"result", std::move(result)}};
  }
  // The error text and its code sit inside result, and apistatus 0 is what marks the reply as a
  // failure.
  static nlohmann::json failure(const std::string& code, const std::string& text) {
    return {{"apistatus", 0}, {"result", {{"error", text}, {"error_code", code}}}};
  }
};

// ---- Expression packs and pack buttons ----

TEST_F(Panels, DownloadablePacksAreKeptByType) {
  open("20002", "Peer");
  // The number in the address is not the pack's type: type 6 is fetched from system/4 and type 17
  // from system/19. The map is keyed by the type, which is also the number the pack buttons carry
  // in their tags.
  struct Case {
    int type;
    const char* url;
    const char* name;
    const char* preview;
    int count, size;
  } cases[] = {
      {2, "/emoji/system/1/package.zip", "胶泥表情", "emoji_download_preview_daub@2x.png", 60, 2572},
      {6, "/emoji/system/4/package.zip", "小幺鸡COS表情", "emoji_download_preview_cos@2x.png", 16, 1024},
      {3, "/emoji/system/5/package.zip", "一休表情", "emoji_download_preview_ikkyu@2x.png", 15, 364},
      {10, "/emoji/system/10/package.zip", "群组(动物)表情", "emoji_download_preview_pig@2x.png", 16, 708},
      {13, "/emoji/system/13/package.zip", "群组(水果)表情", "emoji_download_preview_fruit@2x.png", 16, 780},
      {15, "/emoji/system/17/package.zip", "zu表情", "emoji_download_preview_yongge@2x.png", 16, 1104},
      {18, "/emoji/system/20/package.zip", "蹭饭表情", "emoji_download_preview_cengfan@2x.png", 16, 881},
      {17, "/emoji/system/19/package.zip", "小Fenro表情", "emoji_download_preview_xiaofenro@2x.png", 8, 1160},
  };
  // The equal size together with the lookup of each type below proves that the map holds these
  // packs and no others.
  ASSERT_EQ(chat->faceUrlDic.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Must come before the lookup by operator[], which would insert an empty entry for a missing
    // type.
    ASSERT_EQ(chat->faceUrlDic.count(c.type), 1u);
    const auto& pack = chat->faceUrlDic[c.type];
    EXPECT_EQ(pack["emoji_url"], c.url);
    EXPECT_EQ(pack["emoji_name"], c.name);
    EXPECT_EQ(pack["emoji_preview"], c.preview);
    EXPECT_EQ(pack["emoji_count"], c.count);
    EXPECT_EQ(pack["emoji_package_size"], c.size);
  }
}

TEST_F(Panels, TheBuiltInPickerTypesIntoTheInputAndItsDeleteKeyTakesAWholeExpressionBack) {
  open("20002", "Peer");
  // Built when the panel first shows, not with the chat.
  EXPECT_FALSE(chat->expressionPicker);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("expression")));
  auto picker = chat->expressionPicker;
  ASSERT_TRUE(picker);
  ASSERT_FALSE(picker->view()->isHidden());
  // The picker has to end at or above the top of the row of pack buttons, or it would cover them.
  EXPECT_LE(picker->view()->frame().maxY(), chat->faceScrollView->frame().y());

  // Moves on by one page width, because the expressions tapped below are on the second page and a
  // tap by screen position needs them in sight.
  picker->scrollView->setContentOffset({picker->scrollView->frame().width(), 0});
  driver.settle();
  auto fendou = picker->scrollView->subviews()[1]->viewWithTag(31);
  ASSERT_TRUE(fendou);
  driver.tapAt(uitest::UIDriver::screenCenterOf(*fendou));
  EXPECT_EQ(chat->growingTextView->text(), "[奋斗]");
  driver.tapAt(uitest::UIDriver::screenCenterOf(*picker->scrollView->subviews()[1]->viewWithTag(32)));
  EXPECT_EQ(chat->growingTextView->text(), "[奋斗][怒骂]");
  screenshot("chat_expression_picker");

  // Looked up inside the second page alone, so that the tap lands on the page now in sight.
  auto deleteKey = driver.findIn(picker->scrollView->subviews()[1], "删除");
  ASSERT_TRUE(deleteKey);
  driver.tapAt(uitest::UIDriver::screenCenterOf(*deleteKey));
  // One tap takes back all four characters of "[怒骂]", brackets included, and leaves the expression
  // before it whole.
  EXPECT_EQ(chat->growingTextView->text(), "[奋斗]");

  // Another pack hides the built-in picker; coming back shows the same one.
  ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(31017)));
  EXPECT_TRUE(picker->view()->isHidden());
  ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(31000)));
  EXPECT_FALSE(picker->view()->isHidden());
  EXPECT_EQ(chat->expressionPicker, picker);
}

TEST_F(Panels, ExpressionPanelOpensWithNinePackButtonsAndATapChangesThePack) {
  open("20002", "Peer");
  // The container's height is the reference for both layouts: the panel ends at it, and later the
  // toolbar ends one keyboard height above it.
  const double c = chat->containerView->bounds().height();
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("expression")));
  ASSERT_TRUE(chat->showExpression());
  EXPECT_DOUBLE_EQ(chat->expressionView->frame().maxY(), c);
  // It shares its place with the grid: it must hide it, not show it through.
  auto& layers = chat->containerView->subviews();
  // Later subviews are drawn over earlier ones, so the expression panel has to come after the grid
  // in this list.
  EXPECT_GT(std::find(layers.begin(), layers.end(), chat->expressionView),
            std::find(layers.begin(), layers.end(), chat->moreFunctionsView));
  EXPECT_DOUBLE_EQ(chat->expressionView->backgroundColor().alpha, 1);
  screenshot("chat_expression_panel");

  auto row = chat->faceScrollView;
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->showsHorizontalScrollIndicator());
  EXPECT_FALSE(row->scrollsToTop());
  // Nine buttons of 60 points each make 540, which is wider than the 320-point screen, so the row
  // has to scroll.
  EXPECT_DOUBLE_EQ(row->contentSize().width, 540);
  // The tag is 31000 plus the pack's type, so tag 31017 selects type 17. The position is separate
  // from it: tag 31010 is fifth in the row, at position 4, and so starts at x = 240.
  struct Case {
    int position;
    const char* image;
    int tag;
  } cases[] = {{0, "15_chat_face1_p", 31000},  {1, "15_chat_face19_p", 31017}, {2, "15_chat_face20_p", 31018},
               {3, "15_chat_face17_p", 31015}, {4, "15_chat_face10_p", 31010}, {5, "15_chat_face8_p", 31006},
               {6, "15_chat_face12_p", 31013}, {7, "15_chat_face3_p", 31002},  {8, "15_chat_face4_p", 31003}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tag);
    auto button = std::dynamic_pointer_cast<ui::Button>(row->viewWithTag(k.tag));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), ui::Rect(60.0 * k.position, 0, 60, 37));
    ASSERT_TRUE(button->imageForState(ui::ControlState::Normal));
    EXPECT_EQ(button->imageForState(ui::ControlState::Normal)->name(), k.image);
  }
  EXPECT_EQ(chat->selectedFaceType, 0);
  ASSERT_TRUE(driver.tap(row->viewWithTag(31017)));
  EXPECT_EQ(chat->selectedFaceType, 17);
  // Selecting one pack has to clear the mark on the one before it, so both buttons are checked.
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::Button>(row->viewWithTag(31017))->isSelected());
  EXPECT_FALSE(std::dynamic_pointer_cast<ui::Button>(row->viewWithTag(31000))->isSelected());

  // The more button swaps the panels; tapping it again closes the grid back to the keyboard.
  ASSERT_NO_FATAL_FAILURE(tapMore());
  EXPECT_FALSE(chat->showExpression());
  EXPECT_TRUE(chat->showMoreFunctions());
  ASSERT_NO_FATAL_FAILURE(tapMore());
  EXPECT_FALSE(chat->showMoreFunctions());
  EXPECT_TRUE(chat->growingTextView->isFirstResponder());
  // With the grid closed and the input focused again, the toolbar rests on top of the keyboard
  // instead of on a panel.
  EXPECT_DOUBLE_EQ(chat->toolbarContainerView->frame().maxY(), c - ui::Keyboard::kHeight);
}

// A downloadable pack's button shows that pack's panel in place of the
// built-in picker; the first button brings the picker back.
TEST_F(Panels, PackButtonShowsItsStickerPanel) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("expression")));
  ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(31017)));
  ASSERT_TRUE(chat->stickerPanels);
  // Panels are looked up by pack type, so 17 here belongs to the button with tag 31017.
  auto panel = chat->stickerPanels->panel(17);
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->isHidden());
  EXPECT_EQ(panel->emojiPackageUrl(), "/emoji/system/19/package.zip");
  // Nothing of this pack has been put on disk in this test, so the panel offers the download. The
  // name and the count of 8 it shows are the ones listed for type 17 in faceUrlDic.
  EXPECT_EQ(panel->state(), EmojiDaubBaseView::NotInstalled);
  EXPECT_EQ(panel->frame().maxY(), chat->faceScrollView->frame().y());
  EXPECT_TRUE(driver.isShowing("小Fenro表情"));
  EXPECT_TRUE(driver.isShowing("共8个表情"));
  EXPECT_TRUE(chat->expressionPicker->view()->isHidden());
  screenshot("chat_sticker_pack_notice");

  ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(31000)));
  // The picker and the sticker panels share one place above the button row, so showing one has to
  // hide the other.
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FALSE(chat->expressionPicker->view()->isHidden());
}

// A pack already on disk opens on its grid of stickers, not the download notice.
TEST_F(Panels, AnInstalledPackShowsItsStickersInTheChat) {
  open("20002", "Peer");
  const std::string url = "/emoji/system/19/package.zip";
  auto& manager = KREmojiManager::shareInstance();
  // An installed pack is spread over three directories: the stickers, their previews under the
  // same file names, and a property directory with the map of meanings. All are filled before the
  // pack's button is tapped.
  const std::string stickers = manager.emojiPackageSaveDirWithPackageName(url);
  const std::string previews = manager.emojiPackageSavePreviewDirWithPackageName(url);
  const std::string properties = manager.emojiPackageSavePropertyDirWithPackageName(url);
  // With an empty directory the paths built below would start at "/" and point to the root of the
  // file system, so the test stops here.
  ASSERT_FALSE(stickers.empty());
  const uint32_t colours[] = {0xF48FB1, 0x64B5F6, 0xAED581, 0xFFD54F, 0xBA68C8};
  nlohmann::json meanings = nlohmann::json::object();
  for (int i = 1; i <= 8; ++i) {
    const std::string name = std::to_string(i) + ".png";
    // Five colours serve eight stickers by wrapping round: sticker 4 takes the last one, sticker 5
    // takes index 0 and sticker 6 index 1.
    const auto png = ui::Image::withColor(ui::Color::hex(colours[i % 5]), {55, 55}, 2)->pngData();
    ASSERT_TRUE(base::file::writeAtomically(stickers + "/" + name, png));
    ASSERT_TRUE(base::file::writeAtomically(previews + "/" + name, png));
    // The map goes from file name to caption, so "1.png" gives "贴纸1", the text looked for on the
    // screen below.
    meanings[name] = "贴纸" + std::to_string(i);
  }
  ASSERT_TRUE(base::file::writeAtomically(properties + "/" + std::string(KREmojiManager::kMeaningMapFileName),
                                          meanings.dump()));

  ASSERT_TRUE(driver.tap(driver.findByAccessibilityLabel("expression")));
  ASSERT_TRUE(driver.tap(chat->faceScrollView->viewWithTag(31017)));
  auto panel = chat->stickerPanels->panel(17);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->state(), EmojiDaubBaseView::Installed);
  EXPECT_EQ(panel->emojiArray().size(), 8u);
  EXPECT_FALSE(driver.isShowing("共8个表情")) << "no download notice";
  EXPECT_TRUE(driver.isShowing("贴纸1"));
  // Checks the chosen tab and an unchosen one in the same pass, so that both the selected flag and
  // the background picture are shown to differ between them.
  for (int tag : {31017, 31000}) {
    auto tab = std::dynamic_pointer_cast<ui::Button>(chat->faceScrollView->viewWithTag(tag));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->isSelected(), tag == 31017);
    auto ground = tab->currentBackgroundImage();
    ASSERT_TRUE(ground) << "the chosen tab must stand out from the others";
    EXPECT_EQ(ground->name(), tag == 31017 ? "15_chat_face_bottom_btn_p" : "15_chat_face_bottom_btn");
  }
  screenshot("chat_sticker_tab");
}

TEST_F(Panels, CloudExpressionsFollowTheChatKind) {
  open("20002", "Peer");
  // The flag passed in tells a group from a one-to-one chat, and the chat has to return the
  // matching list for its own kind.
  EXPECT_EQ(chat->cloudExpressions(), utils::KRUIUtils::getCloudExpressions(false));
  openGroup("301", KRConversationInfo::kTypeOrdinary);
  EXPECT_EQ(chat->cloudExpressions(), utils::KRUIUtils::getCloudExpressions(true));
}

// ---- More functions ----

TEST_F(Panels, MoreFunctionEntriesByKindAndCallSwitch) {
  struct Case {
    const char* name;
    std::string peer;
    int type;
    bool calls;
    std::vector<std::string> texts;
  } cases[] = {
      {"one-to-one", "20002", 0, true, {"相册", "拍摄", "礼物", "密语", "分享链接", "名片", "位置", "免费通话"}},
      {"one-to-one, calls off", "20002", 0, false, {"相册", "拍摄", "礼物", "密语", "分享链接", "名片", "位置"}},
      {"private group", "301", 0, true, {"相册", "拍摄", "礼物", "密语", "分享链接", "名片", "位置", "语音群聊"}},
      {"temporary group", "302", 1, true, {"相册", "拍摄", "礼物", "密语", "分享链接", "名片", "位置", "免费通话"}},
      {"union", "303", 3, true, {"相册", "拍摄", "密语", "分享链接", "名片", "位置", "语音群聊"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call switch is set before the chat opens, because the entries are built along with the
    // screen.
    VoicemediaManager::shareInstance().setMediaSwitchOn(c.calls);
    if (c.peer == "20002")
      open(c.peer, "Peer");
    else
      openGroup(c.peer, c.type);
    EXPECT_EQ(gridTexts(), c.texts);
    // Tags follow the entries; the grid completes its page.
    EXPECT_EQ(chat->moreFunctionViews->numberOfItems(), 8);
    // With calls off there are seven texts, yet the item count stays at 8, so the empty place is
    // filled without adding a second page.
    EXPECT_EQ(chat->moreFunctionViews->numberOfPages(), 1);
    // Tag 11 is the gift entry, which a union (type 3) does not get. Tag 10 is the call entry
    // under either of its two labels, so it depends on the switch and not on the kind of chat.
    EXPECT_EQ(!!entryButton(11), c.type != 3);
    EXPECT_EQ(!!entryButton(10), c.calls);
  }
}

TEST_F(Panels, GridRebuiltKeepsOneSetOfEntries) {
  open("20002", "Peer");
  chat->initMoreFunctionScrollview();
  chat->initMoreFunctionScrollview();
  // The screen built the entries once and the two calls above built them again. If the old ones
  // were not removed first, there would be 24 texts here instead of 8.
  EXPECT_EQ(gridTexts().size(), 8u);
  EXPECT_EQ(chat->moreFunctionsView->subviews().size(), 1u) << "the grid is made once";
}

TEST_F(Panels, WhisperEntryShowsItsNewMarkUntilTappedOnce) {
  // The flag is kept in the saved defaults, so one left from earlier would hide the mark before
  // the test starts.
  base::UserDefaults::standard().removeObjectForKey(ChatViewController::kWhisperNewMarkKey);
  auto first = std::make_shared<RecordingChat>();
  first->peerId = "20002";
  first->peerName = "Peer";
  show(first);
  // The mark has a tag of its own, derived from the whisper entry's tag 12, so it can be looked up
  // without searching by picture.
  const int markTag = 12 + ChatMoreFunctionViews::kNewMarkTagOffset;
  ASSERT_NO_FATAL_FAILURE(tapMore());
  EXPECT_TRUE(chat->moreFunctionViews->viewWithTag(markTag));
  screenshot("chat_more_functions_panel");
  ASSERT_NO_FATAL_FAILURE(tapEntry(12));
  EXPECT_FALSE(chat->moreFunctionViews->viewWithTag(markTag));
  // The flag is set by the tap, not by showing the grid, and the tap still runs the entry's own
  // action.
  EXPECT_TRUE(base::UserDefaults::standard().boolForKey(ChatViewController::kWhisperNewMarkKey));
  EXPECT_EQ(first->calls, std::vector<std::string>{"whisper menu"});
  // A later screen after a restart does not bring it back.
  base::UserDefaults::purgeSharedInstance();
  open("20002", "Peer");
  EXPECT_FALSE(chat->moreFunctionViews->viewWithTag(markTag));
}

TEST_F(Panels, EntryTagsRunTheirActions) {
  auto screen = std::make_shared<RecordingChat>();
  screen->peerId = "20002";
  screen->peerName = "Peer";
  show(screen);
  // Tag 99 belongs to no entry and has to run nothing. The share link, publish, gift and whisper
  // menu entries, tags 7, 9, 11 and 12, have tests of their own.
  struct Case {
    int tag;
    std::vector<std::string> calls;
  } cases[] = {{0, {"library"}}, {1, {"camera"}},        {2, {"place"}},        {3, {"card"}},
               {4, {"picture whisper"}}, {5, {"voice whisper"}}, {6, {"gif whisper"}}, {8, {"activity"}},
               {10, {"call"}},   {99, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    // Emptied on each round, so that an action from the tag before cannot be counted for this one.
    screen->calls.clear();
    screen->changeMoreFunctionState(c.tag);
    EXPECT_EQ(screen->calls, c.calls);
  }
  // The grid's own buttons reach the same actions.
  ASSERT_NO_FATAL_FAILURE(tapMore());
  screen->calls.clear();
  // The library entry is tapped without opening the grid again, which works because these actions
  // leave it open.
  ASSERT_NO_FATAL_FAILURE(tapEntry(1));
  ASSERT_NO_FATAL_FAILURE(tapEntry(0));
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"camera", "library"}));
}

TEST_F(Panels, ShareLinkEntryShowsTheInputAlert) {
  open("20002", "Peer");
  ASSERT_NO_FATAL_FAILURE(tapMore());
  ASSERT_NO_FATAL_FAILURE(tapEntry(7));
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "分享链接");
}

TEST_F(Panels, PublishEntryInAGroupContainerSwitchesToTabZeroAndPostsTheNotification) {
  // The chat reaches its group page through the owner view controller. The container has to be set
  // before the chat is shown, and it is kept alive here so its record can be read afterwards.
  auto host = std::make_shared<Container>();
  auto vc = ChatViewController::make("G301", std::string("Team"), std::nullopt);
  vc->setOwnerViewController(host);
  show(vc);
  std::vector<nlohmann::json> posted;
  auto& center = base::NotificationCenter::defaultCenter();
  // The callback writes to `posted` by reference. `seen` is declared after it and so is destroyed
  // first, which keeps the observer from outliving the vector.
  base::ScopedObservation seen(center, center.addObserver(this, std::string(GroupContainer::kShowPublishViewNotification),
                                                          nullptr, [&](const base::Notification& n) {
                                                            posted.push_back(n.userInfo);
                                                          }));
  ASSERT_NO_FATAL_FAILURE(tapMore());
  ASSERT_TRUE(chat->showMoreFunctions());
  // Calls the action directly by its tag instead of tapping a button, with the grid opened first
  // so that its closing can be seen.
  chat->changeMoreFunctionState(9);
  EXPECT_EQ(host->tab, 0);
  EXPECT_TRUE(host->publish);
  ASSERT_EQ(posted.size(), 1u);
  // The notification carries a bare JSON true and not an object with a named field, so observers
  // have to read the value itself.
  EXPECT_EQ(posted[0], nlohmann::json(true));
  EXPECT_FALSE(chat->showMoreFunctions()) << "the panels close";
}

// ---- Gifts ----

TEST_F(Panels, CachedGiftPicturePlaysForListedAmountsOnly) {
  open("20002", "Peer");
  auto address = KRGiftRules::giftPictureAddress(engine_->baseUrl(), "rose");
  ASSERT_TRUE(address);
  auto picture = ui::Image::withColor(ui::Color::rgba(1, 0, 0), ui::Size{8, 8});
  // Stored under the same address the chat works out for this meta name. The picture is then found
  // in the cache and the show starts within the call, with no waiting below.
  ASSERT_TRUE(ui::ImageCache::shared().store(*address, picture->pngData()));

  // The amount is checked before anything is built, so even with the picture in the cache no show
  // view is made for 2 gifts.
  chat->getShowGift({{"effect_meta", "rose"}}, 2, std::string("小林"));
  EXPECT_FALSE(chat->giftShowView) << "2 gifts play nothing";

  chat->getShowGift({{"effect_meta", "rose"}}, 99, std::string("小林"));
  ASSERT_TRUE(chat->giftShowView);
  EXPECT_TRUE(chat->giftShowView->isShow());
  EXPECT_EQ(chat->giftShowView->superview(), chat->view());
  EXPECT_EQ(chat->giftShowView->shownAmount(), 99);
  EXPECT_EQ(chat->giftShowView->giverName(), "小林");
  EXPECT_TRUE(chat->giftShowView->metaImage());
  EXPECT_EQ(chat->giftShowView->frame(), chat->view()->frame());

  // A new gift stops the running one; a refused meta name shows nothing.
  auto view = chat->giftShowView;
  // The running show of 99 is stopped and taken off the screen although the new gift has no
  // picture to put in its place. The view itself is kept for reuse.
  chat->getShowGift({{"effect_meta", "../rose"}}, 5, std::string("小周"));
  EXPECT_EQ(chat->giftShowView, view) << "made once";
  EXPECT_FALSE(view->isShow());
  EXPECT_FALSE(view->superview());
}

TEST_F(Panels, GiftPanelGetsTheSceneOfTheChat) {
  struct Case {
    const char* name;
    std::string peer;
    int type;
    std::string creator;
    int scene;
    // These are optional because a one-to-one chat has no group id at all, which is different from
    // an empty one.
    std::optional<std::string> receiver, receiverId, groupId;
    bool temp;
  } cases[] = {
      {"one-to-one", "20002", 0, "", GivingGiftsVc::kSceneSingle, "Peer", "20002", std::nullopt, false},
      {"group", "301", 0, "20003", GivingGiftsVc::kSceneGroup, "老周", "20003", "301", false},
      {"own group", "304", 0, "10001", GivingGiftsVc::kSceneGroup, "Me", "10001", "304", false},
      {"union", "303", 3, "20003", GivingGiftsVc::kSceneUnion, "老周", "20003", "303", false},
      {"temporary group", "302", 1, "20003", GivingGiftsVc::kSceneTempGroup, "老周", "20003", "302", true},
  };
  // Needed for the case where the signed-in user created the group: the receiver's name "Me" then
  // comes from the engine's own user record.
  auto me = std::make_shared<KRUserInfo>();
  me->uid = "10001";
  me->setNickName(std::string("Me"));
  engine_->setUserInfo(me);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.peer == "20002") {
      open(c.peer, "Peer");
    } else {
      // In a group the gift goes to its creator by default, so the creator's uid is part of each
      // group case.
      openGroup(c.peer, c.type, c.creator);
      auto creator = std::make_shared<KRUserInfo>();
      creator->uid = "20003";
      creator->setNickName(std::string("老周"));
      // Gives the chat a name for creator 20003. In the own group case this record is present too,
      // and the receiver still has to be "Me".
      chat->peerUserInfoIdDic["20003"] = creator;
    }
    // The second argument tells whether the gift is for a tapped avatar. With false the receiver
    // comes from the chat itself: the peer, or the group's creator.
    chat->givingGiftSetImageName(std::nullopt, false);
    auto panel = chat->givingGiftsVc;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->giftSceneType(), c.scene);
    EXPECT_EQ(panel->receiverName(), c.receiver);
    EXPECT_EQ(panel->receiverMarkID(), c.receiverId);
    EXPECT_EQ(panel->receiverGroupID(), c.groupId);
    EXPECT_EQ(panel->isTempGroup(), c.temp);
    EXPECT_FALSE(panel->isAvatar());
  }
}

TEST_F(Panels, GiftPanelMovesUpOnceAndATappedAvatarReceives) {
  open("20002", "Peer");
  const double bottom = chat->view()->bounds().maxY();
  ASSERT_NO_FATAL_FAILURE(tapMore());
  ASSERT_NO_FATAL_FAILURE(tapEntry(11));
  auto panel = chat->givingGiftsVc;
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->view()->superview(), chat->view());
  // The panel lies along the bottom edge, 261 points high and as wide as the view, so its top is
  // at the view's bottom minus 261.
  EXPECT_EQ(panel->view()->frame(), ui::Rect(0, bottom - 261, 320, 261));
  EXPECT_TRUE(chat->giftButton->isHidden());
  // Moves the mock clock on so that the panel changes started by the tap have finished before
  // their end state is checked.
  env_.advance(0.6);
  driver.settle();
  EXPECT_TRUE(chat->showMoreFunctions());
  EXPECT_FALSE(chat->showExpression());
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().y(),
                   chat->containerView->frame().height() - 256 - chat->giftButton->frame().height() - 10);

  // Already up: nothing moves, the button stays hidden.
  const size_t subviews = chat->view()->subviews().size();
  // A different receiver is set while the panel is open, to show that the second call changes
  // nothing: isAvatar() stays false until the panel has been closed.
  chat->tapavatarUserInfo = std::make_shared<KRUserInfo>();
  chat->tapavatarUserInfo->uid = "20009";
  chat->tapavatarUserInfo->setNickName(std::string("小吴"));
  chat->givingGiftSetImageName(std::nullopt, true);
  EXPECT_EQ(panel->view()->frame(), ui::Rect(0, bottom - 261, 320, 261));
  EXPECT_EQ(chat->view()->subviews().size(), subviews);
  EXPECT_FALSE(panel->isAvatar());

  // Once closed, a tapped avatar overrides the receiver.
  panel->view()->removeFromSuperview();
  chat->givingGiftSetImageName(std::nullopt, true);
  EXPECT_EQ(chat->givingGiftsVc, panel) << "made once";
  EXPECT_EQ(panel->receiverName(), "小吴");
  EXPECT_EQ(panel->receiverMarkID(), "20009");
  EXPECT_TRUE(panel->isAvatar());
  EXPECT_FALSE(panel->isTempGroup());
  EXPECT_EQ(panel->giftSceneType(), GivingGiftsVc::kSceneSingle);
}

TEST_F(Panels, GiftPanelWhileTypingEndsEditingFirst) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap(chat->growingTextView));
  ASSERT_TRUE(driver.typeText("半句"));
  ASSERT_TRUE(chat->growingTextView->isFirstResponder());
  chat->givingGiftSetImageName(std::nullopt, false);
  // Opening the gift panel takes the focus from the input and brings up the grid in place of the
  // keyboard. The half-typed text has to survive this as the draft.
  EXPECT_FALSE(chat->growingTextView->isFirstResponder());
  EXPECT_TRUE(chat->showMoreFunctions());
  EXPECT_EQ(chat->draftTextMsg, "半句");
  // Here the button is placed by the gift panel's own height of 261. When the panel is opened from
  // the grid, 256 is used instead, so the button ends up 5 points lower there.
  const double panelHeight = chat->givingGiftsVc->view()->frame().height();
  EXPECT_DOUBLE_EQ(chat->giftButton->frame().y(),
                   chat->containerView->frame().height() - panelHeight - chat->giftButton->frame().height() - 10);
}

// ---- Add-friend bar and the peer ----

TEST_F(Panels, AddFriendBarShowsOnlyForStrangersWhoAreNotPublic) {
  auto followed = std::make_shared<KRUserInfo>();
  followed->uid = "20005";
  followed->setNickName(std::string("Followed"));
  followed->following = true;
  // Put in the contacts before any chat opens, so the bar is decided from the local record without
  // an answer from the service.
  KRContactsManager::shareInstance().addFollowingContact(followed);
  struct Case {
    const char* peer;
    bool bar;
  } cases[] = {{"20002", true}, {"20005", false}, {"5000", false}, {"G301", false}};
  // One peer for each reason: 20002 is a stranger, 20005 is already followed, 5000 is a public
  // account and G301 is a group.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    open(c.peer, "Someone");
    // Both halves are needed, because a bar that exists but is not in the chat's view does not
    // count as showing.
    EXPECT_EQ(chat->addFriendView && chat->addFriendView->superview() == chat->view(), c.bar);
  }
}

TEST_F(Panels, AddFriendBarFollowsThePeerAndFadesOut) {
  auto vc = ChatViewController::make("20002", std::string("Peer"), std::nullopt);
  // The source has to be set before the follow is sent, as it goes out with the request as
  // source_type and source_value.
  vc->sourceType = "nearby";
  vc->sourceValue = "77";
  show(vc);
  auto bar = chat->addFriendView;
  ASSERT_TRUE(bar);
  const ui::Rect c = chat->containerView->frame();
  // Centred across the container and 8 points below its top. In a container 320 wide, x is (320 -
  // 259) / 2 = 30.5.
  EXPECT_EQ(bar->frame(), ui::Rect((c.width() - 259) / 2, c.y() + 8, 259, 38));
  ASSERT_TRUE(chat->addFriendBtn);
  EXPECT_EQ(chat->addFriendBtn->frame(), ui::Rect(0, 0, 259, 38));
  EXPECT_EQ(chat->addFriendBtn->titleForState(ui::ControlState::Normal), "加为联系人");
  EXPECT_EQ(chat->addFriendBtn->titleColorForState(ui::ControlState::Normal), ui::Color::rgb255(68, 71, 76));
  screenshot("chat_add_friend_bar");

  ASSERT_TRUE(driver.tap("加为联系人"));
  auto request = lastSent("/graph/following/add");
  ASSERT_TRUE(request);
  EXPECT_NE(request->params.find("uid=20002"), std::string::npos) << request->params;
  EXPECT_NE(request->params.find("source_type=nearby"), std::string::npos) << request->params;
  EXPECT_NE(request->params.find("source_value=77"), std::string::npos) << request->params;
  auto hud = ui::ProgressHUD::HUDForView(chat->view());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->labelText(), "正在添加,请稍等");

  // A refusal shows the service's text and keeps the bar.
  ASSERT_NO_FATAL_FAILURE(answer("/graph/following/add", failure("20506", "对方拒绝被关注")));
  EXPECT_TRUE(driver.isShowing("对方拒绝被关注"));
  EXPECT_EQ(bar->superview(), chat->view());
  ASSERT_TRUE(driver.tapAlertButton("确定"));

  // The refusal left the bar usable, so a second tap sends a new request, and answer() replies to
  // that one.
  ASSERT_TRUE(driver.tap("加为联系人"));
  ASSERT_NO_FATAL_FAILURE(answer("/graph/following/add", ok()));
  EXPECT_TRUE(chat->peerInfo->following);
  auto contact = KRContactsManager::shareInstance().getContactByUserId("20002");
  ASSERT_TRUE(contact);
  // Alpha is already 0 when the answer has been handled, but the bar leaves its superview when the
  // fade ends, so the clock has to move on before that is checked.
  EXPECT_DOUBLE_EQ(bar->alpha(), 0);
  env_.advance(0.2);
  driver.settle();
  EXPECT_FALSE(bar->superview());
  EXPECT_FALSE(driver.isShowing("加为联系人"));
}

// A peer who verifies new followers: the answer says nobody follows yet, so
// the peer is told of as asked, not taken into the followings.
TEST_F(Panels, AddFriendBarToAVerifyingPeerSendsARequestAndFollowsNobody) {
  open("20002", "Peer");
  auto bar = addFriendBar();
  ASSERT_TRUE(bar && bar->superview());
  ASSERT_TRUE(driver.tap("加为联系人"));
  // The request itself succeeds, with apistatus 1. It is the following value in the result that
  // tells a request waiting for approval from a finished follow.
  ASSERT_NO_FATAL_FAILURE(answer("/graph/following/add", ok({{"following", false}})));
  EXPECT_TRUE(driver.isShowing(ChatViewController::kFriendRequestSentText));
  EXPECT_FALSE(chat->peerInfo->following);
  // The peer must not enter the contacts at this point, or other screens would take them for
  // someone already followed.
  EXPECT_FALSE(KRContactsManager::shareInstance().getContactByUserId("20002"));
  screenshot("chat_add_friend_request_sent");
  env_.advance(0.2);
  driver.settle();
  EXPECT_FALSE(bar->superview()) << "asked once is enough";
}

// The bar floats over the chat: the first row starts below it while it shows
// and moves back up once the peer is followed, whichever way that happens.
TEST_F(Panels, RowsStartBelowTheAddFriendBarAndMoveUpWhenItGoes) {
  struct Case {
    const char* name;
    bool byTap;
  };
  for (const Case& c : {Case{"followed from the bar", true}, Case{"followed elsewhere", false}}) {
    SCOPED_TRACE(c.name);
    // One stored message gives the table a first row whose position can be measured.
    ASSERT_NO_FATAL_FAILURE(store({text("20002", "你好，我们在附近见过", 1700000000, false)}));
    open("20002", "Peer");
    auto bar = addFriendBar();
    ASSERT_TRUE(bar && bar->superview());
    const double barBottom = bar->frame().maxY();
    // The row is converted to the chat view's coordinates, the same ones the bar's frame uses. The
    // two can then be compared whether the table's frame or its scroll position has moved the row.
    auto firstRowTop = [&] {
      auto cell = cellAt(0);
      return cell ? cell->convertRectTo(cell->bounds(), chat->view().get()).y() : -1.0;
    };
    ASSERT_TRUE(cellAt(0));
    EXPECT_GE(firstRowTop(), barBottom);
    // The cloud expression view lies over the table, so the two frames have to change together,
    // both when the bar shows and after it goes.
    EXPECT_EQ(chat->cloudExpressionView->frame(), chat->tableView->frame());
    EXPECT_DOUBLE_EQ(chat->tableView->frame().maxY(), chat->toolbarContainerView->frame().y());
    if (c.byTap) screenshot("chat_add_friend_bar_with_message");

    if (c.byTap) {
      ASSERT_TRUE(driver.tap("加为联系人"));
      ASSERT_NO_FATAL_FAILURE(answer("/graph/following/add", ok()));
      env_.advance(0.2);
      driver.settle();
    } else {
      // Follows the peer through the contacts manager, with no tap and no request, so the screen
      // has to learn of the change from there and take the bar away by itself.
      auto peer = std::make_shared<KRUserInfo>();
      peer->uid = "20002";
      peer->following = true;
      KRContactsManager::shareInstance().addFollowingContact(peer);
      env_.runUntilIdle();
      driver.settle();
    }
    ASSERT_FALSE(bar->superview());
    EXPECT_LT(firstRowTop(), barBottom);
    EXPECT_DOUBLE_EQ(chat->tableView->frame().y(), 0);
    EXPECT_EQ(chat->cloudExpressionView->frame(), chat->tableView->frame());
    EXPECT_DOUBLE_EQ(chat->tableView->frame().maxY(), chat->toolbarContainerView->frame().y());
    // Ends the round completely. Without this the second round would find 20002 still followed and
    // no bar to test.
    nav->popViewController(false);
    driver.settle();
    purgeShared();
  }
}

TEST_F(Panels, FollowAnswerAfterTheScreenLeftItsStackDoesNothing) {
  open("20002", "Peer");
  ASSERT_TRUE(driver.tap("加为联系人"));
  // Popped while the request is still unanswered. The test's own pointer keeps the chat alive, so
  // the late answer can reach it and its state can be read.
  nav->popViewController(false);
  driver.settle();
  ASSERT_NO_FATAL_FAILURE(answer("/graph/following/add", failure("20506", "对方拒绝被关注")));
  // The reply is a refusal, which would raise an alert if the screen were still on its stack.
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(chat->peerInfo->following);
}

TEST_F(Panels, PeerRecordComesFromTheServiceAndVoiceModeNeedsAFollowBack) {
  struct Case {
    const char* name;
    nlohmann::json reply;
    bool talkAfter;
    const char* nick;
  } cases[] = {
      {"peer follows back", ok({{"id", "20002"}, {"name", "Bob"}, {"follow_me", true}}), true, "Bob"},
      {"peer does not", ok({{"id", "20004"}, {"name", "Bob"}, {"follow_me", false}}), false, "Bob"},
      {"failure keeps the local record", failure("10001", "x"), true, "Peer"},
  };
  // Each round opens a different peer, so a record taken from the service in one round cannot
  // become the local record the next one starts with.
  const char* peers[] = {"20002", "20004", "20006"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    open(peers[i], "Peer");
    ASSERT_TRUE(chat->peerInfo);
    EXPECT_EQ(chat->peerInfo->nickName(), "Peer") << "the local record first";
    // Voice mode is turned on and the button disabled by hand, so that a change made by the answer
    // shows up, and so does the lack of one after a failure.
    chat->setShowTalk(true);
    chat->talkBtn->setEnabled(false);
    ASSERT_EQ(chat->requestTags.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(answer("/users/show", c.reply));
    EXPECT_TRUE(chat->requestTags.empty());
    EXPECT_EQ(chat->peerInfo->nickName(), c.nick);
    // Voice mode is left on or turned off but not turned on by the answer: follow_me false ends
    // it, while a failure leaves it as it was.
    EXPECT_EQ(chat->showTalk(), c.talkAfter);
    const bool succeeded = c.reply["apistatus"] == 1;
    // Any successful answer enables the button, even when the peer does not follow back. After a
    // failure it stays disabled.
    EXPECT_EQ(chat->talkBtn->isEnabled(), succeeded);
  }
}

TEST_F(Panels, ResetBottomBarSwitchesTheTalkButton) {
  open("20002", "Peer");
  // Of the values tried, 1 enables the button while 0 and 7 disable it. The 1 comes last, so the
  // button is seen to change from disabled to enabled.
  chat->resetBottomBar(0);
  EXPECT_FALSE(chat->talkBtn->isEnabled());
  chat->resetBottomBar(7);
  EXPECT_FALSE(chat->talkBtn->isEnabled());
  chat->resetBottomBar(1);
  EXPECT_TRUE(chat->talkBtn->isEnabled());
}

// ---- Voice plug-in and proximity ----

TEST_F(Panels, VoicePlugInSetsThePlayModeFromTheEarpieceSetting) {
  for (bool earpiece : {false, true}) {
    SCOPED_TRACE(earpiece);
    // The setting is read while the screen loads, so it has to be in place before the chat opens.
    KRSettingConfig::staticInstance().setBSpeekMode(earpiece);
    open("20002", "Peer");
    EXPECT_TRUE(chat->audioRecBtn->isHidden());
    // With no recording running there is nothing to wait for, and the recorder view is there as
    // soon as the chat is open.
    ASSERT_TRUE(chat->audioRecView);
    EXPECT_EQ(chat->audioRecView->superview(), chat->view());
    EXPECT_EQ(AudioSessionManager::shareInstance().audioPlayMode(),
              earpiece ? AudioSessionManager::kPlayModeReceiver : AudioSessionManager::kPlayModeSpeaker);
  }
}

TEST_F(Panels, ProximityFollowsTheSensorUnlessTheEarpieceIsOn) {
  for (bool earpiece : {false, true}) {
    SCOPED_TRACE(earpiece);
    KRSettingConfig::staticInstance().setBSpeekMode(earpiece);
    // The sensor handler looks for the row of the selected voice message and detaches if there is
    // none, so a stored message is needed here.
    auto voice = msg("20002", KRMsgType::kVoice, "{}", kT0, false);
    ASSERT_NO_FATAL_FAILURE(store({voice}));
    open("20002", "Peer");
    chat->selectAudioMsgID = voice->msgId;
    auto& session = AudioSessionManager::shareInstance();
    // With the earpiece setting on, the sensor must not touch the play mode, so the mode from
    // before is the expected value in both directions.
    const int before = session.audioPlayMode();
    // Attached twice on purpose: the single detach further down still has to end the monitoring.
    chat->attachProximityState();
    chat->attachProximityState();
    EXPECT_TRUE(ui::Device::currentDevice().isProximityMonitoringEnabled());
    ui::Device::currentDevice().setProximityState(true);
    EXPECT_EQ(session.audioPlayMode(), earpiece ? before : AudioSessionManager::kPlayModeReceiver);
    EXPECT_TRUE(chat->bAttachProximity);
    // Away with nothing playing: back to the loudspeaker (unless the earpiece is set), then detached.
    ui::Device::currentDevice().setProximityState(false);
    EXPECT_EQ(session.audioPlayMode(), earpiece ? before : AudioSessionManager::kPlayModeSpeaker);
    EXPECT_FALSE(chat->bAttachProximity);
    EXPECT_FALSE(ui::Device::currentDevice().isProximityMonitoringEnabled());
    // Detached: the sensor no longer reaches the screen.
    session.setAudioPlayMode(AudioSessionManager::kPlayModeSpeaker);
    ui::Device::currentDevice().setProximityMonitoringEnabled(true);
    ui::Device::currentDevice().setProximityState(true);
    EXPECT_EQ(session.audioPlayMode(), AudioSessionManager::kPlayModeSpeaker);
    // The sensor was left near and monitored. A fresh device keeps that from reaching the next
    // round.
    ui::Device::purgeSharedInstance();
  }
}

TEST_F(Panels, ProximityWithoutThePlayingRowDetaches) {
  open("20002", "Peer");
  // No stored message has this id, so there is no playing row to find, and the first sensor change
  // is enough to detach.
  chat->selectAudioMsgID = 424242;
  chat->attachProximityState();
  ui::Device::currentDevice().setProximityState(true);
  EXPECT_FALSE(chat->bAttachProximity);
  EXPECT_FALSE(ui::Device::currentDevice().isProximityMonitoringEnabled());
}

TEST_F(Panels, VoicePlugInWaitsForARunningRecording) {
  // Set before the chat opens, because the recording state is looked at while the screen loads.
  AudioSessionManager::shareInstance().setRecordingAudio(true);
  open("20002", "Peer");
  EXPECT_FALSE(chat->audioRecView);
  env_.advance(1.0);
  EXPECT_FALSE(chat->audioRecView) << "still recording";
  AudioSessionManager::shareInstance().setRecordingAudio(false);
  env_.advance(0.1);
  EXPECT_FALSE(chat->audioRecView) << "noticed at the next look, 0.2 s apart";
  // Together with the 0.1 s before, 0.3 s have passed since the recording ended. That is longer
  // than the 0.2 s between two looks, so one has taken place.
  env_.advance(0.2);
  ASSERT_TRUE(chat->audioRecView);
  EXPECT_EQ(chat->audioRecView->superview(), chat->view());
}

TEST_F(Panels, LeavingTheScreenStopsProximityMonitoring) {
  auto voice = msg("20002", KRMsgType::kVoice, "{}", kT0, false);
  ASSERT_NO_FATAL_FAILURE(store({voice}));
  open("20002", "Peer");
  chat->selectAudioMsgID = voice->msgId;
  chat->attachProximityState();
  ASSERT_TRUE(ui::Device::currentDevice().isProximityMonitoringEnabled());
  // The sensor has not changed since attaching, so it is leaving the screen that has to end the
  // monitoring here.
  nav->popViewController(false);
  driver.settle();
  EXPECT_FALSE(ui::Device::currentDevice().isProximityMonitoringEnabled());
  EXPECT_FALSE(chat->bAttachProximity);
}

// ---- Alerts ----

TEST_F(Panels, TwoButtonAlertsOneAtATimeAndOnlyOnTheStack) {
  open("20002", "Peer");
  int sure = 0, cancel = 0;
  // The cancel callback comes before the confirming one, the reverse of what the counters' order
  // suggests.
  chat->showAlertWithMsg("第一个", [&] { ++cancel; }, [&] { ++sure; });
  // A second alert is dropped while one is showing, not kept for later: confirming the first runs
  // one callback and leaves no alert behind.
  chat->showAlertWithMsg("第二个", [&] { ++cancel; }, [&] { ++sure; });
  ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_TRUE(chat->hasAlertShowing);
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_EQ(sure, 1);
  EXPECT_FALSE(chat->hasAlertShowing);
  // Shows that the flag was cleared and a new alert can open. A null callback is accepted for the
  // button that is not tapped.
  chat->showAlertWithMsg("第三个", [&] { ++cancel; }, nullptr);
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_EQ(cancel, 1);
  EXPECT_FALSE(chat->hasAlertShowing);

  nav->popViewController(false);
  driver.settle();
  // Both forms of the call are tried, with and without callbacks. The flag must stay false as
  // well, or it would block later alerts.
  chat->showAlertWithMsg("不在栈上");
  chat->showAlertWithMsg("不在栈上", nullptr, nullptr);
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(chat->hasAlertShowing);
}

}  // namespace
}  // namespace parlix::test
