// A rendered frame as the bytes of a file, one encoder a format: the raw
// pixel words, or a picture as the window shows it (see png_image.h for the
// frame's layout) as PNG, PPM or JPEG.  Every encoder takes the frame's
// words, its size and a quality, which only the lossy JPEG uses, so that a
// table of formats can hold any of them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace image {

// The words exactly as they are, little-endian, row 0 first.
std::vector<std::uint8_t> raw_frame_bytes(std::span<const std::uint32_t> words, int width, int height, int quality);

// An 8-bit RGB PNG of the frame, top row first.  Throws std::runtime_error if
// the encoder fails.
std::vector<std::uint8_t> frame_png_bytes(std::span<const std::uint32_t> words, int width, int height, int quality);

// A binary PPM (P6) of the frame, top row first.
std::vector<std::uint8_t> frame_ppm_bytes(std::span<const std::uint32_t> words, int width, int height, int quality);

// A JPEG of the frame at `quality` (1 to 100).  Throws std::runtime_error if
// the encoder fails.
std::vector<std::uint8_t> frame_jpeg_bytes(std::span<const std::uint32_t> words, int width, int height, int quality);

}  // namespace image
