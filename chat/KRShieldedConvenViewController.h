#pragma once
// The folded list of shielded groups (push mode "shielded"): the group
// conversations with messages or unread ones, a header, and the group
// notification settings behind the title bar's right button.

#include "chat/KRFoldedConvenViewController.h"

namespace parlix {

class KRShieldedConvenViewController : public KRFoldedConvenViewController {
 public:
  static constexpr std::string_view kTitle = "群助手";
  static constexpr std::string_view kSettings = "设置";
  static constexpr std::string_view kDeleteConfirm = "是否确认删除?";

  std::string className() const override { return "KRShieldedConvenViewController"; }
  void viewDidLoad() override;
  // The right title-bar button.
  void changeGroupsMsgNotifyType();
  std::shared_ptr<ui::View> sectionView() const { return sectionView_; }

 protected:
  std::string listTitle() const override { return std::string(kTitle); }
  std::vector<ConversationPtr> candidates() override;
  bool belongs(const ConversationPtr& conversation) const override;
  bool keeps(const ConversationPtr& conversation) const override;
  void markFolderRead() override;
  bool animatesClosing() const override { return true; }
  std::string deleteMessage() const override { return std::string(kDeleteConfirm); }
  void cancelDelete() override { operateCvs_.reset(); }
  void openRow(const ConversationPtr& conversation) override;
  std::string chatIdFor(const KRGroupInfo& group) const override;
  void setUpChat(KRScreenFactories::ChatArgs& params, const ConversationPtr& conversation,
                 const std::shared_ptr<KRGroupInfo>& group) override;
  void conversationsUnreadChanged(const ConversationPtr& conversation) override;

 private:
  std::shared_ptr<ui::View> sectionView_;
};

}  // namespace parlix
