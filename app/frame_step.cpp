/*
 * Sets up the frame buffer, the host renderer and the initial scene once, before any frame, then
 * makes each frame: animate, trace into pixel_buffer, show it through the window's callbacks, and
 * take the measured rate.
 */
#include "app/frame_step.h"

#include <algorithm>
#include <cstdlib>

#include "app/viewer_state.h"
#include "frame/host_renderer.h"
#include "frame/make_frame.h"
#include "rtlib/rtlib.h"
#include "scene/built_in_scene.h"

void init_scene() {
  pixel_buffer = allocate_pixel_buffer(
      static_cast<std::size_t>(kFrameWidth) * kFrameHeight * sizeof(unsigned int), std::malloc);
  host_layer_renderer().open(FrameSize{kFrameWidth, kFrameHeight});

  // The materials live on only in the kernel's store.
  const PosedScene initial = built_in_scene().pose(std::nullopt);
  std::ranges::copy(initial.spheres(), spheres);
  std::ranges::copy(initial.lights(), lights);
  upload_scene(initial);
}

void run_frame(FrameRateWindow& rate_window, const FrameWindow& window) {
  animate_scene();
  make_frame(spheres, lights, pixel_buffer, FrameReport::console_line);
  window.show(pixel_buffer);

  // Only when count_frame yields a rate are fps and the title updated; that fps then drives later
  // animation steps.
  if (const auto rate = count_frame(rate_window, window.elapsed_ms)) {
    fps = rate->fps;
    window.set_title(rate->title.data());
  }
}
