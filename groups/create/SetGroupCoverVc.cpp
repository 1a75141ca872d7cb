#include "groups/create/SetGroupCoverVc.h"

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRUIUtils.h"
#include "groups/create/GroupCreationFinish.h"
#include "groups/create/SetGroupNameVc.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix {

namespace {
constexpr int kUnionGroup = 1;
// The screens a finish at the cover step takes off the stack.
constexpr std::initializer_list<std::string_view> kWizardScreens = {"SetGroupNameVc", "SetGroupDescripVc",
                                                                    "SetGroupCoverVc", "LocationSelectViewController"};
}  // namespace

std::shared_ptr<ui::NavigationController> SetGroupCoverVc::rootNavigationController() const {
  auto root = SetGroupNameVc::appRootNavigationController();
  return root ? root : navigationController();
}

void SetGroupCoverVc::initNormalTitleNavBarSubviews() {
  setTitle(std::string(kTitle));
  setRightButtonWithTitle(std::string(kFinishTitle), action(&SetGroupCoverVc::finishAction));
}

void SetGroupCoverVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(240, 239, 243));
  summaryLabel = std::make_shared<ui::Label>(ui::Rect(15, 80, root->bounds().width() - 30, 90));
  summaryLabel->setNumberOfLines(4);
  summaryLabel->setFont(ui::Font::systemFont(15));
  summaryLabel->setText(groupName + "\n" + groupAddress.value_or(""));
  root->addSubview(summaryLabel);
}

void SetGroupCoverVc::finishAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || creating_) return;
  creating_ = true;
  hud = utils::KRUIUtils::showProcessHud(kCreating, view());
  std::weak_ptr<SetGroupCoverVc> weak = sharedAs<SetGroupCoverVc>();
  auto heldHud = hud;
  const std::optional<std::string> intra =
      descripName.empty() ? std::nullopt : std::optional<std::string>(descripName);
  sendEngineRequest(
      *engine,
      [weak, heldHud](const KREngineReply& reply) {
        if (auto self = weak.lock()) {
          self->createCompleted(reply);
        } else {
          createdWithoutScreen(reply, heldHud);
        }
      },
      [&](int32_t tag, base::Error* error) {
        return engine->groupCreateWithName(groupName, groupType, 0, intra, std::nullopt, float(longitude),
                                           float(latitude), groupAddress, addressPoiid, false,
                                           highGroupType == kUnionGroup ? unionId : std::nullopt, tag, error);
      },
      "group creation");
}

void SetGroupCoverVc::createCompleted(const std::optional<nlohmann::json>& reply) {
  auto group = createdGroupOf(reply, hud, rootNavigationController(), highGroupType == kUnionGroup, kCreatedSeconds);
  // After a failure the user may try again; a made group is not made twice.
  if (!group) {
    creating_ = false;
    return;
  }
  auto self = sharedAs<SetGroupCoverVc>();
  base::MainQueue::shared().after(kCreatedSeconds, [self, group] {
    finishGroupCreation(self->rootNavigationController(), group, self->highGroupType == kUnionGroup, kWizardScreens);
  });
}

}  // namespace parlix
