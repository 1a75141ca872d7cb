/*
 * Takes a sticker panel from a pack name to a sent sticker. Setting a pack asks KREmojiManager for
 * its status and passes the answer to setState, which either shows the notice or loads the file
 * names and builds the grid; a bundled pack fills the same fields directly. Sticker, preview and
 * button tag share one index, so both name arrays must have the same length before the grid is
 * built. Gestures sit on the pages, not on the buttons: a touch is matched to a button by frame,
 * and currentButton_ remembers the highlighted one. Follow-up steps run through later(), which
 * lets a highlight show before it is cleared.
 */
#include "chat/EmojiDaubBaseView.h"

#include <algorithm>
#include <cmath>

#include "Engine/Common/PathHelper.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/EmojiSelectedView.h"
#include "Utils/Views/GiftPageControl.h"
#include "media/StickerPackArchive.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix {

namespace emoji_daub_base_view {

// Distance between page origins in the scroll content. Page frames, content size and the
// offset-to-page division in scrollViewDidScroll must all use the same value.
constexpr double kPageWidth = 320;
constexpr double kPageControlBottom = 25;

// The length test must come first: for a name shorter than four characters, size() - 4 would wrap
// around and substr would throw. Case is ignored, so "A.ZIP" matches too.
bool endsWithZip(std::string_view name) {
  return name.size() >= 4 && base::text::compareCaseInsensitive(name.substr(name.size() - 4), ".zip") == 0;
}

// "<name without extension>.png", or "<name>.png" without an extension.
std::string previewNameFor(const std::string& name) {
  // Only the last dot counts, so "a.b.gif" gives "a.b.png".
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".png";
}

// Names only, in whatever order the directory listing gives them. Subfolders and zip archives are
// left out, and a folder that can't be listed counts as empty.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& name : base::file::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    if (base::file::isRegularFile(folder + "/" + name) && !endsWithZip(name)) out.push_back(name);
  }
  return out;
}

// Compares digit runs by value, so "2.png" comes before "10.png", which plain string order would
// reverse.
void sortNumerically(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return base::text::compareNumeric(a, b) < 0; });
}

// "/emoji/system/1/pack.zip" gives "/emoji/system/1"; a path without a slash gives an empty
// string.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace emoji_daub_base_view

EmojiDaubBaseView::EmojiDaubBaseView(ui::Rect frame) : ui::View(frame) {}

// Source of the pointer handed to the manager, the notice and the gesture callbacks. Callbacks
// that may outlive the panel should keep it only as a weak pointer.
std::shared_ptr<EmojiDaubBaseView> EmojiDaubBaseView::panel() { return sharedAs<EmojiDaubBaseView>(); }

// The record is stored before the URL is set, because setting the URL may create the notice, which
// reads its texts and sizes from the record. Anything but a JSON object is replaced by an empty
// one, so the key lookups always have an object to work on.
void EmojiDaubBaseView::setEmojiPackageInfoDic(const nlohmann::json& info) {
  emojiPackageInfoDic_ = info.is_object() ? info : nlohmann::json::object();
  setEmojiPackageUrl(base::json::stringForKey(emojiPackageInfoDic_, "emoji_url"));
}

// Both fields are assigned before setState runs: loading an installed pack derives its folders
// from emojiPackageUrl_, and the download methods refuse to work while isInternalEmoji_ is set.
void EmojiDaubBaseView::setEmojiPackageUrl(const std::string& packageName) {
  isInternalEmoji_ = false;
  emojiPackageUrl_ = packageName;
  auto& manager = KREmojiManager::shareInstance();
  // Never the installed check while downloading: it would delete the running
  // download's folder.
  if (manager.isEmojiPackageDownloading(packageName)) {
    setState(Downloading);
  } else if (manager.isEmojiPackageDownloaded(packageName)) {
    setState(Installed);
  } else {
    setState(NotInstalled);
  }
}

void EmojiDaubBaseView::setEmojiArray(const std::vector<std::string>& names, const std::string& packageName,
                                      const nlohmann::json& nameDic) {
  isInternalEmoji_ = true;
  emojiPackageUrl_ = packageName;
  // Assigned directly rather than through setState, since that would call
  // refreshEmojiAfterDownloaded, which clears the arrays and reloads them from the manager's
  // download folders.
  state_ = Installed;
  emojiArray_ = names;
  previewEmojiArray_ = names;
  emojiNameDic_ = nameDic.is_object() ? nameDic : nlohmann::json::object();
  const std::string bundle = PathHelper::emojiDaubDirectoryPath();
  previewFolder_ = bundle;
  // The sticker folder is the pack name's parent inside the bundle folder. If no such path can be
  // formed it stays empty, and stickerPath then returns an empty path.
  stickerFolder_ = PathHelper::pathInsideFolder(bundle, emoji_daub_base_view::parentOf(packageName)).value_or("");
  initEelment();
}

void EmojiDaubBaseView::perpareDealloc() { unregister(); }

void EmojiDaubBaseView::unregister() { KREmojiManager::shareInstance().removeFileDelegate(this); }

// The state is stored before the switch because showNoticeView reads state_ to choose between its
// idle and downloading looks. A value outside the enum is stored but changes nothing on screen.
void EmojiDaubBaseView::setState(int state) {
  state_ = state;
  switch (state) {
    case NotInstalled:
      showNoticeView();
      break;
    case Downloading:
      showNoticeView();
      // Needed for a download that was already running when this panel was given the pack: that
      // path never goes through downloadEmojiPackage.
      KREmojiManager::shareInstance().addFileDelegate(panel());
      break;
    case Installed:
      refreshEmojiAfterDownloaded();
      break;
    default:
      break;
  }
}

// The notice is found by its tag among the subviews and has no field of its own, so removing it
// from the panel is enough to make this return null.
std::shared_ptr<EmojiDaubNoticeView> EmojiDaubBaseView::noticeView() const {
  for (const auto& v : subviews())
    if (v->tag() == kNoticeTag) return std::dynamic_pointer_cast<EmojiDaubNoticeView>(v);
  return nullptr;
}

// Reuses a notice that is already on the panel and only switches its look; the pack's details are
// filled in once, when the notice is created.
void EmojiDaubBaseView::showNoticeView() {
  auto notice = noticeView();
  if (!notice) {
    notice = EmojiDaubNoticeView::make(std::static_pointer_cast<EmojiDaubNoticeViewDelegate>(panel()));
    if (!notice) return;
    notice->setTag(kNoticeTag);
    const auto& info = emojiPackageInfoDic_;
    notice->setEmojiPackageUrl(base::json::stringForKey(info, "emoji_url"),
                               base::json::stringForKey(info, "emoji_name"),
                               base::json::intForKey(info, "emoji_count"),
                               base::json::doubleForKey(info, "emoji_package_size"),
                               base::json::stringForKey(info, "emoji_preview"));
    addSubview(notice);
  }
  notice->updateNoticeView(state_ == Downloading);
}

void EmojiDaubBaseView::hideNoticeView() {
  if (auto notice = noticeView()) notice->removeFromSuperview();
}

// The name passed by the notice is ignored; the panel acts on its own emojiPackageUrl_. The cancel
// callback below does the same.
void EmojiDaubBaseView::beginDownloadEmojiPackage(const std::string&) { downloadEmojiPackage(); }

void EmojiDaubBaseView::cancleDownloadEmojiPackage(const std::string&) { cancleDownloadEmojiPackage(); }

// Does nothing for a bundled pack or an empty name. The panel registers before the download
// starts, so a callback raised during the start call already finds it listening.
void EmojiDaubBaseView::downloadEmojiPackage() {
  if (emojiPackageUrl_.empty() || isInternalEmoji_) return;
  auto& manager = KREmojiManager::shareInstance();
  manager.addFileDelegate(panel());
  manager.downloadEmojiPackageWithPackageName(emojiPackageUrl_);
  setState(Downloading);
}

// Unregisters first, so a report raised by the cancellation itself does not come back to this
// panel; the state is then reset here instead.
void EmojiDaubBaseView::cancleDownloadEmojiPackage() {
  if (emojiPackageUrl_.empty() || isInternalEmoji_) return;
  unregister();
  KREmojiManager::shareInstance().cancleDownloadEmojiPackageWithEmojiPackageName(emojiPackageUrl_);
  setState(NotInstalled);
}

void EmojiDaubBaseView::onEmojiReceived(const std::string& packageName, int64_t receivedBytes, int64_t totoalSize) {
  // Registration is not tied to a pack, so reports about other packs have to be dropped by name.
  if (packageName != emojiPackageUrl_) return;
  auto notice = noticeView();
  if (!notice) return;
  // When the transfer gives no total, the size from the record is used, converted from kilobytes:
  // 500 becomes 512000 bytes, so 128000 received bytes show as 0.25. With neither size known,
  // progress stays at 0 and the division is avoided.
  double total = static_cast<double>(totoalSize);
  if (total <= 0) total = base::json::doubleForKey(emojiPackageInfoDic_, "emoji_package_size") * 1024;
  notice->updateProgress(total > 0 ? static_cast<double>(receivedBytes) / total : 0);
}

void EmojiDaubBaseView::onEmojiReceivedFinished(const std::string& packageName) {
  if (packageName != emojiPackageUrl_) return;
  // A finished transfer is not yet an installed pack, so the manager is asked again; if the pack
  // is not there, the panel returns to the download notice with a retry tip.
  if (KREmojiManager::shareInstance().isEmojiPackageDownloaded(packageName)) {
    setState(Installed);
    // Delayed so that the manager's delegate list is not changed from inside its own callback.
    later([](EmojiDaubBaseView& v) { v.unregister(); });
  } else {
    utils::KRUIUtils::showCommonTip(kRetryTip, panel());
    setState(NotInstalled);
  }
}

void EmojiDaubBaseView::onEmojiReceivedFailed(const std::string& packageName, const base::Error&) {
  if (packageName != emojiPackageUrl_) return;
  setState(NotInstalled);
  utils::KRUIUtils::showCommonTip(kNetworkTip, panel());
  later([](EmojiDaubBaseView& v) { v.unregister(); });
}

void EmojiDaubBaseView::refreshEmojiAfterDownloaded() {
  hideNoticeView();
  emojiArray_.clear();
  previewEmojiArray_.clear();
  auto& manager = KREmojiManager::shareInstance();
  stickerFolder_ = manager.emojiPackageSaveDirWithPackageName(emojiPackageUrl_);
  const std::string property = manager.emojiPackageSavePropertyDirWithPackageName(emojiPackageUrl_);
  previewFolder_ = manager.emojiPackageSavePreviewDirWithPackageName(emojiPackageUrl_);
  const std::string order = property + "/" + std::string(KREmojiManager::kOrderFileName);
  // An order file decides which stickers appear and in what sequence. Previews are looked up by
  // name in that sequence, and a missing one is skipped, which leaves the two arrays unequal in
  // length.
  if (base::file::exists(order)) {
    emojiArray_ = StickerPackArchive::readOrder(order, stickerFolder_).value_or(std::vector<std::string>{});
    for (const auto& name : emojiArray_) {
      const std::string preview = emoji_daub_base_view::previewNameFor(name);
      if (base::file::isRegularFile(previewFolder_ + "/" + preview)) previewEmojiArray_.push_back(preview);
    }
  } else {
    // Without an order file the folder contents are used, and stickers and previews are paired
    // purely by position after the same numeric sort. Previews are sorted only when the counts
    // match, as otherwise they are replaced below.
    emojiArray_ = emoji_daub_base_view::filesIn(stickerFolder_);
    emoji_daub_base_view::sortNumerically(emojiArray_);
    previewEmojiArray_ = emoji_daub_base_view::filesIn(previewFolder_);
    if (!previewEmojiArray_.empty() && previewEmojiArray_.size() == emojiArray_.size())
      emoji_daub_base_view::sortNumerically(previewEmojiArray_);
  }
  // Keeps one index valid for both arrays. With 16 stickers and 15 previews, every preview after
  // the gap would be off by one, so all 15 are dropped in favour of the sticker names.
  if (previewEmojiArray_.size() != emojiArray_.size()) previewEmojiArray_ = emojiArray_;
  const std::string meanings = property + "/" + std::string(KREmojiManager::kMeaningMapFileName);
  emojiNameDic_ = StickerPackArchive::readMeaningMap(meanings).value_or(nlohmann::json::object());
  initEelment();
}

// Returns an empty path for an index out of range, an unset folder or a name that can't be joined
// to the folder. previewPath follows the same rules.
std::string EmojiDaubBaseView::stickerPath(size_t index) const {
  if (index >= emojiArray_.size() || stickerFolder_.empty()) return {};
  return base::file::appendPathComponent(stickerFolder_, emojiArray_[index]).value_or("");
}

std::string EmojiDaubBaseView::previewPath(size_t index) const {
  if (index >= previewEmojiArray_.size() || previewFolder_.empty()) return {};
  return base::file::appendPathComponent(previewFolder_, previewEmojiArray_[index]).value_or("");
}

void EmojiDaubBaseView::initEelment() {
  // The grid is built once per panel; with a scroll view in place, further calls return here.
  if (scrollView) return;
  const int n = static_cast<int>(emojiArray_.size());
  // Rounds up: 17 stickers give (17 + 7) / 8 = 3 pages, and none give 0.
  const int pages = (n + kPerPage - 1) / kPerPage;
  const ui::Size size = bounds().size;
  scrollView = std::make_shared<ui::ScrollView>(ui::Rect({0, 0}, size));
  scrollView->setBackgroundColor(ui::Color::clear());
  scrollView->setScrollsToTop(false);
  // The panel owns the views that store these callbacks, so capturing a strong pointer would form
  // a cycle and keep the panel alive for good.
  std::weak_ptr<EmojiDaubBaseView> weak = panel();
  for (int p = 0; p < pages; ++p) {
    auto page = std::make_shared<ui::View>(ui::Rect(emoji_daub_base_view::kPageWidth * p, 0, size.width, size.height - 30));
    page->setBackgroundColor(ui::Color::clear());
    auto longPress = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress->minimumPressDuration = kPressDuration;
    longPress->addTarget(weak, [weak](ui::GestureRecognizer& r) {
      if (auto v = weak.lock()) v->longClickMsgBtn(r);
    });
    page->addGestureRecognizer(longPress);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(weak, [weak](ui::GestureRecognizer& r) {
      if (auto v = weak.lock()) v->tapMsgBtn(r);
    });
    page->addGestureRecognizer(tap);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 4; ++c) {
        // Two rows of four per page. Sticker 13 is page 1, row 1, column 1 (8 + 4 + 1), at x 92
        // and y 88 within its page. Slots past the last sticker stay empty.
        const int i = kPerPage * p + 4 * r + c;
        if (i >= n) continue;
        const double x = 17 + 75 * c, y = 7 + 81 * r;
        // Captions are keyed by the sticker's file name as it stands in emojiArray_, not by the
        // preview's name.
        const std::string caption = base::json::stringForKey(emojiNameDic_, emojiArray_[i]);
        if (!caption.empty()) {
          auto label = std::make_shared<ui::Label>(ui::Rect(x, y + 63, 61, 11));
          label->setBackgroundColor(ui::Color::clear());
          label->setTextColor(ui::Color::white(0.4, 1));
          label->setFont(ui::Font::systemFont(12));
          label->setTextAlignment(ui::TextAlignment::Center);
          label->setText(caption);
          page->addSubview(label);
        }
        auto button = std::make_shared<ui::Button>(ui::Rect(x, y, 61, 61));
        button->setBackgroundColor(ui::Color::clear());
        auto picture = ui::Image::fromFile(previewPath(i));
        // Falls back to the sticker itself when the preview can't be loaded, which also covers the
        // case where the preview names were replaced by sticker names.
        if (!picture) picture = ui::Image::fromFile(stickerPath(i));
        button->setImage(picture);
        button->setBackgroundImage(ui::Image::named(kSelectedBackground), ui::ControlState::Highlighted);
        button->setImageEdgeInsets({3, 3, 3, 3});
        button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
        // The tag carries the sticker's index over the whole pack, not within the page; sending
        // and previewing subtract the base to get it back.
        button->setTag(kButtonTagBase + i);
        // The button takes no touches itself; the page's recognizers handle them and find the
        // button through buttonInView.
        button->setUserInteractionEnabled(false);
        button->setAccessibilityLabel(caption.empty() ? emojiArray_[i] : caption);
        page->addSubview(button);
      }
    }
    scrollView->addSubview(page);
  }
  scrollView->setShowsHorizontalScrollIndicator(false);
  scrollView->setShowsVerticalScrollIndicator(false);
  scrollView->setContentSize({emoji_daub_base_view::kPageWidth * pages, size.height});
  scrollView->setPagingEnabled(true);
  scrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(panel()));
  addSubview(scrollView);
  pageControl = std::make_shared<GiftPageControl>(ui::Rect(85, size.height - emoji_daub_base_view::kPageControlBottom, 150, 30));
  pageControl->setNumberOfPages(pages);
  pageControl->setCurrentPage(0);
  pageControl->setBackgroundColor(ui::Color::clear());
  pageControl->addTarget(
      pageControl,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto v = weak.lock()) v->changePage();
      },
      ui::ControlEvent::ValueChanged);
  addSubview(pageControl);
  pageControl->setHidden(pages < 2);
}

// The point is in the coordinates of the current page, as the recognizers are attached to pages.
// The page is picked by its position among the scroll view's subviews, so nothing but pages may be
// added there, and in order. Captions and gaps match no button: x 80 lies between the first column
// (17 to 78) and the second (from 92).
std::shared_ptr<ui::Button> EmojiDaubBaseView::buttonInView(ui::Point point) const {
  if (!scrollView || !pageControl) return nullptr;
  const auto& pages = scrollView->subviews();
  const int current = pageControl->currentPage();
  if (current < 0 || current >= static_cast<int>(pages.size())) return nullptr;
  for (const auto& v : pages[current]->subviews()) {
    auto button = std::dynamic_pointer_cast<ui::Button>(v);
    if (!button) continue;
    const ui::Rect f = button->frame();
    if (point.x >= f.x() && point.x <= f.maxX() && point.y >= f.y() && point.y <= f.maxY()) return button;
  }
  return nullptr;
}

void EmojiDaubBaseView::tapMsgBtn(ui::GestureRecognizer& recognizer) {
  if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
  auto button = buttonInView(recognizer.locationInView(recognizer.view().get()));
  if (!button) {
    disApperView();
    return;
  }
  // The tap is highlighted at once, sent 0.1 seconds later, and the highlight is cleared another
  // 0.1 seconds after that by sendDiy.
  Down(button);
  std::weak_ptr<ui::Button> weakButton = button;
  later([weakButton](EmojiDaubBaseView& v) {
    if (auto b = weakButton.lock()) v.sendDiy(b);
  });
}

void EmojiDaubBaseView::longClickMsgBtn(ui::GestureRecognizer& recognizer) {
  auto button = buttonInView(recognizer.locationInView(recognizer.view().get()));
  switch (recognizer.state()) {
    case ui::GestureRecognizerState::Began:
      if (button) showPreviewEmojiView(button);
      break;
    case ui::GestureRecognizerState::Changed:
      // While the finger stays on the same button the bubble is left alone. Sliding to another
      // button moves the bubble there, and sliding into a gap hides it.
      if (button && button == currentButton()) break;
      disApperView();
      if (button) showPreviewEmojiView(button);
      break;
    case ui::GestureRecognizerState::Ended:
    case ui::GestureRecognizerState::Cancelled:
      // A long press never sends.
      if (button) {
        Down(button);
        // The button stays highlighted for a moment after release, then highlight and bubble go
        // together.
        later([](EmojiDaubBaseView& v) { v.disApperView(); });
      } else {
        disApperView();
      }
      break;
    default:
      break;
  }
}

// Keeps at most one button highlighted by clearing the previous one first. The button is held
// weakly, since the page owns it.
void EmojiDaubBaseView::Down(const std::shared_ptr<ui::Button>& button) {
  if (auto previous = currentButton()) previous->setHighlighted(false);
  currentButton_ = button;
  button->setHighlighted(true);
}

// Resets highlight, current button and bubble, and may be called when none is set. The bubble
// object is kept for the next preview.
void EmojiDaubBaseView::disApperView() {
  if (auto current = currentButton()) current->setHighlighted(false);
  currentButton_.reset();
  if (emojiPreview && emojiPreview->superview()) {
    emojiPreview->removeFromSuperview();
    emojiPreview->updateSelectImage("");
  }
}

void EmojiDaubBaseView::showPreviewEmojiView(const std::shared_ptr<ui::Button>& button) {
  // A button that is already current is skipped, so repeated calls don't rebuild the same bubble.
  if (button->tag() < kButtonTagBase || button == currentButton()) return;
  Down(button);
  if (!emojiPreview) emojiPreview = EmojiSelectedView::make(ui::Rect(0, 0, 100, 100));
  // The bubble shows the sticker file, whereas the grid prefers the preview; tag 3010 means
  // sticker 10.
  emojiPreview->updateSelectImage(stickerPath(static_cast<size_t>(button->tag() - kButtonTagBase)));
  // The frame is converted to panel coordinates because the bubble is a child of the panel, while
  // the button lies in a scrolled page.
  emojiPreview->pointAt(button->convertRect(button->bounds(), this));
  addSubview(emojiPreview);
}

void EmojiDaubBaseView::sendDiy(const std::shared_ptr<ui::Button>& button) {
  // Scheduled before the checks, so the highlight is cleared even when nothing is sent.
  later([](EmojiDaubBaseView& v) { v.disApperView(); });
  const int index = button->tag() - kButtonTagBase;
  // The tap was delayed, so the array may have changed since; an index that no longer fits is
  // dropped.
  if (index < 0 || index >= static_cast<int>(emojiArray_.size())) return;
  std::optional<std::string> packagePath;
  // The delegate gets the pack's folder: a name ending in .zip is cut to its parent, any other is
  // passed as it is, and an empty name gives no value.
  if (!emojiPackageUrl_.empty())
    packagePath = emoji_daub_base_view::endsWithZip(emojiPackageUrl_) ? emoji_daub_base_view::parentOf(emojiPackageUrl_) : emojiPackageUrl_;
  if (auto d = delegate_.lock()) d->selectedDaubEmojiName(emojiArray_[index], packagePath);
}

void EmojiDaubBaseView::changePage() {
  disApperView();
  if (!scrollView || !pageControl) return;
  const ui::Rect b = bounds();
  // The animated scroll reports back through scrollViewDidScroll, which sets the page control from
  // the actual offset.
  scrollView->scrollRectToVisible({b.width() * pageControl->currentPage(), 0, b.width(), b.height()}, true);
}

void EmojiDaubBaseView::scrollViewDidScroll(ui::ScrollView& sv) {
  disApperView();
  if (&sv != scrollView.get() || !pageControl) return;
  // Truncates, so a page becomes current only once its left edge is reached: offset 319 is still
  // page 0, and 320 is page 1.
  pageControl->setCurrentPage(static_cast<int>(sv.contentOffset().x / emoji_daub_base_view::kPageWidth));
}

// The queue holds only a weak pointer, so a pending action doesn't prolong the panel's life.
// Actions should take the panel from their argument and not capture it strongly.
void EmojiDaubBaseView::later(std::function<void(EmojiDaubBaseView&)> action) {
  std::weak_ptr<EmojiDaubBaseView> weak = panel();
  base::mainQueue().after(kDelay, [weak, action = std::move(action)] {
    if (auto v = weak.lock()) action(*v);
  });
}

}  // namespace parlix
