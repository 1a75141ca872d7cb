#pragma once
// What a screen that opens a user's profile page hears back. Declared below
// the features so the page (profile) and its openers meet without including
// each other.

#include <memory>

namespace parlix {

class KRUserInfo;
namespace ui {
class ViewController;
}  // namespace ui

class PersonalProfileVcDelegate {
 public:
  virtual ~PersonalProfileVcDelegate() = default;
  // The user's following state changed on the page; `user.following` is the new one.
  virtual void personalProfileVcUserFollowingChanged(ui::ViewController& page,
                                                     const std::shared_ptr<KRUserInfo>& user) = 0;
  // The signed-in user saved a new avatar on the page.
  virtual void avatarSaveSuccess() {}
};

}  // namespace parlix
