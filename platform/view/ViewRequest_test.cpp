// The device view's checks on what a browser sends.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/view/ViewRequest.h"

namespace parlix::view {
namespace view_request_test {

// Shared by the tests below, whose points lie on or just beyond its edges.
constexpr ui::Size kScreen{320, 568};

TEST(ViewRequestTest, OnlyLoopbackHostNamesPass) {
  // Besides the plain names, the table tries the near misses: an allowed name as the start of a
  // longer one, a neighbouring address, and ports that are empty, not numeric, too long or given
  // twice.
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},          {"127.0.0.1:8080", true},     {"localhost", true},
      {"LocalHost:5", true},        {" localhost:8080 ", true},   {"", false},
      {"evil.example", false},      {"localhost.evil.example", false},
      {"127.0.0.1.nip.io", false},  {"127.0.0.2", false},         {"[::1]:80", false},
      {"localhost:", false},        {"localhost:80a", false},     {"localhost:123456", false},
      {"0.0.0.0", false},           {"127.0.0.1:80:80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedHost(c.host), c.allowed) << c.host;
}

TEST(ViewRequestTest, FindsTheKeyCookieAmongOthers) {
  // The name must match whole, so neither a longer prefix nor a "_8080" suffix counts. Blanks
  // around the name and the value are dropped, and a part without '=' is passed over.
  struct Case {
    const char* header;
    const char* value;
  } cases[] = {
      {"parlix_view_key=abc", "abc"},
      {"a=1; parlix_view_key=abc; b=2", "abc"},
      {"a=1;parlix_view_key = abc ", "abc"},
      {"xparlix_view_key=abc", ""},
      {"parlix_view_key_8080=abc", ""},
      {"parlix_view_key", ""},
      {"", ""},
      {";;=;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cookieValue(c.header, kKeyCookie), c.value) << c.header;
}

TEST(ViewRequestTest, KeyMustMatchExactly) {
  EXPECT_TRUE(keyMatches("k3y", "k3y"));
  EXPECT_FALSE(keyMatches("k3", "k3y"));
  EXPECT_FALSE(keyMatches("k3Y", "k3y"));
  EXPECT_FALSE(keyMatches("", ""));  // a view without a key admits nobody
  auto a = makeRandomKey(), b = makeRandomKey();
  // Two hex digits for each of the 32 bytes. An empty key from a failed random source would fail
  // here too.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
}

TEST(ViewRequestTest, ParsesEachKindOfEvent) {
  // y = 568 is exactly the bottom edge, so this also shows that the edge is accepted.
  auto down = parseInputEvent(R"({"type":"pointer","phase":"down","x":10.5,"y":568})", kScreen);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->kind, InputEvent::Kind::Pointer);
  EXPECT_EQ(down->phase, PointerPhase::Down);
  EXPECT_EQ(down->point.x, 10.5);
  EXPECT_EQ(down->point.y, 568);

  auto wheel = parseInputEvent(R"({"type":"wheel","x":1,"y":2,"dx":0,"dy":-120})", kScreen);
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->dy, -120);

  auto text = parseInputEvent(R"({"type":"text","text":"你好"})", kScreen);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "你好");

  // In the raw string \n and \t are JSON escapes; the parser turns them into real control
  // characters, which paste allows and typed text does not.
  auto paste = parseInputEvent(R"({"type":"paste","text":"a\nb\tc"})", kScreen);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->text, "a\nb\tc");

  auto key = parseInputEvent(R"({"type":"key","key":"ArrowLeft"})", kScreen);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, Key::Left);

  EXPECT_TRUE(parseInputEvent(R"({"type":"home"})", kScreen));
}

TEST(ViewRequestTest, RefusesMalformedEvents) {
  // One byte over the limit; the last check of this test uses exactly the limit, so together they
  // fix the boundary.
  std::string longText(kMaxInputText + 1, 'a');
  const std::string cases[] = {
      "",
      "null",
      "[]",
      "{",
      R"({"type":1})",
      R"({"phase":"down","x":1,"y":1})",
      R"({"type":"shake"})",
      R"({"type":"pointer","phase":"hover","x":1,"y":1})",
      R"({"type":"pointer","phase":"down","x":"1","y":1})",
      R"({"type":"pointer","phase":"down","x":1})",
      R"({"type":"pointer","phase":"down","x":-0.5,"y":1})",
      R"({"type":"pointer","phase":"down","x":320.01,"y":1})",
      R"({"type":"pointer","phase":"down","x":1,"y":1e400})",
      R"({"type":"wheel","x":1,"y":1,"dx":0})",
      R"({"type":"wheel","x":1,"y":1,"dx":0,"dy":5001})",
      R"({"type":"text"})",
      R"({"type":"text","text":""})",
      R"({"type":"text","text":"a\nb"})",
      R"({"type":"text","text":"\u0000"})",
      R"({"type":"paste","text":"a\u001bb"})",
      R"({"type":"text","text":")" + longText + R"("})",
      "{\"type\":\"text\",\"text\":\"\xff\xfe\"}",
      R"({"type":"key","key":"F5"})",
      R"({"type":"key"})",
      std::string(kMaxRequestBody + 1, ' ') + R"({"type":"home"})",
  };
  for (const auto& body : cases) {
    // Declared inside the loop so that a reason left by one body cannot count for the next. Each
    // refusal must give a reason as well as no event.
    std::string why;
    EXPECT_FALSE(parseInputEvent(body, kScreen, &why)) << body.substr(0, 80);
    EXPECT_FALSE(why.empty()) << body.substr(0, 80);
  }
  // The longest allowed text passes.
  EXPECT_TRUE(parseInputEvent(R"({"type":"text","text":")" + std::string(kMaxInputText, 'a') + R"("})", kScreen));
}

// Mutations of valid bodies: never a crash, and whatever parses stays in bounds.
TEST(ViewRequestTest, MutatedBodiesParseSafely) {
  const std::string seeds[] = {
      R"({"type":"pointer","phase":"move","x":160,"y":284})",
      R"({"type":"wheel","x":1,"y":2,"dx":3,"dy":-4})",
      R"({"type":"paste","text":"你好\nworld"})",
      R"({"type":"key","key":"Enter"})",
  };
  // The fixed seed repeats the same mutations on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string body = seeds[rng() % std::size(seeds)];
    // One to four edits keep the body close to a valid one, so that some still parse and reach the
    // checks below.
    int edits = 1 + int(rng() % 4);
    // An earlier erase can empty the body, and the modulo by its size would then divide by zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      size_t at = rng() % body.size();
      switch (rng() % 3) {
        case 0: body[at] = char(rng() % 256); break;
        // erase() stops at the end of the string, so a count beyond it is harmless; `at` is below
        // the size.
        case 1: body.erase(at, 1 + rng() % 3); break;
        default: body.insert(at, 1, char(rng() % 256)); break;
      }
    }
    auto event = parseInputEvent(body, kScreen);
    // A refusal is a valid outcome; only the events that do parse must keep to the limits.
    if (!event) continue;
    // Checked for every kind: an event without a position still has its default point, which must
    // lie on the screen too.
    EXPECT_GE(event->point.x, 0);
    EXPECT_LE(event->point.x, kScreen.width);
    EXPECT_GE(event->point.y, 0);
    EXPECT_LE(event->point.y, kScreen.height);
    EXPECT_LE(event->text.size(), kMaxInputText);
  }
}

}  // namespace
}  // namespace parlix::view
