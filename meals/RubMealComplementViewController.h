#pragma once
// The extra details of a meal invitation: up to five fun tags, up to four
// pictures and a description of at most 140 counted characters (a Chinese
// character counts one, an ASCII one half). The only request is for
// suggested tags, and only when the opener gave none. On finishing, the
// pictures are written as JPEG files into a new folder of the account's
// meal queue, the screen pops, and then the opener's block hears the chosen
// tags, the files (none without pictures) and the text. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/KRHotTagView.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "media/PictureGridComposer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TextView.h"

namespace parlix::ui {
class Label;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class MealExpressionInput;
class KRRubMealInfo;

class RubMealComplementViewController : public PictureGridComposer,
                                        public HotTagDelegator,
                                        public ui::TextViewDelegate,
                                        public ExpressionViewControllerDelegate,
                                        public IEmoJiViewDelegate {
 public:
  static constexpr std::string_view kTitle = "补充说明";
  static constexpr std::string_view kDoneTitle = "完成";
  static constexpr std::string_view kPlaceholder = "简单说点什么吧";
  static constexpr std::string_view kAddTagEntry = "自定义添加标签";
  static constexpr std::string_view kTagTitle = "乐趣标签";
  static constexpr std::string_view kTooManyTags = "最多选择5个乐趣标签";
  static constexpr std::string_view kCustomTagTitle = "自定义乐趣标签";
  static constexpr std::string_view kCustomTagMessage = "多标签时，可用空格隔开";
  static constexpr std::string_view kTagTooLong = "标签最大长度为5";
  static constexpr std::string_view kEachTagTooLong = "每个标签最大长度为5";
  static constexpr std::string_view kTagExists = "已经有这个标签";
  static constexpr std::string_view kGiveUp = "确定要放弃本次操作?";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kDeleteTitle = "删除";
  static constexpr std::string_view kPicturesTip = "添加照片，让饭局更有吸引力（最多4张）";
  static constexpr std::string_view kFinishTip = "补充的内容会展示在饭局详情中";
  static constexpr std::string_view kInputBackground = "1.6_feedPublic_input.png";
  static constexpr std::string_view kGridCellIdentifier = "RubMealComplementImageCell";
  static constexpr std::string_view kQueueFolder = "rubMealQueue";
  static constexpr std::string_view kImagesFolder = "images";

  static constexpr int kMaxTextNum = 140;
  static constexpr int kMaxComplementPictures = 4;
  static constexpr int kMaxTags = KRHotTagView::kMaxSelected;
  static constexpr int kMaxTagLength = 5;
  static constexpr int kSuggestedTagCount = 3;
  static constexpr double kInputHeight = 120;
  static constexpr double kTagViewMinHeight = 80;

  // Selected tags, picture files (nullopt when no picture was chosen), text.
  using PublicCallBack = std::function<void(const std::vector<std::string>& tags,
                                            const std::optional<std::vector<std::string>>& imagePaths,
                                            const std::string& text)>;

  RubMealComplementViewController();
  ~RubMealComplementViewController() override;
  std::string className() const override { return "RubMealComplementViewController"; }

  // ---- Set by the opener ----
  std::shared_ptr<KRRubMealInfo> mealInfo;  // not read here
  std::vector<std::string> tagArray;        // offered and all selected; no fetch then
  std::string descString;
  std::vector<std::string> imagePaths;      // unreadable files are skipped
  PublicCallBack rubMealPublicCallBack;

  // ---- Working state ----
  std::vector<std::string> hotTagsArray;  // always ends with kAddTagEntry once known
  std::vector<std::string> selectTagsArray;
  std::optional<std::vector<std::string>> imagesPathArray;
  int remainTextNum = kMaxTextNum;
  ui::TextRange16 textRange;
  // The expression bar and panel of the description.
  std::shared_ptr<MealExpressionInput> expressionInput;

  // ---- Views ----
  std::shared_ptr<ui::View> rootView;
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::shared_ptr<ui::View> contentContainerView;
  std::shared_ptr<ui::View> inputContainerView;
  std::shared_ptr<ui::ImageView> inputBgView;
  std::shared_ptr<ui::TextView> descTextView;
  std::shared_ptr<ui::Label> placeholderLabel;
  std::shared_ptr<ui::Label> remainNumLabel;
  std::shared_ptr<ui::Label> firstLabelView;
  std::shared_ptr<ui::Label> secondLabelView;
  std::shared_ptr<KRHotTagView> hotTagView;

  // ---- Screen ----
  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  void layoutSubviews() override;
  void reLayoutViews() { layoutSubviews(); }

  // ---- Tags ----
  void getJoyLabel();
  void takeSuggestedTags(const std::optional<nlohmann::json>& reply);
  void addHotView(const std::vector<std::string>& tags, const std::string& title);
  bool answersDidTouchHotTag() const override { return true; }
  void didTouchHotTag(const std::string& tag, int tagIndex, int maxCount) override;
  void didTouchHotView() override;
  void showCustomTagAlert();
  // What the custom tag alert hands over on "确定".
  void addCustomTags(const std::string& input);
  void checkTagAndInsert(const std::string& tag);

  // ---- Description ----
  bool shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range, const std::string& replacement) override;
  void textViewDidChange(ui::TextView& tv) override;
  void textViewDidBeginEditing(ui::TextView& tv) override;
  void doforEndEdit();

  // ---- Expressions and the keyboard ----
  bool isExpressionOn() const;
  void selectExpressionText(const std::string& text) override;
  void deleteBtnClick() override;
  void selectedFacialView(const std::string& text) override;

  // ---- Pictures ----
  // Dragging the screen ends the description's editing and the grid's edit mode.
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  ui::Rect goalFrameForIndex(int index) override { return gridItemFrameInView(index); }
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser() override;
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex,
                                      const std::shared_ptr<ui::Image>& image,
                                      std::function<void(const std::optional<base::Error>&)> completion) override;

  // ---- Finishing and leaving ----
  void complementFinish(ui::Control* sender);
  void backAction(ui::Control* sender) override;
  // The new queue folder under the account folder; "" when it cannot be made.
  std::string makePictureFolder() const;

 private:
  void initComplement();
  void loadImagePaths();
  void refreshRemainCount();
  // The input area's bottom stays above the keyboard.
  void scrollInputAboveKeyboard();
};

}  // namespace parlix
