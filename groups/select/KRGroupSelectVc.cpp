/*
 * Builds the picker's table, turns local groups and conversations into sections, and reports what
 * is tapped to a weakly held delegate. viewDidLoad() lays out the views, buildSections() fills
 * sectionDataSources, and searchFor() derives sectionSearchDataSources from it, section for
 * section. One set of table callbacks serves both the main list and the search results, telling
 * them apart by the address of the table passed in. Taps change selectedGroups, and
 * handlePickGroups() then reports either those or the persons in selectedContacts. Row marks are
 * worked out from selectedGroups at each draw, so a change to it must be followed by a reload.
 */
#include "groups/select/KRGroupSelectVc.h"

#include <algorithm>
#include <filesystem>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/Contacts/SelectContactCell.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRSearchBar.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

namespace kr_group_select_vc {

// Compares by id and not by pointer, so two objects for the same group count as one choice. An
// entry without a group, or a group without an id, matches nothing.
bool sameGroup(const KRContactSelectDelegate::SelectedContact& chosen, const std::string& groupId) {
  return chosen.group && chosen.group->groupId() && *chosen.group->groupId() == groupId;
}

// Conversations are matched by peerId. An entry that holds just a group does not match here, even
// if the conversation belongs to that group.
bool sameConversation(const KRContactSelectDelegate::SelectedContact& chosen, const std::string& peerId) {
  return chosen.conversation && chosen.conversation->peerId == peerId;
}

}  // namespace kr_group_select_vc

void KRGroupSelectVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(isSelectUnion ? kUnionTitle : kTitle));
  if (isSyncToGroup)
    setRightButtonWithTitle(std::string(kCancelSelectTitle), action(&KRGroupSelectVc::cancelSelGroupAction));
  // Runs after the default title so that a caller's own text wins; an empty text counts as unset.
  if (titleLabelText && !titleLabelText->empty()) setTitle(*titleLabelText);
}

std::string KRGroupSelectVc::getSelectGoalName() const {
  return std::string(isSelectUnion ? GroupSelectSections::kUnionGoal : GroupSelectSections::kGroupGoal);
}

// The order matters: the base class goes first because the title bar's frame decides where the
// table starts, the overlay supplies the header view that the person row is added to, and the
// sections must exist before the final reload. Until buildSections() has run, the data source
// answers with zero sections.
void KRGroupSelectVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<KRGroupSelectVc>();
  auto root = view();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // The table fills what is left below the title bar. With a root 667 high and a bar ending at 64,
  // it starts at 64 and is 603 high.
  groupTable = std::make_shared<ui::TableView>(
      ui::Rect(0, top, root->bounds().width(), root->bounds().height() - top), ui::TableViewStyle::Plain);
  groupTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  groupTable->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  groupTable->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  groupTable->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  // Index 0 puts the table beneath the subviews already there, so it does not cover the title bar.
  root->insertSubview(groupTable, 0);

  // The overlay and the button below are members of this screen and keep these callbacks. A strong
  // capture would make a cycle and the screen would never be freed.
  std::weak_ptr<KRGroupSelectVc> weak = self;
  searchOverlay = std::make_shared<FriendsSearchOverlay>(self, [weak](const std::string& text) {
    if (auto s = weak.lock()) s->searchFor(text);
  });
  searchOverlay->hasHeadRow = false;
  searchOverlay->fadesTitleBar = true;
  // build() has to come before headView is read on the next line, as the container taken from it
  // later becomes the table's header.
  searchOverlay->build(groupTable, self, self, std::string(), nullptr);
  headerViewContainer = searchOverlay->headView;

  const double width = root->bounds().width();
  // Sits directly under the search bar, from y 44 to 98. It is built in every case, but joins the
  // header only when bContainPersonSelectCell is set.
  selectPersonView = std::make_shared<ui::Button>(ui::Rect(0, kSearchBarHeight, width, kPersonRowHeight));
  selectPersonView->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  selectPersonView->setBackgroundColor(ui::Color::whiteColor());
  selectPersonLabel = std::make_shared<ui::Label>(ui::Rect(15, 0, width - 45, kPersonRowHeight));
  selectPersonLabel->setText(std::string(kPersonRowText));
  selectPersonLabel->setFont(ui::Font::systemFont(16));
  selectPersonLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
  // The label, like the arrow below, takes no touches, so a tap on it reaches the button
  // underneath.
  selectPersonLabel->setUserInteractionEnabled(false);
  selectPersonView->addSubview(selectPersonLabel);
  // Centred in the row at y (54 - 12) / 2 = 21, with its right edge 16 from the row's edge. The
  // flexible left margin keeps that distance when the width changes.
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 23, (kPersonRowHeight - 12) / 2, 7, 12));
  arrow->setImage(ui::Image::named(kPersonRowArrow));
  arrow->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
  arrow->setUserInteractionEnabled(false);
  selectPersonView->addSubview(arrow);
  // A separator half a point high on the row's lower edge, from y 53.5 to 54.
  auto line = std::make_shared<ui::View>(ui::Rect(0, kPersonRowHeight - 0.5, width, 0.5));
  line->setBackgroundColor(ui::Color::rgb255(221, 221, 221));
  line->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  selectPersonView->addSubview(line);
  selectPersonView->addAction([weak] {
    if (auto s = weak.lock()) s->selectPerson();
  }, ui::ControlEvent::TouchUpInside);

  // Needs the loaded view, whose width the section headers take.
  buildSections();

  if (personSelectLabelText && !personSelectLabelText->empty()) selectPersonLabel->setText(*personSelectLabelText);
  // The container's height follows its content: 44 + 54 = 98 with the person row, 44 without it.
  // It gets this frame before it is handed to the table as header.
  if (bContainPersonSelectCell) {
    headerViewContainer->addSubview(selectPersonView);
    headerViewContainer->setFrame(ui::Rect(0, 0, width, kSearchBarHeight + kPersonRowHeight));
  } else {
    headerViewContainer->setFrame(ui::Rect(0, 0, width, kSearchBarHeight));
  }
  groupTable->setTableHeaderView(headerViewContainer);
  utils::KRUIUtils::fixBlackLine(groupTable);
  groupTable->reloadData();
}

// ---- Sections -----------------------------------------------------------------------------------

void KRGroupSelectVc::buildSections() {
  // Copies the public settings at this moment. Changing one of them later has no effect on the
  // lists until buildSections() runs again.
  GroupSelectSections::Settings settings;
  settings.bContainPrivateGroup = bContainPrivateGroup;
  settings.bContainTempGroup = bContainTempGroup;
  settings.showRecentlyGroupCount = showRecentlyGroupCount;
  settings.isSyncToGroup = isSyncToGroup;
  settings.isForward = isForward;
  settings.isSelectUnion = isSelectUnion;

  auto& groups = KRGroupsManager::shareInstance();
  auto& messages = KRMsgManager::shareInstance();
  GroupSelectSections::Sources sources;
  // The remembered groups matter just for publishing a feed. In the other modes the list stays
  // empty.
  if (isSyncToGroup && !isSelectUnion) sources.recentlyChosen = groups.getChangePublicGroups();
  sources.joined = groups.allGroups();
  // Conversations are fetched only if a section can use them: recent chats need a count above 0,
  // temporary chats need their flag, and a union picker uses neither.
  if (!isSelectUnion && (showRecentlyGroupCount > 0 || bContainTempGroup)) sources.conversations = messages.conversations();
  sources.isTempGroup = [&messages](const std::string& groupId) { return messages.isTempGroup(groupId); };

  sectionDataSources = GroupSelectSections::build(settings, sources);
  sectionSearchDataSources.clear();
  // Each section gets an empty counterpart of the same kind at the same index. Section numbers
  // therefore mean the same in both lists, even before the first search.
  for (const auto& section : sectionDataSources) sectionSearchDataSources.push_back({section.kind, {}});
  makeSectionViews();
}

namespace kr_group_select_vc {

// Returns the label next to its header because the text is set later, when the row count is known.
// The label is inset by 12 on both sides, hence the width less 24.
std::pair<std::shared_ptr<ui::View>, std::shared_ptr<ui::Label>> makeHeader(double width, double height) {
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, width, height));
  header->setBackgroundColor(ui::Color::rgb255(238, 238, 238));
  auto label = std::make_shared<ui::Label>(ui::Rect(12, 0, width - 24, height));
  label->setFont(ui::Font::systemFont(13));
  label->setTextColor(ui::Color::rgb255(119, 119, 119));
  label->setBackgroundColor(ui::Color::clear());
  header->addSubview(label);
  return {header, label};
}

}  // namespace kr_group_select_vc

// Keeps sectionViews and sectionLabels parallel to sectionDataSources, index for index. Both are
// cleared first so that a rebuild leaves no headers of former sections behind.
void KRGroupSelectVc::makeSectionViews() {
  sectionViews.clear();
  sectionLabels.clear();
  for (size_t i = 0; i < sectionDataSources.size(); ++i) {
    auto [header, label] = kr_group_select_vc::makeHeader(view()->bounds().width(), kSectionHeaderHeight);
    sectionViews.push_back(header);
    sectionLabels.push_back(label);
  }
}

// Filters the full rows each time and not the previous hits, so shortening the text brings rows
// back. It replaces the data and reloads no table itself.
void KRGroupSelectVc::searchFor(const std::string& text) {
  sectionSearchDataSources = GroupSelectSections::filter(sectionDataSources, text);
}

bool KRGroupSelectVc::isSearching() const { return searchOverlay && searchOverlay->isOpen(); }

// Table identity is the object's address. Before the overlay exists, every table counts as the
// main list.
bool KRGroupSelectVc::isResults(const ui::TableView& table) const {
  return searchOverlay && &table == searchOverlay->searchTableView.get();
}

// The reference points into a member, so it must not be kept across buildSections() or
// searchFor().
const std::vector<KRGroupSelectVc::Section>& KRGroupSelectVc::sectionsOf(const ui::TableView& table) const {
  return isResults(table) ? sectionSearchDataSources : sectionDataSources;
}

// ---- Choosing -----------------------------------------------------------------------------------

bool KRGroupSelectVc::isSElectedGroupBy(const std::string& groupId) const {
  return std::any_of(selectedGroups.begin(), selectedGroups.end(),
                     [&](const Entry& e) { return kr_group_select_vc::sameGroup(e, groupId); });
}

bool KRGroupSelectVc::isSelectedConversationBy(const std::string& peerId) const {
  return std::any_of(selectedGroups.begin(), selectedGroups.end(),
                     [&](const Entry& e) { return kr_group_select_vc::sameConversation(e, peerId); });
}

// Follows the same rule as the toggle in handleSelectAt(): the group decides if there is one,
// otherwise the conversation. A group without an id is never shown as chosen.
bool KRGroupSelectVc::isChosen(const Entry& entry) const {
  if (entry.group) return entry.group->groupId() && isSElectedGroupBy(*entry.group->groupId());
  if (entry.conversation) return isSelectedConversationBy(entry.conversation->peerId);
  return false;
}

// Toggles one row and reports the resulting choice. The index is checked against the list named by
// the tag, and a row outside it, or one with neither group nor conversation, changes nothing and
// reports nothing.
void KRGroupSelectVc::handleSelectAt(const ui::IndexPath& indexPath, int tag) {
  const auto& sections = tag == kSearchListTag ? sectionSearchDataSources : sectionDataSources;
  if (indexPath.section < 0 || size_t(indexPath.section) >= sections.size()) return;
  const auto& rows = sections[size_t(indexPath.section)].rows;
  if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return;
  const Entry entry = rows[size_t(indexPath.row)];
  if (!entry.group && !entry.conversation) return;
  // Looks for the same group or peer, not the same row. A group picked under the recent ones is
  // therefore removed again by tapping it in the public section.
  auto same = std::find_if(selectedGroups.begin(), selectedGroups.end(), [&](const Entry& e) {
    return entry.group ? entry.group->groupId() && kr_group_select_vc::sameGroup(e, *entry.group->groupId())
                       : kr_group_select_vc::sameConversation(e, entry.conversation->peerId);
  });
  if (same != selectedGroups.end())
    selectedGroups.erase(same);
  else
    selectedGroups.push_back(entry);
  // Reloads the whole table and not just the tapped row, since the same group can be listed, and
  // marked, in several sections.
  groupTable->reloadData();
  handlePickGroups();
}

// Chosen groups take precedence over persons. With person A picked and then group X tapped, X
// alone is reported; tapping X again reports A. If both lists are empty, the delegate gets an
// empty list, which is not the same as std::nullopt.
void KRGroupSelectVc::handlePickGroups() {
  auto d = delegate.lock();
  if (!d) return;
  d->groupSelectVc(*this, selectedGroups.empty() ? selectedContacts : selectedGroups);
}

// std::nullopt tells the delegate that no group is wanted at all. The rows chosen so far stay as
// they are.
void KRGroupSelectVc::cancelSelGroupAction(ui::Control*) {
  if (auto d = delegate.lock()) d->groupSelectVc(*this, std::nullopt);
}

// The delegate hears of the cancel first. The base class acts only if the picker sits in a
// navigation controller; when it was presented by itself, closing it is left to the delegate.
void KRGroupSelectVc::backAction(ui::Control* sender) {
  if (auto d = delegate.lock()) d->groupSelectDidCancel(*this);
  if (navigationController()) KRSuperViewController::backAction(sender);
}

// ---- Persons ------------------------------------------------------------------------------------

void KRGroupSelectVc::selectPerson() {
  KRScreenFactories::ContactSelectArgs args;
  args.bMultiSelect = false;
  // The answer comes back through contactSelectVc() or contactSelectDidCancel() below, so this
  // screen must stay alive while the contact picker is open.
  args.delegate = std::static_pointer_cast<KRContactSelectDelegate>(sharedAs<KRGroupSelectVc>());
  if (personSelectLabelText && !personSelectLabelText->empty()) args.titleText = personSelectLabelText;
  presentViewController(KRScreenFactories::make(KRScreenFactories::kContactSelect, args), true);
}

// Waits for the contact picker to be gone before reporting, so a delegate that dismisses this
// picker in response does not do so in the middle of the other dismissal. The contacts are
// captured by value because the reference may not last until then.
void KRGroupSelectVc::contactSelectVc(ui::ViewController&, const std::vector<SelectedContact>& contacts) {
  std::weak_ptr<KRGroupSelectVc> weak = sharedAs<KRGroupSelectVc>();
  dismissViewController(true, [weak, contacts] {
    auto s = weak.lock();
    if (!s) return;
    // Replaces the earlier persons instead of adding to them. If groups are chosen, the report
    // that follows still names the groups and the persons are kept for later.
    s->selectedContacts = contacts;
    s->handlePickGroups();
  });
}

// Leaves the earlier persons and groups untouched and sends no report.
void KRGroupSelectVc::contactSelectDidCancel(ui::ViewController&) { dismissViewController(true); }

// ---- Rows ---------------------------------------------------------------------------------------

void KRGroupSelectVc::handleDrawGroupCell(SelectContactCell& cell, const KRGroupInfo& group) {
  cell.contactName->setText(group.name().value_or(""));
  KRImageLoader::shared().setImage(cell.roundAvatar->imageView(), group.smallAvatarUrl().value_or(""),
                                   ui::Image::named(kGroupPlaceholder));
}

// A direct chat shows the peer's name and picture and returns early. The rest handles groups,
// whose picture may come from the group record, the message manager or a file composed from the
// members.
void KRGroupSelectVc::handleDrawConversationCell(SelectContactCell& cell, KRConversationInfo& conversation) {
  auto& messages = KRMsgManager::shareInstance();
  auto avatarView = cell.roundAvatar->imageView();
  if (!conversation.groupChat()) {
    cell.contactName->setText(conversation.peerName().value_or(""));
    std::string avatarId = conversation.peerAvatar().value_or("");
    // Second source for the avatar id, asked when the conversation carries none. If both are
    // empty, the placeholder is set directly and no URL is formed.
    if (avatarId.empty()) avatarId = KRMsgManager::getSenderUserAvatarBy(conversation.peerId, "-1").value_or("");
    if (avatarId.empty()) {
      avatarView->setImage(ui::Image::named(kUserPlaceholder));
      return;
    }
    KRImageLoader::shared().setImage(
        avatarView, KRUserInfo::getAvatarUrlWithUid(conversation.peerId, avatarId, kUserAvatarSize),
        ui::Image::named(kUserPlaceholder));
    return;
  }
  const std::string groupId = conversation.groupId();
  const std::string name = messages.getLocalGnameByGid(groupId);
  cell.contactName->setText(name);
  // Drawing has a side effect: the name found is written back to the conversation, which is why
  // the parameter is not const. Whoever reads peerName() from a chosen entry afterwards gets the
  // name shown in the row.
  conversation.setPeerName(name);
  auto record = KRGroupsManager::shareInstance().getGroupInfoByGid(groupId);
  // Either source is enough, the group record or the conversation's type, because the record can
  // be null for a group the groups manager does not know.
  const bool chatRoom = (record && record->cat1() == KRGroupInfo::kCatChatRoom) ||
                        conversation.conversationType() == KRConversationInfo::kTypeChatRoom;
  // All three conditions must hold. With no record and isTempGroup() true the chat is temporary,
  // unless the conversation's type says chat room; a record of another category rules it out at
  // once.
  const bool temp = (!record || record->cat1() == KRGroupInfo::kCatTempGroupChat) && messages.isTempGroup(groupId) &&
                    !chatRoom;
  // A record is trusted for the picture only if the group is not temporary. Without a record, or
  // for a temporary chat, the message manager is asked.
  std::string url = record && !temp ? record->smallAvatarUrl().value_or("") : messages.getGroupAvatarUrl(groupId).value_or("");
  if (temp && url.empty()) {
    // A temporary group chat without a picture of its own shows the one
    // composed from its members, once made.
    const std::string composed = KRMsgManager::getGroupChatAvatarPathBy(groupId);
    // With an error code, exists() reports a failure as false instead of throwing while a cell is
    // being drawn.
    std::error_code error;
    if (!composed.empty() && std::filesystem::exists(composed, error)) {
      // A file that yields no image falls through to the loader below, which has the placeholder.
      if (auto image = ui::Image::fromFile(composed)) {
        avatarView->setImage(image);
        return;
      }
    }
  }
  KRImageLoader::shared().setImage(avatarView, url, ui::Image::named(kGroupPlaceholder));
}

// ---- Tables -------------------------------------------------------------------------------------

int KRGroupSelectVc::numberOfSectionsInTableView(ui::TableView& table) { return int(sectionsOf(table).size()); }

// An unknown section has no rows, in keeping with the range checks of the cell and header methods.
int KRGroupSelectVc::tableViewNumberOfRowsInSection(ui::TableView& table, int section) {
  const auto& sections = sectionsOf(table);
  if (section < 0 || size_t(section) >= sections.size()) return 0;
  return int(sections[size_t(section)].rows.size());
}

ui::TableViewCellPtr KRGroupSelectVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& indexPath) {
  auto cell = SelectContactCell::dequeue(table);
  // The button just displays the mark. With its touches off, a tap on it selects the row, which is
  // where the toggling happens.
  cell->selectBtn->setUserInteractionEnabled(false);
  cell->selectBtn->setTag(kSelectButtonTag);
  cell->inSearchResults = isResults(table);
  const auto& sections = sectionsOf(table);
  // For an index out of range the table still gets a cell, not null, though without content.
  if (indexPath.section < 0 || size_t(indexPath.section) >= sections.size()) return cell;
  const auto& rows = sections[size_t(indexPath.section)].rows;
  if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return cell;
  const Entry& entry = rows[size_t(indexPath.row)];
  if (entry.group)
    handleDrawGroupCell(*cell, *entry.group);
  else if (entry.conversation)
    handleDrawConversationCell(*cell, *entry.conversation);
  // Set on every draw from the current choice, so a reused cell does not keep the mark of its
  // former row.
  cell->setChosen(isChosen(entry));
  return cell;
}

double KRGroupSelectVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return SelectContactCell::kRowHeight;
}

// Unions are shown without headers. This height and the null view returned by the next method
// belong together and should be changed together.
double KRGroupSelectVc::tableViewHeightForHeaderInSection(ui::TableView&, int) {
  return isSelectUnion ? 0.1 : kSectionHeaderHeight;
}

ui::ViewPtr KRGroupSelectVc::tableViewViewForHeaderInSection(ui::TableView& table, int section) {
  if (isSelectUnion || section < 0 || size_t(section) >= sectionViews.size()) return nullptr;
  const auto& sections = sectionsOf(table);
  if (size_t(section) >= sections.size()) return nullptr;
  const auto& shown = sections[size_t(section)];
  // The count is that of the rows in the given table, so the results show the number of hits and
  // the main list the full number.
  const std::string text = GroupSelectSections::headerText(shown.kind, isSelectUnion, shown.rows.size());
  if (!isResults(table)) {
    sectionLabels[size_t(section)]->setText(text);
    return sectionViews[size_t(section)];
  }
  // A view has one place: the results get headers of their own.
  auto [header, label] = kr_group_select_vc::makeHeader(table.bounds().width(), kSectionHeaderHeight);
  label->setText(text);
  return header;
}

void KRGroupSelectVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  // The report can lead the delegate to dismiss the picker and drop the last reference to it. This
  // one keeps the object alive until the method ends.
  auto keep = sharedAs<KRGroupSelectVc>();
  if (isResults(table)) {
    // The overlay closes before the tap is handled, and the index is then looked up in
    // sectionSearchDataSources. Closing must therefore leave the hits in place.
    searchOverlay->close();
    handleSelectAt(indexPath, kSearchListTag);
  } else {
    handleSelectAt(indexPath, kMainListTag);
  }
  table.deselectRowAtIndexPath(indexPath, true);
}

void KRGroupSelectVc::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (searchOverlay) searchOverlay->scrollViewWillBeginDragging();
}

}  // namespace parlix
