// Pictures as binary PPM files (P6): a short text header and the RGB bytes,
// the top row first.  The format needs no library, and every image viewer
// and converter reads it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/png_image.h"

namespace image {

std::vector<std::uint8_t> encode_ppm(const RgbImage& picture);

// Reads a P6 file of 8-bit samples (maximum value 255), the header's
// comments and all.  Throws std::runtime_error saying what is wrong.
RgbImage decode_ppm(std::span<const std::uint8_t> ppm);

}  // namespace image
