#pragma once
// The message rows of the chat screen. Both layouts come from interface
// files named after their class ("MyChatMsgCell", "OthersChatMsgCell"),
// which are also the reuse identifiers; the screen moves the outlets by the
// offsets it needs and adds tagged content views to the bubble's superview
// (msgContainerView).
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"
#include "platform/ui/TableViewCell.h"

namespace parlix::ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
class LongPressGestureRecognizer;
}  // namespace parlix::ui

namespace parlix {

class KRRoundImageView;

class ChatMsgBaseCell : public ui::TableViewCell {
 public:
  // Layout of both rows (the interface files' frames).
  static constexpr double kRowWidth = 320;
  static constexpr double kAvatarSize = 40;
  static constexpr double kAvatarY = 8;
  static constexpr double kBubbleY = 8;

  explicit ChatMsgBaseCell(std::string reuseIdentifier);
  // Makes the outlets (once the cell is owned by a shared pointer).
  virtual void build() = 0;
  std::string className() const override { return "ChatMsgBaseCell"; }

  std::shared_ptr<ui::Button> bubbleBtn;
  std::shared_ptr<KRRoundImageView> roundAvatar;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::View> topline;
  std::shared_ptr<ui::View> bottomline;
  std::shared_ptr<ui::View> msgContainerView;
  std::shared_ptr<ui::Label> durationLabel;
  std::shared_ptr<ui::ImageView> voicePlayImg;
  std::shared_ptr<ui::ImageView> whisperVoiceImg;
  std::shared_ptr<ui::View> bubbleBgView;
  std::shared_ptr<ui::Button> tableCellBackBtn;

  // The long press made with the cell (its duration stays with the cell).
  std::shared_ptr<ui::LongPressGestureRecognizer> longPress;

  // The time header with its background, the name line and the role badge:
  // made once per row when first shown, taken off by the reset and put back
  // by the configures that show them.
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::ImageView> timeBackground;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::ImageView> roleBadge;

 protected:
  // Builds the parts shared by both layouts with the avatar at avatarX.
  void buildCommonParts(double avatarX);
};

class MyChatMsgCell : public ChatMsgBaseCell {
 public:
  static constexpr std::string_view kInterfaceName = "MyChatMsgCell";
  MyChatMsgCell();
  std::string className() const override { return "MyChatMsgCell"; }
  void build() override;

  std::shared_ptr<ui::ActivityIndicator> sendingIndicator;
  std::shared_ptr<ui::Button> sendfailBtn;
};

class OthersChatMsgCellDelegate {
 public:
  virtual ~OthersChatMsgCellDelegate() = default;
  virtual void onButtonClickedWithTag(int tag) {}
};

class OthersChatMsgCell : public ChatMsgBaseCell {
 public:
  static constexpr std::string_view kInterfaceName = "OthersChatMsgCell";
  static constexpr std::string_view kPayAttentionTitle = "关注";
  static constexpr std::string_view kCancelAttentionTitle = "取消关注";
  OthersChatMsgCell();
  std::string className() const override { return "OthersChatMsgCell"; }
  void build() override;

  std::shared_ptr<ui::ImageView> audioReadImg;
  std::shared_ptr<ui::View> quickButtonsContainer;
  std::shared_ptr<ui::Button> ThirdBtn;  // attention
  std::shared_ptr<ui::Button> FourBtn;
  std::shared_ptr<ui::Button> FiveBtn;  // remove from the group

  bool isHideDeleteBtn() const { return isHideDeleteBtn_; }
  // Switches the attention button's end picture.
  void setIsHideDeleteBtn(bool hide);
  bool isPayAttention() const { return isPayAttention_; }
  // Retitles the attention button: "取消关注" at width 78 or "关注" at 48.
  void setIsPayAttention(bool on);

  std::weak_ptr<OthersChatMsgCellDelegate> delegate;

 private:
  bool isHideDeleteBtn_ = false;
  bool isPayAttention_ = false;
};

// Registers both interface files (once).
void registerChatMsgCellInterfaces();

}  // namespace parlix
