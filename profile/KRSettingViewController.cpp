/*
 * Runs the settings table, from its rows and switches to clearing data and signing out. Taps
 * arrive in rowTapped and switches in switchTouched; the section and row numbers decide what a row
 * shows and does. Clearing and signing out first pass through showSheet, which runs the given
 * action only on confirmation. Signing out goes from logoutConfirmed, perhaps by way of a password
 * check, to exitStep and ends in finishLogout. The switchServer flag travels along that path and
 * makes the same sign-out change the server platform too. Folders are measured and remade on the
 * global queue, and callbacks hold the controller weakly.
 */
#include "profile/KRSettingViewController.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/PathHelper.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRMailComposeVc.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/KRTabBarViewController.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "media/KRSetChatBackgroundViewController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/base/Url.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageCache.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"
#include "profile/AboutViewController.h"
#include "profile/KRSettingsRows.h"
#include "profile/MyAccountViewController.h"
#include "profile/NewMsgNotifySetVc.h"
#include "profile/PrivacySettingViewController.h"
#include "sdk/Core/YondaSDK.h"

namespace parlix {
namespace kr_setting_view_controller {

// Sections and rows.
enum Section { kAccount = 0, kNotices = 1, kEarpiece = 2, kPictures = 3, kAbout = 4, kClearing = 5, kDebug = 6 };
// Room for the 44-high button with 20 above it, which leaves 24 below.
constexpr double kFooterHeight = 88;

// The label is a view into the controller's constants, so a Row can be returned by value without
// owning any text.
struct Row {
  std::string_view label;
  int place;
};

// Section numbers up to kClearing return inside the switch; the debug section falls through to the
// array. There the row must be 0 to 3, which holds as long as tableViewNumberOfRowsInSection
// answers 4 for that section.
Row rowAt(int section, int row) {
  using V = KRSettingViewController;
  switch (section) {
    case kAccount: return {V::kAccountRow, ChatSettingCell::kOnlyRow};
    case kNotices: return row == 0 ? Row{V::kNewMessageRow, ChatSettingCell::kFirstRow} : Row{V::kPrivacyRow, ChatSettingCell::kLastRow};
    case kEarpiece: return {V::kEarpieceRow, ChatSettingCell::kOnlyRow};
    case kPictures: return row == 0 ? Row{V::kAutoSaveRow, ChatSettingCell::kFirstRow} : Row{V::kChatBackgroundRow, ChatSettingCell::kLastRow};
    case kAbout: return {V::kAboutRow, ChatSettingCell::kOnlyRow};
    case kClearing: return row == 0 ? Row{V::kClearCacheRow, ChatSettingCell::kFirstRow} : Row{V::kClearHistoryRow, ChatSettingCell::kLastRow};
    default: break;
  }
  constexpr std::string_view debugRows[] = {V::kShowLogRow, V::kMailLogRow, V::kJsonRow, V::kTestPlatformRow};
  return {debugRows[row], row == 0 ? ChatSettingCell::kFirstRow : ChatSettingCell::kMiddleRow};
}

// Switch tags: which setting a switch stands for.
constexpr int kEarpieceSwitch = 1;
constexpr int kAutoSaveSwitch = 2;
constexpr int kPlatformSwitch = 3;

// Gives 0 for a row without a switch, so no real tag may be 0. In the pictures section row 0 gives
// 2 and row 1 gives 0. The cell builder and rowTapped both rely on this answer to tell the two
// kinds of row apart.
int switchTagAt(int section, int row) {
  if (section == kEarpiece) return kEarpieceSwitch;
  if (section == kPictures && row == 0) return kAutoSaveSwitch;
  if (section == kDebug && row == 3) return kPlatformSwitch;
  return 0;
}

// A missing engine, user or phone all come out as an empty string, so the caller has only a length
// to check.
std::string phoneOfSignedInUser() {
  auto engine = KorvaleEngine::shareInstancePtr();
  auto user = engine ? engine->userInfo() : nullptr;
  return user && user->phone ? *user->phone : "";
}

// Deletes a folder and makes it again, empty; a missing one is only made.
void remakeFolder(const std::string& folder) {
  // Callers pass an empty path when there is no engine to ask, and nothing may be removed or
  // created for it.
  if (folder.empty()) return;
  base::file::remove(folder);
  PathHelper::createPathIfNecessary(folder);
}

}  // namespace kr_setting_view_controller

namespace ksvc = kr_setting_view_controller;

// Gives no text while the size is still unknown, so the row stays without a figure. A size of
// exactly kOneGiB is still written in MB, 0 gives "0.00 MB", and one and a half times kOneGiB
// gives "1.50 GB".
std::optional<std::string> KRSettingViewController::cacheSizeText(uint64_t bytes) {
  if (bytes == kCacheSizeUnknown) return std::nullopt;
  char text[64];
  if (bytes <= kOneGiB) {
    std::snprintf(text, sizeof text, "%.2f MB", double(bytes) / double(kOneMiB));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / double(kOneGiB));
  }
  return std::string(text);
}

// The folders come in as arguments so that this can run on a background queue without touching the
// engine or the controller. An empty folder name adds nothing, while the image cache on disk is
// counted in either case.
uint64_t KRSettingViewController::clearableCacheSize(const std::string& sdkFolder,
                                                     const std::string& responseCacheFolder) {
  uint64_t total = sdkFolder.empty() ? 0 : KRCommonUtils::getDirectorySizeForPath(sdkFolder);
  total += ui::ImageCache::sharedPtr()->diskSize();
  if (!responseCacheFolder.empty()) total += KRCommonUtils::getDirectorySizeForPath(responseCacheFolder);
  return total;
}

// Goes once through the logs folder and keeps the best file so far, passing over anything that is
// not a regular file. The result is empty when the folder can't be listed or holds no regular
// file.
std::optional<std::string> KRSettingViewController::newestLogFile() {
  const std::string folder = PathHelper::documentDirectoryPathWithName(std::string(KorvaleEngineCore::kLogsFolderName));
  auto names = base::file::contentsOfDirectory(folder);
  if (!names) return std::nullopt;
  std::optional<std::string> newest;
  // This value counts only once a file has been taken: the first regular file wins whatever its
  // date, so the starting 0 is never compared with.
  double newestDate = 0;
  for (const auto& name : *names) {
    const std::string path = folder + "/" + name;
    if (!base::file::isRegularFile(path)) continue;
    const double date = base::file::modificationDate(path).value_or(base::Date()).seconds;
    // Equal dates: the later name, as the sorted listing puts it last.
    if (!newest || date >= newestDate) {
      newest = path;
      newestDate = date;
    }
  }
  return newest;
}

// The inner pair begins with a string, so the braces build an object with one key and not an
// array. dump() does the escaping: the text a"b is written as "a\"b". It throws on text that is
// not valid UTF-8.
std::string KRSettingViewController::notesJson(const std::string& text) {
  return nlohmann::json{{std::string(kJsonKey), text}}.dump();
}

void KRSettingViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));

  // The store shows the privacy flags of the stored record.
  auto engine = KorvaleEngine::shareInstancePtr();
  if (auto user = engine ? engine->userInfo() : nullptr; user && !user->userInfoByJsonDic.is_null())
    KRSettingConfig::staticInstance().setUserCfg(user->userInfoByJsonDic);

  auto root = view();
  tableView = profile_settings_rows::makeTable(*this, kRowHeight);

  // The footer spans the table, which the fitting made wider than the
  // screen; the button keeps the rows' margins.
  const double tableWidth = tableView->bounds().width();
  // Half of the extra width plus 10. With a root view of 320 and a table of 340 the margin is 20
  // and the button is 300 wide.
  const double margin = (tableWidth - root->bounds().width()) / 2 + 10;
  quitContainerView = std::make_shared<ui::View>(ui::Rect(0, 0, tableWidth, ksvc::kFooterHeight));
  exitBtn = ui::Button::withType(ui::ButtonType::Custom);
  exitBtn->setFrame(ui::Rect(margin, 20, tableWidth - 2 * margin, 44));
  exitBtn->setTitle(std::string(kExitTitle));
  utils::KRUIUtils::commonConfigBtn(exitBtn, kButtonStyleRed);
  // The controller owns the button and the button owns its action, so a strong pointer in the
  // action would keep all of them alive for good.
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  exitBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->quitAction();
      },
      ui::ControlEvent::TouchUpInside);
  quitContainerView->addSubview(exitBtn);
  tableView->setTableFooterView(quitContainerView);

  refreshCacheSize();
}

void KRSettingViewController::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Switch positions are read from the store and the engine while cells are built, so a reload
  // brings in whatever changed while another screen was on top.
  if (tableView) tableView->reloadData();
}

void KRSettingViewController::refreshCacheSize() {
  // Until the count comes back the row shows no size, rather than an old one.
  cacheSize = kCacheSizeUnknown;
  auto engine = KorvaleEngine::shareInstancePtr();
  const std::string sdkFolder = engine ? engine->yondaInstanceDocPath() : "";
  const std::string responseFolder = engine ? engine->urlCacheFolder() : "";
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  // The folder names are read before this point and copied in, so the background block uses
  // neither the engine nor the controller. The result returns to the main queue before any member
  // is written, and is dropped if the controller has gone by then.
  base::globalQueue().async([weak, sdkFolder, responseFolder] {
    const uint64_t size = clearableCacheSize(sdkFolder, responseFolder);
    base::mainQueue().async([weak, size] {
      auto self = weak.lock();
      if (!self) return;
      self->cacheSize = size;
      if (self->tableView) self->tableView->reloadData();
    });
  });
}

// ---- Table ----

int KRSettingViewController::numberOfSectionsInTableView(ui::TableView&) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // The debug section has the highest number, so leaving it out moves none of the others.
  return engine && engine->debugMode() ? 7 : 6;
}

// These counts must agree with rowAt, which picks its labels by the same section and row numbers.
int KRSettingViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  switch (section) {
    case ksvc::kNotices:
    case ksvc::kPictures:
    case ksvc::kClearing: return 2;
    case ksvc::kDebug: return 4;
    default: return 1;
  }
}

double KRSettingViewController::tableViewHeightForHeaderInSection(ui::TableView& table, int section) {
  return section == 0 ? kFirstHeaderHeight : table.sectionHeaderHeight();
}

ui::TableViewCellPtr KRSettingViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& indexPath) {
  // The table keeps the cells and the controller keeps the table, so the cell's handlers get a
  // weak pointer.
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  auto cell = profile_settings_rows::cell(
      table,
      [weak](const ui::IndexPath& path) {
        if (auto self = weak.lock()) self->rowTapped(path);
      },
      [weak](ui::Switch& toggle) {
        if (auto self = weak.lock()) self->switchTouched(toggle);
      });
  const auto row = ksvc::rowAt(indexPath.section, indexPath.row);
  cell->setCellType(row.place);
  cell->settingLabel->setText(std::string(row.label));
  const int switchTag = ksvc::switchTagAt(indexPath.section, indexPath.row);
  cell->setBShowSwitch(switchTag != 0);
  // The tag is all that switchTouched has to tell which setting was changed. It is written for
  // rows without a switch as well, where 0 matches no setting.
  cell->settingSwitch->setTag(switchTag);
  if (switchTag != 0) {
    const auto& store = KRSettingConfig::staticInstance();
    auto engine = KorvaleEngine::shareInstancePtr();
    bool on = false;
    if (switchTag == ksvc::kEarpieceSwitch) on = store.bSpeekMode();
    if (switchTag == ksvc::kAutoSaveSwitch) on = store.bAutoSave2Album();
    // The switch is on for platform 2 and off for any other, or when there is no engine.
    if (switchTag == ksvc::kPlatformSwitch) on = engine && engine->serverPlatform() == 2;
    cell->settingSwitch->setOn(on);
  }
  // Only the row for clearing the cache has text on the right, and only once the size is known;
  // right after clearing it reads "0.00 MB".
  if (indexPath.section == ksvc::kClearing && indexPath.row == 0) {
    if (auto text = cacheSizeText(cacheSize)) {
      cell->cellRightLabel->setText(*text);
      cell->cellRightLabel->setHidden(false);
    }
  }
  return cell;
}

void KRSettingViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  rowTapped(indexPath);
}

// Reached both from the cell's own tap handler and from the table's selection, so a row acts the
// same either way.
void KRSettingViewController::rowTapped(const ui::IndexPath& indexPath) {
  if (tableView) tableView->deselectRowAtIndexPath(indexPath, true);
  // A row with a switch changes only through the switch. The cases below count on this: in the
  // pictures section only row 1 gets past here, and the earpiece section needs no case.
  if (ksvc::switchTagAt(indexPath.section, indexPath.row) != 0) return;
  switch (indexPath.section) {
    case ksvc::kAccount: return openAccount();
    case ksvc::kNotices: return indexPath.row == 0 ? openNewMessageSettings() : openPrivacy();
    case ksvc::kPictures: return openChatBackground();
    case ksvc::kAbout: return openAbout();
    case ksvc::kClearing: {
      std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
      if (indexPath.row == 0) {
        return showSheet(kClearCacheSheetTitle, [weak] {
          if (auto s = weak.lock()) s->clearImageCache();
        });
      }
      return showSheet(kClearHistorySheetTitle, [weak] {
        if (auto s = weak.lock()) s->clearChatHistory();
      });
    }
    case ksvc::kDebug:
      if (indexPath.row == 0) return showLogFile();
      if (indexPath.row == 1) return mailLogFile();
      if (indexPath.row == 2) return jsonEncodePasteboard();
      return;
    default: return;
  }
}

void KRSettingViewController::switchTouched(ui::Switch& toggle) {
  auto& store = KRSettingConfig::staticInstance();
  switch (toggle.tag()) {
    case ksvc::kEarpieceSwitch: return store.setBSpeekMode(toggle.isOn());
    case ksvc::kAutoSaveSwitch: return store.setBAutoSave2Album(toggle.isOn());
    // The other two switches are stored at once, but this one only begins a sign-out. The engine
    // keeps its platform until finishLogout, although the switch on screen has already moved.
    case ksvc::kPlatformSwitch: return switchServerPlatform();
    default: return;
  }
}

// ---- Openers ----

std::shared_ptr<ui::NavigationController> KRSettingViewController::pushingNavigation() const {
  // The controller's own navigation comes first, then that of the tab controller it sits in. With
  // neither the result is null, and the openers below do nothing.
  if (auto nav = navigationController()) return nav;
  if (auto tabs = KRTabBarViewController::tabController(*this)) return tabs->navigationController();
  return nullptr;
}

void KRSettingViewController::openAccount() {
  if (auto nav = pushingNavigation()) nav->pushViewController(std::make_shared<MyAccountViewController>(), true);
}

void KRSettingViewController::openNewMessageSettings() {
  if (auto nav = pushingNavigation()) nav->pushViewController(std::make_shared<NewMsgNotifySetVc>(), true);
}

void KRSettingViewController::openPrivacy() {
  if (auto nav = pushingNavigation()) nav->pushViewController(std::make_shared<PrivacySettingViewController>(), true);
}

void KRSettingViewController::openChatBackground() {
  if (auto nav = pushingNavigation()) nav->pushViewController(std::make_shared<KRSetChatBackgroundViewController>(), true);
}

void KRSettingViewController::openAbout() {
  if (auto nav = pushingNavigation()) nav->pushViewController(std::make_shared<AboutViewController>(), true);
}

// ---- Sheets ----

void KRSettingViewController::showSheet(std::string_view title, std::function<void()> confirmed) {
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  // The title also chooses the confirming button: the sign-out sheet gets kExitTitle, the two
  // clearing sheets get kClearButton. That button has index 0, and any other index counts as
  // cancelling.
  sheet_ = KRActionSheet::make(
      std::string(title),
      [weak, confirmed = std::move(confirmed)](int index) {
        auto self = weak.lock();
        if (!self) return;
        self->sheet_.reset();
        if (index == 0) {
          confirmed();
        } else {
          self->sheetCancelled();
        }
      },
      std::string(kCancelButton), "", {std::string(title == kLogoutSheetTitle ? kExitTitle : kClearButton)});
  sheet_->showInView(view());
}

void KRSettingViewController::sheetCancelled() {
  // The clearing sheets end here as well, with the flag unset and nothing to undo. For a platform
  // change the flag must be dropped, or the next ordinary sign-out would change the server too;
  // the reload then puts the switch back to the engine's platform.
  if (!switchServer) return;
  switchServer = false;
  if (tableView) tableView->reloadData();
}

// ---- Clearing ----

void KRSettingViewController::clearImageCache() {
  auto images = ui::ImageCache::sharedPtr();
  images->clearDisk();
  images->clearMemory();
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine) engine->clearAllCache();
  const std::string sdkFolder = engine ? engine->yondaInstanceDocPath() : "";
  base::globalQueue().async([sdkFolder] { ksvc::remakeFolder(sdkFolder); });
  // The size is set to 0 outright and not counted again, because the folder may still be in the
  // middle of being remade on the other queue.
  cacheSize = 0;
  if (tableView) tableView->reloadData();
  utils::KRUIUtils::showCommonTip(kCacheClearedTip, view(), kTipSeconds);
}

void KRSettingViewController::clearChatHistory() {
  if (auto manager = KRMsgManager::shareInstancePtr()) manager->removeAllConversation();
  auto engine = KorvaleEngine::shareInstancePtr();
  // Only the engine's own account folder: nothing else is ever deleted.
  const std::string account = engine ? engine->getCurrentAccoutDocDirectory() : "";
  if (!account.empty()) {
    base::globalQueue().async([account] {
      // The two parts are joined without a separator, so the slash has to come from one of them.
      // The tip below does not wait for this work to end.
      for (auto folder : kMediaFolders) ksvc::remakeFolder(account + std::string(folder));
    });
  }
  utils::KRUIUtils::showCommonTip(kHistoryClearedTip, view(), kTipSeconds);
}

// ---- Signing out ----

void KRSettingViewController::quitAction() {
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  showSheet(kLogoutSheetTitle, [weak] {
    if (auto s = weak.lock()) s->logoutConfirmed();
  });
}

void KRSettingViewController::switchServerPlatform() {
  // Must be set before the sheet appears: cancelling clears it and finishLogout acts on it.
  switchServer = true;
  quitAction();
}

void KRSettingViewController::logoutConfirmed() {
  // The length is counted in UTF-16 units. A phone of fewer than two units is treated as none, and
  // the password check is then skipped.
  if (base::text::length16(ksvc::phoneOfSignedInUser()) >= 2) return checkPasswordThenExit();
  exitStep();
}

// Takes the holder by reference to empty it as well, so one helper serves both HUDs and a second
// call does nothing.
void KRSettingViewController::hideHud(std::shared_ptr<ui::ProgressHUD>& hud) {
  if (hud) hud->hide(false);
  hud.reset();
}

// Asks the engine whether the user has ever set a password. An error or a true result goes on to
// sign out; otherwise the password screen is pushed, and sign-out goes on when it calls
// passwdRestCallBK. Without an engine there is nobody to ask, so the check is passed over.
void KRSettingViewController::checkPasswordThenExit() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return exitStep();
  hideHud(progressHud);
  progressHud = utils::KRUIUtils::showProcessHud(kCheckingHud, view());
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideHud(self->progressHud);
        // A failed check does not keep the user signed in.
        if (KorvaleEngineCore::getErrorMsgWithReponseDic(reply) || base::json::boolForKey(*reply, "result"))
          return self->exitStep();
        auto reset = std::make_shared<KRResetPwdVc>();
        reset->bSetWhenExit = true;
        reset->resetPwdDlg = std::static_pointer_cast<KRResetPwdDlg>(self);
        if (auto nav = self->pushingNavigation()) nav->pushViewController(reset, true);
      },
      [&](int32_t tag, base::Error* error) { return engine->hasManualSetPwd(tag, error); }, "own password check");
}

void KRSettingViewController::passwdRestCallBK() { exitStep(); }

void KRSettingViewController::exitStep() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // With no engine, or in connect state 1, no answer from the SDK is awaited and sign-out finishes
  // at once. Otherwise it ends in onLogout or, if the timer fires first, through the alert's
  // button.
  if (!engine || engine->connectState() == 1) return finishLogout();
  if (auto sdk = engine->ruZoduInstance()) sdk->yondaLogout(kLogoutTimeout);
  engine->addNoTagYondaDelegate(std::static_pointer_cast<KorvaleEngineListener>(sharedAs<KRSettingViewController>()));
  auto nav = pushingNavigation();
  if (auto over = nav ? nav->view() : nullptr) {
    hideHud(logoutHud);
    logoutHud = utils::KRUIUtils::showProcessHud(kLoggingOutHud, over);
  }
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  // A second pass through here replaces the running timer, so a single one is left to raise the
  // alert.
  if (logoutTimeOutTimer) logoutTimeOutTimer->invalidate();
  logoutTimeOutTimer = base::Timer::scheduled(kLogoutWatchdog, false, [weak](base::Timer&) {
    if (auto s = weak.lock()) s->logoutTimedOut();
  });
}

// Running out of time does not sign out by itself; the alert's button does. The controller is
// still listening meanwhile, so a late onLogout can finish the job and let go of the alert.
void KRSettingViewController::logoutTimedOut() {
  logoutTimeOutTimer.reset();
  std::weak_ptr<KRSettingViewController> weak = sharedAs<KRSettingViewController>();
  timeoutAlert_ = KRAlertView::make(std::string(kTimeoutAlertTitle), std::string(kTimeoutAlertMessage),
                                    std::string(kTimeoutAlertButton), [weak] {
                                      if (auto s = weak.lock()) s->finishLogout();
                                    });
  timeoutAlert_->show();
}

// The error is not looked at: whatever the SDK answers, the sign-out goes ahead.
void KRSettingViewController::onLogout(YondaSDK*, const Err&) { finishLogout(); }

void KRSettingViewController::finishLogout() {
  // The SDK's answer and the alert's button may both come: sign out once.
  if (finished_) return;
  // Set before anything else happens, so a call that arrives during the steps below returns at
  // once.
  finished_ = true;
  if (logoutTimeOutTimer) logoutTimeOutTimer->invalidate();
  logoutTimeOutTimer.reset();
  timeoutAlert_.reset();
  hideHud(logoutHud);
  auto engine = KorvaleEngine::shareInstancePtr();
  // Pairs with the registration in exitStep, but also runs when exitStep finished early and had
  // registered nothing.
  if (engine) engine->removeNoTagYondaDelegate(std::static_pointer_cast<KorvaleEngineListener>(sharedAs<KRSettingViewController>()));
  // This is where a requested platform change takes effect: 2 becomes 1, and anything else becomes
  // 2. It comes before signOut, so the app signs out with the new platform already set.
  if (switchServer && engine) {
    engine->setServerPlatform(engine->serverPlatform() == 2 ? 1 : 2);
    switchServer = false;
  }
  if (auto app = KRAppDelegateInterface::shared()) app->signOut();
}

// ---- Log rows ----

void KRSettingViewController::showLogFile() {
  auto file = newestLogFile();
  if (!file) return;
  KRScreenFactories::CommonWebArgs args;
  // The path goes into a URL, where a plain space is not allowed, so it is encoded first: "a b"
  // becomes "a%20b".
  args.address = "file://" + base::percentEncode(*file, base::CharacterSet::urlPathAllowed());
  args.availableActions = kLogWebActions;
  auto web = KRScreenFactories::make(KRScreenFactories::kCommonWeb, std::move(args));
  presentViewController(web, true);
  // Scrolling the page to its end waits for the web screen (kept as a hook).
}

void KRSettingViewController::mailLogFile() {
  auto file = newestLogFile();
  // Both conditions are checked before a composer is made, since there is no use for one without a
  // log or a way to send it.
  if (!file || !KRMailComposeVc::canSendMail()) return;
  auto nav = navigationController();
  if (!nav) return;
  // Without a delegate the composer dismisses itself whatever the result.
  auto mail = std::make_shared<KRMailComposeVc>();
  mail->setSubject(std::string(kLogMailSubject));
  mail->setMessageBody(std::string(kLogMailBody), false);
  // A mail without its log would be pointless, so the composer is not shown when the file can't be
  // attached.
  if (!mail->addLogAttachment(*file, "text/plain", "log.txt")) return;
  nav->presentViewController(mail, true);
}

void KRSettingViewController::jsonEncodePasteboard() {
  // The text is held by reference, so the JSON is built from it before the pasteboard is written.
  // An empty pasteboard is left as it is. Tapping the row again wraps the earlier JSON once more,
  // as the text of a new object.
  const auto& text = ui::Pasteboard::generalPasteboard().string();
  if (!text || text->empty()) return;
  lastJsonText_ = notesJson(*text);
  ui::Pasteboard::generalPasteboard().setString(lastJsonText_);
}

}  // namespace parlix
