#pragma once
// App-to-app data over the general pasteboard. The sender puts a package on
// the general pasteboard as an item of its own type (named after its
// pasteboard name) and opens "<receiver scheme>://<word>?app=<pasteboard
// name>"; the receiver reads that item and removes it, which leaves whatever
// else the pasteboard held as it was.
//
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"
#include "Utils/Shell/CRVAppDataPackage.h"

namespace parlix {

class CRVAppDataSharingController {
 public:
  static constexpr std::string_view kErrorDomain = "CRVAppDataSharingErrorDomain";
  static constexpr int kErrorNoApplication = 100;
  static constexpr int kErrorNoPasteboardName = 200;
  static constexpr int kErrorNoPackage = 300;
  static constexpr std::string_view kItemTypePrefix = "com.crv.appdata.";

  using ReadHandler = std::function<void(std::shared_ptr<CRVAppDataPackage> package, const std::optional<base::Error>&)>;
  using SendHandler = std::function<void(const std::optional<base::Error>& error)>;

  // RFC 3986: a letter, then letters, digits, "+", "-" or ".".
  static bool isValidURLScheme(std::string_view scheme);

  // Reads (and removes) the package named by the URL's "app" parameter.
  static void handleSendPasteboardDataURL(const std::string& url, const ReadHandler& completion);
  // Puts the package on the general pasteboard and opens the receiver.
  static void sendDataToApplicationWithScheme(const std::string& scheme, const std::string& word,
                                              const std::string& pasteboardName,
                                              const std::shared_ptr<CRVAppDataPackage>& package,
                                              const SendHandler& completion);
};

}  // namespace parlix
