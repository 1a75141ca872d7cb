/*
 * Checks the detector end to end with the real default cascade, so that file must be installed.
 * Pictures are drawn in code at known places, and the found centres are compared with those places
 * after being turned back to a top-left origin. Other cases cover sideways pictures, pictures
 * without a face and cascades that do not load.
 */
#include "platform/vision/FaceDetector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/vision/test/DrawnFace.h"
#include "testing/ui/Screenshots.h"

namespace face_detector_test {
using namespace parlix;

// The drawn face's oval, 120 tall, with its centre at (cx, cy) from the top left.
ui::ImagePtr faceAt(double cx, double cy, double scale = 1) {
  auto g = ui::GraphicsContext::makeBitmap({480, 640}, scale, true);
  g->setFillColor(ui::Color::rgb255(150, 160, 170));
  g->fillRect({0, 0, 480, 640});
  // The oval is 90 by 120, so half of each is taken off the centre to get its corner.
  test::drawFace(*g, {cx - 45, cy - 60, 90, 120});
  return g->image();
}

// The centre of a found face, turned back to a top-left origin.
ui::Point topDownCentre(const vision::FaceFeature& face, double pictureHeight) {
  const ui::Rect& b = face.bounds;
  // The box's middle lies b.y() + height / 2 above the bottom. For y 380 and height 120 in a
  // picture 640 tall, that is 640 - 380 - 60 = 200 from the top.
  return {b.x() + b.width() / 2, pictureHeight - b.y() - b.height() / 2};
}

TEST(FaceDetectorTest, FindsTheDrawnFaceWithItsBoundsCountedFromTheBottom) {
  vision::FaceDetector detector;
  ASSERT_TRUE(detector.isLoaded());
  struct Case {
    double cx, cy, scale;
  } cases[] = {
      {240, 320, 1},  // the fixture as it is kept
      {140, 150, 1},  // high on the picture: a top-down answer would land low
      {340, 500, 1},
      {240, 200, 2},  // pixels twice the points: bounds stay in points
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " @" << c.scale);
    auto picture = faceAt(c.cx, c.cy, c.scale);
    auto faces = detector.featuresInImage(*picture);
    ASSERT_EQ(faces.size(), 1u);
    ui::Point centre = topDownCentre(faces[0], 640);
    EXPECT_NEAR(centre.x, c.cx, 15);
    EXPECT_NEAR(centre.y, c.cy, 15);
    // The range also checks the units: at scale 2, a height left in pixels would be double and
    // pass 140.
    EXPECT_GT(faces[0].bounds.height(), 80);
    EXPECT_LT(faces[0].bounds.height(), 140);
  }
  uitest::keepScreenshot("FaceDetector-drawn-face",
                         [](const std::string& path) { return test::drawnFacePicture()->writePNG(path); });
}

TEST(FaceDetectorTest, TurnsAPictureUprightBeforeLooking) {
  vision::FaceDetector detector;
  // Stored lying on its side, shown upright through its orientation.
  auto lying = faceAt(240, 200)->rotatedQuarterTurns(1)->withOrientation(ui::ImageOrientation::Left);
  // The quarter turn stores the picture 640 wide; 480 here shows that size() follows the
  // orientation.
  ASSERT_EQ(lying->size().width, 480);
  auto faces = detector.featuresInImage(*lying);
  ASSERT_EQ(faces.size(), 1u);
  // The height is still 640 because bounds refer to the upright picture, not to the stored pixels.
  EXPECT_NEAR(topDownCentre(faces[0], 640).y, 200, 15);
}

// The brown shapes give the cascade edges and contrast to reject, not just a flat wall.
TEST(FaceDetectorTest, FindsNothingWithoutAFace) {
  vision::FaceDetector detector;
  auto g = ui::GraphicsContext::makeBitmap({480, 640}, 1, true);
  g->setFillColor(ui::Color::rgb255(150, 160, 170));
  g->fillRect({0, 0, 480, 640});
  g->setFillColor(ui::Color::rgb255(90, 60, 40));
  g->fillEllipse({100, 100, 200, 120});
  g->fillRect({300, 400, 100, 160});
  EXPECT_TRUE(detector.featuresInImage(*g->image()).empty());
  EXPECT_TRUE(detector.featuresInImage(*ui::Image::placeholder("none", {480, 640})).empty());
}

TEST(FaceDetectorTest, AMissingOrBrokenCascadeIsLoggedAndFindsNoFaces) {
  namespace fs = std::filesystem;
  // The process id keeps test runs in parallel from sharing the file.
  fs::path broken = fs::temp_directory_path() / ("face-cascade-" + std::to_string(::getpid()) + ".xml");
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // detector reads it.
  std::ofstream(broken) << "<opencv_storage><cascade>not a cascade";
  for (std::string path : {std::string("/nonexistent/haarcascade.xml"), broken.string()}) {
    SCOPED_TRACE(path);
    // Capture starts before the detector is built, because loading and its log lines happen in the
    // constructor. Clearing keeps lines of the previous pass from counting.
    base::Log::addCaptureSink();
    base::Log::clearCaptured();
    vision::FaceDetector detector(path);
    EXPECT_FALSE(detector.isLoaded());
    EXPECT_TRUE(detector.featuresInImage(*test::drawnFacePicture()).empty());
    auto lines = base::Log::capturedLines();
    base::Log::removeCaptureSink();
    bool logged = false;
    // One line naming the path is enough; the wording of the message is left free.
    for (const auto& line : lines) logged |= line.find(path) != std::string::npos;
    EXPECT_TRUE(logged);
  }
  fs::remove(broken);
}

TEST(FaceDetectorTest, AnEmptyPathMeansTheDefaultCascade) {
  EXPECT_EQ(vision::FaceDetector().cascadePath(), vision::FaceDetector::kDefaultCascadePath);
  EXPECT_EQ(vision::FaceDetector("").cascadePath(), vision::FaceDetector::kDefaultCascadePath);
}

}  // namespace face_detector_test
