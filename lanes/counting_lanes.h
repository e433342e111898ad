// A lane type that counts what the trace computes: `Counted` is one float
// whose operations add to per-thread tallies, one tally for each class of
// work that a packed trace gives to a different unit or at a different
// cost: divisions, square roots, powers, compares, selects, mask operations,
// conversions, and the other arithmetic.  It speaks the same lane
// vocabulary as `float` and the packs (one lane), so the trace written over
// `Float` runs on it unchanged and gives the same pixel words.  The tallies
// are the frame's useful work, the numerator of its roofline.
//
// Its mask is `CountedMask` and its integer and index lanes `CountedInt`,
// so that the bookkeeping a pack does lane-parallel (comparisons of
// indices, blends, mask logic, any/all tests) is counted too.  The control
// flow is one lane's, as in the scalar trace: a branch on `any` or `all`
// goes the way this lane goes.  One difference from the scalar trace
// remains, and is the packed trace's behaviour: `&&` and `||` of masks
// evaluate both operands (overloaded operators cannot short-circuit), so a
// comparison, or a search, whose result the scalar trace's bool logic would
// skip is counted, as the pack performs it.
//
// Not counted: the integer packing of the pixel word (UInt stays a plain
// integer), and the reads of sphere and material tables.
// CPU builds only: nvcc's device pass never sees this header.
#pragma once

#include <cstdint>
#include <ostream>

#include "lanes/scalar_lanes.h"
#include "lanes/simd_lanes.h"

namespace lanes {

struct OpCounts {
  std::uint64_t divisions = 0;
  std::uint64_t square_roots = 0;
  std::uint64_t powers = 0;
  // Additions, subtractions, multiplications, negations and minimums, of
  // floats and of the integer and index lanes.
  std::uint64_t other = 0;
  // Comparisons of floats and of indices, each giving a mask.
  std::uint64_t compares = 0;
  // Lane-by-lane choices between two values by a mask (blends).
  std::uint64_t selects = 0;
  // And, or, not and equality of masks; any and all tests; finding the
  // first set lane.
  std::uint64_t mask_ops = 0;
  // Between float and integer lanes, each direction one.
  std::uint64_t conversions = 0;

  friend OpCounts operator-(const OpCounts& a, const OpCounts& b) {
    return {a.divisions - b.divisions, a.square_roots - b.square_roots, a.powers - b.powers,
            a.other - b.other,         a.compares - b.compares,         a.selects - b.selects,
            a.mask_ops - b.mask_ops,   a.conversions - b.conversions};
  }
  bool operator==(const OpCounts&) const = default;

  // How a report or a failed test prints the tallies.
  friend std::ostream& operator<<(std::ostream& os, const OpCounts& c) {
    return os << "{divisions " << c.divisions << ", square roots " << c.square_roots << ", powers " << c.powers
              << ", other " << c.other << ", compares " << c.compares << ", selects " << c.selects
              << ", mask ops " << c.mask_ops << ", conversions " << c.conversions << "}";
  }
};

// What this thread's counted operations have done so far.  Callers take the
// difference of two readings around the work they count.
inline thread_local OpCounts counted_ops;

// What `work` counts on this thread.
template <class Work>
OpCounts ops_counted_by(Work work) {
  const OpCounts before = counted_ops;
  work();
  return counted_ops - before;
}

// One lane's mask.  Constants convert implicitly, as `Mask(true)` and
// mixed logic with a plain bool expect; there is deliberately no conversion
// to bool, as a pack's mask has none: branches go through any and all.
class CountedMask {
 public:
  CountedMask() = default;
  CountedMask(bool v) : v_(v) {}  // NOLINT: constants broadcast implicitly

  bool value() const { return v_; }

  friend CountedMask operator&&(CountedMask a, CountedMask b) { return counted(a.v_ && b.v_); }
  friend CountedMask operator||(CountedMask a, CountedMask b) { return counted(a.v_ || b.v_); }
  friend CountedMask operator!(CountedMask a) { return counted(!a.v_); }
  friend CountedMask operator==(CountedMask a, CountedMask b) { return counted(a.v_ == b.v_); }
  friend CountedMask operator!=(CountedMask a, CountedMask b) { return counted(a.v_ != b.v_); }

 private:
  static CountedMask counted(bool v) {
    ++counted_ops.mask_ops;
    return CountedMask(v);
  }

  bool v_ = false;
};

namespace detail {
inline CountedMask counted_compare(bool result) {
  ++counted_ops.compares;
  return CountedMask(result);
}

// The six comparisons of a counted lane type, each one compare, for the
// float and the integer lanes alike.
template <class Lane>
struct CountedComparisons {
  friend CountedMask operator<(Lane a, Lane b) { return counted_compare(a.value() < b.value()); }
  friend CountedMask operator>(Lane a, Lane b) { return counted_compare(a.value() > b.value()); }
  friend CountedMask operator<=(Lane a, Lane b) { return counted_compare(a.value() <= b.value()); }
  friend CountedMask operator>=(Lane a, Lane b) { return counted_compare(a.value() >= b.value()); }
  friend CountedMask operator==(Lane a, Lane b) { return counted_compare(a.value() == b.value()); }
  friend CountedMask operator!=(Lane a, Lane b) { return counted_compare(a.value() != b.value()); }
};
}  // namespace detail

class Counted : public detail::CountedComparisons<Counted> {
 public:
  Counted() = default;
  Counted(float v) : v_(v) {}  // NOLINT: constants broadcast implicitly, as for packs

  float value() const { return v_; }

  friend Counted operator+(Counted a, Counted b) { return other(a.v_ + b.v_); }
  friend Counted operator-(Counted a, Counted b) { return other(a.v_ - b.v_); }
  friend Counted operator*(Counted a, Counted b) { return other(a.v_ * b.v_); }
  friend Counted operator/(Counted a, Counted b) {
    ++counted_ops.divisions;
    return Counted(a.v_ / b.v_);
  }
  friend Counted operator-(Counted a) { return other(-a.v_); }

 private:
  static Counted other(float v) {
    ++counted_ops.other;
    return Counted(v);
  }

  float v_ = 0.0f;
};

// One lane of 32-bit integers: the pixel coordinates and the sphere and
// material indices.  A pack carries the indices as exact floats, so their
// comparisons count as compares and their sums as other arithmetic, as the
// float ones do.  Converting to int (a table index) is free: a pack reads
// its first lane, or loops over the distinct indices, for that.
class CountedInt : public detail::CountedComparisons<CountedInt> {
 public:
  CountedInt() = default;
  CountedInt(std::int32_t v) : v_(v) {}  // NOLINT: constants broadcast implicitly

  std::int32_t value() const { return v_; }
  explicit operator int() const { return v_; }

  friend CountedInt operator+(CountedInt a, CountedInt b) { return other(a.v_ + b.v_); }
  friend CountedInt operator-(CountedInt a, CountedInt b) { return other(a.v_ - b.v_); }

 private:
  static CountedInt other(std::int32_t v) {
    ++counted_ops.other;
    return CountedInt(v);
  }

  std::int32_t v_ = 0;
};

// One lane with counted masks, integers and indices; the packed pixel word
// stays a plain integer.
template <>
struct LaneTypes<Counted> {
  using Mask = CountedMask;
  using Int = CountedInt;
  using UInt = std::uint32_t;
  using Index = CountedInt;
  using ByteIndex = CountedInt;
  static constexpr int width = 1;
};

// A select on a counted mask counts whatever it chooses between: floats,
// integers, indices or masks.
template <class T>
T select(const CountedMask& mask, T if_true, T if_false) {
  ++counted_ops.selects;
  return mask.value() ? if_true : if_false;
}

inline bool any(const CountedMask& mask) {
  ++counted_ops.mask_ops;
  return mask.value();
}

inline bool all(const CountedMask& mask) {
  ++counted_ops.mask_ops;
  return mask.value();
}

// Finding the set lane is a mask operation; the lane's value comes free.
template <class T>
T first_set_lane(T v, const CountedMask&) {
  ++counted_ops.mask_ops;
  return v;
}

inline float plain_float(Counted v) { return v.value(); }

// Two conversions, and a multiplication per bit of n and per set bit.
inline Counted whole_power(Counted base, unsigned n) {
  counted_ops.conversions += 2;
  for (unsigned m = n; m != 0u; m >>= 1) counted_ops.other += (m & 1u) != 0u ? 1 + (m > 1u) : (m > 1u);
  return Counted(whole_power(base.value(), n));
}

inline Counted sqrt(Counted v) {
  ++counted_ops.square_roots;
  return Counted(sqrt(v.value()));
}

inline Counted pow(Counted base, Counted exponent) {
  ++counted_ops.powers;
  return Counted(pow(base.value(), exponent.value()));
}

inline Counted min(Counted a, Counted b) {
  ++counted_ops.other;
  return Counted(min(a.value(), b.value()));
}

inline Counted to_float(CountedInt v) {
  ++counted_ops.conversions;
  return Counted(to_float(v.value()));
}

// The scalar is_integer in counted operations, taking the branch the value
// takes: two range compares and their and; then, in range, the round trip
// through int32 (two conversions) and an equality; beyond it, the NaN and
// infinity test (two compares, a subtraction and an and).
inline CountedMask is_integer(Counted v) {
  const CountedMask in_range = v >= -16777216.0f && v <= 16777216.0f;
  if (!in_range.value()) return v == v && v - v == 0.0f;
  counted_ops.conversions += 2;
  return Counted(static_cast<float>(static_cast<std::int32_t>(v.value()))) == v;
}

inline std::uint32_t truncate_to_uint(Counted v) {
  ++counted_ops.conversions;
  return truncate_to_uint(v.value());
}

// ------------------------------------------------------ counting packs
//
// `CountedPack<W>` is a pack of W floats whose operations add W to the
// tallies, one for each lane, whether or not the lane's ray is still
// going: the packed trace runs on it unchanged, with its branches on any
// and all taken as the pack takes them, so that its counts are what the
// packed trace of that width does, idle lanes included.  Its values are
// those of the native pack's operations (the same functions, on a pack of
// W), so it traces the same pixel words.
//
// Its mask is `CountedPackMask<W>` and its integer lanes `CountedPackInt<W>`;
// indices are carried as floats, as in the native pack.  The packed pixel
// word stays an uncounted pack of integers.

template <int W>
class CountedPackMask {
 public:
  using Bits = typename Pack<W>::mask_type;
  CountedPackMask() = default;
  CountedPackMask(bool v) : v_(v) {}  // NOLINT: constants broadcast implicitly
  explicit CountedPackMask(const Bits& v) : v_(v) {}

  const Bits& value() const { return v_; }

  friend CountedPackMask operator&&(const CountedPackMask& a, const CountedPackMask& b) {
    return counted(a.v_ && b.v_);
  }
  friend CountedPackMask operator||(const CountedPackMask& a, const CountedPackMask& b) {
    return counted(a.v_ || b.v_);
  }
  friend CountedPackMask operator!(const CountedPackMask& a) { return counted(!a.v_); }
  friend CountedPackMask operator==(const CountedPackMask& a, const CountedPackMask& b) {
    return counted(a.v_ == b.v_);
  }

 private:
  static CountedPackMask counted(const Bits& v) {
    counted_ops.mask_ops += W;
    return CountedPackMask(v);
  }

  Bits v_ = Bits(false);
};

namespace detail {
template <int W, class Bits>
CountedPackMask<W> counted_pack_compare(const Bits& result) {
  counted_ops.compares += W;
  return CountedPackMask<W>(typename CountedPackMask<W>::Bits(result));
}

template <class Lane, int W>
struct CountedPackComparisons {
  friend CountedPackMask<W> operator<(const Lane& a, const Lane& b) { return counted_pack_compare<W>(a.value() < b.value()); }
  friend CountedPackMask<W> operator>(const Lane& a, const Lane& b) { return counted_pack_compare<W>(a.value() > b.value()); }
  friend CountedPackMask<W> operator<=(const Lane& a, const Lane& b) {
    return counted_pack_compare<W>(a.value() <= b.value());
  }
  friend CountedPackMask<W> operator>=(const Lane& a, const Lane& b) {
    return counted_pack_compare<W>(a.value() >= b.value());
  }
  friend CountedPackMask<W> operator==(const Lane& a, const Lane& b) {
    return counted_pack_compare<W>(a.value() == b.value());
  }
  friend CountedPackMask<W> operator!=(const Lane& a, const Lane& b) {
    return counted_pack_compare<W>(a.value() != b.value());
  }
};
}  // namespace detail

template <int W>
class CountedPack : public detail::CountedPackComparisons<CountedPack<W>, W> {
 public:
  using Values = Pack<W>;
  CountedPack() = default;
  CountedPack(float v) : v_(v) {}  // NOLINT: constants broadcast implicitly, as for packs
  // Indices, exact in a float, as the packs take them.
  CountedPack(std::int32_t v) : v_(static_cast<float>(v)) {}  // NOLINT
  explicit CountedPack(const Values& v) : v_(v) {}

  const Values& value() const { return v_; }

  friend CountedPack operator+(const CountedPack& a, const CountedPack& b) { return other(a.v_ + b.v_); }
  friend CountedPack operator-(const CountedPack& a, const CountedPack& b) { return other(a.v_ - b.v_); }
  friend CountedPack operator*(const CountedPack& a, const CountedPack& b) { return other(a.v_ * b.v_); }
  friend CountedPack operator/(const CountedPack& a, const CountedPack& b) {
    counted_ops.divisions += W;
    return CountedPack(Values(a.v_ / b.v_));
  }
  friend CountedPack operator-(const CountedPack& a) { return other(-a.v_); }

 private:
  static CountedPack other(const Values& v) {
    counted_ops.other += W;
    return CountedPack(v);
  }

  Values v_ = Values(0.0f);
};

template <int W>
class CountedPackInt : public detail::CountedPackComparisons<CountedPackInt<W>, W> {
 public:
  using Values = stdx::fixed_size_simd<std::int32_t, W>;
  CountedPackInt() = default;
  CountedPackInt(std::int32_t v) : v_(v) {}  // NOLINT: constants broadcast implicitly
  explicit CountedPackInt(const Values& v) : v_(v) {}
  // Lane i is lane(i), as the packs' generator constructor makes it.
  template <class Generator, class = decltype(std::declval<Generator>()(std::integral_constant<std::size_t, 0>()))>
  explicit CountedPackInt(Generator lane) : v_(lane) {}

  const Values& value() const { return v_; }

  friend CountedPackInt operator+(const CountedPackInt& a, const CountedPackInt& b) { return other(a.v_ + b.v_); }
  friend CountedPackInt operator-(const CountedPackInt& a, const CountedPackInt& b) { return other(a.v_ - b.v_); }

 private:
  static CountedPackInt other(const Values& v) {
    counted_ops.other += W;
    return CountedPackInt(v);
  }

  Values v_ = Values(0);
};

template <int W>
struct LaneTypes<CountedPack<W>> {
  using Mask = CountedPackMask<W>;
  using Int = CountedPackInt<W>;
  using UInt = stdx::fixed_size_simd<std::uint32_t, W>;
  using Index = CountedPack<W>;
  using ByteIndex = CountedPack<W>;
  static constexpr int width = W;
};

template <int W>
CountedPack<W> select(const CountedPackMask<W>& mask, const CountedPack<W>& if_true, const CountedPack<W>& if_false) {
  counted_ops.selects += W;
  return CountedPack<W>(lanes::select(mask.value(), if_true.value(), if_false.value()));
}

template <int W>
CountedPackInt<W> select(const CountedPackMask<W>& mask, const CountedPackInt<W>& if_true,
                         const CountedPackInt<W>& if_false) {
  counted_ops.selects += W;
  return CountedPackInt<W>(lanes::select(typename CountedPackInt<W>::Values::mask_type(mask.value()), if_true.value(),
                                  if_false.value()));
}

template <int W>
CountedPackMask<W> select(const CountedPackMask<W>& mask, const CountedPackMask<W>& if_true,
                          const CountedPackMask<W>& if_false) {
  counted_ops.selects += W;
  return CountedPackMask<W>((mask.value() && if_true.value()) || (!mask.value() && if_false.value()));
}

template <int W>
bool any(const CountedPackMask<W>& mask) {
  counted_ops.mask_ops += W;
  return stdx::any_of(mask.value());
}

template <int W>
bool all(const CountedPackMask<W>& mask) {
  counted_ops.mask_ops += W;
  return stdx::all_of(mask.value());
}

template <int W>
CountedPack<W> sqrt(const CountedPack<W>& v) {
  counted_ops.square_roots += W;
  return CountedPack<W>(lanes::sqrt(v.value()));
}

template <int W>
CountedPack<W> pow(const CountedPack<W>& base, const CountedPack<W>& exponent) {
  counted_ops.powers += W;
  return CountedPack<W>(lanes::pow(base.value(), exponent.value()));
}

// As the scalar count: two conversions, and a multiplication per bit of n
// and per set bit, in every lane.
template <int W>
CountedPack<W> whole_power(const CountedPack<W>& base, unsigned n) {
  counted_ops.conversions += 2 * W;
  for (unsigned m = n; m != 0u; m >>= 1) counted_ops.other += W * ((m & 1u) != 0u ? 1 + (m > 1u) : (m > 1u));
  return CountedPack<W>(lanes::whole_power(base.value(), n));
}

template <int W>
CountedPack<W> min(const CountedPack<W>& a, const CountedPack<W>& b) {
  counted_ops.other += W;
  return CountedPack<W>(lanes::min(a.value(), b.value()));
}

template <int W>
CountedPack<W> to_float(const CountedPackInt<W>& v) {
  counted_ops.conversions += W;
  return CountedPack<W>(lanes::to_float(v.value()));
}

// As the pack does it: four compares and an and for the range, two
// conversions, an equality, and the NaN and infinity test's subtraction,
// compare and the two ands and the or that join them.
template <int W>
CountedPackMask<W> is_integer(const CountedPack<W>& v) {
  counted_ops.compares += 4 * W;
  counted_ops.conversions += 2 * W;
  counted_ops.other += W;
  counted_ops.selects += W;
  counted_ops.mask_ops += 4 * W;
  return CountedPackMask<W>(lanes::is_integer(v.value()));
}

template <int W>
stdx::fixed_size_simd<std::uint32_t, W> truncate_to_uint(const CountedPack<W>& v) {
  counted_ops.conversions += W;
  return lanes::truncate_to_uint(v.value());
}

template <int W>
float first_lane(const CountedPack<W>& v) {
  return v.value()[0];
}

// Finding the set lane is a mask operation; the lane's value comes free.
template <int W>
float first_set_lane(const CountedPack<W>& v, const CountedPackMask<W>& mask) {
  counted_ops.mask_ops += W;
  return lanes::first_set_lane(v.value(), mask.value());
}

template <int W>
float lowest(const CountedPack<W>& v, const CountedPackMask<W>& mask) {
  counted_ops.selects += W;
  counted_ops.other += W;
  return lanes::lowest(v.value(), mask.value());
}

template <int W>
float highest(const CountedPack<W>& v, const CountedPackMask<W>& mask) {
  counted_ops.selects += W;
  counted_ops.other += W;
  return lanes::highest(v.value(), mask.value());
}

}  // namespace lanes
