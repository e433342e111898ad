// The CPU back-end's controls: the CPU's name, the threads that run the
// blocks and the kernel variant that traces them.

#include <vector>

#include "cpu_backend/block_trace.h"
#include "kernel/host_stores.h"
#include "lanes/counting_lanes.h"
#include "runtime/backend_controls.h"
#include "runtime/runtime.h"

// Built once, on the first call, from cpu_kernels() in that order, keeping only each variant's
// name, description and baseline flag; the span points into this static vector, so it stays valid
// for the rest of the program.
std::span<const KernelChoice> backend_kernels() {
  static const std::vector<KernelChoice> choices = [] {
    std::vector<KernelChoice> v;
    for (const CpuKernel& k : cpu_kernels()) v.push_back({k.name, k.description, k.baseline});
    return v;
  }();
  return choices;
}

BackendInfo backend_info() {
  const CpuKernel& kernel = selected_cpu_kernel();
  BackendInfo info;
  info.device_name = first_device_name();
  info.backend = "cpu";
  info.threads = cpurt::thread_count();
  info.lanes = kernel.lanes;
  info.kernel = kernel.name;
  return info;
}

// A negative count is refused without touching the runtime; zero and above go to
// cpurt::set_thread_count unchanged.
bool set_backend_threads(int n) {
  if (n < 0) return false;
  cpurt::set_thread_count(n);
  return true;
}

// The name must match exactly; with no match it returns false and leaves ops as it was.
bool count_kernel_ops(const std::string& kernel, const PosedScene& scene, int width, int height,
                      lanes::OpCounts& ops) {
  for (const CpuKernel& k : cpu_kernels()) {
    if (kernel == k.name) {
      ops = k.count_ops(HostStores(scene).view(), width, height);
      return true;
    }
  }
  return false;
}

bool set_backend_kernel(const std::string& name) {
  for (const CpuKernel& k : cpu_kernels()) {
    if (name == k.name) {
      select_cpu_kernel(k);
      return true;
    }
  }
  return false;
}
