// The conversation settings' unions, joining, upgrading a temporary group
// chat and paid membership.
#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "chat/SingleChatSetNvc.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSignedInUid.h"
#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace single_chat_set_joining {

// Carries a group's dealings with unions and members: entering or quitting a union, applying to
// join, upgrading a temporary chat and paid membership. applyJoinAction either applies at once or
// first asks through applyAlert, whose answer returns to inputAlert. Both ways meet in
// doApplyJoinInAction, and its reply leads to applyPendingOutcome or applyJoinedOutcome. The join
// rules come from curGroupInfo->groupSetting, which checkGroupSetting fills when it is first
// needed. Callbacks for replies and pushed screens reach the settings through weak pointers or are
// handed the screen.
constexpr double kNoticeSeconds = 1.0;

// A missing group, a missing id and an empty id all become nullopt, so callers need a single test
// for "in no union".
std::optional<std::string> unionIdOf(const std::shared_ptr<KRGroupInfo>& group) {
  auto id = group ? group->groupInUnionId() : std::nullopt;
  if (id && id->empty()) return std::nullopt;
  return id;
}

}  // namespace single_chat_set_joining

// ---- Unions ----

void SingleChatSetNvc::requsetOrQuitUnion() {
  // One action serves both directions: a group in a union quits it, any other gets the union
  // picker, and the member data is fetched again when the picker finishes.
  if (single_chat_set_joining::unionIdOf(curGroupInfo)) {
    groupQuitUnion();
    return;
  }
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  pushGroupScreen(KRScreenFactories::kSelectUnion, [weak] {
    if (auto s = weak.lock()) s->applyFinishFromVc();
  });
}

void SingleChatSetNvc::applyFinishFromVc() {
  getGroupMemebers();
}

void SingleChatSetNvc::groupQuitUnion() {
  auto unionId = single_chat_set_joining::unionIdOf(curGroupInfo);
  if (!unionId) return;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        if (!settings_table::isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          return;
        }
        utils::KRUIUtils::showCommonTip("退出申请已发出", s->view(), single_chat_set_joining::kNoticeSeconds);
        // Waits as long as the tip is shown before leaving, so that it can be read. The pointer is
        // locked again because the screen may close during that second.
        base::mainQueue().after(single_chat_set_joining::kNoticeSeconds, [weak] {
          if (auto s = weak.lock()) s->autoPopViewCotroller();
        });
      },
      [&](KorvaleEngine& e, int32_t tag) {
        return e.groupQuitFromUnionWithUnionId(*unionId, signedInUid(), groupID, tag, nullptr);
      });
}

// Opens the union's home page with the best record at hand: the groups manager's, else one built
// from unionGroupInfo, else a bare one.
void SingleChatSetNvc::showGroupUnion() {
  auto unionId = single_chat_set_joining::unionIdOf(curGroupInfo);
  auto nav = navigationController();
  if (!unionId || !nav) return;
  KRScreenFactories::GroupHomeArgs args;
  args.groupInfo = KRGroupsManager::shareInstance().getGroupInfoByGid(*unionId);
  if (!args.groupInfo) {
    args.groupInfo = std::make_shared<KRGroupInfo>();
    if (unionGroupInfo && unionGroupInfo->contectDic().is_object()) {
      args.groupInfo->setGroupInfoByDic(unionGroupInfo->contectDic());
    } else {
      args.groupInfo->setGroupId(*unionId);
      // A bare record has only its id, so the union category is set by hand; nothing else would
      // mark it as a union.
      args.groupInfo->cat2 = KRGroupInfo::kCat2Union;
    }
  }
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupHome, args), true);
}

// ---- Join settings ----

void SingleChatSetNvc::checkGroupSetting() {
  // Settings that already have entries are kept as they are. An empty object does not count as
  // filled and is looked up again at the next call.
  if (!curGroupInfo || (curGroupInfo->groupSetting.is_object() && !curGroupInfo->groupSetting.empty())) return;
  const auto* kept = base::json::find(curGroupInfo->contectDic(), "settings");
  if (!kept) return;
  nlohmann::json settings = *kept;
  // The settings may arrive as an object or as JSON text such as {"APPLY_ROLE":"yes"}. Text that
  // does not parse turns into null, fails the object test below and leaves groupSetting unchanged.
  if (settings.is_string()) settings = base::json::parse(settings.get<std::string>()).value_or(nlohmann::json());
  if (settings.is_object()) curGroupInfo->groupSetting = settings;
}

bool SingleChatSetNvc::isEmailVerifyUnion() {
  if (!isUnionGroup()) return false;
  // The settings must be unpacked before they are read. The record is used without a null test, so
  // isUnionGroup has to be false when there is none.
  checkGroupSetting();
  return base::json::stringForKey(curGroupInfo->groupSetting, KRGroupInfo::kApproveModel) == "email";
}

bool SingleChatSetNvc::isManageVerifyUnion() {
  if (!isUnionGroup()) return false;
  checkGroupSetting();
  return base::json::stringForKey(curGroupInfo->groupSetting, KRGroupInfo::kApproveModel) == "user";
}

// Answers true whenever the rules are unknown, with no record or no settings, so a join without
// asking happens only when the settings say so.
bool SingleChatSetNvc::isGroupNeedApply() {
  if (!curGroupInfo) return true;
  checkGroupSetting();
  const auto& settings = curGroupInfo->groupSetting;
  if (!settings.is_object() || settings.empty()) return true;
  return base::json::boolForKey(settings, KRGroupInfo::kApplyRole);
}

// ---- Joining ----

void SingleChatSetNvc::applyJoinAction() {
  if (!curGroupInfo) return;
  const int joined = KRGroupsManager::shareInstance().getNormalPublicGroups();
  // The cap concerns public groups that are not unions. With a maximum of 10, someone in 9 may go
  // on and someone in 10 is stopped here, before any request.
  if (!isUnionGroup() && curGroupInfo->cat1() == KRGroupInfo::kCatPublicGroup &&
      joined >= KRCommonUtils::getAddedGroupMaxNum()) {
    utils::KRUIUtils::showAlertWithMsg("您已加入" + std::to_string(joined) +
                                       "个公开群组，到达群组加入上限，您可以退出一些不常用的群组后申请加入。");
    return;
  }
  const bool email = isEmailVerifyUnion();
  // A union that checks e-mail asks for the address even if its settings need no application.
  if (!email && !isGroupNeedApply()) {
    doApplyJoinInAction(std::nullopt);
    return;
  }
  // The alert's kind matters beyond its looks: inputAlert validates the text only for kEmail.
  applyAlert = email ? KRInputAlert::initAlertWith("申请入盟邮箱验证", KRInputAlert::kEmail,
                                                   std::static_pointer_cast<SingleChatSetNvc>(shared_from_this()))
                     : KRInputAlert::initAlertWith("申请入群附言", KRInputAlert::kJoinRequestNote,
                                                   std::static_pointer_cast<SingleChatSetNvc>(shared_from_this()));
  applyAlert->show();
}

void SingleChatSetNvc::inputAlert(KRInputAlert& alert, bool clickedButton, const std::optional<std::string>& inputText) {
  // Read before the reset below, which may drop the last owner of the alert.
  const int type = alert.alertType();
  // Only the alert kept now is released; a late answer from an earlier one must not clear a newer
  // one.
  if (applyAlert.get() == &alert) applyAlert.reset();
  // Cancelling leaves the join button usable, since it is disabled only once a request is made.
  if (!clickedButton) return;
  const std::string text = inputText.value_or("");
  if (type == KRInputAlert::kEmail && !KRCommonUtils::isValidateEmail(text)) {
    utils::KRUIUtils::showCommonTip("无效邮箱地址, 请重新申请", view());
    return;
  }
  // An empty note is sent as an empty text, whereas a join without asking sends no message at all.
  doApplyJoinInAction(text);
}

void SingleChatSetNvc::doApplyJoinInAction(const std::optional<std::string>& message) {
  // Blocks a second application while this one is under way. A refusal enables the button again, a
  // pending application keeps it disabled, and joining enables it.
  if (deleteExitBtn) deleteExitBtn->setEnabled(false);
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        // A reply that finds the screen closed or off its navigation stack changes nothing.
        if (!s || !s->navigationController()) return;
        if (!settings_table::isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s->view(), nullptr);
          if (s->deleteExitBtn) s->deleteExitBtn->setEnabled(true);
          return;
        }
        const bool needApply = s->isGroupNeedApply();
        const bool email = s->isEmailVerifyUnion();
        const bool unionGroup = s->isUnionGroup();
        std::string note = "申请已发出";
        // With neither an application nor an e-mail check the reply means membership: a plain
        // group shows "已加入群组", a union "已加入联盟".
        if (!needApply && !email) note = unionGroup ? "已加入联盟" : "已加入群组";
        utils::KRUIUtils::showCommonTipWithHook(note, s->view());
        // Chooses the outcome from the same settings that chose the alert. A plain group with
        // needApply true skips the two union cases and lands in the third; with needApply false it
        // reaches applyJoinedOutcome.
        if (needApply && email) {
          ui::AlertView::make("", "Fenro已经向您的邮箱发送了一封验证邮件, 请查收邮件确认",
                              std::string(utils::KRUIUtils::kAlertOk))
              ->show();
          s->applyPendingOutcome("已申请加入该盟");
        } else if (needApply && s->isManageVerifyUnion()) {
          s->applyPendingOutcome("已申请加入该盟");
        } else if (needApply && !unionGroup) {
          s->applyPendingOutcome(s->getNewSettingText("已申请加入该 ", "群组"));
        } else {
          s->applyJoinedOutcome();
        }
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupApplyAddWitGroupId(groupID, message, tag, nullptr); });
}

void SingleChatSetNvc::applyPendingOutcome(const std::string& title) {
  // The time of applying is kept in the shared groups manager, so it outlasts this screen.
  KRGroupsManager::shareInstance().hasApplyGroupIds()[groupID] = base::Clock::now();
  if (deleteExitBtn) {
    // The title is set for the disabled state because the button is disabled right after.
    deleteExitBtn->setTitle(title, ui::ControlState::Disabled);
    deleteExitBtn->setEnabled(false);
  }
  if (auto d = csDelegate.lock()) d->refreshApplyJoinBottomButton();
  reloadTable();
}

// Shows the membership at once from local data: builds a member record for the signed-in user and
// rebuilds the grid without fetching the members.
void SingleChatSetNvc::applyJoinedOutcome() {
  KRGroupsManager::shareInstance().addGroupInfo(curGroupInfo);
  auto engine = KorvaleEngine::shareInstancePtr();
  auto mine = std::make_shared<KRGroupMemberInfo>();
  // A copy, so the role written below does not reach the signed-in user's own dictionary.
  nlohmann::json dict = engine && engine->userInfo() ? engine->userInfo()->userInfoByJsonDic : nlohmann::json::object();
  // Writing a string key into a JSON array or text would throw, so anything but an object is
  // replaced by an empty one.
  if (!dict.is_object()) dict = nlohmann::json::object();
  dict["role"] = 1;
  mine->setMemberInfoByDic(dict);
  // Covers a user dictionary without an id, including the empty one used when no user info is
  // there.
  if (!mine->uid) mine->uid = signedInUid();
  mine->role = 1;
  groupContacts.insert(groupContacts.begin(), mine);
  // The rows read the role from the kept group dictionary.
  curGroupInfo->innercontectDic()["role"] = 1;
  // Cleared before rebuildGrid, so the grid is built for a member.
  bVisitorFlag = false;
  if (deleteExitBtn) deleteExitBtn->setEnabled(true);
  rebuildGrid();
}

// ---- Upgrade and paid membership ----

void SingleChatSetNvc::showUpgradeAlert() {
  auto alert = ui::AlertView::make("升级群聊为私密群",
                                   "可以发布动态并且永久保存\n人数上限将升级为500人\n能够在我的群组中查看\n\n你将成为群主",
                                   "取消", {"确定"});
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  alert->showWithHandler([weak](ui::AlertView&, int index) {
    // Only the confirming button, index 1, goes on.
    if (index != 1) return;
    if (auto s = weak.lock()) s->upgradeTempGroup();
  });
}

void SingleChatSetNvc::upgradeTempGroup() {
  showProcessHud("正在升级为私密群...");
  requestThenHideHud(
      [](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          // The service's own message is preferred; the network hint appears when the reply
          // carries none.
          utils::KRUIUtils::showWarningTip(
              KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("请检查网络连接是否正常"), s->view());
          return;
        }
        auto upgraded = std::make_shared<KRGroupInfo>();
        // Set before the reply is read in, so the record has an id even if the result has none.
        upgraded->setGroupId(s->groupID);
        upgraded->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        // Only name and category are copied onto the record the manager keeps, leaving its other
        // fields alone. The conversation's category is set below even when no such record exists.
        if (auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(s->groupID)) {
          joined->setName(upgraded->name());
          joined->setCat1(upgraded->cat1());
          KRGroupsManager::shareInstance().updateGroupInfo(joined);
        }
        KRMsgManager::shareInstance().setLocalGroupCat(upgraded, s->groupID);
        if (auto nav = s->navigationController()) nav->popToRootViewController(true);
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupUpgradeWithGid(groupID, KRGroupInfo::kCatPrivateGroup, tag); });
}

void SingleChatSetNvc::navi2PurchaseVc() {
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  pushGroupScreen(KRScreenFactories::kGroupVIP, [weak] {
    if (auto s = weak.lock()) s->dredgeVIPFinishedVc();
  });
}

void SingleChatSetNvc::dredgeVIPFinishedVc() {
  // Fills in the signed-in user only when the list is empty; a list with members is left as it is.
  if (!groupContacts.empty()) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine && engine->userInfo()) groupContacts.push_back(engine->userInfo());
}

}  // namespace parlix
