#pragma once
// An app-service request (sort 305): the application's JSON request, with the
// session's item index as callback id.

#include <string>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class AppServiceMessage : public AbstractMessage {
 public:
  AppServiceMessage(unsigned long index, const std::string& jsonRequest);
};

}  // namespace parlix
