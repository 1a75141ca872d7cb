#pragma once
// What a screen that opens the contact picker answers. The picker never
// dismisses itself when presented: the delegate does, in both operations.
// Declared below the features so the picker (contacts) and its openers
// (chat, groups, ...) meet without including each other.

#include <memory>
#include <optional>
#include <vector>

namespace parlix {

class KRConversationInfo;
class KRGroupInfo;
class KRUserInfo;
namespace ui {
class ViewController;
}  // namespace ui

class KRContactSelectDelegate {
 public:
  // One chosen entry: a user, or (through the group picker) a group or a
  // conversation.
  struct SelectedContact {
    std::shared_ptr<KRUserInfo> user;
    std::shared_ptr<KRGroupInfo> group;
    std::shared_ptr<KRConversationInfo> conversation;
  };

  virtual ~KRContactSelectDelegate() = default;
  // The confirmed choice, in the order chosen; possibly empty.
  virtual void contactSelectVc(ui::ViewController& picker, const std::vector<SelectedContact>& contacts) = 0;
  // The user left with the back button.
  virtual void contactSelectDidCancel(ui::ViewController& picker) = 0;
};

// What the group picker answers.
class KRGroupSelectDelegate {
 public:
  virtual ~KRGroupSelectDelegate() = default;
  // The choice after each change: the chosen groups and conversations in tap
  // order, else the persons chosen instead (possibly none). nullopt: the user
  // chose to have no group at all, which is not the same as an empty choice.
  virtual void groupSelectVc(ui::ViewController& picker,
                             const std::optional<std::vector<KRContactSelectDelegate::SelectedContact>>& groups) = 0;
  virtual void groupSelectDidCancel(ui::ViewController& picker) = 0;
};

}  // namespace parlix
