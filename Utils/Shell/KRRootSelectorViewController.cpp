/*
 * Lets the user choose whom to send something to and reports the choice to a weakly held delegate.
 * The conversations are read once in viewDidLoad and filtered by selection type into rows;
 * searching filters those rows into a second array, and the same table methods serve both tables
 * by checking which one is asking. A choice comes from a row, from a contact or group picker, or
 * from a temporary group chat made for several people, and ends in handleSelectedAction. Making
 * that chat takes two service requests in sequence, with the new group remembered in between so
 * that a failed second step can be retried.
 */
#include "Utils/Shell/KRRootSelectorViewController.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Contacts/FriendsSearchOverlay.h"
#include "Utils/Contacts/SelectContactCell.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRSearchBar.h"
#include "Utils/KRTextFormat.h"
#include "data/KRContactsManager.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace parlix {

namespace kr_root_selector_view_controller {

using Row = KRRootSelectorViewController::Row;

// Replaces the first "%@" only. A format without the marker comes back unchanged, and an empty
// text simply removes the marker.
std::string fill(std::string_view format, const std::string& text) {
  std::string out(format);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// Either kind of system sender counts. Such peers are left out of the rows, and the name lookups
// for one-to-one chats pass over them.
bool isSystemPeer(const std::string& peerId) {
  return KRMsgItemInfo::isFromSystem(peerId) || KRMsgItemInfo::isFromNewSysPeer(peerId);
}

// A following who does not follow back, or a public account, is no one to
// send to.
bool isUnwantedPeer(const std::string& uid) {
  // A contact with followMe unset is refused at once. One who follows back is still refused when
  // it is a public account.
  auto following = KRContactsManager::shareInstance().getContactByUserId(uid);
  if (following && !following->followMe) return true;
  if (following) return following->isPublicAccount();
  // The peer is not among the contacts, so a record holding just the uid is built to ask whether
  // it is a public account. A stranger who is not one stays in the list.
  KRUserInfo bare;
  bare.uid = uid;
  return bare.isPublicAccount();
}

// The union a chat room belongs to, when it is a joined one.
std::shared_ptr<KRGroupInfo> unionOfChatRoom(KRConversationInfo& conversation) {
  auto& groups = KRGroupsManager::shareInstance();
  auto room = groups.getGroupInfoByGid(conversation.groupId());
  // Null covers several cases: no record for the room, a room of another type, no related id, or a
  // related group that the manager does not hold. The caller drops the conversation in each of
  // them.
  if (!room || room->chatRoomType() != KRGroupInfo::kChatRoomOfUnion) return nullptr;
  auto related = room->chatroomRelatedId();
  if (!related) return nullptr;
  return groups.getGroupInfoByGid(*related);
}

// recentRowsFor fills one of the two pointers in a row and leaves the other null. The group is
// asked first, and a missing name becomes empty text.
std::string rowName(const Row& row) {
  if (row.group) return row.group->name().value_or("");
  if (row.conversation) return row.conversation->peerName().value_or("");
  return {};
}

// Takes the same object as rowName, so that name and pinyin searches look at the same thing.
std::string rowPinyin(const Row& row) {
  if (row.group) return row.group->pinyinOfName().value_or("");
  if (row.conversation) return row.conversation->pinyinPeerName();
  return {};
}

// The group avatar rules: a temporary chat shows its cached picture, else
// the picture composed from its members; any other group its record's.
void drawGroupAvatar(const std::shared_ptr<ui::ImageView>& view, const KRGroupInfo* record, const std::string& groupId,
                     const std::string& chatId) {
  auto& messages = KRMsgManager::shareInstance();
  // Both sources must agree: the record, if there is one, has the temporary category, and the
  // message manager also knows the group as temporary. Without a record the manager alone decides.
  const bool temp = (!record || record->cat1() == KRGroupInfo::kCatTempGroupChat) && messages.isTempGroup(groupId);
  const auto placeholder = ui::Image::named(KRRootSelectorViewController::kGroupPlaceholder);
  std::string url;
  if (!temp && record) url = record->smallAvatarUrl().value_or("");
  // Reached with an empty url for a temporary chat, whose record is not consulted, and for another
  // group whose record is absent or has no avatar.
  if (url.empty()) url = messages.getGroupAvatarUrl(groupId).value_or("");
  if (temp && url.empty()) {
    // Cells are reused, so a load begun for an earlier row must not put its picture over the one
    // set here.
    KRImageLoader::shared().cancel(*view);
    const std::string composed = KRMsgManager::getGroupChatAvatarPathBy(chatId);
    std::error_code error;
    std::shared_ptr<ui::Image> image;
    // With the error_code form, a file system error counts as a missing file instead of throwing.
    // A missing or unreadable picture ends in the placeholder.
    if (!composed.empty() && std::filesystem::exists(composed, error)) image = ui::Image::fromFile(composed);
    view->setImage(image ? image : placeholder);
    return;
  }
  KRImageLoader::shared().setImage(view, url, placeholder);
}

}  // namespace kr_root_selector_view_controller

namespace rs = kr_root_selector_view_controller;

// ---- Lists --------------------------------------------------------------------------------------

std::vector<KRRootSelectorViewController::Row> KRRootSelectorViewController::recentRowsFor(
    int type, std::vector<std::shared_ptr<KRConversationInfo>> conversations) {
  // A type outside the known range is treated as kSelectTypeShareFromApp, which takes the default
  // branch below. The check relies on the constants lying in order between these two.
  if (type < kSelectTypeShareFromApp || type > kSelectTypeShareUnions) type = kSelectTypeShareFromApp;
  // Nulls must go before the sort, because the comparison dereferences both sides.
  conversations.erase(std::remove(conversations.begin(), conversations.end(), nullptr), conversations.end());
  // Conversations that compare equal keep the order in which they were supplied.
  std::stable_sort(conversations.begin(), conversations.end(),
                   [](const auto& a, const auto& b) { return a->compareByTime(*b) < 0; });
  std::vector<Row> rows;
  for (const auto& conversation : conversations) {
    // A conversation without a latest message is left out, as is one with a system peer.
    if (rs::isSystemPeer(conversation->peerId) || !conversation->latestMsg()) continue;
    const int32_t kind = conversation->conversationType();
    // Outside union selection, only the ordinary type and -1 pass. Unions are exempt because their
    // rows are derived from chat rooms.
    if (type != kSelectTypeShareUnions && kind != KRConversationInfo::kTypeOrdinary && kind != -1) continue;
    const bool group = conversation->groupChat();
    if (!group && rs::isUnwantedPeer(conversation->peerId)) continue;
    // Inside this switch, continue drops the conversation while break goes on to add it as a row.
    // With kSelectTypeGroup, for example, a one-to-one chat hits continue and a group chat hits
    // break.
    switch (type) {
      case kSelectTypeFriend:
      case kSelectTypeSharePeople:
        if (group) continue;
        break;
      case kSelectTypeGroup:
        if (!group) continue;
        break;
      case kSelectTypeShareGroups: {
        if (!group) continue;
        auto record = KRGroupsManager::shareInstance().getGroupInfoByGid(conversation->groupId());
        // Only a group known to be a union is dropped; one without a record stays in the list.
        if (record && record->cat2 == KRGroupInfo::kCat2Union) continue;
        break;
      }
      case kSelectTypeShareUnions:
        // The row carries the union itself and not its chat room, so choosing it later hands the
        // delegate a group.
        if (auto unionRecord = rs::unionOfChatRoom(*conversation)) rows.push_back({nullptr, unionRecord});
        // Needed even after a union was added, or the chat room would follow as a second row.
        continue;
      default:
        break;
    }
    rows.push_back({conversation, nullptr});
  }
  return rows;
}

// A row matches by name, ignoring case, or by pinyin. Matches keep the order of the input, and the
// copied rows point to the same conversations and groups as the originals.
std::vector<KRRootSelectorViewController::Row> KRRootSelectorViewController::matchingRows(
    const std::vector<Row>& rows, const std::string& text) {
  std::vector<Row> found;
  for (const auto& row : rows) {
    if (base::text::containsCaseInsensitive(rs::rowName(row), text) ||
        KRCommonUtils::searchPinYin(rs::rowPinyin(row), text))
      found.push_back(row);
  }
  return found;
}

// ---- Screen -------------------------------------------------------------------------------------

void KRRootSelectorViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setLeftButtonWithTitle(std::string(kCancelTitle), action(&KRRootSelectorViewController::backAction));
}

// Builds one full-width line of the head view: a button carrying a label, an arrow and a bottom
// line. The handler is passed as a member pointer, so the three entries share this code.
std::shared_ptr<ui::Button> KRRootSelectorViewController::makeEntry(
    std::string_view text, double y, void (KRRootSelectorViewController::*method)(ui::Control*)) {
  const double width = view()->bounds().width();
  auto entry = std::make_shared<ui::Button>(ui::Rect(0, y, width, kEntryHeight));
  entry->setBackgroundColor(ui::Color::whiteColor());
  entry->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
  auto label = std::make_shared<ui::Label>(ui::Rect(15, 0, width - 45, kEntryHeight));
  label->setText(std::string(text));
  label->setFont(ui::Font::systemFont(16));
  label->setTextColor(ui::Color::rgb255(51, 51, 51));
  // The label covers most of the button, so it must let touches through to it.
  label->setUserInteractionEnabled(false);
  entry->addSubview(label);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(width - 23, (kEntryHeight - 12) / 2, 7, 12));
  arrow->setImage(ui::Image::named(kEntryArrow));
  arrow->setUserInteractionEnabled(false);
  entry->addSubview(arrow);
  auto line = std::make_shared<ui::View>(ui::Rect(15, kEntryHeight - 0.5, width - 15, 0.5));
  line->setBackgroundColor(ui::Color::rgb255(221, 221, 221));
  entry->addSubview(line);
  // The screen keeps the entry and the entry keeps this action, so a strong reference to the
  // screen would form a cycle. The button is captured as a raw pointer for the same reason: the
  // action belongs to the button itself.
  std::weak_ptr<KRRootSelectorViewController> weak = sharedAs<KRRootSelectorViewController>();
  entry->addAction(
      [weak, method, raw = entry.get()] {
        if (auto s = weak.lock()) ((*s).*method)(raw);
      },
      ui::ControlEvent::TouchUpInside);
  return entry;
}

void KRRootSelectorViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<KRRootSelectorViewController>();
  auto root = view();
  const double width = root->bounds().width();
  // The table starts below the title bar, or at the top and in full height when there is none.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, width, root->bounds().height() - top),
                                              ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  tableView->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0)));
  root->insertSubview(tableView, 0);

  // The list, once: it does not follow later changes while the chooser is open.
  std::vector<std::shared_ptr<KRConversationInfo>> conversations;
  if (provider_) {
    conversations = provider_();
  } else {
    auto& messages = KRMsgManager::shareInstance();
    // Union selection needs the chat rooms, since recentRowsFor finds unions through them. A
    // provider, when set, replaces both of these sources.
    conversations = selectType_ == kSelectTypeShareUnions ? messages.getAllChatRoomConversations()
                                                          : messages.conversations();
  }
  // Must come before the section label, which shows the number of rows, and before the search
  // callback, which filters this array.
  recentConversationArray = recentRowsFor(selectType_, std::move(conversations));

  recentSectionView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kSectionHeight));
  recentSectionView->setBackgroundColor(ui::Color::rgb255(238, 238, 238));
  recentSectionLabel = std::make_shared<ui::Label>(ui::Rect(12, 0, width - 24, kSectionHeight));
  recentSectionLabel->setFont(ui::Font::systemFont(13));
  recentSectionLabel->setTextColor(ui::Color::rgb255(119, 119, 119));
  recentSectionLabel->setText(KRTextFormat::withNumbers(kRecentSectionFormat, {static_cast<long long>(recentConversationArray.size())}));
  recentSectionView->addSubview(recentSectionLabel);

  std::weak_ptr<KRRootSelectorViewController> weak = self;
  // Each search starts from the full list and not from the previous results, so shortening the
  // text brings rows back. The overlay belongs to the screen, hence the weak reference.
  searchOverlay = std::make_shared<FriendsSearchOverlay>(self, [weak](const std::string& text) {
    if (auto s = weak.lock()) s->recentConversationSearchArray = matchingRows(s->recentConversationArray, text);
  });
  searchOverlay->hasHeadRow = false;
  searchOverlay->fadesTitleBar = true;
  searchOverlay->build(tableView, self, self, std::string(), nullptr);
  // Taken after build, because the entries below are added to the overlay's head view.
  headView = searchOverlay->headView;

  // Top to bottom: search bar, persons, groups, the separator and unions.
  selectPersonView = makeEntry(kPersonEntryText, kSearchBarHeight, &KRRootSelectorViewController::selectPersonsAction);
  selectGroupView =
      makeEntry(kGroupEntryText, kSearchBarHeight + kEntryHeight, &KRRootSelectorViewController::selectGroupAction);
  secondLineView = std::make_shared<ui::View>(ui::Rect(0, kSearchBarHeight + 2 * kEntryHeight, width, 10));
  secondLineView->setBackgroundColor(ui::Color::rgb255(238, 238, 238));
  selectUnionView = makeEntry(kUnionEntryText, kSearchBarHeight + 2 * kEntryHeight + 10,
                              &KRRootSelectorViewController::selectUnionAction);
  for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{selectPersonView, selectGroupView,
                                                                       secondLineView, selectUnionView})
    headView->addSubview(v);
  double headHeight = kSearchBarHeight + 3 * kEntryHeight + 10;
  // These types offer no unions. Hiding the entry and separator alone would leave a gap, so the
  // height also loses kEntryHeight + 10, leaving the search bar and two entries.
  if (selectType_ == kSelectTypeForward || selectType_ == kSelectTypeFriend || selectType_ == kSelectTypeGroup) {
    selectUnionView->setHidden(true);
    secondLineView->setHidden(true);
    headHeight -= kEntryHeight + 10;
  }
  headView->setFrame(ui::Rect(0, 0, width, headHeight));
  // The head view gets its final frame first, so the table receives it at the right height.
  tableView->setTableHeaderView(headView);
  utils::KRUIUtils::fixBlackLine(tableView);
  tableView->reloadData();
}

// Before viewDidLoad there is no overlay, and the answer is false.
bool KRRootSelectorViewController::isSearching() const { return searchOverlay && searchOverlay->isOpen(); }

void KRRootSelectorViewController::inActiveSearchBar(ui::Control*) {
  if (searchOverlay) searchOverlay->close();
}

// ---- Choosing -----------------------------------------------------------------------------------

void KRRootSelectorViewController::handleSelectedAction(const KRRootSelection& object) {
  // This reports the choice and does not close the chooser. If the delegate is gone, the choice is
  // dropped.
  if (auto delegate = delegate_.lock())
    delegate->rootSelector(sharedAs<KRRootSelectorViewController>(), object);
}

// The new group chat is reported just like a group picked from a list.
void KRRootSelectorViewController::createFinishWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  handleSelectedAction(group);
}

void KRRootSelectorViewController::backAction(ui::Control* sender) {
  // The delegate may let go of the chooser while it is being told, so this reference keeps the
  // object alive to the end of the method.
  auto keep = sharedAs<KRRootSelectorViewController>();
  // An empty selection tells the delegate that the user left without choosing.
  handleSelectedAction(std::monostate{});
  // Checked after the delegate was told, as it may already have taken the chooser off the
  // navigation stack.
  if (navigationController()) KRSuperViewController::backAction(sender);
}

// Turns whatever the delegate received into a conversation to send to. An empty selection gives
// null and leaves groupInfo untouched.
std::shared_ptr<KRConversationInfo> KRRootSelectorViewController::conversationForSelection(
    const KRRootSelection& selection, std::shared_ptr<KRGroupInfo>* groupInfo) {
  return std::visit(
      [&](const auto& object) -> std::shared_ptr<KRConversationInfo> {
        // Decided at compile time, so the sharing call is not instantiated for the empty
        // alternative.
        if constexpr (std::is_same_v<std::decay_t<decltype(object)>, std::monostate>) {
          return nullptr;
        } else {
          return KRShareBySendMsgUtils::getShareToConversationWithObject(object, groupInfo);
        }
      },
      selection);
}

void KRRootSelectorViewController::showComfirmShareAlert(const std::shared_ptr<KRConversationInfo>& conversation,
                                                         std::function<void(bool confirmed)> comfirmBlock) {
  // In these cases nothing is shown and the block is not called, so a caller must not count on an
  // answer. The flag keeps a second tap from stacking another alert.
  if (hasAlertShowing_ || !conversation || !comfirmBlock) return;
  std::string name = conversation->peerName().value_or("");
  if (conversation->groupChat()) {
    // A non-empty name from the message manager wins over the one in the conversation. It is used
    // for this alert alone and, unlike when a row is drawn, not written back.
    const std::string local = KRMsgManager::shareInstance().getLocalGnameByGid(conversation->groupId());
    if (!local.empty() && local != name) name = local;
  } else if (!rs::isSystemPeer(conversation->peerId)) {
    const std::string cached =
        KRMsgManager::getSenderUserNameBy(conversation->peerId, std::string(kOneToOneCacheKey)).value_or("");
    if (!cached.empty() && cached != name) name = cached;
  }
  std::weak_ptr<KRRootSelectorViewController> weak = sharedAs<KRRootSelectorViewController>();
  auto answer = [weak, comfirmBlock](bool confirmed) {
    // The flag is cleared before the block runs, so the block may itself ask for another alert.
    // The block gets its answer even if the chooser has gone meanwhile.
    if (auto s = weak.lock()) s->hasAlertShowing_ = false;
    comfirmBlock(confirmed);
  };
  auto alert = KRAlertView::make(std::string(kConfirmAlertTitle), name, std::string(kCancelTitle),
                                 [answer] { answer(false); }, std::string(kConfirmTitle), [answer] { answer(true); });
  hasAlertShowing_ = true;
  alert->show();
}

// ---- Entries and pickers ------------------------------------------------------------------------

void KRRootSelectorViewController::selectPersonsAction(ui::Control*) {
  // Several people may be picked here. contactSelectVc then reports a single one as a person and
  // turns more into a group chat.
  KRScreenFactories::ContactSelectArgs args;
  args.bMultiSelect = true;
  args.bFilteFollowMe = true;
  args.bShowSelectGroupView = false;
  args.delegate = std::static_pointer_cast<KRContactSelectDelegate>(sharedAs<KRRootSelectorViewController>());
  presentViewController(KRScreenFactories::make(KRScreenFactories::kContactSelect, args), true);
}

void KRRootSelectorViewController::selectGroupAction(ui::Control*) {
  // The chosen group comes back through groupSelectVc, the same path that selectUnionAction uses.
  KRScreenFactories::GroupSelectArgs args;
  args.bContainPersonSelectCell = false;
  args.bContainTempGroup = true;
  args.isForward = true;
  args.delegate = std::static_pointer_cast<KRGroupSelectDelegate>(sharedAs<KRRootSelectorViewController>());
  presentViewController(KRScreenFactories::make(KRScreenFactories::kGroupSelect, args), true);
}

void KRRootSelectorViewController::selectUnionAction(ui::Control*) {
  KRScreenFactories::GroupSelectArgs args;
  args.bContainPersonSelectCell = false;
  args.isSelectUnion = true;
  args.delegate = std::static_pointer_cast<KRGroupSelectDelegate>(sharedAs<KRRootSelectorViewController>());
  presentViewController(KRScreenFactories::make(KRScreenFactories::kGroupSelect, args), true);
}

// Closes the picker first and tells the delegate in the completion, so the delegate can show
// something of its own without the picker still covering the chooser.
void KRRootSelectorViewController::pickerChose(ui::ViewController&, KRRootSelection object) {
  std::weak_ptr<KRRootSelectorViewController> weak = sharedAs<KRRootSelectorViewController>();
  dismissViewController(true, [weak, object] {
    if (auto s = weak.lock()) s->handleSelectedAction(object);
  });
}

void KRRootSelectorViewController::contactSelectVc(ui::ViewController& picker,
                                                   const std::vector<SelectedContact>& contacts) {
  std::vector<std::shared_ptr<KRUserInfo>> persons;
  for (const auto& c : contacts)
    if (c.user) persons.push_back(c.user);
  // Entries without a user were skipped above. With none left, the picker just closes and the
  // delegate hears nothing; of two entries with one skipped, the other goes on as a single person.
  if (persons.empty()) {
    dismissViewController(true);
    return;
  }
  if (persons.size() == 1) {
    pickerChose(picker, persons.front());
    return;
  }
  // The picker stays open meanwhile: it carries the progress display, and after a failure the user
  // can try again from it.
  prepareGroupChat(picker, persons);
}

// Cancelling a picker returns to the chooser and, unlike backAction, sends no selection.
void KRRootSelectorViewController::contactSelectDidCancel(ui::ViewController&) { dismissViewController(true); }

void KRRootSelectorViewController::groupSelectVc(
    ui::ViewController& picker, const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) {
  // Only the first entry counts, its group before its conversation. With nothing chosen, the
  // default-constructed selection is still passed on, so the delegate is told in that case too.
  KRRootSelection first;
  if (groups && !groups->empty()) {
    const auto& chosen = groups->front();
    if (chosen.group)
      first = chosen.group;
    else if (chosen.conversation)
      first = chosen.conversation;
  }
  pickerChose(picker, first);
}

void KRRootSelectorViewController::groupSelectDidCancel(ui::ViewController&) { dismissViewController(true); }

// ---- Temporary group chat -----------------------------------------------------------------------

void KRRootSelectorViewController::showProcessHud(std::string_view text, const std::shared_ptr<ui::View>& parentView) {
  // Without a parent view nothing is shown, and prepareHud keeps its former value.
  if (!parentView) return;
  prepareHud = utils::KRUIUtils::showProcessHud(text, parentView);
}

// First of two steps: creates an empty temporary group, then addMembers puts the people into it.
// The second request needs the id from the first reply, so it is sent from inside the reply block.
void KRRootSelectorViewController::prepareGroupChat(ui::ViewController& picker,
                                                    const std::vector<std::shared_ptr<KRUserInfo>>& contacts) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || contacts.empty()) return;
  showProcessHud(kPreparingGroupChat, picker.view());
  std::weak_ptr<ui::ViewController> weakPicker = picker.sharedAs<ui::ViewController>();
  // A group made on an earlier try whose members could not be added: theirs
  // go into it rather than into yet another empty group.
  if (pendingTempGroup_) {
    addMembers(weakPicker, pendingTempGroup_, contacts);
    return;
  }
  std::weak_ptr<KRRootSelectorViewController> weak = sharedAs<KRRootSelectorViewController>();
  const int32_t tag = engine->getConnectTag();
  // The block is registered under the tag before the request with that tag goes out, so a quick
  // reply finds it in place.
  engine->addOnAppServiceBlock(
      [weak, weakPicker, contacts](int32_t, const std::optional<nlohmann::json>& reply,
                                   const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        // A missing reply counts as failure just like a reported error; the message is then filled
        // with empty text. On success the progress display stays up, because adding the members
        // still lies ahead.
        if (!reply || error) {
          if (s->prepareHud) s->prepareHud->hide(true);
          utils::KRUIUtils::showAlertWithMsg(rs::fill(kCreateGroupChatFailed, error.value_or("")));
          return;
        }
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(reply->value("result", nlohmann::json::object()));
        // The signed-in account has just created the group, so it is recorded as the owner.
        group->setRole(KRGroupInfo::kRoleOwner);
        KRGroupsManager::shareInstance().addGroupInfo(group);
        // Remembered before the members are added. If that fails, the next attempt finds this
        // group and skips the creation.
        s->pendingTempGroup_ = group;
        s->addMembers(weakPicker, group, contacts);
      },
      tag);
  base::Error ignored;
  engine->groupCreateWithName("", KRGroupInfo::kCatTempGroupChat, 0, std::nullopt, std::nullopt, 0, 0, "",
                              std::nullopt, false, std::nullopt, tag, &ignored);
}

// Second step, used both for a group just created and for one left from an earlier attempt. Its
// reply ends the whole operation, so the progress display is hidden before success or failure is
// told apart.
void KRRootSelectorViewController::addMembers(std::weak_ptr<ui::ViewController> picker,
                                              const std::shared_ptr<KRGroupInfo>& group,
                                              const std::vector<std::shared_ptr<KRUserInfo>>& contacts) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::vector<std::string> uids;
  for (const auto& person : contacts) uids.push_back(person->uid.value_or(""));
  std::weak_ptr<KRRootSelectorViewController> weak = sharedAs<KRRootSelectorViewController>();
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak, picker, group, contacts](int32_t, const std::optional<nlohmann::json>& reply,
                                      const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (!s) return;
        if (s->prepareHud) s->prepareHud->hide(true);
        auto error = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        if (!reply || error) {
          utils::KRUIUtils::showAlertWithMsg(error.value_or(""));
          return;
        }
        // Cleared on success only; otherwise the next group chat would add its people to this
        // finished group.
        s->pendingTempGroup_.reset();
        const std::string gid = group->groupId().value_or("");
        auto& messages = KRMsgManager::shareInstance();
        // The people are stored under the group's id and again under the key by which one-to-one
        // rows and the confirmation alert look up names.
        messages.setLocalGcvsByGid(gid, contacts);
        messages.setLocalGcvsByGid(std::string(kOneToOneCacheKey), contacts);
        // As in pickerChose, the delegate is told after the picker has closed. The captured group
        // keeps it alive now that the pending reference is gone.
        s->dismissViewController(true, [weak, group] {
          if (auto chooser = weak.lock()) chooser->createFinishWithGroupInfo(group);
        });
      },
      tag);
  base::Error ignored;
  engine->groupuserAddWithGroupId(group->groupId().value_or(""), uids, tag, &ignored);
}

// ---- Rows ---------------------------------------------------------------------------------------

void KRRootSelectorViewController::handleDrawConversationCell(SelectContactCell& cell,
                                                              KRConversationInfo& conversation) {
  // Newer names and avatars are written back into the shared conversation object, so a later
  // search by name finds the row under the name it shows. Empty cached values do not overwrite
  // what the conversation has.
  auto& messages = KRMsgManager::shareInstance();
  auto avatar = cell.roundAvatar->imageView();
  if (conversation.groupChat()) {
    const std::string groupId = conversation.groupId();
    const std::string local = messages.getLocalGnameByGid(groupId);
    if (!local.empty() && local != conversation.peerName().value_or("")) conversation.setPeerName(local);
    cell.contactName->setText(conversation.peerName().value_or(""));
    auto record = KRGroupsManager::shareInstance().getGroupInfoByGid(groupId);
    rs::drawGroupAvatar(avatar, record.get(), groupId, conversation.peerId);
    return;
  }
  if (!rs::isSystemPeer(conversation.peerId)) {
    const std::string key(kOneToOneCacheKey);
    const std::string name = KRMsgManager::getSenderUserNameBy(conversation.peerId, key).value_or("");
    if (!name.empty() && name != conversation.peerName().value_or("")) conversation.setPeerName(name);
    const std::string avatarId = KRMsgManager::getSenderUserAvatarBy(conversation.peerId, key).value_or("");
    if (!avatarId.empty()) conversation.setPeerAvatar(avatarId);
  }
  cell.contactName->setText(conversation.peerName().value_or(""));
  const std::string avatarId = conversation.peerAvatar().value_or("");
  if (avatarId.empty()) {
    // Stops a load begun for the row that used this cell before, which could otherwise replace the
    // placeholder.
    KRImageLoader::shared().cancel(*avatar);
    avatar->setImage(ui::Image::named(kUserPlaceholder));
    return;
  }
  KRImageLoader::shared().setImage(avatar, KRUserInfo::getAvatarUrlWithUid(conversation.peerId, avatarId, kAvatarSize),
                                   ui::Image::named(kUserPlaceholder));
}

// Serves rows that carry a group, which recentRowsFor makes for unions. There is no conversation
// to supply the chat id, so it is worked out from the group id.
void KRRootSelectorViewController::handleDrawGroupCell(SelectContactCell& cell, const KRGroupInfo& group) {
  cell.contactName->setText(group.name().value_or(""));
  auto avatar = cell.roundAvatar->imageView();
  const std::string groupId = group.groupId().value_or("");
  // The record's own category decides whether it is a temporary chat.
  rs::drawGroupAvatar(avatar, &group, groupId, KRCommonUtils::GroupChatIdFromGroupId(groupId));
}

// ---- Tables -------------------------------------------------------------------------------------

bool KRRootSelectorViewController::isResults(const ui::TableView& table) const {
  // Tells the tables apart by address. Without an overlay, any table counts as the main one.
  return searchOverlay && &table == searchOverlay->searchTableView.get();
}

const std::vector<KRRootSelectorViewController::Row>& KRRootSelectorViewController::rowsOf(
    const ui::TableView& table) const {
  // Returns a reference to the live array, and a new search replaces the results. Copy the rows
  // before doing anything that may start or end a search.
  return isResults(table) ? recentConversationSearchArray : recentConversationArray;
}

int KRRootSelectorViewController::tableViewNumberOfRowsInSection(ui::TableView& table, int) {
  return int(rowsOf(table).size());
}

ui::TableViewCellPtr KRRootSelectorViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& indexPath) {
  auto cell = SelectContactCell::dequeue(table);
  // One tap makes the choice here, so the cell's selection button has no use.
  cell->selectBtn->setHidden(true);
  cell->resizeContentViewSize();
  cell->inSearchResults = isResults(table);
  const auto& rows = rowsOf(table);
  // An index outside the rows gives a cell without content. With three rows, for example, row 3
  // stops here.
  if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return cell;
  const Row& row = rows[size_t(indexPath.row)];
  if (row.group)
    handleDrawGroupCell(*cell, *row.group);
  else if (row.conversation)
    handleDrawConversationCell(*cell, *row.conversation);
  return cell;
}

double KRRootSelectorViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int) {
  // The results table has no header view, just this thin strip; the main table has room for the
  // count.
  return isResults(table) ? 0.5 : kSectionHeight;
}

ui::ViewPtr KRRootSelectorViewController::tableViewViewForHeaderInSection(ui::TableView& table, int) {
  return isResults(table) ? nullptr : recentSectionView;
}

void KRRootSelectorViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath) {
  // Keeps the chooser alive while the delegate acts on the choice, even if it drops its last
  // reference.
  auto keep = sharedAs<KRRootSelectorViewController>();
  // A copy and not a reference, because closing the overlay below may change the results the
  // tapped row came from.
  const auto rows = rowsOf(table);
  table.deselectRowAtIndexPath(indexPath, true);
  // The search closes before the choice is reported, so the delegate meets the chooser in its
  // normal state.
  if (isResults(table)) searchOverlay->close();
  if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return;
  const Row& row = rows[size_t(indexPath.row)];
  if (row.group)
    handleSelectedAction(row.group);
  else
    handleSelectedAction(row.conversation);
}

void KRRootSelectorViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  if (searchOverlay) searchOverlay->scrollViewWillBeginDragging();
}

}  // namespace parlix
