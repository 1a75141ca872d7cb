// The conversation search on its own: which conversations are searched, how
// a text matches, and one user request per uid at a time.

#include "chat/ConversationSearchViewController.h"

#include <gtest/gtest.h>

#include "Utils/Common/KRScreenFactories.h"
#include "chat/test/ChatListTest.h"
#include "data/KRGroupsManager.h"
#include "Engine/Model/KRGroupInfo.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"

namespace parlix {
namespace conversation_search_view_controller_test {

using nlohmann::json;

// Builds on the chat list fixture, which supplies the manager, the engine, the captured requests
// in sent_ and the navigation stack used below.
class ConversationSearchTest : public test::ChatListTest {
 protected:
  // Asking for the view makes viewDidLoad run, which copies the conversation list. Conversations a
  // test wants to find must therefore be created before this call.
  std::shared_ptr<ConversationSearchViewController> makeSearch() {
    auto search = std::make_shared<ConversationSearchViewController>();
    search->view();
    return search;
  }
  // Calls the search directly after setting the text, so the result does not depend on the bar
  // reporting the change. Peer ids come back in list order.
  std::vector<std::string> results(ConversationSearchViewController& search, const std::string& text) {
    search.searchBar->setText(text);
    search.doSearchAction();
    std::vector<std::string> peers;
    for (const auto& c : search.searchedConvasation) peers.push_back(c->peerId);
    return peers;
  }
};

// Covers the copied set first, then each way of matching, then blank text and a conversation added
// too late.
TEST_F(ConversationSearchTest, MatchesNamesIdsPinyinAndInitials) {
  for (const auto& [peer, name] : std::vector<std::pair<std::string, std::string>>{
           {"1", "系统通知"}, {"2", "群组消息"}, {"3", "我的消息"}, {"4", "新的朋友"}, {"6", "打招呼"},
           {"7", "蹭饭"}, {"30001", "小林"}, {"30002", "林小雨"}, {"30003", "Linda"}})
    manager->createConversationWithUserId(peer, name);
  auto search = makeSearch();
  std::vector<std::string> searched;
  for (const auto& c : search->allConversation) searched.push_back(c->peerId);
  // Of the six system peers only "2" remains, since the others are in kHiddenPeers. The rest keep
  // the order they were created in.
  EXPECT_EQ(searched, (std::vector<std::string>{"2", "30001", "30002", "30003"}));

  struct Case {
    const char* text;
    std::vector<std::string> peers;
  };
  const Case cases[] = {
      {"xl", {"30001"}},                       // initials of XiaoLin
      {"lxy", {"30002"}},                      // initials of LinXiaoYu
      {"lin", {"30001", "30002", "30003"}},    // name, then pinyin, in list order
      {"LINDA", {"30003"}},                    // case ignored
      {"3000", {"30001", "30002", "30003"}},   // a fragment of the id
      {"消息", {"2"}},                         // "3" is never searched
      {"zz", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(results(*search, c.text), c.peers) << c.text;
    // The tip must be visible exactly when no peer is expected, which here is the "zz" case.
    EXPECT_EQ(search->noResultTipLabel->isHidden(), !c.peers.empty()) << c.text;
    EXPECT_FALSE(search->tableView->isHidden());
  }
  // Runs after a search that left the table visible and, with "zz", the tip as well, so both
  // hidden states are real changes.
  results(*search, " \n ");
  EXPECT_TRUE(search->tableView->isHidden()) << "spaces only count as empty";
  EXPECT_TRUE(search->noResultTipLabel->isHidden());

  manager->createConversationWithUserId("30004", std::string("小李"));
  EXPECT_TRUE(results(*search, "小李").empty()) << "the set is taken once";
}

// Follows one uid through its whole cycle: request, blocked repeat, reply, and no further request
// once the name is known.
TEST_F(ConversationSearchTest, OneUserRequestPerUidAtATime) {
  // The missing name is what makes getPeerNameAndAvatar ask for the user. The id is above 999, so
  // the ordinary user request is used.
  auto nameless = manager->createConversationWithUserId("30010", std::nullopt);
  auto search = makeSearch();
  search->getPeerNameAndAvatar(nameless);
  // No reply has come yet, so the uid is still in fetchingInfoDic and this call must send nothing.
  search->getPeerNameAndAvatar(nameless);
  std::vector<KorvaleEngine::ShortRequest> shows;
  for (const auto& r : sent_)
    if (r.url == "/users/show") shows.push_back(r);
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(search->fetchingInfoDic.count("30010"), 1u);
  // The test plays the server: it fetches the block registered under the request's tag and calls
  // it with a reply.
  auto block = engine_->getonAppServiceBlockByTag(shows[0].tag);
  ASSERT_TRUE(block);
  block(shows[0].tag, json{{"apistatus", 1}, {"result", {{"id", "30010"}, {"nickname", "小周"}, {"avatar", "av"}}}},
        std::nullopt);
  env_.runUntilIdle();
  EXPECT_TRUE(search->fetchingInfoDic.empty());
  EXPECT_EQ(nameless->peerName(), "小周");
  EXPECT_EQ(nameless->peerAvatar(), "av");
  sent_.clear();
  // The name is now set, so the lookup ends before it reaches the cache or the engine.
  search->getPeerNameAndAvatar(nameless);
  EXPECT_TRUE(sent_.empty()) << "named now";
}

// A chat opens with the row's name and avatar; a group chat with the group's
// name, avatar and the conversation's own kind.
TEST_F(ConversationSearchTest, ChatsOpenWithNameAvatarAndKind) {
  KRScreenFactories::resetForTesting();  // the chat screen stays a placeholder keeping its fields
  auto single = manager->createConversationWithUserId("30020", std::string("小王"));
  single->setPeerAvatar("av20");
  auto group = manager->createConversationWithUserId("G600", std::string("旧名"));
  group->setGroupChat(true);
  group->setConversationType(KRConversationInfo::kTypeSubscription, false);
  auto record = std::make_shared<KRGroupInfo>();
  // With cat1 at 1 the group cannot pass as temporary, so the record's values are used. Its gid
  // 600 gives the peer id "G600", and "Club" must replace the old name of the conversation.
  record->setGroupInfoByDic({{"gid", 600}, {"name", "Club"}, {"avatar", "gav"}, {"cat1", 1}});
  KRGroupsManager::shareInstance().addGroupInfo(record);

  auto host = std::make_shared<ui::ViewController>();
  // openChatView pushes through the host's navigation controller and does nothing without one, so
  // the host must be on the stack first.
  showInNavigation(host);
  auto search = makeSearch();
  search->containerVc = host;
  struct Case {
    std::shared_ptr<KRConversationInfo> conversation;
    std::string peerId, name, avatar;
    std::optional<int32_t> kind;
  };
  const Case cases[] = {
      {single, "30020", "小王", "av20", std::nullopt},
      {group, "G600", "Club", "gav", KRConversationInfo::kTypeSubscription},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peerId);
    search->openChatView(c.conversation);
    env_.runUntilIdle();
    auto chat = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav->topViewController());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->className(), "ChatViewController");
    EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerId, c.peerId);
    EXPECT_EQ(chat->args(KRScreenFactories::kChat)->peerName, c.name);
    EXPECT_EQ(chat->args(KRScreenFactories::kChat)->avatar, c.avatar);
    EXPECT_EQ(chat->args(KRScreenFactories::kChat)->conversationType, c.kind);
    // Popped so that the next case finds its own chat on top, not the one from this pass.
    nav->popViewController(false);
    env_.runUntilIdle();
  }
}

}  // namespace
}  // namespace parlix
