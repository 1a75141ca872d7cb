// The chat-history search as a person uses it: the search screen of its own
// and the search laid over the chat, paging, sender matches, the mention
// search, the rows and opening a found message.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRSearchBar.h"
#include "chat/KRChatSetup.h"
#include "chat/FindChatMsgCell.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "chat/KRChatSearchManageVc.h"
#include "chat/KRChatSearchOverlay.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "testing/ui/ScrollDriver.h"

namespace parlix::test {
namespace kr_chat_msg_search_view_controller_test {

// The one-to-one partner in most cases, and also the sender id "20002" of several group messages.
constexpr const char* kPeer = "20002";
// The bare group id. The conversation of the group is addressed as "G" plus this id, so "G301".
constexpr const char* kGroup = "301";

// Drives the search through taps and typed text, with the store and the network replies under the
// test's control. openManage shows the host screen, searchFor runs a search on it, and answer
// plays the reply to a request that was sent.
class ChatSearchTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    engine_->setConnectState(2);
  }
  void TearDown() override {
    // The screen is let go before the base class takes down what the screen works with.
    manage.reset();
    ChatScreenTest::TearDown();
  }

  // The search screen of its own for `peer`, pushed over a root screen.
  void openManage(const std::string& peer, std::shared_ptr<KRGroupInfo> group = nullptr,
                  std::shared_ptr<KRUserInfo> peerInfo = nullptr) {
    // The fields are set before the push because the push loads the view, and the search screen
    // created later takes its chat from them.
    manage = std::make_shared<KRChatSearchManageVc>();
    manage->peerId = peer;
    manage->conversation = manager_->getAndCreateConversationByUserId(peer);
    manage->groupInfo = std::move(group);
    manage->peerInfo = std::move(peerInfo);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The empty root screen settles first, so the search screen arrives by a push as it does in
    // the application.
    driver.settle();
    nav->pushViewController(manage, false);
    driver.settle();
  }
  // Null until the host's own bar has been tapped, and null again after cancel, so callers check
  // it or open the search first.
  std::shared_ptr<KRChatMsgSearchViewController> search() const { return manage->chatMsgSearchVc; }

  // Taps the screen's inactive bar, types and presses the search key.
  void searchFor(const std::string& text) {
    // The first search has to tap the host's inactive bar, which creates the search screen; later
    // searches reuse the one that is open.
    if (!search()) {
      ASSERT_TRUE(driver.tap(manage->searchBar->searchField()));
      driver.settle();
    }
    ASSERT_TRUE(search());
    auto field = search()->searchBar->searchField();
    ASSERT_TRUE(driver.tap(field));
    // Emptied first, since typing adds to what the field holds: "nowhere" typed after "hello"
    // would search for "hellonowhere".
    field->setText("");
    ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.pressReturn());
    // The store's answer comes through the queue, so it must run dry before the results can be
    // checked.
    env_.runUntilIdle();
    driver.settle();
  }
  std::vector<std::string> foundBodies() const {
    std::vector<std::string> out;
    // A message without a body counts as an empty string, which keeps the positions equal to the
    // table's rows.
    for (const auto& m : search()->searchedChatMsgArr) out.push_back(m->msgBody().value_or(""));
    return out;
  }
  bool moreFooterShown() const {
    // The first half matters while nothing is built yet: two null pointers would compare equal and
    // pass for a shown footer.
    return search()->tableView->tableFooterView() && search()->tableView->tableFooterView() == search()->footView;
  }

  // A group the user belongs to (not a temporary chat), with the group nickname shown or not.
  std::shared_ptr<KRGroupInfo> addGroup(bool showMark) {
    auto g = groupFromDic({{"gid", std::stoi(kGroup)}, {"name", "Team"}, {"cat1", 1}});
    g->setBshowMark(showMark);
    g->bMarkChanged = true;
    // Registered with the message manager, which doSearchAction asks whether group nicknames are
    // shown, as well as with the groups manager.
    manager_->setLocalGroupsCat({g});
    KRGroupsManager::shareInstance().addGroupInfo(g);
    return g;
  }
  static nlohmann::json member(const std::string& id, const std::string& name, const std::string& groupName = "") {
    nlohmann::json m = {{"id", id}, {"nickname", name}, {"role", 1}};
    // Left out when empty, so that the member has no group nickname at all and can be matched by
    // nickname only.
    if (!groupName.empty()) m["group_mark"] = groupName;
    return m;
  }
  // Wraps a result the way parseGroupMembers and the sender reply expect it: an object under
  // "result", with a status that does not count as an error.
  static nlohmann::json ok(nlohmann::json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }

  const KorvaleEngine::ShortRequest* lastSent(const std::string& url) const {
    // Goes from the newest request backwards, so after repeated requests the caller gets the
    // latest one and its tag. Null means that none was sent.
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
      if (it->url.find(url) != std::string::npos) return &*it;
    return nullptr;
  }
  size_t sentCount(const std::string& url) const {
    size_t n = 0;
    // Each comparison adds 1 or 0, so n ends as the number of requests whose address contains the
    // text.
    for (const auto& r : sent_) n += r.url.find(url) != std::string::npos;
    return n;
  }
  // Scrolls the results to their end and taps the more button.
  bool tapMore() {
    uitest::ScrollDriver scroll(driver);
    auto table = search()->tableView;
    // Moving by the full content height is sure to reach the end, where the footer lies below the
    // last row; the button can be tapped only once it is in sight.
    scroll.scrollBy(table, {0, table->contentSize().height});
    driver.settle();
    return driver.tap(search()->findMoreBtn);
  }
  void answer(const std::string& url, const nlohmann::json& reply) {
    auto request = lastSent(url);
    ASSERT_TRUE(request) << url;
    // The reply carries the tag of the latest request to that address, which leads it to the
    // handler registered under the tag. An earlier request to the same address stays unanswered.
    engine_->onShortResponse(nullptr, reply.dump(), request->tag, std::nullopt);
    env_.runUntilIdle();
    driver.settle();
  }

  std::shared_ptr<KRChatSearchManageVc> manage;
};

// ---- Paging and opening --------------------------------------------------------------------------

TEST_F(ChatSearchTest, PagesOfFiftyWithTheCursorRepeatedThenOpensTheChosenMessage) {
  // Numbers 1 to 120 with rising times, every third one sent by the user. The message added after
  // them is the newest but does not match, so it must not turn up in front.
  std::vector<MsgPtr> msgs;
  for (int i = 1; i <= 120; ++i) msgs.push_back(text(kPeer, "match " + std::to_string(i), kT0 + i, i % 3 == 0));
  msgs.push_back(text(kPeer, "other words", kT0 + 500, false));
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  auto me = std::make_shared<KRUserInfo>();
  me->setUserInfoByJsonDic({{"id", kUid}, {"nickname", "我"}});
  engine_->setUserInfo(me);
  auto peerInfo = std::make_shared<KRUserInfo>();
  peerInfo->setUserInfoByJsonDic({{"id", kPeer}, {"nickname", "小林"}, {"avatar", "pat-av"}});
  openManage(kPeer, nullptr, peerInfo);
  EXPECT_EQ(manage->title(), "查找聊天记录");

  ASSERT_NO_FATAL_FAILURE(searchFor("match"));
  // The first page is full with "match 120" down to "match 71", and a cursor for the next page is
  // left over.
  ASSERT_EQ(search()->searchedChatMsgArr.size(), 50u);
  EXPECT_EQ(foundBodies().front(), "match 120") << "newest first";
  EXPECT_TRUE(moreFooterShown());
  EXPECT_FALSE(search()->tableView->isHidden());
  EXPECT_TRUE(search()->noResultTipLabel->isHidden());

  ASSERT_TRUE(tapMore());
  env_.runUntilIdle();
  driver.settle();
  // The second page adds 49 messages, not 50: 50 + 49 = 99.
  ASSERT_EQ(search()->searchedChatMsgArr.size(), 99u);
  EXPECT_TRUE(moreFooterShown());
  // While a further page loads the button waits and the indicator spins.
  search()->findMoreAction();
  // Checked before the queue runs, while the request is still out.
  EXPECT_FALSE(search()->findMoreBtn->isEnabled());
  EXPECT_TRUE(search()->loadingIndicator->isAnimating());
  env_.runUntilIdle();
  driver.settle();
  EXPECT_TRUE(search()->findMoreBtn->isEnabled());
  EXPECT_FALSE(search()->loadingIndicator->isAnimating());
  // The last page brings the remaining 21, and 99 + 21 = 120. The button is enabled again although
  // its footer is gone, so it is ready for the next search.
  ASSERT_EQ(search()->searchedChatMsgArr.size(), 120u);
  EXPECT_FALSE(moreFooterShown());
  // Every match once, in order: the held-back cursor opened each next page.
  for (size_t i = 0; i < 120; ++i) EXPECT_EQ(foundBodies()[i], "match " + std::to_string(120 - i));

  // A smaller search afterwards has no more footer.
  ASSERT_NO_FATAL_FAILURE(searchFor("match 11"));
  // The search finds parts of texts: "match 11" is contained in itself and in "match 110" to
  // "match 119", which makes 11 results, less than a page.
  EXPECT_EQ(foundBodies(), (std::vector<std::string>{"match 119", "match 118", "match 117", "match 116", "match 115",
                                                     "match 114", "match 113", "match 112", "match 111", "match 110",
                                                     "match 11"}));
  EXPECT_FALSE(moreFooterShown());
  screenshot("chat_history_search_results");

  // The chosen row opens the chat at it; the search stays beneath.
  uitest::ScrollDriver scroll(driver);
  // Row 2 is the third result, after "match 119" and "match 118", so the chat has to open at
  // "match 117".
  ASSERT_TRUE(scroll.tapRow(search()->tableView, ui::IndexPath{0, 2}));
  driver.settle();
  auto opened = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->chatViewType(), 1);
  ASSERT_TRUE(opened->searchResultMsgItem);
  EXPECT_EQ(opened->searchResultMsgItem->msgBody(), std::optional<std::string>("match 117"));
  EXPECT_EQ(opened->peerId, kPeer);
  // The search is still there under the opened chat, so going back returns to the results.
  EXPECT_TRUE(search());
}

TEST_F(ChatSearchTest, BlankOrClearedTextSearchesNothingAndCancelCloses) {
  std::vector<MsgPtr> msgs;
  // Sixty matches are more than one page, so the footer is on show before the blank search and its
  // later absence means something.
  for (int i = 0; i < 60; ++i) msgs.push_back(text(kPeer, "hello " + std::to_string(i), kT0 + i, false));
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  openManage(kPeer);
  ASSERT_NO_FATAL_FAILURE(searchFor("hello"));
  ASSERT_EQ(foundBodies().size(), 50u);
  ASSERT_TRUE(moreFooterShown());
  // Three blanks trim to nothing, so doSearchAction returns before it asks the store. The 50
  // results of "hello" stay in the array behind the hidden table.
  ASSERT_NO_FATAL_FAILURE(searchFor("   "));
  EXPECT_TRUE(search()->tableView->isHidden());
  EXPECT_TRUE(search()->noResultTipLabel->isHidden());
  EXPECT_EQ(foundBodies().size(), 50u) << "no search ran";

  // Nothing found: the tip, and no more button under the empty table.
  ASSERT_NO_FATAL_FAILURE(searchFor("nowhere"));
  // An empty first page shows the tip, and with no cursor the footer that "hello" left behind goes
  // away.
  EXPECT_FALSE(search()->noResultTipLabel->isHidden());
  EXPECT_TRUE(foundBodies().empty());
  EXPECT_FALSE(moreFooterShown());

  // Typing does not search; clearing the text hides the table.
  ASSERT_TRUE(driver.tap(search()->searchBar->searchField()));
  ASSERT_TRUE(driver.typeText("x"));
  // The typed letter joins the text still in the field. searchContent follows each change although
  // no search has run for it.
  EXPECT_EQ(search()->searchContent, "nowherex");
  search()->searchBar->setText("");
  EXPECT_TRUE(search()->tableView->isHidden());
  // Emptied while the keyboard is away: the bar takes it again a moment later.
  ASSERT_TRUE(driver.typeText("y"));
  search()->searchBar->resignFirstResponder();
  search()->searchBar->setText("");
  // Still without the keyboard right after the clearing, since textDidChange only set a timer of
  // 0.1 seconds.
  EXPECT_FALSE(search()->searchBar->isFirstResponder());
  // Moves the test's clock by just that delay, so the timer is due without real waiting.
  env_.advance(0.1);
  EXPECT_TRUE(search()->searchBar->isFirstResponder());

  // Held here because cancelling makes the host drop the search screen, and its view could not be
  // reached through search() any more.
  auto searchView = search()->view();
  ASSERT_TRUE(driver.tap(search()->searchBar->cancelButton()));
  driver.settle();
  EXPECT_FALSE(searchView->superview());
  EXPECT_FALSE(search());
  // The host's table answers the tap on the status bar again once the search over it is gone.
  EXPECT_TRUE(manage->tableView->scrollsToTop());
}

TEST_F(ChatSearchTest, ScrollingTheResultsPutsTheKeyboardAway) {
  std::vector<MsgPtr> msgs;
  for (int i = 0; i < 30; ++i) msgs.push_back(text(kPeer, "line " + std::to_string(i), kT0 + i, false));
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  openManage(kPeer);
  ASSERT_NO_FATAL_FAILURE(searchFor("line"));
  // The search key put the keyboard away, so the field is tapped again; otherwise the scroll would
  // have nothing to dismiss.
  ASSERT_TRUE(driver.tap(search()->searchBar->searchField()));
  ASSERT_TRUE(search()->searchBar->isFirstResponder());
  uitest::ScrollDriver scroll(driver);
  ASSERT_TRUE(scroll.scrollBy(search()->tableView, {0, 200}));
  EXPECT_FALSE(search()->searchBar->isFirstResponder());
}

// ---- Senders and members -------------------------------------------------------------------------

TEST_F(ChatSearchTest, MemberNameFindsTheirMessagesOnlyOnAnExactMatch) {
  // One search in the group: whether group nicknames are shown, the text, the member it should
  // match and the bodies expected, newest first.
  struct Case {
    bool showMark;
    const char* text;
    std::optional<std::string> sender;
    std::vector<std::string> found;
  } cases[] = {
      {false, "Bob", "20002", {"bob lower", "ask Bob", "hello"}},
      {false, "bob", std::nullopt, {"bob lower", "ask Bob"}},  // LIKE ignores ASCII case, the member match does not
      {false, "Bobby", std::nullopt, {}},                      // group nicknames not shown in this group
      {true, "Bobby", "20002", {"hello"}},
      {true, "Carol", "20003", {"bob lower", "ask Bob"}},
  };
  const std::string peer = std::string("G") + kGroup;
  // The body "hello" comes from 20002 and contains no name, so it can be found only through its
  // sender. The other two are from 20003, so "Carol" finds both without the word occurring in
  // them.
  store({text(peer, "hello", kT0 + 1, false, "20002"), text(peer, "ask Bob", kT0 + 2, false, "20003"),
         text(peer, "bob lower", kT0 + 3, false, "20003")});
  // A fatal failure inside store ends only that helper, so the test has to stop itself before it
  // searches an incomplete history.
  if (HasFatalFailure()) return;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto group = addGroup(c.showMark);
    openManage(peer, group);
    // Opened by hand ahead of searchFor, because the members must be in place before the search
    // key compares the text with them.
    ASSERT_TRUE(driver.tap(manage->searchBar->searchField()));
    driver.settle();
    // The plain string among the roles is no object and has to be skipped, which is why two
    // members are expected from three entries.
    search()->parseGroupMembers(ok({{"roles", {member("20002", "Bob", "Bobby"), "not a member",
                                                member("20003", "Carol")}}}));
    ASSERT_EQ(search()->groupMembers.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(searchFor(c.text));
    // Compared as optionals: for "bob" no sender may be set at all, while "Bob" must give 20002.
    EXPECT_EQ(search()->searchSenderUid, c.sender);
    EXPECT_EQ(foundBodies(), c.found);
  }
}

TEST_F(ChatSearchTest, MemberListComesFromTheReplyCacheOnceALiveReplyWasKept) {
  auto group = addGroup(false);
  const std::string peer = std::string("G") + kGroup;
  ASSERT_NO_FATAL_FAILURE(store({text(peer, "hi", kT0, false, "20002")}));
  openManage(peer, group);
  ASSERT_TRUE(driver.tap(manage->searchBar->searchField()));
  // The cache answers first and has nothing; only that answer sends the live request counted next.
  env_.runUntilIdle();
  ASSERT_EQ(sentCount("/groupuser/list"), 1u) << "nothing cached yet: asked live";
  auto fields = KRCommonUtils::getParamDictFrom(lastSent("/groupuser/list")->params);
  // The request names the group by its bare id, without the "G" of the conversation.
  EXPECT_EQ(fields.value("gid", ""), kGroup);
  ASSERT_NO_FATAL_FAILURE(answer("/groupuser/list", ok({{"roles", {member("20002", "Bob")}}})));
  ASSERT_EQ(search()->groupMembers.size(), 1u);
  EXPECT_EQ(search()->groupMembers[0]->uid, std::optional<std::string>("20002"));

  // A new search screen reads the kept reply and asks nothing.
  ASSERT_TRUE(driver.tap(search()->searchBar->cancelButton()));
  driver.settle();
  ASSERT_TRUE(driver.tap(manage->searchBar->searchField()));
  env_.runUntilIdle();
  driver.settle();
  // Still one request: the list came from the reply kept earlier.
  EXPECT_EQ(sentCount("/groupuser/list"), 1u);
  ASSERT_EQ(search()->groupMembers.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(searchFor("Bob"));
  // "Bob" does not occur in "hi", so the message is found only because the cached list led to its
  // sender.
  EXPECT_EQ(foundBodies(), std::vector<std::string>{"hi"});
}

TEST_F(ChatSearchTest, FailedMemberListLeavesATextOnlySearch) {
  auto group = addGroup(false);
  const std::string peer = std::string("G") + kGroup;
  ASSERT_NO_FATAL_FAILURE(store({text(peer, "hi", kT0, false, "20002")}));
  openManage(peer, group);
  ASSERT_TRUE(driver.tap(manage->searchBar->searchField()));
  env_.runUntilIdle();
  ASSERT_NO_FATAL_FAILURE(
      answer("/groupuser/list", {{"apistatus", 0}, {"result", {{"error", "no"}, {"error_code", "20001"}}}}));
  EXPECT_TRUE(search()->groupMembers.empty());
  ASSERT_NO_FATAL_FAILURE(searchFor("Bob"));
  // With no members known, "Bob" is searched as text alone, and since "hi" does not contain it
  // nothing is found.
  EXPECT_FALSE(search()->searchSenderUid);
  EXPECT_TRUE(foundBodies().empty());
}

// Avatars are checked by the picture the loader finds for the expected
// address in the disk cache (a size per case).
TEST_F(ChatSearchTest, RowsShowTheSenderByKindOfChat) {
  // Pictures left in memory or on disk by other tests could otherwise appear in these rows.
  ui::ImageCache::purgeSharedInstance();
  KRImageLoader::purgeSharedInstance();
  auto me = std::make_shared<KRUserInfo>();
  me->setUserInfoByJsonDic({{"id", kUid}, {"nickname", "Me"}, {"avatar", "my-av"}});
  engine_->setUserInfo(me);
  auto known = std::make_shared<KRUserInfo>();
  known->setUserInfoByJsonDic({{"id", "20009"}, {"nickname", "Kim"}, {"avatar", "kim-av"}});
  // Makes Kim known locally under the id for all members, which is where the later cases get her
  // name and avatar from without a request.
  manager_->setGroupMemberToLocalGcvs(known, std::string(KRMsgManager::kAllMembersGroupId));
  auto peerInfo = std::make_shared<KRUserInfo>();
  peerInfo->setUserInfoByJsonDic({{"id", kPeer}, {"nickname", "Pat"}, {"avatar", "pat-av"}});
  const std::string groupPeer = std::string("G") + kGroup;
  auto peerUrl = [](const std::string& uid, const std::string& avatar) {
    // The size must lead to the same address as the one fillSender builds for a peer; with a
    // different address the loader would not find the stored picture.
    return KRUserInfo::getAvatarUrlWithUid(uid, avatar, 140);
  };
  // One row to draw: the host's record and the avatar on the conversation as input, and the name
  // and avatar address that must win.
  struct Case {
    std::string label, peer;
    std::shared_ptr<KRUserInfo> peerInfo;
    std::optional<std::string> storedAvatar;
    MsgPtr msg;
    std::string name, url;
  } cases[] = {
      {"own", kPeer, nullptr, std::nullopt, text(kPeer, "found 1", kT0, true), "Me", me->getSmallAvatarUrl().value_or("?")},
      {"peer from the host's record", kPeer, peerInfo, "conv-av", text(kPeer, "found 2", kT0, false), "Pat",
       peerUrl(kPeer, "pat-av")},
      {"peer avatar from the conversation", "20009", nullptr, "conv-av", text("20009", "found 3", kT0, false, "20009"),
       "Kim", peerUrl("20009", "conv-av")},
      {"peer from the member cache", "20009", nullptr, std::nullopt, text("20009", "found 4", kT0, false, "20009"),
       "Kim", peerUrl("20009", "kim-av")},
      {"group member from the member cache", groupPeer, nullptr, std::nullopt,
       text(groupPeer, "found 5", kT0, false, "20009"), "Kim", known->smallAvatarUrl().value_or("?")},
  };
  auto group = addGroup(false);
  double side = 5;
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Gives the picture of each case its own width, from 6 to 10, so the size of the shown image
    // tells which address was loaded.
    side += 1;
    ASSERT_TRUE(ui::ImageCache::shared().store(c.url, ui::Image::withColor(ui::Color::rgba(1, 0, 0), {side, 4})->pngData()));
    // With the memory copy gone the picture has to come from the disk cache.
    ui::ImageCache::shared().clearMemory();
    ASSERT_NO_FATAL_FAILURE(store({c.msg}));
    auto conversation = manager_->getAndCreateConversationByUserId(c.peer);
    // Set in every case, also to nothing: the third and fourth case share the conversation of
    // 20009, and "conv-av" left from the third would hide the fallback to the member cache.
    conversation->setPeerAvatar(c.storedAvatar);
    env_.runUntilIdle();
    // The number is taken before the search, so that only requests caused by drawing the row would
    // raise it.
    const size_t asked = sentCount("/users/show");  // the manager asks about a new conversation's peer
    openManage(c.peer, c.peer[0] == 'G' ? group : nullptr, c.peerInfo);
    ASSERT_NO_FATAL_FAILURE(searchFor(c.msg->msgBody().value_or("")));
    // The store keeps the messages of earlier cases, and the number in each body makes the search
    // find just its own.
    ASSERT_EQ(foundBodies().size(), 1u);
    auto cell = std::dynamic_pointer_cast<FindChatMsgCell>(
        search()->tableView->cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nickNameLabel->text(), c.name);
    EXPECT_FALSE(cell->timeLabel->text().empty());
    EXPECT_DOUBLE_EQ(cell->avatarImageView->layer().cornerRadius, 3);
    // The avatar is loaded through the queue, so the image is not ready when the cell is made.
    env_.runUntilIdle();
    auto image = cell->avatarImageView->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{side, 4})) << c.url;
    EXPECT_EQ(sentCount("/users/show"), asked) << "every sender known";
    // Neither the host nor the conversation had an avatar here, so fillSender took it from the
    // member record and wrote it back to the conversation.
    if (c.label == "peer from the member cache")
      EXPECT_EQ(conversation->peerAvatar(), std::optional<std::string>("kim-av")) << "kept on the conversation";
  }
  KRImageLoader::purgeSharedInstance();
  ui::ImageCache::purgeSharedInstance();
}

TEST_F(ChatSearchTest, UnknownSenderIsAskedForOnEachDrawingAndTheRowRedrawn) {
  auto group = addGroup(false);
  const std::string peer = std::string("G") + kGroup;
  ASSERT_NO_FATAL_FAILURE(store({text(peer, "who wrote this", kT0, false, "20077")}));
  openManage(peer, group);
  ASSERT_NO_FATAL_FAILURE(searchFor("who"));
  // Drawing the row found no local record of 20077 and sent the first request.
  ASSERT_EQ(sentCount("/users/show"), 1u);
  // The first request is still open, and nothing notes that, so a second drawing asks again.
  search()->tableView->reloadData();
  driver.settle();
  EXPECT_EQ(sentCount("/users/show"), 2u) << "not de-duplicated";
  // Answers the second request only; one reply is enough to name the sender and redraw the row.
  ASSERT_NO_FATAL_FAILURE(answer("/users/show", ok({{"id", "20077"}, {"nickname", "Zed"}, {"avatar", "zed-av"}})));
  auto cell = std::dynamic_pointer_cast<FindChatMsgCell>(search()->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nickNameLabel->text(), "Zed");
  // The user is also kept in the manager, so later screens know the name without asking.
  EXPECT_EQ(KRMsgManager::getSenderUserNameBy("20077", "-1"), std::optional<std::string>("Zed"));
  // The redraw after the reply finds the sender in the screen's own records and sends no third
  // request.
  EXPECT_EQ(sentCount("/users/show"), 2u);
}

// ---- Row heights ---------------------------------------------------------------------------------

TEST_F(ChatSearchTest, RowHeightIsTheTextHeightBetween25And82Plus38) {
  const std::string twoLines = "一二三四五六七八九十一二三四五六七八九十";
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += "很长的一段聊天记录内容";
  // The bounds include the fixed 38: 63 is the smallest text height 25 plus 38, and 120 is the
  // largest, 82 plus 38. The range 63.01 to 119.99 demands a height that neither limit has set.
  struct Case {
    std::string body;
    double min, max;
  } cases[] = {{"hi", 63, 63}, {twoLines, 63.01, 119.99}, {longText, 120, 120}, {"[微笑]", 63, 120}};
  std::vector<MsgPtr> msgs;
  // The times fall as i grows, so the first case is the newest message.
  for (size_t i = 0; i < std::size(cases); ++i) msgs.push_back(text(kPeer, cases[i].body, kT0 + 10 - i, false));
  ASSERT_NO_FATAL_FAILURE(store(msgs));
  openManage(kPeer);
  // Each text on its own so that it is the only result.
  for (const auto& c : cases) {
    // Twelve bytes are four whole Chinese characters in UTF-8, so the trace does not end inside a
    // character.
    SCOPED_TRACE(c.body.substr(0, 12));
    ASSERT_NO_FATAL_FAILURE(searchFor(c.body));
    ASSERT_FALSE(foundBodies().empty());
    auto table = search()->tableView;
    const double width = table->frame().width();
    // This height comes from rowHeightFor by way of the table, while the label and cell checked
    // below were sized by the cell method; the two must agree.
    const double height = table->rectForRowAtIndexPath({0, 0}).height();
    EXPECT_GE(height, c.min);
    EXPECT_LE(height, c.max);
    auto cell = std::dynamic_pointer_cast<FindChatMsgCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    auto label = std::dynamic_pointer_cast<KRExpressionLabel>(cell->contentView()->viewWithTag(100));
    ASSERT_TRUE(label);
    // The label has to be as wide as the width its text was measured at, or the lines would break
    // elsewhere and the height would not fit.
    EXPECT_DOUBLE_EQ(label->frame().width(), width - 120);
    EXPECT_DOUBLE_EQ(label->frame().height() + 38, height) << "the cell sizes itself as the table does";
    // The line sits half a point above the lower edge and has to move with each row's height.
    EXPECT_DOUBLE_EQ(cell->bottomLineImageView->frame().y(), height - 0.5);
    EXPECT_FALSE(cell->chatMsgLabel->superview());
    // A reused cell keeps only its current row's text.
    int labels = 0;
    // Counts the views that carry the text label's tag. A label left over from an earlier row
    // would make it 2, with two texts drawn over each other.
    for (const auto& v : cell->contentView()->subviews()) labels += v->tag() == 100;
    EXPECT_EQ(labels, 1);
  }
}

// ---- The sheet ------------------------------------------------------------------------------------

TEST_F(ChatSearchTest, MentionSearchUsesRemarkThenOwnMarkThenNickname) {
  // The three possible names of the user in a group, and the text expected from the first one that
  // is not empty.
  struct Case {
    std::optional<std::string> remark, ownMark, nickname;
    std::string text;
  } cases[] = {
      {"Boss", "Mark", "Nick", "@Boss"},
      {"", "Mark", "Nick", "@Mark"},
      {std::nullopt, std::nullopt, "Nick", "@Nick"},
      {std::nullopt, std::nullopt, std::nullopt, "@"},
  };
  int gid = 400;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new group id for each case, starting at 401, so that no case meets a group set up by an
    // earlier one.
    const std::string id = std::to_string(++gid);
    nlohmann::json dic = {{"gid", gid}, {"cat1", 1}};
    if (c.ownMark) dic["local_mark"] = *c.ownMark;
    auto g = groupFromDic(dic);
    manager_->setLocalGroupCat(g, id);
    g->setUserMarkname(c.remark);
    std::shared_ptr<KRUserInfo> me;
    if (c.nickname) {
      me = std::make_shared<KRUserInfo>();
      me->setUserInfoByJsonDic({{"id", kUid}, {"nickname", *c.nickname}});
    }
    // Set to null when the case has no nickname, since the user of the previous case would
    // otherwise supply "Nick" and hide the bare "@".
    engine_->setUserInfo(me);
    EXPECT_EQ(KRChatSearchManageVc::mentionSearchText(g, id), c.text);
  }
}

TEST_F(ChatSearchTest, MoreSheetSearchesMentionsOrOpensTheAttentionChat) {
  auto group = addGroup(false);
  group->setUserMarkname(std::string("Boss"));
  const std::string peer = std::string("G") + kGroup;
  // The second message is newer but holds no mention, so one result shows that the search was for
  // "@Boss" and not for the whole chat.
  ASSERT_NO_FATAL_FAILURE(
      store({text(peer, "@Boss look", kT0, false, "20002"), text(peer, "nothing", kT0 + 1, false, "20002")}));
  openManage(peer, group);
  ASSERT_TRUE(driver.tap(manage->titleNavBarRightBtn));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("@我的"));
  driver.settle();
  // The search starts when the slide has ended, and its answer then needs the queue; hence the
  // settling before and after.
  env_.runUntilIdle();
  driver.settle();
  ASSERT_TRUE(search());
  EXPECT_EQ(search()->searchBar->text(), "@Boss");
  EXPECT_EQ(foundBodies(), std::vector<std::string>{"@Boss look"}) << "run at the end of the animation";
  // The search lies over the host, so it is closed before the button in the title bar is used
  // again.
  ASSERT_TRUE(driver.tap(search()->searchBar->cancelButton()));
  driver.settle();

  ASSERT_TRUE(driver.tap(manage->titleNavBarRightBtn));
  driver.settle();
  ASSERT_TRUE(driver.tapActionSheetButton("我关注的"));
  driver.settle();
  auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  ASSERT_TRUE(chat);
  // Type 2 is the attention chat; a chat opened at a found message has type 1 in the other tests.
  EXPECT_EQ(chat->chatViewType(), 2);
  EXPECT_EQ(chat->peerId, peer);
}

// ---- Over the chat ---------------------------------------------------------------------------------

TEST_F(ChatSearchTest, TitleBarMentionSearchRunsOverTheChatAndOpensTheFoundMessage) {
  // The group is registered before the chat opens, because the chat looks up its group itself and
  // the test needs groupInfo set.
  addGroup(false);
  const std::string peer = std::string("G") + kGroup;
  store({text(peer, "@Boss first", kT0, false, "20002"), text(peer, "between", kT0 + 1, false, "20002"),
         text(peer, "@Boss second", kT0 + 2, false, "20003")});
  if (HasFatalFailure()) return;
  open(peer, "Team");
  ASSERT_TRUE(chat->groupInfo);
  // The remark "Boss" is what turns the first entry of the sheet into a search for "@Boss".
  chat->groupInfo->setUserMarkname(std::string("Boss"));
  chat->doActionSheetWithButtonIndex(0);
  driver.settle();
  env_.runUntilIdle();
  driver.settle();
  // A pointer of its own, because the chat clears chatMsgSearchVc on cancel and the view is still
  // checked after that.
  auto search = chat->chatMsgSearchVc;
  ASSERT_TRUE(search);
  EXPECT_EQ(search->view()->superview(), chat->view());
  EXPECT_DOUBLE_EQ(search->searchMaskVew->alpha(), 0.5);
  ASSERT_EQ(search->searchedChatMsgArr.size(), 2u);

  uitest::ScrollDriver scroll(driver);
  // Results are newest first: row 0 is "@Boss second" and row 1 "@Boss first", the older one
  // expected below.
  ASSERT_TRUE(scroll.tapRow(search->tableView, ui::IndexPath{0, 1}));
  driver.settle();
  auto opened = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  ASSERT_TRUE(opened);
  // The found message opens in a second chat screen for the same peer; the first one stays beneath
  // with its search.
  ASSERT_NE(opened, chat);
  EXPECT_EQ(opened->chatViewType(), 1);
  EXPECT_EQ(opened->peerId, peer);
  EXPECT_EQ(opened->searchResultMsgItem->msgBody(), std::optional<std::string>("@Boss first"));

  // Back to the first chat, where the search is still open and its cancel button can be tapped.
  nav->popViewController(false);
  driver.settle();
  ASSERT_TRUE(driver.tap(search->searchBar->cancelButton()));
  driver.settle();
  EXPECT_FALSE(search->view()->superview());
  EXPECT_FALSE(chat->chatMsgSearchVc);
}

TEST_F(ChatSearchTest, MenuPushesTheSearchScreenForTheChat) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "hello there", kT0, false)}));
  open(kPeer, "Peer");
  chat->pushChatSearchManageVc();
  driver.settle();
  auto screen = std::dynamic_pointer_cast<KRChatSearchManageVc>(nav->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->peerId, kPeer);
  EXPECT_EQ(screen->conversation, chat->conversation());
  // The helpers work on manage, so the pushed screen is put there; TearDown then releases it like
  // one that openManage made.
  manage = screen;
  ASSERT_NO_FATAL_FAILURE(searchFor("there"));
  EXPECT_EQ(foundBodies(), std::vector<std::string>{"hello there"});
}

// ---- The slide over either host -------------------------------------------------------------------

TEST_F(ChatSearchTest, SearchSlidesUpOverEitherHostAndCancelSlidesItAway) {
  ASSERT_NO_FATAL_FAILURE(store({text(kPeer, "hello one", kT0, false), text(kPeer, "hello two", kT0 + 1, false)}));
  // One host of the search: how to open it and start a search on it, its
  // table and search screen, and whether its table's inset goes up with it.
  struct Host {
    const char* name;
    std::function<void()> open;
    std::function<void(const std::optional<std::string>&)> begin;
    std::function<std::shared_ptr<KRBaseSuperViewController>()> screen;
    std::function<std::shared_ptr<ui::TableView>()> table;
    std::function<std::shared_ptr<KRChatMsgSearchViewController>()> search;
    bool tableFollows;
  };
  // The lambdas capture by reference and read chat and manage when called, so they see the screens
  // that open creates and each new search screen later on.
  const Host hosts[] = {
      {"chat", [&] { open(kPeer, "Peer"); },
       [&](const std::optional<std::string>& text) { chat->beginSearchChatMSgWithSendedString(text); },
       [&] { return std::static_pointer_cast<KRBaseSuperViewController>(chat); }, [&] { return chat->tableView; },
       [&] { return chat->chatMsgSearchVc; }, false},
      {"search screen", [&] { openManage(kPeer); },
       [&](const std::optional<std::string>& text) { manage->beginSearchChatMSgWithSendedString(text); },
       [&] { return std::static_pointer_cast<KRBaseSuperViewController>(manage); },
       [&] { return manage->tableView; }, [&] { return manage->chatMsgSearchVc; }, true},
  };
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.name);
    h.open();
    auto screen = h.screen();
    auto table = h.table();
    // Taken before the search begins, as the value the table must return to after cancel.
    const double insetBefore = table->contentInset().top;
    const double hostHeight = screen->view()->bounds().height();
    const double top = utils::KRUIUtils::getDelYPos();

    // Without a text: the field takes the keyboard and nothing is searched.
    h.begin(std::nullopt);
    auto searchVc = h.search();
    ASSERT_TRUE(searchVc);
    auto searchView = searchVc->view();
    EXPECT_EQ(searchView->superview(), screen->view());
    EXPECT_TRUE(searchVc->searchBar->isFirstResponder());
    EXPECT_FALSE(table->scrollsToTop());
    // Moves the test's clock over the whole slide, so the positions below are the final ones.
    env_.advance(chat_search::kSlideSeconds);
    driver.settle();
    EXPECT_DOUBLE_EQ(searchView->frame().y(), top);
    // From just below the top offset down to the host's lower edge: the height shrinks by the same
    // amount the view is moved down.
    EXPECT_DOUBLE_EQ(searchView->frame().height(), hostHeight - top);
    EXPECT_DOUBLE_EQ(searchVc->searchMaskVew->alpha(), 0.5);
    EXPECT_TRUE(searchVc->tableView->isHidden());
    // The search screen's own table moves up together with the search, while the chat's table
    // keeps its inset.
    EXPECT_DOUBLE_EQ(table->contentInset().top, h.tableFollows ? top : insetBefore);

    // Cancelled: down to the title bar, then gone; the host's table is back.
    ASSERT_TRUE(driver.tap(searchVc->searchBar->cancelButton()));
    env_.advance(chat_search::kSlideSeconds);
    driver.settle();
    EXPECT_FALSE(searchView->superview());
    EXPECT_FALSE(h.search());
    EXPECT_TRUE(table->scrollsToTop());
    EXPECT_DOUBLE_EQ(table->contentInset().top, insetBefore);
    // A negative offset equal to the bar's height puts the first row just under the title bar
    // again.
    if (h.tableFollows) EXPECT_DOUBLE_EQ(table->contentOffset().y, -screen->titleNavBar->frame().height());

    // With a text: filled in and searched once the slide ends.
    h.begin(std::string("hello"));
    // Fetched again, since cancel made the host drop the former search screen and begin created
    // another.
    searchVc = h.search();
    ASSERT_TRUE(searchVc);
    EXPECT_EQ(searchVc->searchBar->text(), "hello");
    // With a text given there is nothing to type, so the keyboard stays away.
    EXPECT_FALSE(searchVc->searchBar->isFirstResponder());
    env_.advance(chat_search::kSlideSeconds);
    // The search begins only at the end of the slide, and the store's answer still has to pass
    // through the queue.
    env_.runUntilIdle();
    driver.settle();
    EXPECT_EQ(searchVc->searchedChatMsgArr.size(), 2u);

    // A second search replaces the first one's view.
    auto first = searchVc->view();
    h.begin(std::nullopt);
    EXPECT_FALSE(first->superview());
    // The old screen is still held by searchVc, so a new one cannot have been given the same
    // address and the comparison is sound.
    EXPECT_NE(h.search(), searchVc);
  }
}

TEST_F(ChatSearchTest, ScreenFactoriesMakeBothSearchScreens) {
  // The factories are shared by the whole process; they are emptied here and again at the end, so
  // that neither earlier nor later tests depend on this registration.
  KRScreenFactories::resetForTesting();
  installChatScreens();
  auto group = addGroup(false);
  KRScreenFactories::ChatSearchArgs params;
  params.peerId = std::string("G") + kGroup;
  params.groupInfo = group;
  auto screen = std::dynamic_pointer_cast<KRChatSearchManageVc>(
      KRScreenFactories::make(KRScreenFactories::kChatSearchManage, params));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->peerId, *params.peerId);
  EXPECT_EQ(screen->groupInfo, group);
  // The arguments carry no conversation, so the factory has to find or create it from the peer id.
  ASSERT_TRUE(screen->conversation);
  EXPECT_EQ(screen->conversation->peerId, *params.peerId);
  auto searchScreen = std::dynamic_pointer_cast<KRChatMsgSearchViewController>(
      KRScreenFactories::make(KRScreenFactories::kChatMsgSearch, params));
  ASSERT_TRUE(searchScreen);
  EXPECT_EQ(searchScreen->peerId, *params.peerId);
  // Without a peer there is nothing to search: the placeholder stands in.
  EXPECT_FALSE(std::dynamic_pointer_cast<KRChatSearchManageVc>(
      KRScreenFactories::make(KRScreenFactories::kChatSearchManage, {})));
  KRScreenFactories::resetForTesting();
}

}  // namespace
}  // namespace parlix::test
