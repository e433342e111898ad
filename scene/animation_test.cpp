#include "scene/animation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The clock after N steps, against sums worked out by hand: where the step
// is a power of two the float sum is exact; at 60 frames a second it rounds
// a little every step.
TEST(Animation, ClockAfterStepsIsTheSumOfTheSteps) {
  struct Case {
    float rate;
    int steps;
    float want;
    float tolerance;
  };
  const Case cases[] = {
      {2.0f, 4, 2.0f, 0.0f},            // 1 + 4 * 0.25
      {8.0f, 16, 2.0f, 0.0f},           // 1 + 16 * 0.0625
      {0.5f, 3, 4.0f, 0.0f},            // 1 + 3 * 1
      {60.0f, 1, 1.0083333f, 1e-7f},    // 1 + 1/120
      {60.0f, 600, 6.0f, 1e-4f},        // 1 + 600/120, ten seconds of frames
      {20.0f, 40, 2.0f, 1e-6f},         // 1 + 40 * 0.025
  };
  for (const Case& c : cases) {
    Animation a;
    for (int i = 0; i < c.steps; ++i) a.step(c.rate);
    EXPECT_NEAR(a.clock, c.want, c.tolerance) << c.steps << " steps at " << c.rate << " frames a second";
  }
  // Another speed scales every step.
  Animation fast{1.0f, 2.0f};
  EXPECT_EQ(fast.step(4.0f), 1.5f);
}

// The centre is (base + s sine) + c cosine, coordinate by coordinate, with
// s and c the sine and cosine of the clock rounded to floats; w is 1.
TEST(Animation, CenterAtClockFollowsTheMotion) {
  const SphereMotion motion{Vec4(1.0f, -2.0f, 3.0f), Vec4(2.0f, 0.0f, -1.0f), Vec4(0.0f, 0.5f, 4.0f)};
  for (const float t : {0.0f, 1.0f, 2.5f, -3.7f, 1000.25f}) {
    const auto s = static_cast<float>(std::sin(static_cast<double>(t)));
    const auto c = static_cast<float>(std::cos(static_cast<double>(t)));
    const Vec4 at = center_at_clock(motion, t);
    EXPECT_EQ(at.x, (1.0f + s * 2.0f) + c * 0.0f) << t;
    EXPECT_EQ(at.y, (-2.0f + s * 0.0f) + c * 0.5f) << t;
    EXPECT_EQ(at.z, (3.0f + s * -1.0f) + c * 4.0f) << t;
    EXPECT_EQ(at.w, 1.0f) << t;
  }
}

}  // namespace
