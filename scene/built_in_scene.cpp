/*
 * Builds the built-in scene once from constant tables: the rows become sphere and material
 * records, light 0 is placed, and spheres 1 and 3 get motions, all handed to a Scene.
 */
#include "scene/built_in_scene.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct SphereRow {
  float x, y, z, radius;
  std::uint8_t material;
};

// 0: red, reflecting; 1: green, reflecting, moved by the animation;
// 2: white floor (so large that near the camera it is flat, top at y = -0.4);
// 3: white, refracting, nearest the camera, moved by the animation.
constexpr SphereRow kSpheres[] = {
    {-1.0f, 0.5f, -5.0f, 1.0f, 2},
    {1.0f, 0.5f, -6.0f, 1.0f, 1},
    {0.0f, -100.4f, 0.0f, 100.0f, 0},
    {0.0f, 0.25f, -3.0f, 0.5f, 4},
};

struct MaterialRow {
  float r, g, b, w;
  float ambient, diffuse, specular, shininess, reflection, transparency, refraction_index;
};

// Material 3 is uploaded with the others but no sphere uses it.
constexpr MaterialRow kMaterials[] = {
    {1.0f, 1.0f, 1.0f, 1.0f, 0.05f, 0.4f, 0.55f, 80.0f, 0.75f, 0.0f, -1.0f},
    {0.0f, 1.0f, 0.0f, 1.0f, 0.05f, 0.4f, 0.55f, 80.0f, 0.75f, 0.0f, -1.0f},
    {1.0f, 0.0f, 0.0f, 1.0f, 0.05f, 0.4f, 0.55f, 80.0f, 0.75f, 0.0f, -1.0f},
    {1.0f, 1.0f, 1.0f, 0.2f, 0.05f, 0.4f, 0.55f, 80.0f, 0.75f, 0.0f, -1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.05f, 0.4f, 0.55f, 80.0f, 0.0f, 0.75f, 1.05f},
};

// The tables must match the header's counts, or compilation fails.
static_assert(std::size(kSpheres) == kInitialSphereCount);
static_assert(std::size(kMaterials) == kInitialMaterialCount);

// The moving spheres: base + sin(t) sine + cos(t) cosine.
struct MotionRow {
  int sphere;
  SphereMotion motion;
};

Scene make_built_in_scene() {
  std::vector<Sphere> spheres(std::size(kSpheres));
  for (std::size_t i = 0; i < std::size(kSpheres); ++i) {
    const SphereRow& row = kSpheres[i];
    Sphere& s = spheres[i];
    s.center = Vec4(row.x, row.y, row.z, 1.0f);
    s.radius = row.radius;
    // The renderer reads only radius_sq, so it is worked out here: 0.25 for sphere 3 and 10000 for
    // the floor.
    s.radius_sq = row.radius * row.radius;
    s.material = row.material;
  }
  std::vector<Material> materials(std::size(kMaterials));
  for (std::size_t i = 0; i < std::size(kMaterials); ++i) {
    const MaterialRow& row = kMaterials[i];
    Material& m = materials[i];
    m.color = Vec4(row.r, row.g, row.b, row.w);
    m.ambient = row.ambient;
    m.diffuse = row.diffuse;
    m.specular = row.specular;
    m.shininess = row.shininess;
    m.reflection = row.reflection;
    m.transparency = row.transparency;
    m.refraction_index = row.refraction_index;
  }
  // Only light 0 is placed; light 1 keeps PointLight's default position.
  std::vector<PointLight> lights(kInitialLightCount);
  lights[0].position = Vec4(-1.5f, 2.0f, -4.0f, 1.0f);
  // Sphere 1 goes to (2 sin t, 0.5, cos t - 5) and sphere 3 to (0.5 cos t, 0.5 + 0.5 cos t, -3).
  // At t = 0 they sit at (0, 0.5, -4) and (0.5, 1, -3).
  const MotionRow moving[] = {
      {1, {Vec4(0.0f, 0.5f, -5.0f), Vec4(2.0f, 0.0f, 0.0f), Vec4(0.0f, 0.0f, 1.0f)}},
      {3, {Vec4(0.0f, 0.5f, -3.0f), Vec4(0.0f, 0.0f, 0.0f), Vec4(0.5f, 0.5f, 0.0f)}},
  };
  // One entry per sphere, empty for the spheres that stay still, as Scene requires.
  std::vector<std::optional<SphereMotion>> motions(std::size(kSpheres));
  for (const MotionRow& row : moving) motions[static_cast<std::size_t>(row.sphere)] = row.motion;
  return Scene(PosedScene(std::move(spheres), std::move(materials), std::move(lights)), std::move(motions));
}

}  // namespace

const Scene& built_in_scene() {
  // Built on the first call and kept for the program's life; every caller shares this one const
  // instance.
  static const Scene scene = make_built_in_scene();
  return scene;
}
