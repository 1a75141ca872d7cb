/*
 * Checks that markup, both kinds of quotes and an already escaped entity are escaped, while
 * multi-byte UTF-8 text passes unchanged.
 */
#include "platform/base/HtmlText.h"

#include <gtest/gtest.h>

namespace parlix::base::html {
namespace html_text_test {

TEST(HtmlText, EscapesEveryCharacterThatCouldEndTextOrAnAttribute) {
  EXPECT_EQ(escape("<a href=\"x\" title='y'>&amp;</a>"), "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(escape("读书会"), "读书会");
}

}  // namespace html_text_test
}  // namespace parlix::base::html
