#pragma once
// A borrowed run of bytes, so that byte functions take Data and text alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Data.h"

namespace parlix::base {

class ByteView {
 public:
  ByteView(const Data& d) : data_(d.data()), size_(d.size()) {}
  ByteView(std::string_view s) : data_(reinterpret_cast<const uint8_t*>(s.data())), size_(s.size()) {}
  ByteView(const std::string& s) : ByteView(std::string_view(s)) {}
  ByteView(const char* s) : ByteView(std::string_view(s)) {}
  ByteView(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const uint8_t* data_;
  std::size_t size_;
};

}  // namespace parlix::base
