#include "frame/host_renderer.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "rtlib/rtlib.h"

namespace {

// Whether a renderer holds the host layer's context.  Claimed before the
// context is made, so that two threads cannot both make one.
std::atomic<bool> context_taken{false};

void claim_host_layer() {
  if (context_taken.exchange(true)) {
    throw std::logic_error(
        "HostLayerRenderer: another renderer is live; the host layer holds one device context");
  }
}

int checked_samples(int samples) {
  if (samples < 1 || samples > kMaxSamples) {
    throw std::invalid_argument("HostLayerRenderer: samples must be from 1 to " + std::to_string(kMaxSamples));
  }
  return samples;
}

}  // namespace

HostLayerRenderer::HostLayerRenderer(FrameSize frame_size, int samples, std::size_t strip_bytes)
    : FrameRenderer(frame_size, checked_samples(samples)), strip_bytes_(strip_bytes) {
  claim_host_layer();
  const FrameSize device = device_frame_size(frame_size);
  gpu_init(device.width, device.height);
}

FrameSize HostLayerRenderer::device_frame_size(FrameSize frame_size) const {
  if (samples() == 1) return frame_size;
  return {sample_frame_size(frame_size, samples()).width, strip_sample_rows(frame_size, samples(), strip_bytes_)};
}

void HostLayerRenderer::resize(FrameSize frame_size) {
  if (frame_size == size()) return;
  const FrameSize device = device_frame_size(frame_size);
  gpu_resize(device.width, device.height);
  set_size(frame_size);
}

HostLayerRenderer::~HostLayerRenderer() {
  gpu_release();
  context_taken.store(false);
}

FrameTiming HostLayerRenderer::render(const SceneContent& scene, std::span<std::uint32_t> pixels) {
  if (pixels.size() < size().pixel_count()) {
    throw std::invalid_argument("HostLayerRenderer::render: the pixel buffer is too small");
  }
  const FrameScene frame_scene{scene.spheres, scene.lights, scene.materials};
  if (samples() == 1) return make_frame(frame_scene, pixels.data(), FrameReport::timings);
  // The strip's host buffer follows the frame buffer's size; it is made
  // when the first frame of a size needs it.
  const FrameSize device = device_frame_size(size());
  strip_.resize(device.pixel_count());
  return make_sampled_frame(frame_scene, size(), samples(), device.height, strip_, pixels);
}
