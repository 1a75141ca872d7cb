#include "chat/ConversationCell.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRBadgeView.h"
#include "Utils/KRRoundImageView.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "platform/base/FileUtil.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace parlix {

namespace conversation_cell {

std::string replaceFirst(std::string format, std::string_view token, const std::string& value) {
  auto at = format.find(token);
  if (at != std::string::npos) format.replace(at, token.size(), value);
  return format;
}

// "%@: %@".
std::string prefixed(const std::string& who, const std::string& summary) { return who + ": " + summary; }

bool peerIsSystemNumber(const std::string& peerId, long long* value) {
  if (peerId.empty() || peerId.size() > 18) return false;
  for (char c : peerId)
    if (c < '0' || c > '9') return false;
  *value = std::atoll(peerId.c_str());
  return true;
}

std::string text(const std::optional<std::string>& t) { return t.value_or(""); }

}  // namespace conversation_cell

ConversationCell::ConversationCell(std::string reuseIdentifier)
    : JDTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  buildViews();
}

void ConversationCell::buildViews() {
  setFrame(ui::Rect(0, 0, 320, kRowHeight));
  auto content = contentView();
  content->setFrame(ui::Rect(0, 0, 320, kRowHeight));
  cvsBackImg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 320, kRowHeight));
  avatarBgImageview = std::make_shared<ui::ImageView>(ui::Rect(9, 9, 52, 52));
  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 50, 50));
  avatarImageView->setHidden(true);
  cvsAvatar = std::make_shared<KRRoundImageView>(ui::Rect(10, 10, 50, 50));
  privateImg = std::make_shared<ui::ImageView>(ui::Rect(70, 17, 14, 14));
  privateImg->setImage(ui::Image::named("s_private_group_icon"));
  nameLabel = std::make_shared<ui::Label>(ui::Rect(70, 14, 165, 20));
  nameLabel->setFont(ui::Font::systemFont(16));
  timeLabel = std::make_shared<ui::Label>(ui::Rect(235, 14, 75, 16));
  timeLabel->setFont(ui::Font::systemFont(12));
  timeLabel->setTextColor(ui::Color::lightGray());
  timeLabel->setTextAlignment(ui::TextAlignment::Right);
  sendStateImageView = std::make_shared<ui::ImageView>(ui::Rect(70, 41, 16, 16));
  conversationInfoContainerView = std::make_shared<ui::View>(ui::Rect(70, 38, 205, 22));
  msgIcon = std::make_shared<ui::ImageView>(ui::Rect(0, 3, 16, 16));
  msgBodyLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 205, 22));
  msgBodyLabel->setFont(ui::Font::systemFont(14));
  conversationInfoContainerView->addSubview(msgIcon);
  conversationInfoContainerView->addSubview(msgBodyLabel);
  inputStateImageView = std::make_shared<ui::ImageView>(ui::Rect(286, 41, 16, 16));
  inputStateImageView->setImage(ui::Image::named("conversation_state_edit"));
  mutedImageView = std::make_shared<ui::ImageView>(ui::Rect(294, 43, 14, 14));
  mutedImageView->setImage(ui::Image::named(kMutedPicture));
  mutedImageView->setHidden(true);
  badgeView = std::make_shared<KRBadgeView>(ui::Rect(42, 4, 20, 20));
  weaknotifyView = std::make_shared<ui::ImageView>(ui::Rect(54, 6, 10, 10));
  weaknotifyView->setImage(ui::Image::named("s_n_round_red_dot"));
  rightAvatar = std::make_shared<KRRoundImageView>(ui::Rect(270, 10, 40, 40));
  for (const ui::ViewPtr& v :
       std::initializer_list<ui::ViewPtr>{cvsBackImg, avatarBgImageview, avatarImageView, cvsAvatar, privateImg,
                                          nameLabel, timeLabel, sendStateImageView, conversationInfoContainerView,
                                          inputStateImageView, mutedImageView, badgeView, weaknotifyView, rightAvatar})
    content->addSubview(v);
}

void ConversationCell::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] { return std::make_shared<ConversationCell>(); });
}

std::shared_ptr<ConversationCell> ConversationCell::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<ConversationCell>(kInterfaceName);
}

void ConversationCell::configCell4Table(const std::shared_ptr<ui::TableView>& table) {
  std::weak_ptr<ui::TableView> weakTable = table;
  std::weak_ptr<ConversationCell> weak = std::static_pointer_cast<ConversationCell>(self());
  setAppearanceWithBlock(
      [weak, weakTable] {
        if (auto cell = weak.lock()) cell->setContainingTableView(weakTable.lock());
      },
      false);
}

void ConversationCell::setAvatarPicture(std::string_view name, std::optional<std::string> url) {
  cvsAvatarUrl = std::move(url);
  auto iv = cvsAvatar->imageView();
  if (!iv) return;
  auto placeholder = ui::Image::named(name);
  // A reused row must not receive the picture of the conversation it showed before.
  if (cvsAvatarUrl && !cvsAvatarUrl->empty()) {
    KRImageLoader::shared().setImage(iv, *cvsAvatarUrl, placeholder);
  } else {
    KRImageLoader::shared().cancel(*iv);
    iv->setImage(placeholder);
  }
}

void ConversationCell::prepareForReuse() {
  JDTableViewCell::prepareForReuse();
  if (auto iv = cvsAvatar ? cvsAvatar->imageView() : nullptr) KRImageLoader::shared().cancel(*iv);
}

// ---- Drawing steps ----------------------------------------------------------------------

void ConversationCell::showConversationEditImage() {
  const auto& c = conversationInfo_;
  bool shown = false;
  if (c && c->peerId != kChatRoomPeerId) {
    auto& manager = KRMsgManager::shareInstance();
    if (c->peerId == kShieldGroupPeerId) {
      if (c->latestShiledCon) shown = !conversation_cell::text(manager.chatFiles().getDraftMsgFrom(c->latestShiledCon->peerId)).empty();
    } else {
      shown = !conversation_cell::text(manager.chatFiles().getDraftMsgFrom(c->peerId)).empty();
    }
  }
  inputStateImageView->setHidden(!shown);
}

void ConversationCell::showMutedImage() {
  const auto& c = conversationInfo_;
  bool muted = false;
  if (c && c->peerId != kChatRoomPeerId && c->peerId != kShieldGroupPeerId &&
      c->conversationType() != KRConversationInfo::kTypeChatRoom) {
    if (c->groupChat())
      muted = c->msgNotifyType() == KRConversationInfo::kNotifyUndisturb;
    else
      muted = KRSettingConfig::staticInstance().isPeerInBlackMember(c->peerId);
  }
  mutedImageView->setHidden(!muted);
  // The draft mark moves left of it.
  auto draft = inputStateImageView->frame();
  draft.origin.x = muted ? mutedImageView->frame().x() - draft.width() - 2 : 286;
  inputStateImageView->setFrame(draft);
}

void ConversationCell::setSendStateImageViewShowState(bool shown) {
  auto frame = conversationInfoContainerView->frame();
  const auto mark = sendStateImageView->frame();
  if (shown) {
    sendStateImageView->setHidden(false);
    frame.origin.x = mark.x() + mark.width();
  } else {
    sendStateImageView->setHidden(true);
    sendStateImageView->setImage(nullptr);
    frame.origin.x = mark.x();
  }
  double superWidth = conversationInfoContainerView->superview() ? conversationInfoContainerView->superview()->frame().width()
                                                                 : frame.x() + frame.width() + 45;
  frame.size.width = superWidth - frame.x() - 45;
  conversationInfoContainerView->setFrame(frame);
}

void ConversationCell::showSendStateIcon(const std::shared_ptr<KRMsgItemInfo>& msg) {
  if (!msg) return setSendStateImageViewShowState(false);
  if (msg->msgStatus & KRMsgManager::kStatusFailed) {
    sendStateImageView->setImage(ui::Image::named("conversation_state_send_fail"));
    setSendStateImageViewShowState(true);
  } else if ((msg->msgStatus & KRMsgManager::kStatusSent) || (msg->msgStatus & KRMsgManager::kStatusPreSent)) {
    setSendStateImageViewShowState(false);
  } else {
    sendStateImageView->setImage(ui::Image::named("conversation_state_sending"));
    setSendStateImageViewShowState(true);
  }
}

void ConversationCell::showPrivateImg(bool shown) {
  auto frame = nameLabel->frame();
  const auto mark = privateImg->frame();
  frame.origin.x = shown ? mark.x() + mark.width() + 4 : mark.x();
  nameLabel->setFrame(frame);
  privateImg->setHidden(!shown);
}

void ConversationCell::changeMsgBodyLabelState(bool hasSummary) {
  auto frame = nameLabel->frame();
  if (hasSummary) {
    frame.origin.y = 14;
    frame.size.height = 20;
  } else {
    frame.origin.y = cvsAvatar->frame().y();
    frame.size.height = cvsAvatar->frame().height();
  }
  nameLabel->setFrame(frame);
  auto mark = privateImg->frame();
  mark.origin.y = frame.y() + frame.height() / 2 - mark.height() / 2;
  privateImg->setFrame(mark);
  conversationInfoContainerView->setHidden(!hasSummary);
}

void ConversationCell::showMsgIcon(int32_t msgType) {
  // Only these kinds carry an icon before the summary.
  static constexpr int32_t kinds[] = {KRMsgType::kVoice, KRMsgType::kPicture, KRMsgType::kPersonCard,
                                      KRMsgType::kPlace, KRMsgType::kGroupCard};
  bool shown = std::find(std::begin(kinds), std::end(kinds), msgType) != std::end(kinds);
  msgIcon->setHidden(!shown);
  auto frame = msgBodyLabel->frame();
  const auto icon = msgIcon->frame();
  frame.origin.x = shown ? icon.x() + icon.width() : icon.x();
  frame.size.width = conversationInfoContainerView->frame().width() - frame.x();
  msgBodyLabel->setFrame(frame);
}

void ConversationCell::conversationNewMsgNotify(bool isChatRoomEntry, bool isShieldGroup) {
  const auto& c = conversationInfo_;
  int32_t unread = c ? c->unreadedNum : 0;
  if (unread < 1) {
    badgeView->setHidden(true);
    weaknotifyView->setHidden(true);
    return;
  }
  if (c->msgNotifyType() == KRConversationInfo::kNotifyShielded || isChatRoomEntry) {
    badgeView->setHidden(true);
    weaknotifyView->setHidden(false);
    return;
  }
  weaknotifyView->setHidden(true);
  badgeView->setHidden(false);
  badgeView->setUnreadNum(unread);
  auto frame = badgeView->frame();
  const auto avatar = cvsAvatar->frame();
  frame.origin.x = avatar.x() + avatar.width() - frame.width() + 2;
  badgeView->setFrame(frame);
  badgeView->updateBadgeViewImage(isShieldGroup ? "s_n_round_orange" : "");
}

void ConversationCell::setSystemAvatar(const std::shared_ptr<KRConversationInfo>& conversation) {
  if (!conversation) return;
  long long value = 0;
  if (!conversation_cell::peerIsSystemNumber(conversation->peerId, &value) || value >= 1000) return;
  const std::string& peer = conversation->peerId;
  if (peer == "2") return setAvatarPicture("s_chat_info_1@2x.png");
  if (peer == "3") return setAvatarPicture("s_chat_message_1@2x.png");
  if (peer == "4") return setAvatarPicture("15_add_new_friend@2x.png");
  setAvatarPicture("s_chat_info_1@2x.png", utils::KRUIUtils::getStaticSysAvatar(conversation_cell::text(conversation->peerAvatar())));
}

void ConversationCell::setGroupConversationInfo() {
  const auto& c = conversationInfo_;
  if (!c) return;
  auto& manager = KRMsgManager::shareInstance();
  const std::string gid = c->groupId();
  auto group = KRGroupsManager::shareInstance().getGroupInfoByGid(gid);
  bool temporary = (!group || group->cat1() == 0) && manager.isTempGroup(gid) &&
                   c->conversationType() != KRConversationInfo::kTypeChatRoom;
  if (temporary) {
    if (auto url = manager.getGroupAvatarUrl(gid); url && !url->empty()) {
      setAvatarPicture("group_avatar_default", *url);
    } else {
      std::string path = KRMsgManager::getGroupChatAvatarPathBy(c->peerId);
      auto picture = path.empty() ? nullptr : ui::Image::fromFile(path);
      cvsAvatarUrl.reset();
      if (auto iv = cvsAvatar->imageView()) {
        KRImageLoader::shared().cancel(*iv);
        iv->setImage(picture && !picture->isPlaceholder() ? picture : ui::Image::named("group_avatar_default"));
      }
    }
    showPrivateImg(false);
    return;
  }
  std::optional<std::string> url;
  std::optional<std::string> name;
  bool isPrivate = false;
  if (group) {
    url = group->smallAvatarUrl();
    if (!url) url = manager.getGroupAvatarUrl(gid);
    name = group->name();
    isPrivate = group->cat1() == 1;
  } else {
    url = manager.getGroupAvatarUrl(gid);
    name = c->peerName();
    isPrivate = manager.isPrivateGroup(gid);
  }
  setAvatarPicture("group_avatar_default", url && !url->empty() ? url : std::nullopt);
  c->setPeerName(name);
  nameLabel->setText(conversation_cell::text(name));
  showPrivateImg(isPrivate);
}

void ConversationCell::updateSwipeBtn() {
  struct Wanted {
    ui::Color color;
    std::string_view title;
  };
  std::vector<Wanted> wanted;
  const auto& c = conversationInfo_;
  if (c && c->peerId != kChatRoomPeerId && c->peerId != kShieldGroupPeerId) {
    if (c->groupChat() && c->conversationType() != KRConversationInfo::kTypeChatRoom) {
      switch (c->msgNotifyType()) {
        case KRConversationInfo::kNotifyNotSet:
        case KRConversationInfo::kNotifyRemind:
          wanted.push_back({remindButtonColor(), kRemindTitle});
          break;
        case KRConversationInfo::kNotifyUndisturb:
          wanted.push_back({smartButtonColor(), kSmartTitle});
          break;
        case KRConversationInfo::kNotifyShielded:
          wanted.push_back({shieldButtonColor(), kShieldTitle});
          break;
        default:
          break;
      }
    }
    wanted.push_back({deleteButtonColor(), kDeleteTitle});
  }
  // A reused row mostly keeps the buttons it had: making them again (and
  // their view) is most of what drawing a row costs.
  const auto& current = rightUtilityButtons();
  const bool same = current.size() == wanted.size() &&
                    std::equal(wanted.begin(), wanted.end(), current.begin(), [](const Wanted& w, const ui::ButtonPtr& b) {
                      return b && b->backgroundColor() == w.color && b->titleForState(ui::ControlState::Normal) == w.title;
                    });
  if (!same) {
    std::vector<ui::ButtonPtr> buttons;
    for (const auto& w : wanted) JDUtilityButtons::jd_addUtilityButtonWithColor(buttons, w.color, std::string(w.title));
    setRightUtilityButtons(std::move(buttons));
  }
  hideUtilityButtonsAnimated(false);
}

// ---- The whole row ------------------------------------------------------------------------

void ConversationCell::setConversationInfo(std::shared_ptr<KRConversationInfo> info) {
  conversationInfo_ = std::move(info);
  const auto& c = conversationInfo_;
  if (!c) return;
  auto msg = c->latestMsg();
  auto& manager = KRMsgManager::shareInstance();

  cvsBackImg->setHidden(false);
  cvsBackImg->setBackgroundColor(c->bSetTop ? pinnedBackgroundColor() : ui::Color::whiteColor());
  rightAvatar->setHidden(true);
  msgIcon->setHidden(true);
  bShowFeedAvatar = false;
  bShowUnreadFeed = false;
  msgBodyLabel->setTextColor(specialSummaryColor());

  showConversationEditImage();
  showMutedImage();

  const bool isChatRoomEntry = c->peerId == kChatRoomPeerId;
  const bool isShieldGroup = c->peerId == kShieldGroupPeerId;
  const bool isShieldedUnread = c->msgNotifyType() == KRConversationInfo::kNotifyShielded && c->unreadedNum > 0;
  if (msg && msg->isSender && !isChatRoomEntry && !isShieldGroup && !isShieldedUnread &&
      c->conversationType() != KRConversationInfo::kTypeChatRoom) {
    showSendStateIcon(msg);
  } else {
    setSendStateImageViewShowState(false);
  }

  showPrivateImg(false);
  changeMsgBodyLabelState(true);
  cvsAvatarUrl.reset();
  timeLabel->setHidden(false);

  if (c->groupChat()) {
    std::string local = manager.getLocalGnameByGid(c->groupId());
    if (!local.empty() && c->peerName() != local) c->setPeerName(local);
  } else if (!KRMsgItemInfo::isFromSystem(c->peerId) && !KRMsgItemInfo::isFromNewSysPeer(c->peerId)) {
    const std::string all(KRMsgManager::kAllMembersGroupId);
    auto avatar = KRMsgManager::getSenderUserAvatarBy(c->peerId, all);
    if (avatar && !avatar->empty()) c->setPeerAvatar(avatar);
    auto name = KRMsgManager::getSenderUserNameBy(c->peerId, all);
    if (name && !name->empty() && c->peerName() != name) c->setPeerName(name);
  }
  nameLabel->setText(conversation_cell::text(c->peerName()));

  if (isChatRoomEntry || isShieldGroup || isShieldedUnread) {
    drawSpecialRow(isChatRoomEntry, isShieldGroup);
  } else {
    drawOtherRow();
  }
  updateSwipeBtn();

  nameLabel->setHighlightedTextColor(nameLabel->textColor());
  msgBodyLabel->setHighlightedTextColor(msgBodyLabel->textColor());
  timeLabel->setHighlightedTextColor(timeLabel->textColor());
}

void ConversationCell::drawSpecialRow(bool isChatRoomEntry, bool isShieldGroup) {
  const auto& c = conversationInfo_;
  std::string summary;
  if (isChatRoomEntry) {
    timeLabel->setHidden(true);
    setAvatarPicture("conversation_chatroom_groups_icon");
    nameLabel->setText(std::string(kChatRoomName));
  } else if (isShieldGroup) {
    setAvatarPicture("conversation_shield_groups_icon");
    nameLabel->setText(std::string(kShieldGroupName));
    uint64_t time = c->latestShiledCon ? c->latestShiledCon->latestMsgTime() : 0;
    timeLabel->setText(time ? utils::KRUIUtils::dateDiscriptionFromNowShowDetailDay(base::Date(double(time))) : "");
  } else {
    setGroupConversationInfo();
    std::string count = c->unreadedNum > 99 ? "99+" : std::to_string(c->unreadedNum);
    summary = conversation_cell::replaceFirst(std::string(kShieldUnreadFormat), "%@", count);
    uint64_t time = c->latestMsgTime();
    timeLabel->setText(time ? utils::KRUIUtils::dateDiscriptionFromNowShowDetailDay(base::Date(double(time))) : "");
  }
  msgBodyLabel->setText(summary);
  changeMsgBodyLabelState(!summary.empty());
  msgIcon->setHidden(true);
  conversationNewMsgNotify(isChatRoomEntry, isShieldGroup);
}

void ConversationCell::drawOtherRow() {
  const auto& c = conversationInfo_;
  auto msg = c->latestMsg();
  auto timeText = [](uint64_t seconds) {
    return utils::KRUIUtils::dateDiscriptionFromNowShowDetailDay(base::Date(double(seconds)));
  };

  if (c->conversationType() == KRConversationInfo::kTypeChatRoom) {
    std::string summary;
    if (c->membersNum != 0) summary = conversation_cell::replaceFirst(std::string(kChatRoomOnlineFormat), "%u", std::to_string(c->membersNum));
    msgBodyLabel->setText(summary);
    changeMsgBodyLabelState(!summary.empty());
    setGroupConversationInfo();
    if (!msg && c->unreadedNum < 1) {
      timeLabel->setHidden(true);
    } else {
      timeLabel->setText(msg ? timeText(msg->createTime) : "");
    }
    msgIcon->setHidden(true);
    conversationNewMsgNotify(false, false);
    return;
  }

  if (!msg) {
    // A row kept without messages (a pinned chat whose history was cleared)
    // still shows whose it is.
    if (c->groupChat()) {
      setGroupConversationInfo();
    } else if (auto avatar = c->peerAvatar(); avatar && !avatar->empty()) {
      setAvatarPicture("defaultavatar_110x110", KRUserInfo::getAvatarUrlWithUid(c->peerId, *avatar, 140));
    } else {
      setAvatarPicture("defaultavatar_110x110@2x.png");
    }
    msgBodyLabel->setText("");
    changeMsgBodyLabelState(false);
    timeLabel->setText("");
    badgeView->setHidden(true);
    weaknotifyView->setHidden(true);
    setSystemAvatar(c);
    return;
  }

  std::string summary;
  long long peerNumber = 0;
  const std::string peerUser = conversation_cell::text(msg->peerUserId);
  bool numericPeer = conversation_cell::peerIsSystemNumber(peerUser, &peerNumber);
  if (c->groupChat()) {
    setGroupConversationInfo();
  } else if (numericPeer && peerNumber <= 999) {
    setSystemAvatar(c);
    summary = msg->combinedDes();
  } else {
    auto avatar = c->peerAvatar();
    if (avatar)
      setAvatarPicture("defaultavatar_110x110", KRUserInfo::getAvatarUrlWithUid(c->peerId, *avatar, 140));
    else
      setAvatarPicture("defaultavatar_110x110");
  }

  std::string kindSummary = summaryOf(msg);
  if (!kindSummary.empty() || summary.empty()) summary = kindSummary;
  showMsgIcon(msg->msgType);
  msgBodyLabel->setTextColor(messageSummaryColor());
  std::string prefix = senderPrefixOf(msg);
  msgBodyLabel->setText(prefix.empty() ? summary : conversation_cell::prefixed(prefix, summary));
  changeMsgBodyLabelState(true);
  timeLabel->setText(timeText(msg->createTime));
  conversationNewMsgNotify(false, false);
}

std::string ConversationCell::summaryOf(const std::shared_ptr<KRMsgItemInfo>& msg) {
  using namespace KRMsgType;
  switch (msg->msgType) {
    case kText: {
      // A text that came as a typed body ({"id": 1, "body": {"text": ...}})
      // shows its text, never the record.
      const auto body = msg->msgBodyDic();
      if (auto t = body.is_object() ? body.find("text") : body.end(); body.is_object() && t != body.end() &&
                                                                     t->is_string())
        return t->get<std::string>();
      return conversation_cell::text(msg->msgBody());
    }
    case kPicture:
      msgIcon->setImage(ui::Image::named("s_chat_icon_img"));
      return "图片";
    case kVoice: {
      const auto& read = msg->msgDic().is_object() && msg->msgDic().contains("read") ? msg->msgDic()["read"]
                                                                                       : nlohmann::json();
      bool heard = read.is_boolean() ? read.get<bool>() : (read.is_number() ? read.get<double>() != 0 : false);
      msgIcon->setImage(ui::Image::named(!msg->isSender && !heard ? "s_chat_icon_speech_red_20"
                                                                  : "s_chat_icon_speech_gray_32"));
      return "语音";
    }
    case kPlace:
      msgIcon->setImage(ui::Image::named("s_chat_icon_gps_gray_32"));
      return "位置信息";
    case kPersonCard:
    case kGroupCard: {
      msgIcon->setImage(ui::Image::named("s_chat_icon_card"));
      auto body = msg->msgBodyDic();
      nlohmann::json card = body.is_object() && body.contains("card") ? body["card"] : nlohmann::json();
      const char* key = msg->msgType == kPersonCard ? "name" : "gname";
      std::string name = card.is_object() && card.contains(key) && card[key].is_string() ? card[key].get<std::string>() : "";
      return name + "的名片";
    }
    default:
      break;
  }
  if (msg->msgType == kSpecialNotice || msg->msgType == kNotice) return conversation_cell::text(msg->composeSpecialMsg());
  if (msg->isSystemMsgType()) return conversation_cell::text(msg->composeSystemMsgBody());
  if (msg->msgType == kEventBody) {
    std::string type = conversation_cell::text(msg->typeOfWhisperMsg());
    if (type == KRMsgItemInfo::kKindGiftGroup || type == KRMsgItemInfo::kKindGiftSingle)
      return conversation_cell::text(msg->composeGiftMsgDesc());
    return conversation_cell::text(msg->composeSystemMsgBody());
  }
  if (msg->isFeedChatType()) {
    bShowFeedAvatar = true;
    if (!msg->readed()) bShowUnreadFeed = true;
    return msg->composeFeedMsgBody();
  }
  if (msg->msgType == kCustomBody) {
    std::string type = conversation_cell::text(msg->typeOfWhisperMsg());
    if (type == "whisper" || type == "whisper_voice" || type == "whisper_emoji") return "密语消息";
    if (type == "emoji_duab2" || type == "emoji_duab") return "贴纸表情";
    if (type == "emoji_diy") return "DIY表情";
    if (type == "activity" || (type == "share_feed" && msg->feedTypeNameOfShareFeedMsg() == "activity"))
      return "分享活动";
    if (type == "share_link") return "网页链接分享";
    if (type == "share_feed" || type == "share") {
      auto src = msg->srcDic();
      bool site = src.is_object() && src.contains("type") && src["type"] == "site";
      if (site || (type == "share" && msg->objectType() == "link")) return "网页链接分享";
      return "分享动态";
    }
    if (type == "rich_content") {
      auto title = msg->composeRichMsgTitleAtIndex(0);
      if (title && !title->empty()) return *title;
      return conversation_cell::text(msg->composeRichMsgDescriptAtIndex(0));
    }
    if (type == "status") return "发布新动态";
    if (type == "comment") return "发表新评论";
    if (type == "gift_send_group" || type == "gift_send_single") return conversation_cell::text(msg->composeGiftMsgDesc());
    return conversation_cell::text(msg->descOfWhisperMsg());
  }
  return "";
}

std::string ConversationCell::senderPrefixOf(const std::shared_ptr<KRMsgItemInfo>& msg) {
  const auto& c = conversationInfo_;
  if (c->conversationType() == KRConversationInfo::kTypeSubscription) return "";
  if (msg->isSender) return std::string(kMe);
  if (!c->groupChat() || msg->isSystemMsgType() || msg->msgType == 40001) return "";
  const std::string sender = conversation_cell::text(msg->senderUserId);
  std::string name = conversation_cell::text(KRMsgManager::getSenderUserNameBy(sender, std::string(KRMsgManager::kAllMembersGroupId)));
  const std::string gid = c->groupId();
  if (KRMsgManager::shareInstance().groupShowMark(gid)) {
    std::string nick = conversation_cell::text(KRMsgManager::getSenderUserGroupNicknameBy(sender, gid));
    if (!nick.empty()) name = nick;
  }
  return name.empty() ? sender : name;
}

}  // namespace parlix
