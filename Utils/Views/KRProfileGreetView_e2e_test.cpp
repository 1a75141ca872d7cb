// The greetings panel on a small profile page built here, against the local
// service: greetings of a person nearby arrive over the gateway, the page
// shows the last three and grows as the panel asks, a new greeting shows at
// once, a reply is sent from the alert and stays; a refused reply shows the
// service's text and changes nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/Controllers/KRNavigationController.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "data/KRMsgDataBase.h"
#include "data/test/MsgManagerServiceTest.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "service/ApiServer.h"
#include "service/NoticeRoutes.h"
#include "testing/ui/Screenshots.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_profile_greet_view_e2e_test {

using nlohmann::json;
using MsgPtr = KRProfileGreetView::MsgPtr;

constexpr const char* kAccountA = "13800000081";
constexpr const char* kPasswordA = "pass-a";
constexpr const char* kUidA = "20081";
constexpr const char* kUidB = "20082";
// Used to stall, count, inspect and refuse the reply request, so it must match the path the panel
// posts to; with another path the waits below would see no request.
constexpr const char* kReplyPath = "/graph/following/add_reply";

// A person's profile page as far as the panel needs one: a head with the
// avatar and name, the greetings panel under it, and the details below,
// laid out again by the difference the panel asks for.
class ProfileStandIn : public ui::ViewController {
 public:
  ProfileStandIn(std::string uid, std::string name, std::vector<MsgPtr> greetings)
      : uid_(std::move(uid)), name_(std::move(name)), greetings_(std::move(greetings)) {}

  void viewDidLoad() override {
    setTitle("详细资料");
    auto root = view();
    root->setBackgroundColor(ui::Color::white(0.94));
    auto head = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 90));
    head->setBackgroundColor(ui::Color::whiteColor());
    auto avatar = std::make_shared<ui::ImageView>(ui::Rect(15, 15, 60, 60));
    avatar->setImage(ui::Image::named("defaultavatar_110x110"));
    head->addSubview(avatar);
    auto name = std::make_shared<ui::Label>(ui::Rect(90, 22, 200, 22));
    name->setText(name_);
    name->setFont(ui::Font::boldSystemFont(17));
    head->addSubview(name);
    auto id = std::make_shared<ui::Label>(ui::Rect(90, 50, 200, 18));
    id->setText("Fenro号:" + uid_);
    id->setFont(ui::Font::systemFont(13));
    id->setTextColor(ui::Color::white(0.5));
    head->addSubview(id);
    root->addSubview(head);

    details = std::make_shared<ui::Label>(ui::Rect(15, 0, 290, 44));
    details->setText("地区  北京 朝阳");
    details->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(details);

    // As the profile page does: a panel only for a person with greetings.
    std::weak_ptr<ProfileStandIn> weak = std::static_pointer_cast<ProfileStandIn>(shared_from_this());
    panel = KRProfileGreetView::initWithOwner(root, KRProfileGreetView::kGreeting);
    panel->setShowCount(3);
    panel->setShowUserId(uid_);
    // The page owns the panel and the panel owns this callback, so it holds the page weakly; a
    // strong pointer would close a cycle and neither would be freed.
    panel->setStateChangeBlcok([weak](double difference) {
      if (auto self = weak.lock()) self->grow(difference);
    });
    // 96 is the head's 90 plus a gap of 6. The height stays what the layout gave, because the
    // panel tells differences and not heights.
    panel->setFrame(ui::Rect(0, 96, 320, panel->frame().height()));
    root->addSubview(panel);
    // Comes after the callback and the frame: the rows may need another height at once, and a
    // difference told before the callback is set would be lost.
    panel->setOriginalDataArray(greetings_);
    // grow() also places the details, but it runs only when the height changes. One short greeting
    // fits the 75-point list, and without this call the details would then stay at y 0.
    placeDetails();
  }

  // Adds the difference to the present height, so differences told one after another add up and a
  // negative one shrinks the panel. Each is kept in asked for the test to count.
  void grow(double difference) {
    asked.push_back(difference);
    ui::Rect f = panel->frame();
    f.size.height += difference;
    panel->setFrame(f);
    placeDetails();
  }
  void placeDetails() {
    ui::Rect f = details->frame();
    // With a 75-point list the panel is 8 + 75 + 40 = 123 high, ends at 96 + 123 = 219, and the
    // details start at 225.
    f.origin.y = panel->frame().maxY() + 6;
    details->setFrame(f);
  }

  std::shared_ptr<KRProfileGreetView> panel;
  std::shared_ptr<ui::Label> details;
  std::vector<double> asked;

 private:
  std::string uid_, name_;
  std::vector<MsgPtr> greetings_;
};

class KRProfileGreetViewEndToEndTest : public test::MsgManagerServiceTest {
 protected:
  void SetUp() override {
    MsgManagerServiceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        startWithAccounts("greet", {{kAccountA, kPasswordA, kUidA, "Ann"}, {"13800000082", "pass-b", kUidB, "小林"}}));
    ASSERT_NO_FATAL_FAILURE(signIn(kAccountA, kPasswordA, kUidA));
    // stored() and openProfile() read the message database, which may not be open yet right after
    // signing in, so the setup waits for it.
    ASSERT_TRUE(waitTicking([&] { return manager_->msgDataBase() != nullptr; }));
    nav_ = KRNavigationController::make(std::make_shared<ui::ViewController>());
    window_ = ui::Window::make();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    driver_.settle();
  }
  void TearDown() override {
    // The page is held by page_ and by the navigation stack, so both let go before the base class
    // takes down the manager the panel listens to.
    page_.reset();
    // SetUp can stop at a failed assertion before the window exists, and TearDown still runs then.
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    nav_.reset();
    MsgManagerServiceTest::TearDown();
  }

  // B greets A the way the service delivers greetings.
  void greetFromB(const std::string& text) {
    // The source is the sender and the object the receiver; the name in a row comes from the
    // source.
    json body = {{"type", "greet"},
                 {"desc", text},
                 {"source", {{"id", kUidB}, {"type", "user"}, {"desc", "小林"}}},
                 {"object", {{"id", kUidA}, {"type", "user"}, {"desc", "Ann"}}}};
    service::postSystemNotice(*host_->context(), kUidA, "6", KRMsgType::kEventBodyPeer6, std::move(body));
  }
  std::vector<MsgPtr> stored(const std::string& peer) {
    return manager_->msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 100, false);
  }
  void openProfile() {
    // Greetings are read from the store on each call, 20 at most, so opening the page a second
    // time shows what was really kept.
    page_ = std::make_shared<ProfileStandIn>(kUidB, "小林", manager_->getGreetMsgsWithPeerid("6", kUidB, 20));
    nav_->pushViewController(page_, false);
    driver_.settle();
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto& table = *page_->panel->tableView;
    for (int i = 0; i < table.numberOfRowsInSection(0); ++i) {
      auto cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0));
      out.push_back(cell && cell->textLabel()->attributedText() ? cell->textLabel()->attributedText()->string() : "");
    }
    return out;
  }
  void screenshot(const std::string& name) { uitest::keepScreenshot(driver_, name); }

  uitest::UIDriver driver_{env_};
  std::shared_ptr<KRNavigationController> nav_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ProfileStandIn> page_;
};

TEST_F(KRProfileGreetViewEndToEndTest, GreetingsShowGrowAndAReplyStays) {
  // With the one sent after the loop these make four greetings, one more than the panel shows, so
  // the first must not appear.
  for (const char* text : {"你好", "我就住你附近", "周末有空一起打球吗？我们几个人常在小区东门的球场，晚上七点左右"}) {
    greetFromB(text);
  }
  greetFromB("在吗");
  // Delivery takes time and the page reads the store only when it opens, so all four must be
  // stored first.
  ASSERT_TRUE(waitTicking([&] { return stored("6").size() == 4; }));
  for (const auto& m : stored("6")) EXPECT_EQ(m->ext1, kUidB) << "the receive pipeline names the person";

  openProfile();
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "小林:   我就住你附近",
                        "小林:   周末有空一起打球吗？我们几个人常在小区东门的球场，晚上七点左右",
                        "小林:   在吗"}));
  ASSERT_EQ(page_->asked.size(), 1u) << "one difference for the three rows";
  // Three one-line rows already need 3 * 26 = 78 points against the list's 75, so the difference
  // is positive even before the long greeting wraps.
  EXPECT_GT(page_->asked[0], 0);
  EXPECT_EQ(page_->details->frame().y(), page_->panel->frame().maxY() + 6);
  EXPECT_TRUE(page_->panel->replyButton->isEnabled());
  screenshot("profile_greet_panel");

  // A new greeting shows at once, the oldest row goes.
  greetFromB("我先去吃饭了");
  ASSERT_TRUE(waitTicking([&] { return rows().back() == "小林:   我先去吃饭了"; }));
  EXPECT_EQ(rows().size(), 3u);

  // A reply: the alert, the service holding its answer, then the reply shown last.
  host_->api().stall("POST", kReplyPath);
  ASSERT_TRUE(driver_.tap(page_->panel->replyButton));
  ASSERT_TRUE(driver_.isShowing("回复小林"));
  ASSERT_TRUE(driver_.typeText("好呀，周六晚上见"));
  screenshot("profile_greet_reply_alert");
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] { return host_->api().requestCount(kReplyPath) == 1; }));
  // Checked while the answer is held back; an immediate answer could replace this text before the
  // check.
  EXPECT_TRUE(driver_.isShowing("正在回复小林"));
  auto request = host_->api().lastRequest(kReplyPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("uid"), kUidB);
  EXPECT_EQ(request->param("msg"), "好呀，周六晚上见");
  // The panel was made with kGreeting, whose value 1 is sent as the source.
  EXPECT_EQ(request->param("source"), "1");
  host_->api().release();
  ASSERT_TRUE(waitTicking([&] { return rows().back() == "我:   好呀，周六晚上见"; }));
  EXPECT_FALSE(driver_.isShowing("正在回复小林"));
  EXPECT_TRUE(driver_.isShowing("已发送"));
  EXPECT_EQ(page_->details->frame().y(), page_->panel->frame().maxY() + 6);
  // 48 is what surrounds the list: 8 above it and 40 for the reply bar.
  EXPECT_EQ(page_->panel->tableView->frame().height(), page_->panel->frame().height() - 48)
      << "the list took every difference the page was told";
  screenshot("profile_greet_panel_replied");

  // The copy stays: a page opened again shows it from the store.
  auto own = stored("6");
  // Conversation 6 also holds the five greetings from B, so these are removed to count the reply
  // alone.
  std::erase_if(own, [](const MsgPtr& m) { return !m->isSender; });
  ASSERT_EQ(own.size(), 1u);
  // ext1 names the other person even on a message A sent, so the reply belongs with B's greetings.
  EXPECT_EQ(own[0]->ext1, kUidB);
  nav_->popViewController(false);
  driver_.settle();
  openProfile();
  EXPECT_EQ(rows().back(), "我:   好呀，周六晚上见");
}

TEST_F(KRProfileGreetViewEndToEndTest, ARefusedReplyShowsTheServicesTextAndChangesNothing) {
  greetFromB("你好");
  ASSERT_TRUE(waitTicking([&] { return stored("6").size() == 1; }));
  openProfile();
  host_->api().setReply("POST", kReplyPath,
                        service::ApiServer::failure("in blacklist", "20503", "你在用户黑名单中，回复失败"));
  ASSERT_TRUE(driver_.tap(page_->panel->replyButton));
  // Nothing was typed, so the request is expected to carry the panel's default text for an empty
  // reply.
  ASSERT_TRUE(driver_.tapAlertButton("发送"));
  ASSERT_TRUE(waitTicking([&] { return driver_.isShowing("你在用户黑名单中，回复失败"); }));
  EXPECT_EQ(host_->api().lastRequest(kReplyPath)->param("msg"), "和你打了个招呼");
  EXPECT_EQ(rows(), (std::vector<std::string>{"小林:   你好"}));
  EXPECT_EQ(stored("6").size(), 1u);
}

}  // namespace kr_profile_greet_view_e2e_test
}  // namespace parlix
