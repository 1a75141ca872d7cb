/*
 * Connects the feeds screens to KRScreenFactories, so that code elsewhere can open one by key and
 * argument struct without including its class. Each registration pairs a key with a lambda that
 * builds the controller, passes the arguments on to it and returns it as a plain
 * ui::ViewControllerPtr. The lambdas capture nothing and hold no state between calls. A screen
 * asked for by key, as the album preview does with kFeedDetail, needs its registration to have run
 * first.
 */
#include "feeds/KRFeedsSetup.h"

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/FeedLikeMembersViewController.h"
#include "feeds/FeedPublicViewController.h"
#include "feeds/GroupTimelineViewController2.h"
#include "feeds/PersonAlbumPreviewViewController.h"
#include "feeds/timelines/KRFriendCircleSet.h"
#include "feeds/timelines/MineTimeLineViewController.h"
#include "feeds/timelines/PersonDynamicViewController.h"

namespace parlix {

void installFeedsScreens() {
  KRScreenFactories::registerFactory(
      KRScreenFactories::kFeedPublic, [](const KRScreenFactories::FeedPublicArgs& args) -> ui::ViewControllerPtr {
        // The images go in through the initialiser, while the remaining fields are set afterwards
        // on either kind of composer.
        auto composer = args.images.empty() ? FeedPublicViewController::init()
                                            : FeedPublicViewController::initWithImages(args.images);
        composer->publishType = args.publishType;
        composer->groupInfo = args.groupInfo;
        composer->noNeedPublishAnimation = args.noNeedPublishAnimation;
        return composer;
      });
  KRScreenFactories::registerFactory(
      KRScreenFactories::kFeedDetail, [](const KRScreenFactories::FeedDetailArgs& args) -> ui::ViewControllerPtr {
        auto detail = FeedDetailViewController::init();
        detail->feedInfo = args.feedInfo;
        detail->bShowGroupEntry = args.bShowGroupEntry;
        detail->selCommentInfo = args.selCommentInfo;
        detail->bCommit = args.bCommit;
        detail->cmtDlg = args.cmtDlg;
        detail->delegate = args.delegate;
        return detail;
      });
  KRScreenFactories::registerFactory(
      KRScreenFactories::kGroupTimeline,
      [](const KRScreenFactories::GroupTimelineArgs& args) -> ui::ViewControllerPtr {
        auto timeline = GroupTimelineViewController2::init();
        timeline->groupInfo = args.groupInfo;
        // A record passed in wins over an id. With neither, groupInfo stays null and the timeline
        // is returned all the same.
        if (!timeline->groupInfo && args.groupId) {
          // Only the id is known: a bare record until the service says more.
          timeline->groupInfo = std::make_shared<KRGroupInfo>();
          timeline->groupInfo->setGroupId(args.groupId);
        }
        // A caller that leaves the type out gets the group tab; a value that is given is passed on
        // as it is.
        timeline->timeLineType = args.timeLineType.value_or(GroupTimelineViewController2::kGroupTab);
        timeline->cmtDlg = args.cmtDlg;
        timeline->ownerViewController = args.owner;
        timeline->isCreatGroupGoIn = args.isCreatGroupGoIn;
        return timeline;
      });
  KRScreenFactories::registerFactory(
      KRScreenFactories::kFeedLikeMembers,
      [](const KRScreenFactories::FeedLikeMembersArgs& args) -> ui::ViewControllerPtr {
        auto list = std::make_shared<FeedLikeMembersViewController>();
        list->setFeedInfo(args.feedInfo);
        return list;
      });

  KRScreenFactories::registerFactory(
      KRScreenFactories::kPersonAlbumPreview,
      [](const KRScreenFactories::PersonAlbumPreviewArgs& args) -> ui::ViewControllerPtr {
        auto album = PersonAlbumPreviewViewController::init();
        // The feeds and the starting id have to be in place before the view loads, because the
        // screen's viewDidLoad flattens the feeds into pictures and picks the first page from
        // them.
        album->setFeedInfoArray(args.feedInfoArray);
        album->setDelegate(args.delegate);
        album->setFirstShowFeedId(args.firstShowFeedId);
        return album;
      });
  KRScreenFactories::registerFactory(
      KRScreenFactories::kFriendCircleSet,
      [](const KRScreenFactories::FriendCircleSetArgs& args) -> ui::ViewControllerPtr {
        auto screen = std::make_shared<KRFriendCircleSet>();
        screen->setPid(args.pid);
        return screen;
      });

  KRScreenFactories::registerFactory(
      KRScreenFactories::kMineTimeLine, [](const KRScreenFactories::MineTimeLineArgs& args) -> ui::ViewControllerPtr {
        auto timeline = std::make_shared<MineTimeLineViewController>();
        // Without an acType the screen opens on kStatuses, so callers need to name a type only for
        // another list.
        timeline->acType = args.acType.value_or(MineTimeLineViewController::kStatuses);
        timeline->groupInfo = args.groupInfo;
        timeline->userInfo = args.userInfo;
        timeline->bChoose = args.bChoose;
        timeline->ownerViewController = args.owner;
        return timeline;
      });

  KRScreenFactories::registerFactory(
      KRScreenFactories::kPersonDynamic,
      [](const KRScreenFactories::PersonDynamicArgs& args) -> ui::ViewControllerPtr {
        auto page = std::make_shared<PersonDynamicViewController>();
        page->setUserInfo(args.userInfo);
        // kFeedsMode is the fallback when vcType is absent.
        page->setVcType(args.vcType.value_or(PersonDynamicViewController::kFeedsMode));
        return page;
      });
}

}  // namespace parlix
