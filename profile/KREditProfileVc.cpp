/*
 * Lets the signed-in user edit their own profile on a working copy, so nothing typed reaches the
 * engine's record before the service has accepted it. viewDidLoad takes the original and the copy,
 * and reloadRows turns the copy into the sections that the table methods read. A tap looks up the
 * row's action name and opens an editor, whose answer is written into the copy and followed by
 * another reloadRows. saveProfileAction sends the copy and saveReplied makes the service's answer
 * the new original. backAction compares copy and original through getIsSave to decide whether to
 * ask before leaving.
 */
#include "profile/KREditProfileVc.h"

#include <map>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRProfileCell.h"
#include "media/KRPhotoPickers.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/ChooseGenderViewController.h"
#include "profile/PersonalProfileViewController.h"

namespace parlix {

namespace kr_edit_profile_vc {

using Operation = void (*)(KREditProfileVc&, const KREditProfileVc::Row&);
// The rows' "action" names and what they run.
const std::map<std::string, Operation, std::less<>>& operations() {
  // The keys must match the action strings in reloadRows letter for letter, trailing colon
  // included, because a name not found here makes the tap do nothing. Being a function-local
  // static, the table is built on the first call and shared afterwards.
  static const std::map<std::string, Operation, std::less<>> table = {
      {"changeAvatarAction:", [](KREditProfileVc& s, const KREditProfileVc::Row& r) { s.changeAvatarAction(r); }},
      {"showKRInputViewControllerWithRowObject:",
       [](KREditProfileVc& s, const KREditProfileVc::Row& r) { s.showKRInputViewControllerWithRowObject(r); }},
      {"showMyBarcodeInfo", [](KREditProfileVc& s, const KREditProfileVc::Row&) { s.showMyBarcodeInfo(); }},
      {"showChooseGenderView", [](KREditProfileVc& s, const KREditProfileVc::Row&) { s.showChooseGenderView(); }},
      {"editAgeAction", [](KREditProfileVc& s, const KREditProfileVc::Row&) { s.editAgeAction(); }},
      {"showChooseLoacationInfo",
       [](KREditProfileVc& s, const KREditProfileVc::Row&) { s.showChooseLoacationInfo(); }},
      {"showWeiBoInfo", [](KREditProfileVc& s, const KREditProfileVc::Row&) { s.showWeiBoInfo(); }},
  };
  return table;
}

// A field that was never set and one holding "" count as the same, so opening an editor on an
// unset field and confirming no text is not taken for a change.
bool empty(const std::optional<std::string>& text) { return !text || text->empty(); }
// Changed unless both are empty or they are equal.
bool textChanged(const std::optional<std::string>& now, const std::optional<std::string>& before) {
  if (empty(now) && empty(before)) return false;
  return now.value_or("") != before.value_or("");
}

// A working copy of the signed-in record, built as the service sent it.
std::shared_ptr<KRUserInfo> copyOf(const std::shared_ptr<KRUserInfo>& record) {
  // A null record yields a blank one, so the caller can use the result without a check.
  auto copy = std::make_shared<KRUserInfo>();
  if (!record) return copy;
  // The copy must be a separate object: if it shared the original's pointer, edits would change
  // both and getIsSave could not find a difference.
  if (record->userInfoByJsonDic.is_object()) {
    copy->setUserInfoByJsonDic(record->userInfoByJsonDic);
    return copy;
  }
  // A record never read from the service: its fields one by one.
  copy->uid = record->uid;
  // Takes the stored nickname, the value that getIsSave compares and missingItemText tests, while
  // the nickname row displays realNickName().
  copy->setRealNickName(record->storedRealNickName());
  copy->gender = record->gender;
  copy->signature = record->signature;
  copy->avatarId = record->avatarId;
  copy->region = record->region;
  copy->regionName = record->regionName;
  copy->school = record->school;
  copy->company = record->company;
  copy->career = record->career;
  copy->interest = record->interest;
  copy->wbUid = record->wbUid;
  copy->setBirthdayDate(record->birthdayDate());
  return copy;
}

}  // namespace kr_edit_profile_vc

KREditProfileVc::KREditProfileVc(KRScreenFactories::EditProfileArgs args)
    : editForWeiboRegist(args.editForWeiboRegist),
      editFromNearBy(args.editFromNearBy),
      profileSaved(std::move(args.profileSaved)) {
  // Leaving goes through backAction only: a drag would pop the screen past the
  // unsaved-changes question and, when signing up, back into the sign-up steps.
  setDisablePan(true);
}

// Reads one bound ("max" or "min") of the named entry and halves it with integer division, so 40
// gives 20 and 21 gives 10. A row without a config name, or an absent limit dictionary, gives 0.
int64_t KREditProfileVc::halvedLimit(const std::string& entry, const char* bound) {
  if (entry.empty()) return 0;
  auto limits = KRCommonUtils::getLimitDict();
  if (!limits) return 0;
  return base::json::int64ForKey(base::json::dictForKey(*limits, entry), bound) / 2;
}

// ---- Opening ------------------------------------------------------------------------------

void KREditProfileVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without an engine or a user, a blank record stands in. From here on both oldUserInfo and
  // tempUserInfo are non-null, and the other methods dereference them without checking, so this
  // has to come before anything that builds rows.
  oldUserInfo = engine ? engine->userInfo() : nullptr;
  if (!oldUserInfo) oldUserInfo = std::make_shared<KRUserInfo>();
  tempUserInfo = kr_edit_profile_vc::copyOf(oldUserInfo);
  // The default gender goes into the working copy alone. oldUserInfo keeps what it had, and
  // getIsSave compares the two as they stand.
  if (oldUserInfo->gender != "m" && oldUserInfo->gender != "f") tempUserInfo->gender = std::string(kDefaultGender);

  auto self = sharedAs<KREditProfileVc>();
  auto root = view();
  root->setBackgroundColor(kBackgroundColor);
  const ui::Rect b = root->bounds();
  editTable = std::make_shared<ui::TableView>(b);
  editTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  editTable->setBackgroundColor(ui::Color::clear());
  editTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  editTable->setDataSource(self);
  editTable->setDelegate(self);
  const double top = isSystem7OrLater() ? kNoBarInsetSystem7 : kNoBarInsetBefore7;
  setContentInsetForScrollView(editTable, ui::EdgeInsets{top, 0, 19, 0});
  // The first row starts below the bar, not under it.
  editTable->setContentOffset(ui::Point{0, -top});
  // Index 0 puts the table beneath whatever subviews the root already has.
  root->insertSubview(editTable, 0);

  // One avatar view is kept for the life of the screen and moved into the avatar cell whenever
  // that cell is built, so the loaded picture survives table reloads.
  editHeaderView = std::make_shared<ui::View>(ui::Rect(220, 6, 65, 65));
  avatarImgView = std::make_shared<ui::ImageView>(editHeaderView->bounds());
  avatarImgView->layer().cornerRadius = 6;
  // Aspect fill lets a photo that isn't square spill over the 65 by 65 frame. Clipping cuts off
  // the spill and makes the corner radius show on the picture.
  avatarImgView->setContentMode(ui::ContentMode::ScaleAspectFill);
  avatarImgView->setClipsToBounds(true);
  editHeaderView->addSubview(avatarImgView);
  const auto placeholder = ui::Image::named(std::string(kAvatarPlaceholder));
  if (auto url = tempUserInfo->largeAvatarUrl())
    KRImageLoader::shared().setImage(avatarImgView, *url, placeholder);
  else
    avatarImgView->setImage(placeholder);

  setTitle(std::string(kTitle));
  // The caption depends on the mode, but both captions run saveProfileAction.
  setRightButtonWithTitle(std::string(editForWeiboRegist ? kNextTitle : kSaveTitle),
                          action(&KREditProfileVc::saveProfileAction));
  // Comes last because it needs tempUserInfo for the texts and editTable for the reload.
  reloadRows();
}

// Reloading the table without reloadRows is enough here: the cell asks the engine for the binding
// while it is being built, and commonRowData holds nothing about it.
void KREditProfileVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Back from the binding screen: the Weibo picture follows the binding.
  if (editTable) editTable->reloadData();
}

// Rebuilds every row from tempUserInfo. Call it after each change to a displayed field, since the
// rows hold copies of the texts and do not follow the record by themselves.
void KREditProfileVc::reloadRows() {
  auto& u = *tempUserInfo;
  const auto text = [](const std::optional<std::string>& v) { return v.value_or(""); };
  // Shared by the rows edited as plain text. Such a row also needs a non-zero tag, which
  // inputViewControllerWithText maps back to a field, and a config name for halvedLimit.
  const std::string input = "showKRInputViewControllerWithRowObject:";
  Row barcode{std::string(kBarcodeTitle), "", kPictureRow, "showMyBarcodeInfo", 0, "", std::string(kBarcodePicture)};
  // Values in a row stand in the order name, describeText, type, action, textTag, configText,
  // imageName. Any gender but "m" is shown as 女. The age row joins age and constellation with a
  // space, so 25 without a constellation reads "25 ", and it stays blank without a birthday.
  commonRowData = {
      {{"头像", "", kAvatarRow, "changeAvatarAction:", 0, ""},
       {"昵称", text(u.realNickName()), kPlainRow, input, 1, "user_nickname"},
       {std::string(kNumberTitle), text(u.uid), kPlainRow, "", 0, ""},
       barcode},
      {{"性别", u.gender == "m" ? "男" : "女", kPlainRow, "showChooseGenderView", 0, ""},
       {"年龄星座", u.birthdayDate() ? std::to_string(u.age()) + " " + u.constellation().value_or("") : std::string(),
        kPlainRow, "editAgeAction", 0, ""},
       {"地区", text(u.regionName), kPlainRow, "showChooseLoacationInfo", 0, ""}},
      {{"个性签名", text(u.signature), kPlainRow, input, 2, "user_description"}},
      {{"学校", text(u.school), kPlainRow, input, 3, "user_school"},
       {"公司", text(u.company), kPlainRow, input, 4, "user_company"},
       {"职业", text(u.career), kPlainRow, input, 5, "user_career"},
       {"兴趣", text(u.interest), kPlainRow, input, 6, "user_interests"}},
      {{"社交", "", kWeiboRow, "showWeiBoInfo", 0, ""}},
  };
  // Data and table have to change together: the height and cell methods index commonRowData with
  // at(), which throws for a path left over from a different layout.
  if (editTable) editTable->reloadData();
}

// ---- Table ----------------------------------------------------------------------------------

int KREditProfileVc::numberOfSectionsInTableView(ui::TableView&) { return int(commonRowData.size()); }

// A section outside the data has no rows, which also covers the time before reloadRows has first
// run.
int KREditProfileVc::tableViewNumberOfRowsInSection(ui::TableView&, int section) {
  return section >= 0 && size_t(section) < commonRowData.size() ? int(commonRowData[size_t(section)].size()) : 0;
}

double KREditProfileVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
  return commonRowData.at(size_t(indexPath.section)).at(size_t(indexPath.row)).type == kAvatarRow ? kAvatarRowHeight
                                                                                                    : kRowHeight;
}

double KREditProfileVc::tableViewHeightForHeaderInSection(ui::TableView&, int section) { return section == 0 ? 14 : 19; }

ui::ViewPtr KREditProfileVc::tableViewViewForHeaderInSection(ui::TableView&, int section) {
  // The height repeats the rule of tableViewHeightForHeaderInSection; change both together. The
  // clear view leaves a plain gap between sections.
  auto header = std::make_shared<ui::View>(ui::Rect(0, 0, 320, section == 0 ? 14 : 19));
  header->setBackgroundColor(ui::Color::clear());
  return header;
}

ui::TableViewCellPtr KREditProfileVc::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) {
  const auto& section = commonRowData.at(size_t(indexPath.section));
  const Row& row = section.at(size_t(indexPath.row));
  // Rows differ in what they carry, so each is made afresh.
  auto cell = KRProfileCell::make();
  const double height = row.type == kAvatarRow ? kAvatarRowHeight : kRowHeight;
  cell->setFrame(ui::Rect(0, 0, table.bounds().width(), height));
  cell->nameLabel->setText(row.name);
  cell->textLabel1->setText(row.describeText);
  // The number row can't be opened, so it has no arrow; tableViewDidSelectRowAtIndexPath refuses
  // it by the same title.
  cell->rightArrow->setHidden(row.name == kNumberTitle);
  // The first row draws the section's top edge and the last one a full-width bottom edge. In a
  // section of four rows, index 3 gives 3 + 1 == 4 and gets the full line, while the others get
  // the inset one.
  cell->topline->setHidden(indexPath.row != 0);
  cell->setbottomLineWithType(size_t(indexPath.row) + 1 == section.size() ? KRProfileCell::kFullWidthLine
                                                                            : KRProfileCell::kInsetLine);
  // Moves a view vertically and leaves its x and size alone. With a height of 44 and a view 20
  // high, y becomes (44 - 20) / 2 = 12.
  const auto centre = [&](const std::shared_ptr<ui::View>& v) {
    ui::Rect f = v->frame();
    v->setFrame(ui::Rect(f.minX(), (height - f.height()) / 2, f.width(), f.height()));
  };
  centre(cell->nameLabel);
  centre(cell->textLabel1);
  centre(cell->rightArrow);
  if (row.name == kBarcodeTitle) {
    // Widens the label by 40 to the right. It runs after the centring so that f.minY() already
    // holds the centred position.
    ui::Rect f = cell->nameLabel->frame();
    cell->nameLabel->setFrame(ui::Rect(f.minX(), f.minY(), f.width() + 40, f.height()));
  }
  if (row.type == kAvatarRow && editHeaderView) {
    // The shared avatar view may still sit in the cell of an earlier reload, so it is taken out of
    // there and given its place again before it joins the new cell.
    editHeaderView->removeFromSuperview();
    editHeaderView->setFrame(ui::Rect(220, 6, 65, 65));
    cell->contentView()->addSubview(editHeaderView);
  } else if (row.type == kPictureRow || row.type == kWeiboRow) {
    const bool weibo = row.type == kWeiboRow;
    std::string name = row.imageName;
    if (weibo) {
      cell->textLabel1->setHidden(true);
      // Asks the engine's current user, because the wbUid in tempUserInfo dates from when the copy
      // was made. No engine, no user and an empty wbUid all show the unbound picture.
      auto engine = KorvaleEngine::shareInstancePtr();
      auto me = engine ? engine->userInfo() : nullptr;
      name = std::string(me && me->wbUid && !me->wbUid->empty() ? kWeiboBoundPicture : kWeiboUnboundPicture);
    }
    // Side and y offset belong together: 8.5 + 27 + 8.5 and 10.5 + 23 + 10.5 both make 44, which
    // centres either picture in a row of that height.
    const double side = weibo ? 27 : 23;
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(260, weibo ? 8.5 : 10.5, side, side));
    picture->setTag(kRowPictureTag);
    picture->setImage(ui::Image::named(name));
    cell->contentView()->addSubview(picture);
  }
  return cell;
}

void KREditProfileVc::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // The cast turns a negative index into a huge value, so one comparison rejects both ends of the
  // range.
  if (size_t(indexPath.section) >= commonRowData.size()) return;
  const auto& section = commonRowData[size_t(indexPath.section)];
  if (size_t(indexPath.row) >= section.size()) return;
  // A copy: the operation may rebuild the rows.
  const Row row = section[size_t(indexPath.row)];
  if (row.name == kNumberTitle || row.action.empty()) return;
  const auto& table_ = kr_edit_profile_vc::operations();
  // The operation gets the copied row, which stays valid even if it replaces commonRowData.
  if (auto it = table_.find(row.action); it != table_.end()) it->second(*this, row);
}

// ---- Rows' operations ----------------------------------------------------------------------

void KREditProfileVc::showKRInputViewControllerWithRowObject(const Row& row) {
  // The input screen hands back bare text, so the tag is remembered here to tell
  // inputViewControllerWithText which field the text belongs to.
  editTag = row.textTag;
  auto input = std::make_shared<KRInputViewController>();
  input->delegate = sharedAs<KREditProfileVc>();
  input->setTitleText(row.name);
  input->oldText = row.describeText;
  input->toolRightType = std::string(KRInputViewController::kFinishType);
  input->maxTextLength = halvedLimit(row.configText, "max");
  input->minTextLength = halvedLimit(row.configText, "min");
  if (auto nav = navigationController()) nav->pushViewController(input, true);
}

// Writes to the working copy alone; the service sees the text when the user saves. A tag without a
// case leaves the record as it was.
void KREditProfileVc::inputViewControllerWithText(const std::string& text) {
  auto& u = *tempUserInfo;
  switch (editTag) {
    case 1: u.setRealNickName(text); break;
    case 2: u.signature = text; break;
    case 3: u.school = text; break;
    case 4: u.company = text; break;
    case 5: u.career = text; break;
    case 6:
    case 8: u.interest = text; break;
    default: break;
  }
  reloadRows();
}

void KREditProfileVc::showChooseGenderView() {
  // The chooser keeps this callback, so it holds the editor weakly: the callback doesn't prolong
  // the editor's life and does nothing once the editor is gone.
  std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
  auto chooser = ChooseGenderViewController::initWithGender(tempUserInfo->gender.value_or(""),
                                                            [weak](const std::string& gender) {
                                                              auto s = weak.lock();
                                                              if (!s) return;
                                                              s->tempUserInfo->gender = gender;
                                                              s->reloadRows();
                                                            });
  if (auto nav = navigationController()) nav->pushViewController(chooser, true);
}

// Anything other than "m", an unset gender included, becomes "m"; "m" becomes "f".
void KREditProfileVc::toggleGender() {
  tempUserInfo->gender = std::string(tempUserInfo->gender == "m" ? "f" : "m");
  reloadRows();
}

void KREditProfileVc::editAgeAction() {
  auto chooser = std::make_shared<SelectBirthdayViewController>();
  chooser->setDelegate(sharedAs<KREditProfileVc>());
  chooser->setOldDate(tempUserInfo->birthdayDate());
  if (auto nav = navigationController()) nav->pushViewController(chooser, true);
}

// Storing the date is enough to update the row, as reloadRows asks the record for age and
// constellation again.
void KREditProfileVc::SelectBirthdayWithDate(base::Date date) {
  tempUserInfo->setBirthdayDate(date);
  reloadRows();
}

void KREditProfileVc::showChooseLoacationInfo() {
  KRScreenFactories::ChooseLocationArgs args;
  args.locationType = 0;
  std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
  args.didSelectLocation = [weak](const nlohmann::json& region) {
    if (auto s = weak.lock()) s->didSelectLocation(region);
  };
  args.delegateScreen = weak;
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kChooseLocation, std::move(args)), true);
}

// Code and name are stored as a pair: the row shows regionName, while getIsSave compares the code
// in region.
void KREditProfileVc::didSelectLocation(const nlohmann::json& region) {
  tempUserInfo->region = base::json::stringForKey(region, "code");
  tempUserInfo->regionName = base::json::stringForKey(region, "fullname");
  reloadRows();
}

void KREditProfileVc::showMyBarcodeInfo() {
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBarcodeCard), true);
}

void KREditProfileVc::showWeiBoInfo() {
  // Weibo binding mode; the rows are read again when the editor reappears.
  if (auto nav = navigationController())
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kBindingWb, KRScreenFactories::BindingWbArgs{}), true);
}

// ---- Avatar -------------------------------------------------------------------------------------

void KREditProfileVc::changeAvatarAction(const Row&) {
  imagePickType = 0;
  std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
  using Page = PersonalProfileViewController;
  // The index passed to the handler follows the order of the titles at the end of the call: 0
  // takes a photo, 1 opens the library. Any other index changes nothing.
  auto sheet = KRActionSheet::make(
      std::string(Page::kSetAvatarTitle),
      [weak](int index) {
        auto s = weak.lock();
        if (!s) return;
        // The pickers outlast this handler, so they get a weak pointer of their own instead of the
        // strong one that is held just for the duration of the call.
        std::weak_ptr<KREditProfileVc> again = s;
        if (index == 0) {
          presentCameraPicker(
              s,
              [again](const ui::ImagePtr& photo) {
                if (auto p = again.lock()) p->uploadAvatar(photo, true);
              },
              true);
        } else if (index == 1) {
          presentLibraryPicker(
              s, 1,
              [again](const std::vector<ui::ImagePtr>& photos) {
                if (auto p = again.lock(); p && !photos.empty()) p->uploadAvatar(photos.front(), false);
              },
              true);
        }
      },
      std::string(Page::kCancelTitle), "", {std::string(Page::kTakePhotoTitle), std::string(Page::kFromLibraryTitle)});
  sheet->showInView(view());
}

// Sends the picture straight away, apart from the save button. The new avatarId is put into the
// working copy once the reply has brought it.
void KREditProfileVc::uploadAvatar(const std::shared_ptr<ui::Image>& picked, bool fromCamera) {
  std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
  PersonalProfileViewController::sendOwnAvatar(
      picked, fromCamera, view(),
      [weak](const ui::ImagePtr& square, const std::optional<nlohmann::json>& reply,
             const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Hidden before the reply is examined, so success and failure both clear it.
        ui::ProgressHUD::hideHUDForView(s->view(), true);
        const auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
        const nlohmann::json* result = reply ? base::json::find(*reply, "result") : nullptr;
        const std::string avatar = result ? base::json::stringForKey(*result, "avatar") : "";
        // A reply without an avatar id counts as a failure too, even with no error and no message.
        // In the alert the service's message takes precedence over the error's description.
        if (error || message || avatar.empty()) {
          utils::KRUIUtils::showAlertWithMsg(message.value_or(error ? error->description : "") + "," +
                                             std::string(PersonalProfileViewController::kAvatarFailedText));
          return;
        }
        // missingItemText and the nearby checks read the id from the working copy, so without this
        // line they would go on asking for a picture.
        s->tempUserInfo->avatarId = avatar;
        if (auto engine = KorvaleEngine::shareInstancePtr()) engine->refreshUserInfo();
        if (s->avatarImgView) {
          // A download of the earlier avatar may still be running from viewDidLoad; left alone, it
          // could finish later and cover the new picture.
          KRImageLoader::shared().cancel(*s->avatarImgView);
          s->avatarImgView->setImage(square);
        }
      });
}

// ---- Saving and leaving ---------------------------------------------------------------------

std::string KREditProfileVc::missingItemText() const {
  if (kr_edit_profile_vc::empty(tempUserInfo->avatarId)) return std::string(kNeedAvatarText);
  if (kr_edit_profile_vc::empty(tempUserInfo->storedRealNickName())) return std::string(kNeedNicknameText);
  if (kr_edit_profile_vc::empty(tempUserInfo->constellation())) return std::string(kNeedBirthdayText);
  return {};
}

void KREditProfileVc::showAlert(std::string_view message) { utils::KRUIUtils::showAlertWithMsg(message); }

void KREditProfileVc::tellSaved(bool saved) {
  if (profileSaved) profileSaved(saved);
}

// True means there is nothing left to save. avatarId is left out of the comparison because
// uploadAvatar has sent the picture on its own by then.
bool KREditProfileVc::getIsSave() const {
  using kr_edit_profile_vc::textChanged;
  const KRUserInfo& now = *tempUserInfo;
  const KRUserInfo& before = *oldUserInfo;
  if (textChanged(now.interest, before.interest) || textChanged(now.career, before.career) ||
      textChanged(now.company, before.company) || textChanged(now.school, before.school) ||
      textChanged(now.signature, before.signature))
    return false;
  if (now.birthdayDate() != before.birthdayDate()) return false;
  if (now.gender != before.gender) return false;
  // The working region may carry kRegionPrefix in front of the old code and still count as the
  // same place: for an old code "12", both "12" and the prefix followed by "12" are unchanged. The
  // prefix is accepted on the new side alone.
  const std::string region = now.region.value_or(""), oldRegion = before.region.value_or("");
  const bool regionSame = (region.empty() && oldRegion.empty()) || region == oldRegion ||
                          region == std::string(kRegionPrefix) + oldRegion;
  if (!regionSame) return false;
  return !textChanged(now.storedRealNickName(), before.storedRealNickName());
}

// Runs from the title-bar button and from the save choice in backAction's alert. Coming from
// nearby, an avatar is enough; otherwise missingItemText must come back empty.
void KREditProfileVc::saveProfileAction(ui::Control*) {
  if (editFromNearBy) {
    if (kr_edit_profile_vc::empty(tempUserInfo->avatarId)) {
      showAlert(kNearbyNeedsAvatarText);
      return;
    }
  } else if (auto missing = missingItemText(); !missing.empty()) {
    showAlert(missing);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  utils::KRUIUtils::showProcessHud(kSavingText, view());
  std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
  // The tag ties the reply to this request. The block is registered under it before the request
  // goes out, so that it is in place when the reply comes.
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        if (auto s = weak.lock()) s->saveReplied(reply, error);
      },
      tag);
  base::Error error;
  if (!engine->updateUserInfoWith(*tempUserInfo, tag, &error)) PLX_LOG_WARN("profile not sent: {}", error.description);
}

void KREditProfileVc::saveReplied(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
  const auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  const nlohmann::json* result = reply ? base::json::find(*reply, "result") : nullptr;
  // Success takes a reply with an object under "result" and neither an error nor a message. On
  // failure the working copy is left alone, so the user can try again with the edits intact.
  if (!reply || error || message || !result || !result->is_object()) {
    ui::ProgressHUD::hideHUDForView(view(), true);
    // A message can be present yet empty; the fixed failure text then takes its place, so the
    // alert is not blank.
    const std::string text = message.value_or("");
    showAlert(text.empty() ? kSaveFailedText : std::string_view(text));
    return;
  }
  auto saved = std::make_shared<KRUserInfo>();
  saved->setUserInfoByJsonDic(*result);
  if (auto engine = KorvaleEngine::shareInstancePtr()) engine->setUserInfo(saved);
  // The engine and oldUserInfo share the saved record, while editing goes on in a fresh copy. Copy
  // and original now agree, which lets the delayed backAction leave without the unsaved-changes
  // question.
  tempUserInfo = kr_edit_profile_vc::copyOf(saved);
  oldUserInfo = saved;
  reloadRows();
  tellSaved(true);
  // Reuses the progress display that saveProfileAction put up, turning it into a checkmark that
  // goes away after kSavedHudSeconds.
  if (auto hud = ui::ProgressHUD::HUDForView(view())) {
    hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(std::string(kCheckmarkPicture))));
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setLabelText(std::string(kSavedText));
    hud->hide(true, kSavedHudSeconds);
  }
  std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
  // The delay leaves time to see the checkmark. The timer holds the screen weakly and does nothing
  // if it has gone in the meantime. When signing up, backAction moves on to the recommendations
  // instead of closing.
  base::MainQueue::shared().after(kBackAfterSaveSeconds, [weak] {
    if (auto s = weak.lock()) s->backAction(nullptr);
  });
}

// The order of the checks matters: sign-up is handled first and never reaches the unsaved-changes
// question, and nearby without an avatar comes before the comparison.
void KREditProfileVc::backAction(ui::Control*) {
  if (editForWeiboRegist) {
    // Sign-up: back skips the step, on to the recommendations.
    KRScreenFactories::RecommendArgs args;
    // Runs once the recommendations are finished. The first-login flag is set before signIn so
    // that it already holds when signing in starts.
    args.finishBlock = [] {
      if (auto* app = KRAppDelegateInterface::shared()) {
        app->setFirstLogin(true);
        app->signIn();
      }
    };
    if (auto nav = navigationController())
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kRecommend, std::move(args)), true);
    return;
  }
  // The screen doesn't close itself here; it reports false and leaves the next step to the
  // profileSaved callback.
  if (editFromNearBy && kr_edit_profile_vc::empty(tempUserInfo->avatarId)) {
    tellSaved(false);
    return;
  }
  if (!getIsSave()) {
    std::weak_ptr<KREditProfileVc> weak = sharedAs<KREditProfileVc>();
    // Cancel here means leaving without saving. The edits live in tempUserInfo alone, so nothing
    // has to be undone. From nearby the callback is told false, otherwise the screen closes. Save
    // goes through the same checks as the button, so a missing item keeps the user on the screen.
    auto alert = KRAlertView::make(
        "", std::string(kUnsavedText), std::string(kCancelTitle),
        [weak] {
          auto s = weak.lock();
          if (!s) return;
          if (s->editFromNearBy)
            s->tellSaved(false);
          else
            s->closeScreen();
        },
        std::string(kSaveTitle),
        [weak] {
          if (auto s = weak.lock()) s->saveProfileAction(nullptr);
        });
    alert->show();
    return;
  }
  // Reached when copy and original agree, either untouched or just saved. Nearby is told true in
  // both cases.
  closeScreen();
  if (editFromNearBy) tellSaved(true);
}

}  // namespace parlix
