#include "frame/host_renderer.h"

#include <stdexcept>

#include "rtlib/rtlib.h"

HostLayerRenderer& host_layer_renderer() {
  static HostLayerRenderer renderer;
  return renderer;
}

void HostLayerRenderer::open(FrameSize frame_size) {
  if (open_) throw std::logic_error("HostLayerRenderer: the host layer's device context is open already");
  gpu_init(frame_size.width, frame_size.height);
  set_size(frame_size);
  open_ = true;
}

void HostLayerRenderer::close() {
  if (!open_) return;
  gpu_release();
  open_ = false;
}

void HostLayerRenderer::resize(FrameSize frame_size) {
  if (!open_) throw std::logic_error("HostLayerRenderer::resize: the host layer's device context is not open");
  if (frame_size == size()) return;
  gpu_resize(frame_size.width, frame_size.height);
  set_size(frame_size);
}

FrameTiming HostLayerRenderer::render(const SceneContent& scene, std::span<std::uint32_t> pixels) {
  if (!open_) throw std::logic_error("HostLayerRenderer::render: the host layer's device context is not open");
  if (pixels.size() < size().pixel_count()) {
    throw std::invalid_argument("HostLayerRenderer::render: the pixel buffer is too small");
  }
  return make_frame(FrameScene{scene.spheres, scene.lights, scene.materials}, pixels.data(), FrameReport::timings);
}
