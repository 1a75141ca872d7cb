/*
 * Offers text, camera, album and voice rows, and sends the pictures itself. A picture goes from
 * the camera or album callback through scaling and JPEG encoding to a pushed group picker, and the
 * picker's callback starts the batch send. The isMsgSend flag, set from the quota reply, decides
 * both whether the quota is asked again and whether a tapped row is refused. Callbacks hold the
 * screen weakly, so a late answer does not keep it alive.
 */
#include "unions/car/UnionNewChatMsgViewController.h"

#include <cmath>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRCameraPicture.h"
#include "Utils/Common/KRUIUtils.h"
#include "media/KRPhotoPickers.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "unions/car/UnionCarBatchSend.h"
#include "unions/car/UnionCarQuota.h"
#include "unions/car/UnionVoiceViewController.h"
#include "unions/manage/UnionGroupsManageViewController.h"

namespace parlix {

std::shared_ptr<UnionNewChatMsgViewController> UnionNewChatMsgViewController::make() {
  return std::shared_ptr<UnionNewChatMsgViewController>(new UnionNewChatMsgViewController());
}

void UnionNewChatMsgViewController::viewDidAppear(bool animated) {
  UnionCarListScreen::viewDidAppear(animated);
  // Despite its name, isMsgSend is set by a used-up quota and not by a send. Coming back from a
  // pushed screen asks again, so the notice can follow what was sent from there.
  if (!isMsgSend) askQuota();
}

void UnionNewChatMsgViewController::askQuota() {
  std::weak_ptr<UnionNewChatMsgViewController> weak = sharedAs<UnionNewChatMsgViewController>();
  UnionCarQuota::ask(unionGroupInfo, UnionCarQuota::kMessages, weak, [weak](const UnionCarQuota& quota) {
    auto self = weak.lock();
    if (!self) return;
    self->setNotice(quota.notice(kNotice));
    // Once used up, this screen stays refused even if a later visit would find more.
    if (quota.usedUp()) self->isMsgSend = true;
  });
}

void UnionNewChatMsgViewController::showAlertWithMsg(std::string_view text) {
  if (navigationController()) utils::KRUIUtils::showAlertWithMsg(text);
}

void UnionNewChatMsgViewController::rowTapped(int row) {
  if (isMsgSend) {
    showAlertWithMsg(kRefusal);
    return;
  }
  std::weak_ptr<UnionNewChatMsgViewController> weak = sharedAs<UnionNewChatMsgViewController>();
  switch (row) {
    case 0: {
      KRScreenFactories::UnionAnnouncementArgs args;
      args.groupInfo = unionGroupInfo;
      // This number must stay equal to the composer's own kTextMessage; the end-to-end test
      // compares the two.
      args.unPublishType = kTextMessageMode;
      push(KRScreenFactories::make(KRScreenFactories::kUnionAnnouncement, args));
      break;
    }
    case 1:
      if (auto nav = navigationController())
        presentCameraPicker(nav, [weak](const ui::ImagePtr& picture) {
          if (auto self = weak.lock()) self->preparePicture(picture, true);
        });
      break;
    case 2:
      if (auto nav = navigationController())
        presentLibraryPicker(nav, 1, [weak](const std::vector<ui::ImagePtr>& pictures) {
          auto self = weak.lock();
          if (self && !pictures.empty()) self->preparePicture(pictures.front(), false);
        });
      break;
    case 3: {
      auto voice = UnionVoiceViewController::make();
      voice->setUnionGroupInfo(unionGroupInfo);
      push(voice);
      break;
    }
    default: break;
  }
}

std::shared_ptr<ui::Image> UnionNewChatMsgViewController::fitted(const std::shared_ptr<ui::Image>& picture,
                                                                bool roundHeight) {
  // With kMaxWidth 640, a 3000 x 2000 picture comes to a height of 426.67, which becomes 427 when
  // roundHeight is set.
  return KRCameraPicture::noWiderThan(picture, kMaxWidth, roundHeight);
}

void UnionNewChatMsgViewController::preparePicture(const std::shared_ptr<ui::Image>& picture, bool fromCamera) {
  auto image = fitted(picture, fromCamera);
  if (!image || !unionGroupInfo) return;
  // Encoded before the groups are picked, so the callback carries finished bytes and every picked
  // group gets the same ones.
  const base::Data jpeg = image->jpegData(kJpegQuality);
  KRScreenFactories::UnionGroupsManageArgs args;
  args.mode = UnionGroupsManageViewController::kMessageMode;
  args.unionId = unionGroupInfo->groupId();
  args.unionInfo = unionGroupInfo;
  std::weak_ptr<UnionNewChatMsgViewController> weak = sharedAs<UnionNewChatMsgViewController>();
  args.sendToGroups = [weak, jpeg](const std::vector<std::string>& ids) {
    if (auto self = weak.lock()) self->sendPicture(jpeg, ids);
  };
  push(KRScreenFactories::make(KRScreenFactories::kUnionGroupsManage, args));
}

void UnionNewChatMsgViewController::sendPicture(const base::Data& jpeg, const std::vector<std::string>& groupIds) {
  // Checked again because the groups are picked some time after preparePicture looked.
  if (!unionGroupInfo) return;
  std::weak_ptr<UnionNewChatMsgViewController> weak = sharedAs<UnionNewChatMsgViewController>();
  progressHud = utils::KRUIUtils::showProcessHud(kSending, view());
  UnionCarBatchItem item;
  item.ftype = UnionCarBatchItem::kPicture;
  item.content = jpeg;
  sendUnionCarBatch(unionGroupInfo->groupId().value_or(""), groupIds, item, [weak](const KREngineReply& reply) {
    auto self = weak.lock();
    // The progress HUD is taken down before the reply is shown, so the two do not overlap.
    if (self && self->progressHud) self->progressHud->hide(false);
    if (self) self->progressHud.reset();
    showUnionCarBatchReply(reply, self, kSent, kNotSent, [weak] {
      // Locked afresh because the return runs after the success tip, and the screen may be gone by
      // then.
      if (auto s = weak.lock()) s->backCarPage();
    });
  });
}

// The menu lies one level below; the voice screen, pushed on top of this one, passes 2 to reach
// it.
void UnionNewChatMsgViewController::backCarPage() { returnBelowUnionCarScreen(*this, 1); }

}  // namespace parlix
