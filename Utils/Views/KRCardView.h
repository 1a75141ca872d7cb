#pragma once
// The card of a person, group or feed comment (layout "KRCardView"): a
// picture, a title line, a second line and the arrow. Its least form:
// the lines by card type, the record kept for whoever reads it.
//
// Main thread.

#include <memory>
#include <string>

#include "Utils/Views/KRCardInfo.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix {

class KRCardView : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRCardView";
  static constexpr std::string_view kArrowImage = "s_n_chat_card_arrow";
  static constexpr std::string_view kDefaultAvatar = "defaultavatar_110x110";

  std::string className() const override { return "KRCardView"; }
  static void registerInterface();
  // The layout's object (registering the layout when needed).
  static std::shared_ptr<KRCardView> load();

  // Fills the lines: a person's name and title, a group's name and place,
  // a feed comment's title and text.
  void setCinfo(std::shared_ptr<KRCardInfo> info);
  const std::shared_ptr<KRCardInfo>& cinfo() const { return cinfo_; }

  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::ImageView> cardArrow;

 private:
  std::shared_ptr<KRCardInfo> cinfo_;
};

}  // namespace parlix
