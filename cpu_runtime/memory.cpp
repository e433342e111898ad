// Allocations, copies and the kernel module's symbols.  Host memory is
// device memory; what this file keeps is the bookkeeping a device would
// enforce.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpu_runtime/runtime_state.h"

using namespace cpurt::internal;
using cpurt::test_hooks::Op;

namespace {
// Every block starts on a 256-byte boundary, and its size is rounded up to a multiple of this
// alignment, as aligned_alloc requires.
constexpr std::size_t kAllocationAlignment = 256;
}  // namespace

// Made on first use, so usable by static initialisers of any order, and
// never destroyed (see runtime_state.h).
State& cpurt::internal::state() {
  static State* const s = new State;
  return *s;
}

// upper_bound finds the first allocation based above p, so the one before it is the only one that
// can contain p. For example, with a block at 0x1000 of size 256, p = 0x10FF with 1 byte gives
// offset 255 and passes (1 <= 1), but 2 bytes fail.
bool cpurt::internal::inside_allocation(const State& st, const void* p, std::size_t bytes) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  auto it = st.allocations.upper_bound(address);
  // Either no allocations exist or p lies below every base.
  if (it == st.allocations.begin()) return false;
  --it;
  const std::uintptr_t offset = address - it->first;
  // Written as a subtraction so that address + bytes cannot overflow. The recorded size is the
  // requested one, so the rounding padding never counts as inside.
  return offset <= it->second && bytes <= it->second - offset;
}

// ------------------------------------------------------------ allocations

cudaError_t cudaMalloc(void** dev_ptr, std::size_t size) {
  return runtime_call(Op::malloc, [&] {
    if (dev_ptr == nullptr) return cudaErrorInvalidValue;
    // Size 0 touches no bookkeeping; the null it returns is accepted by cudaFree.
    if (size == 0) {
      *dev_ptr = nullptr;
      return cudaSuccess;
    }
    // Keeps the rounding below from wrapping, so SIZE_MAX fails here instead of asking for a tiny
    // wrapped size.
    if (size > SIZE_MAX - kAllocationAlignment) return cudaErrorMemoryAllocation;
    // Rounds up to a multiple of 256: 1000 becomes 1024 and 24 becomes 256.
    const std::size_t rounded =
        (size + kAllocationAlignment - 1) / kAllocationAlignment * kAllocationAlignment;
    void* block = std::aligned_alloc(kAllocationAlignment, rounded);
    if (block == nullptr) return cudaErrorMemoryAllocation;
    State& st = state();
    std::lock_guard lock(st.mutex);
    // A fill value of -1 leaves memory as allocated. Any other value is written over the requested
    // bytes only, not the padding.
    if (st.allocation_fill >= 0) std::memset(block, st.allocation_fill, size);
    // The size recorded here is the requested size; both the bounds checks and allocated_bytes use
    // it.
    st.allocations.emplace(reinterpret_cast<std::uintptr_t>(block), size);
    st.allocated_bytes += size;
    *dev_ptr = block;
    return cudaSuccess;
  });
}

cudaError_t cudaFree(void* dev_ptr) {
  return runtime_call(Op::free, [&] {
    if (dev_ptr == nullptr) return cudaSuccess;
    State& st = state();
    {
      std::lock_guard lock(st.mutex);
      // Needs the exact base, so interior pointers and a second free of the same block are
      // refused.
      const auto it = st.allocations.find(reinterpret_cast<std::uintptr_t>(dev_ptr));
      if (it == st.allocations.end()) return cudaErrorInvalidValue;
      st.allocated_bytes -= it->second;
      st.allocations.erase(it);
    }
    // Freed only after the entry is erased and the lock released, so no lookup can find a block
    // that is being freed.
    std::free(dev_ptr);
    return cudaSuccess;
  });
}

cpurt::AllocationStats cpurt::allocation_stats() {
  State& st = state();
  std::lock_guard lock(st.mutex);
  return AllocationStats{st.allocations.size(), st.allocated_bytes};
}

// ----------------------------------------------------------------- copies

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  return runtime_call(Op::memcpy, [&] {
    const bool dst_on_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_on_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    // Host-to-host sets neither flag. Any kind that is neither host-to-host nor one of the three
    // device kinds is refused.
    if (kind != cudaMemcpyHostToHost && !dst_on_device && !src_on_device) {
      return cudaErrorInvalidMemcpyDirection;
    }
    // Returns before the pointer checks, so null pointers with a zero count succeed.
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
    {
      State& st = state();
      std::lock_guard lock(st.mutex);
      // Only the sides the kind marks as device memory are checked, and each must lie inside a
      // single live allocation; host sides are not checked.
      if ((dst_on_device && !inside_allocation(st, dst, count)) ||
          (src_on_device && !inside_allocation(st, src, count))) {
        return cudaErrorInvalidValue;
      }
    }
    // Copied after the state lock is released; large copies may be split across the launch
    // threads.
    copy_bytes(dst, src, count);
    return cudaSuccess;
  });
}

cudaError_t cudaMemcpyToSymbol(const void* symbol, const void* src, std::size_t count,
                               std::size_t offset, cudaMemcpyKind kind) {
  return runtime_call(Op::memcpy_to_symbol, [&] {
    if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice) {
      return cudaErrorInvalidMemcpyDirection;
    }
    State& st = state();
    void* storage;
    {
      std::lock_guard lock(st.mutex);
      const auto it = st.variables.find(symbol);
      if (it == st.variables.end()) return cudaErrorInvalidSymbol;
      const cpurt::internal::Variable& var = it->second;
      // Same overflow-free form as inside_allocation: with 64 bytes, 16 at offset 48 fit and 17 do
      // not.
      if (offset > var.bytes || count > var.bytes - offset) return cudaErrorInvalidValue;
      // A zero count succeeds only after the symbol and bounds checks pass, and before the source
      // is looked at.
      if (count == 0) return cudaSuccess;
      if (src == nullptr) return cudaErrorInvalidValue;
      if (kind == cudaMemcpyDeviceToDevice && !inside_allocation(st, src, count)) {
        return cudaErrorInvalidValue;
      }
      // The destination pointer is worked out under the lock, while the variable entry is known to
      // exist.
      storage = static_cast<unsigned char*>(var.storage) + offset;
    }
    // memmove, because a device-to-device source may overlap the symbol's own storage.
    std::memmove(storage, src, count);
    return cudaSuccess;
  });
}

// ---------------------------------------------------------- module symbols

namespace cpurt {

Module* register_module(const char* ident) {
  internal::observe_module_event("register");
  // The caller owns the returned module until unregister_module deletes it; a null ident is stored
  // as empty.
  return new Module{ident != nullptr ? ident : ""};
}

void unregister_module(Module* module) {
  if (module == nullptr) return;
  internal::observe_module_event("unregister");
  State& st = state();
  {
    std::lock_guard lock(st.mutex);
    // Removes every kernel and variable whose entry points to this module, under the lock, so no
    // lookup can return one afterwards.
    std::erase_if(st.kernels, [&](const auto& entry) { return entry.second.module == module; });
    std::erase_if(st.variables, [&](const auto& entry) { return entry.second.module == module; });
  }
  // Deleted only after no entry refers to it.
  delete module;
}

void register_kernel(Module* module, void (*kernel)(), KernelInvoker invoke,
                     std::size_t parameter_count, const char* name) {
  (void)name;  // kernels are found by their host address, as launches name them
  State& st = state();
  std::lock_guard lock(st.mutex);
  // Assigned by key, so registering the same function again replaces the earlier entry.
  st.kernels[reinterpret_cast<const void*>(kernel)] =
      internal::Kernel{module, kernel, invoke, parameter_count};
}

void register_variable(Module* module, void* host_object, const char* name, std::size_t bytes,
                       bool constant) {
  (void)name;
  (void)constant;  // constant and global stores are the same host memory here
  State& st = state();
  std::lock_guard lock(st.mutex);
  // As with kernels, registering the same host object again replaces its entry.
  st.variables[host_object] = internal::Variable{module, host_object, bytes};
}

}  // namespace cpurt
