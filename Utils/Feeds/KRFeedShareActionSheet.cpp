#include "Utils/Feeds/KRFeedShareActionSheet.h"

#include "Utils/Views/KRActionSheet.h"
#include "platform/ui/ViewController.h"

namespace parlix {

std::shared_ptr<KRFeedShareActionSheet> KRFeedShareActionSheet::init() {
  return std::make_shared<KRFeedShareActionSheet>();
}

void KRFeedShareActionSheet::setOwner(const std::shared_ptr<ui::ViewController>& screen,
                                      std::weak_ptr<KRFeedShareActionSheetDelegate> owner) {
  screen_ = screen;
  owner_ = std::move(owner);
}

void KRFeedShareActionSheet::showShareAction() {}
void KRFeedShareActionSheet::hiddenShareAction() {}
bool KRFeedShareActionSheet::isShown() const { return false; }
std::vector<std::string> KRFeedShareActionSheet::operationTitles() { return {}; }

}  // namespace parlix
