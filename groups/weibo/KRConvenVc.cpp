/*
 * Shows a Weibo group's name, region and description with a strip of its first few active members,
 * and invites its members or opens the list to choose from. Loading runs in two steps: the group
 * reply fills the labels and allUsers, then a second request fetches profiles for the strip alone.
 * allUsers feeds the strip, the invitation and the list, so until the group has loaded there is
 * nobody to invite. groupId names the group to look up and must be set before the view loads,
 * while importGroupId goes with the invitation. KRConvenListVc shares the limits and texts defined
 * here.
 */
#include "groups/weibo/KRConvenVc.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KREngineRequests.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRAlertView.h"
#include "data/WbUserInfo.h"
#include "groups/weibo/KRConvenListVc.h"
#include "platform/base/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

namespace kr_conven_vc {

// Each screen alert is titleless with one button.
void showAlert(const std::string& message, const std::string& button, std::function<void()> tapped = nullptr) {
  KRAlertView::make(std::string(), message, button, std::move(tapped))->show();
}

// A filled button is white on green, for the main action; otherwise it is dark on white with a
// thin border.
std::shared_ptr<ui::Button> actionButton(const ui::Rect& frame, std::string_view title, bool filled) {
  auto button = std::make_shared<ui::Button>(frame);
  button->setTitle(std::string(title));
  button->setFont(ui::Font::systemFont(16));
  button->layer().cornerRadius = 4;
  if (filled) {
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(ui::Color::rgb255(20, 190, 60));
  } else {
    button->setTitleColor(ui::Color::rgb255(60, 60, 60));
    button->setBackgroundColor(ui::Color::whiteColor());
    button->layer().borderWidth = 0.5;
    button->layer().borderColor = ui::Color::rgb255(200, 200, 200);
  }
  return button;
}

}  // namespace kr_conven_vc

std::shared_ptr<KRConvenVc> KRConvenVc::make() { return std::shared_ptr<KRConvenVc>(new KRConvenVc()); }

std::string KRConvenVc::invitationMessage(const std::string& groupName) {
  return "HI，我已经成功把咱们的 " + groupName + " 群搬家到Fenro啦，快来加入吧。下载地址：" +
         DeploymentSettings::text(utils::KRUIUtils::kDownloadUrlSetting);
}

std::string KRConvenVc::failureText(const std::string& error) { return "邀请()失败," + error; }

// The count is that of the uids sent, not a number read from the reply: 12 gives "已成功邀请12个成员".
std::string KRConvenVc::successText(size_t count) { return "已成功邀请" + std::to_string(count) + "个成员"; }

std::vector<std::string> KRConvenVc::firstOf(const std::vector<std::string>& uids, size_t most) {
  // The smaller of the two sizes keeps the end iterator inside the list: at most 4 of 7 uids gives
  // the first 4, of 3 gives all 3, and of none an empty list.
  return std::vector<std::string>(uids.begin(), uids.begin() + std::min(most, uids.size()));
}

void KRConvenVc::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  auto root = view();
  const double width = root->bounds().width();
  // Content starts under the title bar, or at the very top when there is none.
  const double top = titleNavBar ? titleNavBar->frame().maxY() : 0;

  topView = std::make_shared<ui::View>(ui::Rect(0, top, width, 110));
  topView->setBackgroundColor(ui::Color::whiteColor());
  gnamelabel = std::make_shared<ui::Label>(ui::Rect(15, 12, width - 30, 24));
  gnamelabel->setFont(ui::Font::boldSystemFont(18));
  topView->addSubview(gnamelabel);
  gAddressLabel = std::make_shared<ui::Label>(ui::Rect(15, 40, width - 30, 18));
  gAddressLabel->setFont(ui::Font::systemFont(13));
  gAddressLabel->setTextColor(ui::Color::rgb255(142, 142, 147));
  topView->addSubview(gAddressLabel);
  gDescription = std::make_shared<ui::Label>(ui::Rect(15, 62, width - 30, 40));
  gDescription->setFont(ui::Font::systemFont(14));
  gDescription->setNumberOfLines(2);
  topView->addSubview(gDescription);
  root->addSubview(topView);

  // Placed from the frame above it, so a change of height there moves this down too. With a title
  // bar ending at 64, topView ends at 174 and this starts at 184.
  bottomView = std::make_shared<ui::View>(ui::Rect(0, topView->frame().maxY() + 10, width, 200));
  bottomView->setBackgroundColor(ui::Color::whiteColor());
  // Four members fit side by side; the strip is centred on them.
  const double stripWidth = std::min(width - 20, kStripMembers * (kItemSide + kItemGap) - kItemGap);
  // The width counts one gap fewer than the members, since none follows the last, and a narrow
  // screen cuts it to 10 points from each edge. The height leaves 2 points more than an item
  // needs, so the strip does not scroll up and down.
  memberGrid = std::make_shared<ui::ScrollView>(ui::Rect((width - stripWidth) / 2, 12, stripWidth, kItemSide + 16));
  memberGrid->setShowsHorizontalScrollIndicator(false);
  memberGrid->setShowsVerticalScrollIndicator(false);
  bottomView->addSubview(memberGrid);
  // Both buttons belong to this screen, so their actions hold it weakly to avoid a cycle.
  std::weak_ptr<KRConvenVc> weak = sharedAs<KRConvenVc>();
  inviteAllButton = kr_conven_vc::actionButton(ui::Rect(15, memberGrid->frame().maxY() + 14, width - 30, 40), kInviteAll, true);
  inviteAllButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->convenAction(s->inviteAllButton.get());
      },
      ui::ControlEvent::TouchUpInside);
  bottomView->addSubview(inviteAllButton);
  showAllButton = kr_conven_vc::actionButton(ui::Rect(15, inviteAllButton->frame().maxY() + 10, width - 30, 40), kShowAll, false);
  showAllButton->addAction(
      [weak] {
        if (auto s = weak.lock()) s->showAllMemberAction(s->showAllButton.get());
      },
      ui::ControlEvent::TouchUpInside);
  bottomView->addSubview(showAllButton);
  root->addSubview(bottomView);
  // Comes last because groupLoaded writes to the labels and the grid without checking that they
  // exist.
  loadGroup();
}

void KRConvenVc::loadGroup() {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Without a groupId nothing is asked: the labels stay blank, allUsers stays empty and
  // convenAction returns early.
  if (!engine || groupId.empty()) return;
  std::weak_ptr<KRConvenVc> weak = sharedAs<KRConvenVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->groupLoaded(reply);
      },
      [&](int32_t tag, base::Error*) { return engine->weiboportGroupsShowWithGid(groupId, tag); },
      "Weibo group request");
}

void KRConvenVc::groupLoaded(const std::optional<nlohmann::json>& reply) {
  // This check has to stay first, as the reply is dereferenced right after it. Unlike a failed
  // profile lookup, a failed group request is told to the user.
  if (auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
    kr_conven_vc::showAlert(*error, "确定");
    return;
  }
  const nlohmann::json result = base::json::dictForKey(*reply, "result");
  gnamelabel->setText(base::json::stringForKey(result, "name"));
  gAddressLabel->setText(base::json::stringForKey(result, "region"));
  gDescription->setText(base::json::stringForKey(result, "description"));
  // The uids are replaced, not added to, so they are those of the latest reply.
  allUsers.clear();
  for (const auto& uid : base::json::arrayForKey(result, "active_weibo_users")) {
    const std::string text = base::json::description(uid);
    // Entries with no text are dropped, so they neither use up a place in the strip nor count
    // towards the invitation limit.
    if (!text.empty()) allUsers.push_back(text);
  }
  // On the first load there are no profiles yet, so this leaves an empty strip; photosLoaded draws
  // it again once they arrive.
  reloadStrip();
  auto engine = KorvaleEngine::shareInstancePtr();
  // Only the strip's members are looked up here. The list screen later asks for its own, larger
  // batch from the full allUsers.
  const auto shown = firstOf(allUsers, kStripMembers);
  if (!engine || shown.empty()) return;
  std::weak_ptr<KRConvenVc> weak = sharedAs<KRConvenVc>();
  sendEngineRequest(
      *engine,
      [weak](const KREngineReply& reply) {
        if (auto s = weak.lock()) s->photosLoaded(reply);
      },
      [&](int32_t tag, base::Error*) { return engine->weiboUsersShowBatchWithUids(shown, tag); },
      "Weibo profiles request");
}

void KRConvenVc::photosLoaded(const std::optional<nlohmann::json>& reply) {
  // A failed lookup leaves the strip empty and says nothing.
  if (!isGoodReply(reply)) return;
  for (const auto& dict : base::json::arrayForKey(*reply, "users")) {
    if (!dict.is_object()) continue;
    auto user = std::make_shared<WbUserInfo>();
    user->setValueWithJsonDic(dict);
    userPhotos.push_back(std::move(user));
  }
  if (!userPhotos.empty()) reloadStrip();
}

void KRConvenVc::reloadStrip() {
  // The strip is rebuilt from userPhotos each time, so the old items must go first or the new ones
  // would lie on top of them.
  for (const auto& item : memberGrid->subviews()) item->removeFromSuperview();
  std::weak_ptr<KRConvenVc> weak = sharedAs<KRConvenVc>();
  double x = 0;
  for (const auto& user : userPhotos) {
    auto item = std::make_shared<ui::Button>(ui::Rect(x, 0, kItemSide, kItemSide + 14));
    auto picture = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kItemSide, kItemSide));
    // With interaction off, a touch on the picture falls through to the button around it; the name
    // label below is treated the same way.
    picture->setUserInteractionEnabled(false);
    KRImageLoader::shared().setImage(picture, user->profileUrl.value_or(""), ui::Image::named(kAvatarPlaceholder));
    item->addSubview(picture);
    auto name = std::make_shared<ui::Label>(ui::Rect(0, kItemSide + 2, kItemSide, 12));
    name->setText(user->name().value_or(""));
    name->setFont(ui::Font::systemFont(8));
    name->setTextColor(ui::Color::rgb255(128, 128, 128));
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setUserInteractionEnabled(false);
    item->addSubview(name);
    // Any member opens the list with everyone ticked.
    item->addAction(
        [weak] {
          if (auto s = weak.lock()) s->openList(true);
        },
        ui::ControlEvent::TouchUpInside);
    memberGrid->addSubview(item);
    x += kItemSide + kItemGap;
  }
  // After n items x is n times side plus gap, so one gap is taken off to end at the last picture.
  // With no items that would be minus one gap, hence the floor of 0.
  memberGrid->setContentSize({std::max(0.0, x - kItemGap), kItemSide + 14});
}

void KRConvenVc::showAllMemberAction(ui::Control*) { openList(false); }

void KRConvenVc::openList(bool checkAll) {
  auto nav = navigationController();
  if (!nav) return;
  auto list = KRConvenListVc::make();
  // The name is read back from the label, so it is empty if the list is opened before the group
  // has loaded.
  list->groupName = gnamelabel->text();
  list->importGroupId = importGroupId;
  // Must be set before the profiles arrive: the list reads it once, when they do, to decide
  // whether to tick everyone.
  list->ischeckAll = checkAll;
  nav->pushViewController(list, true);
  // Asked for after the push, because the list clears its members when its view loads. The full
  // allUsers is passed, and the list cuts it to the limit itself.
  list->getWeiboUserInfo(allUsers);
}

void KRConvenVc::convenAction(ui::Control*) {
  auto engine = KorvaleEngine::shareInstancePtr();
  // Invites without any choice of members, but only up to the limit. Given the 200 that
  // KRConvenListVc.h speaks of, a group of 250 has its first 200 uids sent, and the success text
  // says 200.
  const auto uids = firstOf(allUsers, kMostInvited);
  if (!engine || uids.empty()) return;
  std::weak_ptr<KRConvenVc> weak = sharedAs<KRConvenVc>();
  const size_t sent = uids.size();
  sendEngineRequest(
      *engine,
      [weak, sent](const KREngineReply& reply) {
        if (auto error = KorvaleEngineCore::getErrorMsgWithReponseDic(reply)) {
          kr_conven_vc::showAlert(failureText(*error), "确定");
          return;
        }
        kr_conven_vc::showAlert(successText(sent), "好的", [weak] {
          auto s = weak.lock();
          // The way back is taken when the user taps the alert's button, and only if this screen
          // still exists and is in a navigation stack.
          if (auto nav = s ? s->navigationController() : nullptr) nav->popViewController(true);
        });
      },
      [&](int32_t tag, base::Error* error) {
        // Runs while convenAction's locals are still there, as it takes uids by reference. The
        // group name in the message is whatever the label shows at that moment.
        return engine->inviteGroupByWbs(uids, invitationMessage(gnamelabel->text()), importGroupId, tag, error);
      },
      "Weibo group invitation");
}

}  // namespace parlix
