/*
 * Turns "WIDTHxHEIGHT" text into a FrameSize and back. parse_frame_sizes splits a comma list and
 * passes each item to parse_frame_size, which reads both sides with read_side and then checks the
 * form, the range and whole blocks, in that order. The first check that fails throws
 * std::invalid_argument quoting the text.
 */
#include "tools/render/size_text.h"

#include <charconv>
#include <stdexcept>

#include "outputs/quoting.h"

namespace render_tool {
namespace {

// The whole of `text` as a decimal number of at most five digits after any
// leading zeros, or -1.
int read_side(std::string_view text) {
  int value = -1;
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "480x2" is refused. from_chars accepts a leading '-', so
  // "-640" returns negative, and the caller refuses it like -1.
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace

FrameSize parse_frame_size(const std::string& text) {
  const std::size_t x = text.find('x');
  const int width = x == std::string::npos ? -1 : read_side(std::string_view(text).substr(0, x));
  const int height = x == std::string::npos ? -1 : read_side(std::string_view(text).substr(x + 1));
  if (width < 0 || height < 0) {
    throw std::invalid_argument(outputs::in_quotes(text) + " is not a size WIDTHxHEIGHT, such as 1280x960");
  }
  if (width < kBlockSide || height < kBlockSide || width > kMaxFrameSide || height > kMaxFrameSide) {
    throw std::invalid_argument(outputs::in_quotes(text) + " is out of range (each side from " +
                                std::to_string(kBlockSide) + " to " + std::to_string(kMaxFrameSide) +
                                " pixels)");
  }
  // For example, 100x100 passes the range check and fails here, since 100 = 12 * 8 + 4.
  if (width % kBlockSide != 0 || height % kBlockSide != 0) {
    throw std::invalid_argument(outputs::in_quotes(text) + " is not made of whole 8 x 8 blocks (each side a multiple of " +
                                std::to_string(kBlockSide) + ")");
  }
  return FrameSize{width, height};
}

std::vector<FrameSize> parse_frame_sizes(const std::string& text) {
  std::vector<FrameSize> sizes;
  std::size_t start = 0;
  for (;;) {
    // An empty item throws, including an empty text. "8x8," fails on its second item, and ",8x8"
    // fails on its first.
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.empty()) throw std::invalid_argument(outputs::in_quotes(text) + " has an empty item; name each size once, between commas");
    sizes.push_back(parse_frame_size(item));
    if (comma == std::string::npos) return sizes;
    start = comma + 1;
  }
}

std::string frame_size_text(FrameSize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace render_tool
