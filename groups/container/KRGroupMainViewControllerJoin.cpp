// The group container's visitor bar, joining, the refresh from the service
// and the reactions to membership changes.
#include <algorithm>
#include <utility>
#include <vector>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRMsgLinkerHandler.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRGroupMainVCDelegate.h"
#include "Utils/KRAlertView.h"
#include "Utils/KRTextFormat.h"
#include "data/KRMsgManager.h"
#include "groups/home/GroupHomePageViewController.h"
#include "groups/container/KRGroupMainViewController.h"
#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace parlix {

using Home = GroupHomePageViewController;

namespace kr_group_main_view_controller_join {

// Runs the visitor's bar, sends applications to join, fetches the group's record anew and reacts
// when the joined list changes. A tap reaches applyJoininAction, which may first ask for a text
// (answered in inputAlert) before doApplyJoinInAction sends the request. Replies replace groupInfo
// and move oldRole along with it before the joined list is told, because groupsManagerReset
// compares oldRole with the list's role to find a change. inGroupList decides whether the bar
// shows. The helper here draws the line between roles 2 and 3: going from 2 to 3 or from 4 to 1
// crosses it, from 1 to 2 does not.
bool crossesManagement(int before, int now) { return (before <= 2 && now >= 3) || (before >= 3 && now <= 2); }

}  // namespace kr_group_main_view_controller_join

// ---- The bar ----

void KRGroupMainViewController::refreshViewWithBottomView(bool member) {
  // The flag must be set first, since the next call reads it to choose between taking the bar away
  // and showing it.
  inGroupList = member;
  addAndRemoveBottomButtonToView();
}

// Brings the bar in line with inGroupList and may be called any number of times: bottomBarShown_
// makes the height change happen once per showing or hiding. Before the scroll view exists it does
// nothing, so the bar has to be asked for again after that.
void KRGroupMainViewController::addAndRemoveBottomButtonToView() {
  auto root = view();
  if (!mainScrollView) return;
  const double height = kBottomBarHeight;
  if (inGroupList) {
    // Without this check a second call for a member would add the 55 points to the scroll view
    // again.
    if (bottomBarShown_) {
      bottomButtonViewContainer->removeFromSuperview();
      bottomBarShown_ = false;
      resizeScrollViewForBar(height);
      // Zero tells the placed pages that no room is needed at their foot any more, undoing the 55
      // they were given when the bar appeared.
      forEachPlacedPage([](KRGroupMainVCDelegate& p) { p.setSubViewTableViewDelHeight(0); });
    }
    return;
  }
  // The container and join button are made once and kept while off screen, so showing the bar
  // again reuses them with their tap handler.
  if (!bottomButtonViewContainer) {
    bottomButtonViewContainer = std::make_shared<ui::View>(
        ui::Rect(0, root->bounds().height() - height, root->bounds().width(), height));
    bottomButtonViewContainer->setBackgroundColor(ui::Color::white(1, 0.97));
    bottomButtonViewContainer->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                                   ui::Autoresizing::FlexibleWidth);
    bottomButton = std::make_shared<ui::Button>();
    bottomButton->setFrame(ui::Rect(11, 7, root->bounds().width() - 22, 41));
    bottomButton->setFont(ui::Font::boldSystemFont(16));
    bottomButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    bottomButton->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Disabled);
    // The button belongs to this controller, so a strong capture in its handler would make a cycle
    // that keeps both alive.
    std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
    bottomButton->addTarget(self(), [weak](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) s->applyJoininAction();
    }, ui::ControlEvent::TouchUpInside);
    bottomButtonViewContainer->addSubview(bottomButton);
  }
  if (!bottomBarShown_) {
    bottomBarShown_ = true;
    // The frame is worked out afresh because a container outside the view tree does not follow
    // size changes of the root view.
    bottomButtonViewContainer->setFrame(
        ui::Rect(0, root->bounds().height() - height, root->bounds().width(), height));
    root->addSubview(bottomButtonViewContainer);
    resizeScrollViewForBar(-height);
    forEachPlacedPage([height](KRGroupMainVCDelegate& p) { p.setSubViewTableViewDelHeight(height); });
  }
  // With no group this is a JSON null, which fails is_array(), so the condition below stops before
  // it reads groupInfo. The conditional yields a temporary copy, and the reference keeps it alive
  // to the end of the method.
  const nlohmann::json& menu = groupInfo ? groupInfo->menuArray : nlohmann::json();
  if (menu.is_array() && !menu.empty() && groupInfo->name() && !groupInfo->name()->empty()) {
    addMenuBar(menu);
  } else {
    // addMenuBar hides the join button, so it has to be shown again when a later record comes
    // without a menu or without a name.
    bottomButton->setHidden(false);
    bottomButton->setBackgroundImage(ui::Image::named(kJoinBackground)->stretchableImage(5, 5),
                                     ui::ControlState::Normal);
    bottomButton->setBackgroundImage(ui::Image::named(kJoinDisabledBackground)->stretchableImage(5, 5),
                                     ui::ControlState::Disabled);
  }
  // This runs in the menu case too, so the hidden join button already has the right title and
  // state when it is needed.
  layoutJoinButton();
}

// The tab pages span the whole container and make room for the bar themselves
// (setSubViewTableViewDelHeight): they keep their frames when the scroll view
// changes for it, or a page placed before joining grew past the screen's foot.
void KRGroupMainViewController::resizeScrollViewForBar(double change) {
  // The frames are taken before the scroll view changes and put back at the end. A subview's tag
  // less 100 is its page index, so tag 102 is page 2; a tag outside the pages gives -1 and is
  // passed over. Plug-in pages, with tab tags from 100, are left out and may follow the scroll
  // view's new size.
  std::vector<std::pair<ui::ViewPtr, ui::Rect>> tabPages;
  for (const auto& sub : mainScrollView->subviews()) {
    const int tag = getTagByIndex(sub->tag() - kPageViewTagBase);
    if (tag >= 0 && tag < kTagFirstPlugin) tabPages.emplace_back(sub, sub->frame());
  }
  const ui::Rect f = mainScrollView->frame();
  // The change is signed: -55 when the bar appears, so a height of 500 becomes 445, and +55 when
  // it goes. The content height moves by the same amount, which leaves the vertical scroll range
  // as it was.
  mainScrollView->setFrame(ui::Rect(f.x(), f.y(), f.width(), f.height() + change));
  mainScrollView->setContentSize({mainScrollView->contentSize().width, mainScrollView->contentSize().height + change});
  for (const auto& [page, frame] : tabPages) page->setFrame(frame);
}

// Gathers what joinButtonFor needs: the record, whether an invitation is waiting, and the time of
// an earlier application, if one is kept for this group. An entry that is not a number counts as
// no application.
void KRGroupMainViewController::layoutJoinButton() {
  if (!bottomButton || !groupInfo) return;
  const std::string gid = groupInfo->groupId().value_or("");
  const bool invited = KRMsgManager::shareInstance().groupInviteMe(gid).has_value();
  std::optional<double> appliedAt;
  auto& applied = KRGroupsManager::shareInstance().hasApplyGroupIds();
  if (auto it = applied.find(gid); it != applied.end() && it->second.is_number()) appliedAt = it->second.get<double>();
  const JoinButton state = joinButtonFor(*groupInfo, invited, appliedAt, base::Clock::now());
  bottomButton->setTitle(state.title, state.enabled ? ui::ControlState::Normal : ui::ControlState::Disabled);
  // A disabled button gets its title for both states, so the text stays the same if the button is
  // enabled before the next layout.
  if (!state.enabled) bottomButton->setTitle(state.title, ui::ControlState::Normal);
  bottomButton->setEnabled(state.enabled);
}

void KRGroupMainViewController::addMenuBar(const nlohmann::json& menu) {
  bottomButton->setHidden(true);
  // The old buttons go first, because this runs again on each refresh of the bar and would
  // otherwise stack new buttons over them.
  for (const auto& button : menuButtons) button->removeFromSuperview();
  menuButtons.clear();
  const size_t count = menu.size();
  const double width = menuButtonWidth(count, view()->bounds().width());
  std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
  // At most three buttons are made. With three items each has its own; with five, the first two
  // keep theirs and the third becomes the "more" button for items 2 to 4. Each starts 11 points
  // after the one before: at a width of 90 they stand at 11, 112 and 213.
  for (size_t i = 0; i < std::min<size_t>(count, 3); ++i) {
    auto button = std::make_shared<ui::Button>();
    button->setFrame(ui::Rect(11 + double(i) * (width + 11), 7, width, 41));
    const std::string title = i == 2 && count > 3 ? std::string(Home::kMore) : base::json::stringForKey(menu[i], "name");
    button->setTitle(title, ui::ControlState::Normal);
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    button->setFont(ui::Font::boldSystemFont(16));
    button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    button->setBackgroundImage(ui::Image::named(kJoinBackground)->stretchableImage(5, 5), ui::ControlState::Normal);
    button->setTag(kMenuButtonTagBase + int(i));
    const int index = int(i);
    button->addTarget(self(), [weak, index](ui::Control&, const ui::ControlEventInfo&) {
      if (auto s = weak.lock()) s->menuButtonAction(index);
    }, ui::ControlEvent::TouchUpInside);
    bottomButtonViewContainer->addSubview(button);
    menuButtons.push_back(button);
  }
}

void KRGroupMainViewController::menuButtonAction(int index) {
  const nlohmann::json& menu = groupInfo ? groupInfo->menuArray : nlohmann::json();
  // The index is checked again because groupInfo may have been replaced by a record with a shorter
  // menu since the buttons were made.
  if (!menu.is_array() || index < 0 || size_t(index) >= menu.size()) return;
  if (index == 2 && menu.size() > 3) {
    std::vector<std::string> names;
    // The sheet starts at item 2, as the first two items have buttons of their own.
    for (size_t i = 2; i < menu.size(); ++i) names.push_back(base::json::stringForKey(menu[i], "name"));
    auto sheet = ui::ActionSheet::make(std::string(Home::kMore), std::string(Home::kCancel), "", names);
    std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
    // The menu is captured by value, so the choice is matched against the names the sheet shows
    // even if groupInfo changes while it is open.
    sheet->setHandler([weak, menu](ui::ActionSheet& s, int button) {
      auto self = weak.lock();
      const int first = s.firstOtherButtonIndex();
      if (!self || button == s.cancelButtonIndex() || button < first) return;
      // Turns the sheet's button number back into a menu index. If the first other button is 1,
      // button 2 gives 2 + (2 - 1) = item 3.
      const size_t item = 2 + size_t(button - first);
      if (item < menu.size()) self->openMenuLink(menu[item]);
    });
    sheet->showInView(view());
    return;
  }
  openMenuLink(menu[size_t(index)]);
}

void KRGroupMainViewController::openMenuLink(const nlohmann::json& item) {
  auto nav = navigationController();
  if (!nav) return;
  // The link handler gets the navigation controller and may return no screen, in which case
  // nothing is pushed here.
  if (auto screen = KRMsgLinkerHandler::handleDealWithHref(base::json::stringForKey(item, "href"), nav))
    nav->pushViewController(screen, true);
}

// ---- Joining ----

bool KRGroupMainViewController::needsApplyMessage() {
  // Settings missing from the record are looked up in its raw dictionary and stored back, so
  // callers can read groupSetting after this call. That side effect is why isEmailVerifyUnion
  // calls it and drops the result.
  if (!groupInfo->groupSetting.is_object()) {
    if (const auto* kept = base::json::find(groupInfo->contectDic(), "settings")) {
      const nlohmann::json settings = base::json::toDict(*kept, nullptr);
      if (settings.is_object()) groupInfo->setGroupSetting(settings);
    }
  }
  // With no settings to be found the answer is yes: the user is asked for a note. When settings
  // exist but lack the key, the answer is no.
  if (!groupInfo->groupSetting.is_object()) return true;
  return base::json::boolForKey(groupInfo->groupSetting, KRGroupInfo::kApplyRole, false);
}

bool KRGroupMainViewController::isEmailVerifyUnion() {
  needsApplyMessage();  // reads the kept settings when the record has none
  return isUnionGroup() &&
         base::json::stringForKey(groupInfo->groupSetting, KRGroupInfo::kApproveModel) == "email";
}

// The cases are tried in order: a VIP group opens its own screen and sends nothing here, then the
// limit on public groups may stop the user, then a text is asked for if one is needed, and
// otherwise the application goes out at once.
void KRGroupMainViewController::applyJoininAction() {
  if (!groupInfo) return;
  auto nav = navigationController();
  if (isVIPGroup()) {
    KRScreenFactories::GroupArgs args;
    args.groupInfo = groupInfo;
    std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
    args.didFinish = [weak] {
      if (auto s = weak.lock()) s->dredgeVIPFinished();
    };
    if (nav) nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kGroupVIP, args), true);
    return;
  }
  // The limit holds only for public groups that are not unions. Reaching it is enough to stop:
  // with a maximum of 20, a user already in 20 is refused.
  const int joined = KRGroupsManager::shareInstance().getNormalPublicGroups();
  if (int64_t(joined) >= KRCommonUtils::getAddedGroupMaxNum() && !isUnionGroup() &&
      groupInfo->cat1() == KRGroupInfo::kCatPublicGroup) {
    utils::KRUIUtils::showAlertWithMsg(KRTextFormat::withNumbers(Home::kPublicLimitFormat, {joined}));
    return;
  }
  // The email check comes first because such a union needs an address even when its settings ask
  // for no note.
  const bool email = isEmailVerifyUnion();
  if (!email && !needsApplyMessage()) {
    doApplyJoinInAction(std::nullopt);
    return;
  }
  auto self = me<KRGroupMainViewController>();
  // The delegate pointer shares ownership with this controller but points at its
  // KRInputAlertDelegate base.
  applyAlert = KRInputAlert::initAlertWith(std::string(email ? Home::kApplyEmailTitle : Home::kApplyMessageTitle),
                                           email ? KRInputAlert::kEmail : KRInputAlert::kJoinRequestNote,
                                           std::shared_ptr<KRInputAlertDelegate>(self, self.get()));
  applyAlert->show();
}

void KRGroupMainViewController::inputAlert(KRInputAlert& alert, bool clickedButton,
                                           const std::optional<std::string>& inputText) {
  applyAlert.reset();
  if (!clickedButton) return;
  const std::string text = inputText.value_or("");
  // Only the email form is checked. A join note may be empty and is then sent as an empty string,
  // whereas nullopt is what applyJoininAction passes when no text was asked for.
  if (alert.alertType() == KRInputAlert::kEmail && !KRCommonUtils::isValidateEmail(text)) {
    utils::KRUIUtils::showCommonTip(Home::kBadEmail, view());
    return;
  }
  doApplyJoinInAction(text);
}

void KRGroupMainViewController::doApplyJoinInAction(const std::optional<std::string>& message) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo || groupInfo->groupId().value_or("").empty()) return;
  // Disabled until the reply comes, so a second tap cannot send the application twice. A refusal
  // enables it again.
  bottomButton->setEnabled(false);
  const std::string gid = *groupInfo->groupId();
  std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
  sendEngineRequest(
      *engine,
      [weak, gid](const KREngineReply& reply) {
        auto self = weak.lock();
        // If the user has left the screen meanwhile, the reply is dropped: no tip is shown and no
        // state changes.
        if (!self || !self->onNavigationStack()) return;
        const bool isUnion = self->isUnionGroup();
        const bool email = self->isEmailVerifyUnion();
        if (!isGoodReply(reply)) {
          utils::KRUIUtils::showErrorMsgWithJsonRet(reply, self->view(), nullptr);
          // A refused application may be sent again.
          self->bottomButton->setEnabled(true);
          return;
        }
        // The reply's record tells whether the group took the user in at
        // once; the settings alone cannot (the service's record has none).
        const nlohmann::json* result = base::json::find(*reply, "result");
        // A missing result or a missing role counts as 0, so only a reply that gives role 1 or
        // higher shows that the user is in.
        const bool admitted = result && base::json::intForKey(*result, "role", 0) >= 1;
        const bool needApply = self->needsApplyMessage();
        const bool managersVerify =
            isUnion && base::json::stringForKey(self->groupInfo->groupSetting, KRGroupInfo::kApproveModel) == "user";
        // Admission overrides the settings. A reply with role 1 never waits; with role 0, a union
        // waits if its model is "email" or "user", and a plain group waits if it asks for a note.
        // Otherwise the user counts as joined.
        const bool waits = !admitted && (email || managersVerify || (!isUnion && needApply));
        utils::KRUIUtils::showCommonTip(waits ? Home::kApplySent : (isUnion ? Home::kJoinedUnion : Home::kJoinedGroup), self->view());
        // The email case ends with a notice and keeps no time in hasApplyGroupIds, unlike the case
        // below.
        if (waits && email) {
          KRAlertView::make("", std::string(Home::kEmailNotice), std::string(Home::kConfirm))->show();
          return;
        }
        if (waits) {
          // layoutJoinButton reads this time back and passes it to joinButtonFor, so the
          // application is still known when the bar is laid out again.
          KRGroupsManager::shareInstance().hasApplyGroupIds()[gid] = base::Clock::now();
          const std::string title(managersVerify ? kAppliedUnion : kApplied);
          self->bottomButton->setTitle(title, ui::ControlState::Disabled);
          self->bottomButton->setTitle(title, ui::ControlState::Normal);
          return;
        }
        auto joined = self->groupInfo;
        // The reply's record is used only when it carries a role. Otherwise the user joined by the
        // settings alone, and the record already held is kept.
        if (admitted) {
          joined = std::make_shared<KRGroupInfo>();
          joined->setGroupInfoByDic(*result);
        }
        self->groupInfo = joined;
        // Moved before the list is told, so groupsManagerReset does not take the new role for a
        // later change of rank.
        self->oldRole = joined->role();
        // The joined list tells this container (groupsManagerReset), which
        // refreshes and turns to member.
        KRGroupsManager::shareInstance().addGroupInfo(joined);
        // Covers the case where the list's notice has not turned this container to member. If it
        // has, inGroupList is already true and a second fetch is avoided.
        if (!self->inGroupList) {
          self->hasGetGroupInfoFromServer = false;
          self->getGroupInfoFromServer();
          self->refreshViewWithBottomView(true);
        }
      },
      [&](int32_t tag, base::Error* error) { return engine->groupApplyAddWitGroupId(gid, message, tag, error); },
      "application");
}

// ---- Refresh ----

bool KRGroupMainViewController::refreshPluginList() {
  if (!groupInfo) return false;
  const nlohmann::json& props = groupInfo->props;
  if (props.is_object() && props.contains("plugins")) {
    const nlohmann::json& plugins = props["plugins"];
    // The list is compared with the one held, so a refresh that brings the same plug-ins returns
    // false and does not cause a rebuild.
    if (plugins != pluginArray) {
      pluginArray = plugins.is_array() ? plugins : nlohmann::json::array();
      return !pluginArray.empty();
    }
    return false;
  }
  // The record has no plug-ins entry but some are still held: they are dropped, and true makes the
  // caller rebuild the tabs without them.
  if (!pluginArray.empty()) {
    pluginArray = nlohmann::json::array();
    return true;
  }
  return false;
}

void KRGroupMainViewController::getGroupInfoFromServer() {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !groupInfo || !groupInfo->groupId()) return;
  const std::string gid = *groupInfo->groupId();
  std::weak_ptr<KRGroupMainViewController> weak = me<KRGroupMainViewController>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!isGoodReply(reply)) {
          const std::string code = KorvaleEngineCore::getErrorCodeWithReponseDic(reply).value_or("");
          utils::KRUIUtils::showErrorMsgWithErrCode(
              code, utils::KRUIUtils::getLocalErrorMsgWithJsonRet(reply), self->view(), [weak, code] {
                auto s = weak.lock();
                // Only the code for a dissolved group goes on from here; after other errors the
                // screen stays as it is. The chat conversation and the joined entry are removed
                // and cmtDlg is told before the screen goes back.
                if (!s || code != Home::kCodeDissolved) return;
                if (s->chatVc)
                  KRMsgManager::shareInstance().removeConversationByUserId(
                      KRCommonUtils::GroupChatIdFromGroupId(s->groupInfo->groupId().value_or("")));
                KRGroupsManager::shareInstance().removeGroupWithGroupId(s->groupInfo->groupId().value_or(""));
                if (s->cmtDlg) s->cmtDlg(20704);
                s->backAction(nullptr);
              });
          return;
        }
        // Set only by a good reply, so forwoardFinishedNeedRefreshGroupInfo fetches again after a
        // failed one.
        self->hasGetGroupInfoFromServer = true;
        auto fresh = std::make_shared<KRGroupInfo>();
        fresh->setGroupInfoByDic((*reply)["result"]);
        // A union role that crossed into or out of management changes the
        // tabs; the joined list hears of it only after oldRole moved on.
        if (fresh->cat2 == KRGroupInfo::kCat2Union && kr_group_main_view_controller_join::crossesManagement(self->oldRole, fresh->role()))
          self->isNeedRefreshAll = true;
        self->groupInfo = fresh;
        self->oldRole = fresh->role();
        // The list may call groupsManagerReset from here. groupInfo and oldRole are already the
        // new ones, so it finds no crossing, and the rebuild is left to the call below.
        KRGroupsManager::shareInstance().updateGroupInfo(fresh);
        self->refreshViewWithGroupInfo(fresh);
      },
      [&](int32_t tag, base::Error* error) { return engine->groupGetShowWithGroupId(gid, 3, tag, error); },
      "group refresh");
}

void KRGroupMainViewController::refreshViewWithGroupInfo(const std::shared_ptr<KRGroupInfo>& group) {
  if (!group) return;
  groupInfo = group;
  oldRole = group->role();
  // refreshPluginList must stand first: it also updates pluginArray, and with the operands swapped
  // a pending full refresh would skip it and rebuild the tabs from the old plug-ins.
  if (refreshPluginList() || isNeedRefreshAll) reloadAllViews();
  // Pages are told after a possible rebuild, so those placed by it get the new record as well.
  forEachPlacedPage([group](KRGroupMainVCDelegate& p) { p.refreshGroupInfo(group); });
  refreshTitle();
  refreshBadgeView();
}

// Only two changes matter here: a union role that crosses the line between 2 and 3, and membership
// that differs from inGroupList. Other notices, such as one about another group, end without any
// work.
void KRGroupMainViewController::groupsManagerReset(const std::vector<GroupPtr>&) {
  if (!groupInfo || !groupInfo->groupId()) return;
  auto joined = KRGroupsManager::shareInstance().getGroupInfoByGid(*groupInfo->groupId());
  if (joined && joined->cat2 == KRGroupInfo::kCat2Union) {
    if (kr_group_main_view_controller_join::crossesManagement(oldRole, joined->role())) {
      isNeedRefreshAll = true;
      // This also sets oldRole to the new role, so the next notice with the same role does not
      // rebuild again.
      refreshViewWithGroupInfo(joined);
      return;
    }
  }
  const bool member = joined != nullptr;
  if (member == inGroupList) return;
  if (member) {
    // The record held was fetched as a visitor, so it counts as stale until the new reply arrives.
    hasGetGroupInfoFromServer = false;
    getGroupInfoFromServer();
  }
  // Set before the chat page is loaded, because bottomBarHeight() depends on it: 0 for a member,
  // 55 for a visitor.
  inGroupList = member;
  const int current = currentIndex();
  if (getTagByIndex(current) >= 0) {
    if (getTagByIndex(current) == kTagChat) loadViewForIndex(current);
    // A page whose view was never loaded is left alone. A user who has left the group hands the
    // page a null group instead of the record.
    if (mineTimelineVc && mineTimelineVc->isViewLoaded())
      if (auto p = tabPage(mineTimelineVc)) p->refreshGroupInfo(member ? groupInfo : nullptr);
  }
  refreshViewWithBottomView(member);
  refreshTitle();
}

// ---- Settings, VIP, forwarding ----

void KRGroupMainViewController::groupManagerAction() {
  auto nav = navigationController();
  if (!nav || !groupInfo) return;
  KRScreenFactories::SingleChatSetArgs args;
  args.groupInfo = groupInfo;
  // Visitors get the same settings screen, marked as such and without a user in the list.
  args.bVisitor = !inGroupList;
  if (inGroupList)
    if (auto engine = KorvaleEngine::shareInstancePtr())
      if (auto user = engine->userInfo()) {
        user->role = 1;
        args.userInfos.push_back(user);
      }
  auto self = me<KRGroupMainViewController>();
  // The screen reports back through this pointer: a new name arrives in ChatSetChangeGroupName, a
  // deletion in ChatSetdidDelGroup.
  args.csDelegate = std::shared_ptr<ChatSetDelegate>(self, self.get());
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kSingleChatSet, args), true);
}

void KRGroupMainViewController::ChatSetChangeGroupName(const std::optional<std::string>& name) {
  if (groupInfo) groupInfo->setName(name);
  // The conversation takes a plain string, so without a name it keeps its old one while the
  // record's name is still replaced.
  if (conversation_ && name) conversation_->setPeerName(*name);
  refreshTitle();
}

// Takes nothing out of the joined list itself. It redraws the title, loads the chat page, then
// turns to it without animation.
void KRGroupMainViewController::ChatSetdidDelGroup() {
  refreshTitle();
  loadViewForTag(kTagChat);
  switchTabToTag(kTagChat, false);
}

void KRGroupMainViewController::dredgeVIPFinished() {
  // The record is not refreshed: the bought membership shows on the next visit.
}

void KRGroupMainViewController::forwoardFinishedNeedRefreshGroupInfo() {
  if (!hasGetGroupInfoFromServer) getGroupInfoFromServer();
}

}  // namespace parlix
