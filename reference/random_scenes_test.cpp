// Scenes nobody tuned the trace for: random counts from 1 to the store's 32,
// sizes from specks to walls, specks grazing the culling's planes, reflecting, refracting and matte materials,
// spheres that overlap, stand inside one another or behind the eye, and a
// light anywhere.  Each is traced twice over: every kernel variant against
// the scalar trace, word for word (the packed trace culls spheres per group
// of rays, so this is also the test that its culling is conservative), and
// the scalar frame against the double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cpu_backend/block_trace.h"
#include "runtime/runtime.h"
#include "kernel/host_stores.h"
#include "kernel/launch_shape.h"
#include "reference/reference_frame.h"
#include "scene/posed_scene.h"

namespace {

float uniform(std::mt19937& rng, float low, float high) {
  return std::uniform_real_distribution<float>(low, high)(rng);
}

// Fractional exponents make the specular term NaN wherever the base is
// negative, and where the base crosses zero its sign is rounding's choice:
// a speckled curve of black pixels that no precision agrees on.
// Three draws in x, y, z order: the order in which a call's arguments are
// evaluated is the compiler's choice, and every compiler must see the same
// scenes.
Vec4 uniform_point(std::mt19937& rng, Vec4 low, Vec4 high) {
  const float x = uniform(rng, low.x, high.x);
  const float y = uniform(rng, low.y, high.y);
  const float z = uniform(rng, low.z, high.z);
  return Vec4(x, y, z);
}

Material random_material(std::mt19937& rng, bool fractional_exponents, bool may_be_glass) {
  Material m;
  m.color = uniform_point(rng, Vec4(0.0f, 0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f));
  m.ambient = uniform(rng, 0.0f, 0.2f);
  m.diffuse = uniform(rng, 0.2f, 0.8f);
  m.specular = uniform(rng, 0.0f, 1.0f);
  // Whole exponents (80 among them, the built-in scene's) and fractional ones.
  const float exponents[] = {1.0f, 2.0f, 7.0f, 20.0f, 80.0f, 80.0f, 128.0f, 3.5f, 55.25f};
  m.shininess = exponents[std::uniform_int_distribution<int>(0, fractional_exponents ? 8 : 6)(rng)];
  int kind = std::uniform_int_distribution<int>(0, 2)(rng);
  if (kind == 1 && !may_be_glass) kind = 0;
  switch (kind) {
    case 0:  // a mirror
      m.reflection = uniform(rng, 0.2f, 0.9f);
      break;
    case 1:  // glass
      m.transparency = uniform(rng, 0.3f, 0.9f);
      m.refraction_index = uniform(rng, 1.0f, 1.6f);
      break;
    default:  // matte
      break;
  }
  return m;
}

// Most spheres in front of the eye, within the view or near it; some
// behind it, some large enough to wrap others, some inside others.  No
// surface passes within a unit of the eye, and glass stands apart, neither
// large nor touching another sphere: there single precision alone decides
// a ray's path (whether a point on one surface lies inside another, where a
// refracted ray goes next), and a frame would differ from the reference by
// rounding rather than by any fault.
constexpr int kWidth = 240;
constexpr int kHeight = 176;

// A small sphere just outside the left side of the pyramid of an 8 x 8
// block's camera rays, by a few millionths to a ten-thousandth of its
// radius: the rays of the block's first column pass it at about its
// radius, where the single-precision test hits or misses by rounding.
// Culling it for the block is only right with a margin for that rounding.
Sphere grazing_sphere(std::mt19937& rng) {
  const int x0 = 8 * std::uniform_int_distribution<int>(1, kWidth / 8 - 1)(rng);
  const int y = std::uniform_int_distribution<int>(0, kHeight - 1)(rng);
  const double f = static_cast<double>(focal_length(kWidth));
  const double dx = x0 - kWidth / 2, dy = y - kHeight / 2, dz = -f;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double normal_length = std::sqrt(f * f + dx * dx);  // of the side's normal (f, 0, dx)
  const double distance = std::uniform_real_distribution<double>(4.0, 30.0)(rng);
  const double radius = distance * std::uniform_real_distribution<double>(0.002, 0.01)(rng);
  const double outside = radius * (1.0 + std::uniform_real_distribution<double>(1e-6, 1e-4)(rng));
  Sphere s;
  s.center = Vec4(static_cast<float>(distance * dx / length - outside * f / normal_length),
                  static_cast<float>(distance * dy / length),
                  static_cast<float>(distance * dz / length - outside * dx / normal_length));
  s.radius = static_cast<float>(radius);
  return s;
}

// For the reference, `apart` keeps every sphere clear of the others: where
// surfaces cross, whether a point of one lies inside the other is again
// rounding's choice, and with it what its shadow and continuation rays see.
PosedScene random_scene(std::mt19937& rng, bool fractional_exponents, bool apart) {
  struct {
    std::vector<Sphere> spheres;
    std::vector<Material> materials;
  } scene;  // the records so far
  const int materials = std::uniform_int_distribution<int>(1, kMaxMaterials)(rng);
  // Material 0, for the large spheres, is never glass.
  for (int i = 0; i < materials; ++i) scene.materials.push_back(random_material(rng, fractional_exponents, i > 0));
  const int spheres = std::uniform_int_distribution<int>(1, kMaxSpheres)(rng);
  while (static_cast<int>(scene.spheres.size()) < spheres) {
    const int i = static_cast<int>(scene.spheres.size());
    Sphere s;
    s.material = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, materials - 1)(rng));
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);  // 4 to 9: in view
    if (kind == 0 && i > 0 && !apart) {
      // Inside (or overlapping) an earlier sphere.
      const Sphere& outer = scene.spheres[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, i - 1)(rng))];
      const Vec4 offset = uniform_point(rng, Vec4(-0.5f, -0.5f, -0.5f), Vec4(0.5f, 0.5f, 0.5f));
      s.center = Vec4(outer.center.x + offset.x * outer.radius, outer.center.y + offset.y * outer.radius,
                      outer.center.z + offset.z * outer.radius);
      s.radius = outer.radius * uniform(rng, 0.2f, 0.9f);
    } else if (kind == 3 && !apart) {
      s = grazing_sphere(rng);
    } else if (kind == 1) {
      s.center = uniform_point(rng, Vec4(-4.0f, -3.0f, 0.5f), Vec4(4.0f, 3.0f, 6.0f));  // behind
      s.radius = uniform(rng, 0.2f, 2.0f);
    } else if (kind == 2) {
      s.center = uniform_point(rng, Vec4(-1.0f, -60.0f, -10.0f), Vec4(1.0f, -40.0f, 0.0f));
      s.radius = uniform(rng, 38.0f, 50.0f);  // a floor
      s.material = 0;
    } else {
      const float z = uniform(rng, -14.0f, -1.5f);
      const Vec4 across = uniform_point(rng, Vec4(-0.6f, -0.45f, 0.0f), Vec4(0.6f, 0.45f, 0.0f));
      s.center = Vec4(across.x * z, across.y * z, z);
      s.radius = uniform(rng, 0.05f, 1.5f);
    }
    s.radius_sq = s.radius * s.radius;
    const float from_eye = std::sqrt(s.center.x * s.center.x + s.center.y * s.center.y + s.center.z * s.center.z);
    if (std::fabs(from_eye - s.radius) < 1.0f) continue;
    const auto glass = [&](const Sphere& sphere) { return scene.materials[sphere.material].transparency > 0.0f; };
    bool touches = false;
    for (const Sphere& other : scene.spheres) {
      const float dx = other.center.x - s.center.x, dy = other.center.y - s.center.y, dz = other.center.z - s.center.z;
      const bool clear = std::sqrt(dx * dx + dy * dy + dz * dz) > other.radius + s.radius + 0.05f;
      touches = touches || (!clear && (glass(other) || glass(s) || apart));
    }
    if (touches) continue;
    scene.spheres.push_back(s);
  }
  PointLight light;
  light.position = uniform_point(rng, Vec4(-5.0f, 0.0f, -8.0f), Vec4(5.0f, 6.0f, 2.0f));
  return PosedScene(std::move(scene.spheres), std::move(scene.materials), {light});
}

std::vector<std::uint32_t> trace_in_blocks(const CpuKernel& kernel, const SceneView& scene, int width, int height) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0u);
  blockDim = dim3(kBlockSide, kBlockSide, 1);
  for (int by = 0; by < height / kBlockSide; ++by) {
    for (int bx = 0; bx < width / kBlockSide; ++bx) {
      blockIdx = uint3{static_cast<unsigned>(bx), static_cast<unsigned>(by), 0};
      kernel.trace_block(scene, pixels.data(), width, height);
    }
  }
  return pixels;
}

constexpr int kScenes = 40;

TEST(RandomScenes, EveryKernelEqualsTheScalarTraceWordForWord) {
  std::mt19937 rng(20261211);
  for (int n = 0; n < kScenes; ++n) {
    const PosedScene content = random_scene(rng, /*fractional_exponents=*/true, /*apart=*/false);
    const HostStores scene(content);
    std::vector<std::uint32_t> scalar(static_cast<std::size_t>(kWidth) * kHeight);
    trace_frame_scalar(scene.view(), kWidth, kHeight, scalar.data());
    for (const CpuKernel& kernel : cpu_kernels()) {
      const std::vector<std::uint32_t> traced = trace_in_blocks(kernel, scene.view(), kWidth, kHeight);
      int differing = 0;
      std::size_t first = 0;
      for (std::size_t i = 0; i < traced.size(); ++i) {
        if (traced[i] != scalar[i] && differing++ == 0) first = i;
      }
      EXPECT_EQ(differing, 0) << kernel.name << " kernel, " << kernel.lanes << " lanes, scene " << n << " ("
                              << content.spheres().size() << " spheres), first at x " << first % kWidth << " y "
                              << first / kWidth;
    }
  }
}

TEST(RandomScenes, FramesMatchTheReference) {
  std::mt19937 rng(20261212);
  for (int n = 0; n < kScenes; ++n) {
    const PosedScene content = random_scene(rng, /*fractional_exponents=*/false, /*apart=*/true);
    const HostStores scene(content);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
    trace_frame_scalar(scene.view(), kWidth, kHeight, frame.data());
    const reference::FrameComparison c =
        reference::compare_frames(frame, reference::reference_frame(content, kWidth, kHeight));
    EXPECT_TRUE(c.matches()) << "scene " << n << " (" << content.spheres().size() << " spheres): " << c.differing
                             << " of " << c.pixels << " pixels differ (at most " << c.allowed()
                             << " may); largest difference " << c.largest_difference;
  }
}

}  // namespace
