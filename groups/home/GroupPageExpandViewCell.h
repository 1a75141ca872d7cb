#pragma once
// The home page's feed and member rows. The member variant shows the first
// member pictures with role badges and, where the row allows it, the
// invitation area; the feed variant shows the latest feed's picture and text.
// Each variant is made from its own interface file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/TableViewCell.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class KRExpressionLabel;
class KRFeedInfo;
class KRGroupInfo;
class KRGroupMemberInfo;
class GroupPageExpandViewCell;

class GroupPageExpandViewCellDelegate {
 public:
  virtual ~GroupPageExpandViewCellDelegate() = default;
  virtual void groupPageExpandCellInviteAction(GroupPageExpandViewCell& cell) {}
};

class GroupPageExpandViewCell : public ui::TableViewCell {
 public:
  static constexpr std::string_view kMembersInterface = "GroupPageExpandViewCell";
  static constexpr std::string_view kFeedInterface = "GroupPageFeedViewCell";
  static constexpr std::string_view kFeedPlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kOwnerBadge = "s_n_group_owner";
  static constexpr std::string_view kManagerBadge = "s_n_group_manager";
  static constexpr std::string_view kUnionOwnerBadge = "1.7_union_group_owner.png";
  static constexpr std::string_view kUnionManagerBadge = "1.7_union_group_manager.png";
  static constexpr std::string_view kInvitePicture = "s_n_group_invite_add";
  static constexpr double kItemSide = 39;
  static constexpr double kItemGap = 4;

  explicit GroupPageExpandViewCell(std::string reuseIdentifier);
  ~GroupPageExpandViewCell() override;
  std::string className() const override { return "GroupPageExpandViewCell"; }

  // The variant of that interface file ("GroupPageExpandViewCell" or
  // "GroupPageFeedViewCell"); registers both on first use.
  static std::shared_ptr<GroupPageExpandViewCell> loadFromInterface(std::string_view name);

  // The row's height by its "cellGenre": members 92 with the invitation
  // area ("cellType" 1) else 48; feed 68 with a picture or text, else 44.
  static double getHeightWithGroupPageCell(const nlohmann::json& row, const std::shared_ptr<KRFeedInfo>& feed);

  // What the feed row shows: an activity shows its topic, a shared link its
  // description (else its name) and its picture (else its source avatar).
  struct FeedShown {
    std::optional<std::string> picture;
    std::string text;
  };
  static FeedShown feedPictureAndText(const KRFeedInfo& feed);

  // The role badge of a member (owner, administrator), empty for others.
  static std::string_view badgeFor(int32_t role, bool isUnion);

  void setGroupInfo(std::shared_ptr<KRGroupInfo> group) { groupInfo_ = std::move(group); }
  const std::shared_ptr<KRGroupInfo>& groupInfo() const { return groupInfo_; }
  // Shows the invitation area when the row's "cellType" is 1.
  void setContentDic(const nlohmann::json& row);
  const nlohmann::json& contentDic() const { return contentDic_; }
  void setGridImages(std::vector<std::shared_ptr<KRGroupMemberInfo>> members);
  const std::vector<std::shared_ptr<KRGroupMemberInfo>>& gridImages() const { return gridImages_; }
  void setFeedInfo(std::shared_ptr<KRFeedInfo> feed);
  const std::shared_ptr<KRFeedInfo>& feedInfo() const { return feedInfo_; }
  // 0 first, 1 middle, 2 last, -1 alone.
  void resetSepBg(int position);

  std::weak_ptr<GroupPageExpandViewCellDelegate> delegate;

  // Outlets; a variant leaves the other's null.
  std::shared_ptr<ui::View> imageGridView;
  std::shared_ptr<ui::View> inviteView;
  std::shared_ptr<ui::Label> inviteTipLabel;
  std::shared_ptr<ui::Label> visibleTipLabel;
  std::shared_ptr<ui::Button> membersButtonBg;
  std::shared_ptr<ui::Button> inviteButtonBg;
  std::shared_ptr<ui::ImageView> feedImageView;
  std::shared_ptr<KRExpressionLabel> feedText;
  std::shared_ptr<ui::ImageView> settingDisClosure;
  std::shared_ptr<ui::Button> feedButtonBg;
  std::shared_ptr<ui::ImageView> topSep;
  std::shared_ptr<ui::ImageView> botSep;
  std::shared_ptr<ui::Label> captionLabel;

  void inviteButtonAction();

 private:
  void reloadGrid();

  std::shared_ptr<KRGroupInfo> groupInfo_;
  nlohmann::json contentDic_;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> gridImages_;
  std::shared_ptr<KRFeedInfo> feedInfo_;
};

}  // namespace parlix
