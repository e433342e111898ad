// The benchmark's report with the frame's roofline added: what the frame's
// arithmetic costs at least on this CPU, and how far the measured frame is
// from that.
#pragma once

#include <optional>
#include <string>

#include "roofline/roofline.h"
#include "tools/render/bench_report.h"
#include "tools/render/benchmark.h"

namespace render_tool {

// The roofline of the first frame of `plan` at `size` (its samples, when a
// pixel averages several), for the kernel
// variant `kernel` of `lanes` lanes that ran it on `threads` threads, or
// none where the back-end cannot count the kernel's operations (the GPU's:
// the limit is this CPU's).  Counting the frame and measuring this CPU's
// speeds take a few tens of milliseconds.
std::optional<roofline::FrameRoofline> benchmark_roofline(const BenchPlan& plan, FrameSize size,
                                                          const std::string& kernel, int lanes, int threads);

// The roofline's keys added to a JSON report, after the report's own.
void add_roofline(JsonReport& report, const roofline::FrameRoofline& roofline, double measured_ms);

}  // namespace render_tool
