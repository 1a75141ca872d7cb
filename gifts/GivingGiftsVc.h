#pragma once
// The gift panel a chat opens for giving a gift: 320 x 261, told its scene
// (who receives, in which kind of chat). This is its least form: it keeps
// what it is given so the chat's tests can read it, and pages its catalogue
// with its own page dots; choosing and paying for gifts come with the gifts
// feature.
//
// Main thread.

#include <memory>
#include <optional>
#include <string>

#include "Utils/Controllers/MyCurrencyViewControllerDelegate.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class Label;
}  // namespace parlix::ui

namespace parlix {

class GiftPageControl;
class GivingGiftsVc;

class GivingGiftsDelegate {
 public:
  virtual ~GivingGiftsDelegate() = default;
  // The panel asks for another receiver, for a recharge, or has closed.
  virtual void toContactSelect() {}
  virtual void rechargeFenrobi(GivingGiftsVc& panel) {}
  virtual void leaveGifts() {}
};

// The currency page opened from its recharge button tells it of a purchase
// (the balance it will show comes with the gifts feature).
class GivingGiftsVc : public ui::ViewController, public MyCurrencyViewControllerDelegate {
 public:
  static constexpr double kWidth = 320;
  static constexpr double kHeight = 261;
  // Scenes: where the gift is given.
  static constexpr int kSceneSingle = 1;
  static constexpr int kSceneGroup = 2;
  static constexpr int kSceneUnion = 3;
  static constexpr int kSceneChatRoom = 4;
  static constexpr int kSceneTempGroup = 5;

  // Eight gifts a page: four across, two down.
  static constexpr int kGiftsPerPage = 8;
  static constexpr double kPageControlY = 195;
  static constexpr double kPageControlHeight = 37;
  static constexpr double kReceiverLabelHeight = 18;

  std::string className() const override { return "GivingGiftsVc"; }
  void loadView() override;

  // One dot a page of `giftCount` gifts, the first page current; hidden for
  // one page or none.
  void setPageconView(int giftCount);
  // The dots were tapped: the page is set again so the dots redraw.
  void giftPagechanged();
  std::shared_ptr<GiftPageControl> giftPageCont() const { return giftPageCont_; }

  void setGivingGiftsDelegate(std::weak_ptr<GivingGiftsDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<GivingGiftsDelegate> givingGiftsDelegate() const { return delegate_.lock(); }

  int giftSceneType() const { return sceneType_; }
  void setGiftSceneType(int type) { sceneType_ = type; }
  // Shows the receiver's name; made with the view.
  std::shared_ptr<ui::Label> receiverLabel() const { return receiverLabel_; }
  void setReceiverName(std::optional<std::string> name);
  const std::optional<std::string>& receiverName() const { return receiverName_; }
  // The receiver's uid.
  void setReceiverMarkID(std::optional<std::string> uid) { receiverMarkID_ = std::move(uid); }
  const std::optional<std::string>& receiverMarkID() const { return receiverMarkID_; }
  void setReceiverGroupID(std::optional<std::string> gid) { receiverGroupID_ = std::move(gid); }
  const std::optional<std::string>& receiverGroupID() const { return receiverGroupID_; }
  void setIsTempGroup(bool temp) { isTempGroup_ = temp; }
  bool isTempGroup() const { return isTempGroup_; }
  // The gift goes to a member whose avatar was tapped.
  void setIsAvatar(bool avatar) { isAvatar_ = avatar; }
  bool isAvatar() const { return isAvatar_; }

 private:
  std::weak_ptr<GivingGiftsDelegate> delegate_;
  std::shared_ptr<GiftPageControl> giftPageCont_;
  std::shared_ptr<ui::Label> receiverLabel_;
  int sceneType_ = 0;
  std::optional<std::string> receiverName_, receiverMarkID_, receiverGroupID_;
  bool isTempGroup_ = false;
  bool isAvatar_ = false;
};

}  // namespace parlix
