#pragma once
// Internal to the text code: the one Pango context over the bundled face.
// Pango is not thread-safe: hold pangoLock() around every use.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ui/Font.h"

extern "C" {
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
}

namespace parlix::ui::pango {

std::recursive_mutex& pangoLock();
// Created on first use; lives for the process.
PangoContext* context();
// The face every font maps to. Caller frees.
PangoFontDescription* newFontDescription(const Font& font);
// The font file in use (overridable by PARLIX_FONT_FILE for odd installs).
std::string fontFile();
inline constexpr std::string_view kFontFamily = "WenQuanYi Micro Hei";
inline constexpr std::string_view kDefaultFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// The colour face emoji fall back to (PARLIX_EMOJI_FONT_FILE overrides).
std::string emojiFontFile();
inline constexpr std::string_view kEmojiFontFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Valid UTF-8 with bad sequences replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view text);
size_t utf16Length(std::string_view utf8);

}  // namespace parlix::ui::pango
