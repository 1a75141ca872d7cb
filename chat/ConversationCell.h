#pragma once
// The row of every conversation list: avatar, name, one-line summary of the
// latest message, time, unread mark, draft and send-state marks and the
// swipe buttons.
//
// Made from the interface file "ConversationCell" (or directly: the
// constructor builds the same views). Pictures that come from an address are
// loaded through the image loader, the placeholder first; the address is kept
// in `cvsAvatarUrl`.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Views/JDTableViewCell.h"
#include "platform/ui/Color.h"

namespace parlix {

class KRBadgeView;
class KRConversationInfo;
class KRMsgItemInfo;
class KRRoundImageView;
namespace ui {
class ImageView;
class Label;
class View;
}  // namespace ui

class ConversationCell : public JDTableViewCell {
 public:
  static constexpr double kRowHeight = 70;
  static constexpr std::string_view kInterfaceName = "ConversationCell";

  // Peer ids of the two folder rows of the messages tab.
  static constexpr std::string_view kChatRoomPeerId = "chatroom";
  static constexpr std::string_view kShieldGroupPeerId = "shieldGroup";
  static constexpr std::string_view kChatRoomName = "聊天室";
  static constexpr std::string_view kShieldGroupName = "群助手";
  static constexpr std::string_view kShieldUnreadFormat = "%@条未读消息";
  static constexpr std::string_view kChatRoomOnlineFormat = "当前在线: %u";
  static constexpr std::string_view kMe = "我";
  // The mark of a conversation whose new messages do not ring: a person
  // blocked from pushing, or a group set to "智能".
  static constexpr std::string_view kMutedPicture = "conversation_muted_icon";

  // Swipe button titles.
  static constexpr std::string_view kRemindTitle = "提醒";
  static constexpr std::string_view kSmartTitle = "智能";
  static constexpr std::string_view kShieldTitle = "屏蔽";
  static constexpr std::string_view kDeleteTitle = "删除";

  static ui::Color pinnedBackgroundColor() { return ui::Color::rgba(1.0, 0.99, 0.93, 1); }
  static ui::Color specialSummaryColor() { return ui::Color::rgba(0.5, 0.5, 0.5, 1); }
  static ui::Color messageSummaryColor() { return ui::Color::white(127 / 255.0, 1); }
  static ui::Color remindButtonColor() { return ui::Color::rgb255(87, 214, 184); }
  static ui::Color smartButtonColor() { return ui::Color::rgb255(255, 215, 76); }
  static ui::Color shieldButtonColor() { return ui::Color::rgb255(198, 198, 198); }
  static ui::Color deleteButtonColor() { return ui::Color::rgb255(255, 94, 67); }

  explicit ConversationCell(std::string reuseIdentifier = std::string(kInterfaceName));
  std::string className() const override { return "ConversationCell"; }
  // Registers the interface file (idempotent) and loads a cell from it.
  static void registerInterface();
  static std::shared_ptr<ConversationCell> loadFromInterface();

  // Registers the containing table with the swipeable base.
  void configCell4Table(const std::shared_ptr<ui::TableView>& table);
  void prepareForReuse() override;
  // Keeps the record and draws the whole row, then the swipe buttons.
  void setConversationInfo(std::shared_ptr<KRConversationInfo> info);
  const std::shared_ptr<KRConversationInfo>& conversationInfo() const { return conversationInfo_; }

  // Outlets.
  std::shared_ptr<ui::ImageView> cvsBackImg;
  std::shared_ptr<ui::ImageView> avatarBgImageview;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<KRRoundImageView> cvsAvatar;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::ImageView> privateImg;
  std::shared_ptr<ui::View> conversationInfoContainerView;
  std::shared_ptr<ui::ImageView> msgIcon;
  std::shared_ptr<ui::Label> msgBodyLabel;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<KRBadgeView> badgeView;
  std::shared_ptr<ui::ImageView> weaknotifyView;
  std::shared_ptr<ui::ImageView> sendStateImageView;
  std::shared_ptr<ui::ImageView> inputStateImageView;
  std::shared_ptr<ui::ImageView> mutedImageView;
  std::shared_ptr<KRRoundImageView> rightAvatar;

  bool bShowFeedAvatar = false;
  bool bShowUnreadFeed = false;
  // The address the avatar is to be loaded from; none when the avatar is a
  // bundle picture.
  std::optional<std::string> cvsAvatarUrl;

  // Steps of the drawing, callable on their own.
  void showConversationEditImage();
  void showMutedImage();
  void showSendStateIcon(const std::shared_ptr<KRMsgItemInfo>& msg);
  void setSendStateImageViewShowState(bool shown);
  void showPrivateImg(bool shown);
  void changeMsgBodyLabelState(bool hasSummary);
  void showMsgIcon(int32_t msgType);
  void conversationNewMsgNotify(bool isChatRoomEntry, bool isShieldGroup);
  void setSystemAvatar(const std::shared_ptr<KRConversationInfo>& conversation);
  void setGroupConversationInfo();
  void updateSwipeBtn();

 private:
  void buildViews();
  void setAvatarPicture(std::string_view name, std::optional<std::string> url = std::nullopt);
  std::string summaryOf(const std::shared_ptr<KRMsgItemInfo>& msg);
  std::string senderPrefixOf(const std::shared_ptr<KRMsgItemInfo>& msg);
  void drawSpecialRow(bool isChatRoomEntry, bool isShieldGroup);
  void drawOtherRow();

  std::shared_ptr<KRConversationInfo> conversationInfo_;
};

using ConversationCellPtr = std::shared_ptr<ConversationCell>;

}  // namespace parlix
