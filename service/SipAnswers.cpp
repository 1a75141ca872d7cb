/*
 * Turns the text of a SIP INVITE into the text of a "486 Busy Here" response without keeping state
 * between calls. busyAnswerTo walks the header lines up to the blank line, resolves each name
 * through fullName and keeps views of the values it must echo, so the request's text has to stay
 * alive until the answer is assembled. The answer is built once the required headers are known to
 * be there; hasTag then decides whether To still needs a tag.
 */
#include "service/SipAnswers.h"

#include <vector>

#include "platform/base/Digest.h"

namespace parlix::service {

namespace sip_answers {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A header's full name, also for its compact form.
std::string_view fullName(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"v", "Via"}, {"f", "From"}, {"t", "To"}, {"i", "Call-ID"}, {"Via", "Via"},
      {"From", "From"}, {"To", "To"}, {"Call-ID", "Call-ID"}, {"CSeq", "CSeq"}};
  // A name outside the table yields an empty view, which matches none of the caller's branches, so
  // that header is skipped.
  for (const auto& [given, full] : kNames)
    if (sameName(name, given)) return full;
  return {};
}

bool hasTag(std::string_view to) {
  // Parameters follow the address; a ";tag=" inside <...> belongs to the URI.
  const size_t close = to.rfind('>');
  // For "<sip:102@h;tag=uri>;tag=there" this leaves ";tag=there"; without a '>' the whole value is
  // searched.
  std::string_view params = close == std::string_view::npos ? to : to.substr(close + 1);
  for (size_t at = params.find(';'); at != std::string_view::npos; at = params.find(';', at + 1)) {
    std::string_view param = trimmed(params.substr(at + 1));
    if (param.size() >= 4 && sameName(param.substr(0, 4), "tag=")) return true;
  }
  return false;
}

}  // namespace sip_answers

std::optional<std::string> busyAnswerTo(std::string_view request) {
  using namespace sip_answers;
  if (request.size() > kMaxAnsweredSipBytes) return std::nullopt;
  size_t lineEnd = request.find('\n');
  const std::string_view requestLine = trimmed(request.substr(0, lineEnd));
  if (!requestLine.starts_with("INVITE ") || !requestLine.ends_with(" SIP/2.0")) return std::nullopt;

  std::vector<std::string_view> vias;
  std::string_view from, to, callId, cseq;
  size_t headers = 0;
  while (lineEnd != std::string_view::npos) {
    const size_t begin = lineEnd + 1;
    lineEnd = request.find('\n', begin);
    const std::string_view line = trimmed(request.substr(begin, lineEnd == std::string_view::npos ? lineEnd : lineEnd - begin));
    if (line.empty()) break;  // the body follows
    // Counted before the colon check, so lines without a colon use up the bound too: the 65th line
    // ends the scan with no answer.
    if (++headers > kMaxAnsweredSipHeaders) return std::nullopt;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = fullName(trimmed(line.substr(0, colon)));
    const std::string_view value = trimmed(line.substr(colon + 1));
    // Via values are collected in order because the response must repeat them that way; for the
    // other headers a later line replaces an earlier one.
    if (name == "Via") vias.push_back(value);
    else if (name == "From") from = value;
    else if (name == "To") to = value;
    else if (name == "Call-ID") callId = value;
    else if (name == "CSeq") cseq = value;
  }
  if (vias.empty() || from.empty() || to.empty() || callId.empty() || !cseq.ends_with("INVITE")) return std::nullopt;

  std::string answer = "SIP/2.0 486 Busy Here\r\n";
  for (auto via : vias) answer.append("Via: ").append(via).append("\r\n");
  answer.append("From: ").append(from).append("\r\n");
  answer.append("To: ").append(to);
  // Hashing the Call-ID gives a repeated INVITE the same 12 characters with nothing remembered
  // between calls.
  if (!hasTag(to)) answer.append(";tag=").append(base::sha1Hex(base::ByteView(callId)).substr(0, 12));
  answer.append("\r\nCall-ID: ").append(callId).append("\r\n");
  answer.append("CSeq: ").append(cseq).append("\r\n");
  answer.append("Content-Length: 0\r\n\r\n");
  return answer;
}

}  // namespace parlix::service
