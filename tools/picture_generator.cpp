// Draws the bundle's pictures from resources/pictures/pictures.json into the
// generated bundle, as "<name>@2x.png" (or ".jpg" where the name asks for a
// JPEG; a name already ending in "@2x" keeps its own name).
//
// Pictures come in families (panels, bubbles, dots, glyph icons, the map
// tile, default avatars, backgrounds, expression faces); each family is drawn
// by one function here from the values its entries give. A later feature
// adds its pictures by listing them in the data file under the family they
// belong to, in the same change as the code that names them; a new glyph is
// a few path lines in drawGlyph(). The picture_names test fails on any name
// the code asks for without a drawing.
//
// The data file's "stickerPacks" are drawn too: one folder per demo pack
// under "sticker-packs", which the local service publishes (drawStickerPacks()).
//
// Usage: parlix_picture_generator <pictures.json> <output folder>
//        parlix_picture_generator --album <demo-album.json> <output folder>
//        parlix_picture_generator --camera <demo-camera.json> <output folder>
// The second form draws the demo album's photos (see drawAlbum()), the third
// what the device's camera sees (see drawCameraShots()). Each file is written
// next to its final name and renamed into place.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "platform/base/Json.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyboardKeys.h"
#include "platform/ui/TextLayout.h"

namespace parlix::ui {
namespace {

using nlohmann::json;
// Pixels per point for the bundle's pictures: 40 by 30 points becomes 80 by 60 pixels. The album
// and the camera use a scale of 1, because their sizes are already in pixels.
constexpr double kScale = 2;
constexpr double kPi = std::numbers::pi;

// What a family function gets to draw. `size` is in points and is kept beside the spec, so the
// same spec can be drawn at a second size, as writeAnimation() does for its still.
struct Picture {
  std::string name;
  json spec;  // the entry with the name's own values laid over it
  Size size;
};

// Named colours. run() fills it before the first picture is drawn; the album and camera modes
// leave it alone, as their scenes use fixed colours only.
json palette;

// Takes the entry's value, else the fallback, else clear. The result is looked up once in the
// palette, so with a palette entry "green" the value "green" gives that entry's hex string; a text
// the palette does not know is read as hex itself. Fallbacks may therefore be palette names as
// well.
Color color(const json& spec, const char* key, const char* fallback = nullptr) {
  std::string v = spec.contains(key) ? spec[key].get<std::string>() : fallback ? fallback : "";
  if (v.empty()) return Color::clear();
  if (auto it = palette.find(v); it != palette.end()) v = it->get<std::string>();
  return Color::fromHexString(v);
}

// A null counts as absent, so one name can switch off a value it inherits from its entry, for
// example with "stroke": null. color() and number() test only for presence, so a key that goes
// straight to them must hold a value of the right type.
bool has(const json& spec, const char* key) { return spec.contains(key) && !spec[key].is_null(); }
double number(const json& spec, const char* key, double fallback) {
  return spec.contains(key) ? spec[key].get<double>() : fallback;
}

// ---- Glyphs: simple paths in a square box ----

struct Box {
  // Glyphs are written in shares of the box, with v growing downwards. In Box{10, 20, 50}, p(0.5,
  // 0.5) is (35, 45) and r(0.1, 0.2, 0.5, 0.5) is the rect (15, 30, 25, 25). One drawing therefore
  // serves every size.
  double x, y, s;
  Point p(double u, double v) const { return {x + u * s, y + v * s}; }
  Rect r(double u, double v, double w, double h) const { return Rect(x + u * s, y + v * s, w * s, h * s); }
};

void stroke(GraphicsContext& c, const Box& b, double width) {
  // The width is a share of the box too: 0.1 in a 24-point box is 2.4 points, so lines keep their
  // weight relative to the glyph.
  c.setLineWidth(width * b.s);
  c.setLineCap(LineCap::Round);
  c.setLineJoin(LineJoin::Round);
  c.strokePath();
}

// Starts a new path and only builds it, dropping what was there before. The caller then strokes it
// open, or closes and fills it.
void polyline(GraphicsContext& c, const Box& b, std::initializer_list<std::pair<double, double>> points) {
  c.beginPath();
  bool first = true;
  for (auto [u, v] : points) {
    if (first) c.moveTo(b.p(u, v));
    else c.lineTo(b.p(u, v));
    first = false;
  }
}

void fillPolygon(GraphicsContext& c, const Box& b, std::initializer_list<std::pair<double, double>> points) {
  polyline(c, b, points);
  c.closePath();
  c.fillPath();
}

void fillRoundedRect(GraphicsContext& c, const Rect& r, double radius) {
  c.beginPath();
  c.addRoundedRect(r, radius);
  c.fillPath();
}

void speechBubble(GraphicsContext& c, const Box& b) {
  c.beginPath();
  c.addRoundedRect(b.r(0.08, 0.14, 0.84, 0.58), 0.16 * b.s);
  c.fillPath();
  // The tail's two upper points, at 0.66 and 0.7, lie inside the body, which ends at 0.72, so the
  // separate fills join without a gap.
  polyline(c, b, {{0.26, 0.66}, {0.22, 0.9}, {0.48, 0.7}});
  c.closePath();
  c.fillPath();
}

void personShape(GraphicsContext& c, const Box& b) {
  c.fillEllipse(b.r(0.32, 0.1, 0.36, 0.36));
  c.beginPath();
  // Angles grow from the right through the bottom, as y points down, so pi to 2 pi is the upper
  // half. The shoulders peak at 0.92 - 0.38 = 0.54 and leave 0.08 free below the head, which ends
  // at 0.46.
  c.addArc(b.p(0.5, 0.92), 0.38 * b.s, kPi, 2 * kPi, true);
  c.closePath();
  c.fillPath();
}

void star(GraphicsContext& c, const Box& b) {
  c.beginPath();
  for (int i = 0; i < 10; ++i) {
    // Ten corners 36 degrees apart, alternating between the radii 0.46 and 0.2. The start at -pi/2
    // puts the first point straight up, at (0.5, 0.08).
    double r = i % 2 ? 0.2 : 0.46, a = -kPi / 2 + i * kPi / 5;
    Point p = b.p(0.5 + r * std::cos(a), 0.54 + r * std::sin(a));
    if (i == 0) c.moveTo(p);
    else c.lineTo(p);
  }
  c.closePath();
  c.fillPath();
}

void heart(GraphicsContext& c, const Box& b, bool outline) {
  c.beginPath();
  // Runs from the tip at the bottom up the left side to the notch at (0.5, 0.3) and back down the
  // right. The right-hand control points mirror the left ones (x becomes 1 - x), so a change on
  // one side needs its twin on the other. The colour is whatever the caller has set.
  c.moveTo(b.p(0.5, 0.88));
  c.curveTo(b.p(0.1, 0.6), b.p(0.0, 0.32), b.p(0.25, 0.18));
  c.curveTo(b.p(0.38, 0.12), b.p(0.48, 0.2), b.p(0.5, 0.3));
  c.curveTo(b.p(0.52, 0.2), b.p(0.62, 0.12), b.p(0.75, 0.18));
  c.curveTo(b.p(1.0, 0.32), b.p(0.9, 0.6), b.p(0.5, 0.88));
  c.closePath();
  if (outline) stroke(c, b, 0.08);
  else c.fillPath();
}

void pin(GraphicsContext& c, const Box& b, const Color& hole) {
  c.beginPath();
  // The arc covers 234 degrees, from 153 over the top to 27, and leaves the bottom open; the lines
  // to (0.5, 0.94) close it into the point.
  c.addArc(b.p(0.5, 0.38), 0.28 * b.s, kPi * 0.85, kPi * 2.15, true);
  c.lineTo(b.p(0.5, 0.94));
  c.closePath();
  c.fillPath();
  // A clear `hole` paints nothing and leaves the head solid, so a caller that wants a real opening
  // has to cut it. The fill colour is not put back.
  c.setFillColor(hole);
  c.fillEllipse(b.r(0.39, 0.27, 0.22, 0.22));
}

void drawGlyphPaths(GraphicsContext& c, const std::string& name, const Box& b, const Color& ink, const json& spec);

// Draws glyph `name` in the box in `ink`. It is drawn in a layer of its own,
// so the holes it cuts show what lies under it.
void drawGlyph(GraphicsContext& c, const std::string& name, const Box& b, const Color& ink, const json& spec) {
  c.saveState();
  // Without this layer the Clear blend used by punch() would erase the tile or disc already on the
  // canvas as well as the glyph.
  c.beginTransparencyLayer();
  drawGlyphPaths(c, name, b, ink, spec);
  c.endTransparencyLayer();
  c.restoreState();
}

void drawGlyphPaths(GraphicsContext& c, const std::string& name, const Box& b, const Color& ink, const json& spec) {
  c.setFillColor(ink);
  c.setStrokeColor(ink);
  const Color clear = Color::clear();
  // Works only on what the layer holds so far, so a shape to be cut must be drawn before it and a
  // shape to survive after it. The saved state brings the normal blend mode back; under Clear just
  // the outline of the drawn shape matters, not its colour.
  auto punch = [&](auto&& draw) {  // cuts a shape out of what is drawn
    c.saveState();
    c.setBlendMode(BlendMode::Clear);
    draw();
    c.restoreState();
  };
  if (name == "chat") {
    speechBubble(c, b);
  } else if (name == "person") {
    personShape(c, b);
  } else if (name == "people") {
    Box back{b.x + 0.22 * b.s, b.y - 0.02 * b.s, b.s * 0.8};
    // The figure behind is paler. The alpha has to go back to 1 before the front figure, or that
    // one would let the back one show through.
    c.setAlpha(0.55);
    personShape(c, back);
    c.setAlpha(1);
    personShape(c, Box{b.x - 0.04 * b.s, b.y + 0.1 * b.s, b.s * 0.86});
  } else if (name == "personPlus") {
    // The person moves left and shrinks to 0.86 to make room for the plus, whose arms cross at
    // (0.78, 0.4).
    personShape(c, Box{b.x - 0.08 * b.s, b.y + 0.06 * b.s, b.s * 0.86});
    polyline(c, b, {{0.78, 0.22}, {0.78, 0.58}});
    stroke(c, b, 0.1);
    polyline(c, b, {{0.6, 0.4}, {0.96, 0.4}});
    stroke(c, b, 0.1);
  } else if (name == "star") {
    star(c, b);
  } else if (name == "compass") {
    c.beginPath();
    c.addEllipse(b.r(0.08, 0.08, 0.84, 0.84));
    stroke(c, b, 0.08);
    polyline(c, b, {{0.5, 0.2}, {0.62, 0.5}, {0.5, 0.8}, {0.38, 0.5}});
    c.closePath();
    c.fillPath();
  } else if (name == "book") {
    c.beginPath();
    c.addRoundedRect(b.r(0.18, 0.08, 0.64, 0.84), 0.08 * b.s);
    c.fillPath();
    punch([&] { personShape(c, Box{b.x + 0.3 * b.s, b.y + 0.22 * b.s, b.s * 0.42}); });
    // Three binding tabs drawn after the cut-out; they start at 0.1 and reach past the cover's
    // left edge at 0.18, so they stick out of it.
    c.fillRect(b.r(0.1, 0.24, 0.12, 0.08));
    c.fillRect(b.r(0.1, 0.46, 0.12, 0.08));
    c.fillRect(b.r(0.1, 0.68, 0.12, 0.08));
  } else if (name == "back" || name == "forward") {
    // `l` is where the arms end and `t` where the tip lies: "back" has its tip on the left at 0.3,
    // "forward" is the same shape turned round.
    double l = name == "back" ? 0.7 : 0.3, t = name == "back" ? 0.3 : 0.7;
    polyline(c, b, {{l, 0.12}, {t, 0.5}, {l, 0.88}});
    stroke(c, b, 0.14);
  } else if (name == "up" || name == "down") {
    double a = name == "up" ? 0.7 : 0.3, m = name == "up" ? 0.3 : 0.7;
    polyline(c, b, {{0.12, a}, {0.5, m}, {0.88, a}});
    stroke(c, b, 0.14);
  } else if (name == "download") {
    polyline(c, b, {{0.5, 0.12}, {0.5, 0.66}});
    stroke(c, b, 0.12);
    polyline(c, b, {{0.26, 0.44}, {0.5, 0.68}, {0.74, 0.44}});
    stroke(c, b, 0.12);
    polyline(c, b, {{0.18, 0.86}, {0.82, 0.86}});
    stroke(c, b, 0.1);
  } else if (name == "clock") {
    c.beginPath();
    c.addEllipse(b.r(0.1, 0.1, 0.8, 0.8));
    stroke(c, b, 0.09);
    polyline(c, b, {{0.5, 0.26}, {0.5, 0.5}, {0.68, 0.62}});
    stroke(c, b, 0.09);
  } else if (name == "play") {
    polyline(c, b, {{0.3, 0.18}, {0.82, 0.5}, {0.3, 0.82}});
    c.closePath();
    c.fillPath();
  } else if (name == "bolt") {
    polyline(c, b, {{0.58, 0.06}, {0.24, 0.56}, {0.48, 0.56}, {0.4, 0.94}, {0.76, 0.42}, {0.52, 0.42}});
    c.closePath();
    c.fillPath();
  } else if (name == "stop") {
    c.beginPath();
    c.addRoundedRect(b.r(0.24, 0.24, 0.52, 0.52), 0.06 * b.s);
    c.fillPath();
  } else if (name == "more") {
    for (double u : {0.2, 0.5, 0.8}) c.fillEllipse(b.r(u - 0.08, 0.42, 0.16, 0.16));
  } else if (name == "plus") {
    // Here "ring" is a yes or no; drawDot() reads a key of the same name as a colour, so the two
    // do not mix in one entry.
    if (spec.value("ring", false)) {
      c.beginPath();
      c.addEllipse(b.r(0.08, 0.08, 0.84, 0.84));
      stroke(c, b, 0.06);
    }
    polyline(c, b, {{0.5, 0.26}, {0.5, 0.74}});
    stroke(c, b, 0.08);
    polyline(c, b, {{0.26, 0.5}, {0.74, 0.5}});
    stroke(c, b, 0.08);
  } else if (name == "minus") {
    if (spec.value("ring", false)) {
      c.beginPath();
      c.addEllipse(b.r(0.08, 0.08, 0.84, 0.84));
      stroke(c, b, 0.06);
    }
    polyline(c, b, {{0.26, 0.5}, {0.74, 0.5}});
    stroke(c, b, 0.08);
  } else if (name == "heart") {
    heart(c, b, spec.value("outline", false));
  } else if (name == "voice") {
    // A speaker mouth with up to three waves: the playing frames show 1, 2, 3.
    int frame = static_cast<int>(number(spec, "frame", 3));
    bool mirror = spec.value("mirror", false);
    // Mirroring flips positions only. The angles of the waves are turned separately below, to open
    // on the other side.
    auto at = [&](double u, double v) { return b.p(mirror ? 1 - u : u, v); };
    c.beginPath();
    c.moveTo(at(0.18, 0.5));
    c.lineTo(at(0.34, 0.36));
    c.lineTo(at(0.34, 0.64));
    c.closePath();
    c.fillPath();
    for (int i = 1; i <= frame; ++i) {
      double r = 0.12 + 0.14 * i;
      c.beginPath();
      // Each wave spans 90 degrees: from -45 to 45 on the right, or from 135 to 225 when mirrored.
      // The radii are 0.26, 0.40 and 0.54 of the box for waves 1 to 3, and frame 0 draws the mouth
      // alone.
      double a0 = mirror ? kPi - kPi / 4 : -kPi / 4, a1 = mirror ? kPi + kPi / 4 : kPi / 4;
      c.addArc(at(0.22, 0.5), r * b.s, a0, a1, true);
      stroke(c, b, 0.07);
    }
  } else if (name == "smile" || name == "face") {
    bool face = name == "face";
    c.beginPath();
    c.addEllipse(b.r(0.1, 0.1, 0.8, 0.8));
    if (face) c.fillPath();
    else stroke(c, b, 0.07);
    // On the filled face the ink colour is the skin, so eyes and mouth need a dark colour of their
    // own; on the outlined one they share the ink.
    Color eye = face ? Color::hex(0x333333) : ink;
    c.setFillColor(eye);
    c.setStrokeColor(eye);
    c.fillEllipse(b.r(0.32, 0.34, 0.1, 0.12));
    c.fillEllipse(b.r(0.58, 0.34, 0.1, 0.12));
    c.beginPath();
    // From 36 to 144 degrees, through the bottom of the circle, which makes the mouth smile.
    c.addArc(b.p(0.5, 0.52), 0.2 * b.s, kPi * 0.2, kPi * 0.8, true);
    stroke(c, b, 0.07);
  } else if (name == "mic") {
    c.beginPath();
    c.addRoundedRect(b.r(0.38, 0.1, 0.24, 0.46), 0.12 * b.s);
    c.fillPath();
    c.beginPath();
    c.addArc(b.p(0.5, 0.42), 0.22 * b.s, 0, kPi, true);
    stroke(c, b, 0.06);
    polyline(c, b, {{0.5, 0.64}, {0.5, 0.84}});
    stroke(c, b, 0.06);
  } else if (name == "keyboard") {
    c.beginPath();
    c.addRoundedRect(b.r(0.08, 0.24, 0.84, 0.52), 0.08 * b.s);
    stroke(c, b, 0.06);
    for (int row = 0; row < 2; ++row)
      for (int k = 0; k < 5; ++k) c.fillRect(b.r(0.18 + k * 0.14, 0.34 + row * 0.13, 0.08, 0.07));
    c.fillRect(b.r(0.3, 0.6, 0.4, 0.07));
  } else if (name == "gift") {
    c.fillRect(b.r(0.14, 0.4, 0.72, 0.48));
    c.fillRect(b.r(0.08, 0.28, 0.84, 0.14));
    punch([&] { c.fillRect(b.r(0.46, 0.28, 0.08, 0.6)); });
    c.beginPath();
    c.addEllipse(b.r(0.28, 0.1, 0.2, 0.18));
    c.addEllipse(b.r(0.52, 0.1, 0.2, 0.18));
    stroke(c, b, 0.06);
  } else if (name == "alert") {
    // Without a disc the glyph brings its own ground, a white triangle, and an orange mark in
    // place of `ink`. On a disc only the mark is drawn, in `ink`.
    if (!has(spec, "disc")) {
      c.setFillColor(Color::hex(0xFFFFFF, 0.9));
      polyline(c, b, {{0.5, 0.08}, {0.94, 0.88}, {0.06, 0.88}});
      c.closePath();
      c.fillPath();
      c.setFillColor(Color::hex(0xF0A020));
    }
    c.fillRect(b.r(0.44, 0.3, 0.12, 0.34));
    c.fillEllipse(b.r(0.43, 0.7, 0.14, 0.14));
  } else if (name == "pencil") {
    polyline(c, b, {{0.2, 0.8}, {0.3, 0.56}, {0.68, 0.18}, {0.82, 0.32}, {0.44, 0.7}});
    c.closePath();
    c.fillPath();
  } else if (name == "picture") {
    c.beginPath();
    c.addRoundedRect(b.r(0.08, 0.16, 0.84, 0.68), 0.08 * b.s);
    stroke(c, b, 0.07);
    polyline(c, b, {{0.18, 0.74}, {0.4, 0.44}, {0.56, 0.62}, {0.66, 0.52}, {0.84, 0.74}});
    c.closePath();
    c.fillPath();
    c.fillEllipse(b.r(0.62, 0.26, 0.14, 0.14));
  } else if (name == "card") {
    c.beginPath();
    c.addRoundedRect(b.r(0.06, 0.2, 0.88, 0.6), 0.08 * b.s);
    stroke(c, b, 0.07);
    personShape(c, Box{b.x + 0.14 * b.s, b.y + 0.3 * b.s, b.s * 0.34});
    c.fillRect(b.r(0.54, 0.36, 0.3, 0.07));
    c.fillRect(b.r(0.54, 0.54, 0.22, 0.07));
  } else if (name == "pin") {
    // On a tile or disc the hole is painted in the ground's colour. With neither there is no
    // colour to match, so pin() gets clear and the next line cuts a real hole of the same size.
    pin(c, b, has(spec, "tile") ? color(spec, "tile") : has(spec, "disc") ? color(spec, "disc") : clear);
    if (!has(spec, "tile") && !has(spec, "disc")) punch([&] { c.fillEllipse(b.r(0.39, 0.27, 0.22, 0.22)); });
  } else if (name == "lock") {
    c.fillRect(b.r(0.2, 0.44, 0.6, 0.46));
    c.beginPath();
    c.addArc(b.p(0.5, 0.44), 0.2 * b.s, kPi, 2 * kPi, true);
    stroke(c, b, 0.1);
  } else if (name == "mute" || name == "bell") {
    c.beginPath();
    c.moveTo(b.p(0.2, 0.72));
    c.curveTo(b.p(0.3, 0.6), b.p(0.22, 0.16), b.p(0.5, 0.14));
    c.curveTo(b.p(0.78, 0.16), b.p(0.7, 0.6), b.p(0.8, 0.72));
    c.closePath();
    c.fillPath();
    c.fillEllipse(b.r(0.42, 0.74, 0.16, 0.14));
    if (name == "mute") {
      polyline(c, b, {{0.14, 0.14}, {0.86, 0.86}});
      // The slash is first cut at width 0.18 and then drawn at 0.08, which leaves a clear margin
      // of 0.05 on each side between it and the bell. The path is built again for the second
      // stroke.
      punch([&] { stroke(c, b, 0.18); });
      polyline(c, b, {{0.14, 0.14}, {0.86, 0.86}});
      stroke(c, b, 0.08);
    }
  } else if (name == "check") {
    polyline(c, b, {{0.18, 0.52}, {0.42, 0.76}, {0.84, 0.26}});
    stroke(c, b, 0.14);
  } else if (name == "down") {
    polyline(c, b, {{0.14, 0.32}, {0.5, 0.68}, {0.86, 0.32}});
    stroke(c, b, 0.14);
  } else if (name == "grid") {
    for (double y : {0.1, 0.56})
      for (double x : {0.1, 0.56}) {
        c.beginPath();
        c.addRoundedRect(b.r(x, y, 0.34, 0.34), 0.08 * b.s);
        c.fillPath();
      }
  } else if (name == "box") {
    c.beginPath();
    c.addRoundedRect(b.r(0.08, 0.08, 0.84, 0.84), 0.14 * b.s);
    stroke(c, b, 0.1);
  } else if (name == "at") {
    c.beginPath();
    c.addEllipse(b.r(0.34, 0.34, 0.32, 0.32));
    stroke(c, b, 0.09);
    c.beginPath();
    // From 36 degrees round to 18, that is 342 degrees; the small gap at the lower right is the
    // open tail of the sign.
    c.addArc(b.p(0.5, 0.5), 0.38 * b.s, 0.2 * kPi, 2.1 * kPi, true);
    stroke(c, b, 0.09);
  } else if (name == "share") {
    polyline(c, b, {{0.3, 0.5}, {0.72, 0.22}});
    stroke(c, b, 0.08);
    polyline(c, b, {{0.3, 0.5}, {0.72, 0.78}});
    stroke(c, b, 0.08);
    for (auto [u, v] : {std::pair{0.3, 0.5}, {0.72, 0.22}, {0.72, 0.78}}) c.fillEllipse(b.r(u - 0.13, v - 0.13, 0.26, 0.26));
  } else if (name == "search") {
    c.beginPath();
    c.addEllipse(b.r(0.18, 0.14, 0.52, 0.52));
    stroke(c, b, 0.09);
    polyline(c, b, {{0.62, 0.6}, {0.84, 0.84}});
    stroke(c, b, 0.11);
  } else if (name == "crown") {
    polyline(c, b, {{0.12, 0.78}, {0.12, 0.3}, {0.32, 0.52}, {0.5, 0.2}, {0.68, 0.52}, {0.88, 0.3}, {0.88, 0.78}});
    c.closePath();
    c.fillPath();
  } else if (name == "camera") {
    c.beginPath();
    c.addRoundedRect(b.r(0.08, 0.28, 0.84, 0.56), 0.1 * b.s);
    c.fillPath();
    c.fillRect(b.r(0.34, 0.18, 0.32, 0.14));
    // The lens: a hole 0.34 wide with a dot of 0.18 drawn afterwards, both centred on (0.5, 0.55),
    // so a ring stays open between them.
    punch([&] { c.fillEllipse(b.r(0.33, 0.38, 0.34, 0.34)); });
    c.fillEllipse(b.r(0.41, 0.46, 0.18, 0.18));
  } else if (name == "spinner") {
    // An open ring with an arrow head at its leading end.
    c.beginPath();
    c.addArc(b.p(0.5, 0.5), 0.34 * b.s, -kPi / 2, kPi * 1.1, true);
    stroke(c, b, 0.12);
    // The end angle must equal the arc's, 198 degrees, for the head to sit on it. Its base reaches
    // 0.16 to either side of the ring and its tip 0.18 ahead along the tangent, in the direction
    // the arc was drawn.
    const double a = kPi * 1.1, r = 0.34;
    const double ex = 0.5 + r * std::cos(a), ey = 0.5 + r * std::sin(a);
    const double tx = -std::sin(a), ty = std::cos(a);  // along the ring
    const double nx = std::cos(a), ny = std::sin(a);   // across it
    c.beginPath();
    c.moveTo(b.p(ex + 0.16 * nx, ey + 0.16 * ny));
    c.lineTo(b.p(ex - 0.16 * nx, ey - 0.16 * ny));
    c.lineTo(b.p(ex + 0.18 * tx, ey + 0.18 * ty));
    c.closePath();
    c.fillPath();
  } else if (name == "link") {
    // Two rounded links centred on (0.37, 0.63) and (0.63, 0.37), each tilted by 45 degrees. The
    // transform is dropped before the stroke, so the path has to keep its points as they were
    // placed.
    for (double d : {0.0, 0.26}) {
      c.beginPath();
      c.saveState();
      c.translate(b.x + (0.37 + d) * b.s, b.y + (0.63 - d) * b.s);
      c.rotate(-kPi / 4);
      c.addRoundedRect(Rect(-0.22 * b.s, -0.12 * b.s, 0.44 * b.s, 0.24 * b.s), 0.12 * b.s);
      c.restoreState();
      stroke(c, b, 0.08);
    }
  } else if (name == "phone") {
    c.beginPath();
    c.moveTo(b.p(0.22, 0.14));
    c.lineTo(b.p(0.38, 0.14));
    c.lineTo(b.p(0.44, 0.34));
    c.lineTo(b.p(0.34, 0.42));
    c.curveTo(b.p(0.42, 0.56), b.p(0.46, 0.6), b.p(0.58, 0.66));
    c.lineTo(b.p(0.66, 0.56));
    c.lineTo(b.p(0.86, 0.62));
    c.lineTo(b.p(0.86, 0.78));
    c.curveTo(b.p(0.5, 0.9), b.p(0.1, 0.5), b.p(0.22, 0.14));
    c.closePath();
    c.fillPath();
  } else if (name == "radar") {
    for (double r : {0.42, 0.26}) {
      c.beginPath();
      c.addEllipse(b.r(0.5 - r, 0.5 - r, 2 * r, 2 * r));
      stroke(c, b, 0.06);
    }
    c.fillEllipse(b.r(0.42, 0.42, 0.16, 0.16));
    polyline(c, b, {{0.5, 0.5}, {0.8, 0.2}});
    stroke(c, b, 0.07);
  } else if (name == "qr") {
    for (auto [u, v] : {std::pair{0.1, 0.1}, {0.56, 0.1}, {0.1, 0.56}}) {
      c.beginPath();
      c.addRect(b.r(u, v, 0.34, 0.34));
      stroke(c, b, 0.07);
      c.fillRect(b.r(u + 0.11, v + 0.11, 0.12, 0.12));
    }
    c.fillRect(b.r(0.58, 0.58, 0.12, 0.12));
    c.fillRect(b.r(0.78, 0.78, 0.12, 0.12));
    c.fillRect(b.r(0.78, 0.58, 0.12, 0.12));
  } else if (name == "delete") {
    polyline(c, b, {{0.06, 0.5}, {0.3, 0.2}, {0.92, 0.2}, {0.92, 0.8}, {0.3, 0.8}});
    c.closePath();
    c.fillPath();
    punch([&] {
      polyline(c, b, {{0.46, 0.36}, {0.74, 0.64}});
      stroke(c, b, 0.08);
      polyline(c, b, {{0.74, 0.36}, {0.46, 0.64}});
      stroke(c, b, 0.08);
    });
  } else if (name == "broken") {
    c.beginPath();
    c.addRoundedRect(b.r(0.2, 0.24, 0.6, 0.52), 0.06 * b.s);
    stroke(c, b, 0.04);
    polyline(c, b, {{0.24, 0.7}, {0.4, 0.48}, {0.52, 0.62}, {0.6, 0.54}, {0.76, 0.7}});
    c.closePath();
    c.fillPath();
    polyline(c, b, {{0.5, 0.2}, {0.46, 0.4}, {0.54, 0.5}, {0.48, 0.8}});
    // The crack's path is built outside; it has to outlast the saveState() in punch() for this
    // stroke to have something to cut.
    punch([&] { stroke(c, b, 0.04); });
  } else if (name == "viewfinder") {
    // Corner brackets and a faint edge; the middle stays clear for the camera
    // (the moving scan line is a picture of its own).
    c.saveState();
    // The saved state confines the low alpha to the faint edge; the brackets after it are drawn at
    // full strength.
    c.setAlpha(0.35);
    c.beginPath();
    c.addRect(b.r(0.02, 0.02, 0.96, 0.96));
    stroke(c, b, 0.004);
    c.restoreState();
    for (auto [u, v, du, dv] : {std::tuple{0.02, 0.02, 1, 1}, {0.98, 0.02, -1, 1}, {0.02, 0.98, 1, -1},
                                {0.98, 0.98, -1, -1}}) {
      // du and dv point from a corner into the picture. For the top right corner the line runs
      // from (0.98, 0.16) to (0.98, 0.02) to (0.84, 0.02).
      polyline(c, b, {{u, v + dv * 0.14}, {u, v}, {u + du * 0.14, v}});
      stroke(c, b, 0.02);
    }
  } else if (name == "computer") {
    c.beginPath();
    c.addRoundedRect(b.r(0.1, 0.14, 0.8, 0.52), 0.04 * b.s);
    stroke(c, b, 0.05);
    c.fillRect(b.r(0.44, 0.66, 0.12, 0.12));
    c.fillRect(b.r(0.3, 0.78, 0.4, 0.05));
    c.fillRect(b.r(0.2, 0.26, 0.24, 0.24));
  } else if (name == "mountain") {
    fillPolygon(c, b, {{0.04, 0.84}, {0.38, 0.26}, {0.56, 0.56}, {0.7, 0.4}, {0.96, 0.84}});
    c.fillEllipse(b.r(0.68, 0.1, 0.18, 0.18));
  } else if (name == "house") {
    fillPolygon(c, b, {{0.08, 0.5}, {0.5, 0.12}, {0.92, 0.5}});
    c.fillRect(b.r(0.2, 0.46, 0.6, 0.42));
    punch([&] { c.fillRect(b.r(0.42, 0.62, 0.16, 0.26)); });
  } else if (name == "office") {
    c.fillRect(b.r(0.22, 0.08, 0.56, 0.84));
    // Windows and door are holes, so the ground behind the glyph shows through them whatever its
    // colour.
    punch([&] {
      for (double v : {0.18, 0.36, 0.54})
        for (double u : {0.32, 0.56}) c.fillRect(b.r(u, v, 0.12, 0.1));
      c.fillRect(b.r(0.42, 0.74, 0.16, 0.18));
    });
  } else if (name == "school") {
    fillPolygon(c, b, {{0.04, 0.38}, {0.5, 0.18}, {0.96, 0.38}, {0.5, 0.58}});
    fillPolygon(c, b, {{0.24, 0.5}, {0.24, 0.72}, {0.5, 0.84}, {0.76, 0.72}, {0.76, 0.5}, {0.5, 0.62}});
  } else if (name == "tree") {
    c.fillEllipse(b.r(0.2, 0.06, 0.6, 0.6));
    c.fillRect(b.r(0.44, 0.56, 0.12, 0.36));
    c.fillRect(b.r(0.26, 0.88, 0.48, 0.06));
  } else if (name == "openBook") {
    fillPolygon(c, b, {{0.47, 0.28}, {0.3, 0.2}, {0.06, 0.22}, {0.06, 0.8}, {0.3, 0.78}, {0.47, 0.86}});
    fillPolygon(c, b, {{0.53, 0.28}, {0.7, 0.2}, {0.94, 0.22}, {0.94, 0.8}, {0.7, 0.78}, {0.53, 0.86}});
  } else if (name == "dumbbell") {
    c.fillRect(b.r(0.2, 0.45, 0.6, 0.1));
    for (double u : {0.16, 0.7}) {
      fillRoundedRect(c, b.r(u, 0.24, 0.14, 0.52), 0.04 * b.s);
    }
    for (double u : {0.06, 0.86}) {
      fillRoundedRect(c, b.r(u, 0.34, 0.08, 0.32), 0.03 * b.s);
    }
  } else if (name == "cup") {
    fillRoundedRect(c, b.r(0.14, 0.3, 0.54, 0.5), 0.1 * b.s);
    c.beginPath();
    c.addEllipse(b.r(0.58, 0.4, 0.26, 0.26));
    stroke(c, b, 0.07);
    c.fillRect(b.r(0.08, 0.84, 0.68, 0.06));
    for (double u : {0.28, 0.42, 0.56}) {
      polyline(c, b, {{u, 0.1}, {u + 0.03, 0.16}, {u, 0.22}});
      stroke(c, b, 0.05);
    }
  } else {
    // An unlisted name ends the program with status 1, so a typing error in the data stops the run
    // instead of giving an empty picture.
    std::cerr << "unknown glyph " << name << "\n";
    std::exit(1);
  }
}

// ---- Families ----

// Rounded-rect fills and strokes: buttons, fields, bars, lines.
void drawPanel(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  Rect all(0, 0, p.size.width, p.size.height);
  // Held to half the short side: a radius of 20 on a 100 by 30 button becomes 15, which gives
  // clean round ends.
  double radius = std::min(number(s, "radius", 0), std::min(p.size.width, p.size.height) / 2);
  double line = has(s, "stroke") ? 1 : 0;
  // A stroke lies half on each side of its path. Moved in by half its width, the 1-point line
  // stays wholly inside the picture instead of losing its outer half.
  Rect body = all.insetBy(line / 2, line / 2);
  c.beginPath();
  if (radius > 0) c.addRoundedRect(body, radius);
  else c.addRect(body);
  c.setFillColor(color(s, "fill"));
  c.fillPath();
  if (line > 0) {
    c.beginPath();
    if (radius > 0) c.addRoundedRect(body, radius - line / 2);
    else c.addRect(body);
    c.setStrokeColor(color(s, "stroke"));
    c.setLineWidth(line);
    c.strokePath();
  }
  // Optional hairlines over the finished panel: 0.5 points is one pixel at kScale. The right one
  // stops 4 points short of the top and the bottom.
  auto edge = [&](const char* key, Rect r) {
    if (!has(s, key)) return;
    c.setFillColor(color(s, key));
    c.fillRect(r);
  };
  edge("topLine", Rect(0, 0, p.size.width, 0.5));
  edge("bottomLine", Rect(0, p.size.height - 0.5, p.size.width, 0.5));
  edge("rightLine", Rect(p.size.width - 0.5, 4, 0.5, p.size.height - 8));
  if (has(s, "text")) {
    Font font = s.value("bold", false) ? Font::boldSystemFont(number(s, "fontSize", 15))
                                       : Font::systemFont(number(s, "fontSize", 15));
    double h = TextLayout::lineHeight(font);
    // One line, centred by its line height rather than by its letters, so labels of equal font
    // size share a baseline across buttons of equal height. "ink" is a palette name and has to be
    // there when an entry gives no text colour.
    c.drawText(s["text"].get<std::string>(), font, color(s, "textColor", "ink"),
               Rect(0, (p.size.height - h) / 2, p.size.width, h), TextAlignment::Center, LineBreakMode::Clip, 1);
  }
}

// A chat bubble: a rounded body with a tail on one side near the top, so the
// tail stays inside the fixed top cap when the bubble stretches. The edge is
// the shape in the edge colour with the same shape, 1 pt smaller, over it.
void drawBubble(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  std::string side = s.value("side", "none");
  // The tail takes 6 points of the width on its side, so the body of a bubble with a tail is that
  // much narrower than the picture.
  double w = p.size.width, h = p.size.height, tail = side == "none" ? 0 : 6, r = 8;
  double dir = side == "left" ? -1 : 1;
  bool strip = s.value("bottomOnly", false);
  auto shape = [&](double d) {
    Rect body(side == "left" ? tail : 0, 0, w - tail, h);
    body = body.insetBy(d, d);
    // The corner shrinks with the inset, from 8 to 7 for the inner shape, so the two outlines stay
    // the same distance apart round the corners.
    double rr = r - d;
    c.beginPath();
    if (strip) {
      // The caption strip over the foot of a picture: square top, round bottom.
      c.moveTo({body.minX(), body.minY()});
      c.lineTo({body.maxX(), body.minY()});
      // The two arcs run on from each other, from the right side to the bottom (0 to 90 degrees)
      // and from the bottom to the left side (90 to 180), so the path needs no extra lines.
      c.addArc({body.maxX() - rr, body.maxY() - rr}, rr, 0, kPi / 2, true);
      c.addArc({body.minX() + rr, body.maxY() - rr}, rr, kPi / 2, kPi, true);
      c.closePath();
    } else {
      c.addRoundedRect(body, rr);
    }
    if (side != "none") {
      // The tail is a path of its own: mirrored, it winds against the body
      // and the overlap would come out as a hole.
      c.fillPath();
      c.beginPath();
      double edge = side == "left" ? body.minX() : body.maxX();
      // The tail starts 3 points inside the body, so no seam shows. At d = 0 it spans y 11 to 23
      // with its tip at the picture's edge; at d = 1 it spans 12.5 to 21.5 and its tip ends 2.4
      // points from that edge, which leaves an even border round the slanted sides.
      c.moveTo({edge - dir * 3, 11 + d * 1.5});
      c.lineTo({edge + dir * (tail - d * 1.4), 17});
      c.lineTo({edge - dir * 3, 23 - d * 1.5});
      c.closePath();
    }
    c.fillPath();
  };
  if (has(s, "stroke")) {
    // The larger shape goes first; what the smaller one leaves uncovered is the edge.
    c.setFillColor(color(s, "stroke"));
    shape(0);
    c.setFillColor(color(s, "fill"));
    shape(1);
  } else {
    c.setFillColor(color(s, "fill"));
    shape(0);
  }
}

// Circles and rounded badges; a badge that stretches keeps round ends.
void drawDot(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  Rect all(0, 0, p.size.width, p.size.height);
  double radius = std::min(p.size.width, p.size.height) / 2;
  // The ring is a whole disc with the body drawn 1.5 points smaller over it. Here the key holds a
  // colour.
  if (has(s, "ring")) {
    c.beginPath();
    c.addRoundedRect(all, radius);
    c.setFillColor(color(s, "ring"));
    c.fillPath();
    all = all.insetBy(1.5, 1.5);
    radius -= 1.5;
  }
  c.beginPath();
  c.addRoundedRect(all, radius);
  c.setFillColor(color(s, "fill"));
  c.fillPath();
  if (has(s, "text")) {
    Font font = Font::boldSystemFont(number(s, "fontSize", 10));
    double h = TextLayout::lineHeight(font);
    c.drawText(s["text"].get<std::string>(), font, Color::whiteColor(),
               Rect(0, (p.size.height - h) / 2, p.size.width, h), TextAlignment::Center, LineBreakMode::Clip, 1);
  }
}

// A glyph alone, on a disc, or on a tile.
void drawIcon(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  // `side` ends up as the size of the glyph's box: the full short side for a bare glyph, half of
  // it on a tile, 0.72 of it on a disc. On a 60 by 60 tile the box is 30 wide and starts at (15,
  // 15). A tile wins when an entry names both.
  double w = p.size.width, h = p.size.height, side = std::min(w, h);
  if (has(s, "tile")) {
    c.beginPath();
    c.addRoundedRect(Rect(0.5, 0.5, w - 1, h - 1), side * 0.18);
    c.setFillColor(color(s, "tile"));
    c.fillPath();
    c.beginPath();
    c.addRoundedRect(Rect(0.5, 0.5, w - 1, h - 1), side * 0.18);
    // A white tile gets a slightly darker edge than a coloured one, so it stands out from a white
    // page.
    c.setStrokeColor(color(s, "tile") == Color::hex(0xFFFFFF) ? Color::hex(0xD9D9D9) : Color::hex(0xE0E0E0));
    c.setLineWidth(1);
    c.strokePath();
    side *= 0.5;
  } else if (has(s, "disc")) {
    c.beginPath();
    // Half the short side as radius: a square becomes a circle, a longer picture a pill.
    c.addRoundedRect(Rect(0, 0, w, h), side / 2);
    c.setFillColor(color(s, "disc"));
    c.fillPath();
    side *= 0.72;
  }
  Box box{(w - side) / 2, (h - side) / 2, side};
  drawGlyph(c, s["glyph"].get<std::string>(), box, color(s, "color"), s);
}

// The place tile of a location message: streets on paper with a pin.
void drawMap(GraphicsContext& c, const Picture& p) {
  double w = p.size.width, h = p.size.height;
  c.setFillColor(Color::hex(0xEEF2E6));
  c.fillRect(Rect(0, 0, w, h));
  c.setFillColor(Color::hex(0xC8E6C9));
  c.fillRect(Rect(w * 0.62, h * 0.08, w * 0.3, h * 0.34));
  c.setFillColor(Color::hex(0xBBDEFB));
  c.fillRect(Rect(0, h * 0.72, w * 0.4, h * 0.28));
  c.setStrokeColor(Color::whiteColor());
  // Ends are shares of the width and height, line widths are points, so the streets stretch with
  // the tile but keep their thickness.
  for (auto [x0, y0, x1, y1, width] : {std::tuple{0.0, 0.5, 1.0, 0.46, 8.0}, {0.3, 0.0, 0.38, 1.0, 7.0},
                                        {0.0, 0.18, 0.6, 0.24, 4.0}, {0.74, 0.46, 0.8, 1.0, 4.0}}) {
    c.beginPath();
    c.moveTo({x0 * w, y0 * h});
    c.lineTo({x1 * w, y1 * h});
    c.setLineWidth(width);
    c.strokePath();
  }
  double side = h * 0.4;
  // The box stands on the tile's middle line. The glyph's point lies at 0.94 of the box, so the
  // pin ends just above the centre. An empty spec makes the glyph cut its hole.
  drawGlyph(c, "pin", Box{(w - side) / 2, h / 2 - side, side}, Color::hex(0xF04A3E), json::object());
  c.setFillColor(Color::whiteColor());
  // Fills exactly that hole: the glyph has it at (0.39, 0.27) with size 0.22, which from the
  // tile's middle is 0.11 sides to the left and 0.73 up. Moving the hole in pin() means changing
  // these numbers too.
  c.fillEllipse(Rect(w / 2 - side * 0.11, h / 2 - side * 0.73, side * 0.22, side * 0.22));
}

// The press-to-talk overlay: a dark rounded ground with its motif at the
// top, or the level meter, whose first `level` of 12 rising bars are lit.
void drawVoice(GraphicsContext& c, const Picture& p, int level) {
  const json& s = p.spec;
  double w = p.size.width, h = p.size.height;
  if (s.value("kind", "") == "level") {
    constexpr int kBars = 12;
    // Twelve bars and eleven gaps fill the width exactly: 70 points give (70 - 22) / 12 = 4 points
    // a bar.
    const double gap = 2, bar = (w - gap * (kBars - 1)) / kBars;
    for (int i = 0; i < kBars; ++i) {
      // Heights climb from 0.27 of the picture for the first bar to all of it for the last, and
      // every bar stands on the bottom edge.
      const double bh = h * (0.2 + 0.8 * (i + 1) / kBars);
      c.beginPath();
      c.addRoundedRect(Rect(i * (bar + gap), h - bh, bar, bh), bar / 3);
      // `level` is the picture's number, so number 0 has all bars dim and 12 or more has all lit.
      c.setFillColor(i < level ? color(s, "fill") : color(s, "dim"));
      c.fillPath();
    }
    return;
  }
  c.beginPath();
  c.addRoundedRect(Rect(0, 0, w, h), number(s, "radius", 10));
  c.setFillColor(color(s, "fill"));
  c.fillPath();
  const double side = number(s, "glyphSize", 36);
  drawGlyph(c, s["glyph"].get<std::string>(), Box{(w - side) / 2, number(s, "glyphY", 8), side},
            color(s, "color", "white"), s);
}

// One frame of the radar's sweep: rings, and a beam whose angle follows the
// frame's number through one turn over `count` frames.
void drawRadar(GraphicsContext& c, const Picture& p, int frame) {
  const json& s = p.spec;
  const double w = p.size.width, h = p.size.height, r = std::min(w, h) / 2;
  const Point centre{w / 2, h / 2};
  const Color ink = color(s, "color");
  c.setLineWidth(1);
  for (double f : {1.0, 0.72, 0.44}) {
    c.setStrokeColor(ink.withAlpha(0.35));
    // One point smaller all round, so the outermost stroke is not cut by the picture's edge.
    c.strokeEllipse(Rect(centre.x - r * f + 1, centre.y - r * f + 1, 2 * r * f - 2, 2 * r * f - 2));
  }
  const int first = s.value("first", 1), count = s.value("count", 1);
  // The first frame points straight up and the beam goes round clockwise: with a count of 4 the
  // second frame points right, the third down. One step past the last frame is the first again, so
  // the sweep loops smoothly. `count` divides and must not be 0.
  const double turn = 2 * M_PI * double(frame - first) / count - M_PI / 2;
  // The beam fades behind its leading edge.
  constexpr int kSlices = 12;
  // A tail of 60 degrees in twelve slices of 5, each drawn on its own because the alpha falls from
  // slice to slice, from 0.4 at the leading edge to about 0.03.
  const double spread = M_PI / 3;
  for (int i = 0; i < kSlices; ++i) {
    const double a0 = turn - spread * (i + 1) / kSlices, a1 = turn - spread * i / kSlices;
    c.beginPath();
    c.moveTo(centre);
    c.addArc(centre, r - 1, a0, a1, true);
    c.closePath();
    c.setFillColor(ink.withAlpha(0.4 * (1 - double(i) / kSlices)));
    c.fillPath();
  }
  c.setStrokeColor(ink.withAlpha(0.9));
  c.setLineWidth(2);
  c.beginPath();
  c.moveTo(centre);
  c.lineTo({centre.x + (r - 1) * std::cos(turn), centre.y + (r - 1) * std::sin(turn)});
  c.strokePath();
}

// A default avatar: a glyph on a coloured rounded square.
void drawAvatar(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  double w = p.size.width, h = p.size.height;
  c.beginPath();
  c.addRoundedRect(Rect(0, 0, w, h), w * 0.12);
  c.setFillColor(color(s, "fill"));
  c.fillPath();
  double side = std::min(w, h) * 0.62;
  // Set 4 per cent of its size below the middle.
  drawGlyph(c, s["glyph"].get<std::string>(), Box{(w - side) / 2, (h - side) / 2 + side * 0.04, side},
            Color::whiteColor(), s);
}

// Full-screen grounds: a gradient or a shade, a large glyph, a line of text.
void drawBackground(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  double w = p.size.width, h = p.size.height;
  if (has(s, "gradient")) {
    // The gradient's colours are array items without a key, so each is wrapped in a small object
    // to get color()'s palette lookup.
    Color top = color(json{{"c", s["gradient"][0]}}, "c"), bottom = color(json{{"c", s["gradient"][1]}}, "c");
    c.drawLinearGradient({{0, top}, {1, bottom}}, {0, 0}, {0, h});
  } else {
    c.setFillColor(color(s, "fill"));
    c.fillRect(Rect(0, 0, w, h));
  }
  // Light rings behind the motif give the page some depth.
  bool page = has(s, "title") && !has(s, "titleY");
  // glyphBox holds x, y and size, but only y and size are read: the motif is always centred across
  // the page. Without it the motif is 120 points and starts at 0.2 of a page taller than 500
  // points, or at 0.16 of a lower one.
  double motifY = has(s, "glyphBox") ? s["glyphBox"][1].get<double>() : h * (h > 500 ? 0.2 : 0.16);
  double motif = has(s, "glyphBox") ? s["glyphBox"][2].get<double>() : 120;
  if (has(s, "glyph")) {
    c.setFillColor(Color::hex(0xFFFFFF, 0.12));
    // Radius `motif` here and 0.75 of it for the next, both centred on the motif, so where they
    // overlap the ground is lighter.
    c.fillEllipse(Rect(w / 2 - motif, motifY + motif / 2 - motif, 2 * motif, 2 * motif));
    c.setFillColor(Color::hex(0xFFFFFF, 0.16));
    c.fillEllipse(Rect(w / 2 - motif * 0.75, motifY + motif / 2 - motif * 0.75, 1.5 * motif, 1.5 * motif));
    drawGlyph(c, s["glyph"].get<std::string>(), Box{(w - motif) / 2, motifY, motif}, Color::whiteColor(), s);
  }
  Color ink = color(s, "textColor", "white");
  if (has(s, "title")) {
    Font font = Font::boldSystemFont(page ? 24 : 34);
    // On a page 600 points high the motif starts at 120 and the title at 120 + 174 = 294. When
    // `page` is false here, titleY is sure to be there, because a title without it is what makes a
    // page.
    double y = page ? motifY + motif * 1.45 : s["titleY"].get<double>();
    c.drawText(s["title"].get<std::string>(), font, ink, Rect(10, y, w - 20, TextLayout::lineHeight(font)),
               TextAlignment::Center, LineBreakMode::Clip, 1);
  }
  if (has(s, "subtitle")) {
    Font font = Font::systemFont(17);
    // Room for two lines; longer text is cut off after the second.
    c.drawText(s["subtitle"].get<std::string>(), font, ink,
               Rect(10, number(s, "subtitleY", h / 2), w - 20, TextLayout::lineHeight(font) * 2),
               TextAlignment::Center, LineBreakMode::WordWrap, 2);
  }
}

// DIY expression heads: a cartoon head whose face is a window. "overlay" is
// the full screen with the face window open, "mask" only the window (what
// stays of the photo), "button" a small head on a tile for the head strip.
void drawHeadHair(GraphicsContext& c, const std::string& style, double cx, double top, double w, double h,
                  bool front) {
  // Called twice for each head, before the face with `front` false and after it with true, so the
  // face lies between the two parts. `w` and `h` are the face's size and `top` its upper edge, so
  // hair scales with it. rfind at position 0 tests for the prefix.
  const bool girl = style.rfind("girl", 0) == 0;
  // A style not named here gets the last colour, the one of girlTwo, so an unknown name still
  // draws a head.
  Color hair = style == "boyOne" ? Color::hex(0x3B2A20) : style == "boyTwo" ? Color::hex(0x8A5A2B)
               : style == "girlOne" ? Color::hex(0x222222) : Color::hex(0xB5462E);
  c.setFillColor(hair);
  if (!front) {
    // Behind the face: the crown, and long hair down the sides for the girls.
    c.fillEllipse(Rect(cx - w * 0.6, top - h * 0.12, w * 1.2, h * (girl ? 1.05 : 0.7)));
    if (style == "girlTwo") {
      c.fillEllipse(Rect(cx - w * 0.85, top + h * 0.05, w * 0.38, w * 0.38));
      c.fillEllipse(Rect(cx + w * 0.47, top + h * 0.05, w * 0.38, w * 0.38));
    }
    return;
  }
  // Over the forehead: a fringe shaped by the style.
  if (style == "boyTwo") {
    // Spikes up over the crown, a jagged edge over the forehead.
    c.fillEllipse(Rect(cx - w * 0.52, top - h * 0.1, w * 1.04, h * 0.24));
    c.beginPath();
    // Six teeth, each 0.15 of the face wide, cover 0.9 of it. Each pass adds one triangle pointing
    // up and one pointing down to the same path, and a single fill after the loop paints all
    // twelve.
    for (int i = 0; i < 6; ++i) {
      double x = cx - w * 0.45 + i * w * 0.9 / 6;
      c.moveTo({x, top - h * 0.02});
      c.lineTo({x + w * 0.075, top - h * 0.2});
      c.lineTo({x + w * 0.15, top - h * 0.02});
      c.closePath();
      c.moveTo({x, top + h * 0.1});
      c.lineTo({x + w * 0.075, top + h * 0.19});
      c.lineTo({x + w * 0.15, top + h * 0.1});
      c.closePath();
    }
    c.fillPath();
  } else if (style == "girlOne") {
    c.fillEllipse(Rect(cx - w * 0.56, top - h * 0.08, w * 0.7, h * 0.3));
    c.fillEllipse(Rect(cx - w * 0.1, top - h * 0.08, w * 0.66, h * 0.26));
  } else {
    c.fillEllipse(Rect(cx - w * 0.52, top - h * 0.1, w * 1.04, h * (girl ? 0.3 : 0.26)));
  }
}

void drawHead(GraphicsContext& c, const Picture& p) {
  const json& s = p.spec;
  const std::string kind = s.value("kind", "overlay");
  const std::string style = s.value("style", "boyOne");
  double w = p.size.width, h = p.size.height;
  if (kind == "mask") {
    double cy = number(s, "faceY", h / 2);
    c.setFillColor(Color::black());
    // The same 180 by 210 ellipse, at the same faceY default, as the window the overlay cuts. The
    // two must agree, or the part of the photo that is kept would not match the opening.
    c.fillEllipse(Rect(w / 2 - 90, cy - 105, 180, 210));
    return;
  }
  if (kind == "creatingText") {
    Font font = Font::boldSystemFont(18);
    // The wrapped object sends the name "green" through the palette, so the data file decides the
    // shade.
    c.drawText(s.value("text", ""), font, color(json{{"c", "green"}}, "c"),
               Rect(0, (h - TextLayout::lineHeight(font)) / 2, w, TextLayout::lineHeight(font)), TextAlignment::Center,
               LineBreakMode::Clip, 1);
    return;
  }
  if (kind == "creating") {
    // A head being made: the face on a disc, sparkles around it.
    c.setFillColor(Color::hex(0xE6F9E9));
    c.fillEllipse(Rect(4, 4, w - 8, h - 8));
    double fw = w * 0.42, fh = fw * 1.2, cx = w / 2, top = h * 0.26;
    // Order matters here and in the button: back hair, face, fringe, then the eyes and mouth, each
    // covering part of what came before.
    drawHeadHair(c, style, cx, top, fw, fh, false);
    c.setFillColor(Color::hex(0xF2C9A5));
    c.fillEllipse(Rect(cx - fw / 2, top, fw, fh));
    drawHeadHair(c, style, cx, top, fw, fh, true);
    c.setFillColor(Color::hex(0x333333));
    c.fillEllipse(Rect(cx - fw * 0.25 - 3, top + fh * 0.45, 6, 6));
    c.fillEllipse(Rect(cx + fw * 0.25 - 3, top + fh * 0.45, 6, 6));
    c.setStrokeColor(Color::hex(0xC0504D));
    c.setLineWidth(3);
    c.beginPath();
    c.addArc({cx, top + fh * 0.6}, fw * 0.16, 0.2 * kPi, 0.8 * kPi, true);
    c.strokePath();
    for (auto [u, v, r] : {std::tuple{0.18, 0.22, 9.0}, {0.8, 0.3, 7.0}, {0.78, 0.78, 10.0}, {0.2, 0.75, 6.0}}) {
      // The list gives centres as shares of the picture and radii in points, so the box is the
      // square round each centre.
      drawGlyph(c, "star", Box{w * u - r, h * v - r, 2 * r}, Color::hex(0xFF9500), s);
    }
    return;
  }
  if (kind == "button") {
    bool selected = s.value("selected", false);
    c.beginPath();
    c.addRoundedRect(Rect(1, 1, w - 2, h - 2), 8);
    c.setFillColor(selected ? Color::hex(0xE6F9E9) : Color::hex(0xFFFFFF, 0.85));
    c.fillPath();
    c.beginPath();
    c.addRoundedRect(Rect(1, 1, w - 2, h - 2), 8);
    c.setStrokeColor(selected ? color(json{{"c", "green"}}, "c") : Color::hex(0xC7C7CC));
    c.setLineWidth(selected ? 2.5 : 1);
    c.strokePath();
    double fw = w * 0.52, fh = fw * 1.2, cx = w / 2, top = h * 0.22;
    drawHeadHair(c, style, cx, top, fw, fh, false);
    c.setFillColor(Color::hex(0xF2C9A5));
    c.fillEllipse(Rect(cx - fw / 2, top, fw, fh));
    drawHeadHair(c, style, cx, top, fw, fh, true);
    c.setFillColor(Color::hex(0x333333));
    c.fillEllipse(Rect(cx - fw * 0.25, top + fh * 0.45, 3, 3));
    c.fillEllipse(Rect(cx + fw * 0.25 - 3, top + fh * 0.45, 3, 3));
    c.setStrokeColor(Color::hex(0xC0504D));
    c.setLineWidth(1.5);
    c.beginPath();
    c.addArc({cx, top + fh * 0.6}, fw * 0.16, 0.2 * kPi, 0.8 * kPi, true);
    c.strokePath();
    return;
  }
  // Overlay: shade around, shoulders, ears and hair, and the face window left clear.
  double cy = number(s, "faceY", h / 2), fw = 180, fh = 210, cx = w / 2, top = cy - fh / 2;
  c.setFillColor(Color::hex(0x000000, 0.55));
  c.fillRect(Rect(0, 0, w, h));
  Color shirt = style.rfind("girl", 0) == 0 ? Color::hex(0xF48FB1) : Color::hex(0x64B5F6);
  c.setFillColor(Color::hex(0xF2C9A5));
  c.fillRect(Rect(cx - 32, cy + fh / 2 - 20, 64, 50));
  c.setFillColor(shirt);
  c.beginPath();
  // As tall as the whole screen and so cut off by its lower edge; only the rounded shoulders at
  // the top can be seen.
  c.addRoundedRect(Rect(cx - 150, cy + fh / 2 + 20, 300, h), 70);
  c.fillPath();
  drawHeadHair(c, style, cx, top, fw, fh, false);
  c.setFillColor(Color::hex(0xF2C9A5));
  c.fillEllipse(Rect(cx - fw / 2 - 14, cy - 20, 30, 44));
  c.fillEllipse(Rect(cx + fw / 2 - 16, cy - 20, 30, 44));
  c.setFillColor(Color::clear());
  // No layer here: the ellipse is cleared from the picture itself, through shade, neck, ears and
  // back hair, so they all have to be drawn before. The mode goes back to Normal for the dashed
  // edge and the fringe, which hangs over the opening.
  c.setBlendMode(BlendMode::Clear);
  c.fillEllipse(Rect(cx - fw / 2, top, fw, fh));
  c.setBlendMode(BlendMode::Normal);
  c.setStrokeColor(Color::hex(0xFFFFFF, 0.9));
  c.setLineWidth(2);
  c.setLineDash(0, {6, 5});
  c.strokeEllipse(Rect(cx - fw / 2, top, fw, fh));
  // Ends the dashes, so later strokes on this canvas are solid.
  c.setLineDash(0, {});
  drawHeadHair(c, style, cx, top, fw, fh, true);
}

// A round face in `b` whose eyes and mouth turn with the number: 12 moods.
void drawFace(GraphicsContext& c, const Box& b, const Color& fill, int index) {
  const double side = b.s;
  c.setFillColor(fill);
  c.fillEllipse(b.r(0.04, 0.04, 0.92, 0.92));
  Color ink = Color::hex(0x4E342E);
  c.setFillColor(ink);
  c.setStrokeColor(ink);
  // Eyes change every 5 numbers and mouths every 15, so moods come back after 60. Index 22 gives
  // eyes 4 % 3 = 1 and mouth 1. Together with the five fills of drawExpression(), which change
  // with every number, 0 to 59 are all different faces.
  int eyes = (index / 5) % 3, mouth = (index / 15) % 4;
  for (double u : {0.32, 0.58}) {
    // Open dots, then eyes closed in an upward curve, then flat lines.
    if (eyes == 0) c.fillEllipse(b.r(u, 0.32, 0.1, 0.14));
    else if (eyes == 1) {
      c.beginPath();
      c.addArc(b.p(u + 0.05, 0.42), 0.07 * side, kPi, 2 * kPi, true);
      stroke(c, b, 0.05);
    } else {
      polyline(c, b, {{u, 0.4}, {u + 0.1, 0.4}});
      stroke(c, b, 0.05);
    }
  }
  c.beginPath();
  // In order: a smile along the bottom of its circle, a frown along the top of a lower one, a
  // round open mouth, and a straight line.
  if (mouth == 0) c.addArc(b.p(0.5, 0.56), 0.2 * side, kPi * 0.15, kPi * 0.85, true);
  else if (mouth == 1) c.addArc(b.p(0.5, 0.82), 0.18 * side, kPi * 1.2, kPi * 1.8, true);
  else if (mouth == 2) c.addEllipse(b.r(0.42, 0.62, 0.16, 0.16));
  else {
    c.moveTo(b.p(0.36, 0.7));
    c.lineTo(b.p(0.64, 0.7));
  }
  stroke(c, b, 0.06);
}

// An expression face: the same round face, its mood and colour turning with the number.
void drawExpression(GraphicsContext& c, const Picture& p, int index) {
  double side = std::min(p.size.width, p.size.height);
  static const char* kFills[] = {"#FFD54F", "#FFB74D", "#F48FB1", "#81D4FA", "#AED581"};
  Box b{(p.size.width - side) / 2, (p.size.height - side) / 2, side};
  // The index must not be negative, as it picks the fill directly.
  drawFace(c, b, Color::fromHexString(kFills[index % 5]), index);
}

// Fruits for the animated whispers: a fruit that bounces and squashes, one
// colour and leaf per number. `phase` runs from 0 to 1 over the loop.
void drawFruit(GraphicsContext& c, const Picture& p, int index, double phase) {
  static const char* kFills[] = {"#F44336", "#FF9800", "#FFEB3B", "#8BC34A",
                                 "#E91E63", "#9C27B0", "#FF7043", "#4CAF50"};
  const double side = std::min(p.size.width, p.size.height);
  const double lift = std::sin(phase * kPi);  // 0 on the ground, 1 at the top
  // The fruit is squashed only close to the ground: 0.08 at lift 0, fading to nothing at lift
  // 0.15.
  const double squash = lift < 0.15 ? 0.08 * (1 - lift / 0.15) : 0;
  Box b{(p.size.width - side) / 2, (p.size.height - side) / 2, side};
  // Wider as it gets flatter: on the ground 0.605 by 0.46 of the box instead of 0.56 by 0.5.
  const double w = 0.56 * (1 + squash), h = 0.5 * (1 - squash);
  // Keeps the lower edge at 0.88 when the fruit rests, whatever the squash, and raises it by 0.3
  // at the top of the bounce.
  const double top = 0.88 - h - 0.3 * lift;
  c.setFillColor(Color::hex(0x000000, 0.12 + 0.1 * (1 - lift)));
  // The shadow stays on the ground while the fruit rises, shrinking from 0.4 to 0.24 of the box;
  // its alpha falls from 0.22 to 0.12.
  c.fillEllipse(b.r(0.5 - 0.2 * (1 - 0.4 * lift), 0.88, 0.4 * (1 - 0.4 * lift), 0.06));
  // Numbers count from 1 here, so number 9 has the first colour again. Zero would give a negative
  // index, which is why drawSticker() adds 1.
  c.setFillColor(Color::fromHexString(kFills[(index - 1) % 8]));
  c.fillEllipse(b.r(0.5 - w / 2, top, w, h));
  c.setFillColor(Color::hex(0xFFFFFF, 0.45));
  c.fillEllipse(b.r(0.5 - w / 4, top + h * 0.15, w * 0.18, h * 0.22));
  c.setFillColor(Color::hex(0x2E7D32));
  c.fillEllipse(b.r(0.5 + (index % 2 ? 0.02 : -0.14), top - 0.08, 0.12, 0.1));
  Color ink = Color::hex(0x4E342E);
  c.setFillColor(ink);
  c.setStrokeColor(ink);
  for (double u : {0.42, 0.54}) c.fillEllipse(b.r(u, top + h * 0.4, 0.04, 0.06));
  c.beginPath();
  c.addArc(b.p(0.5, top + h * 0.55), 0.06 * side, kPi * 0.15, kPi * 0.85, true);
  stroke(c, b, 0.025);
}

// The on-screen keyboard of the device view: a pinyin keyboard's look, keys
// on a light grey tray, laid out as the device view reads its clicks
// (KeyboardKeys). The return key reads `returnKey` ("换行" when not given) at
// `returnKeySize` (15); with `accent` it is that colour with a white title, as
// a key that acts (sends, searches) rather than breaks the line.
void drawKeyboard(GraphicsContext& c, const Picture& p) {
  const double w = p.size.width, h = p.size.height;
  c.setFillColor(Color::hex(0xD2D5DB));
  c.fillRect(Rect(0, 0, w, h));
  c.setFillColor(Color::hex(0xB8BCC3));
  c.fillRect(Rect(0, 0, w, 0.5));
  const Color letter = Color::whiteColor(), dark = Color::hex(0xACB3BD), ink = Color::hex(0x1F2329);
  // Every key is drawn twice, first a darker copy one point lower that shows as its lower edge. An
  // empty label ends the work there, and the caller draws a symbol on the blank key.
  auto key = [&](Rect r, const Color& fill, std::string_view label, double size, const Color& labelInk) {
    c.setFillColor(Color::hex(0x888E96));
    fillRoundedRect(c, Rect(r.x(), r.y() + 1, r.width(), r.height()), 5);
    c.setFillColor(fill);
    fillRoundedRect(c, r, 5);
    if (label.empty()) return;
    Font font = Font::systemFont(size);
    const double lh = TextLayout::lineHeight(font);
    c.drawText(label, font, labelInk, Rect(r.x(), r.y() + (r.height() - lh) / 2, r.width(), lh),
               TextAlignment::Center, LineBreakMode::Clip, 1);
  };
  using Kind = KeyboardKey::Kind;
  // Both the frames and the letters come from the shared key list, so moving a key there moves it
  // in the picture too.
  for (const auto& k : KeyboardKeys::keys()) {
    const Rect r = k.frame;
    switch (k.kind) {
      case Kind::Letter:
        key(r, letter, k.label, 20, ink);
        break;
      case Kind::Space:
        key(r, letter, k.label, 15, ink);
        break;
      case Kind::Numbers:
        key(r, dark, k.label, 16, ink);
        break;
      case Kind::Return: {
        const bool accent = has(p.spec, "accent");
        // The fallback is passed as a std::string so that value() returns one rather than a
        // pointer.
        key(r, accent ? color(p.spec, "accent") : dark, p.spec.value("returnKey", std::string("换行")),
            number(p.spec, "returnKeySize", 15), accent ? Color::whiteColor() : ink);
        break;
      }
      case Kind::Shift: {
        key(r, dark, "", 0, ink);
        c.setFillColor(ink);
        const Box arrow{r.midX() - 9, r.midY() - 9, 18};
        fillPolygon(c, arrow, {{0.5, 0.05}, {0.95, 0.5}, {0.7, 0.5}, {0.7, 0.95}, {0.3, 0.95}, {0.3, 0.5}, {0.05, 0.5}});
        break;
      }
      case Kind::Delete: {
        key(r, dark, "", 0, ink);
        // The outline's middle is at 0.375 of the 22-point box, about 8 points down, so the box
        // starts 8 above the key's centre and not 11.
        const Box back{r.midX() - 11, r.midY() - 8, 22};
        c.setStrokeColor(ink);
        polyline(c, back, {{0.3, 0.05}, {0.95, 0.05}, {0.95, 0.7}, {0.3, 0.7}, {0.02, 0.375}});
        c.closePath();
        stroke(c, back, 0.07);
        polyline(c, back, {{0.5, 0.22}, {0.78, 0.52}});
        stroke(c, back, 0.07);
        polyline(c, back, {{0.78, 0.22}, {0.5, 0.52}});
        stroke(c, back, 0.07);
        break;
      }
      case Kind::Globe: {
        key(r, dark, "", 0, ink);
        const Box g{r.midX() - 9, r.midY() - 9, 18};
        c.setStrokeColor(ink);
        c.beginPath();
        c.addEllipse(g.r(0.05, 0.05, 0.9, 0.9));
        stroke(c, g, 0.07);
        c.beginPath();
        c.addEllipse(g.r(0.3, 0.05, 0.4, 0.9));
        stroke(c, g, 0.06);
        polyline(c, g, {{0.05, 0.5}, {0.95, 0.5}});
        stroke(c, g, 0.06);
        break;
      }
    }
  }
}

// ---- The demo album: photos for a new device's saved pictures ----

// A small fixed sequence, so every build draws the same photos.
struct Dice {
  uint32_t state;
  double next() {
    // Unsigned arithmetic wraps at 2^32 by definition, which is the modulus this sequence wants.
    // Each call moves the state on, so a call added in the middle of a scene changes everything
    // drawn after it.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits divided by 2^24 give a value from 0 up to, but not including, 1; the
    // lowest bits of such a sequence vary least and are dropped.
    return (state >> 8) / double(1 << 24);
  }
};

void drawSun(GraphicsContext& c, Point at, double r, const Color& core) {
  // Three halos of 2.05, 1.7 and 1.35 times the radius, largest first. Their faint layers add up,
  // so the glow strengthens towards the disc.
  for (int i = 3; i >= 1; --i) {
    c.setFillColor(core.withAlpha(0.12));
    c.fillEllipse(Rect(at.x - r * (1 + 0.35 * i), at.y - r * (1 + 0.35 * i), 2 * r * (1 + 0.35 * i),
                       2 * r * (1 + 0.35 * i)));
  }
  c.setFillColor(core);
  c.fillEllipse(Rect(at.x - r, at.y - r, 2 * r, 2 * r));
}

// A ridge of hills across the picture at `base` (a share of the height).
void drawRidge(GraphicsContext& c, double w, double h, double base, double height, const Color& fill, uint32_t seed) {
  Dice dice{seed};
  c.beginPath();
  c.moveTo({0, h});
  const int steps = 9;
  for (int i = 0; i <= steps; ++i) {
    // Crest points lie between 0.3 and all of `height` above the base: with base 0.55 and height
    // 0.3, from 0.46 down to 0.25 of the picture. The seed fixes the outline, so two ridges need
    // different ones to look different.
    const double x = w * i / steps, y = h * (base - height * (0.3 + 0.7 * dice.next()));
    c.lineTo({x, y});
  }
  // The hill is filled down to the picture's lower edge, so whatever is in front of it must be
  // drawn later.
  c.lineTo({w, h});
  c.closePath();
  c.setFillColor(fill);
  c.fillPath();
}

// A lake under hills at morning.
void drawLake(GraphicsContext& c, double w, double h) {
  c.drawLinearGradient({{0, Color::hex(0x7EC8F2)}, {1, Color::hex(0xE8F6FD)}}, {0, 0}, {0, h * 0.55});
  drawSun(c, {w * 0.72, h * 0.2}, h * 0.06, Color::hex(0xFFF3B0));
  // Painted from far to near: the pale ridge, the green one, and then the water, which covers the
  // foot of both from 0.58 down.
  drawRidge(c, w, h, 0.55, 0.3, Color::hex(0x8DA9C4), 7);
  drawRidge(c, w, h, 0.58, 0.18, Color::hex(0x4F7A5E), 11);
  c.drawLinearGradient({{0, Color::hex(0x3E86B5)}, {1, Color::hex(0x1C4F78)}}, {0, h * 0.58}, {0, h});
  c.setFillColor(Color::hex(0xFFFFFF, 0.35));
  Dice dice{3};
  for (int i = 0; i < 18; ++i) {
    const double y = h * (0.62 + 0.36 * dice.next()), x = w * dice.next(), len = w * (0.04 + 0.08 * dice.next());
    // Never thinner than one pixel, so the glints do not fade away in a small picture.
    c.fillRect(Rect(x, y, len, std::max(1.0, h * 0.004)));
  }
  // A boat with a sail.
  const double bx = w * 0.3, by = h * 0.74, bs = h * 0.08;
  c.setFillColor(Color::hex(0x5B3A29));
  c.beginPath();
  c.moveTo({bx - bs, by});
  c.lineTo({bx + bs, by});
  c.lineTo({bx + bs * 0.7, by + bs * 0.3});
  c.lineTo({bx - bs * 0.7, by + bs * 0.3});
  c.closePath();
  c.fillPath();
  c.setFillColor(Color::hex(0xFDFDF6));
  c.beginPath();
  c.moveTo({bx, by - bs * 1.4});
  c.lineTo({bx + bs * 0.8, by - bs * 0.05});
  c.lineTo({bx, by - bs * 0.05});
  c.closePath();
  c.fillPath();
}

// A tall tower of spheres over a river town at dusk.
void drawTower(GraphicsContext& c, double w, double h) {
  c.drawLinearGradient({{0, Color::hex(0x3B2A6B)}, {0.55, Color::hex(0xE0716A)}, {1, Color::hex(0xF9C784)}},
                       {0, 0}, {0, h * 0.8});
  const double cx = w * 0.55, stem = w * 0.03;
  c.setFillColor(Color::hex(0x2C2340));
  c.fillRect(Rect(cx - stem / 2, h * 0.08, stem, h * 0.72));
  c.fillRect(Rect(cx - w * 0.12, h * 0.62, w * 0.04, h * 0.18));
  c.fillRect(Rect(cx + w * 0.08, h * 0.62, w * 0.04, h * 0.18));
  // `y` is a share of the height but `r` of the width, so the spheres stay round in any format.
  for (auto [y, r] : {std::pair{0.3, 0.09}, std::pair{0.62, 0.12}, std::pair{0.18, 0.04}}) {
    c.setFillColor(Color::hex(0xC8486B));
    c.fillEllipse(Rect(cx - w * r, h * y - w * r, 2 * w * r, 2 * w * r));
    c.setFillColor(Color::hex(0xFFFFFF, 0.25));
    c.fillEllipse(Rect(cx - w * r * 0.6, h * y - w * r * 0.8, w * r * 0.7, w * r * 0.6));
  }
  Dice dice{21};
  double x = 0;
  // Houses are set side by side until the right edge is passed; each moves x by at least 0.07 of
  // the width, so the loop ends. The last one may run over the edge and is cut there.
  while (x < w) {
    const double bw = w * (0.06 + 0.08 * dice.next()), bh = h * (0.08 + 0.14 * dice.next());
    c.setFillColor(Color::hex(0x1E1930));
    c.fillRect(Rect(x, h * 0.8 - bh, bw, bh));
    c.setFillColor(Color::hex(0xFFD27A, 0.8));
    for (double wy = h * 0.8 - bh + h * 0.02; wy < h * 0.78; wy += h * 0.03)
      for (double wx = x + bw * 0.15; wx < x + bw * 0.85; wx += bw * 0.25)
        if (dice.next() > 0.45) c.fillRect(Rect(wx, wy, bw * 0.12, h * 0.012));
    x += bw + w * 0.01;
  }
  c.drawLinearGradient({{0, Color::hex(0x3C3566)}, {1, Color::hex(0x17132A)}}, {0, h * 0.8}, {0, h});
  c.setFillColor(Color::hex(0xF9C784, 0.5));
  // The reflections repeat three widths, 0.04, 0.08 and 0.12 of the picture, centred under the
  // tower.
  for (int i = 0; i < 10; ++i) c.fillRect(Rect(cx - w * 0.02 * (i % 3 + 1), h * (0.82 + 0.016 * i), w * 0.04 * (i % 3 + 1), h * 0.004));
}

// Flowers on a green ground, seen from above.
void drawFlowers(GraphicsContext& c, double w, double h) {
  c.drawRadialGradient({{0, Color::hex(0x9BD17C)}, {1, Color::hex(0x3F7D3A)}}, {w / 2, h / 2}, 0, {w / 2, h / 2},
                       w * 0.75);
  Dice dice{5};
  const Color petals[] = {Color::hex(0xF28DB2), Color::hex(0xFFD35C), Color::hex(0xF2F2F2), Color::hex(0xE8574B)};
  for (int i = 0; i < 14; ++i) {
    const double x = w * (0.08 + 0.84 * dice.next()), y = h * (0.08 + 0.84 * dice.next());
    const double r = w * (0.05 + 0.05 * dice.next());
    c.setFillColor(Color::hex(0x2F6B2C, 0.6));
    // Each flower's shadow goes under its own petals but over the flowers drawn before it, which
    // gives the heap its depth.
    c.fillEllipse(Rect(x - r * 0.4, y + r * 0.6, r * 1.6, r * 0.7));
    c.setFillColor(petals[i % 4]);
    for (int k = 0; k < 6; ++k) {
      // Petals stand 60 degrees apart, each turned on by up to 0.2 radians (about 11 degrees), so
      // no two flowers look stamped.
      const double a = k * kPi / 3 + dice.next() * 0.2;
      const double px = x + std::cos(a) * r * 0.62, py = y + std::sin(a) * r * 0.62;
      c.fillEllipse(Rect(px - r * 0.45, py - r * 0.45, r * 0.9, r * 0.9));
    }
    c.setFillColor(Color::hex(0xF6A623));
    c.fillEllipse(Rect(x - r * 0.35, y - r * 0.35, r * 0.7, r * 0.7));
  }
}

// A city skyline at night under a moon and stars.
void drawCity(GraphicsContext& c, double w, double h) {
  c.drawLinearGradient({{0, Color::hex(0x0B1533)}, {1, Color::hex(0x2B3F73)}}, {0, 0}, {0, h * 0.75});
  Dice dice{42};
  c.setFillColor(Color::hex(0xFFFFFF, 0.85));
  for (int i = 0; i < 160; ++i) {
    const double r = h * 0.0015 * (1 + dice.next());
    c.fillEllipse(Rect(w * dice.next(), h * 0.45 * dice.next(), 2 * r, 2 * r));
  }
  drawSun(c, {w * 0.2, h * 0.16}, h * 0.05, Color::hex(0xF4F1DE));
  // Starts a little outside the picture, so no sky shows at its left edge.
  double x = -w * 0.01;
  while (x < w) {
    const double bw = w * (0.03 + 0.05 * dice.next()), bh = h * (0.2 + 0.4 * dice.next());
    const double y = h * 0.85 - bh;
    c.setFillColor(Color::hex(0x151A2E));
    c.fillRect(Rect(x, y, bw, bh));
    const double ww = bw * 0.14, wh = h * 0.012;
    for (double wy = y + wh * 1.5; wy < h * 0.84; wy += wh * 2.2)
      for (double wx = x + ww; wx < x + bw - ww; wx += ww * 2) {
        // One value settles both questions: below 0.5 the window stays dark, up to 0.9 it is
        // yellow, above that blue.
        const double lit = dice.next();
        if (lit < 0.5) continue;
        c.setFillColor(lit > 0.9 ? Color::hex(0x9FE3FF) : Color::hex(0xFFD166, 0.9));
        c.fillRect(Rect(wx, wy, ww, wh));
      }
    x += bw + w * 0.004;
  }
  c.drawLinearGradient({{0, Color::hex(0x1B2545)}, {1, Color::hex(0x0A0F1F)}}, {0, h * 0.85}, {0, h});
  c.setFillColor(Color::hex(0xFFD166, 0.35));
  for (int i = 0; i < 40; ++i) c.fillRect(Rect(w * dice.next(), h * (0.87 + 0.12 * dice.next()), w * 0.03, h * 0.003));
}

// Waves rolling onto a beach; `phase` runs from 0 to 1 over the loop. Flat
// colours only: a GIF's few colours would band a gradient or a glow.
void drawWaves(GraphicsContext& c, double w, double h, double phase) {
  c.setFillColor(Color::hex(0x99D4FF));
  c.fillRect(Rect(0, 0, w, h));
  c.setFillColor(Color::hex(0xFFDD55));
  c.fillEllipse(Rect(w * 0.8 - h * 0.07, h * 0.18 - h * 0.07, h * 0.14, h * 0.14));
  c.setFillColor(Color::hex(0xF3D9A4));
  c.fillRect(Rect(0, h * 0.72, w, h * 0.28));
  for (int band = 0; band < 3; ++band) {
    const double base = h * (0.45 + band * 0.1), amp = h * 0.025;
    // The phase goes through a full turn over the loop, so the crests come back to where they
    // began; 0.3 of a turn from band to band keeps them from moving as one.
    const double shift = (phase + band * 0.3) * 2 * kPi;
    c.beginPath();
    c.moveTo({0, h});
    for (int i = 0; i <= 40; ++i) {
      const double x = w * i / 40;
      // Two full waves fit across the width. The front band also slides down by up to 0.06 of the
      // height, as water running up the sand.
      c.lineTo({x, base + amp * std::sin(x / w * 4 * kPi + shift) + (band == 2 ? h * 0.06 * phase : 0)});
    }
    c.lineTo({w, h});
    c.closePath();
    c.setFillColor(band == 0 ? Color::hex(0x2E86C1) : band == 1 ? Color::hex(0x48A9D6) : Color::hex(0x7FD0EA, 0.85));
    c.fillPath();
  }
  c.setFillColor(Color::hex(0xF3D9A4));
  // Each band is filled to the bottom edge, so the lower beach has to be painted again over them.
  c.fillRect(Rect(0, h * 0.8, w, h * 0.2));
  c.setFillColor(Color::hex(0xFFFFFF, 0.7));
  c.fillRect(Rect(0, h * (0.78 + 0.02 * phase), w, h * 0.015));
}

// A scene name not listed gives the waves. They are also the one scene that uses `phase`; the
// frames of the others do not change with it.
void drawPhoto(GraphicsContext& c, const std::string& scene, double w, double h, double phase) {
  if (scene == "lake") drawLake(c, w, h);
  else if (scene == "tower") drawTower(c, w, h);
  else if (scene == "flowers") drawFlowers(c, w, h);
  else if (scene == "city") drawCity(c, w, h);
  else drawWaves(c, w, h, phase);
}

// ---- Files ----

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "a.png" -> a@2x.png, "b" -> b@2x.png, "c@2x" -> c@2x.png, "d.jpg" -> d@2x.jpg
std::string fileFor(const std::string& name, bool* jpeg) {
  std::string stem = name, ext = "png";
  // The dot is looked for in the last path component only, so a folder with a dot in its name is
  // left whole. A dot in first place does not start an extension.
  std::string file = std::filesystem::path(name).filename().string();
  if (auto dot = file.rfind('.'); dot != std::string::npos && dot > 0) {
    ext = file.substr(dot + 1);
    // Cuts the extension from the full name and keeps the folder: "faces/a.png" has 11 characters,
    // of which ".png" takes 4, which leaves "faces/a".
    stem = name.substr(0, name.size() - (file.size() - dot));
  }
  *jpeg = ext == "jpg" || ext == "jpeg";
  return (endsWith(stem, "@2x") ? stem : stem + "@2x") + "." + ext;
}

bool writeFile(const std::filesystem::path& path, const base::Data& data) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temp = path;
  // Beside the target, so the rename stays in one folder and a reader never meets a half-written
  // picture under the final name.
  temp += ".part";
  {
    // The inner scope closes the file before the rename, so buffered bytes are handed over first.
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  // Empty data counts as a failure even when the rename worked: an encoder that gave nothing is
  // reported instead of passing as a drawn picture.
  return !ec && !data.empty();
}

bool write(const std::filesystem::path& out, const std::string& name, const ImagePtr& image) {
  bool jpeg = false;
  std::filesystem::path path = out / fileFor(name, &jpeg);
  return writeFile(path, jpeg ? image->jpegData(0.92) : image->pngData());
}

std::string numbered(const std::string& pattern, int n) {
  char buf[256];
  // The pattern is the format itself and must hold one integer conversion: "face%02d" with 7 gives
  // "face07". Results beyond 255 characters are cut.
  std::snprintf(buf, sizeof buf, pattern.c_str(), n);
  return buf;
}

// An animation: "<name>.gif" at pixel size (drawn at @2x, read at scale 1),
// `frames` steps of `delay` seconds, and its first frame as the still
// `preview` (a numbered pattern like the name).
bool writeAnimation(const std::filesystem::path& out, const std::string& name, const Picture& p, int n) {
  const int count = p.spec.value("frames", 8);
  std::vector<ImagePtr> frames;
  for (int i = 0; i < count; ++i) {
    auto ctx = GraphicsContext::makeBitmap(p.size, kScale);
    // The phase stops one step short of 1: with 8 frames the last is at 0.875, so the loop does
    // not show its first frame twice.
    drawFruit(*ctx, p, n, double(i) / count);
    frames.push_back(ctx->image());
  }
  std::vector<double> delays(frames.size(), p.spec.value("delay", 0.1));
  if (!writeFile(out / (name + ".gif"), Image::gifData(frames, delays))) return false;
  // The still may have its own size. It is drawn anew in that size rather than scaled, so its
  // edges stay sharp.
  const Size still = p.spec.contains("previewSize")
                         ? Size{p.spec["previewSize"][0].get<double>(), p.spec["previewSize"][1].get<double>()}
                         : p.size;
  auto ctx = GraphicsContext::makeBitmap(still, kScale);
  ctx->setFillColor(Color::whiteColor());
  ctx->fillRect(Rect(0, 0, still.width, still.height));
  // Phase 0 is the fruit on the ground, fully squashed, the same pose as the animation's first
  // frame; the white ground is the still's alone.
  drawFruit(*ctx, Picture{name, p.spec, still}, n, 0);
  return write(out, numbered(p.spec["preview"].get<std::string>(), n), ctx->image());
}

// The gift show's pictures: a frame of the flower burst, whose ring of
// petals opens wider with each of the `count` frames, or the count tab, a
// pill with a lighter count end on the right.
void drawGift(GraphicsContext& c, const Picture& p, int frame) {
  const json& s = p.spec;
  const double w = p.size.width, h = p.size.height;
  if (s.value("kind", "") == "tab") {
    c.beginPath();
    // Half the inner height as radius turns the rect into a pill; the point left free on each side
    // holds the outer half of the 2-point edge drawn at the end.
    c.addRoundedRect(Rect(1, 1, w - 2, h - 2), (h - 2) / 2);
    c.setFillColor(color(s, "fill"));
    c.fillPath();
    c.beginPath();
    // Under the count, which sits over the tab's right end.
    c.addRoundedRect(Rect(w * 0.71, 5, w * 0.29 - 3, h - 10), (h - 10) / 2);
    c.setFillColor(color(s, "end"));
    c.fillPath();
    // The edge is drawn last, so neither the fill nor the count end covers its inner half.
    c.setStrokeColor(color(s, "stroke"));
    c.setLineWidth(2);
    c.beginPath();
    c.addRoundedRect(Rect(1, 1, w - 2, h - 2), (h - 2) / 2);
    c.strokePath();
    return;
  }
  const int first = s.value("first", 1), count = s.value("count", 1);
  // With first 1 and count 5 the frames give 0.2, 0.4 and so on to 1, so even the first one shows
  // a small flower.
  const double grown = double(frame - first + 1) / count;  // 1/count .. 1
  const Point centre{w / 2, h / 2};
  // The flower's radius: for those frames 0.35 of half the short side at first and 0.95 of it at
  // the end, which keeps the petals inside the picture.
  const double reach = std::min(w, h) / 2 * (0.2 + 0.75 * grown);
  const Color petals[] = {color(s, "fill"), color(s, "second"), color(s, "third")};
  // Two rings of petals turning a little with each frame; the outer one opens later.
  for (int ring = 0; ring < 2; ++ring) {
    const double r = reach * (ring == 0 ? 1.0 : 0.6);
    const int n = ring == 0 ? 10 : 7;
    const double size = r * (ring == 0 ? 0.42 : 0.5);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * kPi * k / n + grown * 0.6 + ring * 0.3;
      // Petal centres are pulled in by half a petal, so their outer edges, not their centres,
      // touch the ring's radius.
      const double px = centre.x + std::cos(a) * (r - size / 2), py = centre.y + std::sin(a) * (r - size / 2);
      c.setFillColor(petals[(k + ring) % 3].withAlpha(0.92));
      c.fillEllipse(Rect(px - size / 2, py - size / 2, size, size));
    }
  }
  // Sparks thrown beyond the petals.
  c.setFillColor(color(s, "spark"));
  for (int k = 0; k < 12; ++k) {
    // The half step sets the sparks off from a regular ring of twelve, and they turn against the
    // petals as the flower grows.
    const double a = 2 * kPi * (k + 0.5) / 12 - grown * 0.4;
    const double d = reach * (1.05 + 0.1 * (k % 2)), r = 2 + 2 * grown;
    c.fillEllipse(Rect(centre.x + std::cos(a) * d - r, centre.y + std::sin(a) * d - r, 2 * r, 2 * r));
  }
  const double core = reach * 0.22;
  c.setFillColor(color(s, "spark"));
  c.fillEllipse(Rect(centre.x - core, centre.y - core, 2 * core, 2 * core));
}

// Every entry needs "size" as two numbers, width first. They are points for the bundle's pictures
// and pixels for album and camera.
Size sizeOf(const json& spec) { return {spec["size"][0].get<double>(), spec["size"][1].get<double>()}; }

// ---- Sticker packs ----
//
// Each demo pack is a folder the service publishes as the pack's archive:
// "%02d.gif" stickers at the root (a face that bobs, one mood per number and
// the pack's own look), their still first frames in "png/", and
// "readme/meaningMap.txt" and "readme/order.txt".

// The face's mood of sticker `index` as drawFace() numbers moods: eyes turn
// first, then the mouth.
int moodOf(int index) {
  const int mood = index % 12;
  // The inverse of drawFace()'s divisions. Index 4 gives 5 * 1 + 15 * 1 = 20, which drawFace()
  // reads as eyes 20 / 5 % 3 = 1 and mouth 20 / 15 = 1. If the steps of 5 and 15 change there,
  // they must change here.
  return 5 * (mood % 3) + 15 * (mood / 3);
}

void drawStickerLook(GraphicsContext& c, const std::string& look, const Box& b, const Color& fill, int index) {
  const Color ink = Color::hex(0x4E342E);
  if (look == "animal" || look == "cat") {
    // Ears behind the head: round for the pig, pointed for the cat.
    c.setFillColor(Color::rgba(fill.red * 0.85, fill.green * 0.85, fill.blue * 0.85));
    if (look == "animal") {
      c.fillEllipse(b.r(0.1, 0.02, 0.3, 0.3));
      c.fillEllipse(b.r(0.6, 0.02, 0.3, 0.3));
    } else {
      fillPolygon(c, b, {{0.1, 0.38}, {0.16, 0.0}, {0.44, 0.16}});
      fillPolygon(c, b, {{0.9, 0.38}, {0.84, 0.0}, {0.56, 0.16}});
    }
  }
  // With a bowl the face is smaller and sits at the top, which frees the lower part of the box.
  // Marks on the face are placed in `face`, so they follow it; bowl and chopsticks are placed in
  // `b`.
  const Box face = look == "bowl" ? Box{b.x + 0.12 * b.s, b.y, 0.76 * b.s} : Box{b.x + 0.06 * b.s, b.y + 0.08 * b.s, 0.88 * b.s};
  drawFace(c, face, fill, moodOf(index));
  if (look == "animal") {
    // The snout between the eyes and the mouth, and the cheeks.
    c.setFillColor(Color::hex(0xF06292));
    c.fillEllipse(face.r(0.4, 0.44, 0.2, 0.12));
    c.setFillColor(ink);
    c.fillEllipse(face.r(0.45, 0.48, 0.035, 0.045));
    c.fillEllipse(face.r(0.52, 0.48, 0.035, 0.045));
  } else if (look == "cat") {
    c.setStrokeColor(ink);
    for (double v : {0.52, 0.6}) {
      polyline(c, face, {{0.04, v - 0.04}, {0.26, v}});
      stroke(c, face, 0.025);
      polyline(c, face, {{0.96, v - 0.04}, {0.74, v}});
      stroke(c, face, 0.025);
    }
  } else if (look == "cap") {
    // A peaked cap in a colour of its own per sticker.
    static const uint32_t kCaps[] = {0x3949AB, 0xD81B60, 0x00897B, 0x6D4C41};
    // Four cap colours turn with the index, independently of the fills, so neighbouring stickers
    // wear different ones.
    c.setFillColor(Color::hex(kCaps[index % 4]));
    c.beginPath();
    c.addArc(face.p(0.5, 0.24), 0.3 * face.s, kPi, 2 * kPi, true);
    c.closePath();
    c.fillPath();
    c.fillRect(face.r(0.5, 0.2, 0.44, 0.06));
  } else if (look == "monk") {
    // A shaven head: the marks on the crown.
    c.setFillColor(ink.withAlpha(0.55));
    for (double u : {0.38, 0.47, 0.56}) c.fillEllipse(face.r(u, 0.12, 0.06, 0.06));
  } else if (look == "glasses") {
    c.setStrokeColor(Color::hex(0x212121));
    for (double u : {0.24, 0.52}) {
      c.beginPath();
      c.addEllipse(face.r(u, 0.27, 0.24, 0.22));
      stroke(c, face, 0.04);
    }
    polyline(c, face, {{0.48, 0.37}, {0.52, 0.37}});
    stroke(c, face, 0.04);
  } else if (look == "bowl") {
    // A full bowl under the chin, chopsticks standing in it.
    c.setStrokeColor(Color::hex(0x8D6E63));
    polyline(c, b, {{0.6, 0.74}, {0.9, 0.44}});
    stroke(c, b, 0.035);
    polyline(c, b, {{0.66, 0.76}, {0.97, 0.52}});
    stroke(c, b, 0.035);
    c.setFillColor(Color::whiteColor());
    // The filling is a flat ellipse drawn first; the bowl, the lower half of a circle, then covers
    // its lower part, and the upper part shows as a heap.
    c.fillEllipse(b.r(0.22, 0.64, 0.56, 0.12));
    c.setFillColor(Color::hex(0x1E88E5));
    c.beginPath();
    c.addArc(b.p(0.5, 0.7), 0.28 * b.s, 0, kPi, true);
    c.closePath();
    c.fillPath();
  }
  if (look == "plain" || look == "monk" || look == "glasses" || look == "cap") {
    // Cheeks, so a face reads as a face at the panel's small size too.
    c.setFillColor(Color::hex(0xFF8A80, 0.6));
    c.fillEllipse(face.r(0.16, 0.52, 0.14, 0.08));
    c.fillEllipse(face.r(0.7, 0.52, 0.14, 0.08));
  }
}

// One frame of sticker `index` (0-based) of a pack; `phase` runs from 0 to 1
// over the loop.
void drawSticker(GraphicsContext& c, const json& pack, const Size& size, int index, double phase) {
  const std::string look = pack.value("look", "plain");
  const double side = std::min(size.width, size.height);
  if (look == "fruit") {
    Picture p{"", pack, size};
    // The pack's entry stands in for the spec, with an empty name, as drawFruit() uses only the
    // size of the picture. Indices 0 to 7 become fruits 1 to 8, and 8 starts over.
    drawFruit(c, p, index % 8 + 1, phase);
    // The second round of the eight fruits is in love.
    if (index >= 8) {
      c.setFillColor(Color::hex(0xE91E63));
      heart(c, Box{size.width * 0.64, size.height * 0.04 + (1 - std::sin(phase * kPi)) * side * 0.04, side * 0.3}, false);
    }
    return;
  }
  const json& fills = pack["fills"];
  // Fills repeat when a pack has more stickers than colours, so the list must not be empty.
  const Color fill = Color::fromHexString(fills[size_t(index) % fills.size()].get<std::string>());
  // A bob: up and back down, a little tilt at the top.
  const double lift = std::sin(phase * kPi);
  const double inner = side * 0.88;
  c.saveState();
  // The last transform applies to the drawing first: the box is centred on the origin, tilted
  // there, then moved into the picture. In another order the face would swing about a corner. It
  // rests 0.04 of the side below the middle and rises by 0.06.
  c.translate(size.width / 2, size.height / 2 + side * 0.04 - lift * side * 0.06);
  // Odd and even stickers lean opposite ways, by 0.12 radians (about 7 degrees) at the top and not
  // at all at rest.
  c.rotate((index % 2 ? 1 : -1) * lift * 0.12);
  c.translate(-inner / 2, -inner / 2);
  drawStickerLook(c, look, Box{0, 0, inner}, fill, index);
  c.restoreState();
  // Every other round of the twelve moods is in love.
  if ((index / 12) % 2 == 1) {
    c.setFillColor(Color::hex(0xE91E63));
    // Stickers 12 to 23, 36 to 47 and so on get the heart. It is drawn after the state is
    // restored, so it moves up and down a little but does not tilt with the face.
    heart(c, Box{size.width * 0.66, size.height * 0.02 + (1 - lift) * side * 0.04, side * 0.28}, false);
  }
}

int drawStickerPacks(const json& data, const std::filesystem::path& out) {
  const json& packs = data["stickerPacks"];
  const std::filesystem::path root = out / packs.value("folder", "sticker-packs");
  const json& moodCaptions = packs["captions"];
  const Size size = sizeOf(packs);
  const int frames = packs.value("frames", 6);
  const double delay = packs.value("delay", 0.12);
  int drawn = 0;
  for (const json& pack : packs["packs"]) {
    const std::filesystem::path folder = root / std::to_string(pack["number"].get<int>());
    // A pack may bring its own captions; otherwise the shared list, one caption for each mood,
    // serves.
    const json& captions = pack.contains("captions") ? pack["captions"] : moodCaptions;
    json order = json::array(), meanings = json::object();
    for (int i = 0; i < pack["count"].get<int>(); ++i) {
      const std::string name = numbered("%02d", i + 1);
      std::vector<ImagePtr> shots;
      for (int f = 0; f < frames; ++f) {
        auto ctx = GraphicsContext::makeBitmap(size, kScale);
        // The phase never reaches 1, so the end of the loop does not repeat its start.
        drawSticker(*ctx, pack, size, i, double(f) / frames);
        shots.push_back(ctx->image());
      }
      // The first frame doubles as the still. The first failure ends everything with -1, and files
      // already written stay where they are.
      if (!writeFile(folder / (name + ".gif"), Image::gifData(shots, std::vector<double>(shots.size(), delay))) ||
          !writeFile(folder / "png" / (name + ".png"), shots.front()->pngData()))
        return -1;
      order.push_back(name + ".gif");
      // Fruits have a caption for each sticker. Other looks have one for each mood, so index 12
      // shares the caption of index 0. The last remainder keeps a short list in range, but the
      // list must hold at least one caption.
      const size_t caption = size_t(pack.value("look", "") == "fruit" ? i : i % 12) % captions.size();
      meanings[name + ".gif"] = captions[caption];
      ++drawn;
    }
    // Both files hold JSON in spite of their ".txt" names: an array of file names in order, and an
    // object from file name to caption.
    const std::string orderText = order.dump(), meaningText = meanings.dump();
    if (!writeFile(folder / "readme" / "order.txt", base::Data(orderText.begin(), orderText.end())) ||
        !writeFile(folder / "readme" / "meaningMap.txt", base::Data(meaningText.begin(), meaningText.end())))
      return -1;
  }
  return drawn;
}


// The description file as JSON; null when it cannot be read.
json readDescription(const std::string& dataFile) {
  const auto text = base::file::readString(dataFile);
  // An unreadable file and broken JSON both end as null, and contains() on null is false, so the
  // callers' one check for their main key covers both.
  return text ? base::json::parse(*text).value_or(json()) : json();
}

int run(const std::string& dataFile, const std::filesystem::path& out) {
  json data = readDescription(dataFile);
  if (!data.contains("families")) {
    std::cerr << "cannot read " << dataFile << "\n";
    return 1;
  }
  // Has to be set before the first entry is drawn, as color() looks names up here.
  palette = data.value("colors", json::object());
  int drawn = 0;
  for (const auto& [family, entries] : data["families"].items()) {
    for (const json& entry : entries) {
      for (const json& item : entry["names"]) {
        json spec = entry;
        std::string name = item.is_string() ? item.get<std::string>() : item["name"].get<std::string>();
        // Laid over the entry, so a name given as an object can change any value of its entry, its
        // size or count included. That is why size and count are read after this.
        if (item.is_object()) spec.update(item);
        Picture p{name, spec, sizeOf(spec)};
        // Numbered pictures: `count` of them from `first` (1 unless given).
        const bool numberedNames = spec.contains("count");
        // `first` applies without a count too: one picture is drawn, its name stays unformatted,
        // and the number still goes to the families that draw by number.
        const int first = spec.value("first", 1);
        // First 0 with count 3 gives 0, 1 and 2; a count of 0 draws nothing.
        const int last = numberedNames ? first + spec["count"].get<int>() - 1 : first;
        for (int n = first; n <= last; ++n) {
          if (family == "animation") {
            const std::string file = numberedNames ? numbered(name, n) : name;
            if (!writeAnimation(out, file, p, n)) {
              std::cerr << "cannot write " << file << " into " << out << "\n";
              return 1;
            }
            // The GIF and its still, both written by writeAnimation(), so the usual write below is
            // skipped.
            drawn += 2;
            continue;
          }
          // A new bitmap for every picture: colours, alpha and blend modes that a family function
          // leaves set cannot reach the next one.
          auto ctx = GraphicsContext::makeBitmap(p.size, kScale);
          if (family == "panel") drawPanel(*ctx, p);
          else if (family == "bubble") drawBubble(*ctx, p);
          else if (family == "dot") drawDot(*ctx, p);
          else if (family == "glyph") drawIcon(*ctx, p);
          else if (family == "map") drawMap(*ctx, p);
          else if (family == "avatar") drawAvatar(*ctx, p);
          else if (family == "background") drawBackground(*ctx, p);
          else if (family == "expression") drawExpression(*ctx, p, n);
          else if (family == "voice") drawVoice(*ctx, p, n);
          else if (family == "radar") drawRadar(*ctx, p, n);
          else if (family == "head") drawHead(*ctx, p);
          else if (family == "keyboard") drawKeyboard(*ctx, p);
          else if (family == "gift") drawGift(*ctx, p, n);
          else {
            // Stops at once with status 1; pictures drawn before it stay on disk.
            std::cerr << "unknown picture family " << family << "\n";
            return 1;
          }
          std::string file = numberedNames ? numbered(name, n) : name;
          if (!write(out, file, ctx->image())) {
            std::cerr << "cannot write " << file << " into " << out << "\n";
            return 1;
          }
          ++drawn;
        }
      }
    }
  }
  if (data.contains("stickerPacks")) {
    const int stickers = drawStickerPacks(data, out);
    // Negative means a file could not be written; zero is a valid result for packs without
    // stickers.
    if (stickers < 0) {
      std::cerr << "cannot write the sticker packs into " << out << "\n";
      return 1;
    }
    drawn += stickers;
  }
  std::cout << drawn << " pictures drawn\n";
  return 0;
}

// The demo album: each photo of the description at its pixel size ("JPG",
// "PNG", or an animated "GIF" of `frames` steps), with a sidecar
// "<file>.json" giving its date and place as the photo library reads them.
int drawAlbum(const std::string& dataFile, const std::filesystem::path& out) {
  json data = readDescription(dataFile);
  if (!data.contains("photos")) {
    std::cerr << "cannot read " << dataFile << "\n";
    return 1;
  }
  int drawn = 0;
  for (const json& photo : data["photos"]) {
    const std::string file = photo["file"].get<std::string>(), scene = photo["scene"].get<std::string>();
    const Size size = sizeOf(photo);
    std::string ext = std::filesystem::path(file).extension().string();
    // So ".JPG" and ".jpg" choose the same encoder, while the file keeps the name it was given.
    // The cast keeps tolower() within the range it accepts.
    for (auto& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    base::Data bytes;
    if (ext == ".gif") {
      const int count = photo.value("frames", 8);
      std::vector<ImagePtr> frames;
      for (int i = 0; i < count; ++i) {
        auto ctx = GraphicsContext::makeBitmap(size, 1, true);
        // The scene gets pixel sizes and a phase below 1, so the animation does not repeat its
        // first frame at the end.
        drawPhoto(*ctx, scene, size.width, size.height, double(i) / count);
        frames.push_back(ctx->image());
      }
      bytes = Image::gifData(frames, std::vector<double>(frames.size(), photo.value("delay", 0.12)));
    } else {
      auto ctx = GraphicsContext::makeBitmap(size, 1, true);
      drawPhoto(*ctx, scene, size.width, size.height, 0);
      // Every extension other than ".gif" and ".png" is written as JPEG.
      bytes = ext == ".png" ? ctx->image()->pngData() : ctx->image()->jpegData(0.9);
    }
    // The date is required and is passed on as it stands. The place is optional, a pair with
    // latitude first; without it the sidecar has no coordinates at all.
    json sidecar = {{"date", photo["date"]}};
    if (photo.contains("place")) {
      sidecar["latitude"] = photo["place"][0];
      sidecar["longitude"] = photo["place"][1];
    }
    const std::string text = sidecar.dump();
    // Picture first, then sidecar; if either fails the run stops there.
    if (!writeFile(out / file, bytes) || !writeFile(out / (file + ".json"), base::Data(text.begin(), text.end()))) {
      std::cerr << "cannot write " << file << " into " << out << "\n";
      return 1;
    }
    ++drawn;
  }
  std::cout << drawn << " demo photos drawn\n";
  return 0;
}

// The camera's pictures: each shot of the description as a PNG at its pixel
// size (the camera takes PNG frames), in the album's scenes.
int drawCameraShots(const std::string& dataFile, const std::filesystem::path& out) {
  json data = readDescription(dataFile);
  if (!data.contains("shots")) {
    std::cerr << "cannot read " << dataFile << "\n";
    return 1;
  }
  int drawn = 0;
  for (const json& shot : data["shots"]) {
    const std::string file = shot["file"].get<std::string>();
    const Size size = sizeOf(shot);
    auto ctx = GraphicsContext::makeBitmap(size, 1, true);
    drawPhoto(*ctx, shot["scene"].get<std::string>(), size.width, size.height, 0);
    // The name must end in lower-case ".png", since the bytes are PNG whatever it says; any other
    // name stops the run before its file is written.
    if (!endsWith(file, ".png") || !writeFile(out / file, ctx->image()->pngData())) {
      std::cerr << "cannot write " << file << " (a .png) into " << out << "\n";
      return 1;
    }
    ++drawn;
  }
  std::cout << drawn << " camera pictures drawn\n";
  return 0;
}

}  // namespace
}  // namespace parlix::ui

int main(int argc, char** argv) {
  // The mode words count only with exactly two arguments after them; every other call must have
  // two arguments and is taken as the bundle form.
  if (argc == 4 && std::string_view(argv[1]) == "--album") return parlix::ui::drawAlbum(argv[2], argv[3]);
  if (argc == 4 && std::string_view(argv[1]) == "--camera") return parlix::ui::drawCameraShots(argv[2], argv[3]);
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <pictures.json> <output folder>\n"
              << "       " << argv[0] << " --album <demo-album.json> <output folder>\n"
              << "       " << argv[0] << " --camera <demo-camera.json> <output folder>\n";
    // Status 2 is a wrong call; a description that cannot be read or a picture that cannot be
    // written gives 1.
    return 2;
  }
  return parlix::ui::run(argv[1], argv[2]);
}
