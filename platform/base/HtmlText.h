#pragma once
// Text placed in an HTML page.

#include <string>
#include <string_view>

namespace parlix::base::html {

// As text, never as markup: & < > " ' escaped.
std::string escape(std::string_view text);

}  // namespace parlix::base::html
