/*
 * Implements the process's single host-layer renderer. open creates the device context, resize
 * replaces its frame buffer, and close releases it. render hands a one-sample frame straight to
 * make_frame, or traces a sampled frame strip by strip into a host buffer. The open_ flag guards
 * each call against the host layer's global context.
 */
#include "frame/host_renderer.h"

#include <stdexcept>
#include <string>

#include "rtlib/rtlib.h"

HostLayerRenderer& host_layer_renderer() {
  // A function-local static makes the one renderer on first use; the private constructor keeps
  // others from being made.
  static HostLayerRenderer renderer;
  return renderer;
}

void HostLayerRenderer::open(FrameSize frame_size, int samples, std::size_t strip_bytes) {
  if (open_) throw std::logic_error("HostLayerRenderer: the host layer's device context is open already");
  // Checked before anything is set, so a refused count leaves the renderer closed and unchanged.
  if (samples < 1 || samples > kMaxSamples) {
    throw std::invalid_argument("HostLayerRenderer: samples must be from 1 to " + std::to_string(kMaxSamples));
  }
  set_samples(samples);
  strip_bytes_ = strip_bytes;
  // The device size reads samples_ and strip_bytes_, so both must be set before this call.
  const FrameSize device = device_frame_size(frame_size);
  gpu_init(device.width, device.height);
  set_size(frame_size);
  open_ = true;
}

void HostLayerRenderer::close() {
  if (!open_) return;
  gpu_release();
  strip_ = {};
  open_ = false;
}

FrameSize HostLayerRenderer::device_frame_size(FrameSize frame_size) const {
  if (samples() == 1) return frame_size;
  // With several samples the device buffer is one strip: the sample frame's full width by the rows
  // that strip_sample_rows allows in strip_bytes_.
  return {sample_frame_size(frame_size, samples()).width, strip_sample_rows(frame_size, samples(), strip_bytes_)};
}

void HostLayerRenderer::resize(FrameSize frame_size) {
  if (!open_) throw std::logic_error("HostLayerRenderer::resize: the host layer's device context is not open");
  if (frame_size == size()) return;
  const FrameSize device = device_frame_size(frame_size);
  gpu_resize(device.width, device.height);
  set_size(frame_size);
}

FrameTiming HostLayerRenderer::render(const PosedScene& scene, std::span<std::uint32_t> pixels) {
  if (!open_) throw std::logic_error("HostLayerRenderer::render: the host layer's device context is not open");
  if (pixels.size() < size().pixel_count()) {
    throw std::invalid_argument("HostLayerRenderer::render: the pixel buffer is too small");
  }
  if (samples() == 1) return make_frame(scene, pixels.data(), FrameReport::timings);
  // The strip's host buffer follows the frame buffer's size; it is made
  // when the first frame of a size needs it.
  const FrameSize device = device_frame_size(size());
  // Resizing a vector to its current size keeps its storage, so frames of a steady size allocate
  // nothing here.
  strip_.resize(device.pixel_count());
  return make_sampled_frame(scene, size(), samples(), device.height, strip_, pixels);
}
