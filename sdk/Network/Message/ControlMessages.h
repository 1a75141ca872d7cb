#pragma once
// The session's content-less requests.

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

// Keep-alive (sort 4, "20").
class KeepAliveMessage : public AbstractMessage {
 public:
  KeepAliveMessage();
};

// Half close before going to the background (sort 5, "23").
class PreCloseMessage : public AbstractMessage {
 public:
  PreCloseMessage();
};

// Close (sort 6, "19").
class CloseMessage : public AbstractMessage {
 public:
  CloseMessage();
};

// The unread counts of all folders (sort 3, "13").
class UnreadListMessage : public AbstractMessage {
 public:
  UnreadListMessage();
};

}  // namespace parlix
