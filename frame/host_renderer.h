// Frames made by the GPU host layer through make_frame, the viewer's own
// frame path, with the back-end the program names.
//
// The host layer holds one device context in its globals, so the process has
// one renderer over it, host_layer_renderer(), which owns that context: the
// viewer opens it at start-up and closes it after its main loop, and the
// tools hold it open for a run through HostLayerSession.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/frame_renderer.h"
#include "frame/sample_grid.h"

class HostLayerRenderer final : public FrameRenderer {
 public:
  HostLayerRenderer(const HostLayerRenderer&) = delete;
  HostLayerRenderer& operator=(const HostLayerRenderer&) = delete;

  // Creates the device context (gpu_init) for frames of `frame_size` with
  // samples x samples samples in each pixel (frame/sample_grid.h).  One
  // sample is the frame the kernel makes, through make_frame; more are
  // traced strip by strip, the samples of a strip in at most `strip_bytes`
  // on the device and as much on the host.  Throws std::logic_error,
  // touching nothing, when it is open already, and std::invalid_argument
  // for a sample count outside 1 to kMaxSamples.
  void open(FrameSize frame_size, int samples = 1, std::size_t strip_bytes = kStripBytesBound);

  // Releases the device context (gpu_release); nothing when it is not open.
  void close();

  bool is_open() const { return open_; }

  // Uploads `scene`, renders and reads back.  Throws std::logic_error when
  // the context is not open.
  FrameTiming render(const PosedScene& scene, std::span<std::uint32_t> pixels) override;

  // Makes later frames `frame_size`: a new device frame buffer of that size,
  // the sphere buffer and the stores kept.  Nothing happens when the size is
  // the same.  Throws std::logic_error when the context is not open.
  void resize(FrameSize frame_size);

 private:
  friend HostLayerRenderer& host_layer_renderer();
  HostLayerRenderer() = default;

  // The device frame buffer's size: the frame's, or a strip of its samples.
  FrameSize device_frame_size(FrameSize frame_size) const;

  bool open_ = false;
  std::size_t strip_bytes_ = kStripBytesBound;
  std::vector<std::uint32_t> strip_;  // a strip's samples as read back, with more than one sample
};

// The process's one renderer over the host layer, closed until opened.
HostLayerRenderer& host_layer_renderer();

// Holds the one renderer open for a frame size (and samples per pixel)
// while it lives: what a tool's run renders with.
class HostLayerSession {
 public:
  explicit HostLayerSession(FrameSize frame_size, int samples = 1, std::size_t strip_bytes = kStripBytesBound)
      : renderer_(host_layer_renderer()) {
    renderer_.open(frame_size, samples, strip_bytes);
  }
  ~HostLayerSession() { renderer_.close(); }
  HostLayerSession(const HostLayerSession&) = delete;
  HostLayerSession& operator=(const HostLayerSession&) = delete;

  HostLayerRenderer& renderer() const { return renderer_; }

 private:
  HostLayerRenderer& renderer_;
};
