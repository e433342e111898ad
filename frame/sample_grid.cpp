/*
 * Sizes the sample frame and its strips, and averages a strip's samples back into pixel rows, byte
 * by byte.
 */
#include "frame/sample_grid.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

FrameSize sample_frame_size(FrameSize size, int samples) { return {size.width * samples, size.height * samples}; }

int strip_sample_rows(FrameSize size, int samples, std::size_t strip_bytes) {
  const FrameSize sampled = sample_frame_size(size, samples);
  // The launch's blocks are 8 rows high, and a strip ends where a pixel
  // row does.
  const int step = std::lcm(8, samples);
  const std::size_t row_bytes = static_cast<std::size_t>(sampled.width) * sizeof(std::uint32_t);
  // Whole steps that fit the budget, capped at the frame's whole steps; at 8192 wide and 4 samples
  // a row is 128 KiB, an 8-row step 1 MiB, so 64 steps give 512 rows.
  const auto steps_that_fit = static_cast<int>(std::min<std::size_t>(
      strip_bytes / (row_bytes * static_cast<std::size_t>(step)), static_cast<std::size_t>(sampled.height / step)));
  // At least one step, even when none fits the budget.
  return std::max(steps_that_fit, 1) * step;
}

void average_samples(std::span<const std::uint32_t> sample_rows, int samples, int width,
                     std::span<std::uint32_t> pixel_rows) {
  const std::size_t pixel_width = static_cast<std::size_t>(width);
  const std::size_t k = static_cast<std::size_t>(samples);
  // A zero width gives zero rows and avoids dividing by zero.
  const std::size_t rows = pixel_width == 0 ? 0 : pixel_rows.size() / pixel_width;
  if (samples < 1 || pixel_rows.size() != rows * pixel_width || sample_rows.size() != pixel_rows.size() * k * k) {
    throw std::invalid_argument("average_samples: the sample rows do not cover the pixel rows");
  }
  const std::size_t sample_width = pixel_width * k;
  const std::uint32_t count = static_cast<std::uint32_t>(k * k);
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < pixel_width; ++x) {
      // Each byte is summed apart, so nothing carries between bytes; 16 samples of 255 sum to only
      // 4080.
      std::uint32_t sums[4] = {};
      for (std::size_t j = 0; j < k; ++j) {
        const std::uint32_t* row = &sample_rows[(y * k + j) * sample_width + x * k];
        for (std::size_t i = 0; i < k; ++i) {
          for (int byte = 0; byte < 4; ++byte) sums[byte] += (row[i] >> (8 * byte)) & 0xffu;
        }
      }
      std::uint32_t word = 0;
      // Adding half the count rounds to the nearest: four samples summing 2 give (2 + 2) / 4 = 1.
      for (int byte = 0; byte < 4; ++byte) word |= ((sums[byte] + count / 2) / count) << (8 * byte);
      pixel_rows[y * pixel_width + x] = word;
    }
  }
}
