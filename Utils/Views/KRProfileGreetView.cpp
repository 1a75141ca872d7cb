/*
 * Shows the last few greeting messages exchanged with one person and lets the user answer them.
 * Messages come from the owner, from the message manager's listener call or from a reply that
 * succeeded; originalDataArray_ keeps them all and dataSource_ holds the tail that the rows show.
 * The first message from somebody else supplies the person's name and, unless one was set, the id
 * without which no reply can be sent. A reply passes from the alert to the engine, and its
 * response block adds the new row. The panel never resizes itself: it reports the height
 * difference through a block.
 */
#include "Utils/Views/KRProfileGreetView.h"

#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace kr_profile_greet_view {

constexpr double kWidth = 320;
constexpr double kSideInset = 10;
// The cell's padding is added on both sides of kRowTextWidth, the width calculateCellHeight wraps
// the text at, so the measured and the shown lines agree.
constexpr double kListWidth = KRProfileGreetView::kRowTextWidth + 2 * ui::TableViewCell::kHorizontalPadding;
constexpr ui::Color kRestInk = ui::Color::white(0.5);

// A party's "id" as text ("" when it has none); ids come as text or numbers.
std::string idOf(const nlohmann::json& party) {
  const nlohmann::json* id = base::json::find(party, "id");
  return id ? base::json::toString(*id) : std::string();
}

std::string nonEmptyOr(const std::optional<std::string>& text, std::string_view fallback) {
  return text && !text->empty() ? *text : std::string(fallback);
}

// "回复%@" with the name, or the text before "%@" alone without one.
std::string withOptionalName(std::string_view format, const std::optional<std::string>& name) {
  if (name && !name->empty()) return KRTextFormat::withText(format, *name);
  // If the format has no "%@", find returns npos and the whole format is used.
  return std::string(format.substr(0, format.find("%@")));
}

}  // namespace kr_profile_greet_view

void KRProfileGreetView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    using namespace kr_profile_greet_view;
    namespace resize = ui::Autoresizing;
    // The panel is built at its minimum height. When it grows, the resizing masks give the extra
    // height to the list and the background, while the button bar keeps its height and moves down.
    const double listHeight = kMinListHeight;
    auto panel = std::make_shared<KRProfileGreetView>();
    panel->setFrame(ui::Rect(0, 0, kWidth, kListTop + listHeight + kBottomBarHeight));
    panel->setBackgroundColor(ui::Color::clear());

    // Starts halfway into the space above the list and ends 4 pt above the panel's bottom edge.
    panel->bgImageView = std::make_shared<ui::ImageView>(
        ui::Rect(kSideInset, kListTop / 2, kWidth - 2 * kSideInset, listHeight + kListTop / 2 + kBottomBarHeight - 4));
    panel->bgImageView->setImage(ui::Image::named(kBackgroundImage)->stretchableImage(8, 8));
    panel->bgImageView->setAutoresizingMask(resize::FlexibleHeight);
    panel->addSubview(panel->bgImageView);

    auto list = std::make_shared<ui::TableView>(ui::Rect(kSideInset, kListTop, kListWidth, listHeight));
    list->setBackgroundColor(ui::Color::clear());
    list->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    list->setScrollEnabled(false);
    list->setAllowsSelection(false);
    list->setAutoresizingMask(resize::FlexibleHeight);
    panel->tableView = list;
    panel->addSubview(list);

    panel->buttonContainer = std::make_shared<ui::View>(
        ui::Rect(kSideInset, kListTop + listHeight, kWidth - 2 * kSideInset, kBottomBarHeight));
    panel->buttonContainer->setBackgroundColor(ui::Color::clear());
    panel->buttonContainer->setAutoresizingMask(resize::FlexibleTopMargin);
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    // In the 300 pt wide container the button runs from 228 to 290, leaving 10 pt on its right.
    button->setFrame(ui::Rect(kWidth - 2 * kSideInset - 72, 6, 62, 28));
    button->setTitle(std::string(kReplyButtonTitle));
    button->setTitleColor(ui::Color::whiteColor());
    button->setTitleColor(ui::Color::white(0.9), ui::ControlState::Disabled);
    button->setFont(ui::Font::systemFont(14));
    button->setBackgroundImage(ui::Image::named(kReplyButtonImage)->stretchableImage(5, 5));
    button->setBackgroundImage(ui::Image::named(kReplyButtonPressedImage)->stretchableImage(5, 5),
                               ui::ControlState::Highlighted);
    button->setBackgroundImage(ui::Image::named(kReplyButtonDisabledImage)->stretchableImage(5, 5),
                               ui::ControlState::Disabled);
    panel->replyButton = button;
    panel->buttonContainer->addSubview(button);
    panel->addSubview(panel->buttonContainer);
    return panel;
  });
}

std::shared_ptr<KRProfileGreetView> KRProfileGreetView::initWithOwner(const std::shared_ptr<ui::View>& owner,
                                                                      int type) {
  registerInterface();
  auto panel = ui::loadInterface<KRProfileGreetView>(kInterfaceName);
  if (!panel) return nullptr;
  panel->ownerView_ = owner;
  panel->greetType_ = type;
  // The panel owns the button, so a strong reference in the button's action would keep the panel
  // alive through a cycle.
  std::weak_ptr<KRProfileGreetView> weak = panel;
  panel->tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(panel));
  panel->tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(panel));
  panel->replyButton->addAction(
      [weak] {
        if (auto self = weak.lock()) self->replyAction();
      },
      ui::ControlEvent::TouchUpInside);
  panel->updateReplyButton();
  panel->setShowCount(kDefaultShowCount);
  KRMsgManager::shareInstance().addMessageListener(panel);
  return panel;
}

KRProfileGreetView::~KRProfileGreetView() {
  // The manager may be absent here, and then there is no listener to remove.
  if (auto manager = KRMsgManager::existingInstance()) manager->removeMessageListener(this);
  // The member is emptied before hide() is called. The alert's block holds the panel weakly, so if
  // it runs now its lock fails and it returns at once.
  if (auto alert = std::exchange(replyAlert_, nullptr)) alert->hide();
}

std::string KRProfileGreetView::signedInUid() const { return record::engineUid(); }

void KRProfileGreetView::setOriginalDataArray(std::vector<MsgPtr> messages) {
  originalDataArray_ = std::move(messages);
  // Nulls are dropped here because the methods that read the array dereference its entries
  // directly.
  std::erase(originalDataArray_, nullptr);
  if (showCount_ > 0) setShowCount(showCount_);
}

// Takes the rows from the end of the full list: with 5 messages and a count of 3, the messages at
// 2, 3 and 4 are shown. A negative count becomes 0, which shows no rows but keeps the messages.
void KRProfileGreetView::setShowCount(int count) {
  showCount_ = std::max(0, count);
  const size_t n = size_t(showCount_);
  if (originalDataArray_.size() > n) {
    dataSource_.assign(originalDataArray_.end() - std::ptrdiff_t(n), originalDataArray_.end());
  } else {
    dataSource_ = originalDataArray_;
  }
  // Retried at each refresh until some message names the other person.
  if (!originalDataArray_.empty() && !isInfoInitialed_) initSenderInfo();
  checkTableHeight();
  // The rows may come after the list first loaded (the owner places the
  // panel before handing it the messages).
  if (tableView) tableView->reloadData();
}

void KRProfileGreetView::setShowUserId(std::optional<std::string> uid) {
  showUserId_ = std::move(uid);
  updateReplyButton();
}

void KRProfileGreetView::updateReplyButton() {
  // No reply can be sent before the person is known.
  if (replyButton) replyButton->setEnabled(showUserId_ && !showUserId_->empty());
}

// Searches the full list from its start, not just the shown rows, for a sender other than the
// signed-in user. When there is none, isInfoInitialed_ stays false and a later refresh searches
// again.
void KRProfileGreetView::initSenderInfo() {
  const std::string mine = signedInUid();
  for (const auto& msg : originalDataArray_) {
    const nlohmann::json source = msg->srcDic();
    const std::string id = kr_profile_greet_view::idOf(source);
    // A message without a sender names nobody.
    if (id.empty() || id == mine) continue;
    showUserName_ = msg->srcDes();
    senderInfoDic_ = source;
    // The object of the person's message is the user; comReplyMsg uses it as the sender of
    // replies.
    mineInfoDic_ = msg->objectDic();
    // An id given through setShowUserId takes precedence over the one found in the messages.
    if (!showUserId_) showUserId_ = id;
    isInfoInitialed_ = true;
    updateReplyButton();
    return;
  }
}

// ---- Rows ----------------------------------------------------------------------------

std::string KRProfileGreetView::getShowStringWithIndexPath(const ui::IndexPath& indexPath, int* nameLength) const {
  if (indexPath.row < 0 || size_t(indexPath.row) >= dataSource_.size()) {
    if (nameLength) *nameLength = 0;
    return {};
  }
  const auto& msg = dataSource_[size_t(indexPath.row)];
  const nlohmann::json source = msg->srcDic();
  std::string name;
  if (kr_profile_greet_view::idOf(source) == signedInUid()) {
    name = std::string(kMine);
  } else {
    name = kr_profile_greet_view::nonEmptyOr(msg->srcDes(), " ");
  }
  const std::string prefix = KRTextFormat::withText(kNamePrefixFormat, name);
  // Counted in UTF-16 units because getAttrTextWithLocation cuts with substr16. A byte count would
  // cut in the wrong place: "我" is one unit but three bytes in UTF-8.
  if (nameLength) *nameLength = int(base::text::length16(prefix));
  return prefix + std::string(kRowSeparator) + msg->bodyDesc().value_or("");
}

// Splits the text at location, in UTF-16 units: with location 3 and 10 units, units 0 to 2 are
// black and 3 to 9 use kRestInk. A negative location, or one at or past the end, leaves the whole
// text black.
std::shared_ptr<ui::AttributedString> KRProfileGreetView::getAttrTextWithLocation(int location,
                                                                                  std::string_view content) {
  auto out = std::make_shared<ui::AttributedString>();
  ui::TextAttributes name, rest;
  name.font = rest.font = ui::Font::systemFont(kRowFontSize);
  name.foregroundColor = ui::Color::black();
  rest.foregroundColor = kr_profile_greet_view::kRestInk;
  const size_t length = base::text::length16(content);
  if (location < 0 || size_t(location) >= length) {
    out->append(content, name);
    return out;
  }
  out->append(base::text::substr16(content, 0, size_t(location)), name);
  out->append(base::text::substr16(content, size_t(location), length - size_t(location)), rest);
  return out;
}

// Measures the very string the cell shows. The font size, the width and the limit of 3 lines must
// stay in step with the label set up in tableViewCellForRowAtIndexPath, or rows come out too short
// or too tall for their text.
double KRProfileGreetView::calculateCellHeight(const ui::IndexPath& indexPath) const {
  const std::string text = getShowStringWithIndexPath(indexPath, nullptr);
  // As many lines as the row's label shows.
  const ui::Size size = ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(kRowFontSize),
                                                     ui::Size{kRowTextWidth, ui::kTextUnconstrained},
                                                     ui::LineBreakMode::WordWrap, 3);
  return std::max(kMinRowHeight, size.height);
}

int KRProfileGreetView::tableViewNumberOfRowsInSection(ui::TableView&, int) { return int(dataSource_.size()); }

double KRProfileGreetView::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  return calculateCellHeight(indexPath);
}

ui::TableViewCellPtr KRProfileGreetView::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                       const ui::IndexPath& indexPath) {
  // The styling is done once, when a cell is created; the text is set on every call because a
  // reused cell still holds another row's.
  auto cell = table.dequeueReusableCell(std::string(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(kCellIdentifier));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->setBackgroundColor(ui::Color::clear());
    auto label = cell->textLabel();
    label->setNumberOfLines(3);
    label->setFont(ui::Font::systemFont(kRowFontSize));
    label->setTextColor(ui::Color::black());
    label->setTextAlignment(ui::TextAlignment::Left);
  }
  int nameLength = 0;
  const std::string text = getShowStringWithIndexPath(indexPath, &nameLength);
  // Labels take attributed text from iOS 6 on; earlier systems show the row in a single colour.
  if (KRCommonUtils::deviceInfo().systemMajorVersion >= 6) {
    cell->textLabel()->setAttributedText(getAttrTextWithLocation(nameLength, text));
  } else {
    cell->textLabel()->setAttributedText(nullptr);
    cell->textLabel()->setText(text);
  }
  return cell;
}

// ---- Heights -------------------------------------------------------------------------

void KRProfileGreetView::checkTableHeight() {
  if (!tableView) return;
  double wanted = 0;
  for (size_t i = 0; i < dataSource_.size(); ++i) wanted += calculateCellHeight(ui::IndexPath::forRow(int(i), 0));
  // Few or no rows still leave the list at its minimum height.
  wanted = std::max(wanted, kMinListHeight);
  const double current = tableView->frame().height();
  // The difference is signed: rows needing 130 pt in a 100 pt list report 30, and a list that is
  // too tall reports a negative value. It is taken from the list's current frame, so once the
  // panel has been resized by that amount the next check reports nothing, and until then the same
  // difference is reported again.
  if (wanted != current) notifyParentStateNeedChange(wanted - current);
}

void KRProfileGreetView::notifyParentStateNeedChange(double difference) {
  if (stateChangeBlcok_) stateChangeBlcok_(difference);
}

// ---- Replies -------------------------------------------------------------------------

void KRProfileGreetView::replyAction() {
  if (!showUserId_ || showUserId_->empty()) return;
  std::weak_ptr<KRProfileGreetView> weak = std::static_pointer_cast<KRProfileGreetView>(shared_from_this());
  // A second tap replaces the open alert instead of stacking another one on it.
  if (replyAlert_) replyAlert_->hide();
  // The panel holds the alert and the alert's block holds the panel only weakly, which avoids a
  // cycle. Text that is missing is passed on as empty, and doReplyGreet then puts kEmptyReply in
  // its place.
  replyAlert_ = KRGreetAlertView::initWithType(
      KRGreetAlertView::kReply, kr_profile_greet_view::withOptionalName(kReplyTitleFormat, showUserName_),
      std::nullopt, [weak](const std::optional<std::string>& text, bool cancelled) {
        auto self = weak.lock();
        if (!self) return;
        if (!cancelled) self->doReplyGreet(text.value_or(""));
        self->replyAlert_.reset();
      });
  replyAlert_->show();
}

void KRProfileGreetView::doReplyGreet(std::string text) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !showUserId_ || showUserId_->empty()) return;
  if (text.empty()) text = std::string(kEmptyReply);
  auto owner = ownerView_.lock();
  std::shared_ptr<ui::ProgressHUD> hud;
  // Without an owner view there is nothing to show the progress on, but the reply is still sent.
  if (owner) hud = utils::KRUIUtils::showProcessHud(kr_profile_greet_view::withOptionalName(kReplyingFormat, showUserName_), owner);
  // The tag ties the block to the request. The block is added before the request is made, so that
  // even an immediate failure finds it.
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<KRProfileGreetView> weak = std::static_pointer_cast<KRProfileGreetView>(shared_from_this());
  engine->addOnAppServiceBlock(
      // The HUD goes away even when the panel went first.
      [weak, hud, text](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (hud) hud->hide(false);
        auto self = weak.lock();
        if (!self) return;
        auto owner = self->ownerView_.lock();
        // A missing reply counts as a failure just like one carrying an error message; in both
        // cases no row is added and nothing is stored.
        if (!reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, owner, nullptr);
          return;
        }
        utils::KRUIUtils::showCommonTip(kSentTip, owner);
        // Only now is the message built and saved, from the text captured when the request was
        // made.
        self->updateGreetDataSource(self->comReplyMsg(text));
      },
      tag);
  base::Error error;
  (void)engine->addReplyGreetToUid(*showUserId_, text, greetType_, tag, &error);  // a failure reaches the block
}

// Makes the local record of a reply the server has accepted, stores it and returns it for the
// list.
KRProfileGreetView::MsgPtr KRProfileGreetView::comReplyMsg(const std::string& text) {
  auto& manager = KRMsgManager::shareInstance();
  const std::string mine = signedInUid();
  // The greeting type selects the peer and the message type together, and the two must match. Any
  // type other than kGreeting is filed under the new friends' peer.
  const bool greeting = greetType_ == kGreeting;
  auto msg = std::make_shared<KRMsgItemInfo>();
  msg->peerUserId = std::string(greeting ? kGreetingPeer : kNewFriendsPeer);
  msg->msgType = greeting ? KRMsgType::kEventBodyPeer6 : KRMsgType::kEventBodyPeer4;
  msg->msgId = manager.getMsgId();
  msg->createTime = manager.getCreateTime();
  msg->isSender = true;
  msg->senderUserId = mine;
  msg->msgStatus |= KRMsgItemInfo::kStatusRead;
  // The user as the person's greeting named them; at least the user's id, so
  // the row reads "我" even before any of the person's messages came.
  nlohmann::json source = mineInfoDic_.is_object() ? mineInfoDic_ : nlohmann::json::object();
  // Works on a copy, so mineInfoDic_ stays as received.
  if (kr_profile_greet_view::idOf(source).empty()) source["id"] = mine;
  nlohmann::json body = {{"id", msg->msgType}, {"body", {{"source", std::move(source)}, {"desc", text}}}};
  msg->setMsgBody(base::json::write(body));
  // ext1 holds the other person's id, not the sender's; msgsAdded compares the same field to pick
  // out this person's messages.
  msg->ext1 = showUserId_;
  manager.saveGreetMsgToDataBase(msg);
  return msg;
}

// Appends one message and slides the shown window: with a count of 3 and rows a, b, c, adding d
// leaves b, c, d. With a count of 0 the message is only kept in the full list, where a later
// setShowCount finds it.
void KRProfileGreetView::updateGreetDataSource(const MsgPtr& msg) {
  if (!msg) return;
  originalDataArray_.push_back(msg);
  if (showCount_ <= 0) return;
  if (dataSource_.size() >= size_t(showCount_)) dataSource_.erase(dataSource_.begin());
  dataSource_.push_back(msg);
  if (!isInfoInitialed_) initSenderInfo();
  // Runs after the rows have changed, since the height is summed from dataSource_.
  checkTableHeight();
  if (tableView) tableView->reloadData();
}

// Called by the message manager for new messages of any conversation. Nothing can be matched
// before the person's id is known, so messages arriving earlier are ignored here.
void KRProfileGreetView::msgsAdded(const std::vector<MsgPtr>& msgs, const ConversationPtr& conversation) {
  if (msgs.empty() || !conversation || !showUserId_ || showUserId_->empty()) return;
  // Greetings are kept under these two shared peers rather than under the person's own id, so the
  // person has to be checked message by message below.
  if (conversation->peerId != kGreetingPeer && conversation->peerId != kNewFriendsPeer) return;
  for (const auto& msg : msgs) {
    // showUserId_ is not empty at this point, so a message without an ext1 never matches.
    if (msg && msg->ext1 == showUserId_) updateGreetDataSource(msg);
  }
}

}  // namespace parlix
