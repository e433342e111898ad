// The clocks at which the animation poses the scene, stepped as the
// viewer's frame loop steps them, and the clock of a single frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The clock of the viewer's first frame: one step at 60 frames per second.
float first_viewer_clock();

// The clocks of `frames` animation frames at `rate` frames per second, one
// Animation step before every frame as the viewer takes it, so clocks[0] is
// already one step on.
std::vector<float> animation_clocks(int frames, float rate);

// Which pose of the scene a single frame shows.
enum class FramePose {
  first_viewer_frame,  // the clock after the viewer's first animation step
  initial,             // the spheres as they stand, before any clock
  clock,               // the spheres as their motions place them at a clock
};

// The clock a single frame of `pose` shows (Scene::pose), none for the
// initial pose; `clock` is read for FramePose::clock only.
std::optional<float> frame_clock(FramePose pose, float clock = 0.0f);

// The pose as reports name it: "initial scene" or "clock 2.500000".
std::string pose_name(std::optional<float> clock);
