#include "feeds/KRFeedsSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/FeedLikeMembersViewController.h"
#include "feeds/FeedPublicViewController.h"
#include "feeds/PersonAlbumPreviewViewController.h"

namespace parlix {

void installFeedsScreens() {
  KRScreenFactories::registerFactory(
      KRScreenFactories::kFeedPublic, [](const KRScreenFactories::FeedPublicArgs& args) -> ui::ViewControllerPtr {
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
        album->setFeedInfoArray(args.feedInfoArray);
        album->setDelegate(args.delegate);
        album->setFirstShowFeedId(args.firstShowFeedId);
        return album;
      });
}

}  // namespace parlix
