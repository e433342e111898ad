/*
 * Derives frame clocks by stepping a fresh Animation, once for the viewer's first frame or once
 * per requested frame at a given rate.
 */
#include "frame/clocks.h"

#include "scene/animation.h"

float first_viewer_clock() { return Animation{}.step(kStartFrameRate); }

std::vector<float> animation_clocks(int frames, float rate) {
  std::vector<float> clocks;
  // A zero or negative frame count reserves nothing, and the loop below then runs no times, giving
  // an empty vector.
  clocks.reserve(static_cast<std::size_t>(frames > 0 ? frames : 0));
  Animation steps;
  for (int i = 0; i < frames; ++i) clocks.push_back(steps.step(rate));
  return clocks;
}

std::optional<float> frame_clock(FramePose pose, float clock) {
  switch (pose) {
    case FramePose::initial:
      return std::nullopt;
    case FramePose::clock:
      return clock;
    case FramePose::first_viewer_frame:
      break;
  }
  // Only first_viewer_frame breaks out of the switch to reach this line.
  return first_viewer_clock();
}

std::string pose_name(std::optional<float> clock) {
  return clock ? "clock " + std::to_string(*clock) : "initial scene";
}
