// The records one frame shows: the spheres where they stand at one clock,
// the materials and the lights, as the kernel's stores take them.  Posing a
// scene (scene/scene.h) makes one; the host layer uploads it, the host-side
// stores (kernel/host_stores.h) and the reference frame (reference/) read
// it.
#pragma once

#include <span>
#include <vector>

#include "scene/records.h"

class PosedScene {
 public:
  PosedScene() = default;

  // Throws std::invalid_argument when the records do not fit the kernel's
  // stores: more than kMaxSpheres spheres, kMaxMaterials materials or
  // kMaxLights lights.  This is the one place a count is checked: every
  // pose and every copy keeps the counts, and whatever takes a posed scene
  // takes them as they are.
  PosedScene(std::vector<Sphere> spheres, std::vector<Material> materials, std::vector<PointLight> lights);

  std::span<const Sphere> spheres() const { return spheres_; }
  std::span<const Material> materials() const { return materials_; }
  // The trace lights the scene with the first.
  std::span<const PointLight> lights() const { return lights_; }

 private:
  // Posing moves spheres and lights, and adds or removes none.
  friend class Scene;

  std::vector<Sphere> spheres_;
  std::vector<Material> materials_;
  std::vector<PointLight> lights_;
};
