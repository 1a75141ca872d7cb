#include "profile/PersonalProfileViewController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRImageLoader.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/PersonalProfileVcDelegate.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "data/KRMsgDataBase.h"
#include "data/KRMsgManager.h"
#include "data/KRContactsManager.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace parlix {

ui::ViewControllerPtr PersonalProfileViewController::getProfileInstanceBy(const std::string& uid,
                                                                        const std::shared_ptr<KRUserInfo>& record,
                                                                        std::weak_ptr<ChatSetDelegate> settingsDelegate) {
  auto user = record;
  if (!user) {
    user = std::make_shared<KRUserInfo>();
    user->uid = uid;
  }
  if (user->isPublicAccount()) {
    KRScreenFactories::SingleChatSetArgs args;
    args.userInfo = user;
    args.csDelegate = std::move(settingsDelegate);
    return KRScreenFactories::make(KRScreenFactories::kSingleChatSet, args);
  }
  auto page = std::make_shared<PersonalProfileViewController>();
  page->setUserId(uid);
  return page;
}

void PersonalProfileViewController::setUserInfo(std::shared_ptr<KRUserInfo> user) {
  user_ = std::move(user);
  if (user_ && user_->uid) userId_ = user_->uid;
  if (isViewLoaded()) showUser();
}

void PersonalProfileViewController::initNormalTitleNavBarSubviews() { setTitle(std::string(kTitle)); }

void PersonalProfileViewController::viewDidLoad() {
  KRSuperViewController::viewDidLoad();
  auto root = view();
  const ui::Rect b = root->bounds();
  const double top = titleNavBar ? titleNavBar->frame().height() : 0;
  avatarView = std::make_shared<ui::ImageView>(ui::Rect(15, top + 20, 70, 70));
  avatarView->setImage(ui::Image::named(kAvatarPlaceholder));
  root->addSubview(avatarView);
  nameLabel = std::make_shared<ui::Label>(ui::Rect(100, top + 28, b.width() - 115, 24));
  nameLabel->setFont(ui::Font::boldSystemFont(18));
  root->addSubview(nameLabel);
  signatureLabel = std::make_shared<ui::Label>(ui::Rect(100, top + 58, b.width() - 115, 20));
  signatureLabel->setFont(ui::Font::systemFont(14));
  signatureLabel->setTextColor(ui::Color::rgb255(130, 130, 130));
  root->addSubview(signatureLabel);
  followBtn = std::make_shared<ui::Button>(ui::Rect(15, top + 120, b.width() - 30, 44));
  followBtn->setHidden(true);
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  followBtn->addAction(
      [weak] {
        if (auto s = weak.lock()) s->followAction();
      },
      ui::ControlEvent::TouchUpInside);
  root->addSubview(followBtn);
  if (user_) {
    showUser();
  } else {
    loadUser();
  }
}

void PersonalProfileViewController::loadUser() {
  if (!userId_) return;
  if (auto following = KRContactsManager::shareInstance().getContactByUserId(*userId_)) {
    user_ = following;
    showUser();
    return;
  }
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine) return;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  engine->addOnAppServiceBlock(
      [weak](int32_t, const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (!s || error || !reply || KorvaleEngine::getErrorMsgWithReponseDic(reply)) return;
        const nlohmann::json result = reply->value("result", nlohmann::json());
        if (!result.is_object()) return;
        auto user = std::make_shared<KRUserInfo>();
        user->setUserInfoByJsonDic(result);
        s->setUserInfo(user);
      },
      tag);
  base::Error error;
  if (!engine->getUserInfoWithUid(*userId_, tag, &error))
    PLX_LOG_WARN("profile of {} not asked: {}", *userId_, error.description);
}

void PersonalProfileViewController::showUser() {
  if (!user_ || !nameLabel) return;
  KRImageLoader::shared().setImage(avatarView, user_->smallAvatarUrl().value_or(""),
                                   ui::Image::named(kAvatarPlaceholder));
  nameLabel->setText(user_->nickName().value_or(user_->uid.value_or("")));
  signatureLabel->setText(user_->signature.value_or(""));
  auto engine = KorvaleEngine::shareInstancePtr();
  // Nobody follows themselves.
  const bool own = engine && user_->uid == engine->uid();
  followBtn->setHidden(own || !user_->uid);
  // Unfollowing is the lesser action: the outlined style.
  utils::KRUIUtils::commonConfigtActionBtn(followBtn, user_->following ? 0 : 2);
  followBtn->setTitle(std::string(user_->following ? kUnfollowTitle : bforceVerify_ ? kGreetTitle : kFollowTitle));
  followBtn->setEnabled(!requesting_);
  showGreetings();
}

// A stranger's greetings (conversation "6") stand between the header and the button.
void PersonalProfileViewController::showGreetings() {
  if (greetView || !user_ || !user_->uid) return;
  auto engine = KorvaleEngine::shareInstancePtr();
  if (engine && user_->uid == engine->uid()) return;
  auto manager = KRMsgManager::shareInstancePtr();
  auto db = manager ? manager->msgDataBase() : nullptr;
  if (!db) return;
  std::vector<std::shared_ptr<KRMsgItemInfo>> greetings;
  for (const auto& m : db->getMessages(std::string(KRProfileGreetView::kGreetingPeer), INT64_MAX, INT64_MAX, 100, false))
    if (m && m->ext1 == *user_->uid) greetings.push_back(m);
  if (greetings.empty()) return;
  std::stable_sort(greetings.begin(), greetings.end(),
                   [](const auto& a, const auto& b) { return a->createTime < b->createTime; });
  auto root = view();
  greetView = KRProfileGreetView::initWithOwner(root, KRProfileGreetView::kGreeting);
  greetView->setShowCount(KRProfileGreetView::kDefaultShowCount);
  greetView->setShowUserId(*user_->uid);
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  greetView->setStateChangeBlcok([weak](double difference) {
    auto s = weak.lock();
    if (!s || !s->greetView) return;
    ui::Rect f = s->greetView->frame();
    f.size.height += difference;
    s->greetView->setFrame(f);
    s->placeFollowButton();
  });
  const double top = avatarView->frame().maxY() + 14;
  greetView->setFrame(ui::Rect(0, top, root->bounds().width(), greetView->frame().height()));
  root->addSubview(greetView);
  greetView->setOriginalDataArray(std::move(greetings));
  placeFollowButton();
}

void PersonalProfileViewController::placeFollowButton() {
  ui::Rect f = followBtn->frame();
  f.origin.y = greetView ? greetView->frame().maxY() + 12 : avatarView->frame().maxY() + 30;
  followBtn->setFrame(f);
}

void PersonalProfileViewController::followAction() {
  if (!user_ || !user_->uid || requesting_) return;
  if (!user_->following && bforceVerify_) return showGreetAlert();
  sendFollow(std::nullopt);
}

void PersonalProfileViewController::showGreetAlert() {
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  hiAlert_ = KRGreetAlertView::initWithType(
      kForcedGreetingType, std::string(kGreetAlertTitle), std::string(kGreetAlertMessage),
      [weak](const std::optional<std::string>& text, bool cancelled) {
        auto s = weak.lock();
        if (!s) return;
        s->hiAlert_.reset();
        if (!cancelled) s->sendFollow(text);
      });
  hiAlert_->show();
}

void PersonalProfileViewController::sendFollow(const std::optional<std::string>& greeting) {
  auto engine = KorvaleEngine::shareInstancePtr();
  if (!engine || !user_ || !user_->uid || requesting_) return;
  const auto user = user_;
  const bool follow = !user->following;
  const int32_t tag = engine->getConnectTag();
  std::weak_ptr<PersonalProfileViewController> weak = sharedAs<PersonalProfileViewController>();
  engine->addOnAppServiceBlock(
      [weak, user, follow](int32_t, const std::optional<nlohmann::json>& reply,
                           const std::optional<base::Error>& error) {
        auto s = weak.lock();
        if (s) s->requesting_ = false;
        auto message = reply ? KorvaleEngine::getErrorMsgWithReponseDic(reply) : std::nullopt;
        if (error || !reply || message) {
          utils::KRUIUtils::showAlertWithMsg(message.value_or(error ? error->description : std::string()));
          if (s) s->showUser();
          return;
        }
        user->following = follow;
        auto& contacts = KRContactsManager::shareInstance();
        if (follow) {
          contacts.addFollowingContact(user);
        } else if (auto kept = contacts.getContactByUserId(*user->uid)) {
          contacts.delFollowingContact(kept);
        }
        if (!s) return;
        s->showUser();
        if (auto delegate = s->delegate_.lock()) delegate->personalProfileVcUserFollowingChanged(*s, user);
      },
      tag);
  base::Error error;
  const bool sent = follow ? engine->addFollowingWithUid(*user->uid, greeting, bforceVerify_, sourceComing_,
                                                         bforceVerify_ ? 1 : 0, sourceType_, std::nullopt, tag, &error)
                           : engine->delFollowingWithUid(*user->uid, tag, &error);
  if (!sent) {
    PLX_LOG_WARN("following of {} not sent: {}", *user->uid, error.description);
    return;
  }
  requesting_ = true;
  showUser();
}

}  // namespace parlix
