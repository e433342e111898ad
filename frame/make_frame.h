// One frame, made the one way every program makes it: the posed scene into
// the kernel's stores through the host layer, one launch over the frame,
// the frame read back.  The viewer's display callback, velmora-render (single
// frames, animations, --verify and the benchmarks) and the tests all call
// make_frame, so they make the same frames by the same calls.
#pragma once

#include <cstdint>
#include <span>

#include "frame/frame_size.h"
#include "scene/posed_scene.h"
#include "scene/records.h"

// Where one frame's time went, in milliseconds.
struct FrameTiming {
  double upload_ms = 0.0;    // the scene into the kernel's stores
  double kernel_ms = 0.0;    // launch and the whole kernel run
  double readback_ms = 0.0;  // the frame copied back to the host
  double frame_ms() const { return upload_ms + kernel_ms + readback_ms; }
};

// How the frame's time is told: the console line that the viewer prints
// ("Processing time: ... (ms)"), or only the returned timing.
enum class FrameReport { console_line, timings };

// Uploads `scene` (upload_scene), renders the frame of the size the host
// layer was set up for into `pixels` and returns where the time went (the
// kernel and read-back times are only measured with FrameReport::timings;
// the console line carries their sum).
FrameTiming make_frame(const PosedScene& scene, std::uint32_t* pixels, FrameReport report);

// The same frame over the materials the kernel's store holds already: only
// `spheres` and `lights` are uploaded.  The viewer makes its frames so: its
// materials go into the store once, at set-up, and its spheres and lights
// every frame.
FrameTiming make_frame(std::span<const Sphere> spheres, std::span<const PointLight> lights, std::uint32_t* pixels,
                       FrameReport report);

// A frame of `size` with samples x samples samples in each pixel
// (frame/sample_grid.h): `scene` uploaded as make_frame uploads it, then the
// sample frame traced in strips of `strip_rows` sample rows, each read back
// into `strip` and averaged into its pixel rows of `pixels`.  The host
// layer's frame buffer must be the sample frame's width and hold
// `strip_rows` rows, and so must `strip`.  The read-back time includes the
// averaging.
FrameTiming make_sampled_frame(const PosedScene& scene, FrameSize size, int samples, int strip_rows,
                               std::span<std::uint32_t> strip, std::span<std::uint32_t> pixels);
