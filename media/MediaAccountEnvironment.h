#pragma once
// What the media managers read of the signed-in account: its folder, the
// image host, and how a download from that host is made. By default the
// shared engine answers; tests point it at a loopback server.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpRequest.h"

namespace parlix {

struct MediaAccountEnvironment {
  // Documents/accounts/<uid>; "" while signed out.
  std::function<std::string()> accountFolder;
  std::function<std::string()> baseUrl;
  // The signed-in user's id; optional for tests that never build its addresses.
  std::function<std::string()> uid;
  std::function<net::HttpRequest(const std::string& url, const std::string& dest)> makeDownload;

  // The named folder in the account folder, created; "" while signed out.
  static std::string accountSubfolder(std::string_view name);

  // The test environment when one is set, else the engine's. Any thread.
  static MediaAccountEnvironment current();
  static void setForTesting(std::optional<MediaAccountEnvironment> environment);
};

}  // namespace parlix
