// Cloud expressions: which keyword a text holds, and the burst of falling
// pictures it starts, all on mock time with a fixed random source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/ChatCloudBurst.h"
#include "chat/test/ChatScreenTest.h"
#include "platform/ui/ImageView.h"

namespace parlix::test {
namespace cloud_expression_burst_test {

using nlohmann::json;

// Besides plain words the list holds a name with pattern characters, an id shaped like a path and
// one name under two ids, for the literal match, the refused id and the choice between duplicates.
const json kKeywords = json::array({{{"name", "晚安"}, {"id", "20"}},
                                    {{"name", "生日快乐"}, {"id", "69"}},
                                    {{"name", "Happy"}, {"id", "71"}},
                                    {{"name", "a.*b"}, {"id", "5"}},
                                    {{"name", "坏图"}, {"id", "../x"}},
                                    {{"name", "早安"}, {"id", "30"}},
                                    {{"name", "早安"}, {"id", "31"}}});

// Pins the matching rules: bracketed names do not count, case is ignored, the rightmost keyword
// wins, and of two entries with the same name the later one does, so 早安 gives 31.
TEST(CloudExpressionBurstMatchTest, KeywordsAreLiteralTextAndTheRightmostWins) {
  struct Case {
    const char* text;
    bool found;
    const char* tag;
  };
  const Case cases[] = {
      {"晚安", true, "20"},
      {"[晚安]", false, ""},
      {"[晚安] 生日快乐", true, "69"},
      {"生日快乐呀, 晚安", true, "20"},
      {"晚安 生日快乐", true, "69"},
      {"HAPPY new year", true, "71"},
      {"aXXb", false, ""},
      {"x a.*b y", true, "5"},
      {"坏图", false, ""},
      {"早安", true, "31"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new burst for each case keeps the tag of one text from passing as the result of the next.
    // No chat is needed for matching alone.
    auto burst = std::make_shared<ChatCloudBurst>(std::weak_ptr<ChatViewController>(), [] { return 0u; });
    EXPECT_EQ(burst->checkTextIfExpression(c.text, kKeywords), c.found);
    EXPECT_EQ(burst->cloudTag(), c.tag);
  }
  auto burst = std::make_shared<ChatCloudBurst>(std::weak_ptr<ChatViewController>(), [] { return 0u; });
  EXPECT_FALSE(burst->checkTextIfExpression("晚安", json::array()));
}

// Opens a chat with the keyword list and a burst whose random source is fixed, so picture counts
// and sizes can be checked tick by tick.
class CloudExpressionBurstTest : public ChatScreenTest {
 protected:
  void openWithKeywords() {
    // The burst's pictures land only when the test lets the time pass.
    driver.setSettlesAnimations(false);
    open("20002", "Peer");
    chat->expressionArray = kKeywords;
    // Every random number is 7: both larger pictures fall at tick 7.
    chat->cloudBurst_ = std::make_shared<ChatCloudBurst>(chat, [] { return 7u; });
  }
  // Types and sends through the input field as a user would. A failed ASSERT leaves just this
  // helper, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
  void send(const std::string& text) {
    ASSERT_TRUE(driver.tap(chat->growingTextView));
    ASSERT_TRUE(driver.typeText(text));
    ASSERT_TRUE(driver.pressReturn());
    driver.settle();
  }
  // Falling pictures now on the layer.
  int falling() const { return chat->cloudExpressionView ? int(chat->cloudExpressionView->subviews().size()) : 0; }
  int ticks() const { return chat->cloudBurst_->cloudExpressionHasAddedGroupNum(); }
  // Pictures are falling where the user sees them.
  bool showing() const {
    // A layer that exists but is hidden, detached or empty counts as not showing.
    const auto& layer = chat->cloudExpressionView;
    return layer && !layer->isHidden() && layer->isInViewHierarchy() && !layer->subviews().empty();
  }
};

TEST_F(CloudExpressionBurstTest, SentKeywordRunsSixteenTicksThenTheLayerGoes) {
  openWithKeywords();
  ASSERT_TRUE(chat->containerView);
  ASSERT_NO_FATAL_FAILURE(send("晚安"));
  ASSERT_EQ(chat->cloudBurst_->cloudTag(), "20");
  ASSERT_TRUE(chat->cloudExpressionView);
  EXPECT_TRUE(chat->cloudExpressionView->isInViewHierarchy());
  EXPECT_EQ(chat->cloudExpressionView->frame(), chat->tableView->frame());
  // The first tick comes with the send itself, before any mock time has passed.
  EXPECT_EQ(ticks(), 1);
  EXPECT_EQ(falling(), 3);
  auto first = std::dynamic_pointer_cast<ui::ImageView>(chat->cloudExpressionView->subviews().front());
  ASSERT_TRUE(first && first->image());
  EXPECT_EQ(first->image()->name(), "expression/Expression20_60.png");
  EXPECT_EQ(first->frame().width(), 30);
  EXPECT_EQ(first->frame().height(), 30);

  // Ticks are half a second apart: 3.0 seconds add 6 to the first one.
  env_.advance(3.0);  // ticks 2 to 7
  EXPECT_EQ(ticks(), 7);
  env_.advance(0.5);  // tick 8 (k = 7): one 50-point picture as well
  EXPECT_EQ(ticks(), 8);
  bool big = false;
  // Small pictures are 30 points wide, so a width of 50 identifies the larger one.
  for (const auto& v : chat->cloudExpressionView->subviews()) big = big || v->frame().width() == 50;
  EXPECT_TRUE(big);

  // Eight more half-second ticks, 8 + 8 = 16, after which the burst stops while its last pictures
  // may still be falling.
  env_.advance(4.0);  // to tick 16
  EXPECT_EQ(ticks(), 16);
  EXPECT_FALSE(chat->cloudBurst_->running());
  env_.advance(0.5);
  EXPECT_EQ(ticks(), 16) << "no seventeenth tick";
  env_.advance(4.0);
  driver.settle();
  EXPECT_FALSE(chat->cloudExpressionView) << "the layer goes once the last picture has landed";
  // The bar still grows and the keyboard still moves the table without the layer.
  ASSERT_NO_FATAL_FAILURE(send(std::string(120, 'x')));
  EXPECT_FALSE(showing());
  ASSERT_NO_FATAL_FAILURE(send("晚安"));
  ASSERT_TRUE(chat->cloudExpressionView) << "the next burst makes a new layer";
  EXPECT_TRUE(chat->cloudExpressionView->isInViewHierarchy());
}

TEST_F(CloudExpressionBurstTest, NoRestartInTheFirstTenTicksAndARestartAfter) {
  openWithKeywords();
  ASSERT_NO_FATAL_FAILURE(send("晚安"));
  // Four ticks after the first make 5, still within the span where a new keyword is ignored and
  // the old tag stays.
  env_.advance(2.0);  // tick 5
  ASSERT_EQ(ticks(), 5);
  ASSERT_NO_FATAL_FAILURE(send("生日快乐"));
  EXPECT_EQ(chat->cloudBurst_->cloudTag(), "20");
  EXPECT_EQ(ticks(), 5);
  // Six more ticks, 5 + 6 = 11, put the burst past its tenth tick, so the next keyword replaces
  // the tag and the count returns to 1.
  env_.advance(3.0);  // tick 11
  ASSERT_EQ(ticks(), 11);
  ASSERT_NO_FATAL_FAILURE(send("生日快乐"));
  EXPECT_EQ(chat->cloudBurst_->cloudTag(), "69");
  EXPECT_EQ(ticks(), 1) << "started over";
}

TEST_F(CloudExpressionBurstTest, LongTextMarkupAndLeavingStartNoPictures) {
  openWithKeywords();
  // 98 letters, two Chinese characters and one more letter make 101 units. The length stops the
  // pictures but not the match, so the tag is still set.
  ASSERT_NO_FATAL_FAILURE(send(std::string(98, 'x') + "晚安x"));  // 101 units
  EXPECT_FALSE(showing());
  EXPECT_EQ(chat->cloudBurst_->cloudTag(), "20") << "matched, though no burst";
  ASSERT_NO_FATAL_FAILURE(send("[晚安]"));
  EXPECT_FALSE(showing());

  ASSERT_NO_FATAL_FAILURE(send("晚安"));
  ASSERT_TRUE(chat->cloudExpressionView);
  env_.advance(1.0);
  // Closing in mid-burst must freeze the tick count and take the layer out of its parent, although
  // the chat still holds the view.
  chat->closeImageAnimation();
  const int at = ticks();
  env_.advance(2.0);
  EXPECT_EQ(ticks(), at);
  EXPECT_FALSE(chat->cloudExpressionView->superview());
}

}  // namespace cloud_expression_burst_test
}  // namespace parlix::test
