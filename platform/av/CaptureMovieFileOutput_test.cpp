// The movie-file output: frames of a running session become a movie file
// whose pictures read back as those frames; a recording without frames ends
// with an error and no file.
#include "platform/av/CaptureMovieFileOutput.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include "platform/av/MovieFile.h"
#include "platform/av/test/CameraFixtures.h"
#include "platform/base/FileUtil.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"

namespace parlix::av {
namespace capture_movie_file_output_test {

// Records each callback, so a test can check how often it came as well as its content. The output
// holds its delegate weakly, so the test must keep the listener alive.
class Listener : public CaptureFileOutputRecordingDelegate {
 public:
  std::vector<std::string> started;
  std::vector<std::pair<std::string, std::optional<base::Error>>> finished;
  void captureOutputDidStartRecording(CaptureMovieFileOutput&, const std::string& path) override {
    started.push_back(path);
  }
  void captureOutputDidFinishRecording(CaptureMovieFileOutput&, const std::string& path,
                                       const std::optional<base::Error>& error) override {
    finished.emplace_back(path, error);
  }
};

// The first pixel of a PNG picture as (red, green, blue) and its size.
struct Pixel {
  int width = 0, height = 0, r = 0, g = 0, b = 0;
  bool operator==(const Pixel&) const = default;
};
// Decodes from memory through a read callback that advances its own offset. A picture that fails
// to decode gives the default Pixel of size 0 x 0, which cannot equal an expected 16 x 12 one.
Pixel firstPixelOf(const base::Data& png) {
  struct Reader {
    const base::Data* data;
    size_t at = 0;
  } reader{&png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // Cairo wants exactly `length` bytes or an error, so a truncated picture fails here
        // instead of being read past its end.
        if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r->data->begin() + long(r->at), length, out);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  Pixel p;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* d = cairo_image_surface_get_data(s);
    // Cairo's pixel is one native-endian 32-bit word with blue in the lowest byte, so on a
    // little-endian machine red is at offset 2 and blue at 0.
    p = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), d[2], d[1], d[0]};
  }
  cairo_surface_destroy(s);
  return p;
}

class CaptureMovieFileOutputTest : public ::testing::Test {
 protected:
  // The camera's state outlives a test, so it is reset on both sides of each one.
  CaptureMovieFileOutputTest() { CaptureDevice::resetForTesting(); }
  ~CaptureMovieFileOutputTest() override { CaptureDevice::resetForTesting(); }
  std::string picture(int r, int g, int b) {
    const std::string path = sandbox.root() + "/p" + std::to_string(++count) + ".png";
    EXPECT_TRUE(test::writeSolidPng(path, 16, 12, r, g, b));
    return path;
  }
  // Wires camera, session and output together but starts neither the session nor a recording; each
  // test does what it needs. The session is kept in the fixture because the output refers to it
  // only weakly.
  std::shared_ptr<CaptureMovieFileOutput> recordingSession() {
    session = CaptureSession::make();
    base::Error error;
    auto input = CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::defaultVideoDevice(), &error);
    session->addInput(input);
    auto output = std::make_shared<CaptureMovieFileOutput>();
    EXPECT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    return output;
  }
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<CaptureSession> session;
  int count = 0;
};

TEST_F(CaptureMovieFileOutputTest, TheFramesOfARecordingReadBackFromTheMovie) {
  auto output = recordingSession();
  auto listener = std::make_shared<Listener>();
  const std::string path = sandbox.root() + "/movie.mov";
  session->startRunning();
  CaptureDevice::queueFrameFile(picture(255, 0, 0));
  // One and a half intervals hold exactly one tick and end midway between two, so the check does
  // not depend on a tick at the boundary. The red picture is used up here.
  env.advance(CaptureSession::kFrameInterval * 1.5);
  EXPECT_EQ(output->recordedFrameCount(), 0u) << "frames before the start are not recorded";
  output->startRecordingToOutputFile(path, listener);
  env.runUntilIdle();
  EXPECT_EQ(listener->started, std::vector<std::string>{path});
  CaptureDevice::queueFrameFile(picture(0, 255, 0));
  CaptureDevice::queueFrameFile(picture(0, 0, 255));
  // Time goes from 1.5 to 3.5 intervals: the ticks at 2 and 3 take the green and the blue picture,
  // in that order.
  env.advance(CaptureSession::kFrameInterval * 2);
  EXPECT_TRUE(output->isRecording());
  output->stopRecording();
  env.runUntilIdle();
  ASSERT_EQ(listener->finished.size(), 1u);
  EXPECT_EQ(listener->finished[0].first, path);
  EXPECT_FALSE(listener->finished[0].second);
  auto movie = readMovieFileForTesting(path);
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->width, 16);
  EXPECT_EQ(movie->height, 12);
  // One frame lasts 600 / 15 = 40 units, so two last 80.
  EXPECT_EQ(movie->duration, 2 * 40) << "two frames of 1/15 s in 1/600 s";
  ASSERT_EQ(movie->samples.size(), 2u);
  EXPECT_EQ(firstPixelOf(movie->samples[0]), (Pixel{16, 12, 0, 255, 0}));
  EXPECT_EQ(firstPixelOf(movie->samples[1]), (Pixel{16, 12, 0, 0, 255}));
  session->stopRunning();
}

TEST_F(CaptureMovieFileOutputTest, ARecordingWithoutFramesEndsWithAnErrorAndNoFile) {
  auto output = recordingSession();
  auto listener = std::make_shared<Listener>();
  const std::string path = sandbox.root() + "/empty.mov";
  // The session is never started, so no tick delivers a frame and the stop hands an empty list to
  // the writer.
  output->startRecordingToOutputFile(path, listener);
  output->stopRecording();
  env.runUntilIdle();
  ASSERT_EQ(listener->finished.size(), 1u);
  ASSERT_TRUE(listener->finished[0].second);
  EXPECT_EQ(listener->finished[0].second->domain, CaptureMovieFileOutput::kErrorDomain);
  EXPECT_FALSE(base::file::exists(path));
}

}  // namespace capture_movie_file_output_test
}  // namespace parlix::av
