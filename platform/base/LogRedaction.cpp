// Secret redaction for log messages. A single forward scan, no regular
// expressions: messages can be long bodies and must never make logging slow
// or crash.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Log.h"

namespace parlix::base {
namespace log_redaction {

constexpr std::string_view kMask = "***";
constexpr std::size_t kMaxQuotedKey = 64;

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isKeyChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Keys whose values are credentials: Authorization, anything ending in
// "token" (access_token, Refresh-Token, sessionToken), passwords and secrets.
bool isSecretKey(std::string_view key) {
  return equalsNoCase(key, "authorization") || equalsNoCase(key, "pwd") ||
         endsWithNoCase(key, "_pwd") || endsWithNoCase(key, "token") ||
         endsWithNoCase(key, "password") || endsWithNoCase(key, "passwd") ||
         endsWithNoCase(key, "secret");
}

// Authorization schemes whose following word is a credential.
bool isAuthScheme(std::string_view word) {
  return equalsNoCase(word, "mauth") || equalsNoCase(word, "bearer");
}

// Ends a bare value in a query string, form body or "key = value;" listing.
bool endsFormValue(char c) {
  return isSpace(c) || c == '&' || c == '#' || c == ';' || c == '"' || c == '\'' || c == '\\' ||
         c == '<' || c == '>';
}
// Ends a bare JSON value (a number or literal).
bool endsJsonValue(char c) {
  return isSpace(c) || c == ',' || c == '}' || c == ']' || c == '"' || c == '\\' || c == ';' ||
         c == '&';
}
// Ends the credential after an authorization scheme.
bool endsCredential(char c) {
  return isSpace(c) || c == '"' || c == '\'' || c == ',' || c == ';' || c == '&' || c == '\\' ||
         c == '<' || c == '>' || c == ')' || c == ']' || c == '}';
}

class Redactor {
 public:
  explicit Redactor(std::string_view in) : in_(in) { out_.reserve(in.size()); }

  std::string run() {
    while (i_ < in_.size()) {
      char c = in_[i_];
      if (c == '"' || c == '\'' || (c == '\\' && peek(1) == '"')) {
        if (!quotedKey()) copy(1);
      } else if (isKeyChar(c)) {
        bareWord();
      } else {
        copy(1);
      }
    }
    return std::move(out_);
  }

 private:
  char peek(std::size_t ahead) const {
    return i_ + ahead < in_.size() ? in_[i_ + ahead] : '\0';
  }
  void copy(std::size_t n) {
    n = std::min(n, in_.size() - i_);
    out_.append(in_.substr(i_, n));
    i_ += n;
  }
  void copyBlanks() {
    while (i_ < in_.size() && isBlank(in_[i_])) copy(1);
  }
  // Moves over [i_, end) without copying and writes the mask instead.
  void mask(std::size_t end) {
    if (end > i_) out_.append(kMask);
    i_ = end;
  }

  // A quoted key ("key", 'key' or \"key\" inside escaped JSON) followed by
  // ':' or '='. Returns false (nothing consumed) when this is not a secret key.
  bool quotedKey() {
    bool escaped = in_[i_] == '\\';
    std::string_view quote = escaped ? std::string_view("\\\"") : in_.substr(i_, 1);
    std::size_t keyStart = i_ + quote.size();
    std::size_t keyEnd = in_.find(quote, keyStart);
    if (keyEnd == std::string_view::npos || keyEnd == keyStart || keyEnd - keyStart > kMaxQuotedKey) {
      return false;
    }
    std::string_view key = in_.substr(keyStart, keyEnd - keyStart);
    for (char k : key) {
      if (!isKeyChar(k)) return false;
    }
    if (!isSecretKey(key)) return false;
    std::size_t j = keyEnd + quote.size();
    while (j < in_.size() && isSpace(in_[j])) ++j;
    if (j >= in_.size() || (in_[j] != ':' && in_[j] != '=')) return false;

    copy(j + 1 - i_);
    while (i_ < in_.size() && isSpace(in_[i_])) copy(1);
    value(/*json=*/true);
    return true;
  }

  // A run of key characters: a bare key followed by '=' or ':', an
  // authorization scheme followed by its credential, or an ordinary word.
  void bareWord() {
    std::size_t start = i_;
    std::size_t end = start;
    while (end < in_.size() && isKeyChar(in_[end])) ++end;
    std::string_view word = in_.substr(start, end - start);
    copy(end - start);

    if (isAuthScheme(word) && i_ < in_.size() && isBlank(in_[i_])) {
      copyBlanks();
      std::size_t credEnd = i_;
      while (credEnd < in_.size() && !endsCredential(in_[credEnd])) ++credEnd;
      mask(credEnd);
      return;
    }
    if (!isSecretKey(word)) return;

    std::size_t j = i_;
    while (j < in_.size() && isBlank(in_[j])) ++j;
    if (j >= in_.size()) return;
    if (in_[j] == '=') {
      copy(j + 1 - i_);
      copyBlanks();
      value(/*json=*/false);
    } else if (in_[j] == ':') {
      copy(j + 1 - i_);
      copyBlanks();
      headerValue();
    }
  }

  // The value after a secret key: a quoted string keeps its quotes, nested
  // objects and arrays are scanned on (their own keys are checked), null stays.
  void value(bool json) {
    if (i_ >= in_.size() || quotedOrNested()) return;
    if (json && in_.substr(i_, 4) == "null") return;
    std::size_t end = i_;
    while (end < in_.size() && !(json ? endsJsonValue(in_[end]) : endsFormValue(in_[end]))) ++end;
    // "token=MAuth abc": the credential after the scheme is part of the value.
    if (isAuthScheme(in_.substr(i_, end - i_)) && end < in_.size() && isBlank(in_[end])) {
      while (end < in_.size() && isBlank(in_[end])) ++end;
      while (end < in_.size() && !endsCredential(in_[end])) ++end;
    }
    mask(end);
  }

  // "Authorization: MAuth abc" runs to the end of the line.
  void headerValue() {
    if (i_ >= in_.size() || quotedOrNested()) return;
    std::size_t end = i_;
    while (end < in_.size() && in_[end] != '\r' && in_[end] != '\n') ++end;
    mask(end);
  }

  // A quoted value is masked inside its quotes; an object or array is left
  // for the scan to go into. True when the value was either.
  bool quotedOrNested() {
    char c = in_[i_];
    if (c == '"' || c == '\'' || (c == '\\' && peek(1) == '"')) {
      quotedValue();
      return true;
    }
    return c == '{' || c == '[';
  }

  void quotedValue() {
    bool escaped = in_[i_] == '\\';
    char q = escaped ? '"' : in_[i_];
    copy(escaped ? 2 : 1);
    std::size_t end = i_;
    if (escaped) {
      end = in_.find("\\\"", i_);
      if (end == std::string_view::npos) end = in_.size();
    } else {
      while (end < in_.size() && in_[end] != q) end += (in_[end] == '\\') ? 2 : 1;
      end = std::min(end, in_.size());
    }
    mask(end);
    copy(escaped ? 2 : 1);  // the closing quote, when there is one
  }

  std::string_view in_;
  std::string out_;
  std::size_t i_ = 0;
};

}  // namespace log_redaction

std::string redactSecrets(std::string_view text) { return log_redaction::Redactor(text).run(); }

}  // namespace parlix::base
