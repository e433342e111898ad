// The size of a frame: the window's unless asked otherwise.
#pragma once

#include <cstddef>

// The frame the viewer renders and its window shows.
inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

struct FrameSize {
  int width = kFrameWidth;
  int height = kFrameHeight;

  std::size_t pixel_count() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
  bool operator==(const FrameSize&) const = default;
};
