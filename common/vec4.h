// The vector type of the whole system: a point, a direction or a colour in
// four floats, of which the vector maths reads x, y and z.  It is a template
// over the lane type, so that the trace's records (shading/rays.h) hold one
// vector for several pixels; this header needs nothing of the lanes
// themselves.  Vec4, its one-float form, is part of the byte format of the
// scene records (scene/records.h), shared by host and kernel.
#pragma once

#include <cstddef>

#include "common/host_device.h"

// The w of a vector of several lanes: always 1, and never read by the
// vector maths, so it is held in no storage and a vector of packs is three
// packs wide wherever it is kept or copied.  One lane's vector, the scene
// records' among them, keeps a float of its own.
template <class Float>
struct UnitW {
  VELMORA_HOST_DEVICE UnitW() {}
  VELMORA_HOST_DEVICE UnitW(const Float&) {}
  VELMORA_HOST_DEVICE operator Float() const { return Float(1.0f); }
};

template <class Float>
struct FourthComponent {
  using type = UnitW<Float>;
};

template <>
struct FourthComponent<float> {
  using type = float;
};

#if VELMORA_CUDA_BUILD
#define VELMORA_NO_UNIQUE_ADDRESS
#else
#define VELMORA_NO_UNIQUE_ADDRESS [[no_unique_address]]
#endif

// A point, a direction or a colour: (0, 0, 0, 1) unless given.  Aligned to
// 16 bytes, or to the lane type where that is stricter: a packed Vec4T
// holds lanes of up to 64 bytes, and an alignas weaker than a member's own
// alignment is ill-formed (GCC ignores it, Clang rejects it).  One alignas
// with the larger value, because GCC 12 takes the last of several rather
// than the strictest.
template <class Float>
struct alignas(alignof(Float) > 16 ? alignof(Float) : 16) Vec4T {
  Float x{};
  Float y{};
  Float z{};
  VELMORA_NO_UNIQUE_ADDRESS typename FourthComponent<Float>::type w = Float(1.0f);

  // Not constexpr on purpose: records in static storage are then constructed
  // during dynamic initialisation, in the order their definitions ask for,
  // like every other static object of the program.
  VELMORA_HOST_DEVICE Vec4T() {}
  VELMORA_HOST_DEVICE Vec4T(Float x_, Float y_, Float z_, Float w_ = Float(1.0f))
      : x(x_), y(y_), z(z_), w(w_) {}
};

using Vec4 = Vec4T<float>;

static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16);
static_assert(offsetof(Vec4, x) == 0 && offsetof(Vec4, y) == 4);
static_assert(offsetof(Vec4, z) == 8 && offsetof(Vec4, w) == 12);
