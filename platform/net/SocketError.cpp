/*
 * Builds the errors that sockets report. socketErrorFromSystem picks a domain code for a system
 * error and hands it to socketError, which attaches the system's own value and message; errors
 * without a system cause go to socketError directly.
 */
#include "platform/net/SocketError.h"

#include <asio.hpp>
#include <utility>

#include "platform/net/TcpSocket.h"

namespace parlix::net {

base::Error socketError(int code, std::string description, const std::error_code& ec) {
  nlohmann::json info = nlohmann::json::object();
  if (ec) {
    info["systemCode"] = ec.value();
    info["systemMessage"] = ec.message();
  }
  return base::Error::make(std::string(kSocketErrorDomain), code, std::move(description),
                           std::move(info));
}

base::Error socketErrorFromSystem(const std::error_code& ec, std::string_view during) {
  std::string what = std::string(during) + ": " + ec.message();
  if (ec == asio::error::connection_refused) {
    return socketError(kSocketErrorConnectionRefused, std::move(what), ec);
  }
  // An orderly end of stream and a broken connection share one code; systemCode in the info still
  // tells them apart.
  if (ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe || ec == asio::error::connection_aborted) {
    return socketError(kSocketErrorClosedByPeer, std::move(what), ec);
  }
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
      ec == asio::error::no_data || ec == asio::error::service_not_found) {
    return socketError(kSocketErrorHostNotFound, std::move(what), ec);
  }
  return socketError(kSocketErrorOther, std::move(what), ec);
}

}  // namespace parlix::net
