/*
 * Moves a search screen's view into and out of a host's view; avatarText is an independent helper
 * for JSON avatars. The callbacks begin starts hold the search weakly, so the caller has to keep
 * the returned pointer for the slide and the search after it to happen. cancel captures the search
 * strongly, which lets it outlast the caller's pointer until the slide is over.
 */
#include "chat/KRChatSearchOverlay.h"

#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRBaseSuperViewController.h"
#include "platform/ui/SearchBar.h"

namespace parlix::chat_search {

std::shared_ptr<KRChatMsgSearchViewController> begin(const std::shared_ptr<KRBaseSuperViewController>& host,
                                                     const std::weak_ptr<ChatMsgSearchVcDelegate>& delegate,
                                                     const Target& target, const ui::Rect& frame,
                                                     const std::optional<std::string>& text,
                                                     std::function<void(double top)> alongside) {
  auto search = std::make_shared<KRChatMsgSearchViewController>();
  search->delagte = delegate;
  search->containerVc = host;
  search->conversation = target.conversation;
  if (target.groupChat) {
    search->groupInfo = target.groupInfo;
  } else {
    search->peerInfo = target.peerInfo;
  }
  search->peerId = target.peerId;
  // The fields above are filled in before the view is first asked for, so code that runs on
  // loading finds them set.
  auto searchView = search->view();
  searchView->setFrame(frame);
  search->tableView->setHidden(true);
  if (text) search->searchBar->setText(*text);
  host->view()->addSubview(searchView);
  if (!text) search->searchBar->becomeFirstResponder();
  search->searchBar->setShowsCancelButton(true, true);
  // Starting value of the fade to 0.5 inside the slide.
  search->searchMaskVew->setAlpha(0);

  std::weak_ptr<KRBaseSuperViewController> weakHost = host;
  std::weak_ptr<KRChatMsgSearchViewController> weakSearch = search;
  // An empty string counts as a text too: the search runs and the keyboard isn't requested.
  const bool run = text.has_value();
  ui::View::animate(
      kSlideSeconds,
      [weakHost, weakSearch, alongside = std::move(alongside)] {
        auto h = weakHost.lock();
        auto s = weakSearch.lock();
        if (!h || !s) return;
        const double top = utils::KRUIUtils::getDelYPos();
        auto sv = s->view();
        // The height is what remains below the top, so the view ends at the host's bottom edge: a
        // host 800 high and a top of 20 give 780.
        sv->setFrame({sv->frame().x(), top, sv->frame().width(), h->view()->bounds().height() - top});
        if (alongside) alongside(top);
        s->searchMaskVew->setAlpha(0.5);
      },
      [weakSearch, run](bool) {
        // The animation's flag is ignored, so the search runs however the slide ended.
        if (!run) return;
        if (auto s = weakSearch.lock()) s->doSearchAction();
      });
  return search;
}

void cancel(const std::shared_ptr<KRBaseSuperViewController>& host,
            const std::shared_ptr<KRChatMsgSearchViewController>& search,
            std::function<void(double barHeight)> alongside, std::function<void()> done) {
  if (!search) return;
  search->searchBar->resignFirstResponder();
  search->searchBar->setShowsCancelButton(false, true);
  auto searchView = search->view();
  std::weak_ptr<KRBaseSuperViewController> weakHost = host;
  ui::View::animate(
      kSlideSeconds,
      [weakHost, search, searchView, alongside = std::move(alongside)] {
        auto h = weakHost.lock();
        if (!h) return;
        const double barHeight = h->titleNavBar ? h->titleNavBar->frame().height() : 0;
        if (alongside) alongside(barHeight);
        // Only y changes. A view 780 high moved down to a bar height of 64 ends at 844, past the
        // bottom of a host 800 high.
        searchView->setFrame({searchView->frame().x(), barHeight, searchView->frame().width(),
                              searchView->frame().height()});
        search->searchMaskVew->setAlpha(0);
      },
      [weakHost, searchView, done = std::move(done)](bool) {
        // The view is removed even when the host is gone; only done depends on the host.
        searchView->removeFromSuperview();
        if (weakHost.lock() && done) done();
      });
}

// The number 42 becomes "42"; null, objects, arrays and booleans give no avatar.
std::optional<std::string> avatarText(const nlohmann::json& avatar) {
  if (avatar.is_string()) return avatar.get<std::string>();
  if (avatar.is_number()) return avatar.dump();
  return std::nullopt;
}

}  // namespace parlix::chat_search
