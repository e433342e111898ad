/*
 * Builds a Scene and checks its motions and camera once. Posing copies the records, moves the
 * animated spheres to a clock, then carries everything into the camera's frame.
 */
#include "scene/scene.h"

#include <stdexcept>
#include <string>
#include <utility>

Scene::Scene(PosedScene records, std::vector<std::optional<SphereMotion>> motions, std::optional<SceneCamera> camera)
    : records_(std::move(records)), motions_(std::move(motions)), camera_(std::move(camera)) {
  const std::size_t spheres = records_.spheres().size();
  // An empty motion list means no sphere moves: four spheres with {} get four empty motions.
  if (motions_.empty()) motions_.resize(spheres);
  if (motions_.size() != spheres) {
    throw std::invalid_argument("a scene of " + std::to_string(spheres) + " spheres takes one motion or none each, not " +
                                std::to_string(motions_.size()) + " motions");
  }
  if (camera_ && camera_fault(*camera_) != CameraFault::none) {
    throw std::invalid_argument("a scene's camera needs a way to look and a way up");
  }
}

PosedScene Scene::pose(std::optional<float> clock) const {
  PosedScene posed = records_;
  if (clock) {
    for (std::size_t i = 0; i < motions_.size(); ++i) {
      if (motions_[i]) posed.spheres_[i].center = center_at_clock(*motions_[i], *clock);
    }
  }
  // Motions place centres in scene coordinates, so the camera is applied after them. Radii stay as
  // they are, since a move and a rotation keep lengths.
  if (camera_) {
    for (Sphere& sphere : posed.spheres_) sphere.center = seen_from_camera(*camera_, sphere.center);
    for (PointLight& light : posed.lights_) light.position = seen_from_camera(*camera_, light.position);
  }
  return posed;
}
