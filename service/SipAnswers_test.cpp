// The busy answer the gateway gives in a callee's stead.

#include "service/SipAnswers.h"

#include <gtest/gtest.h>

#include <string>

namespace parlix::service {
namespace sip_answers_test {

// Eight header lines, two of them Via, and a To without a tag; the tests below cut, replace and
// pad this text, so its exact spelling and line count matter to them.
const std::string kInvite =
    "INVITE sip:102@sip.parlix.example SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1;rport\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-0\r\n"
    "From: <sip:101@sip.parlix.example>;tag=abc\r\n"
    "To: <sip:102@sip.parlix.example>\r\n"
    "Call-ID: call-1@127.0.0.1\r\n"
    "CSeq: 20 INVITE\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 4\r\n\r\n"
    "v=0\n";

// The value of the answer's first header line named `name`.
std::string headerOf(const std::string& answer, const std::string& name) {
  // The leading line break ties the match to the start of a line, so a name inside a value is not
  // taken for a header.
  const size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  // Skips the two characters of the line break and the two of ": " around the name.
  const size_t begin = at + name.size() + 4;
  return answer.substr(begin, answer.find("\r\n", begin) - begin);
}

TEST(SipAnswersTest, AnInviteIsAnsweredBusyWithItsDialogHeaders) {
  auto answer = busyAnswerTo(kInvite);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("SIP/2.0 486 Busy Here\r\n")) << *answer;
  EXPECT_TRUE(answer->ends_with("Content-Length: 0\r\n\r\n")) << "no body";
  EXPECT_EQ(headerOf(*answer, "Via"), "SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1;rport");
  EXPECT_NE(answer->find("Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-0\r\n"), std::string::npos)
      << "every Via, in order";
  // headerOf gives the first Via alone, so the order of the two is checked by the positions of
  // their branch values.
  EXPECT_LT(answer->find("z9hG4bK-1"), answer->find("z9hG4bK-0"));
  EXPECT_EQ(headerOf(*answer, "From"), "<sip:101@sip.parlix.example>;tag=abc");
  EXPECT_EQ(headerOf(*answer, "Call-ID"), "call-1@127.0.0.1");
  EXPECT_EQ(headerOf(*answer, "CSeq"), "20 INVITE");
  EXPECT_EQ(answer->find("application/sdp"), std::string::npos);
  // The callee's side gets a tag; a repeated INVITE hears the same one.
  const std::string to = headerOf(*answer, "To");
  EXPECT_TRUE(to.starts_with("<sip:102@sip.parlix.example>;tag=")) << to;
  // The prefix check above would also pass with an empty tag, so the value has to be longer than
  // the prefix.
  EXPECT_GT(to.size(), std::string("<sip:102@sip.parlix.example>;tag=").size());
  EXPECT_EQ(busyAnswerTo(kInvite), answer);
}

// Uses bare line feeds, one-letter names and a lower-case cseq, while headerOf looks for full
// names after CRLF, so each match also shows that the answer is written in the long form.
TEST(SipAnswersTest, CompactFormsLineFeedsAndAnExistingTagAreKept) {
  const std::string invite =
      "INVITE sip:102@sip.parlix.example SIP/2.0\n"
      "v: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-2\n"
      "f: <sip:101@sip.parlix.example>;tag=x\n"
      "t: <sip:102@sip.parlix.example;tag=uri>;tag=there\n"
      "i: call-2\n"
      "cseq: 1 INVITE\n\n";
  auto answer = busyAnswerTo(invite);
  ASSERT_TRUE(answer);
  EXPECT_EQ(headerOf(*answer, "Via"), "SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-2");
  EXPECT_EQ(headerOf(*answer, "To"), "<sip:102@sip.parlix.example;tag=uri>;tag=there");
  EXPECT_EQ(headerOf(*answer, "Call-ID"), "call-2");

  // A tag inside the address is the URI's: the answer still adds its own.
  std::string uriTag = kInvite;
  // The 32 characters replaced are the whole To line without its line break.
  uriTag.replace(uriTag.find("To: <sip:102@sip.parlix.example>"), 32, "To: <sip:102@sip.parlix.example;tag=u>");
  auto tagged = busyAnswerTo(uriTag);
  ASSERT_TRUE(tagged);
  EXPECT_TRUE(headerOf(*tagged, "To").starts_with("<sip:102@sip.parlix.example;tag=u>;tag="));
}

TEST(SipAnswersTest, WhatIsNoWholeInviteOrPassesTheBoundsGetsNoAnswer) {
  // The INVITE without every line of `header`.
  auto without = [](const std::string& header) {
    std::string text = kInvite;
    // Erases from the line break before the header up to the one after it, which keeps the
    // neighbours apart; searching again from the start removes both Via lines.
    for (size_t at = text.find("\r\n" + header); at != std::string::npos; at = text.find("\r\n" + header))
      text.erase(at, text.find("\r\n", at + 2) - at);
    return text;
  };
  std::string manyHeaders = "INVITE sip:102@sip.parlix.example SIP/2.0\r\n";
  // With 64 padding lines in front, the count passes the bound at the INVITE's first Via.
  for (size_t i = 0; i < kMaxAnsweredSipHeaders; ++i) manyHeaders += "X-Pad: " + std::to_string(i) + "\r\n";
  manyHeaders += kInvite.substr(kInvite.find("Via:"));
  std::string long_ = kInvite;
  // The padding value alone is as long as the byte bound, so the whole text exceeds it while the
  // header count stays at nine.
  long_.insert(long_.find("Content-Type"), "X-Pad: " + std::string(kMaxAnsweredSipBytes, 'a') + "\r\n");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"a BYE", "BYE" + kInvite.substr(6)},
      {"a response", "SIP/2.0 180 Ringing\r\n" + kInvite.substr(kInvite.find("Via:"))},
      {"another protocol", "INVITE sip:102@sip.parlix.example SIP/3.0" + kInvite.substr(kInvite.find("\r\n"))},
      {"no Via", without("Via:")},
      {"no From", without("From:")},
      {"no To", without("To:")},
      {"no Call-ID", without("Call-ID:")},
      {"no CSeq", without("CSeq:")},
      {"a CSeq of another method", [] {
         std::string t = kInvite;
         t.replace(t.find("20 INVITE"), 9, "20 BYE");
         return t;
       }()},
      {"too many header lines", manyHeaders},
      {"longer than the bound", long_},
  };
  for (const auto& c : cases) EXPECT_FALSE(busyAnswerTo(c.text)) << c.what;
  // The header bound is where it says.
  std::string atBound = "INVITE sip:102@sip.parlix.example SIP/2.0\r\n";
  // The INVITE's own eight header lines fill the bound.
  for (size_t i = 0; i < kMaxAnsweredSipHeaders - 8; ++i) atBound += "X-Pad: " + std::to_string(i) + "\r\n";
  // 56 padding lines and the INVITE's eight make 64, the highest count that still gets an answer.
  atBound += kInvite.substr(kInvite.find("Via:"));
  EXPECT_TRUE(busyAnswerTo(atBound)) << "within the header bound";
}

}  // namespace sip_answers_test
}  // namespace parlix::service
