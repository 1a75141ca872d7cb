/*
 * Tests the frame cache from outside: its hits and misses are read off the count of frames made,
 * and its results are compared with frames laid out afresh. One test sets the byte estimate for
 * frames against the heap's own figures, since the cache's budget is only as good as that
 * estimate. The last one follows eviction order, the budget and the limit on a single large frame.
 */
#include "platform/ui/TextFrameCache.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Allocator.h"
#include "platform/ui/TextFrame.h"

namespace parlix::ui {
namespace text_frame_cache_test {

constexpr Size kFree{kTextUnconstrained, kTextUnconstrained};

// Makes a new object on each call, so a cache hit between two calls has to come from comparing
// contents, not pointers.
std::shared_ptr<const AttributedString> text(const std::string& s, double size = 15) {
  TextAttributes a;
  a.font = Font::systemFont(size);
  return std::make_shared<const AttributedString>(s, a);
}

// A chat text of its own for each n, a line or several.
std::string line(int n) {
  static const char* words[] = {"今天", "一起", "吃饭", "hello", "周末", "爬山", "风景", "不错", "ok", "明天见"};
  std::string s = std::to_string(n);
  // The leading number keeps texts distinct, as no word has a digit. Stepping by 3 modulo 10 goes
  // through all ten words before one repeats: n = 1 gives "1" and five words, at indexes 7, 0, 3,
  // 6 and 9.
  for (int w = 0; w < 4 + n % 30; ++w) s += words[(n * 7 + w * 3) % 10];
  return s;
}

size_t heapInUse() {
  // Large blocks that malloc maps directly are missing from uordblks, so hblkhd is added.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(TextFrameCacheTest, EstimatedBytesAreWhatTheFramesHold) {
  if (!base::kSystemAllocator) GTEST_SKIP() << "a sanitizer's allocator reports no heap figures";
  // Warm: fonts, shapers and the Pango context are allocated once.
  for (int i = 0; i < 20; ++i) TextFrame::make(text(line(100000 + i)), {200, kTextUnconstrained});
  for (const double width : {120.0, 320.0}) {
    SCOPED_TRACE(width);
    std::vector<std::shared_ptr<TextFrame>> kept;
    // Reserved before the first heap reading, so that growth of this vector is not counted as
    // memory held by frames.
    kept.reserve(400);
    const size_t before = heapInUse();
    size_t estimated = 0;
    for (int i = 0; i < 400; ++i) {
      kept.push_back(TextFrame::make(text(line(int(width) * 1000 + i)), {width, kTextUnconstrained}));
      // The estimate counts lines as if built, so they have to exist before the heap is read
      // again.
      kept.back()->lines();  // as drawn
    }
    const double held = double(heapInUse() - before);
    for (const auto& f : kept) estimated += f->approximateBytes();
    EXPECT_GT(double(estimated), 0.6 * held);
    EXPECT_LT(double(estimated), 1.6 * held);
  }
}

TEST(TextFrameCacheTest, AHitIsTheFrameTheTextWouldGet) {
  TextFrameCache cache(4 << 20);
  const auto measured = cache.frame(text("一起去爬山吧，风景不错 hello world"), {120, kTextUnconstrained}, 0);
  ASSERT_EQ(cache.made(), 1u);
  // The index compares widths exactly, so the fitted case below can hit only if the widest line
  // rounds up to 120, the width measured with.
  const Size fitted = measured->roundedSize();
  ASSERT_GT(measured->lines().size(), 1u);

  struct Case {
    std::string name;
    Size size;
    int lines;
    bool hit;
  };
  const std::vector<Case> cases = {
      {"the same size", {120, kTextUnconstrained}, 0, true},
      {"the fitted height: a row laid out at its measure", fitted, 0, true},
      {"taller", {120, fitted.height + 50}, 0, true},
      {"too short for it", {120, fitted.height / 2}, 0, false},
      {"another width", {121, kTextUnconstrained}, 0, false},
      {"a line limit", {120, kTextUnconstrained}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t madeBefore = cache.made();
    // An equal text, another object, as a row's own label holds it.
    const auto got = cache.frame(text("一起去爬山吧，风景不错 hello world"), c.size, c.lines);
    // A hit leaves the count of made frames alone; a miss raises it.
    EXPECT_EQ(cache.made() == madeBefore, c.hit);
    const auto fresh = TextFrame::make(text("一起去爬山吧，风景不错 hello world"), c.size, c.lines);
    EXPECT_EQ(got->size(), fresh->size());
    EXPECT_EQ(got->showsWholeText(), fresh->showsWholeText());
    ASSERT_EQ(got->lines().size(), fresh->lines().size());
    for (size_t i = 0; i < fresh->lines().size(); ++i) {
      EXPECT_EQ(got->lines()[i].range, fresh->lines()[i].range);
      EXPECT_EQ(got->lines()[i].origin, fresh->lines()[i].origin);
    }
  }
  // Other attributes are another text.
  const size_t madeBefore = cache.made();
  cache.frame(text("一起去爬山吧，风景不错 hello world", 16), {120, kTextUnconstrained}, 0);
  EXPECT_EQ(cache.made(), madeBefore + 1);
}

TEST(TextFrameCacheTest, KeepsRecentFramesWithinItsBytes) {
  // The budget of 40 such entries puts the limit for one entry at 40 / 16 = 2.5 times this size.
  const size_t one = TextFrameCache::entryBytes(*TextFrame::make(*text(line(1)), kFree));
  // Room for about 40 such frames.
  TextFrameCache cache(40 * one);
  std::vector<std::shared_ptr<const AttributedString>> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(text(line(i)));
  size_t most = 0;
  for (const auto& t : texts) {
    cache.frame(t, kFree, 0);
    EXPECT_LE(cache.bytes(), cache.budget());
    most = std::max(most, cache.count());
  }
  EXPECT_GT(most, 20u);
  EXPECT_LT(most, 200u);

  // The most recent stay; a text asked again moves up and outlives older ones.
  size_t made = cache.made();
  cache.frame(texts[199], kFree, 0);
  EXPECT_EQ(cache.made(), made);
  cache.frame(texts[0], kFree, 0);
  EXPECT_EQ(cache.made(), ++made);
  const size_t kept = cache.count();
  cache.frame(texts[0], kFree, 0);
  // Puts kept - 2 new texts ahead of texts[0], 28 if 30 were kept, so it should not yet be the one
  // dropped. Writing i + 2 < kept avoids unsigned wraparound for a tiny count.
  for (size_t i = 0; i + 2 < kept; ++i) cache.frame(text(line(1000 + int(i))), kFree, 0);
  made = cache.made();
  cache.frame(texts[0], kFree, 0);
  EXPECT_EQ(cache.made(), made);

  // A frame past its share of the budget is made, not kept.
  std::string article;
  for (int i = 0; i < 400; ++i) article += line(i);
  const auto big = text(article);
  const size_t before = cache.count();
  cache.frame(big, {200, kTextUnconstrained}, 0);
  made = cache.made();
  cache.frame(big, {200, kTextUnconstrained}, 0);
  EXPECT_EQ(cache.made(), made + 1);
  // An unchanged count also shows that the large frame pushed nothing out.
  EXPECT_EQ(cache.count(), before);
}

}  // namespace text_frame_cache_test
}  // namespace parlix::ui
