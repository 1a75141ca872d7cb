// The conversation settings' own actions: the group push mode, clearing the
// local and the server history, and editing the group's texts.
#include <algorithm>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRMsgNoticeActionSheet.h"
#include "chat/SingleChatSetNvc.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "data/KRMsgManager.h"
#include "platform/base/Json.h"
#include "platform/ui/NamedActions.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace single_chat_set_actions {

// The settings screen's actions are looked up by name: registerActionOperations fills the table,
// and the delete sheet sends its choices back through that same table. Text edits share one input
// screen. editGroupInfo notes the kind of edit in editTag, inputViewControllerWithText reads it
// back when the text arrives, and updateGroupInfo sends gnameTemp and gintroTemp together.
// Clearing the server history ends in the local clearing once the service has agreed. Sheet and
// history callbacks hold the screen weakly and do nothing once it is gone.
constexpr double kNoteSeconds = 1.0;

// Only these four ASCII characters count as blank. An empty text passes as well, because all_of
// holds for an empty range, so the caller tests for empty first to show the right tip.
bool onlyBlanks(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
}

// A configured length limit, halved: the configuration counts half-width units.
int64_t halvedLimit(const char* entry, const char* bound) {
  auto limits = KRCommonUtils::getLimitDict();
  // Without a limit table both bounds come out as 0.
  if (!limits) return 0;
  // Integer division drops the remainder: a configured 15 becomes 7.
  return base::json::int64ForKey(base::json::dictForKey(*limits, entry), bound) / 2;
}

}  // namespace single_chat_set_actions

void SingleChatSetNvc::registerActionOperations() {
  // shared_from_this needs a shared_ptr that already owns the screen, so this cannot run from a
  // constructor. A strong pointer in the action table would keep the screen alive as long as the
  // table.
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto action = [&](const char* name, std::function<void(SingleChatSetNvc&)> f) {
    // The inner function copies weak and f, since it is called long after this method's locals are
    // gone.
    actions().set(name, [weak, f] {
      if (auto s = weak.lock()) f(*s);
    });
  };
  action("popActionSheet", [](SingleChatSetNvc& s) { s.popActionSheet(); });
  action("popDeleteActionSheet", [](SingleChatSetNvc& s) { s.popDeleteActionSheet(); });
  action("deleteLocalMessageRecord", [](SingleChatSetNvc& s) { s.deleteLocalMessageRecord(); });
  // Must match the name in popDeleteActionSheet letter for letter: doActionSheetSelectorWithIndex
  // skips a name that is not registered, and the button would then do nothing.
  action("deleteServerMessageReocrd", [](SingleChatSetNvc& s) { s.deleteServerMessageReocrd(); });
  // The three group text edits differ only in the kind they pass, which picks the limits, the
  // title and the later handling of the text.
  action("editGroupName", [](SingleChatSetNvc& s) { s.editGroupInfo(kEditGroupName); });
  action("editGroupDes", [](SingleChatSetNvc& s) { s.editGroupInfo(kEditGroupIntro); });
  action("editTempGroupName", [](SingleChatSetNvc& s) { s.editGroupInfo(kEditTempGroupName); });
  action("editGroupMarkName", [](SingleChatSetNvc& s) { s.editGroupMarkName(); });
  action("selectGeoAction", [](SingleChatSetNvc& s) { s.selectGeoAction(); });
  action("showGroupLevel", [](SingleChatSetNvc& s) { s.showGroupLevel(); });
  action("scanTeamCard", [](SingleChatSetNvc& s) { s.scanTeamCard(); });
  action("groupEditAction", [](SingleChatSetNvc& s) { s.groupEditAction(); });
  action("managerTeamAction", [](SingleChatSetNvc& s) { s.managerTeamAction(); });
  action("showGroupMember", [](SingleChatSetNvc& s) { s.showGroupMember(); });
  action("setChatBackgroundView", [](SingleChatSetNvc& s) { s.setChatBackgroundView(); });
  action("findChatMsgContentAction", [](SingleChatSetNvc& s) { s.findChatMsgContentAction(); });
  action("deleteAndExit:", [](SingleChatSetNvc& s) { s.deleteAndExit(); });
  action("doSendCardActionSheet", [](SingleChatSetNvc& s) { s.doSendCardActionSheet(); });
  action("requsetOrQuitUnion", [](SingleChatSetNvc& s) { s.requsetOrQuitUnion(); });
  action("showGroupUnion", [](SingleChatSetNvc& s) { s.showGroupUnion(); });
  action("showUpgradeAlert", [](SingleChatSetNvc& s) { s.showUpgradeAlert(); });
}

void SingleChatSetNvc::showNoteHud(const std::string& text) { utils::KRUIUtils::showCommonTip(text, view(), single_chat_set_actions::kNoteSeconds); }

// ---- Push mode ----

void SingleChatSetNvc::popActionSheet() {
  if (!bGroupSet || !curGroupInfo) return;
  // The sheet is built once and kept by the screen, hence the weak pointer in its callback. The
  // group record is handed over at each showing, so a reused sheet gets the current one.
  if (!msgNoticeActionSheet) {
    std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
    msgNoticeActionSheet = KRMsgNoticeActionSheet::initWithOwnerView(
        view(), false, [weak](int index, bool success, const std::optional<std::string>& error) {
          if (auto s = weak.lock()) s->changeMsgNotifyTypeActionBlock(index, success, error);
        });
  }
  msgNoticeActionSheet->showWithGroupInfo(curGroupInfo);
}

// Receives the outcome of a choice in the notice sheet and mirrors a success in the group record,
// the table and the conversation. A failure changes none of them.
void SingleChatSetNvc::changeMsgNotifyTypeActionBlock(int index, bool success, const std::optional<std::string>& error) {
  // A negative index ends here without any tip.
  if (index < 0) return;
  if (!success) {
    showNoteHud("设置失败:" + error.value_or(""));
    return;
  }
  showNoteHud("设置成功");
  const auto& types = KRCommonUtils::groupMsgRemindTypes();
  // The index is a position in the list of remind types. With three types, 0 to 2 are usable and 3
  // leaves the record's value as it was.
  if (curGroupInfo && size_t(index) < types.size()) curGroupInfo->setGroupremind(types[size_t(index)]);
  reloadTable();
  // A group's conversation is filed under an id derived from the group id, and there may be none
  // yet.
  if (auto conversation = KRMsgManager::shareInstance().getConversationByUserId(KRCommonUtils::GroupChatIdFromGroupId(groupID)))
    conversation->changeMsgNotifyStyle(index);
}

// ---- History ----

void SingleChatSetNvc::popDeleteActionSheet() {
  // Starts a new list for each sheet, so that positions in it match the buttons added below.
  notifySheetDic.emplace();
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  auto sheet = KRActionSheet::make("", [weak](int index) {
    if (auto s = weak.lock()) s->doActionSheetSelectorWithIndex(index);
  });
  // Title and operation are added in the same pass, which keeps button n and entry n of
  // notifySheetDic together.
  for (const auto& [title, operation] : {std::pair<const char*, const char*>{"删除手机聊天记录", "deleteLocalMessageRecord"},
                                         {"删除漫游聊天记录", "deleteServerMessageReocrd"}}) {
    notifySheetDic->push_back(operation);
    sheet->addButtonWithTitle(title);
  }
  // The cancel button is added last and gets no entry in notifySheetDic. Counted from 0 it is
  // button 2, equal to the list's size, so the range check in doActionSheetSelectorWithIndex drops
  // it.
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle("取消"));
  sheet->showInView(view());
}

void SingleChatSetNvc::doActionSheetSelectorWithIndex(int index) {
  if (!notifySheetDic || index < 0 || index >= int(notifySheetDic->size())) return;
  const std::string operation = (*notifySheetDic)[size_t(index)];
  if (actions().has(operation)) actions().perform(operation);
}

// Either empties the conversation and keeps it listed, or removes it altogether. Runs from the
// delete sheet and again after a successful deletion on the server.
void SingleChatSetNvc::deleteLocalMessageRecord() {
  auto& manager = KRMsgManager::shareInstance();
  if (bGroupSet) {
    // The record's own chat id comes first; groupID stands in when there is no record or it has no
    // such id.
    const std::string chatId = curGroupInfo ? curGroupInfo->groupChatId().value_or(groupID) : groupID;
    const std::string peer = KRCommonUtils::GroupChatIdFromGroupId(chatId);
    auto conversation = manager.getConversationByUserId(peer);
    // A chat room stays listed: it is entered, not kept as a conversation of
    // its own. A pinned chat stays too, empty, where it was pinned.
    if ((conversation && conversation->conversationType() == KRConversationInfo::kTypeChatRoom) ||
        manager.chatFiles().getChatTopSetBy(peer))
      manager.clearAllMsgsByUserId(peer);
    else
      manager.removeConversationByUserId(peer);
  } else if (manager.chatFiles().getChatTopSetBy(peerId())) {
    // For a single chat, being pinned is the one reason to stay listed.
    manager.clearAllMsgsByUserId(peerId());
  } else {
    manager.removeConversationByUserId(peerId());
  }
  showNoteHud("已清空聊天纪录");
}

// Asks the service first and clears the phone only on success, so a refused request leaves the
// local history whole.
void SingleChatSetNvc::deleteServerMessageReocrd() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  std::string target = peerId();
  // Here the id goes out without the group chat conversion used for local storage; the bGroupSet
  // argument tells the engine which kind it is.
  if (bGroupSet) target = curGroupInfo ? curGroupInfo->groupChatId().value_or(groupID) : groupID;
  std::weak_ptr<SingleChatSetNvc> weak = std::static_pointer_cast<SingleChatSetNvc>(shared_from_this());
  engine->delHistoryMessagesWithtId(target, bGroupSet, [weak](bool success, const std::optional<base::Error>& error) {
    auto s = weak.lock();
    if (!s) return;
    if (success) {
      s->deleteLocalMessageRecord();
    } else {
      s->showNoteHud(error ? error->description : std::string("删除失败, 请稍后重试"));
    }
  });
}

// ---- Name and introduction ----

void SingleChatSetNvc::editGroupInfo(int kind) {
  auto nav = navigationController();
  if (!nav) return;
  // The input screen hands back only a text, so the kind has to be noted before it is pushed.
  editTag = kind;
  auto editor = std::make_shared<KRInputViewController>();
  // The aliasing constructor gives a pointer to this screen as a delegate that shares the screen's
  // own reference count.
  editor->delegate =
      std::shared_ptr<KRInputViewControllerDelegate>(std::static_pointer_cast<SingleChatSetNvc>(shared_from_this()), this);
  const bool name = kind == kEditGroupName || kind == kEditTempGroupName;
  if (kind == kEditGroupMarkName) {
    editor->oldText = curGroupInfo ? curGroupInfo->userMarkname().value_or("") : "";
    editor->minTextLength = single_chat_set_actions::halvedLimit("user_nickname", "min");
    editor->maxTextLength = single_chat_set_actions::halvedLimit("user_nickname", "max");
    editor->setTitleText(getNewSettingText("我的 昵称", "群"));
  } else if (name || kind == kEditGroupIntro) {
    // Normal and temporary group names share one limit entry; the introduction has its own.
    const char* entry = name ? "group_name" : "group_intra";
    editor->oldText = curGroupInfo ? (name ? curGroupInfo->name() : curGroupInfo->intra()).value_or("") : "";
    editor->minTextLength = single_chat_set_actions::halvedLimit(entry, "min");
    editor->maxTextLength = single_chat_set_actions::halvedLimit(entry, "max");
    if (kind == kEditTempGroupName)
      editor->setTitleText("临时群聊名称");
    else
      editor->setTitleText(getNewSettingText(name ? " 名称" : " 介绍", "群组"));
  }
  nav->pushViewController(editor, true);
}

// Takes the edited text and uses editTag to decide what it is. A text equal to the kept one sends
// nothing.
void SingleChatSetNvc::inputViewControllerWithText(const std::string& text) {
  if (!curGroupInfo) return;
  if (editTag == kEditGroupMarkName) {
    if (text == curGroupInfo->userMarkname().value_or("")) return;
    curGroupInfo->setUserMarkname(text);
    reloadTable();
    updateMarkName();
    return;
  }
  if (editTag == kEditGroupName || editTag == kEditTempGroupName) {
    auto tip = [&](const char* t) { utils::KRUIUtils::showCommonTip(getNewSettingText(t, "群"), setTable); };
    if (text == curGroupInfo->name().value_or("")) {
      // Unchanged normally ends quietly, but a group without a name and an empty input are equal
      // too, and that case still needs the tip.
      if (text.empty()) tip(" 名称不能为空！");
      return;
    }
    if (text.empty()) return tip(" 名称不能为空！");
    if (single_chat_set_actions::onlyBlanks(text)) return tip(" 名称不能都为空格！");
    gnameTemp = text;
    // updateGroupInfo sends name and introduction in one request, so the one not edited is
    // refilled from the record; otherwise a leftover from an earlier edit would go out with it.
    gintroTemp = curGroupInfo->intra().value_or("");
  } else if (editTag == kEditGroupIntro) {
    if (text == curGroupInfo->intra().value_or("")) return;
    gintroTemp = text;
    gnameTemp = curGroupInfo->name().value_or("");
  } else {
    return;
  }
  reloadTable();
  updateGroupInfo(false);
}

// withPlace decides whether category, coordinates and address are taken from the record. Without
// it they go out as 0 or as no value.
void SingleChatSetNvc::updateGroupInfo(bool withPlace) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !curGroupInfo) return;
  showProcessHud("");
  // The request function below captures this reference and the arguments by reference, so it must
  // run before this method returns.
  const auto& g = *curGroupInfo;
  requestThenHideHud(
      [](const std::shared_ptr<SingleChatSetNvc>& s, const std::optional<nlohmann::json>& reply) {
        if (!settings_table::isGoodReply(reply)) {
          // The record has not been touched at this point and still holds the old texts.
          s->showAlertWithMsg((s->bTempGroup ? "更新群信息失败 " : "更新群组信息失败 ") + s->errorText(reply) + " ");
          s->reloadTable();
          return;
        }
        // The reply is read into a separate record and only region, name and introduction are
        // copied over, so whatever else curGroupInfo holds survives.
        auto updated = std::make_shared<KRGroupInfo>();
        updated->setGroupInfoByDic(base::json::dictForKey(*reply, "result"));
        s->curGroupInfo->region = updated->region;
        s->curGroupInfo->setName(updated->name());
        s->curGroupInfo->setIntra(updated->intra());
        if (s->bTempGroup) {
          // A temporary chat has its name updated in the local conversation store, other groups in
          // the groups manager.
          KRMsgManager::shareInstance().setLocalGcvsNameByGid(s->groupID, updated->name().value_or(""));
        } else {
          KRGroupsManager::shareInstance().updateGroupInfo(updated);
        }
        s->handleUpdateGroupName(updated->name().value_or(""));
      },
      [&](KorvaleEngine& e, int32_t tag) {
        return e.groupUpdateBasicWitGroupId(
            groupID, gnameTemp, withPlace ? g.cat1() : 0, withPlace ? g.cat2 : 0, gintroTemp, std::nullopt,
            withPlace ? g.longitude : 0, withPlace ? g.latitude : 0, withPlace ? g.address : std::nullopt,
            withPlace ? g.addressPoiid : std::nullopt, tag, nullptr);
      });
}

}  // namespace parlix
