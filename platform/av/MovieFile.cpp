/*
 * Builds a QuickTime movie in memory, with one PNG-encoded sample per frame, and parses such a
 * file back. writeMovieFile checks and encodes the frames first, then nests Writer::box calls that
 * put the sample bytes ahead of the tables describing them, and hands the finished buffer to the
 * disk in one step. That order matters, because the offset noted while mdat is written goes into
 * the stco table later. The reader reaches the same tables through findBox and cuts the samples
 * out by offset and size.
 */
#include "platform/av/MovieFile.h"

#include <cairo.h>

#include <cstring>

#include "platform/base/FileUtil.h"

namespace parlix::av {

namespace movie_file {
// Ticks per second for all durations in the file. Common rates divide it evenly: 24, 25 and 30
// frames a second give 25, 24 and 20 ticks a frame.
constexpr uint32_t kTimeScale = 600;

// Appends big-endian fields to `out`: u16(0x0102) adds 01, then 02, and u32 sends its high half
// through u16 first.
class Writer {
 public:
  base::Data out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v >> 8)), u8(uint8_t(v)); }
  void u32(uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); }
  // The array reference admits just four-character literals; their closing NUL is not written.
  void tag(const char (&t)[5]) { out.insert(out.end(), t, t + 4); }
  void zeros(size_t n) { out.insert(out.end(), n, 0); }
  void bytes(const base::Data& d) { out.insert(out.end(), d.begin(), d.end()); }
  // A box: its size is filled in when `body` is done.
  template <class F>
  void box(const char (&t)[5], F body) {
    // An offset rather than a pointer, since `body` grows `out` and may move its storage.
    const size_t start = out.size();
    u32(0);
    tag(t);
    body();
    // The size counts the eight header bytes too: stco with its three u32 fields comes to 20.
    // Inner boxes are closed before the outer one is measured, so nesting adds up.
    const uint32_t size = uint32_t(out.size() - start);
    for (int i = 0; i < 4; ++i) out[start + size_t(i)] = uint8_t(size >> (24 - 8 * i));
  }
  void matrix() {
    // The identity matrix: 0x00010000 is 1.0 in 16.16 fixed point, and the last entry is 1.0 in
    // 2.30.
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) u32(v);
  }
};

// Cairo may deliver one picture in several pieces, so each call appends.
cairo_status_t appendToData(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<base::Data*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

bool encodePng(const VideoFrame& frame, base::Data& png) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, frame.width);
  std::vector<unsigned char> pixels(size_t(stride) * size_t(frame.height));
  // Rows are copied one by one because the frame's bytesPerRow may differ from cairo's stride. The
  // four bytes of a pixel pass unconverted.
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(pixels.data() + size_t(y) * size_t(stride), frame.pixels.data() + size_t(y) * size_t(frame.bytesPerRow),
                size_t(frame.width) * 4);
  // The surface borrows `pixels` without copying, so the vector must outlive it.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, frame.width, frame.height, stride);
  const bool ok = cairo_surface_write_to_png_stream(surface, appendToData, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Counterpart of Writer::u32. findBox makes sure that eight bytes are left before it reads a size
// here.
uint32_t readU32(const base::Data& d, size_t at) {
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
}

// The body of the first box `path` names, each step inside the last.
std::optional<std::pair<size_t, size_t>> findBox(const base::Data& d, size_t begin, size_t end,
                                                 std::initializer_list<const char*> path) {
  for (const char* name : path) {
    bool found = false;
    for (size_t at = begin; at + 8 <= end;) {
      const uint32_t size = readU32(d, at);
      // A size below the header's own eight bytes would stall or misalign the walk, and a box may
      // not reach past its parent.
      if (size < 8 || at + size > end) return std::nullopt;
      if (std::memcmp(d.data() + at + 4, name, 4) == 0) {
        // Narrowing the range to this body confines the next name to its children. The first match
        // is final; later boxes of the same name are not tried.
        begin = at + 8;
        end = at + size;
        found = true;
        break;
      }
      at += size;
    }
    if (!found) return std::nullopt;
  }
  return std::make_pair(begin, end);
}
}  // namespace movie_file

bool writeMovieFile(const std::string& path, const std::vector<VideoFrame>& frames, int framesPerSecond,
                    base::Error* error) {
  auto fail = [&](std::string why) {
    base::setError(error, base::Error::make("MovieFile", 1, std::move(why)));
    return false;
  };
  // Must come before front() below, which needs at least one frame.
  if (frames.empty()) return fail("no frames");
  if (framesPerSecond <= 0) return fail("no frame rate");
  const int width = frames.front().width, height = frames.front().height;
  std::vector<base::Data> samples;
  for (const auto& frame : frames) {
    // The file states one width and height for the whole track, so the first frame's size binds
    // the rest.
    if (frame.width != width || frame.height != height) return fail("frames of different sizes");
    base::Data png;
    if (!movie_file::encodePng(frame, png)) return fail("a frame does not encode");
    samples.push_back(std::move(png));
  }
  // At 30 frames a second this is 600 / 30 = 20 ticks, so 90 frames last 1800 ticks, or 3 s.
  const uint32_t frameDuration = movie_file::kTimeScale / uint32_t(framesPerSecond);
  const uint32_t duration = frameDuration * uint32_t(samples.size());

  movie_file::Writer w;
  w.box("ftyp", [&] {
    w.tag("qt  ");
    w.u32(0x200);
    w.tag("qt  ");
  });
  size_t dataOffset = 0;
  w.box("mdat", [&] {
    // Taken inside the body, after the mdat header: 20 bytes of ftyp plus 8 of header make 28.
    dataOffset = w.out.size();
    for (const auto& s : samples) w.bytes(s);
  });
  w.box("moov", [&] {
    w.box("mvhd", [&] {
      w.u32(0);  // version, flags
      w.u32(0), w.u32(0);
      w.u32(movie_file::kTimeScale), w.u32(duration);
      // Normal rate as 16.16 and full volume as 8.8 fixed point.
      w.u32(0x00010000), w.u16(0x0100);
      w.zeros(10);
      w.matrix();
      w.zeros(24);
      w.u32(2);  // next track
    });
    w.box("trak", [&] {
      w.box("tkhd", [&] {
        w.u32(0x00000003);  // enabled, in movie
        w.u32(0), w.u32(0);
        // Track id 1, a reserved field, then the duration in movie ticks. Movie and media share
        // kTimeScale, so one number serves mvhd, tkhd and mdhd.
        w.u32(1), w.u32(0), w.u32(duration);
        w.zeros(8);
        w.u16(0), w.u16(0), w.u16(0), w.u16(0);
        w.matrix();
        // 16.16 fixed point. These must stay the last eight bytes of tkhd, where the reader looks
        // for them.
        w.u32(uint32_t(width) << 16), w.u32(uint32_t(height) << 16);
      });
      w.box("mdia", [&] {
        w.box("mdhd", [&] {
          w.u32(0);
          w.u32(0), w.u32(0);
          w.u32(movie_file::kTimeScale), w.u32(duration);
          w.u16(0), w.u16(0);
        });
        w.box("hdlr", [&] {
          w.u32(0);
          w.tag("mhlr"), w.tag("vide");
          w.zeros(12);
          w.u8(0);
        });
        w.box("minf", [&] {
          w.box("vmhd", [&] {
            w.u32(0x00000001);
            w.u16(0x40), w.zeros(6);
          });
          w.box("hdlr", [&] {
            w.u32(0);
            w.tag("dhlr"), w.tag("alis");
            w.zeros(12);
            w.u8(0);
          });
          w.box("dinf", [&] {
            w.box("dref", [&] {
              w.u32(0), w.u32(1);
              w.box("alis", [&] { w.u32(0x00000001); });  // the data is in this file
            });
          });
          w.box("stbl", [&] {
            w.box("stsd", [&] {
              w.u32(0), w.u32(1);
              w.box("png ", [&] {
                // The 1 after the reserved bytes selects the first, and only, dref entry.
                w.zeros(6), w.u16(1);
                w.u16(0), w.u16(0), w.u32(0), w.u32(0), w.u32(0);
                w.u16(uint16_t(width)), w.u16(uint16_t(height));
                w.u32(72u << 16), w.u32(72u << 16);
                w.u32(0), w.u16(1);
                // The compressor name is a counted string in a fixed field: 1 length byte + 3
                // letters + 28 zeros = 32 bytes.
                w.u8(3), w.out.insert(w.out.end(), {'P', 'N', 'G'}), w.zeros(28);
                w.u16(24), w.u16(0xFFFF);
              });
            });
            w.box("stts", [&] { w.u32(0), w.u32(1), w.u32(uint32_t(samples.size())), w.u32(frameDuration); });
            // One run starting at chunk 1 puts all samples into a single chunk, so stco needs just
            // one offset.
            w.box("stsc", [&] { w.u32(0), w.u32(1), w.u32(1), w.u32(uint32_t(samples.size())), w.u32(1); });
            w.box("stsz", [&] {
              // A common size of 0 says that sizes vary and a table with one entry per sample
              // follows.
              w.u32(0), w.u32(0), w.u32(uint32_t(samples.size()));
              for (const auto& s : samples) w.u32(uint32_t(s.size()));
            });
            w.box("stco", [&] { w.u32(0), w.u32(1), w.u32(uint32_t(dataOffset)); });
          });
        });
      });
    });
  });
  // Nothing has touched `path` before this point, so the earlier failures leave an existing file
  // as it was.
  if (!base::file::writeAtomically(path, w.out)) return fail("the file cannot be written");
  return true;
}

// Relies on the writer's layout, with a single chunk: each sample starts where the one before it
// ends.
std::optional<MovieFileContents> readMovieFileForTesting(const std::string& path) {
  auto file = base::file::readData(path);
  if (!file) return std::nullopt;
  const base::Data& d = *file;
  auto stbl = movie_file::findBox(d, 0, d.size(), {"moov", "trak", "mdia", "minf", "stbl"});
  auto tkhd = movie_file::findBox(d, 0, d.size(), {"moov", "trak", "tkhd"});
  auto mvhd = movie_file::findBox(d, 0, d.size(), {"moov", "mvhd"});
  if (!stbl || !tkhd || !mvhd) return std::nullopt;
  auto stsz = movie_file::findBox(d, stbl->first, stbl->second, {"stsz"});
  auto stco = movie_file::findBox(d, stbl->first, stbl->second, {"stco"});
  auto sample = movie_file::findBox(d, stbl->first, stbl->second, {"stsd"});
  if (!stsz || !stco || !sample) return std::nullopt;
  MovieFileContents out;
  // Counted back from the end of tkhd; the shift drops the 16 fraction bits.
  out.width = int(movie_file::readU32(d, tkhd->second - 8) >> 16);
  out.height = int(movie_file::readU32(d, tkhd->second - 4) >> 16);
  // Skips version and flags, two times and the time scale, four u32 fields in all.
  out.duration = movie_file::readU32(d, mvhd->first + 16);
  const uint32_t count = movie_file::readU32(d, stsz->first + 8);
  size_t offset = movie_file::readU32(d, stco->first + 8);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = movie_file::readU32(d, stsz->first + 12 + 4 * i);
    // Checked before the copy, so a size table that runs past the file yields null.
    if (offset + size > d.size()) return std::nullopt;
    out.samples.emplace_back(d.begin() + long(offset), d.begin() + long(offset + size));
    offset += size;
  }
  return out;
}

}  // namespace parlix::av
