#pragma once
// Answers the gateway gives in a callee's stead to a tunnelled SIP request
// that must not reach the callee.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parlix::service {

// Longer requests, or ones with more header lines, get no answer.
inline constexpr size_t kMaxAnsweredSipBytes = 16 * 1024;
inline constexpr size_t kMaxAnsweredSipHeaders = 64;

// "486 Busy Here" to an INVITE, as the callee's core refuses a call when
// busy: its Via lines, From, To (with a tag made from the Call-ID, so a
// repeated INVITE hears the same answer), Call-ID and CSeq. Nothing for a
// text that is no INVITE, lacks one of those headers or passes the bounds.
std::optional<std::string> busyAnswerTo(std::string_view request);

}  // namespace parlix::service
