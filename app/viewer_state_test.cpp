#include "app/viewer_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The first frame's step from the state before it: clock 1.0, 60 fps.
TEST(AnimateScene, FirstStepMovesSpheresOneAndThree) {
  const PosedScene initial = built_in_scene().pose(std::nullopt);
  std::memcpy(static_cast<void*>(spheres), initial.spheres().data(), sizeof(spheres));
  Sphere before[4];
  std::memcpy(static_cast<void*>(before), spheres, sizeof(before));
  animation = Animation{};
  fps = kStartFrameRate;

  animate_scene();

  EXPECT_NEAR(animation.clock, 1.0083333, 1e-7);
  EXPECT_NEAR(spheres[1].center.x, 1.691888, 1e-6);
  EXPECT_NEAR(spheres[1].center.z, -4.466729, 1e-6);
  EXPECT_NEAR(spheres[3].center.x, 0.266636, 1e-6);
  EXPECT_NEAR(spheres[3].center.y, 0.766636, 1e-6);

  // Everything else keeps its bytes: spheres 0 and 2 whole, and the fields
  // of spheres 1 and 3 that the motion does not write.
  Sphere expected[4];
  std::memcpy(static_cast<void*>(expected), before, sizeof(expected));
  expected[1].center.x = spheres[1].center.x;
  expected[1].center.z = spheres[1].center.z;
  expected[3].center.x = spheres[3].center.x;
  expected[3].center.y = spheres[3].center.y;
  EXPECT_EQ(std::memcmp(static_cast<const void*>(spheres), expected, sizeof(expected)), 0);
}

TEST(InitScene, FrameBufferThatCannotBeAllocatedEndsWithCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(allocate_pixel_buffer(1228800, [](std::size_t) -> void* { return nullptr; }),
              testing::ExitedWithCode(1), "^Cannot allocate the 1228800-byte frame buffer\\.\n$");
}

}  // namespace
