/*
 * Builds the poses the trace takes from an AnimatedScene: each moving sphere's centre placed by
 * its motion at the clock, then every centre and light position carried into the camera's view
 * when there is one.
 */
#include "scene/scene_content.h"

#include <utility>

SceneContent seen_from_camera(const SceneCamera& camera, SceneContent pose) {
  for (Sphere& sphere : pose.spheres) sphere.center = seen_from_camera(camera, sphere.center);
  for (PointLight& light : pose.lights) light.position = seen_from_camera(camera, light.position);
  return pose;
}

SceneContent AnimatedScene::initial_pose() const {
  return camera ? seen_from_camera(*camera, initial) : initial;
}

SceneContent AnimatedScene::at_clock(float t) const {
  SceneContent pose = initial;
  // Bounded by both sizes, so spheres past the end of motions stay where they stand.
  for (std::size_t i = 0; i < pose.spheres.size() && i < motions.size(); ++i) {
    if (motions[i]) pose.spheres[i].center = center_at_clock(*motions[i], t);
  }
  return camera ? seen_from_camera(*camera, std::move(pose)) : pose;
}

namespace {

AnimatedScene make_built_in_scene() {
  AnimatedScene scene{initial_scene(), {}, std::nullopt};
  // One empty entry per sphere first, so animated_spheres() can fill its entries by sphere index.
  scene.motions.resize(scene.initial.spheres.size());
  for (const AnimatedSphere& moving : animated_spheres()) scene.motions[moving.sphere] = moving.motion;
  return scene;
}

}  // namespace

const AnimatedScene& built_in_scene() {
  // Made on the first call and kept.
  static const AnimatedScene scene = make_built_in_scene();
  return scene;
}
