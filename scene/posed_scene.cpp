/*
 * Builds posed scenes by first moving the three record vectors in, then rejecting any count above
 * its store's capacity.
 */
#include "scene/posed_scene.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace {

void check_fits(std::size_t count, int capacity, const char* what) {
  // A count equal to the capacity passes: 32 spheres fit, while 33 throw "a scene holds at most 32
  // spheres, not 33".
  if (count > static_cast<std::size_t>(capacity)) {
    throw std::invalid_argument("a scene holds at most " + std::to_string(capacity) + " " + what + ", not " +
                                std::to_string(count));
  }
}

}  // namespace

PosedScene::PosedScene(std::vector<Sphere> spheres, std::vector<Material> materials, std::vector<PointLight> lights)
    : spheres_(std::move(spheres)), materials_(std::move(materials)), lights_(std::move(lights)) {
  check_fits(spheres_.size(), kMaxSpheres, "spheres");
  check_fits(materials_.size(), kMaxMaterials, "materials");
  check_fits(lights_.size(), kMaxLights, "lights");
}
