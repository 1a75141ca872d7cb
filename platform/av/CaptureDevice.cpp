/*
 * Simulates cameras and microphones from settings and picture files. State shared by the process
 * sits in the object behind camera(), under its mutex, while each CaptureDevice guards its own
 * changing state with a mutex of its own. Device lists are filtered and ordered anew on each
 * request, and an input works out its port's size from the device's picture files, which are the
 * device's own or else the shared looped ones. Flash, torch, focus and zoom can be changed only
 * between lockForConfiguration and unlockForConfiguration.
 */
#include "platform/av/CaptureDevice.h"

#include <algorithm>

#include "platform/av/CaptureRegistry.h"
#include "platform/av/CaptureSession.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"

namespace parlix::av {

namespace detail {
namespace capture_device {
// A looped picture is read whole and decoded in full: no larger than this.
constexpr uint64_t kMaxPictureBytes = 16u << 20;
// Applies to each side separately: 4096 passes, 4097 does not.
constexpr double kMaxPictureSide = 4096;

// A PNG file's width and height from its header (8 bytes of signature, then
// IHDR's width and height); none when it is no PNG.
std::optional<std::pair<double, double>> pngSize(const std::string& path) {
  auto header = base::file::readData(path);
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The 24 bytes are the signature (0 to 7), the first chunk's length and type (8 to 15), the
  // width (16 to 19) and the height (20 to 23). The size test must come first, or std::equal and
  // word would read past the end of a short file.
  if (!header || header->size() < 24 || !std::equal(kSignature, kSignature + 8, header->begin())) return std::nullopt;
  auto word = [&](size_t at) {
    // Big-endian, as PNG stores its numbers: bytes 00 00 10 01 give 4097.
    return double(uint32_t((*header)[at]) << 24 | uint32_t((*header)[at + 1]) << 16 |
                  uint32_t((*header)[at + 2]) << 8 | uint32_t((*header)[at + 3]));
  };
  return std::pair{word(16), word(20)};
}

std::vector<std::shared_ptr<CaptureDevice>> defaultDevices() {
  return {std::make_shared<CaptureDevice>(CaptureDeviceSpec::backCamera()),
          std::make_shared<CaptureDevice>(CaptureDeviceSpec::microphone())};
}
}  // namespace capture_device

Camera& camera() {
  // Made on first use with the default devices already in place. Nothing here deletes it, so code
  // that runs during static destruction can still reach it. Callers lock its mutex themselves.
  static Camera* c = [] {
    auto* made = new Camera();
    made->devices = capture_device::defaultDevices();
    return made;
  }();
  return *c;
}
}  // namespace detail

using detail::camera;

CaptureDeviceSpec CaptureDeviceSpec::backCamera() {
  CaptureDeviceSpec s;
  s.uniqueID = "back-camera";
  s.position = CaptureDevicePosition::Back;
  s.hasFlash = s.hasTorch = true;
  s.flashModes = s.torchModes = {0, 1, 2};
  s.focusPointOfInterestSupported = true;
  s.focusModes = {CaptureFocusMode::Locked, CaptureFocusMode::AutoFocus, CaptureFocusMode::ContinuousAutoFocus};
  return s;
}

// With no flash or torch, the mode lists stay empty and the front camera supports no flash or
// torch mode.
CaptureDeviceSpec CaptureDeviceSpec::frontCamera() {
  CaptureDeviceSpec s;
  s.uniqueID = "front-camera";
  s.position = CaptureDevicePosition::Front;
  s.focusModes = {CaptureFocusMode::Locked};
  return s;
}

CaptureDeviceSpec CaptureDeviceSpec::microphone() {
  CaptureDeviceSpec s;
  s.uniqueID = "microphone";
  s.mediaType = CaptureMediaType::Audio;
  return s;
}

// Takes no lock itself, since devicesWithMediaType does, and relies on that function putting back
// cameras first.
std::shared_ptr<CaptureDevice> CaptureDevice::defaultVideoDevice() {
  auto videos = devicesWithMediaType(CaptureMediaType::Video);
  return videos.empty() ? nullptr : videos.front();
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(CaptureMediaType type) {
  std::lock_guard lock(camera().mutex);
  std::vector<std::shared_ptr<CaptureDevice>> out;
  // The switch hides cameras only; microphones are still listed, and the device list itself is
  // unchanged.
  if (type == CaptureMediaType::Video && !camera().available) return out;
  for (const auto& d : camera().devices)
    if (d->hasMediaType(type)) out.push_back(d);
  // The back camera is the default one.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // True counts as greater than false, so back cameras sort first. The stable sort keeps the
    // listed order otherwise: front, back A, back B becomes back A, back B, front.
    return (a->position() == CaptureDevicePosition::Back) > (b->position() == CaptureDevicePosition::Back);
  });
  return out;
}

// Unlike connectDeviceForTesting, this posts no notification.
void CaptureDevice::setDevicesForTesting(std::vector<CaptureDeviceSpec> specs) {
  std::lock_guard lock(camera().mutex);
  camera().devices.clear();
  for (auto& s : specs) camera().devices.push_back(std::make_shared<CaptureDevice>(std::move(s)));
}

std::shared_ptr<CaptureDevice> CaptureDevice::connectDeviceForTesting(CaptureDeviceSpec spec) {
  auto device = std::make_shared<CaptureDevice>(std::move(spec));
  {
    std::lock_guard lock(camera().mutex);
    camera().devices.push_back(device);
  }
  // Posted after the lock is released, so that an observer can call functions that take the same
  // mutex, such as devicesWithMediaType.
  base::NotificationCenter::defaultCenter().post(kWasConnectedNotification, nullptr, nullptr, device);
  return device;
}

void CaptureDevice::disconnectDeviceForTesting(std::string_view uniqueID) {
  std::shared_ptr<CaptureDevice> gone;
  {
    std::lock_guard lock(camera().mutex);
    auto& all = camera().devices;
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& d) { return d->uniqueID() == uniqueID; });
    // An unknown ID ends here without a notification. If several devices share an ID, only the
    // first listed one is removed.
    if (it == all.end()) return;
    // Keeps the device alive past the erase, for the notification to carry.
    gone = *it;
    all.erase(it);
  }
  base::NotificationCenter::defaultCenter().post(kWasDisconnectedNotification, nullptr, nullptr, gone);
}

void CaptureDevice::queueFrameFile(const std::string& path) {
  std::lock_guard lock(camera().mutex);
  camera().files.push_back(path);
}

std::size_t CaptureDevice::queuedFrameCount() {
  std::lock_guard lock(camera().mutex);
  return camera().files.size();
}

// Stores the paths as given; only loopFramesOfFolder checks that the pictures decode.
void CaptureDevice::setLoopedFrameFiles(std::vector<std::string> files) {
  std::lock_guard lock(camera().mutex);
  camera().looped = std::move(files);
}

std::size_t CaptureDevice::loopFramesOfFolder(const std::string& folder) {
  auto names = base::file::contentsOfDirectory(folder);
  if (!names) return 0;
  // Plain string order, so pic10.png comes before pic2.png.
  std::sort(names->begin(), names->end());
  std::vector<std::string> pictures;
  for (const auto& name : *names) {
    // Counts accepted pictures, not names, so files that are left out use up no place.
    if (pictures.size() == kMaxLoopedPictures) break;
    // Needs at least one character before the extension and matches lower case only. Names that
    // fail here are skipped without a warning.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    const std::string path = folder + "/" + name;
    // The file size is checked before pngSize, which reads the whole file. A folder named like a
    // picture gets no size and ends in the warning below.
    const auto bytes = base::file::isRegularFile(path) ? base::file::fileSize(path) : std::nullopt;
    const auto size = bytes && *bytes <= detail::capture_device::kMaxPictureBytes
                          ? detail::capture_device::pngSize(path)
                          : std::nullopt;
    VideoFrame frame;
    // The sides come from the header, and the conditions stop at the first failure, so a picture
    // with too long a side is not decoded. The decoded frame only proves that the file is
    // readable; just its path is kept.
    if (size && size->first <= detail::capture_device::kMaxPictureSide &&
        size->second <= detail::capture_device::kMaxPictureSide && frameFromPictureFile(path, frame)) {
      pictures.push_back(path);
    } else {
      PLX_LOG_WARN("camera picture {} left out: no PNG of at most {} pixels a side", path,
                   detail::capture_device::kMaxPictureSide);
    }
  }
  if (!pictures.empty()) setLoopedFrameFiles(pictures);
  return pictures.size();
}

std::vector<std::string> CaptureDevice::loopedFrameFiles() {
  std::lock_guard lock(camera().mutex);
  return camera().looped;
}

bool CaptureDevice::isCameraAvailable() { return defaultVideoDevice() != nullptr; }

void CaptureDevice::setCameraAvailable(bool available) {
  std::lock_guard lock(camera().mutex);
  camera().available = available;
}

CaptureAuthorizationStatus CaptureDevice::authorizationStatus() {
  std::lock_guard lock(camera().mutex);
  return camera().authorization;
}

void CaptureDevice::setAuthorizationStatus(CaptureAuthorizationStatus status) {
  std::lock_guard lock(camera().mutex);
  camera().authorization = status;
}

void CaptureDevice::resetForTesting() {
  std::lock_guard lock(camera().mutex);
  camera().available = true;
  camera().authorization = CaptureAuthorizationStatus::Authorized;
  camera().files.clear();
  camera().looped.clear();
  // These are new objects, so earlier flash, focus or lock state is gone from the list. A
  // shared_ptr taken before the reset still refers to the old device.
  camera().devices = detail::capture_device::defaultDevices();
}

bool CaptureDevice::isFlashModeSupported(int mode) const {
  return hasFlash() && std::find(spec_.flashModes.begin(), spec_.flashModes.end(), mode) != spec_.flashModes.end();
}

bool CaptureDevice::isTorchModeSupported(int mode) const {
  return hasTorch() && std::find(spec_.torchModes.begin(), spec_.torchModes.end(), mode) != spec_.torchModes.end();
}

bool CaptureDevice::isFocusModeSupported(CaptureFocusMode mode) const {
  return std::find(spec_.focusModes.begin(), spec_.focusModes.end(), mode) != spec_.focusModes.end();
}

std::vector<std::string> CaptureDevice::frameFiles() const {
  {
    std::lock_guard lock(mutex_);
    if (!spec_.frameFiles.empty()) return spec_.frameFiles;
  }
  // The device's mutex is released before loopedFrameFiles takes the shared one, so this method
  // does not hold both at once.
  return loopedFrameFiles();
}

void CaptureDevice::setFrameFiles(std::vector<std::string> files) {
  std::lock_guard lock(mutex_);
  spec_.frameFiles = std::move(files);
}

bool CaptureDevice::lockForConfiguration(base::Error* error) {
  std::lock_guard lock(mutex_);
  if (spec_.lockFails) {
    if (error) *error = detail::captureError(-11852, "无法设置相机", "相机正在被其他程序使用");
    return false;
  }
  // A flag, not a held mutex: it records no owner and does not nest. A second call also succeeds,
  // and a single unlock ends both.
  locked_ = true;
  return true;
}

void CaptureDevice::unlockForConfiguration() {
  std::lock_guard lock(mutex_);
  locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

// Callers already hold mutex_. Taking it here as well would lock a non-recursive mutex twice on
// one thread.
bool CaptureDevice::lockedOrLog(std::string_view what) const {
  if (!locked_) PLX_LOG_WARN("capture device {}: {} set without the configuration lock", spec_.uniqueID, what);
  return locked_;
}

int CaptureDevice::flashMode() const {
  std::lock_guard lock(mutex_);
  return flashMode_;
}

void CaptureDevice::setFlashMode(int mode) {
  std::lock_guard lock(mutex_);
  if (lockedOrLog("flash mode")) flashMode_ = mode;
}

int CaptureDevice::torchMode() const {
  std::lock_guard lock(mutex_);
  return torchMode_;
}

void CaptureDevice::setTorchMode(int mode) {
  std::lock_guard lock(mutex_);
  if (lockedOrLog("torch mode")) torchMode_ = mode;
}

CapturePoint CaptureDevice::focusPointOfInterest() const {
  std::lock_guard lock(mutex_);
  return focusPoint_;
}

void CaptureDevice::setFocusPointOfInterest(CapturePoint point) {
  std::lock_guard lock(mutex_);
  if (lockedOrLog("focus point")) focusPoint_ = point;
}

CaptureFocusMode CaptureDevice::focusMode() const {
  std::lock_guard lock(mutex_);
  return focusMode_;
}

void CaptureDevice::setFocusMode(CaptureFocusMode mode) {
  std::lock_guard lock(mutex_);
  if (lockedOrLog("focus mode")) focusMode_ = mode;
}

bool CaptureDevice::supportsSessionPreset(std::string_view preset) const {
  std::lock_guard lock(mutex_);
  return spec_.presets.empty() || std::find(spec_.presets.begin(), spec_.presets.end(), preset) != spec_.presets.end();
}

double CaptureDevice::videoZoomFactor() const {
  std::lock_guard lock(mutex_);
  return zoomFactor_;
}

void CaptureDevice::setVideoZoomFactor(double factor) {
  std::lock_guard lock(mutex_);
  if (!spec_.offersVideoZoom) {
    PLX_LOG_WARN("capture device {}: no video zoom", spec_.uniqueID);
    return;
  }
  // std::clamp needs its lower bound to be no greater than its upper one, so the maximum is raised
  // to at least 1. With a maximum of 4, 9 becomes 4 and 0.5 becomes 1; with a maximum of 0.5, 9
  // becomes 1.
  if (lockedOrLog("zoom factor")) zoomFactor_ = std::clamp(factor, 1.0, std::max(1.0, spec_.videoMaxZoomFactor));
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDevice>& device, base::Error* error) {
  if (!device || device->inputFails()) {
    if (error)
      *error = detail::captureError(-11814, "无法使用相机", "相机现在不能使用");
    return nullptr;
  }
  return std::make_shared<CaptureDeviceInput>(device);
}

std::vector<CaptureInputPort> CaptureDeviceInput::ports() const {
  CaptureInputPort port;
  port.mediaType = device_->hasMediaType(CaptureMediaType::Audio) ? CaptureMediaType::Audio : CaptureMediaType::Video;
  if (port.mediaType == CaptureMediaType::Video) {
    const auto files = device_->frameFiles();
    // The empty test guards front(). With no files, or when the first is no PNG, the port has no
    // aperture.
    if (auto size = files.empty() ? std::nullopt : detail::capture_device::pngSize(files.front())) {
      const auto [w, h] = *size;
      // The longer side becomes the width, so a 6 by 8 picture gives 8 by 6.
      port.cleanAperture = CleanAperture{std::max(w, h), std::min(w, h)};
    }
  }
  return {port};
}

}  // namespace parlix::av
