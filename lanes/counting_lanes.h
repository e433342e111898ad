// A lane type that counts what the trace computes: `Counted` is one float
// whose operations add to per-thread tallies, one tally for each class of
// work that a packed trace gives to a different unit or at a different
// cost: divisions, square roots, powers, compares, selects, mask operations,
// conversions, the other arithmetic, loads from the scene's tables, the
// steps of the scalar loops that steer the packs and the lanes of masks
// they read one by one.  It speaks the same lane vocabulary as `float` and
// the packs (one lane), so the trace written over `Float` runs on it
// unchanged and gives the same pixel words.  The tallies are the frame's
// useful work, the numerator of its roofline.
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
// integer).
// CPU builds only: nvcc's device pass never sees this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>

#include "lanes/scalar_lanes.h"
#include "lanes/simd_lanes.h"

namespace lanes {

struct OpCounts {
  std::uint64_t divisions = 0;
  std::uint64_t square_roots = 0;
  std::uint64_t powers = 0;
  // Additions, subtractions, multiplications, negations, minimums and
  // maximums, of floats and of the integer and index lanes, and the
  // shuffles that move lanes across a pack.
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
  // Values read from the scene's tables into lanes, one for each lane of a
  // pack filled: every field of a record read by index (a sphere as a
  // search takes it up, a material), and the culling's packs of spheres.
  std::uint64_t loads = 0;
  // Steps of the scalar loops that steer the packs, one a step rather than
  // one a lane: a record read by index, as a loop over a set of spheres
  // takes one up or the shading its material.
  std::uint64_t scalar_steps = 0;
  // Lanes of a mask read one by one, as a scalar loop reads the culling's
  // results: one a lane read.
  std::uint64_t lane_reads = 0;

  friend OpCounts operator-(const OpCounts& a, const OpCounts& b) {
    return {a.divisions - b.divisions, a.square_roots - b.square_roots, a.powers - b.powers,
            a.other - b.other,         a.compares - b.compares,         a.selects - b.selects,
            a.mask_ops - b.mask_ops,   a.conversions - b.conversions,   a.loads - b.loads,
            a.scalar_steps - b.scalar_steps, a.lane_reads - b.lane_reads};
  }
  bool operator==(const OpCounts&) const = default;

  // How a report or a failed test prints the tallies.
  friend std::ostream& operator<<(std::ostream& os, const OpCounts& c) {
    return os << "{divisions " << c.divisions << ", square roots " << c.square_roots << ", powers " << c.powers
              << ", other " << c.other << ", compares " << c.compares << ", selects " << c.selects
              << ", mask ops " << c.mask_ops << ", conversions " << c.conversions << ", loads " << c.loads
              << ", scalar steps " << c.scalar_steps << ", lane reads " << c.lane_reads << "}";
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

  // One lane's bit, read on its own as a scalar loop does.
  bool operator[](int lane) const {
    ++counted_ops.lane_reads;
    return v_[lane];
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
  // Lane i is lane(i), as the packs' generator constructor makes it: a
  // constant, which costs the trace nothing.
  template <class Generator, class = decltype(std::declval<Generator>()(std::integral_constant<std::size_t, 0>()))>
  explicit CountedPack(Generator lane) : v_(lane) {}
  // W floats from memory, a load of each lane.
  template <class Flags>
  CountedPack(const float* values, Flags flags) : v_(values, flags) {
    counted_ops.loads += W;
  }

  static constexpr std::size_t size() { return W; }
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
unsigned lane_bits(const CountedPackMask<W>& mask) {
  counted_ops.mask_ops += W;
  return lanes::lane_bits(mask.value());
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
CountedPack<W> max(const CountedPack<W>& a, const CountedPack<W>& b) {
  counted_ops.other += W;
  return CountedPack<W>(lanes::max(a.value(), b.value()));
}

template <int W>
CountedPack<W> abs(const CountedPack<W>& v) {
  counted_ops.other += W;
  return CountedPack<W>(lanes::abs(v.value()));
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

// Finding the set lane is a mask operation, and taking its value out of the
// pack a shuffle, counted as other arithmetic.
template <int W>
float first_set_lane(const CountedPack<W>& v, const CountedPackMask<W>& mask) {
  counted_ops.mask_ops += W;
  counted_ops.other += W;
  return lanes::first_set_lane(v.value(), mask.value());
}

namespace detail {
// A pack's lanes brought down to one, halving each round: a shuffle and a
// minimum (or maximum) a round, both counted as other arithmetic.
template <int W>
void count_reduction() {
  for (int lanes = W; lanes > 1; lanes /= 2) counted_ops.other += 2 * W;
}
}  // namespace detail

// The select that puts infinity in the other lanes, and the reduction.
template <int W>
float lowest(const CountedPack<W>& v, const CountedPackMask<W>& mask) {
  counted_ops.selects += W;
  detail::count_reduction<W>();
  return lanes::lowest(v.value(), mask.value());
}

template <int W>
float highest(const CountedPack<W>& v, const CountedPackMask<W>& mask) {
  counted_ops.selects += W;
  detail::count_reduction<W>();
  return lanes::highest(v.value(), mask.value());
}

// ------------------------------------------------ reads and wider packs

namespace detail {
// The lanes of one value of a counting lane type; 0 for other types.
template <class Lane>
inline constexpr int kCountedLanes = 0;
template <>
inline constexpr int kCountedLanes<Counted> = 1;
template <int W>
inline constexpr int kCountedLanes<CountedPack<W>> = W;
}  // namespace detail

// A record of counting lanes read from a table by index: a load of every
// lane of each of its fields.  Its fields are counted on a pack of four
// lanes, which no field of a record pads.
template <template <class> class Record, class Lane, class = std::enable_if_t<(detail::kCountedLanes<Lane> > 0)>>
void count_loads(const Record<Lane>&) {
  constexpr std::size_t fields = sizeof(Record<CountedPack<4>>) / sizeof(CountedPack<4>);
  static_assert(sizeof(Record<CountedPack<4>>) % sizeof(CountedPack<4>) == 0, "a record of lanes only");
  counted_ops.loads += fields * detail::kCountedLanes<Lane>;
}

// A table of packs with room for this many records or fewer is searched
// unrolled, each record at a place known when the search is compiled (the
// CPU back-end's table of a few spheres): reading one takes no step of a
// scalar loop.  One lane's tables are searched in rolled loops.
inline constexpr int kUnrolledRecords = 4;

// N records that a trace over `Float` reads by index (the CPU back-end's
// tables of spheres and materials): a plain array, or where the trace
// counts, an array whose every read counts the record's loads and, where
// the read is a step of a scalar loop (kSteps), that step.  Filling the
// table counts nothing: it is made once for many blocks.
template <class Record, int N, bool kSteps>
class CountedTable {
 public:
  Record& operator[](int i) { return records_[i]; }
  const Record& operator[](int i) const {
    count_loads(records_[i]);
    if constexpr (kSteps) ++counted_ops.scalar_steps;
    return records_[i];
  }

 private:
  Record records_[N];
};

template <class Float, class Record, int N>
struct TableOf {
  using type = Record[N];
};
template <class Record, int N>
struct TableOf<Counted, Record, N> {
  using type = CountedTable<Record, N, true>;
};
template <int W, class Record, int N>
struct TableOf<CountedPack<W>, Record, N> {
  using type = CountedTable<Record, N, (N > kUnrolledRecords)>;
};
template <class Float, class Record, int N>
using Table = typename TableOf<Float, Record, N>::type;

// The pack of N lanes that work beside a trace over `Float` computes with
// (the culling of a group of packs): Pack<N>, or its counting twin where
// the trace counts.
template <class Float, int N>
struct PackBesideOf {
  using type = Pack<N>;
};
template <int W, int N>
struct PackBesideOf<CountedPack<W>, N> {
  using type = CountedPack<N>;
};
template <class Float, int N>
using PackBeside = typename PackBesideOf<Float, N>::type;

// A table's pack as `Lanes` take it: the pack itself where they are the
// table's own type, else a counting copy, whose making counts the load of
// each of its lanes.
template <class Lanes, int N>
decltype(auto) beside(const Pack<N>& v) {
  if constexpr (std::is_same_v<Lanes, Pack<N>>) {
    return (v);
  } else {
    counted_ops.loads += N;
    return Lanes(v);
  }
}

}  // namespace lanes
