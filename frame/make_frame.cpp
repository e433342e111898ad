/*
 * Makes frames through the host layer: each entry point times a scene upload, then launches the
 * kernel. make_frame reads the whole frame back in one launch. make_sampled_frame renders the
 * enlarged sample frame in horizontal strips into a host buffer and averages each strip down into
 * its rows of output pixels.
 */
#include "frame/make_frame.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "frame/sample_grid.h"
#include "rtlib/rtlib.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The frame of the scene the stores hold, after an upload that took
// `upload_ms`.
FrameTiming launched_frame(double upload_ms, std::uint32_t* pixels, FrameReport report) {
  FrameTiming timing;
  timing.upload_ms = upload_ms;
  // A console_line report renders untimed, so kernel_ms and readback_ms keep FrameTiming's
  // defaults.
  if (report == FrameReport::console_line) {
    render_frame(pixels);
    return timing;
  }
  LaunchTimes times{};
  render_frame_timed(pixels, &times);
  timing.kernel_ms = times.kernel_ms;
  timing.readback_ms = times.readback_ms;
  return timing;
}

}  // namespace

FrameTiming make_frame(const PosedScene& scene, std::uint32_t* pixels, FrameReport report) {
  const Clock::time_point start = Clock::now();
  upload_scene(scene);
  return launched_frame(ms_since(start), pixels, report);
}

FrameTiming make_frame(std::span<const Sphere> spheres, std::span<const PointLight> lights, std::uint32_t* pixels,
                       FrameReport report) {
  const Clock::time_point start = Clock::now();
  upload_spheres(spheres.data(), static_cast<int>(spheres.size()));
  upload_lights(lights.data(), static_cast<int>(lights.size()));
  return launched_frame(ms_since(start), pixels, report);
}

FrameTiming make_sampled_frame(const PosedScene& scene, FrameSize size, int samples, int strip_rows,
                               std::span<std::uint32_t> strip, std::span<std::uint32_t> pixels) {
  const FrameSize sampled = sample_frame_size(size, samples);
  const auto sample_width = static_cast<std::size_t>(sampled.width);
  // Checked before any upload: pixels must hold the whole output frame and strip at least
  // strip_rows full sample rows.
  if (pixels.size() < size.pixel_count() || strip.size() < sample_width * static_cast<std::size_t>(strip_rows)) {
    throw std::invalid_argument("make_sampled_frame: a buffer is too small");
  }
  const Clock::time_point start = Clock::now();
  upload_scene(scene);
  FrameTiming timing;
  timing.upload_ms = ms_since(start);

  // For example, a 64x48 frame at 2 samples is 128x96 samples; with strip_rows 40 the strips start
  // at rows 0, 40 and 80 and hold 40, 40 and 16 rows.
  for (int first = 0; first < sampled.height; first += strip_rows) {
    const int rows = std::min(strip_rows, sampled.height - first);
    LaunchTimes times{};
    // A refused launch writes nothing, so the frame is abandoned rather than averaged from a stale
    // strip.
    if (render_rows_timed(strip.data(), first, rows, sampled.height, &times) != 0) {
      throw std::invalid_argument("make_sampled_frame: the strip does not fit the host layer's frame buffer");
    }
    const Clock::time_point averaging = Clock::now();
    // Sample rows map to pixel rows by dividing by samples: at 2 samples the strip at row 40 of 40
    // rows fills pixel rows 20 to 39.
    const auto pixel_row = static_cast<std::size_t>(first / samples);
    const auto pixel_rows = static_cast<std::size_t>(rows / samples);
    average_samples(strip.first(sample_width * static_cast<std::size_t>(rows)), samples, size.width,
                    pixels.subspan(pixel_row * static_cast<std::size_t>(size.width),
                                   pixel_rows * static_cast<std::size_t>(size.width)));
    timing.kernel_ms += times.kernel_ms;
    // The averaging time is counted as readback, and both totals sum over all strips.
    timing.readback_ms += times.readback_ms + ms_since(averaging);
  }
  return timing;
}
