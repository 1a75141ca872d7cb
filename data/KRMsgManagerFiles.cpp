// Picture and file sending, file delegates.
#include "data/KRMsgManager.h"

namespace parlix {

void KRMsgManager::addFileDelegate(const std::shared_ptr<KRFileTransferDelegate>& delegate) {
  if (!delegate) return;
  if (!fileDelegateSet_) fileDelegateSet_ = std::make_unique<KRWeakArray<KRFileTransferDelegate>>();
  if (!fileDelegateSet_->containsObject(delegate.get())) fileDelegateSet_->addObject(delegate);
}

void KRMsgManager::removeFileDelegate(const KRFileTransferDelegate* delegate) {
  if (fileDelegateSet_ && delegate) fileDelegateSet_->removeObject(delegate);
}

std::vector<std::shared_ptr<KRFileTransferDelegate>> KRMsgManager::fileDelegates() {
  if (!fileDelegateSet_) return {};
  return fileDelegateSet_->copy();
}

void KRMsgManager::sendFileWithMsg(const MsgItemPtr&, const FileSendParams&) {}

}  // namespace parlix
