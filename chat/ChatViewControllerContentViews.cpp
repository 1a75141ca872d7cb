// Drawers of the body types shown as a bare picture (a pack's sticker, a DIY
// expression) or as a card (a shared link or site, a shared activity or meal
// invitation).
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRCardInfo.h"
#include "Utils/KRRoundImageView.h"
#include "chat/ChatMsgBaseCell.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Text.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace parlix {

namespace chat_view_controller_content_views {
using Text = std::optional<std::string>;

constexpr std::string_view kShareLinkTitle = "分享链接";
// linkCard puts the source description in place of the marker; with no description the title reads
// with a gap there.
constexpr std::string_view kShareFromFormat = "分享来自 %@ 的动态";
constexpr std::string_view kActivityTitle = "群组活动";
constexpr std::string_view kMealTitle = "蹭饭活动";
constexpr std::string_view kActivityPicture = "1.8_activity_my_icon.png";
constexpr std::string_view kDefaultAvatarPicture = "defaultavatar_110x110@2x.png";
constexpr std::string_view kStickerPlaceholder = "s_n_feed_img_small";
constexpr std::string_view kBrokenPicture = "s_n_chat_broken_image";

// Just the message's text is lowercased, so v has to be given in lower case: "Link" matches
// "link", but a v of "Link" would match nothing. A missing text matches no value.
bool is(const Text& t, std::string_view v) { return t && base::text::lowercase(*t) == v; }

// A row outside the list and an empty slot both give nullptr, on which the drawers hand the cell
// back as it came. The pointer is borrowed from the list's shared_ptr, so it must not be kept
// beyond the drawing call.
const KRMsgItemInfo* messageAt(const std::vector<std::shared_ptr<KRMsgItemInfo>>& all, const ui::IndexPath& ip) {
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= all.size() || !all[ip.row]) return nullptr;
  return all[ip.row].get();
}

Text siteTypeOf(const KRMsgItemInfo& m) { return record::textForKey(m.srcDic(), "type"); }

// A site gets the fixed title, another link the title naming its source. Missing texts become
// empty strings, so the title and name are set in either case.
std::shared_ptr<KRCardInfo> linkCard(const KRMsgItemInfo& m, bool site) {
  auto card = std::make_shared<KRCardInfo>();
  card->setCardType(KRCardInfo::kShareFeed);
  card->fTitle = site ? std::string(kShareLinkTitle) : KRTextFormat::withText(kShareFromFormat, m.srcDes().value_or(""));
  card->fName = m.objectDes().value_or("");
  card->avatar = m.objectAvatar();
  card->fDesc = "";
  return card;
}

// Sets the texts alone. The caller adds the picture, either as a ready aImage or as an avatar
// address.
std::shared_ptr<KRCardInfo> activityCard(std::string_view title, const Text& desc) {
  auto card = std::make_shared<KRCardInfo>();
  card->setCardType(KRCardInfo::kActivity);
  card->aTitle = std::string(title);
  card->aDesc = desc;
  return card;
}

// The first matching card, in the order activity, activity feed, link object,
// meal invitation, meal-invitation feed; an empty record when none matches.
std::shared_ptr<KRCardInfo> shareActivityCard(const KRMsgItemInfo& m) {
  const Text kind = m.typeOfWhisperMsg();
  const Text objectType = m.objectType();
  const Text feedType = m.feedTypeNameOfShareFeedMsg();
  const bool share = is(kind, KRMsgItemInfo::kKindShare);
  const bool shareFeed = is(kind, KRMsgItemInfo::kKindShareFeed);
  // The kind "activity" is enough by itself, while a plain share also needs its object type to say
  // so.
  if (is(kind, KRMsgItemInfo::kKindActivity) || (share && is(objectType, "activity"))) {
    auto card = activityCard(kActivityTitle, m.objectDes());
    card->aImage = ui::Image::named(kActivityPicture);
    return card;
  }
  // A shared feed carries its type and text in the feed fields, so neither the object type nor the
  // object description is read here.
  if (shareFeed && is(feedType, "activity")) {
    auto card = activityCard(kActivityTitle, m.feedDescOFShareFeedMsg());
    card->aImage = ui::Image::named(kActivityPicture);
    return card;
  }
  // This test ignores the message kind, so its place matters: a message of kind activity whose
  // object type is "link" has already left with an activity card, while a meal invitation with
  // that object type becomes a link card.
  if (is(objectType, "link")) return linkCard(m, true);
  if (is(kind, "cengfan") || (share && is(objectType, "cengfan"))) {
    auto card = activityCard(kMealTitle, m.objectDes());
    card->avatar = m.srcAvatar();
    // The default picture is set just when the sender's side gave no avatar, so a card carries one
    // of the two.
    if (!card->avatar) card->aImage = ui::Image::named(kDefaultAvatarPicture);
    return card;
  }
  if (shareFeed && is(feedType, "cengfan")) {
    auto card = activityCard(kMealTitle, m.feedDescOFShareFeedMsg());
    card->avatar = m.feedPicUrlOfShareFeedMsg();
    if (!card->avatar) card->aImage = ui::Image::named(kDefaultAvatarPicture);
    return card;
  }
  return std::make_shared<KRCardInfo>();
}
}  // namespace chat_view_controller_content_views

ui::TableViewCellPtr ChatViewController::drawShareFeedMsgCell(const ui::TableViewCellPtr& cell,
                                                              const ui::IndexPath& ip) {
  const KRMsgItemInfo* m = chat_view_controller_content_views::messageAt(allMessages, ip);
  if (!m) return cell;
  // Without an object record the card is an empty one, not a null pointer, so the drawing call
  // below gets a card either way.
  auto card = m->objectDic().is_object() ? chat_view_controller_content_views::linkCard(*m, chat_view_controller_content_views::is(chat_view_controller_content_views::siteTypeOf(*m), "site")) : std::make_shared<KRCardInfo>();
  return drawCardInfoMsgCell(cell, card, std::nullopt, m->isSender, isMyAttentionUser(m->senderUserId));
}

ui::TableViewCellPtr ChatViewController::drawShareActivityWithFromMsgCell(const ui::TableViewCellPtr& cell,
                                                                          const ui::IndexPath& ip) {
  const KRMsgItemInfo* m = chat_view_controller_content_views::messageAt(allMessages, ip);
  if (!m) return cell;
  chat_view_controller_content_views::Text from;
  // A plain share names its source from srcDes, and only when it has an object record; other kinds
  // ask the shared feed for its group name. If neither gives a text, the card is drawn without a
  // source.
  if (chat_view_controller_content_views::is(m->typeOfWhisperMsg(), KRMsgItemInfo::kKindShare)) {
    if (m->objectDic().is_object()) from = m->srcDes();
  } else {
    from = m->feedGroupNameOfShareFeedMsg();
  }
  return drawShareActivityMsgCell(cell, from, ip);
}

ui::TableViewCellPtr ChatViewController::drawShareActivityMsgCell(const ui::TableViewCellPtr& cell,
                                                                  const std::optional<std::string>& shareFrom,
                                                                  const ui::IndexPath& ip) {
  const KRMsgItemInfo* m = chat_view_controller_content_views::messageAt(allMessages, ip);
  if (!m) return cell;
  return drawCardInfoMsgCell(cell, chat_view_controller_content_views::shareActivityCard(*m), shareFrom, m->isSender,
                             isMyAttentionUser(m->senderUserId));
}

ui::TableViewCellPtr ChatViewController::drawEmojiDaubMsgCell(const ui::TableViewCellPtr& cell,
                                                              const ui::IndexPath& ip) {
  const KRMsgItemInfo* m = chat_view_controller_content_views::messageAt(allMessages, ip);
  if (!m) return cell;
  const chat_view_controller_content_views::Text kind = m->typeOfWhisperMsg();
  // A custom body passes whatever its kind says. Other message types need one of the two sticker
  // kinds, or the cell stays untouched.
  if (m->msgType != KRMsgType::kCustomBody && !chat_view_controller_content_views::is(kind, KRMsgItemInfo::kKindEmojiDaub2) &&
      !chat_view_controller_content_views::is(kind, KRMsgItemInfo::kKindEmojiDaub))
    return cell;
  const chat_view_controller_content_views::Text name = m->emojiNameOfEmojiDaubMsg();
  chat_view_controller_content_views::Text url;
  ui::ImagePtr picture;
  if (name && !name->empty()) {
    bool isUrl = false;
    // The lookup answers with either an address or a local path, and isUrl tells which. An address
    // is passed on for loading, a path is read here at once.
    const std::string where = KRMsgManager::shareInstance().getEmojiDaubImagePathFromLocal(*name, &isUrl);
    if (isUrl) {
      url = where;
    } else if (auto data = base::file::readData(where)) {
      // The animated decoder goes first so that a moving sticker keeps its frames; data it refuses
      // is tried as a still picture. If the file can't be read or decoded, both url and picture
      // stay empty and the broken picture is shown.
      picture = ui::AnimatedGIF::animatedImageWithAnimatedGIFData(*data);
      if (!picture) picture = ui::Image::fromData(*data);
    }
  }
  return drawWhisperEmojiMsgCell(cell, url, picture, m->isSender);
}

ui::TableViewCellPtr ChatViewController::drawDIYEmojiMsgCell(const ui::TableViewCellPtr& cell,
                                                             const ui::IndexPath& ip) {
  const KRMsgItemInfo* m = chat_view_controller_content_views::messageAt(allMessages, ip);
  if (!m) return cell;
  if (m->msgType != KRMsgType::kCustomBody && !chat_view_controller_content_views::is(m->typeOfWhisperMsg(), KRMsgItemInfo::kKindEmojiDiy)) return cell;
  // A DIY expression has just an address, so no ready picture is passed.
  return drawWhisperEmojiMsgCell(cell, m->diyEmojiUrl(), nullptr, m->isSender);
}

// Shared last step of both expression drawers. A ready image wins over the address, and with
// neither the broken picture appears. Each call adds a new view without looking for an earlier
// one, so a reused cell must arrive without its old picture.
ui::TableViewCellPtr ChatViewController::drawWhisperEmojiMsgCell(const ui::TableViewCellPtr& cell,
                                                                 const std::optional<std::string>& imageUrl,
                                                                 const ui::ImagePtr& image, bool isSender) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row || !row->bubbleBtn) return cell;
  auto bubble = row->bubbleBtn;
  auto picture = std::make_shared<ui::ImageView>();
  picture->setTag(kTagPicture);
  // The picture is a sibling of the bubble, not its child, so it needs the same mask to follow
  // when their parent is resized.
  picture->setAutoresizingMask(bubble->autoresizingMask());
  picture->setBackgroundColor(ui::Color::clear());
  picture->setContentMode(ui::ContentMode::ScaleAspectFit);
  picture->setClipsToBounds(true);
  if (image) picture->setImage(image);
  else if (imageUrl && !imageUrl->empty()) loadImage(picture, imageUrl, std::string(chat_view_controller_content_views::kStickerPlaceholder));
  else picture->setImage(ui::Image::named(chat_view_controller_content_views::kBrokenPicture));

  ui::Rect b = bubble->frame();
  if (isSender) {
    // An own message is placed from the avatar leftwards. With the avatar at x 270 the bubble runs
    // from 152 to 260, and the picture starts at 153. Without an avatar the sum reduces to the
    // bubble's old right edge minus 108, so that edge stays put.
    const double avatarX = row->roundAvatar ? row->roundAvatar->frame().x() : b.maxX() + 10;
    b = {avatarX - 10 - 108, b.y(), 108, 104};
    picture->setFrame({b.x() + 1, b.y() + 1, 101, 102});
  } else {
    // A received message keeps its left edge. A bubble at x 50 ends at 156 and its picture runs
    // from 55 to 155.
    b = {b.x(), b.y(), 106, 104};
    picture->setFrame({b.x() + 5, b.y() + 1, 100, 102});
  }
  bubble->setFrame(b);
  // The picture goes into the bubble's parent because its frame was worked out in that parent's
  // coordinates.
  if (auto parent = bubble->superview()) parent->addSubview(picture);
  // The picture stands without a bubble.
  bubble->setBackgroundImage(nullptr, ui::ControlState::Normal);
  // The pressed state has its own background; left in place, it would show behind the picture
  // during a touch.
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
  return cell;
}

}  // namespace parlix
