// Frames made by the GPU host layer through make_frame, the viewer's own
// frame path, with whichever back-end the program is linked with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/frame_renderer.h"
#include "frame/sample_grid.h"

class HostLayerRenderer final : public FrameRenderer {
 public:
  // Creates the device context for a frame of `frame_size` with samples x
  // samples samples in each pixel (frame/sample_grid.h).  One sample is the
  // frame the kernel makes, through make_frame; more are traced strip by
  // strip, the samples of a strip in at most `strip_bytes` on the device
  // and as much on the host.  One renderer at a time: the host layer holds
  // one context in its globals, so a second renderer while one is live
  // throws std::logic_error.  A sample count outside 1 to kMaxSamples
  // throws std::invalid_argument.
  explicit HostLayerRenderer(FrameSize frame_size, int samples = 1, std::size_t strip_bytes = kStripBytesBound);
  ~HostLayerRenderer() override;
  HostLayerRenderer(const HostLayerRenderer&) = delete;
  HostLayerRenderer& operator=(const HostLayerRenderer&) = delete;

  // Uploads `scene`, renders and reads back.
  FrameTiming render(const SceneContent& scene, std::span<std::uint32_t> pixels) override;

  // Makes later frames `frame_size`: a new device frame buffer of that size,
  // the sphere buffer and the stores kept.  Nothing happens when the size is
  // the same.
  void resize(FrameSize frame_size);

 private:
  // The device frame buffer's size: the frame's, or a strip of its samples.
  FrameSize device_frame_size(FrameSize frame_size) const;

  std::size_t strip_bytes_;
  std::vector<std::uint32_t> strip_;  // a strip's samples as read back, with more than one sample
};
