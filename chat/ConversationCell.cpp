#include "chat/ConversationCell.h"

#include "Engine/Model/KRConversationInfo.h"

namespace parlix {

ConversationCell::ConversationCell(std::string reuseIdentifier)
    : JDTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void ConversationCell::configCell4Table(const std::shared_ptr<ui::TableView>& table) {}

void ConversationCell::setConversationInfo(std::shared_ptr<KRConversationInfo> info) {
  conversationInfo_ = std::move(info);
}

}  // namespace parlix
