#include "feeds/KRFeedsSetup.h"

#include "Utils/Common/KRScreenFactories.h"
#include "feeds/FeedDetailViewController.h"
#include "feeds/FeedLikeMembersViewController.h"
#include "feeds/FeedPublicViewController.h"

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
}

}  // namespace parlix
