// Reading the version file: which replies announce a newer build, which say
// there is none, and which are a failed check.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Utils/Common/KRVersionFile.h"

namespace parlix {
namespace kr_version_file_test {

using nlohmann::json;
using Outcome = KRVersionFile::Outcome;

// Calls read() directly, so no engine or network takes part. The two texts are checked along with
// the outcome, since a failed reading must also leave versionName and notes empty.
TEST(KRVersionFileTest, RepliesAgainstTheInstalledVersion) {
  struct Case {
    const char* name;
    std::optional<json> reply;
    // When true, read() gets an error beside the reply. The transport error case pairs it with a
    // usable "9.9" to show that the error wins.
    bool error;
    const char* installed;
    Outcome outcome;
    const char* versionName;
    const char* notes;
  };
  // Versions compare part by part as numbers: for "2.10" against "2.9" the second parts are 10 and
  // 9, so the result is Newer, while a text compare would stop at '1' before '9' and call it
  // older. "2.1" and "2.1.0" count as equal in both directions, hence Current.
  const Case cases[] = {
      {"numeric parts, not text", json{{"version_name", "2.10"}, {"notes", "快"}}, false, "2.9", Outcome::Newer,
       "2.10", "快"},
      {"older by parts", json{{"version_name", "2.9"}, {"notes", "n"}}, false, "2.10", Outcome::Current, "2.9", "n"},
      {"trailing zero is the same", json{{"version_name", "2.1"}}, false, "2.1.0", Outcome::Current, "2.1", ""},
      {"installed without the zero", json{{"version_name", "2.1.0"}}, false, "2.1", Outcome::Current, "2.1.0", ""},
      {"one more part", json{{"version_name", "2.1.1"}}, false, "2.1", Outcome::Newer, "2.1.1", ""},
      {"equal", json{{"version_name", "1.0"}, {"notes", "x"}}, false, "1.0", Outcome::Current, "1.0", "x"},
      {"notes not text", json{{"version_name", "3.0"}, {"notes", 5}}, false, "1.0", Outcome::Newer, "3.0", ""},
      // A check that could not read a version never says "up to date".
      {"no version name", json{{"notes", "n"}}, false, "1.0", Outcome::Failed, "", ""},
      {"version name a number", json{{"version_name", 9.9}}, false, "1.0", Outcome::Failed, "", ""},
      {"version name null", json{{"version_name", nullptr}}, false, "1.0", Outcome::Failed, "", ""},
      {"empty version name", json{{"version_name", ""}}, false, "1.0", Outcome::Failed, "", ""},
      {"not JSON (no reply)", std::nullopt, false, "1.0", Outcome::Failed, "", ""},
      {"not an object", json("2.0.1"), false, "1.0", Outcome::Failed, "", ""},
      {"an array", json::array({"9.9"}), false, "1.0", Outcome::Failed, "", ""},
      {"transport error", json{{"version_name", "9.9"}}, true, "1.0", Outcome::Failed, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty unless the case asks for an error, because read() fails on any error present,
    // whatever its code.
    std::optional<base::Error> error;
    if (c.error) error = base::Error::make("Short Request timeout", 504, "");
    const KRVersionFile file = KRVersionFile::read(c.reply, error, c.installed);
    EXPECT_EQ(file.outcome, c.outcome);
    EXPECT_EQ(file.versionName, c.versionName);
    EXPECT_EQ(file.notes, c.notes);
  }
}

}  // namespace kr_version_file_test
}  // namespace parlix
