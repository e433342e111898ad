/*
 * Ties a benchmark run to its roofline. benchmark_roofline counts the kernel's operations over the
 * frame of samples at one pose of the plan's scene, then frame_roofline turns the counts into a
 * least frame time for the given lanes and threads. add_roofline appends that limit, what bounds
 * it, the measured-to-limit ratio, the counts and the per-lane speeds to a JSON report, keeping
 * the report's own keys first.
 */
#include "tools/render/roofline_report.h"

#include "frame/sample_grid.h"
#include "runtime/backend_controls.h"
#include "scene/animation.h"

namespace render_tool {

std::optional<roofline::FrameRoofline> benchmark_roofline(const BenchPlan& plan, FrameSize size,
                                                          const std::string& kernel, int lanes, int threads) {
  lanes::OpCounts ops;
  // The trace runs over the frame of samples.
  const FrameSize traced = sample_frame_size(size, plan.samples);
  // The pose is the one a fresh Animation gives after a step at the plan's rate; a back-end that
  // cannot count its kernel's operations gets no roofline.
  if (!count_kernel_ops(kernel, plan.scene->pose(Animation{}.step(plan.rate)), traced.width, traced.height, ops)) {
    return std::nullopt;
  }
  return roofline::frame_roofline(ops, lanes, threads);
}

void add_roofline(JsonReport& j, const roofline::FrameRoofline& r, double measured_ms) {
  const lanes::OpCounts& ops = r.ops;
  const roofline::Throughput& speed = r.speed;
  const roofline::FrameLimit& limit = r.limit;
  j["roofline_ms"] = limit.limit_ms;
  j["roofline_bound"] = limit.bound;
  j["roofline_lanes"] = speed.lanes;
  // A limit of 0, as for a frame with no operations, gives a ratio of 0 rather than a division by
  // zero.
  j["roofline_ratio"] = limit.limit_ms > 0.0 ? measured_ms / limit.limit_ms : 0.0;
  // The counts are written as one nested object whose keys follow the fields of lanes::OpCounts.
  j["frame_ops"] = {{"divisions", ops.divisions}, {"square_roots", ops.square_roots},
                    {"powers", ops.powers},       {"other", ops.other},
                    {"compares", ops.compares},   {"selects", ops.selects},
                    {"mask_ops", ops.mask_ops},   {"conversions", ops.conversions},
                    {"loads", ops.loads},         {"scalar_steps", ops.scalar_steps},
                    {"lane_reads", ops.lane_reads}};
  j["ns_per_lane"] = {{"division", speed.division_ns}, {"square_root", speed.square_root_ns},
                      {"power", speed.power_ns},       {"other", speed.other_ns},
                      {"compare", speed.compare_ns},   {"select", speed.select_ns},
                      {"mask_op", speed.mask_ns},      {"conversion", speed.conversion_ns},
                      {"load", speed.load_ns}};
  j["ns_per_scalar_step"] = speed.scalar_step_ns;
  j["ns_per_lane_read"] = speed.lane_read_ns;
  j["roofline_divider_ms"] = limit.divider_ms;
  j["roofline_pipes_ms"] = limit.pipes_ms;
  j["roofline_arithmetic_ms"] = limit.arithmetic_ms;
  j["roofline_mask_ms"] = limit.mask_ms;
  j["roofline_load_ms"] = limit.load_ms;
  j["roofline_scalar_ms"] = limit.scalar_ms;
}

}  // namespace render_tool
