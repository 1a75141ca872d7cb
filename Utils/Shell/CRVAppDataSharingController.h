#pragma once
// App-to-app data over the general pasteboard. The sender puts a package on
// the general pasteboard as its only item, of the package type, and opens
// "<receiver scheme>://<word>?app=<answer scheme>"; the receiver reads the
// package, removes it and puts back the sender's earlier item that the
// package carries.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/Error.h"
#include "Utils/Shell/CRVAppDataPackage.h"

namespace parlix {

class CRVAppDataSharingController {
 public:
  static constexpr std::string_view kErrorDomain = "AppDataSharingErrorDomain";
  static constexpr int kErrorNoApplication = 100;
  static constexpr int kErrorNoPasteboard = 200;
  static constexpr int kErrorNoPackage = 300;
  static constexpr std::string_view kPasteboardType = "com.Corvantilfen.AppDataSharing.DataPackage";
  static constexpr std::string_view kWordRequest = "sendReq";
  static constexpr std::string_view kWordResponse = "sendResp";

  using ReadHandler =
      std::function<void(std::shared_ptr<CRVAppDataPackage> package, const std::optional<base::Error>& error)>;
  using SendHandler = std::function<void(bool success, const std::optional<base::Error>& error)>;

  // RFC 3986: a letter, then letters, digits, "+", "-" or ".".
  static bool isValidURLScheme(std::string_view scheme);

  // "<scheme>://<word>?app=<answer scheme, percent-encoded>".
  static std::string sendPasteboardDataURLForScheme(std::string_view scheme, std::string_view qurry,
                                                    std::string_view pasteboardName);
  // Puts the package on the general pasteboard and opens the receiver. When
  // no application opens the URL the package is taken off again and the
  // user's earlier item it carries is put back.
  static void sendDataToApplicationWithScheme(const std::string& scheme, const std::string& qurry,
                                              const std::string& pasteboardName,
                                              const std::shared_ptr<CRVAppDataPackage>& package,
                                              const SendHandler& completion);
  // Reads (and removes) the package handed in; the completion gets the
  // package or null (unreadable data gives null without an error).
  static void handleSendPasteboardDataURL(const std::string& url, const ReadHandler& completion);
  // "a=b&c=d" to a dictionary; pieces without exactly one "=" are skipped,
  // nothing is decoded.
  static nlohmann::json getParamDictFrom(std::string_view query);
};

}  // namespace parlix
