// A small app driven end to end: a list screen whose button pushes a
// compose screen with a text field; sending asks for confirmation in an
// alert, and confirming goes back with the text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "testing/ui/NavigationScreenTest.h"
#include "testing/ui/UIDriver.h"

namespace parlix::uitest {
namespace sample_screens_test {

using namespace parlix::ui;
using ::testing::ElementsAre;

// Declared ahead because the two screens refer to each other. The members of ComposeScreen that
// need the full class are defined after it.
class InboxScreen;

class ComposeScreen : public ViewController, public TextFieldDelegate {
 public:
  // Takes the inbox as a weak pointer, so a compose screen does not keep alive the screen it
  // reports to.
  explicit ComposeScreen(std::weak_ptr<InboxScreen> inbox) : inbox_(std::move(inbox)) { setTitle("New message"); }
  void viewDidLoad() override;
  // Puts the cursor in the field, and so brings up the keyboard, each time the screen appears. The
  // field exists by then, as viewDidLoad has run.
  void viewDidAppear(bool) override { field->becomeFirstResponder(); }
  // Works out the length after the edit: the present text less the replaced range plus the new
  // characters. At 20, typing one more gives 21 and is refused, while replacing one gives 20 and
  // is allowed. A refused insertion is dropped whole, not shortened to fit.
  bool shouldChangeCharactersInRange(TextField& f, TextRange16 r, const std::string& s) override {
    // At most 20 characters.
    return base::text::length16(f.text()) - r.length + base::text::length16(s) <= 20;
  }
  void send();

  std::shared_ptr<TextField> field;
  std::shared_ptr<Button> sendButton;

 private:
  std::weak_ptr<InboxScreen> inbox_;
};

class InboxScreen : public ViewController {
 public:
  InboxScreen() { setTitle("Inbox"); }
  void viewDidLoad() override {
    view()->setBackgroundColor(Color::whiteColor());
    status = std::make_shared<Label>(Rect(20, 80, 280, 21));
    status->setText("No messages");
    view()->addSubview(status);
    auto compose = std::make_shared<Button>(Rect(20, 120, 120, 44), ButtonType::System);
    compose->setTitle("Compose");
    std::weak_ptr<InboxScreen> weak = sharedAs<InboxScreen>();
    // Each tap pushes a new compose screen, so a message starts empty. The same weak pointer is
    // handed on as the inbox to report to.
    compose->addAction(
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          self->navigationController()->pushViewController(std::make_shared<ComposeScreen>(weak), true);
        },
        ControlEvent::TouchUpInside);
    view()->addSubview(compose);
  }
  // Called by the compose screen once sending is confirmed. The pop takes that screen off the
  // stack, so the caller must hold its own reference to it until this returns.
  void messageSent(const std::string& text) {
    status->setText("Sent: " + text);
    navigationController()->popViewController(true);
  }
  std::shared_ptr<Label> status;
};

void ComposeScreen::viewDidLoad() {
  view()->setBackgroundColor(Color::whiteColor());
  field = std::make_shared<TextField>(Rect(20, 80, 280, 31));
  field->setPlaceholder("Say something");
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->setDelegate(std::static_pointer_cast<ComposeScreen>(shared_from_this()));
  view()->addSubview(field);
  sendButton = std::make_shared<Button>(Rect(20, 120, 80, 44), ButtonType::System);
  sendButton->setTitle("Send");
  // The field starts empty, so sending starts disabled. The editing action below updates the
  // button after each change and disables it again if the text is deleted.
  sendButton->setEnabled(false);
  std::weak_ptr<ComposeScreen> weak = sharedAs<ComposeScreen>();
  field->addAction(
      [weak] {
        if (auto self = weak.lock()) self->sendButton->setEnabled(!self->field->text().empty());
      },
      ControlEvent::EditingChanged);
  sendButton->addAction(
      [weak] {
        if (auto self = weak.lock()) self->send();
      },
      ControlEvent::TouchUpInside);
  view()->addSubview(sendButton);
}

// Ends editing before the alert opens, so the keyboard is gone while the question is up.
void ComposeScreen::send() {
  view()->endEditing(true);
  auto alert = AlertView::make("Send this message?", field->text(), "Cancel", {"Send now"});
  std::weak_ptr<ComposeScreen> weak = sharedAs<ComposeScreen>();
  alert->showWithHandler([weak](AlertView& a, int index) {
    auto self = weak.lock();
    // Cancel leaves the compose screen and its text as they were, ready for another try.
    if (!self || index == a.cancelButtonIndex()) return;
    // The locked `self` keeps this screen alive while messageSent pops it.
    if (auto inbox = self->inbox_.lock()) inbox->messageSent(self->field->text());
  });
}

class SampleScreensTest : public NavigationScreenTest {
 protected:
  void SetUp() override {
    inbox = std::make_shared<InboxScreen>();
    showInNavigation(inbox);
  }
  std::shared_ptr<InboxScreen> inbox;
};

TEST_F(SampleScreensTest, ComposeSendConfirmAndReturn) {
  // The content starts at 64, below the bar's 20 + 44 points, and is 568 - 64 = 504 high. The
  // exact dump fails on any change in the tree or its frames, so update it along with the layout.
  EXPECT_EQ(driver.dump(),
            "Window (0,0,320,568)\n"
            "  View (0,0,320,568)\n"
            "    View (0,0,320,568)\n"
            "      View (0,64,320,504)\n"
            "        Label (20,80,280,21) \"No messages\"\n"
            "        Button (20,120,120,44) \"Compose\"\n"
            "    NavigationBar (0,20,320,44)\n"
            "      Label (0,0,320,44) \"Inbox\"\n");

  ASSERT_TRUE(driver.tap("Compose"));
  // The inbox creates this screen inside the button's action and keeps no pointer to it, so the
  // test takes it from the top of the stack.
  auto compose = std::dynamic_pointer_cast<ComposeScreen>(nav->topViewController());
  ASSERT_NE(compose, nullptr);
  EXPECT_TRUE(compose->isVisible());
  EXPECT_TRUE(compose->field->isFirstResponder());
  EXPECT_TRUE(Keyboard::isVisible());
  EXPECT_FALSE(driver.isShowing("No messages"));  // the inbox left the screen
  EXPECT_FALSE(compose->sendButton->isEnabled());

  // The 35 characters reach the delegate piece by piece: the first 20 fit and the later ones are
  // refused. As one insertion the text would have been refused entirely.
  driver.typeText("See you at eight, by the river gate");
  EXPECT_EQ(compose->field->text(), "See you at eight, by");  // the delegate stops at 20
  EXPECT_TRUE(compose->sendButton->isEnabled());

  ASSERT_TRUE(driver.tap("Send"));
  EXPECT_FALSE(Keyboard::isVisible());
  ASSERT_TRUE(driver.isShowing("Send this message?"));
  driver.tapAlertButton("Cancel");
  EXPECT_FALSE(driver.isShowing("Send this message?"));
  EXPECT_EQ(nav->topViewController(), compose);

  // Sends again without typing, which also shows that the text survived the cancel.
  driver.tap("Send");
  driver.tapAlertButton("Send now");
  // The compose screen has left the stack, not merely been covered.
  EXPECT_THAT(nav->viewControllers(), ElementsAre(inbox));
  EXPECT_TRUE(inbox->isVisible());
  EXPECT_TRUE(driver.isShowing("Sent: See you at eight, by"));
}

TEST_F(SampleScreensTest, BackButtonAndEdgeSwipeReturnToTheInbox) {
  driver.tap("Compose");
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  // The back button carries the title of the screen it leads to.
  EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "Inbox");
  driver.tap(nav->navigationBar()->backButton());
  EXPECT_THAT(nav->viewControllers(), ElementsAre(inbox));

  // A short swipe from the edge springs back; a long one goes back.
  driver.tap("Compose");
  auto compose = nav->topViewController();
  // The finger covers 55 of the screen's 320 points, about a sixth, and the compose screen stays.
  // The second drag covers 245, about three quarters, and completes the pop.
  driver.drag({5, 300}, {60, 300}, 5, 0.05);
  EXPECT_EQ(nav->topViewController(), compose);
  EXPECT_TRUE(compose->isVisible());
  EXPECT_FALSE(inbox->isVisible());
  driver.drag({5, 300}, {250, 300}, 5, 0.05);
  EXPECT_THAT(nav->viewControllers(), ElementsAre(inbox));
  EXPECT_TRUE(inbox->isVisible());
  // At the root the edge swipe does nothing and the inbox still gets taps.
  driver.drag({5, 300}, {250, 300}, 5, 0.05);
  // The push shows that the ignored swipe left no gesture behind to swallow the tap.
  driver.tap("Compose");
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

}  // namespace
}  // namespace parlix::uitest
