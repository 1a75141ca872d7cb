// The chat screen around its list: the expression panel's packs and pack
// buttons, the more-functions grid and its actions, the gift panel and the
// gift animation, the add-friend bar, the peer's record, the voice plug-in
// with the proximity sensor, and the screen's alerts.
#include <algorithm>
#include <thread>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/AudioRecView.h"
#include "Utils/AudioSessionManager.h"
#include "Utils/Common/KRGiftRules.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRInputAlert.h"
#include "Utils/Shell/VoicemediaManager.h"
#include "chat/ChatAddFriendBarLayout.h"
#include "chat/ChatMoreFunctionViews.h"
#include "chat/ChatViewController.h"
#include "chat/ChatStickerPanels.h"
#include "Utils/Views/ExpressionViewController.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "gifts/GiftsGifShowView.h"
#include "gifts/GivingGiftsVc.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"

namespace parlix {

namespace chat_view_controller_panels {

constexpr ui::Color kPanelBackground = ui::Color::rgb255(244, 244, 244);

// The setting's name suggests the loudspeaker, but true here means the earpiece: finishAudioPlugin
// maps it to the receiver play mode. With no settings instance the answer is false, so playback
// goes to the speaker.
bool earpieceSettingOn() {
  auto settings = KRSettingConfig::currentInstance();
  return settings && settings->bSpeekMode();
}

// Stands between the recording view and the chat. It holds the chat weakly, so the chat can keep
// this object in audioRecDelegate_ without an ownership cycle, and a callback that arrives after
// the chat has gone does nothing.
class AudioRecDelegateOfChat : public AudioRecViewDelegate {
 public:
  explicit AudioRecDelegateOfChat(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void audioPlayStatus(const std::string& path, bool over) override {
    if (auto chat = chat_.lock()) chat->audioPlayStatus(path, over);
  }
  // With the chat gone there is no span to name, so the recorder gets an empty optional. Callers
  // have to handle that case as well as whatever voiceRecording itself returns.
  std::optional<std::string> getAudioSpanId() override {
    auto chat = chat_.lock();
    return chat ? chat->voiceRecording->getAudioSpanId() : std::nullopt;
  }
  void sendVoice(const std::optional<std::string>& spanId, int sequenceNo,
                 const std::optional<base::Data>& content) override {
    if (auto chat = chat_.lock()) chat->voiceRecording->sendVoice(spanId, sequenceNo, content);
  }
  void audioRecordFileNotWritten(av::AudioStatus status) override {
    if (auto chat = chat_.lock()) chat->voiceRecording->recordFileNotWritten(status);
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

// Carries the answer of the share-link alert back to the chat. The alert reports a bool, while the
// chat takes a button index: true becomes 1 and false becomes 0. A missing input text is handed on
// as an empty string.
class ShareLinkDelegateOfChat : public KRInputAlertDelegate {
 public:
  explicit ShareLinkDelegateOfChat(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void inputAlert(KRInputAlert&, bool clickedButton, const std::optional<std::string>& inputText) override {
    if (auto chat = chat_.lock()) chat->inputAlertClickedButton(clickedButton ? 1 : 0, inputText.value_or(""));
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

// Runs on the global queue until the recording has ended, then finishes the
// plug-in on the main queue.
void waitForRecordingEnd(std::weak_ptr<ChatViewController> weak, std::weak_ptr<AudioSessionManager> session) {
  // A session that no longer exists counts as a finished recording, so the wait ends instead of
  // polling for ever. While one still records, the function queues itself again after
  // kRecordingPollInterval, which leaves the global queue's thread free between checks.
  auto s = session.lock();
  if (s && s->isRecordingAudio()) {
    base::globalQueue().after(ChatViewController::kRecordingPollInterval,
                              [weak, session] { waitForRecordingEnd(weak, session); });
    return;
  }
  // finishAudioPlugin builds and removes views, so it has to be moved off the global queue before
  // it runs. The chat may have closed during the wait, hence the weak pointer is locked again
  // here.
  base::mainQueue().async([weak] {
    if (auto self = weak.lock()) self->finishAudioPlugin();
  });
}

}  // namespace chat_view_controller_panels

// ---- Expression packs and pack buttons ----

const std::vector<ChatViewController::FacePack>& ChatViewController::downloadFacePacks() {
  // The first number is the pack's type and is the key used everywhere else; it is not always the
  // folder number in the address. Type 15, for example, is fetched from /emoji/system/17, and type
  // 3 from /emoji/system/5. The last two numbers become emoji_count and emoji_package_size in
  // initDownloadFaceInfo.
  static const std::vector<FacePack> packs = {
      {2, "/emoji/system/1/package.zip", "胶泥表情", "emoji_download_preview_daub@2x.png", 60, 2572},
      {6, "/emoji/system/4/package.zip", "小幺鸡COS表情", "emoji_download_preview_cos@2x.png", 16, 1024},
      {3, "/emoji/system/5/package.zip", "一休表情", "emoji_download_preview_ikkyu@2x.png", 15, 364},
      {10, "/emoji/system/10/package.zip", "群组(动物)表情", "emoji_download_preview_pig@2x.png", 16, 708},
      {13, "/emoji/system/13/package.zip", "群组(水果)表情", "emoji_download_preview_fruit@2x.png", 16, 780},
      {15, "/emoji/system/17/package.zip", "zu表情", "emoji_download_preview_yongge@2x.png", 16, 1104},
      {18, "/emoji/system/20/package.zip", "蹭饭表情", "emoji_download_preview_cengfan@2x.png", 16, 881},
      {17, "/emoji/system/19/package.zip", "小Fenro表情", "emoji_download_preview_xiaofenro@2x.png", 8, 1160},
  };
  return packs;
}

// The order here is the order of the tabs from left to right. Type 0 is the built-in expression
// picker and has no entry in downloadFacePacks; each other type listed must have one, otherwise
// showExpressionPicker finds no pack data for its tab.
const std::vector<ChatViewController::FaceButton>& ChatViewController::faceButtons() {
  static const std::vector<FaceButton> buttons = {
      {"15_chat_face1_p", 0},   {"15_chat_face19_p", 17}, {"15_chat_face20_p", 18},
      {"15_chat_face17_p", 15}, {"15_chat_face10_p", 10}, {"15_chat_face8_p", 6},
      {"15_chat_face12_p", 13}, {"15_chat_face3_p", 2},   {"15_chat_face4_p", 3},
  };
  return buttons;
}

// Rebuilds the lookup from pack type to the JSON that showExpressionPicker passes to the sticker
// panels. The map is emptied first, so calling this again leaves no stale packs.
void ChatViewController::initDownloadFaceInfo() {
  faceUrlDic.clear();
  for (const auto& p : downloadFacePacks()) {
    faceUrlDic[p.type] = {{"emoji_url", p.url},
                          {"emoji_name", p.name},
                          {"emoji_preview", p.preview},
                          {"emoji_count", p.count},
                          {"emoji_package_size", p.packageSize}};
  }
}

void ChatViewController::initCloudExpressions() { expressionArray = utils::KRUIUtils::getCloudExpressions(isGroupChat()); }

// Loads the expressions on first use, so callers need not call initCloudExpressions beforehand.
// The reference points into expressionArray, so a later initCloudExpressions changes what its
// holder sees.
const nlohmann::json& ChatViewController::cloudExpressions() {
  if (!expressionArray) initCloudExpressions();
  return *expressionArray;
}

// Adds one tab to faceScrollView, which must already exist. The index is both input and output: it
// gives the x position, so index 2 starts at twice kFaceButtonWidth, and it is raised by one for
// the next tab.
void ChatViewController::createEmojiButton(const std::string& image, const std::string& selectedImage, int& index,
                                           int tag) {
  auto button = std::make_shared<ui::Button>(
      ui::Rect(kFaceButtonWidth * index, 0, kFaceButtonWidth, kFaceButtonHeight));
  button->setImage(ui::Image::named(selectedImage), ui::ControlState::Selected);
  button->setImage(ui::Image::named(image), ui::ControlState::Normal);
  // The pack pictures are the same in both states: the chosen tab shows by its ground.
  button->setBackgroundImage(ui::Image::named("15_chat_face_bottom_btn"), ui::ControlState::Normal);
  button->setBackgroundImage(ui::Image::named("15_chat_face_bottom_btn_p"), ui::ControlState::Selected);
  // The pack type travels in the button's tag, shifted by kFaceButtonTagBase. Type 17 becomes base
  // + 17, and faceChange subtracts the base to get 17 back, so both places must use the same base.
  button->setTag(kFaceButtonTagBase + tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  button->addTarget(
      button,
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->faceChange(sender.tag());
      },
      ui::ControlEvent::TouchUpInside);
  ++index;
  faceScrollView->addSubview(button);
}

// Builds the row of pack tabs along the bottom edge of the expression panel and connects the input
// bar's buttons. An earlier row is taken off the panel first, so a rebuild does not leave two rows
// on top of each other.
void ChatViewController::initFaceScrollView() {
  if (!expressionView) return;
  if (faceScrollView) faceScrollView->removeFromSuperview();
  // The panels share their place under the bar: the one in front hides the other.
  expressionView->setBackgroundColor(chat_view_controller_panels::kPanelBackground);
  const double panelWidth = expressionView->bounds().width();
  // The tab row ends where the send button begins. With a panel 320 wide and the button at x 250,
  // senderWidth is 320 - 250 = 70 and the row gets 250. Without a send button the row takes the
  // whole width.
  const double senderWidth = faceSenderBtn ? panelWidth - faceSenderBtn->frame().x() : 0;
  faceScrollView = std::make_shared<ui::ScrollView>(ui::Rect(
      0, expressionView->bounds().height() - kFaceButtonHeight, panelWidth - senderWidth, kFaceButtonHeight));
  faceScrollView->setShowsHorizontalScrollIndicator(false);
  faceScrollView->setScrollsToTop(false);
  expressionView->addSubview(faceScrollView);
  if (faceSenderBtn) expressionView->bringSubviewToFront(faceSenderBtn);
  int index = 0;
  for (const auto& b : faceButtons()) createEmojiButton(std::string(b.image), std::string(b.image), index, b.type);
  // After the loop, index equals the number of tabs, so the content is exactly as wide as all of
  // them together and the row scrolls once that exceeds its frame.
  faceScrollView->setContentSize({index * kFaceButtonWidth, faceScrollView->frame().height()});
  // If a picker or sticker panel already exists, the panel has been used before, so faceChange
  // selects the first tab and brings its content to the front. Otherwise only the state that
  // faceChange would set is set here, without building anything.
  if (expressionPicker || stickerPanels) {
    faceChange(kFaceButtonTagBase);
  } else {
    // The first pack is chosen; its picker is built when the panel first
    // shows, not with the chat (a grid of pictures nobody sees yet).
    selectedFaceType = 0;
    for (const auto& v : faceScrollView->subviews())
      if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) b->setSelected(b->tag() == kFaceButtonTagBase);
    inputModes->faceTabChosen(selectedFaceType);
  }
  // The input bar's panel buttons and the floating gift button open what this panel set-up built.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // Connects a button to a member function through a weak pointer, so the buttons do not keep the
  // chat alive. Buttons that this chat does not have are skipped.
  auto wire = [&](const std::shared_ptr<ui::Button>& button, void (ChatViewController::*action)()) {
    if (!button) return;
    button->addTarget(
        button,
        [weak, action](ui::Control&, const ui::ControlEventInfo&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ui::ControlEvent::TouchUpInside);
  };
  wire(talkBtn, &ChatViewController::talkAction);
  wire(expressionBtn, &ChatViewController::expressionBtnAction);
  wire(moreBtn, &ChatViewController::moreBtnAction);
  wire(giftButton, &ChatViewController::giftBtnAction);
  wire(faceSenderBtn, &ChatViewController::doSendText);
}

void ChatViewController::giftBtnAction() { givingGiftSetImageName(std::nullopt, false); }

// Switches to the tab with the given tag, which is kFaceButtonTagBase plus the pack type. The type
// is stored even when there is no tab row yet; marking the tab, showing the content and telling
// inputModes need the row.
void ChatViewController::faceChange(int tag) {
  selectedFaceType = tag - kFaceButtonTagBase;
  if (!faceScrollView) return;
  // Every tab is set, not just the tapped one, so the previous choice loses its mark. The cast
  // passes over subviews of the scroll view that are not buttons.
  for (const auto& v : faceScrollView->subviews())
    if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) b->setSelected(b->tag() == tag);
  showExpressionPicker();
  inputModes->faceTabChosen(selectedFaceType);
}

namespace chat_view_controller_panels {

// The picker keeps its delegate weakly: this relay lives with the chat and
// forwards to it while it lives.
class ExpressionPickerRelay : public ExpressionViewControllerDelegate {
 public:
  explicit ExpressionPickerRelay(std::weak_ptr<ChatViewController> chat) : chat_(std::move(chat)) {}
  void selectExpressionText(const std::string& text) override {
    if (auto c = chat_.lock()) c->selectExpressionText(text);
  }
  void deleteBtnClick() override {
    if (auto c = chat_.lock()) c->deleteBtnClick();
  }

 private:
  std::weak_ptr<ChatViewController> chat_;
};

}  // namespace chat_view_controller_panels

// Shows the content for selectedFaceType above the tab row: the built-in picker for type 0, a
// sticker panel for any other. Both the panel and the row must exist, because the row's y position
// is the height left for the content.
void ChatViewController::showExpressionPicker() {
  if (!expressionView || !faceScrollView) return;
  // The sticker panels are made once and reused for all packs. Both callbacks capture the chat
  // weakly, since the chat owns the panels and a strong capture would keep the two alive through
  // each other.
  if (!stickerPanels) {
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    ChatStickerPanels::DiySinks diy;
    diy.send = [weak](const std::string& url) {
      if (auto chat = weak.lock()) chat->selectDiyEmojiUrl(url);
    };
    stickerPanels = std::make_shared<ChatStickerPanels>(
        [weak](const std::string& name, const std::optional<std::string>& packageUrl) {
          if (auto chat = weak.lock()) chat->selectedDaubEmojiName(name, packageUrl);
        },
        std::move(diy));
  }
  // Picker and sticker panels occupy the same area, so the picker is hidden before a pack is
  // shown, and the panels are hidden on the path for type 0. A type missing from faceUrlDic is
  // passed on as null JSON, so initDownloadFaceInfo has to run before a pack tab is opened.
  if (selectedFaceType != 0) {
    if (expressionPicker) expressionPicker->view()->setHidden(true);
    auto pack = faceUrlDic.find(selectedFaceType);
    stickerPanels->show(selectedFaceType, pack == faceUrlDic.end() ? nlohmann::json() : pack->second, expressionView,
                        {0, 0, expressionView->bounds().width(), faceScrollView->frame().y()});
    return;
  }
  stickerPanels->hideAll();
  // Built on the first visit to the type 0 tab and only hidden afterwards, so later visits just
  // unhide it. The relay must be stored in the chat, because a relay held only by this function
  // would be destroyed on return.
  if (!expressionPicker) {
    const ui::Size size{expressionView->bounds().width(), faceScrollView->frame().y()};
    expressionPicker = std::make_shared<ExpressionViewController>(size);
    expressionPickerRelay_ = std::make_shared<chat_view_controller_panels::ExpressionPickerRelay>(sharedAs<ChatViewController>());
    expressionPicker->setDelegate(expressionPickerRelay_);
    addChildViewController(expressionPicker);
    expressionPicker->view()->setFrame({{0, 0}, size});
    expressionView->addSubview(expressionPicker->view());
  }
  expressionPicker->view()->setHidden(false);
}

// ---- More functions ----

std::vector<ChatViewController::MoreFunctionEntry> ChatViewController::moreFunctionEntries() {
  // Decides which buttons the grid offers and in which order. The first value of each entry is the
  // tag that changeMoreFunctionState switches on; the tags are not positions, so entries can be
  // reordered freely but must keep their numbers.
  std::vector<MoreFunctionEntry> out;
  out.push_back({0, "s_n_chat_btn_photo", "相册", std::nullopt});
  out.push_back({1, "s_n_chat_btn_shoot", "拍摄", std::nullopt});
  if (conversationType_ != KRConversationInfo::kTypeSubscription)
    out.push_back({11, "s_n_chat_btn_gift", "礼物", std::nullopt});
  // The whisper entry also names a user-defaults key for its "new" mark. changeMoreFunctionState
  // sets that key on the first tap and removes the mark.
  out.push_back({12, "my_chat_icon_normal", "密语", std::string(kWhisperNewMarkKey)});
  out.push_back({7, "s_n_chat_btn_link", "分享链接", std::nullopt});
  out.push_back({3, "s_n_chat_btn_card", "名片", std::nullopt});
  out.push_back({2, "s_n_chat_btn_gps", "位置", std::nullopt});
  if (VoicemediaManager::shareInstance().mediaSwitchOn()) {
    // A temporary group is recognised by either the flag or the conversation type. It gets the
    // same call label as a one-to-one chat; only a lasting group is offered the group voice chat
    // label.
    const bool temp = bTempGroup || conversationType_ == KRConversationInfo::kTypeTempGroup;
    out.push_back({10, "aio_icons_freeaudio", isGroupChat() && !temp ? "语音群聊" : "免费通话", std::nullopt});
  }
  return out;
}

// Fills the more-functions grid. The container view is made once, while its buttons are rebuilt
// from moreFunctionEntries on every call, so a changed media switch or conversation type shows
// after calling this again.
void ChatViewController::initMoreFunctionScrollview() {
  if (!moreFunctionViews) {
    moreFunctionViews = ChatMoreFunctionViews::initWithOwner(sharedAs<ChatViewController>());
    moreFunctionViews->setBackgroundColor(chat_view_controller_panels::kPanelBackground);
    if (moreFunctionsView) moreFunctionsView->addSubview(moreFunctionViews);
  }
  // Without this step a second call would add all the buttons again next to the old ones.
  moreFunctionViews->clearAllItems();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  for (const auto& e : moreFunctionEntries()) {
    // The callback outlives this loop, so the tag is copied into it rather than referring to the
    // loop's entry, which is gone by the time of a tap.
    const int tag = e.tag;
    moreFunctionViews->addMoreFunctionButton(
        e.image, std::nullopt, e.text, e.newIconKey, tag,
        [weak, tag] {
          if (auto self = weak.lock()) self->changeMoreFunctionState(tag);
        },
        tag == 10);
  }
  moreFunctionViews->fixEmptyFunctionItems();
}

// Runs the action behind a grid button. A new entry in moreFunctionEntries needs a case with the
// same tag here; otherwise its tap reaches the default branch and nothing happens.
void ChatViewController::changeMoreFunctionState(int tag) {
  switch (tag) {
    case 0:
      pickPhotoAction(false);
      break;
    case 1:
      pickPhotoAction(true);
      break;
    case 2:
      selectPositon();
      break;
    case 3:
      selectCard();
      break;
    case 4:
      sendCryptolaliaAction();
      break;
    case 5:
      sendSoundWispher();
      break;
    case 6:
      sendGifWispher();
      break;
    case 7: {
      // The delegate and the alert are stored in members so that they live past this case, until
      // the user has answered. The answer comes back through inputAlertClickedButton.
      auto delegate = std::make_shared<chat_view_controller_panels::ShareLinkDelegateOfChat>(sharedAs<ChatViewController>());
      shareLinkDelegate_ = delegate;
      shareLinkAlert_ = KRInputAlert::initAlertWith(std::string(kShareLinkTitle), 1, delegate);
      shareLinkAlert_->show();
      break;
    }
    case 8:
      createActivity();
      break;
    case 9: {
      // Inside a group container the container switches to its feed tab and is asked to show the
      // publish view, both by flag and by notification. A chat with no owner opens its own
      // timeline. With any other owner, only the bottom panels are hidden.
      auto owner = owner_.lock();
      if (auto container = std::dynamic_pointer_cast<GroupContainer>(owner)) {
        container->switchTabToTag(GroupContainer::kFeedTabTag, true);
        container->setIsNeedShowPublishView(true);
        base::NotificationCenter::defaultCenter().post(GroupContainer::kShowPublishViewNotification, nullptr, nlohmann::json(true));
      } else if (!owner) {
        timeLineAction();
      }
      hideButtomLayout();
      break;
    }
    case 10:
      callFriend();
      break;
    case 11:
      givingGiftSetImageName(std::nullopt, false);
      break;
    case 12:
      // The mark is removed only once: the key is stored in user defaults, so later taps skip this
      // and go straight to the second menu.
      if (!base::UserDefaults::standard().boolForKey(kWhisperNewMarkKey)) {
        base::UserDefaults::standard().setBool(true, kWhisperNewMarkKey);
        if (moreFunctionViews) moreFunctionViews->removeNewIconWithTag(12);
      }
      showWhisperSecondMenu();
      break;
    default:
      break;
  }
}

// ---- Gifts ----

void ChatViewController::showGiftAnimation(const ui::ImagePtr& image, int amount) {
  // This can run long after getShowGift, when a download ends, so the gift view and the screen are
  // checked again. Adding the view last also brings it above whatever was put on the screen
  // meanwhile.
  if (!giftShowView || !view()) return;
  giftShowView->setMetaImage(image);
  giftShowView->showCombinationAnimation(amount);
  view()->addSubview(giftShowView);
}

// Plays the animation for a received gift, but only for amounts KRGiftRules accepts. It prepares
// the shared gift view, works out the picture's address, and leaves the start to
// showGiftAnimation, at once for a cached picture or after the download.
void ChatViewController::getShowGift(const nlohmann::json& gift, int amount,
                                     const std::optional<std::string>& senderName) {
  if (!KRGiftRules::isAnimatedGiftAmount(amount) || !view()) return;
  // One gift view serves all gifts, so the previous show is told to leave before the new amount
  // and giver are set on it.
  if (giftShowView) giftShowView->testLeave();
  if (!giftShowView) giftShowView = GiftsGifShowView::initWithFrame(view()->frame());
  giftShowView->setGiftNum(amount);
  giftShowView->setGiverName(senderName);
  giftShowView->setStartFrame(ui::Rect{});
  auto engine = KorvaleEngine::shareInstancePtr();
  // The server value may be text or a whole number; 42 and "42" both give the name "42". A missing
  // field or any other JSON type leaves the name empty, and giftPictureAddress decides what to do
  // with it.
  std::string meta;
  if (gift.is_object()) {
    auto it = gift.find("effect_meta");
    if (it != gift.end() && it->is_string()) meta = it->get<std::string>();
    else if (it != gift.end() && it->is_number_integer()) meta = std::to_string(it->get<int64_t>());
  }
  // The name comes from a message and becomes part of an address, so KRGiftRules checks it first.
  // When no address comes back the show ends here, before the cache or the network is touched.
  auto address = KRGiftRules::giftPictureAddress(engine ? engine->baseUrl() : std::string(), meta);
  if (!address) {
    PLX_LOG_WARN("gift picture refused: effect_meta is not a plain name");
    return;
  }
  if (auto cached = ui::ImageCache::shared().imageFromCache(*address)) {
    showGiftAnimation(cached, amount);
    return;
  }
  // The loader keeps the picture in the image cache for the next show of this
  // gift, even when the chat has gone meanwhile.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  KRImageLoader::shared().downloadImage(*address, nullptr,
                                        [weak, amount](std::shared_ptr<ui::Image> image, std::optional<base::Error>) {
                                          // A failed download arrives as a null picture, and then
                                          // no animation is played.
                                          auto self = weak.lock();
                                          if (image && self) self->showGiftAnimation(image, amount);
                                        });
}

// Opens the gift panel and slides it up from the bottom edge. It works out the scene and the
// receiver from the kind of chat, places the panel below the screen, and then animates it in. The
// first argument is unnamed and has no effect.
void ChatViewController::givingGiftSetImageName(const std::optional<std::string>&, bool avatar) {
  if (giftButton) giftButton->setHidden(true);
  // A panel that is still in the view tree is already open, so a second tap changes neither its
  // receiver nor its position. The loaded check comes first, so view() is not asked of a panel
  // that has none yet.
  if (givingGiftsVc && givingGiftsVc->isViewLoaded() && givingGiftsVc->view()->superview()) return;
  if (!givingGiftsVc) {
    givingGiftsVc = std::make_shared<GivingGiftsVc>();
    givingGiftsVc->setGivingGiftsDelegate(giftPicker->panelDelegate());
  }
  int scene = GivingGiftsVc::kSceneSingle;
  std::optional<std::string> name, uid, gid;
  bool temp = false;
  if (!isGroupChat()) {
    name = conversation()->peerName();
    uid = peerId;
  } else {
    // The order matters, since the first match wins: a subscription conversation is tested before
    // the chat room, and that before the temporary group. Only the temporary-group branch sets
    // temp, through the comma expression that keeps both assignments in one statement.
    if (conversationType_ == KRConversationInfo::kTypeSubscription)
      scene = GivingGiftsVc::kSceneUnion;
    else if (isSimpleChatRoom())
      scene = GivingGiftsVc::kSceneChatRoom;
    else if (bTempGroup || conversationType_ == KRConversationInfo::kTypeTempGroup)
      scene = GivingGiftsVc::kSceneTempGroup, temp = true;
    else
      scene = GivingGiftsVc::kSceneGroup;
    // In a group the default receiver is its creator. If that is the signed-in user, the name
    // comes from the engine's own record; otherwise the creator is looked up by id. Without
    // groupInfo the receiver fields stay unset.
    if (groupInfo) {
      uid = groupInfo->creatorId;
      gid = groupInfo->groupId();
      auto engine = KorvaleEngine::shareInstancePtr();
      if (uid && engine && *uid == engine->uid()) {
        if (auto me = engine->userInfo()) name = me->nickName();
      } else if (auto creator = getPeerChatUserInfoByUid(uid)) {
        name = creator->nickName();
      }
    }
  }
  if (scene != givingGiftsVc->giftSceneType()) {
    givingGiftsVc->setGiftSceneType(scene);
    givingGiftsVc->setReceiverName(name);
    givingGiftsVc->setReceiverMarkID(uid);
    givingGiftsVc->setReceiverGroupID(gid);
  }
  givingGiftsVc->setIsTempGroup(temp);
  givingGiftsVc->setIsAvatar(false);
  // Must follow the general set-up, because it replaces the receiver with the person whose avatar
  // was tapped. If the flag is set but no tapped user is known, the receiver chosen above remains.
  if (avatar && tapavatarUserInfo) {
    givingGiftsVc->setReceiverName(tapavatarUserInfo->nickName());
    givingGiftsVc->setReceiverMarkID(tapavatarUserInfo->uid);
    givingGiftsVc->setIsAvatar(true);
    givingGiftsVc->setIsTempGroup(false);
  }
  auto panel = givingGiftsVc->view();
  // The panel starts with its top on the screen's lower edge, so it is out of sight. The animation
  // then subtracts its height from y: with bottom at 600 and a height of 200, it comes to rest at
  // 400.
  const double bottom = view()->bounds().maxY();
  panel->setFrame({0, bottom, GivingGiftsVc::kWidth, GivingGiftsVc::kHeight});
  view()->addSubview(panel);
  // The panel is no child screen: it is told it came on screen.
  givingGiftsVc->beginAppearanceTransition(true, false);
  givingGiftsVc->endAppearanceTransition();
  const double panelHeight = panel->frame().height();
  const bool editing = growingTextView && growingTextView->isFirstResponder();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // Brings the input bar into the state that fits an open bottom panel: keyboard away, talk and
  // expression modes off. The typed text is copied to draftTextMsg before the modes change and the
  // views are laid out again.
  auto settle = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->view()) self->view()->endEditing(true);
    self->showMoreFunctions_ = true;
    if (self->growingTextView) self->draftTextMsg = self->growingTextView->text();
    self->setShowTalk(false);
    self->setShowExpression(false);
    self->reLayoutViews();
  };
  // Puts the gift button 10 points above the panel. In a container 600 high, with a panel of 200
  // and a button 50 high, y is 600 - 200 - 50 - 10 = 340, so the button ends at 390 and the panel
  // begins at 400.
  auto moveGiftButton = [weak](double panelHeight) {
    auto self = weak.lock();
    if (!self || !self->giftButton || !self->containerView) return;
    ui::Rect f = self->giftButton->frame();
    self->giftButton->setFrame(
        {f.x(), self->containerView->frame().height() - panelHeight - f.height() - 10, f.width(), f.height()});
  };
  // With the keyboard up, the layout is settled first and the panel then rises into the space.
  // Without it, the panel slides in first and the layout is settled when the animation has ended.
  if (editing) {
    settle();
    ui::View::animate(0.5, [panel, panelHeight, moveGiftButton] {
      ui::Rect f = panel->frame();
      panel->setFrame({f.x(), f.y() - panelHeight, f.width(), f.height()});
      moveGiftButton(panelHeight);
    });
  } else {
    ui::View::animate(
        0.5,
        [panel, panelHeight] {
          ui::Rect f = panel->frame();
          panel->setFrame({f.x(), f.y() - panelHeight, f.width(), f.height()});
        },
        [settle, moveGiftButton](bool) {
          settle();
          moveGiftButton(256);
        });
  }
}

// ---- Add-friend bar and the peer ----

void ChatViewController::showAddFriendBarIfNeeded() {
  // The bar is only for ordinary one-to-one chats with a known peer who is not followed yet and is
  // not a public account. peerInfo therefore has to be loaded before this is called.
  if (isGroupChat() || chatViewType_ != 0 || !peerInfo || peerInfo->following || peerInfo->isPublicAccount()) return;
  // The test is for a superview, not just for the pointer, because hideAfterAddFriend takes the
  // bar off the screen but leaves addFriendView set. A removed bar can thus be built anew.
  if (addFriendView && addFriendView->superview()) return;
  const ui::Rect c = containerView->frame();
  addFriendView = std::make_shared<ui::View>(
      ui::Rect((c.width() - kAddFriendWidth) / 2, c.y() + 8, kAddFriendWidth, kAddFriendHeight));
  addFriendView->setBackgroundColor(ui::Color::clear());
  addFriendBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, kAddFriendWidth, kAddFriendHeight));
  if (auto bg = ui::Image::named("s_n_chat_add_friend")) addFriendBtn->setBackgroundImage(bg->stretchableImage(5, 5));
  const ui::Color titleColor = ui::Color::rgb255(68, 71, 76);
  addFriendBtn->setTitle(std::string(kAddFriendTitle));
  addFriendBtn->setTitleColor(titleColor, ui::ControlState::Normal);
  addFriendBtn->setTitleColor(titleColor, ui::ControlState::Highlighted);
  addFriendBtn->setFont(ui::Font::systemFont(15));
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  addFriendBtn->addTarget(
      addFriendBtn,
      [weak](ui::Control&, const ui::ControlEventInfo&) {
        if (auto self = weak.lock()) self->handleAddFriend();
      },
      ui::ControlEvent::TouchUpInside);
  addFriendView->addSubview(addFriendBtn);
  auto icon = std::make_shared<ui::ImageView>(ui::Rect(66, 10, 18, 18));
  icon->setImage(ui::Image::named("s_n_add_friend_icon"));
  addFriendView->addSubview(icon);
  view()->addSubview(addFriendView);
  // Comes after the bar has joined the screen, so the table is fitted to the layout with the bar.
  // hideAfterAddFriend makes the same call once the bar is gone.
  add_friend_bar::fitTable(*tableView, cloudExpressionView.get(), addFriendView.get(), *containerView);
}

// True when the chat, or the container that hosts it, is somewhere on the navigation stack, not
// necessarily on top. The owner must be checked too, because a hosted chat is not itself an entry
// on the stack. Alerts and late replies use this to stay silent after the user has left.
bool ChatViewController::onNavigationStack() const {
  auto nav = chatNavigationController();
  if (!nav) return false;
  const auto& stack = nav->viewControllers();
  auto owner = owner_.lock();
  return std::any_of(stack.begin(), stack.end(), [&](const ui::ViewControllerPtr& vc) {
    return vc.get() == static_cast<const ui::ViewController*>(this) || (owner && vc == owner);
  });
}

// Sends the follow request for the peer and handles the reply in a block tied to a connection tag.
// The block is registered before the request goes out, so a quick reply finds it in place.
void ChatViewController::handleAddFriend() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !peerInfo) return;
  auto hud = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(std::string(kAddingFriendText));
  hud->removeFromSuperviewOnHide = true;
  const int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  std::weak_ptr<ui::ProgressHUD> weakHud = hud;
  engine->addOnAppServiceBlock(
      [weak, weakHud](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // The request is answered, so its tag leaves the list of open requests. This happens
        // before the stack check, so the list stays correct even if the user has moved on.
        std::erase(self->requestTags, tag);
        if (!self->onNavigationStack()) return;
        if (auto hud = weakHud.lock()) hud->hide(true);
        // The server can answer and still report a failure, so a reply alone is not success. No
        // reply at all leaves errorText empty, and the transport error's description is used
        // further down.
        auto errorText = reply ? KorvaleEngineCore::getErrorMsgWithReponseDic(reply) : std::nullopt;
        if (reply && !errorText) {
          // The peer verifies: a request was sent, nobody follows yet.
          const auto* result = base::json::find(*reply, "result");
          // The default is true, so a result without a "following" field counts as an immediate
          // follow. Only an explicit false means that the peer must first agree.
          if (result && result->is_object() && !base::json::boolForKey(*result, "following", true)) {
            utils::KRUIUtils::showCommonTip(kFriendRequestSentText, self->view());
            self->hideAfterAddFriend();
            return;
          }
          if (self->peerInfo) {
            KRContactsManager::shareInstance().addFollowingContact(self->peerInfo);
            self->peerInfo->following = !self->peerInfo->following;
          }
          if (auto engine = KorvaleEngine::shareInstancePtr()) engine->refreshUserInfo();
          self->hideAfterAddFriend();
          return;
        }
        // The server's message wins over the transport error. When neither gives any text, no
        // alert is shown, as it would be blank.
        std::string text = errorText.value_or(error ? error->description : std::string());
        if (!text.empty()) self->showAlertWithMsg(text);
      },
      tag);
  base::Error error;
  if (!engine->addFollowingWithUid(peerId, std::nullopt, false, 0, 0, sourceType, sourceValue, tag, &error))
    PLX_LOG_WARN("following {} not sent: {}", peerId, error.description);
}

// Fades the bar out, then removes it and gives its room back to the table. The local copy keeps
// the bar alive for the animation even if the chat closes, while the chat itself is held weakly
// and checked before its table is touched.
void ChatViewController::hideAfterAddFriend() {
  auto bar = addFriendView;
  if (!bar) return;
  bar->setAlpha(1);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  ui::View::animate(
      0.1, [bar] { bar->setAlpha(0); },
      [bar, weak](bool) {
        bar->removeFromSuperview();
        auto self = weak.lock();
        if (self && self->tableView)
          add_friend_bar::fitTable(*self->tableView, self->cloudExpressionView.get(), bar.get(), *self->containerView);
      });
}

// Gives a one-to-one chat a peer record at once, without the network. A peer who is not among the
// contacts gets a minimal record with id and name, so peerInfo is never null after this;
// getPeerInfo can later replace it with the full one.
void ChatViewController::peerInfoWithLocalContact() {
  if (isGroupChat()) return;
  peerInfo = KRContactsManager::shareInstance().getContactByUserId(peerId);
  if (!peerInfo) {
    peerInfo = std::make_shared<KRUserInfo>();
    peerInfo->uid = peerId;
    peerInfo->setNickName(peerName);
  }
}

// Fetches the peer's record from the server. The tag is stored and the block registered before the
// request is sent, as in handleAddFriend. On a failed or malformed reply the present peerInfo
// stays in use.
void ChatViewController::getPeerInfo() {
  if (isGroupChat()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  requestTags.push_back(tag);
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t tag, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        auto self = weak.lock();
        if (!self) return;
        std::erase(self->requestTags, tag);
        if (!reply || KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) return;
        auto result = reply->find("result");
        if (result == reply->end() || !result->is_object()) return;
        // A new object replaces peerInfo rather than changing the old one, so code that kept the
        // earlier pointer still sees the old data. The same new object is then given to the
        // contacts and message managers before the table is reloaded.
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(*result);
        self->peerInfo = user;
        if (!user->followMe) self->inputModes->voiceModeEnded();
        KRContactsManager::shareInstance().updateUserInfo(user);
        KRMsgManager::shareInstance().setGroupMemberToLocalGcvs(user, "-1");
        if (self->tableView) self->tableView->reloadData();
        self->resetBottomBar(1);
      },
      tag);
  base::Error error;
  if (!engine->getUserInfoWithUid(peerId, tag, &error)) PLX_LOG_WARN("peer {} not fetched: {}", peerId, error.description);
}

// Mode 1 enables the talk button and mode 0 disables it; any other value leaves it as it is.
void ChatViewController::resetBottomBar(int mode) {
  if (!talkBtn) return;
  if (mode == 1) talkBtn->setEnabled(true);
  if (mode == 0) talkBtn->setEnabled(false);
}

// ---- Voice plug-in and proximity ----

bool ChatViewController::isRecordingAudio() const {
  auto session = AudioSessionManager::shareInstancePtr();
  return session && session->isRecordingAudio();
}

// Prepares voice recording for this chat. The audio session is shared between screens, so the
// set-up waits while a recording is running and otherwise finishes at once.
void ChatViewController::initialAudioPlugin() {
  if (audioRecBtn) audioRecBtn->setHidden(true);
  if (!isRecordingAudio()) {
    finishAudioPlugin();
    return;
  }
  // A recording of another screen still runs: wait for its end off the main
  // thread, then make the views on the main thread.
  base::globalQueue().async([weak = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>()),
                             session = std::weak_ptr<AudioSessionManager>(AudioSessionManager::shareInstancePtr())] {
    chat_view_controller_panels::waitForRecordingEnd(weak, session);
  });
}

// Second half of initialAudioPlugin; it must run on the main thread. The play mode is set before
// the view check, so the route follows the user's setting even when the screen has no view yet.
void ChatViewController::finishAudioPlugin() {
  AudioSessionManager::shareInstance().setAudioPlayMode(chat_view_controller_panels::earpieceSettingOn() ? AudioSessionManager::kPlayModeReceiver
                                                                            : AudioSessionManager::kPlayModeSpeaker);
  if (!view()) return;
  // A second run replaces the recording view, and without this the old one would stay on the
  // screen under the new one.
  if (audioRecView) audioRecView->removeFromSuperview();
  audioRecView = AudioRecView::initWithView(view());
  auto delegate = std::make_shared<chat_view_controller_panels::AudioRecDelegateOfChat>(sharedAs<ChatViewController>());
  audioRecDelegate_ = delegate;
  audioRecView->setDelegate(delegate);
  // Called last, when the recording view and its delegate are both in place.
  voiceRecording->attach();
}

// Starts listening to the proximity sensor. The flag makes repeated calls harmless: the sensor is
// switched on and observed once, until detachProximityState clears the flag.
void ChatViewController::attachProximityState() {
  if (bAttachProximity) return;
  bAttachProximity = true;
  ui::Device::currentDevice().setProximityMonitoringEnabled(true);
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  proximityObservation_ = base::ScopedObservation(
      center, center.addObserver(this, std::string(ui::kDeviceProximityStateDidChangeNotification), nullptr,
                                 [weak](const base::Notification&) {
                                   if (auto self = weak.lock()) self->proximityStateChanged();
                                 }));
}

// Undoes attachProximityState; without a matching attach it does nothing. Assigning an empty
// observation drops the old one, so no more sensor notifications reach the chat.
void ChatViewController::detachProximityState() {
  if (!bAttachProximity) return;
  proximityObservation_ = base::ScopedObservation();
  ui::Device::currentDevice().setProximityMonitoringEnabled(false);
  bAttachProximity = false;
  // The sensor may have left playback on the receiver, so the speaker is restored. With the
  // earpiece setting on, the receiver is the wanted route and is left alone.
  if (!chat_view_controller_panels::earpieceSettingOn()) AudioSessionManager::shareInstance().setAudioPlayMode(AudioSessionManager::kPlayModeSpeaker);
}

// Moves playback between earpiece and loudspeaker as the phone is raised or lowered. If the
// message being played is no longer in allMessages, there is nothing to follow and the sensor is
// released.
void ChatViewController::proximityStateChanged() {
  const int i = getMsgIndexFor(selectAudioMsgID);
  if (i < 0 || i >= int(allMessages.size())) {
    detachProximityState();
    return;
  }
  auto& session = AudioSessionManager::shareInstance();
  const bool near = ui::Device::currentDevice().proximityState();
  // With the earpiece setting on, the route never depends on the sensor. Otherwise the new play
  // mode is set first and playback is resumed after it, once for a plain voice message and once
  // for a whisper, since the selected message can be of either kind.
  if (!chat_view_controller_panels::earpieceSettingOn()) {
    session.setAudioPlayMode(near ? AudioSessionManager::kPlayModeReceiver : AudioSessionManager::kPlayModeSpeaker);
    resumePlayAudioAt(i);
    resumePlayAudioWhisperAt(i);
  }
  // Monitoring goes on while the phone is at the ear or sound is playing, so a pause at the ear
  // does not end it. Only when the phone is away and nothing plays is the sensor released.
  if (!near && !session.isPlayingAudio()) detachProximityState();
}

// ---- Alerts ----

void ChatViewController::showAlertWithMsg(const std::string& text) {
  if (!onNavigationStack()) return;
  KRAlertView::make("", text, std::string(kAlertOkTitle))->show();
}

// Asks a question with two answers, one at a time. While an earlier question is open, or the chat
// is off the navigation stack, the call is dropped and neither callback runs, so callers must not
// rely on getting an answer.
void ChatViewController::showAlertWithMsg(const std::string& text, std::function<void()> cancel,
                                          std::function<void()> sure) {
  if (hasAlertShowing || !onNavigationStack()) return;
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // Wraps each callback so that the flag is cleared whichever button is pressed. It is cleared
  // before the callback runs, so the callback may itself open another question. If the chat has
  // gone, the callback is skipped.
  auto answer = [weak](std::function<void()> then) {
    return [weak, then] {
      auto self = weak.lock();
      if (!self) return;
      self->hasAlertShowing = false;
      if (then) then();
    };
  };
  hasAlertShowing = true;
  KRAlertView::make("", text, std::string(kCancelTitle), answer(std::move(cancel)), std::string(kAlertOkTitle),
                    answer(std::move(sure)))
      ->show();
}

}  // namespace parlix
