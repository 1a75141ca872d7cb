/*
 * Sends one face picture to the service and lets the user save the expressions that come back.
 * viewDidLoad builds the list with the waiting view over it and starts getMyDIYEmoji; the answer
 * goes through replyArrived to finishGetDIYEmoji, which uncovers the list that setDiyEmojiStyle
 * fills. originalPic and face_id must be set before the view loads, since the upload starts there.
 * A save button's tag is an index into diyEmojiArray_, so that array must keep its order while the
 * buttons exist.
 */
#include "chat/DIYEmojiViewController.h"

#include <algorithm>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRImageLoader.h"
#include "chat/EmojiAVCameraViewController.h"
#include "media/KRDiyEmojiList.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

DIYEmojiViewController::DIYEmojiViewController() = default;
DIYEmojiViewController::~DIYEmojiViewController() = default;

void DIYEmojiViewController::loadView() {
  auto root = ui::View::make(ui::Screen::mainScreen().bounds());
  root->setBackgroundColor(ui::Color::whiteColor());
  setView(root);
}

void DIYEmojiViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kWaitingTitle));
  std::weak_ptr<DIYEmojiViewController> weak = me();
  setLeftButtonWithTitle(std::string(kCancelTitle), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->backAction(nullptr);
  });
  // Without a readable object localDiyDic_ stays an empty object, and the first save starts a new
  // list.
  if (auto object = KRDiyEmojiList::readObject()) localDiyDic_ = *object;

  const ui::Size screen = ui::Screen::mainScreen().bounds().size;
  // The list ends at the view's bottom in both layouts. On a 568 point high screen it is 504 high:
  // 64 + 504 = 568, or 44 + 504 = 548 where the view is 20 shorter.
  const bool seven = ui::Device::currentDevice().systemMajorVersion() >= 7;
  view()->setFrame(ui::Rect(0, 0, screen.width, seven ? screen.height : screen.height - 20));
  scrollFrameSize_ = {screen.width, screen.height - 64};
  results_ = std::make_shared<ui::ScrollView>(ui::Rect({0, seven ? 64.0 : 44.0}, scrollFrameSize_));
  results_->setShowsVerticalScrollIndicator(true);
  results_->setShowsHorizontalScrollIndicator(false);
  results_->setContentSize(scrollFrameSize_);
  view()->addSubview(results_);

  // Added after results_, so it covers the list until finishGetDIYEmoji slides it away.
  loadingView_ = ui::View::make(ui::Rect({0, seven ? 68.0 : 48.0}, scrollFrameSize_));
  loadingView_->setBackgroundColor(ui::Color::whiteColor());
  loadImageView_ = std::make_shared<ui::ImageView>(ui::Rect((screen.width - 160) / 2, 90, 160, 160));
  loadImageView_->setImage(ui::Image::named(kCreatingPicture));
  loadingView_->addSubview(loadImageView_);
  loadingText_ = std::make_shared<ui::ImageView>(ui::Rect((screen.width - 200) / 2, 270, 200, 40));
  loadingText_->setImage(ui::Image::named(kCreatingTextPicture));
  loadingView_->addSubview(loadingText_);
  view()->addSubview(loadingView_);
  // Comes last because, without an engine or a picture, it calls replyArrived at once, and that
  // puts a message over view().
  getMyDIYEmoji();
}

void DIYEmojiViewController::getMyDIYEmoji() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !originalPic) {
    replyArrived(std::nullopt);
    return;
  }
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<DIYEmojiViewController> weak = me();
  // Registered under the tag before the upload that uses it, so a reply cannot come ahead of its
  // handler. The weak pointer drops a reply that comes after the screen is gone.
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        if (auto s = weak.lock()) s->replyArrived(reply);
      },
      tag);
  if (!engine->emojiDIYUploadPicWithPicEmojiGroupIdFaceId(originalPic->pngData(), std::string(kEmojiGroupId),
                                                          face_id, tag)) {
    PLX_LOG_WARN("DIY picture upload not sent");
  }
}

void DIYEmojiViewController::replyArrived(const std::optional<nlohmann::json>& reply) {
  const auto errorText = KorvaleEngineCore::getErrorMsgWithReponseDic(reply);
  if (!reply || errorText) {
    // The general no-reply text is swapped for kNoNetwork; other texts are put after
    // kFailedPrefix.
    const std::string text = errorText.value_or(std::string(kNoReplyText));
    showToastMsg(text == kNoReplyText ? std::string(kNoNetwork) : std::string(kFailedPrefix) + text);
    return;
  }
  diyEmojiArray_.clear();
  // Entries that are not strings are skipped. Without a "result" array the list stays empty, and
  // setDiyEmojiStyle then adds no buttons at all.
  if (auto it = reply->find("result"); it != reply->end() && it->is_array()) {
    for (const auto& name : *it)
      if (name.is_string()) diyEmojiArray_.push_back(name.get<std::string>());
  }
  finishGetDIYEmoji();
}

void DIYEmojiViewController::finishGetDIYEmoji() {
  std::weak_ptr<DIYEmojiViewController> weak = me();
  setLeftButtonWithTitle(std::string(kBackTitle), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->backAction(nullptr);
  });
  setTitle(std::string(kResultsTitle));
  // The animation holds the waiting view itself, so the view can finish sliding and be removed
  // even if the screen goes first.
  auto waiting = loadingView_;
  const ui::Rect f = waiting->frame();
  ui::View::animate(
      1.0, [waiting, f] { waiting->setFrame(ui::Rect(-320, f.y(), f.width(), f.height())); },
      [waiting](bool) { waiting->removeFromSuperview(); });
  setDiyEmojiStyle();
}

// Adds to results_ without emptying it, so it is meant to run once per screen.
void DIYEmojiViewController::setDiyEmojiStyle() {
  auto green = ui::Image::named(kButtonPicture)->stretchableImage(5, 7);
  std::weak_ptr<DIYEmojiViewController> weak = me();
  auto makeButton = [&](std::string_view title, const ui::Rect& frame, int tag) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setExclusiveTouch(true);
    button->setTitle(std::string(title));
    button->setFont(ui::Font::boldSystemFont(17));
    button->setBackgroundImage(green, ui::ControlState::Normal);
    button->setBackgroundImage(nullptr, ui::ControlState::Selected);
    button->setTag(tag);
    button->addTarget({}, [weak](ui::Control& sender, const ui::ControlEventInfo&) {
      auto s = weak.lock();
      if (auto* b = dynamic_cast<ui::Button*>(&sender); s && b) s->saveEmojiButtonDidClickedAtIndex(*b);
    }, ui::ControlEvent::TouchUpInside);
    results_->addSubview(button);
  };
  auto placeholder = ui::Image::named(kPlaceholder);
  for (size_t i = 0; i < diyEmojiArray_.size(); ++i) {
    // Integer division picks the row: i = 2 gives x = 40 and y = 19 + 157 = 176, with its save
    // button at (49, 286).
    const double x = 40 + 140.0 * (i % 2), y = 19 + 157.0 * (i / 2);
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(x, y, 100, 100));
    results_->addSubview(picture);
    KRImageLoader::shared().setImage(picture, KRDiyEmojiList::pictureAddress(diyEmojiArray_[i]), placeholder);
    makeButton(kSaveTitle, ui::Rect(x + 9, y + 110, 84, 32), static_cast<int>(i));
  }
  // Adding 1 before halving rounds an odd count up: 3 pictures make 2 rows, bottom is 333, the
  // save-all button sits at 352 and the content is 411 high.
  const double rows = static_cast<double>((diyEmojiArray_.size() + 1) / 2);
  const double bottom = 19 + 157 * rows;
  if (!diyEmojiArray_.empty()) makeButton(kSaveAllTitle, ui::Rect(15, bottom + 19, 290, 38), kSaveAllTag);
  results_->setContentSize({320, bottom + 78});
}

// Changes the look only; the caller selects and disables just the tapped button.
void DIYEmojiViewController::showSaved(ui::Button& button) {
  button.setFont(ui::Font::boldSystemFont(15));
  button.setBackgroundImage(nullptr, ui::ControlState::Normal);
  button.setTitle(std::string(kSavedTitle));
  button.setTitleColor(ui::Color::black());
}

void DIYEmojiViewController::saveEmojiButtonDidClickedAtIndex(ui::Button& button) {
  if (button.isSelected()) return;
  std::vector<std::string> list;
  const std::string key(KRDiyEmojiList::kListKey);
  if (auto it = localDiyDic_.find(key); it != localDiyDic_.end() && it->is_array()) {
    for (const auto& name : *it)
      if (name.is_string()) list.push_back(name.get<std::string>());
  }
  // Looks at the list as it grows, so a name that comes twice in diyEmojiArray_ is added once.
  auto has = [&](const std::string& name) { return std::find(list.begin(), list.end(), name) != list.end(); };
  const bool all = button.tag() == kSaveAllTag;
  if (all) {
    for (const auto& name : diyEmojiArray_)
      if (!has(name)) list.push_back(name);
  } else if (button.tag() >= 0 && button.tag() < static_cast<int>(diyEmojiArray_.size())) {
    // A name saved with all the others is not added again.
    const std::string& name = diyEmojiArray_[button.tag()];
    if (!has(name)) list.push_back(name);
  } else {
    return;
  }
  // The change is made in a copy, which localDiyDic_ takes over only after the write succeeds, so
  // a failed save leaves it and the button as they were. The copy also carries the object's other
  // keys into the file.
  nlohmann::json object = localDiyDic_;
  object[key] = list;
  if (!KRDiyEmojiList::writeObject(object)) {
    showToastMsg(kSaveFailed);
    return;
  }
  localDiyDic_ = std::move(object);
  button.setSelected(true);
  button.setEnabled(false);
  if (all) {
    for (const auto& v : results_->subviews()) {
      auto other = std::dynamic_pointer_cast<ui::Button>(v);
      if (other && other.get() != &button) showSaved(*other);
    }
    showToastMsg(kSaveAllTitle);
  } else {
    showSaved(button);
  }
  // Posted after each successful write, even if the name was already in the list.
  base::NotificationCenter::defaultCenter().post(KRDiyEmojiList::kNewEmojiNotification);
}

void DIYEmojiViewController::showToastMsg(std::string_view text) {
  if (hud_) hud_->removeFromSuperview();
  hud_ = ui::ProgressHUD::showHUDAddedTo(view(), false);
  hud_->setMode(ui::ProgressHUDMode::Text);
  hud_->setLabelText(std::string(text));
  hud_->removeFromSuperviewOnHide = true;
  std::weak_ptr<DIYEmojiViewController> weak = me();
  std::weak_ptr<ui::ProgressHUD> shown = hud_;
  // The message stores this block, so a strong pointer to the message here would keep it alive.
  // hud_ is cleared only if it still holds this message and not a newer one.
  hud_->completionBlock = [weak, shown] {
    auto s = weak.lock();
    if (!s) return;
    if (s->hud_ == shown.lock()) s->hud_.reset();
    s->backAction(nullptr);
  };
  hud_->hide(true, kMessageSeconds);
}

void DIYEmojiViewController::backAction(ui::Control*) {
  auto nav = navigationController();
  if (!nav) return;
  // Straight to the camera, past the framing screen.
  for (const auto& vc : nav->viewControllers()) {
    // Returning right after the pop keeps the loop off a changed stack. With no camera on the
    // stack, only the top screen is popped.
    if (std::dynamic_pointer_cast<EmojiAVCameraViewController>(vc)) {
      nav->popToViewController(vc, true);
      return;
    }
  }
  nav->popViewController(true);
}

}  // namespace parlix
