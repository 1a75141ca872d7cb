#pragma once
// The member sheet opened from a member's avatar in a group chat (layout
// "KRUserOperationVc"): the member's card and a row of action buttons over
// the key window. The buttons' tags carry the index path they report: the
// tens digit the section, the units digit the row (30 profile, 31 nothing,
// 32 special attention, 33 remove, 34 private chat, 35 mention, 36 gift). A
// press closes the sheet and tells the delegate; a touch outside the card
// closes it and tells the delegate it went. The shade fades in and out over
// kFadeDuration; the sheet leaves the window when the fade-out ends.
//
// Main thread.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace parlix {

class KRUserInfo;

class KRUserOperationSheetDelegate {
 public:
  virtual ~KRUserOperationSheetDelegate() = default;
  virtual void userOperationSheetClickAt(const ui::IndexPath& indexPath) {}
  virtual void sheetDisappear() {}
};

class KRUserOperationVc : public ui::View {
 public:
  static constexpr std::string_view kInterfaceName = "KRUserOperationVc";
  static constexpr int kProfileTag = 30;
  static constexpr int kAttentionTag = 32;
  static constexpr int kDeleteTag = 33;
  static constexpr int kLastTag = 36;
  static constexpr int kHeaderTag = 31;
  static constexpr std::string_view kPayAttentionTitle = "特别关注";
  static constexpr std::string_view kCancelAttentionTitle = "取消关注";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  static constexpr std::string_view kMalePicture = "s_n_profile_men";
  static constexpr std::string_view kFemalePicture = "s_n_homepage_bg_women";
  static constexpr double kCardWidth = 280;
  static constexpr double kCardHeight = 210;
  static constexpr double kFadeDuration = 0.2;
  static constexpr double kAgeMinimumFontSize = 8;

  std::string className() const override { return "KRUserOperationVc"; }
  static void registerInterface();
  static std::shared_ptr<KRUserOperationVc> load();

  // Retitles the attention button.
  void setIsPayattenion(bool payAttention);
  // Hides the remove button.
  void setIshiddenDeleteBtn(bool hidden);
  // Fills the card (picture, names, gender and age) and shows the sheet
  // over the key window.
  void setCardViewWith(const std::shared_ptr<KRUserInfo>& user);
  void setSheetDelg(std::weak_ptr<KRUserOperationSheetDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<ui::View> container;  // centred holder of the card
  std::shared_ptr<ui::View> cardView;   // the card and its action buttons
  std::shared_ptr<ui::View> headContainView;
  std::shared_ptr<ui::ImageView> headimageView;
  std::shared_ptr<ui::Label> nicknameLabel;
  std::shared_ptr<ui::Label> marknameLabel;
  std::shared_ptr<ui::ImageView> genderImage;
  std::shared_ptr<ui::Label> ageLabel;
  std::shared_ptr<ui::Button> backgroundButton;  // the touch outside the card
  std::shared_ptr<ui::Button> buttonWithTag(int tag) const;

 private:
  void pressed(int tag);
  void dismissed();
  // Fades the shade out, then leaves the window.
  void cancelActionSheet();

  std::weak_ptr<KRUserOperationSheetDelegate> delegate_;
};

}  // namespace parlix
