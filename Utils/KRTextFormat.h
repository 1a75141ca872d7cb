#pragma once
// The application's texts with "%d" places for numbers ("不能少于%d个字").

#include <initializer_list>
#include <string>
#include <string_view>

namespace parlix {

class KRTextFormat {
 public:
  // Each "%d" of `format` in turn takes the next number; places without a
  // number stay as they are.
  static std::string withNumbers(std::string_view format, std::initializer_list<long long> numbers);
  // The first "%@" of `format` takes `text`.
  static std::string withText(std::string_view format, std::string_view text);
  // Each "%@" of `format` in turn takes the next text; a "%@" inside a text
  // stays as it is.
  static std::string withTexts(std::string_view format, std::initializer_list<std::string_view> texts);
};

}  // namespace parlix
