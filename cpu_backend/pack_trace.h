// The packed trace as the CPU back-end schedules it: the scene's spheres
// read once into a table of lanes, the sets of spheres that a search tests,
// the loops over them, and the trace of a group of packs of pixels, stage
// by stage.  The physics is the kernel's (kernel/trace.h); this is how the
// CPU runs it over many pixels at once.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "common/host_device.h"
#include "kernel/scene_view.h"
#include "kernel/trace.h"
#include "lanes/lanes.h"
#include "scene/records.h"
#include "shading/shading.h"

// A set of spheres of the store: bit i set means sphere i is in it.
using SphereSet = unsigned int;
static_assert(kMaxSpheres <= 32, "a SphereSet holds one bit per sphere of the store");

// Spheres 0 to count - 1.
constexpr SphereSet first_spheres(int count) { return count >= 32 ? ~0u : (1u << count) - 1u; }

// The spheres the search tests, the scene's `count`, read from the store
// once for all the blocks a worker traces (block_trace.cpp keeps them)
// rather than once per search, as the lanes use them: each value is then
// taken from memory instead of being spread across the lanes again for
// every sphere of every search.  With them come the search's two terms
// that depend only on the ray's origin, made once for the eye, where every
// camera ray starts: eye - centre, and its squared length less the radius
// squared.  Entries from `count` on are never read.
//
// kRoom is how many spheres the table holds: the store's 32, or
// kFewSpheres for a scene known to have no more, the built-in one among
// them.
inline constexpr int kFewSpheres = 4;

template <class Float, int kTableRoom = kMaxSpheres>
struct TracedSpheres {
  static constexpr int kRoom = kTableRoom;
  int count;
  lanes::Table<Float, SphereLanes<Float>, kRoom> sphere;
  Vec4T<Float> eye_offset[kRoom];
  Float eye_c[kRoom];

  SphereSet all_spheres;  // spheres 0 to count - 1, made with the table

  SphereSet all() const { return all_spheres; }
};

// The scene's spheres, as many as the table has room for.
template <class Float = float, int kRoom = kMaxSpheres>
TracedSpheres<Float, kRoom> traced_spheres(const SceneView& scene) {
  TracedSpheres<Float, kRoom> traced;
  const int count = traced_sphere_count(scene);
  traced.count = count < kRoom ? count : kRoom;
  traced.all_spheres = first_spheres(traced.count);
  for (int i = 0; i < traced.count; ++i) {
    const SphereData sphere = fetch_sphere(scene, i);
    traced.sphere[i] = sphere_lanes<Float>(sphere);
    // The same operations the search performs on a ray from the eye, so the
    // same bits.
    const Vec4 eye_offset = vec_sub(Vec4(0.0f, 0.0f, 0.0f), sphere.center);
    traced.eye_offset[i] = broadcast<Float>(eye_offset);
    traced.eye_c[i] = Float(vec_dot(eye_offset, eye_offset) - sphere.radius_sq);
  }
  if constexpr (kRoom <= kFewSpheres) {
    // The rest of a small table holds spheres that no ray can hit (every
    // test of a NaN centre fails), so that its search may test every entry
    // without asking which are the scene's.
    const float nan = lanes::float_from_bits(0x7fc00000u);
    for (int i = traced.count; i < kRoom; ++i) {
      traced.sphere[i] = sphere_lanes<Float>(SphereData{Vec4(nan, nan, nan), nan, 0});
      traced.eye_offset[i] = broadcast<Float>(Vec4(nan, nan, nan));
      traced.eye_c[i] = Float(nan);
    }
  }
  return traced;
}

// The spheres of `set` in a table, as a search takes them (kernel/trace.h
// says what a sphere source has): the spheres that the caller has not
// shown the search's rays to miss (cpu_backend/culling.h).
template <class Float, int kRoom>
struct SphereCandidates {
  static constexpr bool kEyeTerms = true;
  const TracedSpheres<Float, kRoom>& table;
  SphereSet set;
  int count;

  SphereCandidates(const TracedSpheres<Float, kRoom>& spheres, SphereSet candidates)
      : table(spheres), set(candidates), count(spheres.count) {}

  const SphereLanes<Float>& sphere(int i) const { return table.sphere[i]; }
  const Vec4T<Float>& eye_offset(int i) const { return table.eye_offset[i]; }
  const Float& eye_c(int i) const { return table.eye_c[i]; }

  template <class Visit>
  void for_each(Visit&& visit) const {
    if constexpr (lanes::LaneTypes<Float>::width == 1) {
      // One lane tests every sphere, as a CUDA thread does.
      VELMORA_ROLLED_LOOP
      for (int i = 0; i < count; ++i) visit(i);
    } else if constexpr (kRoom <= kFewSpheres) {
      // A small table: each entry in turn, unrolled, those past the count
      // being spheres that no ray hits.
      VELMORA_UNROLLED_LOOP(4)
      for (int i = 0; i < kRoom; ++i) {
        if ((set >> i & 1u) != 0) visit(i);
      }
    } else {
      // The candidates in index order.
      for (SphereSet left = set & table.all(); left != 0; left &= left - 1) visit(std::countr_zero(left));
    }
  }
};

// Every sphere of the table.
template <class Float, int kRoom>
SphereCandidates<Float, kRoom> every_sphere(const TracedSpheres<Float, kRoom>& table) {
  return SphereCandidates<Float, kRoom>(table, table.all());
}

// The store's materials as the shading reads them, each already in every
// lane with its highlight cutoffs: made with the block's tables, so that a
// hit takes its material from here instead of spreading the record across
// the lanes.  Read once per distinct index, in the steps of
// lanes::read_once_per_index; where every lane wants the first lane's
// material, that is the table's entry itself.
template <class Float>
struct MaterialTable {
  lanes::Table<Float, MaterialLanes<Float>, kMaxMaterials> material;

  template <class Use>
  void with(const MaterialIndex<Float>& index, const lanes::Mask<Float>& wanted, Use&& use) const {
    using Mask = lanes::Mask<Float>;
    const auto first = lanes::first_lane(index);
    Mask rest = wanted && index != first;
    if (!lanes::any(rest)) {
      use(material[static_cast<int>(first)]);
      return;
    }
    MaterialLanes<Float> mixed = material[static_cast<int>(first)];
    while (lanes::any(rest)) {
      const auto next = lanes::first_set_lane(index, rest);
      const Mask here = index == next;
      mixed = select<Float>(here, material[static_cast<int>(next)], mixed);
      rest = rest && !here;
    }
    use(mixed);
  }
};

template <class Float>
void fill_material_table(MaterialTable<Float>& table, const Material* records) {
  for (int i = 0; i < kMaxMaterials; ++i) table.material[i] = material_lanes<Float>(records[i]);
}

// Which spheres the searches after the camera's may skip: none.  The
// packed trace's culling (cpu_backend/culling.h) answers the same
// questions for packs: the spheres that the shadow rays from a pack's hits,
// or from a group of packs' hits, may meet, and those the next rays of a
// group of packs may meet.
struct TestEverySphere {
  template <class Float>
  SphereSet shadow_candidates(const HitRecordT<Float>&, const lanes::Mask<Float>&) const {
    return ~0u;
  }
  template <class Float, std::size_t kPacks>
  SphereSet group_shadow_candidates(const std::array<TraceState<Float>, kPacks>&) const {
    return ~0u;
  }
  template <class Float, std::size_t kPacks>
  SphereSet continuation_candidates(const std::array<TraceState<Float>, kPacks>&) const {
    return ~0u;
  }
};

// The colour words of kPacks packs of pixels (pixel x[p], y[p] of a width x
// height frame in lane order): the stages of a bounce (kernel/trace.h),
// bounce after bounce, while any lane's ray goes on.  Each bounce runs as
// two short loops over the packs, the search stage and then the shading
// stage, so that each keeps only its own values in registers, and
// consecutive packs, which do not depend on each other, overlap in the
// core.  A pack whose rays have all ended drops out of the loops.  `traced`
// are the scene's, read by the caller, which may trace many pixels with
// them; the camera rays test only `camera_spheres`, and the shadow and
// continuation rays the spheres that `culling` names.
template <class Float, int kPacks, int kRoom, class Culling = TestEverySphere>
void trace_packs(const SceneView& scene, const TracedSpheres<Float, kRoom>& traced,
                 const MaterialTable<Float>& materials, const lanes::Int<Float>* x, const lanes::Int<Float>* y,
                 int width, int height, SphereSet camera_spheres, const Culling& culling,
                 lanes::UInt<Float>* words) {
  using Spheres = SphereCandidates<Float, kRoom>;
  // Each pack starts from its camera rays.
  std::array<TraceState<Float>, kPacks> packs = [&]<std::size_t... p>(std::index_sequence<p...>) {
    return std::array<TraceState<Float>, kPacks>{TraceState<Float>(x[p], y[p], width, height)...};
  }(std::make_index_sequence<kPacks>{});
  const Vec4T<Float> light = broadcast<Float>(scene.light_position);

  for (int depth = 0;; ++depth) {
    bool any_live = false;
    // One set of candidates for the next rays of every pack of the group.
    SphereSet next_spheres = ~0u;
    if (depth > 0) next_spheres = culling.continuation_candidates(packs);
    for (int p = 0; p < kPacks; ++p) {
      TraceState<Float>& pack = packs[p];
      if (!pack.live) continue;
      search_stage(Spheres(traced, camera_spheres), Spheres(traced, next_spheres), pack, depth);
      any_live = any_live || pack.live;
    }
    if (!any_live) break;

    const SphereSet shadow_spheres = culling.group_shadow_candidates(packs);
    any_live = false;
    for (int p = 0; p < kPacks; ++p) {
      TraceState<Float>& pack = packs[p];
      if (!pack.live) continue;
      const Spheres occluders(traced, culling.shadow_candidates(pack.hit, pack.active) & shadow_spheres);
      shade_stage(materials, light, occluders, every_sphere(traced), pack, depth);
      any_live = any_live || pack.live;
    }
    if (!any_live || depth == kLastRay) break;
  }
  for (int p = 0; p < kPacks; ++p) words[p] = pack_pixel(packs[p].color_sum);
}
