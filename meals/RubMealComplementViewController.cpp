/*
 * Runs the screen on which a meal gets its tags, pictures and description. loadView builds the
 * views, then viewDidLoad wires the delegates, the picture grid and the expression input and fills
 * in what the opener set, so the opener's fields must be set before the view loads. The user's
 * choices gather in selectTagsArray, images and descTextView, and complementFinish reads these
 * three to write the files, pop the screen and call the opener's block. A changed tag list is
 * shown through addHotView, which builds a new tag view and has layoutSubviews restack the screen.
 */
#include "meals/RubMealComplementViewController.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRCustomerAlert.h"
#include "Utils/Views/ViewBuilders.h"
#include "meals/MealExpressionInput.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/base/Clock.h"
#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace parlix {
namespace rub_meal_complement_view_controller {

constexpr double kWidth = 320;
// Provisional top of the scroll view: viewDidLoad replaces it with the real bottom edge of the
// navigation bar when there is one.
constexpr double kBarHeight = 44;
constexpr double kLabelHeight = 34;
constexpr ui::Color kTip = ui::Color::rgb255(140, 140, 140);

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void alert(std::string_view message) { utils::KRUIUtils::showAlertWithMsg(message); }

// Tag lengths count characters as a person sees them.
size_t tagLength(const std::string& tag) { return base::text::length16(tag); }

// Each single space separates, so "a  b" with two spaces gives "a", "" and "b", and the caller has
// to skip the empty parts. Text without a space comes back as one part.
std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(' ', start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace rub_meal_complement_view_controller

namespace rmcvc = rub_meal_complement_view_controller;

RubMealComplementViewController::RubMealComplementViewController()
    : PictureGridComposer(kGridCellIdentifier, kMaxComplementPictures) {}

RubMealComplementViewController::~RubMealComplementViewController() = default;

// ---- Screen ------------------------------------------------------------------------------------

void RubMealComplementViewController::loadView() {
  using views::label;
  const double height = ui::Screen::mainScreen().bounds().height();
  rootView = std::make_shared<ui::View>(ui::Rect(0, 0, rmcvc::kWidth, height));
  rootView->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  mainScrollView = std::make_shared<ui::ScrollView>(
      ui::Rect(0, rmcvc::kBarHeight, rmcvc::kWidth, height - rmcvc::kBarHeight));
  mainScrollView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  rootView->addSubview(mainScrollView);
  // The height taken here becomes the container's least height, since layoutSubviews never makes
  // it smaller.
  contentContainerView = std::make_shared<ui::View>(mainScrollView->bounds());
  mainScrollView->addSubview(contentContainerView);

  inputContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, rmcvc::kWidth, kInputHeight));
  inputBgView = std::make_shared<ui::ImageView>(ui::Rect(6, 6, rmcvc::kWidth - 12, kInputHeight - 6));
  inputBgView->setImage(ui::Image::named(kInputBackground)->stretchableImage(30, 22));
  inputBgView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  inputContainerView->addSubview(inputBgView);
  descTextView = std::make_shared<ui::TextView>(ui::Rect(12, 10, rmcvc::kWidth - 24, kInputHeight - 34));
  descTextView->setFont(ui::Font::systemFont(15));
  descTextView->setBackgroundColor(ui::Color::clear());
  descTextView->setContentInset({});
  inputContainerView->addSubview(descTextView);
  placeholderLabel = label(ui::Rect(18, 17, 250, 18), 15, ui::Color::lightGray());
  placeholderLabel->setText(std::string(kPlaceholder));
  inputContainerView->addSubview(placeholderLabel);
  remainNumLabel = label(ui::Rect(rmcvc::kWidth - 72, kInputHeight - 24, 56, 16), 12, rmcvc::kTip);
  remainNumLabel->setTextAlignment(ui::TextAlignment::Right);
  remainNumLabel->setText(std::to_string(kMaxTextNum));
  inputContainerView->addSubview(remainNumLabel);
  contentContainerView->addSubview(inputContainerView);

  // The labels, like the grid, are created at y 0 and get their real position from layoutSubviews,
  // which needs the heights of the views above them.
  firstLabelView = label(ui::Rect(12, 0, rmcvc::kWidth - 24, rmcvc::kLabelHeight), 13, rmcvc::kTip);
  firstLabelView->setText(std::string(kPicturesTip));
  contentContainerView->addSubview(firstLabelView);
  imagesBgImageView = std::make_shared<ui::ImageView>(ui::Rect(0, 0, rmcvc::kWidth, 84));
  imagesBgImageView->setBackgroundColor(ui::Color::whiteColor());
  contentContainerView->addSubview(imagesBgImageView);
  imagesGridView = std::make_shared<ui::GridView>(ui::Rect(0, 0, rmcvc::kWidth, 84));
  contentContainerView->addSubview(imagesGridView);
  secondLabelView = label(ui::Rect(12, 0, rmcvc::kWidth - 24, rmcvc::kLabelHeight), 13, rmcvc::kTip);
  secondLabelView->setText(std::string(kFinishTip));
  contentContainerView->addSubview(secondLabelView);
  setView(rootView);
}

void RubMealComplementViewController::initNormalTitleNavBarSubviews() {
  setRightButtonWithTitle(std::string(kDoneTitle), action(&RubMealComplementViewController::complementFinish));
}

void RubMealComplementViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto v = view();
  auto self = sharedAs<RubMealComplementViewController>();
  if (titleNavBar) {
    // With a bar that ends at 64 in a view 568 high, the scroll view starts at 64 and is 504 high.
    const double top = titleNavBar->frame().maxY();
    mainScrollView->setFrame(ui::Rect(0, top, v->bounds().width(), v->bounds().height() - top));
  }
  mainScrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self));
  descTextView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
  // The grid has to be set up before getJoyLabel: tags given by the opener are shown at once, and
  // that runs layoutSubviews, which fits the grid.
  setUpPictureGrid();
  imagesGridView->setItemInsets({7, 10, 0, 0});

  // Made before any typing can happen, because scrollInputAboveKeyboard reads keyboardBounds from
  // it without a null check.
  expressionInput = MealExpressionInput::make(v, descTextView,
                                              std::static_pointer_cast<ExpressionViewControllerDelegate>(self),
                                              std::static_pointer_cast<IEmoJiViewDelegate>(self), {});
  getJoyLabel();
  initComplement();
}

void RubMealComplementViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  if (descTextView) descTextView->resignFirstResponder();
}

void RubMealComplementViewController::initComplement() {
  placeholderLabel->setHidden(false);
  // A description equal to the placeholder counts as no description, so the hint is not turned
  // into real text.
  if (!descString.empty() && descString != kPlaceholder) {
    descTextView->setText(descString);
    refreshRemainCount();
  }
  // The pictures must be loaded before the grid reloads, and the layout comes last because the
  // grid's height decides where the second label goes.
  loadImagePaths();
  imagesGridView->reloadData();
  layoutSubviews();
}

void RubMealComplementViewController::loadImagePaths() {
  for (const auto& path : imagePaths) {
    // The limit is checked against the pictures loaded so far, not the paths tried, so a skipped
    // file uses up no place: of five paths with the second unreadable, the other four are all
    // loaded.
    if (images.size() >= size_t(maxPictures())) break;
    // A file that is gone or is no picture is left out rather than shown as an empty cell.
    auto data = base::file::readData(path);
    auto image = data ? ui::Image::fromData(*data) : nullptr;
    if (!image || !image->hasPixels()) {
      PLX_LOG_WARN("meal complement: picture file skipped, unreadable");
      continue;
    }
    images.push_back(image);
  }
}

void RubMealComplementViewController::layoutSubviews() {
  // Does nothing until loadView has made the container. After that the views are stacked from the
  // top down, each placed by the bottom edge of the one before, so the order of the steps matters.
  // Without a tag view, the input area ends at 120, the first label fills 120 to 154 and the grid
  // starts at 154.
  if (!contentContainerView) return;
  double y = inputContainerView->frame().maxY();
  if (hotTagView) {
    ui::Rect r = hotTagView->frame();
    r.origin.y = y;
    // The tag view keeps its own height unless that is below 80, so even a few tags leave a usable
    // area.
    r.size.height = std::max(r.size.height, kTagViewMinHeight);
    hotTagView->setFrame(r);
    y = r.maxY();
  }
  views::setY(*firstLabelView, y);
  ui::Rect grid = imagesGridView->frame();
  grid.origin.y = firstLabelView->frame().maxY();
  imagesGridView->setFrame(grid);
  // fitPictureGrid works from the grid's current frame, so the grid's new y must be set first; its
  // result is the y at which the second label starts.
  views::setY(*secondLabelView, fitPictureGrid());
  ui::Rect content = contentContainerView->frame();
  // The container only grows. A layout that needs less room than an earlier one keeps the earlier
  // height.
  content.size.height = std::max(content.size.height, secondLabelView->frame().maxY());
  contentContainerView->setFrame(content);
  ui::Size size = content.size;
  // Always a little taller than the scroll view, so that it always scrolls.
  if (size.height <= mainScrollView->frame().height()) size.height = mainScrollView->frame().height() + 1;
  mainScrollView->setContentSize(size);
}

// ---- Tags --------------------------------------------------------------------------------------

void RubMealComplementViewController::getJoyLabel() {
  // Tags from the opener are all offered and all selected, and the method ends without a request.
  // selectTagsArray is filled before addHotView, which reads it to mark the selected tags.
  if (!tagArray.empty()) {
    selectTagsArray = tagArray;
    hotTagsArray = tagArray;
    hotTagsArray.emplace_back(kAddTagEntry);
    addHotView(hotTagsArray, std::string(kTagTitle));
    return;
  }
  selectTagsArray.clear();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The reply may come after the screen has closed. The weak pointer keeps the request from
  // holding the screen alive, and a late reply is then dropped.
  std::weak_ptr<RubMealComplementViewController> weak = sharedAs<RubMealComplementViewController>();
  // The second lambda, which starts the request, refers to the local engine pointer and is valid
  // only while this method runs. The first one may run later and therefore captures nothing but
  // the weak pointer.
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->takeSuggestedTags(reply);
      },
      [&](int32_t tag, base::Error* error) { return engine->getRubMealTagsWithCount(kSuggestedTagCount, tag, error); },
      "meal tags");
}

void RubMealComplementViewController::takeSuggestedTags(const std::optional<nlohmann::json>& reply) {
  // This check has to come first: the code below dereferences reply, so it relies on an absent
  // reply having produced a message here. After an error the tag lists stay as they were and no
  // tag view is built.
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    rmcvc::alert(*message);
    return;
  }
  hotTagsArray.clear();
  // A result that is missing or not an array leaves just the add entry, so the user can still
  // enter tags of their own. Entries that are empty or not strings are dropped.
  const auto result = reply->find("result");
  if (result != reply->end() && result->is_array())
    for (const auto& tag : *result)
      if (tag.is_string() && !tag.get<std::string>().empty()) hotTagsArray.push_back(tag.get<std::string>());
  hotTagsArray.emplace_back(kAddTagEntry);
  addHotView(hotTagsArray, std::string(kTagTitle));
}

void RubMealComplementViewController::addHotView(const std::vector<std::string>& tags, const std::string& title) {
  // The tag view is replaced rather than updated, so the old one must leave its parent first or
  // both would be on screen.
  if (hotTagView) hotTagView->removeFromSuperview();
  hotTagView = std::make_shared<KRHotTagView>(ui::Rect(0, inputContainerView->frame().maxY(), rmcvc::kWidth, 100));
  hotTagView->title = title;
  hotTagView->tagDelegator = std::static_pointer_cast<HotTagDelegator>(sharedAs<RubMealComplementViewController>());
  hotTagView->hotTagType = KRHotTagView::kMultipleChoiceType;
  // The marks are set before setHotTags hands over the tags: "1" for a selected tag, "0" for the
  // others, the add entry among them. With nothing selected, no marks are written.
  if (!selectTagsArray.empty())
    for (const auto& tag : tags) hotTagView->hotTagDic[tag] = rmcvc::contains(selectTagsArray, tag) ? "1" : "0";
  hotTagView->setHotTags(tags);
  contentContainerView->addSubview(hotTagView);
  layoutSubviews();
}

void RubMealComplementViewController::didTouchHotTag(const std::string& tag, int tagIndex, int maxCount) {
  // The add entry is known by its place at the end as well as by its text, so an ordinary tag that
  // happens to have the same text elsewhere in the list is still toggled.
  if (!hotTagsArray.empty() && tagIndex == int(hotTagsArray.size()) - 1 && tag == kAddTagEntry) {
    showCustomTagAlert();
    return;
  }
  // The decision rests on the count passed in by the tag view, not on selectTagsArray. With
  // kMaxTags at 5, a count of 6 is refused and the selection stays unchanged.
  if (maxCount >= kMaxTags + 1) {
    rmcvc::alert(kTooManyTags);
    return;
  }
  // A touch toggles: a selected tag is removed, another is appended, so the opener receives the
  // tags in the order they were chosen.
  auto at = std::find(selectTagsArray.begin(), selectTagsArray.end(), tag);
  if (at != selectTagsArray.end())
    selectTagsArray.erase(at);
  else
    selectTagsArray.push_back(tag);
}

void RubMealComplementViewController::didTouchHotView() { doforEndEdit(); }

// The answer is used only if the user confirmed and a text came with it. The alert holds the
// screen weakly, so an answer after the screen is gone has no effect.
void RubMealComplementViewController::showCustomTagAlert() {
  descTextView->resignFirstResponder();
  std::weak_ptr<RubMealComplementViewController> weak = sharedAs<RubMealComplementViewController>();
  auto alert = KRCustomerAlert::make(std::string(kCustomTagTitle), std::string(kCustomTagMessage), true, 0, "",
                                     std::string(kCancel), nullptr, std::string(kOk),
                                     [weak](bool confirmed, const std::optional<std::string>& text) {
                                       auto s = weak.lock();
                                       if (s && confirmed && text) s->addCustomTags(*text);
                                     });
  if (alert) alert->showPoppingIn(view());
}

// One word goes through checkTagAndInsert, which refuses a tag already on offer; several words are
// merged here, where a repeated tag is moved instead. With x, y and the add entry on offer and x
// selected, the input "x z" gives y, x, z and the add entry, with x and z selected.
void RubMealComplementViewController::addCustomTags(const std::string& input) {
  const std::string text = base::text::trim(input);
  if (text.empty()) return;
  const auto parts = rmcvc::splitAtBlanks(text);
  if (parts.size() == 1) {
    checkTagAndInsert(parts[0]);
  } else {
    // All lengths are checked before anything is changed, so one overlong tag rejects the whole
    // input and leaves no half of it behind.
    for (const auto& part : parts)
      if (rmcvc::tagLength(part) > size_t(kMaxTagLength)) {
        rmcvc::alert(kEachTagTooLong);
        return;
      }
    // The add entry is taken out so that new tags can simply be appended, and goes back in last
    // after the loop, where didTouchHotTag expects it. No custom tag can equal it, as its seven
    // characters exceed the limit of five.
    std::erase(hotTagsArray, std::string(kAddTagEntry));
    for (const auto& part : parts) {
      if (part.empty()) continue;
      // An equal tag offered before moves to the end and keeps its selection.
      auto earlier = std::find(hotTagsArray.begin(), hotTagsArray.end(), part);
      if (earlier != hotTagsArray.end()) {
        hotTagsArray.erase(earlier);
      } else if (selectTagsArray.size() < size_t(kMaxTags)) {
        selectTagsArray.push_back(part);
      }
      hotTagsArray.push_back(part);
    }
    hotTagsArray.emplace_back(kAddTagEntry);
  }
  addHotView(hotTagsArray, std::string(kTagTitle));
}

// Adds a single tag, or shows why not and leaves both lists untouched.
void RubMealComplementViewController::checkTagAndInsert(const std::string& tag) {
  if (rmcvc::tagLength(tag) > size_t(kMaxTagLength)) {
    rmcvc::alert(kTagTooLong);
    return;
  }
  if (rmcvc::contains(hotTagsArray, tag)) {
    rmcvc::alert(kTagExists);
    return;
  }
  // The new tag goes just before the add entry: a and the add entry become a, the new tag and the
  // add entry. An empty list has no last element to step back to, hence the separate case.
  hotTagsArray.insert(hotTagsArray.empty() ? hotTagsArray.end() : hotTagsArray.end() - 1, tag);
  // With the selection full, the tag is still offered but starts unselected.
  if (selectTagsArray.size() < size_t(kMaxTags)) selectTagsArray.push_back(tag);
}

// ---- Description ------------------------------------------------------------------------------

bool RubMealComplementViewController::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16 range,
                                                              const std::string& replacement) {
  // Text still being composed is let through whatever its length, since it may yet shrink when
  // committed; textViewDidChange applies the limit afterwards.
  const bool composing = tv.markedTextRange().found();
  // The replaced range is not deducted from this count. Replacing 10 of 140 Chinese characters
  // with 5 counts 145 and enters this branch, although the edited text comes to 135.
  if (!replacement.empty() && !composing && KRCommonUtils::getHanziTextNum(tv.text() + replacement) > kMaxTextNum) {
    std::string edited = ui::textedit::replace(tv.text(), range, replacement);
    tv.setText(KRCommonUtils::getHanziTextWithText(edited, kMaxTextNum));
    placeholderLabel->setHidden(true);
    // The zero is provisional: textViewDidChange leads to refreshRemainCount, which counts the
    // text again.
    remainTextNum = 0;
    textViewDidChange(tv);
    // The edit has already been made above, so the text view must not apply it a second time.
    return false;
  }
  tv.scrollRangeToVisible(range);
  return true;
}

void RubMealComplementViewController::textViewDidChange(ui::TextView& tv) {
  if (KRCommonUtils::getHanziTextNum(tv.text()) > kMaxTextNum) {
    // A composition in progress is left alone, because replacing the text now would break it off.
    // The counter keeps its last value until the composition ends.
    if (tv.markedTextRange().found()) return;
    tv.setText(KRCommonUtils::getHanziTextWithText(tv.text(), kMaxTextNum));
    // A committed composition cut here leaves the count at what it was before it.
    refreshRemainCount();
    return;
  }
  textRange = tv.selectedRange();
  placeholderLabel->setHidden(!tv.text().empty());
  scrollInputAboveKeyboard();
  refreshRemainCount();
}

void RubMealComplementViewController::textViewDidBeginEditing(ui::TextView&) {
  if (expressionInput) expressionInput->boxBeganEditing();
}

void RubMealComplementViewController::scrollInputAboveKeyboard() {
  // Gives how far the input's bottom would lie below the keyboard's top. For an input ending at
  // 120 and a keyboard 252 high, a scroll view of 300 scrolls by 72, while one of 504 gives -132,
  // which is raised to 0. Needs expressionInput to exist.
  const double offset = std::trunc(inputContainerView->frame().maxY() + expressionInput->keyboardBounds.height() -
                                   mainScrollView->frame().height());
  mainScrollView->setContentOffset({0, std::max(0.0, offset)});
}

void RubMealComplementViewController::refreshRemainCount() {
  const int64_t remain = kMaxTextNum - KRCommonUtils::getHanziTextNum(descTextView->text());
  // Over the limit the number and its label stay as they are, so the counter never turns negative.
  // A text that counts 30 shows 110.
  if (remain < 0) return;
  remainTextNum = int(remain);
  remainNumLabel->setText(std::to_string(remainTextNum));
  placeholderLabel->setHidden(!descTextView->text().empty());
}

void RubMealComplementViewController::doforEndEdit() {
  // The state is read before editing ends, as the steps below may change it. The scroll position
  // is reset only if the keyboard or the panel was in use; otherwise every drag, which also comes
  // through here, would jump to the top.
  const bool open = isExpressionOn();
  if (descTextView->isEditing() || open) mainScrollView->setContentOffset({0, 0});
  descTextView->resignFirstResponder();
  if (open) expressionInput->close();
}

// ---- Expressions and the keyboard -------------------------------------------------------------

bool RubMealComplementViewController::isExpressionOn() const {
  return expressionInput && expressionInput->isOpen();
}

void RubMealComplementViewController::selectExpressionText(const std::string& text) {
  utils::KRUIUtils::insertText(text, descTextView);
  // The text view is created 86 high (120 - 34), so this applies only once it has grown to the
  // height of the input area.
  if (descTextView->frame().height() >= kInputHeight) descTextView->setScrollEnabled(true);
  descTextView->scrollRangeToVisible(descTextView->selectedRange());
}

void RubMealComplementViewController::deleteBtnClick() {
  utils::KRUIUtils::deleteBackword(descTextView);
  descTextView->scrollRangeToVisible(descTextView->selectedRange());
}

void RubMealComplementViewController::selectedFacialView(const std::string& text) {
  // The panel reports its delete key through the same call as its expressions, so the key must be
  // caught before its text is inserted.
  if (text == EmoJiView::kDeleteText) {
    deleteBtnClick();
    return;
  }
  selectExpressionText(text);
}

// ---- Pictures ---------------------------------------------------------------------------------

void RubMealComplementViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
  // Drags of other scroll views that report here must not end the editing.
  if (&scrollView != mainScrollView.get()) return;
  doforEndEdit();
  if (imagesGridView->isEditing()) imagesGridView->setEditing(false);
}

std::optional<std::vector<std::string>> RubMealComplementViewController::actionSheetTitlesInPhotoBrowser() {
  // The sheet has this one title, which is why photoBrowserActionSheetAtIndex takes index 0 as
  // deletion.
  return std::vector<std::string>{std::string(kDeleteTitle)};
}

void RubMealComplementViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const std::shared_ptr<ui::Image>&,
    std::function<void(const std::optional<base::Error>&)> completion) {
  // The browser hears of success before the picture is removed; any index but 0 then changes
  // nothing.
  if (completion) completion(std::nullopt);
  if (buttonIndex == 0) deleteShownPicture(browser);
}

// ---- Finishing and leaving --------------------------------------------------------------------

std::string RubMealComplementViewController::makePictureFolder() const {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return {};
  const std::string account = engine->getCurrentAccoutDocDirectory();
  if (account.empty()) return {};
  const auto second = static_cast<int64_t>(base::Clock::now());
  const std::string queue = account + "/" + std::string(kQueueFolder);
  // Two finishes within one second get folders of their own.
  std::string folder = queue + "/" + std::to_string(second);
  // Tries names until one is free: if 1000 is taken, 1000-1 comes next, then 1000-2.
  for (int n = 1; base::file::exists(folder); ++n) folder = queue + "/" + std::to_string(second) + "-" + std::to_string(n);
  // complementFinish writes into this inner folder, so failing to make it counts as having no
  // folder at all.
  if (!PathHelper::createPathIfNecessary(folder + "/" + std::string(kImagesFolder))) return {};
  return folder;
}

void RubMealComplementViewController::complementFinish(ui::Control*) {
  if (!images.empty()) {
    const std::string folder = makePictureFolder();
    // Set before any file is written, so if every write fails the opener gets an empty list, which
    // differs from the nullopt that stands for no pictures.
    imagesPathArray.emplace();
    for (size_t i = 0; i < images.size(); ++i) {
      // Files are named by the picture's index, and a failed one leaves a gap: if the second of
      // three fails, the paths end in 0 and 2.
      const std::string path = folder + "/" + std::string(kImagesFolder) + "/" + std::to_string(i);
      if (folder.empty() || !base::file::writeAtomically(path, images[i]->jpegData(1.0))) {
        PLX_LOG_ERROR("meal complement: picture {} not written", i);
        continue;
      }
      imagesPathArray->push_back(path);
    }
  }
  // The block may open another screen: it hears of the details once this one is gone.
  auto keep = sharedAs<RubMealComplementViewController>();
  // The pop may release the last other owner of this screen; keep holds it so that the members
  // read on the next line still exist.
  if (auto nav = navigationController()) nav->popViewController(true);
  if (rubMealPublicCallBack) rubMealPublicCallBack(selectTagsArray, imagesPathArray, descTextView->text());
}

void RubMealComplementViewController::backAction(ui::Control* sender) {
  // Leaves without asking only if there is nothing to lose. Tags preselected by the opener count
  // too, so with them the question comes even if the user changed nothing.
  if (descTextView->text().empty() && images.empty() && selectTagsArray.empty()) {
    KRSuperViewController::backAction(sender);
    return;
  }
  std::weak_ptr<RubMealComplementViewController> weak = sharedAs<RubMealComplementViewController>();
  KRAlertView::make("", std::string(kGiveUp), std::string(kCancel), nullptr, std::string(kOk),
                    [weak] {
                      // Calls the base version by name, since this class's own backAction would
                      // ask the question again.
                      if (auto s = weak.lock()) s->KRSuperViewController::backAction(nullptr);
                    })
      ->show();
}

}  // namespace parlix
