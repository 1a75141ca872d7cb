/*
 * Checks how KRWeakArray, a list that does not own its entries, treats null objects, positions out
 * of range and destroyed listeners. The expected contents are written as strings: names() joins
 * the names of a list's or a snapshot's entries, with "-" for a gone one in a list. A gone entry
 * keeps its place and is counted until copy() sweeps it or a removal takes it, so several tests
 * destroy a listener on purpose to produce one.
 */
#include "Engine/Common/KRWeakArray.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace parlix {
namespace kr_weak_array_test {

struct Listener {
  explicit Listener(std::string n) : name(std::move(n)) {}
  std::string name;
  std::function<void(Listener&)> onNotify;
};
using ListenerPtr = std::shared_ptr<Listener>;

ListenerPtr make(const char* name) { return std::make_shared<Listener>(name); }

// The names of the entries in order; "-" for a gone one.
std::string names(const KRWeakArray<Listener>& list) {
  std::string out;
  for (uint32_t i = 0; i < list.count(); ++i) {
    // Holding the result in l keeps a live listener alive while its name is read.
    auto l = list.objectAtIndex(i);
    out += l ? l->name : "-";
  }
  return out;
}

std::string names(const std::vector<ListenerPtr>& snapshot) {
  std::string out;
  for (const auto& l : snapshot) out += l->name;
  return out;
}

// Collects the diagnostics reports for one test.
class ReportCollector {
 public:
  ReportCollector() {
    setKRWeakArrayGoneEntryReporter([this](const std::string& r) { reports.push_back(r); });
  }
  // The installed function captures this, so it must be taken out before the collector dies; an
  // empty function uninstalls it.
  ~ReportCollector() { setKRWeakArrayGoneEntryReporter({}); }
  std::vector<std::string> reports;
};

TEST(KRWeakArrayTest, NullObjectsChangeNothing) {
  auto a = make("a");
  // The dash comes from the temporary, which is destroyed when this statement ends. The nullptr
  // leaves no entry at all, so four arguments give three entries.
  KRWeakArray<Listener> list{a, nullptr, make("gone"), a};
  EXPECT_EQ(names(list), "a-a");
  list.addObject(nullptr);
  list.insertObject(nullptr, 0);
  list.replaceObjectAtIndex(0, nullptr);
  EXPECT_EQ(names(list), "a-a");
}

TEST(KRWeakArrayTest, InsertReplaceAndRemoveByIndex) {
  auto a = make("a"), b = make("b"), c = make("c"), d = make("d");
  KRWeakArray<Listener> list(4);
  list.addObject(a);
  list.addObject(c);
  list.insertObject(b, 1);
  list.insertObject(d, 99);  // past the end appends
  EXPECT_EQ(names(list), "abcd");
  list.replaceObjectAtIndex(3, a);
  list.replaceObjectAtIndex(9, b);  // out of range: ignored
  EXPECT_EQ(names(list), "abca");
  list.removeObjectAtIndex(1);
  list.removeObjectAtIndex(7);
  EXPECT_EQ(names(list), "aca");
  list.removeLastObject();
  EXPECT_EQ(names(list), "ac");
  EXPECT_EQ(list.objectAtIndex(5), nullptr);
  list.removeAllObjects();
  EXPECT_EQ(list.count(), 0u);
  // The list is already empty here, and removing the last entry must leave it so.
  list.removeLastObject();
  EXPECT_EQ(list.copy().size(), 0u);
}

TEST(KRWeakArrayTest, GoneListenersCountUntilCopySweepsThem) {
  auto a = make("a"), c = make("c");
  KRWeakArray<Listener> list;
  list.addObject(a);
  {
    auto b = make("b");
    list.addObject(b);
  }
  list.addObject(c);
  EXPECT_EQ(list.count(), 3u);
  EXPECT_EQ(list.objectAtIndex(1), nullptr);
  // Entry 1 reads as null at this point, yet a null query must not match it.
  EXPECT_FALSE(list.containsObject(nullptr));

  auto snapshot = list.copy();
  EXPECT_EQ(names(snapshot), "ac");
  EXPECT_EQ(list.count(), 2u);
  EXPECT_EQ(names(list), "ac");
}

TEST(KRWeakArrayTest, RemoveObjectTakesOneEntry) {
  struct Case {
    const char* name;
    const char* entries;  // letters; lower case live, '-' gone
    char remove;          // the object to remove, or 'x' for one not in the list
    const char* expected;
  } cases[] = {
      {"the first of two entries of one object", "aba", 'a', "ba"},
      // The object itself goes even when a gone entry comes first.
      {"a gone entry before the object", "b-a", 'a', "b-"},
      {"the object before a gone entry", "a-b", 'a', "-b"},
      {"unknown object takes the first gone entry", "a-b-", 'x', "ab-"},
      {"unknown object, nothing gone", "ab", 'x', "ab"},
      {"empty list", "", 'a', ""},
  };
  for (const auto& c : cases) {
    std::map<char, ListenerPtr> keep;
    KRWeakArray<Listener> list;
    for (const char* p = c.entries; *p; ++p) {
      if (*p == '-') {
        list.addObject(make("-"));  // released at once
        continue;
      }
      // One letter stands for one object, so "aba" enters the same listener twice; keep owns it
      // until the case ends.
      auto& l = keep[*p];
      if (!l) l = make(std::string(1, *p).c_str());
      list.addObject(l);
    }
    auto x = make("x");
    // In the empty-list row keep has no 'a', so operator[] adds a null pointer and removeObject()
    // is handed null.
    const Listener* target = c.remove == 'x' ? x.get() : keep[c.remove].get();
    list.removeObject(target);
    EXPECT_EQ(names(list), c.expected) << c.name;
  }
}

TEST(KRWeakArrayTest, ListenerUnregisteringFromItsDestructorRemovesOneGoneEntry) {
  struct SelfRemoving : Listener {
    SelfRemoving(KRWeakArray<Listener>& l) : Listener("s"), list(l) {}
    // When the destructor runs the last owner has let go, so this listener's entry already counts
    // as gone and cannot be matched by address. removeObject() then takes the first gone entry,
    // which here is its own.
    ~SelfRemoving() { list.removeObject(this); }
    KRWeakArray<Listener>& list;
  };
  auto a = make("a");
  KRWeakArray<Listener> list;
  auto s = std::make_shared<SelfRemoving>(list);
  list.addObject(s);
  list.addObject(a);
  s.reset();
  EXPECT_EQ(names(list), "a");
}

TEST(KRWeakArrayTest, NotificationPassRunsOverTheSnapshot) {
  KRWeakArray<Listener> list;
  std::string calls;
  auto a = make("a"), c = make("c"), late = make("L");
  auto b = make("b");
  std::weak_ptr<Listener> weakB = b;
  // a adds a listener and drops b's last owner; c unregisters itself.
  a->onNotify = [&](Listener&) {
    list.addObject(late);
    b.reset();
  };
  c->onNotify = [&](Listener& self) { list.removeObject(&self); };
  for (const auto& l : {a, b, c}) list.addObject(l);

  auto notify = [&] {
    // The snapshot owns its listeners and lives until the loop ends, so a callback that changes
    // the list neither alters this pass nor destroys a listener still to be called. The one added
    // by a is first called in the next pass.
    for (const auto& l : list.copy()) {
      calls += l->name;
      if (l->onNotify) l->onNotify(*l);
    }
    calls += "|";
  };
  notify();
  // b stayed alive for the whole pass although its owner let go during it.
  EXPECT_EQ(calls, "abc|");
  EXPECT_TRUE(weakB.expired());
  // With the callback left in place, the second pass would add late again and the list would end
  // as "aLL".
  a->onNotify = nullptr;
  notify();
  EXPECT_EQ(calls, "abc|aL|");
  EXPECT_EQ(names(list), "aL");
}

TEST(KRWeakArrayTest, ContainsObjectByIdentity) {
  auto a = make("same"), b = make("same");
  KRWeakArray<Listener> list{a};
  EXPECT_TRUE(list.containsObject(a.get()));
  EXPECT_FALSE(list.containsObject(b.get()));
}

TEST(KRWeakArrayTest, CopyReportsEachGoneEntryOnlyWhenAReporterIsInstalled) {
  auto a = make("a");
  KRWeakArray<Listener> list;
  list.addObject(make("gone"));
  list.addObject(a);
  EXPECT_EQ(list.copy().size(), 1u);  // no reporter: nothing happens but the sweep

  ReportCollector collector;
  list.addObject(make("gone1"));
  list.addObject(make("gone2"));
  EXPECT_EQ(names(list.copy()), "a");
  ASSERT_EQ(collector.reports.size(), 2u);
  // The report shows the list as it stood before the sweep: a live, then both gone entries.
  EXPECT_EQ(collector.reports[0], "target=nil，[obj class]=(null),_weakRefs=(live, nil, nil)");
  // The previous copy() swept the gone entries, so a further one has nothing to report and the
  // total stays at 2.
  list.copy();
  EXPECT_EQ(collector.reports.size(), 2u);
}

}  // namespace
}  // namespace parlix
