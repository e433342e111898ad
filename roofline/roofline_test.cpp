#include "roofline/roofline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "lanes/simd_lanes.h"

namespace {

// The least frame time: counts times measured costs, summed per resource
// (the divider; the pipes, in the parts they report), spread over the
// threads; the busier resource bounds.  The expected times are worked out
// by hand in the comments, in ns for one thread before the spreading.
TEST(FrameLimit, CountsTimesCostsPerResourceWithTheBusierBounding) {
  // ns per lane: division, root, power, other, compare, select, mask op,
  // conversion, load; ns per scalar step and per lane read.
  const roofline::Throughput speed{16, 2.0, 4.0, 50.0, 0.25, 0.5, 0.125, 1.0, 0.75, 0.0625, 3.0, 1.5};
  struct Case {
    const char* what;
    // divisions, square roots, powers, other, compares, selects, mask ops,
    // conversions, loads, scalar steps, lane reads
    lanes::OpCounts ops;
    int threads;
    double divider_ms;
    double arithmetic_ms;
    double mask_ms;
    double load_ms;
    double scalar_ms;
    const char* bound;
  };
  const Case cases[] = {
      // 1000 * 2 + 500 * 4 = 4000; 10 * 50 + 100000 * 0.25 = 25500.
      {"powers and other arithmetic", {1000, 500, 10, 100000}, 1, 0.004, 0.0255, 0.0, 0.0, 0.0, "pipes"},
      {"spread over four threads", {1000, 500, 10, 100000}, 4, 0.001, 0.006375, 0.0, 0.0, 0.0, "pipes"},
      // No threads reported counts as one: never a division by zero.
      {"no threads", {1000, 500, 10, 100000}, 0, 0.004, 0.0255, 0.0, 0.0, 0.0, "pipes"},
      // 1e6 * 2 = 2e6 against 1000 * 0.25 = 250.
      {"divisions", {1000000, 0, 0, 1000}, 2, 1.0, 0.000125, 0.0, 0.0, 0.0, "divider"},
      // Each class at its own cost: 1000 * 0.5 + 2000 * 0.125 + 400 * 0.75
      // = 1050.
      {"compares, selects and conversions", {0, 0, 0, 0, 1000, 2000, 0, 400}, 1, 0.0, 0.00105, 0.0, 0.0, 0.0,
       "pipes"},
      // The parts of the pipes add: arithmetic 1000 * 0.25 + 100 * 0.5 =
      // 300, masks 4000, loads 16000 * 0.0625 = 1000, scalar work 100 * 3
      // + 200 * 1.5 = 600; 5900 in all, against 10 * 2 = 20.
      {"masks, loads and scalar work", {10, 0, 0, 1000, 100, 0, 4000, 0, 16000, 100, 200}, 1, 0.00002, 0.0003,
       0.004, 0.001, 0.0006, "pipes"},
      // 4000 * 2 = 8000 against 1000 * 1 + 16000 * 0.0625 + 1000 * 3 +
      // 2000 * 1.5 = 8000: a tie goes to the divider.
      {"divider ties pipes", {4000, 0, 0, 0, 0, 0, 1000, 0, 16000, 1000, 2000}, 1, 0.008, 0.0, 0.001, 0.001, 0.006,
       "divider"},
  };
  for (const Case& c : cases) {
    const roofline::FrameLimit limit = roofline::frame_limit(c.ops, speed, c.threads);
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(limit.divider_ms, c.divider_ms, 1e-12);
    EXPECT_NEAR(limit.arithmetic_ms, c.arithmetic_ms, 1e-12);
    EXPECT_NEAR(limit.mask_ms, c.mask_ms, 1e-12);
    EXPECT_NEAR(limit.load_ms, c.load_ms, 1e-12);
    EXPECT_NEAR(limit.scalar_ms, c.scalar_ms, 1e-12);
    const double pipes_ms = c.arithmetic_ms + c.mask_ms + c.load_ms + c.scalar_ms;
    EXPECT_NEAR(limit.pipes_ms, pipes_ms, 1e-12);
    EXPECT_NEAR(limit.limit_ms, std::max(c.divider_ms, pipes_ms), 1e-12);
    EXPECT_STREQ(limit.bound, c.bound);
  }
}

// The speeds are measured at the width of the kernel asked about: one lane
// for the one-pixel kernel, the native pack's for the packed one, and
// worked out from the native pack's for any other width; a width below one
// is refused.
TEST(Roofline, MeasuresAtTheKernelsWidth) {
  const int native = lanes::LaneTypes<lanes::NativePack>::width;
  for (const int lanes : {1, native, 3, 2 * native}) {
    const roofline::Throughput t = roofline::measure_throughput(lanes);
    EXPECT_EQ(t.lanes, lanes);
    for (const double ns : {t.division_ns, t.square_root_ns, t.power_ns, t.other_ns, t.compare_ns, t.select_ns,
                            t.mask_ns, t.conversion_ns, t.load_ns, t.scalar_step_ns, t.lane_read_ns}) {
      EXPECT_GT(ns, 0.0) << lanes << " lanes";
    }
  }
  EXPECT_THROW(roofline::measure_throughput(0), std::invalid_argument);
  EXPECT_THROW(roofline::measure_throughput(-8), std::invalid_argument);
}

// A kernel of another width runs as whole native packs: each operation costs
// one native instruction per pack it needs, shared by the kernel's lanes.
TEST(Roofline, OtherWidthsRunAsWholeNativePacks) {
  // ns per lane: division, root, power, other, compare, select, mask op,
  // conversion, load; ns per scalar step and per lane read.
  const roofline::Throughput native{8, 2.0, 4.0, 48.0, 0.25, 0.5, 0.125, 1.0, 0.75, 0.5, 3.0, 1.5};
  struct Case {
    int lanes;
    double scale;  // of every native time
  };
  const Case cases[] = {
      {8, 1.0},        // the native width itself
      {16, 1.0},       // two full packs
      {4, 2.0},        // half a pack: the idle half counts
      {12, 16.0 / 12}, // a pack and a half: two packs' time
      {3, 8.0 / 3},
  };
  for (const Case& c : cases) {
    const roofline::Throughput t = roofline::at_width(native, c.lanes);
    SCOPED_TRACE(c.lanes);
    EXPECT_EQ(t.lanes, c.lanes);
    EXPECT_DOUBLE_EQ(t.division_ns, 2.0 * c.scale);
    EXPECT_DOUBLE_EQ(t.power_ns, 48.0 * c.scale);
    EXPECT_DOUBLE_EQ(t.mask_ns, 1.0 * c.scale);
    EXPECT_DOUBLE_EQ(t.conversion_ns, 0.75 * c.scale);
    EXPECT_DOUBLE_EQ(t.load_ns, 0.5 * c.scale);
    // A step of a scalar loop, and a lane read on its own, take what they
    // take at any width.
    EXPECT_DOUBLE_EQ(t.scalar_step_ns, 3.0);
    EXPECT_DOUBLE_EQ(t.lane_read_ns, 1.5);
  }
}

}  // namespace
