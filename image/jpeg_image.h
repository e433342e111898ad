// Pictures as JPEG files, with libjpeg-turbo.  JPEG loses detail by design:
// a decoded picture is near the encoded one, not equal to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/png_image.h"

namespace image {

inline constexpr int kDefaultJpegQuality = 90;

// Baseline JPEG at `quality` (1 to 100), with full-resolution colour at 90
// and above, where halving it shows on the spheres' edges.  Throws
// std::invalid_argument for a quality out of range.
std::vector<std::uint8_t> encode_jpeg(const RgbImage& picture, int quality);

// Throws std::runtime_error with libjpeg's reason when `jpeg` is not a
// whole JPEG file.
RgbImage decode_jpeg(std::span<const std::uint8_t> jpeg);

}  // namespace image
