// The per-pixel trace: camera ray, nearest sphere, one shadow ray, point-light
// shading, and up to three reflected or refracted continuations, summed with
// shrinking weights and packed into one pixel word.
//
// Written once over the lane type: `trace_pixel<float>` is what one CUDA
// thread computes, and the packed instantiation traces a pack of pixels in
// the CPU back-end.  Per-lane branches are masks; the bounce loop runs while
// any lane is still active, and a lane that has stopped keeps its sum.
#pragma once

#include <cstdint>

#include "common/host_device.h"
#include "lanes/lanes.h"
#include "kernel/scene_view.h"
#include "scene/records.h"
#include "shading/shading.h"

// Fixed values the kernel is built with.
inline constexpr float kNoHit = 1e38f;               // start of every nearest-hit search
inline constexpr float kMaterialThreshold = 1e-12f;  // reflection or transparency above it counts
inline constexpr float kShadowTolerance = 1e-12f;    // squared distance an occluder may lie beyond P
inline constexpr float kRefractOffset = 1e-5f;       // refracted origin, along the direction
inline constexpr int kLastRay = 3;                   // camera ray plus three continuations

// Centre, radius squared and material byte of a sphere in every lane, or
// of a per-lane sphere index.
template <class Float>
struct SphereLanes {
  Vec4T<Float> center;
  Float radius_sq;
  MaterialIndex<Float> material;
};

template <class Float>
VELMORA_HOST_DEVICE SphereLanes<Float> sphere_lanes(const SphereData& sphere) {
  return SphereLanes<Float>{broadcast<Float>(sphere.center), Float(sphere.radius_sq),
                            MaterialIndex<Float>(sphere.material)};
}

template <class Float>
VELMORA_HOST_DEVICE SphereLanes<Float> select(const lanes::Mask<Float>& mask,
                                              const SphereLanes<Float>& if_true,
                                              const SphereLanes<Float>& if_false) {
  return SphereLanes<Float>{select<Float>(mask, if_true.center, if_false.center),
                            lanes::select(mask, if_true.radius_sq, if_false.radius_sq),
                            lanes::select(mask, if_true.material, if_false.material)};
}

// The spheres a search tests, as the search takes them.  A sphere source
// has
//   count          the number of the scene's spheres, 0 to count - 1;
//   sphere(i)      sphere i in every lane;
//   for_each(f)    f(i) for each sphere the search tests, in index order;
//   kEyeTerms      whether it also has eye_offset(i) and eye_c(i), the
//                  terms of sphere i's test that depend only on a ray's
//                  origin, for rays from the eye: eye - centre, and its
//                  squared length less the radius squared.
// The search takes the same values in the same operations from any
// source, so every source gives the same bits.

// The scene's spheres read from the store, through the texture on the GPU,
// each time the search tests one: what one CUDA thread searches, holding
// no copy of them.  A camera ray's terms that depend on its origin alone
// are worked out from the origin, the eye, as for any other ray.
template <class Float>
struct StoreSpheres {
  static constexpr bool kEyeTerms = false;
  SceneView scene;
  int count;

  VELMORA_HOST_DEVICE SphereLanes<Float> sphere(int i) const { return sphere_lanes<Float>(fetch_sphere(scene, i)); }

  template <class Visit>
  VELMORA_HOST_DEVICE void for_each(Visit&& visit) const {
    VELMORA_ROLLED_LOOP
    for (int i = 0; i < count; ++i) visit(i);
  }
};

template <class Float>
VELMORA_HOST_DEVICE StoreSpheres<Float> store_spheres(const SceneView& scene) {
  return StoreSpheres<Float>{scene, traced_sphere_count(scene)};
}

// The sphere each lane's index names, for the lanes of `wanted` (the others
// get one of those), read once per distinct index.  An index outside the
// source's spheres is clamped to them (a search that stored nothing leaves
// an index of -1 in the lanes that are not wanted).
template <class Float, class Spheres>
VELMORA_HOST_DEVICE SphereLanes<Float> sphere_lanes(const Spheres& spheres, const SphereIndex<Float>& index,
                                                    const lanes::Mask<Float>& wanted) {
  return lanes::read_once_per_index(
      index, wanted,
      [&](int i) -> SphereLanes<Float> {
        return spheres.sphere(i < 0 ? 0 : (i >= spheres.count ? spheres.count - 1 : i));
      },
      [](const lanes::Mask<Float>& here, const SphereLanes<Float>& a, const SphereLanes<Float>& b) {
        return select<Float>(here, a, b);
      });
}

// Nearest of the source's spheres along `ray`; stores it in `record` and
// returns where a hit was stored.  A sphere is missed when the discriminant
// is negative, its centre lies behind the origin (b > 0) or the origin lies
// inside it (c < 0).  The sphere named by record.sphere_index is skipped:
// the previous ray's sphere, unless a lower-index sphere was stored first.
//
// The sphere loop keeps the nearest root t = -(b + sqrt(disc)), the
// sphere's index and, where the surface is wanted, the sphere's centre and
// material, chosen as it stores, so that nothing is read back by index
// after the loop.  The hit point and normal are made once, after it, from
// the same values as a store inside the loop would have used, so they have
// the same bits.  A search whose normal and material nobody reads (the
// shadow ray's) skips them.  Where the search returns false the ray has
// ended and nothing reads the record again, so point, normal and material
// are left undefined there.
//
// kFromEye says that every ray starts at the eye, as camera rays do, so
// that a source with eye terms gives the terms that depend on the origin
// alone, and that the record is a camera ray's, fresh, naming no sphere
// to skip.
template <class Float, bool kWithSurface = true, bool kFromEye = false, class Spheres>
VELMORA_HOST_DEVICE lanes::Mask<Float> find_nearest_hit(const Spheres& spheres, const RayT<Float>& ray,
                                                        HitRecordT<Float>& record) {
  using Mask = lanes::Mask<Float>;
  Float t_min = Float(kNoHit);
  // The stored sphere's centre and material, chosen as the search goes.
  Vec4T<Float> center;
  MaterialIndex<Float> material = MaterialIndex<Float>(0);
  spheres.for_each([&](int i) {
    const SphereIndex<Float> index = SphereIndex<Float>(i);
    // Rays that leave a sphere skip it in every lane until one of them
    // stores a sphere numbered below it: then nothing of it is needed.  A
    // camera ray leaves no sphere.
    lanes::Mask<Float> skipped = lanes::Mask<Float>(false);
    if constexpr (!kFromEye) {
      skipped = record.sphere_index == index;
      if (lanes::all(skipped)) return;
    }
    const auto& sphere = spheres.sphere(i);
    constexpr bool kEyeTerms = kFromEye && Spheres::kEyeTerms;
    Vec4T<Float> oc;
    if constexpr (kEyeTerms) {
      oc = spheres.eye_offset(i);
    } else {
      oc = vec_sub(ray.origin, sphere.center);
    }
    const Float b = vec_dot(oc, ray.direction);
    // The lanes still in the test are named by what lets them go on, not
    // by what stops them: the compiler joins a comparison to such a mask
    // with one logic instruction, where joining it to a mask of misses
    // would cost a blend.  A NaN fails every test, as its root would fail
    // t < t_min.  Where every lane has the sphere behind it or skips it,
    // the rest of the test is not needed.
    Mask ahead = b <= 0.0f;
    if constexpr (!kFromEye) ahead = ahead && !skipped;
    if (!lanes::any(ahead)) return;

    Float c;
    if constexpr (kEyeTerms) {
      c = spheres.eye_c(i);
    } else {
      c = vec_dot(oc, oc) - sphere.radius_sq;
    }
    const Float disc = b * b - c;
    const Mask met = ahead && disc >= 0.0f && c >= 0.0f;
    if (!lanes::any(met)) return;

    const Float t = -(b + lanes::sqrt(disc));  // the nearer root
    const Mask store = met && t < t_min;
    if (!lanes::any(store)) return;

    record.sphere_index = lanes::select(store, index, record.sphere_index);
    t_min = lanes::select(store, t, t_min);
    if constexpr (kWithSurface) {
      center.x = lanes::select(store, sphere.center.x, center.x);
      center.y = lanes::select(store, sphere.center.y, center.y);
      center.z = lanes::select(store, sphere.center.z, center.z);
      material = lanes::select(store, sphere.material, material);
    }
  });
  // A stored t is below kNoHit, so the lanes that stored are those whose
  // t_min moved.
  const Mask stored = t_min != Float(kNoHit);
  if (lanes::any(stored)) {
    // -t_min is the stored b + sqrt(disc), bit for bit.
    record.point = vec_sub(ray.origin, vec_scale(ray.direction, -t_min));
    if constexpr (kWithSurface) {
      record.normal = vec_sub(record.point, center);
      vec_normalize(record.normal);
      record.material = material;
    }
    record.hit = record.hit || stored;
  }
  return stored;
}

// The nearest hit of a camera ray, which starts at the eye, in a fresh
// record.
template <class Float, class Spheres>
VELMORA_HOST_DEVICE lanes::Mask<Float> find_camera_hit(const Spheres& spheres, const RayT<Float>& ray,
                                                       HitRecordT<Float>& record) {
  return find_nearest_hit<Float, /*kWithSurface=*/true, /*kFromEye=*/true>(spheres, ray, record);
}

// Squared distance, the x, y and z squares summed in that order.
template <class Float>
VELMORA_HOST_DEVICE Float squared_distance(const Vec4T<Float>& a, const Vec4T<Float>& b) {
  const Float dx = a.x - b.x;
  const Float dy = a.y - b.y;
  const Float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Whether the point P, on the sphere that trace_hit names, does not see the
// light at L, along `to_light` (path_to_light(P, L)), testing the spheres
// of `occluders`.  The test compares distances from the light: any occluder
// whose hit point is no farther from the light than P counts, wherever it
// lies.  The shadow ray's record starts afresh with trace_hit's
// sphere_index, so it skips the sphere P lies on; nothing else of it
// outlives the search.
template <class Float, class Spheres>
VELMORA_HOST_DEVICE lanes::Mask<Float> in_shadow(const Spheres& occluders, const Vec4T<Float>& P,
                                                 const Vec4T<Float>& L, const LightPath<Float>& to_light,
                                                 const HitRecordT<Float>& trace_hit) {
  HitRecordT<Float> shadow_hit;
  shadow_hit.sphere_index = trace_hit.sphere_index;
  RayT<Float> shadow_ray;
  shadow_ray.origin = P;
  shadow_ray.direction = to_light.direction;
  const lanes::Mask<Float> blocked =
      find_nearest_hit<Float, /*kWithSurface=*/false>(occluders, shadow_ray, shadow_hit);
  // Where no shadow ray is blocked the distances are not needed.
  if (!lanes::any(blocked)) return blocked;
  return blocked &&
         squared_distance(P, L) + kShadowTolerance >= squared_distance(shadow_hit.point, L);
}

// The ray that continues from P when direction D meets a surface of normal N
// with index ratio eta.  No guard for total internal reflection: a negative
// k makes the direction NaN, and the next search then ends the ray.
template <class Float>
VELMORA_HOST_DEVICE RayT<Float> refract_ray(const Vec4T<Float>& P, const Vec4T<Float>& D,
                                            const Vec4T<Float>& N, const Float& eta) {
  const Float cosi = vec_dot(D, N);
  const Float k = 1.0f - eta * eta * (1.0f - cosi * cosi);
  Vec4T<Float> T = vec_add(vec_scale(D, eta), vec_scale(N, -(eta * cosi) - lanes::sqrt(k)));
  vec_normalize(T);
  RayT<Float> ray;
  ray.origin = vec_add(P, vec_scale(T, Float(kRefractOffset)));
  ray.direction = T;
  return ray;
}

// Pixel word: red in bits 0-7, green 8-15, blue 16-23, alpha 255.  A channel
// scales by 255 and truncates; NaN and negatives give 0, and a channel at or
// above 1.0 saturates at 255 rather than wrapping around.
template <class Float>
VELMORA_HOST_DEVICE lanes::UInt<Float> channel_byte(const Float& channel) {
  Float v = channel * 255.0f;
  v = lanes::select(v >= 0.0f, v, Float(0.0f));  // NaN fails the test too
  v = lanes::min(v, Float(255.0f));
  return lanes::truncate_to_uint(v);
}

template <class Float>
VELMORA_HOST_DEVICE lanes::UInt<Float> pack_pixel(const Vec4T<Float>& color_sum) {
  using UInt = lanes::UInt<Float>;
  return channel_byte(color_sum.x) | (channel_byte(color_sum.y) << 8) |
         (channel_byte(color_sum.z) << 16) | UInt(0xff000000u);
}

// The transparent continuation: refract into the sphere just hit, then move
// the ray once more on the same sphere, taking the root with the minus sign
// (for an origin inside the sphere that is the entry point again, up to
// rounding) and refracting there with the unnormalised N' = E - C.  The next
// ray thus starts just inside the sphere near the entry point; the search
// never hits a sphere containing its origin, and skips this one anyway.
// Only the lanes of `wanted`, which hit a sphere, are moved: the others'
// rays are never read.
template <class Float, class Spheres>
VELMORA_HOST_DEVICE RayT<Float> transparent_continuation(const Spheres& spheres,
                                                         const RayT<Float>& ray,
                                                         const HitRecordT<Float>& trace_hit,
                                                         const Float& eta, const lanes::Mask<Float>& wanted) {
  RayT<Float> next = refract_ray(trace_hit.point, ray.direction, trace_hit.normal, eta);
  if (lanes::any(wanted)) {
    const SphereLanes<Float> sphere = sphere_lanes<Float>(spheres, trace_hit.sphere_index, wanted);
    const Vec4T<Float> O = next.origin;
    const Vec4T<Float> T = next.direction;
    const Vec4T<Float> oc = vec_sub(O, sphere.center);
    const Float b = vec_dot(oc, T);
    const Float c = vec_dot(oc, oc) - sphere.radius_sq;
    const Float disc = b * b - c;
    // Where the discriminant is negative (or NaN) there is no root; the
    // ray is then refracted again where it stands (t = 0).
    const Float t = lanes::select(disc >= 0.0f, -(b + lanes::sqrt(disc)), Float(0.0f));
    const Vec4T<Float> E = vec_add(O, vec_scale(T, t));
    const Vec4T<Float> normal = vec_sub(E, sphere.center);
    const RayT<Float> moved = refract_ray(E, T, normal, eta);
    next.origin = select<Float>(wanted, moved.origin, next.origin);
    next.direction = select<Float>(wanted, moved.direction, next.direction);
  }
  return next;
}

// One bounce, step by step:
//   find_nearest_hit   the ray's nearest sphere
//   in_shadow          whether the hit sees the light
//   hit_color          its colour, before the ray's weight
//   continue_ray       the reflected or refracted ray that follows

// The colour a hit adds before weighting: the point light's shading where
// `lit`; a point in shadow gets no light at all, not even the ambient term.
template <class Float>
VELMORA_HOST_DEVICE Vec4T<Float> hit_color(const HitRecordT<Float>& hit,
                                           const LightPath<Float>& to_light,
                                           const MaterialLanes<Float>& m,
                                           const lanes::Mask<Float>& lit) {
  Vec4T<Float> color(Float(0.0f), Float(0.0f), Float(0.0f));
  if (lanes::any(lit)) color = select<Float>(lit, shade_point_light(hit, to_light, m), color);
  return color;
}

// Where `active`, turns `ray` into the ray that follows the hit and scales
// its weight; returns the lanes that go on.  A surface that both reflects
// and transmits only reflects; one that does neither ends the ray.
template <class Float, class Spheres>
VELMORA_HOST_DEVICE lanes::Mask<Float> continue_ray(const Spheres& spheres, RayT<Float>& ray,
                                                    Float& weight,
                                                    const HitRecordT<Float>& trace_hit,
                                                    const MaterialLanes<Float>& m,
                                                    const lanes::Mask<Float>& active) {
  using Mask = lanes::Mask<Float>;
  const Mask reflects = active && m.reflection > kMaterialThreshold;
  const Mask transmits = active && !reflects && m.transparency > kMaterialThreshold;
  if (lanes::any(reflects)) {
    weight = lanes::select(reflects, weight * m.reflection, weight);
    const Vec4T<Float> direction = vec_reflect(ray.direction, trace_hit.normal);
    ray.origin = select<Float>(reflects, trace_hit.point, ray.origin);
    ray.direction = select<Float>(reflects, direction, ray.direction);
  }
  if (lanes::any(transmits)) {
    const Float eta = 1.0f / m.refraction_index;
    const RayT<Float> next = transparent_continuation(spheres, ray, trace_hit, eta, transmits);
    // Each transparent continuation takes the transparency twice.
    weight = lanes::select(transmits, weight * m.transparency * m.transparency, weight);
    ray.origin = select<Float>(transmits, next.origin, ray.origin);
    ray.direction = select<Float>(transmits, next.direction, ray.direction);
  }
  return reflects || transmits;
}

// What a pixel's trace (or a pack of pixels') carries from bounce to
// bounce and from stage to stage of a bounce.
template <class Float>
struct TraceState {
  // The state of pixel (x, y) of a width x height frame, or of a pack of
  // pixels, before its camera ray's search.  The ray is made in place.
  VELMORA_HOST_DEVICE TraceState(const lanes::Int<Float>& x, const lanes::Int<Float>& y, int width, int height)
      : ray(primary_ray<Float>(x, y, width, height)) {}

  RayT<Float> ray;
  HitRecordT<Float> hit;
  Vec4T<Float> color_sum = Vec4T<Float>(Float(0.0f), Float(0.0f), Float(0.0f));
  Float weight = Float(1.0f);
  lanes::Mask<Float> active = lanes::Mask<Float>(true);
  bool live = true;  // whether any lane is active
};

// The first stage of bounce `depth`: the nearest hit of the state's ray,
// a camera ray among `camera_spheres` at depth 0, a later ray among
// `spheres`.  Lanes whose ray finds nothing stop; `live` says whether any
// lane goes on.
template <class Float, class CameraSpheres, class Spheres>
VELMORA_HOST_DEVICE void search_stage(const CameraSpheres& camera_spheres, const Spheres& spheres,
                                      TraceState<Float>& state, int depth) {
  state.active = state.active && (depth == 0 ? find_camera_hit(camera_spheres, state.ray, state.hit)
                                             : find_nearest_hit(spheres, state.ray, state.hit));
  state.live = lanes::any(state.active);
}

// The materials as the shading reads them: a material source has
// with(index, wanted, use), which calls use(m) with m the material that
// each lane's index names, for the lanes of `wanted`, wherever the source
// keeps or makes it.  The kernel's own source reads the store's records.
template <class Float>
struct StoreMaterials {
  const Material* records;

  template <class Use>
  VELMORA_HOST_DEVICE void with(const MaterialIndex<Float>& index, const lanes::Mask<Float>& wanted,
                                Use&& use) const {
    use(load_material<Float>(records, index, wanted));
  }
};

// The rest of bounce `depth`, for the lanes whose ray found a hit: whether
// the hit sees the light at `light` past `occluders`, the colour it adds
// with the ray's weight, and, before the last ray, the ray that follows it
// (`spheres` names the scene's spheres for the transparent continuation);
// `live` then says whether any lane goes on.  The steps share the hit,
// which stays in registers from one to the next.
template <class Float, class Materials, class Occluders, class Spheres>
VELMORA_HOST_DEVICE void shade_stage(const Materials& materials, const Vec4T<Float>& light,
                                     const Occluders& occluders, const Spheres& spheres,
                                     TraceState<Float>& state, int depth) {
  const LightPath<Float> to_light = path_to_light(state.hit.point, light);
  const lanes::Mask<Float> shadowed = in_shadow(occluders, state.hit.point, light, to_light, state.hit);
  materials.with(state.hit.material, state.active, [&](const MaterialLanes<Float>& m) {
    const Vec4T<Float> color = hit_color(state.hit, to_light, m, state.active && !shadowed);
    state.color_sum =
        select<Float>(state.active, vec_add(state.color_sum, vec_scale(color, state.weight)), state.color_sum);
    if (depth < kLastRay) {
      state.active = continue_ray(spheres, state.ray, state.weight, state.hit, m, state.active);
      state.live = lanes::any(state.active);
    }
  });
}

// The colour word of pixel (x, y) of a width x height frame, or of a pack
// of pixels, its rays searching the spheres of `spheres`: the stages of a
// bounce, bounce after bounce, while any lane's ray goes on.
template <class Float, class Spheres>
VELMORA_HOST_DEVICE lanes::UInt<Float> trace_pixel(const SceneView& scene, const Spheres& spheres,
                                                   lanes::Int<Float> x, lanes::Int<Float> y, int width,
                                                   int height) {
  TraceState<Float> state(x, y, width, height);
  const Vec4T<Float> light = broadcast<Float>(scene.light_position);
  for (int depth = 0;; ++depth) {
    search_stage(spheres, spheres, state, depth);
    if (!state.live) break;
    shade_stage(StoreMaterials<Float>{scene.materials}, light, spheres, spheres, state, depth);
    if (!state.live || depth == kLastRay) break;
  }
  return pack_pixel(state.color_sum);
}

// The same, reading the spheres from the store.
template <class Float>
VELMORA_HOST_DEVICE lanes::UInt<Float> trace_pixel(const SceneView& scene, lanes::Int<Float> x,
                                                   lanes::Int<Float> y, int width, int height) {
  return trace_pixel<Float>(scene, store_spheres<Float>(scene), x, y, width, height);
}
