#pragma once
// An opener of the feed detail that keeps, in order, the comment and like
// changes the detail reports: ("comment <text>" or "like <uid>", added).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Model/KRFeedCommentInfo.h"
#include "Engine/Model/KRFeedLikeInfo.h"
#include "Utils/Feeds/FeedDetailViewControllerDelegate.h"

namespace parlix::test {

class FeedDetailOpener : public FeedDetailViewControllerDelegate {
 public:
  void feedDetailViewControllerChangedFeedComment(ui::ViewController*, const std::shared_ptr<KRFeedInfo>&,
                                                  const std::shared_ptr<KRFeedCommentInfo>& comment,
                                                  bool add) override {
    heard.push_back({"comment " + comment->text.value_or(""), add});
  }
  void feedDetailViewControllerChangedFeedLike(ui::ViewController*, const std::shared_ptr<KRFeedInfo>&,
                                               const std::shared_ptr<KRFeedLikeInfo>& like, bool add) override {
    heard.push_back({"like " + like->userId.value_or(""), add});
  }
  std::vector<std::pair<std::string, bool>> heard;
};

}  // namespace parlix::test
