// The file formats a frame can be written in, one table for single frames
// and animation frames alike.  A format is one entry: its name (as --format
// gives it), the extensions that ask for it, and its encoder.  A file's
// format follows its name's extension unless --format names one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace render_tool {

struct FrameFormat {
  const char* name;                        // "png"
  std::array<const char*, 2> extensions;   // the first names animation frames; the second may be null
  const char* description;                 // for --help, a few words
  std::vector<std::uint8_t> (*encode)(std::span<const std::uint32_t> words, int width, int height, int quality);
  bool lossy;         // takes --quality
  bool video_frames;  // the encoder reads numbered files of it
};

std::span<const FrameFormat> frame_formats();

// PNG: the format of a name without an extension.
const FrameFormat& default_frame_format();

// The entry named `name`, or null.
const FrameFormat* frame_format_named(std::string_view name);

// The format that the extension of `path`'s last part asks for, in any case
// (".PNG" is ".png"): the default for a name without an extension ("-",
// "out", a device), and null for an extension no format has.
const FrameFormat* frame_format_of_name(const std::string& path);

// The extension of `path`'s last part as typed, or "" when it has none.
std::string extension_of(const std::string& path);

// ".png, .ppm, .jpg (.jpeg), .raw": every extension, for messages.
std::string frame_extensions_text();

// The formats' names joined by `separator`: "png|ppm|jpg|raw".
std::string frame_format_names(const std::string& separator);

// One file a single frame is written to, in one format.
struct FrameOutput {
  const FrameFormat* format;
  std::string path;

  bool operator==(const FrameOutput&) const = default;
};

}  // namespace render_tool
