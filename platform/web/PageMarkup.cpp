/*
 * Copies a page's markup in one forward pass, dropping or rewriting the parts that would cost the
 * parser too much. At each '<' the bounded function decides which kind of construct starts there,
 * and the scan helpers tell where it ends. A stack of open element names and two counters, for
 * formatting tags and kept elements, decide whether a start tag stays. Where a removal would leave
 * a '<' touching later text, a space is put between, so that no new tag forms in the output.
 */
#include "platform/web/PageMarkup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace parlix::ui::page_markup {
namespace page_markup_scan {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// HTML's own white space set, which unlike std::isspace has no vertical tab and does not depend on
// the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The word must be given in lower case, as only the text is folded. It matches a prefix at `at`,
// so callers check for themselves what follows.
bool equalsIgnoringCase(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (lower(text[at + k]) != word[k]) return false;
  }
  return true;
}

template <size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// These have no content and never go on the open stack. "image" is here because HTML parsers turn
// it into "img".
constexpr std::array<std::string_view, 16> kVoid = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                                     "keygen", "link", "meta", "param", "source", "track", "wbr",
                                                     "image"};
constexpr std::array<std::string_view, 14> kFormatting = {"a",      "b",     "big", "code", "em", "font", "i",
                                                          "nobr",   "s",     "small", "strike", "strong", "tt", "u"};
// Elements whose text runs to their end tag without any tags inside.
constexpr std::array<std::string_view, 8> kRawText = {"script", "style", "xmp", "iframe", "noembed", "noframes",
                                                      "title", "textarea"};
// Opening one of these while the same is the innermost open element closes that one.
constexpr std::array<std::string_view, 10> kSelfClosingSiblings = {"p", "li", "dt", "dd", "option", "tr", "td", "th",
                                                                   "rt", "rp"};

// What readTag learned about one tag. The name is in lower case, and the positions are offsets
// into the whole markup, not into the tag.
struct Tag {
  size_t end = 0;  // one past '>' (or the end of the text)
  std::string name;
  bool selfClosing = false;
  bool closed = false;  // a '>' ended it (a tag cut off by the end of the text is dropped)
  // Span attributes over the cap: where their values are, to be rewritten.
  std::vector<std::pair<size_t, size_t>> overlongSpans;
};

// From just past "<" or "</" at `i`, a tag name and its attributes, as the
// tokenizer reads them.
Tag readTag(std::string_view html, size_t i) {
  // When the text ends inside the tag, the loops fall through to the bottom with closed still
  // false and end at the text's end.
  Tag tag;
  const size_t n = html.size();
  while (i < n && !isSpace(html[i]) && html[i] != '/' && html[i] != '>') tag.name.push_back(lower(html[i++]));
  const bool cell = tag.name == "td" || tag.name == "th";
  while (i < n) {
    char c = html[i];
    if (c == '>') {
      tag.closed = true;
      tag.end = i + 1;
      return tag;
    }
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (c == '/') {
      // Only a '/' directly before '>' counts: "<g/>" closes itself, "<g/ >" does not.
      tag.selfClosing = i + 1 < n && html[i + 1] == '>';
      ++i;
      continue;
    }
    tag.selfClosing = false;
    // An attribute name: its first character may be anything, even '='.
    size_t nameStart = i++;
    while (i < n && !isSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    std::string_view attrName = html.substr(nameStart, i - nameStart);
    size_t j = i;
    while (j < n && isSpace(html[j])) ++j;
    // An attribute without a value. What was found after the white space is left for the outer
    // loop, as it may be '>' or the next name.
    if (j >= n || html[j] != '=') {
      i = j;
      continue;
    }
    i = j + 1;
    while (i < n && isSpace(html[i])) ++i;
    if (i >= n) break;
    size_t valueStart, valueEnd;
    // Searching for the matching quote steps over any '>' inside the value, as in title="a>b",
    // which does not end the tag.
    if (html[i] == '"' || html[i] == '\'') {
      char quote = html[i];
      valueStart = i + 1;
      size_t close = html.find(quote, valueStart);
      if (close == std::string_view::npos) break;
      valueEnd = close;
      i = close + 1;
    } else if (html[i] == '>') {
      // In "<td colspan=>" the value is missing; the outer loop sees the '>' and ends the tag.
      continue;
    } else {
      valueStart = i;
      while (i < n && !isSpace(html[i]) && html[i] != '>') ++i;
      valueEnd = i;
    }
    // equalsIgnoringCase accepts longer names too, so the length check, 7 for both words, makes
    // the match exact.
    if (cell && (equalsIgnoringCase(attrName, 0, "colspan") || equalsIgnoringCase(attrName, 0, "rowspan")) &&
        attrName.size() == 7) {
      // Takes the first run of digits, so "5000px" reads as 5000. Stopping at 12 digits keeps the
      // number within a long long.
      std::string digits;
      for (size_t k = valueStart; k < valueEnd && digits.size() < 12; ++k) {
        if (html[k] >= '0' && html[k] <= '9') digits.push_back(html[k]);
        else if (!digits.empty()) break;
      }
      if (!digits.empty() && std::strtoll(digits.c_str(), nullptr, 10) > kMaxTableSpan) {
        tag.overlongSpans.emplace_back(valueStart, valueEnd);
      }
    }
  }
  tag.end = n;
  return tag;
}

// Where raw text of `name` that starts at `i` ends: at "</name" followed by
// white space, '/' or '>'.
size_t rawTextEnd(std::string_view html, size_t i, std::string_view name) {
  // The position returned is that of the '<', so the end tag itself is still unread. "</scripts>"
  // does not end a script, because the character after the name is checked.
  const size_t n = html.size();
  while (true) {
    size_t lt = html.find("</", i);
    if (lt == std::string_view::npos) return n;
    size_t after = lt + 2 + name.size();
    if (equalsIgnoringCase(html, lt + 2, name) && after < n &&
        (isSpace(html[after]) || html[after] == '/' || html[after] == '>')) {
      return lt;
    }
    i = lt + 2;
  }
}

// A comment from "<!--" at `i`: one past its end.
size_t commentEnd(std::string_view html, size_t i) {
  const size_t n = html.size();
  size_t j = i + 4;
  // "<!-->" and "<!--->" are whole comments already; without these two checks the search would run
  // on to a later "-->".
  if (j < n && html[j] == '>') return j + 1;
  if (j + 1 < n && html[j] == '-' && html[j + 1] == '>') return j + 2;
  while (true) {
    size_t dashes = html.find("--", j);
    if (dashes == std::string_view::npos) return n;
    if (dashes + 2 < n && html[dashes + 2] == '>') return dashes + 3;
    if (dashes + 3 < n && html[dashes + 2] == '!' && html[dashes + 3] == '>') return dashes + 4;
    // One step, not two, so that in "--->" the second and third dashes are tried as a pair.
    j = dashes + 1;
  }
}

size_t afterNext(std::string_view html, size_t i, char c) {
  size_t e = html.find(c, i);
  return e == std::string_view::npos ? html.size() : e + 1;
}

}  // namespace page_markup_scan

std::string bounded(std::string_view html) {
  namespace s = page_markup_scan;
  if (html.size() > kMaxPageBytes) return {};
  std::string out;
  out.reserve(html.size());
  // Names of the kept elements still open, outermost first. Its size is the nesting depth held
  // under kMaxOpenElements.
  std::vector<std::string> open;
  int formatting = 0;
  int elements = 0;
  const size_t n = html.size();
  size_t i = 0;
  // Inside svg or math the tokenizer's rules differ: CDATA sections exist, "/>" really closes an
  // element, and names such as title or style hold ordinary markup.
  auto inForeign = [&] {
    return std::any_of(open.begin(), open.end(), [](const std::string& e) { return e == "svg" || e == "math"; });
  };
  auto copy = [&](size_t from, size_t to) { out.append(html.substr(from, to - from)); };
  while (i < n) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      copy(i, n);
      break;
    }
    copy(i, lt);
    i = lt;
    const char next = i + 1 < n ? html[i + 1] : '\0';
    if (html.compare(i, 4, "<!--") == 0) {
      // Comments show nothing; the parser's handling of many is slow.
      i = s::commentEnd(html, i);
      // In "<<!-- -->b>" the first '<' is text. Without the space, dropping the comment would
      // leave "<b>", a tag that was never counted.
      if (!out.empty() && out.back() == '<') out.push_back(' ');
    } else if (html.compare(i, 9, "<![CDATA[") == 0 && inForeign()) {
      size_t e = html.find("]]>", i + 9);
      size_t end = e == std::string_view::npos ? n : e + 3;
      copy(i, end);
      i = end;
    } else if (next == '!' || next == '?') {
      size_t end = s::afterNext(html, i, '>');
      copy(i, end);
      i = end;
    } else if (next == '/') {
      if (i + 2 < n && s::isAsciiAlpha(html[i + 2])) {
        s::Tag tag = s::readTag(html, i + 2);
        auto it = std::find(open.rbegin(), open.rend(), tag.name);
        // base() points one past the match, hence prev. The match goes with everything opened
        // inside it: from a, b, c, "</b>" leaves a. An end tag without a match leaves the stack
        // alone.
        if (it != open.rend()) open.erase(std::prev(it.base()), open.end());
        // Counted apart from the stack, because the parser carries unclosed formatting elements on
        // after their block has ended.
        if (s::isOneOf(tag.name, s::kFormatting) && formatting > 0) --formatting;
        copy(i, tag.end);
        i = tag.end;
      } else {
        // "</" not followed by a letter: a bogus comment up to '>'.
        size_t end = s::afterNext(html, i, '>');
        copy(i, end);
        i = end;
      }
    } else if (s::isAsciiAlpha(next)) {
      s::Tag tag = s::readTag(html, i + 1);
      const bool isVoid = s::isOneOf(tag.name, s::kVoid) || (tag.selfClosing && inForeign());
      const bool isFormatting = s::isOneOf(tag.name, s::kFormatting);
      // A list of "<li>" without end tags stays at one level here, as it does in the parser.
      // Otherwise its 201st item would look too deep and be dropped.
      if (!isVoid && !open.empty() && open.back() == tag.name && s::isOneOf(tag.name, s::kSelfClosingSiblings)) {
        open.pop_back();
      }
      // Void elements add no depth, so they skip the nesting limit but still count towards
      // kMaxElements.
      bool keep = tag.closed && elements < kMaxElements && (isVoid || int(open.size()) < kMaxOpenElements) &&
                  (!isFormatting || formatting < kMaxOpenFormatting);
      if (!keep) {
        // A space keeps a '<' before it from joining what comes after.
        if (tag.closed && !out.empty() && out.back() == '<') out.push_back(' ');
        i = tag.end;
        continue;
      }
      ++elements;
      size_t from = i;
      // The spans are in text order, so the pieces between them are copied in turn. The quotes lie
      // outside a span and stay: colspan="5000" becomes colspan="1000".
      for (auto [valueStart, valueEnd] : tag.overlongSpans) {
        copy(from, valueStart);
        out.append(std::to_string(kMaxTableSpan));
        from = valueEnd;
      }
      copy(from, tag.end);
      i = tag.end;
      if (isVoid) continue;
      if (isFormatting) ++formatting;
      // No end tag closes plaintext, so the rest of the page is text and is copied as it is.
      if (tag.name == "plaintext") {
        copy(i, n);
        break;
      }
      // Markup inside raw text must not be counted or dropped. The element is not pushed, since
      // the scan goes straight to its end tag.
      if (s::isOneOf(tag.name, s::kRawText) && !inForeign()) {
        size_t end = s::rawTextEnd(html, i, tag.name);
        copy(i, end);
        i = end;
        continue;  // its end tag is read as any other
      }
      open.push_back(std::move(tag.name));
    } else {
      // A '<' before a digit, a space or the end of the text starts no tag and stays as text.
      out.push_back('<');
      ++i;
    }
  }
  return out;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative values, which bytes above 127 have where
  // char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace parlix::ui::page_markup
