#include "Utils/AudioRecView.h"

#include "Utils/AudioSessionManager.h"

namespace parlix {

namespace {
bool isAmr(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".amr";
}
}  // namespace

std::shared_ptr<AudioRecView> AudioRecView::initWithView(const std::shared_ptr<ui::View>& parent) {
  auto view = ui::View::make<AudioRecView>(parent ? parent->bounds() : ui::Rect{});
  view->setHidden(true);
  if (parent) parent->addSubview(view);
  return view;
}

bool AudioRecView::startAudioPlay(const std::string& path) {
  std::string playable = path;
  if (isAmr(path)) {
    auto wav = AudioSessionManager::convertAmr2Wav(path);
    if (!wav) return false;
    playable = *wav;
  }
  auto& manager = AudioSessionManager::shareInstance();
  std::weak_ptr<AudioRecView> weak = sharedAs<AudioRecView>();
  const bool started = manager.playAudio(playable, [weak, path](const std::string&, bool over) {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate_.lock()) delegate->audioPlayStatus(path, over);
  });
  if (started) playingPath_ = path;
  return started;
}

void AudioRecView::stopAudioPlay(bool deactivate) { AudioSessionManager::shareInstance().stopPlayAudio(deactivate); }

void AudioRecView::startAudioRec() { AudioSessionManager::shareInstance().setRecordingAudio(true); }

void AudioRecView::stopAudioRec() { AudioSessionManager::shareInstance().setRecordingAudio(false); }

}  // namespace parlix
