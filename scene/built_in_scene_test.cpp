#include "scene/built_in_scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// What the rest of the system relies on: the light positions at their byte
// offsets, the material bytes at offset 24, radius_sq the square of radius,
// material 3 used by no sphere, and spheres 1 and 3 the only ones that move.
TEST(BuiltInScene, KeepsWhatTheRendererReliesOn) {
  const Scene& scene = built_in_scene();
  const PosedScene& records = scene.records();
  ASSERT_EQ(records.spheres().size(), std::size_t{kInitialSphereCount});
  ASSERT_EQ(records.materials().size(), std::size_t{kInitialMaterialCount});
  ASSERT_EQ(records.lights().size(), std::size_t{kInitialLightCount});
  const auto* light_bytes = reinterpret_cast<const unsigned char*>(records.lights().data());
  const float light_0[4] = {-1.5f, 2.0f, -4.0f, 1.0f};
  const float light_1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(std::memcmp(light_bytes + 48, light_0, 16), 0);
  EXPECT_EQ(std::memcmp(light_bytes + 112, light_1, 16), 0);

  const unsigned char materials[] = {2, 1, 0, 4};
  const bool moves[] = {false, true, false, true};
  for (int i = 0; i < 4; ++i) {
    const Sphere& s = records.spheres()[static_cast<std::size_t>(i)];
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&s)[24], materials[i]) << "sphere " << i;
    EXPECT_EQ(s.radius_sq, s.radius * s.radius) << "sphere " << i;
    EXPECT_EQ(scene.motions()[static_cast<std::size_t>(i)].has_value(), moves[i]) << "sphere " << i;
  }
  EXPECT_FALSE(scene.camera());
}

}  // namespace
