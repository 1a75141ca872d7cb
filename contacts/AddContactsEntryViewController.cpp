/*
 * Lists the ways of finding people and groups under a search field, and hands each one on to the
 * screen or helper that does the work. The table callbacks draw their rows from kRows and
 * kRowCounts, while the selection handler picks its action by section and row number, so a row
 * moved in those tables must be moved in the handler too. Searches from the field go through
 * beginSearchPeople, which refuses bad input before it opens the results. New screens, most of
 * them made by kind in KRScreenFactories, pass through push, the one place that touches the
 * navigation stack.
 */
#include "contacts/AddContactsEntryViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Shell/KRWeiboBinding.h"
#include "contacts/SearchFriendsResultViewController.h"
#include "data/KRMsgManager.h"
#include "media/LensoUtilities.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "sdk/Core/Helper/DeploymentSettings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

void AddContactsEntryViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void AddContactsEntryViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<AddContactsEntryViewController>();
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  searchView = std::make_shared<KRSearchBar>(ui::Rect(0, top, b.width(), 44));
  searchView->setPlaceholder(std::string(kRows[0][0].text));
  searchView->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
  root->addSubview(searchView);
  // The table takes what the title bar and the 44-point field leave. With a view 568 high and a
  // bar of 64 it starts at 108 and is 460 tall, less than its 522 points of content (nine rows of
  // 48, headers of 14 and four times 19), so it scrolls.
  tableview = std::make_shared<ui::TableView>(ui::Rect(0, top + 44, b.width(), b.height() - top - 44));
  tableview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableview->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  tableview->setDataSource(self);
  tableview->setDelegate(self);
  root->addSubview(tableview);
}

// A null screen is dropped, so callers can pass a factory's result unchecked. The tab bar flag has
// to be set before the push, which reads it; passing false leaves whatever the screen chose for
// itself.
void AddContactsEntryViewController::push(const ui::ViewControllerPtr& screen, bool hideTabBar) {
  if (!screen) return;
  if (hideTabBar) screen->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

// Refusals end in an alert and leave the stack alone. An accepted text is handed on exactly as
// typed, spaces included, so the results screen must cope with forms such as "138 0000 0007".
void AddContactsEntryViewController::beginSearchPeople() {
  const std::string text = searchView ? searchView->text() : "";
  if (text.empty()) {
    KRAlertView::make("", std::string(kEmptyText), "确定")->show();
    return;
  }
  if (SearchFriendsResultViewController::isOwnAccount(text)) {
    KRAlertView::make("", std::string(kSelfText), "确定")->show();
    return;
  }
  searchView->resignFirstResponder();
  auto results = std::make_shared<SearchFriendsResultViewController>();
  results->setSearchText(text);
  push(results, false);
}

void AddContactsEntryViewController::searchButtonClicked(ui::SearchBar&) { beginSearchPeople(); }

// Does nothing when no user is signed in. The nickname is passed on whole, as any shortening
// happens further along, and the link ends in the user's uid.
void AddContactsEntryViewController::shareCard2Rz(int scene) {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  if (!me) return;
  KRRuZoduCard::Card card;
  card.title = std::string(kCardTitle);
  card.description = me->nickName().value_or("");
  card.url = "http://" + DeploymentSettings::text(KRMsgLinkerHandler::kCodeHostSetting) +
             std::string(KRMsgLinkerHandler::kCodeUserPath) + me->uid.value_or("");
  // The avatar is looked up in the picture cache under this key; if it is not there, the card
  // carries the fallback picture instead.
  card.thumbKey = me->smallAvatarUrl().value_or("");
  card.fallbackPicture = kCardFallbackImage;
  (void)KRRuZoduCard::send(card, scene);
}

void AddContactsEntryViewController::creatGroupAction() {
  KRScreenFactories::SetGroupNameArgs params;
  params.highGroupType = 0;
  push(KRScreenFactories::make(KRScreenFactories::kSetGroupName, params), true);
  KRCommonUtils::recordEvent("group_creategroup", nullptr);
}

// A section outside 0 to 4 has no rows. The counts also keep the table away from the unused slots
// of kRows, which is three wide even for sections of one or two rows.
int AddContactsEntryViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  return section >= 0 && section < 5 ? kRowCounts[section] : 0;
}

ui::TableViewCellPtr AddContactsEntryViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& indexPath) {
  // Each call makes a fresh cell, so the subviews added below can't pile up on a reused one.
  auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
  const Row& row = kRows[indexPath.section][indexPath.row];
  auto content = cell->contentView();
  const double width = table.bounds().width();
  auto icon = std::make_shared<ui::ImageView>(ui::Rect(11, 11, 25, 25));
  icon->setImage(ui::Image::named(row.icon));
  content->addSubview(icon);
  auto label = std::make_shared<ui::Label>(ui::Rect(57, 11, width - 7 - 57, 26));
  label->setFont(ui::Font::boldSystemFont(16));
  label->setTextColor(ui::Color::black());
  label->setBackgroundColor(ui::Color::clear());
  label->setText(std::string(row.text));
  content->addSubview(label);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(297, 20, 7, 12));
  arrow->setImage(ui::Image::named(kArrowImage));
  content->addSubview(arrow);
  auto line = [&](double x, double y, double w) {
    auto v = std::make_shared<ui::ImageView>(ui::Rect(x, y, w, 1));
    v->setImage(ui::Image::named(kLineImage));
    content->addSubview(v);
  };
  if (indexPath.row == 0) line(0, 0, 320);
  // Between rows of a section the line starts at the text.
  const bool inset = indexPath.row + 1 < kRowCounts[indexPath.section];
  // The line fills the last point of the 48-point row. In the section of three rows, the first two
  // get a line from 57 to 320 and the last one from 0 to 320, which closes the block.
  line(inset ? 57 : 0, 47, inset ? 263 : 320);
  return cell;
}

ui::ViewPtr AddContactsEntryViewController::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  // The height comes from the same method the table asks, so view and gap agree: 14 points for the
  // first section, 19 for the others.
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, tableViewHeightForHeaderInSection(table, section)));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

void AddContactsEntryViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  // Set when the camera check fails; the row then keeps its selection, unlike after every other
  // choice.
  bool cameraAlert = false;
  const int s = indexPath.section;
  const int r = indexPath.row;
  if (s == 0) {
    // Text typed in the field above is not carried over; only beginSearchPeople passes it on.
    push(std::make_shared<SearchFriendsResultViewController>(), false);
  } else if (s == 1 && r == 0) {
    if (KRWeiboBinding::isBoundWeibo()) {
      push(KRScreenFactories::make(KRScreenFactories::kMyWbFriends), false);
    } else {
      KRWeiboBinding::askToBind(view());
    }
  } else if (s == 1 && r == 1) {
    push(KRScreenFactories::make(KRScreenFactories::kMyPbFriends), false);
  } else if (s == 1 && r == 2) {
    // The alert may outlive this screen, so its button holds a weak reference and does nothing
    // once the screen is gone.
    std::weak_ptr<AddContactsEntryViewController> weak = sharedAs<AddContactsEntryViewController>();
    KRAlertView::make("提示", std::string(kCardQuestion), "否", nullptr, "是", [weak] {
      if (auto self = weak.lock()) self->shareCard2Rz(0);
    })->show();
  } else if (s == 2) {
    if (LensoUtilities::cameraIsReadyElseAlert()) {
      push(KRScreenFactories::make(KRScreenFactories::kBarcodeScanner), false);
    } else {
      cameraAlert = true;
    }
  } else if (s == 3 && r == 0) {
    push(KRScreenFactories::make(KRScreenFactories::kContactJoinGroup), false);
  } else if (s == 3 && r == 1) {
    creatGroupAction();
  } else if (s == 4 && r == 0) {
    push(KRScreenFactories::make(KRScreenFactories::kRadarScan), true);
    KRCommonUtils::recordEvent("group_rader", nullptr);
  } else if (s == 4) {
    KRScreenFactories::NearByPeopleArgs args;
    // Without a manager or a greetings conversation, newMsgNum keeps its default and the screen
    // still opens.
    if (auto manager = KRMsgManager::existingInstance()) {
      if (auto greetings = manager->getConversationByUserId(std::string(kGreetingsPeer)))
        args.newMsgNum = greetings->unreadedNum;
    }
    push(KRScreenFactories::make(KRScreenFactories::kNearByPeople, args), true);
  }
  if (!cameraAlert) table.deselectRowAtIndexPath(indexPath, true);
}

void AddContactsEntryViewController::scrollViewDidScroll(ui::ScrollView&) {
  // Scrolling puts the keyboard away, so it does not cover the lower rows.
  if (searchView) searchView->resignFirstResponder();
}

}  // namespace parlix
