// The group timeline's publishing: the panel and its floating button, the
// five entries with their rights, the pickers' pictures on their way to the
// composer, and a new feed inserted at once when the publishing queue takes
// it, shown again when the service accepted it.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Views/FeedChooseButton.h"
#include "Utils/Views/ViewBuilders.h"
#include "data/KRFeedPulishManager.h"
#include "feeds/GroupTimelineViewController2.h"
#include "media/KRPhotoPickers.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace parlix {
namespace group_timeline_view_controller_publish {
using views::setY;

// A writing level of the group's settings; missing or 0 counts as 1.
uint64_t writeLevel(const KRGroupInfo& group, std::string_view key) {
  // Settings that are not an object give 0 and therefore level 1, so an unset group is open to
  // role 1 and above but not to role 0. The result is unsigned: a stored -1 turns into the largest
  // 64-bit value, which no ordinary role reaches.
  const int64_t level = group.groupSetting.is_object() ? base::json::int64ForKey(group.groupSetting, key, 0) : 0;
  return uint64_t(level == 0 ? 1 : level);
}

}  // namespace group_timeline_view_controller_publish

namespace gtvcp = group_timeline_view_controller_publish;

// ---- The panel ---------------------------------------------------------------------------------------

void GroupTimelineViewController2::addPublishFeedView() {
  // Sets up the closed state: the panel starts at the container's lower edge and so lies just
  // outside it, with the button kPublishButtonLift above that edge. The button goes in front of
  // the panel, so it stays within reach while the panel is open.
  if (!containerView || !publishFeedNewView || !publicFeedBtn) return;
  const double h = containerView->bounds().height();
  gtvcp::setY(*publishFeedNewView, h);
  containerView->addSubview(publishFeedNewView);
  gtvcp::setY(*publicFeedBtn, h - kPublishButtonLift);
  containerView->insertSubviewAbove(publicFeedBtn, publishFeedNewView);
}

bool GroupTimelineViewController2::isPublishViewShown() const {
  // The backdrop button doubles as the record of the panel's state: the panel is open exactly
  // while this button has a parent. Code that opens or closes the panel must therefore add or
  // remove it too.
  return pulishViewShowBkBtn && pulishViewShowBkBtn->superview();
}

// Toggles the panel. Panel and button move by the same distance, kPanelHeight, so the button keeps
// its place above the panel. Both views are used without a test, so they must exist before the
// first call.
void GroupTimelineViewController2::publishFeedActon(ui::Control*) {
  if (!containerView) return;
  const double h = containerView->bounds().height();
  auto panel = publishFeedNewView;
  auto btn = publicFeedBtn;
  if (isPublishViewShown()) {
    // Removed before the animation starts, so isPublishViewShown already answers false while the
    // panel is still sliding down.
    pulishViewShowBkBtn->removeFromSuperview();
    pulishViewShowBkBtn.reset();
    ui::View::animate(kPanelAnimation, [panel, btn, h] {
      gtvcp::setY(*panel, h);
      gtvcp::setY(*btn, h - kPublishButtonLift);
    });
    return;
  }
  // Once the panel has been opened the person has found its entries.
  if (notifyView && notifyView->superview()) notifyView->removeFromSuperview();
  KRUserGuideConfig::setNewGuideShowYES(kAnnouncementNoticeGuideKey);
  pulishViewShowBkBtn = ui::Button::withType(ui::ButtonType::Custom);
  pulishViewShowBkBtn->setFrame(view()->bounds());
  // The controller owns the button and the button owns its action; a strong pointer here would
  // keep both alive for ever.
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  pulishViewShowBkBtn->addAction(
      [weak] {
        // Reacts to the press itself and not to its release, so the panel starts to close as soon
        // as the finger touches outside it.
        if (auto s = weak.lock()) s->pulishViewShowBkBtnClicked(nullptr);
      },
      ui::ControlEvent::TouchDown);
  // Below the panel, so the entries still get their taps, but above whatever lies under the panel.
  containerView->insertSubviewBelow(pulishViewShowBkBtn, panel);
  ui::View::animate(kPanelAnimation, [panel, btn, h] {
    gtvcp::setY(*panel, h - kPanelHeight);
    gtvcp::setY(*btn, h - kPanelHeight - kPublishButtonLift);
  });
}

void GroupTimelineViewController2::pulishViewShowBkBtnClicked(ui::Control*) {
  if (pulishViewShowBkBtn) pulishViewShowBkBtn->removeFromSuperview();
  // The backdrop is gone already; this call slides the panel down and closes the comment input.
  hidePublishFeedView();
}

// Brings the panel to its closed state from any state. Unlike publishFeedActon it does not toggle,
// so the entries can call it without asking whether the panel is open. The backdrop and the
// comment bar are dealt with even when the panel views do not exist.
void GroupTimelineViewController2::hidePublishFeedView() {
  if (pulishViewShowBkBtn && pulishViewShowBkBtn->superview()) pulishViewShowBkBtn->removeFromSuperview();
  if (commentBar && commentBar->isEditing()) commentBar->closeInput();
  if (!containerView || !publishFeedNewView || !publicFeedBtn) return;
  const double h = containerView->bounds().height();
  auto panel = publishFeedNewView;
  auto btn = publicFeedBtn;
  ui::View::animate(kPanelAnimation, [panel, btn, h] {
    gtvcp::setY(*panel, h);
    gtvcp::setY(*btn, h - kPublishButtonLift);
  });
}

void GroupTimelineViewController2::setPublicViewShow(bool show) {
  // publishFeedActon only toggles, so it is called just when the wanted state differs from the
  // present one. Asking twice for the same state changes nothing.
  if (show != isPublishViewShown()) publishFeedActon(nullptr);
}

// Fades button, panel and notice together. The notice may be missing, the other two may not. One
// block serves both ways, so the end state is the same with and without animation.
void GroupTimelineViewController2::setPublishViewsAlpha(double alpha, bool animated) {
  if (!publishFeedNewView || !publicFeedBtn) return;
  auto panel = publishFeedNewView;
  auto btn = publicFeedBtn;
  auto notice = notifyView;
  auto apply = [panel, btn, notice, alpha] {
    btn->setAlpha(alpha);
    panel->setAlpha(alpha);
    if (notice) notice->setAlpha(alpha);
  };
  if (animated) {
    ui::View::animate(kPanelAnimation, apply);
  } else {
    apply();
  }
}

void GroupTimelineViewController2::setPublishViewsHidden(bool hidden) {
  if (publicFeedBtn) publicFeedBtn->setHidden(hidden);
  if (publishFeedNewView) publishFeedNewView->setHidden(hidden);
  // Comes last because refreshNotifyView asks whether the button is hidden; called earlier it
  // would decide on the old state.
  refreshNotifyView();
}

// ---- Rights -------------------------------------------------------------------------------------------------

bool GroupTimelineViewController2::isAllowNormalPublishFeed() const {
  // The role must reach the level from the settings: at level 2, role 2 may publish and role 1 may
  // not. Without a group nobody may.
  return groupInfo &&
         uint64_t(int64_t(groupInfo->role())) >= gtvcp::writeLevel(*groupInfo, KRGroupInfo::kStatusWriteRole);
}

bool GroupTimelineViewController2::isAllowNormalPublishActivity() const {
  // The same comparison against a setting of its own, so a group may let members write feeds and
  // still keep activities to higher roles.
  return groupInfo &&
         uint64_t(int64_t(groupInfo->role())) >= gtvcp::writeLevel(*groupInfo, KRGroupInfo::kActivityWriteRole);
}

void GroupTimelineViewController2::showCommonTip() { utils::KRUIUtils::showCommonTip(kNoRightTip, view()); }

// ---- Entries -------------------------------------------------------------------------------------------------

void GroupTimelineViewController2::publishFeedFromCameraAction(ui::Control*) {
  if (!isAllowNormalPublishFeed()) return showCommonTip();
  hidePublishFeedView();
  auto nav = timelineNavigationController();
  if (!nav) return;
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  // Without a usable or allowed camera the picker shows the denial alert.
  if (presentCameraPicker(nav, [weak](const ui::ImagePtr& photo) {
        if (auto s = weak.lock()) s->imagePickerControllerDidFinishPickingImage(photo);
      }))
    publishImagePicker = true;
}

void GroupTimelineViewController2::pulishFeedFromLibraryAction(ui::Control*) {
  if (!isAllowNormalPublishFeed()) return showCommonTip();
  hidePublishFeedView();
  auto nav = timelineNavigationController();
  if (!nav) return;
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  // Up to kAlbumMaxPictures come back in one call, and the block holds the timeline weakly because
  // the picker may outlive it.
  presentLibraryPicker(nav, kAlbumMaxPictures, [weak](const std::vector<ui::ImagePtr>& images) {
    if (auto s = weak.lock()) s->assetPickerControllerDidFinishPickingImages(images);
  });
}

// Sets the publish type explicitly, since the composer gets no pictures here from which the kind
// of feed could be seen.
void GroupTimelineViewController2::publishTextAction(ui::Control*) {
  if (!isAllowNormalPublishFeed()) return showCommonTip();
  hidePublishFeedView();
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::FeedPublicArgs args;
  args.groupInfo = groupInfo;
  args.publishType = kPublishTypeGroupText;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), true);
  if (commentBar && commentBar->isEditing()) commentBar->closeInput();
}

void GroupTimelineViewController2::publishActivityAction(ui::Control*) {
  // An activity is also a feed, so both rights are needed; having only the activity right is not
  // enough.
  if (!isAllowNormalPublishFeed() || !isAllowNormalPublishActivity()) return showCommonTip();
  auto nav = timelineNavigationController();
  if (!nav) return;
  std::weak_ptr<GroupTimelineViewController2> weak = me<GroupTimelineViewController2>();
  KRScreenFactories::CreateActivityArgs args;
  args.groupInfo = groupInfo;
  // Called by the editor when the activity exists. A missing activity is passed on as a missing
  // feed id, which still returns to the timeline and refreshes it but joins nothing.
  args.didCreate = [weak](ui::ViewController& creator, const std::shared_ptr<KRFeedInfo>& activity) {
    if (auto s = weak.lock())
      s->createActivityViewControllerRefreshFeeds(creator, activity ? activity->feedId : std::nullopt);
  };
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kCreateActivity, args), true);
}

void GroupTimelineViewController2::publishAnnouncementAction(ui::Control*) {
  // Announcements do not follow the writing levels of the settings: only administrators and the
  // owner may publish them, and the tip for others names group or union.
  if (myRole != KRGroupInfo::kRoleAdministrator && myRole != KRGroupInfo::kRoleOwner) {
    utils::KRUIUtils::showCommonTip(isUnionGroup() ? kUnionAnnouncementTip : kGroupAnnouncementTip, view());
    return;
  }
  hidePublishFeedView();
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::FeedPublicArgs args;
  args.groupInfo = groupInfo;
  args.publishType = kPublishTypeAnnouncement;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), true);
}

// ---- Pictures for the composer -----------------------------------------------------------------------------------

ui::ImagePtr GroupTimelineViewController2::preparedCameraPicture(const ui::ImagePtr& image) {
  if (!image) return nullptr;
  const ui::Size size = image->size();
  // Only the width decides. If the limit were 1000, a picture of 3000 by 2000 would become 1000 by
  // round(1000 / 3000 * 2000) = 667. The division is done in floating point, so the proportions
  // hold to within a point.
  if (size.width > kCameraPictureWidth) {
    const double height = std::round(kCameraPictureWidth / size.width * size.height);
    return utils::KRUIUtils::scaleImage(image, {kCameraPictureWidth, height});
  }
  // A picture that is narrow enough keeps its size but still goes through scaleImage, so the
  // composer gets a redrawn picture in both cases.
  return utils::KRUIUtils::scaleImage(image, size);
}

// Takes the photo to the composer in reduced size. Without a picture nothing changes, not even
// publishImagePicker.
void GroupTimelineViewController2::imagePickerControllerDidFinishPickingImage(const ui::ImagePtr& image) {
  if (!image) return;
  publishImagePicker = false;
  if (auto nav = timelineNavigationController()) {
    KRScreenFactories::FeedPublicArgs args;
    args.images = {preparedCameraPicture(image)};
    args.groupInfo = groupInfo;
    nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), true);
  }
  // The album gets the photo as taken, at full quality and not the reduced copy, and it gets it
  // even when there is no navigation controller to open the composer.
  KRCommonUtils::saveImageToAlbum(KRCommonUtils::kPickerSourceCamera, image->jpegData(1.0));
}

// All chosen pictures go into one composer in the order given. They are neither reduced nor saved
// here, since they come from the album.
void GroupTimelineViewController2::assetPickerControllerDidFinishPickingImages(const std::vector<ui::ImagePtr>& images) {
  if (images.empty()) return;
  auto nav = timelineNavigationController();
  if (!nav) return;
  KRScreenFactories::FeedPublicArgs args;
  args.images = images;
  args.groupInfo = groupInfo;
  nav->pushViewController(KRScreenFactories::make(KRScreenFactories::kFeedPublic, args), true);
}

// ---- The activity editor ------------------------------------------------------------------------------------------

void GroupTimelineViewController2::createActivityViewControllerRefreshFeeds(ui::ViewController&,
                                                                             const std::optional<std::string>& feedId) {
  if (auto nav = timelineNavigationController()) {
    // A timeline held by an owner is shown through that owner, so the owner is the screen to
    // return to; only without one is it the timeline itself.
    auto back = ownerViewController.lock();
    nav->popToViewController(back ? back : self(), true);
  }
  if (auto e = KorvaleEngine::shareInstancePtr()) {
    const int32_t tag = e->getConnectTag();
    // The creator joins his activity; the answer is not read.
    if (feedId && !feedId->empty()) (void)e->activityFeedJoinWithActivityId(*feedId, tag, nullptr);
  }
  // Runs whether or not a join was sent and does not wait for its answer, so the first refreshed
  // list may not show the creator as joined yet.
  refreshFeeds();
}

// ---- Publishing queue and animation ----------------------------------------------------------------------------------

void GroupTimelineViewController2::handleStartPublicFeed(const FeedPtr& feed) {
  if (feedChooseButton) feedChooseButton->setButtonSelectFriendsFeedButton(true);
  // The queue serves all groups, so a feed of another group is ignored from here on; only the tab
  // choice above has happened.
  if (!feed || !groupInfo || feed->groupId != groupInfo->groupId()) return;
  // Marks the row as still in its sending animation. tmpAnimationFinishPublicFeed takes the mark
  // away again.
  feed->isAnimationSending = true;
  // The order matters: the list has to hold the feed before the table reloads and before the
  // placeholder for an empty timeline is checked.
  mockInsertFeed(feed);
  if (feedTableView) feedTableView->reloadData();
  checkAndShowNoFeedNotifyView();
  if (timeLineType == kStandAlone && headView) {
    const ui::Rect f = headView->frame();
    // The stand-alone header is folded to height 0 and set again so the table gives up its space.
    // The height read just below is then 0 too.
    headView->setFrame(ui::Rect(f.x(), f.y(), f.width(), 0));
    if (tableView && tableView->tableHeaderView() == headView) tableView->setTableHeaderView(headView);
  }
  double x = (headView ? headView->frame().height() : 0) - kInsertScrollLift;
  if (!bViewDisappear && !feed->images.empty()) {
    // Pinned rows stand above an ordinary new feed, so their heights are added. With a header of
    // 300 and two pinned rows, x is 300 - kInsertScrollLift + 2 * kPinnedRowHeight. The new feed
    // is already in the list, so a pinned one counts itself.
    if (feedInfos)
      for (const auto& f : *feedInfos)
        if (f->isTop) x += kPinnedRowHeight;
    if (tableView) tableView->setContentOffset({0, x});
    // Posted after the table has its new offset, so whoever listens finds the new row at its final
    // place.
    base::NotificationCenter::defaultCenter().post(KRFeedPulishManager::kTableScrollFinishNotification);
  }
}

// The row was inserted at the start and the record is shared, so nothing is inserted again; a
// reload is enough to show what changed in it.
void GroupTimelineViewController2::handleFinishPublicFeed(const FeedPtr& feed) {
  if (!feed || !groupInfo || feed->groupId != groupInfo->groupId()) return;
  if (feedTableView) feedTableView->reloadData();
}

void GroupTimelineViewController2::handleFailedPublicFeed(const FeedPtr& feed, std::string_view error) {
  if (!feed || !groupInfo || feed->groupId != groupInfo->groupId()) return;
  // The queue's own record is the one the start inserted; nothing else is that record.
  bool removed = false;
  // Both lists are searched, as either may hold the record; a list that was never loaded is
  // skipped. The comparison is by pointer, so another object with the same content stays.
  for (auto* list : {&feedInfos, &essenceFeedInfos}) {
    if (!*list) continue;
    auto& feeds = **list;
    const auto before = feeds.size();
    feeds.erase(std::remove(feeds.begin(), feeds.end(), feed), feeds.end());
    removed = removed || feeds.size() != before;
  }
  // If the record was in neither list there is nothing to take back on screen, and the tip is left
  // out as well.
  if (!removed) return;
  if (feedTableView) feedTableView->reloadData();
  if (essenceTableView) essenceTableView->reloadData();
  checkAndShowNoFeedNotifyView();
  utils::KRUIUtils::showWarningTip(error.empty() ? kLoadFailedText : error, view());
}

// Clears the mark in all feeds and not just the newest, so several feeds sent shortly after each
// other end their animation together. The publish views come back to full alpha at once, without
// animation.
void GroupTimelineViewController2::tmpAnimationFinishPublicFeed() {
  if (!feedInfos || feedInfos->empty()) return;
  for (const auto& f : *feedInfos) f->isAnimationSending = false;
  if (feedTableView) feedTableView->reloadData();
  if (publishFeedNewView && publishFeedNewView->superview()) setPublishViewsAlpha(1, false);
}

void GroupTimelineViewController2::mockInsertFeed(const FeedPtr& feed) {
  if (!feed) return;
  // A feed can be published before the first page has been loaded; the list is created then, so
  // the new row has a place.
  if (!feedInfos) feedInfos.emplace();
  auto& list = *feedInfos;
  if (feed->isTop) {
    const int32_t n = [] {
      auto e = KorvaleEngine::shareInstancePtr();
      // Without an engine or without the variables the limit is 0.
      if (!e) return 0;
      const auto* variables = base::json::find(e->globalDefaultConfig(), "variables");
      return variables ? int32_t(base::json::intForKey(*variables, kAnnouncementCountKey)) : 0;
    }();
    list.insert(list.begin(), feed);
    // At most n pinned feeds stay at the top: the first one pushed to n or beyond goes.
    for (size_t i = 0; i < list.size(); ++i) {
      // With n = 2 and pinned A and B, a new N gives N, A, B; B at index 2 is the first pinned one
      // at n or beyond and is removed. One insertion adds one feed, so removing one is enough to
      // keep the limit, and the loop must stop since the indexes have shifted. With n = 0 it is
      // the new feed itself that goes.
      if (list[i]->isTop && int64_t(i) >= n) {
        list.erase(list.begin() + long(i));
        break;
      }
    }
    return;
  }
  // An ordinary feed goes below the pinned ones and does not touch their limit.
  TimelineRows::insertBelowPinned(list, feed);
}

// Shared end of the publish action, also reached from actionsBkBtnClick. The button is only taken
// out of its parent and kept, so calling this again is harmless.
void GroupTimelineViewController2::publishActionCommon() {
  if (pulishFeedActionBkBtn && pulishFeedActionBkBtn->superview()) pulishFeedActionBkBtn->removeFromSuperview();
}

}  // namespace parlix
