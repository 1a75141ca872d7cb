// Picture, voice, place and rich-content bubbles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/CustomWaterProgressView.h"
#include "Utils/KRRoundImageView.h"
#include "chat/ChatViewController.h"
#include "data/KRChatFiles.h"
#include "data/KRMsgManager.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace parlix {

namespace chat_view_controller_media_cells {

// Space between an own bubble and the avatar to its right. Own bubbles are placed backwards from
// the avatar, at avatar x - 10 - width, while received ones keep the x the bubble already has.
constexpr double kBubbleGap = 10;
constexpr double kVoiceHeight = 42;
constexpr double kPlaceWidth = 217;
constexpr double kPlaceHeight = 122;
constexpr double kCardX = 16;
constexpr double kCardY = 10;
constexpr double kCardWidth = 288;
// The card's width less a margin of 10 on each side: 288 - 20 = 268. Texts are measured and drawn
// at this same width, so a different value in one of the two places would clip them or leave gaps.
constexpr double kCardInnerWidth = 268;
// The header picture starts at 12 and is 150 high, so it ends at 162 and leaves 10 below it.
constexpr double kCardHeaderHeight = 172;
constexpr double kEntryRowHeight = 63;

// Gives null for a cell of another class. The drawing methods then hand the cell back as it came.
std::shared_ptr<ChatMsgBaseCell> rowOf(const ui::TableViewCellPtr& cell) {
  return std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
}

// Numbers and numeric text alike (server bodies carry both).
double numberOf(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  // The JSON library doesn't count booleans as numbers, so they need a branch of their own.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // strtod reads a leading number and ignores the rest, so "12abc" gives 12. If it consumed
    // nothing, or read "inf" or "nan", the result falls to 0.
    if (end != s.c_str() && std::isfinite(d)) return d;
  }
  return 0;
}

// Returns a reference into dic, or to a static null when dic is no object or lacks the key.
// Lookups can therefore be nested without checks between them, but dic must outlive the result.
const nlohmann::json& entryOf(const nlohmann::json& dic, const char* key) {
  static const nlohmann::json kNull;
  if (!dic.is_object()) return kNull;
  auto it = dic.find(key);
  return it == dic.end() ? kNull : *it;
}

// The words are matched exactly and in lower case; other text counts by its number. So "yes" and
// "1" are true, while "0", "True" and a missing entry are false.
bool isTrue(const nlohmann::json& v) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    return s == "true" || s == "yes" || numberOf(v) != 0;
  }
  return numberOf(v) != 0;
}

ui::ImagePtr stretch(std::string_view name, int left, int top) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImage(left, top) : nullptr;
}

// An image's size in pixels, halved (placeholders count their points as pixels).
ui::Size halfPixelSize(const ui::ConstImagePtr& image) {
  if (!image) return {};
  ui::Size s = image->size();
  // An image of 20 points at scale 2 has 40 pixels and gives 20; at scale 1 it gives 10. One
  // without pixels is also taken at scale 1.
  double scale = image->hasPixels() ? image->scale() : 1;
  return {s.width * scale / 2, s.height * scale / 2};
}

double roundAvatarX(const ChatMsgBaseCell& row) { return row.roundAvatar ? row.roundAvatar->frame().x() : 0; }

// Where the parts of a single-entry card go, from the heights of its texts.
struct SingleCard {
  double titleHeight = 0;
  double descHeight = 0;
  double readMoreHeight = 0;
  // Each position builds on the one before, so a taller text pushes down what follows. With
  // heights of 20 for the title, 40 for the description and 20 for the last line, the date is at
  // 50, the picture at 79, the description at 247, the separator at 302 and the last row at 303.
  // That row is 43 high, so the card is 346.
  double dateY() const { return 16 + titleHeight + 14; }
  double pictureY() const { return dateY() + 12 + 17; }
  // The 150 is the picture's height and has to match the frame that drawNormalCustomMsgCell gives
  // it.
  double descY() const { return pictureY() + 150 + 18; }
  double separatorY() const { return descY() + descHeight + 15; }
  double readMoreY() const { return separatorY() + 1; }
  double readMoreRowHeight() const { return readMoreHeight + 23; }
  double height() const { return readMoreY() + readMoreRowHeight(); }
};

// Both the height query and the drawing take their numbers from here, which keeps the row as tall
// as the card in it. The title is capped at 50 because it is drawn in at most two lines; the
// description has no cap and sets the length of the card.
SingleCard singleCardOf(const KRMsgItemInfo& m) {
  SingleCard c;
  c.titleHeight = std::min(KRExpressionLabel::heihtOfKRExpressionLabelWithText(
                               m.composeRichMsgTitleAtIndex(0).value_or(""), 16, kCardInnerWidth),
                           50.0);
  c.descHeight = KRExpressionLabel::heihtOfKRExpressionLabelWithText(m.composeRichMsgDescriptAtIndex(0).value_or(""),
                                                                     16, kCardInnerWidth);
  c.readMoreHeight = ChatViewController::heightOfUILabel(std::string(ChatViewController::kReadMoreText), 16,
                                                         kCardInnerWidth);
  return c;
}

std::shared_ptr<ui::Label> plainLabel(const std::string& text, const ui::Font& font, const ui::Color& color,
                                      const ui::Rect& frame) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setText(text);
  label->setFont(font);
  label->setTextColor(color);
  label->setBackgroundColor(ui::Color::clear());
  label->setTextAlignment(ui::TextAlignment::Left);
  // Touches pass through the label to the button or bubble that lies beneath it.
  label->setUserInteractionEnabled(false);
  return label;
}

}  // namespace chat_view_controller_media_cells

// ---- Shared pieces ----

ui::ImagePtr ChatViewController::thumbnailImageOf(const KRMsgItemInfo& msg) {
  // Three sources are tried in turn: the stored thumbnail, the bytes the manager kept for an own
  // message, and the placeholder. A file that is present but gives no image falls through to the
  // next source.
  std::string path = KRChatFiles::getThumbImageStorePathWithMsgId(msg.msgId);
  if (!path.empty() && base::file::isRegularFile(path))
    if (auto image = ui::Image::fromFile(path)) return image;
  // A picture the disk refused shows what its resend will write.
  if (msg.isSender)
    if (auto kept = KRMsgManager::shareInstance().keptMedia(msg.msgId, path))
      if (auto image = ui::Image::fromData(*kept); image && image->hasPixels()) return image;
  return ui::Image::named("s_n_chat_broken_image");
}

// Uses the same image and the same size rule as drawImageMsgCell, so the two must change together
// or the row and its picture will differ in height. A null message gives -1.
double ChatViewController::pictureContentHeight(const MsgPtr& msg) {
  if (!msg) return -1;
  auto image = thumbnailImageOf(*msg);
  return getImageShowSizeFor(image ? image->size() : ui::Size{}, nullptr).height;
}

int ChatViewController::audioDurationOf(const KRMsgItemInfo& msg) {
  // The nested lookups and the conversion stay in one expression, so the references remain valid
  // until the number has been read, even if the dictionary is a temporary.
  double during = chat_view_controller_media_cells::numberOf(chat_view_controller_media_cells::entryOf(chat_view_controller_media_cells::entryOf(msg.extContentDic(), "audio"), "during"));
  // Out-of-range values read as unknown rather than overflowing the int.
  int d = during >= 1 && during < 1e6 ? static_cast<int>(during) : 0;
  // Zero stands for an unknown duration and leads to the estimate below.
  if (d != 0) return d;
  double pieces = chat_view_controller_media_cells::numberOf(chat_view_controller_media_cells::entryOf(msg.msgDic(), "seqcount"));
  // Written as a negated range, so zero, negative and oversized counts all become 0 before the
  // cast to int.
  if (!(pieces > 0 && pieces < 1e6)) pieces = 0;
  // Estimates half a second per piece, rounded up: 4 pieces give 2.5 and so 3 seconds. With no
  // pieces the result is 1, so the method doesn't return 0.
  return static_cast<int>(std::ceil((static_cast<int>(pieces) + 1) * 0.5));
}

// The width grows evenly from 82 at 5 seconds to 202 at 60 and then stays there. 30 seconds give
// 82 + 120 * 25 / 55, about 136.5.
double ChatViewController::audioBubbleWidthFor(int seconds) {
  if (seconds < 5) return 82;
  return std::min(82 + 120.0 * (seconds - 5) / 55, 202.0);
}

bool ChatViewController::showsLikeButton(const KRMsgItemInfo& msg) {
  // The group's own category is checked as well as the conversation type, because either one can
  // mark a chat room. groupInfo may be null, in which case the type decides.
  if (groupInfo && groupInfo->cat1() == KRGroupInfo::kCatChatRoom) return false;
  if (conversationType_ == KRConversationInfo::kTypeChatRoom ||
      conversationType_ == KRConversationInfo::kTypeSubscription)
    return false;
  if (bTempGroup || !isGroupChat()) return false;
  // A message without a server id gets no button. A received one needs nothing more, while an own
  // one must also have been sent.
  if (!msg.serMsgId() || msg.serMsgId()->empty()) return false;
  return !msg.isSender || msg.sent();
}

void ChatViewController::maskImageView(const std::shared_ptr<ui::View>& view, bool isSender) {
  // A null view or one that isn't an image view is left alone.
  auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view);
  if (!imageView) return;
  ui::Size size = view->frame().size;
  auto picture = imageView->image();
  auto shape = chat_view_controller_media_cells::stretch(isSender ? "s_chat_message_bg_gray" : "s_chat_message_bg", 16, 27);
  // The shape is scaled to the view's size first, so that its corners fall on the view's corners
  // when it is used as the mask.
  auto scaled = shape ? utils::KRUIUtils::scaleImage(shape, size, false) : nullptr;
  // The picture is drawn through the bubble's shape once, at the view's size;
  // without pixels on either side there is nothing to cut.
  if (!picture || !picture->hasPixels() || !scaled || !scaled->hasPixels() || size.width <= 0 || size.height <= 0)
    return;
  // Drawing at the screen's scale keeps the result sharp on displays with more than one pixel per
  // point.
  auto ctx = ui::GraphicsContext::makeBitmap(size, ui::Image::screenScale());
  ctx->clipToMask({0, 0, size.width, size.height}, *scaled);
  ui::Rect into{0, 0, size.width, size.height};
  // To fill without distortion the picture is enlarged past the view and centred, and the overflow
  // is cut off. A 200 x 100 picture in a 100 x 100 view is drawn 200 wide from x = -50. In the
  // other content modes it is stretched to the view's size.
  if (view->contentMode() == ui::ContentMode::ScaleAspectFill) {
    ui::Size fill = ui::Image::fittedSize(picture->size(), size, ui::ImageScaleMode::AspectFill);
    into = {(size.width - fill.width) / 2, (size.height - fill.height) / 2, fill.width, fill.height};
  }
  ctx->drawImage(*picture, into);
  ctx->resetMask();
  // The cut bitmap replaces the picture in the view, so the view's image now has the view's size
  // and no longer the original one.
  imageView->setImage(ctx->image());
}

void ChatViewController::setImageViewMask(const std::shared_ptr<ui::View>& imageView,
                                          const std::shared_ptr<ui::Button>& bubble, bool isSender) {
  maskImageView(imageView, isSender);
  if (!bubble) return;
  // The picture already carries the bubble's shape. A background left in either state would show
  // around its edges, at rest or while pressed.
  bubble->setBackgroundImage(nullptr, ui::ControlState::Normal);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);
}

double ChatViewController::heightOfUILabel(const std::string& text, double fontSize, double width) {
  // The height is left unbounded so that wrapping at the given width alone decides the result.
  return ui::TextLayout::sizeWithFont(text, ui::Font::systemFont(fontSize),
                                      {width, std::numeric_limits<double>::max()})
      .height;
}

std::shared_ptr<ui::ImageView> ChatViewController::imageViewWithUrl(const std::optional<std::string>& url,
                                                                    const ui::Rect& frame,
                                                                    ui::ContentMode contentMode) {
  auto view = std::make_shared<ui::ImageView>(frame);
  view->setContentMode(contentMode);
  loadImage(view, url, "s_n_chat_broken_image");
  return view;
}

// ---- Picture ----

ui::TableViewCellPtr ChatViewController::drawImageMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  auto row = chat_view_controller_media_cells::rowOf(cell);
  // The index path may no longer fit the list, so the row is checked before the list is indexed.
  if (!row || ip.row < 0 || ip.row >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  auto bubble = row->bubbleBtn;
  auto parent = bubble->superview();

  auto picture = std::make_shared<ui::ImageView>();
  // Each call creates a new picture and removes none, so a reused cell must arrive without its
  // earlier one. The tag identifies the view among the bubble's siblings.
  picture->setTag(kTagPicture);
  picture->setAutoresizingMask(bubble->autoresizingMask());
  picture->setBackgroundColor(ui::Color::clear());
  auto image = thumbnailImageOf(*m);
  picture->setImage(image);
  picture->layer().cornerRadius = 6;
  picture->setClipsToBounds(true);
  int raised = 0;
  ui::Size shown = getImageShowSizeFor(image ? image->size() : ui::Size{}, &raised);
  // The content mode matters twice: the view uses it, and maskImageView reads it to choose between
  // cropping and stretching.
  if (raised == 1) picture->setContentMode(ui::ContentMode::ScaleAspectFill);

  ui::Rect b = bubble->frame();
  double w = shown.width, h = shown.height;
  double bw, bx, px, pw;
  // An own picture is laid out from the avatar leftwards. With the avatar at 270 and a width of
  // 100, the bubble is 108 wide at 152 and ends at 260, and the picture covers 153 to 254.
  if (m->isSender) {
    bw = w + 8;
    bx = chat_view_controller_media_cells::roundAvatarX(*row) - chat_view_controller_media_cells::kBubbleGap - bw;
    px = bx + 1;
    pw = w + 1;
  } else {
    bw = w + 6;
    bx = b.x();
    px = bx;
    pw = w;
  }
  bubble->setFrame({bx, b.y(), bw, h});
  picture->setFrame({px, b.y(), pw, h});
  // The picture goes in beside the bubble, not inside it, so its frame uses the same coordinates
  // as the bubble's.
  if (parent) parent->addSubview(picture);

  if (showsLikeButton(*m)) {
    auto like = std::make_shared<ui::Button>();
    like->setTag(kTagLikeButton);
    like->setBackgroundColor(ui::Color::clear());
    auto normal = ui::Image::named(m->isSender ? "s_n_like_gray_normal" : "s_n_like_normal");
    auto hover = ui::Image::named(m->isSender ? "s_n_like_gray_hover" : "s_n_like_hover");
    // A message already marked this way shows the highlighted image at rest and takes no further
    // taps.
    if (chat_view_controller_media_cells::isTrue(chat_view_controller_media_cells::entryOf(m->msgDic(), "setAsFeed"))) {
      normal = hover;
      like->setUserInteractionEnabled(false);
    }
    like->setImage(normal, ui::ControlState::Normal);
    like->setImage(hover, ui::ControlState::Highlighted);
    // The recognizer keeps the callback, and the controller leads to the recognizer through its
    // views. A strong pointer here would close that circle and keep the controller alive.
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self(), [weak](ui::GestureRecognizer& g) {
      if (auto s = weak.lock(); s && g.state() == ui::GestureRecognizerState::Recognized) s->tapLike(g);
    });
    like->addGestureRecognizer(tap);
    // The size is read after the possible swap above, so it belongs to the image that is really
    // shown. Without an image it is empty.
    ui::Size size = normal ? normal->size() : ui::Size{};
    // The button sits in the top left corner of an own picture and the top right corner of a
    // received one, half a point beyond the edge in both directions.
    double x = m->isSender ? px - 0.5 : px + pw - size.width + 0.5;
    like->setFrame({x, b.y() - 0.5, size.width, size.height});
    if (parent) parent->addSubview(like);
  }

  // Has to follow the frame, image and content mode, because the mask is drawn from all three. If
  // it ran earlier, the view would have an empty size and the picture would stay uncut.
  setImageViewMask(picture, bubble, m->isSender);

  // A sent picture whose upload is over (taken, failed or presend) shows no
  // overlay: its percentage is never brought to the end and would darken it.
  constexpr int kSendOver = KRMsgManager::kStatusSent | KRMsgManager::kStatusFailed | KRMsgManager::kStatusPreSent;
  if (m->isSender && (m->msgStatus & kSendOver) != 0) return cell;
  // Received pictures reach this point too, since the return above concerns own messages only. The
  // overlay is a child of the picture, so it is clipped to the same rounded corners.
  auto progress = std::make_shared<CustomWaterProgressView>(picture->bounds());
  progress->setTag(kTagPictureProgress);
  picture->addSubview(progress);
  progress->setProgress(m->sentPercent);
  return cell;
}

// ---- Voice ----

ui::TableViewCellPtr ChatViewController::drawAudioMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  auto row = chat_view_controller_media_cells::rowOf(cell);
  if (!row || ip.row < 0 || ip.row >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  auto bubble = row->bubbleBtn;
  row->voicePlayImg->setHidden(false);

  int d = audioDurationOf(*m);
  double width = audioBubbleWidthFor(d);
  ui::Rect b = bubble->frame();
  auto label = row->durationLabel;
  ui::Rect lf = label->frame();
  char text[16];
  // The shown value stops at 60, while the bubble's width is worked out from the full duration. As
  // the duration is at least 1, the text runs from 01'' to 60'' and fits the buffer easily.
  std::snprintf(text, sizeof text, "%02d''", std::min(d, 60));
  label->setText(text);

  double bx, lx, ix;
  ui::ConstImagePtr icon;
  ui::Size iconSize;
  // An own voice is built from right to left: the bubble ends 10 before the avatar, the duration
  // stands 5 to its left and the icon sits 12 inside its right edge. A received one mirrors this
  // from the bubble's existing x.
  if (m->isSender) {
    bx = chat_view_controller_media_cells::roundAvatarX(*row) - chat_view_controller_media_cells::kBubbleGap - width;
    // An own duration is revealed only once the message is sent; until then the label stays as the
    // cell brought it.
    if (m->sent()) label->setHidden(false);
    lx = bx - lf.width() - 5;
    icon = snd_voice_bg;
    iconSize = chat_view_controller_media_cells::halfPixelSize(icon);
    ix = bx + width - iconSize.width - 12;
  } else {
    bx = b.x();
    label->setHidden(false);
    lx = bx + width + 5;
    icon = isMyAttentionUser(m->senderUserId) ? rcv_voice_attention_bg : rcv_voice_bg;
    iconSize = chat_view_controller_media_cells::halfPixelSize(icon);
    ix = bx + 12;
  }
  // Places the label's top 22 below the bubble's top, measured from the fixed voice height because
  // the bubble still has its old frame here.
  label->setFrame({lx, b.y() + chat_view_controller_media_cells::kVoiceHeight - 20, lf.width(), lf.height()});
  row->voicePlayImg->setImage(icon);
  // Centres the icon in the bubble: one 20 high starts 11 below the top.
  row->voicePlayImg->setFrame({ix, b.y() + (chat_view_controller_media_cells::kVoiceHeight - iconSize.height) / 2, iconSize.width, iconSize.height});
  bubble->setFrame({bx, b.y(), width, chat_view_controller_media_cells::kVoiceHeight});

  // A missing "read" entry counts as unread, because entryOf gives null and isTrue turns that into
  // false. The mark takes the duration label's x but keeps its own y, so it moves sideways with
  // the bubble's width.
  if (!m->isSender && !chat_view_controller_media_cells::isTrue(chat_view_controller_media_cells::entryOf(m->msgDic(), "read")))
    if (auto others = std::dynamic_pointer_cast<OthersChatMsgCell>(row)) {
      ui::Rect rf = others->audioReadImg->frame();
      others->audioReadImg->setFrame({lx, rf.y(), rf.width(), rf.height()});
      others->audioReadImg->setHidden(false);
    }
  return cell;
}

// ---- Place ----

ui::TableViewCellPtr ChatViewController::drawPosMsgCell(const ui::TableViewCellPtr& cell, const ui::IndexPath& ip) {
  auto row = chat_view_controller_media_cells::rowOf(cell);
  if (!row || ip.row < 0 || ip.row >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  auto bubble = row->bubbleBtn;
  auto parent = bubble->superview();
  ui::Rect b = bubble->frame();
  double bx = m->isSender ? chat_view_controller_media_cells::roundAvatarX(*row) - chat_view_controller_media_cells::kBubbleGap - chat_view_controller_media_cells::kPlaceWidth : b.x();
  ui::Rect frame{bx, b.y(), chat_view_controller_media_cells::kPlaceWidth, chat_view_controller_media_cells::kPlaceHeight};
  bubble->setFrame(frame);
  // The map picture covers the bubble's whole frame and takes the place of its background.
  bubble->setBackgroundImage(nullptr, ui::ControlState::Normal);
  bubble->setBackgroundImage(nullptr, ui::ControlState::Highlighted);

  auto map = std::make_shared<ui::ImageView>(frame);
  map->layer().cornerRadius = 6;
  map->setClipsToBounds(true);
  map->setTag(kTagMapPicture);
  map->setAutoresizingMask(bubble->autoresizingMask());
  map->setBackgroundColor(ui::Color::clear());
  map->setImage(ui::Image::named(m->isSender ? "15_s_n_chat_location_gary" : "15_s_n_chat_location_other"));
  if (parent) parent->addSubview(map);

  // Kept in a local because the caption below is a reference into it.
  const nlohmann::json body = m->msgBodyDic();
  const auto& caption = chat_view_controller_media_cells::entryOf(body, "label");
  std::string text = caption.is_string() ? caption.get<std::string>() : "";
  // Only the part before the first '@' is shown: "Cafe@1,2" becomes "Cafe", and a text without the
  // sign stays whole.
  if (auto at = text.find('@'); at != std::string::npos) text.resize(at);
  ui::Font font = ui::Font::systemFont(13);
  // The strip is 7.5 narrower than the map and shifted by side. It covers 1 to 210.5 of an own map
  // and 6.5 to 216 of a received one.
  double x0 = bx + (m->isSender ? 1 : 6.5);
  double stripWidth = chat_view_controller_media_cells::kPlaceWidth - 7.5;
  double textWidth = 203.5;
  // A short or empty caption still gets a strip 29 high. Longer text is measured within a height
  // of 58, in line with the two lines the label allows.
  double k = std::max(ui::TextLayout::sizeWithFont(text, font, {textWidth, 58}).height, 29.0);
  // Anchored to the bottom, so a taller caption grows upwards. At a height of 29 the strip starts
  // 92 below the map's top and ends 1 above its bottom.
  ui::Rect stripFrame{x0, b.y() + chat_view_controller_media_cells::kPlaceHeight - k - 1, stripWidth, k};
  auto strip = std::make_shared<ui::ImageView>(stripFrame);
  strip->setImage(chat_view_controller_media_cells::stretch("s_n_chat_img_mask", 13, 10));
  strip->setTag(kTagCaptionStrip);
  if (parent) parent->addSubview(strip);

  // Added after the strip so that the text is drawn on top of it. The text width of 203.5 leaves 3
  // on each side within the strip.
  auto label = chat_view_controller_media_cells::plainLabel(text, font, ui::Color::whiteColor(), {x0 + 3, stripFrame.y(), textWidth, k});
  label->setLineBreakMode(ui::LineBreakMode::CharWrap);
  label->setNumberOfLines(2);
  label->setTag(kTagTextLabel);
  if (parent) parent->addSubview(label);
  return cell;
}

// ---- Rich content ----

double ChatViewController::heightOfSingleCustomMadeMsg(const MsgPtr& msg) {
  // The same answer for a null message as pictureContentHeight gives.
  if (!msg) return -1;
  return chat_view_controller_media_cells::singleCardOf(*msg).height();
}

ui::TableViewCellPtr ChatViewController::drawCustomMadeMsgCell(const ui::TableViewCellPtr& cell,
                                                               const ui::IndexPath& ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[ip.row];
  // A body without entries can't be laid out as a card, so it is drawn as an ordinary text bubble
  // with a fixed text.
  if (m->countOfRichMsg() > 0) return drawNormalCustomMsgCell(cell, m);
  return drawTextMsgCell(cell, std::string(kUnknownMsgText), m->isSender);
}

ui::TableViewCellPtr ChatViewController::drawNormalCustomMsgCell(const ui::TableViewCellPtr& cell, const MsgPtr& msg) {
  auto row = chat_view_controller_media_cells::rowOf(cell);
  if (!row || !msg) return cell;
  const int n = msg->countOfRichMsg();
  if (n <= 0) return cell;
  auto bubble = row->bubbleBtn;
  auto container = std::make_shared<ui::View>();
  container->setTag(kTagRichContainer);
  container->setBackgroundColor(ui::Color::clear());
  double height = 0;

  if (n == 1) {
    // A single card has no buttons of its own. With interaction off, touches go through the
    // container and its children to the bubble, which gets the same frame.
    container->setUserInteractionEnabled(false);
    chat_view_controller_media_cells::SingleCard card = chat_view_controller_media_cells::singleCardOf(*msg);
    auto title = KRExpressionLabel::expressionLabelWithText(msg->composeRichMsgTitleAtIndex(0).value_or(""), 16,
                                                            ui::TextAlignment::Left, true);
    // Two lines go with the cap of 50 on the title's height in singleCardOf.
    title->setNumberOfLines(2);
    title->setAutoresizingMask(bubble->autoresizingMask());
    title->setFrame({10, 16, chat_view_controller_media_cells::kCardInnerWidth, card.titleHeight});
    container->addSubview(title);

    container->addSubview(chat_view_controller_media_cells::plainLabel(msg->timeWithRichMsg().value_or(""), ui::Font::systemFont(11),
                                     ui::Color::darkGray(), {10, card.dateY(), chat_view_controller_media_cells::kCardInnerWidth, 12}));

    auto picture = imageViewWithUrl(msg->imageUrlWithRichMsgAtIndex(0), {10, card.pictureY(), chat_view_controller_media_cells::kCardInnerWidth, 150},
                                    ui::ContentMode::ScaleAspectFit);
    picture->setClipsToBounds(true);
    container->addSubview(picture);

    // The description is drawn in plain black: the article's text must stay readable.
    auto desc = KRExpressionLabel::expressionLabelWithText(msg->composeRichMsgDescriptAtIndex(0).value_or(""), 16);
    desc->setUserInteractionEnabled(false);
    desc->setAutoresizingMask(bubble->autoresizingMask());
    desc->setTextColor(ui::Color::black());
    desc->setFrame({10, card.descY(), chat_view_controller_media_cells::kCardInnerWidth, card.descHeight});
    container->addSubview(desc);

    auto line = std::make_shared<ui::ImageView>(ui::Rect{10, card.separatorY(), chat_view_controller_media_cells::kCardInnerWidth, 1});
    line->setImage(ui::Image::named("s_chat_info_custom_made_line_bg@2x"));
    line->setUserInteractionEnabled(false);
    container->addSubview(line);

    // The last row has its own view, so the label and arrow are placed relative to it. An arrow 20
    // high in a row of 43 starts at 11.5.
    double rowHeight = card.readMoreRowHeight();
    auto readMore = std::make_shared<ui::View>(ui::Rect{0, card.readMoreY(), chat_view_controller_media_cells::kCardWidth, rowHeight});
    readMore->addSubview(chat_view_controller_media_cells::plainLabel(std::string(kReadMoreText), ui::Font::systemFont(16), ui::Color::black(),
                                    {10, 9, chat_view_controller_media_cells::kCardInnerWidth, card.readMoreHeight}));
    auto arrow = std::make_shared<ui::ImageView>(ui::Rect{264, (rowHeight - 20) / 2, 15, 20});
    arrow->setImage(ui::Image::named("s_chat_info_custom_made_arrow@2x"));
    arrow->setContentMode(ui::ContentMode::ScaleAspectFit);
    arrow->setUserInteractionEnabled(false);
    readMore->addSubview(arrow);
    container->addSubview(readMore);
    height = card.height();
  } else {
    auto header = std::make_shared<ui::View>(ui::Rect{0, 0, chat_view_controller_media_cells::kCardWidth, chat_view_controller_media_cells::kCardHeaderHeight});
    auto picture = imageViewWithUrl(msg->imageUrlWithRichMsgAtIndex(0), {10, 12, chat_view_controller_media_cells::kCardInnerWidth, 150},
                                    ui::ContentMode::ScaleAspectFit);
    picture->setUserInteractionEnabled(false);
    picture->setClipsToBounds(true);
    header->addSubview(picture);

    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, chat_view_controller_media_cells::kCardWidth, chat_view_controller_media_cells::kCardHeaderHeight});
    // Tag 0 stands for the header's entry; the buttons made by viewWithCustomMsg carry 1 and up.
    // clickMsgBtn1 receives them all and needs the tag to tell them apart.
    button->setTag(0);
    button->addTarget(
        self(),
        [weak](ui::Control& sender, const ui::ControlEventInfo& info) {
          if (auto s = weak.lock()) s->clickMsgBtn1(sender, info);
        },
        ui::ControlEvent::TouchUpInside);
    // Only the header button gets a long press here; the entry rows below it react to taps alone.
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->addTarget(self(), [weak](ui::GestureRecognizer& g) {
      if (auto s = weak.lock()) s->longClickMsgBtn(g);
    });
    press->setDelegate(sharedAs<ChatViewController>());
    button->addGestureRecognizer(press);
    header->addSubview(button);

    // Lies over the button, but plainLabel turned its interaction off, so a tap on the title still
    // reaches the button. It runs from 128 to 162, flush with the picture's bottom edge.
    auto title = chat_view_controller_media_cells::plainLabel(msg->composeRichMsgTitleAtIndex(0).value_or(""), ui::Font::boldSystemFont(18),
                            ui::Color::whiteColor(), {10, 128, chat_view_controller_media_cells::kCardInnerWidth, 34});
    title->setNumberOfLines(1);
    // Replaces the clear background from plainLabel, so that white text stays legible over a
    // bright picture.
    title->setBackgroundColor(ui::Color::black().withAlpha(0.5));
    header->addSubview(title);
    container->addSubview(header);

    // Starts as the header, so the height is still defined if no entry view is created.
    std::shared_ptr<ui::View> last = header;
    for (int i = 1; i < n; ++i)
      if (auto entry = viewWithCustomMsg(msg, i, chat_view_controller_media_cells::kCardHeaderHeight, container)) last = entry;
    // With three entries the last row starts at 172 + 63 = 235 and ends at 298, which makes the
    // card 305 high with its bottom margin.
    height = last->frame().maxY() + 7;
  }

  // The card's place is fixed and doesn't depend on the bubble's earlier frame or on the sender.
  // Bubble and container share the frame, so the bubble lies exactly behind the card.
  ui::Rect frame{chat_view_controller_media_cells::kCardX, chat_view_controller_media_cells::kCardY, chat_view_controller_media_cells::kCardWidth, height};
  bubble->setFrame(frame);
  container->setFrame(frame);
  if (auto parent = bubble->superview()) parent->addSubview(container);
  return cell;
}

// Builds the row for one further entry and adds it to parent when there is one. Index 0 belongs to
// the header, so the first row here is 1 and starts right at offsetHeight; index 3 starts 126
// further down.
std::shared_ptr<ui::View> ChatViewController::viewWithCustomMsg(const MsgPtr& msg, int index, double offsetHeight,
                                                                const std::shared_ptr<ui::View>& parent) {
  if (!msg || index < 1) return nullptr;
  auto entry = std::make_shared<ui::View>(
      ui::Rect{0, offsetHeight + (index - 1) * chat_view_controller_media_cells::kEntryRowHeight, chat_view_controller_media_cells::kCardWidth, chat_view_controller_media_cells::kEntryRowHeight});
  auto line = std::make_shared<ui::ImageView>(ui::Rect{10, 0, chat_view_controller_media_cells::kCardInnerWidth, 1});
  line->setImage(ui::Image::named("s_chat_info_custom_made_line_bg@2x"));
  line->setUserInteractionEnabled(false);
  entry->addSubview(line);

  auto title = chat_view_controller_media_cells::plainLabel(msg->composeRichMsgTitleAtIndex(index).value_or(""), ui::Font::systemFont(15),
                          ui::Color::black(), {10, 1, 208, chat_view_controller_media_cells::kEntryRowHeight - 2});
  title->setNumberOfLines(2);
  entry->addSubview(title);

  // The picture ends at 233 + 45 = 278, level with the right end of the separator line, and leaves
  // 15 between itself and the title.
  auto picture = imageViewWithUrl(msg->imageUrlWithRichMsgAtIndex(index), {233, 9, 45, 45},
                                  ui::ContentMode::ScaleAspectFill);
  // Filling the square can enlarge the picture past its frame, and without clipping it would cover
  // the title or the neighbouring rows.
  picture->setClipsToBounds(true);
  picture->setUserInteractionEnabled(false);
  entry->addSubview(picture);

  // The entry's index as the tag tells the tap which link to open.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, chat_view_controller_media_cells::kCardWidth, chat_view_controller_media_cells::kEntryRowHeight});
  button->setTag(index);
  button->addTarget(
      self(),
      [weak](ui::Control& sender, const ui::ControlEventInfo& info) {
        if (auto s = weak.lock()) s->clickMsgBtn1(sender, info);
      },
      ui::ControlEvent::TouchUpInside);
  // Added last so that it lies above the title and picture and takes taps over the whole row.
  entry->addSubview(button);
  if (parent) parent->addSubview(entry);
  return entry;
}

}  // namespace parlix
