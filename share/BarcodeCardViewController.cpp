/*
 * Lays out the code page and passes its card on. viewDidLoad fills the labels from groupInfo, or
 * from the signed-in user when that is null, and turns cardContent into a picture through
 * codePicture. Half a second later composeCard renders code and avatar into barcodeImage, the
 * state that saving and the Weibo post read. The title bar button opens the sheet; its answers
 * return through customerSheetClickAt, and a share into a conversation goes on in rootSelector.
 * Callbacks that run later hold weak pointers, so a page closed meanwhile is skipped.
 */
#include "share/BarcodeCardViewController.h"

#include <qrencode.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Engine/Common/KRCommonUtils.h"
#include "Utils/KRTextFormat.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {
namespace barcode_card_view_controller {

// May be null: there may be no engine, and the engine's user is handed on as it is. Callers must
// be ready for that.
std::shared_ptr<KRUserInfo> me() {
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->userInfo() : nullptr;
}

// The profile's uid wins; the engine's own uid stands in when the profile or its uid is missing.
// Without an engine the result is an empty string.
std::string myUid() {
  if (auto user = me(); user && user->uid) return *user->uid;
  auto engine = KorvaleEngine::shareInstancePtr();
  return engine ? engine->uid() : std::string();
}

std::string myNick() {
  auto user = me();
  return user ? user->realNickName().value_or("") : std::string();
}

// Host setting and path come from the link handler's constants, so the address built here changes
// together with them.
std::string userAddress(std::string_view uid) {
  return "http://" + DeploymentSettings::text(KRMsgLinkerHandler::kCodeHostSetting) +
         std::string(KRMsgLinkerHandler::kCodeUserPath) + std::string(uid);
}

// The card's layout: the avatar, name and number over the code; the hint under it.
constexpr double kMargin = 20;
constexpr double kAvatarSide = 60;
// The code picture is 240 - 2 * 5 = 230 wide inside the white square, so its 460 pixels give two
// per point. The logo's 46 is a fifth of 230 and hides about 4 percent of the code's area; level H
// can restore roughly 30 percent. Keep that proportion in mind before enlarging the logo.
constexpr double kCodeViewSide = 240;
constexpr double kCodeInset = 5;
constexpr double kLogoSide = 46;
constexpr int kQuietModules = 2;

}  // namespace barcode_card_view_controller

namespace bc = barcode_card_view_controller;

// False without a group, so it can be asked for the user's own card too.
bool BarcodeCardViewController::isUnionGroup() const { return groupInfo && groupInfo->cat2 == KRGroupInfo::kCat2Union; }

// Follows groupInfo at the moment of the call. viewDidLoad encodes the result once, so a groupInfo
// replaced later would leave the old code on screen while cardLink already gives the new group's
// link.
std::string BarcodeCardViewController::cardContent() const {
  if (groupInfo) {
    return "http://" + DeploymentSettings::text(KRMsgLinkerHandler::kCodeHostSetting) +
           std::string(KRMsgLinkerHandler::kCodeGroupPath) + groupInfo->groupId().value_or("");
  }
  return bc::userAddress(bc::myUid());
}

std::string BarcodeCardViewController::cardLink() const {
  if (groupInfo) return KRMsgLinkerHandler::groupLandingLink(groupInfo->groupId().value_or(""));
  auto engine = KorvaleEngine::shareInstancePtr();
  return bc::userAddress(engine ? engine->uid() : std::string());
}

ui::ImagePtr BarcodeCardViewController::codePicture(std::string_view text) {
  // The encoder reads up to a NUL, which a string_view does not promise, hence the copy.
  const std::string input(text);
  // Version 0 lets the library pick the smallest code that holds the bytes, so a longer address
  // means more and smaller modules.
  QRcode* code = QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_H);
  if (!code) {
    PLX_LOG_WARN("QR card: the content could not be encoded");
    return nullptr;
  }
  // For a code 41 modules wide, a module gets 460 / (41 + 4) = 10 pixels; the code then takes 410
  // and starts 25 pixels in. The largest QR code, 177 modules wide, still gets 460 / 181 = 2
  // pixels.
  const int modules = code->width;
  // Whole pixels per module keep the edges sharp; what is left is margin.
  const int module = std::max(1, kCodeSide / (modules + 2 * bc::kQuietModules));
  const double origin = (kCodeSide - module * modules) / 2.0;
  // Scale 1 makes one drawing unit one pixel, so the picture has kCodeSide pixels whatever the
  // screen's scale.
  ui::GraphicsContext::beginImageContext(ui::Size{double(kCodeSide), double(kCodeSide)}, true, 1);
  auto* context = ui::GraphicsContext::current();
  context->setFillColor(ui::Color::white(1.0));
  context->fillRect(ui::Rect(0, 0, kCodeSide, kCodeSide));
  context->setFillColor(ui::Color::black());
  // The modules lie row after row, one byte each. The lowest bit means dark; the other bits
  // describe the module's role, so they are masked off.
  for (int y = 0; y < modules; ++y)
    for (int x = 0; x < modules; ++x)
      if (code->data[y * modules + x] & 1)
        context->fillRect(ui::Rect(origin + x * module, origin + y * module, module, module));
  // The encoder's result belongs to the caller and may go only after the last module is read. The
  // early return above has nothing to free.
  QRcode_free(code);
  // The image has to be taken while the context is still current; the end call then balances the
  // begin above.
  auto image = ui::GraphicsContext::imageFromCurrentImageContext();
  ui::GraphicsContext::endImageContext();
  return image;
}

// The title set here is that of the user's own card. viewDidLoad replaces it when groupInfo is
// set, so this has to run before that step.
void BarcodeCardViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  // The button belongs to this page, so a strong pointer in its handler would make the page keep
  // itself alive.
  std::weak_ptr<BarcodeCardViewController> weak = sharedAs<BarcodeCardViewController>();
  setRightButtonWithTitle(std::string(kShareTitle), [weak](ui::Control&) {
    if (auto s = weak.lock()) s->toolRightBtnAction();
  });
}

void BarcodeCardViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto v = view();
  const ui::Rect b = v->bounds();
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  v->setBackgroundColor(ui::Color::white(0.94));

  // In a view 320 wide, left is 40, the text starts at 40 + 60 + 10 = 110 and is 40 + 240 - 110 =
  // 170 wide, which ends it level with the code's right edge.
  const double left = (b.width() - bc::kCodeViewSide) / 2;
  avatarImageView = std::make_shared<KRRoundImageView>(ui::Rect(left, top + bc::kMargin, bc::kAvatarSide, bc::kAvatarSide));
  v->addSubview(avatarImageView);
  const double textX = left + bc::kAvatarSide + 10;
  const double textWidth = left + bc::kCodeViewSide - textX;
  nameLabel = std::make_shared<ui::Label>(ui::Rect(textX, top + bc::kMargin + 6, textWidth, 22));
  nameLabel->setFont(ui::Font::boldSystemFont(16));
  nameLabel->setBackgroundColor(ui::Color::clear());
  v->addSubview(nameLabel);
  desLabel = std::make_shared<ui::Label>(ui::Rect(textX, top + bc::kMargin + 32, textWidth, 20));
  desLabel->setFont(ui::Font::systemFont(13));
  desLabel->setTextColor(ui::Color::rgb255(120, 120, 120));
  desLabel->setBackgroundColor(ui::Color::clear());
  v->addSubview(desLabel);

  const double codeTop = top + bc::kMargin * 2 + bc::kAvatarSide;
  // Code and logo get a parent of their own because composeCard renders exactly this view: what is
  // added here appears in the saved picture, what is added to the page does not.
  codeView = std::make_shared<ui::View>(ui::Rect(left, codeTop, bc::kCodeViewSide, bc::kCodeViewSide));
  codeView->setBackgroundColor(ui::Color::white(1.0));
  codeView->setOpaque(true);
  const double codeSide = bc::kCodeViewSide - 2 * bc::kCodeInset;
  barCodeImageView = std::make_shared<ui::ImageView>(ui::Rect(bc::kCodeInset, bc::kCodeInset, codeSide, codeSide));
  codeView->addSubview(barCodeImageView);
  const double logoAt = (bc::kCodeViewSide - bc::kLogoSide) / 2;
  logoImageView = std::make_shared<ui::ImageView>(ui::Rect(logoAt, logoAt, bc::kLogoSide, bc::kLogoSide));
  // An avatar that is not square is scaled until it fills the logo's square; clipping cuts the
  // overhang, which would otherwise cover more modules.
  logoImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  logoImageView->setClipsToBounds(true);
  // A white frame keeps the avatar apart from the modules around it.
  logoImageView->setBackgroundColor(ui::Color::white(1.0));
  logoImageView->layer().borderWidth = 3;
  logoImageView->layer().borderColor = ui::Color::white(1.0);
  logoImageView->layer().cornerRadius = 4;
  codeView->addSubview(logoImageView);
  v->addSubview(codeView);

  notifyLabel = std::make_shared<ui::Label>(ui::Rect(bc::kMargin, codeTop + bc::kCodeViewSide + 14, b.width() - 2 * bc::kMargin, 20));
  notifyLabel->setText(std::string(kUserNotify));
  notifyLabel->setFont(ui::Font::systemFont(13));
  notifyLabel->setTextColor(ui::Color::rgb255(120, 120, 120));
  notifyLabel->setTextAlignment(ui::TextAlignment::Center);
  notifyLabel->setBackgroundColor(ui::Color::clear());
  v->addSubview(notifyLabel);

  std::string avatarUrl;
  ui::ImagePtr placeholder;
  if (groupInfo) {
    const std::string gid = groupInfo->groupId().value_or("");
    setTitle(std::string(isUnionGroup() ? kUnionTitle : kGroupTitle));
    desLabel->setText(KRTextFormat::withTexts(isUnionGroup() ? kUnionNumber : kGroupNumber, {gid}));
    notifyLabel->setText(std::string(isUnionGroup() ? kUnionNotify : kGroupNotify));
    nameLabel->setText(groupInfo->name().value_or(""));
    avatarUrl = groupInfo->smallAvatarUrl().value_or("");
    placeholder = ui::Image::named(kGroupPlaceholder);
  } else {
    auto user = bc::me();
    nameLabel->setText(bc::myNick());
    desLabel->setText(KRTextFormat::withTexts(kUserNumber, {bc::myUid()}));
    avatarUrl = user ? user->smallAvatarUrl().value_or("") : std::string();
    placeholder = ui::Image::named(kUserPlaceholder);
  }
  // The same avatar goes to the head of the page and to the middle of the code.
  KRImageLoader::shared().setImage(avatarImageView->imageView(), avatarUrl, placeholder);
  KRImageLoader::shared().setImage(logoImageView, avatarUrl, placeholder);

  // Without a code nothing is scheduled and barcodeImage stays null, which saveBarCode and
  // shareToWeibo both handle. composeCard draws whatever the logo view shows when it runs, so the
  // delay is the time the avatar has to arrive.
  if (auto code = codePicture(cardContent())) {
    barCodeImageView->setImage(code);
    std::weak_ptr<BarcodeCardViewController> weak = sharedAs<BarcodeCardViewController>();
    base::MainQueue::shared().after(kComposeDelay, [weak] {
      if (auto s = weak.lock()) s->composeCard();
    });
  }
}

// Meant to run once per page. The result goes back into barCodeImageView, itself part of codeView,
// so a second run would draw the card inside itself. A failed render leaves the plain code on
// screen and barcodeImage null.
void BarcodeCardViewController::composeCard() {
  if (!codeView) return;
  auto picture = ui::Renderer::render(*codeView, ui::Image::screenScale());
  if (!picture) return;
  barCodeImageView->setImage(picture);
  barcodeImage = picture;
}

void BarcodeCardViewController::toolRightBtnAction() {
  auto sheet = KRCustomerSheet::load();
  if (!sheet) return;
  sheet->bShowShareSection = true;
  // Hiding these two targets fixes the row numbers that customerSheetClickAt switches on. Showing
  // one of them again means renumbering the kShareTo...Row constants.
  sheet->bHideShareToFriendCircle = true;
  sheet->bHideShareToUnion = true;
  // Each inner list of key and value pairs becomes a JSON object. The text under kActionKey is
  // what customerSheetClickAt compares, so the two must stay the same constants.
  sheet->operateArray = nlohmann::json::array(
      {{{KRCustomerSheet::kOpKey, kSaveOp},
        {KRCustomerSheet::kIconKey, kSaveIcon},
        {KRCustomerSheet::kIconHighLightKey, kSaveIconHover},
        {KRCustomerSheet::kActionKey, kSaveAction}},
       {{KRCustomerSheet::kOpKey, kCopyLinkOp},
        {KRCustomerSheet::kIconKey, kCopyLinkIcon},
        {KRCustomerSheet::kIconHighLightKey, kCopyLinkIconHover},
        {KRCustomerSheet::kActionKey, kCopyLinkAction}}});
  sheet->sheetDelg = std::static_pointer_cast<KRCustomerSheetDelg>(sharedAs<BarcodeCardViewController>());
  sheet->setCustomerSheet();
  sheet_ = sheet;
}

// The section decides what counts: operations go by action name, share targets by row. A missing
// or unknown action matches neither name and does nothing.
void BarcodeCardViewController::customerSheetClickAt(const ui::IndexPath& indexPath,
                                                     const std::optional<std::string>& action) {
  if (indexPath.section == KRCustomerSheet::kOperateSection) {
    // Operations are named by the item; only the page's own are run.
    if (action == kSaveAction) {
      saveBarCode();
    } else if (action == kCopyLinkAction) {
      copyLink();
    }
    return;
  }
  if (indexPath.section != KRCustomerSheet::kShareSection) return;
  switch (indexPath.row) {
    case kShareToGroupRow: return shareToConversation(KRRootSelectorViewController::kSelectTypeGroup);
    case kShareToFriendRow: return shareToConversation(KRRootSelectorViewController::kSelectTypeFriend);
    case kShareToWeiboRow: return shareToWeibo();
    case kShareToRzFriendRow: return shareToRuZodu(0);
    case kShareToRzMomentsRow: return shareToRuZodu(1);
    default: return;
  }
}

// Opens the chooser with this page as its delegate; the choice arrives later in rootSelector.
void BarcodeCardViewController::shareToConversation(int selectType) {
  auto selector = std::make_shared<KRRootSelectorViewController>();
  selector->setDelegate(std::static_pointer_cast<KRRootSelectorDelegate>(sharedAs<BarcodeCardViewController>()));
  selector->setSelectType(selectType);
  if (auto nav = navigationController()) {
    nav->presentViewController(selector, true);
  } else {
    presentViewController(selector, true);
  }
}

void BarcodeCardViewController::rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                             const KRRootSelection& selectedObject) {
  if (!selector) return;
  // An empty selection means no one was chosen, so the chooser closes and nothing is sent.
  if (std::holds_alternative<std::monostate>(selectedObject)) {
    selector->dismissViewController(true);
    return;
  }
  std::shared_ptr<KRGroupInfo> chatGroup;
  auto conversation = KRRootSelectorViewController::conversationForSelection(selectedObject, &chatGroup);
  // A refused choice leaves the chooser open for another one.
  if (!conversation) return;
  std::shared_ptr<KRMsgItemInfo> item;
  if (groupInfo) {
    // A group card names its group; without a name there is nothing to show.
    if (groupInfo->name().value_or("").empty()) return;
    item = KRAssemableMsgUtils::assembleGroupCardInfoby(groupInfo, conversation);
  } else {
    item = KRAssemableMsgUtils::assembleCardInfoBy(bc::me(), conversation);
  }
  if (!item) return;
  // The alert's callback keeps conversation and item alive but neither screen: if the chooser is
  // gone when the answer comes, nothing is sent.
  std::weak_ptr<BarcodeCardViewController> weak = sharedAs<BarcodeCardViewController>();
  std::weak_ptr<KRRootSelectorViewController> weakSelector = selector;
  selector->showComfirmShareAlert(conversation, [weak, weakSelector, conversation, item](bool confirmed) {
    auto selector = weakSelector.lock();
    if (!selector) return;
    if (!confirmed) return;
    // The result is empty when the message went out and otherwise holds the reason for refusal. It
    // is copied into the completion below, so the tip appears on this page after the chooser has
    // left it.
    const auto refused = KRShareBySendMsgUtils::shareBySendMsg(conversation, item, nullptr);
    selector->dismissViewController(true, [weak, refused] {
      auto s = weak.lock();
      if (!s) return;
      // Nothing was sent: say why rather than "已分享".
      utils::KRUIUtils::showCommonTip(refused ? std::string_view(*refused) : kShared, s->view());
    });
  });
}

void BarcodeCardViewController::shareToWeibo() {
  auto nav = navigationController();
  auto user = bc::me();
  // Without a linked Weibo account the binding screen opens instead and the share ends here;
  // nothing is kept to resume it.
  if (!user || !user->wbUid || user->wbUid->empty()) {
    if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb), true);
    return;
  }
  KRScreenFactories::ShareWeiboArgs args;
  const std::string nick = bc::myNick();
  if (groupInfo) {
    const std::string name = groupInfo->name().value_or("");
    const bool isUnion = groupInfo->cat2 != 0;
    args.titleName = KRTextFormat::withTexts(isUnion ? kWbUnionTitle : kWbGroupTitle, {name});
    // The placeholders are filled in order, so the sender's nick must come before the group's
    // name.
    args.shareDescription = KRTextFormat::withTexts(isUnion ? kWbUnionText : kWbGroupText, {nick, name});
  } else {
    args.titleName = KRTextFormat::withTexts(kWbUserTitle, {nick});
    args.shareDescription = KRTextFormat::withTexts(kWbUserText, {nick});
  }
  args.linkString = cardLink();
  // Before the card is composed (or when the code failed) the status goes
  // without a picture rather than not at all.
  if (barcodeImage) {
    args.thumbnailImg = barcodeImage;
    args.imgData = barcodeImage->pngData();
  }
  auto composer = KRScreenFactories::make(KRScreenFactories::kShareWeibo, std::move(args));
  if (nav) {
    nav->presentViewController(composer, true);
  } else {
    presentViewController(composer, true);
  }
}

void BarcodeCardViewController::shareToRuZodu(int scene) {
  KRRuZoduCard::Card card;
  if (groupInfo) {
    // The name is filled in and the counts are appended: 12 members of at most 500 give
    // "周末徒步(12/500)".
    card.title = KRTextFormat::withTexts("%@(", {groupInfo->name().value_or("")}) + std::to_string(groupInfo->memberCount) +
                 "/" + std::to_string(groupInfo->maxMembers) + ")";
    if (groupInfo->cat1() != KRGroupInfo::kCatPrivateGroup) card.description = groupInfo->intra().value_or("");
    card.thumbKey = groupInfo->smallAvatarUrl().value_or("");
    card.fallbackPicture = kRzGroupThumb;
    // The JPEG quality for a second attempt when the avatar is too large as a thumbnail; a group's
    // is squeezed harder than a user's.
    card.smallerThumbQuality = kRzGroupSmallerQuality;
  } else {
    auto user = bc::me();
    card.title = std::string(kRzUserTitle);
    card.description = bc::myNick();
    card.thumbKey = user ? user->smallAvatarUrl().value_or("") : std::string();
    card.fallbackPicture = kRzUserThumb;
    card.smallerThumbQuality = kRzUserSmallerQuality;
  }
  card.url = cardLink();
  KRRuZoduCard::send(card, scene);
}

void BarcodeCardViewController::saveBarCode() {
  if (!barcodeImage) {
    // Nothing composed yet (or no code at all): nothing reaches the album.
    imageDidFinishSaving(true);
    return;
  }
  base::Error error;
  // The album gets PNG, which loses nothing, so the modules stay as sharp as they were rendered.
  const bool saved = KRCommonUtils::writeImageDataToSavedPhotosAlbum(barcodeImage->pngData(), &error).has_value();
  if (!saved) PLX_LOG_WARN("QR card not saved: {}", error.description);
  imageDidFinishSaving(!saved);
}

void BarcodeCardViewController::imageDidFinishSaving(bool failed) {
  utils::KRUIUtils::showCommonTipWithHook(failed ? kSaveFailed : kSaved, view());
}

void BarcodeCardViewController::copyLink() {
  auto& board = ui::Pasteboard::generalPasteboard();
  board.setString(cardLink());
  board.setPersistent(true);
  utils::KRUIUtils::showCommonTip(kLinkCopied, view(), kLinkTipSeconds);
}

}  // namespace parlix
