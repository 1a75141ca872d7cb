/*
 * Redraws the frames of a bundled GIF with a caption and encodes them as a new GIF, kept both in
 * memory and in one file. `createNewGifFileWithText` decodes the source, passes each frame through
 * `addGifImage`, and hands the pictures to `createGifDataWithImages`, which encodes and writes
 * them. Composing works on data local to the call, so it may run in parallel; the lock covers the
 * encoding and the write to the shared path.
 */
#include "media/GifFileMaker.h"

#include <filesystem>

#include "platform/base/Error.h"
#include "platform/base/FileUtil.h"
#include "platform/base/Log.h"
#include "platform/base/Sandbox.h"
#include "platform/base/Text.h"
#include "platform/ui/AnimatedGIF.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"

namespace parlix {

GifFileMaker& GifFileMaker::sharedInstance() {
  static GifFileMaker maker;
  return maker;
}

std::string GifFileMaker::getFilePath() {
  // The path is worked out once even when several threads ask together; afterwards `path_` is only
  // read, so returning it needs no lock.
  std::call_once(pathOnce_, [this] {
    const std::filesystem::path folder = std::filesystem::path(base::Sandbox::documentsPath()) / kFolder;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    path_ = (folder / kFileName).string();
  });
  return path_;
}

// With a width of 240 and a GIF at x = 75, the half-size frame ends at 75 + 120 = 195, leaving 45
// points, so everything moves right by 22.5.
double GifFileMaker::shiftFor(double width, double gifX) { return (width - (gifX + width / 2)) / 2; }

void GifFileMaker::drawTextInframe(ui::Rect frame, const std::string& text) {
  auto* ctx = ui::GraphicsContext::current();
  if (!ctx) return;
  const double size = base::text::length16(text) <= 9 ? 20 : 18;
  ctx->drawText(text, ui::Font::boldSystemFont(size), ui::Color::black(), frame, ui::TextAlignment::Center,
                ui::LineBreakMode::CharWrap);
}

ui::ImagePtr GifFileMaker::addGifImage(const ui::Image& frame, ui::Point gifPoint, const ui::ImagePtr& border,
                                       ui::Point borderPoint, const std::string& text, ui::Rect textFrame) {
  const ui::Size size = frame.size();
  // A canvas of this thread's own; nothing here touches a view.
  auto ctx = ui::GraphicsContext::makeBitmap(size, 1);
  // `drawTextInframe` draws into the current context, so the canvas must be pushed before it runs
  // and popped afterwards to restore the thread's previous one.
  ui::GraphicsContext::pushContext(ctx);
  const float t = static_cast<float>(shiftFor(size.width, gifPoint.x));
  // The border goes down first, so the frame and then the text cover it where they overlap.
  if (border) ctx->drawImage(*border, ui::Point{borderPoint.x + t, borderPoint.y});
  ctx->drawImage(frame, ui::Rect(gifPoint.x + t, gifPoint.y, size.width / 2, size.height / 2));
  drawTextInframe({textFrame.x() + t, textFrame.y(), textFrame.width(), textFrame.height()}, text);
  ui::GraphicsContext::popContext();
  return ctx->image();
}

bool GifFileMaker::createGifWithImages(const std::vector<ui::ImagePtr>& images) {
  if (images.empty()) return false;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(getFilePath()).parent_path(), ignored);
  const std::vector<double> delays(images.size(), kFrameDelay);
  return base::file::writeAtomically(getFilePath(), ui::Image::gifData(images, delays, 0));
}

std::optional<base::Data> GifFileMaker::createGifDataWithImages(const std::vector<ui::ImagePtr>& images) {
  if (images.empty()) return std::nullopt;
  std::error_code ignored;
  // `getFilePath` makes the folder just once, so it is made again here in case it was removed
  // since.
  std::filesystem::create_directories(std::filesystem::path(getFilePath()).parent_path(), ignored);
  const std::vector<double> delays(images.size(), kFrameDelay);
  base::Data gif = ui::Image::gifData(images, delays, 0);
  // Checked before writing, so a failed encoding leaves the previous file as it was.
  if (gif.empty()) return std::nullopt;
  base::Error error;
  if (!base::file::writeAtomically(getFilePath(), gif, &error))
    PLX_LOG_WARN("GIF file not written, its data goes on: {}", base::toString(error));
  return gif;
}

std::optional<base::Data> GifFileMaker::createNewGifFileWithText(const std::string& text, const std::string& gifName,
                                                                ui::Point gifPoint, ui::Point textBorderPoint,
                                                                const std::string& borderImageName,
                                                                ui::Rect textFrame) {
  const std::string source = base::Sandbox::pathForResource(gifName, "gif");
  auto data = source.empty() ? std::nullopt : base::file::readData(source);
  if (!data) return std::nullopt;
  auto frames = ui::AnimatedGIF::framesFromData(*data);
  if (!frames || frames->images.empty()) return std::nullopt;
  const ui::ImagePtr border = ui::Image::named(borderImageName);
  std::vector<ui::ImagePtr> composed;
  composed.reserve(frames->images.size());
  for (const auto& frame : frames->images)
    composed.push_back(addGifImage(*frame, gifPoint, border, textBorderPoint, text, textFrame));
  // One file for every making: write and read back as one step.
  std::lock_guard guard(making_);
  return createGifDataWithImages(composed);
}

}  // namespace parlix
