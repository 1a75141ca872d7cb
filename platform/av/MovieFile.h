#pragma once
// A movie file of our own making: a QuickTime file with one video track whose
// samples are PNG pictures at a fixed frame rate ("png " samples). Players
// that read QuickTime show it; readMovieFileForTesting reads it back.
#include <optional>
#include <string>
#include <vector>

#include "platform/av/CaptureSession.h"
#include "platform/base/Data.h"
#include "platform/base/Error.h"

namespace parlix::av {

// Writes `frames` (all of one size) as a movie of `framesPerSecond`; the file
// is replaced whole or not at all.
[[nodiscard]] bool writeMovieFile(const std::string& path, const std::vector<VideoFrame>& frames, int framesPerSecond,
                                  base::Error* error);

struct MovieFileContents {
  int width = 0, height = 0;
  // In 1/600 s.
  int64_t duration = 0;
  std::vector<base::Data> samples;
};
// Null when the file is no movie of this kind.
std::optional<MovieFileContents> readMovieFileForTesting(const std::string& path);

}  // namespace parlix::av
