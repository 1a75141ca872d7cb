#pragma once
// The handshake (sort 1, "01"): the sign-in headers, and the account name
// for a password sign-in.

#include <optional>
#include <string>
#include <string_view>

#include "sdk/Network/Message/AbstractMessage.h"

namespace parlix {

class HandShakeMessage : public AbstractMessage {
 public:
  static constexpr std::string_view kAuthorizationHeader = "Authorization";
  static constexpr std::string_view kRefreshTokenHeader = "Refresh-Token";
  static constexpr std::string_view kAcceptLanguageHeader = "Accept-Language";
  static constexpr std::string_view kXWVersionHeader = "X-WVersion";
  static constexpr std::string_view kXClientIDHeader = "X-Client-ID";

  // What the handshake tells of the client, from its settings.
  struct ClientFields {
    std::string language;   // "Accept-Language"
    std::string xwVersion;  // "X-WVersion"
    std::string clientId;   // "X-Client-ID"
  };

  // `authorization`: the credential text of a password sign-in, or "MAuth "
  // followed by a token.
  HandShakeMessage(const std::string& authorization, const std::string& refreshToken,
                   const std::optional<std::string>& username, const ClientFields& client);
  static HandShakeMessage init(const std::string& authorization, const std::string& refreshToken,
                               const std::optional<std::string>& username, const ClientFields& client) {
    return HandShakeMessage(authorization, refreshToken, username, client);
  }
};

}  // namespace parlix
