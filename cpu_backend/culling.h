// Which spheres a group of camera rays can hit at all, tested once for the
// group rather than lane by lane: the packed trace then skips, for all of
// the group's packs, every sphere that none of its rays could reach.
//
// The camera rays through a rectangle of pixels fill a pyramid from the eye,
// bounded by four planes through the eye, and all of them head into -z.  A
// sphere is culled when it lies wholly outside one of those planes, or
// wholly behind the eye, by its radius and a margin of 1/256 of its
// reach from the eye.  Then every ray of the group passes it at a distance
// of more than radius plus margin, far more than the per-lane test's
// rounding can bridge (a few ulps of the squared distances, which a margin
// of sqrt(ulp), about 1/4000 of the size, already covers) and far more than
// the rounding of the test here: a sphere culled here is one that each
// lane's own test, in single precision, finds missed, so culling it changes
// no pixel.
//
// CPU builds only: the packed trace is the CPU back-end's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>

#include "cpu_backend/pack_trace.h"
#include "kernel/scene_view.h"
#include "kernel/trace.h"
#include "lanes/simd_lanes.h"

inline constexpr float kCullingMargin = 1.0f / 256.0f;

// The traced spheres as the test takes them, four at a time: in a group,
// four lanes to a sphere, one for each side of the pyramid, lane 4k + j
// pairing the group's sphere k with side j (left, right, bottom, top).
// Made once per block; only the groups that hold traced spheres are filled.
struct CameraCulling {
  static constexpr int kSpheresPerGroup = 4;
  static constexpr int kGroups = kMaxSpheres / kSpheresPerGroup;
  using Lanes = lanes::Pack<4 * kSpheresPerGroup>;
  struct Group {
    Lanes center_x, center_y, center_z;
    Lanes reach_sq;  // (radius + margin) squared
  };
  int groups;  // those that hold traced spheres
  Group group[kGroups];
  // Bit i set: sphere i lies wholly behind the eye (z > 0), out of reach
  // of every camera ray.
  SphereSet behind_eye;
  SphereSet traced;  // the traced spheres
};

inline CameraCulling camera_culling(const SceneView& scene) {
  constexpr int kPerGroup = CameraCulling::kSpheresPerGroup;
  const int count = traced_sphere_count(scene);
  // Spheres past the count repeat the last one, so a group's spare lanes
  // cull nothing that matters and read nothing undefined.
  float center_x[kMaxSpheres], center_y[kMaxSpheres], center_z[kMaxSpheres], reach_sq[kMaxSpheres];
  SphereSet behind_eye = 0;
  for (int i = 0; i < count; ++i) {
    const SphereData s = fetch_sphere(scene, i);
    const float radius = std::sqrt(s.radius_sq);
    const float distance = vec_length(s.center);  // from the eye, at the origin
    const float reach = radius + kCullingMargin * (distance + radius);
    center_x[i] = s.center.x;
    center_y[i] = s.center.y;
    center_z[i] = s.center.z;
    reach_sq[i] = reach * reach;
    if (s.center.z > reach) behind_eye |= 1u << i;
  }
  CameraCulling culling;
  culling.groups = (count + kPerGroup - 1) / kPerGroup;
  culling.behind_eye = behind_eye;
  culling.traced = first_spheres(count);
  using Lanes = CameraCulling::Lanes;
  for (int g = 0; g < culling.groups; ++g) {
    const auto of_sphere = [&](const float* values) {
      return Lanes([&](auto lane) {
        const int i = g * kPerGroup + static_cast<int>(lane) / 4;
        return values[i < count ? i : count - 1];
      });
    };
    culling.group[g] = {of_sphere(center_x), of_sphere(center_y), of_sphere(center_z), of_sphere(reach_sq)};
  }
  return culling;
}

// The spheres that a camera ray through a pixel of [x0, x1] x [y0, y1] (in
// pixels, inclusive) of a width x height frame may hit.  `Lanes` is the
// table's pack or its counting twin (lanes::PackBeside), which counts the
// test for the roofline.
template <class Lanes = CameraCulling::Lanes>
SphereSet camera_candidates(const CameraCulling& spheres, int x0, int y0, int x1, int y1, int width, int height) {
  // The camera ray's unnormalised direction is (x - width/2, y - height/2,
  // -f).  Inward normals of the sides, on which every such direction of the
  // rectangle is >= 0: left (f, 0, x0'), right (-f, 0, -x1'), bottom
  // (0, f, y0'), top (0, -f, -y1'), primes measured from the frame's centre.
  // The x and y parts are f times these signs, the same for every group.
  static const Lanes sign_x([](auto lane) { return lane % 4 == 0 ? 1.0f : (lane % 4 == 1 ? -1.0f : 0.0f); });
  static const Lanes sign_y([](auto lane) { return lane % 4 == 2 ? 1.0f : (lane % 4 == 3 ? -1.0f : 0.0f); });
  const float f = focal_length(width);
  const float sides_z[4] = {static_cast<float>(x0 - width / 2), -static_cast<float>(x1 - width / 2),
                            static_cast<float>(y0 - height / 2), -static_cast<float>(y1 - height / 2)};
  // Filled through memory rather than lane by lane from the four values,
  // which GCC compiles to a register-to-register vmovq that callgrind, which
  // counts the AVX2 build's instructions, cannot decode.
  alignas(64) float lanes_z[Lanes::size()];
  for (int lane = 0; lane < static_cast<int>(Lanes::size()); ++lane) lanes_z[lane] = sides_z[lane % 4];
  const Lanes normal_z(lanes_z, lanes::stdx::vector_aligned);
  const Lanes normal_sq = Lanes(f * f) + normal_z * normal_z;
  const Lanes f_x = Lanes(f) * sign_x;
  const Lanes f_y = Lanes(f) * sign_y;
  SphereSet candidates = 0;
  for (int g = 0; g < spheres.groups; ++g) {
    const CameraCulling::Group& group = spheres.group[g];
    const auto& center_x = lanes::beside<Lanes>(group.center_x);
    const auto& center_y = lanes::beside<Lanes>(group.center_y);
    const auto& center_z = lanes::beside<Lanes>(group.center_z);
    const Lanes along = f_x * center_x + f_y * center_y + normal_z * center_z;
    // along < -reach |n|, without the square root.
    const auto outside = along < 0.0f && along * along > lanes::beside<Lanes>(group.reach_sq) * normal_sq;
    for (int k = 0; k < CameraCulling::kSpheresPerGroup; ++k) {
      // Without a branch: whether a sphere is culled follows the rays, not
      // a pattern the branch predictor can learn.
      const SphereSet culled = static_cast<SphereSet>(outside[4 * k]) | static_cast<SphereSet>(outside[4 * k + 1]) |
                               static_cast<SphereSet>(outside[4 * k + 2]) | static_cast<SphereSet>(outside[4 * k + 3]);
      candidates |= (culled ^ 1u) << (g * CameraCulling::kSpheresPerGroup + k);
    }
  }
  return candidates & spheres.traced & ~spheres.behind_eye;
}

// Which spheres a shadow ray may meet, by the sphere its point lies on.  A
// shadow ray from a point P of sphere i heads for the light L, and the
// search counts hits on either side of L, so the ray meets only spheres
// that the line through L and P meets.  The lines through L that meet a
// sphere form a double cone about the line from L to its centre, of
// half-angle asin(radius / distance); a sphere j whose cone does not meet
// sphere i's is missed by every shadow ray from sphere i.  Both radii are
// widened by 1/256 of the distances the ray's test works with (from P to
// sphere j's centre, at most |Ci - Cj| + ri), far more than the rounding
// of P, of the ray's direction and of the test in single precision (a few
// ulps of those distances squared) can bridge, so a sphere culled here is
// one that each lane's own test finds missed.
//
// Made once per scene and light: a pair test for every two spheres.
struct ShadowCulling {
  // Bit j of may_block[i]: a shadow ray from a point of sphere i may meet
  // sphere j.  Sphere i itself is always in it: the search tests a point's
  // own sphere once a sphere numbered below it has been stored.
  SphereSet may_block[kMaxSpheres];
};

inline ShadowCulling shadow_culling(const SceneView& scene) {
  struct Cone {
    double x, y, z;  // from the light to the centre
    double distance;
  };
  const int count = traced_sphere_count(scene);
  SphereData spheres[kMaxSpheres];
  Cone cones[kMaxSpheres];
  for (int i = 0; i < count; ++i) {
    spheres[i] = fetch_sphere(scene, i);
    const double x = static_cast<double>(spheres[i].center.x) - scene.light_position.x;
    const double y = static_cast<double>(spheres[i].center.y) - scene.light_position.y;
    const double z = static_cast<double>(spheres[i].center.z) - scene.light_position.z;
    cones[i] = {x, y, z, std::sqrt(x * x + y * y + z * z)};
  }
  ShadowCulling culling;
  for (int i = 0; i < count; ++i) {
    culling.may_block[i] = 1u << i;
    const double radius_i = std::sqrt(static_cast<double>(spheres[i].radius_sq));
    for (int j = 0; j < count; ++j) {
      if (j == i) continue;
      const double radius_j = std::sqrt(static_cast<double>(spheres[j].radius_sq));
      const double dx = cones[i].x - cones[j].x, dy = cones[i].y - cones[j].y, dz = cones[i].z - cones[j].z;
      const double margin = kCullingMargin * (std::sqrt(dx * dx + dy * dy + dz * dz) + radius_i + radius_j);
      const double sin_i = (radius_i + margin) / cones[i].distance;
      const double sin_j = (radius_j + margin) / cones[j].distance;
      bool may_meet = true;
      // NaN (a radius or centre beyond float range) keeps the sphere.
      if (sin_i < 1.0 && sin_j < 1.0) {
        // The cones meet where the angle between their axes' lines is no
        // more than the sum of their half-angles: cos(angle) >= cos(sum).
        const double cos_sum = std::sqrt(1.0 - sin_i * sin_i) * std::sqrt(1.0 - sin_j * sin_j) - sin_i * sin_j;
        const double cos_axes = std::fabs(cones[i].x * cones[j].x + cones[i].y * cones[j].y + cones[i].z * cones[j].z) /
                                (cones[i].distance * cones[j].distance);
        may_meet = !(cos_sum > 0.0 && cos_axes < cos_sum);
      }
      if (may_meet) culling.may_block[i] |= 1u << j;
    }
  }
  return culling;
}

// The spheres that the shadow rays of the lanes in `wanted` may meet, each
// lane's point lying on the sphere its index names: the union of their
// rows, once per distinct index.  An index outside the table (a lane that
// stored nothing) gives every sphere.
template <class Float>
SphereSet shadow_candidates(const ShadowCulling& culling, int count, const SphereIndex<Float>& sphere,
                            const lanes::Mask<Float>& wanted) {
  SphereSet candidates = 0;
  lanes::Mask<Float> rest = wanted;
  while (lanes::any(rest)) {
    const auto next = lanes::first_set_lane(sphere, rest);
    const int i = static_cast<int>(next);
    candidates |= i >= 0 && i < count ? culling.may_block[i] : ~0u;
    rest = rest && !(sphere == next);
  }
  return candidates;
}

// Which spheres the shadow rays from a group of points may meet, by the box
// that holds the points.  Every shadow ray lies on the line through its
// point and the light L, so the lines that meet the box form a double cone
// about the line from L to the box's middle, of half-angle asin(half the
// box's diagonal / distance); a sphere whose own double cone from L (as for
// ShadowCulling) makes with it an angle above the sum of their half-angles
// is missed by every one of them.  Both half-angles are widened by 1/256 of
// the most a point of the box can be from the sphere's centre (as for the
// other culling), and by a millionth of the distance from L, far more than
// the float rounding of the angles themselves.  The angle between the axes
// is taken by its sine (the cross product of unit vectors), which keeps its
// precision for the small angles that matter here.
//
// The spheres as the test takes them, sixteen to a group, made once per
// scene and light.
struct ShadowBoxCulling {
  static constexpr int kSpheresPerGroup = 16;
  static constexpr int kGroups = (kMaxSpheres + kSpheresPerGroup - 1) / kSpheresPerGroup;
  using Lanes = lanes::Pack<kSpheresPerGroup>;
  struct Group {
    Lanes center_x, center_y, center_z, radius;
    Lanes axis_x, axis_y, axis_z;  // unit, from the light to the centre
    Lanes distance;                // from the light to the centre
  };
  int groups;
  Vec4 light;
  Group group[kGroups];
};

inline ShadowBoxCulling shadow_box_culling(const SceneView& scene) {
  constexpr int kPerGroup = ShadowBoxCulling::kSpheresPerGroup;
  const int count = traced_sphere_count(scene);
  float values[8][kMaxSpheres];
  for (int i = 0; i < count; ++i) {
    const SphereData s = fetch_sphere(scene, i);
    const double x = static_cast<double>(s.center.x) - scene.light_position.x;
    const double y = static_cast<double>(s.center.y) - scene.light_position.y;
    const double z = static_cast<double>(s.center.z) - scene.light_position.z;
    const double distance = std::sqrt(x * x + y * y + z * z);
    values[0][i] = s.center.x;
    values[1][i] = s.center.y;
    values[2][i] = s.center.z;
    values[3][i] = std::sqrt(s.radius_sq);
    values[4][i] = static_cast<float>(x / distance);
    values[5][i] = static_cast<float>(y / distance);
    values[6][i] = static_cast<float>(z / distance);
    values[7][i] = static_cast<float>(distance);
  }
  ShadowBoxCulling culling;
  culling.groups = (count + kPerGroup - 1) / kPerGroup;
  culling.light = scene.light_position;
  for (int g = 0; g < culling.groups; ++g) {
    // Lanes past the count repeat the last sphere; their bits are never read.
    const auto of_sphere = [&](const float* column) {
      alignas(64) float lanes[kPerGroup];
      for (int k = 0; k < kPerGroup; ++k) lanes[k] = column[std::min(g * kPerGroup + k, count - 1)];
      return ShadowBoxCulling::Lanes(lanes, lanes::stdx::vector_aligned);
    };
    culling.group[g] = {of_sphere(values[0]), of_sphere(values[1]), of_sphere(values[2]), of_sphere(values[3]),
                        of_sphere(values[4]), of_sphere(values[5]), of_sphere(values[6]), of_sphere(values[7])};
  }
  return culling;
}

// The lanes of `v` with no NaN in x, y or z.  A point or ray with a NaN in
// it starts no ray that stores a hit, so the bounds leave it out.
template <class Float>
lanes::Mask<Float> without_nan(const Vec4T<Float>& v) {
  return v.x == v.x && v.y == v.y && v.z == v.z;
}

// The box of a group of points; empty (low above high) until a point is
// added.
struct PointBox {
  float low[3] = {__builtin_inff(), __builtin_inff(), __builtin_inff()};
  float high[3] = {-__builtin_inff(), -__builtin_inff(), -__builtin_inff()};
};

// Adds the points of the lanes of `wanted`; a point with a NaN in it starts
// no shadow ray that can be blocked, and takes no part.
template <class Float>
void add_points(PointBox& box, const Vec4T<Float>& point, const lanes::Mask<Float>& wanted) {
  const lanes::Mask<Float> bounded = wanted && without_nan(point);
  if (!lanes::any(bounded)) return;
  const Float* coordinate[3] = {&point.x, &point.y, &point.z};
  for (int axis = 0; axis < 3; ++axis) {
    box.low[axis] = std::min(box.low[axis], lanes::lowest(*coordinate[axis], bounded));
    box.high[axis] = std::max(box.high[axis], lanes::highest(*coordinate[axis], bounded));
  }
}

// The box of a group's points lane by lane: each lane keeps the least and
// the greatest of what the group's packs give it, so that a pack costs a
// minimum and a maximum for each coordinate, and the lanes are folded into
// one box once, when the group's box is wanted.
template <class Float>
struct LanePointBox {
  Float low[3] = {Float(__builtin_inff()), Float(__builtin_inff()), Float(__builtin_inff())};
  Float high[3] = {Float(-__builtin_inff()), Float(-__builtin_inff()), Float(-__builtin_inff())};
};

// As add_points, lane by lane.
template <class Float>
void add_points(LanePointBox<Float>& box, const Vec4T<Float>& point, const lanes::Mask<Float>& wanted) {
  const lanes::Mask<Float> bounded = wanted && without_nan(point);
  if (!lanes::any(bounded)) return;
  const Float* coordinate[3] = {&point.x, &point.y, &point.z};
  for (int axis = 0; axis < 3; ++axis) {
    box.low[axis] = lanes::min(box.low[axis], lanes::select(bounded, *coordinate[axis], Float(__builtin_inff())));
    box.high[axis] = lanes::max(box.high[axis], lanes::select(bounded, *coordinate[axis], Float(-__builtin_inff())));
  }
}

template <class Float>
PointBox folded(const LanePointBox<Float>& lane_box) {
  const lanes::Mask<Float> every_lane(true);
  PointBox box;
  for (int axis = 0; axis < 3; ++axis) {
    box.low[axis] = lanes::lowest(lane_box.low[axis], every_lane);
    box.high[axis] = lanes::highest(lane_box.high[axis], every_lane);
  }
  return box;
}

// `Lanes` as for camera_candidates.
template <class Lanes = ShadowBoxCulling::Lanes>
SphereSet shadow_box_candidates(const ShadowBoxCulling& spheres, const PointBox& box) {
  if (!(box.low[0] <= box.high[0])) return ~0u;  // no point: nothing to go by
  float middle[3], half_diagonal_sq = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    middle[axis] = 0.5f * box.low[axis] + 0.5f * box.high[axis];
    const float half = 0.5f * (box.high[axis] - box.low[axis]);
    half_diagonal_sq += half * half;
  }
  const float half_diagonal = std::sqrt(half_diagonal_sq);
  const float to_box[3] = {middle[0] - spheres.light.x, middle[1] - spheres.light.y, middle[2] - spheres.light.z};
  const float box_distance = std::sqrt(to_box[0] * to_box[0] + to_box[1] * to_box[1] + to_box[2] * to_box[2]);
  // The light within reach of the box: every direction is a shadow ray's.
  if (!(box_distance > 2.0f * half_diagonal) || !(box_distance < 1e30f)) return ~0u;
  const Lanes axis_x(to_box[0] / box_distance), axis_y(to_box[1] / box_distance), axis_z(to_box[2] / box_distance);
  const Lanes one(1.0f), zero(0.0f);
  SphereSet candidates = 0;
  for (int g = 0; g < spheres.groups; ++g) {
    const ShadowBoxCulling::Group& group = spheres.group[g];
    const auto& center_x = lanes::beside<Lanes>(group.center_x);
    const auto& center_y = lanes::beside<Lanes>(group.center_y);
    const auto& center_z = lanes::beside<Lanes>(group.center_z);
    const auto& radius = lanes::beside<Lanes>(group.radius);
    const auto& distance = lanes::beside<Lanes>(group.distance);
    const auto& sphere_axis_x = lanes::beside<Lanes>(group.axis_x);
    const auto& sphere_axis_y = lanes::beside<Lanes>(group.axis_y);
    const auto& sphere_axis_z = lanes::beside<Lanes>(group.axis_z);
    const Lanes dx = center_x - middle[0], dy = center_y - middle[1], dz = center_z - middle[2];
    const Lanes reach = lanes::sqrt(dx * dx + dy * dy + dz * dz) + half_diagonal + radius;
    const Lanes margin = kCullingMargin * reach + 1e-6f * (distance + box_distance);
    const Lanes sin_box = (half_diagonal + margin) / box_distance;
    const Lanes sin_sphere = (radius + margin) / distance;
    const Lanes cos_box = lanes::sqrt(lanes::max(one - sin_box * sin_box, zero));
    const Lanes cos_sphere = lanes::sqrt(lanes::max(one - sin_sphere * sin_sphere, zero));
    const Lanes sin_sum = sin_box * cos_sphere + cos_box * sin_sphere;
    const Lanes cos_sum = cos_box * cos_sphere - sin_box * sin_sphere;
    const Lanes cross_x = sphere_axis_y * axis_z - sphere_axis_z * axis_y;
    const Lanes cross_y = sphere_axis_z * axis_x - sphere_axis_x * axis_z;
    const Lanes cross_z = sphere_axis_x * axis_y - sphere_axis_y * axis_x;
    const Lanes sin_axes = lanes::sqrt(cross_x * cross_x + cross_y * cross_y + cross_z * cross_z);
    // NaN anywhere fails a test and keeps the sphere.
    const auto culled = sin_box < one && sin_sphere < one && cos_sum > zero && sin_axes > sin_sum;
    constexpr SphereSet kGroupBits = (1u << ShadowBoxCulling::kSpheresPerGroup) - 1u;
    candidates |= (~lanes::lane_bits(culled) & kGroupBits) << (g * ShadowBoxCulling::kSpheresPerGroup);
  }
  return candidates;
}

// Which spheres a pack of rays from anywhere may meet, by the box that holds
// their origins and the signs of their directions.  Where every ray's x
// grows (or stays), no ray reaches a sphere that lies wholly at smaller x
// than the box; likewise for the other axes and signs.  A ray from the box
// heading away from a sphere that way never comes nearer to its centre than
// radius plus margin, and the margin, 1/256 of an upper bound on the
// distance from the ray's origin to the centre, is far more than the
// single-precision test's rounding can bridge (as for the camera's).
//
// The spheres, as the test takes them, sixteen to a group.
struct ContinuationCulling {
  static constexpr int kSpheresPerGroup = 16;
  static constexpr int kGroups = (kMaxSpheres + kSpheresPerGroup - 1) / kSpheresPerGroup;
  using Lanes = lanes::Pack<kSpheresPerGroup>;
  struct Group {
    Lanes center_x, center_y, center_z, radius;
  };
  int groups;
  Group group[kGroups];
};

inline ContinuationCulling continuation_culling(const SceneView& scene) {
  constexpr int kPerGroup = ContinuationCulling::kSpheresPerGroup;
  const int count = traced_sphere_count(scene);
  float center_x[kMaxSpheres], center_y[kMaxSpheres], center_z[kMaxSpheres], radius[kMaxSpheres];
  for (int i = 0; i < count; ++i) {
    const SphereData s = fetch_sphere(scene, i);
    center_x[i] = s.center.x;
    center_y[i] = s.center.y;
    center_z[i] = s.center.z;
    radius[i] = std::sqrt(s.radius_sq);
  }
  ContinuationCulling culling;
  culling.groups = (count + kPerGroup - 1) / kPerGroup;
  for (int g = 0; g < culling.groups; ++g) {
    // Lanes past the count repeat the last sphere; their bits are never read.
    const auto of_sphere = [&](const float* values) {
      alignas(64) float lanes[kPerGroup];
      for (int k = 0; k < kPerGroup; ++k) lanes[k] = values[std::min(g * kPerGroup + k, count - 1)];
      return ContinuationCulling::Lanes(lanes, lanes::stdx::vector_aligned);
    };
    culling.group[g] = {of_sphere(center_x), of_sphere(center_y), of_sphere(center_z), of_sphere(radius)};
  }
  return culling;
}

// What the culling needs of a group of rays: the box of their origins and,
// per axis, the least and the greatest direction.  Empty (low above high)
// until a ray is added.
struct RayBounds {
  float low[3] = {__builtin_inff(), __builtin_inff(), __builtin_inff()};
  float high[3] = {-__builtin_inff(), -__builtin_inff(), -__builtin_inff()};
  float least_direction[3] = {__builtin_inff(), __builtin_inff(), __builtin_inff()};
  float greatest_direction[3] = {-__builtin_inff(), -__builtin_inff(), -__builtin_inff()};
};

// Adds the rays of the lanes of `wanted`.  A ray with a NaN in it stores
// nothing (every test of it fails), so it takes no part in the bounds.
template <class Float>
void add_rays(RayBounds& bounds, const RayT<Float>& ray, const lanes::Mask<Float>& wanted) {
  const lanes::Mask<Float> bounded = wanted && without_nan(ray.origin) && without_nan(ray.direction);
  if (!lanes::any(bounded)) return;
  const Float* origin[3] = {&ray.origin.x, &ray.origin.y, &ray.origin.z};
  const Float* direction[3] = {&ray.direction.x, &ray.direction.y, &ray.direction.z};
  for (int axis = 0; axis < 3; ++axis) {
    bounds.low[axis] = std::min(bounds.low[axis], lanes::lowest(*origin[axis], bounded));
    bounds.high[axis] = std::max(bounds.high[axis], lanes::highest(*origin[axis], bounded));
    bounds.least_direction[axis] = std::min(bounds.least_direction[axis], lanes::lowest(*direction[axis], bounded));
    bounds.greatest_direction[axis] =
        std::max(bounds.greatest_direction[axis], lanes::highest(*direction[axis], bounded));
  }
}

// The bounds of a group's rays lane by lane, as LanePointBox is for points.
template <class Float>
struct LaneRayBounds {
  static constexpr float kInf = __builtin_inff();
  Float low[3] = {Float(kInf), Float(kInf), Float(kInf)};
  Float high[3] = {Float(-kInf), Float(-kInf), Float(-kInf)};
  Float least_direction[3] = {Float(kInf), Float(kInf), Float(kInf)};
  Float greatest_direction[3] = {Float(-kInf), Float(-kInf), Float(-kInf)};
};

// As add_rays, lane by lane.
template <class Float>
void add_rays(LaneRayBounds<Float>& bounds, const RayT<Float>& ray, const lanes::Mask<Float>& wanted) {
  const lanes::Mask<Float> bounded = wanted && without_nan(ray.origin) && without_nan(ray.direction);
  if (!lanes::any(bounded)) return;
  const Float inf(LaneRayBounds<Float>::kInf), minus_inf(-LaneRayBounds<Float>::kInf);
  const Float* origin[3] = {&ray.origin.x, &ray.origin.y, &ray.origin.z};
  const Float* direction[3] = {&ray.direction.x, &ray.direction.y, &ray.direction.z};
  for (int axis = 0; axis < 3; ++axis) {
    bounds.low[axis] = lanes::min(bounds.low[axis], lanes::select(bounded, *origin[axis], inf));
    bounds.high[axis] = lanes::max(bounds.high[axis], lanes::select(bounded, *origin[axis], minus_inf));
    bounds.least_direction[axis] =
        lanes::min(bounds.least_direction[axis], lanes::select(bounded, *direction[axis], inf));
    bounds.greatest_direction[axis] =
        lanes::max(bounds.greatest_direction[axis], lanes::select(bounded, *direction[axis], minus_inf));
  }
}

template <class Float>
RayBounds folded(const LaneRayBounds<Float>& lane_bounds) {
  const lanes::Mask<Float> every_lane(true);
  RayBounds bounds;
  for (int axis = 0; axis < 3; ++axis) {
    bounds.low[axis] = lanes::lowest(lane_bounds.low[axis], every_lane);
    bounds.high[axis] = lanes::highest(lane_bounds.high[axis], every_lane);
    bounds.least_direction[axis] = lanes::lowest(lane_bounds.least_direction[axis], every_lane);
    bounds.greatest_direction[axis] = lanes::highest(lane_bounds.greatest_direction[axis], every_lane);
  }
  return bounds;
}

// The spheres that rays within `bounds` may meet; `Lanes` as for
// camera_candidates.
template <class Lanes = ContinuationCulling::Lanes>
SphereSet continuation_candidates(const ContinuationCulling& spheres, const RayBounds& bounds) {
  if (!(bounds.low[0] <= bounds.high[0])) return 0u;  // no ray
  const float* low = bounds.low;
  const float* high = bounds.high;
  const bool rising[3] = {bounds.least_direction[0] >= 0.0f, bounds.least_direction[1] >= 0.0f,
                          bounds.least_direction[2] >= 0.0f};
  const bool falling[3] = {bounds.greatest_direction[0] <= 0.0f, bounds.greatest_direction[1] <= 0.0f,
                           bounds.greatest_direction[2] <= 0.0f};
  if (!(rising[0] || rising[1] || rising[2] || falling[0] || falling[1] || falling[2])) return ~0u;
  // The box's middle and half its size; the distance from any origin in it
  // to a centre is at most the sum of their coordinate distances.
  const Lanes middle[3] = {Lanes(0.5f * low[0] + 0.5f * high[0]), Lanes(0.5f * low[1] + 0.5f * high[1]),
                           Lanes(0.5f * low[2] + 0.5f * high[2])};
  const float half_size = 0.5f * ((high[0] - low[0]) + (high[1] - low[1]) + (high[2] - low[2]));
  SphereSet candidates = 0;
  for (int g = 0; g < spheres.groups; ++g) {
    const ContinuationCulling::Group& group = spheres.group[g];
    const auto& center_x = lanes::beside<Lanes>(group.center_x);
    const auto& center_y = lanes::beside<Lanes>(group.center_y);
    const auto& center_z = lanes::beside<Lanes>(group.center_z);
    const Lanes* center[3] = {&center_x, &center_y, &center_z};
    const Lanes reach =
        lanes::beside<Lanes>(group.radius) + kCullingMargin * (lanes::abs(center_x - middle[0]) +
                                                               lanes::abs(center_y - middle[1]) +
                                                               lanes::abs(center_z - middle[2]) + Lanes(half_size));
    lanes::Mask<Lanes> culled(false);
    for (int axis = 0; axis < 3; ++axis) {
      if (rising[axis]) culled = culled || *center[axis] + reach < low[axis];
      if (falling[axis]) culled = culled || *center[axis] - reach > high[axis];
    }
    constexpr SphereSet kGroupBits = (1u << ContinuationCulling::kSpheresPerGroup) - 1u;
    candidates |= (~lanes::lane_bits(culled) & kGroupBits) << (g * ContinuationCulling::kSpheresPerGroup);
  }
  return candidates;
}

// The spheres that the rays of the lanes of `wanted` may meet.
template <class Float>
SphereSet continuation_candidates(const ContinuationCulling& spheres, const RayT<Float>& ray,
                                  const lanes::Mask<Float>& wanted) {
  RayBounds bounds;
  add_rays(bounds, ray, wanted);
  return continuation_candidates(spheres, bounds);
}

// The packed trace's culling for the searches after the camera's.
struct PackCulling {
  const ShadowCulling& shadows;
  const ShadowBoxCulling& shadow_boxes;
  const ContinuationCulling& continuations;
  int count;

  // The spheres the shadow rays from the hits of a group of packs may meet,
  // by the box of the hit points: once per group, as for the next rays.
  template <class Float, std::size_t kPacks>
  SphereSet group_shadow_candidates(const std::array<TraceState<Float>, kPacks>& packs) const {
    LanePointBox<Float> box;
    for (const TraceState<Float>& pack : packs) {
      if (pack.live) add_points(box, pack.hit.point, pack.active);
    }
    return shadow_box_candidates<lanes::PackBeside<Float, ShadowBoxCulling::kSpheresPerGroup>>(shadow_boxes,
                                                                                              folded(box));
  }

  template <class Float>
  SphereSet shadow_candidates(const HitRecordT<Float>& hit, const lanes::Mask<Float>& active) const {
    return ::shadow_candidates<Float>(shadows, count, hit.sphere_index, active);
  }
  // One set for the whole group of packs: a set per pack costs more to make
  // than its tighter box saves in the searches.
  template <class Float, std::size_t kPacks>
  SphereSet continuation_candidates(const std::array<TraceState<Float>, kPacks>& packs) const {
    LaneRayBounds<Float> bounds;
    for (const TraceState<Float>& pack : packs) {
      if (pack.live) add_rays(bounds, pack.ray, pack.active);
    }
    return ::continuation_candidates<lanes::PackBeside<Float, ContinuationCulling::kSpheresPerGroup>>(
        continuations, folded(bounds));
  }
};
