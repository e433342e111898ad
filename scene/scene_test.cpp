#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "scene/built_in_scene.h"

namespace {

template <class Record>
bool same_bytes(std::span<const Record> a, std::span<const Record> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

bool same_records(const PosedScene& a, const PosedScene& b) {
  return same_bytes(a.spheres(), b.spheres()) && same_bytes(a.materials(), b.materials()) &&
         same_bytes(a.lights(), b.lights());
}

Sphere sphere_at(Vec4 center, std::uint8_t material = 0) {
  Sphere s;
  s.center = center;
  s.radius = 1.0f;
  s.radius_sq = 1.0f;
  s.material = material;
  return s;
}

PointLight light_at(Vec4 position) {
  PointLight light;
  light.position = position;
  return light;
}

// Sphere 1 at (2 sin t, 0.5, cos t - 5), sphere 3 at (0.5 cos t, 0.5 +
// 0.5 cos t, -3): the two ends of the motion.  Nothing else of the records
// changes.
TEST(ScenePose, TheBuiltInSpheresAtZeroAndPi) {
  struct Case {
    float t;
    Vec4 sphere_1;
    Vec4 sphere_3;
  };
  const Case cases[] = {
      {0.0f, Vec4(0.0f, 0.5f, -4.0f), Vec4(0.5f, 1.0f, -3.0f)},
      {3.14159265f, Vec4(0.0f, 0.5f, -6.0f), Vec4(-0.5f, 0.0f, -3.0f)},
  };
  const PosedScene& before = built_in_scene().records();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    const PosedScene posed = built_in_scene().pose(c.t);
    const Vec4 got[] = {posed.spheres()[1].center, posed.spheres()[3].center};
    const Vec4 want[] = {c.sphere_1, c.sphere_3};
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-6f);
      EXPECT_NEAR(got[i].y, want[i].y, 1e-6f);
      EXPECT_NEAR(got[i].z, want[i].z, 1e-6f);
      EXPECT_EQ(got[i].w, 1.0f);
    }
    // Every byte but the two moving centres is as it was.
    std::vector<Sphere> spheres(before.spheres().begin(), before.spheres().end());
    spheres[1].center = posed.spheres()[1].center;
    spheres[3].center = posed.spheres()[3].center;
    EXPECT_TRUE(same_records(posed, PosedScene(spheres, {before.materials().begin(), before.materials().end()},
                                               {before.lights().begin(), before.lights().end()})));
  }
}

// Without a clock the records are as they stand; a sphere with a motion
// stands wherever its motion puts it at a clock, its centre as the motion
// makes it whole (base included), and a sphere without one stays.
TEST(ScenePose, MotionsPlaceTheirSpheresAndOnlyAtAClock) {
  const SphereMotion motion{Vec4(0.0f, 0.0f, -4.0f), Vec4(1.0f, 0.0f, 0.0f), Vec4(0.0f, 0.0f, 0.0f)};
  const Scene scene(PosedScene({sphere_at(Vec4(5.0f, 5.0f, 5.0f)), sphere_at(Vec4(-1.0f, 2.0f, -7.0f))},
                               {Material{}}, {light_at(Vec4(0.0f, 3.0f, 0.0f))}),
                    {motion, std::nullopt});
  EXPECT_TRUE(same_records(scene.pose(std::nullopt), scene.records()));
  for (const float t : {0.0f, 0.5f, 2.0f}) {
    const PosedScene posed = scene.pose(t);
    const Vec4 moved = center_at_clock(motion, t);
    EXPECT_EQ(std::memcmp(&posed.spheres()[0].center, &moved, sizeof(Vec4)), 0) << t;
    EXPECT_EQ(posed.spheres()[0].center.y, 0.0f) << t;
    EXPECT_TRUE(same_bytes(posed.spheres().subspan(1), scene.records().spheres().subspan(1))) << t;
    EXPECT_TRUE(same_bytes(posed.lights(), scene.records().lights())) << t;
  }
}

// A scene with a camera is posed as the camera sees it, before any clock
// and at one: every centre and every light position, after the motions.
TEST(ScenePose, ACameraCarriesEveryPoseIntoItsView) {
  const SceneCamera camera{Vec4(0, 1, 3), Vec4(0, 0, -6), Vec4(0, 1, 0)};
  const Scene& plain = built_in_scene();
  const std::vector<std::optional<SphereMotion>> motions(plain.motions().begin(), plain.motions().end());
  const Scene seen(plain.records(), motions, camera);
  for (const std::optional<float> clock : {std::optional<float>(), std::optional<float>(2.5f)}) {
    const PosedScene want = plain.pose(clock);
    const PosedScene got = seen.pose(clock);
    for (std::size_t i = 0; i < want.spheres().size(); ++i) {
      const Vec4 center = seen_from_camera(camera, want.spheres()[i].center);
      EXPECT_EQ(std::memcmp(&got.spheres()[i].center, &center, sizeof(Vec4)), 0) << "sphere " << i;
      EXPECT_EQ(got.spheres()[i].radius_sq, want.spheres()[i].radius_sq);
    }
    for (std::size_t i = 0; i < want.lights().size(); ++i) {
      const Vec4 position = seen_from_camera(camera, want.lights()[i].position);
      EXPECT_EQ(std::memcmp(&got.lights()[i].position, &position, sizeof(Vec4)), 0) << "light " << i;
    }
    EXPECT_TRUE(same_bytes(got.materials(), want.materials()));
    EXPECT_FALSE(same_bytes(got.spheres(), want.spheres()));
  }
}

// What a scene cannot be: motions that are not one per sphere, or a camera
// that has no way to look or no way up.
TEST(Scene, RefusesMotionsOfAnotherCountAndACameraWithAFault) {
  const PosedScene records({sphere_at(Vec4(0, 0, -5)), sphere_at(Vec4(1, 0, -5))}, {Material{}},
                           {light_at(Vec4(0, 2, 0))});
  const SphereMotion still{};
  EXPECT_THROW(Scene(records, {still}), std::invalid_argument);
  EXPECT_THROW(Scene(records, {still, still, still}), std::invalid_argument);
  EXPECT_NO_THROW(Scene(records, {still, std::nullopt}));
  EXPECT_EQ(Scene(records).motions().size(), 2u);
  EXPECT_THROW(Scene(records, {}, SceneCamera{Vec4(1, 2, 3), Vec4(1, 2, 3), Vec4(0, 1, 0)}), std::invalid_argument);
  EXPECT_THROW(Scene(records, {}, SceneCamera{Vec4(0, 0, 0), Vec4(0, 0, -1), Vec4(0, 0, 2)}), std::invalid_argument);
}

// The counts are checked where the records are made: up to each store's
// capacity, none of each included.
TEST(PosedScene, HoldsWhatTheStoresHoldAndNoMore) {
  struct Case {
    std::size_t spheres, materials, lights;
    bool fits;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {kMaxSpheres, kMaxMaterials, kMaxLights, true},
      {kMaxSpheres + 1, 1, 1, false},
      {1, kMaxMaterials + 1, 1, false},
      {1, 1, kMaxLights + 1, false},
  };
  for (const Case& c : cases) {
    const auto make = [&] {
      return PosedScene(std::vector<Sphere>(c.spheres), std::vector<Material>(c.materials),
                        std::vector<PointLight>(c.lights));
    };
    if (c.fits) {
      const PosedScene scene = make();
      EXPECT_EQ(scene.spheres().size(), c.spheres);
      EXPECT_EQ(scene.materials().size(), c.materials);
      EXPECT_EQ(scene.lights().size(), c.lights);
    } else {
      EXPECT_THROW(make(), std::invalid_argument) << c.spheres << " " << c.materials << " " << c.lights;
    }
  }
}

}  // namespace
