/*
 * Builds a share confirmation panel in code, shows it in a window of its own and passes the user's
 * answer back through callbacks. The make overloads meet in one private make, which fetches the
 * prebuilt view, fills in its fields and lays it out once; show() then puts it on screen.
 * showWindow is the shared sign of being open: null means closed, and the animations test it
 * before moving anything. Keyboard notices and the expression buttons slide the panel, the tool
 * bar and the expression pages by their top edges. The answering methods empty a block's member
 * before running the block.
 */
#include "Utils/Shell/KRSDKShareView.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Shell/KRSDKShareSucessView.h"
#include "Utils/Views/KRExpressionPanel.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace parlix {
namespace krsdk_share_view {

constexpr ui::Color kPanelBackground = ui::Color::rgb255(242, 242, 242);
// Black at 80 percent, so a fifth of the brightness of the screen below still comes through.
constexpr ui::Color kDimmed = ui::Color::rgba(0, 0, 0, 0.8);
constexpr ui::Color kPlaceholderColor = ui::Color::hex(0xAAAAAA);
constexpr ui::Color kCancelTitleColor = ui::Color::hex(0x333333);
constexpr ui::Color kBoxBorder = ui::Color::hex(0xD5D5D5);
// The far end of a subtitle's height without a picture: under a title, alone.
constexpr double kSubtitleMaxUnderTitle = 51;
// The subtitle starts at 38 under a title and at 11 alone, so the two limits end it at 89 and at
// 83.
constexpr double kSubtitleMaxAlone = 72;
// Below the picture's bottom edge (11 + 75).
constexpr double kPictureBottom = 86;

// Only the top edge changes; x, width and height stay. The keyboard and expression animations rely
// on this to slide views up and down without a new layout.
void setTop(ui::View& view, double y) {
  ui::Rect frame = view.frame();
  frame.origin.y = y;
  view.setFrame(frame);
}

}  // namespace krsdk_share_view

KRSDKShareView::KRSDKShareView() = default;
KRSDKShareView::~KRSDKShareView() = default;

// loadFromInterface calls this before each load, so a name that is already registered must return
// early. The builder makes the view with its parts, buttons wired but no share data yet.
void KRSDKShareView::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto view = std::make_shared<KRSDKShareView>();
    // The 200 is provisional. The layout reads the width of 290 from here and replaces the height
    // once it has stacked the parts.
    view->setFrame({0, 0, kWidth, 200});
    // The view owns the buttons and the buttons hold these actions, so a strong pointer in an
    // action would keep the view alive for good.
    std::weak_ptr<KRSDKShareView> weak = view;
    // Turns a member function into a plain action. The lock keeps the view alive during the call,
    // which matters for the buttons that close the panel; once the view is gone the action does
    // nothing.
    auto on = [weak](void (KRSDKShareView::*method)()) {
      return [weak, method] {
        if (auto s = weak.lock()) ((*s).*method)();
      };
    };

    // The comment box: a white field with its placeholder over it.
    view->textViewContainer = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kCommentHeight});
    view->textViewContainer->setBackgroundColor(ui::Color::clear());
    // With a margin of 11 the field is 268 wide and 69 high in a container of 80. The 11 points
    // left below it are the gap to the button bar.
    view->textview = std::make_shared<ui::TextView>(ui::Rect{kMargin, 0, kWidth - 2 * kMargin, kCommentHeight - kMargin});
    view->textview->setFont(ui::Font::systemFont(14));
    view->textview->setBackgroundColor(ui::Color::whiteColor());
    view->textview->layer().cornerRadius = 3;
    view->textview->layer().borderWidth = 1;
    view->textview->layer().borderColor = krsdk_share_view::kBoxBorder;
    view->textview->setDelegate(weak);
    view->textViewContainer->addSubview(view->textview);
    const double inset = ui::TextView::kTextInset;
    // The field starts at x 11 and y 0 in the container, so the label adds the margin across but
    // not down. Both add the text inset, to put the label where the typed text begins.
    view->placeHodlerLabel =
        std::make_shared<ui::Label>(ui::Rect{kMargin + inset, inset, kWidth - 2 * (kMargin + inset), 18});
    view->placeHodlerLabel->setFont(ui::Font::systemFont(14));
    view->placeHodlerLabel->setTextColor(krsdk_share_view::kPlaceholderColor);
    view->placeHodlerLabel->setBackgroundColor(ui::Color::clear());
    // The label lies over the field; if it took touches, a tap on the placeholder would not reach
    // the field below.
    view->placeHodlerLabel->setUserInteractionEnabled(false);
    view->placeHodlerLabel->setText(std::string(kDefaultPlaceholder));
    view->textViewContainer->addSubview(view->placeHodlerLabel);

    // The button bar.
    const double buttonWidth = (kWidth - 3 * kMargin) / 2;
    view->bottomView = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kBarHeight});
    view->bottomView->setBackgroundColor(ui::Color::clear());
    view->cancleButton = ui::Button::withType(ui::ButtonType::Custom);
    // Two buttons and three margins share the width: (290 - 33) / 2 = 128.5. Cancel spans 11 to
    // 139.5 and confirm 150.5 to 279.
    view->cancleButton->setFrame({kMargin, 0, buttonWidth, kBarHeight - kMargin});
    view->cancleButton->setTitle(std::string(kCancelTitle));
    view->cancleButton->setTitleColor(krsdk_share_view::kCancelTitleColor);
    view->cancleButton->setFont(ui::Font::systemFont(16));
    view->cancleButton->addAction(on(&KRSDKShareView::cancleShare), ui::ControlEvent::TouchUpInside);
    view->bottomView->addSubview(view->cancleButton);
    view->confirmButton = ui::Button::withType(ui::ButtonType::Custom);
    view->confirmButton->setFrame({2 * kMargin + buttonWidth, 0, buttonWidth, kBarHeight - kMargin});
    view->confirmButton->setTitle(std::string(kShareTitle));
    view->confirmButton->setTitleColor(ui::Color::whiteColor());
    view->confirmButton->setFont(ui::Font::systemFont(16));
    view->confirmButton->addAction(on(&KRSDKShareView::confirmShare), ui::ControlEvent::TouchUpInside);
    view->bottomView->addSubview(view->confirmButton);

    // The expression panel and the tool bar over the keyboard, as wide as the screen.
    auto panel = KRExpressionPanel::make(ui::Screen::mainScreen().bounds().width());
    // The members set below are second pointers to parts of this panel, so moving expressionView
    // or the tool bar container moves the very views that expressionPanel works with.
    view->expressionPanel = panel;
    view->expressionView = panel->panel;
    view->chatbgImageView = panel->tabBackground;
    view->expressionToolbarContainerView = panel->toolbar;
    view->expressionIconImageView = panel->icon;
    panel->iconButton->addAction(on(&KRSDKShareView::expressionIconClick), ui::ControlEvent::TouchUpInside);
    panel->face1Button->addAction(on(&KRSDKShareView::face1Change), ui::ControlEvent::TouchUpInside);
    panel->face2Button->addAction(on(&KRSDKShareView::face2Change), ui::ControlEvent::TouchUpInside);
    const double barWidth = panel->toolbar->bounds().width();
    view->finishButton = ui::Button::withType(ui::ButtonType::Custom);
    // The button is 52 wide and starts 60 from the right end, which leaves 8 points beside it and
    // 4 above and below.
    view->finishButton->setFrame({barWidth - 60, 4, 52, KRExpressionPanel::kToolbarHeight - 8});
    view->finishButton->setTitle(std::string(kFinishTitle));
    view->finishButton->setTitleColor(krsdk_share_view::kCancelTitleColor);
    view->finishButton->setFont(ui::Font::systemFont(15));
    view->finishButton->addAction(on(&KRSDKShareView::finishAction), ui::ControlEvent::TouchUpInside);
    panel->toolbar->addSubview(view->finishButton);
    return view;
  });
}

// Registers first, so callers need no setup step. The result has no texts, picture or blocks and
// has not been laid out; make does both.
std::shared_ptr<KRSDKShareView> KRSDKShareView::loadFromInterface() {
  registerInterface();
  return ui::loadInterface<KRSDKShareView>(kInterfaceName);
}

// The other overloads end here. All fields must be set before createAndLayoutSubview, because the
// layout reads them once and a later change to shareTitle, for example, would not reach the label.
std::shared_ptr<KRSDKShareView> KRSDKShareView::make(std::string title, std::string subTitle, std::string appName,
                                                     std::shared_ptr<ui::Image> image, std::string imageUrl,
                                                     bool isCanComment, ShareBlock shareBlock, StayBlock stayBlock) {
  auto view = loadFromInterface();
  if (!view) return nullptr;
  view->shareBlock = std::move(shareBlock);
  view->stayBlock = std::move(stayBlock);
  // Tests the member, not the parameter, which has just been moved from and no longer tells
  // whether a block was given.
  view->isShowShareSucessView = static_cast<bool>(view->stayBlock);
  view->isShowComment = isCanComment;
  // A text without a subtitle becomes the subtitle: it moves up to the top margin, uses the
  // regular 14 point font and may wrap, while shareTitle stays empty and no title label is made.
  if (subTitle.empty()) {
    view->shareSubTitle = std::move(title);
  } else {
    view->shareTitle = std::move(title);
    view->shareSubTitle = std::move(subTitle);
  }
  view->avtarImage = std::move(image);
  view->avatarImageUrl = std::move(imageUrl);
  // Computed once here and used for the layout. A null picture together with an empty address
  // gives the text the full width.
  view->isShowImageAvatar = view->avtarImage || !view->avatarImageUrl.empty();
  view->shareAppName = std::move(appName);
  view->createAndLayoutSubview();
  return view;
}

std::shared_ptr<KRSDKShareView> KRSDKShareView::make(std::string title, std::string appName, bool isCanComment,
                                                     ShareBlock shareBlock, StayBlock stayBlock) {
  // The overloads take five, six, seven and eight arguments. Passing nullptr and "" for picture
  // and address therefore picks the private one with eight.
  return make(std::move(title), "", std::move(appName), nullptr, "", isCanComment, std::move(shareBlock),
              std::move(stayBlock));
}

std::shared_ptr<KRSDKShareView> KRSDKShareView::make(std::string title, std::string subTitle, std::string appName,
                                                     bool isCanComment, ShareBlock shareBlock, StayBlock stayBlock) {
  return make(std::move(title), std::move(subTitle), std::move(appName), nullptr, "", isCanComment,
              std::move(shareBlock), std::move(stayBlock));
}

std::shared_ptr<KRSDKShareView> KRSDKShareView::make(std::string title, std::string subTitle, std::string appName,
                                                     base::Data image, bool isCanComment, ShareBlock shareBlock,
                                                     StayBlock stayBlock) {
  // Bytes that decode to nothing are no picture.
  auto picture = image.empty() ? nullptr : ui::Image::fromData(image);
  return make(std::move(title), std::move(subTitle), std::move(appName), std::move(picture), "", isCanComment,
              std::move(shareBlock), std::move(stayBlock));
}

std::shared_ptr<KRSDKShareView> KRSDKShareView::makeWithImageUrl(std::string title, std::string subTitle,
                                                                 std::string appName, std::string imageUrl,
                                                                 bool isCanComment, ShareBlock shareBlock,
                                                                 StayBlock stayBlock) {
  return make(std::move(title), std::move(subTitle), std::move(appName), nullptr, std::move(imageUrl), isCanComment,
              std::move(shareBlock), std::move(stayBlock));
}

// height is a cursor that starts at the top margin and moves down past each part. With a picture
// and a comment box it goes 11 + 75 + 11 = 97, then 177 after the box, and the bar makes the panel
// 227 high. Meant to run once per view, since a second run would add labels and observers again.
void KRSDKShareView::createAndLayoutSubview() {
  const double width = bounds().width();
  setBackgroundColor(krsdk_share_view::kPanelBackground);
  setOpaque(true);
  layer().cornerRadius = 3;
  // Clips the children to the rounded corners.
  layer().masksToBounds = true;

  double x = kMargin, textWidth = width - 2 * kMargin, height = kMargin;
  if (isShowImageAvatar) {
    avatarImageView = std::make_shared<ui::ImageView>(ui::Rect{kMargin, kMargin, kPictureSide, kPictureSide});
    avatarImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Aspect fill lets a picture that is not square reach past the 75 point square; clipping cuts
    // off the excess.
    avatarImageView->setClipsToBounds(true);
    avatarImageView->setBackgroundColor(ui::Color::clear());
    // A picture already in hand wins over an address, and then nothing is loaded.
    if (avtarImage) {
      avatarImageView->setImage(avtarImage);
    } else {
      KRImageLoader::shared().setImage(avatarImageView, avatarImageUrl, ui::Image::named(kPicturePlaceholder));
    }
    addSubview(avatarImageView);
    // Text begins at 75 + 22 = 97 and is 290 - 97 - 11 = 182 wide. The picture block alone now
    // fixes the height, so the texts beside it must not add to it.
    x = kPictureSide + 2 * kMargin;
    textWidth = width - x - kMargin;
    height = kPictureSide + 2 * kMargin;
  }

  const bool hasTitle = !shareTitle.empty();
  if (hasTitle) {
    titleLabel = std::make_shared<ui::Label>(ui::Rect{x, kMargin, textWidth, 21});
    titleLabel->setFont(ui::Font::boldSystemFont(16));
    titleLabel->setTextColor(ui::Color::black());
    titleLabel->setBackgroundColor(ui::Color::clear());
    titleLabel->setText(shareTitle);
    addSubview(titleLabel);
    // The title's 21 points and a gap of 6 move the cursor from 11 to 38, the same place as
    // subTop. Beside a picture the height is already settled.
    if (!isShowImageAvatar) height += 27;
  }
  const double subTop = hasTitle ? 38 : kMargin;
  // make leaves this empty only when both texts were empty; without a picture the panel is then
  // just the top margin above the box and the bar.
  if (!shareSubTitle.empty()) {
    // Height 0 for now: the label must exist with its font and text before it can be measured, and
    // its real frame is set below.
    subTitleLabel = std::make_shared<ui::Label>(ui::Rect{x, subTop, textWidth, 0});
    subTitleLabel->setFont(ui::Font::systemFont(14));
    subTitleLabel->setNumberOfLines(0);
    subTitleLabel->setTextColor(ui::Color::black());
    subTitleLabel->setBackgroundColor(ui::Color::clear());
    subTitleLabel->setText(shareSubTitle);
    double subHeight;
    if (isShowImageAvatar) {
      // Ends the subtitle level with the picture: 86 - 38 = 48 under a title, 86 - 11 = 75 alone.
      subHeight = krsdk_share_view::kPictureBottom - subTop;
    } else {
      // 10000 stands for unlimited height. Rounding up keeps a fraction of a point from clipping
      // the last line.
      const double needed = std::ceil(subTitleLabel->sizeThatFits({textWidth, 10000}).height);
      subHeight = std::min(needed, hasTitle ? krsdk_share_view::kSubtitleMaxUnderTitle
                                            : krsdk_share_view::kSubtitleMaxAlone);
      // A long text under a title needs more than 51 and is held there, so the cursor goes 38 + 51
      // + 11 = 100; a short one takes just what it needs.
      height += subHeight + kMargin;
    }
    subTitleLabel->setFrame({x, subTop, textWidth, subHeight});
    addSubview(subTitleLabel);
  }

  if (isShowComment) {
    // Without comments the container stays out of the panel, yet textview still exists; that is
    // why confirmShare asks isShowComment as well.
    krsdk_share_view::setTop(*textViewContainer, height);
    addSubview(textViewContainer);
    height += textViewContainer->frame().height();
  }
  krsdk_share_view::setTop(*bottomView, height);
  addSubview(bottomView);
  ui::Rect frame = this->frame();
  // Sets the height only. The position is left to centrePanel, which needs this final height to
  // centre the panel.
  frame.size.height = height + bottomView->frame().height();
  setFrame(frame);

  cancleButton->setBackgroundImage(ui::Image::named(kCancelBackground)->stretchableImage(20, 20));
  confirmButton->setBackgroundImage(ui::Image::named(kConfirmBackground)->stretchableImage(37, 19));

  auto& center = base::NotificationCenter::defaultCenter();
  // shared_from_this needs a shared pointer that already owns the view, so this cannot move into
  // the constructor. The callbacks hold the view weakly because the view keeps their observations.
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(shared_from_this());
  auto observe = [&](std::string_view name, void (KRSDKShareView::*method)(const base::Notification&)) {
    auto call = [weak, method](const base::Notification& n) {
      if (auto s = weak.lock()) ((*s).*method)(n);
    };
    observations_.emplace_back(center, center.addObserver(this, std::string(name), nullptr, call));
  };
  // Notices arrive from now on, also before show() and after closing, so both handlers check
  // showWindow before they move anything.
  observe(ui::kKeyboardWillShowNotification, &KRSDKShareView::keyboardWillShow);
  observe(ui::kKeyboardWillHideNotification, &KRSDKShareView::keyboardWillHide);
}

// Returns the placeholder even while typed text hides it. The null check covers a view that did
// not come from the interface builder.
std::string KRSDKShareView::commentPlaceholder() const {
  return placeHodlerLabel ? placeHodlerLabel->text() : std::string();
}

void KRSDKShareView::updateCommentPlaceHodler(std::string placeholder) {
  if (placeHodlerLabel) placeHodlerLabel->setText(std::move(placeholder));
}

// ---- Window ------------------------------------------------------------------------------------

void KRSDKShareView::centrePanel() {
  if (!showWindow) return;
  const ui::Rect b = showWindow->bounds();
  // The centre is taken from the window's bounds because the panel is a direct child of that
  // window.
  setCenter({b.x() + b.width() / 2, b.y() + b.height() / 2});
}

void KRSDKShareView::show() {
  // A second show() would record the panel's own window as oldWindow and so lose the one to give
  // back.
  if (showWindow) return;
  // Must be read before makeKeyAndVisible below, which makes the new window the key one.
  oldWindow = ui::Application::shared().keyWindow();
  showWindow = ui::Window::make();
  showWindow->setBackgroundColor(krsdk_share_view::kDimmed);
  centrePanel();
  addEmojiToolBar();
  // From here the window holds the panel and the panel holds the window, so the panel stays up
  // even if the caller drops its pointer. dismissWindow undoes both.
  showWindow->addSubview(self());
  showWindow->setWindowLevel(ui::kWindowLevelAlert);
  showWindow->makeKeyAndVisible();
}

void KRSDKShareView::addEmojiToolBar() {
  // Needs the window, so show() calls it after creating one.
  if (showWindow && expressionPanel) expressionPanel->placeBelow(*showWindow);
}

// Closes without answering; the blocks stay as they are. It may run again on a closed panel, since
// each pointer is tested and cleared.
void KRSDKShareView::dismissWindow() {
  // Leaving the window may drop the last other reference to the panel, and members are still used
  // after that.
  auto keep = self();
  // The keyboard must not outlive the box it serves.
  endEditing(true);
  if (oldWindow) oldWindow->makeKeyAndVisible();
  removeFromSuperview();
  oldWindow.reset();
  if (showWindow) {
    // Hidden explicitly, because someone else may still hold the window after the pointer is
    // reset.
    showWindow->setHidden(true);
    showWindow.reset();
  }
}

// ---- Buttons -----------------------------------------------------------------------------------

void KRSDKShareView::cancleShare() {
  auto keep = self();
  // The block is taken out before it runs, so a repeated or nested call finds none. The explicit
  // null is needed because a moved-from std::function has no guaranteed state.
  auto block = std::move(shareBlock);
  shareBlock = nullptr;
  // Closed first, so what the block shows lands on the screen below.
  dismissWindow();
  // nullopt marks a cancel; a confirmed share without text passes "" instead. stayBlock is not
  // asked.
  if (block) block(false, std::nullopt);
}

void KRSDKShareView::confirmShare() {
  // Answered already: the after-share view waits for its choice.
  if (sucessView) return;
  auto keep = self();
  auto block = std::move(shareBlock);
  shareBlock = nullptr;
  // Nobody to tell, so the panel just closes. A second confirm after a share without a stay block
  // also ends here.
  if (!block && !stayBlock) return dismissWindow();
  // Read before the panel closes. Without a comment box the result is "", whatever the unused
  // field holds.
  const std::string comment = isShowComment && textview ? base::text::trim(textview->text()) : std::string();
  if (!stayBlock) {
    dismissWindow();
    if (block) block(true, comment);
    return;
  }
  if (block) block(true, comment);
  // With a stay block the share block runs while the window is still up, and it may have closed
  // the panel itself. A panel that was never shown stops here too.
  if (!showWindow) return;
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(self());
  // The panel owns this view and the view keeps the callback, so the callback refers back weakly.
  sucessView = KRSDKShareSucessView::initWithShareAppName(shareAppName, [weak](bool stay) {
    if (auto s = weak.lock()) s->answerStay(stay);
  });
  if (!sucessView) return;
  const ui::Rect b = showWindow->bounds();
  sucessView->setCenter({b.x() + b.width() / 2, b.y() + b.height() / 2});
  // Comes before setHidden(true), because keyboardWillHide ignores a hidden panel and would then
  // not bring it back to the centre.
  showWindow->endEditing(true);
  // An open expression panel would stay over the after-share view.
  if (expressionView) krsdk_share_view::setTop(*expressionView, b.height());
  if (expressionToolbarContainerView) krsdk_share_view::setTop(*expressionToolbarContainerView, b.height());
  // Hidden but kept in the window, which is still needed until answerStay closes it.
  setHidden(true);
  showWindow->addSubview(sucessView);
}

// Runs when the after-share view reports a choice. Everything is closed before the block runs, and
// sucessView stays set, so later calls to confirmShare still return early.
void KRSDKShareView::answerStay(bool stay) {
  auto keep = self();
  auto block = std::move(stayBlock);
  stayBlock = nullptr;
  if (sucessView) sucessView->removeFromSuperview();
  dismissWindow();
  if (block) block(stay);
}

// ---- Comment box -------------------------------------------------------------------------------

bool KRSDKShareView::shouldChangeTextInRange(ui::TextView& tv, ui::TextRange16, const std::string& replacement) {
  // Matches a lone line break, as the return key sends it. Pasted text with a break inside it is
  // let through.
  if (replacement == "\n") {
    tv.resignFirstResponder();
    return false;
  }
  return true;
}

void KRSDKShareView::textViewDidChange(ui::TextView&) { updatePlaceholder(); }

void KRSDKShareView::updatePlaceholder() {
  // The raw text counts, so a single space hides the placeholder although confirmShare would trim
  // it away.
  if (placeHodlerLabel && textview) placeHodlerLabel->setHidden(!textview->text().empty());
}

// Callers check textview first and call this after the edit, so the stored range is the new one.
// It updates the placeholder itself rather than relying on textViewDidChange.
void KRSDKShareView::keepSelectionVisible() {
  textRange = textview->selectedRange();
  textview->scrollRangeToVisible(textRange);
  updatePlaceholder();
}

void KRSDKShareView::selectExpressionText(const std::string& text) {
  if (!textview) return;
  utils::KRUIUtils::insertText(text, textview);
  keepSelectionVisible();
}

void KRSDKShareView::deleteBtnClick() {
  if (!textview) return;
  utils::KRUIUtils::deleteBackword(textview);
  keepSelectionVisible();
}

void KRSDKShareView::selectedFacialView(const std::string& text) {
  // The emoji page reports its delete key as a special text; it must be caught here or it would be
  // inserted into the comment.
  if (text == EmoJiView::kDeleteText) return deleteBtnClick();
  selectExpressionText(text);
}

// ---- Keyboard and expressions ------------------------------------------------------------------

void KRSDKShareView::keyboardWillShow(const base::Notification& note) {
  // A hidden panel is waiting behind the after-share view and must not move.
  if (!showWindow || isHidden()) return;
  const ui::Rect end = showWindow->convertRectFrom(ui::Keyboard::endFrame(note.userInfo), nullptr);
  // A highlighted icon stands for the expression pages. The keyboard takes their place, so the
  // next tap on the icon has to open them again.
  expressionIconImageView->setHighlighted(false);
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(self());
  ui::View::animate(ui::Keyboard::animationDuration(note.userInfo), 0,
                    ui::Keyboard::animationCurveOptions(note.userInfo) | ui::AnimationOption::BeginFromCurrentState, [weak, end] {
                      auto s = weak.lock();
                      if (!s || !s->showWindow) return;
                      auto& bar = *s->expressionToolbarContainerView;
                      // Each position builds on the one before. With the keyboard's top at 264 and
                      // a bar 40 high, the bar goes to 224 and a panel 150 high to 224 - 11 - 150
                      // = 63.
                      krsdk_share_view::setTop(bar, end.y() - bar.frame().height());
                      krsdk_share_view::setTop(*s, bar.frame().y() - kMargin - s->frame().height());
                      krsdk_share_view::setTop(*s->expressionView, s->showWindow->bounds().height());
                    });
  // The panel was added to the window after the bar and would otherwise cover it where they meet.
  showWindow->bringSubviewToFront(expressionToolbarContainerView);
}

void KRSDKShareView::keyboardWillHide(const base::Notification& note) {
  // Set by expressionIconClick when the keyboard leaves for the pages. This one notice is skipped,
  // or the panel would return to the centre while the pages come up.
  if (isChangeEmojiAndKeyboard) {
    isChangeEmojiAndKeyboard = false;
    return;
  }
  if (!showWindow || isHidden()) return;
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(self());
  ui::View::animate(ui::Keyboard::animationDuration(note.userInfo), 0,
                    ui::Keyboard::animationCurveOptions(note.userInfo) | ui::AnimationOption::BeginFromCurrentState, [weak] {
                      auto s = weak.lock();
                      if (!s || !s->showWindow) return;
                      s->centrePanel();
                      // While the icon is highlighted the pages decide where the bar belongs, so
                      // it is left alone.
                      if (!s->expressionIconImageView->isHighlighted())
                        krsdk_share_view::setTop(*s->expressionToolbarContainerView, s->showWindow->bounds().height());
                    });
}

void KRSDKShareView::expressionIconClick() {
  if (!showWindow) return;
  auto self = std::static_pointer_cast<KRSDKShareView>(this->self());
  expressionViewController = expressionPanel->expressions(expressionViewController, self);
  // The highlight is the state of the switch: off means this tap opens the pages, on means it
  // brings the keyboard back.
  const bool open = !expressionIconImageView->isHighlighted();
  expressionIconImageView->setHighlighted(open);
  if (!open) {
    // Taking focus is enough, because keyboardWillShow then moves the bar, the panel and the
    // pages.
    textview->becomeFirstResponder();
    return;
  }
  // Only a keyboard that is up announces its going; a flag left set would
  // swallow the next real one.
  isChangeEmojiAndKeyboard = textview->isFirstResponder() && ui::Keyboard::isVisible();
  // The flag above must be set first, since ending the edit is what sends the keyboard away.
  textview->endEditing(true);
  showWindow->bringSubviewToFront(expressionView);
  showWindow->bringSubviewToFront(expressionToolbarContainerView);
  std::weak_ptr<KRSDKShareView> weak = self;
  ui::View::animate(kSwitchDuration, [weak] {
    auto s = weak.lock();
    if (!s || !s->showWindow) return;
    auto& panel = *s->expressionView;
    auto& bar = *s->expressionToolbarContainerView;
    // Stacked from the bottom up. In a window 568 high with pages of 216 and a bar of 40, the tops
    // are 352 and 312, and a panel 227 high lands at 312 - 11 - 227 = 74.
    krsdk_share_view::setTop(panel, s->showWindow->bounds().height() - panel.frame().height());
    krsdk_share_view::setTop(bar, panel.frame().y() - bar.frame().height());
    krsdk_share_view::setTop(*s, bar.frame().y() - kMargin - s->frame().height());
  });
}

// With the pages open there is no keyboard to announce its going, so this moves everything itself.
// The icon keeps its highlight, and the next tap on it brings the keyboard.
void KRSDKShareView::finishAction() {
  if (textview) textview->endEditing(true);
  std::weak_ptr<KRSDKShareView> weak = std::static_pointer_cast<KRSDKShareView>(self());
  ui::View::animate(kFinishDuration, [weak] {
    auto s = weak.lock();
    if (!s || !s->showWindow) return;
    const double bottom = s->showWindow->bounds().height();
    krsdk_share_view::setTop(*s->expressionToolbarContainerView, bottom);
    krsdk_share_view::setTop(*s->expressionView, bottom);
    s->centrePanel();
  });
}

void KRSDKShareView::face1Change() {
  expressionPanel->showExpressions(expressionViewController, emoJiView);
}

void KRSDKShareView::face2Change() {
  auto self = std::static_pointer_cast<KRSDKShareView>(this->self());
  // The result is stored and passed in again next time, so the emoji page is made once.
  emoJiView = expressionPanel->showEmoji(expressionViewController, emoJiView, self);
}

}  // namespace parlix
