#pragma once
// The recipient chooser: lists the recent conversations (for a friend only
// the one-to-one ones, then the people followed; for a group only the group
// ones, then the user's groups; for a union only the unions' ones, then the
// user's unions); choosing one hands it to the delegate,
// leaving with "取消" hands nothing. The caller may ask
// it to confirm a send (one confirmation alert at a time).
//
// Main thread.

#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/ViewController.h"

namespace parlix {

class KRConversationInfo;
class KRGroupInfo;
class KRUserInfo;
class KRRootSelectorViewController;

// What the chooser hands over: nothing, a conversation, a group or a person.
using KRRootSelection = std::variant<std::monostate, std::shared_ptr<KRConversationInfo>,
                                     std::shared_ptr<KRGroupInfo>, std::shared_ptr<KRUserInfo>>;

class KRRootSelectorDelegate {
 public:
  virtual ~KRRootSelectorDelegate() = default;
  virtual void rootSelector(const std::shared_ptr<KRRootSelectorViewController>& selector,
                            const KRRootSelection& selectedObject) {}
};

class KRRootSelectorViewController : public ui::ViewController {
 public:
  static constexpr int kSelectTypeShareFromApp = 0;
  static constexpr int kSelectTypeForward = 1;
  static constexpr int kSelectTypeFriend = 2;
  static constexpr int kSelectTypeGroup = 3;
  // A feed's share targets: people, groups, unions (groups whose cat2 says so).
  static constexpr int kSelectTypeSharePeople = 4;
  static constexpr int kSelectTypeShareGroups = 5;
  static constexpr int kSelectTypeShareUnions = 6;
  static constexpr std::string_view kCancelTitle = "取消";
  static constexpr std::string_view kConfirmTitle = "确定";
  static constexpr double kRowHeight = 44;

  // The conversation to share into for a chosen object (null for nothing
  // or an unusable record); *groupInfo gets the group of a group chat.
  static std::shared_ptr<KRConversationInfo> conversationForSelection(const KRRootSelection& selection,
                                                                      std::shared_ptr<KRGroupInfo>* groupInfo);

  using ConversationsProvider = std::function<std::vector<std::shared_ptr<KRConversationInfo>>()>;

  std::string className() const override { return "KRRootSelectorViewController"; }
  void setDelegate(std::weak_ptr<KRRootSelectorDelegate> delegate) { delegate_ = std::move(delegate); }
  void setSelectType(int type) { selectType_ = type; }
  int selectType() const { return selectType_; }
  // Default: the message manager's conversations.
  void setConversationsProvider(ConversationsProvider provider) { provider_ = std::move(provider); }

  void loadView() override;
  // A row was chosen (or nothing, when the user leaves).
  void selectObject(const KRRootSelection& object);
  // Asks whether to send to the conversation; `confirmed` gets the answer.
  // While one confirmation is up, another request does nothing.
  void showComfirmShareAlert(const std::shared_ptr<KRConversationInfo>& conversation,
                             std::function<void(bool confirmed)> comfirmBlock);
  bool isConfirming() const { return confirming_; }
  // The delegate turned the choice down (with a tip): the next row counts.
  void takeAnotherChoice() { answered_ = false; }

 private:
  void addRow(const std::string& title, KRRootSelection object, double y);

  std::weak_ptr<KRRootSelectorDelegate> delegate_;
  int selectType_ = kSelectTypeShareFromApp;
  ConversationsProvider provider_;
  bool answered_ = false;
  bool confirming_ = false;
};

}  // namespace parlix
