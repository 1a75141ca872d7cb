/*
 * Edits a union's list of e-mail suffixes in a table and saves it as one comma-joined string.
 * emailVerifyArray is the data behind the rows: it is filled from the group's properties on load,
 * kept current by the cells' delegate calls, and changed before the table is told of an added or
 * deleted row. Saving checks the whole array and sends it under a HUD; a good reply is put into
 * the group info before the screen closes. Delayed and asynchronous steps hold the screen weakly,
 * so they do nothing once it is gone.
 */
#include "unions/email/UnionSetEmailVerifyViewController.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRTextFormat.h"
#include "data/KRGroupsManager.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"

namespace parlix {

namespace union_set_email_verify {
constexpr double kHeaderHeight = 56;
constexpr double kFooterHeight = 74;
constexpr double kSide = 15;
}  // namespace union_set_email_verify

std::shared_ptr<UnionSetEmailVerifyViewController> UnionSetEmailVerifyViewController::make() {
  return std::shared_ptr<UnionSetEmailVerifyViewController>(new UnionSetEmailVerifyViewController());
}

void UnionSetEmailVerifyViewController::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kDoneTitle), action(&UnionSetEmailVerifyViewController::updateEmalVerityToServer));
}

void UnionSetEmailVerifyViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  namespace u = union_set_email_verify;
  // One empty row is the starting state, so the user has a field to type in when the group has no
  // stored suffixes.
  emailVerifyArray = {std::string()};
  if (groupInfo && groupInfo->props.is_object()) {
    auto stored = groupInfo->props.find(kSuffixesKey);
    // An empty stored array is passed over too, which leaves the lone empty row in place.
    if (stored != groupInfo->props.end() && stored->is_array() && !stored->empty()) {
      emailVerifyArray.clear();
      // An entry that is not a string is shown by its JSON description instead of being dropped,
      // so row numbers match the stored list.
      for (const auto& entry : *stored) emailVerifyArray.push_back(entry.is_string() ? entry.get<std::string>() : base::json::description(entry));
    }
  }

  auto root = view();
  const ui::Color background = ui::Color::rgb255(240, 240, 240);
  root->setBackgroundColor(background);
  const ui::Rect b = root->bounds();
  // Without a title bar the table starts at the top of the view.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
  // The cell's name is made known before the table is told to use it below.
  UnionEmailVerifyCell::registerInterface();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, top, b.width(), b.height() - top), ui::TableViewStyle::Plain);
  tableView->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  tableView->setBackgroundColor(background);
  tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView->registerInterface(std::string(UnionEmailVerifyCell::kInterfaceName),
                               std::string(UnionEmailVerifyCell::kInterfaceName));
  auto self = sharedAs<UnionSetEmailVerifyViewController>();
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));

  headerView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), u::kHeaderHeight));
  headerView->setBackgroundColor(ui::Color::clear());
  auto explanation = std::make_shared<ui::Label>(ui::Rect(u::kSide, 8, b.width() - 2 * u::kSide, u::kHeaderHeight - 16));
  explanation->setNumberOfLines(0);
  explanation->setFont(ui::Font::systemFont(13));
  explanation->setTextColor(ui::Color::rgb255(128, 128, 128));
  explanation->setText(std::string(kExplanation));
  headerView->addSubview(explanation);
  tableView->setTableHeaderView(headerView);

  footerView = std::make_shared<ui::View>(ui::Rect(0, 0, b.width(), u::kFooterHeight));
  footerView->setBackgroundColor(ui::Color::clear());
  addEmailButton = ui::Button::withType(ui::ButtonType::Custom);
  addEmailButton->setFrame(ui::Rect(u::kSide, 20, b.width() - 2 * u::kSide, 40));
  addEmailButton->setTitle(std::string(kAddTitle));
  addEmailButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
  // Without the picture the button keeps its title and has no background. The same picture serves
  // both states, so a press does not swap it.
  if (auto picture = ui::Image::named(kAddBackground)) {
    auto stretched = picture->stretchableImage(5, 5);
    addEmailButton->setBackgroundImage(stretched, ui::ControlState::Normal);
    addEmailButton->setBackgroundImage(stretched, ui::ControlState::Highlighted);
  }
  // The screen owns the button and the observations, whose blocks would keep it alive if they held
  // it strongly.
  std::weak_ptr<UnionSetEmailVerifyViewController> weak = self;
  addEmailButton->addAction(
      [weak](ui::Control& sender, const ui::ControlEventInfo&) {
        if (auto s = weak.lock()) s->addNewEmailVerify(&sender);
      },
      ui::ControlEvent::TouchUpInside);
  footerView->addSubview(addEmailButton);
  tableView->setTableFooterView(footerView);
  root->addSubview(tableView);

  auto& center = base::NotificationCenter::defaultCenter();
  // Held in a member so that listening lasts as long as the screen does.
  keyboardObservations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kKeyboardWillShowNotification), nullptr,
                                 [weak](const base::Notification& note) {
                                   if (auto s = weak.lock()) s->keyboardWillShow(note);
                                 }));
  keyboardObservations_.emplace_back(
      center, center.addObserver(this, std::string(ui::kKeyboardWillHideNotification), nullptr,
                                 [weak](const base::Notification& note) {
                                   if (auto s = weak.lock()) s->keyboardWillHide(note);
                                 }));
}

bool UnionSetEmailVerifyViewController::showsDeleteButton(int row) const {
  // {""} shows no button, as there is nothing to delete. {"pku.edu.cn"} shows one, and so do both
  // rows of {"", ""}.
  return !(emailVerifyArray.size() == 1 && row == 0 && emailVerifyArray.front().empty());
}

ui::TableViewCellPtr UnionSetEmailVerifyViewController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<UnionEmailVerifyCell>(
      table.dequeueReusableCell(std::string(UnionEmailVerifyCell::kInterfaceName)));
  if (!cell) cell = UnionEmailVerifyCell::make();
  const int row = path.row;
  // Set on each pass, since a cell may be new or reused; without a delegate its typing would not
  // reach the array.
  cell->delegate = std::weak_ptr<UnionEmailVerifyCellDelegate>(sharedAs<UnionSetEmailVerifyViewController>());
  // The text comes from the array, not from what the cell held before, so a row scrolled away and
  // back shows what was typed.
  cell->setEmailVerifyInfo(row >= 0 && row < int(emailVerifyArray.size()) ? emailVerifyArray[row] : std::string(),
                           showsDeleteButton(row));
  return cell;
}

UnionEmailVerifyCell* UnionSetEmailVerifyViewController::editingCell() {
  if (!tableView) return nullptr;
  // Just the visible rows are searched. The result is a bare pointer into the table's own cells:
  // use it at once and do not keep it across a change of rows.
  for (const auto& visible : tableView->visibleCells()) {
    auto* cell = dynamic_cast<UnionEmailVerifyCell*>(visible.get());
    if (cell && cell->isFirstResponder()) return cell;
  }
  return nullptr;
}

void UnionSetEmailVerifyViewController::showTipText(std::string_view text, double seconds) {
  utils::KRUIUtils::showCommonTip(text, view(), seconds);
}

bool UnionSetEmailVerifyViewController::checkCurrentEditEmail() {
  UnionEmailVerifyCell* cell = editingCell();
  // True also when no row is being edited. Other rows are not judged here; firstInvalidRow does
  // that when saving.
  if (!cell || cell->checkEmailSuffix()) return true;
  cell->setIsFirstResponder(false);
  showTipText(kInvalidTip, kInvalidTipTime);
  return false;
}

int UnionSetEmailVerifyViewController::firstInvalidRow() const {
  // Reads the array and not the cells, so rows scrolled out of view are checked as well.
  for (size_t row = 0; row < emailVerifyArray.size(); ++row)
    if (!UnionEmailVerifyCell::isAcceptableSuffix(emailVerifyArray[row])) return int(row);
  return -1;
}

std::string UnionSetEmailVerifyViewController::joinedSuffixes() const {
  std::string joined;
  for (const auto& entry : emailVerifyArray) {
    // {" pku.edu.cn ", "", "b.com"} gives "pku.edu.cn,b.com". With no filled row the result is
    // empty, and updateEmalVerityToServer still sends it.
    const std::string suffix = base::text::trim(entry);
    if (suffix.empty()) continue;
    if (!joined.empty()) joined += ",";
    joined += suffix;
  }
  return joined;
}

void UnionSetEmailVerifyViewController::updateAddControls() {
  // At the limit the footer disappears with its button; deleteEmailVerifyItem calls this again to
  // bring both back.
  const bool full = int(emailVerifyArray.size()) >= kMaxEmailCount;
  if (footerView) footerView->setHidden(full);
  if (addEmailButton) addEmailButton->setEnabled(!full);
}

void UnionSetEmailVerifyViewController::addNewEmailVerify(ui::Control*) {
  // The limit is checked here as well as on the button, so the list does not grow past it however
  // this method is reached.
  if (int(emailVerifyArray.size()) >= kMaxEmailCount) {
    showTipText(KRTextFormat::withNumbers(kLimitTip, {kMaxEmailCount}), utils::KRUIUtils::errorMsgShowDelayTime());
    return;
  }
  // An invalid row being edited must be corrected before another is added.
  if (!checkCurrentEditEmail()) return;
  // The entry must exist before the table inserts the row, because the new cell takes its text
  // from the array.
  emailVerifyArray.emplace_back();
  const int last = int(emailVerifyArray.size()) - 1;
  tableView->insertRowsAtIndexPaths({ui::IndexPath(0, last)}, ui::TableViewRowAnimation::Fade);
  // The first row was the lone empty one without a delete button.
  if (emailVerifyArray.size() >= 2 && !emailVerifyArray.front().empty()) {
    // Example: the list is {""} and row 0 has no delete button; the user types "pku.edu.cn" and
    // adds a row. The array now holds two entries, but the cell on screen still says it cannot be
    // deleted, so it is reloaded; its text survives because textDidChanged stored it. A first row
    // that yields no cell here gets its button when it is next built.
    auto first = std::dynamic_pointer_cast<UnionEmailVerifyCell>(tableView->cellForRowAtIndexPath(ui::IndexPath(0, 0)));
    if (first && !first->canDelete())
      tableView->reloadRowsAtIndexPaths({ui::IndexPath(0, 0)}, ui::TableViewRowAnimation::None);
  }
  updateAddControls();
}

void UnionSetEmailVerifyViewController::updateEmalVerityToServer(ui::Control*) {
  // Every filled row is checked, not only the one being edited: the first
  // invalid one takes the focus with its text selected.
  if (const int invalid = firstInvalidRow(); invalid >= 0) {
    const ui::IndexPath path(0, invalid);
    // Scrolling comes first, and without animation, so that a row out of view has a cell to be
    // found on the next line.
    tableView->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::None, false);
    if (auto cell = std::dynamic_pointer_cast<UnionEmailVerifyCell>(tableView->cellForRowAtIndexPath(path))) {
      // The focus is taken before the check, since the check is what selects the text.
      cell->setIsFirstResponder(true);
      cell->checkEmailSuffix();
    }
    showTipText(kInvalidTip, kInvalidTipTime);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine or a group id there is nobody to send the list for, and the method ends
  // before the HUD appears.
  if (!engine || !groupInfo || !groupInfo->groupId()) return;
  // Closes the keyboard before the HUD is shown; the array already holds the latest typing.
  view()->endEditing(true);
  const std::string gid = *groupInfo->groupId();
  const std::string suffixs = joinedSuffixes();
  progressHud = utils::KRUIUtils::showProcessHud(kUploading, view());
  if (progressHud) {
    // Below the title bar, so the bar stays as it was.
    const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;
    const ui::Rect b = view()->bounds();
    progressHud->setFrame(ui::Rect(0, top, b.width(), b.height() - top));
  }
  std::weak_ptr<UnionSetEmailVerifyViewController> weak = sharedAs<UnionSetEmailVerifyViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        // The screen may have been left while the request was under way; the reply is then
        // dropped.
        if (!self) return;
        if (self->progressHud) self->progressHud->hide(true, kHudHideDelay);
        // The HUD hides itself after its delay; the screen lets go of it now, so a new save starts
        // with its own.
        self->progressHud.reset();
        if (!isGoodReply(reply)) {
          const std::string error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
          // Without a reason from the service, the general failure is shown at once and alone.
          if (error.empty()) {
            utils::KRUIUtils::showCommonTip(kSaveFailed, self->view());
            return;
          }
          // The service's reason first, the failure once it has been read:
          // shown together, the second tip covers the first.
          utils::KRUIUtils::showCommonTip(error, self->view());
          base::mainQueue().after(utils::KRUIUtils::errorMsgShowDelayTime(), [weak] {
            if (auto s = weak.lock()) utils::KRUIUtils::showCommonTip(kSaveFailed, s->view());
          });
          return;
        }
        // `reply` is a reference that may not outlive this callback, so its content is copied into
        // the delayed task.
        base::mainQueue().after(kApplyDelay, [weak, saved = *reply] {
          if (auto s = weak.lock()) s->backToPreview(saved);
        });
      },
      [&](int32_t tag, base::Error*) { return engine->AddEmailSuffixsForGroup(gid, suffixs, tag); },
      "union e-mail suffixes");
}

void UnionSetEmailVerifyViewController::backToPreview(const nlohmann::json& reply) {
  const nlohmann::json result = base::json::dictForKey(reply, "result");
  // The reply needs an object to be written into, so one is made when the screen was given none.
  if (!groupInfo) groupInfo = std::make_shared<KRGroupInfo>();
  groupInfo->setGroupInfoByDic(result);
  // The shared group list is updated before the screen goes back, so the new suffixes are there by
  // the time another screen asks for them.
  KRGroupsManager::shareInstance().updateGroupInfo(groupInfo);
  showTipText(kSaved, kSavedTipTime);
  std::weak_ptr<UnionSetEmailVerifyViewController> weak = sharedAs<UnionSetEmailVerifyViewController>();
  // The delay leaves the success tip on view for a while, as it is shown on the screen that is
  // about to close.
  base::mainQueue().after(kBackDelay, [weak] {
    if (auto s = weak.lock()) s->backAction(nullptr);
  });
}

void UnionSetEmailVerifyViewController::deleteEmailVerifyItem(UnionEmailVerifyCell& cell) {
  // The row is looked up from the cell's present place, because numbers shift: once row 0 of three
  // is deleted, the old row 1 is row 0. A cell no longer in the table has no path and is ignored.
  auto path = tableView ? tableView->indexPathForCell(cell) : std::nullopt;
  if (!path || path->row < 0 || path->row >= int(emailVerifyArray.size())) return;
  // Erased before the table deletes the row, so that array and table agree when cells are asked
  // for. The last row may go too; addNewEmailVerify then starts again at row 0.
  emailVerifyArray.erase(emailVerifyArray.begin() + path->row);
  tableView->deleteRowsAtIndexPaths({*path}, ui::TableViewRowAnimation::Fade);
  updateAddControls();
}

void UnionSetEmailVerifyViewController::textDidChanged(UnionEmailVerifyCell& cell, const std::string& emailSuffix) {
  auto path = tableView ? tableView->indexPathForCell(cell) : std::nullopt;
  // Stored as typed, spaces included: trimming here would make the array differ from the field.
  // The checks and joinedSuffixes trim for themselves.
  if (path && path->row >= 0 && path->row < int(emailVerifyArray.size())) emailVerifyArray[path->row] = emailSuffix;
}

void UnionSetEmailVerifyViewController::keyboardWillShow(const base::Notification& note) {
  // The table is resized just on screens of this one height; on others its frame stays as it is.
  if (ui::Screen::mainScreen().bounds().height() != kShortScreenHeight || !tableView) return;
  // The keyboard's frame is given in screen coordinates, while the table's frame is in those of
  // the view.
  const ui::Rect keyboard = view()->convertRectFrom(
      ui::Keyboard::endFrame(note.userInfo),
      nullptr);
  ui::Rect frame = tableView->frame();
  // With the table's top at 64 and the keyboard's at 264, the height becomes 200. A keyboard
  // reaching above the table's top would give a negative height, hence the floor of 0.
  frame.size.height = std::max(0.0, keyboard.minY() - frame.minY());
  ui::View::animate(ui::Keyboard::animationDuration(note.userInfo), [table = tableView, frame] { table->setFrame(frame); });
}

void UnionSetEmailVerifyViewController::keyboardWillHide(const base::Notification& note) {
  if (ui::Screen::mainScreen().bounds().height() != kShortScreenHeight || !tableView) return;
  ui::Rect frame = tableView->frame();
  // Computed from the view rather than from a remembered height: a view 480 high with the table's
  // top at 64 gives 416, down to the bottom edge again.
  frame.size.height = view()->bounds().height() - frame.minY();
  ui::View::animate(ui::Keyboard::animationDuration(note.userInfo), [table = tableView, frame] { table->setFrame(frame); });
}

}  // namespace parlix
