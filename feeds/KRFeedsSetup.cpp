#include "feeds/KRFeedsSetup.h"

#include "Utils/Common/KRScreenFactories.h"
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
      KRScreenFactories::kFeedLikeMembers,
      [](const KRScreenFactories::FeedLikeMembersArgs& args) -> ui::ViewControllerPtr {
        auto list = std::make_shared<FeedLikeMembersViewController>();
        list->setFeedInfo(args.feedInfo);
        return list;
      });
}

}  // namespace parlix
