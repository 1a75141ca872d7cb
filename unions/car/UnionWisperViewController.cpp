/*
 * Lets a union manager send a picture or voice whisper to several groups, as far as the quota
 * allows. A tapped row opens a composer, whose callback hands the media, its info and the group
 * ids to uploadThenSend. That makes two requests in turn: the upload yields a media id, and a
 * message body built around this id goes out as a batch. A successful batch asks for the quota
 * again, and the answer decides through isMiYuMax whether the next tap is refused.
 */
#include "unions/car/UnionWisperViewController.h"

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/KRMsgManager.h"
#include "media/KRSoundWhisperViewController.h"
#include "media/LensoUtilities.h"
#include "media/MyAVCameraViewController.h"
#include "platform/base/Json.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "unions/car/UnionCarBatchSend.h"
#include "unions/car/UnionCarQuota.h"

namespace parlix {

std::shared_ptr<UnionWisperViewController> UnionWisperViewController::make() {
  return std::shared_ptr<UnionWisperViewController>(new UnionWisperViewController());
}

void UnionWisperViewController::viewWillAppear(bool animated) {
  UnionCarListScreen::viewWillAppear(animated);
  // rowTapped sets bWillAppear before presenting a composer, so coming back from one does not ask
  // for the quota again; a successful send does that itself.
  if (!bWillAppear) refreshFootView();
}

void UnionWisperViewController::refreshFootView() {
  // Held weakly, unlike in the sends: a late quota answer is of no use to a closed screen and
  // should not keep it alive.
  std::weak_ptr<UnionWisperViewController> weak = sharedAs<UnionWisperViewController>();
  UnionCarQuota::ask(unionGroupInfo, UnionCarQuota::kWhispers, weak, [weak](const UnionCarQuota& quota) {
    auto self = weak.lock();
    if (!self) return;
    self->isMiYuMax = quota.usedUp();
    self->setNotice(quota.notice(kNotice));
    // Runs after the flag and the notice are set, so the rows are rebuilt from the new state.
    self->tableView->reloadData();
  });
}

void UnionWisperViewController::showAlertWithMsg(std::string_view text) {
  // Stays silent once the screen is off the navigation stack.
  if (!navigationController()) return;
  KRAlertView::make("", std::string(text), std::string(kAlertButton))->show();
}

void UnionWisperViewController::rowTapped(int row) {
  // Checked before anything opens, so nobody composes a whisper that the quota would refuse. The
  // flag is as old as the last quota answer.
  if (isMiYuMax) {
    utils::KRUIUtils::showAlertWithMsg(kRefusal);
    return;
  }
  auto nav = navigationController();
  if (!nav) return;
  auto self = sharedAs<UnionWisperViewController>();
  if (row == 0) {
    // Only the picture row needs the camera; a refusal ends here, before bWillAppear is touched.
    if (!LensoUtilities::userCaptureIsAuthorization()) {
      showAlertWithMsg(utils::KRUIUtils::documentOfAVCaptureDenied());
      return;
    }
    bWillAppear = true;
    auto composer = std::make_shared<MyAVCameraViewController>();
    composer->groupInfo = unionGroupInfo;
    // The send keeps this screen alive until it is over.
    composer->sendWhisperToUnionCallBack = [self](const std::shared_ptr<ui::Image>& picture,
                                                  const nlohmann::json& info, const std::vector<std::string>& ids) {
      self->sendPictureWhisper(picture, info, ids);
    };
    nav->presentViewController(composer, true);
  } else if (row == 1) {
    bWillAppear = true;
    auto composer = std::make_shared<KRSoundWhisperViewController>();
    composer->groupInfo = unionGroupInfo;
    composer->bUnion = true;
    composer->setSendWhisperToUnionCallBack(
        [self](const base::Data& voice, const nlohmann::json& info, const std::vector<std::string>& ids) {
          self->sendVoiceWhisper(voice, info, ids);
        });
    nav->presentViewController(composer, true);
  }
}

void UnionWisperViewController::sendPictureWhisper(const std::shared_ptr<ui::Image>& picture,
                                                   const nlohmann::json& info,
                                                   const std::vector<std::string>& groupIds) {
  // Returns before the progress display goes up, as no request would follow to take it down.
  if (!picture) return;
  progressHud = utils::KRUIUtils::showProcessHud(kSendingPicture, view());
  uploadThenSend(picture->jpegData(kJpegQuality), false, info, groupIds, kPictureSent);
}

void UnionWisperViewController::sendVoiceWhisper(const base::Data& voice, const nlohmann::json& info,
                                                 const std::vector<std::string>& groupIds) {
  progressHud = utils::KRUIUtils::showProcessHud(kSendingVoice, view());
  uploadThenSend(voice, true, info, groupIds, kVoiceSent);
}

// Both steps share the progress display put up by the caller, and it is hidden on every reply that
// ends the chain. The callbacks hold the screen strongly, so a send finishes even if the user has
// left. sentTip is only a view and is read in the last reply, so its text must outlive both
// requests; the callers pass constants.
void UnionWisperViewController::uploadThenSend(const base::Data& media, bool voice, const nlohmann::json& info,
                                               const std::vector<std::string>& groupIds, std::string_view sentTip) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !unionGroupInfo) return;
  const std::string unionId = unionGroupInfo->groupId().value_or("");
  auto self = sharedAs<UnionWisperViewController>();
  // Captures nothing and takes the screen as an argument, so both reply callbacks can carry a
  // copy.
  auto hideHud = [](UnionWisperViewController& s) {
    if (s.progressHud) s.progressHud->hide(false);
    s.progressHud.reset();
  };
  sendEngineRequest(
      *engine,
      [self, voice, info, groupIds, unionId, sentTip, hideHud](const KREngineReply& reply) {
        // The reply is dereferenced only after isGoodReply accepts it; a bad reply and a good one
        // without a pid both end up as the empty string and take the same error path.
        const std::string pid =
            isGoodReply(reply) ? base::json::stringForKey(base::json::dictForKey(*reply, "result"), "pid") : "";
        if (pid.empty()) {
          // A reply without the media's id stored nothing to point at.
          hideHud(*self);
          std::string error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply).value_or("");
          utils::KRUIUtils::showAlertWithMsg(error.empty() ? "unknow error" : error);
          return;
        }
        // The body refers to the media by pid, so it cannot be composed until the upload has
        // answered. Pictures take the emoji form.
        self->msgStr = voice ? KRMsgManager::composeVoiceWhisperInfobody(pid, info)
                             : KRMsgManager::composeEmojiWhisperInfobody(pid, info);
        UnionCarBatchItem item;
        item.ftype = UnionCarBatchItem::kWhisper;
        item.text = self->msgStr;
        item.suffix = std::string(kSuffix);
        sendUnionCarBatch(unionId, groupIds, item, [self, sentTip, hideHud](const KREngineReply& sent) {
          hideHud(*self);
          // An empty string means the batch went through; any other text is shown as it is, and
          // the quota is left alone.
          const std::string error = unionCarBatchError(sent);
          if (!error.empty()) {
            utils::KRUIUtils::showAlertWithMsg(error);
            return;
          }
          // The batch has used up part of the quota, so the notice and the refusal flag are
          // fetched anew.
          self->refreshFootView();
          utils::KRUIUtils::showCommonTip(sentTip, self->view(), kTipTime);
        });
      },
      [&](int32_t tag, base::Error* error) {
        // This lambda captures by reference, including the local engine and the media parameter,
        // so it has to run before uploadThenSend returns. Voice uses the overload that also takes
        // a media type.
        return voice ? engine->uploadPassphraseMsgPic(media, kVoiceWhisperType, unionId, true, tag, error)
                     : engine->uploadPassphraseMsgPic(media, unionId, true, tag, error);
      },
      "through-train whisper upload");
}

}  // namespace parlix
