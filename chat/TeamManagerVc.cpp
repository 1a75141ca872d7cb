/*
 * Builds and drives the table of permission settings for one group or union. Constant row specs
 * tie a title, a stored setting key and a change code together; dataModule lays them out as JSON
 * sections, and registerOperations binds the labels found there to a text provider and a tap
 * action. A tap on a level row opens an action sheet, the chosen index becomes a value and a
 * request, and a good reply replaces groupInfo->groupSetting before the table reloads. The level
 * texts are read from that shared groupSetting, so they change once the service has answered, not
 * at the tap.
 */
#include "chat/TeamManagerVc.h"

#include "chat/KRSettingsTableSupport.h"

#include <vector>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/base/Text.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace team_manager_vc {

namespace json = base::json;
using Answer = KRCellOperations::Answer;

// What a level row shows and who may change it.
enum class Shows { Level, Visibility, Approval, Privacy, Nothing, UnionCar };

// One row kept as data, so that layout, drawing and tap handling read the same entry. A new level
// row needs more than its spec: it must also be listed in specOf, dataModule and
// registerOperations, and its code needs a case in requestKeyOf, showChangeRoleAs and
// doActionSheetSelectorWithTag. Where one is missed, the row lacks its text, its action or its
// effect.
struct RowSpec {
  const char* title;
  const char* setting;  // key of the group's settings
  int code;             // 0: no sheet
  // True demands a role above 3, false a role above 2; the test runs each time the cell is drawn.
  bool ownerOnly;
  Shows shows;
};

constexpr RowSpec rowInvite{"邀请权限", "INVITE_ROLE", TeamManagerVc::kInvite, false, Shows::Level};
constexpr RowSpec rowChat{"聊天发言权限", "CHAT_ROLE", TeamManagerVc::kChat, false, Shows::Level};
constexpr RowSpec rowFeed{"动态发布权限", "STATUS_W_ROLE", TeamManagerVc::kFeed, true, Shows::Level};
constexpr RowSpec rowComment{"评论发布权限", "STATUS_COMMENT_ROLE", TeamManagerVc::kComment, false, Shows::Level};
constexpr RowSpec rowActivity{"活动发布权限", "ACTIVITY_W_ROLE", TeamManagerVc::kActivity, true, Shows::Level};
// The blank in the title is the slot for 群 or 盟. It is filled for display only; the operation name
// keeps the raw title.
constexpr RowSpec rowMemberVisible{"查看 成员权限", "MEMBER_R_ROLE", TeamManagerVc::kMemberVisible, false,
                                 Shows::Visibility};
constexpr RowSpec rowFeedVisible{"查看 动态权限", "STATUS_R_ROLE", TeamManagerVc::kFeedVisible, false,
                               Shows::Visibility};
constexpr RowSpec rowApprove{"新成员加入审核", "APPROVE_MODEL", TeamManagerVc::kMemberApply, false, Shows::Approval};
// With code 0 and no setting this row has an empty right text, and its tap falls through to the
// branch that pushes the e-mail verification screen.
constexpr RowSpec rowEmail{"邮件验证设置", "", 0, false, Shows::Nothing};
constexpr RowSpec rowCreate{"创建联盟群组", "GROUP_CREATE_ROLE", TeamManagerVc::kGroupCreate, false, Shows::Level};
constexpr RowSpec rowRemove{"移除联盟群组", "GROUP_REMOVE_ROLE", TeamManagerVc::kGroupRemove, true, Shows::Level};
constexpr RowSpec rowPrivacy{"群隐私", "", 0, true, Shows::Privacy};
// This setting is never displayed; mayOpenUnionCar compares it with the user's role to decide
// whether the row exists at all.
constexpr RowSpec rowUnionCar{"联盟直通车", "WRITE_TO_GROUP", 0, false, Shows::UnionCar};
// Who may write to the union's groups when the union does not say.
constexpr int kDefaultWriteToGroupRole = 3;

// Finds the spec behind a change code. The three rows with code 0 are left out on purpose: a
// search for 0 gives nullptr, which levelText turns into an empty text.
const RowSpec* specOf(int code) {
  for (const RowSpec* r : {&rowInvite, &rowChat, &rowFeed, &rowComment, &rowActivity, &rowMemberVisible, &rowFeedVisible, &rowApprove,
                           &rowCreate, &rowRemove})
    if (r->code == code) return r;
  return nullptr;
}

// The request key each change code writes.
const char* requestKeyOf(int code) {
  // The names sent differ from the names read back: the chat level is read as CHAT_ROLE but
  // written as "chat". Both sides must be kept in step when a code is added.
  switch (code) {
    case TeamManagerVc::kChat: return "chat";
    case TeamManagerVc::kInvite: return "invite";
    case TeamManagerVc::kFeed: return "statuswrite";
    case TeamManagerVc::kComment: return "statuscommit";
    case TeamManagerVc::kFeedVisible: return "statusread";
    case TeamManagerVc::kGroupCreate: return "group_create";
    case TeamManagerVc::kGroupRemove: return "group_remove";
    case TeamManagerVc::kMemberApply: return "approve_model";
    case TeamManagerVc::kActivity: return "activitypost";
    case TeamManagerVc::kMemberVisible: return "member";
    default: return nullptr;
  }
}

using settings_table::isGoodReply;

}  // namespace team_manager_vc

// The constructor is private, so the object is created with new here. registerOperations calls
// shared_from_this, which works only once a shared_ptr owns the object; that is why it runs here
// and not in the constructor. A null role is accepted and makes every role check below fail.
std::shared_ptr<TeamManagerVc> TeamManagerVc::make(const std::shared_ptr<KRGroupInfo>& group,
                                                   const std::shared_ptr<KRGroupMemberInfo>& myRole) {
  std::shared_ptr<TeamManagerVc> vc(new TeamManagerVc());
  vc->groupInfo = group;
  vc->myRoleInfo = myRole;
  vc->registerOperations();
  return vc;
}

void TeamManagerVc::registerScreenFactory() {
  KRScreenFactories::registerFactory(KRScreenFactories::kTeamManager,
                                     [](const KRScreenFactories::TeamManagerArgs& a) -> ui::ViewControllerPtr {
                                       if (!a.groupInfo) return nullptr;
                                       return make(a.groupInfo, a.myRoleInfo);
                                     });
}

// cat1 and cat2 are independent: cat2 tells union from group, cat1 private from public, so a union
// can be private as well.
bool TeamManagerVc::isUnion() const { return groupInfo && groupInfo->cat2 == KRGroupInfo::kCat2Union; }
bool TeamManagerVc::isPrivate() const { return groupInfo && groupInfo->cat1() == KRGroupInfo::kCatPrivateGroup; }
// Roles are ordered numbers. Role 3 passes here but not in isTeamOwner, role 4 passes both, and a
// missing role record passes neither.
bool TeamManagerVc::isTeamManager() const { return myRoleInfo && myRoleInfo->role > 2; }
bool TeamManagerVc::isTeamOwner() const { return myRoleInfo && myRoleInfo->role > 3; }
// The needed role comes from the union's own setting, with 3 when the key is absent. So role 3
// gets in by default, but is turned away where the stored value is 4.
bool TeamManagerVc::mayOpenUnionCar() const {
  if (!isUnion() || !myRoleInfo) return false;
  const int needed = team_manager_vc::json::intForKey(groupInfo->groupSetting, team_manager_vc::rowUnionCar.setting,
                                                          team_manager_vc::kDefaultWriteToGroupRole);
  return myRoleInfo->role >= needed;
}

// A union takes 盟 whatever defaultText says; the default counts for plain groups only. In a group,
// " 主和管理员" becomes "群主和管理员".
std::string TeamManagerVc::getNewSettingText(std::string_view text, std::string_view defaultText) const {
  return settings_table::fillBlanks(text, isUnion() ? std::string_view("盟") : defaultText);
}

// Describes the whole table as sections s0, s1 and so on, each with rows r0, r1 and so on. The
// JSON object sorts its keys as text, so the order holds only while the indices stay below 10. It
// is rebuilt at each call from the current groupInfo, so a change of category or settings alters
// the layout, and the table must then be reloaded.
nlohmann::json TeamManagerVc::dataModule() const {
  auto& cfg = KRCellCommonCfg::shareInstance();
  auto rows = [&](std::vector<const team_manager_vc::RowSpec*> specs) {
    nlohmann::json section = nlohmann::json::object();
    const int n = int(specs.size());
    for (int i = 0; i < n; ++i) {
      // Place of the row within its section: -1 when alone, 0 first, 1 in between, 2 last. Three
      // rows thus get 0, 1, 2 and two rows get 0, 2.
      const int pos = n == 1 ? -1 : (i == 0 ? 0 : (i == n - 1 ? 2 : 1));
      // This string must equal the name built in registerOperations, character for character, or
      // the row finds neither its text nor its action. The title is part of it because several
      // rows share code 0.
      const std::string label = std::string("configRow:") + std::to_string(specs[i]->code) + ":" + specs[i]->title;
      section["r" + std::to_string(i)] =
          cfg.settingModuleWith(getNewSettingText(specs[i]->title), "", label, true, 2, false, label, pos);
    }
    return section;
  };
  nlohmann::json t = nlohmann::json::object();
  auto applySwitch = [&](const char* title, int pos) {
    return cfg.settingModuleWithSwitch(title, kApplySwitchTag, "configGroupApply:", pos);
  };
  if (!isUnion()) {
    t["s0"] = rows({&team_manager_vc::rowInvite});
    // rows() saw a single spec and gave it the position of a lone row. The switch row follows as
    // the last one, so this row is changed to 0, the value of a first row.
    t["s0"]["r0"]["cellType"] = 0;
    t["s0"]["r1"] = applySwitch("新成员加入需要审核", 2);
    // A private group has no rows about who may view members or feed, so this section holds four
    // rows there and six otherwise.
    if (isPrivate())
      t["s1"] = rows({&team_manager_vc::rowChat, &team_manager_vc::rowFeed, &team_manager_vc::rowComment, &team_manager_vc::rowActivity});
    else
      t["s1"] = rows({&team_manager_vc::rowChat, &team_manager_vc::rowFeed, &team_manager_vc::rowComment, &team_manager_vc::rowActivity, &team_manager_vc::rowMemberVisible, &team_manager_vc::rowFeedVisible});
    t["s2"] = rows({&team_manager_vc::rowPrivacy});
    return t;
  }
  if (isPrivate()) {
    const std::string model = groupInfo ? team_manager_vc::json::stringForKey(groupInfo->groupSetting, "APPROVE_MODEL") : "";
    // E-mail counts as the model when the key is absent too, so a private union that never stored
    // APPROVE_MODEL still gets the e-mail row.
    const bool email = base::text::lowercase(model) == "email" || !(groupInfo && groupInfo->groupSetting.contains("APPROVE_MODEL"));
    t["s0"] = email ? rows({&team_manager_vc::rowInvite, &team_manager_vc::rowApprove, &team_manager_vc::rowEmail}) : rows({&team_manager_vc::rowInvite, &team_manager_vc::rowApprove});
    t["s1"] = rows({&team_manager_vc::rowFeed, &team_manager_vc::rowComment, &team_manager_vc::rowActivity});
    t["s2"] = rows({&team_manager_vc::rowCreate});
  } else {
    t["s0"] = rows({&team_manager_vc::rowInvite});
    t["s1"] = rows({&team_manager_vc::rowFeed, &team_manager_vc::rowComment, &team_manager_vc::rowActivity, &team_manager_vc::rowMemberVisible, &team_manager_vc::rowFeedVisible});
    t["s2"] = rows({&team_manager_vc::rowCreate, &team_manager_vc::rowRemove});
  }
  // Added last so that the other sections keep their numbers whether or not this row is there.
  if (mayOpenUnionCar()) t["s3"] = rows({&team_manager_vc::rowUnionCar});
  return t;
}

// Turns the stored setting into the right-hand text. Approval holds a word and the other kinds a
// number, where 1 stands for all members, 3 for managers and 4 for the owner alone.
std::string TeamManagerVc::levelText(int code) const {
  const team_manager_vc::RowSpec* spec = team_manager_vc::specOf(code);
  if (!spec || !groupInfo) return {};
  const nlohmann::json& settings = groupInfo->groupSetting;
  if (spec->shows == team_manager_vc::Shows::Approval) {
    const std::string model = team_manager_vc::json::stringForKey(settings, spec->setting);
    if (model == "user") return "盟主和管理员";
    if (model == "email") return "邮件验证";
    return {};
  }
  int64_t level = team_manager_vc::json::intForKey(settings, spec->setting, 0);
  // A stored 0 and an absent key look alike here, and these three rows replace both by a default.
  // With no ACTIVITY_W_ROLE the level becomes 1 and the row reads "所有成员"; with no
  // GROUP_CREATE_ROLE it becomes 3 in a private union and 1 elsewhere.
  if (level == 0 && code == kActivity) level = 1;
  if (level == 0 && code == kGroupCreate) level = isUnion() && isPrivate() ? 3 : 1;
  if (level == 0 && code == kGroupRemove) level = 3;
  // The viewing rows know three groups of people only: 0 is everyone, 1 and 2 are both members,
  // and whatever is left reads as managers.
  if (spec->shows == team_manager_vc::Shows::Visibility) {
    if (level == 0) return "所有人";
    if (level == 1 || level == 2) return "所有成员";
    return getNewSettingText(" 主和管理员");
  }
  switch (level) {
    // Level 0 has a meaning for comments, where outsiders may be let in; for the other level rows
    // it stays blank.
    case 0: return code == kComment ? "所有人" : "";
    case 1: return "所有成员";
    case 2: return "VIP";
    case 3: return getNewSettingText(" 主和管理员");
    case 4: return getNewSettingText("仅 主");
    default: return {};
  }
}

// Fills the two tables that the cells are served from: cellOperations answers what to show,
// actions() what a tap does. The closures are stored in the screen itself, so they hold a weak
// pointer; a shared one would form a cycle and the screen would never be freed.
void TeamManagerVc::registerOperations() {
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  // Hides the arrow and stops touches on the row's background together, so a row that cannot be
  // changed neither looks nor acts tappable. A cell of another class is left alone.
  auto readOnly = [](ui::TableViewCell& cell, bool changeable) {
    auto* c = dynamic_cast<ChatSettingCell*>(&cell);
    if (!c) return;
    c->settingDisClosure->setHidden(!changeable);
    c->SettingBg->setUserInteractionEnabled(changeable);
  };
  auto registerRow = [&](const team_manager_vc::RowSpec& spec) {
    const std::string name = std::string("configRow:") + std::to_string(spec.code) + ":" + spec.title;
    cellOperations.setWithCell(name, [weak, spec, readOnly](ui::TableViewCell& cell) -> team_manager_vc::Answer {
      auto s = weak.lock();
      if (!s) return std::string();
      if (spec.shows == team_manager_vc::Shows::Privacy) {
        // A private group never becomes public here.
        readOnly(cell, !s->isPrivate());
        return std::string(s->isPrivate() ? "私密" : "公开");
      }
      if (spec.shows == team_manager_vc::Shows::UnionCar) {
        // No role check is needed at drawing, since dataModule leaves the row out for users who
        // may not open it.
        readOnly(cell, true);
        return std::string();
      }
      readOnly(cell, spec.ownerOnly ? s->isTeamOwner() : s->isTeamManager());
      return s->levelText(spec.code);
    });
    actions().set(name, [weak, spec] {
      auto s = weak.lock();
      if (!s) return;
      if (spec.shows == team_manager_vc::Shows::Privacy) {
        // A public group's row can be tapped by users who are not the owner as well;
        // showChangeAlert is where they are told that they lack the right.
        s->showChangeAlert();
      } else if (spec.shows == team_manager_vc::Shows::UnionCar) {
        // The role is asked again at the tap, because the settings may have been replaced since
        // the row was drawn.
        if (auto nav = s->navigationController(); nav && s->mayOpenUnionCar()) {
          KRScreenFactories::GroupArgs args;
          args.groupInfo = s->groupInfo;
          nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kUnionCar, args), true);
        }
      } else if (spec.code == 0) {
        if (auto nav = s->navigationController()) {
          KRScreenFactories::GroupArgs args;
          args.groupInfo = s->groupInfo;
          nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kUnionSetEmailVerify, args), true);
        }
      } else {
        s->showChangeRoleAs(spec.code);
      }
    });
  };
  for (const team_manager_vc::RowSpec* r : {&team_manager_vc::rowInvite, &team_manager_vc::rowChat, &team_manager_vc::rowFeed, &team_manager_vc::rowComment, &team_manager_vc::rowActivity, &team_manager_vc::rowMemberVisible, &team_manager_vc::rowFeedVisible, &team_manager_vc::rowApprove,
                           &team_manager_vc::rowEmail, &team_manager_vc::rowCreate, &team_manager_vc::rowRemove, &team_manager_vc::rowPrivacy,
                           &team_manager_vc::rowUnionCar})
    registerRow(*r);
  cellOperations.setWithCell("configGroupApply:", [weak](ui::TableViewCell& cell) -> team_manager_vc::Answer {
    auto s = weak.lock();
    // The answer of this operation is a bool, the switch position, where the rows above answer
    // with a text.
    if (!s || !s->groupInfo) return false;
    if (auto* c = dynamic_cast<ChatSettingCell*>(&cell)) c->settingSwitch->setEnabled(s->isTeamManager());
    return team_manager_vc::json::stringForKey(s->groupInfo->groupSetting, "APPLY_ROLE") == "yes";
  });
}

void TeamManagerVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  ChatSettingCell::registerInterfaces();
  setTitle("管理设置");
  const ui::Rect b = view()->bounds();
  teamSetTable = std::make_shared<ui::TableView>(ui::Rect(-10, 0, 340, b.height()), ui::TableViewStyle::Plain);
  teamSetTable->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
  teamSetTable->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  teamSetTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  auto self = std::static_pointer_cast<TeamManagerVc>(ui::ViewController::self());
  teamSetTable->setDataSource(self);
  teamSetTable->setDelegate(self);
  view()->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  view()->insertSubview(teamSetTable, 0);
  setContentInsetForScrollView(teamSetTable);
  // Comes last: the HUD needs the view, and the reply reloads or alerts through teamSetTable,
  // which must exist by then.
  getGroupSettingInfo();
}

void TeamManagerVc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Pushed screens receive the same groupInfo object, so what they changed in it shows on return.
  // The table is null until viewDidLoad has run.
  if (teamSetTable) teamSetTable->reloadData();
}

std::string TeamManagerVc::errorText(const std::optional<nlohmann::json>& reply) const {
  return settings_table::errorText(reply);
}

// Fetches the settings and replaces the local copy as a whole. Without a group or a group id no
// request is made and no HUD is shown.
void TeamManagerVc::getGroupSettingInfo() {
  if (!groupInfo || !groupInfo->groupId()) return;
  showProcessHud(getNewSettingText("正在获取 设置信息", "群组"));
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->hideProgressHud();
        // A bad reply and a result that is not an object both end up as an empty object, so one
        // test for emptiness below covers each way of failing. The reply is dereferenced only
        // after isGoodReply has accepted it.
        nlohmann::json settings = settings_table::isGoodReply(reply) ? team_manager_vc::json::dictForKey(*reply, "result") : nlohmann::json::object();
        if (!settings.is_object()) settings = nlohmann::json::object();
        s->groupInfo->groupSetting = settings;
        if (settings.empty())
          s->showAlertWithMsg((s->isUnion() ? "盟设置信息获取失败 " : "群组设置信息获取失败 ") + s->errorText(reply));
        else
          s->teamSetTable->reloadData();
      },
      [&](KorvaleEngine& engine, int32_t tag) {
        return engine.groupGetSettingWithGroupId(*groupInfo->groupId(), tag, nullptr);
      });
}

// Offers the levels allowed for one code. The buttons are matched to values by position alone, so
// the order here must mirror the list for the same code in doActionSheetSelectorWithTag.
void TeamManagerVc::showChangeRoleAs(int code) {
  std::vector<std::string> titles;
  switch (code) {
    case kChat:
    case kInvite:
    case kGroupCreate:
      titles = {"所有成员", getNewSettingText(" 主和管理员")};
      break;
    case kFeed:
    case kActivity:
      titles = {"所有成员", getNewSettingText(" 主和管理员"), getNewSettingText("仅 主")};
      break;
    case kComment:
      if (groupInfo && groupInfo->cat1() == KRGroupInfo::kCatPublicGroup)
        titles = {"所有人", "所有成员", getNewSettingText(" 主和管理员")};
      else
        titles = {"所有成员", getNewSettingText(" 主和管理员")};
      break;
    case kFeedVisible:
    case kMemberVisible:
      titles = {"所有人", "所有成员", getNewSettingText(" 主和管理员")};
      break;
    case kMemberApply:
      titles = {getNewSettingText(" 主和管理员"), "邮件验证"};
      break;
    case kGroupRemove:
      titles = {getNewSettingText(" 主和管理员"), getNewSettingText("仅 主")};
      break;
    default:
      return;
  }
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  auto sheet = KRActionSheet::make("", [weak, code](int index) {
    if (auto s = weak.lock()) s->doActionSheetSelectorWithTag(code, index);
  });
  for (const auto& t : titles) sheet->addButtonWithTitle(t);
  // Added after the choices, so its index equals the number of titles. For chat that is 2, just
  // past the last valid index, and the handler drops it.
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle("取消"));
  sheet->showInView(view());
}

// Translates a button index into the value to send. For the feed row, index 1 gives 3, which goes
// out as "statuswrite" with the text "3".
void TeamManagerVc::doActionSheetSelectorWithTag(int code, int index) {
  const char* key = team_manager_vc::requestKeyOf(code);
  if (!key) return;
  std::vector<int> values;
  switch (code) {
    case kChat:
    case kInvite:
    case kGroupCreate:
      values = {1, 3};
      break;
    case kFeed:
    case kActivity:
      values = {1, 3, 4};
      break;
    case kComment:
      if (groupInfo && groupInfo->cat1() == KRGroupInfo::kCatPublicGroup)
        values = {0, 1, 3};
      else if (isPrivate())
        values = {1, 3};
      break;  // any other kind offers the buttons and sends nothing
    case kFeedVisible:
    case kMemberVisible:
      values = {0, 1, 3};
      break;
    case kMemberApply:
      // These are not levels: updateGroupSet sends 0 as "user" and 1 as "email", in the order of
      // the two buttons.
      values = {0, 1};
      break;
    case kGroupRemove:
      values = {3, 4};
      break;
    default:
      return;
  }
  // Catches the cancel button and also an empty value list, for which no index is valid.
  if (index < 0 || index >= int(values.size())) return;
  // Creating and removing groups of a union goes through the engine's union call; the other codes
  // use the plain group call.
  updateGroupSet(values[size_t(index)], key, code == kGroupCreate || code == kGroupRemove);
}

// Sends one setting at a time. The key decides the form of the value: yes or no for the switches,
// a word for the approval model, and the number written as text for the rest.
void TeamManagerVc::updateGroupSet(int value, const std::string& key, bool unionForm) {
  if (!groupInfo || !groupInfo->groupId()) return;
  showProcessHud(getNewSettingText("正在更新 设置", "群组"));
  nlohmann::json setting = {{"gid", *groupInfo->groupId()}};
  if (key == "apply" || key == "group_apply" || key == "allow_group_join")
    setting[key] = value ? "yes" : "no";
  else if (key == "approve_model")
    setting[key] = value ? "email" : "user";
  else
    setting[key] = std::to_string(value);
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  // The reply closure may run after the screen is gone, hence the weak pointer. The sending
  // closure borrows this function's locals by reference, so it must have run by the time request
  // returns.
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->hideProgressHud();
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg((s->isUnion() ? "更新盟设置失败 " : "更新群组设置失败 ") + s->errorText(reply));
          // A switch has already moved under the user's finger; redrawing from the unchanged
          // settings puts it back.
          s->teamSetTable->reloadData();
          return;
        }
        nlohmann::json result = team_manager_vc::json::dictForKey(*reply, "result");
        // The reply carries the full settings, not just the changed key, so it replaces the old
        // ones. A result that is not an object leaves them as they were.
        if (result.is_object()) s->groupInfo->groupSetting = result;
        s->teamSetTable->reloadData();
      },
      [&](KorvaleEngine& engine, int32_t tag) {
        return unionForm ? engine.unionGroupUpdateSettingWitGroupId(*groupInfo->groupId(), setting, tag, nullptr)
                         : engine.groupUpdateSettingWitGroupId(*groupInfo->groupId(), setting, tag, nullptr);
      });
}

void TeamManagerVc::toggleAutoSave(ui::Switch& sender) {
  // The tag was given to the switch in dataModule; switches with another tag are ignored.
  if (sender.tag() == kApplySwitchTag) updateGroupSet(sender.isOn() ? 1 : 0, "apply", false);
}

// Leads the owner through two confirmations before a public group turns private, because the step
// cannot be undone from this screen. Backing out of either one only redraws the table.
void TeamManagerVc::showChangeAlert() {
  if (!isTeamOwner()) {
    ui::AlertView::make("提示", "您没有足够的权限更改群隐私设置！", "知道了")->show();
    return;
  }
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  auto first = ui::AlertView::make("请注意", "公开群转为私密群，将不能再转为公开群，请慎重考虑！\n继续操作？", "取消",
                                   {"继续"});
  first->showWithHandler([weak](ui::AlertView&, int index) {
    auto s = weak.lock();
    if (!s) return;
    // Index 1 is the continue button; any other way of closing the alert counts as a refusal.
    if (index != 1) {
      s->teamSetTable->reloadData();
      return;
    }
    auto ask = ui::AlertView::make("", "将 " + s->groupInfo->name().value_or("") + " 更改为私密群", "取消", {"继续"});
    ask->showWithHandler([weak](ui::AlertView&, int index) {
      auto s = weak.lock();
      if (!s) return;
      if (index == 1)
        s->handleChangeTeamPrivate();
      else
        s->teamSetTable->reloadData();
    });
  });
}

// Changes the category through the call for basic data, which takes the group's other fields too,
// so their present values are passed along with the new category.
void TeamManagerVc::handleChangeTeamPrivate() {
  if (!groupInfo || !groupInfo->groupId()) return;
  showProcessHud(getNewSettingText("正在更新 信息", "群组"));
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->hideProgressHud();
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg("更新群组信息失败 " + s->errorText(reply) + " ");
          return;
        }
        utils::KRUIUtils::showCommonTip("已更改为私密群组", s->view(), 1.0);
        // The local record changes only after the service has agreed, and before the two managers
        // are handed the same object, so both see the new category.
        s->groupInfo->setCat1(KRGroupInfo::kCatPrivateGroup);
        KRMsgManager::shareInstance().setLocalGroupCat(s->groupInfo, s->groupInfo->groupId().value_or(""));
        KRGroupsManager::shareInstance().updateGroupInfo(s->groupInfo);
        // The layout changes with the category: the two viewing rows vanish, and the privacy row
        // becomes read-only and reads "私密".
        s->teamSetTable->reloadData();
      },
      [&](KorvaleEngine& engine, int32_t tag) {
        const auto& g = *groupInfo;
        return engine.groupUpdateBasicWitGroupId(*g.groupId(), g.name(), KRGroupInfo::kCatPrivateGroup, g.cat2,
                                                 g.intra(), std::nullopt, g.longitude, g.latitude, g.address,
                                                 g.addressPoiid, tag, nullptr);
      });
}

// ---- Table ----

int TeamManagerVc::numberOfSectionsInTableView(ui::TableView&) { return int(dataModule().size()); }

int TeamManagerVc::tableViewNumberOfRowsInSection(ui::TableView&, int s) {
  return settings_table::rowCount(dataModule(), s);
}

ui::TableViewCellPtr TeamManagerVc::tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) {
  std::weak_ptr<TeamManagerVc> weak = std::static_pointer_cast<TeamManagerVc>(shared_from_this());
  auto cell = settings_table::settingCell(
      tv,
      [weak](ChatSettingCell& c) {
        auto s = weak.lock();
        if (!s) return;
        // The position is looked up at the moment of the tap. A position captured when the cell
        // was made could be out of date after a reload.
        if (auto path = s->teamSetTable->indexPathForCell(c))
          KRCellCommonCfg::shareInstance().handleResponseAt(*path, s->dataModule(), s);
      },
      [weak](ui::Switch& sw) {
        if (auto s = weak.lock()) s->toggleAutoSave(sw);
      });
  // Starts from a bare cell, so that one used before for another row does not keep its arrow,
  // switch or text. This must precede configCell, whose operations turn on what the row needs.
  cell->settingDisClosure->setHidden(true);
  cell->settingSwitch->setHidden(true);
  cell->cellRightLabel->setHidden(true);
  cell->SettingBg->setUserInteractionEnabled(false);
  KRCellCommonCfg::shareInstance().configCell(cell, ip, dataModule(), shared_from_this());
  return cell;
}

double TeamManagerVc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
  return KRCellCommonCfg::kRowHeight;
}

double TeamManagerVc::tableViewHeightForHeaderInSection(ui::TableView&, int s) { return s == 0 ? 15 : 0; }

// Section 2 holds the privacy row in plain groups only; in a union the same section has the rows
// for creating and removing groups, which is why the test asks for both kinds.
void TeamManagerVc::tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) {
  // A private group's privacy row takes no selection.
  if (!(ip.section == 2 && isPrivate() && !isUnion()))
    KRCellCommonCfg::shareInstance().handleResponseAt(ip, dataModule(), shared_from_this());
  tv.deselectRowAtIndexPath(ip, false);
}

// ---- HUD and alerts ----

void TeamManagerVc::showProcessHud(const std::string& label) { prepareHud.show(view(), label); }

void TeamManagerVc::hideProgressHud() { prepareHud.hide(); }

void TeamManagerVc::showAlertWithMsg(const std::string& message) {
  ui::AlertView::make("", message, std::string(utils::KRUIUtils::kAlertOk))->show();
}

}  // namespace parlix
