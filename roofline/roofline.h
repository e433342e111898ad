// The frame's roofline on this machine: how much arithmetic the kernel that
// traced the frame does for it, counted by the back-end running that
// kernel over counting lanes of its width (idle lanes of a pack count), and
// how fast this CPU retires that arithmetic at that width, measured by a
// short micro-benchmark.  Together they give the least time a frame can
// take here, whatever the code around the arithmetic does.
//
// What it leaves out: the instructions that are not lane arithmetic, mask
// logic or conversions (loads and stores of the pack state and the tables,
// branches, shuffles and broadcasts, the scalar work of the loops and the
// culling).  They are most of what the packed trace executes, so the
// measured frame stays a few times above the limit; the limit's use is to
// compare scenes and kernels by the arithmetic they need.
#pragma once

#include <string>

#include "lanes/counting_lanes.h"

namespace roofline {

// Nanoseconds per lane of each kind of operation on one thread, when
// independent operations follow each other `lanes` lanes at a time.
struct Throughput {
  int lanes = 1;
  double division_ns = 0.0;
  double square_root_ns = 0.0;
  double power_ns = 0.0;
  double other_ns = 0.0;       // an even mix of multiplications and additions
  double compare_ns = 0.0;     // float less-than, giving a mask
  double select_ns = 0.0;      // a blend of two packs by a mask
  double mask_ns = 0.0;        // an even mix of and, not, or, and any and all tests
  double conversion_ns = 0.0;  // float to int32 and back, half each
};

// Runs for a few tens of milliseconds; takes the best of a few repeats.
// `lanes` is a kernel's width, from the kernel table: one lane is measured
// on plain floats, the build's native pack width on that pack, and any
// other width is worked out from the native pack's speeds (at_width).  A
// width below one throws std::invalid_argument.
Throughput measure_throughput(int lanes);

// The speeds of a kernel `lanes` wide whose pack runs as whole native packs
// (the native width is `native.lanes`): each of its operations takes as
// many native instructions as it needs packs, ceil(lanes / native.lanes),
// so that lanes a native pack holds but the kernel's does not count as
// time spent.
Throughput at_width(const Throughput& native, int lanes);

// Three resources work side by side, so the frame can go no faster than
// the busiest.  The divider takes divisions and square roots; the float
// pipes take powers (a few dozen multiply-adds each), the other
// arithmetic, compares, selects and conversions; mask operations have a
// time of their own (see frame_limit for the measurement behind that).
// Every time is the frame's work spread evenly over `threads` threads.
struct FrameLimit {
  double divider_ms = 0.0;
  double pipes_ms = 0.0;
  double mask_ms = 0.0;
  double limit_ms = 0.0;   // the largest of the three
  const char* bound = "";  // "divider", "float pipes" or "mask unit"
};

// `threads` of 0 or less count as one.
FrameLimit frame_limit(const lanes::OpCounts& ops, const Throughput& speed, int threads);

// A frame's roofline for the kernel that traced it: the frame's operations
// as that kernel counts them, this CPU's speeds at the kernel's `lanes`,
// and the limit they give on `threads` threads.  Takes as long as
// measure_throughput.
struct FrameRoofline {
  lanes::OpCounts ops;
  Throughput speed;
  FrameLimit limit;
};
FrameRoofline frame_roofline(const lanes::OpCounts& ops, int lanes, int threads);

// One line for people: the limit and its bound, each resource's time, how
// far `measured_ms` is from the limit, and the count of every class.
std::string roofline_text(const FrameRoofline& roofline, double measured_ms);

}  // namespace roofline
