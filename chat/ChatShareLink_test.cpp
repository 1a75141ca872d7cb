// Sharing a web address from the chat's grid: which addresses are taken, the
// page preview asked of the service, and the two roads (a group status in an
// ordinary group, a share message everywhere else).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/ChatShareLink.h"
#include "chat/test/GroupChatScreenTest.h"
#include "data/KRGroupsManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressHUD.h"

namespace parlix::test {
namespace chat_share_link_test {

using nlohmann::json;

// The preview the service is made to answer with. The message test expects it back whole under
// "object".
const json kPage = {{"img", "http://pic.local/p.jpg"}, {"href", "http://news.example/a"}, {"desc", "今日新闻"}};

TEST(ChatShareLinkAddressTest, OnlyWebAddressesWithAHostAreTaken) {
  struct Case {
    const char* text;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"news.example/a?b=1", "http://news.example/a?b=1"},
      {"https://news.example/a", "https://news.example/a"},
      {"HTTP://news.example", "HTTP://news.example"},
      {"ftp://x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"mailto:someone@news.example", std::nullopt},
      {"news example", std::nullopt},
      {"http://", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ChatShareLink::linkAddress(c.text), c.address) << c.text;
}

class ChatShareLinkTest : public GroupChatScreenTest {
 protected:
  // Chooses the more-functions grid's entry `tag` (its action by tag).
  void tapGridEntry(int tag) {
    // The chat's pending work runs first, so the driver settles on the screen that the action
    // produced.
    chat->changeMoreFunctionState(tag);
    env_.runUntilIdle();
    driver.settle();
  }
  // Types the text into the link alert and confirms it. A failed assertion here leaves only this
  // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void shareFromTheGrid(const std::string& text) {
    tapGridEntry(7);
    ASSERT_TRUE(driver.tap(driver.find("请粘贴或输入链接地址")));
    ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.tapAlertButton("提交"));
    env_.runUntilIdle();
    driver.settle();
  }
  std::shared_ptr<ui::ProgressHUD> hud() const { return ui::ProgressHUD::HUDForView(chat->view()); }
  // Empty when there is no HUD, no picture view or no image, so a comparison fails with a readable
  // message instead of a null access.
  std::string hudPicture() const {
    auto h = hud();
    auto picture = h ? std::dynamic_pointer_cast<ui::ImageView>(h->customView()) : nullptr;
    return picture && picture->image() ? picture->image()->name() : std::string();
  }
  // Keeps only the user's own messages, so received ones cannot affect the counts.
  std::vector<MsgPtr> sent() const {
    std::vector<MsgPtr> out;
    for (const auto& m : chat->allMessages)
      if (m->isSender) out.push_back(m);
    return out;
  }
  // The shape of a successful reply: the payload sits under "result", where fetchWebContentWith
  // takes it from.
  static json ok(json result) { return {{"apistatus", 1}, {"result", std::move(result)}}; }
  // cat1 decides the road in these tests: 0 and 3 lead to a share message, 1 to a group status.
  void openGroup(const std::string& gid, int cat1) {
    KRGroupsManager::shareInstance().addGroupInfo(groupFromDic({{"gid", gid}, {"name", "Crew"}, {"cat1", cat1}}));
    open("G" + gid, "Crew");
  }
};

TEST_F(ChatShareLinkTest, OutsideAnOrdinaryGroupTheLinkIsSentAsAShareMessage) {
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  // Each case fails a different condition of the group road: not a group, a temporary group, and a
  // group whose cat1 is 3.
  const std::vector<Case> cases = {
      {"one-to-one", [this] { open("20002", "Peer"); }},
      {"temporary group", [this] { openGroup("941", 0); }},
      {"chat room group", [this] { openGroup("942", 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the previous case's chat off the window before the next one opens.
    if (window) window->setRootViewController(nullptr);
    c.open();
    ASSERT_NO_FATAL_FAILURE(shareFromTheGrid("news.example/a"));
    auto fetches = requestsTo("/proxy/fetch");
    ASSERT_FALSE(fetches.empty());
    EXPECT_NE(fetches.back().params.find("url=http%3A%2F%2Fnews.example%2Fa"), std::string::npos)
        << fetches.back().params;
    // The preview has not been answered yet, so the HUD must still show the waiting text.
    ASSERT_TRUE(hud());
    EXPECT_EQ(hud()->labelText(), "请稍等");

    ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(kPage)));
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->msgType, 50003);
    json body = json::parse(s[0]->msgBody().value_or("null"));
    EXPECT_EQ(body["id"], 50003);
    // "body" is a string that itself holds JSON, so it is parsed a second time before the
    // comparison.
    ASSERT_TRUE(body["body"].is_string());
    EXPECT_EQ(json::parse(body["body"].get<std::string>()),
              json({{"type", "share_link"}, {"data", {{"source", {{"type", "site"}}}, {"object", kPage}}}}));
    // The message road must not also post a group status.
    EXPECT_TRUE(requestsTo("/groups/statuses/share_link").empty());
    EXPECT_EQ(hud()->labelText(), "已分享");
    EXPECT_EQ(hudPicture(), "37x-Checkmark.png");
    if (std::string(c.name) == "one-to-one") screenshot("chat_share_link_sent");
    // Just past the 1.5 seconds of kResultSeconds, after which the HUD hides and leaves the view.
    env_.advance(1.6);
    driver.settle();
    EXPECT_FALSE(hud()) << "gone after 1.5 s";
  }
}

TEST_F(ChatShareLinkTest, InAnOrdinaryGroupTheLinkBecomesAStatusAndNoMessage) {
  openGroup("950", 1);
  ASSERT_NO_FATAL_FAILURE(shareFromTheGrid("https://news.example/a"));
  ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(kPage)));
  auto shares = requestsTo("/groups/statuses/share_link");
  // Exactly one request, sent only after the preview arrived, because its fields come from that
  // reply.
  ASSERT_EQ(shares.size(), 1u);
  for (const std::string part : {"gid=950", "href=http%3A%2F%2Fnews.example%2Fa", "img=", "desc="})
    EXPECT_NE(shares[0].params.find(part), std::string::npos) << shares[0].params;
  EXPECT_EQ(shares[0].params.find("share_desc"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(answerLast("/groups/statuses/share_link", ok({{"id", "77"}})));
  // The status replaces the message, so the chat itself gains no row.
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(hud()->labelText(), "已分享");
  EXPECT_EQ(hudPicture(), "37x-Checkmark.png");

  // A refused share shows the service's text with the warning picture.
  ASSERT_NO_FATAL_FAILURE(shareFromTheGrid("https://news.example/b"));
  ASSERT_NO_FATAL_FAILURE(answerLast("/proxy/fetch", ok(kPage)));
  answerLast("/groups/statuses/share_link",
             json{{"apistatus", 0}, {"result", {{"error_code", "20601"}, {"error", "不是群成员"}}}});
  // answerLast was called without the macro, so a fatal failure inside it is caught here before
  // the HUD is read.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hud());
  EXPECT_EQ(hud()->detailsLabelText(), "不是群成员");
  EXPECT_EQ(hudPicture(), "s_icon_warning.png");
  // A refused status does not fall back to sending a message.
  EXPECT_TRUE(sent().empty());
}

TEST_F(ChatShareLinkTest, RefusedAddressesFetchNothingAndAFailedFetchSendsNothing) {
  open("20002", "Peer");
  for (const std::string text : {"ftp://x", "javascript:alert(1)", "two words"}) {
    SCOPED_TRACE(text);
    ASSERT_NO_FATAL_FAILURE(shareFromTheGrid(text));
    ASSERT_TRUE(hud());
    // The two labels are joined so that the check holds whichever of them carries the tip.
    EXPECT_EQ(hud()->labelText() + hud()->detailsLabelText(), "无效URL");
    EXPECT_TRUE(requestsTo("/proxy/fetch").empty());
    // Gives the tip time to disappear, so that the next round finds its own HUD and not this one.
    env_.advance(3);
    driver.settle();
  }
  ASSERT_NO_FATAL_FAILURE(shareFromTheGrid("news.example/missing"));
  answerLast("/proxy/fetch",
             json{{"apistatus", 0}, {"result", {{"error_code", "10404"}, {"error", "page not available"}}}});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(driver.isShowing("page not available"));
  // The failed fetch passes nullopt to the block, which must take the waiting HUD down while the
  // error text stays visible.
  EXPECT_FALSE(driver.isShowing("请稍等"));
}

}  // namespace chat_share_link_test
}  // namespace parlix::test
