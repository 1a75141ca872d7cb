// The program as scripts start it: a real process against the local service,
// stopped by a signal or by --quit-after. Real threads and time, each wait
// bounded.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/ApiServer.h"
#include "service/ServiceHost.h"
#include "testing/ChildProcess.h"
#include "testing/ServiceHostTestSupport.h"

// Runs the built application as a child process and judges it from outside, by its exit status and
// by the requests that reach the service. startService brings the service up and writes settings
// that point to it; spawn then starts the program on that file and its own sandbox, and waitExit
// or waitUntil watches it. The settings must be in place before spawn, which also replaces pid_,
// so one child has to be waited for before the next is started.
extern char** environ;

namespace parlix::test {
namespace program_test {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side out of one another's
    // folders.
    dir_ = std::filesystem::temp_directory_path() / ("parlix-program-test-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "sandbox");
  }
  void TearDown() override {
    // The check keeps the initial -1 away from kill, for which that value means every process the
    // user may signal. The child goes first, before the service it talks to and the folder it
    // works in.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    host_.reset();
    std::filesystem::remove_all(dir_);
  }

  void startService() {
    service::ServiceHostOptions options;
    options.gateway.privateKeyPem = service::test::suitePrivateKey();
    base::Error error;
    host_ = service::ServiceHost::start(std::move(options), &error);
    ASSERT_TRUE(host_) << error.description;
    // The ports and the public key are known only once the host runs, so the settings are made
    // after the start.
    nlohmann::json settings = service::test::localGatewaySettings(host_->gatewayPort(), host_->gateway().publicKeyPem());
    const nlohmann::json platform = localPlatformHosts(host_->apiBaseUrl());
    settings["platforms"] = {{"1", platform}, {"2", platform}};
    writeSettings(settings);
  }

  // The temporary stream closes at the end of the statement, so the file is complete before a
  // child can read it.
  void writeSettings(const nlohmann::json& settings) {
    std::ofstream(dir_ / "settings.json") << settings.dump();
  }

  void spawn(std::vector<std::string> extra) {
    std::vector<std::string> args = {PARLIX_APP_PROGRAM,  "--bundle",
                                     PARLIX_BUNDLE_DIR,   "--generated-bundle",
                                     PARLIX_GENERATED_BUNDLE_DIR, "--sandbox",
                                     (dir_ / "sandbox").string(), "--settings",
                                     (dir_ / "settings.json").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of args, which must not change from here on; posix_spawn
    // also needs the null at the end.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn takes argv[0] as a path without searching PATH, and returns the error number
    // itself.
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  }

  // The exit status, or nothing when the process is still running after `seconds`.
  std::optional<int> waitExit(double seconds) { return parlix::test::waitExit(pid_, seconds); }

  // Checks every 20 ms against a steady clock, and once more after the deadline, so a condition
  // that came true during the last sleep still counts.
  bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::unique_ptr<service::ServiceHost> host_;
};

TEST_F(ProgramTest, RunsAgainstTheLocalServiceUntilTerminated) {
  ASSERT_NO_FATAL_FAILURE(startService());
  ASSERT_NO_FATAL_FAILURE(spawn({}));
  // A new installation reports itself to the configured service.
  EXPECT_TRUE(waitUntil([&] { return host_->api().requestCount("/users/client/install") == 1; }, 20));
  EXPECT_FALSE(waitExit(0.5)) << "runs until told to stop";
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  // An empty optional does not equal 0, so a child that outlives the 20 seconds fails here as
  // well.
  EXPECT_EQ(waitExit(20), 0);
}

TEST_F(ProgramTest, QuitsAfterTheGivenTime) {
  ASSERT_NO_FATAL_FAILURE(startService());
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.5"}));
  EXPECT_EQ(waitExit(20), 0);
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.5", "--location", "39.9,116.4"}));
  EXPECT_EQ(waitExit(20), 0) << "with the device's position";
  ASSERT_NO_FATAL_FAILURE(
      spawn({"--quit-after", "0.5", "--microphone", std::string(PARLIX_GENERATED_BUNDLE_DIR) + "/microphone.wav"}));
  EXPECT_EQ(waitExit(20), 0) << "with a microphone file";
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.5", "--camera", PARLIX_DEMO_CAMERA_DIR}));
  EXPECT_EQ(waitExit(20), 0) << "with the camera's pictures";
}

// Tells two kinds of refusal apart: status 1 for settings that can't be used, 2 for an option with
// a bad value. No service is started, since the program should stop before it needs one.
TEST_F(ProgramTest, RefusesBadOptions) {
  writeSettings(nlohmann::json::array());
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.1"}));
  EXPECT_EQ(waitExit(20), 1) << "settings that are not an object";
  std::filesystem::remove(dir_ / "settings.json");
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.1"}));
  EXPECT_EQ(waitExit(20), 1) << "a missing settings file";
  // The settings file is still missing here, yet 2 is expected and not 1: the bad option takes
  // precedence.
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "soon"}));
  EXPECT_EQ(waitExit(20), 2);
  ASSERT_NO_FATAL_FAILURE(spawn({"--location", "139.9,35.6"}));
  EXPECT_EQ(waitExit(20), 2) << "a latitude beyond 90";
  // Puts usable settings back, so that the next two refusals can come only from the option's file
  // or folder.
  writeSettings(nlohmann::json::object());
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.1", "--microphone", (dir_ / "settings.json").string()}));
  EXPECT_EQ(waitExit(20), 2) << "a microphone file that holds no sound";
  ASSERT_NO_FATAL_FAILURE(spawn({"--quit-after", "0.1", "--camera", dir_.string()}));
  EXPECT_EQ(waitExit(20), 2) << "a camera folder without a PNG picture";
}

}  // namespace
}  // namespace parlix::test
