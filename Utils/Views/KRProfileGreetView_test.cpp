// The profile's greetings panel on mock time: the rows (last three, names,
// colours), the heights it asks its owner for, replies (sent, stored, shown;
// refused; cancelled; empty), greetings arriving through the message manager,
// and a person known by no uid or no name.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/Common/KRCommonUtils.h"
#include "Engine/Model/KRConversationInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Utils/Controllers/KRShellHooks.h"
#include "Utils/KRUtilsSetup.h"
#include "Utils/Views/KRGreetAlertView.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "data/KRMsgDataBase.h"
#include "data/test/MsgManagerTestSupport.h"
#include "platform/base/Url.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "testing/ui/UIDriver.h"

namespace parlix {
namespace kr_profile_greet_view_test {

using nlohmann::json;
using MsgPtr = KRProfileGreetView::MsgPtr;

constexpr const char* kPerson = "20002";
constexpr const char* kMine = "10001";

class KRProfileGreetViewTest : public test::LoggedInMsgManagerTest {
 protected:
  void SetUp() override {
    LoggedInMsgManagerTest::SetUp();
    KRUtilsSetup::install();
    // Set anew for each test because the device object is shared and one test lowers the version
    // to 5.1, which changes how rows are drawn.
    ui::Device::currentDevice().systemVersion = "7.0";
    window = ui::Window::make();
    page = std::make_shared<ui::View>(window->bounds());
    page->setBackgroundColor(ui::Color::whiteColor());
    window->addSubview(page);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    panel.reset();
    window.reset();
    env_.runUntilIdle();
    KRCommonUtils::setDeviceInfoProvider(nullptr);
    KRShellHooks::reset();
    LoggedInMsgManagerTest::TearDown();
  }

  // A greeting exchanged with `person` in `peer`; from the person unless `from` says otherwise.
  MsgPtr greeting(const std::string& text, std::optional<std::string> fromName = "小林",
                  const std::string& from = kPerson, const std::string& peer = "6",
                  const std::string& person = kPerson) {
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager_->getMsgId();
    // Create times rise with each call. The elements of a braced list are evaluated left to right,
    // so open({a, b}) gets them oldest first.
    m->createTime = ++clock;
    m->peerUserId = peer;
    m->msgType = peer == "6" ? KRMsgType::kEventBodyPeer6 : KRMsgType::kEventBodyPeer4;
    m->isSender = from == kMine;
    json source = {{"id", from}};
    if (fromName) source["desc"] = *fromName;
    json object = {{"id", kMine}, {"desc", "Ann"}, {"img", "http://img.test/a.jpg"}};
    // For an own message both sides carry the user's uid; the swap makes the one with the picture
    // the source. Such a message does not say in its body who the other person is, which the test
    // without a uid depends on.
    if (from == kMine) std::swap(source, object);
    m->setMsgBody(json{{"id", m->msgType}, {"body", {{"source", source}, {"object", object}, {"desc", text}}}}.dump());
    m->ext1 = person;
    return m;
  }
  MsgPtr mine(const std::string& text) { return greeting(text, "Ann", kMine); }

  // Opens the panel as the profile page does; the page grows it by what it asks.
  void open(std::vector<MsgPtr> messages, int type = KRProfileGreetView::kGreeting,
            std::optional<std::string> uid = kPerson) {
    panel = KRProfileGreetView::initWithOwner(page, type);
    ASSERT_TRUE(panel);
    panel->setShowCount(3);
    panel->setShowUserId(std::move(uid));
    // Applies each difference at once, so the next one is worked out from the new height. The list
    // follows only because the panel's own frame changes here.
    panel->setStateChangeBlcok([this](double difference) {
      asked.push_back(difference);
      ui::Rect f = panel->frame();
      f.size.height += difference;
      panel->setFrame(f);
    });
    panel->setFrame(ui::Rect(0, 120, 320, panel->frame().height()));
    page->addSubview(panel);
    // The page lays out before its greetings are read.
    driver.settle();
    panel->setOriginalDataArray(std::move(messages));
    driver.settle();
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < panel->tableView->numberOfRowsInSection(0); ++i) {
      auto cell = panel->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0));
      // The table may have no cell for a row that is out of view; the marker keeps the number and
      // order of rows right.
      if (!cell) {
        out.push_back("<not shown>");
        continue;
      }
      auto label = cell->textLabel();
      out.push_back(label->attributedText() ? label->attributedText()->string() : label->text());
    }
    return out;
  }
  double sumOfRows() {
    double sum = 0;
    for (int i = 0; i < panel->tableView->numberOfRowsInSection(0); ++i) {
      // Uses the table's own row rectangles, so rows without a cell count too; equality with the
      // list's height shows that no row is cut off.
      sum += panel->tableView->rectForRowAtIndexPath(ui::IndexPath::forRow(i, 0)).height();
    }
    return sum;
  }
  // Opens the reply alert from the button, types and sends.
  void reply(const std::string& text) {
    ASSERT_TRUE(driver.tap(panel->replyButton));
    ASSERT_TRUE(panel->replyAlert());
    if (!text.empty()) ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.tapAlertButton("发送"));
  }
  static std::map<std::string, std::string> fields(const KorvaleEngine::ShortRequest& request) {
    std::map<std::string, std::string> out;
    for (auto& [key, value] : base::parseQuery(request.params)) out[key] = value;
    return out;
  }
  std::vector<KorvaleEngine::ShortRequest> replies() const {
    std::vector<KorvaleEngine::ShortRequest> out;
    // sent_ may hold requests for other paths, which are passed over. Copies are returned, so they
    // stay valid when a test clears sent_.
    for (const auto& r : sent_)
      if (r.url == "/graph/following/add_reply") out.push_back(r);
    return out;
  }
  void answer(const KorvaleEngine::ShortRequest& request, const std::optional<json>& body) {
    // The block is fetched first, then unregistered, then run, so it answers its request once. An
    // empty body stands for no reply from the service.
    auto block = engine_->getonAppServiceBlockByTag(request.tag);
    ASSERT_TRUE(block);
    engine_->removeOnAppServiceBlockForTag(request.tag);
    block(request.tag, body, std::nullopt);
    driver.settle();
  }
  std::vector<MsgPtr> stored(const std::string& peer) {
    return manager_->msgDataBase()->getMessages(peer, INT64_MAX, INT64_MAX, 100, false);
  }
  // A message arriving as the receive pipeline hands it on.
  void arrive(const MsgPtr& msg, const std::string& peer) {
    // Goes through the manager rather than calling msgsAdded directly, so the panel's registration
    // as a listener is tested too. The clock is then moved on and the page settled to let the
    // message reach the rows.
    manager_->handleNewMsg(msg, manager_->getAndCreateConversationByUserId(peer));
    env_.advance(2);
    driver.settle();
  }
  bool hudShowing(const std::string& text) {
    // The spinner is looked up on the page, the panel's owner, not on the panel; that is why it
    // can outlast the panel.
    auto hud = ui::ProgressHUD::HUDForView(page);
    return hud && hud->isShowing() && (hud->labelText() == text || hud->detailsLabelText() == text);
  }

  uint64_t clock = 1000;
  uitest::UIDriver driver{env_};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> page;
  std::shared_ptr<KRProfileGreetView> panel;
  std::vector<double> asked;
};

TEST_F(KRProfileGreetViewTest, ShowsTheLastThreeRowsOldestFirst) {
  auto nobody = greeting("系统消息");
  // A body without a source names nobody, so the search for the person has to pass over it and
  // take the next message.
  nobody->setMsgBody(json{{"id", 50004}, {"body", {{"desc", "系统消息"}}}}.dump());
  open({nobody, greeting("第一条"), mine("第二条"), greeting("第三条", std::nullopt), mine("第四条"), greeting("第五条")},
       KRProfileGreetView::kGreeting, std::nullopt);
  // A failed ASSERT inside open() returns only from open(), so the body stops itself before using
  // the panel.
  if (HasFatalFailure()) return;
  EXPECT_EQ(panel->originalDataArray().size(), 6u);
  // Messages 4 to 6 of the six. The fourth has no sender name, so a blank takes its place before
  // the colon, and own messages show 我 and not Ann.
  EXPECT_EQ(rows(), (std::vector<std::string>{" :   第三条", "我:   第四条", "小林:   第五条"}));
  // The person, their name, their information and the user's own come from
  // the first message that names someone else as its sender.
  EXPECT_EQ(panel->showUserId(), kPerson);
  EXPECT_EQ(panel->showUserName(), "小林");
  EXPECT_EQ(panel->senderInfoDic().value("id", ""), kPerson);
  // The object of a message sent by the person is the user, so it supplies the user's own
  // information.
  EXPECT_EQ(panel->mineInfoDic().value("desc", ""), "Ann");
  EXPECT_TRUE(panel->isInfoInitialed());
  EXPECT_TRUE(panel->replyButton->isEnabled());
  EXPECT_FALSE(panel->tableView->allowsSelection());

  // A smaller show count shows fewer; a larger one all there are.
  panel->setShowCount(1);
  driver.settle();
  EXPECT_EQ(rows(), (std::vector<std::string>{"小林:   第五条"}));
  panel->setShowCount(9);
  driver.settle();
  EXPECT_EQ(rows().size(), 6u);
}

TEST_F(KRProfileGreetViewTest, TheNameIsBlackAndTheTextGreyExceptOnOldSystems) {
  ASSERT_NO_FATAL_FAILURE(open({greeting("你好"), mine("谢谢")}));
  auto cell = panel->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(cell);
  auto label = cell->textLabel();
  EXPECT_EQ(label->numberOfLines(), 3);
  EXPECT_EQ(label->font().pointSize, 15);
  EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
  auto text = label->attributedText();
  ASSERT_TRUE(text);
  ASSERT_EQ(text->runs().size(), 2u);
  // Two characters and the colon make three UTF-16 units; the three spaces belong to the grey run.
  EXPECT_EQ(text->runs()[0].range.length, 3u) << "\"小林:\"";
  EXPECT_EQ(text->runs()[0].attributes.foregroundColor, ui::Color::black());
  EXPECT_EQ(text->runs()[1].attributes.foregroundColor, ui::Color::white(0.5));
  // A prefix as long as the text leaves all of it black.
  auto whole = KRProfileGreetView::getAttrTextWithLocation(3, "小林:");
  ASSERT_EQ(whole->runs().size(), 1u);
  EXPECT_EQ(whole->runs()[0].attributes.foregroundColor, ui::Color::black());

  ui::Device::currentDevice().systemVersion = "5.1";
  // The version matters when a cell is filled, so the rows must be loaded again for the change to
  // show.
  panel->tableView->reloadData();
  driver.settle();
  cell = panel->tableView->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->textLabel()->attributedText());
  EXPECT_EQ(cell->textLabel()->text(), "我:   谢谢");
  EXPECT_EQ(cell->textLabel()->textColor(), ui::Color::black());
}

TEST_F(KRProfileGreetViewTest, HeightChangesAreToldAsDifferences) {
  // No rows: 75, what the panel has already.
  ASSERT_NO_FATAL_FAILURE(open({}));
  // An empty list still keeps 75 points, so the difference is 0 and the owner is not called.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(panel->tableView->frame().height(), 75);

  // Three one-line rows of 26 each.
  panel->setOriginalDataArray({greeting("一"), greeting("二"), greeting("三")});
  driver.settle();
  // 78 points are needed and 75 are there, so 3 is told, once.
  EXPECT_EQ(asked, (std::vector<double>{3}));
  EXPECT_EQ(panel->tableView->frame().height(), 78) << "the owner grew the panel, the list followed";
  EXPECT_EQ(sumOfRows(), 78);

  // A two-line greeting arriving drops a one-line row.
  const std::string longText = "周末天气很好，要不要一起去爬山？我知道附近有条很好走的路线，风景不错";
  arrive(greeting(longText), "6");
  // Measured as a row is: name prefix included, 15-point font, 280 wide, three lines at most. The
  // height depends on the font, so it is worked out and not written as a number.
  const double twoLines = ui::TextLayout::sizeWithFont("小林:   " + longText, ui::Font::systemFont(15),
                                                       {280, ui::kTextUnconstrained}, ui::LineBreakMode::WordWrap, 3)
                              .height;
  ASSERT_GT(twoLines, 26);
  ASSERT_EQ(asked.size(), 2u);
  // The rows go from 26 + 26 + 26 to 26 + 26 + twoLines, and only that change is told.
  EXPECT_EQ(asked[1], twoLines - 26);
  EXPECT_EQ(panel->tableView->frame().height(), 52 + twoLines);
  EXPECT_EQ(sumOfRows(), 52 + twoLines);
  EXPECT_EQ(panel->tableView->numberOfRowsInSection(0), 3);

  // Fewer rows: the list shrinks, never below 75.
  panel->setShowCount(1);
  // One row is left, raised to 75 if lower. Were twoLines 36, the list would go from 88 to 75 and
  // the difference would be -13. It is told inside setShowCount, before any settling.
  EXPECT_EQ(asked.back(), std::max(75.0, twoLines) - (52 + twoLines));
  EXPECT_EQ(panel->tableView->frame().height(), std::max(75.0, twoLines));
}

TEST_F(KRProfileGreetViewTest, ASentReplyIsStoredUntoldAndShownLast) {
  ASSERT_NO_FATAL_FAILURE(open({greeting("一"), mine("二"), greeting("三"), mine("四"), greeting("你好，我是小林")}));
  auto listener = std::make_shared<test::RecordingMsgListener>();
  manager_->addMessageListener(listener);

  // The blanks around the text are trimmed before it is sent, stored and shown.
  ASSERT_NO_FATAL_FAILURE(reply("  好久不见 "));
  EXPECT_FALSE(panel->replyAlert()) << "dropped once its callback ran";
  ASSERT_EQ(replies().size(), 1u);
  const auto request = replies()[0];
  EXPECT_EQ(fields(request),
            (std::map<std::string, std::string>{{"uid", kPerson}, {"msg", "好久不见"}, {"source", "1"}}));
  EXPECT_TRUE(hudShowing("正在回复小林"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"小林:   三", "我:   四", "小林:   你好，我是小林"}))
      << "nothing shows before the service answers";

  ASSERT_NO_FATAL_FAILURE(answer(request, json{{"apistatus", 1}, {"result", json::object()}}));
  EXPECT_FALSE(hudShowing("正在回复小林"));
  EXPECT_TRUE(hudShowing("已发送"));
  EXPECT_EQ(rows(), (std::vector<std::string>{"我:   四", "小林:   你好，我是小林", "我:   好久不见"}));
  // The reply joins the five messages the panel was given, so it counts as the newest when the
  // last three are chosen again.
  EXPECT_EQ(panel->originalDataArray().size(), 6u);

  auto kept = stored("6");
  // The opening messages were only handed to the panel, not stored, so the single entry is the
  // reply.
  ASSERT_EQ(kept.size(), 1u);
  const auto& copy = kept[0];
  EXPECT_EQ(copy->msgType, KRMsgType::kEventBodyPeer6);
  EXPECT_EQ(copy->ext1, kPerson);
  EXPECT_TRUE(copy->isSender);
  EXPECT_EQ(copy->senderUserId, kMine);
  EXPECT_TRUE(copy->readed());
  // The body has a source but no object. The name and picture in it match the object of the
  // greetings the person sent.
  EXPECT_EQ(json::parse(*copy->msgBody()),
            (json{{"id", 50004},
                  {"body", {{"source", {{"id", kMine}, {"desc", "Ann"}, {"img", "http://img.test/a.jpg"}}},
                            {"desc", "好久不见"}}}}));
  // The same wait that arrive() gives a message to reach the rows, so a notice to listeners would
  // have come by now.
  env_.advance(2);
  EXPECT_TRUE(listener->added.empty()) << "the local copy tells no listener";
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(KRProfileGreetViewTest, FriendRequestRepliesGoToConversationFour) {
  ASSERT_NO_FATAL_FAILURE(open({greeting("加我好友吧", "小林", kPerson, "4")}, KRProfileGreetView::kFriendRequest));
  ASSERT_NO_FATAL_FAILURE(reply(""));
  ASSERT_EQ(replies().size(), 1u);
  // Source 0 is kFriendRequest; the same kind sends the copy to conversation 4 with that
  // conversation's message type.
  EXPECT_EQ(fields(replies()[0]),
            (std::map<std::string, std::string>{{"uid", kPerson}, {"msg", "和你打了个招呼"}, {"source", "0"}}));
  ASSERT_NO_FATAL_FAILURE(answer(replies()[0], json{{"apistatus", 1}, {"result", json::object()}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"小林:   加我好友吧", "我:   和你打了个招呼"}));
  EXPECT_TRUE(stored("6").empty());
  auto kept = stored("4");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->msgType, KRMsgType::kEventBodyPeer4);
  EXPECT_EQ(kept[0]->msgBodyDic().value("desc", ""), "和你打了个招呼");
}

TEST_F(KRProfileGreetViewTest, ARefusedOrCancelledReplyChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(open({greeting("你好")}));
  // Two ways to fail: an answer with apistatus 0, whose error_zh_CN is shown, and no answer at
  // all, which shows the network text.
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::string shown;
  };
  const Case cases[] = {
      {"error reply", json{{"apistatus", 0}, {"result", {{"error", "blocked"}, {"error_code", "20003"}, {"error_zh_CN", "对方拒绝了你的回复"}}}},
       "对方拒绝了你的回复"},
      {"no reply", std::nullopt, "请检查网络连接是否正常"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous case's request, so that the count of one below concerns this case only.
    sent_.clear();
    ASSERT_NO_FATAL_FAILURE(reply("在吗"));
    ASSERT_EQ(replies().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(answer(replies()[0], c.reply));
    EXPECT_TRUE(driver.isShowing(c.shown));
    EXPECT_FALSE(driver.isShowing("已发送"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"小林:   你好"}));
    EXPECT_TRUE(stored("6").empty());
    env_.advance(3);
    driver.settle();
  }
  sent_.clear();
  ASSERT_TRUE(driver.tap(panel->replyButton));
  ASSERT_TRUE(driver.typeText("算了"));
  // Cancelling drops the typed text: no request goes out, and the alert is let go just as after
  // sending.
  ASSERT_TRUE(driver.tapAlertButton("取消"));
  EXPECT_TRUE(replies().empty());
  EXPECT_FALSE(panel->replyAlert());
}

TEST_F(KRProfileGreetViewTest, GreetingsOfThePersonArriveInSixOrFour) {
  ASSERT_NO_FATAL_FAILURE(open({greeting("你好")}));
  arrive(greeting("还在吗"), "6");
  arrive(greeting("加个好友", "小林", kPerson, "4"), "4");
  // Same conversation 6 but another person, so it is left out.
  arrive(greeting("我是别人", "小王", "20009", "6", "20009"), "6");
  auto chat = greeting("普通聊天");
  chat->msgType = KRMsgType::kText;
  // Same sender and ext1 as the greetings shown, but it arrives in the person's own chat, not in 6
  // or 4, so it is left out as well.
  chat->peerUserId = kPerson;
  arrive(chat, kPerson);
  EXPECT_EQ(rows(), (std::vector<std::string>{"小林:   你好", "小林:   还在吗", "小林:   加个好友"}));
}

TEST_F(KRProfileGreetViewTest, WithoutAUidNoReplyAndWithoutANameTheTitleAlone) {
  // Only the user's own greetings and no uid from the owner: nobody to reply to.
  ASSERT_NO_FATAL_FAILURE(open({mine("你好")}, KRProfileGreetView::kGreeting, std::nullopt));
  // The only message has the user as both source and object, so no other person can be taken from
  // it.
  EXPECT_FALSE(panel->isInfoInitialed());
  EXPECT_FALSE(panel->replyButton->isEnabled());
  EXPECT_FALSE(driver.tap(panel->replyButton));
  EXPECT_FALSE(panel->replyAlert());
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(replies().empty());
  // No message of the person ever names them: their greetings cannot be told apart.
  arrive(greeting("收到"), "6");
  EXPECT_EQ(rows(), (std::vector<std::string>{"我:   你好"}));

  // The owner knows the uid: replies go, under a title without a name.
  panel->setShowUserId(std::string(kPerson));
  EXPECT_TRUE(panel->replyButton->isEnabled());
  ASSERT_TRUE(driver.tap(panel->replyButton));
  ASSERT_TRUE(panel->replyAlert());
  EXPECT_EQ(panel->replyAlert()->alertView()->title(), "回复");
  ASSERT_TRUE(driver.typeText("在"));
  ASSERT_TRUE(driver.tapAlertButton("发送"));
  EXPECT_TRUE(hudShowing("正在回复"));
  ASSERT_EQ(replies().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(answer(replies()[0], json{{"apistatus", 1}, {"result", json::object()}}));
  // The copy still names the user as its sender.
  EXPECT_EQ(rows(), (std::vector<std::string>{"我:   你好", "我:   在"}));
  auto kept = stored("6");
  // The greeting that arrived was not shown but is stored, so it is removed before counting.
  std::erase_if(kept, [](const MsgPtr& m) { return !m->isSender; });
  ASSERT_EQ(kept.size(), 1u);
  // No message has supplied the user's information, so the signed-in uid is all the source
  // carries; the row shows 我 all the same.
  EXPECT_EQ(kept[0]->srcDic(), (json{{"id", kMine}}));
}

TEST_F(KRProfileGreetViewTest, APanelGoneBeforeTheAnswerLeavesNoSpinner) {
  ASSERT_NO_FATAL_FAILURE(open({greeting("你好")}));
  ASSERT_NO_FATAL_FAILURE(reply("晚安"));
  ASSERT_EQ(replies().size(), 1u);
  std::weak_ptr<KRProfileGreetView> weak = panel;
  // The page and the fixture both hold the panel. Its expiry after these two releases shows that
  // neither the manager nor the waiting reply block owns it.
  panel->removeFromSuperview();
  panel.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(hudShowing("正在回复小林"));
  // The block must cope without the panel: it hides the spinner on the page and stores no copy.
  ASSERT_NO_FATAL_FAILURE(answer(replies()[0], json{{"apistatus", 1}, {"result", json::object()}}));
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(page));
  EXPECT_TRUE(stored("6").empty());
  // The manager no longer tells the panel anything.
  arrive(greeting("还在吗"), "6");
}

}  // namespace kr_profile_greet_view_test
}  // namespace parlix
