// Row heights and their cache, the two pure-text bubbles (text and system
// band), the label gestures, the thread line that joins a run of one sender,
// and the background fetch of a sender the screen does not know yet.
#include "chat/ChatViewController.h"

#include <algorithm>
#include <limits>

#include "Engine/KorvaleEngine.h"
#include "Utils/KRRoundImageView.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "data/KRMsgManager.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace chat_view_controller_heights {
// An unset value matches nothing, not even an empty string. The comparison is exact, so both sides
// must already be in the same letter case.
bool textIs(const std::optional<std::string>& t, std::string_view v) { return t && *t == v; }

// Folds an empty string into "no value", so that a stored but blank name or avatar counts as
// missing when the result is tested as a condition.
std::optional<std::string> nonEmpty(std::optional<std::string> t) {
  if (t && t->empty()) return std::nullopt;
  return t;
}

// Yields no value for a non-object, a missing key or a value that is not a string, so a malformed
// body ends in a failed match instead of a JSON exception. The result is lowercased because
// callers compare it with lowercase words through textIs.
std::optional<std::string> textOfKey(const nlohmann::json& dic, const char* key) {
  if (!dic.is_object()) return std::nullopt;
  auto it = dic.find(key);
  if (it == dic.end() || !it->is_string()) return std::nullopt;
  return base::text::lowercase(it->get<std::string>());
}

// The text a system row shows: the body description for event bodies, the composed event text otherwise.
std::string systemText(const KRMsgItemInfo& m) {
  if (m.msgType == KRMsgType::kEventBody) return m.bodyDesc().value_or("");
  return m.composeSystemMsgBody().value_or("");
}
}  // namespace chat_view_controller_heights

// Row i is allMessages[i], one to one. The range checks in the methods below rest on this.
int ChatViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return static_cast<int>(allMessages.size());
}

// Falls back to 320 while there is no table, so that text can be measured before the view exists.
double ChatViewController::tableWidth() const { return tableView ? tableView->frame().width() : 320; }

// Measures feed, notice and share text on the shared label, whose font and text are left changed
// afterwards. Missing or empty text counts as 10 high, so a notice without text has a content
// height of 10 + 30 = 40.
ui::Size ChatViewController::feedContentSizeWithMaxHeight(const std::optional<std::string>& text) {
  double w = tableWidth() - kTextWidthMargin;
  if (!text || text->empty()) return {w, 10};
  auto& label = KRExpressionLabel::shareInstance();
  label.setFont(ui::Font::systemFont(kTextFontSize));
  label.setText(*text);
  ui::Size s = label.sizeThatFits({w, std::numeric_limits<double>::max()});
  // The text is laid out without a height limit and cut afterwards: 45 stays 45, while 90 becomes
  // 60.
  s.height = std::min(s.height, 60.0);
  return s;
}

// Returns the height of what the bubble holds, without row margins, name line or time header. The
// order of the tests decides overlapping cases: fixed message types first, then system lines,
// event bodies, feed messages, and last the kinds inside a custom body. A result of -1 means there
// is no content to measure. Reading a malformed body may throw, and
// tableViewHeightForRowAtIndexPath catches that.
double ChatViewController::contentHeightOf(const MsgPtr& msg) {
  const auto& m = *msg;
  double w = tableWidth() - kTextWidthMargin;
  switch (m.msgType) {
    case KRMsgType::kText: {
      std::string body = m.msgBody().value_or("");
      // This call has to come right before the fit is read below, because it leaves the text on
      // the shared label. Any other measurement in between would replace that text.
      double h = KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(body, kTextFontSize, w);
      // The shared label still holds the text as measured, with the font and
      // picture size of the bubble's label: its fitting size (laid out
      // already) is the bubble's, kept for drawing the row.
      if (RowCacheEntry* entry = rowCacheEntryOf(msg)) {
        // Width and text are stored with the fit, and fitBubbleLabel reuses it while both still
        // match. A text row is then laid out once for its height and not again for its bubble.
        entry->fit = KRExpressionLabel::shareInstance().sizeThatFits({w, std::numeric_limits<float>::max()});
        entry->fitText = std::move(body);
        entry->fitted = true;
        // Marks the fit as valid for the bubble's own label. fitWithMeasuringLabel accepts only
        // fits flagged true, so the two kinds of result are not mixed up.
        entry->fittedByMeasuringLabel = false;
        entry->fitWidth = w;
      }
      // A single short line measures the minimum of 30, which gives 35 here and a row of 63 once
      // the margin of 28 is added.
      return h + 5;
    }
    case KRMsgType::kPicture:
      return pictureContentHeight(msg);
    case KRMsgType::kVoice:
      return 35;
    case KRMsgType::kPlace:
      return 122;
    case KRMsgType::kPersonCard:
    case KRMsgType::kGroupCard:
      return 99;
    // The text part is capped at 60, so a notice is at most 90 high.
    case KRMsgType::kSpecialNotice:
    case KRMsgType::kNotice:
      return feedContentSizeWithMaxHeight(msg->composeSpecialMsg()).height + 30;
    default:
      break;
  }
  // Must come before the event body test below: an event body that counts as a system message is
  // measured as a line of small text, and the remaining ones get the fixed 121.
  if (m.isSystemMsgType()) {
    auto& label = KRExpressionLabel::shareInstance();
    label.setFont(ui::Font::systemFont(kSystemFontSize));
    label.setText(chat_view_controller_heights::systemText(m));
    return label.sizeThatFits({w, std::numeric_limits<double>::max()}).height;
  }
  if (m.msgType == KRMsgType::kEventBody) return 121;
  if (m.isFeedChatType()) {
    // Has to run before feedInfo is read. m refers to the same record as msg, so the lines below
    // see whatever the parse stored.
    msg->parseFeedMsg();
    bool pictures = m.feedInfo && m.feedInfo->picIds && !m.feedInfo->picIds->empty();
    // A custom body can carry its picture under "img" in its object without any picture ids in
    // feedInfo, so that is checked as a second source.
    if (!pictures && m.msgType == KRMsgType::kCustomBody) {
      auto obj = m.objectDic();
      pictures = obj.is_object() && obj.contains("img");
    }
    if (pictures) return 122;
    // Without text this is 10 + 44 = 54, and with long text at most 60 + 44 = 104.
    return feedContentSizeWithMaxHeight(m.feedInfo ? m.feedInfo->text : std::nullopt).height + 44;
  }
  // Types that no branch above claimed have no measurable content. With the margin of 28 their row
  // ends up 27 high.
  if (m.msgType != KRMsgType::kCustomBody) return -1;

  auto kind = m.typeOfWhisperMsg();
  auto objectType = m.objectType();
  auto shareFeedType = m.feedTypeNameOfShareFeedMsg();
  // A share describes itself through its object and source parts, a shared feed through separate
  // accessors. The two flags choose which set of fields the branches below read.
  bool share = chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindShare);
  bool shareFeed = chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindShareFeed);
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindWhisper) || chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindWhisperEmoji)) return 85;
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindWhisperVoice)) return 65;
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindEmojiDaub2) || chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindEmojiDaub) ||
      chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindEmojiDiy))
    return 100;
  // Three spellings of a link share the same card: a share whose source type is "site", a share
  // whose object type is "link", and the share link kind itself.
  if ((share && chat_view_controller_heights::textIs(chat_view_controller_heights::textOfKey(m.srcDic(), "type"), "site")) || (share && chat_view_controller_heights::textIs(objectType, "link")) ||
      chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindShareLink))
    return 99;
  if ((share && chat_view_controller_heights::textIs(objectType, "activity")) || chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindActivity) ||
      (shareFeed && chat_view_controller_heights::textIs(shareFeedType, "activity"))) {
    std::optional<std::string> name;
    // A share takes its group name from the source description, but only when its object part
    // really is an object. The other activity kinds take it from the feed fields.
    if (share)
      name = m.objectDic().is_object() ? m.srcDes() : std::nullopt;
    else
      name = m.feedGroupNameOfShareFeedMsg();
    // A group name adds a line of 31 to the card: 99 + 31 = 130.
    return name && !name->empty() ? 130 : 99;
  }
  if ((share && chat_view_controller_heights::textIs(objectType, "cengfan")) || chat_view_controller_heights::textIs(kind, "cengfan") ||
      (shareFeed && chat_view_controller_heights::textIs(shareFeedType, "cengfan")))
    return 99;
  // Reached only by shares that the link, activity and "cengfan" branches above did not take, so
  // this block has to stay below them.
  if (share || shareFeed) {
    std::optional<std::string> groupName, desc, picture;
    if (share) {
      // If the object part has the wrong shape, all three values stay unset and the card is
      // measured as one without text: 10 + 44 = 54.
      if (m.objectDic().is_object()) {
        groupName = m.srcDes();
        desc = m.objectDes().value_or("");
        picture = m.objectAvatar();
      }
    } else {
      groupName = m.feedGroupNameOfShareFeedMsg();
      desc = m.feedDescOFShareFeedMsg();
      picture = m.feedPicUrlOfShareFeedMsg();
    }
    // A picture fixes the height at 122 whatever the description says. Otherwise the capped text
    // decides. A picture with a group name gives 122 + 31 = 153.
    double h = picture && !picture->empty() ? 122 : feedContentSizeWithMaxHeight(desc).height + 44;
    if (groupName && !groupName->empty()) h += 31;
    return h;
  }
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindRichContent)) {
    int n = m.countOfRichMsg();
    // A body without entries still gets a small bubble of 30. One entry has a layout of its own,
    // and from two on the height grows linearly: three entries give 63 * 3 + 106 = 295.
    if (n <= 0) return 30;
    if (n == 1) return heightOfSingleCustomMadeMsg(msg);
    return 63.0 * n + 106;
  }
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindComment)) return 80;
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindVoiceChat)) return 40;
  if (chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindGiftGroup) || chat_view_controller_heights::textIs(kind, KRMsgItemInfo::kKindGiftSingle)) return 121;
  // Any other kind is shown through its description and measured like plain text, but without the
  // extra 5 of a text row. A missing description gives the minimum height.
  return KRExpressionLabel::heihtOfKRExpressionLabelWithTextHasMinHeight(m.descOfWhisperMsg().value_or(""),
                                                                          kTextFontSize, w);
}

// Adds up the row: content height, margin, then the name line and the time header where they
// apply. A row outside the list is 0 high.
double ChatViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size())) return 0;
  const auto& msg = allMessages[indexPath.row];
  double content = 0;
  // Only the content height is cached. The name line and the header depend on the row's position
  // and on showTime, so they are worked out again on every call.
  if (auto cached = cachedHeightOf(msg)) {
    content = *cached;
  } else {
    try {
      content = contentHeightOf(msg);
    } catch (const std::exception& e) {
      // A body of the wrong shape is measured as nothing drawn.
      PLX_LOG_WARN("chat row {} not measured: {}", msg->msgId, e.what());
      content = -1;
    }
    // Keeps the map bounded without a sweep on every insert: with 100 messages it runs once there
    // are more than 264 entries. It drops records that no longer exist, while live records keep
    // their heights even when they are not in the list.
    if (msgHeightDic_.size() > 2 * allMessages.size() + 64)
      std::erase_if(msgHeightDic_, [](const auto& e) { return e.second.record.expired(); });
    // Assigning replaces a stale entry left by a freed record at the same address. A height of -1
    // is stored too, but cachedHeightOf treats it as absent, so such a row is measured again next
    // time.
    msgHeightDic_[msg.get()] = HeightEntry{msg, content};
  }
  // The first row always carries the time header. The flag is written to the message itself and
  // stays there if the message later moves down the list. It must be set before the header height
  // is added below.
  if (indexPath.row == 0) msg->showTime = true;
  int type = msg->msgType;
  bool compact = type == KRMsgType::kPicture || type == KRMsgType::kPlace || type == KRMsgType::kPersonCard ||
                 type == KRMsgType::kGroupCard || msg->isFeedChatType();
  // Cards, pictures and feed messages get a smaller margin: a place row is 122 + 20 = 142, a voice
  // row 35 + 28 = 63.
  double h = content + (compact ? 20 : 28);
  // Within a run of one sender the rows with the small avatar leave the name out, so they get no
  // space for it.
  if (currentShowName(msg) && !currentAvatarShowSmall(indexPath.row)) h += kNameLineHeight;
  if (msg->showTime) h += kHeaderHeight;
  return h;
}

// Looks the record up by address and then confirms its identity, since an address can be used
// again after a record is freed. Heights of zero or less count as not cached.
std::optional<double> ChatViewController::cachedHeightOf(const MsgPtr& msg) const {
  auto it = msgHeightDic_.find(msg.get());
  if (it == msgHeightDic_.end() || it->second.height <= 0) return std::nullopt;
  // The same record, not a new one at a freed address; no reference taken.
  const auto& record = it->second.record;
  // Two pointers share ownership when neither orders before the other. The weak pointer keeps its
  // control block alive even after the record is gone, so a new record cannot pass as the old one.
  if (record.owner_before(msg) || msg.owner_before(record)) return std::nullopt;
  return it->second.height;
}

// With a bare pointer there is no owner to compare, so this checks that the stored record is still
// alive. The pointer serves as a key and is not dereferenced.
std::optional<double> ChatViewController::cachedHeightForTesting(const KRMsgItemInfo* msg) const {
  auto it = msgHeightDic_.find(msg);
  if (it == msgHeightDic_.end() || it->second.height <= 0 || it->second.record.expired()) return std::nullopt;
  return it->second.height;
}

// Drops both the height and the cached label of each message. The lookup goes by address, not by
// row, so it works after the messages have left allMessages.
void ChatViewController::forgetHeightsOf(const std::vector<MsgPtr>& removed) {
  for (const auto& m : removed) {
    msgHeightDic_.erase(m.get());
    forgetRowCacheOf(m.get());
  }
}

// The row is resolved through the current list, so this must be called while the index still
// belongs to the intended message. A missing or out-of-range index is ignored.
void ChatViewController::clearMsgHeightWithIndexPath(const std::optional<ui::IndexPath>& indexPath) {
  if (!indexPath || indexPath->row < 0 || indexPath->row >= static_cast<int>(allMessages.size())) return;
  msgHeightDic_.erase(allMessages[indexPath->row].get());
  forgetRowCacheOf(allMessages[indexPath->row].get());
}

// The cached height has to go before the reload, otherwise the table would be given the old height
// for the changed row.
void ChatViewController::reloadTableRowAtIndex(const ui::IndexPath& indexPath, ui::TableViewRowAnimation animation) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size()) || !tableView) return;
  clearMsgHeightWithIndexPath(indexPath);
  tableView->reloadRowsAtIndexPaths({indexPath}, animation);
}

void ChatViewController::reloadTableRowWithIndexPaths(const std::vector<ui::IndexPath>& indexPaths,
                                                      ui::TableViewRowAnimation animation) {
  // Invalid rows are filtered out and the rest go to the table in a single reload. The caches of
  // the valid rows are dropped even if there is no table yet.
  std::vector<ui::IndexPath> valid;
  for (const auto& ip : indexPaths) {
    if (ip.row < 0 || ip.row >= static_cast<int>(allMessages.size())) continue;
    clearMsgHeightWithIndexPath(ip);
    valid.push_back(ip);
  }
  if (!valid.empty() && tableView) tableView->reloadRowsAtIndexPaths(valid, animation);
}

// ---- Bubbles ----

ChatViewController::RowCacheEntry* ChatViewController::rowCacheEntryOf(const MsgPtr& msg) {
  // Without a message there is nothing to key on. Callers accept the null and draw without a
  // cache.
  if (!msg) return nullptr;
  auto [it, added] = rowCache_.try_emplace(msg.get());
  RowCacheEntry* entry = &it->second;
  // A record freed since shares nothing with this one.
  if (!added && entry->record.lock() != msg) *entry = RowCacheEntry{};
  // The reference is weak, so the cache does not keep a deleted message alive. The use counter
  // grows with every request, which gives each entry a distinct age.
  entry->record = msg;
  entry->lastUse = ++rowCacheUses_;
  // Only a new entry can make the map grow, so the limit is checked just then. Expired records go
  // first, and live ones are dropped only if that was not enough.
  if (added && rowCache_.size() > 2 * allMessages.size() + 64) {
    // Keep the most recently configured rows of a long chat.
    std::erase_if(rowCache_, [](const auto& e) { return e.second.record.expired(); });
    if (rowCache_.size() > 2 * allMessages.size() + 64) {
      std::vector<uint64_t> uses;
      for (const auto& [k, e] : rowCache_) uses.push_back(e.lastUse);
      // With 100 messages the 132 most recently used entries survive. At least 32 are kept, so
      // this iterator points at an element and may be dereferenced below.
      auto keep = uses.end() - std::min<size_t>(uses.size(), allMessages.size() + 32);
      // A partial sort is enough: the element at this position becomes the smallest use number to
      // keep. The numbers are distinct, so exactly the intended count remains.
      std::nth_element(uses.begin(), keep, uses.end());
      uint64_t oldest = *keep;
      std::erase_if(rowCache_, [oldest](const auto& e) { return e.second.lastUse < oldest; });
    }
    // Looked up again after the erasures. The entry is certain to be there: its message is alive
    // and it has the highest use number.
    it = rowCache_.find(msg.get());
    entry = &it->second;
  }
  return entry;
}

void ChatViewController::forgetRowCacheOf(const KRMsgItemInfo* msg) { rowCache_.erase(msg); }

std::shared_ptr<KRExpressionLabel> ChatViewController::makeContentLabel(const std::string& text, double fontSize,
                                                                        const ui::Color& color) {
  auto label = std::make_shared<KRExpressionLabel>();
  // The gesture methods recognise text labels by this tag, so a label without it would not respond
  // to a click.
  label->setTag(kTagTextLabel);
  label->setBackgroundColor(ui::Color::clear());
  label->setTextColor(color);
  label->setFont(ui::Font::systemFont(fontSize));
  // Must agree with the picture size the shared label has while text rows are measured, or a text
  // with pictures would not fit the row height computed for it.
  label->setImageSize({30, 30});
  // Set last, so that font, colour and picture size are in place when the text is built.
  label->setText(text);
  return label;
}

ui::TableViewCellPtr ChatViewController::drawTextMsgCell(const ui::TableViewCellPtr& cell,
                                                         const ui::IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[indexPath.row];
  return drawTextMsgCell(cell, m->msgBody(), m->isSender);
}

std::shared_ptr<KRExpressionLabel> ChatViewController::bubbleLabelFor(const MsgPtr& msg, const std::string& text,
                                                                      double fontSize, const ui::Color& color,
                                                                      bool* fresh, RowCacheEntry** entryOut) {
  ui::Font font = ui::Font::systemFont(fontSize);
  RowCacheEntry* entry = rowCacheEntryOf(msg);
  *entryOut = entry;
  *fresh = false;
  // The cached label is reused only if text, font and colour are all unchanged. The caller learns
  // through fresh whether it got a new label, which still needs its gesture recognizers.
  if (entry && entry->label && entry->text == text && entry->font == font && entry->color == color) {
    // The text takes its paragraph alignment from the label when it is
    // built, so it stays left-aligned as a new label would be. A row that
    // showed the message before loses the label when it is added here.
    entry->label->setTextAlignment(ui::TextAlignment::Left);
    return entry->label;
  }
  auto label = makeContentLabel(text, fontSize, color);
  *fresh = true;
  if (entry) {
    entry->label = label;
    entry->text = text;
    entry->font = font;
    entry->color = color;
    // A fit stored while measuring the row height survives if it was made for this same text, and
    // is discarded otherwise.
    if (entry->fitText != text) entry->fitted = false;
  }
  return label;
}

// Returns the stored fit if it was made for this width and text by a label set up like the
// bubble's. bubbleLabelFor must have run first, because entry->text is what the fit is checked
// against and filed under.
ui::Size ChatViewController::fitBubbleLabel(RowCacheEntry* entry, KRExpressionLabel& label, double width) {
  if (entry && entry->fitted && !entry->fittedByMeasuringLabel && entry->fitWidth == width &&
      entry->fitText == entry->text)
    return entry->fit;
  ui::Size fit = label.sizeThatFits({width, std::numeric_limits<double>::max()});
  if (entry) {
    entry->fitText = entry->text;
    entry->fit = fit;
    entry->fitted = true;
    entry->fittedByMeasuringLabel = false;
    entry->fitWidth = width;
  }
  return fit;
}

// Sizes a system band on the shared label, the same one that measures system rows. Its picture
// size can change the result, so that size is part of what has to match before a stored fit is
// reused.
ui::Size ChatViewController::fitWithMeasuringLabel(RowCacheEntry* entry, const std::string& text, double fontSize,
                                                   double width) {
  auto& measure = KRExpressionLabel::shareInstance();
  // The shared label's picture size is left by whoever measured last.
  if (entry && entry->fitted && entry->fittedByMeasuringLabel && entry->fitWidth == width &&
      entry->fitImageSize == measure.imageSize() && entry->fitText == text)
    return entry->fit;
  measure.setFont(ui::Font::systemFont(fontSize));
  measure.setText(text);
  ui::Size fit = measure.sizeThatFits({width, std::numeric_limits<double>::max()});
  if (entry) {
    entry->fitText = text;
    entry->fit = fit;
    entry->fitted = true;
    entry->fittedByMeasuringLabel = true;
    entry->fitWidth = width;
    entry->fitImageSize = measure.imageSize();
  }
  return fit;
}

// Takes the label from the cache entry of configuringMsg_, sizes it, then sets the bubble's frame
// from the text size and the label's frame from the bubble. configuringMsg_ must therefore be the
// message whose body is passed in. Cells of another class are returned untouched.
ui::TableViewCellPtr ChatViewController::drawTextMsgCell(const ui::TableViewCellPtr& cell,
                                                         const std::optional<std::string>& body, bool isSender) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row) return cell;
  auto bubble = row->bubbleBtn;
  bool fresh = false;
  RowCacheEntry* entry = nullptr;
  auto label = bubbleLabelFor(configuringMsg_, body.value_or(""), kTextFontSize, ui::Color::black(), &fresh, &entry);
  label->setUserInteractionEnabled(true);
  label->setAutoresizingMask(bubble->autoresizingMask());
  double width = tableWidth() - kTextWidthMargin;
  ui::Size fit = fitBubbleLabel(entry, *label, width);
  double w = fit.width, h = fit.height;
  ui::Rect b = bubble->frame();
  double bh = std::max(h + 14, 42.0);
  // Text narrower than 35 gets the minimum bubble of 67. At 35 the sum is also 35 + 32 = 67, so
  // the width does not jump there. A text 80 wide gives 112.
  double bw = w < 35 ? 67 : w + 32;
  double bx, lx;
  if (isSender) {
    // A sent bubble is placed from its right edge, which stays 10 to the left of the avatar
    // however wide the text is. A received one keeps its left edge and grows to the right.
    bx = row->roundAvatar->frame().x() - 10 - bw;
    lx = bx + (bw - w) / 2 - 4;
  } else {
    bx = b.x();
    lx = bx + (bw - w) / 2 + 4.5;
  }
  bubble->setFrame({bx, b.y(), bw, bh});
  // The label is a sibling of the bubble, so its frame is in the coordinates of their common
  // parent. Its width is the text width again, or 35 in the minimum bubble.
  label->setFrame({lx, b.y() + (bh - h) / 2 - 1, bw - 32, h});
  // A reused label still has its recognizers. Registering again would add a second pair and report
  // one long press twice.
  if (fresh) registerLabelRecognizer(label);
  if (auto parent = bubble->superview()) parent->addSubview(label);
  return cell;
}

// Draws a system line as a band centred in the cell and moves the label into it. The band exceeds
// the text by 10 in width and 4 in height: text of 80 x 15 gives a band of 90 x 19, and the label
// inside gets 80 x 15 back.
ui::TableViewCellPtr ChatViewController::drawSysMsgCell(const ui::TableViewCellPtr& cell,
                                                        const ui::IndexPath& indexPath) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row || indexPath.row < 0 || indexPath.row >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[indexPath.row];
  std::string text = m->composeSystemMsgBody().value_or("");
  auto bubble = row->bubbleBtn;
  bool fresh = false;
  RowCacheEntry* entry = nullptr;
  auto label = bubbleLabelFor(m, text, kSystemFontSize, ui::Color::whiteColor(), &fresh, &entry);
  label->setUserInteractionEnabled(false);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setAutoresizingMask(bubble->autoresizingMask());
  ui::Size fit = fitWithMeasuringLabel(entry, text, kSystemFontSize, tableWidth() - kTextWidthMargin);
  double bw = fit.width + 10, bh = fit.height + 4;
  double contentWidth = row->contentView()->frame().width();
  ui::Rect b = bubble->frame();
  ui::Rect band{(contentWidth - bw) / 2, b.y(), bw, bh};
  bubble->setFrame(band);
  label->setFrame({band.x() + 5, band.y() + 2, bw - 10, bh - 4});
  // registerLabelRecognizer switches interaction on by itself. A reused label does not pass
  // through it and needs the switch here.
  if (fresh)
    registerLabelRecognizer(label);
  else
    label->setUserInteractionEnabled(true);
  if (auto parent = bubble->superview()) parent->addSubview(label);
  return cell;
}

// ---- Label gestures ----

void ChatViewController::registerLabelRecognizer(const std::shared_ptr<ui::View>& label) {
  if (!label) return;
  label->setUserInteractionEnabled(true);
  // The controller's row cache owns the labels and the labels own these callbacks, so a strong
  // reference would form a cycle and keep the controller alive.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  tap->addTarget(self(), [weak](ui::GestureRecognizer& g) {
    auto s = weak.lock();
    if (!s || g.state() != ui::GestureRecognizerState::Recognized) return;
    auto v = g.view();
    if (!v || !s->tableView) return;
    // The row is looked up when the gesture fires, not when the label is registered, because a
    // cached label can end up in another row after messages are inserted or removed.
    auto row = s->tableView->indexPathForRowAtPoint(g.locationInView(s->tableView.get()));
    if (!row) return;
    if (v->tag() == kTagFeedLabel) s->handleClickMsgAt(*row);
  });
  tap->setDelegate(sharedAs<ChatViewController>());
  label->addGestureRecognizer(tap);
  auto press = std::make_shared<ui::LongPressGestureRecognizer>();
  press->addTarget(self(), [weak](ui::GestureRecognizer& g) {
    if (auto s = weak.lock()) s->longClickMsgBtn(g);
  });
  press->setDelegate(sharedAs<ChatViewController>());
  label->addGestureRecognizer(press);
  // Expression labels also report the end of a touch, which arrives in lableTouchEnd. Other views
  // get just the two recognizers.
  if (auto expression = std::dynamic_pointer_cast<KRExpressionLabel>(label)) expression->setLabeldelegate(this);
}

// Accepts every touch and is used for its side effect: it remembers the row under the finger.
// lableTouchEnd receives no position and relies on tapIndexPath set here.
bool ChatViewController::shouldReceiveTouch(ui::GestureRecognizer& g, const ui::Touch& touch) {
  auto v = g.view();
  if (v && (v->tag() == kTagTextLabel || v->tag() == kTagFeedLabel) && tableView) {
    tapIndexPath = tableView->indexPathForRowAtPoint(touch.locationInView(tableView.get()));
  }
  return true;
}

bool ChatViewController::gestureRecognizerShouldBegin(ui::GestureRecognizer& g) {
  // In these two view types no gesture begins, and the cell backgrounds are left as they are.
  if (chatViewType_ == 3 || chatViewType_ == 4) return false;
  setCellBgNormal();
  auto v = g.view();
  // Clicks on these labels are handled by lableTouchEnd, so the tap recognizer is held back. A
  // long press on them may still begin.
  if (dynamic_cast<ui::TapGestureRecognizer*>(&g) && v && (v->tag() == kTagTextLabel || v->tag() == kTagFeedLabel))
    return false;
  return true;
}

void ChatViewController::lableTouchEnd(KRExpressionLabel& label) {
  if ((label.tag() == kTagTextLabel || label.tag() == kTagFeedLabel) && tapIndexPath) handleClickMsgAt(*tapIndexPath);
}

// ---- Thread line ----

bool ChatViewController::shouldDrawLine(const MsgPtr& msg) {
  // Decides whether a message may take part in the line that joins a run. Call records and rich
  // content stay outside, which also ends a run that reaches them.
  if (!msg) return false;
  if (msg->msgType == 40001) return false;
  if (msg->msgType == KRMsgType::kCustomBody && chat_view_controller_heights::textIs(msg->typeOfWhisperMsg(), KRMsgItemInfo::kKindRichContent))
    return false;
  return true;
}

// Draws a later row of a run: the round avatar gives way to the line image, and the next message
// decides whether the line goes on below. Rows without the small avatar and system rows are left
// unchanged.
ui::TableViewCellPtr ChatViewController::drawAvatarMsgCell(const ui::TableViewCellPtr& cell, bool showSmall,
                                                           const ui::IndexPath& indexPath) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  int i = indexPath.row;
  if (!row || !showSmall || i < 0 || i >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[i];
  if (m->isSystemMsgType()) return cell;
  row->roundAvatar->setHidden(true);
  if (auto others = std::dynamic_pointer_cast<OthersChatMsgCell>(row)) others->quickButtonsContainer->setHidden(true);
  row->avatarImageView->setHidden(false);
  row->avatarImageView->setImage(namedImage("s_chat_user_line_normal"));
  // Shape 3 ends the line in this row. It is the starting value because the last row has no
  // successor to continue it.
  int shape = 3;
  if (i + 1 < static_cast<int>(allMessages.size())) {
    const auto& next = allMessages[i + 1];
    if (next->showTime || next->isSystemMsgType() || !shouldDrawLine(next)) {
      shape = 3;
    } else if (m->isGroupMsg) {
      // In a group the side alone is not enough, since several people write on the left. Two
      // received messages belong together only if both sender ids are known and equal. In a single
      // chat comparing the side suffices.
      bool same = (m->isSender && next->isSender) ||
                  (!m->isSender && !next->isSender && m->senderUserId && next->senderUserId &&
                   *m->senderUserId == *next->senderUserId);
      shape = same ? 2 : 3;
    } else {
      shape = m->isSender == next->isSender ? 2 : 3;
    }
  }
  return drawVerticalLineFor(cell, shape, indexPath);
}

// Draws the first row of a run, where the line starts below the avatar. Its test of the next
// message must stay in step with the one in drawAvatarMsgCell, otherwise a line could start that
// the following row does not continue.
ui::TableViewCellPtr ChatViewController::handleDrawUserLineStartAt(const ui::TableViewCellPtr& cell,
                                                                   const ui::IndexPath& indexPath) {
  int i = indexPath.row;
  if (i < 0 || i + 1 >= static_cast<int>(allMessages.size())) return cell;
  const auto& m = allMessages[i];
  const auto& next = allMessages[i + 1];
  if (!shouldDrawLine(m) || next->showTime || next->isSystemMsgType() || !shouldDrawLine(next)) return cell;
  bool continues;
  if (m->isGroupMsg)
    continues = (m->isSender && next->isSender) || (!m->isSender && !next->isSender && m->senderUserId &&
                                                    next->senderUserId && *m->senderUserId == *next->senderUserId);
  else
    continues = m->isSender == next->isSender && !m->isSystemMsgType();
  if (!continues) return cell;
  return drawVerticalLineFor(cell, m->showTime ? 1 : 0, indexPath);
}

ui::TableViewCellPtr ChatViewController::drawVerticalLineFor(const ui::TableViewCellPtr& cell, int showType,
                                                             const ui::IndexPath&) {
  auto row = std::dynamic_pointer_cast<ChatMsgBaseCell>(cell);
  if (!row) return cell;
  // A run of three rows gets 0 or 1, then 2, then 3: lower half, both halves, upper half. Both
  // lines are set in each of these cases because a reused cell still has those of its former row.
  switch (showType) {
    case 0:
    case 1:
      row->topline->setHidden(true);
      row->bottomline->setHidden(false);
      break;
    case 2:
      row->topline->setHidden(false);
      row->bottomline->setHidden(false);
      break;
    case 3:
      row->topline->setHidden(false);
      row->bottomline->setHidden(true);
      break;
    default:
      break;
  }
  return cell;
}

bool ChatViewController::isMyAttentionUser(const std::optional<std::string>& uid) const {
  if (!uid || uid->empty() || attentionUids.empty()) return false;
  return std::find(attentionUids.begin(), attentionUids.end(), *uid) != attentionUids.end();
}

// ---- Senders not known yet ----

void ChatViewController::getPeerUserInfoBy(const std::optional<std::string>& uid, const MsgPtr& msg) {
  // Nothing is requested without an id, for system senders, or while a request for the same id is
  // pending. Many rows of one sender thus lead to a single request.
  if (!uid || KRMsgItemInfo::isFromSystem(*uid) || fetchingInfoDic.count(*uid)) return;
  // A stored name or a stored avatar is enough to count the sender as known.
  if (chat_view_controller_heights::nonEmpty(KRMsgManager::getSenderUserNameBy(*uid, "-1")) ||
      chat_view_controller_heights::nonEmpty(KRMsgManager::getSenderUserAvatarBy(*uid, "-1")))
    return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Marked before the request goes out, so rows drawn in the meantime do not ask again. The reply
  // block removes the mark for good and bad replies alike, after which a later row may try again.
  fetchingInfoDic[*uid] = "1";
  int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  std::string id = *uid;
  // Held weakly, so a pending request does not keep a deleted message alive.
  std::weak_ptr<KRMsgItemInfo> weakMsg = msg;
  // The block is registered before the request is made, so no reply can arrive without a receiver.
  // The shared tag connects the two.
  engine->addOnAppServiceBlock(
      [weak, id, weakMsg](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto s = weak.lock();
        if (s) std::erase(s->requestTags, tag);
        if (reply && !KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          auto result = reply->find("result");
          if (result != reply->end() && result->is_object()) {
            auto user = std::make_shared<KRUserInfo>();
            user->setUserInfoByJsonDic(*result);
            // Stored even if the screen has been closed in the meantime, so the next screen finds
            // the sender without a request. The steps that touch the controller check that it
            // still exists.
            KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, "-1");
            if (s && user->uid) s->peerUserInfoIdDic[*user->uid] = user;
            auto m = weakMsg.lock();
            if (s && m && s->tableView) {
              // Only a visible row that still shows this very message is reloaded. The list may
              // have changed since the request, so the row is found by comparing records, not by a
              // remembered index.
              for (const auto& ip : s->tableView->indexPathsForVisibleRows())
                if (ip.row < static_cast<int>(s->allMessages.size()) && s->allMessages[ip.row] == m)
                  s->reloadTableRowAtIndex(ip, ui::TableViewRowAnimation::None);
            }
          }
        }
        if (s) s->fetchingInfoDic.erase(id);
      },
      tag);
  base::Error error;
  if (!engine->getUserInfoWithUid(id, tag, &error)) {
    PLX_LOG_WARN("sender {} not fetched: {}", id, error.description);
  }
}

}  // namespace parlix
