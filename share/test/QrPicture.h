#pragma once
// QR pictures for tests of the scanner: a white picture with a black QR code
// of a text, written as a PNG file the camera stand-in can be given.

#include <string>

namespace parlix::test {

struct QrPicture {
  int width = 480;
  int height = 640;
  int moduleSize = 4;  // pixels per QR module
  // Centre of the code, as fractions of the picture's width and height.
  double centreX = 0.5;
  double centreY = 0.5;
};

// Writes the picture to `path`; false when the text can't be encoded.
bool writeQrPicture(const std::string& path, const std::string& text, const QrPicture& look = {});

}  // namespace parlix::test
