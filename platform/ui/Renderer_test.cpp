/*
 * Renders small view trees and reads single pixels back to check what was painted where. Nearly
 * all pictures are made at scale 2, and the helpers take points and double them, so they give
 * wrong places at another scale. Flat colours are compared exactly, while text is judged by
 * counting ink or by measured widths with some tolerance, since the shapes of the letters depend
 * on the font. The caret test runs on mock time, and the placeholder test resets a counter that
 * the whole process shares.
 */
#include "platform/ui/Renderer.h"
#include "platform/ui/Switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/base/test/TaskEnvironment.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace parlix::ui {
namespace renderer_test {

// Every channel is 0 or 1, which survives storage in 8 bits unchanged, so these can be compared
// for equality. A value like 0.88 needs a tolerance.
constexpr Color kRed = Color::rgba(1, 0, 0);
constexpr Color kGreen = Color::rgba(0, 1, 0);
constexpr Color kBlue = Color::rgba(0, 0, 1);
constexpr Color kWhite = Color::rgba(1, 1, 1);

// Near-black pixels (at scale 2) in a rect of points.
int darkPixels(const Image& image, const Rect& points) {
  int n = 0;
  for (int y = static_cast<int>(points.minY() * 2); y < static_cast<int>(points.maxY() * 2); ++y) {
    for (int x = static_cast<int>(points.minX() * 2); x < static_cast<int>(points.maxX() * 2); ++x) {
      Color c = image.pixelAt(x, y);
      // The channels sum to 0 for black and 1 for pure red, green or blue, so coloured backgrounds
      // do not count. Neither does the placeholder grey, 3 x 0.4 = 1.2.
      n += (c.red + c.green + c.blue) < 0.6 ? 1 : 0;
    }
  }
  return n;
}

Color at(const Image& image, double x, double y) {
  // The point (30, 20) reads pixel (60, 40). Half points work too: 0.5 reads pixel 1.
  return image.pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

class CrossView : public View {
 public:
  using View::View;
  bool hasCustomDrawing() const override { return true; }
  void draw(GraphicsContext& ctx, const Rect& rect) override {
    // A blue band 2 points high across the middle. In a view 20 high it covers y from 9 to 11 and
    // leaves the rest as it was.
    ctx.setFillColor(kBlue);
    ctx.fillRect(Rect(rect.x(), rect.midY() - 1, rect.width(), 2));
  }
};

struct Tree {
  std::shared_ptr<View> root, colored, hidden, faded;
  std::shared_ptr<Label> label;
  std::shared_ptr<ImageView> picture;
};

Tree makeTree() {
  Tree t;
  // The red view, the label and the picture leave the strip x 60..70 of the top half free, where
  // the white root shows. The hidden view covers everything and is added last, so it would turn
  // the whole picture blue if it were drawn.
  t.root = std::make_shared<View>(Rect(0, 0, 120, 80));
  t.root->setBackgroundColor(kWhite);
  t.colored = std::make_shared<View>(Rect(0, 0, 60, 40));
  t.colored->setBackgroundColor(kRed);
  t.root->addSubview(t.colored);
  t.label = std::make_shared<Label>(Rect(0, 40, 120, 40));
  t.label->setText("你好 Hello");
  t.label->setFont(Font::systemFont(15));
  t.label->setBackgroundColor(kGreen);
  t.root->addSubview(t.label);
  t.picture = std::make_shared<ImageView>(Rect(70, 0, 50, 30));
  t.picture->setImage(Image::placeholder("avatar_default"));
  t.root->addSubview(t.picture);
  t.hidden = std::make_shared<View>(Rect(0, 0, 120, 80));
  t.hidden->setBackgroundColor(kBlue);
  t.hidden->setHidden(true);
  t.root->addSubview(t.hidden);
  return t;
}

TEST(RendererTest, ViewTreeShowsBackgroundsTextAndPlaceholders) {
  Tree t = makeTree();
  ImagePtr image = Renderer::render(*t.root, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{120, 80}));
  EXPECT_EQ(image->pixelWidth(), 240);
  EXPECT_EQ(at(*image, 30, 20), kRed);
  EXPECT_EQ(at(*image, 65, 20), kWhite);  // between the views; the hidden one is skipped
  // Label text: left aligned, centred vertically in 40 points; 你好 is 30 points wide.
  double lh = TextLayout::lineHeight(Font::systemFont(15));
  // The line is centred in the label by its height rounded up: a line height of 17.6 counts as 18
  // and starts at 40 + 11 = 51.
  double top = 40 + (40 - std::ceil(lh)) / 2;
  EXPECT_GT(darkPixels(*image, Rect(0, top, 30, lh)), 40);
  // Stops half a point above the line, so smoothed edges of the letters do not count.
  EXPECT_EQ(darkPixels(*image, Rect(0, 40, 120, top - 40 - 0.5)), 0);
  EXPECT_EQ(darkPixels(*image, Rect(90, 40, 30, 40)), 0);
  EXPECT_EQ(at(*image, 110, 45), kGreen);
  // The missing picture is a light grey box with its name in it.
  Color grey = at(*image, 72, 2);
  // The point (72, 2) lies in the box's corner, away from the centred name. In 8 bits 0.88 is
  // stored as 224 / 255, about 0.878, hence the tolerance.
  EXPECT_NEAR(grey.red, 0.88, 0.01);
  EXPECT_EQ(grey.red, grey.blue);
  int nameInk = 0;
  for (int y = 0; y < 60; ++y) {
    // Columns 140 to 239 and rows 0 to 59 are the picture's 50 x 30 points. The limit of 0.7 lies
    // between the name's grey of 0.4 and the box's 0.88.
    for (int x = 140; x < 240; ++x) nameInk += image->pixelAt(x, y).red < 0.7 ? 1 : 0;
  }
  EXPECT_GT(nameInk, 10);
}

// Only grey boxes for bundle pictures count: not a missing download, not a
// hidden view, not a picture that was found.
TEST(RendererTest, CountsTheBundlePlaceholdersItDraws) {
  Tree t = makeTree();  // its picture is a download placeholder
  auto bundle = std::make_shared<ImageView>(Rect(0, 0, 20, 20));
  bundle->setImage(Image::named("no_drawing_for_this_name"));
  t.root->addSubview(bundle);
  auto hidden = std::make_shared<ImageView>(Rect(20, 0, 20, 20));
  hidden->setImage(Image::named("no_drawing_for_this_name_either"));
  hidden->setHidden(true);
  t.root->addSubview(hidden);
  auto stretched = std::make_shared<ImageView>(Rect(40, 0, 20, 20));
  // Making the placeholder stretchable gives a new image, which still has to count as a bundle
  // placeholder.
  stretched->setImage(Image::named("no_drawing_stretched")->stretchableImage(5, 5));
  t.root->addSubview(stretched);
  // The counter belongs to the process, so tests that ran earlier may have raised it.
  Renderer::resetBundlePlaceholdersDrawnForTesting();
  ASSERT_TRUE(Renderer::render(*t.root, 1));
  // The plain one and the stretched one. The hidden view is not drawn, and the download
  // placeholder draws a box that does not count.
  EXPECT_EQ(Renderer::bundlePlaceholdersDrawn(), 2);
  ASSERT_TRUE(Renderer::render(*t.root, 1));
  EXPECT_EQ(Renderer::bundlePlaceholdersDrawn(), 4);  // per drawing, for the process
}

TEST(RendererTest, TextFieldsShowTheirTextPlaceholderOrDots) {
  struct Case {
    const char* name;
    std::string text;
    std::string placeholder;
    bool secure;
    bool expectInk;       // dark text drawn
    bool expectGreyInk;   // only light (placeholder) ink
  };
  const Case cases[] = {
      {"text", "Hello", "", false, true, false},
      {"placeholder", "", "Message", false, false, true},
      {"secure", "secret", "", true, true, false},
      {"empty", "", "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::make_shared<View>(Rect(0, 0, 160, 40));
    root->setBackgroundColor(kWhite);
    auto field = std::make_shared<TextField>(Rect(0, 0, 160, 40));
    field->setFont(Font::systemFont(15));
    field->setText(c.text);
    field->setPlaceholder(c.placeholder);
    field->setSecureTextEntry(c.secure);
    root->addSubview(field);
    ImagePtr image = Renderer::render(*root, 2);
    ASSERT_TRUE(image);
    int dark = darkPixels(*image, Rect(0, 0, 160, 40));
    int light = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 320; ++x) {
        Color px = image->pixelAt(x, y);
        double sum = px.red + px.green + px.blue;
        // White sums to 3 and dark ink to less than 0.6, so this counts what lies between:
        // placeholder text and the smoothed edges of dark letters.
        light += (sum < 2.9 && sum >= 0.6) ? 1 : 0;
      }
    }
    EXPECT_EQ(dark > 20, c.expectInk) << dark;
    // The light count is checked only for the placeholder, because dark text has light edge pixels
    // of its own.
    if (c.expectGreyInk) {
      EXPECT_GT(light, 20);
    }
    if (!c.expectInk && !c.expectGreyInk) {
      // No ink at all also means that a field draws no border unless it is given one.
      EXPECT_EQ(light + dark, 0);
    }
  }
  // Secure text shows dots, never the letters: the ink differs from plain text.
  auto inkOf = [](bool secureEntry) {
    auto root = std::make_shared<View>(Rect(0, 0, 160, 40));
    root->setBackgroundColor(kWhite);
    auto field = std::make_shared<TextField>(Rect(0, 0, 160, 40));
    field->setText("secret");
    field->setSecureTextEntry(secureEntry);
    root->addSubview(field);
    return darkPixels(*Renderer::render(*root, 2), Rect(0, 0, 160, 40));
  };
  // Compares only the amount of dark ink, which is enough to tell six dots from six letters.
  EXPECT_NE(inkOf(false), inkOf(true));
}

TEST(RendererTest, TextViewsShowTheirWrappedText) {
  auto inkOf = [](std::string text) {
    auto root = std::make_shared<View>(Rect(0, 0, 120, 80));
    root->setBackgroundColor(kWhite);
    auto tv = std::make_shared<TextView>(Rect(0, 0, 120, 80));
    tv->setFont(Font::systemFont(15));
    tv->setText(std::move(text));
    root->addSubview(tv);
    auto image = Renderer::render(*root, 2);
    // Ink on the first line and, for a long text, on the second.
    return std::make_pair(darkPixels(*image, Rect(0, 0, 120, 8 + 18)), darkPixels(*image, Rect(0, 28, 120, 20)));
  };
  // The pair is the ink from 0 to 26 points, the inset and the first line, and from 28 to 48,
  // where a second line falls.
  EXPECT_EQ(inkOf(""), std::make_pair(0, 0));
  auto shortText = inkOf("hello");
  EXPECT_GT(shortText.first, 20);
  EXPECT_EQ(shortText.second, 0);
  // Seven words are too long for 120 points less the insets, so wrapping has to put ink in the
  // second band.
  EXPECT_GT(inkOf("one two three four five six seven").second, 20);
}

// Pixels of the caret's colour (the default tint, a clear blue), per column
// of points: where the caret stands.
std::vector<double> caretColumns(const Image& image, const Rect& points) {
  std::vector<double> columns;
  // Steps by pixels but reports points, so a caret 2 points wide gives up to four entries, half a
  // point apart and in rising order. front() is its left edge.
  for (int x = static_cast<int>(points.minX() * 2); x < static_cast<int>(points.maxX() * 2); ++x) {
    for (int y = static_cast<int>(points.minY() * 2); y < static_cast<int>(points.maxY() * 2); ++y) {
      Color c = image.pixelAt(x, y);
      // Low red, middling green and high blue fit the tint but neither black text nor a white
      // background.
      if (c.blue > 0.8 && c.red < 0.3 && c.green > 0.3 && c.green < 0.7) {
        columns.push_back(x / 2.0);
        // One match is enough, so each column is listed once.
        break;
      }
    }
  }
  return columns;
}

// Mock time moved on to the next half of the blink cycle that shows (or hides) the caret.
void advanceToBlink(base::test::TaskEnvironment& env, bool on) {
  while (Renderer::isCaretBlinkOn() != on) env.advance(Renderer::kCaretBlinkInterval / 4);
}

TEST(RendererTest, TheCaretOfTheTextBeingEditedBlinksWhereTheSelectionIs) {
  // Has to live through the whole test: the caret's phase comes from the clock, and mock time
  // keeps a render in the half that advanceToBlink chose.
  base::test::TaskEnvironment env;
  auto window = Window::make(Rect(0, 0, 200, 140));
  window->setBackgroundColor(kWhite);
  auto field = std::make_shared<TextField>(Rect(10, 10, 160, 30));
  field->setFont(Font::systemFont(15));
  field->setText("Hello");
  auto other = std::make_shared<TextField>(Rect(10, 50, 160, 30));
  other->setText("World");
  auto textView = std::make_shared<TextView>(Rect(10, 85, 120, 50));
  textView->setFont(Font::systemFont(15));
  textView->setText("one two three four");
  for (const auto& v : std::vector<std::shared_ptr<View>>{field, other, textView}) window->addSubview(v);
  window->makeKeyAndVisible();
  const Rect fieldRect(10, 10, 160, 30);

  EXPECT_TRUE(caretColumns(*Renderer::render(*window), Rect(0, 0, 200, 140)).empty()) << "nothing edited, no caret";

  ASSERT_TRUE(field->becomeFirstResponder());
  // Time moves in steps of 0.125 s, a quarter of a half cycle, so no half can be jumped over.
  advanceToBlink(env, true);
  auto columns = caretColumns(*Renderer::render(*window), Rect(0, 0, 200, 140));
  ASSERT_FALSE(columns.empty());
  const double endOfText = 10 + TextLayout::sizeWithFont("Hello", Font::systemFont(15)).width;
  // The field stands at x = 10 and its caret is centred on the end of the text, so the left edge
  // is one point before it. The tolerance covers the rounding to whole points.
  EXPECT_NEAR(columns.front(), endOfText - Renderer::kCaretWidth / 2, 1.0) << "after the text";
  // Four columns of one caret span 1.5 points. A second caret elsewhere would stretch the span.
  EXPECT_LE(columns.back() - columns.front(), Renderer::kCaretWidth) << "one caret, in the edited field only";

  advanceToBlink(env, false);
  EXPECT_TRUE(caretColumns(*Renderer::render(*window), fieldRect).empty()) << "the blink's dark half";

  // The caret follows the selection, and secure text counts its dots.
  advanceToBlink(env, true);
  // An empty selection after two characters, so the caret moves from behind "Hello" to behind
  // "He".
  field->setSelectedRange({2, 0});
  columns = caretColumns(*Renderer::render(*window), fieldRect);
  ASSERT_FALSE(columns.empty());
  EXPECT_NEAR(columns.front(), 10 + TextLayout::sizeWithFont("He", Font::systemFont(15)).width - 1, 1.0);
  field->setSecureTextEntry(true);
  columns = caretColumns(*Renderer::render(*window), fieldRect);
  ASSERT_FALSE(columns.empty());
  // The selection is still {2, 0}, but the text in front is now two dots, whose width differs from
  // that of "He".
  EXPECT_NEAR(columns.front(), 10 + TextLayout::sizeWithFont("\u2022\u2022", Font::systemFont(15)).width - 1, 1.0);

  // In a text view it ends the wrapped text, on its last line.
  ASSERT_TRUE(textView->becomeFirstResponder());
  auto image = Renderer::render(*window);
  EXPECT_TRUE(caretColumns(*image, fieldRect).empty()) << "the field no longer edits";
  const double lineHeight = TextLayout::lineHeight(Font::systemFont(15));
  // The view's top, its inset and one line: where the second row begins.
  const double secondLine = 85 + TextView::kTextInset + lineHeight;
  // Ends a point short of the second row, so a caret standing there is not counted on the first.
  EXPECT_TRUE(caretColumns(*image, Rect(10, 85, 120, TextView::kTextInset + lineHeight - 1)).empty());
  // The band leaves out 2 points at the top and bottom, to stay well inside the second row.
  EXPECT_FALSE(caretColumns(*image, Rect(10, secondLine + 2, 120, lineHeight - 4)).empty())
      << "\"one two three four\" wraps once at 120 points";
}

TEST(RendererTest, LayerPropertiesAndTransforms) {
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  root->setBackgroundColor(kWhite);
  // Rounded, clipped: its red child does not show in the corner.
  auto rounded = std::make_shared<View>(Rect(0, 0, 40, 40));
  rounded->setBackgroundColor(kBlue);
  rounded->layer().cornerRadius = 10;
  rounded->setClipsToBounds(true);
  auto inside = std::make_shared<View>(Rect(0, 0, 40, 40));
  inside->setBackgroundColor(kRed);
  rounded->addSubview(inside);
  root->addSubview(rounded);
  // Half transparent green over white.
  auto faded = std::make_shared<View>(Rect(50, 0, 40, 40));
  faded->setBackgroundColor(kGreen);
  faded->setAlpha(0.5);
  root->addSubview(faded);
  // A border inside the bounds.
  auto bordered = std::make_shared<View>(Rect(0, 50, 40, 40));
  bordered->layer().borderWidth = 4;
  bordered->layer().borderColor = kBlue;
  root->addSubview(bordered);
  // Scaled twice about its centre (70, 70): 10 x 10 becomes 60..80.
  auto scaled = std::make_shared<View>(Rect(65, 65, 10, 10));
  scaled->setBackgroundColor(kRed);
  scaled->setTransform(Transform::scale(2, 2));
  root->addSubview(scaled);

  ImagePtr image = Renderer::render(*root, 2);
  // The point (0.5, 0.5) is about 13.4 from the arc's centre (10, 10), beyond the radius of 10.
  // Neither the blue background nor the red child may show there.
  EXPECT_EQ(at(*image, 0.5, 0.5), kWhite);
  EXPECT_EQ(at(*image, 20, 20), kRed);
  Color mix = at(*image, 70, 20);
  // Half of green (0, 1, 0) and half of white (1, 1, 1) make (0.5, 1, 0.5).
  EXPECT_NEAR(mix.red, 0.5, 0.02);
  EXPECT_NEAR(mix.green, 1, 0.01);
  // The border covers x from 0 to 4. The view has no background, so its middle, checked next,
  // shows the root's white.
  EXPECT_EQ(at(*image, 1, 70), kBlue);
  EXPECT_EQ(at(*image, 20, 70), kWhite);
  // Points just inside two opposite corners of 60..80, and then one just outside, show that the
  // view grew evenly around its centre.
  EXPECT_EQ(at(*image, 61, 61), kRed);
  EXPECT_EQ(at(*image, 79, 79), kRed);
  EXPECT_EQ(at(*image, 81, 81), kWhite);
}

TEST(RendererTest, CustomDrawingPicturesAndFiles) {
  auto root = std::make_shared<CrossView>(Rect(0, 0, 40, 20));
  auto picture = std::make_shared<ImageView>(Rect(0, 0, 20, 20));
  picture->setImage(Image::withColor(kGreen, {10, 5}));
  picture->setContentMode(ContentMode::ScaleAspectFit);  // 20 x 10 in the middle
  root->addSubview(picture);
  ImagePtr image = Renderer::render(*root, 2);
  EXPECT_EQ(at(*image, 30, 10), kBlue);  // the view's own drawing
  // Above the band at 9..11, and the root has no background, so the bitmap stays transparent.
  EXPECT_EQ(at(*image, 30, 5).alpha, 0);
  EXPECT_EQ(at(*image, 10, 10), kGreen);
  // The fitted picture covers y from 5 to 15, so y = 4 is still free.
  EXPECT_EQ(at(*image, 10, 4).alpha, 0);

  // The process id keeps test runs that go on at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("parlix-render-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(Renderer::writePNG(*root, path.string(), 2));
  ImagePtr back = Image::fromFile(path.string());
  // Removed before the picture is checked, so a failed check leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 80);
  // Pixel (20, 20) is the point (10, 10) in the green picture, and (60, 20) is (30, 10) on the
  // blue band.
  EXPECT_EQ(back->pixelAt(20, 20), kGreen);
  EXPECT_EQ(back->pixelAt(60, 20), kBlue);
}

// Emoji come from the colour face at the label's size, beside CJK text of
// the same size: a bitmap face drawn at its own strike would be 136 px.
TEST(RendererTest, EmojiDrawInColourAtTheSizeOfTheirText) {
  const Font font = Font::systemFont(17);
  const double cjk = TextLayout::sizeWithFont("中", font).width;
  const double emoji = TextLayout::sizeWithFont("\xF0\x9F\x98\x80", font).width;
  EXPECT_NEAR(emoji, cjk, 5) << "measured as wide as a character of the text";
  EXPECT_EQ(TextLayout::sizeWithFont("你好", font), (Size{34, 20})) << "text without emoji measures as before";

  auto root = std::make_shared<View>(Rect(0, 0, 160, 40));
  root->setBackgroundColor(kWhite);
  auto label = std::make_shared<Label>(Rect(10, 0, 150, 40));
  label->setFont(font);
  label->setText("中文\xF0\x9F\x98\x80\xF0\x9F\x8C\xB8好");
  root->addSubview(label);
  ImagePtr image = Renderer::render(*root, 2);
  ASSERT_TRUE(image);
  // Only when the variable is set is the picture also saved, for looking at by eye.
  if (const char* keep = std::getenv("PARLIX_KEEP_SCREENSHOTS")) {
    std::filesystem::create_directories(keep);
    ASSERT_TRUE(image->writePNG((std::filesystem::path(keep) / "label-with-emoji.png").string()));
  }
  // Coloured ink (grey text has none) spans the two emoji, each about 17 points.
  int left = image->pixelWidth(), right = -1, top = image->pixelHeight(), bottom = -1;
  for (int y = 0; y < image->pixelHeight(); ++y)
    for (int x = 0; x < image->pixelWidth(); ++x) {
      Color c = image->pixelAt(x, y);
      const double spread = std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue});
      // Black, white and grey have equal channels and so a spread of 0, which leaves only the
      // coloured pixels of the emoji.
      if (spread < 0.3) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  // right starts at -1 and moves only when a coloured pixel is found, so this must hold before the
  // sizes below mean anything.
  ASSERT_GE(right, 0) << "no colour drawn: the emoji are boxes";
  // Both end pixels belong to the ink, hence the + 1: columns 88 to 155 are 68 pixels, or 34
  // points.
  const double width = (right - left + 1) / 2.0, height = (bottom - top + 1) / 2.0;
  EXPECT_NEAR(width, 2 * emoji, 8);
  EXPECT_GT(height, 12);
  EXPECT_LT(height, 22);
  // The label starts at x = 10 and each CJK character is 17 wide, so the first emoji begins near
  // 44.
  EXPECT_NEAR(left / 2.0, 10 + 2 * cjk, 3) << "after the two CJK characters";
}

// A switch shows its state: tinted with the thumb at the right when on,
// light grey with the thumb at the left when off.
TEST(RendererTest, SwitchesShowWhetherTheyAreOn) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    auto root = std::make_shared<View>(Rect(0, 0, 60, 40));
    root->setBackgroundColor(kWhite);
    auto toggle = std::make_shared<Switch>(Rect(4, 4, 51, 31));
    toggle->setOn(on, false);
    root->addSubview(toggle);
    auto image = Renderer::render(*root, 2);
    ASSERT_TRUE(image);
    // The switch covers x from 4 to 55. When on, its thumb covers 26 to 53, so 14 is bare track
    // and 40 is thumb; when off, the thumb covers 6 to 33, so 45 is track and 19 thumb.
    const Color track = at(*image, on ? 14 : 45, 19.5);
    const Color thumb = at(*image, on ? 40 : 19, 19.5);
    if (on) {
      // The default tint has clearly more green than red, while the off track is an even grey.
      EXPECT_GT(track.green, track.red + 0.3) << "tinted track";
    } else {
      EXPECT_LT(track.red, 0.95);
      EXPECT_NEAR(track.red, track.green, 0.02) << "grey track";
    }
    EXPECT_GT(thumb.red + thumb.green + thumb.blue, 2.9) << "white thumb";
  }
}

TEST(RendererTest, WindowsStackInOrder) {
  auto low = Window::make(Rect(0, 0, 50, 50));
  low->setBackgroundColor(kRed);
  auto high = Window::make(Rect(25, 25, 50, 50));
  high->setBackgroundColor(kBlue);
  // The windows share the square from 25 to 50. The point (40, 40) lies in it and must show the
  // later one, blue.
  ImagePtr image = Renderer::renderWindows({low, high}, {100, 100}, 2);
  EXPECT_EQ(at(*image, 10, 10), kRed);
  EXPECT_EQ(at(*image, 40, 40), kBlue);
  EXPECT_EQ(at(*image, 90, 90), Color::black());  // the screen behind
}

}  // namespace
}  // namespace parlix::ui
