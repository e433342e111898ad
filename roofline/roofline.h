// The frame's roofline on this machine: what the kernel that traced the
// frame does for it, counted by the back-end running that kernel and its
// culling over counting lanes of its width (idle lanes of a pack count),
// and how fast this CPU retires each kind of that work at that width,
// measured by a short micro-benchmark.  Together they give the least time a
// frame's counted work can take here.
//
// What it counts: the lane arithmetic, compares, selects, conversions and
// mask logic of the trace and of its culling, the values they load from the
// tables of spheres, materials and culling groups, the steps of the scalar
// loops that steer the packs (a record read by index: a sphere a search
// takes up, a material) and the lanes of the culling's masks read one by
// one.  What it leaves out: moving the pack state through memory and the
// registers, the set-up of each tile and the storing of its words, branches
// other than those of the any and all tests, and whatever the core loses to
// branches it mispredicts and to operations that wait for each other.  So
// the measured frame stays above the limit; the limit's use is to compare
// scenes and kernels by the work they need.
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
  double load_ns = 0.0;        // a pack read from a table in the first-level cache
  // Per step, not per lane: the lowest set bit of a word found and cleared,
  // and its index spread over a pack.
  double scalar_step_ns = 0.0;
  // Per lane read: a lane of a mask of the culling's width read on its own,
  // and a bit set where it is clear.
  double lane_read_ns = 0.0;
};

// Runs for about a tenth of a second; takes the best of a few repeats.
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

// Two resources work side by side, so the frame can go no faster than the
// busier: the divider, which takes divisions and square roots, and the
// pipes, which take everything else in turn (see frame_limit for the
// measurement behind that).  The pipes' time is given in its parts.  Every
// time is the frame's work spread evenly over `threads` threads.
struct FrameLimit {
  double divider_ms = 0.0;
  double arithmetic_ms = 0.0;  // powers, other arithmetic, compares, selects and conversions
  double mask_ms = 0.0;        // mask logic and any/all tests
  double load_ms = 0.0;        // loads from the tables
  double scalar_ms = 0.0;      // steps of the scalar loops and the lanes they read
  double pipes_ms = 0.0;       // the sum of the four above
  double limit_ms = 0.0;       // the larger of divider_ms and pipes_ms
  const char* bound = "";      // "divider" or "pipes"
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

// One line for people: the limit and its bound, each resource's time and
// the pipes' parts, how far `measured_ms` is from the limit, and the count
// of every class.
std::string roofline_text(const FrameRoofline& roofline, double measured_ms);

}  // namespace roofline
