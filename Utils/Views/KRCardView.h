#pragma once
// The card inside a chat bubble (layout "KRCardView"): an upper part with the
// heading and a separator over a lower part with the picture, the main line,
// the place icon with the second line, and the arrow. setCinfo lays the parts
// out for the record's card type.
//
// Main thread.

#include <memory>
#include <string>
#include <string_view>

#include "Utils/Views/KRCardInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix {
namespace ui {
class AttributedString;
}  // namespace ui

class KRCardView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRCardView";
  static constexpr std::string_view kArrowImage = "s_n_chat_card_arrow";
  static constexpr std::string_view kPlaceImage = "s_chat_icon_gps_gray_32";
  static constexpr std::string_view kDefaultAvatar = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kGroupAvatar = "group_avatar_default";
  static constexpr std::string_view kCommentPicture = "feed_comment_chat_default_image";
  static constexpr std::string_view kPicturePlaceholder = "s_n_feed_img_small";
  static constexpr std::string_view kPersonTitle = "个人名片";
  static constexpr std::string_view kGroupTitle = "群组名片";
  static constexpr std::string_view kUnionTitle = "联盟名片";
  static constexpr std::string_view kPersonIdFormat = "Fenro号:%@";

  std::string className() const override { return "KRCardView"; }
  static void registerInterface();
  // The layout's object (registering the layout when needed).
  static std::shared_ptr<KRCardView> load();

  void setCinfo(std::shared_ptr<KRCardInfo> info);
  const std::shared_ptr<KRCardInfo>& cinfo() const { return cinfo_; }
  // Black up to the last "x", blue from it on; all black without one.
  static std::shared_ptr<ui::AttributedString> getAttrTextWithContent(std::string_view text);

  std::shared_ptr<ui::ImageView> cardbg;
  std::shared_ptr<ui::ImageView> cardline;
  std::shared_ptr<ui::Label> cardTitle;
  std::shared_ptr<ui::ImageView> cardAvatar;
  std::shared_ptr<ui::Label> cardNameLabel;
  std::shared_ptr<ui::ImageView> cardPositon;
  std::shared_ptr<ui::Label> cardSubtitle;
  std::shared_ptr<ui::ImageView> cardArrow;
  bool bShowPos = false;
  std::shared_ptr<ui::View> topContainerView;
  std::shared_ptr<ui::View> BottomContainerView;

 private:
  // Loads `url` into the picture over `placeholder`; the placeholder alone without a URL.
  void loadPicture(const std::optional<std::string>& url, std::string_view placeholder);
  std::shared_ptr<KRCardInfo> cinfo_;
};

}  // namespace parlix
