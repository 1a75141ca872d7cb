/*
 * Lists the users near the device and shows a header for unread greetings. Loading runs in a
 * chain: a first-use check per account, a position from the location service, a request to the
 * engine, and then a list that replaces the old one. The menu either restarts that chain with
 * another gender or deletes the user's location. Message listener calls drive the header
 * independently of the list. Callbacks that arrive later hold the screen weakly and do nothing
 * once it is gone.
 */
#include "nearby/people/NearByPeopleViewController.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/NearByPeopleViewControllerDelegate.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRLocationServiceUtil.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "nearby/people/NearByUserCell.h"
#include "platform/base/Json.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace parlix {

namespace near_by_people_view_controller {
constexpr ui::Color kHeaderText = ui::Color::rgb255(51, 51, 51);
constexpr ui::Color kErrorText = ui::Color::rgb255(136, 136, 136);
constexpr double kErrorWidth = 280;
constexpr double kErrorHeight = 80;

// "%@" of a title format replaced by the title.
std::string withTitle(std::string_view format, std::string_view title) {
  std::string out(format);
  // Only the first "%@" is replaced, and 2 is its length. A format without one is returned as it
  // is, and the title is lost.
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, title);
  return out;
}
}  // namespace near_by_people_view_controller

// Only stores the arguments, and loading waits for viewDidLoad(). newMsgNum is kept as given and
// is capped later, in setNewMsgView().
std::shared_ptr<NearByPeopleViewController> NearByPeopleViewController::make(
    const KRScreenFactories::NearByPeopleArgs& args) {
  auto screen = std::shared_ptr<NearByPeopleViewController>(new NearByPeopleViewController());
  screen->newMsgNum = args.newMsgNum;
  screen->isFootprintSaved = args.isFootprintSaved;
  screen->delegate = args.delegate;
  return screen;
}

// Covers a screen that goes away without viewDidUnload(). listening_ is false if it was never
// registered or has already been removed. Asking for the existing manager may give null, and then
// there is nothing to leave.
NearByPeopleViewController::~NearByPeopleViewController() {
  if (!listening_) return;
  if (auto manager = KRMsgManager::existingInstance()) manager->removeMessageListener(this);
}

// The uid is part of the key, so each account on the device gets the first-use notice. For uid
// 20181 the key ends in "_20181".
std::string NearByPeopleViewController::firstUseKey(const std::string& uid) {
  return std::string(kFirstUseKey) + "_" + uid;
}

// Caps the count at kMaxShownCount: a value one below it is kept, and the value itself or anything
// higher becomes it. Zero and negative values pass through, but setNewMsgView() has returned
// before it would call this with them.
int32_t NearByPeopleViewController::shownCount(int32_t count) {
  return count > kMaxShownCount - 1 ? kMaxShownCount : count;
}

// The numbers are the rows of the menu: 1 gives "m", 2 gives "f", and 0 or any other value gives
// "all".
std::string_view NearByPeopleViewController::genderParameter(int32_t type) {
  return type == 1 ? "m" : type == 2 ? "f" : "all";
}

void NearByPeopleViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithImage(ui::Image::named(kMoreImage), action(&NearByPeopleViewController::moreAction));
  if (titleNavBarRightBtn)
    titleNavBarRightBtn->setImage(ui::Image::named(kMoreHoverImage), ui::ControlState::Highlighted);
}

void NearByPeopleViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto self = sharedAs<NearByPeopleViewController>();
  auto root = view();
  root->setBackgroundColor(ui::Color::whiteColor());
  const ui::Rect b = root->bounds();
  // Without a title bar the list starts at the very top. With one it starts below it and loses
  // that height.
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  const ui::Rect listFrame(0, top, b.width(), b.height() - top);
  // Lies under the table, whose background is clear, so it shows through. It also carries the
  // progress view while the list is empty, and the tips.
  bgview = std::make_shared<ui::View>(listFrame);
  bgview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  bgview->setBackgroundColor(ui::Color::whiteColor());
  root->addSubview(bgview);
  tableview = std::make_shared<ui::TableView>(listFrame);
  tableview->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableview->setBackgroundColor(ui::Color::clear());
  tableview->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableview->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  tableview->setTableFooterView(std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), 0)));
  root->addSubview(tableview);
  // The two views above were added after the title bar, so it is raised over them again.
  if (titleNavBar) root->bringSubviewToFront(titleNavBar);
  buildHeader();

  // Built here but not shown. handleFailLoation() adds it to the table, and the next position that
  // arrives takes it off.
  locationErrorLabel = std::make_shared<ui::Label>(
      ui::Rect(0, 0, near_by_people_view_controller::kErrorWidth, near_by_people_view_controller::kErrorHeight));
  locationErrorLabel->setNumberOfLines(0);
  locationErrorLabel->setFont(ui::Font::systemFont(14));
  locationErrorLabel->setTextColor(near_by_people_view_controller::kErrorText);
  locationErrorLabel->setTextAlignment(ui::TextAlignment::Center);
  locationErrorLabel->setBackgroundColor(ui::Color::clear());

  // Registered before the first load, so a change in the greetings is heard even while an alert is
  // still open. listening_ must be set along with this, as both places that remove the listener
  // rely on it.
  KRMsgManager::shareInstance().addMessageListener(std::static_pointer_cast<KRMessageListener>(self));
  listening_ = true;

  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string uid = engine ? engine->uid() : std::string();
  // Only handleViewLoad() sets this flag. A user who sees the alert but never completes a profile
  // is therefore asked again next time.
  if (base::UserDefaults::standard().boolForKey(firstUseKey(uid))) {
    handleViewLoad();
  } else {
    showFirstUseAlert();
  }
}

// Clearing listening_ keeps the destructor from removing the listener a second time. The views
// become null here, which is why other methods test them before use. The loaded users are kept.
void NearByPeopleViewController::viewDidUnload() {
  KRSuperViewController::viewDidUnload();
  if (listening_) {
    if (auto manager = KRMsgManager::existingInstance()) manager->removeMessageListener(this);
    listening_ = false;
  }
  tableview.reset();
  bgview.reset();
  msgContainView.reset();
  msglabel.reset();
  sayHiImageView.reset();
  goNewMsgbtn.reset();
  locationErrorLabel.reset();
}

// Builds the header without attaching it, which is left to setNewMsgView(). At a width of 320 the
// button is 300 wide and the label runs from 45 to 295 inside it, leaving 5 points.
void NearByPeopleViewController::buildHeader() {
  const double width = view()->bounds().width();
  msgContainView = std::make_shared<ui::View>(ui::Rect(0, 0, width, kHeaderHeight));
  msgContainView->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  goNewMsgbtn = std::make_shared<ui::Button>(ui::Rect(10, 10, width - 20, 40));
  goNewMsgbtn->addTarget(
      std::weak_ptr<NearByPeopleViewController>(sharedAs<NearByPeopleViewController>()),
      [weak = std::weak_ptr<NearByPeopleViewController>(sharedAs<NearByPeopleViewController>())](
          ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->goNewMsgAction(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  msgContainView->addSubview(goNewMsgbtn);
  sayHiImageView = std::make_shared<ui::ImageView>(ui::Rect(5, 5, 30, 30));
  // The picture and the label lie on top of the button. With interaction off, touches on them go
  // to the button.
  sayHiImageView->setUserInteractionEnabled(false);
  goNewMsgbtn->addSubview(sayHiImageView);
  msglabel = std::make_shared<ui::Label>(ui::Rect(45, 5, width - 70, 30));
  msglabel->setFont(ui::Font::systemFont(15));
  msglabel->setTextColor(near_by_people_view_controller::kHeaderText);
  msglabel->setBackgroundColor(ui::Color::clear());
  msglabel->setUserInteractionEnabled(false);
  goNewMsgbtn->addSubview(msglabel);
}

// ---- Opening ---------------------------------------------------------------------------------

void NearByPeopleViewController::showFirstUseAlert() {
  // Leads to the list in one or two steps: if the profile is complete, OK loads it at once.
  // Otherwise a second alert sends the user to the profile editor, and profileSaved() decides what
  // happens next.
  std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
  KRAlertView::make(std::string(kFirstUseTitle), std::string(kFirstUseMessage), std::string(kOk), [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto engine = KorvaleEngine::shareInstancePtr();
    auto me = engine ? engine->userInfo() : nullptr;
    // Needs both a gender and an avatar, each present and not empty. The presence tests come
    // first, so nothing unset is read. With no engine or no user record the profile counts as
    // incomplete.
    const bool complete = me && me->gender && !me->gender->empty() && me->avatarId && !me->avatarId->empty();
    if (complete) return self->handleViewLoad();
    KRAlertView::make(std::string(kProfileTitle), std::string(kProfileMessage), std::string(kOk), [weak] {
      if (auto s = weak.lock()) s->openProfileEditor();
    })->show();
  })->show();
}

void NearByPeopleViewController::openProfileEditor() {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::EditProfileArgs args;
  args.editFromNearBy = true;
  std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
  // The editor reports back through this callback, which may come after this screen has gone,
  // hence the weak pointer.
  args.profileSaved = [weak](bool saved) {
    if (auto s = weak.lock()) s->profileSaved(saved);
  };
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kEditProfile, args), true);
}

// A saved profile is taken as enough and is not checked again. Otherwise the user is sent back to
// the root, and since the first-use flag is still unset, the notice will return.
void NearByPeopleViewController::profileSaved(bool saved) {
  if (saved) return handleViewLoad();
  if (auto nav = navigationController()) nav->popToRootViewController(false);
}

// The one entry to loading, reached when the flag is already set, when the profile is complete, or
// after it was saved. That is why the first-use flag can be written here.
void NearByPeopleViewController::handleViewLoad() {
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string key = firstUseKey(engine ? engine->uid() : std::string());
  auto& defaults = base::UserDefaults::standard();
  if (!defaults.boolForKey(key)) defaults.setBool(true, key);
  const int32_t stored = KRSettingConfig::staticInstance().scanNearbyUserGender();
  // Only 0 to 2 are valid choices. A stored 3 or -1 falls back to 0, which asks for everyone.
  chooseUserType = stored >= 0 && stored <= 2 ? stored : 0;
  // The conversation supplies the avatar for the header. The count comes from newMsgNum, as handed
  // to make().
  setNewMsgView(KRMsgManager::shareInstance().getAndCreateConversationByUserId(std::string(kGreetingsPeer)));
  getNearbyPeople();
}

// ---- Loading ---------------------------------------------------------------------------------

void NearByPeopleViewController::getNearbyPeople() {
  if (!KRLocationServiceUtil::isLocationServiceOpen()) return handleFailLoation();
  // Location counts as open until a refusal says otherwise. The failure callback clears this on
  // the denied text, and handleFailLoation() chooses its message by it.
  isLocationOpen = true;
  std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
  KRLocationServiceUtil::shareInstance().getUserCurrentLocation(
      [weak](const std::optional<std::string>& text) {
        auto s = weak.lock();
        if (!s) return;
        // A request refused as denied for the application is the privacy
        // case, not the network's.
        if (text == utils::KRUIUtils::documentOfLocationDenied()) s->isLocationOpen = false;
        s->handleFailLoation();
      },
      [weak](const geo::Location& fix) {
        auto s = weak.lock();
        if (!s) return;
        // A position with both values at kNoFix is no position, so it takes the same path as a
        // failure.
        if (fix.coordinate.latitude == kNoFix && fix.coordinate.longitude == kNoFix) return s->handleFailLoation();
        s->latitude = fix.coordinate.latitude;
        s->longitude = fix.coordinate.longitude;
        // The message from an earlier failure has to go before the new list appears beneath it.
        if (s->locationErrorLabel) s->locationErrorLabel->removeFromSuperview();
        s->doGetNearbyPeople();
      });
}

void NearByPeopleViewController::doGetNearbyPeople() {
  // A coordinate still at kNoFix, or at exactly 0, counts as no position. The list is then emptied
  // and nothing is sent.
  if (longitude == kNoFix || latitude == kNoFix || longitude == 0 || latitude == 0) {
    nearbyAllUserArr.clear();
    if (tableview) tableview->reloadData();
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // The menu stays off while a request runs, so another gender can't be chosen before this answer
  // is in.
  setMoreEnabled(false);
  // An empty list shows the progress on the view behind it, and a filled one on the table itself.
  showProgressMsg(kLoading, nearbyAllUserArr.empty() ? bgview : ui::ViewPtr(tableview));
  const std::string uid = engine->uid();
  // The engine call below takes longitude before latitude. Both are numbers of the same type, so
  // the compiler would not notice a swap.
  const float lon = float(longitude);
  const float lat = float(latitude);
  const std::string gender(genderParameter(chooseUserType));
  std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        // A screen that has been taken off its navigation stack ignores the answer.
        if (!self || !self->navigationController()) return;
        self->hideProgress();
        self->setMoreEnabled(true);
        // Three outcomes are kept apart: no reply at all, a reply that reports an error, and a
        // good one. The first two return before takeList(), so the present list stays.
        if (!reply) return utils::KRUIUtils::showWarningTip(kLoadFailed, self->bgview);
        // An error reply keeps the list, but says why (it used to say nothing).
        if (!isGoodReply(reply)) return utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
        self->takeList(*reply);
      },
      [&](int32_t tag, base::Error*) {
        // Neither a range nor a last update: the service's own settings decide.
        return engine->peopleGetNewNearbyWithuid(uid, lon, lat, 0, gender, 0, tag, nullptr);
      },
      "people nearby");
}

// Replaces the list, as the request has no paging. It must only be given a good reply, because the
// old users are dropped before the new ones are read.
void NearByPeopleViewController::takeList(const nlohmann::json& reply) {
  nearbyAllUserArr.clear();
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  for (const auto& entry : base::json::arrayForKey(result, "users")) {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(entry);
    nearbyAllUserArr.push_back(std::move(user));
  }
  if (tableview) {
    tableview->reloadData();
    // Goes back to the top, which lies above 0 by the inset: with a top inset of 60 the offset is
    // -60.
    tableview->setContentOffset({0, -tableview->contentInset().top}, true);
  }
  // Nothing here changes isFootprintSaved, so a screen made with false tells its delegate after
  // each list it takes in.
  if (!isFootprintSaved) tellFootprint(true);
}

// Reports true after a list has loaded and false once the location is deleted. With no delegate
// left it does nothing.
void NearByPeopleViewController::tellFootprint(bool saved) {
  if (auto d = delegate.lock()) d->handleFootprint(saved);
}

void NearByPeopleViewController::handleFailLoation() {
  // Forgets the last position, so a later doGetNearbyPeople() cannot send an outdated one. The
  // users already listed are not touched.
  if (latitude != kNoFix && longitude != kNoFix) {
    latitude = kNoFix;
    longitude = kNoFix;
  }
  if (!locationErrorLabel || !tableview) return;
  const ui::Rect b = tableview->bounds();
  ui::Rect frame = locationErrorLabel->frame();
  // Centres the message in the table. With bounds of 320 by 400 at the origin, the 280 by 80 label
  // goes to (160 - 140, 200 - 40) = (20, 160).
  frame.origin = {b.midX() - frame.width() / 2, b.midY() - frame.height() / 2};
  locationErrorLabel->setFrame(frame);
  locationErrorLabel->setText(isLocationOpen ? std::string(kNetworkText) : utils::KRUIUtils::documentOfLocationDenied());
  // Failures can follow one another, and the label is added only if it is not already in a view.
  if (!locationErrorLabel->superview()) tableview->addSubview(locationErrorLabel);
}

// Shows one progress view at a time: an earlier one is hidden first. Without a host view it
// returns before that, and the earlier one stays.
void NearByPeopleViewController::showProgressMsg(std::string_view text, const std::shared_ptr<ui::View>& on) {
  if (!on) return;
  hideProgress();
  auto hud = std::make_shared<ui::ProgressHUD>();
  hud->setFrame(on->bounds());
  on->addSubview(hud);
  hud->setLabelText(std::string(text));
  // hideProgress() gives up its pointer straight after hiding, so the view has to take itself off
  // its parent.
  hud->removeFromSuperviewOnHide = true;
  hud->show(false);
  progressHud = hud;
}

void NearByPeopleViewController::hideProgress() {
  if (progressHud) progressHud->hide(true);
  progressHud.reset();
}

void NearByPeopleViewController::setMoreEnabled(bool enabled) {
  if (titleNavBarRightBtn) titleNavBarRightBtn->setEnabled(enabled);
}

// ---- The greetings header ---------------------------------------------------------------------

void NearByPeopleViewController::setNewMsgView(const std::shared_ptr<KRConversationInfo>& conversation) {
  // With no unread greetings the header is left exactly as it is. This method can only put it up,
  // so callers that want it gone must remove it themselves.
  if (newMsgNum <= 0) return;
  // The capped number is written back, so newMsgNum may be lower than the real count until the
  // next change arrives.
  newMsgNum = shownCount(newMsgNum);
  if (msglabel) msglabel->setText(std::to_string(newMsgNum) + " 条新消息");
  if (tableview && msgContainView) tableview->setTableHeaderView(msgContainView);
  if (sayHiImageView) {
    sayHiImageView->layer().cornerRadius = 3;
    sayHiImageView->setClipsToBounds(true);
    // A conversation may be absent or have no message yet. The address is then empty and the
    // placeholder is passed along with it.
    auto latest = conversation ? conversation->latestMsg() : nullptr;
    KRImageLoader::shared().setImage(sayHiImageView, latest ? latest->srcAvatar().value_or("") : std::string(),
                                     ui::Image::named(kAvatarPlaceholder));
  }
  if (goNewMsgbtn) {
    auto background = ui::Image::named(kNewMsgButtonImage);
    goNewMsgbtn->setBackgroundImage(background ? background->stretchableImage(45, 20) : nullptr,
                                    ui::ControlState::Normal);
  }
}

void NearByPeopleViewController::goNewMsgAction(ui::Control*) { pushGreetings(); }

// Shared by the header's button and the menu's fourth row, so both open the same greetings screen
// without the tab bar.
void NearByPeopleViewController::pushGreetings() {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::SysNotifyArgs args;
  args.uid = std::string(kGreetingsPeer);
  auto screen = KRScreenFactories::make(KRScreenFactories::kSysNotify, args);
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

// Changes in other conversations are ignored. The count is stored first because setNewMsgView()
// reads it: 3 puts up "3 条新消息", while 0 removes the header here and makes that call return at
// once.
void NearByPeopleViewController::conversationUnreadedNumChange(const ConversationPtr& conversation) {
  if (!conversation || conversation->peerId != kGreetingsPeer) return;
  newMsgNum = conversation->unreadedNum;
  if (newMsgNum == 0 && tableview) tableview->setTableHeaderView(nullptr);
  setNewMsgView(conversation);
}

// Takes the header off directly, since setNewMsgView() has no way to do so.
void NearByPeopleViewController::conversationClearAllMsgs(const ConversationPtr& conversation) {
  if (!conversation || conversation->peerId != kGreetingsPeer) return;
  if (tableview) tableview->setTableHeaderView(nullptr);
}

// ---- The menu ----------------------------------------------------------------------------------

void NearByPeopleViewController::moreAction(ui::Control*) {
  std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
  auto sheet = KRActionSheet::make("", [weak](int index) {
    auto s = weak.lock();
    if (s && index != kCancelIndex) s->moreActionsheet(index);
  });
  // Buttons are numbered in the order they are added, and moreActionsheet() relies on it: 0 to 2
  // are the genders, 3 the greetings, 4 the deletion. Since chooseUserType uses the same 0 to 2, a
  // value of 1 marks the second row. Cancel comes after these five, and kCancelIndex has to match
  // its place.
  for (int i = 0; i < 5; ++i) {
    const std::string_view title = kMenuItems[i];
    sheet->addButtonWithTitle(i == chooseUserType ? near_by_people_view_controller::withTitle(kCheckedFormat, title)
                                                  : std::string(title));
  }
  sheet->addButtonWithTitle(std::string(kCancel));
  sheet->setDestructiveButtonIndex(4);
  sheet->setCancelButtonIndex(kCancelIndex);
  sheet->showInView(view());
}

void NearByPeopleViewController::moreActionsheet(int index) {
  if (index >= 0 && index <= 2) {
    // Stored as well as kept in the field, so handleViewLoad() finds the same choice when the
    // screen is next opened.
    KRSettingConfig::staticInstance().setScanNearbyUserGender(index);
    chooseUserType = index;
    getNearbyPeople();
  } else if (index == 3) {
    pushGreetings();
  } else if (index == 4) {
    // Deleting needs a second sheet to confirm it, and the request is sent only from there.
    std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
    auto sheet = KRActionSheet::make(
        std::string(kDeleteTitle),
        [weak](int i) {
          if (auto s = weak.lock()) s->deleteActionsheet(i);
        },
        std::string(kCancel), std::string(kDeleteButton), {});
    sheet->showInView(isViewLoaded() ? view() : nullptr);
  }
}

// 0 is the delete button of the confirming sheet. Any other index leaves everything as it is.
void NearByPeopleViewController::deleteActionsheet(int index) {
  if (index == 0) deleteLocation();
}

void NearByPeopleViewController::deleteLocation() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  showProgressMsg(kDeleting, view());
  std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideProgress();
        // Deletion can fail in three ways, and each gets its own message: no reply, an error
        // reply, and a good reply whose result is false. The list is emptied only after all three
        // are ruled out.
        if (!reply) {
          return utils::KRUIUtils::showWarningTip(
              KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or(""), self->bgview);
        }
        // As for the list: an error reply is said, not swallowed.
        if (!isGoodReply(reply)) return utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
        if (!base::json::boolForKey(*reply, "result"))
          return utils::KRUIUtils::showWarningTip(kDeleteFailed, self->bgview);
        self->nearbyAllUserArr.clear();
        if (self->tableview) self->tableview->reloadData();
        // The alert, whose OK leaves the screen, is shown only while the screen is still on a
        // navigation stack. The delegate is told either way, because the location is gone.
        if (self->navigationController()) {
          KRAlertView::make(std::string(kDeletedTitle), std::string(kDeletedMessage), std::string(kOk), [weak] {
            auto s = weak.lock();
            if (!s) return;
            if (auto nav = s->navigationController()) nav->popViewController(true);
          })->show();
        }
        self->tellFootprint(false);
      },
      [&](int32_t tag, base::Error*) { return engine->deleteLocationWithtag(tag, nullptr); }, "delete location");
}

// ---- Rows ----------------------------------------------------------------------------------------

int NearByPeopleViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  return int(nearbyAllUserArr.size());
}

ui::TableViewCellPtr NearByPeopleViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                               const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<NearByUserCell>(
      table.dequeueReusableCell(std::string(NearByUserCell::kReuseIdentifier)));
  // The tap recognizer is added only when a cell is created. Adding it to a reused cell too would
  // pile them up, and one tap would then open the profile several times.
  if (!cell) {
    cell = NearByUserCell::make();
    if (cell->bgbtn) {
      auto tap = std::make_shared<ui::TapGestureRecognizer>();
      std::weak_ptr<NearByPeopleViewController> weak = sharedAs<NearByPeopleViewController>();
      tap->addTarget(weak, [weak](ui::GestureRecognizer& recognizer) {
        if (auto s = weak.lock()) s->handleTapAt(recognizer);
      });
      cell->bgbtn->addGestureRecognizer(tap);
    }
  }
  const size_t row = size_t(indexPath.row);
  // A row past the end gets a null user. The second argument marks the last row: with 3 users it
  // is true for row 2 only.
  cell->setUser(row < nearbyAllUserArr.size() ? nearbyAllUserArr[row] : nullptr,
                row + 1 == nearbyAllUserArr.size());
  return cell;
}

// The recognizer sits on the cell's own button, so the selection is carried out by hand here. The
// row comes from where the tap landed in the table, because a reused cell does not keep its row. A
// tap outside the rows is ignored.
void NearByPeopleViewController::handleTapAt(ui::GestureRecognizer& tap) {
  if (!tableview) return;
  auto indexPath = tableview->indexPathForRowAtPoint(tap.locationInView(tableview.get()));
  if (!indexPath) return;
  tableview->selectRowAtIndexPath(*indexPath, false);
  tableViewDidSelectRowAtIndexPath(*tableview, *indexPath);
}

void NearByPeopleViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                                  const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const size_t row = size_t(indexPath.row);
  // The list may have been replaced or emptied since the row was drawn, so the index is checked
  // again. The sign is tested on the original number, as the unsigned copy can't be negative.
  if (indexPath.row < 0 || row >= nearbyAllUserArr.size() || !nearbyAllUserArr[row]) return;
  const auto& user = nearbyAllUserArr[row];
  KRScreenFactories::ProfileArgs args;
  // A record with this flag is passed on whole. For others the profile screen gets only the uid.
  if (user->isWeiboUserInfo) args.userInfo = user;
  else args.uid = user->uid;
  args.bforceVerify = true;
  args.sourceComing = 1;
  args.sourceType = std::string(kSourceType);
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
}

}  // namespace parlix
