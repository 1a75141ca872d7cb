// What the profile page does on another user: the footer's buttons, the
// greeting, following and unfollowing, the "more" sheets and their requests.

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRAssemableMsgUtils.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRInputViewController.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "Utils/Shell/KRRootSelectorViewController.h"
#include "Utils/Views/KRActionSheet.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "data/KRContactsManager.h"
#include "data/KRMsgManager.h"
#include "data/KRShareBySendMsgUtils.h"
#include "platform/base/Log.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "profile/PersonalProfileViewController.h"

namespace parlix {

namespace profile_actions {

// These tags tell the confirmation alerts apart. showAlertDlg hands one on and
// doAlertViewSelectorWithTag turns it back into an action, so the values must stay distinct.
constexpr int kAddBlackTag = 100;
constexpr int kReportHarassTag = 101;
constexpr int kReportPornTag = 102;
constexpr int kReportTargetUser = 1;
constexpr int kRemarkMaxLength = 15;
constexpr double kResultTipSeconds = 2.0;
constexpr const char* kCheckmark = "37x-Checkmark.png";
constexpr const char* kReportConfirm = "举报会提交你们的聊天记录，供Fenro举报中心调查";

using Operation = void (PersonalProfileViewController::*)();

// Gives no text both for a missing reply and for an empty error text, so callers can treat
// "nothing to show" as one case.
std::optional<std::string> serverMessage(const std::optional<nlohmann::json>& reply) {
  if (!reply) return std::nullopt;
  auto text = KorvaleEngine::getErrorMsgWithReponseDic(reply);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Asks the engine directly and not serverMessage, because an empty error text still marks the
// reply as failed even though there is nothing to show for it.
bool isGoodReply(const std::optional<nlohmann::json>& reply) {
  return reply && reply->is_object() && !KorvaleEngine::getErrorMsgWithReponseDic(reply);
}

// Stays silent when there is no text. A transport error reaches the handlers as a missing reply,
// so it ends here without an alert.
void showServerMessage(const std::optional<nlohmann::json>& reply) {
  if (auto text = serverMessage(reply)) utils::KRUIUtils::showAlertWithMsg(*text);
}

// Falls back from the nickname to the uid and then to an empty string. The user itself must not be
// null.
std::string displayName(const std::shared_ptr<KRUserInfo>& user) {
  return user->nickName().value_or(user->uid.value_or(""));
}

// The done state of a request HUD: a checkmark and the texts, gone after 2 s.
void showDone(const std::shared_ptr<ui::ProgressHUD>& hud, const std::string& label, const std::string& detail) {
  if (!hud) return;
  hud->setMode(ui::ProgressHUDMode::CustomView);
  hud->setCustomView(std::make_shared<ui::ImageView>(ui::Image::named(kCheckmark)));
  hud->setLabelText(label);
  hud->setDetailsLabelText(detail);
  hud->setDetailsLabelFont(ui::Font::systemFont(15));
  hud->show(true);
  hud->hide(true, kResultTipSeconds);
}

}  // namespace profile_actions

// The page answers the remark screen and the recipient chooser through this,
// so its class line stays as it is.
class PersonalProfileViewController::ActionsBridge : public KRInputViewControllerDelegate,
                                                     public KRRootSelectorDelegate {
 public:
  explicit ActionsBridge(std::weak_ptr<PersonalProfileViewController> page) : page_(std::move(page)) {}
  void inputViewControllerWithText(const std::string& text) override {
    // A text that comes back after the page is gone is dropped.
    if (auto p = page_.lock()) p->inputViewControllerWithText(text);
  }
  void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                    const KRRootSelection& selectedObject) override {
    auto p = page_.lock();
    if (!p) return;
    std::shared_ptr<KRGroupInfo> group;
    // Turns the selection into a conversation first, so the page deals with one type whatever kind
    // of entry was chosen.
    p->rootSelectorChose(selector, KRRootSelectorViewController::conversationForSelection(selectedObject, &group));
  }

 private:
  // Weak because the page owns this bridge through actionsBridge_; a strong pointer would keep
  // both alive for good.
  std::weak_ptr<PersonalProfileViewController> page_;
};

// Shared path for most requests of the page: takes a tag, registers the reply block under it, then
// lets `send` issue the request with that same tag. Returns false when there is no engine or the
// send fails, and the caller must then undo what it showed early. `send` runs before this returns,
// so it may capture locals by reference; `onReply` runs later and must capture by value.
bool PersonalProfileViewController::runRequest(const std::function<bool(int32_t tag)>& send, ActionReply onReply) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return false;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  // Registered before sending, so the block is already in place however soon the reply comes.
  engine->addOnAppServiceBlock(
      [weak, onReply = std::move(onReply)](int32_t, const std::optional<nlohmann::json>& reply,
                                           const std::optional<base::Error>& error) {
        auto s = weak.lock();
        // A page that left its stack takes nothing from a late reply.
        if (!s || !s->navigationController()) return;
        // An error and a missing reply become the same nullopt, which isGoodReply rejects, so
        // handlers have one failure form to deal with. The locked pointer keeps the page alive
        // during the call.
        onReply(*s, error ? std::nullopt : reply);
      },
      tag);
  if (send(tag)) return true;
  PLX_LOG_WARN("profile action not sent");
  return false;
}

// ---- Title bar and footer ----

void PersonalProfileViewController::clickRightTopBtn() {
  // The same button edits one's own profile and opens the "more" sheet on another user's.
  if (isOwnProfile()) {
    if (auto nav = navigationController())
      nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kEditProfile), true);
    return;
  }
  showMoreActionSheet();
}

void PersonalProfileViewController::bottomBtnAction() {
  if (!user_ || !user_->uid) return;
  if (bfromInvite_) return inviteIntoGroup();
  if (isOwnProfile()) return;
  // Must stay ahead of the calls to doFollowingAction: that method toggles, so reaching it with
  // `following` set would delete the contact.
  if (user_->following) return chatAction();
  if (sourceComing_ == 2) return doFollowingAction(std::nullopt);
  if (!user_->followMe && msgFromID_ != "4") return addPersonSendMsg();
  doFollowingAction(std::nullopt);
}

// Needs a uid and a navigation stack, and does nothing without them. The source fields go along so
// the chat is opened with the same origin as the profile.
void PersonalProfileViewController::chatAction() {
  auto nav = navigationController();
  if (!user_ || !user_->uid || !nav) return;
  KRScreenFactories::ChatArgs args;
  args.peerId = user_->uid;
  args.peerName = profile_actions::displayName(user_);
  args.avatar = user_->avatarId;
  args.sourceType = sourceType_;
  args.sourceValue = sourceValue_;
  auto chat = KRScreenFactories::make(KRScreenFactories::kChat, args);
  chat->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(chat, true);
}

void PersonalProfileViewController::addFriendAction() { addPersonSendMsg(); }

void PersonalProfileViewController::clickTopMiddleBtn() {
  // A followed user gets the delete confirmation, not an immediate unfollow; anyone else gets the
  // greeting dialog.
  if (user_ && user_->following) return doDeleteActionSheet();
  addPersonSendMsg();
}

// ---- Greeting and following ----

void PersonalProfileViewController::addPersonSendMsg() {
  // Opens the greeting dialog and passes its text to sendGreetWithContent. The callback holds the
  // page weakly, because the page holds the alert in hiAlert_ and a strong capture could tie the
  // two together.
  if (!user_ || !user_->uid) return;
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  std::optional<std::string> message;
  if (!user_->isWeiboUserInfo) message = std::string(kGreetDialogMessage);
  hiAlert_ = KRGreetAlertView::initWithType(
      bforceVerify_ ? KRGreetAlertView::kGreeting : KRGreetAlertView::kVerifyRequest, std::string(kGreetDialogTitle),
      message, [weak](const std::optional<std::string>& text, bool cancelled) {
        auto s = weak.lock();
        if (!s) return;
        // Cleared first, so the finished alert is released on cancel as well as on send.
        s->hiAlert_.reset();
        // Answered after the page was left: nobody is there to greet from.
        if (!cancelled && s->navigationController()) s->sendGreetWithContent(text);
      });
  hiAlert_->show();
}

void PersonalProfileViewController::sendGreetWithContent(const std::optional<std::string>& text) {
  if (!user_ || !user_->uid) return;
  // Ordinary users are greeted by a follow request that carries the text. Weibo users get a
  // separate invitation, which leaves the follow state and the contacts alone.
  if (!user_->isWeiboUserInfo) return doFollowingAction(text);
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  // Nobody waits for this reply: the tip says sent at once.
  base::Error error;
  if (!engine->inviteGreetingByWeibo(*user_->uid, text, engine->getConnectTag(), &error))
    PLX_LOG_WARN("greeting not sent: {}", error.description);
  utils::KRUIUtils::showCommonTipWithHook(kGreetSentText, view());
}

// Toggles the follow: the direction comes from user_->following at the time of the call, and `msg`
// matters just for a new follow. It does not go through runRequest, because followRequesting_ and
// the HUD must be cleared even when the page has left its stack, and runRequest drops such
// replies.
void PersonalProfileViewController::doFollowingAction(const std::optional<std::string>& msg) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // followRequesting_ holds off a second request while one is pending; otherwise two quick taps
  // could send the same change twice.
  if (!engine || !user_ || !user_->uid || followRequesting_) return;
  // Fixed now and captured, so the reply is handled by what was asked and not by whatever user_
  // says later.
  const bool unfollow = user_->following;
  const std::string uid = *user_->uid;
  // The greeting text needs bforceVerify_ and a source other than 2. With bforceVerify_ set and
  // sourceComing_ 2, the HUD says the user is being added.
  std::string hudText = unfollow ? "正在删除,请稍等"
                        : (bforceVerify_ && sourceComing_ != 2) ? "正在打招呼,请稍等"
                                                                : "正在添加,请稍等";
  // An empty text counts as none, so the request goes out without a message.
  std::optional<std::string> message = msg && !msg->empty() ? msg : std::nullopt;
  // A shared slot for the HUD: the block is registered before the HUD exists, and the slot is
  // filled after a successful send. A failed send therefore shows no HUD at all.
  auto hud = std::make_shared<std::shared_ptr<ui::ProgressHUD>>();
  // The follow reply replaces user_ with a new record, so this flag has to be carried over by
  // hand.
  const bool hadWeibo = user_->isWeiboUserInfo;
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  const int32_t tag = engine->getConnectTag();
  engine->addOnAppServiceBlock(
      [weak, hud, unfollow, hadWeibo, uid](int32_t, const std::optional<nlohmann::json>& reply,
                                           const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s) return;
        // Flag and HUD are cleared before the other checks, so a refusal or a closed page leaves
        // neither behind.
        s->followRequesting_ = false;
        if (*hud) (*hud)->hide(true);
        // From here on the contacts, the page and the navigation change, which happens just for a
        // page still on a stack.
        if (!s->navigationController()) return;
        const auto answer = error ? std::nullopt : reply;
        // A refusal returns before anything is changed, so user_ and the contacts keep their old
        // state.
        if (!profile_actions::isGoodReply(answer)) return profile_actions::showServerMessage(answer);
        auto& contacts = KRContactsManager::shareInstance();
        ++s->relationChanges_;
        if (unfollow) {
          // Unfollowing edits the present record in place, while following swaps in a new object
          // built from the reply.
          s->user_->following = false;
        } else {
          auto user = std::make_shared<KRUserInfo>();
          // A reply without "result" gives an empty object instead of an exception. The uid is
          // then filled in from the request, so the code below still has one to work with.
          user->setUserInfoByJsonDic(answer->value("result", nlohmann::json::object()));
          if (!user->uid) user->uid = uid;
          user->isWeiboUserInfo = hadWeibo;
          s->user_ = user;
        }
        // Goes by the state in the record, not by what was asked. If a follow comes back with
        // `following` false because the user has to verify first, the user is not added, and a
        // contact kept under that uid is removed.
        if (s->user_->following)
          contacts.addFollowingContact(s->user_);
        else if (auto kept = contacts.getContactByUserId(uid))
          contacts.delFollowingContact(kept);
        // Told after user_ and the contacts are updated, so the delegate sees the new state in
        // both.
        if (auto delegate = s->delegate_.lock()) delegate->personalProfileVcUserFollowingChanged(*s, s->user_);
        if (auto engine = KorvaleEngine::shareInstancePtr()) engine->refreshUserInfo();
        auto manager = KRMsgManager::shareInstancePtr();
        if (!unfollow) {
          s->refreshView();
          // Not followed yet: the user verifies and has the request now.
          if (!s->user_->following) utils::KRUIUtils::showCommonTipWithHook(kGreetSentText, s->view());
          // Just pages with msgFromID_ "6" or "4" have a system message whose state is updated
          // here.
          if (manager && (s->msgFromID_ == "6" || s->msgFromID_ == "4"))
            manager->updateLastestSysMessgaeState(s->msgFromID_, uid);
          // The follow path ends here; what comes below removes the conversation and leaves the
          // page, and applies to unfollowing alone.
          return;
        }
        // Carries out what the dialog in doDeleteActionSheet announces: the chat goes together
        // with the contact.
        if (manager) manager->removeConversationByUserId(uid);
        // An opener that set this block decides where to go next, so the page does not pop itself
        // as well.
        if (s->deleteFollowingBlock_) {
          s->deleteFollowingBlock_(s->user_);
        } else if (auto nav = s->navigationController()) {
          nav->popViewController(true);
        }
      },
      tag);
  base::Error error;
  const bool sent = unfollow ? engine->delFollowingWithUid(uid, tag, &error)
                             : engine->addFollowingWithUid(uid, message, true, sourceComing_, bforceVerify_ ? 1 : 0,
                                                           sourceType_, sourceValue_, tag, &error);
  if (!sent) {
    PLX_LOG_WARN("following not sent: {}", error.description);
    return;
  }
  // Set after the send, so a failed send does not block the button. This relies on the reply being
  // delivered after this method returns, since the reply block is what clears the flag and hides
  // the HUD.
  followRequesting_ = true;
  *hud = utils::KRUIUtils::showProcessHud(hudText, view());
}

// ---- Sheets ----

void PersonalProfileViewController::doActionSheetSelectorWithButtonIndex(int index) {
  // Maps the operation names in the sheet rows to methods. A row whose name has no entry here does
  // nothing when tapped, so a new row needs its entry too.
  static const std::map<std::string, profile_actions::Operation> operations = {
      {"showAddBlackAndReportActionSheet", &PersonalProfileViewController::showAddBlackAndReportActionSheet},
      {"showReportActionSheet", &PersonalProfileViewController::showReportActionSheet},
      {"doAddBlackActionSheet", &PersonalProfileViewController::doAddBlackActionSheet},
      {"doReportHarassActionSheet", &PersonalProfileViewController::doReportHarassActionSheet},
      {"doReportPornActionSheet", &PersonalProfileViewController::doReportPornActionSheet},
      {"doReportPersonImproperActionSheet", &PersonalProfileViewController::doReportPersonImproperActionSheet},
      {"doReportStealOtherActionSheet", &PersonalProfileViewController::doReportStealOtherActionSheet},
      {"doEditMarkActionSheet", &PersonalProfileViewController::doEditMarkActionSheet},
      {"doSetCirclePermission", &PersonalProfileViewController::doSetCirclePermission},
      {"doSendCardActionSheet", &PersonalProfileViewController::doSendCardActionSheet},
      {"doDeleteActionSheet", &PersonalProfileViewController::doDeleteActionSheet},
  };
  // Rejects indexes outside the current sheet. The cancel button has no entry in the page's map
  // and falls through one of these checks.
  if (index < 0 || size_t(index) >= actionSheetIndexSelDic_.size()) return;
  auto entry = actionSheetIndexSelDic_.find(index);
  if (entry == actionSheetIndexSelDic_.end()) return;
  // Points into the static table and not into the page's map, so the operation can open another
  // sheet, which clears that map, while it is being called.
  auto op = operations.find(entry->second);
  if (op == operations.end()) return;
  (this->*(op->second))();
}

namespace profile_actions {

// One button of a sheet. The operation is a key of the table in
// doActionSheetSelectorWithButtonIndex.
struct SheetRow {
  std::string title;
  std::string operation;  // empty: the cancel button
  bool destructive = false;
};

}  // namespace profile_actions

namespace {

// Shows `rows` in the page's view; the page's map gets each row's operation.
void showSheet(PersonalProfileViewController& page, std::map<int, std::string>& map,
               const std::vector<profile_actions::SheetRow>& rows) {
  // The sheet's callback must not keep the page alive, so a tap after the page is gone does
  // nothing.
  std::weak_ptr<PersonalProfileViewController> weak = page.sharedAs<PersonalProfileViewController>();
  auto sheet = KRActionSheet::make("", [weak](int index) {
    if (auto s = weak.lock()) s->doActionSheetSelectorWithButtonIndex(index);
  });
  // The map describes one sheet at a time. It is refilled before the sheet is shown, so a tap
  // cannot pick up an operation of the previous sheet.
  map.clear();
  for (const auto& row : rows) {
    // The key is the index the sheet hands out, which keeps map and buttons in step when optional
    // rows are left out.
    const int index = sheet->addButtonWithTitle(row.title);
    if (row.operation.empty())
      sheet->setCancelButtonIndex(index);
    else
      map[index] = row.operation;
    if (row.destructive) sheet->setDestructiveButtonIndex(index);
  }
  sheet->showInView(page.view());
}

}  // namespace

// The rows depend on the relation: remark and circle permission need a kept contact, deletion
// needs a followed user. Someone who is neither gets three buttons including cancel; a followed
// contact gets six.
void PersonalProfileViewController::showMoreActionSheet() {
  if (!user_ || !user_->uid) return;
  std::vector<profile_actions::SheetRow> rows = {{"拉黑/举报", "showAddBlackAndReportActionSheet"}};
  if (KRContactsManager::shareInstance().getContactByUserId(*user_->uid)) {
    rows.push_back({"设置备注名", "doEditMarkActionSheet"});
    rows.push_back({"设置Fenro圈权限", "doSetCirclePermission"});
  }
  rows.push_back({"发送给Fenro好友", "doSendCardActionSheet"});
  if (user_->following) rows.push_back({"删除好友", "doDeleteActionSheet", true});
  rows.push_back({"取消", ""});
  showSheet(*this, actionSheetIndexSelDic_, rows);
}

// The second level: the first row asks for confirmation and then blacklists, the second opens the
// list of report reasons.
void PersonalProfileViewController::showAddBlackAndReportActionSheet() {
  showSheet(*this, actionSheetIndexSelDic_,
            {{"加入黑名单", "doAddBlackActionSheet"}, {"拉黑并举报", "showReportActionSheet"}, {"取消", ""}});
}

void PersonalProfileViewController::showReportActionSheet() {
  showSheet(*this, actionSheetIndexSelDic_,
            {{"骚扰信息", "doReportHarassActionSheet"},
             {"色情信息", "doReportPornActionSheet"},
             {"个人资料不当", "doReportPersonImproperActionSheet"},
             {"盗用他人信息", "doReportStealOtherActionSheet"},
             {"取消", ""}});
}

void PersonalProfileViewController::doAddBlackActionSheet() {
  showAlertDlg("您确定拉黑此用户不再收到他的消息", profile_actions::kAddBlackTag);
}
void PersonalProfileViewController::doReportHarassActionSheet() {
  showAlertDlg(profile_actions::kReportConfirm, profile_actions::kReportHarassTag);
}
void PersonalProfileViewController::doReportPornActionSheet() {
  showAlertDlg(profile_actions::kReportConfirm, profile_actions::kReportPornTag);
}
// These two reasons are sent at once, without the confirmation alert that the harassment and
// pornography reports go through.
void PersonalProfileViewController::doReportPersonImproperActionSheet() { reportActionWithReasonType(5); }
void PersonalProfileViewController::doReportStealOtherActionSheet() { reportActionWithReasonType(6); }

// Cancelling has no handler and changes nothing. Confirming passes the tag to
// doAlertViewSelectorWithTag, provided the page still exists.
void PersonalProfileViewController::showAlertDlg(const std::string& message, int tag) {
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  auto alert = KRAlertView::make("", message, "取消", nullptr, "确定", [weak, tag] {
    if (auto s = weak.lock()) s->doAlertViewSelectorWithTag(tag);
  });
  alert->setTag(tag);
  alert->show();
}

// The alert tags are not the reason codes sent: tag 101 reports reason 4 and tag 102 reports
// reason 2. An unknown tag is ignored.
void PersonalProfileViewController::doAlertViewSelectorWithTag(int tag) {
  switch (tag) {
    case profile_actions::kAddBlackTag: return addBlackActionAction();
    case profile_actions::kReportHarassTag: return reportActionWithReasonType(4);
    case profile_actions::kReportPornTag: return reportActionWithReasonType(2);
    default: return;
  }
}

// ---- Black list and reports ----

void PersonalProfileViewController::addBlackActionAction() {
  if (!user_ || !user_->uid) return;
  // Copied so the reply removes the contact the request was about.
  const std::string uid = *user_->uid;
  auto hud = utils::KRUIUtils::showProcessHud("", view());
  runRequest([&](int32_t tag) { return KorvaleEngine::shareInstance().addBlacklistWithUid(uid, tag, nullptr); },
             [hud, uid](PersonalProfileViewController& s, const std::optional<nlohmann::json>& reply) {
               // A refusal hides the HUD at once and leaves the relation as it was; on success
               // showDone reuses the same HUD and times its end.
               if (!profile_actions::isGoodReply(reply)) {
                 if (hud) hud->hide(true);
                 return profile_actions::showServerMessage(reply);
               }
               profile_actions::showDone(
                   hud, "", KRTextFormat::withText("%@已列入黑名单，你可以在设置中解除", profile_actions::displayName(s.user_)));
               // The service ended the follows both ways.
               ++s.relationChanges_;
               s.user_->following = false;
               s.user_->followMe = false;
               auto& contacts = KRContactsManager::shareInstance();
               // The user may not be a kept contact at all, so the lookup can come back empty.
               if (auto kept = contacts.getContactByUserId(uid)) contacts.delFollowingContact(kept);
               s.refreshView();
             });
}

// Reached directly from the sheet or through a confirmed alert. An accepted report also takes the
// user out of the kept contacts before the page is redrawn.
void PersonalProfileViewController::reportActionWithReasonType(int reasonType) {
  if (!user_ || !user_->uid) return;
  const std::string uid = *user_->uid;
  auto hud = utils::KRUIUtils::showProcessHud("", view());
  runRequest(
      [&](int32_t tag) {
        return KorvaleEngine::shareInstance().managementReportCreateWtihTargetId(
            uid, profile_actions::kReportTargetUser, reasonType, std::nullopt, tag, nullptr);
      },
      [hud, uid](PersonalProfileViewController& s, const std::optional<nlohmann::json>& reply) {
        if (!profile_actions::isGoodReply(reply)) {
          if (hud) hud->hide(true);
          return profile_actions::showServerMessage(reply);
        }
        profile_actions::showDone(hud, "举报信息已提交", "我们会在24小时内尽快为您处理，感谢您对Fenro的支持。");
        auto& contacts = KRContactsManager::shareInstance();
        if (auto kept = contacts.getContactByUserId(uid)) contacts.delFollowingContact(kept);
        s.refreshView();
      });
}

// ---- Remark ----

void PersonalProfileViewController::doEditMarkActionSheet() {
  auto nav = navigationController();
  if (!user_ || !nav) return;
  // Made on first use and kept by the page; the card chooser uses the same bridge.
  if (!actionsBridge_) actionsBridge_ = std::make_shared<ActionsBridge>(sharedAs<PersonalProfileViewController>());
  auto input = std::make_shared<KRInputViewController>();
  input->oldText = profile_actions::displayName(user_);
  input->maxTextLength = profile_actions::kRemarkMaxLength;
  input->setTitleText("备注名");
  input->delegate = actionsBridge_;
  nav->pushViewController(input, true);
}

namespace {

// In the form the page's redraw gives it, so saving and redrawing agree.
void showRemark(const std::shared_ptr<ui::Label>& label, const std::optional<std::string>& remark) {
  // A missing label is ignored. No remark and an empty remark look the same: the label is emptied
  // and hidden.
  if (!label) return;
  const bool shown = remark && !remark->empty();
  label->setText(shown ? KRTextFormat::withText(PersonalProfileViewController::kRemarkFormat, *remark) : "");
  label->setHidden(!shown);
}

}  // namespace

// Receives the text from the remark screen through ActionsBridge. The label shows it before the
// service has agreed; the reply then either makes it the stored remark or puts the old one back.
// An empty text removes the remark.
void PersonalProfileViewController::inputViewControllerWithText(const std::string& text) {
  if (!user_ || !user_->uid) return;
  const std::string uid = *user_->uid;
  // Read before anything changes, because both failure paths restore the label from it.
  const auto oldRemark = user_->mark();
  // Kept through the redraw when the remark screen closes.
  savingRemark_ = text;
  showRemark(remarkLabel, text);
  const bool sent = runRequest(
      [&](int32_t tag) { return KorvaleEngine::shareInstance().updateUserMark(text, uid, tag, nullptr); },
      [text, oldRemark](PersonalProfileViewController& s, const std::optional<nlohmann::json>& reply) {
        // Cleared ahead of the redraw below, so refreshView no longer finds a remark that is still
        // being saved.
        s.savingRemark_.reset();
        if (!profile_actions::isGoodReply(reply)) {
          // The label showed the text early; a refusal puts the stored remark back.
          showRemark(s.remarkLabel, oldRemark);
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, s.view(), nullptr);
          return;
        }
        // An empty text is stored as no remark, not as an empty string.
        s.user_->setMark(text.empty() ? std::nullopt : std::optional<std::string>(text));
        showRemark(s.remarkLabel, text);
        s.refreshView();
        // Starts from the full JSON of the user when there is one, else from the brief form, so
        // the record handed to the contacts keeps the other fields. The copy leaves the JSON held
        // by user_ unchanged.
        nlohmann::json dict = s.user_->userInfoByJsonDic.is_object() ? s.user_->userInfoByJsonDic
                                                                     : s.user_->briefUinfoDic();
        dict["mark"] = text;
        auto record = std::make_shared<KRUserInfo>();
        record->setUserInfoByJsonDic(dict);
        KRContactsManager::shareInstance().updateUserInfo(record);
        // Group members get the new record before the conversations are refreshed, so the refresh
        // can show the new remark.
        if (auto manager = KRMsgManager::shareInstancePtr()) {
          manager->setGroupMemberToLocalGcvs(record, "-1");
          manager->refreshAllCvs();
        }
      });
  // No reply is going to clean up after a request that was not sent, so the early label text is
  // undone here.
  if (!sent) {
    savingRemark_.reset();
    showRemark(remarkLabel, oldRemark);
  }
}

// ---- Circle permission, card, delete ----

void PersonalProfileViewController::doSetCirclePermission() {
  // The permission screen works on a uid alone, so without one it is not opened.
  if (!user_ || !user_->uid) return;
  KRScreenFactories::FriendCircleSetArgs args;
  args.pid = *user_->uid;
  presentViewController(KRScreenFactories::make(KRScreenFactories::kFriendCircleSet, args), true);
}

void PersonalProfileViewController::doSendCardActionSheet() {
  auto nav = navigationController();
  if (!user_ || !nav) return;
  if (!actionsBridge_) actionsBridge_ = std::make_shared<ActionsBridge>(sharedAs<PersonalProfileViewController>());
  auto chooser = std::make_shared<KRRootSelectorViewController>();
  chooser->setDelegate(actionsBridge_);
  chooser->setSelectType(KRRootSelectorViewController::kSelectTypeForward);
  // Presented from the navigation controller, which is also what rootSelectorChose uses to dismiss
  // it.
  nav->presentViewController(chooser, true);
}

// Sends the user's card to the chosen conversation: build the card, ask for confirmation, send,
// close the chooser, then show the tip. Cancelling the confirmation returns to the chooser, which
// stays open.
void PersonalProfileViewController::rootSelectorChose(const std::shared_ptr<KRRootSelectorViewController>& selector,
                                                      const std::shared_ptr<KRConversationInfo>& conversation) {
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  // Closes the chooser and runs `then` afterwards. If the page is gone or off its stack, nothing
  // is dismissed and `then` does not run.
  auto dismiss = [weak](std::function<void()> then) {
    auto s = weak.lock();
    auto nav = s ? s->navigationController() : nullptr;
    if (nav) nav->dismissViewController(true, std::move(then));
  };
  auto card = conversation && user_ ? KRAssemableMsgUtils::assembleCardInfoBy(user_, conversation) : nullptr;
  // Without a conversation, a user or a card there is nothing to confirm, so the chooser is simply
  // closed.
  if (!card || !selector) return dismiss(nullptr);
  std::weak_ptr<KRRootSelectorViewController> weakSelector = selector;
  selector->showComfirmShareAlert(conversation, [weak, weakSelector, dismiss, conversation, card](bool confirmed) {
    if (!confirmed) return;
    // A returned text is the reason the card was refused. The callback covers the sent case, and
    // its tip waits for the dismissal because it belongs on the page's view, which the chooser
    // covers until then.
    auto refused = KRShareBySendMsgUtils::shareBySendMsg(conversation, card, [weak, dismiss] {
      dismiss([weak] {
        if (auto s = weak.lock()) utils::KRUIUtils::showCommonTipWithHook(kGreetSentText, s->view());
      });
    });
    if (!refused) return;
    // The refusal is shown on the chooser itself, which stays open so another recipient can be
    // picked.
    if (auto chooser = weakSelector.lock()) {
      utils::KRUIUtils::showCommonTip(*refused, chooser->view());
    }
  });
}

void PersonalProfileViewController::doDeleteActionSheet() {
  // Confirming calls doFollowingAction, which unfollows just because `following` is set. The
  // "more" sheet and the middle button offer this for followed users alone; for anyone else the
  // same call would send a follow.
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  KRAlertView::make("确定删除联系人？", "删除联系人后，同时与该联系人的聊天记录也将被删除", "取消", nullptr, "确定",
                    [weak] {
                      if (auto s = weak.lock()) s->doFollowingAction(std::nullopt);
                    })
      ->show();
}

// ---- Group invitation ----

void PersonalProfileViewController::inviteIntoGroup() {
  // An invitation needs both a user id and a group id; without either, nothing is sent.
  if (!user_ || !user_->uid || !groupInfo_ || !groupInfo_->groupId()) return;
  const std::string uid = *user_->uid;
  const std::string gid = *groupInfo_->groupId();
  const std::string msg = KRTextFormat::withText("邀请你加入群(%@)", groupInfo_->name().value_or(""));
  runRequest(
      [&](int32_t tag) { return KorvaleEngine::shareInstance().groupInviteWithGroupId(gid, uid, msg, tag, nullptr); },
      [](PersonalProfileViewController& s, const std::optional<nlohmann::json>& reply) {
        if (!profile_actions::isGoodReply(reply)) {
          // The alert prefers the service's own text. With no reply, an empty text or the engine's
          // unknown-error text it falls back to a sentence naming the user.
          auto text = reply ? profile_actions::serverMessage(reply) : std::nullopt;
          // The engine's stand-in for a reply without a text is no reason to show.
          if (text == KorvaleEngine::kUnknownErrorMessage) text.reset();
          utils::KRUIUtils::showAlertWithMsg(
              text.value_or(KRTextFormat::withText("添加(%@)失败,请重新再试", profile_actions::displayName(s.user_))));
          return;
        }
        // Not checked for null: runRequest calls this handler just for a page that still has a
        // navigation controller.
        auto nav = s.navigationController();
        // With four screens on the stack the target is index 1, and with three it is index 0, the
        // root.
        const auto& stack = nav->viewControllers();
        // Back past the profile and the screen that opened it; a shorter
        // stack has nothing that far down, so its root is the place.
        if (stack.size() >= 3)
          nav->popToViewController(stack[stack.size() - 3], true);
        else
          nav->popToRootViewController(true);
      });
}

}  // namespace parlix
