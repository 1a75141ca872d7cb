/*
 * Turns the service's reply into a Failed, Newer or Current outcome and shows the update alert.
 * check() takes a connect tag, registers a block under it and then sends the request; the block
 * runs the reply through read() with the bundle version and hands the result to the caller.
 * announce() uses versionName and notes without looking at outcome, so the caller decides when an
 * alert is due.
 */
#include "Utils/Common/KRVersionFile.h"

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/KorvaleEngine.h"
#include "Utils/Common/KRExternalLinks.h"
#include "Utils/KRAlertView.h"
#include "Utils/Shell/KRAppCommentGuideVc.h"
#include "platform/base/Log.h"
#include "sdk/Core/Helper/DeploymentSettings.h"

namespace parlix {

KRVersionFile KRVersionFile::read(const std::optional<nlohmann::json>& reply, const std::optional<base::Error>& error,
                                  std::string_view installed) {
  KRVersionFile file;
  if (error || !reply || !reply->is_object()) return file;
  const auto name = reply->find("version_name");
  if (name == reply->end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    PLX_LOG_WARN("version file without a version name");
    return file;
  }
  file.versionName = name->get<std::string>();
  if (const auto notes = reply->find("notes"); notes != reply->end() && notes->is_string())
    file.notes = notes->get<std::string>();
  file.outcome = KRCommonUtils::isVersionGreaterThanVersion(file.versionName, installed) ? Outcome::Newer
                                                                                         : Outcome::Current;
  return file;
}

void KRVersionFile::check(std::function<void(const KRVersionFile&)> done) {
  auto& engine = KorvaleEngine::shareInstance();
  const int32_t tag = engine.getConnectTag();
  // Registered before the request below is sent, so that a reply finds its block waiting under
  // this tag.
  engine.addOnAppServiceBlock(
      [done = std::move(done)](int32_t, const std::optional<nlohmann::json>& reply,
                               const std::optional<base::Error>& error) {
        if (done) done(read(reply, error, KorvaleEngineCore::bundleVersion()));
      },
      tag);
  engine.getAppNewVersionWithtag(tag, nullptr);
}

void KRVersionFile::announce() const {
  std::string title(kNewVersionTitle);
  // With versionName "2.10" the title becomes "2.10版本已上线".
  title.replace(title.find("%@"), 2, versionName);
  const std::string page = DeploymentSettings::text(KRAppCommentGuideVc::kStorePageSetting);
  if (page.empty() || !KRExternalLinks::canOpen(page)) {
    KRAlertView::make(title, notes, std::string(kCancel))->show();
    return;
  }
  // The handler holds its own copy of page, because the button is pressed after announce() has
  // returned.
  KRAlertView::make(title, notes, std::string(kCancel), nullptr, std::string(kUpdateNow),
                    [page] { KRExternalLinks::openOrTell(page); })
      ->show();
}

}  // namespace parlix
