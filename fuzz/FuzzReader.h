#pragma once
// Takes a fuzzer's input apart: single bytes and length-prefixed fields (one
// length byte, cut at the end of the input; 255 is followed by three more
// bytes of length, big-endian, so that a field can nest past the parsers'
// limits). Past the end it gives zeros and empty fields, so a harness never
// reads out of bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace parlix::fuzz {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string field() {
    size_t n = byte();
    if (n == 255) {
      const size_t high = byte();
      const size_t middle = byte();
      n = (high << 16) | (middle << 8) | byte();
    }
    n = std::min(n, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace parlix::fuzz
