// Handing a package to another application over the general pasteboard, and
// taking one in, as both sides see the pasteboard.

#include "Utils/Shell/CRVAppDataSharingController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Utils/Shell/SendMessageToPXReq.h"
#include "Utils/Shell/SendMessageToPXResp.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"

namespace parlix {
namespace crv_app_data_sharing_controller_test {

class CRVAppDataSharingControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::Pasteboard::purgeSharedInstance(); }
  void TearDown() override {
    ui::Application::shared().unregisterURLScheme("otherapp");
    ui::Pasteboard::purgeSharedInstance();
  }

  static std::string packageType() { return std::string(CRVAppDataSharingController::kPasteboardType); }
};

TEST_F(CRVAppDataSharingControllerTest, HandOverAndTakeInLeaveTheUsersItemInPlace) {
  struct Case {
    const char* name;
    bool receiverInstalled;
  } cases[] = {{"receiver installed", true}, {"no application opens the URL", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Pasteboard::purgeSharedInstance();
    auto& board = ui::Pasteboard::generalPasteboard();
    std::vector<std::string> opened;
    if (c.receiverInstalled)
      ui::Application::shared().registerURLScheme("otherapp", [&](const std::string& url) {
        opened.push_back(url);
        return true;
      });
    else
      ui::Application::shared().unregisterURLScheme("otherapp");
    board.setString("what the user copied");
    auto package = CRVAppDataPackage::dataPackageForCurrentApplicationWithPayload({1, 2, 3});
    ASSERT_EQ(package->oldPasteboardType(), std::string(ui::Pasteboard::kPlainTextType));

    std::optional<bool> success;
    std::optional<base::Error> error;
    bool packageOnBoardWhenTold = false;
    CRVAppDataSharingController::sendDataToApplicationWithScheme(
        "otherapp", "sendResp", "parlix share", package, [&](bool ok, const std::optional<base::Error>& e) {
          success = ok;
          error = e;
          packageOnBoardWhenTold = board.dataForType(packageType()).has_value();
        });
    ASSERT_EQ(success, c.receiverInstalled);
    if (c.receiverInstalled) {
      EXPECT_FALSE(error);
      EXPECT_TRUE(packageOnBoardWhenTold);
      ASSERT_EQ(opened, std::vector<std::string>{"otherapp://sendResp?app=parlix%20share"});
      // The package is the only item until the receiver takes it in.
      EXPECT_EQ(board.items().size(), 1u);
      EXPECT_FALSE(board.string());
      std::shared_ptr<CRVAppDataPackage> received;
      CRVAppDataSharingController::handleSendPasteboardDataURL(
          opened.front(), [&](std::shared_ptr<CRVAppDataPackage> p, const std::optional<base::Error>& e) {
            received = p;
            EXPECT_FALSE(e);
          });
      ASSERT_TRUE(received);
      EXPECT_EQ(received->payload, base::Data({1, 2, 3}));
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, CRVAppDataSharingController::kErrorDomain);
      EXPECT_EQ(error->code, CRVAppDataSharingController::kErrorNoApplication);
      EXPECT_EQ(error->description,
                "No application was found to handle the url: otherapp://sendResp?app=parlix%20share");
      EXPECT_FALSE(board.isPersistent());
    }
    // Either way the user's copied text is back and the package is gone.
    EXPECT_EQ(board.string(), "what the user copied");
    EXPECT_FALSE(board.dataForType(packageType()));
  }
}

TEST_F(CRVAppDataSharingControllerTest, TakingIn) {
  auto& board = ui::Pasteboard::generalPasteboard();
  // No package: error 300 naming the app value as it stands in the URL.
  std::optional<base::Error> error;
  bool called = false;
  CRVAppDataSharingController::handleSendPasteboardDataURL(
      "parlixshare://sendReq?app=demo%20app", [&](std::shared_ptr<CRVAppDataPackage> p, const std::optional<base::Error>& e) {
        called = true;
        EXPECT_FALSE(p);
        error = e;
      });
  ASSERT_TRUE(called);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, CRVAppDataSharingController::kErrorNoPackage);
  EXPECT_EQ(error->description, "No data found on pasteboard with name: demo%20app");

  // An old type without old data restores nothing; unreadable data is taken
  // off and read as no package, without an error.
  struct Case {
    const char* name;
    base::Data bytes;
    bool read;
  } cases[] = {
      {"old type, no data",
       CRVAppDataPackage("A", "a", "1", "1", base::Data{1}, std::string("a.type"), std::nullopt).dataRepresentation(), true},
      {"not an archive", base::Data{'x', 'y'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    board.setItems({{packageType(), c.bytes}});
    std::shared_ptr<CRVAppDataPackage> package;
    error.reset();
    CRVAppDataSharingController::handleSendPasteboardDataURL(
        "parlixshare://sendReq?app=a", [&](std::shared_ptr<CRVAppDataPackage> p, const std::optional<base::Error>& e) {
          package = p;
          error = e;
        });
    EXPECT_EQ(package != nullptr, c.read);
    EXPECT_FALSE(error);
    EXPECT_TRUE(board.items().empty());
  }
}

TEST_F(CRVAppDataSharingControllerTest, QueryPiecesAreTakenAsTheyStand) {
  EXPECT_EQ(CRVAppDataSharingController::getParamDictFrom("app=a%2Bb&x&y=1=2&z=+"),
            (nlohmann::json{{"app", "a%2Bb"}, {"z", "+"}}));
  EXPECT_EQ(CRVAppDataSharingController::sendPasteboardDataURLForScheme("demo", "sendReq", "a&b=c/d"),
            "demo://sendReq?app=a%26b%3Dc%2Fd");
}

// The share fuzz target's seeds are in the archive form of today: each reads
// as the record it names, down to the nested media object.
TEST_F(CRVAppDataSharingControllerTest, FuzzSeedsReadAsTheirRecords) {
  const auto dir = std::filesystem::path(PARLIX_SOURCE_DIR) / "fuzz" / "corpus" / "share_package_fuzz";
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return base::Data(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* name : {"page_request_package", "image_request_package", "text_request_package"}) {
    SCOPED_TRACE(name);
    auto package = CRVAppDataPackage::unarchivePackageData(read(name));
    ASSERT_TRUE(package && package->payload);
    auto request = SendMessageToPXReq::objectWithData(*package->payload);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->bText || (request->message && request->message->mediaObject.index() != 0));
  }
  auto page = SendMessageToPXReq::objectWithData(read("page_request"));
  ASSERT_TRUE(page && page->message && page->message->webpage());
  EXPECT_TRUE(ShowMessageFromPXReq::objectWithData(read("show_message_request")));
  auto resp = SendMessageToPXResp::objectWithData(read("response"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->code, -5);
}

}  // namespace crv_app_data_sharing_controller_test
}  // namespace parlix
