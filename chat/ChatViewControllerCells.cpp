// The cell of every row: the layout by side, the reset of a reused row, the
// parts every message shares (bubble art, avatar, name line with its role
// badge, time header, thread line, sending state) and the one drawer chosen
// by the message type and, for typed bodies, by the body's type.
#include "chat/ChatViewController.h"

#include <cmath>
#include <limits>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "data/KRMsgManager.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace chat_view_controller_cells {
// Tags of the extra views that drawers put beside the bubble. configureCell strips them before it
// draws a reused row, so a drawer that adds a view under a new tag has to have the tag listed
// here, or the view stays when the row goes on to another message. Pictures with a progress view
// and tag 117 are removed separately.
constexpr int kTagsRemovedFromBubble[] = {100, 103, 104, 113, 105, 108, 112, 109, 115, 116, 120, 121, 124, 122};
constexpr int kCallRecordType = 40001;

// An absent text matches nothing, not even an empty one, so the chain of comparisons in
// dispatchDrawer can run on bodies that lack the key.
bool textIs(const std::optional<std::string>& t, std::string_view v) { return t && *t == v; }

// Removes every match and not just the first, in case a view was added more than once. The search
// can return the root itself when it carries the tag; stopping there keeps the root in place and
// the loop from running forever.
void removeTagged(const std::shared_ptr<ui::View>& root, int tag) {
  if (!root) return;
  while (auto v = root->viewWithTag(tag)) {
    if (v == root) return;
    v->removeFromSuperview();
  }
}

// The lower-cased "type" of the body's source, when it is text.
std::optional<std::string> bodySourceType(const KRMsgItemInfo& m) {
  // A source that is not an object, has no type, or has a type that is not text gives nullopt
  // instead of a JSON error. Lower-casing lets "Site" and "site" take the same branch in
  // dispatchDrawer.
  auto src = m.srcDic();
  if (!src.is_object()) return std::nullopt;
  auto it = src.find("type");
  if (it == src.end() || !it->is_string()) return std::nullopt;
  return base::text::lowercase(it->get<std::string>());
}

// Both conditions count: the kind is only meaningful together with the custom body type. The
// answer decides how long a press on a received bubble must last and whether a download indicator
// has to be taken off.
bool isWhisperPicture(const KRMsgItemInfo& m) {
  auto kind = m.typeOfWhisperMsg();
  return m.msgType == KRMsgType::kCustomBody &&
         (textIs(kind, KRMsgItemInfo::kKindWhisper) || textIs(kind, KRMsgItemInfo::kKindWhisperEmoji));
}
}  // namespace chat_view_controller_cells

// Takes the progress view out of the tagged picture and, when asked, the picture as well. The
// reset of a reused row passes true and clears both; the end of configureCell passes false, which
// ends the progress display and leaves the picture on screen. A match that is the container itself
// is left alone.
void ChatViewController::removeProgressView(const std::shared_ptr<ui::View>& container, int viewTag, int progressTag,
                                            bool isRemoveImageView) {
  if (!container) return;
  auto v = container->viewWithTag(viewTag);
  if (!v || v == container) return;
  if (auto progress = v->viewWithTag(progressTag); progress && progress != v) progress->removeFromSuperview();
  if (isRemoveImageView) v->removeFromSuperview();
}

// Each name is looked up once and the same pointer is handed out from then on. The comparisons in
// setBubbleArt and configureCell depend on this: a fresh object per call would look like a new
// picture each time. A null result is kept as well and not tried again.
ui::ImagePtr ChatViewController::namedImage(std::string_view name) {
  auto it = namedImages_.find(name);
  if (it == namedImages_.end()) it = namedImages_.emplace(std::string(name), ui::Image::named(name)).first;
  return it->second;
}

ui::ConstImagePtr ChatViewController::stretchedImage(std::string_view name, int left, int top) {
  // The caps belong to the key because one picture stretched at two places is two images. The
  // separators keep the numbers apart: caps 1 and 11 give "|1|11", caps 11 and 1 give "|11|1",
  // where plain joining would make both "111".
  std::string key = std::string(name) + "|" + std::to_string(left) + "|" + std::to_string(top);
  auto it = stretchedImages_.find(key);
  if (it == stretchedImages_.end()) {
    auto image = namedImage(name);
    it = stretchedImages_.emplace(std::move(key), image ? image->stretchableImage(left, top) : nullptr).first;
  }
  return it->second;
}

// Sets a picture only when it differs from the one in place, so scrolling through rows of one kind
// does not touch the button. Pointers are compared, which works because stretchedImage returns the
// same object for the same name and caps. Where a drawer has cleared the art, as for gifts, the
// difference is noticed and the art comes back for the next message.
void ChatViewController::setBubbleArt(ui::Button& bubble, std::string_view normal, std::string_view hover, int left,
                                      int top) {
  auto normalArt = stretchedImage(normal, left, top);
  auto hoverArt = stretchedImage(hover, left, top);
  if (bubble.backgroundImageForState(ui::ControlState::Normal) != normalArt)
    bubble.setBackgroundImage(normalArt, ui::ControlState::Normal);
  if (bubble.backgroundImageForState(ui::ControlState::Highlighted) != hoverArt)
    bubble.setBackgroundImage(hoverArt, ui::ControlState::Highlighted);
}

std::pair<std::string, double> ChatViewController::headerTextOf(const MsgPtr& m) {
  // The text depends on the time now in whole seconds (days and differences
  // counted from the second the message was made in).
  auto second = static_cast<int64_t>(std::floor(base::Date::now().timeIntervalSince1970()));
  // The entry can be null; the text is then worked out on each call and not stored. With an entry,
  // a row configured several times within one second formats and measures its header once.
  RowCacheEntry* entry = rowCacheEntryOf(m);
  if (entry && entry->hasHeader && entry->headerSecond == second) return {entry->headerText, entry->headerWidth};
  std::string text = utils::KRUIUtils::dateDiscriptionFromNow(base::Date(static_cast<double>(m->createTime)), true);
  // The 8 pt are the padding of the header, 4 on each side, since the text is centred in that
  // width.
  double width = ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(kSystemFontSize)).width + 8;
  if (entry) {
    entry->hasHeader = true;
    entry->headerSecond = second;
    entry->headerText = text;
    entry->headerWidth = width;
  }
  return {std::move(text), width};
}

void ChatViewController::loadImage(const std::shared_ptr<ui::ImageView>& imageView,
                                   const std::optional<std::string>& url, const std::string& placeholder) {
  if (!imageView) return;
  auto& loader = KRImageLoader::shared();
  if (!url || url->empty()) {
    // The image view may belong to a reused row whose earlier download is still running.
    // Cancelling first keeps that picture from arriving later and replacing the placeholder with
    // another person's avatar.
    loader.cancel(*imageView);
    imageView->setImage(namedImage(placeholder));
    return;
  }
  loader.setImage(imageView, *url, namedImage(placeholder));
}

// Names are for received messages of a group only: not for one's own, for system messages, for
// those shouldDrawLine() refuses, or in a subscription. Because of the first test a true result
// also means that the row is an OthersChatMsgCell, which configureCell relies on.
bool ChatViewController::currentShowName(const MsgPtr& msg) {
  if (!msg || msg->isSender || msg->isSystemMsgType()) return false;
  if (!isGroupChat() || !shouldDrawLine(msg)) return false;
  return conversationType_ != KRConversationInfo::kTypeSubscription;
}

bool ChatViewController::currentAvatarShowSmall(int row) {
  if (row < 0 || row >= static_cast<int>(allMessages.size())) return false;
  const auto& m = allMessages[row];
  // This writes to the message: the first row is given a time header even if none was planned.
  // configureCell therefore has to call this method before it reads showTime. It also means that
  // row - 1 exists in the code below.
  if (m->showTime || row == 0) {
    m->showTime = true;
    return false;
  }
  if (!shouldDrawLine(m)) return false;
  const auto& p = allMessages[row - 1];
  // A row continues the one above it when both are on the same side and the one above is no system
  // message. In a group, received messages also need the same sender id, and a missing id on
  // either counts as different; in a one-to-one chat the side is enough, as long as the row above
  // also draws its line.
  bool same = m->isSender == p->isSender && !p->isSystemMsgType();
  if (!m->isGroupMsg) return same && shouldDrawLine(p);
  return same && (m->isSender || (m->senderUserId && p->senderUserId && *m->senderUserId == *p->senderUserId));
}

// Wraps configureCell so that a fault costs one row at most. configureCell leaves the cell it is
// working on in lastConfiguredCell_; if an exception comes before a cell was chosen, that is empty
// and a fresh, undrawn cell is returned, because the table needs one.
ui::TableViewCellPtr ChatViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                        const ui::IndexPath& indexPath) {
  try {
    return configureCell(table, indexPath);
  } catch (const std::exception& e) {
    configuringMsg_ = nullptr;
    // A record of an unexpected shape must not take the table down: the row
    // keeps what was drawn before the fault.
    PLX_LOG_WARN("chat row {} not drawn: {}", indexPath.row, e.what());
    auto cell = std::move(lastConfiguredCell_);
    lastConfiguredCell_ = nullptr;
    if (cell) return cell;
    return ui::loadInterface<OthersChatMsgCell>(OthersChatMsgCell::kInterfaceName);
  }
}

ui::TableViewCellPtr ChatViewController::makeRowCell(ui::TableView& table, const MsgPtr& m) {
  // The handlers hold the controller weakly. They are kept by recognizers in cells of a table that
  // the controller itself keeps, so a strong capture would close a ring and the controller would
  // not be freed after the screen is left.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto delegate = sharedAs<ChatViewController>();
  // Each side has its own identifier because the two are different classes with different parts,
  // and a row is only reused for its own side.
  std::string identifier(m->isSender ? MyChatMsgCell::kInterfaceName : OthersChatMsgCell::kInterfaceName);
  auto reused = std::dynamic_pointer_cast<ChatMsgBaseCell>(table.dequeueReusableCell(identifier));
  // A reused cell already has its recognizers and is returned as it is. Adding them again on each
  // use would make one tap call tapMsgBtn several times.
  if (reused) return reused;
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(ui::InterfaceRegistry::shared().build(identifier));
  if (!cell) return nullptr;
  if (m->isSender) cell->bubbleBtn->setExclusiveTouch(true);
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  tap->addTarget(self(), [weak](ui::GestureRecognizer& g) {
    if (auto s = weak.lock()) s->tapMsgBtn(g);
  });
  cell->bubbleBtn->addGestureRecognizer(tap);
  auto press = std::make_shared<ui::LongPressGestureRecognizer>();
  if (!m->isSender) press->minimumPressDuration = chat_view_controller_cells::isWhisperPicture(*m) ? 0.2 : 0.5;
  press->addTarget(self(), [weak](ui::GestureRecognizer& g) {
    if (auto s = weak.lock()) s->longClickMsgBtn(g);
  });
  press->setDelegate(delegate);
  cell->bubbleBtn->addGestureRecognizer(press);
  cell->longPress = press;
  auto avatarTap = std::make_shared<ui::TapGestureRecognizer>();
  avatarTap->addTarget(self(), [weak](ui::GestureRecognizer& g) {
    if (auto s = weak.lock()) s->tapAvatar(g);
  });
  avatarTap->setDelegate(delegate);
  cell->roundAvatar->addGestureRecognizer(avatarTap);
  return cell;
}

// Configures a row in a fixed order: cell, art and avatar, removal of old views, bubble position,
// drawer, name line, header, then sending state. The drawer needs the position and the cleared
// row; what comes after it needs the bubble's final frame. An exception in between leaves the
// members set, and tableViewCellForRowAtIndexPath clears them.
ui::TableViewCellPtr ChatViewController::configureCell(ui::TableView& table, const ui::IndexPath& indexPath) {
  int rowIndex = indexPath.row;
  if (rowIndex < 0 || rowIndex >= static_cast<int>(allMessages.size())) return nullptr;
  // Held by its own pointer, so the message lives until the row is finished even if the list is
  // changed by something called on the way.
  const MsgPtr m = allMessages[rowIndex];
  const std::optional<std::string> s = m->senderUserId;
  auto cell = std::dynamic_pointer_cast<ChatMsgBaseCell>(makeRowCell(table, m));
  if (!cell) return nullptr;
  lastConfiguredCell_ = cell;
  configuringMsg_ = m;
  cell->setFrame({0, 0, tableWidth(), cell->frame().height()});
  // Bands and headers are centred on the content view: a row made or last
  // laid out at another width brings it to the new one first.
  if (cell->contentView()->frame().width() != cell->bounds().width()) cell->layoutIfNeeded();
  auto engine = KorvaleEngine::shareInstancePtr();
  UserPtr senderRecord;

  if (m->isSender) {
    cell->roundAvatar->setHidden(false);
    setBubbleArt(*cell->bubbleBtn, "s_chat_message_bg_gray", "s_chat_message_bg_gray_hover", 17, 27);
    auto me = engine ? engine->userInfo() : nullptr;
    loadImage(cell->roundAvatar->imageView(), me ? me->getSmallAvatarUrl() : std::nullopt,
              "defaultavatar_110x110@2x.png");
  } else {
    auto others = std::static_pointer_cast<OthersChatMsgCell>(cell);
    others->audioReadImg->setHidden(true);
    others->delegate = sharedAs<ChatViewController>();
    ui::Rect q = others->quickButtonsContainer->frame();
    others->quickButtonsContainer->setFrame({q.x(), q.y(), 36, q.height()});
    others->quickButtonsContainer->setHidden(true);
    // The delete button needs proof of the right to use it: it is hidden while the group's record
    // is not there and for any role below 3.
    if (m->isGroupMsg) others->setIsHideDeleteBtn(!groupInfo || groupInfo->role() < 3);
    others->roundAvatar->setHidden(false);
    if (isMyAttentionUser(s)) {
      setBubbleArt(*others->bubbleBtn, "s_chat_message_attention_bg", "s_chat_message_attention_bg_hover", 17, 27);
      others->setIsPayAttention(true);
    } else {
      setBubbleArt(*others->bubbleBtn, "s_chat_message_bg", "s_chat_message_bg_hover", 17, 27);
      others->setIsPayAttention(false);
    }
    std::optional<std::string> avatarId;
    auto& conv = conversation();
    if (!m->isGroupMsg) {
      // Looks for the peer's avatar in the conversation, then in peerInfo, then in the user's
      // record, and stores a non-empty find from the record in the conversation for later rows. An
      // empty id is an answer too: it stops the search, shows the placeholder and causes no fetch
      // further down. Only a missing id does that.
      avatarId = conv->peerAvatar();
      if (!avatarId && peerInfo) avatarId = peerInfo->avatarId;
      if (!avatarId) {
        if (auto r = getPeerChatUserInfoByUid(conv->peerId)) {
          avatarId = r->avatarId;
          if (avatarId && !avatarId->empty()) conv->setPeerAvatar(avatarId);
        }
      }
      std::optional<std::string> url;
      if (avatarId && !avatarId->empty()) url = KRUserInfo::getAvatarUrlWithUid(conv->peerId, *avatarId, 140);
      loadImage(others->roundAvatar->imageView(), url, "defaultavatar_110x110");
    }
    // Has to follow the ordinary art set above, which it replaces. The avatar is only hidden; its
    // frame stays in use as the mark from which the bubble is placed.
    if (m->isSystemMsgType()) {
      setBubbleArt(*others->bubbleBtn, "s_chat_info_time_line_bg", "s_chat_info_time_line_bg", 10, 10);
      others->roundAvatar->setHidden(true);
      others->quickButtonsContainer->setHidden(true);
    } else if (m->msgType == KRMsgType::kCustomBody &&
               chat_view_controller_cells::textIs(m->typeOfWhisperMsg(), KRMsgItemInfo::kKindRichContent)) {
      setBubbleArt(*others->bubbleBtn, "s_chat_info_custom_made_bg", "s_chat_info_custom_made_bg", 12, 12);
      others->roundAvatar->setHidden(true);
      others->quickButtonsContainer->setHidden(true);
    } else {
      // The sender's own card travels in the extension; it may only describe
      // the sender, or any member could rename anyone in the chat.
      const auto& ext = m->extContentDic();
      if (ext.is_object()) {
        auto uinfo = ext.find(std::string(KRMsgItemInfo::kExtUserInfo));
        if (uinfo != ext.end() && uinfo->is_object()) {
          auto id = uinfo->find("id");
          // The id may be text or an integer, so 20005 and "20005" both match the sender "20005".
          // Any other form leaves idText empty, and the card is then ignored.
          std::optional<std::string> idText;
          if (id != uinfo->end() && id->is_string()) idText = id->get<std::string>();
          if (id != uinfo->end() && id->is_number_integer()) idText = std::to_string(id->get<int64_t>());
          if (idText && !idText->empty() && s && *idText == *s) {
            auto user = std::make_shared<KRUserInfo>();
            user->setUserInfoByJsonDic(*uinfo);
            if (user->uid) peerUserInfoIdDic[*user->uid] = user;
          }
        }
      }
      bool hasAvatar = true;
      if (m->isGroupMsg) {
        std::optional<std::string> url;
        // An id that starts with G is a group speaking for itself, so its picture comes from a
        // group record: the one at hand when it is this chat's own group, otherwise the group
        // manager's. Other ids are looked up as users, and that record is kept for the name line.
        if (s && !s->empty() && (*s)[0] == 'G') {
          auto group = *s == conv->peerId
                           ? groupInfo
                           : KRGroupsManager::shareInstance().getGroupInfoByGid(KRCommonUtils::GroupIdFromGroupChatId(*s));
          hasAvatar = group && !group->avatar().is_null();
          if (hasAvatar) url = group->smallAvatarUrl();
        } else {
          senderRecord = getPeerChatUserInfoByUid(s);
          hasAvatar = senderRecord && senderRecord->avatarId;
          if (hasAvatar) url = senderRecord->smallAvatarUrl();
        }
        loadImage(others->roundAvatar->imageView(), url, "defaultavatar_110x110");
      } else {
        hasAvatar = avatarId.has_value();
      }
      if (!hasAvatar) {
        std::optional<std::string> fetchId = m->isGroupMsg ? s : std::optional<std::string>(conv->peerId);
        // Only users can be fetched this way, so the "system" sender and group ids are left out.
        // They keep the placeholder.
        if (fetchId && *fetchId != "system" && !(fetchId->size() > 0 && (*fetchId)[0] == 'G'))
          getPeerUserInfoBy(fetchId, m);
      }
    }
  }

  // Reset what an earlier message left in the row.
  cell->setBackgroundColor(ui::Color::clear());
  cell->avatarImageView->setHidden(true);
  cell->durationLabel->setHidden(true);
  cell->bubbleBgView->setHidden(true);
  cell->voicePlayImg->setHidden(true);
  cell->whisperVoiceImg->setImage(nullptr);
  // Drawers add their views next to the bubble and not inside it, so the clearing works on the
  // bubble's parent. Pictures go through removeProgressView, which takes the nested progress view
  // off along with them.
  auto parent = cell->bubbleBtn->superview();
  for (int tag : chat_view_controller_cells::kTagsRemovedFromBubble) chat_view_controller_cells::removeTagged(parent, tag);
  removeProgressView(parent, kTagPicture, kTagPictureProgress, true);
  chat_view_controller_cells::removeTagged(parent, 117);
  removeProgressView(parent, kTagWhisperPicture, kTagWhisperProgress, true);
  cell->topline->setHidden(true);
  cell->bottomline->setHidden(true);

  ui::Rect avatar = cell->roundAvatar->frame();
  ui::Rect b = cell->bubbleBtn->frame();
  // The width used here is still that of the message drawn before. A sent bubble is held by its
  // right edge, so a drawer that changes the width has to move x as well: with the avatar at 270,
  // a width of 100 starts at 160 and a width of 60 at 200.
  b.origin.x = m->isSender ? avatar.x() - b.width() - 10 : avatar.maxX() + 10;
  b.origin.y = ChatMsgBaseCell::kBubbleY;
  bool showName = currentShowName(m);
  // Has to run before showTime is read further down, since for row 0 this call switches the header
  // on.
  bool small = currentAvatarShowSmall(rowIndex);
  // Where names are in use the bubble lines up with the avatar. The first message of a sender
  // moves down by kNameLineHeight to make room for the name; a continuing one has no name and
  // starts level with the avatar. The unread mark and the duration of a voice message move by the
  // same amount, so they stay beside the bubble.
  if (showName) {
    auto others = std::dynamic_pointer_cast<OthersChatMsgCell>(cell);
    ui::Rect a = others->audioReadImg->frame();
    others->audioReadImg->setFrame({a.x(), avatar.y(), a.width(), a.height()});
    ui::Rect d = cell->durationLabel->frame();
    cell->durationLabel->setFrame({d.x(), avatar.y() + a.height() + 4, d.width(), d.height()});
    if (small) {
      b.origin.y = avatar.y();
    } else {
      b.origin.y = avatar.y() + kNameLineHeight;
      others->audioReadImg->setFrame({a.x(), avatar.y() + kNameLineHeight, a.width(), a.height()});
      cell->durationLabel->setFrame({d.x(), avatar.y() + a.height() + 4 + kNameLineHeight, d.width(), d.height()});
    }
  }
  // Set before the drawer runs, because drawers place their own views from this frame.
  cell->bubbleBtn->setFrame(b);

  ui::TableViewCellPtr drawn = dispatchDrawer(cell, indexPath, m);
  // A drawer may hand back null or a cell of another class; the row that was prepared is used
  // then. The bubble's frame is read again afterwards because the drawer has usually resized it,
  // and the sending indicator is placed from the new one.
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(drawn);
  if (!row) row = cell;
  b = row->bubbleBtn->frame();
  // Only takes the views off the row. The label and badge objects stay in nameLabel and roleBadge
  // and are added again below when this message needs them, so scrolling does not build them anew.
  chat_view_controller_cells::removeTagged(row->contentView(), kTagNameLabel);
  chat_view_controller_cells::removeTagged(row->contentView(), kTagRoleBadge);

  if (showName && !small) {
    double x = avatar.maxX() + 18;
    bool leader = unionLeaderId && s && *unionLeaderId == *s;
    bool creator = groupInfo && groupInfo->creatorId && s && *groupInfo->creatorId == *s;
    // The badge pushes the name to the right by its 26 pt and a gap of 6: with the avatar ending
    // at 50, the badge starts at 68 and the name at 100, or at 68 when there is no badge. The
    // union leader gets the union picture in any group; in a chat room the creator gets it too.
    if (leader || creator) {
      auto& badge = row->roleBadge;
      if (!badge) {
        badge = std::make_shared<ui::ImageView>();
        badge->setTag(kTagRoleBadge);
        badge->setBackgroundColor(ui::Color::clear());
      }
      badge->setFrame({x, avatar.y() - 1, 26, 13});
      bool unionBadge = leader || conversationType_ == KRConversationInfo::kTypeChatRoom;
      auto art = namedImage(unionBadge ? "group_union_header_image" : "group_owner_header_image");
      if (badge->image() != art) badge->setImage(art);
      row->bubbleBtn->superview()->addSubview(badge);
      x += 26 + 6;
    }
    auto& name = row->nameLabel;
    if (!name) {
      name = std::make_shared<ui::Label>();
      name->setLineBreakMode(ui::LineBreakMode::TruncateTail);
      name->setFont(ui::Font::systemFont(10));
      name->setNumberOfLines(1);
      name->setTag(kTagNameLabel);
      name->setTextAlignment(ui::TextAlignment::Left);
      name->setBackgroundColor(ui::Color::clear());
      name->setTextColor(ui::Color::rgba(0.26, 0.26, 0.26, 1));
    }
    name->setFrame({x, avatar.y() - 2, 200, 15});
    // The avatar step has often found this record already; it is looked up again only when that
    // step found nothing or the sender is a group.
    if (!senderRecord) senderRecord = getPeerChatUserInfoByUid(s);
    std::string shown = displayNameFor(senderRecord);
    if (name->text() != shown || name->attributedText()) name->setText(std::move(shown));
    row->bubbleBtn->superview()->addSubview(name);
  }

  for (int tag : {int(kTagTimeLabel), int(kTagTimeBackground), 111, 110}) chat_view_controller_cells::removeTagged(row->contentView(), tag);
  // Starts again from the full bounds. The header below takes kHeaderHeight off the container, and
  // without this line a reused row would lose that height once more on every use.
  row->msgContainerView->setFrame(row->contentView()->bounds());

  ui::TableViewCellPtr result = row;
  if (m->showTime) {
    auto [text, w] = headerTextOf(m);
    ui::Rect bounds = row->contentView()->bounds();
    // Centred on the content view: in a row 320 wide a header of 68 starts at (320 - 68) / 2 =
    // 126. The label and its background share this frame.
    ui::Rect frame{(bounds.width() - w) / 2, bounds.y() + 14, w, 20};
    auto& label = row->timeLabel;
    if (!label) {
      label = std::make_shared<ui::Label>();
      label->setFont(ui::Font::systemFont(kSystemFontSize));
      label->setTextColor(ui::Color::whiteColor());
      label->setTextAlignment(ui::TextAlignment::Center);
      label->setTag(kTagTimeLabel);
      label->setBackgroundColor(ui::Color::clear());
    }
    label->setFrame(frame);
    if (label->text() != text || label->attributedText()) label->setText(text);
    auto& background = row->timeBackground;
    if (!background) {
      background = std::make_shared<ui::ImageView>();
      background->setTag(kTagTimeBackground);
    }
    background->setFrame(frame);
    auto art = stretchedImage("s_chat_info_time_line_bg", 10, 10);
    if (background->image() != art) background->setImage(art);
    // The background goes in first, since the view added later lies on top and the text would be
    // covered otherwise.
    row->contentView()->addSubview(background);
    row->contentView()->addSubview(label);
    ui::Rect c = row->msgContainerView->frame();
    // Moves the container down and shortens it by the same amount, so its lower edge stays where
    // it was. Everything the drawer placed moves along and no frame has to be worked out again.
    row->msgContainerView->setFrame({c.x(), c.y() + kHeaderHeight, c.width(), c.height() - kHeaderHeight});
    result = handleDrawUserLineStartAt(result, indexPath);
  } else if (rowIndex != 0) {
    // Without a header, a row that continues the sender above goes to drawAvatarMsgCell, and one
    // that starts a new run gets its line the way a row with a header does.
    result = small ? drawAvatarMsgCell(result, true, indexPath) : handleDrawUserLineStartAt(result, indexPath);
  }

  if (auto mine = std::dynamic_pointer_cast<MyChatMsgCell>(row)) {
    ui::Rect ind = mine->sendingIndicator->frame();
    mine->sendingIndicator->setFrame({b.x() - ind.width() - 5, ind.y(), ind.width(), ind.height()});
    mine->sendfailBtn->setHidden(true);
    bool queued = KRMsgManager::shareInstance().msgIsInReSendQueue(m);
    int st = m->msgStatus;
    // Status values are bits, so they are tested with a mask. A message waiting in the resend
    // queue can still carry the failed bit of its last attempt; that bit does not end it, and the
    // indicator turns until the pre-sent bit is there. Outside the queue, sent or failed ends it.
    bool finished = queued ? (st & KRMsgManager::kStatusPreSent) != 0
                           : (st & (KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed)) != 0;
    if (!finished) {
      mine->sendingIndicator->setHidden(false);
      mine->sendingIndicator->startAnimating();
    } else {
      mine->sendingIndicator->stopAnimating();
      mine->sendingIndicator->setHidden(true);
      if (st & KRMsgManager::kStatusFailed) {
        ui::Rect f = mine->sendfailBtn->frame();
        mine->sendfailBtn->setFrame({b.x() - f.width() - 5, f.y(), f.width(), f.height()});
        mine->sendfailBtn->setHidden(false);
        std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
        // Removes the handler of an earlier use before adding the new one. A row that failed, was
        // reused and failed again would otherwise ask about resending twice for a single tap.
        mine->sendfailBtn->removeTarget(self(), ui::ControlEvent::TouchUpInside);
        mine->sendfailBtn->addTarget(
            self(),
            [weak](ui::Control& sender, const ui::ControlEventInfo& info) {
              if (auto s = weak.lock()) s->askResendAction(sender, info);
            },
            ui::ControlEvent::TouchUpInside);
        if (m->msgType == KRMsgType::kPicture)
          removeProgressView(row->bubbleBtn->superview(), kTagPicture, kTagPictureProgress, false);
      }
    }
  } else {
    // A received picture loses its progress view as soon as the row is done. A whisper picture
    // keeps it while the image still has to be downloaded.
    if (m->msgType == KRMsgType::kPicture)
      removeProgressView(row->bubbleBtn->superview(), kTagPicture, kTagPictureProgress, false);
    if (chat_view_controller_cells::isWhisperPicture(*m) && !isNeedDownloadWhisperImage(m))
      removeProgressView(row->bubbleBtn->superview(), kTagWhisperPicture, kTagWhisperProgress, false);
  }

  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  row->tableCellBackBtn->removeTarget(self(), ui::ControlEvent::TouchDown);
  row->tableCellBackBtn->addTarget(
      self(),
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->hideChatBottomToolBar();
      },
      ui::ControlEvent::TouchDown);
  // Cleared on success too. A later row that fails before it has a cell of its own would otherwise
  // be given this one, which is already in use in the table.
  lastConfiguredCell_ = nullptr;
  configuringMsg_ = nullptr;
  return result;
}

// The nickname is the base, the name used in this group replaces it, and a mark is combined with
// the result by nameWithMark. The group name needs a group that is not temporary, has the showing
// of such names switched on, and a non-empty name for this sender. Without a record the name is
// empty.
std::string ChatViewController::displayNameFor(const UserPtr& sender) {
  if (!sender) return {};
  std::string text = sender->realNickName().value_or("");
  std::string gid = groupInfo && groupInfo->groupId() ? *groupInfo->groupId() : conversation()->groupId();
  if (!bTempGroup && KRMsgManager::shareInstance().groupShowMark(gid) && sender->groupNickName &&
      !sender->groupNickName->empty())
    text = *sender->groupNickName;
  if (sender->mark() && !sender->mark()->empty()) text = nameWithMark(text, *sender->mark());
  return text;
}

// The first match wins, so the order is part of the rule: system messages, gifts and feeds are
// taken out before the switch on the type, and only custom bodies go on to the tests of their
// kind. A type without a drawer returns the cell with the shared parts alone.
ui::TableViewCellPtr ChatViewController::dispatchDrawer(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip,
                                                        const MsgPtr& m) {
  auto row = std::static_pointer_cast<ChatMsgBaseCell>(cell);
  const int type = m->msgType;
  if (m->isSystemMsgType()) {
    ui::Rect b = row->bubbleBtn->frame();
    // System messages have no avatar or name beside them, so the height set in configureCell is
    // replaced by a fixed one.
    row->bubbleBtn->setFrame({b.x(), 11, b.width(), b.height()});
    return drawSysMsgCell(cell, ip);
  }
  if (type == KRMsgType::kEventBody) return drawGiftCardMsgCell(cell, ip);
  if (m->isFeedChatType()) return drawFeedMsgCell(cell, ip);
  switch (type) {
    case KRMsgType::kText:
      return drawTextMsgCell(cell, ip);
    case KRMsgType::kPersonCard:
    case KRMsgType::kGroupCard:
      return drawCardMsgCell(cell, ip);
    case KRMsgType::kPlace:
      return drawPosMsgCell(cell, ip);
    case KRMsgType::kSpecialNotice:
    case KRMsgType::kNotice:
      return drawSpecialMsgCell(cell, ip);
    case KRMsgType::kPicture:
      return drawImageMsgCell(cell, ip);
    case KRMsgType::kVoice: {
      auto drawn = drawAudioMsgCell(cell, ip);
      if (auto r = std::dynamic_pointer_cast<ChatMsgBaseCell>(drawn); r && r->bubbleBtn)
        r->bubbleBtn->setHighlighted(isPlayingAudioAt(ip.row));
      if (isPlayingAudioAt(ip.row))
        if (auto r = std::dynamic_pointer_cast<ChatMsgBaseCell>(drawn)) {
          // The highlight above is set on every draw, so a row reused from a playing message goes
          // back to normal. The moving pictures are set only for the row that plays, from one of
          // three sets that match the bubble: own, attention sender, or anyone else.
          r->voicePlayImg->setAnimationImages(m->isSender ? playAnimationImgs_snd
                                              : isMyAttentionUser(m->senderUserId) ? playAnimationImgs_rcv_attention
                                                                                   : playAnimationImgs_rcv);
          r->voicePlayImg->animationDuration = 0.8;
          r->voicePlayImg->startAnimating();
        }
      return drawn;
    }
    case chat_view_controller_cells::kCallRecordType:
      return cell;
    case KRMsgType::kCustomBody:
      break;
    default:
      return cell;
  }

  auto kind = m->typeOfWhisperMsg();
  auto objectType = m->objectType();
  auto feedType = m->feedTypeNameOfShareFeedMsg();
  bool share = chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindShare);
  bool shareFeed = chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindShareFeed);
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindWhisper) || chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindWhisperEmoji))
    return drawWhisperMsgCell(cell, ip);
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindWhisperVoice)) {
    auto drawn = drawVoiceWhisperMsgCell(cell, ip);
    if (auto r = std::dynamic_pointer_cast<ChatMsgBaseCell>(drawn); r && r->bubbleBtn)
      r->bubbleBtn->setHighlighted(isPlayingAudioWhisperAt(ip.row));
    if (isPlayingAudioWhisperAt(ip.row) && !m->isSender)
      if (auto r = std::dynamic_pointer_cast<ChatMsgBaseCell>(drawn)) {
        r->whisperVoiceImg->animationDuration = 0.8;
        r->whisperVoiceImg->startAnimating();
      }
    return drawn;
  }
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindEmojiDaub2) || chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindEmojiDaub))
    return drawEmojiDaubMsgCell(cell, ip);
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindEmojiDiy)) return drawDIYEmojiMsgCell(cell, ip);
  // An activity can arrive in three forms: as a kind of its own, as the feed type of a share_feed,
  // or as the object type of a share. This test and the ones after it have to stand before the
  // general share branch, which would draw such a body as an ordinary feed.
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindActivity) || (shareFeed && chat_view_controller_cells::textIs(feedType, "activity")) ||
      (share && chat_view_controller_cells::textIs(objectType, "activity")))
    return drawShareActivityWithFromMsgCell(cell, ip);
  if (chat_view_controller_cells::textIs(kind, "cengfan") || (shareFeed && chat_view_controller_cells::textIs(feedType, "cengfan")) || (share && chat_view_controller_cells::textIs(objectType, "cengfan")))
    return drawShareActivityMsgCell(cell, std::nullopt, ip);
  // Looks at the object alone, so a body of any kind not handled above takes this drawer if its
  // object is a link.
  if (chat_view_controller_cells::textIs(objectType, "link")) return drawShareActivityMsgCell(cell, std::nullopt, ip);
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindShareLink) || (share && chat_view_controller_cells::textIs(chat_view_controller_cells::bodySourceType(*m), "site")))
    return drawShareFeedMsgCell(cell, ip);
  if (share || shareFeed) {
    std::optional<std::string> picture, content, groupName;
    if (share) {
      // When the object is not usable all three values stay empty, and the row still gets a line
      // of text from the fallback below instead of an empty bubble.
      if (m->objectDic().is_object()) {
        picture = m->objectFeedUrl();
        content = m->objectDes().value_or("");
        groupName = m->srcDes();
      }
    } else {
      picture = m->feedPicUrlOfShareFeedMsg();
      content = m->feedDescOFShareFeedMsg();
      groupName = m->feedGroupNameOfShareFeedMsg();
    }
    if (!content || content->empty()) {
      std::optional<std::string> sharerId;
      // Finds who shared it: in a group the sender, in a one-to-one chat the signed-in user for a
      // sent message and the peer for a received one. The name goes in front of the fixed words,
      // as in "Ann分享了动态"; with no record the words stand alone.
      if (m->isGroupMsg)
        sharerId = m->senderUserId;
      else if (m->isSender)
        sharerId = KorvaleEngine::shareInstancePtr() ? std::optional<std::string>(KorvaleEngine::shareInstance().uid())
                                                      : std::nullopt;
      else
        sharerId = conversation()->peerId;
      auto sharer = getPeerChatUserInfoByUid(sharerId);
      std::string nick = sharer ? sharer->nickName().value_or("") : "";
      content = nick + "分享了动态";
    }
    return drawShowFeedMsgCell(cell, picture, content, groupName, m->isSender);
  }
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindRichContent)) return drawCustomMadeMsgCell(cell, ip);
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindComment)) return drawFeedCommentMsgCell(cell, ip);
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindVoiceChat)) return drawCallMsgCell(cell, ip);
  // Gifts that come as a typed body share the drawer of kEventBody, so that drawer has to read
  // both forms.
  if (chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindGiftGroup) || chat_view_controller_cells::textIs(kind, KRMsgItemInfo::kKindGiftSingle))
    return drawGiftCardMsgCell(cell, ip);
  // A kind with no branch of its own is shown as plain text, using the description in the body.
  return drawTextMsgCell(cell, m->descOfWhisperMsg(), m->isSender);
}

}  // namespace parlix
