/*
 * Writes and reads binary PPM: the encoder puts a P6 text header before the RGB bytes, and the
 * decoder parses the header's three numbers with header_number, then takes what follows as the
 * pixels.
 */
#include "image/ppm_image.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace image {

std::vector<std::uint8_t> encode_ppm(const RgbImage& picture) {
  // The header ends in one newline, which the decoder takes as the single white-space byte after
  // 255.
  const std::string header =
      "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), picture.rgb.begin(), picture.rgb.end());
  return bytes;
}

namespace {

// The header's next number, after white space and comments ('#' to the end
// of the line).
int header_number(std::span<const std::uint8_t> ppm, std::size_t& at) {
  for (;;) {
    while (at < ppm.size() && std::isspace(ppm[at])) ++at;
    if (at < ppm.size() && ppm[at] == '#') {
      while (at < ppm.size() && ppm[at] != '\n') ++at;
      continue;
    }
    break;
  }
  long value = 0;
  const std::size_t start = at;
  while (at < ppm.size() && std::isdigit(ppm[at]) && value <= 1'000'000) value = value * 10 + (ppm[at++] - '0');
  // No digit at all, or a value past the bound, is refused.
  if (at == start || value > 1'000'000) throw std::runtime_error("not a PPM file: a bad number in the header");
  return static_cast<int>(value);
}

}  // namespace

RgbImage decode_ppm(std::span<const std::uint8_t> ppm) {
  if (ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') throw std::runtime_error("not a binary PPM file (no P6)");
  std::size_t at = 2;
  RgbImage picture;
  picture.width = header_number(ppm, at);
  picture.height = header_number(ppm, at);
  if (header_number(ppm, at) != 255) throw std::runtime_error("not an 8-bit PPM file (maximum value other than 255)");
  // One white-space byte ends the header.
  if (at >= ppm.size() || !std::isspace(ppm[at])) throw std::runtime_error("not a PPM file: the header does not end");
  ++at;
  const std::size_t size = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3;
  // Exactly width x height x 3 bytes must remain, so extra bytes are refused as well as missing
  // ones; a 2 x 1 picture needs 6.
  if (ppm.size() - at != size) throw std::runtime_error("not a whole PPM file: its pixels are not width x height");
  picture.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
  return picture;
}

}  // namespace image
