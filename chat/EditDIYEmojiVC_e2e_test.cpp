// The DIY list editor against the local service: deleting after a drag,
// saving and the panel's shorter list, leaving with and without saving, the
// share card, and sharing to a friend's or a group's chat, to RuZodu and to
// Weibo.

#include <gtest/gtest.h>

#include "chat/CustomEmojiVc.h"
#include "chat/EditDIYEmojiVC.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Contacts/SelectContactCell.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "platform/ui/Label.h"
#include "chat/test/ChatServiceTest.h"
#include "media/MediaAccountEnvironment.h"
#include "media/KRDiyEmojiList.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"
#include "service/ImageHostRoutes.h"
#include "service/ServiceHost.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace edit_diy_emoji_vc_e2e_test {

using Names = std::vector<std::string>;

// Signs Alice in against the local service with six expressions, a chat with Bob, a group chat, a
// system conversation, a followed person without a chat and a joined group without one. The editor
// is on the navigation stack when a test body starts.
class EditDIYEmojiVCEndToEndTest : public test::ChatServiceTest {
 protected:
  void SetUp() override {
    ChatServiceTest::SetUp();
    // Read through the virtual hook before the store is filled, so a derived fixture can choose
    // the account's state. The lambda then needs only the value.
    const bool linked = linkedToWeibo();
    startWithAccounts("diy-edit", {{"13900000094", "pass-a", "30094", "Alice"}, {"13900000095", "pass-b", "30095", "Bob"},
                                     {"13900000096", "pass-c", "30096", "Carol"}},
                      [linked](service::ServiceStore& store) {
      store.putGroup({"300094", "30094", {{"name", "Painters"}}}, {"30094", "30095"});
      // Set before signing in, because the editor decides on the signed-in user's record whether
      // Weibo is linked.
      if (linked) store.updateUser("30094", {{"wb_uid", "wb-30094"}});
      const uint32_t colours[] = {0xF48FB1, 0x64B5F6, 0xAED581, 0xFFD54F, 0xBA68C8, 0x4DB6AC};
      for (int i = 0; i < 6; ++i) {
        // Each picture is 90 by 90 pixels. The tests use this size to recognise a loaded picture
        // and to check the half-size thumbnail.
        auto png = ui::Image::withColor(ui::Color::hex(colours[i]), {90, 90}, 1)->pngData();
        service::putImageHostFile(store, "/emoji/system/user/30094/d" + std::to_string(i) + ".png", png, "image/png");
      }
    });
    // A fatal failure inside a helper returns only from that helper, so SetUp has to check and
    // stop by itself.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(signIn("13900000094", "pass-a", "30094"));
    // A fresh SDK object starts with no recorded requests, so the tests can read the first one as
    // their own. It is registered again because an unregistered app sends nothing.
    social::RuZoduSDK::purgeSharedInstance();
    social::RuZoduSDK::shared().registerApp("rz3c5e7a9b1d0f2e4c", "Parlix");
    // The extra key "other" is a marker: a save writes only the list and drops it, so its presence
    // shows that the file was not rewritten.
    ASSERT_TRUE(KRDiyEmojiList::writeObject(
        {{"localDiy", {"d0.png", "d1.png", "d2.png", "d3.png", "d4.png", "d5.png"}}, {"other", 1}}));
    // One row of each kind, a person, a group and a system conversation, so that the chooser's
    // filter has something to leave out.
    listRecentChat("30095", "Bob");
    listRecentChat("G300094", "Painters");
    listRecentChat("4", "New friends");
    // People followed who follow back; Carol has no chat yet.
    for (const auto& [uid, name] : {std::pair{"30095", "Bob"}, std::pair{"30096", "Carol"}}) {
      auto user = std::make_shared<KRUserInfo>();
      user->uid = uid;
      user->followMe = true;
      user->setNickName(std::string(name));
      KRContactsManager::shareInstance().addFollowingContact(user);
    }
    // A joined group without a chat is not among the recent rows.
    auto sculptors = std::make_shared<KRGroupInfo>();
    sculptors->setGroupId("300095");
    sculptors->setName(std::string("Sculptors"));
    KRGroupsManager::shareInstance().addGroupInfo(sculptors);
    // Created after the list is written, since the editor reads the file once, when its view
    // loads.
    editor = std::make_shared<EditDIYEmojiVC>();
    showOnStack(editor);
  }
  void TearDown() override {
    editor.reset();
    closeChat();
    social::RuZoduSDK::purgeSharedInstance();
    ChatServiceTest::TearDown();
  }
  // An empty text stands for no HUD, and equally for a HUD without a label, such as the sharing
  // indicator.
  std::string hudText() {
    auto hud = editor->hud();
    return hud ? hud->labelText() : "";
  }
  // Taps the delete button of the item now at that index, so edit mode must be on and the index
  // counts after earlier deletions. The assertions stop only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void deleteItem(int index) {
    auto cell = editor->gridView()->cellForItemAtIndex(index);
    ASSERT_TRUE(cell && cell->deleteButton());
    ASSERT_TRUE(driver.tap(cell->deleteButton()));
  }

  virtual bool linkedToWeibo() const { return true; }
  void openCard(int index) {
    // The tap goes straight to the grid at the centre of the item, without passing through views
    // that lie above it.
    editor->gridView()->tapAtPoint(editor->gridView()->rectForItemAtIndex(index).center());
    driver.settle();
    ASSERT_TRUE(editor->shareView()->superview());
  }

  // Null when nothing is presented or when it is some other controller, so a false result after a
  // share means the chooser was dismissed.
  std::shared_ptr<KRRootSelectorViewController> chooser() {
    return std::dynamic_pointer_cast<KRRootSelectorViewController>(nav->presentedViewController());
  }
  // The names of the chooser's recent rows.
  std::vector<std::string> rowTitles() {
    std::vector<std::string> titles;
    auto& table = *chooser()->tableView;
    for (int row = 0; row < chooser()->tableViewNumberOfRowsInSection(table, 0); ++row) {
      auto cell = std::dynamic_pointer_cast<SelectContactCell>(chooser()->tableViewCellForRowAtIndexPath(table, {0, row}));
      // A row with another kind of cell gives an empty name, which makes the comparison with the
      // expected rows fail and not pass by accident.
      titles.push_back(cell ? cell->contactName->text() : "");
    }
    return titles;
  }
  // The DIY messages from Alice in one of Bob's folders.
  std::vector<KRMsgItemInfo> diyMessagesIn(const std::string& folder) {
    std::vector<KRMsgItemInfo> found;
    for (const auto& item : host_->gateway().folderItems(folder)) {
      if (item.from() != "30094") continue;
      KRMsgItemInfo msg;
      msg.setMsgBody(item.content());
      if (msg.typeOfWhisperMsg() == "emoji_duab2") found.push_back(msg);
    }
    return found;
  }

  std::shared_ptr<EditDIYEmojiVC> editor;
};

// Runs only the tests written for this fixture, with the same setup except that the account has no
// Weibo id.
class EditDIYEmojiVCWithoutWeiboTest : public EditDIYEmojiVCEndToEndTest {
 protected:
  bool linkedToWeibo() const override { return false; }
};

// Follows one save from the deletion to the closed editor, with the expression panel open beside
// it to show that the notification reaches it.
TEST_F(EditDIYEmojiVCEndToEndTest, DeletingTwoAfterADragSavesTheShorterListAndCloses) {
  auto panel = std::make_shared<CustomEmojiVc>();
  (void)panel->view();
  ASSERT_EQ(panel->customEmojiArray().size(), 6u);
  // Waits for a width of 90 and not just for an image, because the placeholder may be set before
  // the download ends.
  ASSERT_TRUE(waitTicking([&] {
    auto cell = std::dynamic_pointer_cast<EditDiyCell>(editor->gridView()->cellForItemAtIndex(5));
    return cell && cell->emojiImageView->image() && cell->emojiImageView->image()->pixelWidth() == 90;
  }));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kEditTitle));
  ASSERT_TRUE(editor->isEditingList());
  uitest::keepScreenshot(driver, "EditDIYEmojiVC-editing");
  // A drag over the grid moves nothing: what is shown stays the list.
  driver.drag({160, 330}, {160, 150});
  // The higher index goes first, so 1 still means d1.png afterwards. Removing 3 leaves d0, d1, d2,
  // d4, d5, and removing 1 then leaves d0, d2, d4, d5.
  ASSERT_NO_FATAL_FAILURE(deleteItem(3));
  ASSERT_NO_FATAL_FAILURE(deleteItem(1));
  EXPECT_EQ(editor->diyArray(), (Names{"d0.png", "d2.png", "d4.png", "d5.png"}));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kDoneTitle));
  EXPECT_EQ(hudText(), "修改保存中...");
  // The file is already complete while the HUD still says that saving is under way.
  EXPECT_EQ(KRDiyEmojiList::read(), (Names{"d0.png", "d2.png", "d4.png", "d5.png"}));
  EXPECT_FALSE(KRDiyEmojiList::readObject()->contains("other")) << "only the list is written";
  EXPECT_EQ(panel->customEmojiArray().size(), 4u) << "the panel rebuilt";
  // Past the saving time of 1 second, with 0.4 more for the animated hide. The success message
  // then takes its place and the editor is still on top.
  env_.advance(EditDIYEmojiVC::kSavingSeconds + 0.4);
  driver.settle();
  EXPECT_EQ(hudText(), "修改成功");
  EXPECT_EQ(nav->topViewController(), editor);
  // The second stage: when the 2-second message hides, the editor is popped.
  env_.advance(EditDIYEmojiVC::kMessageSeconds + 0.4);
  driver.settle();
  EXPECT_NE(nav->topViewController(), editor) << "closed";
}

TEST_F(EditDIYEmojiVCEndToEndTest, EditingWithoutDeletingWritesNothing) {
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kEditTitle));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kDoneTitle));
  EXPECT_EQ(hudText(), "");
  // The list has six entries before and after, so no save runs and the marker key survives.
  EXPECT_TRUE(KRDiyEmojiList::readObject()->contains("other"));
  EXPECT_EQ(nav->topViewController(), editor);
}

TEST_F(EditDIYEmojiVCEndToEndTest, LeavingAChangedListAsksAndDontSaveKeepsTheFile) {
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kEditTitle));
  ASSERT_NO_FATAL_FAILURE(deleteItem(0));
  // Called directly while edit mode is still on: five entries against a baseline of six are enough
  // to bring up the question.
  editor->backAction(nullptr);
  driver.settle();
  ASSERT_TRUE(driver.find("是否保存修改"));
  ASSERT_TRUE(driver.tapAlertButton("不保存"));
  driver.settle();
  EXPECT_NE(nav->topViewController(), editor);
  // The deletion touched only the editor's memory, so the file still holds all six.
  EXPECT_EQ(KRDiyEmojiList::read()->size(), 6u);
}

TEST_F(EditDIYEmojiVCEndToEndTest, TheCardSharesTheTappedExpressionToRuZodu) {
  editor->gridView()->tapAtPoint(editor->gridView()->rectForItemAtIndex(5).center());
  driver.settle();
  ASSERT_TRUE(editor->shareView()->superview());
  EXPECT_EQ(editor->shareURLString(), KRDiyEmojiList::pictureAddress("d5.png"));
  tickFor(0.4);
  uitest::keepScreenshot(driver, "EditDIYEmojiVC-share-card");
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kRuZoduTitle));
  // The request appears only after the download and the step back to the main queue, so the test
  // waits for it.
  ASSERT_TRUE(waitTicking([&] { return !social::RuZoduSDK::shared().sentRequests().empty(); }));
  const auto& sent = social::RuZoduSDK::shared().sentRequests()[0];
  EXPECT_EQ(sent["scene"], 0);
  EXPECT_EQ(sent["bText"], false);
  EXPECT_EQ(sent["message"]["mediaObject"]["type"], "emoticon");
  // The expression must decode to the full 90 pixels, while the thumbnail checked below is half of
  // that in each direction.
  const auto& bytes = sent["message"]["mediaObject"]["emoticonData"].get_binary();
  auto shared = ui::Image::fromData(base::Data(bytes.begin(), bytes.end()));
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->pixelWidth(), 90);
  const auto& thumbBytes = sent["message"]["thumbData"].get_binary();
  auto thumb = ui::Image::fromData(base::Data(thumbBytes.begin(), thumbBytes.end()));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->size(), (ui::Size{45, 45}));
  // Lets the animated hide finish. The HUD carries the sharing tag, so its end clears the slot
  // without closing the editor.
  env_.advance(0.5);
  driver.settle();
  EXPECT_FALSE(editor->hud()) << "the sharing indicator is gone";
  // The backdrop closes the card; the grid stays.
  driver.tapAt({300, 540});
  EXPECT_FALSE(editor->shareView()->superview());
  EXPECT_EQ(editor->diyArray().size(), 6u);
}

// The image host has no file of this name, so the download brings no picture. The share must then
// send nothing, show its message and close the editor.
TEST_F(EditDIYEmojiVCEndToEndTest, APictureThatCannotBeDownloadedFailsTheShareAndCloses) {
  // Written before the second editor is created, because that editor takes its list from the file
  // when it loads.
  ASSERT_TRUE(KRDiyEmojiList::write({"missing.png"}));
  auto second = std::make_shared<EditDIYEmojiVC>();
  nav->pushViewController(second, false);
  driver.settle();
  // Called directly, without taps, since only the outcome of the failed download matters here.
  second->showShareViewWith(0);
  second->doShareDIYWithRZSceneSession();
  ASSERT_TRUE(waitTicking([&] { return second->hud() && second->hud()->labelText() == "分享失败，请重试"; }));
  EXPECT_TRUE(social::RuZoduSDK::shared().sentRequests().empty());
  env_.advance(EditDIYEmojiVC::kMessageSeconds + 0.4);
  driver.settle();
  // The second editor was pushed over the first, so closing it uncovers the first one.
  EXPECT_EQ(nav->topViewController(), editor);
}

TEST_F(EditDIYEmojiVCEndToEndTest, ALinkedWeiboAccountGetsThePicture) {
  ASSERT_NO_FATAL_FAILURE(openCard(2));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kWeiboTitle));
  ASSERT_TRUE(waitTicking([&] { return driver.find("已分享到微博!") != nullptr; }));
  auto profile = host_->store().user("30094");
  ASSERT_TRUE(profile);
  // Compares the whole array, so a second post or a wrong address would fail as well.
  EXPECT_EQ((*profile)["wb_posts"], nlohmann::json::array({{{"pic_url", KRDiyEmojiList::pictureAddress("d2.png")}}}));
  EXPECT_EQ(nav->topViewController(), editor) << "the editor stays";
}

TEST_F(EditDIYEmojiVCWithoutWeiboTest, WithoutALinkedAccountTheBindingScreenOpens) {
  ASSERT_NO_FATAL_FAILURE(openCard(0));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kWeiboTitle));
  driver.settle();
  ASSERT_TRUE(nav->topViewController());
  EXPECT_EQ(nav->topViewController()->className(), "BindingWbViewController");
  // Opening the binding screen must not post anything: the share is not carried on by itself.
  EXPECT_FALSE(host_->store().user("30094")->contains("wb_posts"));
}

// Runs the same steps for a person and for a group in one editor, so the second round also shows
// that the first left the card and the chooser ready for use again.
TEST_F(EditDIYEmojiVCEndToEndTest, TheChosenChatReceivesTheExpressionAfterConfirming) {
  struct Case {
    std::string_view button;
    int type;
    std::string row;
    std::vector<std::string> rows;
    std::string folder;
  };
  // Both chats include Bob, so the messages can be read from his folders. The expected rows are
  // the one chat of each kind among the three that SetUp listed.
  const Case cases[] = {
      {EditDIYEmojiVC::kFriendTitle, KRRootSelectorViewController::kSelectTypeFriend, "Bob", {"Bob"},
       "30095-conv-30094"},
      {EditDIYEmojiVC::kGroupTitle, KRRootSelectorViewController::kSelectTypeGroup, "Painters", {"Painters"},
       "30095-grou-G$300094$1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_NO_FATAL_FAILURE(openCard(2));
    // Screenshots are taken in the first round only.
    const bool shoot = c.type == KRRootSelectorViewController::kSelectTypeFriend;
    if (shoot) {
      tickFor(0.4);  // the card's picture loads
      uitest::keepScreenshot(driver, "EditDIYEmojiVC-share-card-chats");
    }
    ASSERT_TRUE(driver.tap(c.button));
    driver.settle();
    ASSERT_TRUE(chooser());
    if (shoot) uitest::keepScreenshot(driver, "EditDIYEmojiVC-friend-chooser");
    EXPECT_EQ(chooser()->selectType(), c.type);
    EXPECT_EQ(rowTitles(), c.rows) << "only chats of that kind, no system conversation";
    ASSERT_TRUE(driver.tap(c.row));
    driver.settle();
    // Declining keeps the chooser open and the next choice still counts.
    ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kCancelTitle));
    driver.settle();
    ASSERT_TRUE(chooser());
    EXPECT_TRUE(editor->shareView()->superview());
    ASSERT_TRUE(driver.tap(c.row));
    driver.settle();
    ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kConfirmTitle));
    ASSERT_TRUE(waitTicking([&] { return !diyMessagesIn(c.folder).empty(); }));
    const auto received = diyMessagesIn(c.folder);
    // Exactly one message: the declined attempt before it must not have sent anything.
    ASSERT_EQ(received.size(), 1u);
    // The message carries the path without the host, although the card holds the full address.
    EXPECT_EQ(received[0].whisperMsgContent("emoji")["emoji_url"], "/emoji/system/user/30094/d2.png");
    driver.settle();
    EXPECT_FALSE(chooser()) << "dismissed";
    EXPECT_FALSE(editor->shareView()->superview()) << "the card closed";
  }
}

// Carol is not among the recent rows, so the share has to open a conversation for her before it
// can send.
TEST_F(EditDIYEmojiVCEndToEndTest, AFollowedPersonWithoutAChatReceivesItInANewOne) {
  ASSERT_NO_FATAL_FAILURE(openCard(4));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kFriendTitle));
  driver.settle();
  // Carol, followed but without a chat, comes from the person picker.
  auto picker = std::make_shared<ui::ViewController>();
  // A plain controller serves as the picker, and the selection is reported to the chooser by a
  // direct call, so the picker's own screen plays no part.
  chooser()->presentViewController(picker, false);
  driver.settle();
  auto carol = KRContactsManager::shareInstance().getContactByUserId("30096");
  ASSERT_TRUE(carol);
  chooser()->contactSelectVc(*picker, {{carol, nullptr, nullptr}});
  driver.settle();
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kConfirmTitle));
  ASSERT_TRUE(waitTicking([&] { return !diyMessagesIn("30096-conv-30094").empty(); }));
  EXPECT_EQ(diyMessagesIn("30096-conv-30094")[0].whisperMsgContent("emoji")["emoji_url"],
            "/emoji/system/user/30094/d4.png");
  // The new conversation must also exist on the sender's side, not only in Carol's folder.
  EXPECT_TRUE(manager_->getConversationByUserId("30096"));
}

TEST_F(EditDIYEmojiVCEndToEndTest, ARefusedChoiceShowsItsTipAndKeepsTheChooser) {
  ASSERT_NO_FATAL_FAILURE(openCard(1));
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kGroupTitle));
  driver.settle();
  ASSERT_TRUE(chooser());
  // A person record without an id has no conversation.
  chooser()->handleSelectedAction(std::make_shared<KRUserInfo>());
  driver.settle();
  // The tip comes before any question: without a conversation the editor returns early, so no
  // alert may be showing.
  EXPECT_TRUE(driver.isShowing(EditDIYEmojiVC::kNoConversationTip));
  ASSERT_TRUE(chooser());
  EXPECT_FALSE(chooser()->hasAlertShowing());
  env_.advance(3);  // the tip goes
  driver.settle();
  ASSERT_TRUE(driver.tap("Painters"));
  driver.settle();
  EXPECT_TRUE(chooser()->hasAlertShowing()) << "the next row still counts";
  ASSERT_TRUE(driver.tapAlertButton(KRRootSelectorViewController::kCancelTitle));
  driver.settle();
  // Cancelling the chooser itself gives the editor an empty selection, which dismisses the chooser
  // and leaves the share card open.
  ASSERT_TRUE(driver.tap(KRRootSelectorViewController::kCancelTitle));
  driver.settle();
  EXPECT_FALSE(chooser()) << "cancelling dismisses it";

  // A picture outside the engine's image host cannot become a message.
  auto environment = MediaAccountEnvironment::current();
  // Changes the host from which picture addresses are built, so the card opened next holds an
  // address on another host.
  environment.baseUrl = [] { return std::string("http://elsewhere.test"); };
  MediaAccountEnvironment::setForTesting(environment);
  // The card from the first part is still up. The tap goes directly to the grid, so the backdrop
  // does not catch it, and the card takes the new address.
  ASSERT_NO_FATAL_FAILURE(openCard(1));
  // The address was fixed when the card opened, so the override can end before the chooser appears
  // and affects nothing else.
  MediaAccountEnvironment::setForTesting(std::nullopt);
  ASSERT_TRUE(driver.tap(EditDIYEmojiVC::kFriendTitle));
  driver.settle();
  ASSERT_TRUE(driver.tap("Bob"));
  driver.settle();
  EXPECT_TRUE(driver.isShowing(EditDIYEmojiVC::kBadUrlTip));
  ASSERT_TRUE(chooser());
  EXPECT_FALSE(chooser()->hasAlertShowing()) << "nothing to confirm";
  // Gives a message sent by mistake the time to arrive before the folder is checked.
  tickFor(0.02);
  EXPECT_TRUE(diyMessagesIn("30095-conv-30094").empty());
}

}  // namespace edit_diy_emoji_vc_e2e_test
}  // namespace parlix
