#pragma once
// Turns a face picture into DIY expressions: uploads it with the head number,
// waits under an animated view while the service generates pictures, then
// lists them two a row, each with a save button, and a save-all button.
// Saving adds names to the account's DIY list and posts "getNewEmoji". Every
// message of the screen, and leaving it, goes back to the DIY camera.
// Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

namespace base {
struct Error;
}
namespace ui {
class Button;
class Image;
class ImageView;
class ProgressHUD;
class ScrollView;
class View;
}  // namespace ui

class DIYEmojiViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kWaitingTitle = "生成表情";
  static constexpr std::string_view kResultsTitle = "DIY表情";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kBackTitle = "返回";
  static constexpr std::string_view kSaveTitle = "保存";
  static constexpr std::string_view kSavedTitle = "已保存";
  static constexpr std::string_view kSaveAllTitle = "全部保存";
  static constexpr std::string_view kSaveFailed = "保存失败";
  static constexpr std::string_view kNoNetwork = "获取失败，请检查网络连接";
  static constexpr std::string_view kFailedPrefix = "获取失败，";
  static constexpr std::string_view kNoReplyText = "请检查网络连接是否正常";
  static constexpr std::string_view kCreatingPicture = "ic_gif_is_creating";
  static constexpr std::string_view kCreatingTextPicture = "ic_gif_is_creating_txt";
  static constexpr std::string_view kButtonPicture = "s_new_green_action";
  static constexpr std::string_view kPlaceholder = "s_n_feed_img_small.png";
  static constexpr std::string_view kEmojiGroupId = "0";
  static constexpr int kSaveAllTag = 3000;
  static constexpr double kMessageSeconds = 2.0;

  DIYEmojiViewController();
  ~DIYEmojiViewController() override;
  std::string className() const override { return "DIYEmojiViewController"; }

  std::shared_ptr<ui::Image> originalPic;
  std::string face_id;

  void loadView() override;
  void viewDidLoad() override;

  void getMyDIYEmoji();
  void replyArrived(const std::optional<nlohmann::json>& reply);
  void finishGetDIYEmoji();
  void setDiyEmojiStyle();
  void saveEmojiButtonDidClickedAtIndex(ui::Button& button);
  void showToastMsg(std::string_view text);
  void backAction(ui::Control* sender) override;

  const std::vector<std::string>& diyEmojiArray() const { return diyEmojiArray_; }
  std::shared_ptr<ui::ScrollView> diyEmojiBackgroungScrollView() const { return results_; }
  std::shared_ptr<ui::View> loadingView() const { return loadingView_; }
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }

 private:
  std::shared_ptr<DIYEmojiViewController> me() { return sharedAs<DIYEmojiViewController>(); }
  static void showSaved(ui::Button& button);

  std::vector<std::string> diyEmojiArray_;
  nlohmann::json localDiyDic_ = nlohmann::json::object();
  ui::Size scrollFrameSize_;
  std::shared_ptr<ui::ScrollView> results_;
  std::shared_ptr<ui::View> loadingView_;
  std::shared_ptr<ui::ImageView> loadImageView_, loadingText_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
