/*
 * Checks the settings store against real files in a temporary sandbox. Tests of the shared
 * instance go through standard() and a purge, which forces a write and a fresh read; the others
 * build their own object on the same path or on one of their choosing. Most then read the file
 * back with PropertyList, so that what is in memory and what is on disk are checked separately.
 */
#include "platform/base/UserDefaults.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/FileUtil.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"

namespace parlix::base {
namespace user_defaults_test {

using Array = PlistValue::Array;
using Dictionary = PlistValue::Dictionary;

// GoogleTest builds a new fixture for each test, so each gets its own sandbox. Objects local to a
// test body are destroyed before sandbox_, which means their final flush still finds the folder.
class UserDefaultsTest : public ::testing::Test {
 protected:
  std::string file() const {
    return sandbox_.root() + "/Library/Preferences/com.parlix.client.plist";
  }
  test::ScopedSandbox sandbox_;
};

// The values sit at the edges of what must survive a round trip: the smallest 64-bit integer, a
// fraction with no exact binary form, non-ASCII text, data with a zero byte, and nested
// containers.
TEST_F(UserDefaultsTest, ValuesPersistAcrossAPurge) {
  auto& d = UserDefaults::standard();
  EXPECT_EQ(UserDefaults::standardPath(), file());
  d.setBool(true, "flag");
  d.setInteger(std::numeric_limits<int64_t>::min(), "int");
  d.setDouble(0.1, "double");
  d.setObject("text 文字", "string");
  d.setObject(Data{0, 255}, "data");
  d.setObject(Date(1796083200), "date");
  d.setObject(Array{1, "two", Dictionary{{"three", 3.0}}}, "array");
  d.setObject(Dictionary{{"nested", Dictionary{{"deep", true}}}}, "dict");
  ASSERT_TRUE(d.synchronize());
  // A copy, not a view, so it can still be compared after the purge has destroyed the instance it
  // came from.
  const Dictionary saved = d.dictionaryRepresentation();

  // The file is a binary property list of exactly these values.
  PlistFormat format{};
  auto onDisk = PropertyList::readFile(file(), &format);
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(format, PlistFormat::Binary);
  EXPECT_EQ(*onDisk, PlistValue(saved));

  UserDefaults::purgeSharedInstance();
  // Needs a new reference, since d dangles once the shared instance is purged.
  auto& again = UserDefaults::standard();
  EXPECT_EQ(again.dictionaryRepresentation(), saved);
  EXPECT_TRUE(again.boolForKey("flag"));
  EXPECT_EQ(again.integerForKey("int"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(again.doubleForKey("double"), 0.1);
  EXPECT_EQ(again.stringForKey("string"), "text 文字");
  EXPECT_EQ(again.dataForKey("data"), (Data{0, 255}));
  EXPECT_EQ(again.objectForKey("date"), PlistValue(Date(1796083200)));
  EXPECT_EQ(again.arrayForKey("array"), (Array{1, "two", Dictionary{{"three", 3.0}}}));
  EXPECT_EQ(again.dictionaryForKey("dict"),
            (Dictionary{{"nested", Dictionary{{"deep", true}}}}));
}

// No synchronize() here: the write comes from the destructor that the purge triggers, and the 42
// at the end can only come from the file.
TEST_F(UserDefaultsTest, UnsavedChangesAreWrittenWhenDropped) {
  UserDefaults::standard().setInteger(42, "answer");
  EXPECT_FALSE(file::exists(file()));  // nothing written yet
  UserDefaults::purgeSharedInstance();
  EXPECT_TRUE(file::exists(file()));
  EXPECT_EQ(UserDefaults::standard().integerForKey("answer"), 42);
}

TEST_F(UserDefaultsTest, FileIsReadOnFirstUse) {
  // Written as XML although synchronize() writes binary, so this also shows that loading accepts
  // either format.
  ASSERT_TRUE(PropertyList::writeFile(Dictionary{{"early", 1}}, file(), PlistFormat::Xml));
  UserDefaults d(file());
  // Replaced after construction but before first use: the newer file counts.
  ASSERT_TRUE(PropertyList::writeFile(Dictionary{{"late", 2}}, file(), PlistFormat::Xml));
  EXPECT_EQ(d.integerForKey("late"), 2);
  // The second write replaced the whole file, so a value found here would mean the constructor had
  // already read the first one.
  EXPECT_FALSE(d.objectForKey("early"));
}

// Each row holds one stored value and what the four scalar getters make of it. Text shows the
// rules best: "YES" is true but has no leading digits, so its number is 0, while "3.9" gives 3 as
// an integer and 3.9 as a double.
TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePhone) {
  struct Case {
    const char* name;
    PlistValue stored;
    bool asBool;
    int64_t asInt;
    double asDouble;
    std::string asString;
  } cases[] = {
      {"int", 5, true, 5, 5.0, "5"},
      {"zero", 0, false, 0, 0.0, "0"},
      {"negative", -3, true, -3, -3.0, "-3"},
      {"real", 2.75, true, 2, 2.75, "2.75"},
      {"true", true, true, 1, 1.0, "1"},
      {"false", false, false, 0, 0.0, "0"},
      {"YES", "YES", true, 0, 0.0, "YES"},
      {"true text", "true", true, 0, 0.0, "true"},
      {"one", "1", true, 1, 1.0, "1"},
      {"zero text", "0", false, 0, 0.0, "0"},
      {"digits", "12abc", true, 12, 12.0, "12abc"},
      {"spaced", " 42 ", true, 42, 42.0, " 42 "},
      {"decimal text", "3.9", true, 3, 3.9, "3.9"},
      {"words", "abc", false, 0, 0.0, "abc"},
      {"NO", "NO", false, 0, 0.0, "NO"},
      {"data", Data{1}, false, 0, 0.0, ""},
      {"date", Date(100), false, 0, 0.0, ""},
      {"array", Array{1}, false, 0, 0.0, ""},
      {"dict", Dictionary{{"a", 1}}, false, 0, 0.0, ""},
  };
  UserDefaults d(file());
  for (const auto& c : cases) {
    // The row's name serves as both the key and the failure message, so names must stay unique or
    // rows would overwrite each other.
    ASSERT_TRUE(d.setObject(c.stored, c.name)) << c.name;
    EXPECT_EQ(d.boolForKey(c.name), c.asBool) << c.name;
    EXPECT_EQ(d.integerForKey(c.name), c.asInt) << c.name;
    EXPECT_DOUBLE_EQ(d.doubleForKey(c.name), c.asDouble) << c.name;
    EXPECT_EQ(d.stringForKey(c.name), c.asString) << c.name;
  }
  // Container getters answer only for their own type.
  EXPECT_EQ(d.dataForKey("array"), Data{});
  // Each wrong-type key does hold a value, so an empty result shows that the type was checked, not
  // that the key was missing.
  EXPECT_EQ(d.arrayForKey("dict"), Array{});
  EXPECT_EQ(d.dictionaryForKey("array"), Dictionary{});
  EXPECT_EQ(d.dataForKey("data"), Data{1});
  // Missing keys give the defaults.
  EXPECT_FALSE(d.boolForKey("missing"));
  EXPECT_EQ(d.integerForKey("missing"), 0);
  EXPECT_EQ(d.doubleForKey("missing"), 0.0);
  EXPECT_EQ(d.stringForKey("missing"), "");
  EXPECT_FALSE(d.objectForKey("missing"));
}

TEST_F(UserDefaultsTest, RemovingAndRefusing) {
  UserDefaults d(file());
  d.setObject("value", "k");
  d.removeObjectForKey("k");
  EXPECT_FALSE(d.objectForKey("k"));

  // Stored again so that the null below has something to remove.
  d.setObject("value", "k");
  EXPECT_TRUE(d.setObject(PlistValue(), "k"));  // setting nothing removes
  EXPECT_FALSE(d.objectForKey("k"));

  d.setObject("kept", "k");
  // A null directly in an array, a null two levels down, and text with a zero byte. The explicit
  // length 3 keeps that byte; without it the string would end after "a".
  for (const PlistValue& bad : {PlistValue(Array{1, nullptr}),
                                PlistValue(Dictionary{{"x", Dictionary{{"y", nullptr}}}}),
                                PlistValue(std::string("a\0b", 3))}) {
    EXPECT_FALSE(d.setObject(bad, "k"));
    EXPECT_EQ(d.stringForKey("k"), "kept");
  }
  // A refused value never reaches the file either.
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(PropertyList::readFile(file()), PlistValue(Dictionary{{"k", "kept"}}));
}

// "volume" goes from 7 (registered) to 3 (stored) and back to 7 once the stored value is removed.
TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksOnly) {
  UserDefaults d(file());
  d.registerDefaults({{"sound", true}, {"volume", 7}, {"name", "guest"}});
  EXPECT_TRUE(d.boolForKey("sound"));
  EXPECT_EQ(d.integerForKey("volume"), 7);
  d.setInteger(3, "volume");
  EXPECT_EQ(d.integerForKey("volume"), 3);
  d.removeObjectForKey("volume");
  EXPECT_EQ(d.integerForKey("volume"), 7);
  d.setObject("me", "name");
  EXPECT_EQ(d.dictionaryRepresentation(),
            (Dictionary{{"sound", true}, {"volume", 7}, {"name", "me"}}));
  ASSERT_TRUE(d.synchronize());
  // Only "name" was still stored at the time of saving, so the registered values must be absent
  // from the file.
  EXPECT_EQ(PropertyList::readFile(file()), PlistValue(Dictionary{{"name", "me"}}));
}

// Three kinds of damage: a binary header with no valid body, a well-formed list whose root is an
// array and not a dictionary, and an empty file.
TEST_F(UserDefaultsTest, DamagedFileStartsEmptyAndIsReplaced) {
  for (const std::string& damaged :
       {std::string("bplist00 broken"), std::string("<plist><array/></plist>"), std::string()}) {
    ASSERT_TRUE(file::writeAtomically(file(), damaged));
    UserDefaults d(file());
    EXPECT_EQ(d.dictionaryRepresentation(), Dictionary{});
    EXPECT_TRUE(d.synchronize());  // nothing changed, nothing written
    // Loading a damaged file doesn't mark anything dirty, so its bytes stay as they were until a
    // key is set.
    EXPECT_EQ(file::readString(file()), damaged);
    d.setBool(true, "fresh");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(PropertyList::readFile(file()), PlistValue(Dictionary{{"fresh", true}}));
  }
}

// The value is set once. The second synchronize() succeeds only because the failed one left the
// change marked as unsaved.
TEST_F(UserDefaultsTest, FailedSynchronizeKeepsChangesForLater) {
  const std::string folder = sandbox_.root() + "/Documents/prefs";
  UserDefaults d(folder + "/d.plist");
  d.setInteger(1, "k");
  EXPECT_FALSE(d.synchronize());  // folder missing
  ASSERT_TRUE(file::createDirectories(folder));
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(PropertyList::readFile(folder + "/d.plist"), PlistValue(Dictionary{{"k", 1}}));
}

TEST_F(UserDefaultsTest, ConcurrentUseFromManyThreads) {
  auto& d = UserDefaults::standard();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([&d, t] {
      for (int i = 0; i < 200; ++i) {
        std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
        d.setInteger(i, key);
        EXPECT_EQ(d.integerForKey(key), i);
        // Runs at i = 0, 50, 100 and 150, so saves from one thread overlap with changes from the
        // others.
        if (i % 50 == 0) d.synchronize();
      }
    });
  }
  // All threads must finish first, or keys could still arrive after the final save.
  for (auto& th : threads) th.join();
  ASSERT_TRUE(d.synchronize());
  auto onDisk = PropertyList::readFile(file());
  ASSERT_TRUE(onDisk && onDisk->asDictionary());
  // 4 threads with 200 distinct keys each; a lost update would make this smaller.
  EXPECT_EQ(onDisk->asDictionary()->size(), 800u);
  EXPECT_EQ(*onDisk->find("t3_199"), PlistValue(199));
}

}  // namespace
}  // namespace parlix::base
