#pragma once
// The profile screens' world with an application delegate that holds a push
// device token, and what the push host was asked: the fixture of the
// notification, sound and quiet-hours screens.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Utils/ChatSettingCell.h"
#include "Utils/Shell/KRAppDelegateInterface.h"
#include "Utils/Shell/test/RecordingAppDelegate.h"
#include "data/KRSettingConfig.h"
#include "platform/base/KeyedArchive.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"

namespace parlix::test {

class NotifySettingsTest : public ProfileScreensTest {
 protected:
  static constexpr const char* kSubscribe = "/push/ios/subscribe/create";

  void SetUp() override {
    ProfileScreensTest::SetUp();
    // A store of this account from an earlier test would write into that
    // test's folder: start from this sandbox's own.
    KRSettingConfig::logout();
    app_ = std::make_shared<RecordingAppDelegate>();
    app_->token = "0aff";
    KRAppDelegateInterface::install(app_);
  }
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    KRAppDelegateInterface::install(nullptr);
    ui::Application::shared().unregisterForRemoteNotifications();
    ProfileScreensTest::TearDown();
    KRSettingConfig::logout();
  }

  KRSettingConfig& store() { return KRSettingConfig::staticInstance(); }

  // The push host answers the subscription with this "code" from now on.
  void answerSubscriptionWith(const std::string& code) {
    host_->api().setReply("POST", kSubscribe, {{"code", code}, {"msg", code == "200" ? "ok" : "busy"}});
  }
  size_t subscriptions() { return host_->api().requestCount(kSubscribe); }
  // start_time, end_time and data_type of the latest subscription.
  std::string lastWindow() {
    auto r = host_->api().lastRequest(kSubscribe);
    if (!r) return "none";
    return r->param("start_time").value_or("-") + "-" + r->param("end_time").value_or("-") + " type " +
           r->param("data_type").value_or("-");
  }
  bool waitForSubscriptions(size_t count) {
    return waitTicking([&] { return subscriptions() == count; });
  }

  // The store as its file holds it.
  std::optional<float> archivedFloat(const char* key) {
    auto archive = base::KeyedUnarchiver::fromFile(KRSettingConfig::getConfigStoredPath());
    return archive ? archive->decodeFloat(key) : std::nullopt;
  }
  std::optional<bool> archivedBool(const char* key) {
    auto archive = base::KeyedUnarchiver::fromFile(KRSettingConfig::getConfigStoredPath());
    return archive ? archive->decodeBool(key) : std::nullopt;
  }

  static std::shared_ptr<ChatSettingCell> cellOf(const std::shared_ptr<ui::TableView>& table, int section, int row) {
    const ui::IndexPath path{section, row};
    table->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatSettingCell>(table->cellForRowAtIndexPath(path));
  }
  // The right-hand text as shown; "" when hidden.
  static std::string rightTextOf(const std::shared_ptr<ChatSettingCell>& cell) {
    return cell && !cell->cellRightLabel->isHidden() ? cell->cellRightLabel->text() : "";
  }

  std::shared_ptr<RecordingAppDelegate> app_;
};

}  // namespace parlix::test
