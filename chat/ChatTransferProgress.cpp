/*
 * Turns a count of transferred pieces into a fraction, keeps it on the shown message and passes it
 * to the progress view if the table has a cell for that row.
 */
#include "chat/ChatTransferProgress.h"

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/CustomWaterProgressView.h"
#include "chat/ChatViewController.h"
#include "data/KRMsgManager.h"

namespace parlix {

void ChatTransferProgress::onFileProgress(YondaSDK*, int32_t tag, uint32_t index, uint32_t limit,
                                          const std::optional<base::Error>&) {
  auto chat = chat_.lock();
  // A report of no pieces says nothing about progress (and would divide by zero).
  if (!chat || limit == 0) return;
  auto sending = KRMsgManager::shareInstance().getSendingFileMsgByTag(tag);
  if (!sending) return;
  // Divided as doubles, since whole numbers would give 0 until the end: piece 3 of 4 gives 0.75.
  const auto progress = static_cast<float>(static_cast<double>(index) / static_cast<double>(limit));
  int row = 0;
  // `row` counts null entries too, so it stays the table's row number. Without a match it ends
  // equal to the list's size, which the check below turns away.
  for (const auto& m : chat->allMessages) {
    if (m && m->msgId == sending->msgId) {
      m->sentPercent = progress;
      break;
    }
    ++row;
  }
  if (!chat->tableView || row >= static_cast<int>(chat->allMessages.size())) return;
  auto cell = chat->tableView->cellForRowAtIndexPath({0, row});
  if (!cell) return;
  if (auto view = std::dynamic_pointer_cast<CustomWaterProgressView>(
          cell->viewWithTag(ChatViewController::kTagPictureProgress)))
    view->setProgress(progress);
}

}  // namespace parlix
