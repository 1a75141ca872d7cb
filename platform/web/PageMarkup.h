#pragma once
// Bounds a page's markup before it is parsed, so that hostile pages cannot
// make the parser and the layout recurse without end: start tags that would
// nest deeper than a limit are left out (their text stays), as are
// formatting tags once many are open (the parser copies every open one into
// each new block), and table spans are capped. The scan follows the HTML
// tokenizer's states where they decide what is a tag: comments, quoted
// attribute values, raw-text elements.

#include <cstddef>
#include <string>
#include <string_view>

namespace parlix::ui::page_markup {

inline constexpr size_t kMaxPageBytes = 4 * 1024 * 1024;
inline constexpr int kMaxOpenElements = 200;
inline constexpr int kMaxOpenFormatting = 24;
inline constexpr int kMaxTableSpan = 1000;
// Elements kept in all: styling costs tens of microseconds an element.
inline constexpr int kMaxElements = 50000;

// The markup as it will be parsed; empty when it is over kMaxPageBytes.
std::string bounded(std::string_view html);

// ASCII letters in lower case (tag, attribute and header names, methods).
std::string lowerAscii(std::string_view s);

}  // namespace parlix::ui::page_markup
