// The history search laid over the chat and over the search screen of its
// own: where the search slides in from and to, what the host's table does
// meanwhile, and that cancelling slides it back down and takes it away.
#include <gtest/gtest.h>

#include <functional>

#include "Utils/Common/KRUIUtils.h"
#include "chat/KRChatMsgSearchViewController.h"
#include "chat/KRChatSearchManageVc.h"
#include "chat/KRChatSearchOverlay.h"
#include "chat/test/ChatScreenTest.h"
#include "platform/ui/SearchBar.h"

namespace parlix::test {
namespace {

constexpr const char* kPeer = "20002";

class ChatSearchOverlayTest : public ChatScreenTest {
 protected:
  void TearDown() override {
    manage.reset();
    ChatScreenTest::TearDown();
  }

  void openManage() {
    manage = std::make_shared<KRChatSearchManageVc>();
    manage->peerId = kPeer;
    manage->conversation = manager_->getAndCreateConversationByUserId(kPeer);
    nav = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window = ui::Window::make();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
    nav->pushViewController(manage, false);
    driver.settle();
  }

  // One host of the search: how to open it, start a search on it, and reach
  // its table and search screen.
  struct Host {
    const char* name;
    std::function<void(ChatSearchOverlayTest&)> open;
    std::function<void(ChatSearchOverlayTest&, const std::optional<std::string>&)> begin;
    std::function<std::shared_ptr<KRBaseSuperViewController>(ChatSearchOverlayTest&)> screen;
    std::function<std::shared_ptr<ui::TableView>(ChatSearchOverlayTest&)> table;
    std::function<std::shared_ptr<KRChatMsgSearchViewController>(ChatSearchOverlayTest&)> search;
    bool tableFollows;  // the host's table inset goes up with the search
  };
  static std::vector<Host> hosts() {
    return {
        {"chat", [](ChatSearchOverlayTest& t) { t.open(kPeer, "Peer"); },
         [](ChatSearchOverlayTest& t, const std::optional<std::string>& text) {
           t.chat->beginSearchChatMSgWithSendedString(text);
         },
         [](ChatSearchOverlayTest& t) { return std::static_pointer_cast<KRBaseSuperViewController>(t.chat); },
         [](ChatSearchOverlayTest& t) { return t.chat->tableView; },
         [](ChatSearchOverlayTest& t) { return t.chat->chatMsgSearchVc; }, false},
        {"search screen", [](ChatSearchOverlayTest& t) { t.openManage(); },
         [](ChatSearchOverlayTest& t, const std::optional<std::string>& text) {
           t.manage->beginSearchChatMSgWithSendedString(text);
         },
         [](ChatSearchOverlayTest& t) { return std::static_pointer_cast<KRBaseSuperViewController>(t.manage); },
         [](ChatSearchOverlayTest& t) { return t.manage->tableView; },
         [](ChatSearchOverlayTest& t) { return t.manage->chatMsgSearchVc; }, true},
    };
  }

  std::shared_ptr<KRChatSearchManageVc> manage;
};

TEST_F(ChatSearchOverlayTest, SearchSlidesUpOverEitherHostAndCancelSlidesItAway) {
  store({text(kPeer, "hello one", kT0, false), text(kPeer, "hello two", kT0 + 1, false)});
  for (const Host& h : hosts()) {
    SCOPED_TRACE(h.name);
    h.open(*this);
    auto screen = h.screen(*this);
    auto table = h.table(*this);
    const double insetBefore = table->contentInset().top;
    const double hostHeight = screen->view()->bounds().height();
    const double top = utils::KRUIUtils::getDelYPos();

    // Without a text: the field takes the keyboard and nothing is searched.
    h.begin(*this, std::nullopt);
    auto search = h.search(*this);
    ASSERT_TRUE(search);
    auto searchView = search->view();
    EXPECT_EQ(searchView->superview(), screen->view());
    EXPECT_TRUE(search->searchBar->isFirstResponder());
    EXPECT_FALSE(table->scrollsToTop());
    driver.settle();
    env_.advance(chat_search::kSlideSeconds);
    driver.settle();
    EXPECT_DOUBLE_EQ(searchView->frame().y(), top);
    EXPECT_DOUBLE_EQ(searchView->frame().height(), hostHeight - top);
    EXPECT_DOUBLE_EQ(search->searchMaskVew->alpha(), 0.5);
    EXPECT_TRUE(search->tableView->isHidden());
    EXPECT_DOUBLE_EQ(table->contentInset().top, h.tableFollows ? top : insetBefore);

    // Cancelled: down to the title bar, then gone; the host's table is back.
    ASSERT_TRUE(driver.tap(search->searchBar->cancelButton()));
    driver.settle();
    env_.advance(chat_search::kSlideSeconds);
    driver.settle();
    EXPECT_FALSE(searchView->superview());
    EXPECT_FALSE(h.search(*this));
    EXPECT_TRUE(table->scrollsToTop());
    EXPECT_DOUBLE_EQ(table->contentInset().top, insetBefore);
    if (h.tableFollows) {
      EXPECT_DOUBLE_EQ(table->contentOffset().y, -screen->titleNavBar->frame().height());
    }

    // With a text: filled in and searched once the slide ends.
    h.begin(*this, std::string("hello"));
    search = h.search(*this);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->searchBar->text(), "hello");
    EXPECT_FALSE(search->searchBar->isFirstResponder());
    env_.advance(chat_search::kSlideSeconds);
    env_.runUntilIdle();
    driver.settle();
    EXPECT_EQ(search->searchedChatMsgArr.size(), 2u);

    // A second search replaces the first one's view.
    auto first = search->view();
    h.begin(*this, std::nullopt);
    EXPECT_FALSE(first->superview());
    EXPECT_NE(h.search(*this), search);
  }
}

}  // namespace
}  // namespace parlix::test
