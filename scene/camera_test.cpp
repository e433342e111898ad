/*
 * Checks seen_from_camera against cameras worked by hand, checks that the eye's own camera keeps
 * points bit for bit and that distances are kept, and checks camera_fault on each fault and on
 * near-miss cameras that must still pass.
 */
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Points carry w = 1, and seen_from_camera passes w through as it is.
Vec4 point(float x, float y, float z) { return Vec4(x, y, z, 1.0f); }

// Cameras worked by hand: where points of the scene land in the trace's
// eye frame (eye at the origin, looking down -z, +y up, +x to the right).
TEST(SceneCamera, CarriesTheSceneIntoTheEyesFrame) {
  struct Mapping {
    Vec4 from, to;
  };
  struct Case {
    const char* what;
    SceneCamera camera;
    std::vector<Mapping> mappings;
  };
  // In "looking along +x", forward is (1,0,0), across is forward x up = (0,0,1) and back is
  // (-1,0,0), so (2,0,0) lands at (0,0,-2). The long, leaning up drops out because only its
  // direction across the view survives the cross product and the normalising.
  const Case cases[] = {
      {"the eye's own camera", {point(0, 0, 0), point(0, 0, -1), point(0, 1, 0)},
       {{point(1, 2, -3), point(1, 2, -3)}, {point(-0.1f, 7.5f, 4), point(-0.1f, 7.5f, 4)}}},
      {"moved back", {point(0, 0, 5), point(0, 0, 0), point(0, 1, 0)},
       {{point(1, 2, -3), point(1, 2, -8)}, {point(0, 0, 5), point(0, 0, 0)}}},
      {"looking along +x", {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)},
       {{point(2, 0, 0), point(0, 0, -2)}, {point(0, 0, 1), point(1, 0, 0)}, {point(0, 3, 0), point(0, 3, 0)}}},
      {"looking straight down, -z at the top", {point(0, 10, 0), point(0, 0, 0), point(0, 0, -1)},
       {{point(0, 0, -4), point(0, 4, -10)}, {point(3, 0, 0), point(3, 0, -10)}}},
      {"an up that is long and leans toward the view", {point(0, 0, 0), point(0, 0, -2), point(0, 5, 3)},
       {{point(1, 2, -3), point(1, 2, -3)}}},
      {"upside down", {point(0, 0, 0), point(0, 0, -1), point(0, -1, 0)},
       {{point(1, 2, -3), point(-1, -2, -3)}}},
  };
  for (const Case& c : cases) {
    for (const Mapping& m : c.mappings) {
      const Vec4 seen = seen_from_camera(c.camera, m.from);
      EXPECT_NEAR(seen.x, m.to.x, 1e-6f) << c.what;
      EXPECT_NEAR(seen.y, m.to.y, 1e-6f) << c.what;
      EXPECT_NEAR(seen.z, m.to.z, 1e-6f) << c.what;
      EXPECT_EQ(seen.w, 1.0f) << c.what;
    }
  }
}

// The eye's own camera keeps every point bit for bit, so a scene that
// names it renders the frames of a scene that names none.
TEST(SceneCamera, TheEyesOwnCameraKeepsEveryPointExactly) {
  const SceneCamera own{point(0, 0, 0), point(0, 0, -1), point(0, 1, 0)};
  // With axes of exactly 0 and 1, every double product and sum is exact, so the single rounding
  // back to float returns each coordinate unchanged, even at 1e-30 and 3e18.
  for (const Vec4& p : {point(1.1f, -100.4f, 0.3f), point(-3.785f, 2.1f, -13.0f), point(1e-30f, 3e18f, -7e-8f)}) {
    const Vec4 seen = seen_from_camera(own, p);
    EXPECT_EQ(seen.x, p.x);
    EXPECT_EQ(seen.y, p.y);
    EXPECT_EQ(seen.z, p.z);
  }
}

// A move and a rotation keep distances: between points, and so every
// radius, light distance and angle the shading uses.
TEST(SceneCamera, KeepsDistances) {
  const SceneCamera camera{point(-4, 4, -2), point(0, -0.4f, -8), point(0.3f, 1, 0.2f)};
  const Vec4 a = point(1, 2, -3), b = point(-2.5f, 0.25f, -9);
  const Vec4 sa = seen_from_camera(camera, a), sb = seen_from_camera(camera, b);
  const auto distance = [](const Vec4& p, const Vec4& q) {
    return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
  };
  EXPECT_NEAR(distance(sa, sb), distance(a, b), 1e-5f);
  // This check measures from the camera's position in the scene and from the origin in the eye
  // frame, which is where that position lands.
  EXPECT_NEAR(distance(sa, point(0, 0, 0)), distance(a, camera.position), 1e-5f);
}

TEST(SceneCamera, FaultsAreFound) {
  struct Case {
    const char* what;
    SceneCamera camera;
    CameraFault fault;
  };
  // The sine threshold is 1e-6. An up of (1e-8, 0, 1) against a view of (0, 0, -1) gives a sine
  // near 1e-8 and faults, while (1e-3, 0, 1) gives about 1e-3 and passes. A view one float step
  // long is normalised before the test, so its sine is 1.
  const Case cases[] = {
      {"sound", {point(0, 1, 3), point(0, 0, -6), point(0, 1, 0)}, CameraFault::none},
      {"look_at at the position", {point(1, 2, 3), point(1, 2, 3), point(0, 1, 0)}, CameraFault::look_at_is_position},
      {"no up", {point(0, 0, 0), point(0, 0, -1), point(0, 0, 0)}, CameraFault::up_is_zero},
      {"up along the view", {point(0, 0, 0), point(0, 0, -1), point(0, 0, 2)}, CameraFault::up_along_view},
      {"up against the view", {point(0, 5, 0), point(0, 0, 0), point(0, 1, 0)}, CameraFault::up_along_view},
      {"up a hair off the view", {point(0, 0, 0), point(0, 0, -1), point(1e-8f, 0, 1)}, CameraFault::up_along_view},
      {"up a little off the view", {point(0, 0, 0), point(0, 0, -1), point(1e-3f, 0, 1)}, CameraFault::none},
      {"look_at a float's step away", {point(1, 1, 1), point(std::nextafter(1.0f, 2.0f), 1, 1), point(0, 1, 0)},
       CameraFault::none},
  };
  for (const Case& c : cases) EXPECT_EQ(camera_fault(c.camera), c.fault) << c.what;
}

}  // namespace
