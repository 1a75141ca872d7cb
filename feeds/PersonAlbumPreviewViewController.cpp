/*
 * Shows the pictures of several feeds as one run of full-screen pages, with the current feed's
 * caption, like button and counts around them. loadRun flattens the feeds into a list of urls, a
 * photo browser asks for pages by index through BrowserSource, and a settled page is mapped back
 * to its feed by url to refresh the controls. The url list, the feed list, showIndex and
 * currentShowFeedInfo have to agree, so deleting a feed updates them together. Likes and deletions
 * are reported to a delegate held weakly.
 */
#include "feeds/PersonAlbumPreviewViewController.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/FeedCommentView.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"
#include "Utils/KRStatusBarUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Text/KRExpressionLabel.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace person_album_preview_view_controller {
constexpr double kBottomBarHeight = 44;
constexpr double kTitleRowHeight = 44;
constexpr double kCaptionSide = 10;
constexpr ui::Color kShade = ui::Color::rgba(0, 0, 0, 0.6);

std::shared_ptr<ui::Button> imageButton(const ui::Rect& frame) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  return button;
}
}  // namespace person_album_preview_view_controller

namespace papvc = person_album_preview_view_controller;

// The browser's questions, to the screen held weakly; it also hears where
// the browser settled and its taps.
class PersonAlbumPreviewViewController::BrowserSource
    : public KRVTPhotoBrowserWeakSource<PersonAlbumPreviewViewController> {
 public:
  using KRVTPhotoBrowserWeakSource::KRVTPhotoBrowserWeakSource;
  void selectedImageAtIndex(int index) override {
    if (auto s = screen_.lock()) s->selectedImageAtIndex(index);
  }
  bool tapViewAtIndex(int index) override {
    auto s = screen_.lock();
    if (s) s->tapViewAtIndex(index);
    return s != nullptr;
  }
};

// ---- Making --------------------------------------------------------------------------------

std::shared_ptr<PersonAlbumPreviewViewController> PersonAlbumPreviewViewController::init() {
  // The builder has to be registered before loadInterface looks it up by name. If loading yields
  // nothing, a bare screen is made without its views, which is why later methods test views such
  // as describeTextLabel for null.
  registerInterface();
  auto screen = ui::loadInterface<PersonAlbumPreviewViewController>(kInterfaceName);
  return screen ? screen : std::make_shared<PersonAlbumPreviewViewController>();
}

PersonAlbumPreviewViewController::~PersonAlbumPreviewViewController() {
  if (photoBrowser) photoBrowser->tearDown();
}

void PersonAlbumPreviewViewController::registerInterface() {
  auto& registry = ui::InterfaceRegistry::shared();
  if (registry.has(kInterfaceName)) return;
  registry.registerBuilder(std::string(kInterfaceName), [] {
    auto s = std::make_shared<PersonAlbumPreviewViewController>();
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const double w = screen.width(), h = screen.height();
    s->rootView = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
    s->rootView->setBackgroundColor(ui::Color::black());
    s->previewViewContainer = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
    s->previewViewContainer->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    s->rootView->addSubview(s->previewViewContainer);

    // The title labels go into the title bar once it exists.
    s->titleTimeLabel = std::make_shared<ui::Label>(ui::Rect(75, 0, w - 150, papvc::kTitleRowHeight));
    s->titleTimeLabel->setFont(ui::Font::boldSystemFont(17));
    s->titleTimeLabel->setTextAlignment(ui::TextAlignment::Center);
    s->titleTimeLabel->setTextColor(ui::Color::rgb255(51, 51, 51));
    s->titlePageLabel = std::make_shared<ui::Label>(ui::Rect(w - 72, 0, 62, papvc::kTitleRowHeight));
    s->titlePageLabel->setFont(ui::Font::systemFont(15));
    s->titlePageLabel->setTextAlignment(ui::TextAlignment::Right);
    s->titlePageLabel->setTextColor(ui::Color::rgb255(51, 51, 51));

    // The caption rests on the bottom bar: on a height of 480 the bar starts at 436 and the
    // caption ends there. Its first height is the minimum; calculateDescribeTextViewHeight resizes
    // the area once a text is known.
    const double bottomTop = h - papvc::kBottomBarHeight;
    s->describeViewContainer = std::make_shared<ui::ScrollView>(
        ui::Rect(0, bottomTop - kCaptionMinHeight, w, kCaptionMinHeight));
    s->describeViewContainer->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.5));
    s->describeViewContainer->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                                  ui::Autoresizing::FlexibleWidth);
    s->describeTextLabel = std::make_shared<KRExpressionLabel>();
    s->describeTextLabel->setFrame(
        ui::Rect(papvc::kCaptionSide, kCaptionInset, w - 2 * papvc::kCaptionSide, kCaptionMinHeight - 8));
    s->describeViewContainer->addSubview(s->describeTextLabel);
    s->rootView->addSubview(s->describeViewContainer);

    s->bottomViewContainer = std::make_shared<ui::View>(ui::Rect(0, bottomTop, w, papvc::kBottomBarHeight));
    s->bottomViewContainer->setBackgroundColor(papvc::kShade);
    s->bottomViewContainer->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                                ui::Autoresizing::FlexibleWidth);
    s->favourButton = papvc::imageButton(ui::Rect(8, 0, 44, papvc::kBottomBarHeight));
    s->favourButton->setAccessibilityLabel("like");
    s->bottomViewContainer->addSubview(s->favourButton);
    s->commentView = FeedCommentView::make(ui::Rect(std::floor(w / 2) - 60, 7, 120, 30));
    s->commentView->setAccessibilityLabel("comments");
    s->bottomViewContainer->addSubview(s->commentView);
    s->moreButton = papvc::imageButton(ui::Rect(w - 52, 0, 44, papvc::kBottomBarHeight));
    s->moreButton->setImage(ui::Image::named(kMoreImage));
    s->moreButton->setAccessibilityLabel("more");
    s->bottomViewContainer->addSubview(s->moreButton);
    s->rootView->addSubview(s->bottomViewContainer);
    return s;
  });
}

void PersonAlbumPreviewViewController::loadView() {
  if (!rootView) {
    KRSuperViewController::loadView();
    return;
  }
  setView(rootView);
}

// ---- Loading -------------------------------------------------------------------------------

void PersonAlbumPreviewViewController::loadRun() {
  feedImageURlsArray.clear();
  showIndex = 0;
  std::vector<std::shared_ptr<KRFeedInfo>> kept;
  // The null test comes first because the type test dereferences the feed. Feeds without pictures
  // are dropped, as they would have no page to stand for them.
  for (auto& feed : feedInfoArray) {
    // Only plain feed records with pictures take part.
    if (!feed || typeid(*feed) != typeid(KRFeedInfo) || !feed->picIds || feed->picIds->empty()) continue;
    // The list's size before this feed's pictures go in is the index of its first one. With feeds
    // of 3, 2 and 4 pictures, opening at the third gives 5. When no feed matches, the run starts
    // at 0.
    if (showIndex == 0 && firstShowFeedId && feed->feedId == firstShowFeedId) showIndex = feedImageURlsArray.size();
    const auto urls = feed->picURLs();
    feedImageURlsArray.insert(feedImageURlsArray.end(), urls.begin(), urls.end());
    kept.push_back(feed);
  }
  // Later loops dereference the entries without a null test and rely on this filtered list.
  feedInfoArray = std::move(kept);
}

void PersonAlbumPreviewViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<PersonAlbumPreviewViewController>();
  std::weak_ptr<PersonAlbumPreviewViewController> weak = self;
  auto v = view();
  // The browser gets its page count and pictures from the url list, and showIndex is needed for
  // its first page, so the run is built before the browser.
  loadRun();

  if (previewViewContainer) {
    browserSource_ = std::make_shared<BrowserSource>(weak);
    photoBrowser = KRVTPhotoBrowser::initWithDelegate(browserSource_);
    photoBrowser->setDisplayActionButton(false);
    photoBrowser->setIsSubView(true);
    // The screen owns the browser, so a strong reference kept in this block would form a cycle and
    // keep both alive.
    photoBrowser->setSubviewBlock([weak](bool chooserComing) {
      if (auto s = weak.lock()) s->forwardingChooserChanged(chooserComing);
    });
    photoBrowser->setOwnerViewController(self);
    auto browserView = photoBrowser->view();
    browserView->setFrame(v->bounds());
    browserView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    previewViewContainer->addSubview(browserView);
    photoBrowser->setInitialPageIndex(int(showIndex));
  }

  if (commentView) {
    auto stretched = [](std::string_view name) {
      auto image = ui::Image::named(name);
      return image ? image->stretchableImage(kCommentButtonLeftCap, kCommentButtonTopCap) : nullptr;
    };
    commentView->setBackgroundImage(stretched(kCommentButtonImage), ui::ControlState::Normal);
    commentView->setBackgroundImage(stretched(kCommentButtonHoverImage), ui::ControlState::Highlighted);
  }
  // changeControlState uses this as the title bar's resting y, so it has to be set before the bar
  // is placed below.
  delYPos = isSystem7OrLater() ? 0 : utils::KRUIUtils::getStatusBarHeight();
  initExpressLabelProperty();

  // Wraps a method in an action that holds the screen weakly: the screen owns these buttons, and a
  // strong capture would keep it from being freed. A tap after the screen has gone does nothing.
  auto on = [weak](void (PersonAlbumPreviewViewController::*method)()) {
    return [weak, method] {
      if (auto s = weak.lock()) ((*s).*method)();
    };
  };
  if (favourButton)
    favourButton->addAction(on(&PersonAlbumPreviewViewController::favourOrCancleFavourFeed),
                            ui::ControlEvent::TouchUpInside);
  if (commentView)
    commentView->addAction(on(&PersonAlbumPreviewViewController::commentFeed), ui::ControlEvent::TouchUpInside);
  if (moreButton)
    moreButton->addAction(on(&PersonAlbumPreviewViewController::moreAction), ui::ControlEvent::TouchUpInside);

  if (titleNavBar) {
    // Puts the labels in the bottom 44 points of the bar: a bar 64 high gives a top of 20, a bar
    // of 44 gives 0.
    const double top = titleNavBar->frame().height() - papvc::kTitleRowHeight;
    for (const auto& label : {titleTimeLabel, titlePageLabel}) {
      if (!label) continue;
      const ui::Rect f = label->frame();
      label->setFrame(ui::Rect(f.x(), top, f.width(), f.height()));
      titleNavBar->addSubview(label);
    }
    if (!isSystem7OrLater()) {
      const ui::Rect f = titleNavBar->frame();
      titleNavBar->setFrame(ui::Rect(f.x(), delYPos, f.width(), f.height()));
    }
  }
}

void PersonAlbumPreviewViewController::initExpressLabelProperty() {
  if (!describeTextLabel) return;
  describeTextLabel->setUserInteractionEnabled(true);
  describeTextLabel->setNumberOfLines(0);
  describeTextLabel->setBackgroundColor(ui::Color::clear());
  describeTextLabel->setTextColor(ui::Color::whiteColor());
  // calculateDescribeTextViewHeight measures with kCaptionFontSize, so a different font size here
  // would give the label the wrong height.
  describeTextLabel->setFont(ui::Font::systemFont(kCaptionFontSize));
  describeTextLabel->setImageSize({kCaptionImageSide, kCaptionImageSide});
  describeTextLabel->setTextAlignment(ui::TextAlignment::Left);
}

void PersonAlbumPreviewViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  view()->setBackgroundColor(ui::Color::black());
  // On a return to the screen the feed may have changed elsewhere, for instance in the detail
  // screen opened by commentFeed, so its counts and like button are read again. With no current
  // feed yet, the starting page is selected by hand to fill the caption and title.
  if (currentShowFeedInfo) {
    updateCommentCount();
    updateFavourButtonImage();
  } else {
    selectedImageAtIndex(int(showIndex));
  }
}

// A screen pushed on top also makes this one disappear; the parent test tells that apart from
// leaving for good, and only then is the status bar restored.
void PersonAlbumPreviewViewController::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  // The status bar is the application's: leaving with it hidden would keep it hidden.
  if (isMovingFromParentViewController() && isControlHide_) setIsControlHide(false);
}

// ---- The browser ----------------------------------------------------------------------------

int PersonAlbumPreviewViewController::numberOfPhotosInPhotoBrowser() { return int(feedImageURlsArray.size()); }

std::shared_ptr<VTPhoto> PersonAlbumPreviewViewController::photoBrowserPhotoAtIndex(int index) {
  if (index < 0 || size_t(index) >= feedImageURlsArray.size()) return nullptr;
  return VTPhoto::initWithURL(feedImageURlsArray[size_t(index)]);
}

void PersonAlbumPreviewViewController::tapViewAtIndex(int) { changeControlState(!isControlHide_); }

std::optional<std::vector<std::string>> PersonAlbumPreviewViewController::actionSheetTitlesInPhotoBrowser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string uid = engine ? engine->uid() : std::string();
  // Forwarding is offered only for feeds whose user id differs from the engine's. Otherwise, or
  // with no current feed, the list is empty but still present, never nullopt.
  if (currentShowFeedInfo && currentShowFeedInfo->userId.value_or("") != uid)
    return std::vector<std::string>{std::string(kForwardTitle)};
  return std::vector<std::string>{};
}

void PersonAlbumPreviewViewController::photoBrowserActionSheetAtIndex(
    KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
    std::function<void(const std::optional<base::Error>&)> completion) {
  browser.answerForwardSheet(buttonIndex, completion);
}

// Works in two steps around the forwarding chooser. When it comes while the bars are hidden, the
// status bar alone is shown; when it goes, the status bar is hidden again if the title bar's y is
// still negative, the mark left by changeControlState(true). With the bars on screen neither step
// changes anything.
void PersonAlbumPreviewViewController::forwardingChooserChanged(bool chooserComing) {
  if (chooserComing != isControlHide_) return;
  if (chooserComing) {
    // The chooser needs the status bar; the bars stay off screen.
    setIsControlHide(false);
    return;
  }
  if (titleNavBar && titleNavBar->frame().y() < 0) setIsControlHide(true);
}

// ---- Pages ------------------------------------------------------------------------------------

std::shared_ptr<KRFeedInfo> PersonAlbumPreviewViewController::getFeedInfoByImageIndex(size_t index) const {
  if (index >= feedImageURlsArray.size()) return nullptr;
  const std::string& url = feedImageURlsArray[index];
  // Finds the owner by url rather than by position, so no index table has to be kept up when a
  // feed is deleted. If two feeds share a url, the earlier one is returned.
  for (const auto& feed : feedInfoArray) {
    const auto urls = feed->picURLs();
    if (std::find(urls.begin(), urls.end(), url) != urls.end()) return feed;
  }
  return nullptr;
}

void PersonAlbumPreviewViewController::selectedImageAtIndex(int index) {
  // Noted before the feed is replaced: the first selection leaves the bars visible, and later
  // ones, when the user is paging, hide them.
  const bool hadFeed = currentShowFeedInfo != nullptr;
  showIndex = size_t(std::max(index, 0));
  auto feed = getFeedInfoByImageIndex(showIndex);
  // Pages of the same feed share caption, like state and counts, so these are refreshed only when
  // the feed id changes. The page number below differs between pictures of one feed and is set
  // regardless.
  if (feed && (!currentShowFeedInfo || feed->feedId != currentShowFeedInfo->feedId)) {
    currentShowFeedInfo = feed;
    updateDescribeTextview();
    updateFavourButtonImage();
    updateCommentCount();
  }
  updateTitleLabels(showIndex);
  if (hadFeed) changeControlState(true);
}

void PersonAlbumPreviewViewController::updateTitleLabels(size_t index) {
  if (!currentShowFeedInfo) return;
  if (titleTimeLabel) {
    const auto& date = currentShowFeedInfo->crateAt;
    titleTimeLabel->setText(date ? base::DateFormatter(kTitleDateFormat).string(*date) : std::string());
  }
  // Pages count from 1 for the reader: index 0 in a run of 12 gives 1 and 12.
  if (titlePageLabel)
    titlePageLabel->setText(
        KRTextFormat::withNumbers(kPageFormat, {static_cast<long long>(index) + 1,
                                                static_cast<long long>(feedImageURlsArray.size())}));
}

void PersonAlbumPreviewViewController::updateDescribeTextview() {
  if (!currentShowFeedInfo || !describeTextLabel || !describeViewContainer) return;
  const std::string text = currentShowFeedInfo->text.value_or("");
  describeViewContainer->setHidden(text.empty());
  // The text has to be in the label before the height is calculated, since the calculation reads
  // it back from there.
  describeTextLabel->setText(text);
  calculateDescribeTextViewHeight();
}

void PersonAlbumPreviewViewController::calculateDescribeTextViewHeight() {
  if (!describeTextLabel || !describeViewContainer || !bottomViewContainer) return;
  const ui::Rect labelFrame = describeTextLabel->frame();
  const double h = KRExpressionLabel::heihtOfKRExpressionLabelWithText(
      describeTextLabel->text(), kCaptionFontSize, labelFrame.width(), describeTextLabel->imageSize());
  // These values serve a text taller than the maximum; the branches below handle shorter ones. A
  // text below the minimum is centred one point above the middle: with 20 points to spare the top
  // is 9, or kCaptionInset if that is larger. One in between gets its own height plus the inset.
  double area = kCaptionMaxHeight, top = kCaptionInset;
  if (h < kCaptionMinHeight) {
    area = kCaptionMinHeight;
    top = std::max(kCaptionInset, (kCaptionMinHeight - h) / 2 - 1);
  } else if (h <= kCaptionMaxHeight) {
    area = h + kCaptionInset;
  }
  const ui::Rect f = describeViewContainer->frame();
  // Anchored to the bottom bar's current y, so the caption grows upwards and keeps its lower edge
  // whether the bars are shown or hidden.
  describeViewContainer->setFrame(ui::Rect(f.x(), bottomViewContainer->frame().y() - area, f.width(), area));
  describeTextLabel->setFrame(ui::Rect(labelFrame.x(), top, labelFrame.width(), h));
  const double contentHeight = top + h;
  describeViewContainer->setContentSize(contentHeight >= kCaptionMaxHeight ? ui::Size{f.width(), contentHeight}
                                                                           : ui::Size{f.width(), area});
  describeViewContainer->setContentOffset({0, 0});
  describeViewContainer->setScrollEnabled(h >= kCaptionMaxHeight);
}

void PersonAlbumPreviewViewController::updateCommentCount() {
  if (!currentShowFeedInfo || !commentView) return;
  const auto& feed = *currentShowFeedInfo;
  auto engine = KorvaleEngine::shareInstancePtr();
  int shown = 0;
  if (engine) {
    const auto* variables = base::json::find(engine->globalDefaultConfig(), "variables");
    shown = variables ? base::json::intForKey(*variables, "timeline_cmt_count") : 0;
  }
  // Up to what a list row asks for, the lists the feed came with are whole.
  const int comments = feed.commentCount <= shown ? int(feed.comments() ? feed.comments()->size() : 0)
                                                  : feed.commentCount;
  // With a setting of 5, a count of 3 shows the length of the list, or 0 if the feed has none,
  // while a count of 12 is shown itself.
  const int likes = feed.likeCount <= shown ? int(feed.likes() ? feed.likes()->size() : 0) : feed.likeCount;
  commentView->setCommentCount(comments, likes);
}

void PersonAlbumPreviewViewController::updateFavourButtonImage() {
  if (!currentShowFeedInfo || !favourButton) return;
  const bool liked = currentShowFeedInfo->isLiked;
  favourButton->setImage(ui::Image::named(liked ? kCancelFavourImage : kFavourImage), ui::ControlState::Normal);
  favourButton->setImage(ui::Image::named(liked ? kCancelFavourHoverImage : kFavourHoverImage),
                         ui::ControlState::Highlighted);
}

// ---- Controls and the status bar ----------------------------------------------------------------

void PersonAlbumPreviewViewController::setIsControlHide(bool hide) {
  // Changes the flag and the status bar but moves no views, which lets forwardingChooserChanged
  // show the status bar alone.
  isControlHide_ = hide;
  KRStatusBarUtils::setStatusBarHide(hide);
}

void PersonAlbumPreviewViewController::changeControlState(bool hide) {
  if (hide == isControlHide_) return;
  if (!titleNavBar || !bottomViewContainer || !describeViewContainer) {
    setIsControlHide(hide);
    return;
  }
  const double viewHeight = view()->bounds().height();
  ui::Rect title = titleNavBar->frame(), bottom = bottomViewContainer->frame(), caption = describeViewContainer->frame();
  if (hide) {
    // Fully above the top edge with a point to spare: a height of 64 and a delYPos of 0 give -65.
    title = ui::Rect(title.x(), -(title.height() + delYPos + 1), title.width(), title.height());
    // Measured while the status bar has not yet been hidden by this call, and kept in a member so
    // that showing the bars later applies the same correction.
    hideStatusBarHeight = ui::Application::shared().statusBarFrame().height() - ui::Application::kStatusBarHeight;
    bottom = ui::Rect(bottom.x(), viewHeight + hideStatusBarHeight, bottom.width(), bottom.height());
  } else {
    title = ui::Rect(title.x(), delYPos, title.width(), title.height());
    bottom = ui::Rect(bottom.x(), viewHeight - hideStatusBarHeight - bottom.height(), bottom.width(), bottom.height());
  }
  setIsControlHide(hide);
  // The caption sits on the bottom bar in both states. In a view 568 high with no status bar
  // correction, a 60-point caption moves from 464 to 508 as the 44-point bar slides from 524 to
  // 568.
  caption = ui::Rect(caption.x(), bottom.y() - caption.height(), caption.width(), caption.height());
  auto bar = titleNavBar;
  auto bottomBar = bottomViewContainer;
  auto area = describeViewContainer;
  ui::View::animate(kControlsDuration, [bar, bottomBar, area, title, bottom, caption] {
    bar->setFrame(title);
    bottomBar->setFrame(bottom);
    area->setFrame(caption);
  });
}

// ---- Buttons ------------------------------------------------------------------------------------

void PersonAlbumPreviewViewController::favourOrCancleFavourFeed() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto feed = currentShowFeedInfo;
  if (!engine || !feed) return;
  const std::string feedId = feed->feedId.value_or("");
  const bool unlike = feed->isLiked;
  std::weak_ptr<PersonAlbumPreviewViewController> weak = sharedAs<PersonAlbumPreviewViewController>();
  std::weak_ptr<KRFeedInfo> weakFeed = feed;
  // The reply handler keeps neither screen nor feed alive; if either has gone, the reply is
  // dropped. The sending lambda captures locals by reference and is valid only while this method
  // runs.
  sendEngineRequest(
      *engine,
      [weak, weakFeed](const KREngineReply& reply) {
        auto self = weak.lock();
        auto liked = weakFeed.lock();
        if (!self || !liked) return;
        self->respondForFavour(liked, reply);
      },
      [&](int32_t tag, base::Error* error) {
        return unlike ? engine->feedLikeDestroyWithFeedId(feedId, tag, error)
                      : engine->feedLikeCreateWithFeedId(feedId, tag, error);
      },
      unlike ? "feed unlike" : "feed like");
}

void PersonAlbumPreviewViewController::respondForFavour(const std::shared_ptr<KRFeedInfo>& feed,
                                                        const std::optional<nlohmann::json>& reply) {
  // A reply after the screen left its stack is dropped.
  if (!navigationController()) return;
  if (!isGoodReply(reply)) {
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  auto listener = delegate.lock();
  feed->isLiked = !feed->isLiked;
  if (feed->isLiked) {
    feed->likeCount += 1;
    auto like = std::make_shared<KRFeedLikeInfo>();
    like->setLikeInfoByDic(base::json::dictForKey(*reply, "result"));
    like->userInfo = engine ? engine->userInfo() : nullptr;
    // This screen is not a detail controller, so the first argument is null and the listener must
    // cope with that.
    if (listener) listener->feedDetailViewControllerChangedFeedLike(nullptr, feed, like, true);
  } else {
    feed->likeCount -= 1;
    const std::string uid = engine ? engine->uid() : std::string();
    std::shared_ptr<KRFeedLikeInfo> own;
    if (feed->likes()) {
      // The listener is handed the existing record, found by the user's id; if the feed's list
      // does not hold it, no call is made.
      for (const auto& like : *feed->likes()) {
        if (like && like->userId == uid) {
          own = like;
          break;
        }
      }
    }
    if (own && listener) listener->feedDetailViewControllerChangedFeedLike(nullptr, feed, own, false);
  }
  // The user may have paged on before the reply came; then the feed is updated but the controls,
  // which show another feed, are left alone.
  if (feed == currentShowFeedInfo) {
    updateFavourButtonImage();
    updateCommentCount();
  }
}

void PersonAlbumPreviewViewController::commentFeed() {
  auto nav = navigationController();
  if (!nav || !currentShowFeedInfo) return;
  KRScreenFactories::FeedDetailArgs args;
  args.feedInfo = currentShowFeedInfo;
  args.delegate = delegate;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedDetail, std::move(args)), true);
}

void PersonAlbumPreviewViewController::moreAction() {
  if (!currentShowFeedInfo) return;
  shareAction = KRFeedShareActionSheet::init();
  auto self = sharedAs<PersonAlbumPreviewViewController>();
  shareAction->setOwner(self, std::static_pointer_cast<KRFeedShareActionSheetDelegate>(self));
  shareAction->setShareFeedInfo(currentShowFeedInfo);
  shareAction->showShareAction();
}

// ---- The action sheet -----------------------------------------------------------------------------

void PersonAlbumPreviewViewController::deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) {
  if (!feed) return;
  auto it = std::find_if(feedInfoArray.begin(), feedInfoArray.end(),
                         [&](const auto& f) { return f->feedId == feed->feedId; });
  if (it == feedInfoArray.end()) return;
  // Holds the feed past its removal from the list, because the listener is told about it last.
  auto removed = *it;
  const auto urls = removed->picURLs();
  std::erase_if(feedImageURlsArray,
                [&](const std::string& url) { return std::find(urls.begin(), urls.end(), url) != urls.end(); });
  feedInfoArray.erase(it);
  auto listener = delegate.lock();
  if (feedImageURlsArray.empty()) {
    // Nothing is left to show: the screen goes rather than stand empty.
    showIndex = 0;
    currentShowFeedInfo.reset();
    if (listener) listener->feedDetailViewControllerDeleteFeed(nullptr, removed);
    backAction(nullptr);
    return;
  }
  // The list is not empty here, so size() - 1 cannot wrap. Deleting the last 2 of 5 pictures while
  // on index 4 moves to 2; deleting pictures 1 and 2 while on 1 stays at 1, now the picture that
  // was at 3.
  if (showIndex >= feedImageURlsArray.size()) showIndex = feedImageURlsArray.size() - 1;
  if (photoBrowser) {
    // The browser has to learn the new page count before it is sent to a page in the shortened
    // run.
    photoBrowser->reloadData();
    photoBrowser->setInitialPageIndex(int(showIndex));
  }
  // The page now shown belongs to another feed: caption, buttons and title follow it.
  currentShowFeedInfo = getFeedInfoByImageIndex(showIndex);
  // Calling selectedImageAtIndex instead would also hide the bars, because a feed is already
  // current.
  updateDescribeTextview();
  updateFavourButtonImage();
  updateCommentCount();
  updateTitleLabels(showIndex);
  if (listener) listener->feedDetailViewControllerDeleteFeed(nullptr, removed);
}

}  // namespace parlix
