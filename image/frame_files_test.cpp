#include "image/frame_files.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "image/jpeg_image.h"
#include "image/png_image.h"
#include "image/ppm_image.h"

namespace image {
namespace {

TEST(FrameFiles, RawBytesAreTheWordsLittleEndian) {
  const std::vector<std::uint32_t> words = {0x11223344u, 0xff0000ffu};
  EXPECT_EQ(raw_frame_bytes(words, 2, 1, 0),
            (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0xff, 0x00, 0x00, 0xff}));
}

// The lossless pictures hold the frame's picture exactly: decoded, they
// give the words back with the top byte dropped.
TEST(FrameFiles, LosslessPicturesDecodeToTheFramesPicture) {
  const std::vector<std::uint32_t> words = {0xff112233u, 0x00445566u, 0x12778899u, 0x34aabbccu,
                                            0x56ddeeffu, 0x78000102u};
  const std::vector<std::uint32_t> picture_words = {0x112233u, 0x445566u, 0x778899u,
                                                    0xaabbccu, 0xddeeffu, 0x000102u};
  EXPECT_EQ(frame_of_picture(decode_png(frame_png_bytes(words, 3, 2, 0)), 3, 2), picture_words);
  EXPECT_EQ(frame_of_picture(decode_ppm(frame_ppm_bytes(words, 3, 2, 0)), 3, 2), picture_words);
}

// A smooth picture, as frames are between their edges: JPEG keeps it within
// a few levels at the default quality, and a lower quality makes a smaller
// file.
TEST(FrameFiles, JpegIsNearThePictureAndSmallerAtLowerQuality) {
  constexpr int kWidth = 64, kHeight = 48;
  std::vector<std::uint32_t> words;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      words.push_back(static_cast<std::uint32_t>(x * 4) | static_cast<std::uint32_t>(y * 5) << 8 | 0x80u << 16);
    }
  }
  const RgbImage picture = picture_of_frame(words, kWidth, kHeight);
  const std::vector<std::uint8_t> jpeg = frame_jpeg_bytes(words, kWidth, kHeight, kDefaultJpegQuality);
  const RgbImage decoded = decode_jpeg(jpeg);
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  int worst = 0;
  for (std::size_t i = 0; i < picture.rgb.size(); ++i) worst = std::max(worst, std::abs(decoded.rgb[i] - picture.rgb[i]));
  EXPECT_LE(worst, 6);
  EXPECT_LT(frame_jpeg_bytes(words, kWidth, kHeight, 20).size(), jpeg.size());
  EXPECT_THROW(frame_jpeg_bytes(words, kWidth, kHeight, 0), std::invalid_argument);
  EXPECT_THROW(frame_jpeg_bytes(words, kWidth, kHeight, 101), std::invalid_argument);
}

// Files cut short or not of their format are refused by the decoders the
// tests read files back with, rather than read as something else.
TEST(FrameFiles, DecodersRefuseFilesThatAreNotWhole) {
  const std::vector<std::uint32_t> words(8 * 8, 0x204060u);
  const std::vector<std::uint8_t> ppm = frame_ppm_bytes(words, 8, 8, 0);
  const std::vector<std::uint8_t> jpeg = frame_jpeg_bytes(words, 8, 8, 90);
  const auto cut = [](const std::vector<std::uint8_t>& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 10);
  };
  EXPECT_THROW(decode_ppm(cut(ppm)), std::runtime_error);
  EXPECT_THROW(decode_ppm(jpeg), std::runtime_error);
  EXPECT_THROW(decode_jpeg(cut(jpeg)), std::runtime_error);
  EXPECT_THROW(decode_jpeg(ppm), std::runtime_error);
  const std::string commented = "P6\n# made by hand\n2 1\n255\nabcdef";
  EXPECT_EQ(decode_ppm(std::vector<std::uint8_t>(commented.begin(), commented.end())),
            (RgbImage{2, 1, {'a', 'b', 'c', 'd', 'e', 'f'}}));
}

}  // namespace
}  // namespace image
