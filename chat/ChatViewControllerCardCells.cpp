// Card, feed, gift and notice bubbles, and the source line shown under a
// bubble. Each drawer sizes the row's bubble and adds its tagged content
// views to the bubble's superview, where the row reset finds them again.
#include "chat/ChatViewController.h"

#include <algorithm>
#include <initializer_list>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/KRUIUtils.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRRecordValues.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Views/KRCardInfo.h"
#include "Utils/Views/KRCardView.h"
#include "chat/KRGiftMsgView.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace chat_view_controller_card_cells {
// Layout figures shared by the drawers below. The card width also serves feed bubbles, with or
// without a picture, so changing it moves the strip, arrow and caption that are worked out from
// the bubble's width.
constexpr double kCardWidth = 217;
constexpr double kCardHeight = 99;
constexpr double kCommentCardHeight = 80;
constexpr double kFeedPictureHeight = 122;
constexpr double kGiftWidth = 104;
constexpr double kGiftHeight = 95;
constexpr double kSourceLineHeight = 21;
constexpr double kCaptionFontSize = 14;
constexpr double kNoticeActionFontSize = 13;
constexpr double kNoticeMinWidth = 102;
// Owners longer than this many units are cut to kOwnerCutUnits and "...".
constexpr int64_t kOwnerMaxUnits = 6;
constexpr int64_t kOwnerCutUnits = 5;
constexpr int32_t kFeedPictureSize = 400;

using record::Json;
using Text = std::optional<std::string>;

// Each "%@" of `format` in turn takes the next value; a value's own "%@" is
// left alone.
std::string fill(std::string_view format, std::initializer_list<std::string_view> values) {
  // Works on a copy and replaces from left to right. For "%@..." and the value "abcde" the result
  // is "abcde...".
  std::string out(format);
  size_t from = 0;
  for (std::string_view v : values) {
    size_t at = out.find("%@", from);
    // With more values than "%@" marks the surplus values are dropped; with fewer values the
    // remaining marks stay in the text as they are.
    if (at == std::string::npos) break;
    out.replace(at, 2, v);
    // Searching on from behind the inserted value is what keeps a "%@" typed by a user from
    // swallowing the next value.
    from = at + v.size();
  }
  return out;
}

// Treats an absent text and an empty one alike. Some fallbacks below test for absence alone, so
// the two checks are not interchangeable.
bool nonEmpty(const Text& t) { return t && !t->empty(); }

// Gives null when no image has this name, and callers pass that on as the image to set. The two
// numbers are the left and top caps that are not stretched.
ui::ConstImagePtr stretch(std::string_view name, int left, int top) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(left, top) : nullptr;
}

// Guards the indexing of allMessages in the drawers. A negative row, a row equal to the count and
// any row of an empty list are refused.
bool inRange(const ui::IndexPath& ip, size_t count) { return ip.row >= 0 && static_cast<size_t>(ip.row) < count; }

// The card record of a person (10003) or group (10005) card message.
std::shared_ptr<KRCardInfo> cardOf(const KRMsgItemInfo& m) {
  Json card = record::dictForKey(m.msgBodyDic(), "card");
  auto info = std::make_shared<KRCardInfo>();
  // Whatever is not a group card is read as a person card, so the caller has to route just these
  // two message types here.
  if (m.msgType == KRMsgType::kGroupCard) {
    info->setCardType(KRCardInfo::kGroup);
    info->gid = record::textForKey(card, "gid");
    info->gname = record::textForKey(card, "gname");
    info->avatar = record::textForKey(card, "avatar");
    // The second key is tried when the first gives no value at all; an empty avatar text would be
    // kept.
    if (!info->avatar) info->avatar = record::textForKey(card, "gavatar");
    info->gposition = record::textForKey(card, "gpos");
    info->gcat2 = record::intOf(record::entry(card, "gcat2"));
  } else {
    info->setCardType(KRCardInfo::kPerson);
    info->uid = record::textForKey(card, "uid");
    info->name = record::textForKey(card, "name");
    info->avatar = record::textForKey(card, "avatar");
    info->level = record::intOf(record::entry(card, "level"));
  }
  // The title is assigned only when there is something to show; otherwise the record keeps the
  // title it was created with.
  if (Text title = record::textForKey(card, "title"); nonEmpty(title)) info->title = title;
  return info;
}

// The owner of a commented feed as the card's title names it.
std::string commentedFeedOwner(const KRMsgItemInfo& m) {
  // The name is looked for in order: the owner's nickname, then the owner_id in the target's ext,
  // then a single space, so the title format always gets a value.
  Text owner = record::textForKey(record::dictForKey(m.bodyExtDic(), "feed_owner"), "nickname");
  if (!nonEmpty(owner)) {
    Json targetExt = record::dictForKey(m.targetDic(), "ext");
    owner = record::textForKey(targetExt, "owner_id");
    if (!owner) owner = " ";
  }
  // Length is counted in the units of getHanziTextNum, not in bytes. An owner of 6 units is shown
  // whole; one of 7 is cut to 5 units followed by "...".
  if (KRCommonUtils::getHanziTextNum(*owner) > kOwnerMaxUnits)
    return fill("%@...", {KRCommonUtils::getHanziTextWithText(*owner, kOwnerCutUnits)});
  return *owner;
}
}  // namespace chat_view_controller_card_cells

// Sent bubbles are anchored on the right, ending 10 before the avatar: with the avatar at x 270
// and a width of 217 the bubble starts at 43. Received bubbles keep the x they already have. The
// row must therefore have placed its avatar and bubble before a drawer runs.
double ChatViewController::bubbleXFor(ChatMsgBaseCell& row, double width, bool isSender) {
  if (isSender) return row.roundAvatar->frame().x() - 10 - width;
  return row.bubbleBtn->frame().x();
}

// Lets a picture take the place of the bubble's background. The picture may be null, and the
// background is removed even then. Both control states are cleared, since a leftover highlighted
// image would otherwise show up while the bubble is pressed.
void ChatViewController::maskFeedPicture(const std::shared_ptr<ui::ImageView>& imageView, ui::Button& bubble) {
  if (imageView) {
    imageView->layer().cornerRadius = 6;
    imageView->setClipsToBounds(true);
  }
  bubble.setBackgroundImage(nullptr, ui::ControlState::Normal);
  bubble.setBackgroundImage(nullptr, ui::ControlState::Highlighted);
}

// ---- Source line ----

std::shared_ptr<ui::View> ChatViewController::addMsgFromViewWithCell(const ui::TableViewCellPtr& cell, int viewTag,
                                                                     const std::string& msgContent, bool isSender,
                                                                     double fontSize) {
  // Builds the line from the bubble's current frame, so the bubble must have its final frame
  // before this is called. The container is returned unattached: the caller adds it to the
  // superview and may move it first, as the gift drawer does. Another kind of cell gives null.
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row) return nullptr;
  ui::Rect b = row->bubbleBtn->frame();
  auto container = std::make_shared<ui::View>();
  container->setBackgroundColor(ui::Color::clear());
  container->setTag(viewTag);
  auto background = std::make_shared<ui::ImageView>();
  background->setImage(chat_view_controller_card_cells::stretch("s_chat_info_time_line_bg", 10, 10));
  auto label = std::make_shared<KRExpressionLabel>();
  label->setUserInteractionEnabled(false);
  label->setAutoresizingMask(row->bubbleBtn->autoresizingMask());
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::whiteColor());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::systemFont(fontSize));
  label->setTag(CardTags::kSourceLabel);
  label->setText(msgContent);
  // The text is measured against the bubble's width, and the background adds 6 on either side: a
  // text 80 wide gives a label at x 6 and a container 92 wide.
  double w = label->sizeThatFits({b.width(), chat_view_controller_card_cells::kSourceLineHeight}).width;
  label->setFrame({6, 0, w, chat_view_controller_card_cells::kSourceLineHeight});
  background->setFrame({0, 0, w + 12, chat_view_controller_card_cells::kSourceLineHeight});
  container->addSubview(background);
  container->addSubview(label);
  // The line hangs 10 below the bubble. Received lines are shifted right by 7, the same shift the
  // feed caption strip gets.
  container->setFrame({isSender ? b.x() : b.x() + 7, b.maxY() + 10, w + 12, chat_view_controller_card_cells::kSourceLineHeight});
  return container;
}

// ---- Cards ----

ui::TableViewCellPtr ChatViewController::drawCardInfoMsgCell(const ui::TableViewCellPtr& cell,
                                                             const std::shared_ptr<KRCardInfo>& cardInfo,
                                                             const std::optional<std::string>& shareFrom,
                                                             bool isSender, bool isAttention) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row) return cell;
  auto bubble = row->bubbleBtn;
  // Comment cards are 80 high, the others 99. A null cardInfo takes the common height.
  bool comment = cardInfo && cardInfo->cardType() == KRCardInfo::kFeedComment;
  double h = comment ? chat_view_controller_card_cells::kCommentCardHeight : chat_view_controller_card_cells::kCardHeight;
  ui::Rect b{bubbleXFor(*row, chat_view_controller_card_cells::kCardWidth, isSender), bubble->frame().y(), chat_view_controller_card_cells::kCardWidth, h};
  // Set before the source line is built, because addMsgFromViewWithCell reads the frame back from
  // the bubble.
  bubble->setFrame(b);

  // The card view may fail to load. The bubble still gets its size, background and source line
  // then, but stays without content.
  auto card = KRCardView::load();
  if (card) {
    // The card is 9 lower than its bubble: 90 in a bubble of 99, 71 in one of 80. Of the 217
    // width, 203 goes to the card, leaving 3 on the left and 11 on the right when sent, 10.5 and
    // 3.5 when received.
    card->setFrame({b.x() + (isSender ? 3 : 10.5), b.y() + 4, 203, h - 9});
    // The card lies over the bubble as its sibling, so it is kept from taking the touches meant
    // for the button.
    card->setUserInteractionEnabled(false);
    card->setTag(CardTags::kCardView);
    card->setCinfo(cardInfo);
    if (card->cardArrow) card->cardArrow->setHidden(true);
  }
  auto parent = bubble->superview();
  if (chat_view_controller_card_cells::nonEmpty(shareFrom) && parent) {
    if (auto line = addMsgFromViewWithCell(cell, CardTags::kSourceLine, chat_view_controller_card_cells::fill(kSourceFormat, {*shareFrom}), isSender))
      parent->addSubview(line);
  }
  if (card && parent) parent->addSubview(card);

  std::string_view normal = "s_chat_message_card_bg", hover = "s_chat_message_card_bg_hover";
  // Being the sender is tested first, so one's own message gets the gray background even when
  // isAttention is set.
  if (isSender) {
    normal = "s_chat_message_card_bg_gray";
    hover = "s_chat_message_card_bg_gray_hover";
  } else if (isAttention) {
    normal = "s_chat_message_attention_card_bg";
    hover = "s_chat_message_attention_card_bg_hover";
  }
  bubble->setBackgroundImage(chat_view_controller_card_cells::stretch(normal, 17, 27), ui::ControlState::Normal);
  bubble->setBackgroundImage(chat_view_controller_card_cells::stretch(hover, 17, 27), ui::ControlState::Highlighted);
  return cell;
}

ui::TableViewCellPtr ChatViewController::drawCardMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  if (!chat_view_controller_card_cells::inRange(ip, allMessages.size())) return cell;
  // A reference into the list, not a copy: allMessages must not change while m is in use.
  const auto& m = allMessages[ip.row];
  return drawCardInfoMsgCell(cell, chat_view_controller_card_cells::cardOf(*m), std::nullopt, m->isSender, isMyAttentionUser(m->senderUserId));
}

ui::TableViewCellPtr ChatViewController::drawFeedCommentMsgCell(const ui::TableViewCellPtr& cell,
                                                                const ui::IndexPath& ip) {
  if (!chat_view_controller_card_cells::inRange(ip, allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  // The comment text comes from the object's ext, and from the object's description when that key
  // is absent.
  chat_view_controller_card_cells::Text comment = record::textForKey(record::dictForKey(m->objectDic(), "ext"), "comment");
  if (!comment) comment = m->objectDes();
  record::Json ext = m->bodyExtDic();
  // A reply is rewritten with the name of the person answered in front of the comment text in the
  // format's order of values. A missing name becomes a space and a missing comment an empty text,
  // so a reply always has a description, while a plain comment may have none.
  if (record::textEquals(record::textForKey(ext, "type"), "reply")) {
    chat_view_controller_card_cells::Text nick = record::textForKey(record::dictForKey(ext, "reply_to"), "nickname");
    comment = chat_view_controller_card_cells::fill(kReplyFormat, {chat_view_controller_card_cells::nonEmpty(nick) ? *nick : " ", comment.value_or("")});
  }
  // Target types other than "activity" are named as a feed in the title.
  std::string_view kind =
      record::textEquals(record::textForKey(m->targetDic(), "type"), "activity") ? kCommentOnActivity : kCommentOnFeed;
  auto info = std::make_shared<KRCardInfo>();
  info->setCardType(KRCardInfo::kFeedComment);
  info->aTitle = chat_view_controller_card_cells::fill(kCommentTitleFormat, {chat_view_controller_card_cells::commentedFeedOwner(*m), kind});
  info->aDesc = comment;
  info->avatar = m->targetAvatar();
  return drawCardInfoMsgCell(cell, info, std::nullopt, m->isSender, isMyAttentionUser(m->senderUserId));
}

// ---- Feeds ----

ui::TableViewCellPtr ChatViewController::drawFeedMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  if (!chat_view_controller_card_cells::inRange(ip, allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  // Must come before feedInfo is read. When there is still no feed after parsing, the cell is
  // returned untouched.
  m->parseFeedMsg();
  const auto& feed = m->feedInfo;
  if (!feed) return cell;
  chat_view_controller_card_cells::Text text;
  // The order decides: a pinned feed that is also an activity shows the pinned text, and the
  // feed's own text is used when neither applies.
  if (feed->isTop)
    text = std::string(kPinnedFeedText);
  else if (feed->fflag == KRFeedInfo::kFlagActivity)
    text = std::string(kActivityFeedText);
  else
    text = feed->text;
  chat_view_controller_card_cells::Text picture;
  // The first thumbnail becomes the picture. If no text was chosen, the caption states the number
  // of picture ids, so a feed with three ids and no text gives 3 to the format, even if no URL
  // came back.
  if (feed->picIds && !feed->picIds->empty()) {
    auto urls = feed->thumbnailBigPicURLs();
    if (!urls.empty()) picture = urls.front();
    if (!chat_view_controller_card_cells::nonEmpty(text))
      text = KRTextFormat::withNumbers(kFeedPicturesFormat, {static_cast<long long>(feed->picIds->size())});
  } else if (m->msgType == KRMsgType::kCustomBody) {
    chat_view_controller_card_cells::Text img = record::textForKey(m->objectDic(), "img");
    if (img) picture = KRUIUtils::getImageUrlFromImageStr(img, chat_view_controller_card_cells::kFeedPictureSize);
  }
  return drawShowFeedMsgCell(cell, picture, text, std::nullopt, m->isSender);
}

ui::TableViewCellPtr ChatViewController::drawShowFeedMsgCell(const ui::TableViewCellPtr& cell,
                                                             const std::optional<std::string>& feedImage,
                                                             const std::optional<std::string>& feedContent,
                                                             const std::optional<std::string>& shareFrom,
                                                             bool isSender) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row) return cell;
  auto bubble = row->bubbleBtn;
  ui::Rect b = bubble->frame();
  // Without a picture URL the other overload gets a null view and lays out a text bubble. It takes
  // over y from this frame, and x for received messages, but works out width and height itself.
  if (!chat_view_controller_card_cells::nonEmpty(feedImage)) return drawShowFeedMsgCell(cell, nullptr, feedContent, shareFrom, isSender, b);

  // The picture covers the whole bubble, 217 by 122. It is not attached here; the overload called
  // at the end adds it and lays the caption over it.
  ui::Rect frame{bubbleXFor(*row, chat_view_controller_card_cells::kCardWidth, isSender), b.y(), chat_view_controller_card_cells::kCardWidth, chat_view_controller_card_cells::kFeedPictureHeight};
  auto picture = std::make_shared<ui::ImageView>(frame);
  picture->setTag(CardTags::kFeedPicture);
  picture->setAutoresizingMask(bubble->autoresizingMask());
  picture->setBackgroundColor(ui::Color::clear());
  picture->setContentMode(ui::ContentMode::ScaleAspectFill);
  picture->setClipsToBounds(true);
  loadImage(picture, feedImage, "s_n_feed_img_small");
  maskFeedPicture(picture, *bubble);
  return drawShowFeedMsgCell(cell, picture, feedContent, shareFrom, isSender, frame);
}

ui::TableViewCellPtr ChatViewController::drawShowFeedMsgCell(const ui::TableViewCellPtr& cell,
                                                             const std::shared_ptr<ui::ImageView>& view,
                                                             const std::optional<std::string>& feedContent,
                                                             const std::optional<std::string>& shareFrom,
                                                             bool isSender, const ui::Rect& bubbleBgFrame) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row) return cell;
  auto bubble = row->bubbleBtn;
  auto parent = bubble->superview();
  // Position and size are gathered in these locals and written to the bubble near the end, because
  // the text branch replaces the width and height, and for sent messages the x.
  double x = bubbleBgFrame.x(), y = bubbleBgFrame.y();
  double width = bubbleBgFrame.width(), height = bubbleBgFrame.height();
  std::string caption = feedContent.value_or("");
  // Height of the caption strip. Text bubbles keep 30; picture bubbles grow it with the caption.
  double t = 30;
  if (view) {
    if (parent) parent->addSubview(view);
    if (caption.empty()) caption = std::string(kFeedCaption);
    // Measured 42 narrower than the bubble, 175 for a width of 217. The caption label further down
    // comes out at 182, so text that wraps at the measured width fits it. The lower bound of zero
    // prevents a negative width for a narrow frame.
    double measured = ui::TextLayout::sizeWithFont(caption, ui::Font::systemFont(chat_view_controller_card_cells::kCaptionFontSize),
                                                   {std::max(0.0, width - 42), 48})
                          .height;
    // One short line measuring 17 still gets a strip of 30, a measure of 36 is used as it is, and
    // 48 is the upper limit.
    t = std::clamp(measured, 30.0, 48.0);
  } else {
    // Without a picture the feed text goes into its own label above the strip, and the strip shows
    // the fixed caption instead.
    width = chat_view_controller_card_cells::kCardWidth;
    std::string text = feedContent.value_or("");
    auto label = std::make_shared<KRExpressionLabel>();
    label->setTag(CardTags::kText);
    label->setAutoresizingMask(bubble->autoresizingMask());
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(ui::Color::black());
    label->setNumberOfLines(3);
    label->setFont(ui::Font::systemFont(kTextFontSize));
    label->setText(text);
    double h = feedContentSizeWithMaxHeight(text).height;
    // Leaves 30 for the strip and 14 around the text, but at least 72 in total. A text 20 high
    // gives 72, one 60 high gives 104. Both branches meet at 28, where h + 44 is also 72, so the
    // height does not jump.
    height = h + 14 < 42 ? 72 : h + 44;
    double lx, lw;
    if (isSender) {
      // Recomputed from the avatar because the frame passed in may still be the row's old one with
      // another width.
      x = row->roundAvatar->frame().x() - 10 - chat_view_controller_card_cells::kCardWidth;
      lx = x + 11;
      lw = 187;
    } else {
      lx = x + 15;
      lw = 193;
    }
    label->setFrame({lx, y, lw, height - 30});
    registerLabelRecognizer(label);
    if (parent) parent->addSubview(label);
    caption = std::string(kFeedCaption);
  }

  // The strip ends 1 above the bubble's bottom: in a bubble 72 high with a strip of 30 it runs
  // from 41 to 71. It is 7 narrower than the bubble; the gap is on the left for received messages
  // and on the right for sent ones.
  auto strip = std::make_shared<ui::ImageView>(
      ui::Rect(isSender ? x : x + 7, y + height - t - 1, width - 7, t));
  strip->setImage(chat_view_controller_card_cells::stretch("s_n_chat_img_mask", 13, 13));
  strip->setTag(CardTags::kStrip);
  ui::Rect s = strip->frame();
  // Centred in the strip's height, 8.5 from its top when the strip is 30 high, with 7 left free at
  // the right end.
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect(s.maxX() - 16, s.y() + (t - 13) / 2, 9, 13));
  arrow->setImage(ui::Image::named("15_s_n_chat_feed_arrow"));
  arrow->setTag(CardTags::kArrow);
  auto captionLabel = std::make_shared<ui::Label>(ui::Rect(s.x() + 5, s.y(), arrow->frame().x() - s.x() - 12, t));
  captionLabel->setNumberOfLines(2);
  captionLabel->setFont(ui::Font::systemFont(chat_view_controller_card_cells::kCaptionFontSize));
  captionLabel->setBackgroundColor(ui::Color::clear());
  captionLabel->setTextColor(ui::Color::whiteColor());
  captionLabel->setTextAlignment(ui::TextAlignment::Left);
  captionLabel->setTag(CardTags::kCaption);
  captionLabel->setText(caption);
  if (parent) {
    // The strip goes in before the arrow and the caption, and after the picture, so that it
    // darkens neither of the former and is not hidden by the latter.
    parent->addSubview(strip);
    parent->addSubview(arrow);
    parent->addSubview(captionLabel);
  }

  // Has to precede the source line, which is placed under the bubble's frame as it stands at that
  // moment.
  bubble->setFrame({x, y, width, height});
  if (chat_view_controller_card_cells::nonEmpty(shareFrom) && parent) {
    if (auto line = addMsgFromViewWithCell(cell, CardTags::kSourceLine, chat_view_controller_card_cells::fill(kSourceFormat, {*shareFrom}), isSender))
      parent->addSubview(line);
  }
  return cell;
}

// ---- Notices ----

ui::TableViewCellPtr ChatViewController::drawSpecialMsgCell(const ui::TableViewCellPtr& cell,
                                                            const ui::IndexPath& ip) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row || !chat_view_controller_card_cells::inRange(ip, allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  // A notice without text is still drawn, as a bubble of minimum width with its action line.
  std::string text = m->composeSpecialMsg().value_or("");
  auto bubble = row->bubbleBtn;
  auto label = std::make_shared<KRExpressionLabel>();
  label->setTag(CardTags::kText);
  label->setAutoresizingMask(bubble->autoresizingMask());
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(ui::Color::rgba(0.2, 0.2, 0.2, 1));
  label->setFont(ui::Font::systemFont(kTextFontSize));
  label->setText(text);

  ui::Size size = feedContentSizeWithMaxHeight(text);
  // Text narrower than 80 gets the fixed 102; from 80 on the width is the text plus 22. At exactly
  // 80 both give 102, so there is no jump.
  double bw = size.width < 80 ? chat_view_controller_card_cells::kNoticeMinWidth : size.width + 22;
  double bh = size.height + 44;
  // The new width is passed in, so a sent notice keeps its right edge beside the avatar however
  // wide its text is.
  ui::Rect b{bubbleXFor(*row, bw, m->isSender), bubble->frame().y(), bw, bh};
  double inset = m->isSender ? 8 : 14;
  label->setFrame({b.x() + inset, b.y() + 7, bw - 22, size.height});
  registerLabelRecognizer(label);

  // Starts 30 above the bubble's bottom and is 28 high, leaving 2 free beneath it.
  auto strip = std::make_shared<ui::ImageView>(
      ui::Rect(b.x() + (m->isSender ? 1 : 6), b.y() + bh - 30, bw - 7, 28));
  strip->setImage(chat_view_controller_card_cells::stretch("s_n_chat_img_mask", 13, 10));
  strip->setTag(CardTags::kStrip);
  auto action = std::make_shared<ui::Label>(ui::Rect(b.x() + inset, b.y() + bh - 30, bw, 30));
  // Messages of type kNotice offer the call text; other types drawn here get the detail text.
  action->setText(std::string(m->msgType == KRMsgType::kNotice ? kNoticeCallText : kNoticeDetailText));
  action->setFont(ui::Font::systemFont(chat_view_controller_card_cells::kNoticeActionFontSize));
  action->setBackgroundColor(ui::Color::clear());
  action->setTag(CardTags::kCaption);
  // The action text is added after the strip so that it lies on top. Without a superview the new
  // views are dropped, yet the bubble still gets its frame.
  if (auto parent = bubble->superview()) {
    parent->addSubview(label);
    parent->addSubview(strip);
    parent->addSubview(action);
  }
  bubble->setFrame(b);
  return cell;
}

// ---- Gifts ----

ui::TableViewCellPtr ChatViewController::drawGiftCardMsgCell(const ui::TableViewCellPtr& cell,
                                                             const ui::IndexPath& ip) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row || !chat_view_controller_card_cells::inRange(ip, allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  auto bubble = row->bubbleBtn;
  // A gift is shown without a bubble image, so both states are cleared. The button keeps its place
  // and size, which the gift view and the source line are laid out from.
  bubble->setBackgroundImage(nullptr, ui::ControlState::Normal);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
  ui::Rect b{bubbleXFor(*row, chat_view_controller_card_cells::kGiftWidth, m->isSender), bubble->frame().y(), chat_view_controller_card_cells::kGiftWidth, chat_view_controller_card_cells::kGiftHeight};
  bubble->setFrame(b);

  auto gift = std::make_shared<KRGiftMsgInfo>();
  gift->giftCount = m->composeGiftMsgCount();
  gift->giftImageUrl = m->composeGiftImageUrl();
  // The layout comes at its own size; the row gives it the bubble's place.
  auto view = KRGiftMsgView::initWithFrame(b);
  if (view) {
    view->setFrame(b);
    view->setUserInteractionEnabled(false);
    view->setTag(CardTags::kGiftView);
    view->setGiftInfo(gift);
  }

  auto parent = bubble->superview();
  chat_view_controller_card_cells::Text receiver = m->composeGiftMsgReceiverName();
  if (chat_view_controller_card_cells::nonEmpty(receiver) && parent) {
    // The line names the gift too when the message carries its name: the
    // picture alone does not say which gift it was.
    const std::string to = chat_view_controller_card_cells::fill(kGiftReceiverFormat, {*receiver});
    const bool named = chat_view_controller_card_cells::nonEmpty(record::textForKey(m->bodyExtDic(), "gift_name"));
    // With a gift name the message's full description is shown; if that cannot be composed, the
    // line falls back to naming the receiver.
    const std::string text = named ? m->composeGiftMsgDesc().value_or(to) : to;
    if (auto line = addMsgFromViewWithCell(cell, CardTags::kSourceLine, text, m->isSender)) {
      ui::Rect f = line->frame();
      // Narrows the usual gap of 10 under the bubble to 5.
      f.origin.y -= 5;
      if (m->isSender) f.origin.x = b.x() + chat_view_controller_card_cells::kGiftWidth - f.width() - 10;
      line->setFrame(f);
      auto label = std::dynamic_pointer_cast<KRExpressionLabel>(line->viewWithTag(CardTags::kSourceLabel));
      // The receiver becomes a link only if the label is found by its tag and the message carries
      // a receiver id. The line itself is added either way.
      if (chat_view_controller_card_cells::Text receiverId = m->composeGiftMsgReceiverID(); label && chat_view_controller_card_cells::nonEmpty(receiverId))
        label->addLinkToURL(*receiverId, {2, static_cast<size_t>(base::text::length16(to)) - 2});
      parent->addSubview(line);
    }
  }
  // Independent of the receiver: a gift without one is shown with no line beneath it.
  if (parent && view) parent->addSubview(view);
  return cell;
}

}  // namespace parlix
