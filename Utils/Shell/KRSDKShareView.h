#pragma once
// The share confirm panel shown for a share request from another application:
// title, subtitle, the sending application's name, a thumbnail and, when
// allowed, a comment box. Shown in a window of its own. The share block runs
// once: (true, comment trimmed of white space) on "分享", (false, nullopt) on
// "取消". With a stay block, a success view follows the share and asks
// whether to stay here or go back to the sending application.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Data.h"
#include "platform/ui/View.h"

namespace parlix::ui {
class Window;
class TextField;
}  // namespace parlix::ui

namespace parlix {

class KRSDKShareView : public ui::View {
 public:
  using ShareBlock = std::function<void(bool shared, const std::optional<std::string>& comment)>;
  using StayBlock = std::function<void(bool stay)>;

  static constexpr std::string_view kShareTitle = "分享";
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kStayTitle = "留在Fenro";
  static constexpr std::string_view kBackFormat = "返回%@";
  static constexpr std::string_view kDefaultPlaceholder = "说点什么吧";

  static std::shared_ptr<KRSDKShareView> make(std::string title, std::string subTitle, std::string appName,
                                              base::Data image, bool isCanComment, ShareBlock shareBlock,
                                              StayBlock stayBlock);
  // The thumbnail read from `imageUrl` (the disk cache first, else loaded).
  static std::shared_ptr<KRSDKShareView> makeWithImageUrl(std::string title, std::string subTitle,
                                                          std::string appName, std::string imageUrl,
                                                          bool isCanComment, ShareBlock shareBlock,
                                                          StayBlock stayBlock);
  std::string className() const override { return "KRSDKShareView"; }

  void updateCommentPlaceHodler(std::string placeholder);
  void show();
  void dismiss();

  bool isCanComment() const { return canComment_; }
  const std::string& subTitle() const { return subTitle_; }
  const std::string& imageUrl() const { return imageUrl_; }
  std::string commentPlaceholder() const;
  const std::shared_ptr<ui::TextField>& commentField() const { return comment_; }
  const std::string& title() const { return title_; }

 private:
  KRSDKShareView() = default;
  void build();
  void shareTapped();
  void cancelTapped();
  void showSuccess();
  void answerStay(bool stay);

  std::string title_, subTitle_, appName_;
  base::Data image_;
  std::string imageUrl_;
  bool canComment_ = false;
  ShareBlock shareBlock_;
  StayBlock stayBlock_;
  std::shared_ptr<ui::TextField> comment_;
  std::shared_ptr<ui::Window> window_;
};

}  // namespace parlix
