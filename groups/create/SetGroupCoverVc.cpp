/*
 * Builds the cover step, then runs up to two service requests in a row: one that creates the group
 * and, if a picture was chosen, one that uploads it to the new group. finishAction starts the
 * chain, createCompleted decides whether an upload follows, and scheduleFinish ends it by handing
 * the navigation stack over. The chain shares busy_, createdGroup_ and hud: busy_ blocks a second
 * finish while work is pending, and createdGroup_ turns a later finish into an upload retry. The
 * name, place and union fields have to be set before the view loads, since viewDidLoad and the
 * create request read them. Reply callbacks hold the screen weakly, so a group that was made is
 * still recorded after the screen is gone.
 */
#include "groups/create/SetGroupCoverVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "data/KRGroupsManager.h"
#include "media/GroupCoverSheet.h"
#include "groups/create/GroupCreationFinish.h"
#include "groups/create/SetGroupNameVc.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace set_group_cover_vc {
constexpr int kUnionGroup = 1;
constexpr double kTop = 64;
constexpr double kCoverHeight = 180;
// The screens a finish at the cover step takes off the stack.
constexpr std::initializer_list<std::string_view> kWizardScreens = {"SetGroupNameVc", "SetGroupDescripVc",
                                                                    "SetGroupCoverVc", "LocationSelectViewController",
                                                                    "LocationSelect_NewViewController"};

// Null when there is no engine, so callers test one pointer instead of two.
std::shared_ptr<KRUserInfo> signedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

// True when a user is present and wbUid is both set and non-empty; an empty wbUid counts as not
// bound.
bool hasWeibo() {
  auto user = signedInUser();
  return user && user->wbUid && !user->wbUid->empty();
}

// The button comes without a background. loadView gives the reset button a half-transparent black
// one, and refreshUI gives the upload button its stretched picture.
std::shared_ptr<ui::Button> textButton(std::string_view title, const ui::Rect& frame) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title));
  button->setTitleColor(ui::Color::whiteColor());
  button->titleLabel()->setFont(ui::Font::systemFont(15));
  return button;
}
}  // namespace set_group_cover_vc

// Falls back to this screen's own stack when the application root can't be reached. The result can
// still be null, so callers that push test it first.
std::shared_ptr<ui::NavigationController> SetGroupCoverVc::rootNavigationController() const {
  auto root = SetGroupNameVc::appRootNavigationController();
  return root ? root : navigationController();
}

// This one test decides whether unionId is sent with the create request and which ending
// showCreatedGroup is asked for.
bool SetGroupCoverVc::insideUnion() const { return highGroupType == set_group_cover_vc::kUnionGroup; }

void SetGroupCoverVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kFinishTitle), action(&SetGroupCoverVc::finishAction));
}

void SetGroupCoverVc::loadView() {
  KRSuperViewController::loadView();
  auto root = view();
  const double width = root->bounds().width();
  root->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  // The buttons belong to this screen's views and hold their closures, so a strong pointer here
  // would form a cycle and keep the screen alive.
  std::weak_ptr<SetGroupCoverVc> weak = sharedAs<SetGroupCoverVc>();
  // Handlers wired this way receive a null sender, so they can't tell which button was pressed.
  // That suits the upload and reset buttons, which share one handler.
  auto wire = [weak](ui::Button& button, void (SetGroupCoverVc::*method)(ui::Control*)) {
    button.addAction(
        [weak, method] {
          if (auto self = weak.lock()) (self.get()->*method)(nullptr);
        },
        ui::ControlEvent::TouchUpInside);
  };

  // The card spans y 79 to 259 (64 + 15, then 180 high). The summary label starts at 269 and the
  // Weibo row at 324, both derived from the same constants, so a change to kCoverHeight moves them
  // too.
  containerView = std::make_shared<ui::View>(ui::Rect(10, set_group_cover_vc::kTop + 15, width - 20, set_group_cover_vc::kCoverHeight));
  containerView->setBackgroundColor(ui::Color::whiteColor());
  containerView->layer().cornerRadius = 4;
  containerView->setClipsToBounds(true);
  root->addSubview(containerView);
  // Added first so that it lies beneath the tip and both buttons. Aspect fill can overflow the
  // frame, hence the clipping.
  bkImageView = std::make_shared<ui::ImageView>(containerView->bounds());
  bkImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  bkImageView->setClipsToBounds(true);
  containerView->addSubview(bkImageView);

  const double inner = containerView->bounds().width();
  // Groups the hint and the upload button, so refreshUI can hide both with a single call once a
  // cover exists.
  coverTipView = std::make_shared<ui::View>(containerView->bounds());
  coverTipView->setBackgroundColor(ui::Color::clear());
  containerView->addSubview(coverTipView);
  tipCoverLabel = std::make_shared<ui::Label>(ui::Rect(10, 30, inner - 20, 44));
  tipCoverLabel->setNumberOfLines(2);
  tipCoverLabel->setFont(ui::Font::systemFont(14));
  tipCoverLabel->setTextColor(ui::Color::rgb255(90, 90, 90));
  tipCoverLabel->setTextAlignment(ui::TextAlignment::Center);
  coverTipView->addSubview(tipCoverLabel);
  updataButton = set_group_cover_vc::textButton(kUploadTitle, ui::Rect((inner - 140) / 2, 100, 140, 38));
  wire(*updataButton, &SetGroupCoverVc::updataGroupCoverAction);
  coverTipView->addSubview(updataButton);

  // Sits 10 points from the right edge and 8 from the bottom of the card (180 - 38 + 30 = 172). It
  // is a child of the card and not of coverTipView, because it has to show when the tip is hidden.
  resetGroupCoverButton = set_group_cover_vc::textButton(kResetTitle, ui::Rect(inner - 90, set_group_cover_vc::kCoverHeight - 38, 80, 30));
  resetGroupCoverButton->setBackgroundColor(ui::Color::rgb255(0, 0, 0, 0.5));
  resetGroupCoverButton->layer().cornerRadius = 4;
  wire(*resetGroupCoverButton, &SetGroupCoverVc::updataGroupCoverAction);
  containerView->addSubview(resetGroupCoverButton);

  // What the earlier steps chose, under the cover.
  summaryLabel = std::make_shared<ui::Label>(ui::Rect(15, set_group_cover_vc::kTop + set_group_cover_vc::kCoverHeight + 25, width - 30, 44));
  summaryLabel->setNumberOfLines(2);
  summaryLabel->setFont(ui::Font::systemFont(14));
  summaryLabel->setTextColor(ui::Color::darkGray());
  root->addSubview(summaryLabel);

  const double shareTop = set_group_cover_vc::kTop + set_group_cover_vc::kCoverHeight + 80;
  wbShareImageView = std::make_shared<ui::ImageView>(ui::Rect(15, shareTop + 4, 22, 22));
  root->addSubview(wbShareImageView);
  auto shareLabel = std::make_shared<ui::Label>(ui::Rect(45, shareTop, width - 60, 30));
  shareLabel->setText(std::string(kShareWeiboText));
  shareLabel->setFont(ui::Font::systemFont(15));
  shareLabel->setTextColor(ui::Color::darkGray());
  root->addSubview(shareLabel);
  // A button without a title laid over the whole row, added last so that taps on the icon or the
  // text land on it.
  wbShareButton = ui::Button::withType(ui::ButtonType::Custom);
  wbShareButton->setFrame(ui::Rect(10, shareTop, width - 20, 30));
  wire(*wbShareButton, &SetGroupCoverVc::sendContentForWbAction);
  root->addSubview(wbShareButton);
}

void SetGroupCoverVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  wbShareImageView->setImage(ui::Image::named(kShareOff));
  wbShareImageView->setHighlightedImage(ui::Image::named(kShareOn));
  // Stays false without an engine. Otherwise the configuration's switch gives the initial state,
  // which the user can change afterwards.
  bool share = false;
  if (auto engine = KorvaleEngine::shareInstancePtr())
    share = base::json::boolForKey(base::json::dictForKey(engine->globalDefaultConfig(), "switchs"), kShareSwitch);
  // Nothing is announced for a user without Weibo.
  wbShareImageView->setHighlighted(share && set_group_cover_vc::hasWeibo());
  std::string summary = groupName;
  // The address takes the second of the label's two lines. Without one the name stands alone and
  // no trailing line break is added.
  if (groupAddress && !groupAddress->empty()) summary += "\n" + *groupAddress;
  summaryLabel->setText(summary);
  refreshUI();
}

void SetGroupCoverVc::refreshUI() {
  // A picture can arrive before the view exists, when the views below are still null. Nothing is
  // lost by returning, because viewDidLoad calls this again.
  if (!isViewLoaded()) return;
  tipCoverLabel->setText(std::string(kCoverTip));
  if (auto green = ui::Image::named(kGreenAction)) updataButton->setBackgroundImage(green->stretchableImage(5, 5));
  // The picture is shown when both the JPEG and the image are there, which keeps the preview in
  // line with what would be uploaded.
  bkImageView->setImage(imageData && cover_ ? cover_ : ui::Image::named(kCoverDefault));
  // Exactly one of the two is visible: the tip with its upload button, or the reset button.
  coverTipView->setHidden(imageData.has_value());
  resetGroupCoverButton->setHidden(!imageData.has_value());
}

// ---- Choosing the cover ----

void SetGroupCoverVc::updataGroupCoverAction(ui::Control*) {
  std::weak_ptr<SetGroupCoverVc> weak = sharedAs<SetGroupCoverVc>();
  // The place step opens it right after the push, before the step is on screen.
  showGroupCoverSheet(
      kSheetTitle, {{false, kFromAlbum}, {true, kTakePhoto}}, kCancel,
      [weak]() -> ui::ViewControllerPtr {
        // The stack is looked up when the sheet asks for it, not when the sheet is opened, and a
        // screen that has gone yields null.
        auto self = weak.lock();
        return self ? self->rootNavigationController() : nullptr;
      },
      [weak](const ui::ImagePtr& image, bool fromCamera) {
        if (auto self = weak.lock()) self->imagePickerControllerDidFinishPickingImage(image, fromCamera);
      },
      /*squareCrop=*/true);
}

void SetGroupCoverVc::imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image, bool fromCamera) {
  // A null image keeps the earlier choice, both picture and JPEG.
  if (!image) return;
  cover_ = image;
  imageData = keepGroupCoverPicture(*image, fromCamera);
  refreshUI();
}

void SetGroupCoverVc::sendContentForWbAction(ui::Control*) {
  // The image view is created in loadView, so a call before that does nothing.
  if (!wbShareImageView) return;
  if (set_group_cover_vc::hasWeibo()) {
    // The highlight is itself the stored choice; beginCreatGroup reads it when the request is
    // built.
    wbShareImageView->setHighlighted(!wbShareImageView->isHighlighted());
    return;
  }
  // A user without Weibo is sent to bind it, and the highlight stays as it was. After binding, the
  // row has to be tapped again to turn sharing on.
  auto bind = KRScreenFactories::make(KRScreenFactories::kBindingWb);
  if (auto nav = rootNavigationController(); nav && bind) nav->pushViewController(bind, true);
}

// ---- Creating ----

void SetGroupCoverVc::finishAction(ui::Control*) {
  if (busy_) return;
  // The group exists already when only its cover failed to go up.
  if (createdGroup_) {
    // The failed upload hid the previous HUD, so a retry shows a new one. On the first pass
    // updataGroupCover runs under the HUD that beginCreatGroup put up and shows none itself.
    hud = utils::KRUIUtils::showProcessHud(kCreating, view());
    updataGroupCover(createdGroup_);
    return;
  }
  beginCreatGroup();
}

void SetGroupCoverVc::beginCreatGroup() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Set before the request goes out, so a second tap on finish can't create a second group.
  busy_ = true;
  hud = utils::KRUIUtils::showProcessHud(kCreating, view());
  std::weak_ptr<SetGroupCoverVc> weak = sharedAs<SetGroupCoverVc>();
  // A separate owner for the HUD: if the screen dies before the reply, hud dies with it, and
  // createdWithoutScreen still needs the HUD.
  auto heldHud = hud;
  // An empty description is sent as absent, not as an empty string.
  const std::optional<std::string> intra =
      descripName.empty() ? std::nullopt : std::optional<std::string>(descripName);
  const bool share = wbShareImageView && wbShareImageView->isHighlighted();
  sendEngineRequest(
      *engine,
      [weak, heldHud](const KREngineReply& reply) {
        if (auto self = weak.lock()) {
          self->createCompleted(reply);
        } else {
          createdWithoutScreen(reply, heldHud);
        }
      },
      [&](int32_t tag, base::Error* error) {
        // The lambda captures intra, share and engine by reference, so it has to run before this
        // method returns. Longitude comes before latitude in the call, and swapping them would
        // still compile. unionId is sent for a union group alone.
        return engine->groupCreateWithName(groupName, groupType, 0, intra, std::nullopt, float(longitude),
                                           float(latitude), groupAddress, addressPoiid, share,
                                           insideUnion() ? unionId : std::nullopt, tag, error);
      },
      "group creation");
}

void SetGroupCoverVc::createCompleted(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) {
    // Clearing busy_ lets the user press finish again. createdGroup_ is still null here, so that
    // press sends a new create request.
    busy_ = false;
    if (hud) hud->hide(true);
    reportCreationFailure(reply, rootNavigationController(), insideUnion());
    return;
  }
  // Stored and joined before the upload starts, so the group is kept even if the cover fails, and
  // the next finish goes straight to the upload.
  createdGroup_ = groupOfReply(*reply);
  joinCreatedGroup(createdGroup_);
  if (imageData) {
    updataGroupCover(createdGroup_);
    return;
  }
  // busy_ remains true here and through the delay, so finish stays blocked until the stack
  // changes.
  showCreatedMark(hud, kCreatedSeconds);
  scheduleFinish(createdGroup_);
}

void SetGroupCoverVc::updataGroupCover(const std::shared_ptr<KRGroupInfo>& group) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !group || !group->groupId() || !imageData) return;
  busy_ = true;
  std::weak_ptr<SetGroupCoverVc> weak = sharedAs<SetGroupCoverVc>();
  // The picture and the id are copied to locals, so choosing another cover meanwhile doesn't alter
  // what this request sends.
  const base::Data jpeg = *imageData;
  const std::string gid = *group->groupId();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        // With the screen gone, a good reply still updates the group list, while a failed upload
        // is dropped because no view is left to report it on.
        if (auto self = weak.lock()) {
          self->uploadCompleted(reply);
        } else if (isGoodReply(reply)) {
          KRGroupsManager::shareInstance().updateGroupInfo(groupOfReply(*reply));
        }
      },
      [&](int32_t tag, base::Error* error) {
        return engine->groupUpdateAvatarWitGroupId(gid, kCoverType, jpeg, tag, error);
      },
      "group cover");
}

void SetGroupCoverVc::uploadCompleted(const std::optional<nlohmann::json>& reply) {
  if (!isGoodReply(reply)) {
    // The group stays made; the user may choose again and finish again.
    busy_ = false;
    if (hud) hud->hide(true);
    utils::KRUIUtils::showErrorMsgWithJsonRet(reply, view(), nullptr);
    return;
  }
  // The finish uses the group from this reply, not createdGroup_, which was read from the create
  // reply before the cover went up.
  auto updated = groupOfReply(*reply);
  KRGroupsManager::shareInstance().updateGroupInfo(updated);
  showCreatedMark(hud, kCreatedSeconds);
  scheduleFinish(updated);
}

void SetGroupCoverVc::scheduleFinish(const std::shared_ptr<KRGroupInfo>& group) {
  // A strong pointer on purpose: the screen has to outlive the delay, or the stack would never be
  // handed over. The delay equals the time given to showCreatedMark, so the mark can be seen
  // first.
  auto self = sharedAs<SetGroupCoverVc>();
  base::MainQueue::shared().after(kCreatedSeconds, [self, group] {
    showCreatedGroup(self->rootNavigationController(), group, self->insideUnion(), set_group_cover_vc::kWizardScreens);
  });
}

}  // namespace parlix
