/*
 * Checks the redaction scan on its own, with fixed pairs, planted secrets and pseudo-random text,
 * and then the whole logger from the macros to its sinks. The logger tests share one process-wide
 * Log, so the fixture starts each with the capture sink as its sole sink and puts the defaults
 * back afterwards. Lines cross a queue to a background thread: capturedLines() flushes before it
 * returns them, while checks on the log file flush or poll first. Threads that log are joined
 * before their lines are counted.
 */
#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace parlix::base {
namespace log_test {

namespace fs = std::filesystem;

TEST(RedactSecretsTest, MasksSecretValuesAndNothingElse) {
  const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      // Headers: the whole value up to the end of the line.
      {"Authorization: MAuth abc.def", "Authorization: ***"},
      {"GET /x HTTP/1.1\r\nauthorization:MAuth abc\r\nHost: a.com\r\n",
       "GET /x HTTP/1.1\r\nauthorization:***\r\nHost: a.com\r\n"},
      {"Refresh-Token: r-123\nAccept: */*", "Refresh-Token: ***\nAccept: */*"},
      // JSON, including escaped quotes inside the value and JSON inside a string.
      {R"({"Authorization":"MAuth abc.def","id":5})", R"({"Authorization":"***","id":5})"},
      {R"({"password" : "se\"cr,et", "user":"bob"})", R"({"password" : "***", "user":"bob"})"},
      {R"({"Access_Token":"abc","pwd":123456,"ok":true})", R"({"Access_Token":"***","pwd":***,"ok":true})"},
      {R"({"token":null,"n":1})", R"({"token":null,"n":1})"},
      {R"(body={\"passwd\":\"s3cret\",\"a\":1})", R"(body={\"passwd\":\"***\",\"a\":1})"},
      {"{'password': 'x y', 'u': 'z'}", "{'password': '***', 'u': 'z'}"},
      {R"({"password":"abc)", R"({"password":"***)"},
      // Query strings and form bodies.
      {"password=secret&x=1", "password=***&x=1"},
      {"https://api.x.com/v1/login?user=bob&PassWord=hunter2#top",
       "https://api.x.com/v1/login?user=bob&PassWord=***#top"},
      {"access_token=abc123&refresh_token=d%2Fef&scope=all", "access_token=***&refresh_token=***&scope=all"},
      {"GET /feed?sessionToken=xyz HTTP/1.1", "GET /feed?sessionToken=*** HTTP/1.1"},
      {"password=&x=1", "password=&x=1"},
      // "key = value;" listings.
      {"{\n    password = \"abc\";\n    token = abc123;\n    uid = 7;\n}",
       "{\n    password = \"***\";\n    token = ***;\n    uid = 7;\n}"},
      // Credentials after an authorization scheme, anywhere in the text.
      {"retrying with MAuth tok.en/12+3= after 401", "retrying with MAuth *** after 401"},
      {"header=(mauth  AbC123), next", "header=(mauth  ***), next"},
      // Text without secrets stays as it is.
      {"user bob signed in from 10.0.0.1 at 12:30, 3 tokens left", ""},
      {R"({"name":"token","count":2,"type":"password"})", ""},
      {"https://example.com/a?b=1&c=2#tokenize", ""},
      {"cd $PWD && ls; MAuth", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // An empty `expected` means the text must come back unchanged, so the table cannot state a
    // case whose output is empty for a non-empty input.
    std::string_view expected = c.expected.empty() ? c.input : c.expected;
    EXPECT_EQ(redactSecrets(c.input), expected);
  }
}

// Crosses 10 keys, 10 layouts and 4 values and looks only for the planted word in the output; the
// exact masked text is the table test's concern.
TEST(RedactSecretsTest, PlantedSecretNeverSurvivesAnyLayout) {
  const std::string_view keys[] = {"password", "Password", "PASSWD", "pwd", "token", "access_token",
                                   "Refresh-Token", "authorization", "user_password", "app_secret"};
  const std::string_view layouts[] = {
      "{k}={v}&a=1", "/x?a=1&{k}={v}", "\"{k}\":\"{v}\"", "{\"{k}\" : \"{v}\"}", "{k}: {v}\r\nX: y",
      "'{k}': '{v}'", "{k} = \"{v}\";", "{k}={v}; path=/", "\\\"{k}\\\":\\\"{v}\\\"", "[{k}:{v}]",
  };
  const std::string_view values[] = {"S3CR3T", "MAuth S3CR3T", "S3CR3T,more", "a b S3CR3T"};
  for (auto key : keys) {
    for (auto layout : layouts) {
      for (auto value : values) {
        std::string text(layout);
        text.replace(text.find("{k}"), 3, key);
        text.replace(text.find("{v}"), 3, value);
        // Values with spaces are only whole in quoted and header layouts.
        bool quotedOrHeader = layout.find('"') != std::string_view::npos ||
                              layout.find('\'') != std::string_view::npos ||
                              layout.find(": ") != std::string_view::npos;
        // In a form value the scan stops at the first space: "password=a b S3CR3T&a=1" gives
        // "password=*** b S3CR3T&a=1". "MAuth S3CR3T" stays in for every layout because value()
        // goes on past a scheme to its credential.
        if (value.find(' ') != std::string_view::npos && value != "MAuth S3CR3T" && !quotedOrHeader) continue;
        std::string out = redactSecrets(text);
        EXPECT_EQ(out.find("S3CR3T"), std::string::npos) << text << " -> " << out;
      }
    }
  }
}

TEST(RedactSecretsTest, HostileInputNeverCrashes) {
  // Every short string over an alphabet of the characters the scanner acts on.
  const std::string alphabet = "\"'\\=:&;{} \npassword";
  std::string text;
  // The fixed seed gives the same 20000 strings on each run, so a failure can be repeated. Lengths
  // run from 0 to 23.
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    size_t length = seed % 24;
    text.clear();
    for (size_t j = 0; j < length; ++j) {
      seed = seed * 1664525u + 1013904223u;
      // The index comes from the upper 16 bits because the low bits of a power-of-two generator
      // like this one repeat with short periods.
      text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    std::string out = redactSecrets(text);
    // A mask replaces at least one character with three and other characters are copied once, so
    // output stays within three times the input; the bound of four leaves slack.
    EXPECT_LE(out.size(), text.size() + 3 * text.size());
  }
}

class LogTest : public ::testing::Test {
 protected:
  // Without console or file, setup() installs no sink of its own. The clearing matters when a
  // capture sink is already there, since addCaptureSink() then keeps it along with its old lines.
  void SetUp() override {
    LogOptions options;
    options.console = false;
    options.minLevel = LogLevel::verbose;
    ASSERT_TRUE(Log::setup(options));
    Log::addCaptureSink();
    Log::clearCaptured();
  }
  void TearDown() override {
    // Goes before setup(), which would otherwise carry the capture sink over to the default sinks.
    // That setup() also lets go of the file sink before its folder is deleted.
    Log::removeCaptureSink();
    Log::setup(LogOptions{});
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Logs to app.log in a new temporary folder (`dir`), removed after the test.
  void logToFile() {
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/parlix-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Set before setup() is asserted, so TearDown() removes the folder even when that fails. A
    // fatal failure here leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE around its
    // calls.
    dir = pattern;
    // The level is left at its default, so from here on verbose lines are dropped; the capture
    // sink stays installed beside the file.
    LogOptions options;
    options.console = false;
    options.filePath = (dir / "app.log").string();
    ASSERT_TRUE(Log::setup(options));
  }
  // A file that cannot be opened reads as empty text, so a check that something is absent proves
  // little without one that something is present.
  std::string readLogFile(const char* name) const {
    std::ifstream in(dir / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::vector<std::string> capturedContaining(std::string_view needle) {
    std::vector<std::string> out;
    for (auto& line : Log::capturedLines()) {
      if (line.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  fs::path dir;
};

// The four macros must stay on consecutive lines right after `line` is set: the caller expects the
// numbers line, line + 1, line + 2 and line + 3. A free function gives __func__ a readable, fixed
// name.
int logAtEveryLevel() {
  int line = __LINE__ + 1;
  PLX_LOG_ERROR("e {}", 1);
  PLX_LOG_WARN("w {}", 2);
  PLX_LOG_INFO("i {}", "three");
  PLX_LOG_VERBOSE("v {} {}", 4, "{5}");
  return line;
}

TEST_F(LogTest, LinesCarryLevelFileFunctionAndLine) {
  int first = logAtEveryLevel();
  auto lines = Log::capturedLines();
  ASSERT_EQ(lines.size(), 4u);
  // '#' stands for the line number, filled in below. "{5}" is logged as an argument, so its braces
  // must come through unparsed.
  const std::string_view expected[] = {"error [Log_test.cpp:# logAtEveryLevel] e 1",
                                       "warning [Log_test.cpp:# logAtEveryLevel] w 2",
                                       "info [Log_test.cpp:# logAtEveryLevel] i three",
                                       "verbose [Log_test.cpp:# logAtEveryLevel] v 4 {5}"};
  for (int i = 0; i < 4; ++i) {
    std::string want(expected[i]);
    want.replace(want.find('#'), 1, std::to_string(first + i));
    EXPECT_NE(lines[i].find(want), std::string::npos) << lines[i] << "\nwanted: " << want;
    // Only the base name of the file, never the build path.
    EXPECT_EQ(lines[i].find("/Log_test.cpp"), std::string::npos);
  }
}

TEST_F(LogTest, MessagesBelowTheMinimumAreNeitherFormattedNorWritten) {
  int formatted = 0;
  // Counts evaluations of the macro's arguments: a call below the minimum must skip them
  // altogether, so the one kept line reads "kept 1".
  auto count = [&] { return ++formatted; };
  Log::setMinLevel(LogLevel::warning);
  PLX_LOG_VERBOSE("{}", count());
  PLX_LOG_INFO("{}", count());
  PLX_LOG_WARN("kept {}", count());
  EXPECT_EQ(formatted, 1);
  auto lines = Log::capturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kept 1"), std::string::npos);
}

TEST_F(LogTest, SecretsAreRedactedBeforeReachingAnySink) {
  ASSERT_NO_FATAL_FAILURE(logToFile());

  PLX_LOG_INFO("request headers: {}", "Authorization: MAuth abc.def");
  PLX_LOG_WARN("login body {}", "user=bob&password=hunter2");
  Log::flush();

  std::string captured;
  for (auto& line : Log::capturedLines()) captured += line + "\n";
  // The file and the capture sink both get the text redacted in writeToSinks(). Finding the masks
  // first rules out passing on an empty file.
  for (const std::string& text : {readLogFile("app.log"), captured}) {
    EXPECT_NE(text.find("Authorization: ***"), std::string::npos) << text;
    EXPECT_NE(text.find("password=***"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc.def"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  }
}

TEST_F(LogTest, RotatingFileStaysWithinItsCap) {
  ASSERT_NO_FATAL_FAILURE(logToFile());
  Log::removeCaptureSink();  // 3 MiB of lines need not be kept in memory

  // About 5 MiB in all: more than the file and its one backup can hold.
  const std::string payload(1000, 'x');
  // The payloads alone are 5,000,000 bytes, while two files of 2 MiB hold 4,194,304, so the oldest
  // lines must go.
  constexpr int kLines = 5000;
  for (int i = 0; i < kLines; ++i) PLX_LOG_INFO("line {} {}", i, payload);
  Log::flush();

  // Must match the default maxFileSize in LogOptions, which logToFile() leaves as it is.
  const uintmax_t cap = 2 * 1024 * 1024;
  const uintmax_t oneMessage = 1200;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
    EXPECT_LE(entry.file_size(), cap + oneMessage) << entry.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"app.1.log", "app.log"}));

  const std::string current = readLogFile("app.log");
  const std::string backup = readLogFile("app.1.log");
  // The newest lines are in the current file, the oldest were dropped.
  EXPECT_NE(current.find("] line 4999 x"), std::string::npos);
  EXPECT_EQ(current.find("] line 0 x"), std::string::npos);
  EXPECT_EQ(backup.find("] line 0 x"), std::string::npos);
}

TEST_F(LogTest, ManyThreadsLogWithoutLosingOrReorderingTheirLines) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) PLX_LOG_INFO("thread {} message {}", t, i);
    });
  }
  for (auto& th : threads) th.join();

  auto lines = capturedContaining("thread ");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
  // The next message number due from each thread. Threads may interleave freely, but write()
  // returns after its line is queued, so one thread's lines keep their order.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(line.c_str() + line.find("thread "), "thread %d message %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++) << "out of order for thread " << t;
  }
}

TEST_F(LogTest, LinesReachTheFileWithoutAFlush) {
  ASSERT_NO_FATAL_FAILURE(logToFile());
  // Info is not urgent, so this line takes the path through the gathering wait; an error would be
  // taken at once.
  PLX_LOG_INFO("unflushed line");
  // Nobody flushes: the log's thread takes the line on its own.
  for (int i = 0; i < 1000 && readLogFile("app.log").find("unflushed line") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 1000 waits of 10 ms, about 10 seconds. capturedLines() would not
  // do here, as it flushes.
  EXPECT_NE(readLogFile("app.log").find("unflushed line"), std::string::npos);
}

TEST_F(LogTest, LinesPastTheQueuesBoundsWaitAndAreNeverDropped) {
  // The limits are 1024 lines and 1 MiB. With 64 KiB payloads 15 lines fit and a 16th must wait
  // for the queue to be taken. A 3 MiB line is let in only when the queue is empty, or it would
  // wait for ever.
  const struct {
    int lines;
    size_t size;
  } cases[] = {
      {3000, 10},         // past the number of lines the queue holds
      {64, 64 * 1024},    // past its bytes, 4 MiB in all
      {2, 3 * 1024 * 1024},  // one line larger than the whole queue
  };
  for (const auto& c : cases) {
    Log::clearCaptured();
    const std::string payload(c.size, 'p');
    for (int i = 0; i < c.lines; ++i) PLX_LOG_INFO("big {} {}", i, payload);
    auto lines = capturedContaining("] big ");
    ASSERT_EQ(lines.size(), size_t(c.lines)) << c.size;
    for (int i = 0; i < c.lines; ++i) {
      EXPECT_NE(lines[size_t(i)].find("big " + std::to_string(i) + " p"), std::string::npos);
      EXPECT_GE(lines[size_t(i)].size(), c.size);
    }
  }
}

// Writers go on while another thread sets the log up and shuts it down: no
// line is lost to a replaced or stopped thread, none comes twice.
TEST_F(LogTest, SetupAndShutdownWhileOthersLog) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::atomic<bool> done{false};
  std::thread changer([&] {
    LogOptions options;
    options.console = false;
    options.minLevel = LogLevel::verbose;
    for (int round = 0; !done; ++round) {
      if (round % 2) {
        Log::shutdown();
        // shutdown() puts the level back to info; the writers' warnings pass at either level.
        Log::setMinLevel(LogLevel::verbose);
      } else {
        Log::setup(options);
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      // A writer that finds the logger stopped starts it with the defaults, so some lines may also
      // show on stderr. start() puts the capture sink back among the sinks, so these lines are
      // still counted.
      for (int i = 0; i < kPerThread; ++i) PLX_LOG_WARN("writer {} line {}", t, i);
    });
  for (auto& w : writers) w.join();
  // Set after the writers end, so the changes go on for as long as they log. The changer is joined
  // before reading; if its last call was shutdown(), that has already drained the queue.
  done = true;
  changer.join();

  std::vector<std::vector<int>> seen(kThreads);
  for (const auto& line : capturedContaining("writer ")) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(line.c_str() + line.find("writer "), "writer %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    seen[size_t(t)].push_back(i);
  }
  for (int t = 0; t < kThreads; ++t) {
    // Checked before indexing below. The count alone would miss one line lost and another doubled;
    // comparing each position with its number catches that.
    ASSERT_EQ(seen[size_t(t)].size(), size_t(kPerThread)) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[size_t(t)][size_t(i)], i) << "thread " << t;
  }
}

TEST_F(LogTest, LoggingWorksAgainAfterShutdownWithTheDefaults) {
  Log::shutdown();
  // Dropped by isEnabled(), so it does not restart the logger; the info line after it does. The
  // capture sink outlives shutdown(), which is how that line can be read back.
  PLX_LOG_VERBOSE("hidden by the default level");
  PLX_LOG_INFO("back after shutdown");
  EXPECT_EQ(capturedContaining("hidden by").size(), 0u);
  EXPECT_EQ(capturedContaining("back after shutdown").size(), 1u);
}

}  // namespace
}  // namespace parlix::base
