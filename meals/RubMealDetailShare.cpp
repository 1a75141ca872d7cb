// Sharing a meal invitation from its detail: the more sheet with its
// snapshot, and the just-published share panel's Weibo, RuZodu moments,
// groups and unions. What a share carries (texts, cut title, thumbnail, the
// confirm panel, card or repost) is the feed sheet's; the screen adds its
// snapshot and the landing id of the invitation's own record.

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRRuZoduCard.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Feeds/KRFeedShareActionSheet.h"
#include "Utils/Views/KRCustomerSheet.h"
#include "Utils/Views/ViewBuilders.h"
#include "meals/RubMealDetailViewController.h"
#include "meals/RubMealDetailViewControllerDelegate.h"
#include "platform/base/Json.h"
#include "platform/social/RuZoduSDK.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace parlix {
namespace rub_meal_detail_share {

using Detail = RubMealDetailViewController;

// The application's own picture, for a share without a snapshot.
constexpr std::string_view kAppIcon = "icon";
// The places start at 26 and are 76 high, so they end at 102 and leave 6 points under the names. A
// taller icon or name needs a larger height here.
constexpr double kPanelHeight = 108;
// Both the width of a place and the step from one to the next: four places run from 0 to 320.
constexpr double kItemWidth = 80;
constexpr double kIconSide = 54;
constexpr ui::Color kItemInk = ui::Color::rgb255(102, 102, 102);

// The sheets answer the screen through this, so the screen's own interface
// stays as it is; the screen is not retained.
class SheetOwner : public KRFeedShareActionSheetDelegate {
 public:
  // The screen keeps this object in shareActionOwner, so a strong pointer back would form a cycle
  // and neither would be freed.
  explicit SheetOwner(std::weak_ptr<Detail> screen) : screen_(std::move(screen)) {}
  void deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) override {
    if (auto s = screen_.lock()) s->deleteFeedInShareAction(feed);
  }

 private:
  std::weak_ptr<Detail> screen_;
};

// A new sheet owned by the screen, on its working feed.
std::shared_ptr<KRFeedShareActionSheet> sheetFor(Detail& screen) {
  // Made on first use and then reused, so the more sheet and the panel's sheets report to the same
  // owner.
  if (!screen.shareActionOwner)
    screen.shareActionOwner = std::make_shared<SheetOwner>(screen.sharedAs<Detail>());
  auto sheet = KRFeedShareActionSheet::init();
  sheet->setOwner(screen.sharedAs<Detail>(), screen.shareActionOwner);
  // The sheet works on the screen's current feed, so a snapshot has to be stored in that feed
  // before the sheet needs it, as moreAction does.
  sheet->setShareFeedInfo(screen.feedInfo);
  return sheet;
}

}  // namespace rub_meal_detail_share

namespace rmds = rub_meal_detail_share;

// ---- The share panel -------------------------------------------------------------------------------

void RubMealDetailViewController::setUpSharePanel() {
  if (!rubMealShareView) return;
  auto frame = rubMealShareView->frame();
  frame.size.height = rmds::kPanelHeight;
  rubMealShareView->setFrame(frame);
  auto title = views::label(ui::Rect(10, 4, 200, 18), 13, rmds::kItemInk);
  title->setText(std::string(kShareTo));
  rubMealShareView->addSubview(title);

  // The screen holds the buttons and the buttons hold their actions, so a strong capture would
  // keep the screen alive for good.
  std::weak_ptr<RubMealDetailViewController> weak = sharedAs<RubMealDetailViewController>();
  // One row per target: the screen's field that receives the button, what is drawn, and the member
  // function a tap runs. A new target must also join the list in refreshSharePanel, or its place
  // stays at x 0 on top of the first.
  struct Item {
    std::shared_ptr<ui::Button>* button;
    std::string_view title;
    std::string_view icon;
    void (RubMealDetailViewController::*action)();
  };
  const Item items[] = {
      {&rubMealShareWeiboButton, KRCustomerSheet::kWeiboTitle, KRCustomerSheet::kWeiboIcon,
       &RubMealDetailViewController::rubMealShareWeiboAction},
      {&rubMealShareRuZoduButton, kRzMomentsTitle, KRCustomerSheet::kRzMomentsIcon,
       &RubMealDetailViewController::rubMealShareRuZoduAction},
      {&rubMealShareGroupButton, KRCustomerSheet::kGroupTitle, KRCustomerSheet::kGroupIcon,
       &RubMealDetailViewController::rubMealShareGroupAction},
      {&rubMealShareUnionButton, KRCustomerSheet::kUnionTitle, KRCustomerSheet::kUnionIcon,
       &RubMealDetailViewController::rubMealShareUnionAction},
  };
  // Each target is its picture over its name in a place of its own, so a
  // target the device cannot serve leaves no gap.
  for (const auto& item : items) {
    // The x of 0 is provisional and refreshSharePanel sets the real one. The y of 26 clears the
    // title, which ends at 22.
    auto place = std::make_shared<ui::View>(ui::Rect(0, 26, rmds::kItemWidth, 76));
    auto button = views::button(ui::Rect((rmds::kItemWidth - rmds::kIconSide) / 2, 0, rmds::kIconSide, rmds::kIconSide));
    button->setImage(ui::Image::named(item.icon));
    // The member pointer is copied into the closure because the table is gone when this method
    // returns. A tap that outlives the screen does nothing.
    button->addAction(
        [weak, action = item.action] {
          if (auto s = weak.lock()) ((*s).*action)();
        },
        ui::ControlEvent::TouchUpInside);
    place->addSubview(button);
    auto name = views::label(ui::Rect(0, 58, rmds::kItemWidth, 18), 12, rmds::kItemInk);
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setText(std::string(item.title));
    place->addSubview(name);
    rubMealShareView->addSubview(place);
    *item.button = button;
  }
  // Has to follow the loop: the layout finds each place through its button's superview.
  refreshSharePanel();
}

// Asks the SDK again and lays the places out from zero, so it can be repeated whenever the answer
// may have changed. With RuZodu the places stand at 0, 80, 160 and 240; without it the other three
// stand at 0, 80 and 160.
void RubMealDetailViewController::refreshSharePanel() {
  if (!rubMealShareRuZoduButton) return;
  const bool usable = showShareRzIcon();
  rubMealShareRuZoduButton->setEnabled(usable);
  // Without RuZodu on the device its moments are not offered at all: a
  // pale button that does nothing tells the person nothing.
  double x = 0;
  for (const auto* button : {&rubMealShareWeiboButton, &rubMealShareRuZoduButton, &rubMealShareGroupButton,
                             &rubMealShareUnionButton}) {
    auto place = *button ? (*button)->superview() : nullptr;
    if (!place) continue;
    const bool shown = *button != rubMealShareRuZoduButton || usable;
    // Set in both directions, so a place hidden by an earlier refresh comes back once RuZodu is
    // usable.
    place->setHidden(!shown);
    if (!shown) continue;
    auto frame = place->frame();
    frame.origin.x = x;
    place->setFrame(frame);
    x += rmds::kItemWidth;
  }
}

// An installed RuZodu that is too old counts the same as a missing one. The answer is not cached,
// so it can differ between drawing the panel and the tap.
bool RubMealDetailViewController::showShareRzIcon() {
  auto& sdk = social::RuZoduSDK::shared();
  return sdk.isAppInstalled() && sdk.isAppSupportApi();
}

// Drawn at the main screen's scale: at scale 2, a view 300 points wide gives 600 pixels. Callers
// check for a null picture.
std::shared_ptr<ui::Image> RubMealDetailViewController::imageFromView(ui::View& view) const {
  return ui::Renderer::render(view, ui::Screen::mainScreen().scale());
}

// ---- The more sheet ----------------------------------------------------------------------------------

void RubMealDetailViewController::moreAction() {
  if (!feedInfo) return;
  if (auto v = view()) v->endEditing(true);
  // Taken before the sheet is made, and anew at each opening. If drawing gives nothing, the feed
  // keeps the picture it had and the sheet still opens.
  if (rubMealContentView) {
    if (auto picture = imageFromView(*rubMealContentView)) feedInfo->rubMealShareImage = picture->pngData();
  }
  shareAction = rmds::sheetFor(*this);
  shareAction->showShareAction();
}

void RubMealDetailViewController::deleteFeedInShareAction(const std::shared_ptr<KRFeedInfo>& feed) {
  // When tell returns true the delegate has taken over and the screen stays where it is. Otherwise
  // the opener's block, if there is one, gets the feed, and the screen goes back in either case.
  if (auto d = detailDelegate()) {
    if (d->tell([&] { d->rubMealDetailViewControllerDeleteFeed(this, feed); })) return;
  }
  if (args.deleteFeed) args.deleteFeed(feed);
  backAction(nullptr);
}

void RubMealDetailViewController::viewWillDisappear(bool animated) {
  KRSuperViewController::viewWillDisappear(animated);
  // This hides the more sheet and leaves panelShareAction alone. The pointer is kept, so the
  // sheet's state can still be read afterwards.
  if (shareAction) shareAction->hiddenShareAction();
}

// ---- Weibo ------------------------------------------------------------------------------------------------

void RubMealDetailViewController::rubMealShareWeiboAction() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto me = engine ? engine->userInfo() : nullptr;
  // No engine, no user, and a missing or empty wbUid all lead to the binding screen. Nothing here
  // resumes the share after binding, so the person taps again.
  if (me && me->wbUid && !me->wbUid->empty()) return share2Weibo();
  pushScreen(KRScreenFactories::make(KRScreenFactories::kBindingWb));
}

void RubMealDetailViewController::share2Weibo() {
  if (!feedInfo) return;
  std::shared_ptr<ui::Image> picture;
  // The picture is chosen in order: the snapshot stored by moreAction, a fresh drawing of the
  // content, then the application's icon. Stored bytes that do not decode leave it null and fall
  // through to the next choice.
  if (feedInfo->rubMealShareImage) picture = ui::Image::fromData(*feedInfo->rubMealShareImage);
  if (!picture && rubMealContentView) picture = imageFromView(*rubMealContentView);
  if (!picture) picture = ui::Image::named(rmds::kAppIcon);

  KRScreenFactories::ShareWeiboArgs weibo;
  const auto texts = KRFeedShareActionSheet::weiboShare(*feedInfo);
  weibo.titleName = texts.title;
  weibo.shareDescription = texts.status;
  weibo.thumbnailImg = picture;
  if (picture) weibo.imgData = picture->pngData();
  weibo.linkString = KRMsgLinkerHandler::rubMealLandingLink(feedInfo->feedId.value_or(""));
  auto composer = KRScreenFactories::make(KRScreenFactories::kShareWeibo, std::move(weibo));
  if (auto nav = navigationController(); nav && composer) nav->presentViewController(composer, true);
}

// ---- RuZodu -------------------------------------------------------------------------------------------------

void RubMealDetailViewController::rubMealShareRuZoduAction() { shareFeed2Rz(kRzMomentsScene); }

// Text such as {"data":{"object":{"id":42}}} gives "42". Text that is no JSON object, or has no
// usable id there, gives the feed's own id, or an empty string if that is absent too.
std::string RubMealDetailViewController::rubMealLandingId() const {
  if (!feedInfo) return {};
  const auto record = base::json::parse(feedInfo->text.value_or(""));
  if (record && record->is_object()) {
    const auto& object = base::json::dictForKey(base::json::dictForKey(*record, "data"), "object");
    if (auto it = object.find("id"); it != object.end()) {
      // Strings are taken as they stand and integers are printed in decimal. Other types leave
      // this empty, which counts as no id, just like an empty string in the record.
      std::string id;
      if (it->is_string()) id = it->get<std::string>();
      else if (it->is_number_integer()) id = std::to_string(it->get<int64_t>());
      if (!id.empty()) return id;
    }
  }
  return feedInfo->feedId.value_or("");
}

void RubMealDetailViewController::shareFeed2Rz(int scene) {
  // Checked again at the tap, since RuZodu may have gone after the panel was drawn. It comes
  // before the feed check, so the tip appears even without a feed.
  if (!showShareRzIcon()) {
    utils::KRUIUtils::showCommonTip(KRFeedShareActionSheet::kRzMissing, view());
    return;
  }
  if (!feedInfo) return;
  auto card = KRFeedShareActionSheet::rzCard(*feedInfo, scene, nullptr);
  // Set after the card is built, so it replaces whatever url the card came with.
  card.url = KRMsgLinkerHandler::rubMealLandingLink(rubMealLandingId());
  KRRuZoduCard::send(card, scene);
}

// ---- Groups and unions ----------------------------------------------------------------------------------

void RubMealDetailViewController::rubMealShareGroupAction() {
  shareRootSelectorWithType(KRFeedShareActionSheet::kSelectGroups);
}

void RubMealDetailViewController::rubMealShareUnionAction() {
  shareRootSelectorWithType(KRFeedShareActionSheet::kSelectUnions);
}

void RubMealDetailViewController::shareRootSelectorWithType(int type) {
  if (!feedInfo) return;
  // Kept in a member because the chooser and the confirm panel go on after this call returns. A
  // new sheet for each tap starts without the previous choice.
  panelShareAction = rmds::sheetFor(*this);
  panelShareAction->shareRootSelectorWithType(type);
}

// Zero until a group or union share was started from the panel. Afterwards it reports on the
// latest such sheet, even when that share is over.
int RubMealDetailViewController::selectType() const { return panelShareAction ? panelShareAction->selectType() : 0; }

}  // namespace parlix
