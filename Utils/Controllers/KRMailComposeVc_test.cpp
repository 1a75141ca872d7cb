// The mail composer screen: what it shows, what a send records, and a log
// file that leaves the device with its secrets redacted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "Utils/Controllers/KRMailComposeVc.h"
#include "platform/base/Data.h"
#include "platform/ui/Label.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/Screenshots.h"

namespace parlix {
namespace kr_mail_compose_vc_test {

// The composer's record of sent mails is static and outlives a test, so it is reset on both sides:
// before, to start from zero, and after, to leave nothing for tests that follow.
class KRMailComposeVcTest : public uitest::NavigationScreenTest {
 protected:
  void SetUp() override {
    social::MailComposer::resetForTesting();
    showInNavigation(std::make_shared<ui::ViewController>());
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() / ("mail-compose-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    social::MailComposer::resetForTesting();
    // With an error code remove_all reports a failure instead of throwing, so leftovers on disk
    // cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string writeLog(const std::string& text) {
    const auto path = dir_ / "parlix.log";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // text is on disk before the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(KRMailComposeVcTest, AMailedLogIsTheRedactedFileAndSendingRecordsItAndCloses) {
  // Two of the three lines carry a secret, one as a JSON field and one as a header value; the
  // first carries none and must come through redaction unchanged.
  const std::string log =
      "12:00 info signed in uid 7\n"
      "12:01 verbose POST /account/change_password body={\"password\":\"hunter2\",\"uid\":7}\n"
      "12:02 verbose Authorization: MAuth abc.def\n";
  auto composer = std::make_shared<KRMailComposeVc>();
  composer->setSubject("Data Export");
  composer->setMessageBody("Here's the data that I am exporting", false);
  ASSERT_TRUE(composer->addLogAttachment(writeLog(log), "text/plain", "log.txt"));
  // Nothing was written under this name, so the read fails; the single attachment counted after
  // sending shows that the failure left no empty entry behind.
  EXPECT_FALSE(composer->addLogAttachment((dir_ / "missing.log").string(), "text/plain", "other.txt"));
  nav->presentViewController(composer, false);
  driver.settle();
  // The labels are filled when the view loads, so subject, body and attachment had to be set
  // before the screen was presented.
  EXPECT_TRUE(driver.isShowing("主题：Data Export"));
  EXPECT_TRUE(driver.isShowing("附件：log.txt"));
  EXPECT_TRUE(driver.isShowing("Here's the data that I am exporting"));
  uitest::keepScreenshot(driver, "mail_composer");

  ASSERT_TRUE(driver.tap("发送"));
  driver.settle();
  ASSERT_EQ(social::MailComposer::sentMails().size(), 1u);
  const social::Mail& sent = social::MailComposer::sentMails()[0];
  ASSERT_EQ(sent.attachments.size(), 1u) << "an unreadable file attaches nothing";
  const std::string attached = base::stringFromData(sent.attachments[0].data);
  EXPECT_EQ(attached.find("hunter2"), std::string::npos) << attached;
  EXPECT_EQ(attached.find("abc.def"), std::string::npos) << attached;
  EXPECT_NE(attached.find("12:00 info signed in uid 7\n"), std::string::npos) << "the rest stays as written";
  EXPECT_EQ(sent.attachments[0].fileName, "log.txt");
  EXPECT_EQ(sent.attachments[0].mimeType, "text/plain");
  EXPECT_FALSE(nav->presentedViewController()) << "without a delegate the composer closes itself";
}

TEST_F(KRMailComposeVcTest, TheDelegateHearsOnceAndACancelledMailIsNotRecorded) {
  struct Delegate : KRMailComposeDelegate {
    std::vector<social::MailComposeResult> told;
    void mailComposeControllerDidFinishWithResult(KRMailComposeVc& c, social::MailComposeResult r) override {
      told.push_back(r);
      c.dismissViewController(false);
    }
  };
  // The screen keeps only a weak pointer, so the test has to own the delegate until the end;
  // otherwise finished() would take the path without one.
  auto delegate = std::make_shared<Delegate>();
  auto composer = std::make_shared<KRMailComposeVc>();
  composer->setMailComposeDelegate(delegate);
  nav->presentViewController(composer, false);
  driver.settle();
  ASSERT_TRUE(driver.tap("取消"));
  driver.settle();
  // Sends after the cancel has already finished the mail. The test's own pointer keeps the
  // dismissed screen and its composer alive for this call, which must neither reach the delegate a
  // second time nor record a mail.
  composer->composer().send();
  EXPECT_EQ(delegate->told, std::vector<social::MailComposeResult>{social::MailComposeResult::Cancelled});
  EXPECT_TRUE(social::MailComposer::sentMails().empty());
  EXPECT_FALSE(nav->presentedViewController());
}

}  // namespace kr_mail_compose_vc_test
}  // namespace parlix
