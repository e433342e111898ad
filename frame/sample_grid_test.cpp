#include "frame/sample_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Samples of a frame `width` pixels wide, `samples` to a side, whose words
// carry, byte by byte: the sample's pixel (x + 10 y), its place in the
// pixel's grid (i + samples j), a constant 200, and 255.
std::vector<std::uint32_t> labelled_samples(int width, int height, int samples) {
  std::vector<std::uint32_t> words;
  for (int sy = 0; sy < height * samples; ++sy) {
    for (int sx = 0; sx < width * samples; ++sx) {
      const auto pixel = static_cast<std::uint32_t>(sx / samples + 10 * (sy / samples));
      const auto place = static_cast<std::uint32_t>(sx % samples + samples * (sy % samples));
      words.push_back(pixel | place << 8 | 200u << 16 | 255u << 24);
    }
  }
  return words;
}

// Each pixel takes the grid of samples over it, and nothing of its
// neighbours': its pixel byte is its own, the constant bytes stay, and its
// place byte is the mean of 0 .. samples^2 - 1 rounded to the nearest.
TEST(SampleGrid, EachPixelAveragesItsOwnGrid) {
  constexpr int kWidth = 3;
  constexpr int kHeight = 2;
  // Means of the places: 0; 1.5 -> 2; 4; 7.5 -> 8.
  const std::uint32_t place_mean[kMaxSamples + 1] = {0, 0, 2, 4, 8};
  for (int samples = 1; samples <= kMaxSamples; ++samples) {
    const std::vector<std::uint32_t> sampled = labelled_samples(kWidth, kHeight, samples);
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    average_samples(sampled, samples, kWidth, pixels);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t want =
            static_cast<std::uint32_t>(x + 10 * y) | place_mean[samples] << 8 | 200u << 16 | 255u << 24;
        EXPECT_EQ(pixels[static_cast<std::size_t>(y * kWidth + x)], want)
            << samples << " samples, pixel " << x << ", " << y;
      }
    }
  }
}

// Rounding to the nearest, a half upwards, and no carry from one byte into
// the next, with the bytes' extremes.
TEST(SampleGrid, BytesRoundToTheNearestEachOnItsOwn) {
  struct Case {
    std::vector<std::uint32_t> samples;  // one pixel's 2 x 2
    std::uint32_t mean;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, 0},                                                   // 0.25
      {{0, 0, 1, 1}, 1},                                                   // 0.5
      {{0, 1, 1, 1}, 1},                                                   // 0.75
      {{0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}, 0xffffffffu},  // no byte overflows
      {{0xff00ff00u, 0x00ff00ffu, 0xff00ff00u, 0x00ff00ffu}, 0x80808080u},  // 127.5 in every byte
      {{0x000000ffu, 0, 0, 0}, 0x00000040u},                               // 63.75, nothing carried
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> pixel(1);
    // The 2 x 2 grid of a pixel one wide: two rows of two samples.
    average_samples(c.samples, 2, 1, pixel);
    EXPECT_EQ(pixel[0], c.mean) << std::hex << c.samples[0] << " " << c.samples[1] << " " << c.samples[2] << " "
                                << c.samples[3];
  }
}

TEST(SampleGrid, SamplesThatDoNotCoverThePixelsAreRefused) {
  std::vector<std::uint32_t> pixels(6);
  const std::vector<std::uint32_t> too_few(6 * 4 - 1);
  EXPECT_THROW(average_samples(too_few, 2, 3, pixels), std::invalid_argument);
  const std::vector<std::uint32_t> enough(6 * 4);
  EXPECT_THROW(average_samples(enough, 2, 4, pixels), std::invalid_argument);  // 6 is not whole rows of 4
  EXPECT_THROW(average_samples(enough, 0, 3, pixels), std::invalid_argument);
}

// A strip is whole 8-row blocks and whole pixel rows, as many as the bound
// holds, at least one block's worth and at most the frame.
TEST(SampleGrid, StripsAreWholeBlocksAndPixelRowsWithinTheBound) {
  struct Case {
    FrameSize size;
    int samples;
    std::size_t strip_bytes;
    int rows;
  };
  const Case cases[] = {
      {{640, 480}, 4, kStripBytesBound, 1920},    // the whole sample frame fits
      {{8192, 8192}, 4, kStripBytesBound, 512},   // 32768 samples a row, 128 KiB
      {{8192, 8192}, 3, kStripBytesBound, 672},   // whole 24-row steps: 28 of them
      {{8192, 8192}, 1, kStripBytesBound, 2048},  // 32 KiB a row
      {{64, 48}, 2, 1, 8},                        // below one block: one block all the same
      {{64, 48}, 3, 1, 24},                       // one block's worth of pixel rows of 3
      {{64, 48}, 2, 40 * 128 * 4 + 100, 40},      // five blocks, not six
  };
  for (const Case& c : cases) {
    const int rows = strip_sample_rows(c.size, c.samples, c.strip_bytes);
    EXPECT_EQ(rows, c.rows) << c.size.width << "x" << c.size.height << " at " << c.samples;
    const std::size_t bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(c.size.width) *
                              static_cast<std::size_t>(c.samples) * sizeof(std::uint32_t);
    if (rows > std::lcm(8, c.samples)) {
      EXPECT_LE(bytes, c.strip_bytes);
    }
  }
}

}  // namespace
