/*
 * Builds a settings-style screen: a table of actions between a header with an emblem and version
 * label and a footer with a terms button. viewDidLoad first fills rows_ with the indexes of the
 * titles to show, then creates the table and its two end views. Both cell drawing and taps go
 * through rows_, so a title and its action stay paired when a row is left out. Taps lead to the
 * rating page, an introduction screen, a version check or a feedback page. The version check
 * finishes in a callback and uses versionHud_ as its busy marker.
 */
#include "profile/AboutViewController.h"

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/URLHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Common/KRVersionFile.h"
#include "Utils/Shell/KRAppCommentGuideVc.h"
#include "platform/base/Log.h"
#include "platform/base/Url.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace about_view_controller {

constexpr std::string_view kCellId = "AboutCell";
// These tags are how a reused cell's title and lines are found again, so they must differ from
// each other within one cell.
constexpr int kTitleTag = 1;
constexpr int kTopLineTag = 2;
constexpr int kBottomLineTag = 3;
constexpr double kFooterHeight = 80;
constexpr double kEmblemSize = 72;
// The emblem is a local variable in makeHeadView; layoutHeadView finds it again through this tag.
constexpr int kEmblemTag = 10;

std::shared_ptr<ui::ImageView> lineView(const ui::Rect& frame, int tag) {
  auto line = std::make_shared<ui::ImageView>(frame);
  line->setImage(ui::Image::named(std::string(AboutViewController::kLinePicture)));
  line->setTag(tag);
  return line;
}

}  // namespace about_view_controller

// The store channel gets the bare version, any other channel is appended. Version "2.1" on a
// channel named "beta" gives "版本:2.1_beta".
std::string AboutViewController::versionText(std::string_view bundleVersion, std::string_view channel) {
  if (channel == kAppStoreChannel) return "版本:" + std::string(bundleVersion);
  return "版本:" + std::string(bundleVersion) + "_" + std::string(channel);
}

nlohmann::json AboutViewController::feedbackParameters() {
  auto& engine = KorvaleEngine::shareInstance();
  const auto& device = ui::Device::currentDevice();
  nlohmann::json params = nlohmann::json::object();
  params["uid"] = engine.uid();
  params["px_device"] = device.model;
  params["px_system"] = "iOS " + device.systemVersion;
  // Only Wi-Fi counts as Wi-Fi; mobile data and no network are both "not_wifi".
  params["px_network"] =
      net::Reachability::forInternetConnection()->currentReachabilityStatus() == net::ReachableViaWiFi ? "wifi"
                                                                                                       : "not_wifi";
  params["px_version"] = KorvaleEngineCore::bundleVersion();
  // The key is left out altogether when there is no user, or when the phone is missing or empty,
  // so a blank number is never sent.
  if (auto user = engine.userInfo(); user && user->phone && !user->phone->empty()) params["telephone"] = *user->phone;
  return params;
}

// An empty result means "do not open": openFeedback returns on it. The host comparison comes
// before the parameters are gathered, so no user data is put into an address that failed it.
std::string AboutViewController::feedbackAddress() {
  const std::string page = DeploymentSettings::text(kSupportUrlSetting);
  const std::string webHost = DeploymentSettings::text(KRMsgLinkerHandler::kWebHostSetting);
  // The query carries the user's id and phone: never to another host.
  if (page.empty() || webHost.empty() || !base::isSameHost(page, webHost)) {
    PLX_LOG_WARN("the feedback page is not on the service's web host; not opened");
    return {};
  }
  return URLHelper::getURL(page, feedbackParameters());
}

void AboutViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  root->setFrame(ui::Screen::mainScreen().applicationFrame());
  root->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  const ui::Rect b = root->bounds();
  // Without a title bar the table starts at the top of the view. With a bar ending at 64 in a view
  // 568 high, the table gets y 64 and height 504.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  aboutTable = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top), ui::TableViewStyle::Plain);
  aboutTable->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  aboutTable->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  aboutTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  // rows_ maps a visible row to its index in kRows. Index 0, the rating entry, is dropped when its
  // store address cannot be opened; with four titles rows_ is then {1, 2, 3}. It is filled before
  // the table gets its data source, which reads it.
  rows_.clear();
  for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row)
    if (row != 0 || KRExternalLinks::canOpen(KRAppCommentGuideVc::storeAddressToRate()))
      rows_.push_back(row);
  auto self = sharedAs<AboutViewController>();
  aboutTable->setDataSource(self);
  aboutTable->setDelegate(self);
  // Index 0 puts the table beneath the subviews the root already has, so it cannot cover them.
  root->insertSubview(aboutTable, 0);

  // makeHeadView creates both headView and versionLabel, so it has to run before the resizing, the
  // layout and the version text below.
  makeHeadView();
  // On short screens the header gives up some height. This must happen before layoutHeadView,
  // which places the emblem and label from the header's current bounds.
  if (ui::Screen::mainScreen().applicationFrame().height() < kShortFrame) {
    auto frame = headView->frame();
    frame.size.height -= kShortHeadCut;
    headView->setFrame(frame);
  }
  layoutHeadView();
  makeBottomView();
  aboutTable->setTableHeaderView(headView);
  aboutTable->setTableFooterView(bottomAbout);
  versionLabel->setText(versionText(KorvaleEngineCore::bundleVersion(), KRCommonUtils::clientChannel()));
}

// The frames set here for the emblem and label are provisional; layoutHeadView replaces them once
// the header has its final height.
void AboutViewController::makeHeadView() {
  const double width = view()->bounds().width();
  headView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kHeadHeight));
  auto emblem = std::make_shared<ui::ImageView>(ui::Image::named(std::string(kEmblemPicture)));
  const double size = about_view_controller::kEmblemSize;
  emblem->setFrame(ui::Rect((width - size) / 2, 0, size, size));
  headView->addSubview(emblem);
  versionLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, width, 20));
  versionLabel->setFont(ui::Font::systemFont(14));
  versionLabel->setTextColor(ui::Color::rgb255(110, 110, 110));
  versionLabel->setTextAlignment(ui::TextAlignment::Center);
  headView->addSubview(versionLabel);
  emblem->setTag(about_view_controller::kEmblemTag);
}

void AboutViewController::layoutHeadView() {
  // The emblem keeps what room the label leaves, so a shorter header still shows both.
  auto emblem = headView->viewWithTag(about_view_controller::kEmblemTag);
  const ui::Rect hb = headView->bounds();
  // The emblem is at most its full size and otherwise 50 less than the header height. A header 120
  // high gives side 70, y 10 and a label at 88; one 160 high gives side 72, y 29 and a label at
  // 128.
  const double side = std::min(about_view_controller::kEmblemSize, hb.height() - 50);
  const double y = std::max(8.0, (hb.height() - 30 - side) / 2);
  if (emblem) emblem->setFrame(ui::Rect((hb.width() - side) / 2, y, side, side));
  versionLabel->setFrame(ui::Rect(0, hb.height() - 32, hb.width(), 20));
}

void AboutViewController::makeBottomView() {
  const double width = view()->bounds().width();
  bottomAbout = std::make_shared<ui::View>(ui::Rect(0, 0, width, about_view_controller::kFooterHeight));
  termsButton = std::make_shared<ui::Button>(ui::Rect((width - 120) / 2, 30, 120, 30));
  termsButton->setTitle(std::string(kTermsTitle));
  termsButton->setFont(ui::Font::systemFont(14));
  termsButton->setTitleColor(ui::Color::rgb255(15, 157, 244));
  // The controller holds the button and the button holds this action, so a strong reference would
  // form a cycle and keep both alive. The button is captured as a raw pointer for the same reason:
  // it must not own itself through its own action.
  std::weak_ptr<AboutViewController> weak = sharedAs<AboutViewController>();
  termsButton->addAction(
      [weak, raw = termsButton.get()] {
        if (auto s = weak.lock()) s->readprotocolAction(raw);
      },
      ui::ControlEvent::TouchUpInside);
  bottomAbout->addSubview(termsButton);
}

int AboutViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(rows_.size()); }

ui::TableViewCellPtr AboutViewController::tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) {
  namespace avc = about_view_controller;
  auto cell = tv.dequeueReusableCell(std::string(avc::kCellId));
  // Only what is the same for every row is set up here. Anything that depends on the row belongs
  // after this block, because a reused cell skips it.
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, std::string(avc::kCellId));
    cell->setBackgroundColor(ui::Color::whiteColor());
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    auto title = std::make_shared<ui::Label>(ui::Rect(11, 10, 200, 20));
    title->setFont(ui::Font::systemFont(16));
    title->setTextColor(ui::Color::black());
    title->setTag(avc::kTitleTag);
    cell->contentView()->addSubview(title);
    const double width = tv.bounds().width();
    cell->contentView()->addSubview(avc::lineView(ui::Rect(0, 0, width, 1), avc::kTopLineTag));
    cell->contentView()->addSubview(avc::lineView(ui::Rect(11, 43, width - 11, 1), avc::kBottomLineTag));
  }
  // A reused cell still carries the text and lines of its former row, so title, top line and
  // bottom line are set on each call. A row outside rows_ gets an empty title.
  const bool shown = ip.row >= 0 && ip.row < static_cast<int>(rows_.size());
  if (auto title = std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(avc::kTitleTag)))
    title->setText(shown ? std::string(kRows[rows_[size_t(ip.row)]]) : std::string());
  // Just the first row shows its top line; elsewhere the bottom line of the row above already
  // marks the border.
  if (auto top = cell->contentView()->viewWithTag(avc::kTopLineTag)) top->setHidden(ip.row != 0);
  if (auto bottom = cell->contentView()->viewWithTag(avc::kBottomLineTag)) {
    // The last row's line spans the full width, the others start at 11 to align with the title. In
    // a table 320 wide that is 320 against 309.
    const double x = ip.row + 1 == static_cast<int>(rows_.size()) ? 0 : 11;
    bottom->setFrame(ui::Rect(x, 43, tv.bounds().width() - x, 1));
  }
  return cell;
}

void AboutViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) {
  tv.deselectRowAtIndexPath(ip, true);
  if (ip.row < 0 || ip.row >= static_cast<int>(rows_.size())) return;
  // The cases are kRows indexes, not visible positions. With the rating entry left out, a tap on
  // the first visible row yields 1 and opens the introduction. Reordering kRows means changing
  // these cases and the row 0 test in viewDidLoad.
  switch (rows_[size_t(ip.row)]) {
    case 0: rateApplication(); break;
    case 1: showIntroduce(); break;
    case 2: checkVersion(); break;
    case 3: openFeedback(); break;
    default: break;
  }
}

void AboutViewController::rateApplication() {
  // The rating prompt decides the same way: the review page unless the
  // service closed it on newer systems.
  const std::string page = KRAppCommentGuideVc::storeAddressToRate();
  if (!page.empty()) KRExternalLinks::openOrTell(page);
}

void AboutViewController::showIntroduce() {
  auto intro = std::make_shared<XKIntroViewController>();
  // The delegate is set before the push so that the introduction can report back through
  // introduceVcFinish, which takes it off the stack.
  intro->delegate = sharedAs<AboutViewController>();
  if (auto nav = navigationController()) nav->pushViewController(intro, true);
}

void AboutViewController::introduceVcFinish(XKIntroViewController& intro) {
  auto nav = navigationController();
  // Pops only while the introduction is the top screen. A repeated or late call then cannot remove
  // this screen or another one.
  if (nav && nav->topViewController().get() == &intro) nav->popViewController(true);
}

void AboutViewController::checkVersion() {
  if (versionHud_) return;  // one check at a time
  versionHud_ = utils::KRUIUtils::showProcessHud(kCheckingText, view());
  // The check may outlast this screen. The weak reference lets the screen go away meanwhile, and
  // the callback then does nothing.
  std::weak_ptr<AboutViewController> weak = sharedAs<AboutViewController>();
  KRVersionFile::check([weak](const KRVersionFile& file) {
    auto self = weak.lock();
    if (!self) return;
    // Each outcome must clear versionHud_, directly or through finishHud; a branch that left it
    // set would make checkVersion ignore later taps.
    switch (file.outcome) {
      case KRVersionFile::Outcome::Failed:
        self->finishHud(utils::KRUIUtils::kWarningPicture, kCheckFailed);
        break;
      case KRVersionFile::Outcome::Current:
        self->finishHud(utils::KRUIUtils::kCheckmarkPicture, kUpToDate);
        break;
      case KRVersionFile::Outcome::Newer: {
        // A newer version needs no result text here, so the progress view is hidden at once before
        // the file makes its announcement.
        if (self->versionHud_) self->versionHud_->hide(true);
        self->versionHud_.reset();
        file.announce();
        break;
      }
    }
  });
}

// Turns the running progress view into a result with picture and text, then hides it after
// kResultSeconds. The member is emptied first, so a new check can start while the old result is
// still on screen.
void AboutViewController::finishHud(std::string_view picture, std::string_view text) {
  auto hud = std::move(versionHud_);
  versionHud_.reset();
  if (!hud) return;
  hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(std::string(picture))));
  hud->setMode(ui::ProgressHUDMode::CustomView);
  hud->setLabelText(std::string(text));
  hud->hide(true, kResultSeconds);
}

void AboutViewController::openFeedback() {
  const std::string address = feedbackAddress();
  if (address.empty()) return;
  KRMsgLinkerHandler::handleDealWithHref(address, navigationController());
}

// The sender is not used. The configured address is passed on without user parameters, unlike the
// feedback page, and an empty setting makes the tap do nothing.
void AboutViewController::readprotocolAction(ui::Control*) {
  const std::string page = DeploymentSettings::text(kTermsUrlSetting);
  if (page.empty()) return;
  KRMsgLinkerHandler::handleDealWithHref(page, navigationController());
}

}  // namespace parlix
