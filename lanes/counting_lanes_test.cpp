#include "lanes/counting_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>

#include "common/vec4.h"
#include "lanes/lanes.h"

namespace {

using lanes::Counted;
using lanes::CountedInt;
using lanes::CountedMask;
using lanes::OpCounts;

// The tallies of one piece of work, counted by hand below.
template <class Work>
OpCounts count(Work work) {
  return lanes::ops_counted_by(work);
}

// Tallies with only the named classes set, for readable expectations.
OpCounts only(std::uint64_t OpCounts::*field, std::uint64_t n) {
  OpCounts c;
  c.*field = n;
  return c;
}

// Each lane operation of the vocabulary, alone, and the tally it moves.
// Operands come through volatile reads so that nothing is folded away.
TEST(CountingLanes, EachOperationCountsInItsClass) {
  volatile float a_in = 2.0f, b_in = 3.0f;
  volatile int i_in = 1, j_in = 2;
  volatile bool m_in = true, n_in = false;
  const Counted a(a_in), b(b_in);
  const CountedInt i(i_in), j(j_in);
  const CountedMask m(m_in), n(n_in);
  using O = OpCounts;
  struct Case {
    const char* what;
    std::function<void()> work;
    OpCounts expected;
  };
  const Case cases[] = {
      {"a + b", [&] { (void)(a + b); }, only(&O::other, 1)},
      {"a - b", [&] { (void)(a - b); }, only(&O::other, 1)},
      {"a * b", [&] { (void)(a * b); }, only(&O::other, 1)},
      {"-a", [&] { (void)(-a); }, only(&O::other, 1)},
      {"min", [&] { (void)lanes::min(a, b); }, only(&O::other, 1)},
      {"index + index", [&] { (void)(i + j); }, only(&O::other, 1)},
      {"int - plain int", [&] { (void)(i - 4); }, only(&O::other, 1)},
      {"a / b", [&] { (void)(a / b); }, only(&O::divisions, 1)},
      {"sqrt", [&] { (void)lanes::sqrt(a); }, only(&O::square_roots, 1)},
      {"pow", [&] { (void)lanes::pow(a, b); }, only(&O::powers, 1)},
      {"a < b", [&] { (void)(a < b); }, only(&O::compares, 1)},
      {"a >= constant", [&] { (void)(a >= 0.0f); }, only(&O::compares, 1)},
      {"a == b", [&] { (void)(a == b); }, only(&O::compares, 1)},
      {"index == index", [&] { (void)(i == j); }, only(&O::compares, 1)},
      {"select of floats", [&] { (void)lanes::select(m, a, b); }, only(&O::selects, 1)},
      {"select of indices", [&] { (void)lanes::select(m, i, j); }, only(&O::selects, 1)},
      {"select of words", [&] { (void)lanes::select(m, 1u, 2u); }, only(&O::selects, 1)},
      {"m && n", [&] { (void)(m && n); }, only(&O::mask_ops, 1)},
      {"m || n", [&] { (void)(m || n); }, only(&O::mask_ops, 1)},
      {"!m", [&] { (void)(!m); }, only(&O::mask_ops, 1)},
      {"m == n", [&] { (void)(m == n); }, only(&O::mask_ops, 1)},
      {"any", [&] { (void)lanes::any(m); }, only(&O::mask_ops, 1)},
      {"all", [&] { (void)lanes::all(m); }, only(&O::mask_ops, 1)},
      {"first_set_lane", [&] { (void)lanes::first_set_lane(i, m); }, only(&O::mask_ops, 1)},
      {"first_lane", [&] { (void)lanes::first_lane(i); }, OpCounts{}},
      {"to_float", [&] { (void)lanes::to_float(i); }, only(&O::conversions, 1)},
      {"truncate_to_uint", [&] { (void)lanes::truncate_to_uint(a); }, only(&O::conversions, 1)},
      // The range test (two compares and an and), the round trip through
      // int32 and the equality.
      {"is_integer in range", [&] { (void)lanes::is_integer(a); }, O{0, 0, 0, 0, 3, 0, 1, 2}},
      // The range test, then v == v and v - v == 0 and their and.
      {"is_integer beyond 2^24", [&] { (void)lanes::is_integer(a * 1e30f); }, O{0, 0, 0, 2, 4, 0, 2, 0}},
      // Both operands of && and || are evaluated, as a pack evaluates them.
      {"b > a || index == index", [&] { (void)(b > a || i == j); }, O{0, 0, 0, 0, 2, 0, 1, 0}},
      // The first lane's index equals itself: one compare (not equal), an
      // and, and the any that finds no other index to read.
      {"read_once_per_index",
       [&] {
         (void)lanes::read_once_per_index(
             i, CountedMask(true), [](int k) { return Counted(static_cast<float>(k)); },
             [](const CountedMask& here, Counted x, Counted y) { return lanes::select(here, x, y); });
       },
       O{0, 0, 0, 0, 1, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count(c.work), c.expected) << c.what;
  }
}

// A record of the kind the back-end's tables hold: a vector and two lanes,
// five fields.
template <class Lane>
struct Ball {
  Vec4T<Lane> center;
  Lane radius_sq;
  Lane tag;
};

// A table of records of counting lanes counts each read of an entry: a
// load of every lane of each of the record's fields, and a step of the
// loop that reads it, except in a table of packs small enough to be
// searched unrolled.  Filling it counts nothing, and a read gives the
// record as stored.  Over other lanes a table is a plain array.
TEST(CountingTables, EachReadCountsTheRecordsLanesAndItsStep) {
  static_assert(std::is_same_v<lanes::Table<float, Ball<float>, 4>, Ball<float>[4]>);
  static_assert(std::is_same_v<lanes::Table<lanes::Pack<8>, Ball<lanes::Pack<8>>, 4>, Ball<lanes::Pack<8>>[4]>);
  using P = lanes::CountedPack<8>;
  constexpr int kFew = lanes::kUnrolledRecords;
  lanes::Table<Counted, Ball<Counted>, kFew> one;
  lanes::Table<P, Ball<P>, kFew> few_packs;
  lanes::Table<P, Ball<P>, kFew + 1> packs;
  EXPECT_EQ(count([&] {
              for (int k = 0; k < kFew; ++k) {
                const float v = static_cast<float>(k);
                one[k] = Ball<Counted>{Vec4T<Counted>(v, v, v), v, v};
                few_packs[k] = packs[k] = Ball<P>{Vec4T<P>(v, v, v), v, v};
              }
            }),
            OpCounts{});
  const auto& read_one = one;
  const auto& read_few_packs = few_packs;
  const auto& read_packs = packs;
  struct Case {
    const char* what;
    std::function<void()> work;
    std::uint64_t loads;
    std::uint64_t steps;
  };
  const Case cases[] = {
      {"one lane, one field used", [&] { EXPECT_EQ(read_one[2].radius_sq.value(), 2.0f); }, 5, 1},
      {"packs of 8, two reads",
       [&] {
         (void)read_packs[1];
         EXPECT_EQ(read_packs[3].center.y.value()[7], 3.0f);
       },
       2 * 5 * 8, 2},
      {"packs of 8, unrolled", [&] { (void)read_few_packs[kFew - 1]; }, 5 * 8, 0},
  };
  for (const Case& c : cases) {
    OpCounts expected;
    expected.loads = c.loads;
    expected.scalar_steps = c.steps;
    EXPECT_EQ(count(c.work), expected) << c.what;
  }
}

// The counted is_integer takes its own branches: it must still answer as
// the scalar one does, at the edges of its range and for NaN and infinity.
TEST(CountingLanes, IsIntegerAnswersAsTheScalarOne) {
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {3.0f,         3.5f,          -0.0f, -16777216.0f, 16777216.0f, 16777218.0f,
                          -16777218.0f, 1e30f,         inf,   -inf,         std::numeric_limits<float>::quiet_NaN(),
                          0.49999997f,  2147483648.0f, -7.0f};
  for (const float v : values) {
    EXPECT_EQ(lanes::is_integer(Counted(v)).value(), lanes::is_integer(v)) << v;
  }
}

// A counting pack counts every lane of each operation, whatever its mask:
// a pack of W moves the tally by W where one lane moves it by one.  Its
// values are the native pack's.
TEST(CountingPacks, EachOperationCountsEveryLane) {
  constexpr int W = 8;
  using P = lanes::CountedPack<W>;
  using PInt = lanes::CountedPackInt<W>;
  using PMask = lanes::CountedPackMask<W>;
  volatile float a_in = 2.0f, b_in = 3.0f;
  const P a(a_in), b(b_in);
  const PInt i(1), j(2);
  // Half the lanes set: idle lanes count as much as the others.
  const lanes::Pack<W> lane_numbers([](auto k) { return static_cast<float>(k); });
  const PMask half = PMask(lane_numbers < 4.0f);
  const PMask m = a < b;
  float memory[W] = {};
  const lanes::Pack<16> sixteen(1.0f);
  using O = OpCounts;
  struct Case {
    const char* what;
    std::function<void()> work;
    OpCounts expected;
  };
  const Case cases[] = {
      {"a + b", [&] { (void)(a + b); }, only(&O::other, W)},
      {"-a", [&] { (void)(-a); }, only(&O::other, W)},
      {"index - plain int", [&] { (void)(i - 4); }, only(&O::other, W)},
      {"a / b", [&] { (void)(a / b); }, only(&O::divisions, W)},
      {"sqrt", [&] { (void)lanes::sqrt(a); }, only(&O::square_roots, W)},
      {"pow", [&] { (void)lanes::pow(a, b); }, only(&O::powers, W)},
      {"a < constant", [&] { (void)(a < 0.0f); }, only(&O::compares, W)},
      {"index == index", [&] { (void)(i == j); }, only(&O::compares, W)},
      {"select of floats on half the lanes", [&] { (void)lanes::select(half, a, b); }, only(&O::selects, W)},
      {"select of indices", [&] { (void)lanes::select(m, i, j); }, only(&O::selects, W)},
      {"m && half", [&] { (void)(m && half); }, only(&O::mask_ops, W)},
      {"!m", [&] { (void)(!m); }, only(&O::mask_ops, W)},
      {"any of half", [&] { (void)lanes::any(half); }, only(&O::mask_ops, W)},
      {"max", [&] { (void)lanes::max(a, b); }, only(&O::other, W)},
      {"abs", [&] { (void)lanes::abs(a); }, only(&O::other, W)},
      // Finding the lane, and the shuffle that takes its value out.
      {"first_set_lane", [&] { (void)lanes::first_set_lane(a, half); }, O{0, 0, 0, W, 0, 0, W, 0}},
      // The select, then three rounds of a shuffle and a minimum bring 8
      // lanes down to one.
      {"lowest", [&] { (void)lanes::lowest(a, half); }, O{0, 0, 0, 6 * W, 0, W, 0, 0}},
      {"highest", [&] { (void)lanes::highest(a, half); }, O{0, 0, 0, 6 * W, 0, W, 0, 0}},
      {"to_float", [&] { (void)lanes::to_float(i); }, only(&O::conversions, W)},
      {"truncate_to_uint", [&] { (void)lanes::truncate_to_uint(a); }, only(&O::conversions, W)},
      {"a pack from memory", [&] { (void)P(memory, lanes::stdx::element_aligned); }, only(&O::loads, W)},
      // A lane read on its own is one read, whatever the width.
      {"a lane of a mask", [&] { (void)half[3]; }, only(&O::lane_reads, 1)},
      // A table's pack of sixteen taken into counting lanes is a load of
      // each lane; the table's own type takes it as it is.
      {"a culling pack beside", [&] { (void)lanes::beside<lanes::CountedPack<16>>(sixteen); },
       only(&O::loads, 16)},
      {"a culling pack as its own type", [&] { (void)lanes::beside<lanes::Pack<16>>(sixteen); }, OpCounts{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count(c.work), c.expected) << c.what;
  }
  // The values: lane by lane as the native pack computes them.
  const lanes::Pack<W> x = lane_numbers + 0.5f;
  const P px(x);
  for (int k = 0; k < W; ++k) {
    EXPECT_EQ(lanes::sqrt(px).value()[k], lanes::sqrt(x)[k]) << k;
    EXPECT_EQ(lanes::pow(px, P(1.7f)).value()[k], lanes::pow(x, lanes::Pack<W>(1.7f))[k]) << k;
    EXPECT_EQ(lanes::select(half, px, P(-1.0f)).value()[k], k < 4 ? x[k] : -1.0f) << k;
  }
  EXPECT_EQ(lanes::first_set_lane(px, !half), x[4]);
  EXPECT_EQ(lanes::lowest(px, !half), x[4]);
  EXPECT_EQ(lanes::highest(px, half), x[3]);
}

}  // namespace
