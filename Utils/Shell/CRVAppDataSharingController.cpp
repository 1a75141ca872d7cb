#include "Utils/Shell/CRVAppDataSharingController.h"

#include "Engine/Common/KRCommonUtils.h"
#include "platform/base/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {

namespace crv_app_data_sharing_controller {
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace crv_app_data_sharing_controller

bool CRVAppDataSharingController::isValidURLScheme(std::string_view scheme) {
  if (scheme.empty() || !crv_app_data_sharing_controller::isAsciiLetter(scheme[0])) return false;
  for (char c : scheme) {
    if (!crv_app_data_sharing_controller::isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

void CRVAppDataSharingController::handleSendPasteboardDataURL(const std::string& url, const ReadHandler& completion) {
  auto fail = [&](int code, const char* text) {
    if (completion) completion(nullptr, base::Error::make(std::string(kErrorDomain), code, text));
  };
  auto parsed = base::Url::parse(url);
  const nlohmann::json params = parsed ? KRCommonUtils::getParamDictFrom(parsed->query) : nlohmann::json::object();
  const std::string name = params.is_object() && params.contains("app") && params["app"].is_string()
                               ? params["app"].get<std::string>()
                               : std::string();
  if (name.empty()) return fail(kErrorNoPasteboardName, "no pasteboard name");
  auto& board = ui::Pasteboard::generalPasteboard();
  const std::string type = std::string(kItemTypePrefix) + name;
  auto bytes = board.dataForType(type);
  if (!bytes) return fail(kErrorNoPackage, "no package");
  auto items = board.items();
  items.erase(type);
  board.setItems(std::move(items));
  auto package = CRVAppDataPackage::packageWithData(*bytes);
  if (!package) return fail(kErrorNoPackage, "unreadable package");
  if (completion) completion(package, std::nullopt);
}

void CRVAppDataSharingController::sendDataToApplicationWithScheme(const std::string& scheme, const std::string& word,
                                                                  const std::string& pasteboardName,
                                                                  const std::shared_ptr<CRVAppDataPackage>& package,
                                                                  const SendHandler& completion) {
  if (!isValidURLScheme(scheme) || !package) {
    if (completion)
      completion(base::Error::make(std::string(kErrorDomain), kErrorNoApplication, "no application opens it"));
    return;
  }
  ui::Pasteboard::generalPasteboard().setData(package->dataRepresentation(),
                                              std::string(kItemTypePrefix) + pasteboardName);
  const std::string url = scheme + "://" + word + "?app=" +
                          base::percentEncode(pasteboardName, base::CharacterSet::urlFormValueAllowed());
  const bool opened = ui::Application::shared().openURL(url);
  if (completion) {
    if (opened) completion(std::nullopt);
    else completion(base::Error::make(std::string(kErrorDomain), kErrorNoApplication, "no application opens it"));
  }
}

}  // namespace parlix
