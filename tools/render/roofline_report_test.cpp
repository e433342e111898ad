/*
 * Checks add_roofline and roofline_text on hand-made figures: operation counts and per-lane speeds
 * are given directly, frame_limit works out the limit over two threads, and every JSON key and the
 * one text line are compared with values traced by hand. A second report with no operations checks
 * the ratio's zero case, and a third set of counts, heavy in divisions, checks that the text names
 * the divider when it bounds the frame.
 */
#include "tools/render/roofline_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace render_tool {
namespace {

// The figures that the JSON form adds, under their keys, after the
// report's own; and the text form's line, with the measured frame at twice
// the limit.
TEST(RooflineReport, AddsItsKeysAfterTheReportsAndOneLineToTheText) {
  // In field order: divisions, square roots, powers, other, compares, selects, mask ops,
  // conversions, loads, scalar steps and lane reads, as the frame_ops keys below list them.
  const lanes::OpCounts ops{1000, 500, 10, 100000, 2000, 300, 6000, 40, 16000, 100, 200};
  // 16 lanes, then the nanoseconds a lane of each operation takes in the order of the ns_per_lane
  // keys, then a scalar step at 3.0 and a lane read at 1.5.
  const roofline::Throughput speed{16, 2.0, 4.0, 50.0, 0.25, 0.5, 0.125, 1.0, 0.75, 0.0625, 3.0, 1.5};
  // Over two threads: divider (1000 * 2 + 500 * 4) / 2 = 2000 ns; the
  // pipes' arithmetic (10 * 50 + 100000 * 0.25 + 2000 * 0.5 + 300 * 0.125
  // + 40 * 0.75) / 2 = 13283.75 ns, masks 6000 * 1 / 2 = 3000 ns, loads
  // 16000 * 0.0625 / 2 = 500 ns, scalar work (100 * 3 + 200 * 1.5) / 2 =
  // 300 ns: 17083.75 ns in all.
  const roofline::FrameRoofline roof{ops, speed, roofline::frame_limit(ops, speed, 2)};
  // 17083.75 ns is 0.01708375 ms; twice that gives a ratio of 2.0 and "2.00x" in the text.
  const double measured_ms = 2 * 0.01708375;

  JsonReport j{{"median_ms", 0.0341675}};
  add_roofline(j, roof, measured_ms);
  // The report's own key stays first, so JsonReport keeps keys in the order they were added.
  EXPECT_EQ(j.begin().key(), "median_ms");
  EXPECT_DOUBLE_EQ(j["roofline_ms"].get<double>(), 0.01708375);
  // The pipes, at 17083.75 ns, are busier than the divider at 2000 ns.
  EXPECT_EQ(j["roofline_bound"], "pipes");
  EXPECT_EQ(j["roofline_lanes"], 16);
  EXPECT_DOUBLE_EQ(j["roofline_ratio"].get<double>(), 2.0);
  EXPECT_EQ(j["frame_ops"], (nlohmann::ordered_json{{"divisions", 1000},
                                                    {"square_roots", 500},
                                                    {"powers", 10},
                                                    {"other", 100000},
                                                    {"compares", 2000},
                                                    {"selects", 300},
                                                    {"mask_ops", 6000},
                                                    {"conversions", 40},
                                                    {"loads", 16000},
                                                    {"scalar_steps", 100},
                                                    {"lane_reads", 200}}));
  EXPECT_EQ(j["ns_per_lane"], (nlohmann::ordered_json{{"division", 2.0},
                                                      {"square_root", 4.0},
                                                      {"power", 50.0},
                                                      {"other", 0.25},
                                                      {"compare", 0.5},
                                                      {"select", 0.125},
                                                      {"mask_op", 1.0},
                                                      {"conversion", 0.75},
                                                      {"load", 0.0625}}));
  EXPECT_DOUBLE_EQ(j["ns_per_scalar_step"].get<double>(), 3.0);
  EXPECT_DOUBLE_EQ(j["ns_per_lane_read"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(j["roofline_divider_ms"].get<double>(), 0.002);
  EXPECT_DOUBLE_EQ(j["roofline_pipes_ms"].get<double>(), 0.01708375);
  EXPECT_DOUBLE_EQ(j["roofline_arithmetic_ms"].get<double>(), 0.01328375);
  EXPECT_DOUBLE_EQ(j["roofline_mask_ms"].get<double>(), 0.003);
  EXPECT_DOUBLE_EQ(j["roofline_load_ms"].get<double>(), 0.0005);
  EXPECT_DOUBLE_EQ(j["roofline_scalar_ms"].get<double>(), 0.0003);

  // A frame without work has no limit to be a multiple of.
  JsonReport none;
  // No operations give a limit of 0 and so a ratio of 0.
  add_roofline(none, {lanes::OpCounts{}, speed, roofline::frame_limit(lanes::OpCounts{}, speed, 1)}, 1.0);
  EXPECT_EQ(none["roofline_ratio"], 0.0);

  // Times are in microseconds to two places, and counts from a thousand on are shown in k.
  const std::string text = roofline::roofline_text(roof, measured_ms);
  EXPECT_EQ(text,
            "roofline:   17.08 us a frame at 16 lanes (bound by the pipes: divider 2.00 us, pipes 17.08 us = "
            "arithmetic 13.28 us + masks 3.00 us + loads 0.50 us + scalar 0.30 us); counts: divisions 1.00 k, "
            "square roots 500, powers 10, other 100.00 k, compares 2.00 k, selects 300, mask ops 6.00 k, "
            "conversions 40, loads 16.00 k, scalar steps 100, lane reads 200; measured 2.00x the limit\n");

  // The divider, when it is the busier, is the one the line names.
  const lanes::OpCounts divisions{10000, 0, 0, 10, 0, 0, 1000, 0};
  const std::string divided =
      roofline::roofline_text({divisions, speed, roofline::frame_limit(divisions, speed, 1)}, 0.04);
  EXPECT_NE(divided.find("20.00 us a frame at 16 lanes (bound by the divider:"), std::string::npos) << divided;
  EXPECT_NE(divided.find("measured 2.00x the limit\n"), std::string::npos) << divided;
}

}  // namespace
}  // namespace render_tool
