/*
 * Feeds HTML strings to WebDocument and checks titles, resolved addresses, layout sizes, hit
 * tests, page text and drawn pixels. A test parses a page against one fixed base address, calls
 * layout with a width, and then reads anchors, text and heights or draws into a bitmap. Layout has
 * to come before hit testing, because a page that was only parsed reports no link at any point.
 * The later tests push broken and oversized markup through that same path, and the last one runs
 * it on several threads at once.
 */
#include "platform/web/WebDocument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"
#include "platform/web/PageMarkup.h"
#include "testing/ui/Screenshots.h"

namespace parlix::ui {
namespace web_document_test {

// Has both a host and a directory, so each kind of reference lands somewhere different: "b.html"
// goes under /dir/, "/a?x=1" to the root, "../c" up out of /dir/, and "#part" keeps page.html.
constexpr const char* kBase = "http://pages.example.com/dir/page.html";

// Several tests pass a provider that captures locals by reference, so those locals must be
// declared before the document and outlive it.
std::unique_ptr<WebDocument> page(const std::string& html, WebDocument::ImageProvider images = nullptr) {
  return WebDocument::parse(html, kBase, std::move(images));
}

// At scale 1 one layout unit is one pixel, so pixelAt coordinates can be worked out from the CSS
// sizes. Callers lay the page out first. The bitmap is not filled beforehand, so whatever shows in
// it was painted by the page.
std::shared_ptr<GraphicsContext> drawn(const WebDocument& doc, double width, double height) {
  auto ctx = GraphicsContext::makeBitmap({width, height}, 1);
  doc.draw(*ctx, Rect(0, 0, width, height));
  return ctx;
}

// The tolerance absorbs rounding when a colour is stored in a pixel. Alpha is compared too, so an
// untouched transparent pixel cannot pass for an opaque colour.
bool near(const Color& a, const Color& b) {
  return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02 &&
         std::abs(a.alpha - b.alpha) < 0.02;
}

// Everything a page shows and gives, exercised once.
void useFully(WebDocument& doc) {
  (void)doc.title();
  (void)doc.imageURLs();
  // The two calls above run on a page that has no layout yet; the ones below follow it.
  doc.layout(320);
  (void)doc.anchors();
  (void)doc.text();
  auto ctx = GraphicsContext::makeBitmap({320, 200}, 1);
  // The clip is capped at the bitmap's 200 units, so an enormously tall page draws only its top.
  // Adding 1 keeps the rectangle from being empty when the content height is 0.
  doc.draw(*ctx, Rect(0, 0, 320, std::min(200.0, doc.contentHeight() + 1)));
}

// Eight anchor elements, of which seven have an address. The last has only a name and must not
// appear among the anchors. The blanks around "spaced.html" must be trimmed before it is resolved.
constexpr const char* kLinks = R"(<html><body style="margin:8px">
<p>Read <a href="b.html">the second page</a> and then
<a href="/a?x=1">a page at the root of the site with a long name that wraps over more than one line</a>.</p>
<p><a href="../c">up</a> <a href="//cdn.example.com/i">scheme relative</a> <a href="https://other.example.org/x">other</a>
<a href="#part">part</a> <a href="  spaced.html ">spaced</a> <a name="nohref">no link</a></p>
</body></html>)";

// Runs of blanks and newlines collapse to one space and the ends are trimmed. Named, hexadecimal
// and decimal entities are decoded: 4E2D in hex and 25991 in decimal are the two characters of 中文.
// A title that is never closed runs to the end of the input.
TEST(WebDocumentTest, TitleReadsEntitiesAndChinese) {
  struct Case {
    const char* html;
    const char* title;
  } cases[] = {
      {"<title>Tom &amp; Jerry &lt;3&gt; &quot;x&quot;</title>", "Tom & Jerry <3> \"x\""},
      {"<head><title>  新闻\n  首页 &#x4E2D;&#25991; </title></head><body>x</body>", "新闻 首页 中文"},
      {"<html><body><p>no title</p></body></html>", ""},
      {"<title>unclosed title", "unclosed title"},
  };
  for (const auto& c : cases) {
    auto doc = page(c.html);
    EXPECT_EQ(doc->title(), c.title) << c.html;
    // The title is not part of what the page shows.
    doc->layout(320);
    // An empty title is skipped because find("") returns 0 rather than npos, which would fail the
    // check for the page without a title.
    if (*c.title) EXPECT_EQ(doc->text().find(c.title), std::string::npos) << c.html;
  }
}

TEST(WebDocumentTest, AnchorsAreResolvedOrderedAndInsideTheWidth) {
  auto doc = page(kLinks);
  doc->layout(320);
  auto anchors = doc->anchors();
  std::vector<std::pair<std::string, std::string>> expected = {
      {"http://pages.example.com/dir/b.html", "the second page"},
      {"http://pages.example.com/a?x=1", "a page at the root of the site with a long name that wraps over more than one line"},
      {"http://pages.example.com/c", "up"},
      {"http://cdn.example.com/i", "scheme relative"},
      {"https://other.example.org/x", "other"},
      {"http://pages.example.com/dir/page.html#part", "part"},
      {"http://pages.example.com/dir/spaced.html", "spaced"},
  };
  // Stops the test on a mismatch, since the loop below indexes the expected list by the anchor's
  // position.
  ASSERT_EQ(anchors.size(), expected.size());
  double lastTop = -1;
  for (size_t i = 0; i < anchors.size(); ++i) {
    const auto& a = anchors[i];
    EXPECT_EQ(a.href, expected[i].first);
    EXPECT_EQ(a.text, expected[i].second);
    EXPECT_GE(a.frame.origin.x, 0) << a.href;
    EXPECT_LE(a.frame.origin.x + a.frame.size.width, 320) << a.href;
    EXPECT_GT(a.frame.size.width, 0) << a.href;
    EXPECT_GT(a.frame.size.height, 0) << a.href;
    EXPECT_LE(a.frame.origin.y + a.frame.size.height, doc->contentHeight()) << a.href;
    // Anchors come in reading order, so their tops must not go back up the page. The half unit
    // lets links that share a line differ slightly. Starting lastTop at -1 lets the first link sit
    // at the very top.
    EXPECT_GE(a.frame.origin.y + 0.5, lastTop) << a.href;
    lastTop = a.frame.origin.y;
  }
  // The long link wraps: its frame spans lines.
  EXPECT_GT(anchors[1].frame.size.height, anchors[0].frame.size.height * 1.5);
}

TEST(WebDocumentTest, AnchorAtHitsLinksAndMissesTheRest) {
  auto doc = page(kLinks);
  doc->layout(320);
  for (const auto& a : doc->anchors()) {
    // Just inside the left edge at mid height, a point that must hit for each link, the wrapped
    // one included.
    Point inside{a.frame.origin.x + 2, a.frame.origin.y + a.frame.size.height / 2};
    EXPECT_EQ(doc->anchorAt(inside), a.href);
  }
  // Held as a copy, because its frame is also used below to probe a second, freshly parsed page.
  // That page has the same markup, so only the absent layout can explain the miss.
  auto first = doc->anchors().front();
  // Left of the first link on its line is the word "Read"; below the page is nothing.
  EXPECT_EQ(doc->anchorAt({first.frame.origin.x - 10, first.frame.origin.y + 5}), "");
  EXPECT_EQ(doc->anchorAt({10, doc->contentHeight() + 20}), "");
  EXPECT_EQ(doc->anchorAt({-5, -5}), "");
  // Nothing is tappable before the page is laid out.
  EXPECT_EQ(page(kLinks)->anchorAt({first.frame.origin.x + 2, first.frame.origin.y + 2}), "");
}

// The base element replaces the address the page was loaded from. "a.png" therefore lands under
// /root/, while "/b.jpg" keeps only the host, and the absolute address stays as it is. The image
// without a source adds no entry.
TEST(WebDocumentTest, BaseElementAndImageAddressesResolve) {
  auto doc = page(R"(<head><base href="http://cdn.example.net/root/"></head>
<body><img src="a.png"><img src="/b.jpg"><img src="http://x.example.com/c.gif"><img><a href="d">d</a></body>)");
  EXPECT_EQ(doc->baseURL(), "http://cdn.example.net/root/");
  EXPECT_EQ(doc->imageURLs(), (std::vector<std::string>{"http://cdn.example.net/root/a.png",
                                                        "http://cdn.example.net/b.jpg",
                                                        "http://x.example.com/c.gif"}));
  doc->layout(320);
  ASSERT_EQ(doc->anchors().size(), 1u);
  EXPECT_EQ(doc->anchors()[0].href, "http://cdn.example.net/root/d");
}

TEST(WebDocumentTest, HeightGrowsWithContentAndReflowsNarrower) {
  const std::string para = "<p>Lorem ipsum dolor sit amet, 这是一段中文文字，用来看换行。 consectetur adipiscing elit.</p>";
  auto one = page(para);
  auto three = page(para + para + para);
  double h1 = one->layout(320), h3 = three->layout(320);
  EXPECT_GT(h1, 0);
  // Three paragraphs must be more than twice as tall as one, which leaves room for margins that do
  // not scale exactly.
  EXPECT_GT(h3, h1 * 2);
  // The content width reported is the width last given to layout.
  EXPECT_EQ(three->contentWidth(), 320);
  EXPECT_EQ(three->contentHeight(), h3);
  double narrow = three->layout(160);
  EXPECT_GT(narrow, h3);
  EXPECT_EQ(three->contentWidth(), 160);
  // Back to the wide width gives the first height again.
  EXPECT_EQ(three->layout(320), h3);
  // Nonsense widths still lay out.
  for (double w : {0.0, -5.0, std::nan(""), 1e12}) EXPECT_GE(one->layout(w), 0) << w;
}

// Five 20 px characters fill a 105 px line. A line never starts with a
// closing mark nor ends with an opening one: the mark takes its neighbour to
// the next line, so the second line is two characters wide (the link's box
// reaches 22 px there); a sixth plain character goes on alone.
TEST(WebDocumentTest, PunctuationStaysWithItsWordAcrossALineBreak) {
  // Five characters take 100 of the 105 units and a sixth would need 120. With "好好好好好。」" the break
  // falls before the fifth 好, which takes both marks down with it, so even seven characters make
  // just two lines.
  const struct {
    const char* text;
    bool pairOnSecondLine;
  } cases[] = {
      {"好好好好好。", true}, {"好好好好好，", true}, {"好好好好好、", true}, {"好好好好好！", true},
      {"好好好好好？", true}, {"好好好好好；", true}, {"好好好好好：", true}, {"好好好好好）", true},
      {"好好好好好」", true}, {"好好好好好』", true}, {"好好好好好”", true}, {"好好好好好。」", true},
      {"好好好好（好", true}, {"好好好好「好", true}, {"好好好好『好", true}, {"好好好好“好", true},
      {"好好好好好好", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Wrapping the whole text in one link lets anchorAt reveal how far the second line reaches.
    // The zero margin and fixed line height make the coordinates exact.
    auto doc = page(std::string(R"(<body style="margin:0;font-size:20px;line-height:30px"><a href="/x">)") + c.text +
                    "</a></body>");
    // Two lines of 30 units each.
    EXPECT_EQ(doc->layout(105), 60) << "two lines";
    EXPECT_EQ(doc->text(), c.text);
    // y = 45 is the middle of the second line, which spans 30 to 60. A lone character there ends
    // at 20, so x = 22 misses it, but a pair is wide enough to be hit.
    EXPECT_EQ(doc->anchorAt({22, 45}) == "http://pages.example.com/x", c.pairOnSecondLine);
  }
  auto sentence = page(R"(<body style="margin:4px;font-size:20px">今天天气很好。「我们去公园」，好吗？</body>)");
  // 113 less the 4 unit margin on both sides leaves 105, the same five-character line as above.
  const double height = sentence->layout(113);
  // The height is rounded up so that a fractional last row still fits in the bitmap.
  auto ctx = GraphicsContext::makeBitmap({113, std::ceil(height)}, 2);
  ctx->setFillColor(Color::whiteColor());
  ctx->fillRect(Rect(0, 0, 113, std::ceil(height)));
  sentence->draw(*ctx, Rect(0, 0, 113, std::ceil(height)));
  uitest::keepScreenshot("web_document_punctuation", [&](const std::string& path) { return ctx->image()->writePNG(path); });
}

// Blocks and list items are joined by newlines and the cells of a row by a space. Blanks inside a
// paragraph collapse, even across a line break in the source. Script, style and hidden elements
// contribute nothing.
TEST(WebDocumentTest, TextKeepsBlocksOnTheirOwnLinesAndLeavesScriptsOut) {
  auto doc = page(R"(<h1>Head</h1><p>One   <b>two</b>
three</p><ul><li>a</li><li>b</li></ul><script>document.write("evil")</script>
<style>p { color: red }</style><div style="display:none">hidden</div><table><tr><td>c1</td><td>c2</td></tr></table>)");
  doc->layout(320);
  EXPECT_EQ(doc->text(), "Head\nOne two three\na\nb\nc1 c2");
}

TEST(WebDocumentTest, DrawsColouredBlocksWhereTheyAre) {
  auto doc = page(R"html(<body style="margin:0">
<div style="height:40px;background:#ff0000"></div>
<div style="margin-left:50px;width:30px;height:20px;background-color:rgb(0,0,255)"></div>
<div style="height:10px;border-top:4px solid #00ff00"></div></body>)html");
  // 40 for the red block, 20 for the blue one, then 4 of border and 10 of height for the last. So
  // red covers y 0 to 40, blue 40 to 60 (x 50 to 80) and the green border 60 to 64.
  EXPECT_EQ(doc->layout(100), 74);
  auto ctx = drawn(*doc, 100, 80);
  EXPECT_TRUE(near(ctx->pixelAt(10, 10), Color::redColor()));
  EXPECT_TRUE(near(ctx->pixelAt(99, 39), Color::redColor()));
  EXPECT_TRUE(near(ctx->pixelAt(60, 50), Color::blueColor()));
  // Left of the blue block nothing has a colour of its own, so this white comes from the page's
  // own background.
  EXPECT_TRUE(near(ctx->pixelAt(20, 50), Color::whiteColor()));
  EXPECT_TRUE(near(ctx->pixelAt(40, 61), Color::greenColor()));
  // Drawing stays inside the clip it is given.
  auto clipped = GraphicsContext::makeBitmap({100, 80}, 1);
  // The rectangle limits what is painted and does not move the page: the red block above y = 45
  // leaves its pixels transparent, while blue is still found at its page position.
  doc->draw(*clipped, Rect(0, 45, 100, 35));
  EXPECT_EQ(clipped->pixelAt(10, 10).alpha, 0);
  EXPECT_TRUE(near(clipped->pixelAt(60, 50), Color::blueColor()));
}

TEST(WebDocumentTest, APictureThatArrivesLaterIsDrawnInItsBox) {
  // Null at first, so the provider answers "no picture yet". The lambda captures it by reference,
  // and assigning it later changes the answer.
  ImagePtr green;
  std::vector<std::string> asked;
  auto doc = page(R"(<body style="margin:0"><img src="pic.png" width="40" height="30"><div>after</div></body>)",
                  [&](const std::string& url) {
                    asked.push_back(url);
                    return green;
                  });
  doc->layout(100);
  EXPECT_GE(doc->contentHeight(), 30);
  auto before = drawn(*doc, 100, 60);
  EXPECT_FALSE(near(before->pixelAt(20, 15), Color::greenColor()));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "http://pages.example.com/dir/pic.png");

  // No new layout happens here: the box was already fixed by the size attributes. The 10 by 10
  // picture is stretched to 40 by 30, so (39, 29) is the last pixel inside it and x = 45 lies
  // outside.
  green = Image::withColor(Color::greenColor(), {10, 10});
  auto after = drawn(*doc, 100, 60);
  EXPECT_TRUE(near(after->pixelAt(20, 15), Color::greenColor()));
  EXPECT_TRUE(near(after->pixelAt(39, 29), Color::greenColor()));
  EXPECT_FALSE(near(after->pixelAt(45, 15), Color::greenColor()));

  // Without size attributes the picture's own size makes the box once it is there.
  auto sized = page(R"(<body style="margin:0"><img src="pic.png"></body>)", [&](const std::string&) { return green; });
  sized->layout(100);
  auto ctx = drawn(*sized, 100, 30);
  // Counting avoids depending on where the line places the picture: 10 by 10 at scale 1 must give
  // exactly 100 green pixels.
  int greenPixels = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 100; ++x) greenPixels += near(ctx->pixelAt(x, y), Color::greenColor()) ? 1 : 0;
  }
  EXPECT_EQ(greenPixels, 100);
}

TEST(WebDocumentTest, MalformedMarkupParsesWithoutHarm) {
  std::string binary;
  // 37 is odd, so the low byte steps through all 256 values before repeating. 512 rounds give
  // every byte twice, zero bytes and angle brackets included.
  for (int i = 0; i < 512; ++i) binary.push_back(char((i * 37 + 11) & 0xFF));
  // The second entry passes an explicit length because building a string from a plain literal
  // would stop at the embedded zero byte. The subtraction drops the literal's own terminator.
  const std::vector<std::string> pages = {
      "<div><p><b>unclosed <i>tags <a href='x'>link",
      std::string("bytes \0 and \xFF\xFE\xC3 broken", sizeof("bytes \0 and \xFF\xFE\xC3 broken") - 1),
      binary,
      "<<<>>> </ > <! <? <a href=",
      "</div></div></p></table><td>cell</td>",
      "<!-- never closed <div>",
      "<script>never closed <div>",
      "<table><tr><td colspan=999999999 rowspan=99999999>wide</td></tr></table>",
      "<p style=\"font-size:99999999px;width:-5px;margin:-99999px\">huge</p>",
      "<svg><![CDATA[ </svg> ]]><math><mi>x</mi></math>",
      "<img src=\"\x01\x02 \">",
      "",
  };
  for (const auto& html : pages) {
    // This provider never has a picture, so an image element goes through the unanswered path.
    auto doc = page(html, [](const std::string&) { return nullptr; });
    useFully(*doc);
  }
  // An absurd column span must not swallow the neighbouring cell, whose text still has to come
  // out.
  auto spans = page("<table><tr><td colspan=999999999>wide</td><td>next</td></tr></table>");
  spans->layout(320);
  EXPECT_EQ(spans->text(), "wide next");
}

TEST(WebDocumentTest, HostilePagesStayBounded) {
  auto repeat = [](std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
  };
  // mustShow is the text that has to survive the bounding. For nested tables and floats it is
  // "top", placed before the nesting, so the innermost content may be dropped there; for the
  // nested divs the innermost text itself must remain.
  struct Case {
    const char* name;
    std::string html;
    const char* mustShow;
  } cases[] = {
      {"deep divs", repeat("<div>", 100000) + "deep" + repeat("</div>", 100000), "deep"},
      {"deep unclosed mix", repeat("<div><span><ul><li><blockquote>", 20000) + "mix", "mix"},
      {"deep tables", "top" + repeat("<table><tr><td>", 20000) + "cell", "top"},
      {"deep floats", "top" + repeat("<div style='float:left'><span style='display:inline-block'>x", 5000), "top"},
      {"many formatting", repeat("<b class=x><i id=y>", 5000) + repeat("<p>para", 3000), "para"},
      {"deep quoted", repeat("<div title='</div>'>", 50000) + "quoted", "quoted"},
      {"comments hiding closes", repeat("<div><!--</div>-->", 50000) + "hidden", "hidden"},
      {"many siblings", repeat("<span>s</span>", 200000), "s"},
      // Every mark joins its word: one pass, however many there are.
      {"many marks", "<p>" + repeat("好。「字」", 100000), "好。「字」好。"},
  };
  // Start tags left for the parser: what styling and layout cost grows with.
  auto startTags = [](const std::string& markup) {
    // A plain scan counting each '<' followed by a letter, so closing tags and comment openers do
    // not count. Writing the bound as i + 1 keeps an empty string from wrapping the unsigned size.
    size_t n = 0;
    for (size_t i = 0; i + 1 < markup.size(); ++i)
      if (markup[i] == '<' && std::isalpha(static_cast<unsigned char>(markup[i + 1]))) ++n;
    return n;
  };
  for (auto& c : cases) {
    // The limit is checked on the bounded markup directly, then the full page goes through
    // parsing, layout and drawing.
    EXPECT_LE(startTags(page_markup::bounded(c.html)), size_t(page_markup::kMaxElements)) << c.name;
    auto doc = page(c.html);
    useFully(*doc);
    EXPECT_NE(doc->text().find(c.mustShow), std::string::npos) << c.name;
  }
  // Over the body bound nothing is parsed.
  std::string huge = "<title>big</title>" + std::string(4 * 1024 * 1024, 'x');
  auto big = page(huge);
  // The title stands at the very start, so its absence shows that an oversized page is dropped
  // whole rather than cut at the limit. The document still exists and can be laid out.
  EXPECT_EQ(big->title(), "");
  big->layout(320);
  EXPECT_EQ(big->text(), "");
}

// Used by the picture test and the thread test. The "/more" link must stay the first one, because
// the picture test takes it from the front of the anchors.
constexpr const char* kSample = R"(<html><head><title>示例页面</title></head>
<body>
<h1>城市新闻 City News</h1>
<p>今天的天气很好，适合出门散步。The weather today is fine: a good day for a walk.
<a href="/more">阅读更多 Read more</a></p>
<h2>要点</h2>
<ul><li>第一点：公园开放</li><li>Second: the library opens at nine</li><li><a href="map.html">地图 Map</a></li></ul>
<ol><li>一</li><li>二</li></ol>
<table border="1" cellpadding="4"><tr><th>项目</th><th>Value</th></tr><tr><td>温度</td><td>21 °C</td></tr></table>
<p><img src="pic.png" width="64" height="40"> <i>图片说明 caption</i></p>
<div style="background:#e8f0ff;border:1px solid #6688cc;padding:6px">提示：<b>粗体</b> and <u>underlined</u> text.</div>
</body></html>)";

TEST(WebDocumentTest, SamplePagePicture) {
  // The same 64 by 40 as the image element, so it is drawn unstretched. The provider receives
  // resolved addresses, hence the match on the ending.
  auto picture = Image::withColor(Color::rgb255(255, 160, 60), {64, 40});
  auto doc = page(kSample, [&](const std::string& url) { return url.ends_with("pic.png") ? picture : nullptr; });
  EXPECT_EQ(doc->title(), "示例页面");
  double height = doc->layout(320);
  ASSERT_GT(height, 200);
  auto ctx = GraphicsContext::makeBitmap({320, std::ceil(height)}, 2);
  doc->draw(*ctx, Rect(0, 0, 320, std::ceil(height)));
  auto more = doc->anchors().front();
  EXPECT_EQ(more.href, "http://pages.example.com/more");
  uitest::keepScreenshot("web_document_sample", [&](const std::string& path) { return ctx->image()->writePNG(path); });
}

// Pages laid out on worker threads while the main thread measures text: the
// shared text machinery must give each the same answers as alone.
TEST(WebDocumentTest, PagesLayOutOnWorkerThreadsBesideTheMainThread) {
  // Both reference values are taken before any worker starts, so they are the answers given
  // without competition.
  const double expected = page(kSample)->layout(320);
  const Size label = TextLayout::sizeWithFont("测量 measure", Font::systemFont(15));
  // Sized once and not resized afterwards, so each worker can write its own element without a
  // lock.
  std::vector<double> heights(3, 0);
  std::vector<std::thread> workers;
  for (size_t t = 0; t < heights.size(); ++t) {
    // The index is copied because the loop variable changes and ends before the worker does. The
    // other captures are references, which hold because the workers are joined before the function
    // returns.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        auto doc = page(kSample);
        heights[t] = doc->layout(320);
        auto ctx = GraphicsContext::makeBitmap({320, 100}, 1);
        doc->draw(*ctx, Rect(0, 0, 320, 100));
        // Leaves the wrong height in its slot for the main thread to report; another round could
        // overwrite it with a right one.
        if (heights[t] != expected) return;
      }
    });
  }
  // Runs while the workers are busy. EXPECT is needed rather than ASSERT: returning early would
  // destroy threads that are still joinable, which ends the program.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(TextLayout::sizeWithFont("测量 measure", Font::systemFont(15)), label);
  // Joining comes before the heights are read, so no worker is still writing them.
  for (auto& w : workers) w.join();
  for (double h : heights) EXPECT_EQ(h, expected);
}

}  // namespace web_document_test
}  // namespace parlix::ui
