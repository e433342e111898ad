// Frames made by the GPU host layer through make_frame, the viewer's own
// frame path, with the back-end the program names.
//
// The host layer holds one device context in its globals, so the process has
// one renderer over it, host_layer_renderer(), which owns that context: the
// viewer opens it at start-up and closes it after its main loop, and the
// tools hold it open for a run through HostLayerSession.
#pragma once

#include "frame/frame_renderer.h"

class HostLayerRenderer final : public FrameRenderer {
 public:
  HostLayerRenderer(const HostLayerRenderer&) = delete;
  HostLayerRenderer& operator=(const HostLayerRenderer&) = delete;

  // Creates the device context for frames of `frame_size` (gpu_init).
  // Throws std::logic_error, touching nothing, when it is open already.
  void open(FrameSize frame_size);

  // Releases the device context (gpu_release); nothing when it is not open.
  void close();

  bool is_open() const { return open_; }

  // Uploads `scene`, renders and reads back.  Throws std::logic_error when
  // the context is not open.
  FrameTiming render(const SceneContent& scene, std::span<std::uint32_t> pixels) override;

  // Makes later frames `frame_size`: a new device frame buffer of that size,
  // the sphere buffer and the stores kept.  Nothing happens when the size is
  // the same.  Throws std::logic_error when the context is not open.
  void resize(FrameSize frame_size);

 private:
  friend HostLayerRenderer& host_layer_renderer();
  HostLayerRenderer() = default;

  bool open_ = false;
};

// The process's one renderer over the host layer, closed until opened.
HostLayerRenderer& host_layer_renderer();

// Holds the one renderer open for a frame size while it lives: what a tool's
// run renders with.
class HostLayerSession {
 public:
  explicit HostLayerSession(FrameSize frame_size) : renderer_(host_layer_renderer()) { renderer_.open(frame_size); }
  ~HostLayerSession() { renderer_.close(); }
  HostLayerSession(const HostLayerSession&) = delete;
  HostLayerSession& operator=(const HostLayerSession&) = delete;

  HostLayerRenderer& renderer() const { return renderer_; }

 private:
  HostLayerRenderer& renderer_;
};
