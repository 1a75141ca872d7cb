#pragma once
// The through-train's message screen: a text (in the composer), a picture
// (sent from here) or a voice message (on the voice screen) to the union's
// member groups the user picks. It asks the "msg" quota each time it has
// come into view until a reply says none is left; from then on it refuses
// for the rest of its life.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/Data.h"
#include "unions/car/UnionCarListScreen.h"

namespace parlix {

namespace ui {
class Image;
class ProgressHUD;
}  // namespace ui

class UnionNewChatMsgViewController : public UnionCarListScreen {
 public:
  static constexpr std::string_view kTitle = "新的聊天消息";
  static constexpr std::string_view kTextRow = "文字消息";
  static constexpr std::string_view kCameraRow = "拍摄照片";
  static constexpr std::string_view kAlbumRow = "从相册选取照片";
  static constexpr std::string_view kVoiceRow = "语音消息";
  static constexpr std::string_view kNotice = "此聊天消息将发布到联盟群组的群聊\n每天可以发布%d条消息，今天还可以发布%d条。";
  static constexpr std::string_view kRefusal = "本联盟今天可发消息数已用完，请明天再试！";
  static constexpr std::string_view kSending = "正在发送图片消息，请稍等";
  static constexpr std::string_view kSent = "发送图片消息成功";
  static constexpr std::string_view kNotSent = "图片消息发送失败，请重试";
  static constexpr double kMaxWidth = 640;
  static constexpr double kJpegQuality = 0.4;
  // The composer's mode for a text message to the picked groups' chats.
  static constexpr int kTextMessageMode = 4;

  static std::shared_ptr<UnionNewChatMsgViewController> make();
  std::string className() const override { return "UnionNewChatMsgViewController"; }

  bool isMsgSend = false;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // A picture no wider than 640 points: wider ones are scaled down to 640
  // keeping their proportions (the height rounded when `roundHeight`).
  static std::shared_ptr<ui::Image> fitted(const std::shared_ptr<ui::Image>& picture, bool roundHeight);
  // The picture taken or chosen: fitted, encoded, then the groups are picked.
  void preparePicture(const std::shared_ptr<ui::Image>& picture, bool fromCamera);
  void sendPicture(const base::Data& jpeg, const std::vector<std::string>& groupIds);
  // Back to the menu.
  void backCarPage();

  void viewDidAppear(bool animated) override;

 protected:
  std::string_view screenTitle() const override { return kTitle; }
  std::vector<std::string_view> rowTexts() const override { return {kTextRow, kCameraRow, kAlbumRow, kVoiceRow}; }
  void rowTapped(int row) override;

 private:
  UnionNewChatMsgViewController() = default;
  void showAlertWithMsg(std::string_view text);
  void askQuota();
};

}  // namespace parlix
