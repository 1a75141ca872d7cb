#pragma once
// A user's profile page in its least form: the avatar, the name and the
// signature of the user, and one button that follows or unfollows the user
// through the engine and tells the delegate. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Utils/Controllers/KRSuperViewController.h"

namespace parlix {

class KRProfileGreetView;

class KRGreetAlertView;
class KRUserInfo;
class PersonalProfileVcDelegate;
class ChatSetDelegate;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class PersonalProfileViewController : public KRSuperViewController {
 public:
  static constexpr std::string_view kTitle = "详细资料";
  static constexpr std::string_view kFollowTitle = "关注";
  static constexpr std::string_view kUnfollowTitle = "取消关注";
  static constexpr std::string_view kAvatarPlaceholder = "defaultavatar_110x110@2x.png";
  // A stranger met nearby is greeted: the follow carries a typed greeting.
  static constexpr std::string_view kGreetTitle = "打招呼";
  static constexpr std::string_view kGreetAlertTitle = "打个招呼";
  static constexpr std::string_view kGreetAlertMessage = "打个招呼让好友更容易认出你，加你为好友";
  static constexpr int kForcedGreetingType = 2;

  // The screen that shows `uid`: its profile page, or for a public account
  // its conversation settings, which tell `settingsDelegate` (the chat it
  // was opened from) of their changes. `record` is the user's record when known.
  static ui::ViewControllerPtr getProfileInstanceBy(const std::string& uid,
                                                    const std::shared_ptr<KRUserInfo>& record = nullptr,
                                                    std::weak_ptr<ChatSetDelegate> settingsDelegate = {});

  std::string className() const override { return "PersonalProfileViewController"; }
  void initNormalTitleNavBarSubviews() override;
  void viewDidLoad() override;

  void setUserInfo(std::shared_ptr<KRUserInfo> user);
  // The record then comes from the followings or the service.
  void setUserId(std::string uid) { userId_ = std::move(uid); }
  // Sent as the source of a follow made here ("weibo", "contact", "friend_find").
  void setSourceType(std::optional<std::string> type) { sourceType_ = std::move(type); }
  void setDelagte(std::weak_ptr<PersonalProfileVcDelegate> delegate) { delegate_ = std::move(delegate); }
  // Following forces verification: the button greets, with a greeting typed first.
  void setBforceVerify(bool force) { bforceVerify_ = force; }
  // Where the page was opened from, sent with a follow (people nearby: 1).
  void setSourceComing(int32_t source) { sourceComing_ = source; }
  // The greeting alert while it shows.
  const std::shared_ptr<KRGreetAlertView>& hiAlert() const { return hiAlert_; }

  const std::shared_ptr<KRUserInfo>& userInfo() const { return user_; }
  bool isRequesting() const { return requesting_; }
  // A user request is running.
  bool isLoadingProfile() const { return bLoadingProfile_; }

  // ---- strips and groups: public ----

  // ---- actions: public ----

  // ---- avatar: public ----

  std::shared_ptr<ui::ImageView> avatarView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<ui::Label> signatureLabel;
  std::shared_ptr<ui::Button> followBtn;
  // The greetings exchanged with a stranger, when there are any.
  std::shared_ptr<KRProfileGreetView> greetView;

 private:
  void showGreetings();
  void placeFollowButton();
  void loadUser();
  void showUser();
  void followAction();
  void showGreetAlert();
  void sendFollow(const std::optional<std::string>& greeting);

  std::shared_ptr<KRUserInfo> user_;
  std::optional<std::string> userId_;
  std::optional<std::string> sourceType_;
  std::weak_ptr<PersonalProfileVcDelegate> delegate_;
  bool requesting_ = false;
  bool bforceVerify_ = false;
  int32_t sourceComing_ = 0;
  std::shared_ptr<KRGreetAlertView> hiAlert_;
  bool bLoadingProfile_ = false;

  // ---- strips and groups: private ----

  // ---- actions: private ----

  // ---- avatar: private ----
};

}  // namespace parlix
