#pragma once
// The composer of a Weibo status that shares something of the application:
// a title, a thumbnail and the link that is appended, and the editable text
// within Weibo's limit of 140 units (a Chinese character counts one, an ASCII
// one half, KRCommonUtils::getHanziTextNum). "分享" posts it through the
// engine's Weibo calls: with a picture address when there is one, else with
// the picture bytes, else the text alone. A post that Weibo answered without
// a JSON object, or with an "error", leaves the page open with its text; a
// successful one closes it shortly after the success tip. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Controllers/KRSuperViewController.h"
#include "platform/base/Data.h"
#include "platform/ui/TextView.h"

namespace parlix::ui {
class Image;
class ImageView;
class Label;
class ProgressHUD;
}  // namespace parlix::ui

namespace parlix {

class ShareWeiboViewController : public KRSuperViewController, public ui::TextViewDelegate {
 public:
  static constexpr std::string_view kInterfaceName = "ShareWeiboViewController";
  static constexpr std::string_view kTitle = "分享到微博";
  static constexpr std::string_view kShareTitle = "分享";
  static constexpr std::string_view kDescTip = "说说分享的理由吧";
  static constexpr std::string_view kInputBackground = "1.6_feedPublic_input.png";
  static constexpr std::string_view kTooLong = "输入字数过多";
  static constexpr std::string_view kTooShortFormat = "分享微博信息不能小于%d个字";
  static constexpr std::string_view kSending = "正在分享到微博，请稍等";
  static constexpr std::string_view kSendFailed = "分享微博失败，请检查网络是否连接正常";
  static constexpr std::string_view kSent = "已成功分享到微博";
  static constexpr std::string_view kBackQuestion = "是否确定返回，返回后将不保存编辑";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kOk = "确定";
  static constexpr int kMaxTextLength = 140;
  static constexpr int kMinTextLength = 6;
  // Room the link takes beyond its own length: the " ... " between.
  static constexpr int kLinkGap = 5;
  static constexpr double kTooShortSeconds = 0.7;
  static constexpr double kCloseAfterSuccess = 1.5;

  ShareWeiboViewController();
  ~ShareWeiboViewController() override;
  std::string className() const override { return "ShareWeiboViewController"; }
  // The screen with its views from its interface.
  static std::shared_ptr<ShareWeiboViewController> init();
  static void registerInterface();

  // The status of `text` (already trimmed) with `link`: the text cut so that
  // " ... " and the link still fit, or joined by a space when it fits; the
  // text alone without a link.
  static std::string statusWithText(const std::string& text, const std::string& link);

  // ---- Set by the opener ----
  std::string titleName;
  std::string shareDescription;
  std::string linkString;
  std::shared_ptr<ui::Image> thumbnailImg;
  std::optional<base::Data> imgData;
  // Wins over imgData.
  std::optional<std::string> imageUrl;

  // ---- Working state ----
  std::string inputText;
  int maxTextLength = kMaxTextLength;
  int minTextLength = kMinTextLength;
  int remainTextNum = kMaxTextLength;
  // Set by the first text change (the one the page makes when it loads).
  bool hasEdit = false;
  // Set by every later one: the user has edited the text.
  bool noback = false;

  // ---- Views ----
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<ui::TextView> inputTextView;
  std::shared_ptr<ui::Label> descTipLabel;
  std::shared_ptr<ui::Label> remainNumLabel;
  std::shared_ptr<ui::Label> fenroName;
  std::shared_ptr<ui::Label> linkAddress;
  std::shared_ptr<ui::ImageView> thunbnailImg;
  std::shared_ptr<ui::ProgressHUD> hud;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // ---- Screen ----
  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;

  // ---- Text ----
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;

  // ---- Sending and leaving ----
  void nextAction(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  // Pops the page from its navigation stack, else dismisses it.
  void doDidmiss();

 private:
  bool appeared_ = false;
  void takeReply(const std::optional<nlohmann::json>& reply);
};

}  // namespace parlix
