// What turns a posed scene into a frame of a given size: the tools, the
// benchmarks and the tests render through it.  The viewer holds its scene
// in its own state; both make their frames through make_frame
// (frame/make_frame.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frame/frame_size.h"
#include "frame/make_frame.h"
#include "scene/posed_scene.h"

// Something that turns a posed scene into a frame of size().pixel_count()
// words, each pixel the mean of samples() x samples() samples
// (frame/sample_grid.h).
class FrameRenderer {
 public:
  explicit FrameRenderer(FrameSize size = {}, int samples = 1) : size_(size), samples_(samples) {}
  virtual ~FrameRenderer() = default;
  virtual FrameTiming render(const PosedScene& scene, std::span<std::uint32_t> pixels) = 0;
  FrameSize size() const { return size_; }
  int samples() const { return samples_; }

 protected:
  void set_size(FrameSize frame_size) { size_ = frame_size; }
  void set_samples(int samples) { samples_ = samples; }

 private:
  FrameSize size_;
  int samples_;
};
