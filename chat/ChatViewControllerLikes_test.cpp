// Likes on chat pictures on mock time: one request per picture, the network
// check, the mark written at once and taken back on failure, the first-use
// guide, and where the liked picture flies to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Engine/Model/KRGroupInfo.h"
#include "Utils/Controllers/KRSuperViewController.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Common/KRUIUtils.h"
#include "Utils/KRUserGuideConfig.h"
#include "Utils/Views/KRToolBarRightButton.h"
#include "chat/test/ChatScreenTest.h"
#include "data/KRChatFiles.h"
#include "data/KRGroupsManager.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GenieTransition.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace parlix::test {
namespace chat_view_controller_likes_test {

using nlohmann::json;
// Requests are counted and answered by this route. A like that is never answered stays in the
// screen's deallikeImgsDic.
constexpr const char* kFeedRoute = "/groups/statuses/update/chat_as_status";

// A tap on a view at its centre, as the like mark's recognizer reports it.
class TapOn : public ui::TapGestureRecognizer {
 public:
  // Held weakly, so a recognizer left on a mark does not keep the table alive.
  explicit TapOn(const std::shared_ptr<ui::View>& table) : table_(table) {}
  // The argument is ignored: the result is in the coordinates of the table given at construction,
  // which is the view tapLike asks about. The tapped view's centre is in its superview's
  // coordinates, so the conversion starts there. Without a view, a table or a superview the point
  // is (-1, -1), outside the rows.
  ui::Point locationInView(const ui::View*) const override {
    auto v = view();
    auto table = table_.lock();
    if (!v || !table || !v->superview()) return {-1, -1};
    return v->superview()->convertPoint(v->center(), table.get());
  }

 private:
  std::weak_ptr<ui::View> table_;
};

// A group timeline page hosting the chat, with its own right title button.
class TimelineHost : public KRSuperViewController {
 public:
  // likeFlight recognises a timeline page by this string alone, not by its C++ type.
  std::string className() const override { return std::string(KRScreenFactories::kGroupTimeline); }
  // The button is set after the base class has loaded. Without it likeFlight would fall back to
  // the chat's own toolBarRightBtn as the target.
  void viewDidLoad() override {
    KRSuperViewController::viewDidLoad();
    setRightButtonWithTitle("群动态", [](ui::Control&) {});
  }
};

// A group container page: tabs, a publish view and a tab strip to open.
class ContainerHost : public KRSuperViewController, public GroupContainer {
 public:
  // Only records the call. likeFlight finds this page by casting the owner to GroupContainer, and
  // that takes precedence over the class name.
  void expandTab(bool expand, bool animated) override { expands.push_back({expand, animated}); }
  std::vector<std::pair<bool, bool>> expands;
};

// Each test works on a group chat whose only row, row 0, is a picture. Requests stay open until
// answerLast replies, so a test can look at the state between the tap and the reply.
class Likes : public ChatScreenTest {
 protected:
  // The groups, the network status and the guide flag outlive a single test, so they are set to
  // known values here. The guide test relies on the flag being unset at its start.
  void SetUp() override {
    ChatScreenTest::SetUp();
    KRGroupsManager::purgeSharedInstance();
    net::Reachability::setTestStatus(net::ReachableViaWiFi);
    KRUserGuideConfig::logout();
  }
  // nullopt ends the forced network status, so later tests do not inherit it.
  void TearDown() override {
    ui::AlertView::removeAllSilently();
    KRUserGuideConfig::logout();
    net::Reachability::setTestStatus(std::nullopt);
    KRGroupsManager::purgeSharedInstance();
    ChatScreenTest::TearDown();
  }

  // A known plain group with one picture from 30003 (server id "srv-1")
  // stored in its chat; or sent by the user.
  MsgPtr storePicture(int gid, bool sender = false) {
    // The group record has to exist before the chat opens: setChatImgAsFeed takes the gid from it
    // and sends nothing without one.
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", gid}, {"name", "Team"}, {"cat1", 1}}));
    auto m = msg("G" + std::to_string(gid), KRMsgType::kPicture, R"({"fileid":"f1"})", kT0, sender, "30003");
    m->setSerMsgId("srv-1");
    writeThumbnail(m);
    store({m});
    return m;
  }
  // That group's chat open with its picture shown.
  MsgPtr openWithPicture(int gid = 300, bool sender = false) {
    // The result is the screen's own record, not the stored one, because a like edits the object
    // in allMessages. If no row came up, the stored record is returned, so the failed expectation
    // is reported without indexing an empty list.
    auto m = storePicture(gid, sender);
    open("G" + std::to_string(gid), "Team");
    EXPECT_EQ(chat->allMessages.size(), 1u);
    return chat->allMessages.empty() ? m : chat->allMessages[0];
  }
  // The path depends on the local msgId, so the message needs its id first. The directory is
  // created beforehand because an ofstream does not create one, and the temporary stream is
  // closed, and so flushed, at the end of the statement.
  static void writeThumbnail(const MsgPtr& m) {
    std::string path = KRChatFiles::getThumbImageStorePathWithMsgId(m->msgId);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    auto data = ui::Image::withColor(ui::Color::rgb255(40, 120, 200), {80, 60})->pngData();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }

  // Looks the button up afresh on each call. Writing the mark redraws the row, so a pointer kept
  // from before a like may belong to an old cell.
  std::shared_ptr<ui::Button> likeMark() {
    auto row = cellAt(0);
    if (!row) return nullptr;
    return std::dynamic_pointer_cast<ui::Button>(row->viewWithTag(ChatViewController::kTagLikeButton));
  }
  // A tap on the mark delivered straight to the screen, whatever the mark's state.
  void tapMarkDirectly(const std::shared_ptr<ui::Button>& mark) {
    auto tap = std::make_shared<TapOn>(chat->tableView);
    // Attaching the recognizer gives it the mark as its view, which both locationInView and
    // tapLike read. It is taken off again so that later taps do not go through it.
    mark->addGestureRecognizer(tap);
    chat->tapLike(*tap);
    mark->removeGestureRecognizer(tap);
  }

  // Reads the database and not the record in memory, which shows that writeAsFeedMark also saved
  // its change. A message that is not found counts as unmarked.
  bool storedAsFeed(const MsgPtr& m) {
    auto stored = manager_->msgDataBase()->getMessage(m->msgId);
    return stored && stored->msgDic().value("setAsFeed", false);
  }
};

TEST_F(Likes, TappingTwiceQuicklySendsOneRequestWithTheGroupAuthorAndServerId) {
  auto m = openWithPicture();
  auto mark = likeMark();
  ASSERT_TRUE(mark);
  ASSERT_TRUE(driver.tap(mark));
  EXPECT_FALSE(mark->isUserInteractionEnabled()) << "the tapped mark takes no more touches";
  // The row is drawn again with the mark lit and inert; a second tap that
  // still reaches the screen finds the like in flight.
  auto again = likeMark();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->isUserInteractionEnabled());
  // Skips the disabled button on purpose, so that the search through deallikeImgsDic in tapLike is
  // what stops the second like.
  tapMarkDirectly(again);
  // Gives a wrongly sent second request time to appear before the count.
  env_.runUntilIdle();
  auto sent = requestsTo(kFeedRoute);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  for (const char* field : {"gid=300", "origin_author_uid=30003", "msg_id=srv-1"})
    EXPECT_NE(sent[0].params.find(field), std::string::npos) << field << " in " << sent[0].params;
  // No reply has been given yet, so the mark can only come from the write at the start of
  // setChatImgAsFeed.
  EXPECT_TRUE(m->msgDic().value("setAsFeed", false)) << "the mark is written before the reply";
  EXPECT_TRUE(storedAsFeed(m));
  ASSERT_EQ(chat->deallikeImgsDic.size(), 1u);
  EXPECT_EQ(chat->deallikeImgsDic.begin()->second, m);
  EXPECT_NE(std::find(chat->requestTags.begin(), chat->requestTags.end(), sent[0].tag), chat->requestTags.end());

  // The reply ends the like: the mark stays and the picture may be liked again.
  ASSERT_NO_FATAL_FAILURE(answerLast(kFeedRoute, json{{"apistatus", 1}, {"result", {{"id", 9}}}}));
  EXPECT_TRUE(chat->deallikeImgsDic.empty());
  EXPECT_EQ(std::find(chat->requestTags.begin(), chat->requestTags.end(), sent[0].tag), chat->requestTags.end());
  EXPECT_TRUE(storedAsFeed(m));
  // The entry under the request's tag is gone, so the same picture passes the check in tapLike and
  // a second request goes out.
  tapMarkDirectly(likeMark());
  EXPECT_EQ(requestsTo(kFeedRoute).size(), 2u);
}

// storePicture hands 30003 to msg() here too. The 10001 in the request therefore comes from the
// engine's uid, which is chosen when isSender is set.
TEST_F(Likes, OwnPictureNamesTheUserAsAuthor) {
  openWithPicture(300, /*sender=*/true);
  auto mark = likeMark();
  ASSERT_TRUE(mark);
  ASSERT_TRUE(driver.tap(mark));
  auto sent = requestsTo(kFeedRoute);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].params.find("origin_author_uid=10001"), std::string::npos) << sent[0].params;
}

TEST_F(Likes, OfflineShowsTheTipAndSendsNothing) {
  auto m = openWithPicture();
  auto mark = likeMark();
  ASSERT_TRUE(mark);
  // Switched off only after the chat has opened. tapLike checks the network before it disables the
  // mark, starts the flight or writes the body, so none of these may have changed below.
  net::Reachability::setTestStatus(net::NotReachable);
  ASSERT_TRUE(driver.tap(mark));
  EXPECT_TRUE(driver.isShowing(ChatViewController::kNoNetworkTip));
  EXPECT_TRUE(requestsTo(kFeedRoute).empty());
  EXPECT_FALSE(m->msgDic().contains("setAsFeed"));
  EXPECT_TRUE(mark->isUserInteractionEnabled());
  EXPECT_TRUE(chat->deallikeImgsDic.empty());
}

TEST_F(Likes, WithoutAGroupRecordNothingIsAskedAndTheMarkStays) {
  auto m = openWithPicture();
  // The mark and the dictionary entry are made before the group is looked up, so both are there
  // although no request went out.
  chat->groupInfo.reset();
  tapMarkDirectly(likeMark());
  EXPECT_TRUE(requestsTo(kFeedRoute).empty());
  EXPECT_TRUE(storedAsFeed(m));
  EXPECT_EQ(chat->deallikeImgsDic.size(), 1u);
}

TEST_F(Likes, AFailedRequestTakesTheMarkBackAndShowsWhy) {
  // Makes sure the client really has a text for 10014; otherwise the first case would not test the
  // local text's precedence over the service's "x".
  const auto local = utils::KRUIUtils::getLocalErrorMsgWithErrCode("10014");
  ASSERT_TRUE(local);
  struct Case {
    const char* name;
    std::optional<json> reply;
    std::optional<std::string> tip;  // nullopt: the network text
  } cases[] = {
      {"a refusal with a local text", json{{"apistatus", 0}, {"result", {{"error_code", "10014"}, {"error", "x"}}}},
       *local},
      {"a refusal the client has no text for",
       json{{"apistatus", 0}, {"result", {{"error_code", "99999"}, {"error", "图片已失效"}}}}, "图片已失效"},
      {"no reply", std::nullopt, std::nullopt},
  };
  // Each round uses its own group, 300, 301 and 302, so each chat opens with exactly one picture.
  int gid = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = openWithPicture(gid++);
    tapMarkDirectly(likeMark());
    ASSERT_TRUE(storedAsFeed(m));
    ASSERT_NO_FATAL_FAILURE(answerLast(kFeedRoute, c.reply));
    // The local text comes first, then the service's own. For 99999 there is no local text, so
    // "图片已失效" from the reply is shown.
    auto expected = c.tip ? c.tip : utils::KRUIUtils::getLocalErrorMsgWithJsonRet(c.reply);
    ASSERT_TRUE(expected && !expected->empty());
    EXPECT_TRUE(driver.isShowing(*expected)) << *expected;
    driver.settle();
    // The default is true, so this passes only if the key is present and false: taking the mark
    // back writes false and does not remove the key.
    EXPECT_FALSE(m->msgDic().value("setAsFeed", true));
    EXPECT_FALSE(storedAsFeed(m));
    EXPECT_TRUE(chat->deallikeImgsDic.empty());
    auto mark = likeMark();
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isUserInteractionEnabled()) << "the picture can be liked again";
    sent_.clear();
    ui::AlertView::removeAllSilently();
  }
}

TEST_F(Likes, AScreenClosedBeforeAFailedReplyStillTakesTheMarkBack) {
  auto m = openWithPicture();
  tapMarkDirectly(likeMark());
  ASSERT_TRUE(storedAsFeed(m));
  nav->popViewController(false);
  driver.settle();
  std::weak_ptr<ChatViewController> closed = chat;
  // Drops the fixture's reference. The reply's block holds the screen weakly but the message and
  // conversation strongly, so it can undo the mark either way.
  chat.reset();
  ASSERT_NO_FATAL_FAILURE(answerLast(kFeedRoute, std::nullopt));
  EXPECT_FALSE(storedAsFeed(m));
  EXPECT_FALSE(m->msgDic().value("setAsFeed", true));
  if (auto still = closed.lock()) EXPECT_TRUE(still->deallikeImgsDic.empty());
}

TEST_F(Likes, APictureTakenDownMidFlightIsFreedAtOnce) {
  openWithPicture();
  tapMarkDirectly(likeMark());
  // makeLikeFlyView adds the flying view to its host last, and a chat without an owner is its own
  // host.
  std::weak_ptr<ui::View> fly = chat->view()->subviews().back();
  ASSERT_TRUE(fly.lock()->layer().animationForKey(ui::kGenieAnimationKey));
  fly.lock()->removeFromSuperview();
  // The view owns its layer, the layer the animation and the animation its end block. A strong
  // pointer in that block would close a cycle and keep the view alive.
  EXPECT_TRUE(fly.expired()) << "its animation's end must not hold it";
  // Runs past the one-second flight, so an end block that still fires has to cope with the view
  // being gone.
  env_.advance(2);
}

TEST_F(Likes, TheGuideShowsOnceAndItsButtonSetsTheFlag) {
  openWithPicture();
  ASSERT_FALSE(KRUserGuideConfig::shareInstance().hasLikeWithChatToFeedGuideInChatMsgVc());
  ASSERT_TRUE(driver.tap(likeMark()));
  auto alerts = ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "");
  EXPECT_EQ(alerts[0]->message(),
            "在用户发的图片上点赞，将帮助他把图片发入动态中，发布人仍然是发图的用户，并且会说明是你帮助他“赞”入了群动态。\n"
            "点赞狂魔们赶快帮小伙伴们的图片点赞吧～");
  ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
  screenshot("chat_like_guide");
  // Showing the guide does not set the flag; only its button does.
  EXPECT_FALSE(KRUserGuideConfig::shareInstance().hasLikeWithChatToFeedGuideInChatMsgVc());
  ASSERT_TRUE(driver.tapAlertButton("确定"));
  EXPECT_TRUE(KRUserGuideConfig::shareInstance().hasLikeWithChatToFeedGuideInChatMsgVc());

  // The next like flies without the guide.
  ASSERT_NO_FATAL_FAILURE(
      answerLast(kFeedRoute, json{{"apistatus", 0}, {"result", {{"error_code", "10014"}, {"error", "图片已失效"}}}}));
  // The failure's tip goes away by itself.
  env_.advance(3);
  driver.settle();
  // The refusal took the mark back, so the button accepts touches again. After a success it would
  // have stayed lit and inert.
  ASSERT_TRUE(driver.tap(likeMark()));
  EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(requestsTo(kFeedRoute).size(), 2u);
}

TEST_F(Likes, ThePictureFliesIntoTheRightButtonOfItsHost) {
  enum class Host { None, Timeline, Container, OtherOwner };
  struct Case {
    const char* name;
    Host host;
  } cases[] = {
      {"a chat of its own", Host::None},
      {"in a group timeline page", Host::Timeline},
      {"in a group container page", Host::Container},
      {"in another page", Host::OtherOwner},
  };
  int gid = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storePicture(gid);
    std::shared_ptr<ui::ViewController> owner;
    if (c.host == Host::Timeline) owner = std::make_shared<TimelineHost>();
    if (c.host == Host::Container) owner = std::make_shared<ContainerHost>();
    if (c.host == Host::OtherOwner) owner = std::make_shared<KRSuperViewController>();
    auto screen = ChatViewController::make("G" + std::to_string(gid++), std::string("Team"), std::nullopt);
    // Set before the screen is shown. The screen does not own its owner, so the local pointer
    // keeps the page alive for the round.
    if (owner) screen->setOwnerViewController(owner);
    show(screen);
    auto mark = likeMark();
    ASSERT_TRUE(mark);
    auto picture = cellAt(0)->viewWithTag(ChatViewController::kTagPicture);
    ASSERT_TRUE(picture);
    // The row is drawn again once the mark is written: where the picture was.
    ui::Rect p = picture->superview()->convertRect(picture->frame(), chat->view().get());

    tapMarkDirectly(mark);
    auto host = (c.host == Host::Timeline || c.host == Host::Container) ? owner->view() : chat->view();
    ASSERT_FALSE(host->subviews().empty());
    auto fly = host->subviews().back();
    const ui::LayerAnimation* genie = fly->layer().animationForKey(ui::kGenieAnimationKey);
    ASSERT_TRUE(genie);
    EXPECT_EQ(genie->duration, 1.0);
    EXPECT_EQ(genie->toValue["edge"], 2);

    ui::Rect target;
    if (c.host == Host::Container) {
      auto bar = std::dynamic_pointer_cast<KRSuperViewController>(owner)->titleNavBar;
      ASSERT_TRUE(bar);
      // A fixed spot 15 below the title bar: a bar ending at 64 gives {50, 79, 10, 10}.
      target = {50, bar->frame().maxY() + 15, 10, 10};
      EXPECT_EQ(std::dynamic_pointer_cast<ContainerHost>(owner)->expands,
                (std::vector<std::pair<bool, bool>>{{true, false}}));
    } else if (c.host == Host::Timeline) {
      auto right = std::dynamic_pointer_cast<KRSuperViewController>(owner)->titleNavBarRightBtn;
      ASSERT_TRUE(right);
      // Only the chat is passed to show(), so the button's own frame is expected, as frameIn
      // returns it when the host has no window. The inset takes 15 from each side: 60 by 44
      // becomes 30 by 14.
      target = right->frame().insetBy(15, 15);
    } else if (c.host == Host::None) {
      auto right = chat->toolBarRightBtn;
      target = right->superview()->convertRect(right->frame(), chat->view().get()).insetBy(15, 15);
    } else {
      // Embedded, the chat's bar is taken down; its button keeps its frame.
      target = chat->toolBarRightBtn->frame().insetBy(15, 15);
    }
    // The view's frame is already the target while the flight has just begun; the start is held in
    // the animation's fromValue.
    EXPECT_EQ(fly->frame(), target);
    EXPECT_EQ(genie->toValue["rect"], json({target.x(), target.y(), target.width(), target.height()}));

    // It started as the picture grown by 12 at the top and 13 in width, with
    // a lit mark and a rounded copy of the picture.
    if (host == chat->view())
      EXPECT_EQ(genie->fromValue, json({p.x(), p.y() - 12, p.width() + 13, p.height() + 12}));
    ASSERT_EQ(fly->subviews().size(), 2u);
    auto copy = std::dynamic_pointer_cast<ui::ImageView>(fly->subviews()[0]);
    ASSERT_TRUE(copy);
    // The container starts 12 above the picture, so an offset of 12 puts the copy exactly over the
    // original.
    EXPECT_EQ(copy->frame(), (ui::Rect{0, 12, p.width(), p.height()}));
    EXPECT_EQ(copy->layer().cornerRadius, 6);
    EXPECT_TRUE(copy->clipsToBounds());
    EXPECT_EQ(copy->image(), std::dynamic_pointer_cast<ui::ImageView>(picture)->image());
    auto lit = std::dynamic_pointer_cast<ui::Button>(fly->subviews()[1]);
    ASSERT_TRUE(lit);
    // The picture came from another user; one's own would use "s_n_like_gray_hover".
    EXPECT_EQ(lit->imageForState(ui::ControlState::Normal)->name(), "s_n_like_hover");

    // Gone once it has arrived.
    env_.advance(1.1);
    // 1.1 seconds is just past the flight's 1.0, so its end block has removed the view.
    EXPECT_FALSE(fly->superview());

    ui::AlertView::removeAllSilently();
    sent_.clear();
    // The first round's flight raises the guide; with the flag set, later rounds fly without it.
    KRUserGuideConfig::shareInstance().setHasLikeWithChatToFeedGuideInChatMsgVc(true);
  }
}

}  // namespace
}  // namespace parlix::test
