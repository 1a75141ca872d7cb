// The profile page against the local service, driven as a person uses it:
// what each relation shows, how the record loads (known, stored, live, late
// or after the page left), the greetings, the rows and the header's height.

#include <gtest/gtest.h>

#include <future>

#include "Engine/KorvaleEngine.h"
#include "Engine/Model/KRGroupInfo.h"
#include "Engine/Model/KRMsgItemInfo.h"
#include "Engine/Model/KRUserInfo.h"
#include "Utils/Common/KRScreenFactories.h"
#include "Utils/Controllers/ChatSetDelegate.h"
#include "Utils/Views/KRProfileGreetView.h"
#include "data/KRContactsManager.h"
#include "data/KRSettingConfig.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "profile/test/ProfileScreensTest.h"
#include "service/ApiServer.h"
#include "testing/ui/Screenshots.h"

namespace parlix::test {
namespace personal_profile_page_test {

using Page = PersonalProfileViewController;
using json = nlohmann::json;

constexpr const char* kWeiboUid = "wb-9001";

// Gives the stranger some profile text on top of the base fixture, and adds helpers for Weibo
// users and stored greetings. Tests that need other contents overwrite the record before they open
// the page.
class PersonalProfilePageTest : public ProfileScreensTest {
 protected:
  void SetUp() override {
    ProfileScreensTest::SetUp();
    host_->store().updateUser(kStrangerUid, {{"description", "周末爬山"}, {"school", "北京大学"}, {"gender", "m"}});
  }

  // The uid and the Weibo flag are set by hand after the JSON is read, so they hold whatever the
  // parser makes of the fields. Each call builds a new record, which a test may change freely.
  std::shared_ptr<KRUserInfo> weiboRecord() {
    auto user = std::make_shared<KRUserInfo>();
    user->setUserInfoByJsonDic(json{{"id", kWeiboUid}, {"name", "微博朋友"}, {"type", "weibo"}});
    user->uid = kWeiboUid;
    user->isWeiboUserInfo = true;
    return user;
  }

  // Opens a Weibo user's page; the service answers with a stored record.
  std::shared_ptr<Page> openWeiboUser() {
    // Both replies are set before the push, because showing the page is what starts its requests.
    host_->api().setReply("GET", "/weiboport/users/show",
                          service::ApiServer::success({{"name", "微博朋友"}, {"gender", "f"}, {"location", "杭州"}}));
    host_->api().setReply("GET", "/weiboport/photos", service::ApiServer::success(json::array()));
    auto page = std::make_shared<Page>();
    page->setUserInfo(weiboRecord());
    nav_->pushViewController(page, false);
    env_.runUntilIdle();
    waitTicking([&] { return !page->isLoadingProfile(); });
    return page;
  }

  // A greeting from `uid` in conversation `peer`, stored as one arrives.
  void storeGreeting(const std::string& uid, const std::string& peer, const std::string& text, uint64_t time) {
    // The conversation and the sender are separate: `peer` becomes peerUserId, while the sender's
    // uid goes into the body's source and into ext1. Peer "6" selects one message type and every
    // other peer selects the other.
    auto m = std::make_shared<KRMsgItemInfo>();
    m->msgId = manager_->getMsgId();
    m->createTime = time;
    m->peerUserId = peer;
    m->msgType = peer == "6" ? KRMsgType::kEventBodyPeer6 : KRMsgType::kEventBodyPeer4;
    m->setMsgBody(json{{"id", m->msgType},
                       {"body",
                        {{"source", {{"id", uid}, {"desc", "路人"}}},
                         {"object", {{"id", kMeUid}, {"desc", "阿明"}}},
                         {"desc", text}}}}
                      .dump());
    m->ext1 = uid;
    manager_->saveGreetMsgToDataBase(m);
  }

  // A page without the button gives an empty title, so the comparison fails with a readable
  // message instead of dereferencing null.
  std::string rightTitle(const Page& page) const {
    return page.titleNavBarRightBtn ? page.titleNavBarRightBtn->currentTitle() : std::string();
  }
};

// One table covers the relations a profile can be opened with. The page goes back to the root
// after each case, so no earlier page is left on the stack to answer for the next.
TEST_F(PersonalProfilePageTest, EachRelationShowsItsTitlesFooterAndNumberRow) {
  struct Case {
    const char* name;
    std::string uid;  // empty: the Weibo user
    const char* title;
    const char* right;
    bool rightEnabled;
    bool footer;
    bool numberRow;
    const char* bottom;
  };
  const Case cases[] = {
      {"own", kMeUid, "我的资料", "编辑", true, false, false, ""},
      {"following", kFollowingUid, "详情资料", "更多", true, true, false, "聊天"},
      {"mutual", kFriendUid, "详情资料", "更多", true, true, true, "聊天"},
      {"fan", kFanUid, "详情资料", "更多", true, true, false, "添加到联系人"},
      {"stranger", kStrangerUid, "详情资料", "更多", true, true, false, "添加到联系人"},
      {"weibo", "", "详情资料", "更多", false, true, false, "添加到联系人"},
  };
  const double height = nav_->view()->bounds().height();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty uid stands for the Weibo user, who is opened by record and not by id.
    auto page = c.uid.empty() ? openWeiboUser() : openProfile(c.uid);
    EXPECT_EQ(page->title(), c.title);
    EXPECT_EQ(rightTitle(*page), c.right);
    EXPECT_EQ(page->titleNavBarRightBtn->isEnabled(), c.rightEnabled);
    EXPECT_EQ(page->profileFootview->isHidden(), !c.footer);
    // The footer takes its height from the table: with it the table ends kFooterHeight above the
    // view's bottom, without it the table fills the view.
    EXPECT_EQ(page->profileTable->frame().height(), c.footer ? height - Page::kFooterHeight : height);
    // Only the mutual case expects the number row. Following in one direction, either way, is not
    // enough.
    EXPECT_EQ(page->isRowShown(Page::kNumberRow), c.numberRow);
    if (c.numberRow) EXPECT_TRUE(driver_.isShowing(c.uid));
    // The button's title counts only where the footer is visible, so the own page's empty entry is
    // never compared.
    if (c.footer) EXPECT_EQ(page->bottomBtn->currentTitle(), c.bottom);
    EXPECT_EQ(page->isOwnProfile(), c.uid == kMeUid);
    nav_->popToRootViewController(false);
    env_.runUntilIdle();
  }
}

TEST_F(PersonalProfilePageTest, BottomButtonTitleFollowsTheOpenerAndTheVerificationSetting) {
  struct Case {
    const char* name;
    std::string uid;
    // Runs after the uid is set and before the page is pushed, so these values are in place when
    // the page first loads.
    std::function<void(Page&)> set;
    bool needVerify;
    const char* title;
  };
  // Only cat2 differs between the two invitations: 1 gives the union's title and 0 the group's.
  auto group = [](int cat2) {
    auto g = std::make_shared<KRGroupInfo>();
    g->cat2 = cat2;
    return g;
  };
  const Case cases[] = {
      {"invite into a union", kFriendUid, [&](Page& p) { p.setBfromInvite(true), p.setGroupInfo(group(1)); }, false,
       "邀请加入联盟"},
      {"invite into a group", kStrangerUid, [&](Page& p) { p.setBfromInvite(true), p.setGroupInfo(group(0)); }, false,
       "邀请加入群组"},
      {"fan with verification on", kFanUid, [](Page&) {}, true, "通过验证"},
      {"stranger forced to greet", kStrangerUid, [](Page& p) { p.setBforceVerify(true); }, false, "打招呼"},
      {"stranger from new friends", kStrangerUid, [](Page& p) { p.setMsgFromID("4"); }, false, "通过验证"},
      {"stranger from greetings", kStrangerUid, [](Page& p) { p.setSourceComing(2); }, false, "通过验证"},
      {"sponsor from new friends", kStrangerUid, [](Page& p) { p.setMsgFromID("4"), p.setIsSponsor(true); }, false,
       "添加到联系人"},
      {"following from new friends", kFollowingUid, [](Page& p) { p.setMsgFromID("4"); }, false, "聊天"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<Page>();
    page->setUserId(c.uid);
    c.set(*page);
    nav_->pushViewController(page, false);
    env_.runUntilIdle();
    waitTicking([&] { return !page->isLoadingProfile(); });
    // Set here: the account's settings arrive from the service after signing in.
    KRSettingConfig::staticInstance().setUserCfg({{KRSettingConfig::kAddFriendVerify, c.needVerify}});
    // The title was worked out while the page loaded, under whatever setting held then, so it has
    // to be refreshed after the change. Each round writes the setting anew, so the fan's `true`
    // does not reach the cases after it.
    page->refreshView();
    EXPECT_EQ(page->bottomBtn->currentTitle(), c.title);
    nav_->popToRootViewController(false);
    env_.runUntilIdle();
  }
}

TEST_F(PersonalProfilePageTest, AnEmptyUidSaysSoAndGoesBackAfterASecond) {
  auto page = std::make_shared<Page>();
  page->setUserId("");
  nav_->pushViewController(page, false);
  env_.runUntilIdle();
  EXPECT_TRUE(driver_.isShowing(Page::kNoUser));
  EXPECT_FALSE(page->isLoadingProfile());
  // The two steps straddle the one-second delay: at 0.9 the page must still be on top, and at 0.9
  // + 0.2 = 1.1 it must be gone.
  env_.advance(0.9);
  EXPECT_EQ(nav_->topViewController(), page);
  env_.advance(0.2);
  env_.runUntilIdle();
  EXPECT_NE(nav_->topViewController(), page);
  // The empty uid is caught before any request, so the service never sees a lookup for it.
  EXPECT_EQ(host_->api().requestCount("/users/show"), 0u);
}

TEST_F(PersonalProfilePageTest, AKnownFollowingShowsAtOnceThenTheServiceRecord) {
  // The followings must be loaded first, since the record shown at once is taken from them.
  ASSERT_TRUE(waitTicking([] { return KRContactsManager::shareInstance().getContactByUserId(kFollowingUid) != nullptr; }));
  // Renamed only after the followings were loaded, so the two sources differ: the old name can
  // come only from the known record and the new one only from the service.
  host_->store().updateUser(kFollowingUid, {{"name", "改名了"}});
  auto page = std::make_shared<Page>();
  page->setUserId(kFollowingUid);
  nav_->pushViewController(page, false);
  // Before anything is answered the following's own record shows.
  EXPECT_EQ(page->nameLabel->text(), "关注的人");
  // Nothing has been run since the push, so the page is still waiting while it already shows a
  // name.
  EXPECT_TRUE(page->isLoadingProfile());
  waitTicking([&] { return !page->isLoadingProfile(); });
  EXPECT_EQ(page->nameLabel->text(), "改名了");
  // The live reply updates the followings too.
  EXPECT_EQ(KRContactsManager::shareInstance().getContactByUserId(kFollowingUid)->userInfoByJsonDic.value("name", ""),
            "改名了");
}

TEST_F(PersonalProfilePageTest, AStrangerShowsTheStoredReplyThenTheLiveOne) {
  openProfile(kStrangerUid);  // leaves the reply stored
  nav_->popToRootViewController(false);
  env_.runUntilIdle();
  // The stored reply keeps the old name and the service now has the new one, so the label tells
  // which of them the page is showing.
  host_->store().updateUser(kStrangerUid, {{"name", "新名字"}});
  // The second visit's live request waits until the test lets it through.
  auto& api = host_->api();
  // The real handler is fetched before it is replaced, so the gated one can still give the genuine
  // answer once it is let through.
  auto real = api.handlerFor("GET", "/users/show");
  std::promise<void> gate;
  // A shared future can be copied, which the handler needs in order to be stored, and more than
  // one request may wait on it.
  auto opened = gate.get_future().share();
  api.setHandler("GET", "/users/show", [real, opened](const service::ApiRequest& r) {
    opened.wait();
    return real(r);
  });
  auto page = std::make_shared<Page>();
  page->setUserId(kStrangerUid);
  nav_->pushViewController(page, false);
  // The live request is held at the gate, so the old name can have come only from the stored
  // reply. The gate opens after this has been seen.
  ASSERT_TRUE(waitTicking([&] { return page->nameLabel->text() == "路人"; }));
  gate.set_value();
  ASSERT_TRUE(waitTicking([&] { return page->nameLabel->text() == "新名字"; }));
  // A stored reply read after the live one would bring the old name back.
  json stale = service::ApiServer::success({{"id", kStrangerUid}, {"name", "路人"}});
  // The second argument marks a reply as a stored one. With the live record already in, the call
  // must return false and leave both the label and the record alone.
  EXPECT_FALSE(page->parseUserInfoJsonRet(stale, true));
  EXPECT_EQ(page->nameLabel->text(), "新名字");
  EXPECT_EQ(page->userInfo()->realNickName(), "新名字");
}

// The test's own pointer keeps the page alive after the pop, which is the situation of a reply
// arriving late. The page must then refuse it, although its members are all still there.
TEST_F(PersonalProfilePageTest, RepliesAfterThePageLeftItsStackChangeNothing) {
  auto page = openProfile(kStrangerUid);
  nav_->popViewController(false);
  env_.runUntilIdle();
  // The reply claims a new name and a following. Had it been accepted, the record would be renamed
  // and the stranger would turn up among the contacts, so both are checked.
  json reply = service::ApiServer::success({{"id", kStrangerUid}, {"name", "离开后"}, {"following", true}});
  EXPECT_FALSE(page->parseUserInfoJsonRet(reply, false));
  EXPECT_EQ(page->userInfo()->realNickName(), "路人");
  EXPECT_EQ(KRContactsManager::shareInstance().getContactByUserId(kStrangerUid), nullptr);
}

TEST_F(PersonalProfilePageTest, AnErrorReplyKeepsWhatShowsAndAlertsItsMessage) {
  auto page = openProfile(kStrangerUid);
  // A failure reply carries no record, so the page has to keep the one it has and show the
  // service's own message.
  json refused = service::ApiServer::failure("用户已被封禁", "20003");
  EXPECT_FALSE(page->parseUserInfoJsonRet(refused, false));
  EXPECT_EQ(page->nameLabel->text(), "路人");
  EXPECT_TRUE(driver_.isShowing("用户已被封禁"));
}

// Two conditions must hold together: the page was opened from conversation "6" and the user is a
// stranger. The second and third cases each drop one of them.
TEST_F(PersonalProfilePageTest, GreetingsShowOnlyForAStrangerOpenedFromTheSystemConversation) {
  storeGreeting(kStrangerUid, "6", "你好，我们见过", 100);
  storeGreeting(kStrangerUid, "6", "周末一起爬山吗", 200);
  // This one is in the same conversation but from someone else. The stranger's case expects 2 and
  // not 3, so greetings are picked by sender as well.
  storeGreeting(kFollowingUid, "6", "还记得我吗", 300);
  struct Case {
    const char* name;
    std::string uid;
    std::string from;
    size_t greetings;
  };
  const Case cases[] = {
      {"stranger from greetings", kStrangerUid, "6", 2},
      {"stranger opened elsewhere", kStrangerUid, "", 0},
      {"following from greetings", kFollowingUid, "6", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<Page>();
    page->setUserId(c.uid);
    page->setMsgFromID(c.from);
    nav_->pushViewController(page, false);
    env_.runUntilIdle();
    waitTicking([&] { return !page->isLoadingProfile(); });
    EXPECT_EQ(page->greetMessages().size(), c.greetings);
    EXPECT_EQ(page->greetView != nullptr, c.greetings > 0);
    if (c.greetings) {
      // The strip shows the newest greeting, the one stored with time 200, after the sender's name
      // from the message body.
      EXPECT_TRUE(driver_.isShowing("路人:   周末一起爬山吗")) << driver_.dump();
      // The parts are stacked with gaps of 5: avatar, greeting strip, then the rows. Without a
      // strip the rows start at their fixed top.
      EXPECT_EQ(page->greetView->frame().y(), page->avatarView->frame().maxY() + 5);
      EXPECT_EQ(page->profileOptionalView->frame().y(), page->greetView->frame().maxY() + 5);
      uitest::keepScreenshot(driver_, "profile-stranger-greetings");
    } else {
      EXPECT_EQ(page->profileOptionalView->frame().y(), Page::kOptionalTop);
    }
    nav_->popToRootViewController(false);
    env_.runUntilIdle();
  }
}

TEST_F(PersonalProfilePageTest, RowsFollowTheirContentsAndGrowWithTheirText) {
  const std::string longSignature =
      "这是一段很长的个性签名，写着我喜欢的书、去过的城市、想做的事情，还有每个周末都去爬山的习惯";
  // The empty school takes away the row the fixture's set-up would otherwise show, and the company
  // adds one that was not there.
  host_->store().updateUser(kStrangerUid, {{"description", longSignature}, {"school", ""}, {"company", "远方科技"}});
  auto page = openProfile(kStrangerUid);
  EXPECT_FALSE(page->isRowShown(Page::kNumberRow));
  EXPECT_FALSE(page->isRowShown(Page::kSchoolRow));
  EXPECT_TRUE(page->isRowShown(Page::kSignatureRow));
  EXPECT_TRUE(page->isRowShown(Page::kCompanyRow));
  const auto signature = page->rowView(Page::kSignatureRow);
  const auto company = page->rowView(Page::kCompanyRow);
  // Finds a row's text label by its tag. The cast gives null if the tagged view is not a label.
  auto text = [](const std::shared_ptr<ui::View>& row) {
    return std::dynamic_pointer_cast<ui::Label>(row->viewWithTag(Page::kRowTextTag));
  };
  // The long text wraps: the row grows by what its label grew.
  EXPECT_GT(text(signature)->frame().height(), 2 * Page::kRowLabelHeight);
  // Compares growth and not totals: if the label becomes 40 points taller than its one-line
  // height, the row must become 40 points taller too, which keeps the padding around the text
  // unchanged.
  EXPECT_EQ(signature->frame().height() - Page::kRowHeight,
            text(signature)->frame().height() - Page::kRowLabelHeight);
  // The company row starts right where the grown signature row ends, so the hidden rows leave no
  // gap.
  EXPECT_EQ(company->frame().y(), signature->frame().maxY());
  // The separator is hidden on the first visible row and shown on the one after it, so it depends
  // on what is shown and not on a fixed row.
  EXPECT_TRUE(signature->viewWithTag(Page::kRowSeparatorTag)->isHidden());
  EXPECT_FALSE(company->viewWithTag(Page::kRowSeparatorTag)->isHidden());
  auto background = page->profileOptionalView->viewWithTag(Page::kRowsBackgroundTag);
  EXPECT_FALSE(background->isHidden());
  // The background spans from the top of the first visible row to the bottom of the last one, and
  // so has to follow the grown text.
  EXPECT_EQ(background->frame().y(), signature->frame().y());
  EXPECT_EQ(background->frame().maxY(), company->frame().maxY());
  EXPECT_EQ(page->profileHeaderContainer->frame().height(), page->profileOptionalView->frame().maxY());
}

TEST_F(PersonalProfilePageTest, HeaderLabelsAgeConstellationGenderRemarkAndCircleMarks) {
  // No rows, no strips, no birthday: the header is its 85-point picture view.
  host_->store().updateUser(kStrangerUid, {{"description", ""}, {"school", ""}, {"gender", "f"}});
  // The two settings are independent and each adds a mark of its own, hence the two marks expected
  // below.
  KRSettingConfig::staticInstance().addCircleBlockID(kStrangerUid);
  KRSettingConfig::staticInstance().addCircleShieldID(kStrangerUid);
  auto page = openProfile(kStrangerUid);
  EXPECT_EQ(page->ageLabel->text(), "") << "no birthday, no age";
  EXPECT_EQ(page->constellationLabel->text(), "");
  uitest::keepScreenshot(driver_, "profile-without-birthday");
  EXPECT_EQ(page->idLabel->text(), std::string("Fenro号: ") + kStrangerUid);
  EXPECT_TRUE(page->remarkLabel->isHidden());
  EXPECT_EQ(page->profileHeaderContainer->frame().height(), Page::kHeaderHeight);
  // The gender shows as a picture, not as text, so its image name is looked for in the screen
  // dump.
  EXPECT_TRUE(driver_.dump().find("s_n_profile_women") != std::string::npos) << driver_.dump();
  std::vector<ui::Rect> marks;
  for (const auto& v : page->profileHeaderView->subviews())
    if (v->tag() == Page::kMarkTag) marks.push_back(v->frame());
  ASSERT_EQ(marks.size(), 2u);
  // The marks run from right to left, 21 points wide with 11 between them. In a header 320 wide
  // `right` is 309, so the first starts at 288 and the second at 256.
  const double right = page->profileHeaderView->frame().width() - 11;
  EXPECT_EQ(marks[0], ui::Rect(right - 21, 11, 21, 21));
  EXPECT_EQ(marks[1], ui::Rect(right - 21 - 32, 11, 21, 21));
  // An age above 99 shrinks to fit; a remark shows under the name.
  auto user = page->userInfo();
  // A birthday in 1900 keeps the age above 99 for any present date, and the label is compared with
  // the computed age so that the test does not go stale.
  user->setBirthdayString("1900-01-01");
  user->setMark("山友");
  // The record was changed directly, so the labels show the new values only after a refresh.
  page->refreshView();
  EXPECT_GT(user->age(), 99);
  EXPECT_EQ(page->ageLabel->text(), std::to_string(user->age()));
  EXPECT_TRUE(page->ageLabel->adjustsFontSizeToFitWidth());
  EXPECT_FALSE(page->remarkLabel->isHidden());
  EXPECT_EQ(page->remarkLabel->text(), "备注名: 山友");
}

TEST_F(PersonalProfilePageTest, TheOwnPageShowsTheSignedInRecordOnEveryAppearance) {
  host_->store().updateUser(kMeUid, {{"nickname", "阿明"}, {"description", "今天也要开心"}, {"company", "远方科技"}});
  auto page = openProfile(kMeUid);
  EXPECT_TRUE(page->isOwnProfile());
  EXPECT_TRUE(driver_.isShowing("阿明"));
  uitest::keepScreenshot(driver_, "profile-own");
  // The engine's record changes while another screen is on top.
  auto other = std::make_shared<ui::ViewController>();
  // Covering the page and popping the cover makes it appear again without building a new one, so
  // the new name must come from the appearance itself.
  nav_->pushViewController(other, false);
  env_.runUntilIdle();
  engine_->userInfo()->setRealNickName("阿明改");
  nav_->popViewController(false);
  env_.runUntilIdle();
  // The pointers are compared: the own page holds the engine's record itself and not a copy of it.
  EXPECT_EQ(page->userInfo(), engine_->userInfo());
  EXPECT_EQ(page->nameLabel->text(), "阿明改");
}

TEST_F(PersonalProfilePageTest, AWeiboUserHasItsRowAndAnEscapedJumpLink) {
  auto user = weiboRecord();
  // The `&` and `=` would split a query string if they were put in as they are. Escaped they
  // become %26 and %3D, giving the wb%26x%3D1 expected in the link.
  user->uid = "wb&x=1";
  host_->api().setReply("GET", "/weiboport/users/show", service::ApiServer::success({{"name", "微博朋友"}}));
  host_->api().setReply("GET", "/weiboport/photos", service::ApiServer::success(json::array()));
  auto page = std::make_shared<Page>();
  page->setUserInfo(user);
  nav_->pushViewController(page, false);
  env_.runUntilIdle();
  // Every list has answered: no tip is left over the page.
  ASSERT_TRUE(waitTicking([&] { return !page->isLoadingProfile() && page->getGiftListFinished && page->getPicListFinished; }));
  env_.advance(2);
  EXPECT_EQ(page->userInfo()->wbUid, "wb&x=1");
  ASSERT_TRUE(page->isRowShown(Page::kWeiboRow));
  // The service must get the uid back whole after decoding. Without escaping, wb_uid would end at
  // the `&` and read just "wb".
  EXPECT_EQ(host_->api().lastRequest("/weiboport/users/show")->queryValue("wb_uid"), "wb&x=1");
  // A Weibo uid means nothing to the service's own group list, so no request there may carry it.
  for (const auto& r : host_->api().requests("/group/list")) EXPECT_NE(r.queryValue("uid"), "wb&x=1");
  uitest::keepScreenshot(driver_, "profile-weibo-user");
  ASSERT_TRUE(driver_.tap(page->rowView(Page::kWeiboRow)->viewWithTag(Page::kRowButtonTag)));
  env_.runUntilIdle();
  // The web screen is a placeholder that records its arguments, so the address can be read without
  // loading a page.
  auto web = std::dynamic_pointer_cast<KRPlaceholderScreen>(nav_->topViewController());
  ASSERT_TRUE(web) << nav_->topViewController()->className();
  const auto* args = web->args(KRScreenFactories::kCommonWeb);
  ASSERT_TRUE(args && args->address);
  EXPECT_EQ(*args->address, engine_->apiBaseUrl() + "/weibo/jump?uid=wb%26x%3D1");
}

TEST_F(PersonalProfilePageTest, TheFactoryHandsEveryArgumentOnAndAPublicAccountGetsItsSettings) {
  struct Chat : ChatSetDelegate {};
  auto chat = std::make_shared<Chat>();
  KRScreenFactories::ProfileArgs official;
  official.uid = "1200";  // a public account's id
  official.chatDelegate = chat;
  // For this uid the factory answers the profile request with the chat settings screen, so the
  // result is checked by the arguments it carries and not by the page's type.
  auto settings = std::dynamic_pointer_cast<KRPlaceholderScreen>(KRScreenFactories::make(KRScreenFactories::kProfile, official));
  ASSERT_TRUE(settings && settings->args(KRScreenFactories::kSingleChatSet));
  // The same delegate object must come through, because the settings screen would otherwise report
  // to nobody.
  EXPECT_EQ(settings->args(KRScreenFactories::kSingleChatSet)->csDelegate.lock(), chat);
  EXPECT_EQ(settings->args(KRScreenFactories::kSingleChatSet)->userInfo->uid, "1200");

  // Opened to invite into a union: the bottom button says so, so the group and the flag arrived.
  auto group = std::make_shared<KRGroupInfo>();
  group->cat2 = 1;
  KRScreenFactories::ProfileArgs args;
  args.uid = kFanUid;
  args.groupInfo = group;
  args.bfromInvite = true;
  // The factory returns a general screen. The cast both checks that a fan's uid gives the real
  // profile page and opens up its members.
  auto page = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kProfile, args));
  ASSERT_TRUE(page);
  nav_->pushViewController(page, false);
  env_.runUntilIdle();
  waitTicking([&] { return !page->isLoadingProfile(); });
  EXPECT_EQ(page->bottomBtn->currentTitle(), "邀请加入联盟");

  // A given record is copied: the page never changes the opener's.
  nav_->popToRootViewController(false);
  env_.runUntilIdle();
  // The given record has an old name that differs from the service's, so a change written through
  // to the opener's object would be visible.
  auto given = std::make_shared<KRUserInfo>();
  given->setUserInfoByJsonDic(json{{"id", kStrangerUid}, {"name", "旧名字"}});
  given->uid = kStrangerUid;
  KRScreenFactories::ProfileArgs byRecord;
  byRecord.userInfo = given;
  auto copy = std::dynamic_pointer_cast<Page>(KRScreenFactories::make(KRScreenFactories::kProfile, byRecord));
  ASSERT_TRUE(copy);
  nav_->pushViewController(copy, false);
  env_.runUntilIdle();
  waitTicking([&] { return !copy->isLoadingProfile(); });
  // A different object, the service's name on the page and the old name still in the given record
  // together show that the page worked on its own copy.
  EXPECT_NE(copy->userInfo(), given);
  EXPECT_EQ(copy->nameLabel->text(), "路人");
  EXPECT_EQ(given->realNickName(), "旧名字");
}

}  // namespace personal_profile_page_test
}  // namespace parlix::test
