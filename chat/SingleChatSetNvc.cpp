/*
 * Shows and runs the settings of one chat, be it with a single user, a public account, a temporary
 * group or a standing group or union. The row layout is rebuilt as JSON from the current state
 * whenever the table asks, and its rows name their value providers and actions by string, so those
 * names must be registered before the table first loads. Requests run in a chain from group record
 * to own role, members and group settings, and their replies update the shared contact list and
 * group record, then redraw the grid and table. Much of the code relies on the signed-in user
 * standing first in a group's contact list. Callbacks hold the screen weakly and give up once it
 * is gone.
 */
#include "chat/SingleChatSetNvc.h"

#include <algorithm>
#include <cmath>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRGroupMemberInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/ChatSettingCell.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRRoundImageView.h"
#include "Utils/MyStatusBarManager.h"
#include "chat/KRGroupAvatarComposer.h"
#include "chat/KRSettingsTableSupport.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRSettingConfig.h"
#include "data/KRSignedInUid.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Switch.h"

namespace parlix {
namespace single_chat_set_nvc {

using Answer = KRCellOperations::Answer;
namespace json = base::json;

// Grey is the resting title colour that the cell callback restores. Blue and light grey mark
// usable and unusable rows, and only for operations that pass grey = true to setRowEnabled.
constexpr ui::Color kGreyTitle = ui::Color::rgba(0.2, 0.2, 0.2, 1);
constexpr ui::Color kBlueTitle = ui::Color::rgba(0, 0.47, 1, 1);
constexpr ui::Color kLightGreyTitle = ui::Color::rgba(0.7, 0.7, 0.7, 1);
// The name label of a grid item starts at y 60 and is 18 high, so it ends at 78 and fits inside
// the item height of 82 below the 55-point picture.
constexpr double kItemWidth = 65;
constexpr double kItemHeight = 82;
constexpr double kItemSpacing = 10;
// Holds the leave button with its margins: 10 above, 40 for the button and 10 below make 60.
constexpr double kFooterHeight = 60;
// The account picture is 50 high at y 8, which leaves 8 below it: 8 + 50 + 8 = 66.
constexpr double kPublicHeaderHeight = 66;

// Keys the rows by their position, so three rows become r0, r1 and r2. The initializer order is
// therefore the row order.
nlohmann::json section(std::initializer_list<nlohmann::json> rows) {
  nlohmann::json s = nlohmann::json::object();
  int i = 0;
  for (const auto& row : rows) s["r" + std::to_string(i++)] = row;
  return s;
}

using settings_table::isGoodReply;

}  // namespace single_chat_set_nvc

// The operations are registered here and not in the constructor because registerOperations() calls
// shared_from_this(), which works only once a shared_ptr owns the object. A null user leaves the
// contact list empty.
std::shared_ptr<SingleChatSetNvc> SingleChatSetNvc::makeWithUserInfo(const UserPtr& user) {
  std::shared_ptr<SingleChatSetNvc> vc(new SingleChatSetNvc());
  if (user) vc->groupContacts.push_back(user);
  vc->registerOperations();
  return vc;
}

// The order of users matters: getMyTeamRole() and leaving the group both take the first entry for
// the signed-in user. A null group still makes this a group screen, but without an id, name or
// temporary flag taken from a record.
std::shared_ptr<SingleChatSetNvc> SingleChatSetNvc::makeWithUserInfos(const std::vector<UserPtr>& users,
                                                                      const GroupPtr& ginfo) {
  std::shared_ptr<SingleChatSetNvc> vc(new SingleChatSetNvc());
  vc->bGroupSet = true;
  vc->curGroupInfo = ginfo;
  if (ginfo) {
    vc->groupID = ginfo->groupId().value_or("");
    vc->groupName = ginfo->name().value_or("");
    // Set once from the category. It later decides the table layout, the grid's shape, how many
    // members are requested and how leaving works.
    vc->bTempGroup = ginfo->cat1() == KRGroupInfo::kCatTempGroupChat;
  }
  vc->groupContacts = users;
  vc->registerOperations();
  return vc;
}

void SingleChatSetNvc::registerScreenFactory() {
  // A group takes precedence when both a group and a user are given. With neither there is nothing
  // to configure and the factory yields null, which callers must expect.
  KRScreenFactories::registerFactory(
      KRScreenFactories::kSingleChatSet, [](const KRScreenFactories::SingleChatSetArgs& a) -> ui::ViewControllerPtr {
        std::shared_ptr<SingleChatSetNvc> vc;
        if (a.groupInfo) {
          vc = makeWithUserInfos(a.userInfos, a.groupInfo);
        } else if (a.userInfo) {
          vc = makeWithUserInfo(a.userInfo);
        } else {
          return nullptr;
        }
        // Setting the visitor flag after the operations are registered is fine, because they read
        // it when they run and not when they are stored.
        vc->setBVisitor(a.bVisitor);
        vc->csDelegate = a.csDelegate;
        return vc;
      });
}

// ---- Derived values ----

int SingleChatSetNvc::getMyTeamRole() const {
  // The role comes from the group's own dictionary, but it counts only if the first contact is the
  // signed-in user. With someone else first, an empty list or no group record, the answer is 0,
  // which stands for no role.
  if (groupContacts.empty() || !groupContacts.front() || !curGroupInfo) return 0;
  const auto& first = groupContacts.front();
  if (!first->uid || *first->uid != signedInUid()) return 0;
  return int(single_chat_set_nvc::json::intForKey(curGroupInfo->contectDic(), "role", 0));
}

bool SingleChatSetNvc::isUnionGroup() const { return curGroupInfo && curGroupInfo->cat2 == KRGroupInfo::kCat2Union; }

// A true result also guarantees that currentUserInfo() is not null. The table and the footer title
// depend on that when they use the user without another check.
bool SingleChatSetNvc::isPublicAccount() const {
  auto user = currentUserInfo();
  return !bGroupSet && user && user->isPublicAccount();
}

// A union replaces the caller's word with its own, whatever defaultText says. Equal arguments give
// equal text while the group stays the same kind, and the footer uses this to recognise its own
// title.
std::string SingleChatSetNvc::getNewSettingText(std::string_view text, std::string_view defaultText) const {
  return settings_table::fillBlanks(text, isUnionGroup() ? std::string_view("盟") : defaultText);
}

// One key for both kinds of chat, used for the pin flag, the notification list and the removal of
// the conversation. It is empty when a single chat has no user or the user has no uid.
std::string SingleChatSetNvc::peerId() const {
  if (bGroupSet) return KRCommonUtils::GroupChatIdFromGroupId(groupID);
  auto user = currentUserInfo();
  return user && user->uid ? *user->uid : std::string();
}

// ---- Section table ----

nlohmann::json SingleChatSetNvc::tableDataModule() const {
  // Sections are keyed s0, s1 and so on without gaps, and the closing button's section is keyed
  // "header" plus its index. The table callbacks rebuild these names from a section number, so a
  // skipped number would leave a section that cannot be found.
  auto& cfg = KRCellCommonCfg::shareInstance();
  const bool u = isUnionGroup();
  auto word = [&](const char* group, const char* unionText) { return std::string(u ? unionText : group); };
  // The trailing number follows the row's place in its section: 0 for the first, 1 for those
  // between, 2 for the last and -1 for a row that stands alone. The invite row has 2 built in.
  auto memberRow = [&](int pos) {
    return cfg.settingModuleWith(word("群成员", "盟成员"), curGroupInfo ? std::to_string(curGroupInfo->memberCount) : "0",
                                 "", true, 2, false, "showGroupMember", pos);
  };
  auto inviteRow = [&] { return cfg.settingModuleLabelCfg("邀请新成员", "configInviteLabel:", "inviteContacts", 2); };
  auto remindRow = [&](int pos) {
    return cfg.settingModuleWith("新消息提醒", "", "configRemindLabel:", true, 2, false, "popActionSheet", pos);
  };
  auto notifySwitch = [&](int pos) {
    return cfg.settingModuleWithSwitch("新消息提醒", kNotifySwitchTag, "getChatNotifyBlocked", pos);
  };
  auto topSwitch = [&](int pos) { return cfg.settingModuleWithSwitch("消息置顶", kTopSwitchTag, "getChatTopFlag", pos); };
  auto background = [&](const char* title, int pos) {
    return cfg.settingModuleLabelCfg(title, "", "setChatBackgroundView", pos);
  };
  auto clearSection = [&] { return single_chat_set_nvc::section({cfg.settingModuleLabelCfg("清空聊天记录", "", "popDeleteActionSheet", -1)}); };
  auto nicknameSection = [&] {
    return single_chat_set_nvc::section({cfg.settingModuleWith(getNewSettingText("我的 昵称", "群"),
                                          curGroupInfo ? curGroupInfo->userMarkname().value_or("") : "", "", true, 2,
                                          false, "editGroupMarkName", 0),
                    cfg.settingModuleWithSwitch(getNewSettingText("显示其他人的 昵称", "群"), kShowNickSwitchTag,
                                                "showGroupNick", 2)});
  };
  // Managers get two rows. Others get the management row alone, which then needs the position -1
  // in place of 0 to be drawn as a single row.
  auto detailSection = [&] {
    if (isTeamManager())
      return single_chat_set_nvc::section({cfg.settingModuleLabelCfg("管理设置", "", "managerTeamAction", 0),
                      cfg.settingModuleLabelCfg("编辑资料", "", "groupEditAction", 2)});
    return single_chat_set_nvc::section({cfg.settingModuleLabelCfg("管理设置", "", "managerTeamAction", -1)});
  };
  auto unionLabelSection = [&] {
    return single_chat_set_nvc::section(
        {cfg.settingModuleWith("联盟", "", "configUnionName:", true, 2, false, "showGroupUnion", -1)});
  };
  auto unionJoinSection = [&] {
    return single_chat_set_nvc::section(
        {cfg.settingModuleLabelCfg("将此群组申请加入联盟", "configAddUnionLabel:", "requsetOrQuitUnion", -1)});
  };
  // Adds the leave or join button as a section of its own, or nothing when footerTitle() has no
  // text. It has to be called after the other sections are in place, since it takes its number
  // from their count.
  auto footer = [&](nlohmann::json& table) {
    auto title = footerTitle();
    if (!title) return;
    // The size is read before the new key exists. With s0 to s3 present it is 4, so the key is
    // header4, which is also the index of the section the table will ask for.
    table["header" + std::to_string(table.size())] =
        cfg.settingModuleLabelCfg(*title, "configFooterLabel:", "deleteAndExit:", -1);
  };

  nlohmann::json t = nlohmann::json::object();
  if (!bGroupSet) {
    // This section has no rows. It exists so that its header can carry the member grid or the
    // public account's picture and name.
    t["s0"] = nlohmann::json::object();
    if (!isPublicAccount()) {
      t["s1"] = single_chat_set_nvc::section({notifySwitch(0), topSwitch(1), background("设置聊天背景", 1),
                         cfg.settingModuleLabelCfg("查找聊天内容", "", "findChatMsgContentAction", 2)});
      t["s2"] = clearSection();
      return t;
    }
    auto user = currentUserInfo();
    t["s1"] = single_chat_set_nvc::section({cfg.settingModuleWith("Fenro号", "", "configUserID:", true, 2, false, "", 0),
                       cfg.settingModuleWith("介绍", user->signature.value_or(""), "configUserDes:", true, 2, true, "",
                                             2)});
    const bool canUnfollow = user->canAccountUnfollow();
    // Notification and pin switches make sense only for an account that is followed or cannot be
    // unfollowed. This also moves the footer: a followed account has s0 to s2 and header3, one not
    // yet followed has s0, s1 and header2.
    if (!canUnfollow || user->following) t["s2"] = single_chat_set_nvc::section({notifySwitch(0), topSwitch(2)});
    if (canUnfollow) footer(t);
    return t;
  }
  // A temporary group always has these four sections, so its leave button is header4.
  if (bTempGroup) {
    t["s0"] = single_chat_set_nvc::section({cfg.settingModuleWith("群聊名称", groupName, "", true, 2, true, "editTempGroupName", -1)});
    t["s1"] = single_chat_set_nvc::section({remindRow(0), topSwitch(1), background("设置聊天背景", 2)});
    t["s2"] = single_chat_set_nvc::section({cfg.settingModuleLabelCfg("升级群聊为私密群", "", "showUpgradeAlert", -1)});
    t["s3"] = clearSection();
    footer(t);
    return t;
  }
  // Only the address is read here for the information rows. A missing group record or address
  // gives an empty text and not a missing row.
  const std::string address = curGroupInfo ? curGroupInfo->address.value_or("") : "";
  // Built lazily, because only a visitor to a union sees these rows. The values given here are
  // paired with a config operation for most rows, which supplies the text and the enabled state
  // when the cell is filled.
  auto infoRows = [&] {
    return single_chat_set_nvc::section({cfg.settingModuleWith(word("群组号", "盟组号"), groupID, "configGroupID:", true, 2, false, "", 0),
                    cfg.settingModuleWith(word("群名称", "盟名称"), groupName, "configGroupName:", true, 2, true,
                                          "editGroupName", 1),
                    cfg.settingModuleWith(word("群地点", "盟地点"), address, "configGroupAddress:", isGroupOwner(), 2,
                                          true, "selectGeoAction", 1),
                    cfg.settingModuleWith(word("群简介", "盟简介"), curGroupInfo ? curGroupInfo->intra().value_or("") : "",
                                          "configGroupDes:", true, 2, true, "editGroupDes", 1),
                    cfg.settingModuleWith("创建日", "", "configGroupDate:", true, 2, false, "", 1),
                    cfg.settingModuleWithRightAvatar(word("分享群名片", "分享盟名片"), "s_n_group_barcode",
                                                     "scanTeamCard", 2)});
  };
  // A visitor to a union gets the information section and the join button as header1. A member
  // gets three sections, and a manager a fourth, so the footer is header3 or header4.
  if (u && bVisitor()) {
    t["s0"] = infoRows();
  } else if (u) {
    t["s0"] = nicknameSection();
    t["s1"] = single_chat_set_nvc::section({memberRow(0), inviteRow()});
    t["s2"] = single_chat_set_nvc::section({background("设置聊天室背景", -1)});
    // A union's settings are its managers' business: a plain member is not
    // sent to a screen where nothing is his to change.
    if (isTeamManager()) t["s3"] = detailSection();
  } else if (!bVisitor()) {
    // The union rows serve only the owner, who is a member: among a
    // visitor's rows alone they could never be used.
    const bool owner = isGroupOwner();
    // The counter keeps the numbers free of gaps when the owner's two union sections are left out.
    // An owner gets s0 to s6 and header7, another member s0 to s4 and header5.
    int n = 0;
    auto add = [&](nlohmann::json section) { t["s" + std::to_string(n++)] = std::move(section); };
    add(nicknameSection());
    add(single_chat_set_nvc::section({memberRow(0), inviteRow()}));
    if (owner) {
      add(unionLabelSection());
      add(unionJoinSection());
    }
    add(single_chat_set_nvc::section({remindRow(0), topSwitch(1), background("设置聊天背景", 2)}));
    add(clearSection());
    add(detailSection());
  } else {
    t["s0"] = single_chat_set_nvc::section({inviteRow()});
    t["s1"] = unionLabelSection();
    t["s2"] = unionJoinSection();
    t["s3"] = single_chat_set_nvc::section({memberRow(0), inviteRow()});
  }
  // Has to follow every branch above, because the footer's key depends on how many sections they
  // added.
  footer(t);
  return t;
}

// The order of the tests decides the text: single chat first, then temporary group, visitor,
// owner, union and at last the paid group. An empty optional means that no footer section is added
// at all.
std::optional<std::string> SingleChatSetNvc::footerTitle() const {
  if (!bGroupSet) {
    auto user = currentUserInfo();
    // The left test must stay first. It is what proves that user is not null before
    // canAccountUnfollow() is called.
    if (!isPublicAccount() || !user->canAccountUnfollow()) return std::nullopt;
    return std::string(user->following ? "取消关注" : "关  注");
  }
  if (bTempGroup) return std::string("退出群聊");
  const bool paid = curGroupInfo && curGroupInfo->needPay == KRGroupInfo::kNeedPayVip;
  if (bVisitor()) {
    // The map gives the time at which the user applied to a group. No entry means no application
    // yet, and the text then depends on whether the group is a paid one.
    auto& applied = KRGroupsManager::shareInstance().hasApplyGroupIds();
    auto it = applied.find(groupID);
    if (it == applied.end()) return paid ? std::string("成为会员") : getNewSettingText("申请加入该 ", "群组");
    // A stored time that cannot be read counts as 0, so the application looks as old as the clock
    // itself. The comparison is strict: at exactly kApplyPendingSeconds the title already offers
    // to apply again.
    const double since = base::Clock::now() - single_chat_set_nvc::json::toDouble(it->second, 0);
    return getNewSettingText(since < kApplyPendingSeconds ? "已申请加入该 " : "再次申请加入该 ", "群组");
  }
  // The owner is tested before the union, so the owner of a union is offered to dissolve it while
  // its other members are offered to leave.
  if (isGroupOwner()) return std::string(isUnionGroup() ? "解散联盟" : "解散群组");
  if (isUnionGroup()) return std::string("退出联盟");
  return std::string(paid ? "退出群组并退出会员" : "退出群组");
}

// ---- Row operations ----

void SingleChatSetNvc::setRowEnabled(ui::TableViewCell& tableCell, bool enabled, bool grey) const {
  // Hides the arrow and blocks touches together, so a row never shows an arrow it does not answer
  // to. A cell of another type is left alone. The title colour changes only with grey set; other
  // rows keep the grey that the cell callback gave them.
  auto* cell = dynamic_cast<ChatSettingCell*>(&tableCell);
  if (!cell) return;
  if (cell->settingDisClosure) cell->settingDisClosure->setHidden(!enabled);
  if (cell->SettingBg) cell->SettingBg->setUserInteractionEnabled(enabled);
  if (grey && cell->settingLabel) cell->settingLabel->setTextColor(enabled ? single_chat_set_nvc::kBlueTitle : single_chat_set_nvc::kLightGreyTitle);
}

// Fills the lookup from the strings used in tableDataModule() to code. The names must match
// exactly, including the trailing colon on those that receive the cell. The object must already be
// owned by a shared_ptr.
void SingleChatSetNvc::registerOperations() {
  // The operations are stored inside this screen, so a strong pointer in them would keep the
  // screen alive for ever.
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto& ops = cellOperations;
  // Wraps a handler so that it gets a live screen and the cell. If the screen is gone, the row
  // receives an empty answer.
  auto withCell = [&](const char* name, std::function<single_chat_set_nvc::Answer(SingleChatSetNvc&, ui::TableViewCell&)> f) {
    ops.setWithCell(name, [weak, f](ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
      auto s = weak.lock();
      return s ? f(*s, cell) : single_chat_set_nvc::Answer{};
    });
  };
  withCell("configGroupID:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    s.setRowEnabled(cell, false, false);
    return s.groupID;
  });
  withCell("configGroupName:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    const bool publicGroup = s.curGroupInfo && s.curGroupInfo->cat1() == KRGroupInfo::kCatPublicGroup;
    // The condition covers both union and public group before the choice is made: in those two
    // only the owner may rename, in other groups a manager may.
    s.setRowEnabled(cell, s.isUnionGroup() || publicGroup ? s.isGroupOwner() : s.isTeamManager(), false);
    return s.groupName;
  });
  withCell("configGroupAddress:", [](SingleChatSetNvc& s, ui::TableViewCell&) -> single_chat_set_nvc::Answer {
    if (!s.curGroupInfo) return std::string();
    const std::string address = s.curGroupInfo->address.value_or("");
    const std::string region = s.curGroupInfo->region.value_or("");
    // With a region "A" and an address "B" the row shows "A-B". A region without an address shows
    // nothing, because the address alone is the fallback.
    return !region.empty() && !address.empty() ? region + "-" + address : address;
  });
  withCell("configGroupDes:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    s.setRowEnabled(cell, s.isTeamManager(), false);
    return s.curGroupInfo ? s.curGroupInfo->intra().value_or("") : std::string();
  });
  withCell("configGroupDate:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    s.setRowEnabled(cell, false, false);
    // Without a group record or a creation date the row stays blank; the date is dereferenced only
    // after this test.
    if (!s.curGroupInfo || !s.curGroupInfo->createDate) return std::string();
    return base::DateFormatter("yyyy年M月d日", "zh_CN").string(*s.curGroupInfo->createDate);
  });
  withCell("configInviteLabel:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    // The group's setting names the lowest role that may invite. A missing or zero setting counts
    // as 1, so someone with role 0 cannot invite by default. If the setting is 2, a member with
    // role 1 is refused, while a manager passes regardless. A paid group refuses everybody.
    int required = 0;
    if (s.curGroupInfo) required = int(single_chat_set_nvc::json::intForKey(s.curGroupInfo->groupSetting, "INVITE_ROLE", 0));
    if (required == 0) required = 1;
    const int role = s.curGroupInfo ? s.curGroupInfo->role() : 0;
    const bool paid = s.curGroupInfo && s.curGroupInfo->needPay == KRGroupInfo::kNeedPayVip;
    const bool enabled = (s.isTeamManager() || (role >= required && !s.bVisitor())) && !paid;
    s.setRowEnabled(cell, enabled, true);
    // The new-feature mark shows only on a row that can be used, and until the first tap sets
    // kInviteClickedKey in the inviteContacts action.
    if (auto* c = dynamic_cast<ChatSettingCell*>(&cell))
      c->setBShowNewFeature(enabled && !base::UserDefaults::standard().boolForKey(kInviteClickedKey));
    return {};
  });
  withCell("configUnionName:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    // The union's name is looked up among the joined groups first, then in unionGroupInfo. If
    // neither knows it the row is blank but still enabled, because only membership in a union
    // decides that.
    auto unionId = s.curGroupInfo ? s.curGroupInfo->groupInUnionId() : std::nullopt;
    const bool inUnion = unionId && !unionId->empty();
    s.setRowEnabled(cell, inUnion, false);
    if (!inUnion) return std::string("未加入联盟");
    if (auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(*unionId)) return joined->name().value_or("");
    return s.unionGroupInfo ? s.unionGroupInfo->name().value_or("") : std::string();
  });
  withCell("configAddUnionLabel:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    auto unionId = s.curGroupInfo ? s.curGroupInfo->groupInUnionId() : std::nullopt;
    // The row serves both directions, so its title is set again each time the cell is filled:
    // leave when the group has a union id, apply when it has none.
    if (auto* c = dynamic_cast<ChatSettingCell*>(&cell); c && c->settingLabel)
      c->settingLabel->setText(unionId && !unionId->empty() ? "退出联盟" : "将此群组申请加入联盟");
    // The joined record's role counts as known: a group that is not temporary
    // asks the role only after this row was used.
    const bool roleKnown = s.bGotMyRole || (s.curGroupInfo && s.curGroupInfo->role() != 0);
    s.setRowEnabled(cell, roleKnown && s.isGroupOwner(), true);
    return {};
  });
  withCell("configRemindLabel:", [](SingleChatSetNvc& s, ui::TableViewCell&) -> single_chat_set_nvc::Answer {
    // Both 0 and -1 read as normal reminding. A value outside these four leaves the text blank.
    switch (KRMsgManager::shareInstance().remindTagAtGroup(s.groupID)) {
      case 2:
        return std::string("屏蔽");
      case 1:
        return std::string("智能");
      case 0:
      case -1:
        return std::string("提醒");
      default:
        return std::string();
    }
  });
  withCell("configUserID:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    s.setRowEnabled(cell, false, false);
    auto user = s.currentUserInfo();
    return user && user->uid ? *user->uid : std::string();
  });
  withCell("configUserDes:", [](SingleChatSetNvc& s, ui::TableViewCell& cell) -> single_chat_set_nvc::Answer {
    s.setRowEnabled(cell, false, false);
    auto user = s.currentUserInfo();
    return user ? user->signature.value_or("") : std::string();
  });
  ops.set("getChatTopFlag", [weak]() -> single_chat_set_nvc::Answer {
    // If the screen is gone the answer is false and the switch shows as off. The same holds for
    // the two switch operations that follow.
    auto s = weak.lock();
    return s && KRMsgManager::shareInstance().chatFiles().getChatTopSetBy(s->peerId());
  });
  ops.set("getChatNotifyBlocked", [weak]() -> single_chat_set_nvc::Answer {
    auto s = weak.lock();
    // The stored list names the peers whose notifications are blocked, so the switch is on when
    // the peer is absent from it.
    return s && !KRSettingConfig::staticInstance().isPeerInBlackMember(s->peerId());
  });
  ops.set("showGroupNick", [weak]() -> single_chat_set_nvc::Answer {
    auto s = weak.lock();
    return s && s->curGroupInfo && s->curGroupInfo->bshowMark();
  });

  // Actions take no cell and return nothing. A tap that arrives after the screen is gone is
  // ignored.
  auto action = [&](const char* name, std::function<void(SingleChatSetNvc&)> f) {
    actions().set(name, [weak, f] {
      if (auto s = weak.lock()) f(*s);
    });
  };
  action("inviteContacts", [](SingleChatSetNvc& s) {
    auto& defaults = base::UserDefaults::standard();
    // The flag is written before the reload, because filling the invite row reads it to decide on
    // the new-feature mark. Later taps skip both steps.
    if (!defaults.boolForKey(kInviteClickedKey)) {
      defaults.setBool(true, kInviteClickedKey);
      s.reloadTable();
    }
    s.pushGroupScreen(KRScreenFactories::kInviteFriend, {}, true, s.groupContacts);
  });
  registerActionOperations();
}

// ---- Screen ----

void SingleChatSetNvc::viewDidLoad() {
  // The views are built first, since the header, the grid and the table reload below use them.
  // Cached members are read before the grid is drawn, so something shows while the requests are
  // under way.
  KRSuperViewController::viewDidLoad();
  ChatSettingCell::registerInterfaces();
  setTable = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
  setTable->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
  setTable->setBackgroundColor(ui::Color::rgb255(240, 240, 240));
  setTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  auto self = std::static_pointer_cast<SingleChatSetNvc>(ui::ViewController::self());
  setTable->setDataSource(self);
  setTable->setDelegate(self);
  view()->insertSubview(setTable, 0);
  // Must run before the offset is set, as the offset is taken from the inset it establishes.
  setContentInsetForScrollView(setTable);
  // Opens at its first row, below the title bar, not under it.
  setTable->setContentOffset(ui::Point{0, -setTable->contentInset().top});

  // The heights here are only a start. rebuildGrid() resizes both views to the number of members,
  // and the public account header sets its own height.
  setHeadViewContainer = std::make_shared<ui::View>(ui::Rect(0, 0, view()->bounds().width(), kGridOneRowHeight));
  setHeadViewContainer->setBackgroundColor(ui::Color::whiteColor());
  setGridview = std::make_shared<ui::View>(ui::Rect(25, 0, view()->bounds().width() - 50, kGridOneRowHeight));
  setHeadViewContainer->addSubview(setGridview);

  setFooterView = std::make_shared<ui::View>(ui::Rect(0, 0, view()->bounds().width(), single_chat_set_nvc::kFooterHeight));
  deleteExitBtn = std::make_shared<ui::Button>(ui::Rect(10, 10, view()->bounds().width() - 20, 40));
  // The button belongs to the screen, so its action must not own the screen in turn.
  std::weak_ptr<SingleChatSetNvc> weak = self;
  deleteExitBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->deleteAndExit();
      },
      ui::ControlEvent::TouchUpInside);
  setFooterView->addSubview(deleteExitBtn);
  avatarComposer_ = KRGroupAvatarComposer::make();

  if (isPublicAccount()) {
    setPublicAccountHeader();
    std::weak_ptr<SingleChatSetNvc> weakMore = self;
    setRightButtonWithTitle("更多", [weakMore](ui::Control&) {
      if (auto s = weakMore.lock()) s->clickRightTopBtn();
    });
  }
  if (bGroupSet) {
    // In a group that is not temporary the button starts disabled. Building the footer header sets
    // the state again, and so does the arrival of the member list.
    deleteExitBtn->setEnabled(bTempGroup);
    setTitle(bTempGroup ? "群聊设置" : getNewSettingText(" 设置", "群组"));
    readMemberCache();
    // A visitor has no nickname in the group to fetch.
    if (!bTempGroup && !bVisitor()) getGroupUserProps();
  } else {
    setTitle(isPublicAccount() ? "详细资料" : "设置");
  }
  // Ends in a table reload, so the height of the first header is asked for again after the grid
  // has its size.
  rebuildGrid();
  updateChatNotifyUI();
  // Every group's record is asked for: the one the opener kept may count
  // members who left or miss those who came since.
  if (bTempGroup || (bGroupSet && !bVisitor())) getGroupMemebers();
  if (isPublicAccount()) fetchDetailUserInfo();
}

void SingleChatSetNvc::viewWillAppear(bool animated) {
  KRSuperViewController::viewWillAppear(animated);
  // Reads the name again at every appearance, so a change made to the record on another screen
  // reaches this table, the local store and the delegate. A record without a name keeps the one
  // already held.
  if (bGroupSet && !bTempGroup && curGroupInfo) handleUpdateGroupName(curGroupInfo->name().value_or(groupName));
}

void SingleChatSetNvc::viewDidDisappear(bool animated) {
  KRSuperViewController::viewDidDisappear(animated);
  // The screen also disappears when another is pushed over it. The delegate is dropped only once
  // the screen has left the navigation stack, since actions may still report to it until then.
  if (!navigationController()) csDelegate.reset();
}

void SingleChatSetNvc::setPublicAccountHeader() {
  // Can be called again when better data arrives: the subviews are made once and found by tags 10,
  // 20 and 21, and later calls only refresh the picture and the name.
  setGridview->setHidden(true);
  auto header = setHeadViewContainer->viewWithTag(10);
  if (!header) {
    header = std::make_shared<ui::View>(ui::Rect(0, 0, setHeadViewContainer->frame().width(), single_chat_set_nvc::kPublicHeaderHeight));
    header->setTag(10);
    auto picture = std::make_shared<KRRoundImageView>(ui::Rect(20, 8, 50, 50));
    picture->setTag(20);
    header->addSubview(picture);
    auto name = std::make_shared<ui::Label>(ui::Rect(82, 22, header->frame().width() - 100, 22));
    name->setTag(21);
    name->setFont(ui::Font::boldSystemFont(17));
    header->addSubview(name);
    setHeadViewContainer->addSubview(header);
    // Has to match the height that the table reports for the first header of a public account,
    // otherwise the header and the first row would overlap or leave a gap.
    setHeadViewContainer->setFrame(ui::Rect(0, 0, setHeadViewContainer->frame().width(), single_chat_set_nvc::kPublicHeaderHeight));
  }
  auto user = currentUserInfo();
  if (!user) return;
  if (auto picture = std::dynamic_pointer_cast<KRRoundImageView>(header->viewWithTag(20))) {
    auto placeholder = ui::Image::named("defaultavatar_110x110@2x.png");
    // The placeholder is set before the address is looked at, so an account without an avatar, or
    // one still loading, never shows an old picture.
    picture->imageView()->setImage(placeholder);
    if (auto url = user->mediumAvatarUrl())
      KRImageLoader::shared().setImage(picture->imageView(), *url, placeholder, nullptr);
  }
  if (auto name = std::dynamic_pointer_cast<ui::Label>(header->viewWithTag(21))) name->setText(user->nickName().value_or(""));
}

void SingleChatSetNvc::reloadTable() {
  if (setTable) setTable->reloadData();
}

// False as well when the screen is in no navigation controller. Used to keep a late loading
// failure from raising an alert over another screen.
bool SingleChatSetNvc::isOnTop() const {
  auto nav = const_cast<SingleChatSetNvc*>(this)->navigationController();
  return nav && nav->topViewController().get() == this;
}

// ---- Table ----

int SingleChatSetNvc::numberOfSectionsInTableView(ui::TableView&) { return int(tableDataModule().size()); }

// Counts, heights and cells each derive the table anew from the current state. Whoever changes
// that state must reload the table, or its callbacks would disagree about the sections.
int SingleChatSetNvc::tableViewNumberOfRowsInSection(ui::TableView&, int s) {
  return settings_table::rowCount(tableDataModule(), s);
}

ui::TableViewCellPtr SingleChatSetNvc::tableViewCellForRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) {
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto cell = settings_table::settingCell(
      tv,
      [weak](ChatSettingCell& c) {
        auto s = weak.lock();
        if (!s || !s->setTable) return;
        // The row is looked up at the time of the tap, because a reused cell may have moved to
        // another row since it was made. A cell that is no longer in the table is ignored.
        if (auto path = s->setTable->indexPathForCell(c)) s->tableViewDidSelectRowAtIndexPath(*s->setTable, *path);
      },
      [weak](ui::Switch& sw) {
        if (auto s = weak.lock()) s->switchAction(sw);
      });
  // Cells are reused, and the operations hide arrows, block touches and recolour titles.
  // Everything they may have changed is put back here, and it must happen before configCell() runs
  // them for the new row.
  cell->cellRightLabel->setHidden(true);
  cell->cellRightLabel->setNumberOfLines(1);
  cell->SettingBg->setUserInteractionEnabled(true);
  cell->settingDisClosure->setHidden(false);
  cell->setBShowNewFeature(false);
  cell->cellRightAvatar->setHidden(true);
  cell->settingLabel->setTextColor(single_chat_set_nvc::kGreyTitle);
  KRCellCommonCfg::shareInstance().configCell(cell, ip, tableDataModule(), shared_from_this());
  return cell;
}

double SingleChatSetNvc::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
  return KRCellCommonCfg::shareInstance().heightForCommonTableCellAt(ip, tableDataModule());
}

// Must agree with the view callback: a height without a view leaves a gap, and a view without a
// height is not seen. A standing group has no grid header, so its first height is 0; a temporary
// group adds 19 below the grid.
double SingleChatSetNvc::tableViewHeightForHeaderInSection(ui::TableView&, int s) {
  if (s == 0) {
    if (!bGroupSet) return isPublicAccount() ? single_chat_set_nvc::kPublicHeaderHeight : gridHeight();
    return bTempGroup ? gridHeight() + 19 : 0;
  }
  return single_chat_set_nvc::json::find(tableDataModule(), "header" + std::to_string(s)) ? single_chat_set_nvc::kFooterHeight : 0;
}

// The grid container and the footer view are single objects that are handed out again on each
// reload, so their content is brought up to date here and not built anew.
ui::ViewPtr SingleChatSetNvc::tableViewViewForHeaderInSection(ui::TableView&, int s) {
  if (s == 0) {
    if (bGroupSet && !bTempGroup) return nullptr;
    return setHeadViewContainer;
  }
  // Kept in a named variable because entry points into it; a temporary would be destroyed before
  // the title is read.
  auto t = tableDataModule();
  auto* entry = single_chat_set_nvc::json::find(t, "header" + std::to_string(s));
  if (!entry) return nullptr;
  const std::string title = single_chat_set_nvc::json::stringForKey(*entry, "nameLabel");
  deleteExitBtn->setTitle(title, ui::ControlState::Normal);
  // Red leaves, blue joins or follows.
  const bool leaving = bTempGroup || (bGroupSet && !bVisitor()) ||
                       (!bGroupSet && currentUserInfo() && currentUserInfo()->following);
  utils::KRUIUtils::commonConfigBtn(deleteExitBtn, leaving ? 1 : 0);
  // footerTitle() makes the pending text with these same arguments, so comparing the strings is
  // enough to detect it. Both calls have to be changed together. The title is also set for the
  // disabled state, as the button is disabled while the application is pending.
  const bool pending = title == getNewSettingText("已申请加入该 ", "群组");
  if (pending) deleteExitBtn->setTitle(title, ui::ControlState::Disabled);
  deleteExitBtn->setEnabled(!pending);
  return setFooterView;
}

void SingleChatSetNvc::tableViewDidSelectRowAtIndexPath(ui::TableView& tv, const ui::IndexPath& ip) {
  // The action is found through the same JSON that drew the row. Deselecting afterwards leaves the
  // row ready to be tapped again.
  KRCellCommonCfg::shareInstance().handleResponseAt(ip, tableDataModule(), shared_from_this());
  tv.deselectRowAtIndexPath(ip, false);
}

// ---- Member grid ----

int SingleChatSetNvc::numberOfGridItems() const {
  // A public account shows no members. A standing group shows at most kGroupGridItems of them and
  // no add icon, while the other kinds show all contacts plus one slot when addIconFirst() is
  // true.
  if (isPublicAccount()) return 0;
  int n = int(groupContacts.size());
  if (bGroupSet && !bTempGroup) return std::min(n, kGroupGridItems);
  return n + (addIconFirst() ? 1 : 0);
}

// Rounds up to full rows: one item more than kGridColumns gives two. No items still count as one
// row, and a single row has its own height without the extra 10.
double SingleChatSetNvc::gridHeight() const {
  if (bGroupSet && !bTempGroup) return kGroupGridHeight;
  const int rows = std::max(1, (numberOfGridItems() + kGridColumns - 1) / kGridColumns);
  return rows == 1 ? kGridOneRowHeight : rows * kGridRowHeight + 10;
}

std::shared_ptr<ui::View> SingleChatSetNvc::gridItemAt(int index) const {
  return setGridview ? setGridview->viewWithTag(kGridItemTag + index) : nullptr;
}

// Only the owner may remove members. The add icon's index equals the number of contacts, so the
// upper bound rejects it too.
bool SingleChatSetNvc::canDeleteGridItem(int index) const {
  if (!isGroupOwner() || index < 0 || index >= int(groupContacts.size())) return false;
  return !(index == 0 && isTeamManager());  // the first item is the owner
}

// Turned on by a long press and off by a tap on the empty space. The grid is rebuilt only on a
// real change, because the delete marks are created during the rebuild.
void SingleChatSetNvc::setGridEditing(bool editing) {
  // With only the user left nothing can be removed.
  if (groupContacts.size() <= 1) editing = false;
  if (editing == gridEditing_) return;
  gridEditing_ = editing;
  rebuildGrid();
}

void SingleChatSetNvc::deleteGridItemAt(int index) {
  // Edit mode and the right to remove are tested here and once more after the user confirms, since
  // a reply may change the list or end editing while the question is open.
  if (!gridEditing_ || !canDeleteGridItem(index)) return;
  const auto uid = groupContacts[size_t(index)]->uid;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  askThenRun(std::string(kRemoveMemberQuestion), [weak, uid] {
    auto s = weak.lock();
    if (!s || !s->gridEditing_) return;
    // The member asked about, wherever the grid holds him now.
    for (int i = 0; i < int(s->groupContacts.size()); ++i)
      if (s->groupContacts[size_t(i)]->uid == uid && s->canDeleteGridItem(i)) return s->handleDeleteMemberAt(i);
  });
}

void SingleChatSetNvc::rebuildGrid() {
  if (!setGridview) return;
  // Iterates over a copy, because each removal changes the view's own list of subviews.
  for (const auto& v : std::vector<ui::ViewPtr>(setGridview->subviews())) v->removeFromSuperview();
  const double width = setGridview->frame().width();
  // Centres four items with three gaps between them. For a grid 325 wide that is (325 - 4 * 65 - 3
  // * 10) / 2 = 17.5. A grid narrower than 290 would give a negative margin, which is raised to 0.
  const double inset = std::max(0.0, (width - 4 * single_chat_set_nvc::kItemWidth - 3 * single_chat_set_nvc::kItemSpacing) / 2);
  const int count = numberOfGridItems();
  const std::string me = signedInUid();
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(
      std::const_pointer_cast<ui::ViewController>(ui::ViewController::self()));
  // A long press reports several states, and acting on Began alone makes it count once. The rights
  // are tested at the moment of the press, so a role that arrives later needs no new recogniser.
  auto pressToEdit = [weak](const ui::ViewPtr& view) {
    auto press = std::make_shared<ui::LongPressGestureRecognizer>();
    press->addTarget([weak](ui::GestureRecognizer& g) {
      auto s = weak.lock();
      if (s && g.state() == ui::GestureRecognizerState::Began && s->bTempGroup && s->isGroupOwner())
        s->setGridEditing(true);
    });
    view->addGestureRecognizer(press);
  };
  // Empty space: ends editing, or in a group opens the member list.
  auto space = std::make_shared<ui::Button>(ui::Rect(0, 0, width, std::max(gridHeight(), kGridOneRowHeight)));
  space->setTag(kGridSpaceTag);
  space->addAction(
      [weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->gridEditing_)
          s->setGridEditing(false);
        else if (s->bGroupSet && !s->bTempGroup)
          s->showGroupMember();
      },
      ui::ControlEvent::TouchUpInside);
  pressToEdit(space);
  // Added before the items so that it lies beneath them and receives only the taps that miss them.
  setGridview->addSubview(space);
  for (int i = 0; i < count; ++i) {
    // Items fill the grid row by row. At a width of 325 the second item of a row starts at 17.5 +
    // 65 + 10 = 92.5.
    const int row = i / kGridColumns, col = i % kGridColumns;
    auto item = std::make_shared<ui::Button>(
        ui::Rect(inset + col * (single_chat_set_nvc::kItemWidth + single_chat_set_nvc::kItemSpacing), 10 + row * kGridRowHeight, single_chat_set_nvc::kItemWidth, single_chat_set_nvc::kItemHeight));
    item->setTag(kGridItemTag + i);
    // Despite the name of the test, the add icon takes the last slot. That index lies past the end
    // of the contacts, so the contact must not be read for it.
    const bool add = addIconFirst() && i == count - 1;
    auto picture = std::make_shared<KRRoundImageView>(ui::Rect(5, 0, 55, 55));
    // The picture and the name label lie on top of the button and would otherwise keep the touches
    // from reaching it.
    picture->setUserInteractionEnabled(false);
    item->addSubview(picture);
    if (add) {
      item->setImage(ui::Image::named("s_n_chat_mem_add"), ui::ControlState::Normal);
      item->setImage(ui::Image::named("s_n_chat_mem_add_hover"), ui::ControlState::Highlighted);
      picture->setHidden(true);
    } else {
      const auto& user = groupContacts[size_t(i)];
      auto placeholder = ui::Image::named("defaultavatar_110x110@2x.png");
      picture->imageView()->setImage(placeholder);
      if (auto url = user->smallAvatarUrl()) KRImageLoader::shared().setImage(picture->imageView(), *url, placeholder, nullptr);
      auto name = std::make_shared<ui::Label>(ui::Rect(0, 60, single_chat_set_nvc::kItemWidth, 18));
      name->setFont(ui::Font::systemFont(12));
      name->setTextAlignment(ui::TextAlignment::Center);
      std::string shown = user->nickName().value_or("");
      // For the signed-in user's own entry realNickName() wins over nickName() unless it is empty.
      // The test is what makes the dereference valid.
      if (user->uid == me && !user->realNickName().value_or("").empty()) shown = *user->realNickName();
      name->setText(shown);
      name->setUserInteractionEnabled(false);
      item->addSubview(name);
    }
    item->addAction(
        [weak, i] {
          if (auto s = weak.lock()) s->gridItemTapped(i);
        },
        ui::ControlEvent::TouchUpInside);
    pressToEdit(item);
    // The mark sits 10 points outside the item's upper left corner. It is a button of its own, so
    // removing does not go through gridItemTapped(), which ignores taps during editing.
    if (gridEditing_ && canDeleteGridItem(i)) {
      auto mark = std::make_shared<ui::Button>(ui::Rect(-10, -10, 30, 30));
      mark->setTag(kGridDeleteMarkTag);
      mark->setImage(ui::Image::named("s_chat_icon_del"), ui::ControlState::Normal);
      mark->addAction(
          [weak, i] {
            if (auto s = weak.lock()) s->deleteGridItemAt(i);
          },
          ui::ControlEvent::TouchUpInside);
      item->addSubview(mark);
    }
    setGridview->addSubview(item);
  }
  // The public account's header has a fixed height of its own, and the resizing below would
  // overwrite it.
  if (isPublicAccount()) {
    reloadTable();
    return;
  }
  const double height = gridHeight();
  setGridview->setFrame(ui::Rect(25, 0, setGridview->frame().width(), height));
  // The same 19 is added to a temporary group's header height in the table callback, and the two
  // must stay equal.
  setHeadViewContainer->setFrame(ui::Rect(0, 0, setHeadViewContainer->frame().width(), height + (bTempGroup ? 19 : 0)));
  reloadTable();
}

void SingleChatSetNvc::gridItemTapped(int index) {
  auto nav = navigationController();
  // Taps are ignored during editing so that a near miss of a delete mark does not open a profile.
  if (!nav || gridEditing_) return;
  if (bGroupSet && !bTempGroup) {
    showGroupMember();
    return;
  }
  // Has to come before the range test, which would reject the add icon because its index equals
  // the number of contacts.
  if (addIconFirst() && index == numberOfGridItems() - 1) {
    chooseContacts();
    return;
  }
  if (index < 0 || index >= int(groupContacts.size())) return;
  KRScreenFactories::ProfileArgs args;
  args.uid = groupContacts[size_t(index)]->uid;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kProfile, args), true);
}

void SingleChatSetNvc::notifyGroupAvatarChange() {
  // Only a temporary group has its picture put together from its members. The signed-in user is
  // left out of it.
  if (!bTempGroup || !avatarComposer_) return;
  const std::string me = signedInUid();
  std::vector<UserPtr> others;
  for (const auto& u : groupContacts)
    if (u && u->uid != me) others.push_back(u);
  std::weak_ptr<ChatSetDelegate> delegate = csDelegate;
  // Holds the delegate and not the screen, because the screen has no part in the result. The empty
  // name tells the delegate that the picture changed, as notifyGnameChanged() never passes on an
  // absent or empty one.
  avatarComposer_->start(groupID, others, [delegate] {
    if (auto d = delegate.lock()) d->ChatSetChangeGroupName(std::nullopt);
  });
}

// ---- Loading ----

void SingleChatSetNvc::readMemberCache() {
  // Shows the members stored earlier until the server answers. They are appended behind the
  // contacts the opener gave, which keeps the user first; getGroupContacts() later replaces the
  // whole list.
  auto& manager = KRMsgManager::shareInstance();
  auto table = manager.getLocalGcvsByGid(groupID);
  if (!table) return;
  const std::string me = signedInUid();
  // A temporary group's grid shows all members, so it has no limit. A standing group needs no more
  // than its grid can hold.
  const size_t cap = bTempGroup ? SIZE_MAX : size_t(kGroupGridItems);
  std::vector<UserPtr> read;
  auto keys = manager.getLocalGcvsKeysByGid(groupID);
  // A stored key list already carries an order, so it is followed and reading can stop at the
  // limit. Without one the table has to be read in full and sorted, because the first names are
  // unknown until then.
  if (!keys.empty()) {
    for (const auto& uid : keys) {
      if (read.size() >= cap) break;
      if (uid == me) continue;
      // A key may have no entry, or one that is not a dictionary. Such a key is passed over
      // without using up a place under the limit.
      auto it = table->find(uid);
      if (it == table->end() || !it->second.asDictionary()) continue;
      auto member = std::make_shared<KRGroupMemberInfo>();
      member->setBriefUinfoDic(it->second.toJson());
      if (!member->uid) member->uid = uid;
      read.push_back(member);
    }
  } else {
    std::vector<std::shared_ptr<KRGroupMemberInfo>> all;
    for (const auto& [uid, entry] : *table) {
      if (uid == me || !entry.asDictionary()) continue;
      auto member = std::make_shared<KRGroupMemberInfo>();
      member->setMemberInfoByDic(entry.toJson());
      if (!member->uid) member->uid = uid;
      all.push_back(member);
    }
    // A stable sort keeps members with equal names in the order in which the table gave them. No
    // limit is applied here; numberOfGridItems() cuts the list when it is drawn.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a->compareByPinyinOfNcikName(*b) < 0; });
    read.assign(all.begin(), all.end());
  }
  groupContacts.insert(groupContacts.end(), read.begin(), read.end());
}

void SingleChatSetNvc::updateChatNotifyUI() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  // The reply is stored before the screen is looked up, so the list is kept for others even when
  // this screen has already closed.
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        // A failed or list-less reply keeps the stored list.
        if (!KRSettingConfig::staticInstance().replaceBlackMembersWith(reply)) return;
        if (auto s = weak.lock()) s->reloadTable();
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.getApnBlackMember(peerId(), tag); });
}

std::string SingleChatSetNvc::errorText(const std::optional<nlohmann::json>& reply) const {
  return settings_table::errorText(reply);
}

// First step of the loading chain. The group record comes first, then the user's role, then the
// members. The last step differs: a temporary group renews its picture, another group fetches its
// settings.
void SingleChatSetNvc::getGroupMemebers() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || groupID.empty()) return;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        if (!settings_table::isGoodReply(reply)) {
          s->hideProgressHud();
          // A missing reply is passed over in silence. A reply that reports an error leads to an
          // alert which closes the screen once it is answered.
          if (reply) s->showGroupFetchFailAlertWithMsg(s->getNewSettingText("获取 信息失败 ", "群") + s->errorText(reply));
          return;
        }
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(single_chat_set_nvc::json::dictForKey(*reply, "result"));
        // The user's own nickname settings, read apart, may have come first:
        // the group's record does not undo them.
        if (const auto& kept = s->curGroupInfo; kept && kept->bMarkChanged) {
          group->setUserMarkname(kept->userMarkname());
          group->setBshowMark(kept->bshowMark());
          group->bMarkChanged = true;
        }
        KRMsgManager::shareInstance().setLocalGroupCat(group, s->groupID);
        // The new record has to be in place before handleUpdateGroupName() is called, as that
        // method does nothing without one.
        s->curGroupInfo = group;
        KRGroupsManager::shareInstance().updateGroupInfo(group);
        s->handleUpdateGroupName(group->name().value_or(s->groupName));
        // With no contacts there is nobody in front to receive the role, so that step is skipped
        // and the members are asked for at once.
        if (s->groupContacts.empty()) {
          s->getGroupContacts();
          return;
        }
        settings_table::request(
            [weak](const std::optional<nlohmann::json>& reply) {
              auto s = weak.lock();
              if (!s) return;
              if (!settings_table::isGoodReply(reply)) {
                s->showGroupFetchFailAlertWithMsg(s->errorText(reply));
                return;
              }
              const int role = int(single_chat_set_nvc::json::intForKey(single_chat_set_nvc::json::dictForKey(*reply, "result"), "role", 0));
              // The role is written both to the group record, which is used for the user's rights,
              // and to the first contact, who is taken to be the user.
              s->curGroupInfo->innercontectDic()["role"] = role;
              if (s->groupContacts.front()) s->groupContacts.front()->role = role;
              // Lets the owner use the union row, which stays disabled until the role is known.
              s->bGotMyRole = true;
              s->getGroupContacts();
            },
            [&](KorvaleEngine& e, int32_t tag) {
              return e.groupuserShowRoleWithGroupId(s->groupID, signedInUid(), tag, nullptr);
            });
      },
      [&](KorvaleEngine& e, int32_t tag) {
        base::Error error;
        const bool sent = e.groupGetShowWithGroupId(groupID, 2, 4, tag, &error);
        if (!sent) PLX_LOG_WARN("group request not sent: {}", error.description);
        return sent;
      });
}

// Replaces the contacts with the server's list, then updates the stores, tells the delegate and
// redraws. The order matters for the delegate, which may read the stored members when it is
// called.
void SingleChatSetNvc::getGroupContacts() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        if (!settings_table::isGoodReply(reply)) {
          s->hideProgressHud();
          if (reply) s->showGroupFetchFailAlertWithMsg(s->getNewSettingText("获取 成员失败 ", "群") + s->errorText(reply));
          return;
        }
        const std::string me = signedInUid();
        UserPtr first = s->groupContacts.empty() ? nullptr : s->groupContacts.front();
        std::vector<UserPtr> members;
        UserPtr mine;
        // The user's own entry is taken out of the list and put in front. A reply of B, user, C
        // becomes user, B, C. Entries that are not objects are passed over.
        for (const auto& dict : single_chat_set_nvc::json::arrayForKey(single_chat_set_nvc::json::dictForKey(*reply, "result"), "roles")) {
          if (!dict.is_object()) continue;
          auto member = std::make_shared<KRGroupMemberInfo>();
          member->setMemberInfoByDic(dict);
          if (member->uid == me) {
            mine = member;
            continue;
          }
          members.push_back(member);
        }
        // If the reply does not list the user, the former first contact keeps the place, so that
        // index 0 does not fall to another member.
        if (!mine) mine = first;
        if (mine) members.insert(members.begin(), mine);
        s->groupContacts = members;
        // From here on a choice in the contact picker may be added; before this the list could not
        // tell who is already a member.
        s->bGotMembers = true;
        auto& manager = KRMsgManager::shareInstance();
        // A temporary group is asked for without a limit, so its list is stored as the whole. For
        // other groups the request stops at kGroupGridItems, so the answer is only a part and goes
        // through the update call.
        if (s->bTempGroup)
          manager.setLocalGcvsByGid(s->groupID, members);
        else
          manager.updateLocalGcvsByGid(s->groupID, members);
        manager.setLocalGcvsByGid(std::string(KRMsgManager::kAllMembersGroupId), members);
        if (auto d = s->csDelegate.lock()) d->ChatSetGroupMemberSuccessGot();
        s->notifyGnameChanged(manager.getLocalGnameByGid(s->groupID));
        s->deleteExitBtn->setEnabled(true);
        s->rebuildGrid();
        if (s->bTempGroup)
          s->notifyGroupAvatarChange();
        else
          s->getGroupSettingInfo();
        s->reloadTable();
      },
      [&](KorvaleEngine& e, int32_t tag) {
        base::Error error;
        const bool sent = bTempGroup ? e.groupuserListWithGroupId(groupID, 0, tag, &error)
                                     : e.groupuserListWithGroupId(groupID, 0, kGroupGridItems, tag, &error);
        if (!sent) PLX_LOG_WARN("member list request not sent: {}", error.description);
        return sent;
      });
}

void SingleChatSetNvc::getGroupSettingInfo() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s || !s->curGroupInfo) return;
        s->hideProgressHud();
        // A missing reply or a result of another type becomes an empty object, so that all
        // failures meet in the one test below.
        nlohmann::json settings = reply ? single_chat_set_nvc::json::dictForKey(*reply, "result") : nlohmann::json::object();
        if (!settings.is_object()) settings = nlohmann::json::object();
        // Stored even when empty. The invite row then finds no INVITE_ROLE and falls back to the
        // required role 1.
        s->curGroupInfo->groupSetting = settings;
        if (settings.empty()) {
          s->showGroupFetchFailAlertWithMsg(s->getNewSettingText(" 组信息获取失败 ", "群") + s->errorText(reply));
          return;
        }
        // Ends in a table reload, which makes the invite row judge the user's right again with the
        // settings now known.
        s->rebuildGrid();
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupGetSettingWithGroupId(groupID, tag, nullptr); });
}

// Answering this alert closes the screen, unlike showAlertWithMsg(), because without the group's
// data there is little left to set. If another screen is on top nothing happens, so that screen is
// not popped by mistake.
void SingleChatSetNvc::showGroupFetchFailAlertWithMsg(const std::string& message) {
  if (!isOnTop()) return;
  auto alert = ui::AlertView::make("", message, std::string(utils::KRUIUtils::kAlertOk));
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  alert->showWithHandler([weak](ui::AlertView&, int) {
    auto s = weak.lock();
    if (!s) return;
    if (auto nav = s->navigationController()) nav->popViewController(true);
  });
}

// ---- HUD and alerts ----

void SingleChatSetNvc::showProcessHud(const std::string& label) { prepareHud.show(view(), label); }

void SingleChatSetNvc::hideProgressHud() { prepareHud.hide(); }

// For requests that show progress: the caller starts the HUD, and it is hidden before the answer
// is handled, so an alert does not appear behind it. If the screen is gone, answered is not
// called, and nothing in it may be needed after that.
void SingleChatSetNvc::requestThenHideHud(
    std::function<void(const std::shared_ptr<SingleChatSetNvc>&, const std::optional<nlohmann::json>&)> answered,
    const std::function<bool(KorvaleEngine&, int32_t)>& send) {
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak, answered = std::move(answered)](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        s->hideProgressHud();
        answered(s, reply);
      },
      send);
}

// Says nothing once the screen has left its navigation controller, since the user would not know
// what the message is about.
void SingleChatSetNvc::showAlertWithMsg(const std::string& message) {
  if (!navigationController()) return;
  ui::AlertView::make("", message, std::string(utils::KRUIUtils::kAlertOk))->show();
}

void SingleChatSetNvc::askThenRun(const std::string& message, std::function<void()> confirmed) {
  auto alert = ui::AlertView::make("", message, "取消", {"确定"});
  // Index 1 is the confirming button and the cancel button does nothing. The callback holds only
  // what the caller put into confirmed, which should therefore refer to the screen weakly.
  alert->showWithHandler([confirmed](ui::AlertView&, int index) {
    if (index == 1 && confirmed) confirmed();
  });
}

// ---- Actions ----

void SingleChatSetNvc::handleExitGroup() {
  // The owner of a standing group dissolves it. Anybody else, and the owner of a temporary group,
  // leaves by removing index 0, which is the user as long as the user stands first.
  if (!(isGroupOwner() && !bTempGroup)) {
    handleDeleteMemberAt(0);
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  showProcessHud(getNewSettingText("正在解散该 ", "群"));
  requestThenHideHud(
      [](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg(s->isUnionGroup() ? s->errorText(reply) : "解散群失败 " + s->errorText(reply));
          return;
        }
        KRMsgManager::shareInstance().removeConversationByUserId(s->peerId());
        // Starts the clean-up of the union's groups while groupID still names the union. It runs
        // on its own and does not hold up the steps that follow.
        if (s->isUnionGroup()) s->handleExitUnionGroup();
        KRGroupsManager::shareInstance().removeGroupWithGroupId(s->groupID);
        // The delegate has to hear of it before the pop, because viewDidDisappear() drops the
        // delegate once the screen has left the stack.
        s->exitGroupChat();
        s->popViewControllerWhenQuitGroup();
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupDelWithGroupId(groupID, tag, nullptr); });
}

// One request serves two purposes: index 0 means that the user leaves, a higher index that another
// member is removed. The index also picks the messages and decides what is cleaned up after
// success.
void SingleChatSetNvc::handleDeleteMemberAt(int index) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || index < 0 || index >= int(groupContacts.size()) || !groupContacts[size_t(index)]->uid) return;
  showProcessHud(index > 0 ? "正在删除成员" : getNewSettingText("正在退出该 ", "群"));
  // Copied, because the contact may no longer be in the list when the reply arrives.
  const std::string uid = *groupContacts[size_t(index)]->uid;
  requestThenHideHud(
      [index, uid](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg((index > 0 ? "删除成员失败，" : "退出失败，") + s->errorText(reply));
          return;
        }
        if (index < int(s->groupContacts.size())) s->groupContacts.erase(s->groupContacts.begin() + index);
        auto& manager = KRMsgManager::shareInstance();
        // After a removal the screen stays open, so the store, the delegate, the grid and the
        // picture are brought in line. The code 1 means removed; handleAddMembers() reports an
        // added member with 0.
        if (index > 0) {
          manager.deleteGroupMemberFromLocalGcvs(uid, s->groupID);
          if (auto d = s->csDelegate.lock()) d->ChatSetManagerGroupMember(uid, 1);
          s->notifyGnameChanged(manager.getLocalGnameByGid(s->groupID));
          // With only the user left there is nothing to remove. The flag is set directly because
          // the next line rebuilds the grid anyway, and setGridEditing() would rebuild it twice.
          if (s->groupContacts.size() <= 1) s->gridEditing_ = false;
          s->rebuildGrid();
          s->notifyGroupAvatarChange();
          return;
        }
        KRGroupsManager::shareInstance().removeApplyGroupId(s->groupID);
        manager.removeConversationByUserId(s->peerId());
        KRGroupsManager::shareInstance().removeGroupWithGroupId(s->groupID);
        if (s->isUnionGroup()) s->handleExitUnionGroup();
        s->exitGroupChat();
        s->popViewControllerWhenQuitGroup();
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupuserKickWithGroupId(groupID, uid, tag, nullptr); });
}

// Leaving a union also ends the user's part in its groups, so groupID is sent as the union's id
// and each group in the answer is forgotten. The reply handler does not use the screen and
// finishes even after it has closed.
void SingleChatSetNvc::handleExitUnionGroup() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  KRGroupsManager::shareInstance().refreshGroupsWithFinish(nullptr);
  settings_table::request(
      [](const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) return;
        auto* result = single_chat_set_nvc::json::find(*reply, "result");
        // Here the result has to be an array, unlike the other replies, which carry an object.
        // Entries without a gid are skipped.
        if (!result || !result->is_array()) return;
        for (const auto& dict : *result) {
          const std::string gid = single_chat_set_nvc::json::stringForKey(dict, "gid");
          if (gid.empty()) continue;
          KRGroupsManager::shareInstance().removeApplyGroupId(gid);
          KRMsgManager::shareInstance().removeConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(gid));
          KRGroupsManager::shareInstance().removeGroupWithGroupId(gid);
        }
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.unionGroupListWithUnionId(groupID, tag, nullptr); });
}

void SingleChatSetNvc::exitGroupChat() {
  if (auto d = csDelegate.lock()) d->ChatSetdidDelGroup();
}

void SingleChatSetNvc::popViewControllerWhenQuitGroup() {
  auto nav = navigationController();
  if (!nav) return;
  const auto stack = nav->viewControllers();
  // Taken before the search so that a chat screen can be matched by peer, while a group home
  // screen is matched by its group id.
  const std::string chatPeer = peerId();
  for (size_t i = 0; i < stack.size(); ++i) {
    const auto& vc = stack[i];
    const bool ours = (vc->className() == KRScreenFactories::kGroupHome &&
                       KRConversationScreen::groupIdOf(*vc) == groupID) ||
                      (vc->className() == KRScreenFactories::kChat && KRConversationScreen::peerIdOf(*vc) == chatPeer);
    if (!ours) continue;
    // Searching from the bottom finds the lowest screen of this group, and popping to the one
    // beneath it removes that screen and all above. With list, group home, chat and settings on
    // the stack, i is 1 and the list remains. If the group's screen is the root, there is nothing
    // beneath it and nothing is popped.
    if (i > 0) nav->popToViewController(stack[i - 1], true);
    return;
  }
  // Two below this screen; a shorter stack has nothing that far down: its root then.
  if (stack.size() >= 3)
    nav->popToViewController(stack[stack.size() - 3], true);
  else
    nav->popToRootViewController(true);
}

// The one place where a new name is spread: local store, own copy, table and delegate. It does
// nothing without a group record.
void SingleChatSetNvc::handleUpdateGroupName(const std::string& name) {
  if (!curGroupInfo) return;
  KRMsgManager::shareInstance().setLocalGcvsNameByGid(groupID, name);
  groupName = name;
  reloadTable();
  notifyGnameChanged(name);
}

void SingleChatSetNvc::notifyGnameChanged(const std::optional<std::string>& name) {
  // An absent or empty name is held back, as the delegate takes an absent one to mean a new
  // picture.
  if (!name || name->empty()) return;
  if (auto d = csDelegate.lock()) d->ChatSetChangeGroupName(name);
}

void SingleChatSetNvc::chooseContacts() {
  KRScreenFactories::ContactSelectArgs args;
  args.bMultiSelect = true;
  args.bFilteFollowMe = true;
  const std::string me = signedInUid();
  // Current members are handed over as already added. The user is left out of that list and also
  // out of the limit: maxMembers 100 allows 99 others, the same number used when no group exists
  // yet.
  for (const auto& u : groupContacts)
    if (u && u->uid != me) args.alreadyAddUser.push_back(u);
  args.maxCount = curGroupInfo ? curGroupInfo->maxMembers - 1 : 99;
  args.delegate = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  presentViewController(KRScreenFactories::make(KRScreenFactories::kContactSelect, args), true, nullptr);
}

void SingleChatSetNvc::contactSelectVc(ui::ViewController&, const std::vector<SelectedContact>& contacts) {
  std::vector<UserPtr> chosen;
  for (const auto& c : contacts)
    if (c.user) chosen.push_back(c.user);
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  // The follow-up waits until the picker is gone, since it shows a HUD on this screen and may push
  // another one. In a single chat the choice starts a new group; in a group it adds members.
  dismissViewController(true, [weak, chosen] {
    auto s = weak.lock();
    if (!s) return;
    if (!s->bGroupSet)
      s->prepareGroupChat(chosen);
    else if (s->bGotMembers)  // a choice made before the members arrived is dropped
      s->handleAddMembers(chosen);
  });
}

void SingleChatSetNvc::contactSelectDidCancel(ui::ViewController&) { dismissViewController(true, nullptr); }

// Turns a single chat into a temporary group in two requests, creating it and then filling it, and
// opens its chat at the end. Without a choice or without the peer's uid nothing is sent.
void SingleChatSetNvc::prepareGroupChat(const std::vector<UserPtr>& chosen) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (chosen.empty() || !engine || groupContacts.empty() || !groupContacts.front()->uid) return;
  showProcessHud("正在准备群聊");
  // The peer of this chat comes first, followed by the chosen users that have a uid.
  std::vector<std::string> uids{*groupContacts.front()->uid};
  for (const auto& u : chosen)
    if (u->uid) uids.push_back(*u->uid);
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  settings_table::request(
      [weak, uids, chosen](const std::optional<nlohmann::json>& reply) {
        auto s = weak.lock();
        if (!s) return;
        if (!settings_table::isGoodReply(reply)) {
          s->hideProgressHud();
          s->showAlertWithMsg("创建群聊失败 " + s->errorText(reply));
          return;
        }
        auto group = std::make_shared<KRGroupInfo>();
        group->setGroupInfoByDic(single_chat_set_nvc::json::dictForKey(*reply, "result"));
        const std::string gid = group->groupId().value_or("");
        // The new chat stays among the joined groups even when adding fails.
        KRGroupsManager::shareInstance().addGroupInfo(group);
        // Nested in the first reply because the members are added by the id that the server has
        // just given. The HUD stays up over both requests and is hidden here or in the first
        // failure.
        settings_table::request(
            [weak, group, gid, chosen](const std::optional<nlohmann::json>& reply) {
              auto s = weak.lock();
              if (!s) return;
              s->hideProgressHud();
              if (!settings_table::isGoodReply(reply)) {
                s->showAlertWithMsg(s->errorText(reply));
                return;
              }
              auto& manager = KRMsgManager::shareInstance();
              manager.setLocalGcvsByGid(gid, chosen);
              manager.setLocalGcvsByGid(std::string(KRMsgManager::kAllMembersGroupId), chosen);
              // Opens the chat in a later turn of the main queue, after this reply handler has
              // returned, and only if the screen still exists.
              base::mainQueue().async([weak, group] {
                if (auto s = weak.lock()) s->createFinishWithGroupInfo(group);
              });
            },
            [&](KorvaleEngine& e, int32_t tag) { return e.groupuserAddWithGroupId(gid, uids, tag, nullptr); });
      },
      [&](KorvaleEngine& e, int32_t tag) {
        return e.groupCreateWithName("", KRGroupInfo::kCatTempGroupChat, 0, std::nullopt, std::nullopt, 0, 0,
                                          std::string(), std::nullopt, false, std::nullopt, tag, nullptr);
      });
}

void SingleChatSetNvc::createFinishWithGroupInfo(const GroupPtr& group) {
  auto nav = navigationController();
  if (!nav || !group || !group->groupId()) return;
  // Takes the first name that is not empty from the record, its temporary name and the local
  // store. A new temporary group is created with an empty name, so the later sources matter here.
  std::string name = group->name().value_or("");
  if (name.empty()) name = group->tempName.value_or("");
  if (name.empty()) name = KRMsgManager::shareInstance().getLocalGnameByGid(*group->groupId());
  KRScreenFactories::ChatArgs args;
  args.peerId = KRCommonUtils::GroupChatIdFromGroupId(*group->groupId());
  args.peerName = name;
  // The avatar is a JSON value of varying type, and reading another type as a string would throw.
  if (group->avatar().is_string()) args.avatar = group->avatar().get<std::string>();
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kChat, args), true);
}

void SingleChatSetNvc::handleAddMembers(const std::vector<UserPtr>& chosen) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Keeps only those who are not members yet. With contacts user and B, a choice of B and C leaves
  // C; if nobody is left, no request is sent.
  std::vector<UserPtr> fresh;
  for (const auto& u : chosen)
    if (u && u->uid && std::none_of(groupContacts.begin(), groupContacts.end(),
                                    [&](const UserPtr& g) { return g && g->uid == u->uid; }))
      fresh.push_back(u);
  if (fresh.empty()) return;
  showProcessHud("正在添加成员");
  std::vector<std::string> uids;
  // The uid can be read without a test because the filter above let through only users that have
  // one.
  for (const auto& u : fresh) uids.push_back(*u->uid);
  requestThenHideHud(
      [fresh](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          s->showAlertWithMsg("添加成员失败 " + s->errorText(reply));
          return;
        }
        // The list grows only after the server has agreed, so a failed request leaves the grid and
        // the stores as they were. The stores then take the whole list, old and new.
        s->groupContacts.insert(s->groupContacts.end(), fresh.begin(), fresh.end());
        s->rebuildGrid();
        auto& manager = KRMsgManager::shareInstance();
        manager.setLocalGcvsByGid(s->groupID, s->groupContacts);
        manager.setLocalGcvsByGid(std::string(KRMsgManager::kAllMembersGroupId), s->groupContacts);
        s->notifyGnameChanged(manager.getLocalGnameByGid(s->groupID));
        s->notifyGroupAvatarChange();
        // The delegate hears of each new member by itself, with code 0 for added.
        if (auto d = s->csDelegate.lock())
          for (const auto& u : fresh) d->ChatSetManagerGroupMember(*u->uid, 0);
      },
      [&](KorvaleEngine& e, int32_t tag) { return e.groupuserAddWithGroupId(groupID, uids, tag, nullptr); });
}

}  // namespace parlix
