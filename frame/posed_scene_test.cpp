/*
 * Checks that posed_scene gives each pose's records and name, and that a scene camera carries
 * every pose into its view; records are compared as raw sphere bytes.
 */
#include "frame/posed_scene.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/clocks.h"

namespace {

// Equal only when both hold the same number of spheres with identical bytes, so any float
// difference fails.
bool same_spheres(const SceneContent& a, const SceneContent& b) {
  return a.spheres.size() == b.spheres.size() &&
         std::memcmp(a.spheres.data(), b.spheres.data(), a.spheres.size() * sizeof(Sphere)) == 0;
}

TEST(PosedScene, EachPoseAndItsName) {
  const AnimatedScene& scene = built_in_scene();
  EXPECT_TRUE(same_spheres(posed_scene(scene, FramePose::initial).records, initial_scene()));
  EXPECT_EQ(posed_scene(scene, FramePose::initial).name, "initial scene");

  EXPECT_TRUE(same_spheres(posed_scene(scene, FramePose::clock, 2.5f).records, scene_at_clock(2.5f)));
  // std::to_string prints a float with six decimals, so clock 2.5 is named "clock 2.500000".
  EXPECT_EQ(posed_scene(scene, FramePose::clock, 2.5f).name, "clock 2.500000");

  const PosedScene first = posed_scene(scene, FramePose::first_viewer_frame);
  EXPECT_TRUE(same_spheres(first.records, scene_at_clock(first_viewer_clock())));
  // This also shows the first viewer clock moves the spheres away from the initial pose.
  EXPECT_FALSE(same_spheres(first.records, initial_scene()));
}

// A scene with a camera is posed as the camera sees it, before any clock
// and at one, and a scene without one as it stands.
TEST(PosedScene, ACameraCarriesEveryPoseIntoItsView) {
  AnimatedScene scene = built_in_scene();
  scene.camera = SceneCamera{Vec4(0, 1, 3), Vec4(0, 0, -6), Vec4(0, 1, 0)};
  const SceneContent initial = seen_from_camera(*scene.camera, built_in_scene().initial);
  EXPECT_TRUE(same_spheres(posed_scene(scene, FramePose::initial).records, initial));
  const SceneContent at_clock = seen_from_camera(*scene.camera, built_in_scene().at_clock(2.5f));
  const PosedScene posed = posed_scene(scene, FramePose::clock, 2.5f);
  EXPECT_TRUE(same_spheres(posed.records, at_clock));
  // Light 0 is compared on its own, since same_spheres compares only spheres.
  EXPECT_EQ(std::memcmp(&posed.records.lights[0], &at_clock.lights[0], sizeof(PointLight)), 0);
  // The camera must change the spheres, or the checks above would pass with no camera applied at
  // all.
  EXPECT_FALSE(same_spheres(posed.records, built_in_scene().at_clock(2.5f)));
}

}  // namespace
