/*
 * Turns JPEG, PNG and GIF bytes into Cairo surfaces of premultiplied ARGB32 pixels and back.
 * decode() picks a decoder by the leading bytes, and the frames put into Decoded belong to it
 * until clear(). The encoders borrow their surfaces and answer with empty bytes on failure. Pixels
 * are read and written directly, so Cairo is flushed before the access and told with mark_dirty
 * when they changed. PNG and GIF output needs straight alpha, so it goes through unpremultiply().
 */
#include "platform/ui/ImageCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <cairo.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace parlix::ui::codec {

// Cairo's ARGB32 pixel is a native 32-bit word with alpha on top. On a little-endian machine its
// bytes lie in memory as B, G, R, A, the order asked of libjpeg and libpng below.
static_assert(std::endian::native == std::endian::little, "pixel byte order assumes little-endian");

void Decoded::clear() {
  for (auto* s : frames) cairo_surface_destroy(s);
  frames.clear();
  delays.clear();
  hasDelay.clear();
}

namespace image_codec {

// The sides are tested first, which keeps w * h small before it is added. With nothing used yet,
// 16384 x 4096 is exactly the limit of 67,108,864 pixels and passes; one more row is refused.
bool sizeOk(int64_t w, int64_t h, int64_t alreadyUsed = 0) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && alreadyUsed + w * h <= kMaxTotalPixels;
}

// Cairo reports a failed creation through a surface in an error state and not a null pointer, so
// the status is turned into null here. The caller owns the result.
cairo_surface_t* newSurface(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  return s;
}

uint32_t* row(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + static_cast<ptrdiff_t>(y) *
                                                                            cairo_image_surface_get_stride(s));
}

// Scales the colour channels by alpha with rounding. 0x80FF0000 becomes 0x80800000, as (255 * 128
// + 127) / 255 is 128. Fully transparent pixels lose their colour and become 0.
uint32_t premultiply(uint32_t px) {
  uint32_t a = px >> 24;
  if (a == 255) return px;
  if (a == 0) return 0;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul((px >> 16) & 0xFF) << 16) | (mul((px >> 8) & 0xFF) << 8) | mul(px & 0xFF);
}

// Undoes premultiply() up to rounding: at alpha 128, a channel of 51 is stored as 26 and comes
// back as (26 * 255 + 64) / 128 = 52. The cap at 255 catches a channel greater than its alpha, and
// alpha 0 is handled first to avoid dividing by it.
uint32_t unpremultiply(uint32_t px) {
  uint32_t a = px >> 24;
  if (a == 255 || a == 0) return a == 0 ? 0 : px;
  auto div = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (div((px >> 16) & 0xFF) << 16) | (div((px >> 8) & 0xFF) << 8) | div(px & 0xFF);
}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: jpegFail() gets a pointer to this part and casts it to the whole
  // struct to reach the jump target.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires that this handler does not return, so a fatal error jumps back to the setjmp of
// the running encoder or decoder, which cleans up.
void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}

// No C++ objects with destructors live across the setjmp below.
cairo_surface_t* decodeJpeg(const uint8_t* data, size_t size) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.output_message = jpegQuiet;
  // Both change after setjmp; without volatile their values would be indeterminate after the jump,
  // and the cleanup relies on them.
  cairo_surface_t* volatile surface = nullptr;
  unsigned char* volatile cmykRow = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    free(cmykRow);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (!sizeOk(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // libjpeg turns YCCK into CMYK but neither into RGB, so these two go through a row buffer and
  // are converted below. Other colour spaces are written as BGRA straight into the surface.
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  surface = newSurface(w, h);
  if (!surface) longjmp(err.jump, 1);
  if (cmyk) cmykRow = static_cast<unsigned char*>(malloc(static_cast<size_t>(w) * 4));
  while (info.output_scanline < info.output_height) {
    int y = static_cast<int>(info.output_scanline);
    JSAMPROW target = cmyk ? cmykRow : reinterpret_cast<JSAMPROW>(row(surface, y));
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted.
      uint32_t* out = row(surface, y);
      for (int x = 0; x < w; ++x) {
        // 255 means no ink here, so a channel is its ink value times black: 255 and 255 give 255,
        // 128 and 128 give 64.
        uint32_t c = cmykRow[x * 4], m = cmykRow[x * 4 + 1], yy = cmykRow[x * 4 + 2], k = cmykRow[x * 4 + 3];
        out[x] = 0xFF000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (yy * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  free(cmykRow);
  cairo_surface_mark_dirty(surface);
  return surface;
}

// ---- PNG ----

cairo_surface_t* decodePng(const uint8_t* data, size_t size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (!sizeOk(image.width, image.height)) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;
  cairo_surface_t* surface = newSurface(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!surface) {
    png_image_free(&image);
    return nullptr;
  }
  // libpng counts the stride in components; with one byte each this equals Cairo's stride in
  // bytes.
  int stride = cairo_image_surface_get_stride(surface);
  if (!png_image_finish_read(&image, nullptr, cairo_image_surface_get_data(surface), stride, nullptr)) {
    png_image_free(&image);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // libpng left straight alpha in the surface, but Cairo expects it premultiplied, so the pixels
  // are converted in place before the surface is handed out.
  for (int y = 0; y < static_cast<int>(image.height); ++y) {
    uint32_t* r = row(surface, y);
    for (int x = 0; x < static_cast<int>(image.width); ++x) r[x] = premultiply(r[x]);
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// ---- GIF ----

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Gives giflib the bytes left, up to the length asked for. pos stays at most size, so the
// subtraction cannot wrap; at the end the count falls short, which giflib takes as a read error.
int gifRead(GifFileType* gif, GifByteType* buffer, int length) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(length, 0)), r->size - r->pos);
  std::memcpy(buffer, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// The count sits in the block after the application name, low byte first. The file counts repeats
// after the first pass, this code counts passes: bytes 2 and 0 give 3, while 0 stays 0 for ever.
// Without such a block the count found so far is kept.
int loopCountOf(const SavedImage& image, int current) {
  for (int k = 0; k + 1 < image.ExtensionBlockCount; ++k) {
    const ExtensionBlock& b = image.ExtensionBlocks[k];
    if (b.Function != APPLICATION_EXT_FUNC_CODE || b.ByteCount != 11) continue;
    if (std::memcmp(b.Bytes, "NETSCAPE2.0", 11) != 0 && std::memcmp(b.Bytes, "ANIMEXTS1.0", 11) != 0) continue;
    const ExtensionBlock& sub = image.ExtensionBlocks[k + 1];
    if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) {
      int repeats = sub.Bytes[1] | (sub.Bytes[2] << 8);
      return repeats == 0 ? 0 : repeats + 1;
    }
  }
  return current;
}

// The sizes the frames declare, read by the library's own parser in a pass
// that decodes no pixels: slurping sets aside each frame's declared pixels
// first, so a few bytes declaring a frame of 65,535 x 32,767 would cost
// gigabytes. False for a frame over the limits (alone or with the frames
// before it); a stream the library cannot read is left to the decoding.
bool gifFrameSizesOk(const uint8_t* data, size_t size) {
  MemoryReader reader{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gifRead, &error);
  if (!gif) return true;
  bool ok = true;
  int64_t used = 0;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  while (ok && record != TERMINATE_RECORD_TYPE && DGifGetRecordType(gif, &record) == GIF_OK) {
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      const int64_t w = gif->Image.Width, h = gif->Image.Height;
      // Checked together with the pixels of the earlier frames, then added to them, so many small
      // frames are limited as one large frame is.
      ok = sizeOk(w, h, used);
      used += w * h;
      // The image's code blocks, skipped undecoded.
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) break;
      while (block && DGifGetCodeNext(gif, &block) == GIF_OK) {
      }
      // giflib sets block to null at the end of the image data; a pointer still set means the read
      // failed.
      if (block) break;
    } else if (record == EXTENSION_RECORD_TYPE) {
      // As slurping reads them: the first block, then blocks until an empty one.
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      do {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          block = nullptr;
          // A plain break would leave just the inner loop; this record type ends the outer one
          // too.
          record = TERMINATE_RECORD_TYPE;
        }
      } while (block);
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// Draws the frames over one canvas and copies the canvas after each, so out gets whole pictures
// even where a frame covers a part of the screen. If a frame fails, those already added are
// destroyed.
bool decodeGif(const uint8_t* data, size_t size, Decoded& out) {
  if (!gifFrameSizesOk(data, size)) return false;
  MemoryReader reader{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gifRead, &error);
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  int W = gif->SWidth, H = gif->SHeight;
  if (ok && (W <= 0 || H <= 0)) {
    W = gif->SavedImages[0].ImageDesc.Width;
    H = gif->SavedImages[0].ImageDesc.Height;
  }
  // Each output frame has the full screen size, so the limit applies to screen size times frame
  // count, which the check of the declared frames does not cover.
  ok = ok && sizeOk(W, H, static_cast<int64_t>(W) * H * (gif->ImageCount - 1));
  if (!ok) {
    DGifCloseFile(gif, &error);
    return false;
  }
  // Canvas pixels are opaque or 0, so they are valid premultiplied values as they stand.
  std::vector<uint32_t> canvas(static_cast<size_t>(W) * H, 0), saved;
  int loop = 1;
  for (int i = 0; i < gif->ImageCount && ok; ++i) {
    const SavedImage& si = gif->SavedImages[i];
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool hasControlBlock = DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK;
    loop = loopCountOf(si, loop);
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = si.ImageDesc;
    if (!map || !si.RasterBits || d.Width <= 0 || d.Height <= 0) {
      ok = false;
      break;
    }
    // Must be copied before the frame is drawn, as this disposal brings that state back.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
    for (int y = 0; y < d.Height; ++y) {
      int cy = d.Top + y;
      if (cy < 0 || cy >= H) continue;
      for (int x = 0; x < d.Width; ++x) {
        int cx = d.Left + x;
        if (cx < 0 || cx >= W) continue;
        int index = si.RasterBits[static_cast<size_t>(y) * d.Width + x];
        // An index outside the colour table is treated like a transparent one: the canvas pixel
        // keeps what it had.
        if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        canvas[static_cast<size_t>(cy) * W + cx] = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
      }
    }
    cairo_surface_t* frame = newSurface(W, H);
    if (!frame) {
      ok = false;
      break;
    }
    for (int y = 0; y < H; ++y) std::memcpy(row(frame, y), &canvas[static_cast<size_t>(y) * W], W * 4u);
    cairo_surface_mark_dirty(frame);
    out.frames.push_back(frame);
    out.delays.push_back(gcb.DelayTime / 100.0);
    out.hasDelay.push_back(hasControlBlock);
    // Disposal comes after the copy, so it affects the following frame. Background means
    // transparent here, limited to the part of the frame that lies on the screen.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(H, d.Top + d.Height); ++y) {
        for (int x = std::max(0, d.Left); x < std::min(W, d.Left + d.Width); ++x) canvas[static_cast<size_t>(y) * W + x] = 0;
      }
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !saved.empty()) {
      canvas = saved;
    }
  }
  DGifCloseFile(gif, &error);
  if (!ok) {
    out.clear();
    return false;
  }
  out.loopCount = loop;
  out.isGif = true;
  return true;
}

struct MemoryWriter {
  base::Data* out;
};

int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* w = static_cast<MemoryWriter*>(gif->UserData);
  w->out->insert(w->out->end(), bytes, bytes + length);
  return length;
}

// Nearest of evenly spaced steps counted from 0: 100 with 6 levels is (500 + 127) / 255 = 2.
int level(uint8_t v, int levels) { return (v * (levels - 1) + 127) / 255; }

}  // namespace image_codec

// Numbers the cube as encodeGif() fills it: red 100, green 150, blue 200 are levels 2, 4 and 4,
// giving (2 * 7 + 4) * 6 + 4 = 112. The greatest index is 251, which leaves 252 free for
// transparency.
int gifPaletteIndex(uint8_t r, uint8_t g, uint8_t b) { return (image_codec::level(r, 6) * 7 + image_codec::level(g, 7)) * 6 + image_codec::level(b, 6); }

bool decode(const uint8_t* data, size_t size, Decoded& out) {
  out.clear();
  if (!data || size < 4) return false;
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    if (auto* s = image_codec::decodeJpeg(data, size)) out.frames.push_back(s);
  } else if (data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') {
    if (auto* s = image_codec::decodePng(data, size)) out.frames.push_back(s);
  } else if (size >= 6 && std::memcmp(data, "GIF8", 4) == 0) {
    return image_codec::decodeGif(data, size, out);
  }
  return !out.frames.empty();
}

base::Data encodeJpeg(cairo_surface_t* surface, double quality) {
  base::Data out;
  if (!surface) return out;
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return out;
  jpeg_compress_struct info;
  image_codec::JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = image_codec::jpegFail;
  err.mgr.output_message = image_codec::jpegQuiet;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 4;
  // Premultiplied pixels with the alpha dropped: see-through parts come out black.
  info.in_color_space = JCS_EXT_BGRX;
  // Reads in_color_space, so that is set before, and resets the quality, so jpeg_set_quality() has
  // to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = reinterpret_cast<JSAMPROW>(image_codec::row(surface, static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(buffer, buffer + length);
  free(buffer);
  return out;
}

base::Data encodePng(cairo_surface_t* surface) {
  base::Data out;
  if (!surface) return out;
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (w <= 0 || h <= 0) return out;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint32_t* r = image_codec::row(surface, y);
    for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = image_codec::unpremultiply(r[x]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // The first call has no target and just reports the size needed; the second one writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), w * 4, nullptr)) return out;
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), w * 4, nullptr)) return {};
  out.resize(size);
  return out;
}

base::Data encodeGif(const std::vector<cairo_surface_t*>& frames, const std::vector<double>& delays, int loopCount) {
  base::Data out;
  int W = 0, H = 0;
  for (auto* s : frames) {
    if (!s) return out;
    W = std::max(W, cairo_image_surface_get_width(s));
    H = std::max(H, cairo_image_surface_get_height(s));
  }
  if (frames.empty() || W <= 0 || H <= 0 || W > 65535 || H > 65535) return out;

  // A GIF colour table has a power-of-two size, so the 252 cube colours sit in 256 entries and the
  // last four stay black.
  GifColorType colors[256] = {};
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 7; ++g) {
      for (int b = 0; b < 6; ++b) {
        GifColorType& c = colors[(r * 7 + g) * 6 + b];
        c.Red = static_cast<GifByteType>(r * 255 / 5);
        c.Green = static_cast<GifByteType>(g * 255 / 6);
        c.Blue = static_cast<GifByteType>(b * 255 / 5);
      }
    }
  }
  image_codec::MemoryWriter writer{&out};
  int error = 0;
  GifFileType* gif = EGifOpen(&writer, image_codec::gifWrite, &error);
  if (!gif) return {};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, W, H, 8, 0, map) == GIF_OK;
  // A count of 1 needs no block, as loopCountOf() then leaves the default of one pass. 3 passes
  // are written as 2 repeats, and 0 or less as 0.
  if (ok && loopCount != 1) {
    int repeats = loopCount <= 0 ? 0 : std::min(loopCount - 1, 65535);
    GifByteType params[3] = {1, static_cast<GifByteType>(repeats & 0xFF), static_cast<GifByteType>(repeats >> 8)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, params) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  std::vector<GifPixelType> line;
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    cairo_surface_t* s = frames[i];
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    bool transparent = false;
    for (int y = 0; y < h && !transparent; ++y) {
      const uint32_t* r = image_codec::row(s, y);
      for (int x = 0; x < w; ++x) {
        // A GIF pixel is either opaque or see-through; alpha below 128 counts as see-through. The
        // frame declares a transparent index only if it has such a pixel.
        if ((r[x] >> 24) < 128) {
          transparent = true;
          break;
        }
      }
    }
    GraphicsControlBlock gcb;
    // Clears the frame's area before the next one; otherwise the earlier picture would show
    // through transparent pixels.
    gcb.DisposalMode = DISPOSE_BACKGROUND;
    gcb.UserInputFlag = false;
    double delay = i < delays.size() ? delays[i] : 0;
    // In hundredths of a second: 0.25 becomes 25. A frame without an entry in delays gets 0.
    gcb.DelayTime = static_cast<int>(std::clamp(std::lround(delay * 100), 0l, 65535l));
    gcb.TransparentColor = transparent ? kGifTransparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t extLength = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    line.resize(static_cast<size_t>(w));
    for (int y = 0; ok && y < h; ++y) {
      const uint32_t* r = image_codec::row(s, y);
      for (int x = 0; x < w; ++x) {
        uint32_t px = image_codec::unpremultiply(r[x]);
        line[static_cast<size_t>(x)] =
            (px >> 24) < 128 ? kGifTransparentIndex
                             : static_cast<GifPixelType>(gifPaletteIndex((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF));
      }
      ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
    }
  }
  // Closing writes the end mark of the file, so it comes before out is returned and its result
  // counts.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) return {};
  return out;
}

}  // namespace parlix::ui::codec
