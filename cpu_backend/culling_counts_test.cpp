// The culling over counting packs, as the counting kernels run it for the
// roofline: it names the same spheres as over the tables' own packs, and
// counts its work group by group.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "cpu_backend/culling.h"
#include "kernel/host_stores.h"
#include "lanes/counting_lanes.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using Counting = lanes::CountedPack<16>;

HostStores spheres_and_light(const std::vector<Sphere>& spheres, Vec4 light) {
  PointLight point;
  point.position = light;
  return HostStores(PosedScene(spheres, {}, {point}));
}

// `count` spheres scattered in front of the eye, of every size from small
// to large, and a light above them.
HostStores scattered_spheres(int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> across(-6.0f, 6.0f), depth(-20.0f, -3.0f), radius(0.1f, 2.0f);
  std::vector<Sphere> spheres(static_cast<std::size_t>(count));
  for (Sphere& s : spheres) {
    s.center = Vec4(across(random), across(random), depth(random));
    s.radius = radius(random);
    s.radius_sq = s.radius * s.radius;
  }
  return spheres_and_light(spheres, Vec4(1.0f, 8.0f, -4.0f));
}

// Over random blocks, boxes of points and bounds of rays in scenes of 1 to
// 32 spheres: every test names the same spheres over counting packs as over
// the tables' packs, and most name some but not all.
TEST(CullingCounts, CountingPacksNameTheSameSpheres) {
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> column(0, kWidth / 8 - 1), row(0, kHeight / 8 - 1);
  std::uniform_real_distribution<float> coordinate(-6.0f, 6.0f), size(0.0f, 1.5f), direction(-1.0f, 1.0f);
  int partial = 0, trials = 0;
  for (int count = 1; count <= kMaxSpheres; ++count) {
    const HostStores scene = scattered_spheres(count, 1000u + static_cast<std::uint32_t>(count));
    const SceneView view = scene.view();
    const CameraCulling camera = camera_culling(view);
    const ShadowBoxCulling shadow_boxes = shadow_box_culling(view);
    const ContinuationCulling continuations = continuation_culling(view);
    const SphereSet all = first_spheres(count);
    for (int trial = 0; trial < 40; ++trial, trials += 3) {
      const int x0 = column(random) * 8, y0 = row(random) * 8;
      const SphereSet seen = camera_candidates(camera, x0, y0, x0 + 7, y0 + 7, kWidth, kHeight);
      EXPECT_EQ(camera_candidates<Counting>(camera, x0, y0, x0 + 7, y0 + 7, kWidth, kHeight), seen);

      PointBox box;
      RayBounds bounds;
      for (int axis = 0; axis < 3; ++axis) {
        box.low[axis] = bounds.low[axis] = coordinate(random) - 10.0f * static_cast<float>(axis == 2);
        box.high[axis] = bounds.high[axis] = box.low[axis] + size(random);
        bounds.least_direction[axis] = direction(random);
        bounds.greatest_direction[axis] = bounds.least_direction[axis] + size(random);
      }
      const SphereSet shadowed = shadow_box_candidates(shadow_boxes, box);
      EXPECT_EQ(shadow_box_candidates<Counting>(shadow_boxes, box), shadowed);
      const SphereSet met = continuation_candidates(continuations, bounds);
      EXPECT_EQ(continuation_candidates<Counting>(continuations, bounds), met);

      for (const SphereSet set : {seen, shadowed & all, met & all}) partial += set != 0 && set != all;
    }
  }
  EXPECT_GT(partial, trials / 4);
}

// A test's count is its set-up and then the same work for each group of
// spheres it takes: with 0, 1 and 2 groups the counts step evenly, and each
// group's packs are loaded from the table.  Every sphere a test keeps has
// had a lane of its mask read.
TEST(CullingCounts, EachGroupOfSpheresCountsTheSameWork) {
  // `count` spheres straight ahead and close, which no test culls.
  const auto ahead = [](int count) {
    std::vector<Sphere> spheres(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Sphere& s = spheres[static_cast<std::size_t>(i)];
      s.center = Vec4(0.01f * static_cast<float>(i), 0.0f, -5.0f);
      s.radius = 1.0f;
      s.radius_sq = 1.0f;
    }
    return spheres_and_light(spheres, Vec4(0.0f, 10.0f, -5.0f));
  };
  // Points just under the spheres, on the line from the light through
  // them; rays from about the eye, heading into -z.
  const Vec4 under(0.0f, -1.2f, -5.0f);
  PointBox box;
  RayBounds bounds;
  for (int axis = 0; axis < 3; ++axis) {
    const float middle = axis == 0 ? under.x : (axis == 1 ? under.y : under.z);
    box.low[axis] = middle - 0.1f;
    box.high[axis] = middle + 0.1f;
    bounds.low[axis] = -0.1f;
    bounds.high[axis] = 0.1f;
    bounds.least_direction[axis] = axis == 2 ? -1.0f : 0.0f;
    bounds.greatest_direction[axis] = axis == 2 ? -0.5f : 0.0f;
  }
  struct Case {
    const char* what;
    int spheres_per_group;
    std::uint64_t packs_per_group;  // of the table's, each of 16 lanes
    std::function<SphereSet(const SceneView&)> test;
  };
  const Case cases[] = {
      {"camera", CameraCulling::kSpheresPerGroup, 4,
       [&](const SceneView& view) {
         return camera_candidates<Counting>(camera_culling(view), 320, 240, 327, 247, kWidth, kHeight);
       }},
      {"shadow box", ShadowBoxCulling::kSpheresPerGroup, 8,
       [&](const SceneView& view) { return shadow_box_candidates<Counting>(shadow_box_culling(view), box); }},
      {"continuation", ContinuationCulling::kSpheresPerGroup, 4,
       [&](const SceneView& view) {
         return continuation_candidates<Counting>(continuation_culling(view), bounds);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lanes::OpCounts counts[3];
    for (int groups = 0; groups < 3; ++groups) {
      const HostStores scene = ahead(groups * c.spheres_per_group);
      const SceneView view = scene.view();
      SphereSet kept = 0;
      counts[groups] = lanes::ops_counted_by([&] { kept = c.test(view); });
      EXPECT_EQ(kept, first_spheres(groups * c.spheres_per_group));
      // Every sphere's verdict is read: lane by lane, or a group's at once
      // as one mask operation over its lanes.
      EXPECT_GE(counts[groups].lane_reads + counts[groups].mask_ops,
                static_cast<std::uint64_t>(groups * c.spheres_per_group));
    }
    const lanes::OpCounts first = counts[1] - counts[0], second = counts[2] - counts[1];
    EXPECT_GT(first.other, 0u);
    EXPECT_GT(first.compares, 0u);
    EXPECT_EQ(first.loads, 16 * c.packs_per_group);
    EXPECT_EQ(second, first);
  }
}

}  // namespace
