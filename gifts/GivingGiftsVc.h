#pragma once
// The gift panel a chat opens for giving a gift: 320 x 261 over the bottom of
// the chat view. It shows the balance, the receiver, the catalogue of the
// chat's kind in pages of eight, the count to send (remembered per gift for
// the whole application) and sends through the engine; a confirmed gift plays
// its show over the chat view and is taken off the balance shown. The gift
// message itself reaches the chat from the service.
//
// Main thread: the controls, the grid and list callbacks and the engine's
// completion blocks, which hold the panel weakly.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/MyCurrencyViewControllerDelegate.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace parlix::ui {
class Button;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class GiftPageControl;
class GiftsGifShowView;
class GivingGiftsVc;

class GivingGiftsDelegate {
 public:
  virtual ~GivingGiftsDelegate() = default;
  // The panel asks for another receiver, for a recharge, or has closed.
  virtual void toContactSelect() {}
  virtual void rechargeFenrobi(GivingGiftsVc& panel) {}
  virtual void leaveGifts() {}
};

class GivingGiftsVc : public ui::ViewController,
                      public MyCurrencyViewControllerDelegate,
                      public ui::GridViewDataSource,
                      public ui::GridViewDelegate,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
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
  static constexpr ui::Size kItemSize{68, 74};
  static constexpr double kItemSpacing = 10;
  static constexpr ui::EdgeInsets kItemInsets{10, 18, 0, 0};

  // The count list.
  static constexpr int kNumberTableTag = 1000;
  static constexpr int kRowLineTag = 101;
  static constexpr double kRowHeight = 35;
  static constexpr double kListAnimationSeconds = 0.3;
  static constexpr double kArrowTurnSeconds = 0.5;
  static constexpr std::string_view kRowIdentifier = "cellID";

  // The long receiver name runs by in this time, over and over.
  static constexpr std::string_view kMarqueeKey = "position";
  static constexpr double kMarqueeSeconds = 8.8;
  static constexpr double kMarqueeRepeats = 999999;

  static constexpr std::string_view kSelectGiftCountKey = "selectGiftCount";

  // Pictures.
  static constexpr std::string_view kArrowPicture = "gift_num";
  static constexpr std::string_view kPopPicture = "gift_popImage";
  static constexpr std::string_view kRowLinePicture = "s_n_set_line";
  static constexpr std::string_view kReceiverTipPicture = "gift_receiver_tip";

  // Texts.
  static constexpr std::string_view kLoadingText = "获取中...";
  static constexpr std::string_view kSendingText = "发送中...";
  static constexpr std::string_view kChooseGiftText = "请先选择礼物";
  static constexpr std::string_view kChooseReceiverText = "请重新选择赠送用户";
  static constexpr std::string_view kOkText = "确定";
  static constexpr std::string_view kShortBalanceFormat = "您的Fenro币不足，还需要%dFenro币\n请充值后购买礼物";
  static constexpr std::string_view kCancelText = "取消";
  static constexpr std::string_view kRechargeText = "充值";
  static constexpr std::string_view kSendFailedText = "赠送失败";
  static constexpr std::string_view kBalanceFormat = "%@Fenro币";
  static constexpr std::string_view kGiveToText = "送给";
  static constexpr std::string_view kSendText = "赠送";
  static constexpr std::string_view kCloseText = "收起";

  GivingGiftsVc();
  ~GivingGiftsVc() override;
  std::string className() const override { return "GivingGiftsVc"; }
  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // ---- Configuration, set by the chat ----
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
  // The receiver may have to be looked up as the group's creator.
  void setIsTempGroup(bool temp) { isTempGroup_ = temp; }
  bool isTempGroup() const { return isTempGroup_; }
  // The gift goes to a member whose avatar was tapped.
  void setIsAvatar(bool avatar) { isAvatar_ = avatar; }
  bool isAvatar() const { return isAvatar_; }

  // ---- Actions ----
  void sendGift();
  void toLeaveGivingGifts();
  void choiceNumBtnClick();
  void choiceGiftBtnClick();
  void packTableView();
  void rechargeFenrobi();
  // The dots were tapped: the page is set again so the dots redraw, and the
  // grid scrolls there.
  void giftPagechanged();
  void tapView();
  // A purchase on the currency page: whatever its amount, the balance is
  // asked for again.
  void didCalculateCurrency(int amount) override;

  // ---- Requests ----
  void getAllGift();
  void getMyFenrobi();
  void getTempGroup();
  void getUserInfo();

  // ---- Internal steps ----
  // The receiver's name and the frames of its area for the scene.
  void setReceiverData();
  // One dot a page of `giftCount` gifts, the first page current; hidden for
  // one page or none.
  void setPageconView(int giftCount);
  void numTableViewStyle(bool open);
  void numUpImageViewTransformRotation(bool turned);
  void showGiftGif();
  // The remembered count of the gift when it is one of the choices; any
  // other remembered count is forgotten. "1" when none.
  std::string getGiftsSelectNum(const std::string& giftId);
  void testLeave();

  // ---- Grid and list callbacks ----
  int numberOfItemsInGridView(ui::GridView& gridView) override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  ui::TableViewCellPtr tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                      const ui::IndexPath& indexPath) override;
  double tableViewHeightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // ---- State, read by the chat and by tests ----
  const std::vector<nlohmann::json>& giftArray() const { return giftArray_; }
  int giftIndex() const { return giftIndex_; }
  bool isSendButtonEnabled() const { return isSendButtonEnabled_; }
  int giftNum() const { return giftNum_; }
  static const std::vector<std::string>& numberArray();
  const std::map<std::string, std::string>& selectGiftCountDic() const { return selectGiftCountDic_; }
  const std::optional<std::string>& myFenrobi() const { return myFenrobi_; }
  bool isShouldChange() const { return isShouldChange_; }
  bool isLeave() const { return isLeave_; }
  const ui::Rect& anEndFrame() const { return anEndFrame_; }
  const std::shared_ptr<const ui::Image>& metaImage() const { return metaImage_; }
  std::shared_ptr<GiftsGifShowView> giftShowView() const { return giftShowView_; }

  // ---- Outlets ----
  std::shared_ptr<GiftPageControl> giftPageCont() const { return giftPageCont_; }
  std::shared_ptr<ui::View> fenrobiToolView;
  std::shared_ptr<ui::Label> fenrobiLabel;
  std::shared_ptr<ui::Button> rechargeButton;
  std::shared_ptr<ui::Button> giftBtn;
  std::shared_ptr<ui::View> receiverBackView;
  std::shared_ptr<ui::ImageView> senderTipImageView;
  std::shared_ptr<ui::GridView> giftGridView;
  std::shared_ptr<ui::Button> numBtn;
  std::shared_ptr<ui::Label> numLabel;
  std::shared_ptr<ui::ImageView> numUpImageView;
  std::shared_ptr<ui::TableView> numberTableView;
  std::shared_ptr<ui::ImageView> numPopBackImage;
  std::shared_ptr<ui::Button> packUpBtn;
  std::shared_ptr<ui::Button> sendButton;
  std::shared_ptr<ui::Button> leaveView;

 private:
  // The chat view the panel lies on (its view's parent); the panel's view
  // when it lies on nothing.
  std::shared_ptr<ui::View> chatView();
  void chooseCount(const std::string& text);
  void sendAnswered(const std::optional<nlohmann::json>& reply, int64_t total);
  // Hides the sending indicator.
  void hideHud();
  double panelHeight();

  std::weak_ptr<GivingGiftsDelegate> delegate_;
  std::shared_ptr<GiftPageControl> giftPageCont_;
  std::shared_ptr<ui::Label> receiverLabel_;
  int sceneType_ = 0;
  std::optional<std::string> receiverName_, receiverMarkID_, receiverGroupID_;
  bool isTempGroup_ = false;
  bool isAvatar_ = false;

  std::vector<nlohmann::json> giftArray_;
  int giftIndex_ = 0;
  bool isSendButtonEnabled_ = false;
  int giftNum_ = 1;
  std::map<std::string, std::string> selectGiftCountDic_;
  std::optional<std::string> myFenrobi_;
  bool isShouldChange_ = true;
  bool isPageDo_ = false;
  bool isLeave_ = false;
  std::shared_ptr<const ui::Image> metaImage_;
  ui::Rect anEndFrame_;
  std::shared_ptr<GiftsGifShowView> giftShowView_;
  // Over the panel while the catalogue loads; over the chat while a gift is sent.
  std::shared_ptr<ui::ProgressHUD> loadingHud_, sendingHud_;
};

}  // namespace parlix
