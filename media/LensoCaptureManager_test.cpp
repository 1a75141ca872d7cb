// The camera manager over the scripted cameras: sessions with 0, 1 or 2
// cameras, switching, still pictures and the album, flash and focus, devices
// that come and go, orientation, the movie file's place and movie recording.

#include <gtest/gtest.h>

#include <filesystem>

#include "Utils/Common/KRUIUtils.h"
#include "media/KRImagePickerController.h"
#include "media/LensoCaptureManager.h"
#include "media/LensoUtilities.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MovieFile.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Sandbox.h"
#include "platform/base/test/ScopedSandbox.h"
#include "platform/base/test/TaskEnvironment.h"
#include "platform/sys/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"

namespace parlix {
namespace lenso_capture_manager_test {

using av::CaptureDevice;
using av::CaptureDeviceSpec;
using av::CaptureDevicePosition;

// Keeps what the manager reports, in order. Failures are stored as optionals, so a report with an
// empty error can be told from no report at all. Pictures are kept only after takePictures,
// because the mere presence of that callback changes where the manager sends them.
class Recorder : public LensoCaptureManagerDelegate {
 public:
  std::vector<std::optional<base::Error>> failures;
  std::vector<base::Data> pictures;
  std::vector<int> orientations;
  int changes = 0;
  int began = 0;
  std::vector<std::string> movies;
  void captureManagerRecordingBegan(LensoCaptureManager&) override { ++began; }
  void captureManagerRecordingFinished(LensoCaptureManager&, const std::string& videoUrl) override {
    movies.push_back(videoUrl);
  }
  void captureManagerDidFailWithError(LensoCaptureManager&, const std::optional<base::Error>& error) override {
    failures.push_back(error);
  }
  void captureManagerDeviceConfigurationChanged(LensoCaptureManager&) override { ++changes; }
  // The manager looks at the callback when the picture arrives, so this may be called after the
  // manager is made, as long as it comes before the capture completes.
  void takePictures() {
    captureManagerStillImageCaptured = [this](LensoCaptureManager&, const base::Data& data, int orientation) {
      pictures.push_back(data);
      orientations.push_back(orientation);
    };
  }
};

// The device list, the photo library and the current device are shared by the whole process. They
// are reset both before and after each test, so that cameras, albums or orientations of one test
// do not show up in the next.
class LensoCaptureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureDevice::resetForTesting();
    sys::PhotoLibrary::purgeSharedInstance();
    ui::Device::purgeSharedInstance();
  }
  void TearDown() override {
    CaptureDevice::resetForTesting();
    sys::PhotoLibrary::purgeSharedInstance();
    ui::Device::purgeSharedInstance();
  }
  // Writes a one-colour picture under a new number on each call, so that frames of one test do not
  // overwrite one another, and returns its path for use as a camera frame.
  std::string png(int w, int h) {
    const std::string path = sandbox.root() + "/frame" + std::to_string(++count) + ".png";
    EXPECT_TRUE(base::file::writeAtomically(
        path, ui::Image::withColor(ui::Color::rgba(0.8, 0.2, 0.2, 1), {double(w), double(h)})->pngData()));
    return path;
  }
  // The devices have to be set before setupSession, which picks its camera from the list as it
  // stands then. The manager holds the delegate weakly; the fixture's recorder member is what
  // keeps it alive.
  std::shared_ptr<LensoCaptureManager> manager(std::vector<CaptureDeviceSpec> specs) {
    CaptureDevice::setDevicesForTesting(std::move(specs));
    auto m = LensoCaptureManager::make();
    m->delegate = recorder;
    EXPECT_TRUE(m->setupSession());
    return m;
  }
  base::test::TaskEnvironment env;
  base::test::ScopedSandbox sandbox;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  int count = 0;
};

TEST_F(LensoCaptureManagerTest, NoneOneOrTwoCamerasAndSwitchingBetweenThem) {
  struct Case {
    const char* what;
    std::vector<CaptureDeviceSpec> specs;
    unsigned cameras;
    // Empty where no camera input is expected. The microphone in that case shows that a sound
    // device is not counted as a camera.
    std::optional<CaptureDevicePosition> first;
    bool toggles;
  } cases[] = {
      {"no camera", {CaptureDeviceSpec::microphone()}, 0, std::nullopt, false},
      {"front only", {CaptureDeviceSpec::frontCamera()}, 1, CaptureDevicePosition::Front, false},
      {"back only", {CaptureDeviceSpec::backCamera()}, 1, CaptureDevicePosition::Back, false},
      {"both", {CaptureDeviceSpec::frontCamera(), CaptureDeviceSpec::backCamera()}, 2, CaptureDevicePosition::Back,
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = manager(c.specs);
    EXPECT_EQ(LensoCaptureManager::cameraCount(), c.cameras);
    EXPECT_EQ(LensoUtilities::userCameraIsUsable(), c.cameras > 0);
    ASSERT_TRUE(m->session());
    ASSERT_TRUE(m->stillImageOutput());
    if (!c.first) {
      EXPECT_FALSE(m->videoInput());
      EXPECT_FALSE(m->toggleCamera());
      continue;
    }
    ASSERT_TRUE(m->videoInput());
    EXPECT_EQ(m->videoInput()->device()->position(), *c.first);
    EXPECT_EQ(m->toggleCamera(), c.toggles);
    // With both cameras the start is the back one although the front one is listed first. The
    // first switch goes to the front with still one input in the session, the second returns to
    // the back.
    if (c.toggles) {
      EXPECT_TRUE(m->isFrontCamera());
      ASSERT_EQ(m->session()->inputs().size(), 1u);
      EXPECT_EQ(m->session()->inputs()[0], m->videoInput());
      EXPECT_TRUE(m->toggleCamera());
      EXPECT_FALSE(m->isFrontCamera());
    } else {
      EXPECT_EQ(m->videoInput()->device()->position(), *c.first) << "nothing changes";
    }
  }
  // A switch that is turned down for want of a second camera is an answer, not a failure, so no
  // case may have reached the delegate's error call.
  EXPECT_TRUE(recorder->failures.empty());
}

TEST_F(LensoCaptureManagerTest, ARefusedSwitchKeepsTheOldInputAndAFailedInputIsReported) {
  auto refused = CaptureDeviceSpec::frontCamera();
  refused.sessionRefusesInput = true;
  auto m = manager({CaptureDeviceSpec::backCamera(), refused});
  auto before = m->videoInput();
  // The new input itself could be made and only the session refused it, so the result is true
  // although the camera stays the same.
  EXPECT_TRUE(m->toggleCamera());
  EXPECT_EQ(m->videoInput(), before);
  ASSERT_EQ(m->session()->inputs().size(), 1u);
  EXPECT_EQ(m->session()->inputs()[0], before) << "never left without a camera";
  // Taking the old input out and putting it back share a single commit, and setupSession makes
  // none of its own.
  EXPECT_EQ(m->session()->commitCountForTesting(), 1);

  // Here the input cannot even be made, so toggleCamera returns before it touches the session, and
  // the back camera's input stays where it was.
  auto broken = CaptureDeviceSpec::frontCamera();
  broken.inputFails = true;
  auto other = manager({CaptureDeviceSpec::backCamera(), broken});
  EXPECT_FALSE(other->toggleCamera());
  ASSERT_EQ(recorder->failures.size(), 1u);
  ASSERT_TRUE(recorder->failures[0]);
  EXPECT_EQ(other->session()->inputs().size(), 1u);
}

TEST_F(LensoCaptureManagerTest, StillPicturesGoToTheDelegateAndTheAlbumAsAsked) {
  struct Case {
    const char* what;
    bool takesPictures;
    bool autoSave;
    size_t delivered;
    size_t inAlbum;
  } cases[] = {
      {"a delegate that takes pictures", true, false, 1, 0},
      {"and saves them too", true, true, 1, 1},
      {"a delegate that does not take them: the album", false, false, 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a sandbox of its own, and the library is dropped after that, so the next use
    // of it starts with an empty album. In the other order the count could include pictures of the
    // case before.
    base::test::ScopedSandbox album;
    sys::PhotoLibrary::purgeSharedInstance();
    // The new recorder has to be in place before manager() is called, since that is where the
    // delegate is set.
    recorder = std::make_shared<Recorder>();
    if (c.takesPictures) recorder->takePictures();
    auto back = CaptureDeviceSpec::backCamera();
    back.frameFiles = {png(64, 48)};
    auto m = manager({back});
    m->isAutoSavePicture = c.autoSave;
    m->session()->startRunning();
    m->captureStillImage();
    // The capture answers through the task queue, so the results are looked at only once it is
    // idle.
    env.runUntilIdle();
    EXPECT_TRUE(recorder->failures.empty());
    ASSERT_EQ(recorder->pictures.size(), c.delivered);
    if (c.delivered) {
      auto image = ui::Image::fromData(recorder->pictures[0]);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->pixelWidth(), 64);
      // No orientation was announced, so the manager is still at 1, which on the back camera gives
      // picture orientation 0.
      EXPECT_EQ(recorder->orientations[0], 0);
    }
    EXPECT_EQ(sys::PhotoLibrary::shared().assets().size(), c.inAlbum);
    m->session()->stopRunning();
  }
}

TEST_F(LensoCaptureManagerTest, FailedCapturesAreReportedOnce) {
  auto back = CaptureDeviceSpec::backCamera();
  back.frameFiles = {png(8, 8)};
  auto m = manager({back});
  recorder->takePictures();
  m->session()->startRunning();
  // A failure is armed for one capture at a time, so each call has its own. The first ends with an
  // error, the second with nothing at all. Both are requested before the tasks run, and the
  // reports must come in the order of the calls.
  av::CaptureStillImageOutput::failNextCaptureForTesting(base::Error::make("AVFoundationErrorDomain", -11800, "x"));
  m->captureStillImage();
  av::CaptureStillImageOutput::failNextCaptureForTesting(std::nullopt);
  m->captureStillImage();
  env.runUntilIdle();
  ASSERT_EQ(recorder->failures.size(), 2u);
  ASSERT_TRUE(recorder->failures[0]);
  EXPECT_EQ(recorder->failures[0]->code, -11800);
  EXPECT_FALSE(recorder->failures[1]) << "neither a picture nor an error";
  // The delegate takes pictures, yet it gets none and the album stays empty: a failed capture must
  // not fall through to either path.
  EXPECT_TRUE(recorder->pictures.empty());
  EXPECT_TRUE(sys::PhotoLibrary::shared().assets().empty());
}

TEST_F(LensoCaptureManagerTest, FlashTorchAndFocusNeedTheAbilityAndTheLock) {
  auto m = manager({CaptureDeviceSpec::backCamera(), CaptureDeviceSpec::frontCamera()});
  auto back = m->videoInput()->device();
  // Nothing but setupSession has touched the camera yet, so these two values are its work.
  EXPECT_EQ(back->flashMode(), 2) << "automatic from the start";
  EXPECT_EQ(back->torchMode(), 2);
  EXPECT_TRUE(m->hasTorchOrFlash());
  // Flash and torch get different values, 1 and 0, both unlike the 2 they start from, so a mix-up
  // of the two would show.
  m->setFlashMode(1);
  m->setTorchMode(0);
  m->autoFocusAtPoint({0.2, 0.8});
  EXPECT_EQ(back->flashMode(), 1);
  EXPECT_EQ(back->torchMode(), 0);
  EXPECT_EQ(back->focusPointOfInterest(), (av::CapturePoint{0.2, 0.8}));
  EXPECT_EQ(back->focusMode(), av::CaptureFocusMode::AutoFocus);
  ASSERT_TRUE(m->toggleCamera());
  EXPECT_FALSE(m->hasTorchOrFlash());
  // The request ends at the check for a focus point, before the lock, so the point keeps its
  // default and no failure is reported.
  m->continuousFocusAtPoint({0.9, 0.9});
  EXPECT_EQ(m->videoInput()->device()->focusPointOfInterest(), (av::CapturePoint{}))
      << "the front camera has no focus point";

  auto locked = CaptureDeviceSpec::backCamera();
  // The lock already fails in setupSession, which passes over it silently. The mode is therefore
  // still 0 at the end, and the two failures come from setFlashMode and autoFocusAtPoint alone.
  locked.lockFails = true;
  auto stuck = manager({locked});
  stuck->setFlashMode(1);
  stuck->autoFocusAtPoint({0.5, 0.5});
  EXPECT_EQ(recorder->failures.size(), 2u);
  EXPECT_EQ(stuck->videoInput()->device()->flashMode(), 0);
}

TEST_F(LensoCaptureManagerTest, FaceUpAndFaceDownKeepTheLastOrientation) {
  auto m = manager({CaptureDeviceSpec::backCamera(), CaptureDeviceSpec::frontCamera()});
  auto& device = ui::Device::currentDevice();
  // The steps run in order on one manager, so a row that should change nothing checks the value
  // left by the row above: FaceUp keeps the 3 of LandscapeLeft, while FaceDown and Unknown keep
  // the 2 of PortraitUpsideDown.
  struct Step {
    ui::DeviceOrientation set;
    int orientation;
  } steps[] = {{ui::DeviceOrientation::LandscapeLeft, 3},
               {ui::DeviceOrientation::FaceUp, 3},
               {ui::DeviceOrientation::PortraitUpsideDown, 2},
               {ui::DeviceOrientation::FaceDown, 2},
               {ui::DeviceOrientation::Unknown, 2},
               {ui::DeviceOrientation::LandscapeRight, 4}};
  for (auto& s : steps) {
    device.setOrientation(s.set);
    EXPECT_EQ(m->orientation(), s.orientation);
  }
  // The last step left orientation 4, which is 2 on the back camera and 2 + 4 = 6 after the
  // switch.
  EXPECT_EQ(m->getImageOrientation(), 2);
  ASSERT_TRUE(m->toggleCamera());
  EXPECT_EQ(m->getImageOrientation(), 6) << "mirrored on the front camera";
  // The rows with 0 and 7 lie outside 1 to 4 and must give 0 for both cameras, without the front
  // camera's offset of 4.
  struct Row {
    int orientation, back, front;
  } table[] = {{1, 0, 4}, {2, 1, 5}, {3, 3, 7}, {4, 2, 6}, {0, 0, 0}, {7, 0, 0}};
  for (auto& r : table) {
    SCOPED_TRACE(r.orientation);
    EXPECT_EQ(LensoCaptureManager::imageOrientationFor(r.orientation, false), r.back);
    EXPECT_EQ(LensoCaptureManager::imageOrientationFor(r.orientation, true), r.front);
  }
}

TEST_F(LensoCaptureManagerTest, DevicesThatComeAndGoChangeTheInputs) {
  auto m = manager({CaptureDeviceSpec::backCamera()});
  // The session has no sound input yet, so the new microphone is taken in beside the camera, which
  // makes two inputs.
  CaptureDevice::connectDeviceForTesting(CaptureDeviceSpec::microphone());
  ASSERT_TRUE(m->audioInput());
  EXPECT_EQ(m->session()->inputs().size(), 2u);
  EXPECT_EQ(LensoCaptureManager::micCount(), 1u);
  // A second camera does not replace the one in use.
  CaptureDevice::connectDeviceForTesting(CaptureDeviceSpec::frontCamera());
  EXPECT_EQ(m->videoInput()->device()->position(), CaptureDevicePosition::Back);
  CaptureDevice::disconnectDeviceForTesting("microphone");
  EXPECT_FALSE(m->audioInput());
  CaptureDevice::disconnectDeviceForTesting("back-camera");
  // The front camera is still connected, but the manager does not move to it by itself when the
  // camera in use goes away.
  EXPECT_FALSE(m->videoInput());
  EXPECT_TRUE(m->session()->inputs().empty());
  // Two connections and two disconnections. The second camera is counted although it changed no
  // input, because the delegate hears of each event.
  EXPECT_EQ(recorder->changes, 4);
}

TEST_F(LensoCaptureManagerTest, TheMovieFileIsInsideTheTemporaryFolder) {
  namespace fs = std::filesystem;
  const fs::path movie = LensoCaptureManager::tempFileURL();
  EXPECT_EQ(movie.filename(), "output.mov");
  // Compares the parent folder and not just the beginning of the path: a name joined on without
  // the slash would begin the same way and yet lie beside the folder.
  EXPECT_EQ(fs::path(movie).parent_path(), fs::path(base::Sandbox::tmpPath()));
}

TEST_F(LensoCaptureManagerTest, UtilitiesFindConnectionsAndReadTheAuthorisation) {
  struct Case {
    // Only Restricted and Denied refuse. An undecided access counts as authorised, as does a
    // platform that does not offer the question.
    av::CaptureAuthorizationStatus status;
    bool authorised;
  } cases[] = {{av::CaptureAuthorizationStatus::Authorized, true},
               {av::CaptureAuthorizationStatus::NotDetermined, true},
               {av::CaptureAuthorizationStatus::Restricted, false},
               {av::CaptureAuthorizationStatus::Denied, false},
               {av::CaptureAuthorizationStatus::NotOffered, true}};
  for (auto& c : cases) {
    CaptureDevice::setAuthorizationStatus(c.status);
    EXPECT_EQ(LensoUtilities::userCaptureIsAuthorization(), c.authorised) << static_cast<int>(c.status);
  }
  auto audio = std::make_shared<av::CaptureConnection>();
  audio->inputPortMediaTypes = {av::CaptureMediaType::Audio};
  auto video = std::make_shared<av::CaptureConnection>();
  video->inputPortMediaTypes = {av::CaptureMediaType::Video};
  // The sound connection stands first, so the search has to go by media type and cannot simply
  // take the first entry.
  EXPECT_EQ(LensoUtilities::connectionWithMediaType(av::CaptureMediaType::Video, {audio, video}), video);
  // A null entry in the list is passed over, and a list without a match gives null.
  EXPECT_FALSE(LensoUtilities::connectionWithMediaType(av::CaptureMediaType::Video, {audio, nullptr}));
}

// The check every camera entry makes: the missing camera is told before the
// refused access, and a usable camera shows nothing.
TEST_F(LensoCaptureManagerTest, TheCameraCheckAlertsWhyTheCameraMayNotOpen) {
  // The presenter is shared by the whole process and its lambda points to this object. The
  // destructor takes it out again, so that it does not outlive the object however the test ends.
  struct Heard {
    std::vector<std::string> alerts;
    Heard() {
      utils::KRUIUtils::setAlertPresenter(
          [this](const std::optional<std::string>&, const std::string& message, const std::string&) {
            alerts.push_back(message);
          });
    }
    ~Heard() { utils::KRUIUtils::setAlertPresenter(nullptr); }
  } heard;
  auto& alerts = heard.alerts;
  struct Case {
    bool camera;
    av::CaptureAuthorizationStatus status;
    std::string alert;  // none: the camera may open
  } cases[] = {
      {false, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfCameraDenied()},
      {false, av::CaptureAuthorizationStatus::Authorized, utils::KRUIUtils::documentOfCameraDenied()},
      {true, av::CaptureAuthorizationStatus::Denied, utils::KRUIUtils::documentOfAVCaptureDenied()},
      {true, av::CaptureAuthorizationStatus::Restricted, utils::KRUIUtils::documentOfAVCaptureDenied()},
      {true, av::CaptureAuthorizationStatus::NotDetermined, ""},
      {true, av::CaptureAuthorizationStatus::Authorized, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.camera) + "/" + std::to_string(static_cast<int>(c.status)));
    CaptureDevice::setCameraAvailable(c.camera);
    CaptureDevice::setAuthorizationStatus(c.status);
    // All cases share one list, so it is emptied first. Comparing the whole list afterwards also
    // catches an alert that is shown twice.
    alerts.clear();
    EXPECT_EQ(LensoUtilities::cameraIsReadyElseAlert(), c.alert.empty());
    EXPECT_EQ(alerts, c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
  }
}

TEST_F(LensoCaptureManagerTest, TheSystemPickerOpensWithTheStoredFlashOrAutomatic) {
  struct Case {
    // The picker and the device number their modes differently: picker -1, 0 and 1 become device
    // 0, 2 and 1. A stored number outside -1 to 1, such as 5 or -7, opens as picker 0 and so
    // reaches the device as 2.
    int stored, opens, device;
  } cases[] = {{-1, -1, 0}, {0, 0, 2}, {1, 1, 1}, {5, 0, 2}, {-7, 0, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(KRImagePickerController::cameraFlashModeForStoredStatus(c.stored), c.opens);
    KRImagePickerController picker;
    picker.setCameraFlashMode(KRImagePickerController::cameraFlashModeForStoredStatus(c.stored));
    EXPECT_EQ(CaptureDevice::defaultVideoDevice()->flashMode(), c.device);
  }
}

TEST_F(LensoCaptureManagerTest, ARecordedMovieReplacesTheOldFileAndGoesToTheAlbum) {
  auto m = manager({CaptureDeviceSpec::backCamera(), CaptureDeviceSpec::microphone()});
  EXPECT_FALSE(m->recorder) << "no recorder until a caller makes one";
  ASSERT_TRUE(base::file::createDirectories(base::Sandbox::tmpPath()));
  // Plain text stands at the recorder's address. If startRecording left it there, the saved file
  // could not be read as a movie at the end.
  ASSERT_TRUE(base::file::writeAtomically(LensoCaptureManager::tempFileURL(), std::string("an old movie")));
  m->recorder = LensoRecorder::initWithSession(m->session(), LensoCaptureManager::tempFileURL());
  // The manager learns of the start and the end only as the recorder's delegate. Without this line
  // the background task would stay open and no movie would be reported.
  m->recorder->delegate = m;
  EXPECT_TRUE(m->recorder->recordsVideo());
  m->session()->startRunning();
  m->startRecording();
  env.runUntilIdle();
  EXPECT_EQ(recorder->began, 1);
  EXPECT_EQ(ui::Application::shared().openBackgroundTaskCount(), 1u) << "the recording may finish in the background";
  // Two frames are queued and the clock moves on by 2.5 frame intervals, so both are taken with
  // half an interval to spare. This is why the movie must hold exactly 2 samples.
  CaptureDevice::queueFrameFile(png(32, 24));
  CaptureDevice::queueFrameFile(png(32, 24));
  env.advance(av::CaptureSession::kFrameInterval * 2.5);
  m->stopRecording();
  env.runUntilIdle();
  EXPECT_TRUE(recorder->failures.empty());
  ASSERT_EQ(recorder->movies.size(), 1u);
  const std::string& saved = recorder->movies[0];
  // Searching backwards from position 0 can match only at the very beginning, so this checks that
  // the path starts with the album folder and "/IMG_".
  EXPECT_EQ(saved.rfind(sys::PhotoLibrary::shared().folder() + "/IMG_", 0), 0u) << saved;
  EXPECT_EQ(saved.substr(saved.size() - 4), ".MOV");
  auto movie = av::readMovieFileForTesting(saved);
  ASSERT_TRUE(movie) << "the old file did not stay";
  EXPECT_EQ(movie->samples.size(), 2u);
  EXPECT_EQ(movie->width, 32);
  EXPECT_EQ(ui::Application::shared().openBackgroundTaskCount(), 0u);
  m->session()->stopRunning();
}

TEST_F(LensoCaptureManagerTest, ASoundOnlyMovieIsCopiedToDocumentsAndAFailedOneReported) {
  auto m = manager({CaptureDeviceSpec::backCamera(), CaptureDeviceSpec::microphone()});
  // A recorder on a session that hears but does not see.
  auto hearing = av::CaptureSession::make();
  // The microphone is the only input, so the recorder has sound and no picture, which is the
  // condition for the copy to Documents.
  hearing->addInput(av::CaptureDeviceInput::deviceInputWithDevice(LensoCaptureManager::audioDevice(), nullptr));
  auto soundOnly = LensoRecorder::initWithSession(hearing, sandbox.root() + "/sound.mov");
  ASSERT_TRUE(soundOnly->recordsAudio());
  ASSERT_FALSE(soundOnly->recordsVideo());
  ASSERT_TRUE(base::file::writeAtomically(soundOnly->outputFileURL(), std::string("sound")));
  // The finish callback is called directly with a file that is already there, so no recording
  // runs. It works without the manager's own recorder, because the one passed in is what counts.
  m->recorderRecordingDidFinishToOutputFileURL(*soundOnly, soundOnly->outputFileURL(), std::nullopt);
  ASSERT_EQ(recorder->movies.size(), 1u);
  const std::string& copy = recorder->movies[0];
  EXPECT_EQ(copy.rfind(base::Sandbox::documentsPath() + "/output_", 0), 0u) << copy;
  // The time of the copy is not known here, so only the length is compared; the date format gives
  // 19 characters for the sample date as for the real one.
  EXPECT_EQ(copy.size(), (base::Sandbox::documentsPath() + "/output_2026-01-01_00-00-00.mov").size());
  EXPECT_EQ(base::file::readData(copy), base::file::readData(soundOnly->outputFileURL()));
  EXPECT_TRUE(sys::PhotoLibrary::shared().assets().empty());

  // A recording that made no movie: reported once, nothing saved.
  m->recorder = LensoRecorder::initWithSession(m->session(), LensoCaptureManager::tempFileURL());
  m->recorder->delegate = m;
  // The session was never started, so no movie comes about, and the recording ends with the movie
  // output's own error.
  m->startRecording();
  m->stopRecording();
  env.runUntilIdle();
  ASSERT_EQ(recorder->failures.size(), 1u);
  ASSERT_TRUE(recorder->failures[0]);
  EXPECT_EQ(recorder->failures[0]->domain, av::CaptureMovieFileOutput::kErrorDomain);
  // The first entry is the sound-only movie from above. The failed recording adds a second, empty
  // one, because the delegate is told of the end in either case.
  ASSERT_EQ(recorder->movies.size(), 2u);
  EXPECT_EQ(recorder->movies[1], "");
}

TEST_F(LensoCaptureManagerTest, ARecorderLeavesTheSessionWithItsOutput) {
  auto m = manager({CaptureDeviceSpec::backCamera()});
  // The count is read and not assumed, since setupSession has already put the still-image output
  // in the session.
  const size_t before = m->session()->outputs().size();
  {
    // The recorder adds its output when it is made and takes it out when it is destroyed at the
    // end of this block, so the count goes up by 1 and back again.
    auto r = LensoRecorder::initWithSession(m->session(), LensoCaptureManager::tempFileURL());
    EXPECT_EQ(m->session()->outputs().size(), before + 1);
  }
  EXPECT_EQ(m->session()->outputs().size(), before);
}

}  // namespace lenso_capture_manager_test
}  // namespace parlix
