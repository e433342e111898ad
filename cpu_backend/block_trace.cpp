// The kernel `ray_trace` on the CPU back-end: the runtime calls it once per
// block (blockIdx and blockDim set for that block), and one call traces the
// block's pixels, reading the scene from the module's stores.

#include "cpu_backend/block_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "cpu_backend/culling.h"
#include "cpu_backend/pack_trace.h"
#include "runtime/runtime.h"
#include "kernel/launch_shape.h"
#include "kernel/ray_trace.h"
#include "kernel/trace.h"
#include "lanes/counting_lanes.h"

namespace {

// A scene of up to four spheres (kFewSpheres), the built-in one among them,
// is traced with a table of four, which is made at a fraction of the cost
// of the store's 32 and searched unrolled.  The counting kernels count no
// loop steps for its reads, as for any table searched unrolled.
static_assert(kFewSpheres <= lanes::kUnrolledRecords);

// The lane value whose lane i is lane(i).
template <class T, int kLanes, class LaneValue>
T lane_values(LaneValue lane) {
  if constexpr (kLanes == 1) {
    return T(lane(0));
  } else {
    return T(lane);
  }
}

// Lane by lane, the smaller of two integers; the counting lanes count it
// as a compare and a select.
template <class T>
T lane_min(const T& a, const T& b) {
  if constexpr (std::is_arithmetic_v<T>) {
    return std::min(a, b);
  } else if constexpr (requires { lanes::stdx::min(a, b); }) {
    return lanes::stdx::min(a, b);
  } else {
    return lanes::select(b < a, b, a);
  }
}

template <class T>
void store_lanes(const T& v, unsigned int* words) {
  if constexpr (std::is_arithmetic_v<T>) {
    words[0] = v;
  } else {
    v.copy_to(words, lanes::stdx::vector_aligned);
  }
}

// A whole tile of kTileHeight rows of kTileWidth words, lane order row by
// row, to the frame at `corner` (`width` words a row).  The machine's
// vectors go straight from the register, a row of four words at a time;
// other lane types through memory.
template <int kTileWidth, int kTileHeight, class UInt>
void store_tile(const UInt& words, unsigned int* corner, int width) {
  using Native = lanes::UInt<lanes::NativePack>;
  if constexpr (std::is_arithmetic_v<UInt>) {
    *corner = words;
  } else if constexpr (std::is_same_v<UInt, Native> && kTileWidth == 4 && kTileHeight * 4 == 16 &&
                       sizeof(UInt) == 64) {
    using Words = unsigned int __attribute__((vector_size(64)));
    using Row = unsigned int __attribute__((vector_size(16)));
    const Words v = __builtin_bit_cast(Words, words);
    const Row rows[4] = {__builtin_shufflevector(v, v, 0, 1, 2, 3), __builtin_shufflevector(v, v, 4, 5, 6, 7),
                         __builtin_shufflevector(v, v, 8, 9, 10, 11), __builtin_shufflevector(v, v, 12, 13, 14, 15)};
    for (int row = 0; row < 4; ++row) std::memcpy(corner + row * width, &rows[row], sizeof(Row));
  } else if constexpr (std::is_same_v<UInt, Native> && kTileWidth == 4 && kTileHeight * 4 == 8 &&
                       sizeof(UInt) == 32) {
    using Words = unsigned int __attribute__((vector_size(32)));
    using Row = unsigned int __attribute__((vector_size(16)));
    const Words v = __builtin_bit_cast(Words, words);
    const Row low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    const Row high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    std::memcpy(corner, &low, sizeof(Row));
    std::memcpy(corner + width, &high, sizeof(Row));
  } else {
    alignas(64) unsigned int lane_words[kTileWidth * kTileHeight];
    store_lanes(words, lane_words);
    for (int row = 0; row < kTileHeight; ++row) {
      std::memcpy(corner + row * width, &lane_words[row * kTileWidth], sizeof(unsigned int) * kTileWidth);
    }
  }
}

// The tables a block traces with, the traced spheres and the culling,
// depend on the stores alone, which no copy changes while a launch runs.
// Each worker makes them at the first block of a launch it runs and keeps
// them for the launch's other blocks; a block traced outside any launch
// makes its own.
template <class Float, int kRoom>
struct BlockTables {
  std::uint64_t launch = 0;  // the launch they were made for
  TracedSpheres<Float, kRoom> spheres;
  MaterialTable<Float> materials;
  CameraCulling culling;
  ShadowCulling shadows;
  ShadowBoxCulling shadow_boxes;
  ContinuationCulling continuations;
};

template <class Float, int kRoom>
void make_tables(BlockTables<Float, kRoom>& tables, const SceneView& scene) {
  tables.spheres = traced_spheres<Float, kRoom>(scene);
  fill_material_table(tables.materials, scene.materials);
  if constexpr (lanes::LaneTypes<Float>::width > 1) tables.culling = camera_culling(scene);
  // The culling after the camera's is used in larger tables only.
  if constexpr (lanes::LaneTypes<Float>::width > 1 && kRoom > kFewSpheres) {
    tables.shadows = shadow_culling(scene);
    tables.shadow_boxes = shadow_box_culling(scene);
    tables.continuations = continuation_culling(scene);
  }
}

template <class Float, int kRoom>
const BlockTables<Float, kRoom>& block_tables(const SceneView& scene) {
  thread_local BlockTables<Float, kRoom> tables;
  const std::uint64_t launch = launch_serial();
  if (launch != 0 && launch == tables.launch) return tables;
  tables.launch = launch;
  make_tables(tables, scene);
  return tables;
}

// The square sub-tiles in which a block is traced, one pack each: 4 x 4
// for 16 lanes, 4 x 2 for 8, 2 x 2 for 4, and 1 x 1 for `float`, the pixel
// a CUDA thread traces.  Square tiles keep neighbouring rays, and so their
// branches through the bounce loop and their table reads, together.  The
// tiles go through the trace in groups of 64 pixels, an 8 x 8 block's
// worth, whose packs take each stage of a bounce in turn; the scalar trace
// goes pixel by pixel, as a CUDA thread does.
template <class Float>
struct Tiles {
  static constexpr int kLanes = lanes::LaneTypes<Float>::width;
  static constexpr int kWidth = kLanes >= 8 ? 4 : (kLanes >= 2 ? 2 : 1);
  static constexpr int kHeight = kLanes / kWidth;
  static constexpr int kPacks = kLanes == 1 ? 1 : std::max(1, 64 / kLanes);
};

// The words of a group of packs, pixel x[p], y[p] in pack p, whose camera
// rays test `camera_spheres`.
template <class Float, int kRoom>
void trace_group(const SceneView& scene, const BlockTables<Float, kRoom>& tables, const lanes::Int<Float>* x,
                 const lanes::Int<Float>* y, int width, int height, SphereSet camera_spheres,
                 lanes::UInt<Float>* words) {
  constexpr int kPacks = Tiles<Float>::kPacks;
  if constexpr (Tiles<Float>::kLanes > 1 && kRoom > kFewSpheres) {
    const PackCulling pack_culling{tables.shadows, tables.shadow_boxes, tables.continuations, tables.spheres.count};
    trace_packs<Float, kPacks>(scene, tables.spheres, tables.materials, x, y, width, height, camera_spheres,
                               pack_culling, words);
  } else {
    // A few spheres are tested faster than the culling could name them.
    trace_packs<Float, kPacks>(scene, tables.spheres, tables.materials, x, y, width, height, camera_spheres,
                               TestEverySphere{}, words);
  }
}

// The pack the camera's culling tests a group of spheres with: the table's
// own, or where the trace counts, its counting twin, so that the culling's
// work counts beside the trace's.
template <class Float>
using CullingPack = lanes::PackBeside<Float, static_cast<int>(CameraCulling::Lanes::size())>;

// Each lane's place in its tile.
template <class Float>
lanes::Int<Float> lane_column() {
  return lane_values<lanes::Int<Float>, Tiles<Float>::kLanes>(
      [](auto i) { return static_cast<int>(i) % Tiles<Float>::kWidth; });
}
template <class Float>
lanes::Int<Float> lane_row() {
  return lane_values<lanes::Int<Float>, Tiles<Float>::kLanes>(
      [](auto i) { return static_cast<int>(i) / Tiles<Float>::kWidth; });
}

// A block of the launch's own shape, kBlockSide x kBlockSide pixels with
// its corner at (block_x, block_y): one group of whole tiles, in places
// known when the trace is compiled.
template <class Float, int kRoom>
void trace_launch_block(const SceneView& scene, const BlockTables<Float, kRoom>& tables, unsigned int* pixels,
                        int width, int height, int block_x, int block_y) {
  using T = Tiles<Float>;
  using Int = lanes::Int<Float>;
  constexpr int kTilesAcross = kBlockSide / T::kWidth;
  static_assert(T::kPacks * T::kLanes == kBlockSide * kBlockSide && kBlockSide % T::kWidth == 0);
  const Int lane_dx = lane_column<Float>();
  const Int lane_dy = lane_row<Float>();
  Int x[T::kPacks];
  Int y[T::kPacks];
  for (int p = 0; p < T::kPacks; ++p) {
    x[p] = Int(block_x + p % kTilesAcross * T::kWidth) + lane_dx;
    y[p] = Int(block_y + p / kTilesAcross * T::kHeight) + lane_dy;
  }
  const SphereSet camera_spheres = camera_candidates<CullingPack<Float>>(
      tables.culling, block_x, block_y, block_x + kBlockSide - 1, block_y + kBlockSide - 1, width, height);
  lanes::UInt<Float> words[T::kPacks];
  trace_group(scene, tables, x, y, width, height, camera_spheres, words);
  for (int p = 0; p < T::kPacks; ++p) {
    const int tx = p % kTilesAcross * T::kWidth;
    const int ty = p / kTilesAcross * T::kHeight;
    store_tile<T::kWidth, T::kHeight>(words[p], &pixels[(block_y + ty) * width + block_x + tx], width);
  }
}

// Traces the block, of any shape, tile by tile in groups of kPacks tiles.
//
// Flattened: left to its own judgement, GCC keeps the lane operations as
// calls.  Sanitizer builds, which check behaviour rather than speed, leave
// it to GCC: the instrumented trace flattened into one function takes the
// compiler tens of minutes.
#if defined(VELMORA_SANITIZED)
#define VELMORA_FLATTEN
#else
#define VELMORA_FLATTEN __attribute__((flatten))
#endif
template <class Float, int kRoom>
VELMORA_FLATTEN void trace_block_in(const SceneView& scene, const BlockTables<Float, kRoom>& tables,
                                    unsigned int* pixels, int width, int height) {
  using Int = lanes::Int<Float>;
  using UInt = lanes::UInt<Float>;
  constexpr int kLanes = Tiles<Float>::kLanes;
  constexpr int kTileWidth = Tiles<Float>::kWidth;
  constexpr int kTileHeight = Tiles<Float>::kHeight;
  constexpr int kPacks = Tiles<Float>::kPacks;
  const int block_x = static_cast<int>(blockIdx.x * blockDim.x);
  const int block_y = static_cast<int>(blockIdx.y * blockDim.y);
  const int block_w = static_cast<int>(blockDim.x);
  const int block_h = static_cast<int>(blockDim.y);
  if constexpr (kLanes > 1) {
    if (block_w == kBlockSide && block_h == kBlockSide) {
      trace_launch_block(scene, tables, pixels, width, height, block_x, block_y);
      return;
    }
  }
  const int tiles_across = (block_w + kTileWidth - 1) / kTileWidth;
  const int tiles = tiles_across * ((block_h + kTileHeight - 1) / kTileHeight);
  // Each lane's place in its tile, and the last column and row of the block.
  const Int lane_dx = lane_column<Float>();
  const Int lane_dy = lane_row<Float>();
  const Int last_x = Int(block_x + block_w - 1);
  const Int last_y = Int(block_y + block_h - 1);
  // The block-relative corner of the group's p-th tile; a last group short
  // of kPacks tiles repeats its last tile.
  const auto tile_corner = [&](int first, int p) {
    const int tile = std::min(first + p, tiles - 1);
    return std::pair{tile % tiles_across * kTileWidth, tile / tiles_across * kTileHeight};
  };
  for (int first = 0; first < tiles; first += kPacks) {
    Int x[kPacks];
    Int y[kPacks];
    std::pair<int, int> corner[kPacks];
    int x_low = block_w, y_low = block_h, x_high = 0, y_high = 0;
    for (int p = 0; p < kPacks; ++p) {
      corner[p] = tile_corner(first, p);
      const auto [tx, ty] = corner[p];
      x_low = std::min(x_low, tx);
      y_low = std::min(y_low, ty);
      x_high = std::max(x_high, std::min(tx + kTileWidth, block_w) - 1);
      y_high = std::max(y_high, std::min(ty + kTileHeight, block_h) - 1);
      // Lanes that fall outside a block whose size is not a multiple of the
      // tile trace a clamped pixel and are not stored.
      x[p] = lane_min(Int(block_x + tx) + lane_dx, last_x);
      y[p] = lane_min(Int(block_y + ty) + lane_dy, last_y);
    }
    // A group of packs skips the spheres that none of its camera rays can
    // reach; the scalar trace tests every sphere, as a CUDA thread does.
    SphereSet camera_spheres = tables.spheres.all();
    if constexpr (kLanes > 1) {
      camera_spheres = camera_candidates<CullingPack<Float>>(tables.culling, block_x + x_low, block_y + y_low,
                                                             block_x + x_high, block_y + y_high, width, height);
    }
    UInt traced_words[kPacks];
    trace_group(scene, tables, x, y, width, height, camera_spheres, traced_words);
    for (int p = 0; p < kPacks && first + p < tiles; ++p) {
      const auto [tx, ty] = corner[p];
      if (tx + kTileWidth <= block_w && ty + kTileHeight <= block_h) {
        // A whole tile: its rows go to the frame as they are.
        store_tile<kTileWidth, kTileHeight>(traced_words[p], &pixels[(block_y + ty) * width + block_x + tx], width);
        continue;
      }
      alignas(64) unsigned int words[kLanes];
      store_lanes(traced_words[p], words);
      for (int i = 0; i < kLanes; ++i) {
        const int lane_x = tx + i % kTileWidth;
        const int lane_y = ty + i / kTileWidth;
        if (lane_x < block_w && lane_y < block_h) pixels[(block_y + lane_y) * width + block_x + lane_x] = words[i];
      }
    }
  }
}

template <class Float>
void trace_block(const SceneView& scene, unsigned int* pixels, int width, int height) {
  if (traced_sphere_count(scene) <= kFewSpheres) {
    trace_block_in<Float, kFewSpheres>(scene, block_tables<Float, kFewSpheres>(scene), pixels, width, height);
  } else {
    trace_block_in<Float, kMaxSpheres>(scene, block_tables<Float, kMaxSpheres>(scene), pixels, width, height);
  }
}

// The frame traced block by block on this thread, as a launch would, over
// `Counted`, a counting lane type of the kernel's width, with tables of
// its own.  Returns what it counted.
template <class Counted, int kRoom>
lanes::OpCounts count_frame_in(const SceneView& scene, int width, int height) {
  auto tables = std::make_unique<BlockTables<Counted, kRoom>>();
  make_tables(*tables, scene);
  std::vector<unsigned int> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const uint3 saved_index = blockIdx;
  const dim3 saved_dim = blockDim;
  blockDim = dim3(kBlockSide, kBlockSide, 1);
  const lanes::OpCounts ops = lanes::ops_counted_by([&] {
    for (int by = 0; by < height / kBlockSide; ++by) {
      for (int bx = 0; bx < width / kBlockSide; ++bx) {
        blockIdx = uint3{static_cast<unsigned>(bx), static_cast<unsigned>(by), 0u};
        trace_block_in<Counted, kRoom>(scene, *tables, pixels.data(), width, height);
      }
    }
  });
  blockIdx = saved_index;
  blockDim = saved_dim;
  return ops;
}

template <class Counted>
lanes::OpCounts count_frame(const SceneView& scene, int width, int height) {
  if (traced_sphere_count(scene) <= kFewSpheres) return count_frame_in<Counted, kFewSpheres>(scene, width, height);
  return count_frame_in<Counted, kMaxSpheres>(scene, width, height);
}

using Pack = lanes::NativePack;
constexpr int kPackLanes = lanes::LaneTypes<Pack>::width;

constexpr CpuKernel kCpuKernels[] = {
    {"simd", "packs of pixels, the default", trace_block<Pack>, kPackLanes,
     count_frame<lanes::CountedPack<kPackLanes>>, false},
    {"scalar", "one pixel per call, as a CUDA thread", trace_block<float>, 1, count_frame<lanes::Counted>, true},
};

std::atomic<const CpuKernel*> selected{&kCpuKernels[0]};

}  // namespace

std::span<const CpuKernel> cpu_kernels() { return kCpuKernels; }
void select_cpu_kernel(const CpuKernel& kernel) { selected.store(&kernel); }
const CpuKernel& selected_cpu_kernel() { return *selected.load(); }

void ray_trace(unsigned int* pixels, int width, int height) {
  selected.load(std::memory_order_relaxed)->trace_block(scene_from_stores(), pixels, width, height);
}
