#pragma once
// The through-train's whisper screen: a picture or voice whisper composed in
// the whisper composers goes to the union's picked member groups. The media
// is uploaded first, then the whisper's body is sent; one HUD covers both.
// The "mixed" quota is asked before each appearance until a composer was
// opened, and again after every whisper sent.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Data.h"
#include "unions/car/UnionCarListScreen.h"

namespace parlix {

namespace ui {
class Image;
class ProgressHUD;
}  // namespace ui

class UnionWisperViewController : public UnionCarListScreen {
 public:
  static constexpr std::string_view kTitle = "新的密语";
  static constexpr std::string_view kPictureRow = "图片密语";
  static constexpr std::string_view kVoiceRow = "声音密语";
  static constexpr std::string_view kNotice = "每天可以发布%d条消息,今天还可以发送%d条。";
  static constexpr std::string_view kRefusal = "本联盟今天可发密语数已用完，请明天再试！";
  static constexpr std::string_view kSendingPicture = "正在发送图片密语，请稍等";
  static constexpr std::string_view kSendingVoice = "正在发送声音密语，请稍等";
  static constexpr std::string_view kPictureSent = "直通车图片密语发送成功";
  static constexpr std::string_view kVoiceSent = "直通车声音密语成功";
  static constexpr std::string_view kAlertButton = "确定";
  static constexpr std::string_view kSuffix = "mp3";
  static constexpr double kJpegQuality = 0.4;
  static constexpr double kTipTime = 1.0;
  static constexpr int kVoiceWhisperType = 2;

  static std::shared_ptr<UnionWisperViewController> make();
  std::string className() const override { return "UnionWisperViewController"; }

  bool isMiYuMax = false;
  // A composer was opened: coming into view no longer asks the quota.
  bool bWillAppear = false;
  std::shared_ptr<ui::ProgressHUD> progressHud;
  std::string msgStr;

  // Asks the "mixed" quota and shows the reply.
  void refreshFootView();
  // What the composers hand back.
  void sendPictureWhisper(const std::shared_ptr<ui::Image>& picture, const nlohmann::json& info,
                          const std::vector<std::string>& groupIds);
  void sendVoiceWhisper(const base::Data& voice, const nlohmann::json& info, const std::vector<std::string>& groupIds);

  void viewWillAppear(bool animated) override;

 protected:
  std::string_view screenTitle() const override { return kTitle; }
  std::vector<std::string_view> rowTexts() const override { return {kPictureRow, kVoiceRow}; }
  void rowTapped(int row) override;

 private:
  UnionWisperViewController() = default;
  void showAlertWithMsg(std::string_view text);
  // Uploads `media`, then sends the body built from its id; `sentTip` on success.
  void uploadThenSend(const base::Data& media, bool voice, const nlohmann::json& info,
                      const std::vector<std::string>& groupIds, std::string_view sentTip);
};

}  // namespace parlix
