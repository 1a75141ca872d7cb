#pragma once
// The row of every conversation list: avatar, name, one-line summary of the
// latest message, time, unread mark, draft and send-state marks and the
// swipe buttons.
#include <memory>
#include <string>

#include "Utils/Views/JDTableViewCell.h"

namespace parlix {

class KRConversationInfo;

class ConversationCell : public JDTableViewCell {
 public:
  static constexpr double kRowHeight = 70;

  explicit ConversationCell(std::string reuseIdentifier = "ConversationCell");
  std::string className() const override { return "ConversationCell"; }

  // Registers the containing table with the swipeable base.
  void configCell4Table(const std::shared_ptr<ui::TableView>& table);
  // Keeps the record and draws the whole row, then the swipe buttons.
  void setConversationInfo(std::shared_ptr<KRConversationInfo> info);
  const std::shared_ptr<KRConversationInfo>& conversationInfo() const { return conversationInfo_; }

 private:
  std::shared_ptr<KRConversationInfo> conversationInfo_;
};

using ConversationCellPtr = std::shared_ptr<ConversationCell>;

}  // namespace parlix
