/*
 * Creates SDK errors against bundles with a good, absent or damaged strings table and checks which
 * text they carry, then checks the shipped table for the keys listed. The bundle paths and the
 * loaded table are process-wide, so useBundle() changes both together and TearDown() undoes both.
 */
#include "sdk/Core/Helper/YondaStrings.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "sdk/Core/YondaError.h"

namespace parlix {
namespace yonda_strings_test {

class YondaStringsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    base::Sandbox::setBundlePath({});
    base::Sandbox::setGeneratedBundlePath({});
    YondaStrings::reset();
  }

  // A bundle holding `table` as the strings file (none when nullopt).
  void useBundle(const std::optional<std::string>& table) {
    // Each call gets a directory of its own, "/bundle1", "/bundle2" and so on. In a shared one the
    // "no table" case would find the file of the case before it.
    const std::string bundle = sandbox_.root() + "/bundle" + std::to_string(++bundles_);
    ASSERT_TRUE(base::file::createDirectories(bundle));
    if (table) {
      ASSERT_TRUE(base::file::writeAtomically(bundle + "/YondaSDK.strings.json", std::string_view(*table)));
    }
    base::Sandbox::setBundlePath(bundle);
    // Nothing creates this directory, so a generated bundle can't supply a table in place of the
    // one under test.
    base::Sandbox::setGeneratedBundlePath(sandbox_.root() + "/no-generated-bundle");
    YondaStrings::reset();
  }

  base::test::ScopedSandbox sandbox_;
  int bundles_ = 0;
};

TEST_F(YondaStringsTest, ErrorTextsComeFromTheTableOrTheirDefaults) {
  // Each row holds the texts expected of the timeout and the disconnect error. The first table
  // lacks the disconnect key, which shows that the fallback works key by key.
  struct Case {
    const char* name;
    std::optional<std::string> table;
    std::string timeoutText;
    std::string disconnectText;
  } cases[] = {
      {"table with one key", R"({"YondaTimeoutError": "操作超时"})", "操作超时", "network disconnected"},
      {"no table", std::nullopt, "operation timeout", "network disconnected"},
      {"table is not an object", R"(["操作超时"])", "operation timeout", "network disconnected"},
      {"table does not parse", "{", "operation timeout", "network disconnected"},
      {"text of another type", R"({"YondaTimeoutError": 32})", "operation timeout", "network disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT inside the helper leaves only the helper; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(useBundle(c.table));
    base::Error timeout = yondaTimeoutError();
    EXPECT_EQ(timeout.code, kYondaErrorTimeout);
    EXPECT_EQ(timeout.description, c.timeoutText);
    EXPECT_EQ(timeout.userInfo[std::string(kYondaLocalizedDescriptionKey)], c.timeoutText);
    EXPECT_EQ(yondaDisconnectError().description, c.disconnectText);
  }
}

TEST_F(YondaStringsTest, TheShippedTableHasEveryKeyedText) {
  YondaStrings::reset();
  for (auto key : {kYondaDisconnectErrorKey, kYondaTimeoutErrorKey, kYondaWriteTimeoutErrorKey, kYondaGetFileErrorKey,
                   kYondaCannotConnectErrorKey}) {
    // The marker comes back only if the table has no text for the key, so a key dropped from the
    // shipped file shows up here.
    EXPECT_NE(YondaStrings::text(key, "<missing>"), "<missing>") << key;
  }
}

}  // namespace
}  // namespace parlix
