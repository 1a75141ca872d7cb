/*
 * Puts one voice call on the screen and turns taps into requests to the call manager, whose events
 * come back as changes to labels, buttons and timer. Loading builds the views, subscribes to
 * connection states, looks up the peer and last attaches the screen to the manager, so that events
 * find the widgets in place. The connected flag, the cancelled flag and the counted seconds are
 * gathered during the call and decide the record that the calling side sends at the end. Each way
 * of ending runs into selfDismiss, whose closed flag makes later endings do nothing. Handlers that
 * outlive a function hold the screen weakly, so a pending timer, alert or reply does not keep it
 * alive.
 */
#include "calls/screens/PhoneCallsViewController.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/KorvaleEngineListener.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/MyStatusBarManager.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "platform/av/MusicPlayer.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"

namespace parlix {

namespace phone_calls_view_controller {
constexpr ui::Color kBackground = ui::Color::hex(0x22282E);
constexpr ui::Color kCaptionOff = ui::Color::hex(0x8E8E93);
constexpr ui::Color kCaptionOn = ui::Color::hex(0x0F9DF4);
constexpr ui::Color kSwitchOnBackground = ui::Color::hex(0xFFFFFF, 0.18);
// Between the caption and a tip shown under it.
constexpr double kTipGap = 12;

// Hears the messaging connection for the screen.
class ConnectionListener : public KorvaleEngineListener {
 public:
  explicit ConnectionListener(std::weak_ptr<PhoneCallsViewController> screen) : screen_(std::move(screen)) {}
  // The two events are mapped to the numbers linkStateText knows: 2 reads as a working network,
  // and 0 falls under "1 or less", no network.
  void onConnected(YondaSDK*) override { tell(2); }
  void onDisconnect(YondaSDK*, const Err&) override { tell(0); }
  void onConnectState(YondaSDK*, int32_t state) override { tell(state); }

 private:
  // Once the screen is gone the lock fails and the state is dropped, so the listener may outlive
  // the screen.
  void tell(int state) {
    if (auto s = screen_.lock()) s->updateNetState(state);
  }
  std::weak_ptr<PhoneCallsViewController> screen_;
};

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, double size, const ui::Color& color) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::systemFont(size));
  label->setTextColor(color);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setBackgroundColor(ui::Color::clear());
  return label;
}

std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame, std::string_view image, int leftCap, int topCap,
                                       const std::string& title) {
  auto button = std::make_shared<ui::Button>(frame);
  // The caps are the left and top parts of the picture that keep their size while the rest
  // stretches to the button's frame. If the picture isn't found, the button still works with its
  // title alone.
  if (auto picture = ui::Image::named(image)) button->setBackgroundImage(picture->stretchableImage(leftCap, topCap));
  button->setTitle(title);
  button->setTitleColor(ui::Color::whiteColor());
  return button;
}
}  // namespace phone_calls_view_controller

PhoneCallsViewController::PhoneCallsViewController() = default;

PhoneCallsViewController::~PhoneCallsViewController() {
  // viewWillDisappear normally has stopped the timer and removed the volume observer already; this
  // covers a screen destroyed without it. The connection listener is removed only here, so it goes
  // on reporting while the screen is covered.
  timeCountStop();
  if (volumeObserver_) base::NotificationCenter::defaultCenter().removeObserver(volumeObserver_);
  if (connectionListener_)
    if (auto engine = KorvaleEngine::shareInstancePtr()) engine->removeNoTagYondaDelegate(connectionListener_);
}

void PhoneCallsViewController::registerScreen() {
  KRScreenFactories::registerFactory(KRScreenFactories::kPhoneCalls, [](const KRScreenFactories::PhoneCallsArgs& a) {
    auto screen = std::make_shared<PhoneCallsViewController>();
    screen->calledUid = a.calledUid;
    screen->isCallFriend = a.isCallFriend;
    // This may be null, in which case callManager() falls back to the shared manager. The peer's
    // record isn't filled in here; findPeer gets it when the view loads.
    screen->manager = VoicemediaManager::screenOpener();
    return screen;
  });
}

VoicemediaManager& PhoneCallsViewController::callManager() const {
  return manager ? *manager : VoicemediaManager::shareInstance();
}

// ---- Texts ----------------------------------------------------------------------------------

std::string PhoneCallsViewController::durationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[48];
  // For example, 3725 seconds give 01:02:05 and 360000 give 100:00:00, since %02 sets a least
  // width and not a greatest. Even the largest 64-bit count needs 16 digits for the hours, so the
  // text fits the buffer.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// State 3 and anything above 4 have no text of their own. Everything from 1 down, negative numbers
// included, counts as no network.
std::optional<std::string> PhoneCallsViewController::linkStateText(int state) {
  if (state <= 1) return std::string(kNoNetwork);
  if (state == 2) return std::string(kNetworkFine);
  if (state == 4) return std::string(kConnecting);
  return std::nullopt;
}

std::string PhoneCallsViewController::callRecordBody(int status, int seconds) {
  // Each inner pair starts with a string, which is what makes nlohmann build objects from these
  // lists instead of arrays.
  const nlohmann::json body = {
      {"type", kCallRecordKind},
      {"data", {{"desc", kCallRecordDesc}, {"callmsg", {{"CallStatus", status}, {"callTime", seconds}}}}}};
  // The body goes in as JSON text and not as a nested object, so a reader has to parse twice:
  // first the message for "id" and "body", then the body. A connected call of 65 seconds carries
  // CallStatus 2 and callTime 65 in that inner text.
  return nlohmann::json{{"id", kCallRecordType}, {"body", body.dump()}}.dump();
}

// ---- Loading ---------------------------------------------------------------------------------

void PhoneCallsViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setDisablePan(true);
  // This must come before findPeer and the attaching below, because both lead to code that writes
  // to the labels without checking them for null.
  buildView();
  auto weak = weakAs<PhoneCallsViewController>();
  connectionListener_ = std::make_shared<phone_calls_view_controller::ConnectionListener>(weak);
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->addNoTagYondaDelegate(connectionListener_);

  auto& manager = callManager();
  // Mute and loudspeaker start off, in step with the two flags and with the switches as buildView
  // has just drawn them. The actions only flip the flags, so a different start would leave buttons
  // and sound opposed.
  manager.enabelMute(false);
  manager.enabelSpeaker(false);
  findPeer();
  if (!isCallFriend) {
    // The called side sees answer and refuse in the very place of the normal controls, which stay
    // hidden until acceptAction swaps the two. On the calling side the incoming view is built but
    // never added.
    buttonIncomingView->setFrame(buttonContainerView->frame());
    buttonContainerView->setHidden(true);
    phoneCallContainerView->addSubview(buttonIncomingView);
  } else {
    timeLabel->setText(std::string(kCalling));
    timeLabel->setHidden(false);
  }

  // The object is kept because selfDismiss has to hand the same one back when it detaches.
  callEvents_ = VoiceCallEvents::forScreen(weak, calledUid.value_or(""));
  manager.attachCallScreen(callEvents_);
}

void PhoneCallsViewController::buildView() {
  auto root = view();
  const ui::Rect bounds = root->bounds();
  const double w = bounds.width(), h = bounds.height();
  root->setBackgroundColor(phone_calls_view_controller::kBackground);

  avatarImageview = std::make_shared<ui::ImageView>(ui::Rect((w - 100) / 2, 70, 100, 100));
  avatarImageview->setImage(ui::Image::named(kAvatarPlaceholder));
  // Half of the 100-point side makes the picture a circle; the radius only cuts the image because
  // clipping is turned on.
  avatarImageview->layer().cornerRadius = 50;
  avatarImageview->setClipsToBounds(true);
  root->addSubview(avatarImageview);
  nameLabel = phone_calls_view_controller::makeLabel(ui::Rect(20, 185, w - 40, 26), 20, ui::Color::whiteColor());
  numberLabel = phone_calls_view_controller::makeLabel(ui::Rect(20, 213, w - 40, 18), 13, phone_calls_view_controller::kCaptionOff);
  linkState = phone_calls_view_controller::makeLabel(ui::Rect(20, 240, w - 40, 18), 13, phone_calls_view_controller::kCaptionOff);
  timeLabel = phone_calls_view_controller::makeLabel(ui::Rect(20, 264, w - 40, 30), 24, ui::Color::whiteColor());
  // The text is set while the label is hidden, so a called side that answers sees 00:00:00 until
  // the connection is reported.
  timeLabel->setText(durationText(0));
  timeLabel->setHidden(true);
  for (const auto& label : {nameLabel, numberLabel, linkState, timeLabel}) root->addSubview(label);

  const double area = 200;
  phoneCallContainerView = std::make_shared<ui::View>(ui::Rect(0, h - area - 20, w, area));
  root->addSubview(phoneCallContainerView);
  buttonContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, w, area));
  phoneCallContainerView->addSubview(buttonContainerView);

  auto weak = weakAs<PhoneCallsViewController>();
  // The weak pointer is captured by reference only because onTap is used up within this function.
  // The handler it installs lives as long as the button and therefore takes a copy.
  auto onTap = [&weak](const std::shared_ptr<ui::Button>& button, void (PhoneCallsViewController::*action)()) {
    button->addTarget(
        weak, [weak, action](ui::Control&, const ui::ControlEventInfo&) {
          if (auto s = weak.lock()) ((*s).*action)();
        },
        ui::ControlEvent::TouchUpInside);
  };
  // Two equal columns with 20 points at both edges and between them: at a width of 320 each is 130
  // wide, from 20 to 150 and from 170 to 300.
  const double half = (w - 60) / 2;
  speakerBtn = std::make_shared<ui::Button>(ui::Rect(20, 0, half, 56));
  muteBtn = std::make_shared<ui::Button>(ui::Rect(40 + half, 0, half, 56));
  speakerbtImageView = std::make_shared<ui::ImageView>(ui::Rect(12, 13, 30, 30));
  mutebtImageView = std::make_shared<ui::ImageView>(ui::Rect(12, 13, 30, 30));
  speakerBtn->setTitle("免提");
  muteBtn->setTitle("静音");
  speakerBtn->addSubview(speakerbtImageView);
  muteBtn->addSubview(mutebtImageView);
  setSwitch(speakerBtn, speakerbtImageView, false, kSpeakerIcon, kSpeakerIconOn);
  setSwitch(muteBtn, mutebtImageView, false, kMuteIcon, kMuteIconOn);
  onTap(speakerBtn, &PhoneCallsViewController::speakerAction);
  onTap(muteBtn, &PhoneCallsViewController::muteAction);
  buttonContainerView->addSubview(speakerBtn);
  buttonContainerView->addSubview(muteBtn);

  volumeSlider = std::make_shared<ui::Slider>(ui::Rect(30, 80, w - 60, 30));
  volumeSlider->setMinimumValue(0);
  volumeSlider->setMaximumValue(1);
  volumeSlider->addTarget(
      weak, [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->volumeSliderAction();
      },
      ui::ControlEvent::ValueChanged);
  buttonContainerView->addSubview(volumeSlider);
  // The slider draws nothing itself: a track and a knob show its value.
  auto track = std::make_shared<ui::View>(ui::Rect(0, 14, w - 60, 2));
  track->setBackgroundColor(phone_calls_view_controller::kCaptionOff);
  // Track and knob lie over the slider as subviews, so they must let touches through for the
  // slider to be dragged.
  track->setUserInteractionEnabled(false);
  volumeSlider->addSubview(track);
  // The knob's middle is at y 15, the same as the track's, which runs from 14 to 16. Only x
  // changes later, in showVolume.
  volumeKnob_ = std::make_shared<ui::View>(ui::Rect(0, 5, 20, 20));
  volumeKnob_->setBackgroundColor(ui::Color::whiteColor());
  volumeKnob_->layer().cornerRadius = 10;
  volumeKnob_->setUserInteractionEnabled(false);
  volumeSlider->addSubview(volumeKnob_);

  // Despite the field's and the action's names this is the hang-up button. It stands in the same
  // row as refuse and answer, so the swap on answering keeps the layout.
  connectBtn = phone_calls_view_controller::makeButton(ui::Rect(20, 134, w - 40, 48), kHangUpImage, 7, 24, "挂断");
  onTap(connectBtn, &PhoneCallsViewController::connectAction);
  buttonContainerView->addSubview(connectBtn);

  buttonIncomingView = std::make_shared<ui::View>(ui::Rect(0, 0, w, area));
  refuseBtn = phone_calls_view_controller::makeButton(ui::Rect(20, 134, half, 48), kRejectImage, 7, 0, "拒绝");
  acceptBtn = phone_calls_view_controller::makeButton(ui::Rect(40 + half, 134, half, 48), kAnswerImage, 7, 0, "接听");
  onTap(refuseBtn, &PhoneCallsViewController::refuseAction);
  onTap(acceptBtn, &PhoneCallsViewController::acceptAction);
  buttonIncomingView->addSubview(refuseBtn);
  buttonIncomingView->addSubview(acceptBtn);
}

// Looks in three places, nearest first: the record cached in the manager, the contacts, then the
// server. A cached record without a uid counts as a match, while one with another uid is passed
// over. Whatever the later two find replaces the manager's cached record.
void PhoneCallsViewController::findPeer() {
  auto& manager = callManager();
  const std::string uid = calledUid.value_or("");
  // The cached record may still be the peer of a call in progress.
  if (manager.voipUInfo && (!manager.voipUInfo->uid || *manager.voipUInfo->uid == uid)) {
    userInfo = manager.voipUInfo;
  } else if (auto contact = KRContactsManager::shareInstance().getContactByUserId(uid)) {
    manager.voipUInfo = contact;
    userInfo = contact;
  } else if (auto engine = KorvaleEngine::shareInstancePtr(); engine && !uid.empty()) {
    // The tag ties the reply to its request. The block is registered under it before the request
    // is made, so the reply finds its handler.
    const int32_t tag = engine->getConnectTag();
    auto weak = weakAs<PhoneCallsViewController>();
    engine->addOnAppServiceBlock(
        [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
          auto s = weak.lock();
          if (!s || error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
          // A missing "result" becomes a JSON null, which the object check then turns away; the
          // labels stay as they are.
          const nlohmann::json result = reply->value("result", nlohmann::json());
          if (!result.is_object()) return;
          auto user = std::make_shared<KRUserInfo>();
          user->setUserInfoByJsonDic(result);
          s->userInfo = user;
          s->callManager().voipUInfo = user;
          // The showPeer at the end of findPeer ran before this reply, probably without a record,
          // so the peer has to be shown again.
          s->showPeer();
        },
        tag);
    base::Error error;
    if (!engine->getUserInfoWithUid(uid, tag, &error)) PLX_LOG_WARN("peer {} not asked: {}", uid, error.description);
  }
  // Shows a cached or contact record at once. While the server is still being asked and no record
  // was set by the opener, it returns without touching the labels.
  showPeer();
}

void PhoneCallsViewController::showPeer() {
  if (!userInfo) return;
  numberLabel->setText(userInfo->uid.value_or(calledUid.value_or("")));
  // The model's "未命名" stands for no name here.
  const auto& nick = userInfo->nickName();
  const bool named = nick && !nick->empty() && *nick != KRUserInfo::kUnnamed;
  // A missing, empty or placeholder nickname is shown as the general word for a friend.
  nameLabel->setText(named ? *nick : std::string(kFriendName));
  KRImageLoader::shared().setImage(
      avatarImageview, KRUserInfo::getAvatarUrlWithUid(calledUid.value_or(""), userInfo->avatarId.value_or(""), kAvatarSize),
      ui::Image::named(kAvatarPlaceholder));
}

void PhoneCallsViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  view()->setBackgroundColor(phone_calls_view_controller::kBackground);
  auto& player = av::MusicPlayer::applicationMusicPlayer();
  player.beginGeneratingPlaybackNotifications();
  // The notification only tells of changes, so the present volume is read once here.
  showVolume(player.volume());
  // The screen can appear more than once; an id of 0 means not subscribed and keeps it to one
  // observer.
  if (!volumeObserver_) {
    auto weak = weakAs<PhoneCallsViewController>();
    volumeObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        this, std::string(av::MusicPlayer::kVolumeDidChangeNotification), nullptr, [weak](const base::Notification&) {
          if (auto s = weak.lock()) s->showVolume(av::MusicPlayer::applicationMusicPlayer().volume());
        });
  }
  MyStatusBarManager::shareInstance().hideStatusBar();
}

void PhoneCallsViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  timeCountStop();
  av::MusicPlayer::applicationMusicPlayer().endGeneratingPlaybackNotifications();
  if (volumeObserver_) base::NotificationCenter::defaultCenter().removeObserver(volumeObserver_);
  // Back to 0, so that the next appearance subscribes again and the destructor doesn't remove the
  // observer a second time.
  volumeObserver_ = 0;
}

// ---- Buttons ---------------------------------------------------------------------------------

void PhoneCallsViewController::acceptAction() {
  // The controls are swapped before the manager is asked, so hang-up is already at hand while the
  // call connects. A second run finds the container visible and leaves the views alone.
  if (buttonContainerView->isHidden()) {
    buttonContainerView->setHidden(false);
    buttonIncomingView->setHidden(true);
  }
  timeLabel->setHidden(false);
  base::Error error;
  // Success only means the answer was taken up; the timer starts later, in
  // mediaCallConnectedByUser.
  if (callManager().acceptCall(&error)) return;
  auto weak = weakAs<PhoneCallsViewController>();
  KRAlertView::make("", std::string(kAnswerFailed), std::string(kOk), [weak] {
    if (auto s = weak.lock()) {
      // Hangs up first and then closes. If an end event has already closed the screen, selfDismiss
      // returns at once.
      s->connectAction();
      s->selfDismiss();
    }
  })->show();
}

// Only this screen's call: another call of the client goes on.
void PhoneCallsViewController::refuseAction() { callManager().terminateCallWithUser(calledUid.value_or("")); }

void PhoneCallsViewController::connectAction() {
  callManager().terminateCallWithUser(calledUid.value_or(""));
  // Only a hang-up before the connection counts as cancelling, and makes endStatus give 0 instead
  // of 1. After it, endStatus gives 2 whoever hangs up.
  if (!isPhoneOn_) isSelfCancel_ = true;
}

void PhoneCallsViewController::setSwitch(const std::shared_ptr<ui::Button>& button,
                                         const std::shared_ptr<ui::ImageView>& icon, bool on,
                                         std::string_view iconOff, std::string_view iconOn) {
  button->setBackgroundColor(on ? phone_calls_view_controller::kSwitchOnBackground : ui::Color::clear());
  button->setTitleColor(on ? phone_calls_view_controller::kCaptionOn : phone_calls_view_controller::kCaptionOff);
  icon->setImage(ui::Image::named(on ? iconOn : iconOff));
}

void PhoneCallsViewController::speakerAction() {
  speakerEnable_ = !speakerEnable_;
  setSwitch(speakerBtn, speakerbtImageView, speakerEnable_, kSpeakerIcon, kSpeakerIconOn);
  callManager().enabelSpeaker(speakerEnable_);
}

void PhoneCallsViewController::muteAction() {
  muteEnable_ = !muteEnable_;
  setSwitch(muteBtn, mutebtImageView, muteEnable_, kMuteIcon, kMuteIconOn);
  callManager().enabelMute(muteEnable_);
}

void PhoneCallsViewController::volumeSliderAction() {
  av::MusicPlayer::applicationMusicPlayer().setVolume(volumeSlider->value());
  // Moves the knob along with the finger without waiting for the player's volume notification.
  showVolume(volumeSlider->value());
}

void PhoneCallsViewController::showVolume(double volume) {
  volumeSlider->setValue(volume);
  ui::Rect knob = volumeKnob_->frame();
  // The knob travels the slider's width less its own, so it stays inside for volumes from 0 to 1.
  // With a slider 260 wide and a knob of 20, volume 0.5 puts it at 120 and volume 1 at 240, its
  // right edge at 260.
  knob.origin.x = volume * (volumeSlider->bounds().width() - knob.width());
  volumeKnob_->setFrame(knob);
}

// ---- Call events -----------------------------------------------------------------------------

void PhoneCallsViewController::mediaCallConnectedByUser(const std::string&) {
  timeCountStart();
  // The first tick comes a second after the start, so the zero is written here, replacing the
  // calling text on the caller's side.
  timeLabel->setText(durationText(0));
  timeLabel->setHidden(false);
  // Nothing here sets this back to false, not even the end of the call: endStatus needs it to tell
  // a call that was connected from one that never was.
  isPhoneOn_ = true;
}

int PhoneCallsViewController::endStatus() const {
  if (isPhoneOn_) return kStatusConnected;
  return isSelfCancel_ ? kStatusSelfCancelled : kStatusNotConnected;
}

void PhoneCallsViewController::mediaCallRemotePauseByUser(const std::string&) {
  // Freezes the duration at the last counted second; the end event still to come uses that count
  // for the record.
  if (isPhoneOn_) timeCountStop();
  // The call did not go through: the caption stops saying it is calling.
  if (!isPhoneOn_) timeLabel->setHidden(true);
  utils::KRUIUtils::showCommonTip(kBusyTip, view());
  // The tip takes the caption's place, or stands below the duration of a
  // call that was on, never over it.
  if (auto hud = isPhoneOn_ ? ui::ProgressHUD::HUDForView(view()) : nullptr) {
    // The tip's box has a real position only after a layout pass, and the next line measures it.
    hud->layoutIfNeeded();
    // The caption ends at y 294, so with the gap the box may start at 306 at the earliest. A box
    // at 280 gives 26 and is moved down by that much; one at 320 gives -14 and stays.
    const double below = timeLabel->frame().maxY() + phone_calls_view_controller::kTipGap - hud->boxRect().y();
    if (below > 0) {
      hud->yOffset += below;
      hud->setNeedsLayout();
      hud->layoutIfNeeded();
    }
  }
  auto weak = weakAs<PhoneCallsViewController>();
  // The wait leaves the tip readable before the screen closes.
  base::mainQueue().after(kBusyDelay, [weak] {
    if (auto s = weak.lock()) s->busyEnding();
  });
}

void PhoneCallsViewController::busyEnding() {
  // An end or error event may have closed the screen during the wait, and has then dealt with the
  // record.
  if (closed_) return;
  if (isCallFriend) pCallstatus_ = endStatus();
  if (isPhoneOn_) {
    // The end event that follows closes the screen.
    callManager().terminateCallWithUser(calledUid.value_or(""));
    // No record is sent on this path: mediaCallEndByUser sends it, and sending here too would
    // leave two in the chat.
    return;
  }
  // A call that never connected is recorded and closed right here, without waiting for an end
  // event. Its seconds are still 0, because counting starts with the connection.
  if (isCallFriend) handlePhoneCalls(pCallstatus_, callTimeCount_);
  selfDismiss();
}

void PhoneCallsViewController::mediaCallEndByUser(const std::string&) {
  // The check comes before the record, so an end event that arrives after closing sends no second
  // one.
  if (closed_) return;
  if (isPhoneOn_) timeCountStop();
  if (isCallFriend) {
    pCallstatus_ = endStatus();
    handlePhoneCalls(pCallstatus_, callTimeCount_);
  }
  selfDismiss();
}

void PhoneCallsViewController::mediaCallError(const base::Error&, const std::string&) {
  if (closed_) return;
  timeCountStop();
  // An error outranks endStatus: the record says 3 even if the call had been connected, along with
  // the seconds counted until then.
  pCallstatus_ = kStatusError;
  if (isCallFriend) handlePhoneCalls(pCallstatus_, callTimeCount_);
  selfDismiss();
}

void PhoneCallsViewController::updateNetState(int state) {
  // The label exists only once the view is built, and this method can be called from outside
  // before that.
  if (!linkState) return;
  linkState->setHidden(false);
  if (auto text = linkStateText(state)) linkState->setText(*text);
  // Bumped before the early return below, so that losing the network also cancels a pending hide.
  // If state 2 arrives at 0 s and state 0 at 1 s, the hide due at 1.5 s finds a newer generation
  // and the no-network text stays up.
  const uint64_t generation = ++linkStateGeneration_;
  if (state <= 1) return;
  auto weak = weakAs<PhoneCallsViewController>();
  base::mainQueue().after(kLinkStateHideDelay, [weak, generation] {
    auto s = weak.lock();
    if (s && s->linkStateGeneration_ == generation) s->linkState->setHidden(true);
  });
}

// ---- Duration --------------------------------------------------------------------------------

void PhoneCallsViewController::timeCountStart() {
  date_ = base::Clock::now();
  // A repeated connected event thus replaces the timer instead of adding a second one, and
  // counting restarts from the new time.
  timeCountStop();
  auto weak = weakAs<PhoneCallsViewController>();
  timer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->countTime();
  });
}

void PhoneCallsViewController::timeCountStop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void PhoneCallsViewController::countTime() {
  // Taken from the clock and not by counting ticks, so late or skipped ticks lose no time: 61.9
  // seconds after the start it gives 61. Should the clock be set back, the line below holds the
  // count at 0.
  callTimeCount_ = int(std::floor(base::Clock::now() - date_));
  if (callTimeCount_ < 0) callTimeCount_ = 0;
  timeLabel->setText(durationText(callTimeCount_));
}

// ---- Record and closing ------------------------------------------------------------------------

void PhoneCallsViewController::handlePhoneCalls(int status, int seconds) {
  // With the manager's media switch off the call leaves no record, and neither does it if no
  // conversation can be found or created for the peer.
  if (!callManager().mediaSwitchOn()) return;
  auto& messages = KRMsgManager::shareInstance();
  auto conversation = messages.getAndCreateConversationByUserId(calledUid.value_or(""));
  if (!conversation) return;
  messages.sendTextMsgWithBody(callRecordBody(status, seconds), std::nullopt, conversation, kCallRecordType);
}

void PhoneCallsViewController::selfDismiss() {
  if (closed_) return;
  // Set before anything else is undone, so an event or a call back into this method during the
  // steps below returns at once.
  closed_ = true;
  timeCountStop();
  auto& manager = callManager();
  manager.setIsInConferenceVc(false);
  manager.detachCallScreen(callEvents_);
  // A strong reference keeps the screen alive until the method ends, even when the stack lets go
  // of it, and serves for the comparisons below.
  auto self = sharedAs<PhoneCallsViewController>();
  // The stack it was pushed on (a chat's), else the manager's.
  auto nav = navigationController();
  if (!nav) nav = manager.navigationController();
  if (nav) {
    if (nav->topViewController() == self) {
      // Popping removes whatever is on top, hence the check that it is this screen.
      nav->popViewController(true);
    } else {
      // Another screen (a second call) went on top: take this one out below it.
      std::vector<ui::ViewControllerPtr> stack;
      for (const auto& vc : nav->viewControllers())
        if (vc != self) stack.push_back(vc);
      // An unchanged size means this screen was not on the stack, as can happen with the manager's
      // own controller, and the stack is then left alone.
      if (stack.size() != nav->viewControllers().size()) nav->setViewControllers(stack, false);
    }
  } else {
    // With no navigation controller at hand, the screen is closed as a presented one.
    dismissViewController(true);
  }
}

}  // namespace parlix
