#pragma once
// Told by the conversation search laid over a list that the search is to
// close. Declared below the features so the screen factories can carry it.

namespace parlix {

class ConversationsSearchVCDelegate {
 public:
  virtual ~ConversationsSearchVCDelegate() = default;
  // The search is to close.
  virtual void conversationsSearchBarCancelButtonClicked() = 0;
};

}  // namespace parlix
