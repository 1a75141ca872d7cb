#include "platform/ui/PangoSupport.h"

#include <cstdlib>
#include <cstring>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace parlix::ui::pango {
namespace pango_support {

// Without the system configuration nothing makes a bold face from the
// regular one, so ask for it here. The colour emoji face holds bitmaps of
// one strike (109 px, 136 px advances): marked scalable and without its
// strike's pixel size when scanned, it takes the size asked for and Cairo
// scales the bitmaps to it.
constexpr const char* kFontConfigXml = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="scan">
    <test name="family"><string>Noto Color Emoji</string></test>
    <edit name="scalable" mode="assign"><bool>true</bool></edit>
    <edit name="pixelsize" mode="delete_all"/>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more"><const>medium</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>
)";

PangoContext* createContext() {
  FcConfig* config = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontConfigXml), FcFalse);
  std::string file = fontFile();
  FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
  // Emoji fall back to the colour face; the text face stays first for all it covers.
  std::string emoji = emojiFontFile();
  FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(emoji.c_str()));

  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the font map keeps its own reference
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);

  PangoContext* ctx = pango_font_map_create_context(map);
  g_object_unref(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(ctx, 72);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  // The language picks fallbacks and line breaking; keep it off the locale.
  pango_context_set_language(ctx, pango_language_from_string("en"));
  pango_context_set_base_dir(ctx, PANGO_DIRECTION_LTR);
  return ctx;
}

}  // namespace pango_support

std::recursive_mutex& pangoLock() {
  static std::recursive_mutex lock;
  return lock;
}

PangoContext* context() {
  std::lock_guard guard(pangoLock());
  static PangoContext* ctx = pango_support::createContext();
  return ctx;
}

std::string fontFile() {
  const char* env = std::getenv("PARLIX_FONT_FILE");
  if (env && *env) return env;
  return std::string(kDefaultFontFile);
}

std::string emojiFontFile() {
  const char* env = std::getenv("PARLIX_EMOJI_FONT_FILE");
  if (env && *env) return env;
  return std::string(kEmojiFontFile);
}

PangoFontDescription* newFontDescription(const Font& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, std::string(kFontFamily).c_str());
  double size = font.pointSize > 0 ? font.pointSize : 1;
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return desc;
}

std::string sanitizeUtf8(std::string_view text) {
  // Well-formed spans are copied whole: a valid text is read once and copied once.
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0, copied = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c != 0 && c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok) {
      // Overlong forms, surrogates and values past U+10FFFF are not characters.
      static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (ok) {
      i += len;
      continue;
    }
    // NUL would end the text early in C APIs: it goes too.
    out.append(text.substr(copied, i - copied));
    out.append("\xEF\xBF\xBD");
    copied = ++i;
  }
  out.append(text.substr(copied));
  return out;
}

size_t utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

}  // namespace parlix::ui::pango
