#pragma once
// The editor of the account's DIY list: the saved expressions in a grid,
// deleted in edit mode and written back on "完成" or on leaving; a tapped
// expression opens a share card (to a friend's or a group's chat, to RuZodu
// and to Weibo).
// Items cannot be dragged, so the grid always shows the list's order and a
// delete removes the entry the user sees.
// Main thread; the picture for RuZodu downloads off it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "platform/ui/GridView.h"

namespace parlix {

namespace ui {
class Button;
class ImageView;
class ProgressHUD;
}  // namespace ui

class EditDiyCell : public ui::GridViewCell {
 public:
  // Views are added once the cell is owned (adding needs shared ownership).
  static std::shared_ptr<EditDiyCell> make();
  EditDiyCell();
  std::string className() const override { return "EditDiyCell"; }
  std::shared_ptr<ui::ImageView> emojiImageView;
};

class EditDIYEmojiVC : public KRSuperViewController, public KRRootSelectorDelegate {
 public:
  static constexpr std::string_view kTitle = "DIY表情";
  static constexpr std::string_view kEditTitle = "编辑";
  static constexpr std::string_view kDoneTitle = "完成";
  static constexpr std::string_view kSaving = "修改保存中...";
  static constexpr std::string_view kSaved = "修改成功";
  static constexpr std::string_view kSaveFailed = "保存失败";
  static constexpr std::string_view kAskSave = "是否保存修改";
  static constexpr std::string_view kDontSave = "不保存";
  static constexpr std::string_view kSave = "保存";
  static constexpr std::string_view kShareFailed = "分享失败，请重试";
  static constexpr std::string_view kFriendTitle = "好友";
  static constexpr std::string_view kGroupTitle = "群组";
  static constexpr std::string_view kNoConversationTip = "转发的会话不存在, 不能发送DIY表情";
  static constexpr std::string_view kBadUrlTip = "返回的url无效, 不能发送DIY表情";
  static constexpr std::string_view kRuZoduTitle = "如卓好友";
  static constexpr std::string_view kWeiboTitle = "微博";
  static constexpr std::string_view kWeiboShared = "已分享到微博!";
  static constexpr std::string_view kPlaceholder = "s_n_feed_img_small.png";
  static constexpr int kSavingTag = 101;
  static constexpr int kSharingTag = 102;
  static constexpr double kSavingSeconds = 1.0;
  static constexpr double kMessageSeconds = 2.0;
  static constexpr ui::Size kItemSize{91, 80};
  static constexpr double kItemSpacing = 6;

  EditDIYEmojiVC();
  ~EditDIYEmojiVC() override;
  std::string className() const override { return "EditDIYEmojiVC"; }

  void loadView() override;
  void viewDidLoad() override;

  // ---- Grid ----
  int numberOfItemsInGridView(ui::GridView& gridView);
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index);
  void gridViewDidTapItemAtIndex(ui::GridView& gridView, int index);
  void gridViewProcessDeleteActionForItemAtIndex(ui::GridView& gridView, int index);

  void navgationRightButton();
  void backAction(ui::Control* sender) override;
  void setEditedDiyData();

  // ---- Share card ----
  void showShareViewWith(int index);
  void exitShareView();
  void shareToChatFriend();
  void shareToChatGroup();
  // The recipient chooser of that type, presented over the navigation stack.
  void showRootSelectorWithType(int type);
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override;
  void doShareDIYWithRZSceneSession();
  // With a linked Weibo account the service posts the picture; without one
  // the binding screen opens and nothing is shared.
  void shareToWeibo();
  void shareWeiBoReqeust();

  const std::vector<std::string>& diyArray() const { return diyArray_; }
  std::shared_ptr<ui::GridView> gridView() const { return grid_; }
  std::shared_ptr<ui::View> shareView() const { return shareView_; }
  const std::string& shareURLString() const { return shareURLString_; }
  std::shared_ptr<ui::ProgressHUD> hud() const { return hud_; }
  bool isEditingList() const { return editing_; }

 private:
  class Grid;
  std::shared_ptr<EditDIYEmojiVC> me() { return sharedAs<EditDIYEmojiVC>(); }
  void setRightTitle();
  void setLoadingView(std::string_view text, int tag);
  void showToastMsg(std::string_view text);
  void hudWasHidden(const std::shared_ptr<ui::ProgressHUD>& hidden, int tag);

  std::vector<std::string> diyArray_;
  size_t firstDiyArrayCount_ = 0;
  bool editing_ = false;
  std::shared_ptr<ui::GridView> grid_;
  std::shared_ptr<Grid> gridSource_;
  std::shared_ptr<ui::View> shareView_, shareBackImageView_;
  std::shared_ptr<ui::Button> exitShareButton_;
  std::shared_ptr<ui::ImageView> shareViewEmojiImageView_;
  std::string shareURLString_;
  std::shared_ptr<ui::ProgressHUD> hud_;
};

}  // namespace parlix
