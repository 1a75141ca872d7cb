/*
 * Checks the common helpers mostly through tables: a row holds an input and the expected result,
 * and one loop runs them all. Text, version, query and picture helpers are judged by their return
 * value alone. Dates, device facts, analytics and configuration also depend on state shared by the
 * process, such as the default time zone, an installed provider, a hook or the engine. Where a
 * test installs a provider or hook that refers to its own variables, it removes it before it ends.
 */
#include "Engine/Common/KRCommonUtils.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/Model/test/FakeEngineAccess.h"
#include "Engine/Model/test/RecordTestSupport.h"
#include "Engine/Services/EngineServices.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Core/Manager/AnalysisManager.h"

namespace parlix {
namespace kr_common_utils_test {

using nlohmann::json;

// Only one capital "G" at the very front is taken off: "GG1" keeps its second one, and "g12" is
// not a chat id in this form, so it comes back whole.
TEST(KRCommonUtilsTest, GroupChatIds) {
  EXPECT_EQ(KRCommonUtils::GroupChatIdFromGroupId("2003417"), "G2003417");
  struct {
    const char* chatId;
    const char* groupId;
  } const cases[] = {{"G2003417", "2003417"}, {"G", ""}, {"2003417", "2003417"},
                     {"g12", "g12"},          {"", ""},  {"GG1", "G1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(KRCommonUtils::GroupIdFromGroupChatId(c.chatId), c.groupId) << c.chatId;
  }
}

// The length is the weight halved and rounded up. "abc" weighs 3 and so counts 2; "周末 go" weighs
// 2+2 for the characters, 1 for the space and 2 for the letters, 7 in all, and counts 4. The emoji
// is two units above 127, hence weight 4 and length 2.
TEST(KRCommonUtilsTest, ServiceTextLength) {
  struct {
    const char* text;
    int64_t weight;
    int64_t length;
  } const cases[] = {
      {"", 0, 0},        {"ab", 2, 1},        {"abc", 3, 2},
      {"中文", 4, 2},    {"a中", 3, 2},       {"😀", 4, 2},  // two UTF-16 units
      {"周末 go", 7, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRCommonUtils::getDistinctAsciiTextNum(c.text), c.weight) << c.text;
    EXPECT_EQ(KRCommonUtils::getHanziTextNum(c.text), c.length) << c.text;
  }
}

// A maximum of n allows a weight of 2n. "abcde" with 2 keeps four letters of weight 1. In "a👍🏽b"
// the emoji is four units and weighs 8: with 3 the allowed 6 ends inside it, so all of it goes and
// "a" is left, while with 5 the total 1+8+1=10 just fits.
TEST(KRCommonUtilsTest, CuttingTextNeverSplitsACharacter) {
  struct {
    const char* text;
    int64_t max;
    const char* expected;
  } const cases[] = {
      {"a中", 1, "a"},        // the sum reaches 3 at the Chinese character
      {"abcde", 2, "abcd"},   //
      {"abc", 2, "abc"},      // fits whole
      {"中文", 5, "中文"},    //
      {"😀", 1, ""},          // the limit falls inside a surrogate pair
      {"中😀", 2, "中"},      //
      {"a👍🏽b", 3, "a"},      // inside an emoji with a skin-tone modifier
      {"a👍🏽b", 5, "a👍🏽b"},  //
      {"abc", 0, ""},         //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRCommonUtils::getHanziTextWithText(c.text, c.max), c.expected)
        << c.text << " max " << c.max;
  }
}

TEST(KRCommonUtilsTest, VersionComparison) {
  struct {
    const char* version;
    const char* other;
    bool greater;
  } const cases[] = {
      {"1.10", "1.9", true},   {"1.9", "1.10", false}, {"1.0", "1", false},
      {"2.0", "2.0.1", false}, {"2.0.1", "2.0", true}, {"3", "2.9.9", true},
      {"2.9.9", "3", false},   {"1.2", "1.2", false},  {"1.2.0.0", "1.2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KRCommonUtils::isVersion(c.version, c.other), c.greater)
        << c.version << " > " << c.other;
  }
}

// In the long query "b" has no "=" and "c=2=3" has two, so both are dropped. The second "a"
// replaces the first, and "e=" stays with an empty value.
TEST(KRCommonUtilsTest, QueryTextToDictionary) {
  EXPECT_EQ(KRCommonUtils::getParamDictFrom("a=1&b&c=2=3&d=x%20y+z&a=9&e=&n=%E5%90%8D"),
            json({{"a", "9"}, {"d", "x y z"}, {"e", ""}, {"n", "名"}}));
  // An escape that names no UTF-8 text cannot become a JSON text.
  EXPECT_EQ(KRCommonUtils::getParamDictFrom("bad=%FF&ok=1"), json({{"ok", "1"}}));
  // No pairs give an empty object, not a JSON null.
  EXPECT_EQ(KRCommonUtils::getParamDictFrom(""), json::object());
}

// "?", "=" and "&" stay as they are, while "/", ":" and "." are escaped, so the result contains no
// path separator. A "%" turns into "%25", which means that encoding a text twice changes it twice.
TEST(KRCommonUtilsTest, FileNameEncoding) {
  struct {
    const char* text;
    const char* encoded;
  } const cases[] = {
      {"/users/show?uid=5&count=20", "%2Fusers%2Fshow?uid=5&count=20"},
      {"http://a.b/c", "http%3A%2F%2Fa%2Eb%2Fc"},
      {"名 字", "%E5%90%8D%20%E5%AD%97"},
      {"100%", "100%25"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KRCommonUtils::fileNameEncodedString(c.text), c.encoded);
}

// The first row counts two bracket tokens and one emoji. "[toolongname]" is 13 units with its
// brackets, over the limit of seven, so it is plain text and holds no emoji to count.
TEST(KRCommonUtilsTest, ExpressionCount) {
  struct {
    const char* text;
    int64_t count;
  } const cases[] = {
      {"[微笑]hi😀[大笑]", 3},
      {"[a][b]", 2},
      {"[toolongname]!", 0},  // longer than seven characters: plain text
      {"👍🏽 and 🇨🇳", 2},      // a modifier sequence and a flag count once each
      {"abc", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(KRCommonUtils::emojiCountInText(c.text), c.count) << c.text;
  // A "[" that is not closed before the text ends does not start a piece of its own; it stays in
  // the plain run with the character before it.
  EXPECT_EQ(KRCommonUtils::splitExpressionText("我[微笑]了[x"),
            (std::vector<std::string>{"我", "[微笑]", "了[x"}));
}

// Where a bracket run counted by characters and one walked by UTF-16 units
// part ways: tokens are measured in units, and empty brackets are a token.
TEST(KRCommonUtilsTest, ExpressionTokensAreMeasuredInUtf16Units) {
  // The limit of seven includes the brackets. "[a" with two emoji and "]" is 1+1+4+1=7 units and a
  // token, so its emoji are not counted separately. One more letter makes eight: the run then
  // stays joined to the "x" in front, and its two emoji are counted.
  struct {
    const char* text;
    std::vector<std::string> pieces;
    int64_t count;
  } const cases[] = {
      {"[]", {"[]"}, 1},
      {"a[]b", {"a", "[]", "b"}, 1},
      {"[]x[abcde]", {"[]", "x", "[abcde]"}, 2},
      // Three emoji are six units: with the brackets eight, so no token, and
      // each emoji counts on its own.
      {"x[\U0001F600\U0001F600\U0001F600]", {"x[\U0001F600\U0001F600\U0001F600]"}, 3},
      {"x[ab\U0001F600\U0001F600]", {"x[ab\U0001F600\U0001F600]"}, 2},
      {"[a\U0001F600\U0001F600]", {"[a\U0001F600\U0001F600]"}, 1},  // seven units: a token
      {"[\n]", {"[\n]"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KRCommonUtils::splitExpressionText(c.text), c.pieces);
    EXPECT_EQ(KRCommonUtils::emojiCountInText(c.text), c.count);
  }
  // Only the first and last characters are looked at, not the length: this text has ten units, and
  // the splitter would not cut it out as a token.
  EXPECT_TRUE(KRCommonUtils::isExpressionToken("[abcdefgh]"));
  EXPECT_FALSE(KRCommonUtils::isExpressionToken("x[ab]"));
  // A lone "[" begins correctly but does not end with "]".
  EXPECT_FALSE(KRCommonUtils::isExpressionToken("["));
}

// "lxy" is found through the capitals L, X and Y. "ly" is not, because the letters must stand next
// to each other, in the capitals or in the full text. An empty search finds nothing.
TEST(KRCommonUtilsTest, SearchesAndEmails) {
  struct {
    const char* pinyin;
    const char* search;
    bool found;
  } const searches[] = {{"LinXiaoYu", "xiao", true}, {"LinXiaoYu", "LXY", true},
                        {"LinXiaoYu", "lxy", true},  {"LinXiaoYu", "ly", false},
                        {"LinXiaoYu", "", false},    {"", "a", false}};
  for (const auto& c : searches) {
    EXPECT_EQ(KRCommonUtils::searchPinYin(c.pinyin, c.search), c.found) << c.search;
  }
  // The whole text has to be an address, so a valid one after "x " fails. The last part of the
  // domain is also limited in length: one letter is too short and the seven of "example" are too
  // many.
  struct {
    const char* text;
    bool valid;
  } const emails[] = {{"lin.xy+1@mail.parlix.cn", true}, {"a@b.cn", true},
                      {"a@b.c", false},  {"a@b.example", false}, {"@b.cn", false},
                      {"a b@c.cn", false}, {"x a@b.cn", false}};
  for (const auto& c : emails) EXPECT_EQ(KRCommonUtils::isValidateEmail(c.text), c.valid) << c.text;
}

TEST(KRCommonUtilsTest, SmallTextHelpers) {
  // Numbers and texts may be mixed in the array; a text joins without its quotes.
  EXPECT_EQ(KRCommonUtils::stringSplitWithCommaForIds(json({1, "2", 3.5})), "1,2,3.5");
  // This is one JSON text and not an array, even though it looks like a finished list.
  EXPECT_EQ(KRCommonUtils::stringSplitWithCommaForIds(json("1,2")), "");
  using Parts = std::vector<std::string>;
  // There is one piece more than there are separators, so a trailing comma gives a last empty
  // piece and an empty text gives one empty piece.
  EXPECT_EQ(KRCommonUtils::componentsSeparatedBy("a,,b,", ','), (Parts{"a", "", "b", ""}));
  EXPECT_EQ(KRCommonUtils::componentsSeparatedBy("", ','), (Parts{""}));
  EXPECT_EQ(KRCommonUtils::componentsSeparatedBy("-", '-'), (Parts{"", ""}));
  // Everything from "?app" onwards goes, including the unrelated parameter "b".
  EXPECT_EQ(KRCommonUtils::removeAppNameWithUrl("http://m.x/p?app=1&b=2"), "http://m.x/p");
  EXPECT_EQ(KRCommonUtils::removeAppNameWithUrl("http://m.x/p?b=2"), "http://m.x/p?b=2");
  EXPECT_EQ(KRCommonUtils::groupMsgRemindTypes(),
            (std::vector<std::string>{"remind", "undisturb", "shielded"}));
  EXPECT_EQ(KRCommonUtils::clientChannel(), "AppStore");

  std::string random = KRCommonUtils::getRandomStringForLength(64);
  ASSERT_EQ(random.size(), 64u);
  EXPECT_EQ(random.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  // Two draws of 64 letters could only be equal by a chance of 1 in 26 to the power of 64, so
  // equality means the generator repeats itself.
  EXPECT_NE(random, KRCommonUtils::getRandomStringForLength(64));
  EXPECT_EQ(KRCommonUtils::genPwd().size(), 10u);
  EXPECT_EQ(KRCommonUtils::getRandomStringForLength(0), "");
}

// The generated password is a credential: every letter equally likely, and
// no two processes (a forked child shares the parent's memory) draw the same.
TEST(KRCommonUtilsTest, GeneratedPasswordsAreUniformAndNeverRepeat) {
  std::map<char, int> counts;
  // 2600 passwords of 10 letters are 26000 letters, which makes 1000 for each of the 26.
  constexpr int kDraws = 2600;
  for (int i = 0; i < kDraws; ++i)
    for (char c : KRCommonUtils::genPwd()) ++counts[c];
  // The map is sorted, so 26 different keys running from 'a' to 'z' can only be the whole
  // lower-case alphabet.
  ASSERT_EQ(counts.size(), 26u);
  EXPECT_EQ(counts.begin()->first, 'a');
  EXPECT_EQ(counts.rbegin()->first, 'z');
  // 1000 expected per letter; the bounds are about six standard deviations.
  for (const auto& [letter, n] : counts) {
    EXPECT_GT(n, 810) << letter;
    EXPECT_LT(n, 1190) << letter;
  }

  std::set<std::string> seen;
  // Ten letters allow about 1.4 times 10 to the power of 14 passwords, so a repeat among 5000 fair
  // draws is practically impossible.
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(seen.insert(KRCommonUtils::genPwd()).second);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The fork comes after the parent has drawn many passwords, so any generator state kept in
  // memory is already set up and copied into the child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string drawn;
    for (int i = 0; i < 20; ++i) drawn += KRCommonUtils::genPwd();
    // The 20 passwords make 200 bytes, little enough for the pipe to take in one write before the
    // parent starts to read.
    const ssize_t written = write(fds[1], drawn.data(), drawn.size());
    // Leaves without running exit handlers or flushing output buffers copied from the parent, and
    // keeps the child from going on with the remaining tests.
    _exit(written == ssize_t(drawn.size()) ? 0 : 1);
  }
  // As long as the parent held a write end itself, the read below would wait forever if the child
  // ended early, because the pipe would not report its end.
  close(fds[1]);
  std::string fromChild(200, '\0');
  size_t got = 0;
  // A read may return fewer bytes than asked for, so the parts are gathered until all 200 have
  // arrived.
  while (got < fromChild.size()) {
    const ssize_t n = read(fds[0], fromChild.data() + got, fromChild.size() - got);
    // Zero is the end of the pipe and a negative value an error; either leaves the count short,
    // which the assertion on 200 then reports.
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fds[0]);
  int status = 0;
  // Collects the ended child so that it does not remain as a zombie process.
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 200u);
  for (int i = 0; i < 20; ++i) {
    const std::string mine = KRCommonUtils::genPwd();
    // Compares each new parent password with all 20 of the child, since a shared sequence could
    // show up shifted by some draws. Password j starts at byte j times 10.
    for (int j = 0; j < 20; ++j) EXPECT_NE(mine, fromChild.substr(size_t(j) * 10, 10)) << "the child repeats the parent";
  }
}

// The offset in the text decides the moment: 17:46:55 at +0800 is 09:46:55 UTC. The JSON overload
// takes the same texts, here with a padded day "02".
TEST(KRCommonUtilsTest, ServerDates) {
  base::setDefaultTimeZone("Asia/Shanghai");
  EXPECT_EQ(KRCommonUtils::dateFromUSDateString("Tue May 31 17:46:55 +0800 2011"),
            test::utcDate(2011, 5, 31, 9, 46, 55));
  EXPECT_EQ(KRCommonUtils::dateFromUSDateString(json("Sat Mar 02 10:15:00 +0800 2013")),
            test::utcDate(2013, 3, 2, 2, 15, 0));
  EXPECT_EQ(KRCommonUtils::dateFromUSDateString("2011-05-31 17:46:55"), std::nullopt);
  // A JSON number is not text, so it gives no date and is not read as a count of seconds.
  EXPECT_EQ(KRCommonUtils::dateFromUSDateString(json(1306835215)), std::nullopt);
  base::DateFormatter formatter = KRCommonUtils::dateFormatterOFUS();
  EXPECT_EQ(formatter.pattern(), "EEE MMM d HH:mm:ss zzzz yyyy");
  EXPECT_EQ(formatter.localeId(), "en_US");
}

// Whatever path a text takes, its date is the one the service formatter reads.
TEST(KRCommonUtilsTest, ServerDatesAgreeWithTheFormatter) {
  base::setDefaultTimeZone("Asia/Shanghai");
  const base::DateFormatter formatter = KRCommonUtils::dateFormatterOFUS();
  const char* texts[] = {
      "Tue May 31 17:46:55 +0800 2011", "Wed Jun 1 01:46:55 +0800 2011",  "Mon May 30 21:46:55 -1200 2011",
      "Thu Jan 1 00:00:00 +0000 1970",  "Wed Dec 31 23:59:59 -0130 1969", "Thu Feb 29 12:00:00 +0800 2024",
      "Tue Feb 29 12:00:00 +0800 2000", "Fri Dec 31 23:59:59 +1400 9999", "Tue May 31 17:46:55 +08:00 2011",
      "Tue May 31 17:46:55 GMT+08:00 2011", "Tue May 31 17:46:55 China Standard Time 2011",
      // A weekday that does not match, case and padding the service never sends.
      "Wed May 31 17:46:55 +0800 2011", "tue may 31 17:46:55 +0800 2011", "Tue May 31 7:46:55 +0800 2011",
      "Tue May  31 17:46:55 +0800 2011",
      // Not dates.
      "Mon Feb 29 12:00:00 +0800 2100", "Tue May 32 17:46:55 +0800 2011", "Tue May 31 24:00:00 +0800 2011",
      "Tue May 31 17:60:55 +0800 2011", "Tue May 0 17:46:55 +0800 2011", "Tue Foo 31 17:46:55 +0800 2011",
      "Tue May 31 17:46:55 +0800 2011 ", "Tue May 31 17:46:55 *0800 2011", "", "Tue"};
  for (const char* text : texts) {
    EXPECT_EQ(KRCommonUtils::dateFromUSDateString(text), formatter.date(text)) << text;
    // Again: a text read before gives the same date.
    EXPECT_EQ(KRCommonUtils::dateFromUSDateString(text), formatter.date(text)) << text;
  }
  EXPECT_EQ(KRCommonUtils::dateFromUSDateString("Thu Feb 29 12:00:00 +0800 2024"),
            test::utcDate(2024, 2, 29, 4, 0, 0));
  // The offset is negative, so UTC is later: 23:59:59 plus 1:30 is 01:29:59 on the next day, which
  // is also in the next year.
  EXPECT_EQ(KRCommonUtils::dateFromUSDateString("Wed Dec 31 23:59:59 -0130 1969"),
            test::utcDate(1970, 1, 1, 1, 29, 59));
}

// Engine threads read server dates at the same time as the main thread.
TEST(KRCommonUtilsTest, ServerDatesReadOnManyThreads) {
  base::setDefaultTimeZone("Asia/Shanghai");
  const std::pair<std::string, base::Date> expected[] = {
      {"Tue May 31 17:46:55 +0800 2011", test::utcDate(2011, 5, 31, 9, 46, 55)},
      {"Tue May 31 17:46:55 GMT+08:00 2011", test::utcDate(2011, 5, 31, 9, 46, 55)},
      {"Sat Mar 2 10:15:00 China Standard Time 2013", test::utcDate(2013, 3, 2, 2, 15, 0)},
  };
  // Mismatches are only counted in the threads, with an atomic, and judged once after all have
  // been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Adding the thread number shifts the starting text: thread 0 begins with the first,
        // thread 1 with the second.
        const auto& [text, date] = expected[size_t(i + t) % std::size(expected)];
        if (KRCommonUtils::dateFromUSDateString(text) != date) ++wrong;
      }
    });
  }
  // The threads refer to the local table and counter, so they must end before those go out of
  // scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(KRCommonUtilsTest, DeviceInfoComesFromTheInstalledProvider) {
  // With no provider the default device applies: height 0 matches no phone model, and system
  // version 7 already counts as the upper SDK. This holds only while no other test has left a
  // provider installed.
  EXPECT_FALSE(KRCommonUtils::isIphone5());
  EXPECT_TRUE(KRCommonUtils::isUpperSDK());
  struct {
    double height;
    int version;
    bool iphone5, iphone4, upper;
  } const cases[] = {{568, 7, true, false, true}, {480, 6, false, true, false},
                     {667, 8, false, false, true}};
  // Height 568 selects one model and 480 the other, while 667 is neither. The SDK test is true
  // from version 7 on.
  for (const auto& c : cases) {
    KRCommonUtils::setDeviceInfoProvider([&] {
      return KRCommonUtils::DeviceInfo{c.height, c.version};
    });
    EXPECT_EQ(KRCommonUtils::isIphone5(), c.iphone5);
    EXPECT_EQ(KRCommonUtils::isIphone4(), c.iphone4);
    EXPECT_EQ(KRCommonUtils::isUpperSDK(), c.upper);
  }
  // The last provider refers to a row of the local table, so it has to go before the test returns.
  KRCommonUtils::setDeviceInfoProvider(nullptr);
}

// The size is the sum over the files at all depths, 100+20+3=123, with nothing added for the
// folders themselves. A missing folder gives 0 and not an error.
TEST(KRCommonUtilsTest, FolderSizeAndFreeSpace) {
  base::test::ScopedSandbox sandbox;
  std::string folder = base::Sandbox::cachesPath() + "/sizes";
  ASSERT_TRUE(base::file::createDirectories(folder + "/deeper/deepest"));
  ASSERT_TRUE(base::file::writeAtomically(folder + "/a", std::string(100, 'a')));
  ASSERT_TRUE(base::file::writeAtomically(folder + "/deeper/b", std::string(20, 'b')));
  ASSERT_TRUE(base::file::writeAtomically(folder + "/deeper/deepest/c", std::string(3, 'c')));
  EXPECT_EQ(KRCommonUtils::getDirectorySizeForPath(folder), 123u);
  EXPECT_EQ(KRCommonUtils::getDirectorySizeForPath(folder + "/missing"), 0u);
  EXPECT_GT(KRCommonUtils::freeDiskSpaceInBytes(), 0);
}

TEST(KRCommonUtilsTest, RecordEventCountsOnce) {
  std::vector<AnalysisManager::Event> events;
  // The hook writes into the local list by reference, which is why it is removed before the
  // results are checked.
  AnalysisManager::shareInstance().setEventHookForTesting(
      [&](const AnalysisManager::Event& e) { events.push_back(e); });
  KRCommonUtils::recordEvent("group_share", json({{"gid", "2003417"}}));
  // A JSON null stands for "no parameters": the event then carries no segmentation at all, while
  // its count is still 1.
  KRCommonUtils::recordEvent("open_radar", json());
  AnalysisManager::shareInstance().setEventHookForTesting(nullptr);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, "group_share");
  EXPECT_EQ(events[0].segmentation, json({{"gid", "2003417"}}));
  EXPECT_EQ(events[0].count, 1);
  EXPECT_EQ(events[1].segmentation, std::nullopt);
  EXPECT_EQ(events[1].count, 1);
}

class KRCommonUtilsPictureTest : public test::RecordTest {};

TEST_F(KRCommonUtilsPictureTest, PictureAddresses) {
  // With an empty base address the comparisons below would pass for a bare path, so this is ruled
  // out first.
  ASSERT_FALSE(base().empty());
  EXPECT_EQ(KRCommonUtils::getPicUrlWithPicId("p9001", 200), base() + "/pic/p9001/200");
  // A size of 0 is written into the address like any other; only an empty id gives no address.
  EXPECT_EQ(KRCommonUtils::getPicUrlWithPicId("p9001", 0), base() + "/pic/p9001/0");
  EXPECT_EQ(KRCommonUtils::getPicUrlWithPicId("", 200), std::nullopt);
}

// The configuration lookups, over the bundled default, a fetched
// configuration and configurations that lack or mistype a level.
TEST(KRCommonUtilsTest, GlobalConfigurationLookups) {
  base::test::ScopedSandbox sandbox;
  auto bundled = base::PropertyList::readFile(base::Sandbox::pathForResource("globalDefaultConfig", ""));
  ASSERT_TRUE(bundled);
  // The values differ from the defaults, so a lookup that fell back would be noticed. The vip
  // limit is the text "80" and is expected as the number 80.
  const json fetched = {
      {"limits",
       {{"group_join", {{"max", 30}}},
        {"vip_group_join", {{"max", "80"}}},
        {"message", {{"max", 1200}}},
        {"message_emoji", {{"max", 40}}},
        {"ring_period", {{"max", 9}}},
        {"audio", {{"max", 90}}}}},
      {"variables", {{"ring_period", 2.5}}},
      {"client_features", {{"audio", {{"record", 0.5}, {"type", "speex"}}}}}};
  // Breaks a different level in each place: a text or an array where an object belongs, or an
  // object without "max". The audio type 7 is still returned, because that lookup hands out the
  // stored value without asking for a certain type.
  const json mistyped = {{"limits", {{"group_join", "40"}, {"message", {{"min", 1}}}, {"audio", json::array()}}},
                         {"variables", "x"},
                         {"client_features", {{"audio", {{"type", 7}}}}}};

  // The two group limits are for user level 0 and level 5. With no "limits" both are 0, but with
  // an empty "limits" both are 20, so a missing section and a missing entry must be kept apart.
  struct Expected {
    int64_t groups, vipGroups, text, emoji, maxRing;
    float ring;
    int64_t audio;
    float packet;
    // Empty means that the entry is missing, which is different from a stored value of an
    // unexpected type.
    std::optional<json> audioType;
    bool limits, features;
  };
  struct {
    const char* name;
    json config;
    Expected e;
  } const cases[] = {
      {"bundled", bundled->toJson(), {20, 50, 3000, 300, 5, 1.0F, 60, 1.0F, json("amr"), true, true}},
      {"fetched", fetched, {30, 80, 1200, 40, 9, 2.5F, 90, 0.5F, json("speex"), true, true}},
      {"empty", json::object(), {0, 0, 3000, 300, 1, 0, 0, 0, std::nullopt, false, false}},
      {"no limits", {{"variables", {{"ring_period", 3}}}}, {0, 0, 3000, 300, 1, 3, 0, 0, std::nullopt, false, false}},
      {"limits without group_join", {{"limits", json::object()}},
       {20, 20, 3000, 300, 1, 0, 0, 0, std::nullopt, true, false}},
      {"mistyped levels", mistyped, {20, 20, 3000, 300, 1, 0, 0, 0, json(7), true, true}},
      {"not an object", json::array(), {0, 0, 3000, 300, 1, 0, 0, 0, std::nullopt, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KRCommonUtils::getAddedGroupMaxNum(c.config, 0), c.e.groups);
    EXPECT_EQ(KRCommonUtils::getAddedGroupMaxNum(c.config, 5), c.e.vipGroups);
    EXPECT_EQ(KRCommonUtils::getMaxTextLenght(c.config), c.e.text);
    EXPECT_EQ(KRCommonUtils::getMaxEmojiCount(c.config), c.e.emoji);
    EXPECT_EQ(KRCommonUtils::getMaxRingPeriod(c.config), c.e.maxRing);
    EXPECT_FLOAT_EQ(KRCommonUtils::getRingPeriod(c.config), c.e.ring);
    EXPECT_EQ(KRCommonUtils::getMaxAudioDuring(c.config), c.e.audio);
    EXPECT_FLOAT_EQ(KRCommonUtils::getOnePacketAudioDuring(c.config), c.e.packet);
    EXPECT_EQ(KRCommonUtils::getAudioType(c.config), c.e.audioType);
    EXPECT_EQ(KRCommonUtils::getLimitDict(c.config).has_value(), c.e.limits);
    EXPECT_EQ(KRCommonUtils::getClientFeatureDic(c.config).has_value(), c.e.features);
  }
}

// Without arguments the lookups read the installed engine's configuration
// and signed-in user.
TEST(KRCommonUtilsTest, GlobalConfigurationLookupsReadTheEngine) {
  // Asked before an engine is installed, the lookup still answers, with its default.
  EXPECT_EQ(KRCommonUtils::getMaxTextLenght(), 3000);
  // Installs a fake engine for the rest of this test; its configuration and user level can be
  // changed between calls.
  test::ScopedEngineAccess scope;
  scope.fake().config = {{"limits", {{"group_join", {{"max", 30}}}, {"vip_group_join", {{"max", 80}}},
                                     {"message", {{"max", 99}}}}},
                         {"client_features", {{"audio", {{"type", "amr"}}}}}};
  // The same call gave 3000 a moment ago, so the configuration is read at each call and not
  // remembered.
  EXPECT_EQ(KRCommonUtils::getMaxTextLenght(), 99);
  EXPECT_EQ(KRCommonUtils::getAddedGroupMaxNum(), 30);
  // Only the level changes here, and the group limit moves from 30 to 80 because level 5 reads the
  // "vip_group_join" entry.
  scope.fake().level = 5;
  EXPECT_EQ(KRCommonUtils::getAddedGroupMaxNum(), 80);
  EXPECT_EQ(KRCommonUtils::getAudioType(), json("amr"));
  // The three entries are the ones set above, so the whole "limits" object is handed out.
  EXPECT_EQ(KRCommonUtils::getLimitDict()->size(), 3u);
}

}  // namespace
}  // namespace parlix
