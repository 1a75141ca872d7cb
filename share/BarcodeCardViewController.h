#pragma once
// The QR card of the signed-in user, a group or a union: a code of one of the
// application's own links (so the scanner opens the profile or the group),
// the avatar over its middle, the name and number beside it, and a share
// sheet to pass the card on: into a conversation, to Weibo, to RuZodu, to the
// photo album or as a copied link.
//
// The card picture (code and avatar together) is composed once, a moment
// after the view loads; until then, or when the code could not be made,
// there is no picture to save or post.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace ui {
class ImageView;
class Label;
class View;
}  // namespace ui

class KRGroupInfo;
class KRRoundImageView;

class BarcodeCardViewController : public KRSuperViewController,
                                  public KRCustomerSheetDelg,
                                  public KRRootSelectorDelegate {
 public:
  static constexpr std::string_view kTitle = "我的二维码名片";
  static constexpr std::string_view kShareTitle = "分享";
  static constexpr std::string_view kUnionTitle = "分享盟名片";
  static constexpr std::string_view kGroupTitle = "分享群名片";
  static constexpr std::string_view kUnionNumber = "Fenro联盟号: %@";
  static constexpr std::string_view kGroupNumber = "Fenro群组号: %@";
  static constexpr std::string_view kUserNumber = "Fenro号: %@";
  static constexpr std::string_view kUnionNotify = "扫一扫上面的二维码，加入联盟";
  static constexpr std::string_view kGroupNotify = "扫一扫上面的二维码，加入群组";
  static constexpr std::string_view kUserNotify = "扫一扫上面的二维码，加我为好友";
  static constexpr std::string_view kGroupPlaceholder = "group_avatar_default";
  static constexpr std::string_view kUserPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kSaveAction = "saveBarCode";
  static constexpr std::string_view kCopyLinkAction = "copyLink";
  static constexpr std::string_view kSaveOp = "保存";
  static constexpr std::string_view kSaveIcon = "s_n_sheet_op_save";
  static constexpr std::string_view kSaveIconHover = "s_n_sheet_op_save_hover";
  static constexpr std::string_view kCopyLinkOp = "复制链接";
  static constexpr std::string_view kCopyLinkIcon = "17_barcode_copy_link";
  static constexpr std::string_view kCopyLinkIconHover = "17_barcode_copy_link_hover";
  static constexpr std::string_view kShared = "已分享";
  static constexpr std::string_view kSaved = "已保存";
  static constexpr std::string_view kSaveFailed = "保存失败";
  static constexpr std::string_view kLinkCopied = "链接复制成功";
  static constexpr double kLinkTipSeconds = 2.0;
  // Share row positions with the union and circle targets left out.
  static constexpr int kShareToGroupRow = 0;
  static constexpr int kShareToFriendRow = 1;
  static constexpr int kShareToWeiboRow = 2;
  static constexpr int kShareToRzFriendRow = 3;
  static constexpr int kShareToRzMomentsRow = 4;
  // Weibo texts.
  static constexpr std::string_view kWbUnionTitle = "联盟 %@ 的Fenro名片";
  static constexpr std::string_view kWbGroupTitle = "群组 %@ 的Fenro名片";
  static constexpr std::string_view kWbUserTitle = "%@ 的Fenro名片";
  static constexpr std::string_view kWbUnionText = "【%@ 的Fenro】 我很喜欢#Fenro#的这个联盟：%@，扫扫加入吧 【来自@Fenro】";
  static constexpr std::string_view kWbGroupText = "【%@ 的Fenro】 我很喜欢#Fenro#的这个群组：%@，扫扫加入吧 【来自@Fenro】";
  static constexpr std::string_view kWbUserText = "【%@ 的Fenro】 扫一扫,加我的Fenro 【来自@Fenro】";
  // RuZodu.
  static constexpr std::string_view kRzUserTitle = "我的Fenro名片";
  static constexpr std::string_view kRzGroupThumb = "s_n_sheet_share_group";
  static constexpr std::string_view kRzUserThumb = "s_n_sheet_share_friend";
  static constexpr double kRzGroupSmallerQuality = 0.0;
  static constexpr double kRzUserSmallerQuality = 0.2;
  // The code picture's side in pixels and the wait before the card is composed.
  static constexpr int kCodeSide = 460;
  static constexpr double kComposeDelay = 0.5;

  std::string className() const override { return "BarcodeCardViewController"; }

  // A group's or union's card; none: the signed-in user's. Set before the view loads.
  std::shared_ptr<KRGroupInfo> groupInfo;
  // The composed card picture; null until composed.
  ui::ImagePtr barcodeImage;

  std::shared_ptr<ui::View> codeView;
  std::shared_ptr<ui::ImageView> barCodeImageView;
  std::shared_ptr<ui::ImageView> logoImageView;
  std::shared_ptr<KRRoundImageView> avatarImageView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> desLabel;
  std::shared_ptr<ui::Label> notifyLabel;

  bool isUnionGroup() const;
  // The text the code holds: the code host's user or group address.
  std::string cardContent() const;
  // The link copied and posted: the user address, or the group's landing page.
  std::string cardLink() const;
  // The code of `text` as a kCodeSide-pixel square, error correction H;
  // null when it cannot be encoded.
  static ui::ImagePtr codePicture(std::string_view text);

  void viewDidLoad() override;
  void initNormalTitleNavBarSubviews() override;

  // Opens the share sheet.
  void showShareView() { toolRightBtnAction(); }
  void toolRightBtnAction();
  // The sheet currently shown (last built); for tests.
  std::shared_ptr<KRCustomerSheet> shareSheetForTesting() const { return sheet_.lock(); }

  void customerSheetClickAt(const ui::IndexPath& indexPath, const std::optional<std::string>& action) override;
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;

  // Sheet operations, reached by their action names.
  void saveBarCode();
  void copyLink();
  // The album's answer: an error says "保存失败".
  void imageDidFinishSaving(bool failed);

  void shareToConversation(int selectType);
  void shareToWeibo();
  // scene 0: a RuZodu friend's chat; 1: the moments.
  void shareToRuZodu(int scene);

 private:
  void composeCard();
  std::weak_ptr<KRCustomerSheet> sheet_;
};

}  // namespace parlix
