#include "Utils/Shell/CRVAppDataSharingController.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Common/URLHelper.h"
#include "platform/base/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {

namespace crv_app_data_sharing_controller {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

base::Error sharingError(int code, std::string_view text, std::string_view subject) {
  auto error = base::Error::make(std::string(CRVAppDataSharingController::kErrorDomain), code,
                                 std::string(text) + " " + std::string(subject));
  PLX_LOG_INFO("#####error={}", error.description);
  return error;
}

// The query of a URL, without its fragment.
std::string_view queryOf(std::string_view url) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  auto query = url.substr(q + 1);
  return query.substr(0, query.find('#'));
}

}  // namespace crv_app_data_sharing_controller

bool CRVAppDataSharingController::isValidURLScheme(std::string_view scheme) {
  if (scheme.empty() || !crv_app_data_sharing_controller::isAsciiLetter(scheme[0])) return false;
  for (char c : scheme) {
    if (!crv_app_data_sharing_controller::isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' &&
        c != '.')
      return false;
  }
  return true;
}

nlohmann::json CRVAppDataSharingController::getParamDictFrom(std::string_view query) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& part : KRCommonUtils::componentsSeparatedBy(query, '&')) {
    auto pieces = KRCommonUtils::componentsSeparatedBy(part, '=');
    if (pieces.size() == 2) params[pieces[0]] = pieces[1];
  }
  return params;
}

std::string CRVAppDataSharingController::sendPasteboardDataURLForScheme(std::string_view scheme,
                                                                        std::string_view qurry,
                                                                        std::string_view pasteboardName) {
  std::string url = std::string(scheme) + "://" + std::string(qurry) + "?app=" + URLHelper::encodeString(pasteboardName);
  PLX_LOG_INFO("urlString={}", url);
  return url;
}

void CRVAppDataSharingController::sendDataToApplicationWithScheme(const std::string& scheme, const std::string& qurry,
                                                                  const std::string& pasteboardName,
                                                                  const std::shared_ptr<CRVAppDataPackage>& package,
                                                                  const SendHandler& completion) {
  auto& board = ui::Pasteboard::generalPasteboard();
  const std::string type(kPasteboardType);
  board.setItems({{type, package ? package->dataRepresentation() : base::Data{}}});
  const std::string url = sendPasteboardDataURLForScheme(scheme, qurry, pasteboardName);
  auto& app = ui::Application::shared();
  if (isValidURLScheme(scheme) && app.canOpenURL(url)) {
    if (completion) completion(true, std::nullopt);
    app.openURL(url);
    return;
  }
  auto items = board.items();
  items.erase(type);
  // The user's earlier item went into the package; leaving it off the
  // pasteboard would lose what they copied.
  if (package && package->oldPasteboardType() && package->oldPasteboardData())
    items[*package->oldPasteboardType()] = *package->oldPasteboardData();
  board.setItems(std::move(items));
  board.setPersistent(false);
  auto error =
      crv_app_data_sharing_controller::sharingError(kErrorNoApplication, "No application was found to handle the url:", url);
  if (completion) completion(false, error);
}

void CRVAppDataSharingController::handleSendPasteboardDataURL(const std::string& url, const ReadHandler& completion) {
  const nlohmann::json params = getParamDictFrom(crv_app_data_sharing_controller::queryOf(url));
  const std::string app = params.contains("app") ? params["app"].get<std::string>() : std::string();
  auto& board = ui::Pasteboard::generalPasteboard();
  const std::string type(kPasteboardType);
  auto bytes = board.dataForType(type);
  if (!bytes) {
    auto error = crv_app_data_sharing_controller::sharingError(kErrorNoPackage, "No data found on pasteboard with name:", app);
    if (completion) completion(nullptr, error);
    return;
  }
  auto package = CRVAppDataPackage::unarchivePackageData(*bytes);
  auto items = board.items();
  items.erase(type);
  if (package && package->oldPasteboardType() && package->oldPasteboardData())
    items[*package->oldPasteboardType()] = *package->oldPasteboardData();
  board.setItems(std::move(items));
  if (completion) completion(package, std::nullopt);
}

}  // namespace parlix
