#pragma once
// Publishing a meal invitation: a topic (15 units), a start time from the
// date panel, a place from the place picker, the guests' gender, who pays,
// a description (140 units), up to nine pictures and up to five tags. "发送"
// checks the form, stages the pictures in a folder of their own, uploads
// them side by side, then creates the invitation with the ids in picture
// order. Replies hold the screen weakly: a closed screen sends no create.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Common/KRScreenFactories.h"
#include "Utils/KRHotTagView.h"
#include "Utils/Views/EmoJiView.h"
#include "Utils/Views/ExpressionViewController.h"
#include "Utils/Views/KRGrowingTextView.h"
#include "media/PictureGridComposer.h"
#include "platform/base/Date.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TextField.h"

namespace parlix::ui {
class Button;
class DatePicker;
class Label;
class ProgressHUD;
class ScrollView;
}  // namespace parlix::ui

namespace parlix {

class MealExpressionInput;
class KRFeedInfo;

class RubMealPublicViewController : public PictureGridComposer,
                                   public KRGrowingTextViewDelegate,
                                   public ui::TextFieldDelegate,
                                   public HotTagDelegator,
                                   public ExpressionViewControllerDelegate,
                                   public IEmoJiViewDelegate {
 public:
  static constexpr std::string_view kTitle = "发布蹭饭";
  static constexpr std::string_view kSend = "发送";
  static constexpr std::string_view kTopicPlaceholder = "蹭饭主题";
  static constexpr std::string_view kDescPlaceholder = "说点什么吧...";
  static constexpr std::string_view kChooseTime = "选择蹭饭时间";
  static constexpr std::string_view kChoosePlace = "选择一个蹭饭地点";
  static constexpr std::string_view kNoPosition = "无法获取你的位置信息，是否关闭了?";
  static constexpr std::string_view kGoalTitles[3] = {"约男士", "约女士", "不限男女"};
  static constexpr std::string_view kExpenseTitles[3] = {"我请客", "AA制", "你请客"};
  static constexpr std::string_view kPlaceNoise[2] = {"位置信息", "\""};
  static constexpr std::string_view kChooseBg = "s_choose_bg";
  static constexpr std::string_view kChooseHoverBg = "s_choose_hover_bg";
  static constexpr std::string_view kAddMealPicture = "s_n_rubmeal_add_pic.png";
  static constexpr std::string_view kInputBackground = "1.6_feedPublic_input.png";
  static constexpr std::string_view kGridCellIdentifier = "RubMealPublicImageCell";
  static constexpr std::string_view kSendDateFormat = "yyyyMMddHHmmssZ";
  static constexpr std::string_view kShownDateFormat = "MM-dd HH:mm";
  static constexpr std::string_view kPlaceCategory = "64";
  static constexpr int kTopicMax = 15;
  static constexpr int kDescMax = 140;

  // Submission.
  static constexpr std::string_view kEmptyTopic = "蹭饭主题不能为空";
  static constexpr std::string_view kNoTime = "必须选择一个蹭饭时间";
  static constexpr std::string_view kNoPlace = "必须选择一个蹭饭地点";
  static constexpr std::string_view kPublishing = "正在发起蹭饭...";
  static constexpr std::string_view kDailyLimit = "每天发布蹭饭次数不能超过1个";
  static constexpr std::string_view kHintTitle = "提示";
  static constexpr std::string_view kOk = "确定";
  static constexpr std::string_view kCancel = "取消";
  static constexpr std::string_view kPublishedTitle = "搞定！蹭饭发布成功！";
  static constexpr std::string_view kPublishedMessage = "我们正在研究你的蹭饭是否靠谱。";
  static constexpr std::string_view kGiveUp = "确定要放弃本次操作?";
  static constexpr std::string_view kStagingFailed = "图片保存失败，请重试";
  static constexpr std::string_view kQueueFolder = "rubMealQueue";

  // Tags.
  static constexpr int kTagCount = 5;
  static constexpr int kMaxTags = 5;
  static constexpr size_t kMaxTagLength = 5;
  static constexpr size_t kRememberedShown = 3;
  static constexpr std::string_view kCustomTag = "   自定义";
  static constexpr std::string_view kTagTitle = "标签";
  static constexpr std::string_view kTagKeyPrefix = "HotTag";
  static constexpr std::string_view kTooManyTags = "最多选择5个标签";
  static constexpr std::string_view kTagTooLong = "标签最大长度为5";
  static constexpr std::string_view kTagsTooLong = "每个标签最大长度为5";
  static constexpr std::string_view kTagListed = "已经有这个标签";
  static constexpr std::string_view kCustomTagTitle = "自定义标签";
  static constexpr std::string_view kCustomTagMessage = "多标签时，可用空格隔开";

  // A uniform draw from [low, high]; tests fix it.
  using RandomIndex = std::function<size_t(size_t low, size_t high)>;

  static std::shared_ptr<RubMealPublicViewController> make(const KRScreenFactories::RubMealPublicArgs& args);
  RubMealPublicViewController();
  ~RubMealPublicViewController() override;
  std::string className() const override { return "RubMealPublicViewController"; }

  // ---- Set by the opener ----
  std::function<void()> publicFinished;
  RandomIndex randomIndex;

  // ---- Form ----
  struct Coordinate {
    double latitude = 0;
    double longitude = 0;
  };
  int goal = 1;
  int expense = 0;
  std::optional<std::string> startTimeText;
  std::optional<std::string> addressPoiid;
  std::optional<std::string> poiTitle;
  Coordinate selectLocation;
  // The device's position from the first fix; 0, 0 until then.
  Coordinate location;
  std::vector<std::string> hotTagsArray;
  std::vector<std::string> selectTagsArray;
  std::shared_ptr<ui::ProgressHUD> progressHud;

  // ---- Views ----
  std::shared_ptr<ui::ScrollView> mainScrollView;
  std::shared_ptr<ui::View> contentContainerView;
  std::shared_ptr<ui::View> inputContainerView;
  std::shared_ptr<ui::TextField> titleText;
  std::shared_ptr<ui::Label> remainNumLabel;
  std::shared_ptr<KRGrowingTextView> growingTextView;
  std::shared_ptr<ui::Label> placeholderLabel;
  std::shared_ptr<ui::Label> remainNumLabel2;
  std::vector<std::shared_ptr<ui::Button>> goalButtons;     // tags 101..103
  std::vector<std::shared_ptr<ui::Button>> expenseButtons;  // tags 104..106
  std::shared_ptr<ui::Button> timeButton;
  std::shared_ptr<ui::Label> timeLabel;
  std::shared_ptr<ui::Button> placeButton;
  std::shared_ptr<ui::Label> geoAddressLabel;
  std::shared_ptr<ui::View> floatView;
  std::shared_ptr<ui::DatePicker> datePicker;
  std::shared_ptr<KRHotTagView> hotTagView;
  // The expression bar and panel of the description.
  std::shared_ptr<MealExpressionInput> expressionInput;

  // ---- Screen ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void initNormalTitleNavBarSubviews() override;
  void layoutSubviews() override;
  ui::GridViewCellPtr gridViewCellForItemAtIndex(ui::GridView& gridView, int index) override;
  // Untouched forms close at once; place, gender and payment do not count.
  void backAction(ui::Control* sender) override;
  bool formTouched() const;

  // ---- Topic and description ----
  bool shouldChangeCharactersInRange(ui::TextField& field, ui::TextRange16 range,
                                     const std::string& replacement) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  void topicChanged(const base::Notification& note);
  bool growingTextViewShouldChangeTextInRange(KRGrowingTextView& view, ui::TextRange16 range,
                                              const std::string& replacement) override;
  void growingTextViewDidChange(KRGrowingTextView& view) override;
  void growingTextViewDidBeginEditing(KRGrowingTextView& view) override;

  // ---- Expressions in the description ----
  void setUpExpressionPanel();
  void selectExpressionText(const std::string& text) override;
  void deleteBtnClick() override;
  void selectedFacialView(const std::string& text) override;
  // Both boxes give up the keyboard and the panel goes down.
  void doforEndEdit();

  // ---- Choices, time and place ----
  void chooseDatewith(int tag);
  void choosePayment(int tag);
  void selectPublicTime();
  void datePickerValueChanged();
  void setValueByDate(base::Date date);
  void selectAddress();
  // Waits for one fix while `location` is unknown.
  void takeFirstFix();
  // The first fix: the place nearest to it is chosen as if picked, unless a
  // place was picked meanwhile.
  void firstFix(double latitude, double longitude);
  void locationSelectWithLong(double lon, double lat, const std::optional<std::string>& address,
                              const std::optional<std::string>& title, const std::optional<std::string>& poiid);

  // ---- Tags ----
  void getJoyLabel();
  void tagsAnswered(const std::optional<nlohmann::json>& reply);
  void addHotView();
  bool answersDidTouchHotTag() const override { return true; }
  void didTouchHotTag(const std::string& tag, int tagIndex, int maxCount) override;
  void showHotTagsAlert();
  // What "确定" of the tag input does with the trimmed input.
  void customTagsEntered(const std::string& input);
  void checkTagAndInsert(const std::string& tag);
  void getNativeHotTag(const std::vector<std::string>& serviceTags);
  void addNativeHotTag(const std::string& tag);
  std::string nativeHotTagKey() const;
  // The remembered tags to offer: `stored` split at single spaces, pieces
  // equal to a service tag (whole tags, any case) left out, drawn at
  // random by attempt j from [j, n-1], at most three, none already listed.
  static std::vector<std::string> rememberedTagsToShow(const std::string& stored,
                                                       const std::vector<std::string>& serviceTags,
                                                       const std::vector<std::string>& listed,
                                                       const RandomIndex& random);
  // Whether the space-separated `stored` holds `tag`, as a whole tag in any case.
  static bool remembers(const std::string& stored, const std::string& tag);

  // ---- Submission ----
  void publicRubMeal();
  // A new staging folder of this send: rubMealQueue/<second>, "-<n>" after
  // a second already used. Empty when it cannot be made.
  std::string pathForRubMealImage();
  void clearRubMealQueueFile();
  void createRubMealWithTopic(const std::string& topic, const std::vector<std::string>& pids);
  void gotoFeedDetailWithInfo(const std::shared_ptr<KRFeedInfo>& feed);

 private:
  struct Send;
  static void uploadAnswered(const std::weak_ptr<RubMealPublicViewController>& weak, const std::shared_ptr<Send>& send,
                             size_t index, const std::optional<nlohmann::json>& reply);
  static void createAnswered(const std::weak_ptr<RubMealPublicViewController>& weak,
                             const std::optional<nlohmann::json>& reply);
  void hideHud();
  void refreshTopicCounter();
  void refreshDescCounter();
  void markChoice(const std::vector<std::shared_ptr<ui::Button>>& trio, size_t chosen);
  void hideDatePanel();
  void endEditing();

  bool isInFieldDelegate_ = false;
  std::vector<base::ScopedObservation> observations_;
};

}  // namespace parlix
