// Sending a meal invitation: the checks, the pictures staged and uploaded,
// the create request and its reply.

#include <map>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRFeedInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/KRFeedPictureQueue.h"
#include "meals/RubMealPublicViewController.h"
#include "platform/base/Date.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

// One send with pictures: its files and the ids answered so far.
struct RubMealPublicViewController::Send {
  std::string topic;
  std::vector<std::string> paths;
  // Keyed by path because uploads may be answered in any order; its size tells how many have
  // succeeded.
  std::map<std::string, std::string> idByPath;
  // Once set, no later answer of this send can start the create request.
  bool failed = false;
};

// Checks topic, time and place in that order, stopping at the first one missing, before the
// progress display appears. Pictures are then written to files and uploaded; without pictures the
// create request goes out at once.
void RubMealPublicViewController::publicRubMeal() {
  if (titleText->isFirstResponder()) titleText->resignFirstResponder();
  const std::string topic = base::text::trim(titleText->text());
  if (topic.empty()) return utils::KRUIUtils::showAlertWithMsg(kEmptyTopic);
  if (!startTimeText || startTimeText->empty()) return utils::KRUIUtils::showAlertWithMsg(kNoTime);
  if (!addressPoiid) return utils::KRUIUtils::showAlertWithMsg(kNoPlace);
  // Trimmed in the box itself, because createRubMealWithTopic reads the description from there
  // later.
  growingTextView->setText(base::text::trim(growingTextView->text()));
  // Stays up across staging, uploads and the create request; each way out, failing or not, has to
  // call hideHud.
  progressHud = utils::KRUIUtils::showProcessHud(kPublishing, view());

  if (images.empty()) {
    createRubMealWithTopic(topic, {});
    return;
  }
  const std::string folder = pathForRubMealImage();
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  const size_t count = images.size();
  KRFeedPictureQueue::writePicturesSideBySide(folder, images, [weak, topic, count](std::vector<std::string> paths) {
    auto s = weak.lock();
    if (!s) return;
    if (paths.size() != count || paths.empty()) {
      // Sending short would publish without some of the pictures.
      s->hideHud();
      utils::KRUIUtils::showAlertWithMsg(kStagingFailed);
      return;
    }
    auto send = std::make_shared<Send>();
    send->topic = topic;
    send->paths = std::move(paths);
    // The callback holds `send` strongly but the screen weakly, so the collected ids last until
    // the final answer even if the screen has gone.
    KRFeedPictureQueue::uploadPictures(KorvaleEngine::shareInstancePtr(), std::nullopt, send->paths,
                                       [weak, send](size_t index, int32_t, const std::optional<nlohmann::json>& reply) {
                                         uploadAnswered(weak, send, index, reply);
                                       });
  });
}

void RubMealPublicViewController::uploadAnswered(const std::weak_ptr<RubMealPublicViewController>& weak,
                                                 const std::shared_ptr<Send>& send, size_t index,
                                                 const std::optional<nlohmann::json>& reply) {
  if (index >= send->paths.size()) return;
  // The lines below dereference `reply`, so they rely on a missing one having produced a message
  // here.
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    send->failed = true;
    if (auto s = weak.lock()) s->hideHud();
    utils::KRUIUtils::showAlertWithMsg(*message);
    return;
  }
  send->idByPath[send->paths[index]] = KRFeedPictureQueue::picIdOf(*reply).value_or("");
  // With three pictures answered in the order 2, 0, 1, the first two answers stop here and the
  // third goes on to create the invitation.
  if (send->failed || send->idByPath.size() != send->paths.size()) return;
  // The screen went (swiped back): nothing is created behind the user's back.
  auto s = weak.lock();
  if (!s) return;
  // Ids are put back into the order of the pictures, since the answers need not have come in it.
  s->createRubMealWithTopic(send->topic, KRFeedPictureQueue::idsInPictureOrder(send->paths, send->idByPath));
  s->clearRubMealQueueFile();
}

// Returns a new folder for one send's pictures, inside the account's queue folder. An empty result
// means there is no account folder or the new one could not be made.
std::string RubMealPublicViewController::pathForRubMealImage() {
  const std::string account = KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory();
  auto queue = base::file::appendPathComponent(account, kQueueFolder);
  if (account.empty() || !queue) return {};
  // Whole seconds, so two quick sends can get the same number; freeFolderName is given the queue
  // folder to find a name not yet taken.
  const auto second = static_cast<int64_t>(base::Date::now().timeIntervalSince1970());
  auto folder = base::file::appendPathComponent(*queue, KRFeedPictureQueue::freeFolderName(*queue, second));
  // Made now, so a second send of the same second sees the name taken.
  if (!folder || !base::file::createDirectories(*folder)) return {};
  return *folder;
}

// Removes the whole queue folder, so pictures left behind by earlier failed sends go too. A
// failure is only logged and doesn't disturb the publishing.
void RubMealPublicViewController::clearRubMealQueueFile() {
  const std::string account = KorvaleEngine::shareInstance().getCurrentAccoutDocDirectory();
  auto queue = base::file::appendPathComponent(account, kQueueFolder);
  if (account.empty() || !queue || !base::file::exists(*queue)) return;
  base::Error error;
  if (!base::file::remove(*queue, &error)) PLX_LOG_WARN("meal staging folder stays: {}", error.description);
}

void RubMealPublicViewController::createRubMealWithTopic(const std::string& topic,
                                                         const std::vector<std::string>& pids) {
  auto& engine = KorvaleEngine::shareInstance();
  // The tag ties the request to the block registered below, which is how the reply finds its way
  // back.
  const int32_t tag = engine.getConnectTag();
  const bool placed = selectLocation.latitude != 0 || selectLocation.longitude != 0;
  base::Error error;
  (void)engine.addRubMealWithGroupId(std::nullopt, std::nullopt, topic, goal, addressPoiid.value_or(""), poiTitle,
                                     placed ? float(selectLocation.latitude) : 0.0f,
                                     placed ? float(selectLocation.longitude) : 0.0f, geoAddressLabel->text(),
                                     startTimeText.value_or(""), growingTextView->text(), pids, expense,
                                     selectTagsArray, 0, tag, &error);
  std::weak_ptr<RubMealPublicViewController> weak = sharedAs<RubMealPublicViewController>();
  engine.addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>&) {
        createAnswered(weak, reply);
      },
      tag);
}

// Static and given a weak pointer, so the outcome is still announced when the user has left the
// screen; only the steps that need the screen are skipped.
void RubMealPublicViewController::createAnswered(const std::weak_ptr<RubMealPublicViewController>& weak,
                                                 const std::optional<nlohmann::json>& reply) {
  auto s = weak.lock();
  if (s) s->hideHud();
  if (auto message = KorvaleEngine::getErrorMsgWithReponseDic(reply)) {
    // At the daily limit another try is pointless, so OK leaves the screen. Other errors keep it
    // open with everything entered.
    if (*message == kDailyLimit) {
      KRAlertView::make(std::string(kHintTitle), *message, std::string(kOk), [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto nav = screen->navigationController()) nav->popViewController(true);
      })->show();
    } else {
      utils::KRUIUtils::showAlertWithMsg(*message);
    }
    return;
  }
  auto feed = std::make_shared<KRFeedInfo>();
  // Without a result the feed has no id, and OK on the alert below then opens nothing.
  if (reply->contains("result")) feed->setFeedInfoByDic((*reply)["result"]);
  if (s && s->publicFinished) s->publicFinished();
  KRAlertView::make(std::string(kPublishedTitle), std::string(kPublishedMessage), std::string(kOk), [weak, feed] {
    auto screen = weak.lock();
    if (screen && feed->feedId && !feed->feedId->empty()) screen->gotoFeedDetailWithInfo(feed);
  })->show();
}

// The stack up to the first meal list, then the new invitation's detail.
void RubMealPublicViewController::gotoFeedDetailWithInfo(const std::shared_ptr<KRFeedInfo>& feed) {
  auto nav = navigationController();
  if (!nav) return;
  KRScreenFactories::RubMealDetailArgs args;
  args.feedInfo = feed;
  args.isRubMeal = true;
  auto detail = KRScreenFactories::make(KRScreenFactories::kRubMealDetail, args);
  // For a stack of home, meal list and this screen, the result is home, meal list and the new
  // detail, so going back leads to the list and not to the form just sent.
  std::vector<ui::ViewControllerPtr> stack;
  bool listFound = false;
  for (const auto& screen : nav->viewControllers()) {
    stack.push_back(screen);
    if (screen->className() == "RubMealMainViewController") {
      listFound = true;
      break;
    }
  }
  // Without a meal list nothing is removed, and the detail simply goes on top of the present
  // stack.
  if (!listFound) stack = nav->viewControllers();
  stack.push_back(detail);
  nav->setViewControllers(stack, true);
}

void RubMealPublicViewController::hideHud() {
  if (progressHud) progressHud->hide(false);
  // Forgetting the display makes a repeated call harmless, as when several uploads of one send
  // fail.
  progressHud.reset();
}

}  // namespace parlix
