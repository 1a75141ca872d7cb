#pragma once
// The length limits of a feed's text, "limits" → "feed" → "max" and "min" of
// the configuration in use, read afresh at every use (the configuration can
// change while a composer is open). A missing or unreadable value reads 0.

namespace parlix {

class FeedTextLimits {
 public:
  static int maxLength();
  static int minLength();
};

}  // namespace parlix
