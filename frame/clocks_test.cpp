/*
 * Checks frame_clock and pose_name together over a table of poses, then ties the first viewer
 * frame to first_viewer_clock and to the first of animation_clocks.
 */
#include "frame/clocks.h"

#include <gtest/gtest.h>

namespace {

// Each pose of a single frame: its clock and its name in reports.
TEST(FrameClock, EachPoseAndItsName) {
  struct Case {
    FramePose pose;
    float clock;
    std::optional<float> want;
    const char* name;
  };
  // Every row passes the clock 2.5 or -0.25. The initial and first_viewer_frame rows therefore
  // show that the argument is ignored outside FramePose::clock, and the negative row shows that it
  // passes through unchanged.
  const Case cases[] = {
      {FramePose::initial, 2.5f, std::nullopt, "initial scene"},
      {FramePose::clock, 2.5f, 2.5f, "clock 2.500000"},
      {FramePose::clock, -0.25f, -0.25f, "clock -0.250000"},
      {FramePose::first_viewer_frame, 2.5f, 1.0f + 0.5f / 60.0f, "clock 1.008333"},
  };
  for (const Case& c : cases) {
    const std::optional<float> clock = frame_clock(c.pose, c.clock);
    EXPECT_EQ(clock, c.want) << c.name;
    EXPECT_EQ(pose_name(clock), c.name);
  }
  EXPECT_EQ(frame_clock(FramePose::first_viewer_frame), first_viewer_clock());
  EXPECT_EQ(animation_clocks(1, 60.0f).front(), first_viewer_clock());
}

}  // namespace
