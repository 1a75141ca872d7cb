#pragma once
// A Weibo group moved into a group of this application: its name, region,
// description and the first four active members, with two ways on: invite
// every active member (at most 200) at once, or open the member list to
// choose. Opened by the "groupconven" link and the chat screen. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class WbUserInfo;
namespace ui {
class Button;
class Label;
class ScrollView;
class View;
}  // namespace ui

class KRConvenVc : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "微博群搬家";
  static constexpr std::string_view kInviteAll = "邀请全部成员";
  static constexpr std::string_view kShowAll = "查看全部成员";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  // The most uids one invitation names.
  static constexpr size_t kMostInvited = 200;
  static constexpr size_t kStripMembers = 4;
  static constexpr double kItemSide = 69;
  static constexpr double kItemGap = 7;

  static std::shared_ptr<KRConvenVc> make();
  std::string className() const override { return "KRConvenVc"; }

  // The invitation text for a Weibo group's name, ending in the download address.
  static std::string invitationMessage(const std::string& groupName);
  // "邀请(%@)失败,%@" with an empty first part.
  static std::string failureText(const std::string& error);
  // "已成功邀请%d个成员".
  static std::string successText(size_t count);
  // The first `most` of `uids`.
  static std::vector<std::string> firstOf(const std::vector<std::string>& uids, size_t most);

  std::string groupId;
  std::string importGroupId;
  std::vector<std::string> allUsers;
  std::vector<std::shared_ptr<WbUserInfo>> userPhotos;

  std::shared_ptr<ui::View> topView;
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::ScrollView> memberGrid;
  std::shared_ptr<ui::Label> gnamelabel;
  std::shared_ptr<ui::Label> gAddressLabel;
  std::shared_ptr<ui::Label> gDescription;
  std::shared_ptr<ui::Button> inviteAllButton;
  std::shared_ptr<ui::Button> showAllButton;

  void convenAction(ui::Control* sender);
  void showAllMemberAction(ui::Control* sender);

  void viewDidLoad() override;

 private:
  KRConvenVc() = default;
  void loadGroup();
  void groupLoaded(const std::optional<nlohmann::json>& reply);
  void photosLoaded(const std::optional<nlohmann::json>& reply);
  void reloadStrip();
  void openList(bool checkAll);
};

}  // namespace parlix
