#pragma once
// The picture whisper composer: one caption over the photo, finger strokes
// in a chosen ink, the show time (1, 3, 5 or 10 s) and, in a group, the
// members who must not see it. Sending builds the picture once (the photo
// itself when nothing was added, else the screen as shown, at most 640
// wide) and the whisper body, and hands both to the opener's block; it
// never sends a message itself. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace parlix {

namespace ui {
class Button;
class GestureRecognizer;
class Image;
class ImageView;
}  // namespace ui
class KRGroupInfo;
class KRGroupMemberInfo;
class Palette;

class PreviewScreenViewController : public ui::ViewController, public ui::TextViewDelegate {
 public:
  static constexpr std::string_view kShowTimeFormat = " %d秒销毁";
  static constexpr std::string_view kSendTitle = "发送";
  static constexpr std::string_view kBackTitle = "返回";
  static constexpr std::string_view kCaptionTitle = "文字";
  static constexpr std::string_view kDrawTitle = "涂鸦";
  static constexpr std::string_view kUndoTitle = "撤销";
  static constexpr std::string_view kMembersChosen = "scrawl_people_selected";
  static constexpr std::string_view kMembersNone = "scrawl_people_normal";
  static constexpr int kFirstTimeTag = 12000;
  static constexpr int kRingTag = 100;
  static constexpr int kFirstChipTag = 120;
  static constexpr int kMaxCaption = 30;
  static constexpr double kMaxUploadWidth = 640;
  static constexpr int kMemberSourcePictureWhisper = 1;

  using SendBlock = std::function<void(const std::shared_ptr<ui::Image>& picture, const nlohmann::json& body)>;
  using UnionSendBlock = std::function<void(const std::shared_ptr<ui::Image>& picture, const nlohmann::json& body,
                                            const std::vector<std::string>& groupIds)>;

  PreviewScreenViewController();
  ~PreviewScreenViewController() override;
  std::string className() const override { return "PreviewScreenViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<ui::Image> image;
  int imageOrientation = 0;
  std::shared_ptr<KRGroupInfo> groupInfo;
  std::string userID;
  bool bUnion = false;
  void setSendWhisperMsgCallBack(SendBlock block) { sendWhisperMsgCallBack_ = std::move(block); }
  void setSendWhisperToUnionCallBack(UnionSendBlock block) { sendWhisperToUnionCallBack_ = std::move(block); }

  // ---- Actions ----
  void dismiss();
  void sendPicture();
  void selectShieldedAction();
  void hideKeyBoard();
  void addShiledWord();
  void deleteShiledWordTextField();
  void showSetShiledTimeButton();
  void setShiledTime(int tag);
  void showColorPad();
  void chooseColor(int tag);
  void undoScratch();
  void contactSelectVc(const std::vector<std::shared_ptr<KRGroupMemberInfo>>& members);
  void contactSelectDidCancel();

  nlohmann::json composeWhisperInfobody();
  std::string conbineShieldMembersUIDs() const;
  void generateUploadImage();
  std::shared_ptr<ui::Image> generateNewimageWithText();
  // Pictures wider than 640 points redrawn 640 wide at scale 1.
  static std::shared_ptr<ui::Image> fittedForUpload(const std::shared_ptr<ui::Image>& picture);

  // ---- Caption editor ----
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;
  // The caption grows upward: the container's top moves up by what the
  // editor gains (and down by what it loses).
  void growingTextViewWillChangeHeight(double height);
  // While the caption is not being edited a pan moves it up and down: its
  // centre follows the finger.
  void handlePanGueture(const ui::GestureRecognizer& pan);

  // ---- State, for tests ----
  int showTime() const { return showTime_; }
  bool isDrawingAnything() const { return isDrawingAnything_; }
  int lastColorButtonTag() const { return lastColorButtonTag_; }
  std::shared_ptr<ui::Image> uploadImage() const { return uploadImage_; }
  const std::vector<std::shared_ptr<KRGroupMemberInfo>>& shieldMembers() const { return shieldMembersArray_; }
  std::shared_ptr<Palette> scratchPadView() const { return scratchPadView_; }
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<ui::TextView> captionView() const { return shiledgrowingTextView_; }
  std::shared_ptr<ui::View> textContainerView() const { return textContainerView_; }
  std::shared_ptr<ui::View> colorPad() const { return colorPad_; }
  std::shared_ptr<ui::View> showButtonsContainerView() const { return showButtonsContainerView_; }
  std::shared_ptr<ui::Button> showTimeButton() const { return showTimeButton_; }
  std::shared_ptr<ui::Button> shiledButton() const { return shiledButton_; }
  std::shared_ptr<ui::Button> sendButton() const { return sendButton_; }
  std::shared_ptr<ui::Button> chip(int tag) const;

  void loadView() override;
  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return !isShowStatusBar_; }

 private:
  void setViewsVisible(bool visible);
  void updateShileTimeLabel();
  void toggleButtonsContainer();
  void hideButtonsViewContainerFrame();
  void hideColorPad();
  void keyboardWillShow(const nlohmann::json& userInfo);
  void keyboardWillHide();
  void buildColorPad();
  void closeThen(std::function<void()> send);
  // The editor's height for its text: never below one line.
  void fitCaptionHeight();
  std::shared_ptr<PreviewScreenViewController> self() { return sharedAs<PreviewScreenViewController>(); }

  SendBlock sendWhisperMsgCallBack_;
  UnionSendBlock sendWhisperToUnionCallBack_;
  int showTime_ = 3;
  bool isDrawingAnything_ = false;
  int lastColorButtonTag_ = kFirstChipTag;
  bool isNeedSignPoint_ = false;
  double oldPointY_ = 0;
  bool isShowStatusBar_ = false;
  std::vector<std::shared_ptr<KRGroupMemberInfo>> shieldMembersArray_;
  std::shared_ptr<ui::Image> uploadImage_;
  std::vector<uint64_t> observers_;

  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<Palette> scratchPadView_;
  std::shared_ptr<ui::View> topContainerView_;
  std::shared_ptr<ui::Button> backButton_;
  std::shared_ptr<ui::Button> sendButton_;
  std::shared_ptr<ui::Button> shiledButton_;
  std::shared_ptr<ui::Button> showTimeButton_;
  std::shared_ptr<ui::Button> captionButton_;
  std::shared_ptr<ui::Button> drawButton_;
  std::shared_ptr<ui::Button> undoButton_;
  std::shared_ptr<ui::View> showButtonsContainerView_;
  std::shared_ptr<ui::View> textContainerView_;
  std::shared_ptr<ui::TextView> shiledgrowingTextView_;
  std::shared_ptr<ui::Button> deleteshiledWordButton_;
  std::shared_ptr<ui::View> colorPad_;
  std::shared_ptr<ui::Button> firstColorButton_;
  std::shared_ptr<ui::View> selectColorBordImageView_;
};

}  // namespace parlix
