// The profile page's avatar: the viewer of the original picture and the
// signed-in user's upload of a new one.
#include "profile/PersonalProfileViewController.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "Utils/Views/KRActionSheet.h"
#include "media/KRPhotoPickers.h"
#include "media/KRVTPhotoBrowser.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

// Holds the page weakly, so the browser that keeps it makes no cycle.
class PersonalProfileViewController::AvatarSource : public KRVTPhotoBrowserDataSource {
 public:
  explicit AvatarSource(std::weak_ptr<PersonalProfileViewController> page) : page_(std::move(page)) {}

  // The count is 1 only while the page is alive, its viewer flag is set and its user has an
  // original picture's address; in any other case it is 0. photoBrowserPhotoAtIndex asks for this
  // count before it dereferences the address, which an empty optional would not allow.
  int numberOfPhotosInPhotoBrowser(KRVTPhotoBrowser&) override {
    auto p = page_.lock();
    return p && p->bShowingOriginalAvarta_ && url() ? 1 : 0;
  }
  std::shared_ptr<VTPhoto> photoBrowserPhotoAtIndex(KRVTPhotoBrowser& browser, int index) override {
    if (index != 0 || numberOfPhotosInPhotoBrowser(browser) == 0) return nullptr;
    return VTPhoto::initWithURL(*url());
  }
  std::optional<std::vector<std::string>> actionSheetTitlesInPhotoBrowser(KRVTPhotoBrowser&) override {
    return std::vector<std::string>{std::string(KRVTPhotoBrowser::kForwardTitle)};
  }
  void photoBrowserActionSheetAtIndex(KRVTPhotoBrowser& browser, int buttonIndex, const ui::ImagePtr&,
                                      std::function<void(const std::optional<base::Error>&)> completion) override {
    browser.answerForwardSheet(buttonIndex, completion);
  }
  // The avatar's bounds in the coordinates of the page's view, or an empty rect when the page, its
  // flag or its avatar view is missing. On systems before 7 the frame is moved down by the status
  // bar's height.
  ui::Rect goalFrameForIndex(int index) override {
    auto p = page_.lock();
    if (!p || index != 0 || !p->bShowingOriginalAvarta_ || !p->avatarView) return {};
    ui::Rect frame = p->avatarView->convertRect(p->avatarView->bounds(), p->view().get());
    if (!PersonalProfileViewController::isSystem7OrLater()) frame = frame.offsetBy(0, utils::KRUIUtils::getStatusBarHeight());
    return frame;
  }
  // The interface wants a mutable image pointer while the view gives a const one, so the cast
  // drops the const. It shares the view's own image and makes no copy, so the caller must not
  // alter it.
  ui::ImagePtr performImageForIndex(int index) override {
    auto p = page_.lock();
    if (!p || index != 0 || !p->bShowingOriginalAvarta_ || !p->avatarView) return nullptr;
    return std::const_pointer_cast<ui::Image>(p->avatarView->image());
  }

 private:
  // A page that is gone and a page without a user record both give an empty optional, so callers
  // need a single check.
  std::optional<std::string> url() const {
    auto p = page_.lock();
    return p && p->user_ ? p->user_->originalAvatarUrl() : std::nullopt;
  }
  std::weak_ptr<PersonalProfileViewController> page_;
};

// Holds no state: both steps are static and get the page passed in. Being nested in the page's
// class lets them reach its private members.
class PersonalProfileViewController::AvatarUpload {
 public:
  static void upload(const std::shared_ptr<PersonalProfileViewController>& page, const ui::ImagePtr& picked,
                     bool fromCamera);
  static void finish(PersonalProfileViewController& page, const ui::ImagePtr& square,
                     const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error);
};

namespace personal_profile_avatar {

// The centred square of the shorter side; a square comes back as it is.
// Whole pixels: a half-pixel offset would widen the crop by one.
ui::ImagePtr centredSquare(const ui::ImagePtr& image) {
  const int width = image->pixelWidth(), height = image->pixelHeight();
  if (width == height) return image;
  // For 640x480 at scale 2 the side is 480 and the left offset is (640 - 480) / 2 = 80 pixels, so
  // the crop starts at x 40 and is 240 points wide. The offset is halved as an integer before the
  // scale divides it: 101x50 gives 51 / 2 = 25.
  const int side = std::min(width, height);
  const double scale = image->scale();
  return image->croppedToRect(
      ui::Rect((width - side) / 2 / scale, (height - side) / 2 / scale, side / scale, side / scale));
}

}  // namespace personal_profile_avatar

// Someone else's avatar can only be viewed, and a tap does nothing if there is none. The user's
// own avatar leads to a choice between viewing and replacing, or straight to the picture sources
// when there is nothing to view yet.
void PersonalProfileViewController::changeAvatarAction() {
  if (!user_) return;
  if (!isOwnProfile()) {
    if (user_->originalAvatarUrl()) showAvatar();
    return;
  }
  if (!user_->avatarId || user_->avatarId->empty()) {
    popSetAvatar();
    return;
  }
  // The sheet's buttons in order; cancel and unknown indexes run nothing.
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  // The position here is the button's index, so the order must match the addButtonWithTitle calls
  // below. Cancel is added third and gets index 2, which the size check turns away.
  std::vector<std::function<void(PersonalProfileViewController&)>> operations = {
      [](PersonalProfileViewController& p) { p.showAvatar(); },
      [](PersonalProfileViewController& p) { p.popSetAvatar(); }};
  auto sheet = KRActionSheet::make("", [weak, operations](int index) {
    auto s = weak.lock();
    if (!s || index < 0 || index >= static_cast<int>(operations.size())) return;
    operations[size_t(index)](*s);
  });
  sheet->addButtonWithTitle(std::string(kShowBigAvatarTitle));
  sheet->addButtonWithTitle(std::string(kSetAvatarTitle));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::string(kCancelTitle)));
  sheet->showInView(view());
}

void PersonalProfileViewController::showAvatar() {
  auto nav = navigationController();
  if (!nav) return;
  // Set before the browser is made, because AvatarSource reports no photos and no frame while the
  // flag is off.
  bShowingOriginalAvarta_ = true;
  if (!avatarSource_) avatarSource_ = std::make_shared<AvatarSource>(sharedAs<PersonalProfileViewController>());
  auto browser = KRVTPhotoBrowser::initWithDelegate(avatarSource_);
  browser->setDisplayActionButton(false);
  nav->pushViewController(browser, false);
}

void PersonalProfileViewController::popSetAvatar() {
  imagePickType_ = 0;
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  auto sheet = KRActionSheet::make(
      std::string(kSetAvatarTitle),
      [weak](int index) {
        auto s = weak.lock();
        if (!s) return;
        // The picker's callback may run long after this sheet is gone, so it takes a weak
        // reference of its own. Capturing the strong one would keep the page alive for as long as
        // the picker holds the callback.
        std::weak_ptr<PersonalProfileViewController> again = s;
        if (index == 0) {
          presentCameraPicker(
              s,
              [again](const ui::ImagePtr& photo) {
                if (auto p = again.lock()) AvatarUpload::upload(p, photo, true);
              },
              true);
        } else if (index == 1) {
          presentLibraryPicker(
              s, 1,
              [again](const std::vector<ui::ImagePtr>& photos) {
                if (auto p = again.lock()) AvatarUpload::upload(p, photos.front(), false);
              },
              true);
        }
      },
      std::string(kCancelTitle), "", {std::string(kTakePhotoTitle), std::string(kFromLibraryTitle)});
  sheet->showInView(view());
}

// False means that it stopped before anything was given to the engine: there is no engine, or the
// picture could not be turned into JPEG bytes. The service's answer comes later through `done`,
// along with the square that was encoded.
bool PersonalProfileViewController::sendOwnAvatar(const ui::ImagePtr& picked, bool fromCamera,
                                                 const ui::ViewPtr& hudView, AvatarSent done) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  // A null picture or one with a zero side becomes a null square and then empty data. Those cases
  // and a failed encoding therefore meet in the one check below.
  const ui::ImagePtr square = picked && picked->pixelWidth() > 0 && picked->pixelHeight() > 0
                                  ? personal_profile_avatar::centredSquare(picked)
                                  : nullptr;
  const base::Data jpeg = square ? square->jpegData(kAvatarJpegQuality) : base::Data();
  if (jpeg.empty()) {
    // Nothing to send: the old avatar stays.
    utils::KRUIUtils::showAlertWithMsg(parlix::kUnreadablePictureText);
    return false;
  }
  // The HUD goes up only after the early returns, so none of them leaves it standing.
  // AvatarUpload::finish takes it down again.
  utils::KRUIUtils::showProcessHud(kSavingAvatarText, hudView);
  // The tag ties the reply to its block. The block is registered before the upload starts, so that
  // even a very quick reply finds it.
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [done = std::move(done), square](int32_t, const std::optional<nlohmann::json>& reply,
                                       const std::optional<base::Error>& error) {
        if (done) done(square, reply, error);
      },
      tag);
  base::Error error;
  if (!engine->uploadAvatarWithContent(jpeg, kAvatarUploadType, tag, &error))
    PLX_LOG_WARN("avatar not sent: {}", error.description);
  // The album call gets the encoded square, not the picture as it was picked.
  KRCommonUtils::saveImageToAlbum(fromCamera ? KRCommonUtils::kPickerSourceCamera : 0, jpeg);
  return true;
}

void PersonalProfileViewController::AvatarUpload::upload(const std::shared_ptr<PersonalProfileViewController>& page,
                                                         const ui::ImagePtr& picked, bool fromCamera) {
  std::weak_ptr<PersonalProfileViewController> weak = page;
  sendOwnAvatar(picked, fromCamera, page->view(),
                [weak](const ui::ImagePtr& square, const std::optional<nlohmann::json>& reply,
                       const std::optional<base::Error>& error) {
                  if (auto p = weak.lock()) finish(*p, square, reply, error);
                });
}

void PersonalProfileViewController::AvatarUpload::finish(PersonalProfileViewController& page,
                                                         const ui::ImagePtr& square,
                                                         const std::optional<nlohmann::json>& reply,
                                                         const std::optional<base::Error>& error) {
  auto nav = page.navigationController();
  if (!nav) return;
  const auto stack = nav->viewControllers();
  // A page that was popped but is still held by someone ignores the reply. One that merely has
  // other screens above it is still in the stack and carries on.
  if (std::none_of(stack.begin(), stack.end(), [&](const auto& s) { return s.get() == &page; })) return;
  ui::ProgressHUD::hideHUDForView(page.view(), true);
  auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  // value() throws on JSON that is not an object, hence the test before it. A reply without a
  // "result" gives null, which the is_object check below treats as a failure.
  const nlohmann::json result = reply && reply->is_object() ? reply->value("result", nlohmann::json()) : nlohmann::json();
  if (error || message || !result.is_object()) {
    // The service's message wins over the transport error's description when both exist.
    std::string server = message.value_or(error ? error->description : "");
    // "%@,%@": the service's words, then ours.
    utils::KRUIUtils::showAlertWithMsg(server + "," + std::string(kAvatarFailedText));
    return;
  }
  auto user = page.user_ ? page.user_ : std::make_shared<KRUserInfo>();
  // The existing record is filled in place, so whoever shares it sees the new avatar too.
  user->setUserInfoByJsonDic(result);
  page.user_ = user;
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->setUserInfo(user);
  if (page.avatarView) {
    // A download still running for this view could finish later and cover the new square, so it is
    // cancelled first.
    KRImageLoader::shared().cancel(*page.avatarView);
    page.avatarView->setImage(square);
  }
  // Told last, when the page, the engine and the view already have the new avatar.
  if (auto d = page.delegate_.lock()) d->avatarSaveSuccess();
}

}  // namespace parlix
