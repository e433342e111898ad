/*
 * Renders one posed scene with the given renderer and builds the reference frame at the renderer's
 * own size and sample count. It compares the two and returns the comparison with a report. The
 * report's first line gives the counts and the largest channel difference; the second gives the
 * verdict.
 */
#include "tools/render/verify_frame.h"

#include <cstdio>
#include <string>
#include <vector>

namespace render_tool {

Verification verify_frame(FrameRenderer& renderer, const PosedScene& scene, const std::string& pose_name) {
  const FrameSize size = renderer.size();
  // One 32-bit value per pixel, sized before rendering so render has the whole frame to fill.
  std::vector<std::uint32_t> frame(size.pixel_count());
  renderer.render(scene, frame);
  const int samples = renderer.samples();
  const std::vector<std::uint32_t> want =
      reference::reference_frame(scene, size.width, size.height, samples);

  Verification result;
  result.comparison = reference::compare_frames(frame, want, samples);
  const reference::FrameComparison& c = result.comparison;
  // Several samples a pixel are named with the size: "640 x 480, 4 x 4 samples a pixel".
  const std::string sampling =
      samples == 1 ? "" : ", " + std::to_string(samples) + " x " + std::to_string(samples) + " samples a pixel";
  char line[360];
  std::snprintf(line, sizeof line,
                "%d x %d%s, %s: %zu of %zu pixels differ by more than %d in a channel (at most %zu may, "
                "%.2f%%); largest channel difference %d\n",
                size.width, size.height, sampling.c_str(), pose_name.c_str(), c.differing, c.pixels, reference::kChannelTolerance,
                c.allowed(), 100.0 * c.allowed_fraction(), c.largest_difference);
  result.report = line;
  // The verdict goes on its own line after the counts line, which already ends in a newline.
  result.report += c.matches() ? "matches the reference\n" : "differs from the reference\n";
  return result;
}

}  // namespace render_tool
