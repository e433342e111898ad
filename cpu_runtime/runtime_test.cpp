/*
 * Tests the CPU runtime through its CUDA-style calls: device queries and the cpuinfo model-name
 * parser, error codes and texts, the last-error rule and injected failures, allocation
 * bookkeeping, bounded copies into allocations and symbols, texture objects, large shared copies
 * and kernel launches on several thread counts. A module with two kernels and one symbol is
 * registered during static initialisation through test_module, so it exists before any test runs
 * and stays registered. Every fixture test clears the test hooks and the last error first. Launch
 * tests also put the thread count back to the default afterwards, so later tests run on the
 * default arena.
 */
#include "cpu_runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_runtime/test_hooks.h"

namespace {

using cpurt::test_hooks::Op;

// ------------------------------------------------------------ a test module

struct BlockRecord {
  // How many times this block's body ran; BlockRecord{} starts it at zero.
  unsigned runs;
  uint3 index;
  dim3 block;
  dim3 grid;
  int tag;
  // The launch serial the block saw, which is nonzero only while a launch runs.
  std::uint64_t launch;
};

// Each block writes only its own record, so a block run twice or run
// concurrently with itself shows up as runs != 1 (or as a race under TSan).
void record_blocks(BlockRecord* records, int tag) {
  // Linear block number with x fastest, then y, then z, the same order run_grid numbers blocks in.
  // For example, in a 7x5x3 grid block (2,1,1) is 2 + 7 * (1 + 5 * 1) = 44.
  const unsigned linear = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  BlockRecord& r = records[linear];
  // A plain, non-atomic increment: only this block touches this record, so a block run twice or
  // concurrently with itself shows up here.
  ++r.runs;
  r.index = blockIdx;
  r.block = blockDim;
  r.grid = gridDim;
  r.tag = tag;
  // Reads the running thread's serial, which RunningLaunch sets for the span of the block's chunk.
  r.launch = cpurt::launch_serial();
}

// The exception leaves the block, propagates out of the launch, and cudaLaunchKernel turns it into
// a pending failure for the next synchronise.
void failing_kernel() { throw std::runtime_error("fault while running"); }

// Registered only inside the module-unregistering test, so every other test sees it as an unknown
// kernel.
void short_lived_kernel(int) {}

// Registered as a 64-byte symbol by the test module.
alignas(16) unsigned char test_store[64];
// Never registered, so symbol copies to it fail.
alignas(16) unsigned char unregistered_store[64];

cpurt::Module* register_test_module() {
  cpurt::Module* module = cpurt::register_module("runtime_test.cpp");
  // Kernels are looked up by this host function address, which is what cudaLaunchKernel is passed.
  cpurt::register_kernel(module, record_blocks, "record_blocks");
  cpurt::register_kernel(module, failing_kernel, "failing_kernel");
  cpurt::register_variable(module, test_store, "test_store", sizeof(test_store), true);
  return module;
}

// A namespace-scope constant, so registration runs during static initialisation; this works
// because state() builds the runtime state on first use. The module is never unregistered.
cpurt::Module* const test_module = register_test_module();

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooks are reset before the last error is read, so an armed failure cannot hit the read, and
    // an earlier test's error cannot leak into this one.
    cpurt::test_hooks::reset();
    (void)cudaGetLastError();
  }
  void TearDown() override { cpurt::test_hooks::reset(); }
};

// ----------------------------------------------------------------- devices

using RuntimeDevice = RuntimeTest;

TEST_F(RuntimeDevice, OneCapableDeviceNamedAfterTheCpu) {
  int count = -1;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);

  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_GE(prop.major, 1);
  // The reported multiprocessor count is the launch arena's concurrency.
  EXPECT_EQ(prop.multiProcessorCount, cpurt::thread_count());
  EXPECT_GT(prop.totalGlobalMem, 0u);

  // Reads the real cpuinfo; if the file is missing the text is empty and the parser's fallback is
  // expected.
  std::ifstream cpuinfo("/proc/cpuinfo");
  const std::string text((std::istreambuf_iterator<char>(cpuinfo)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string(prop.name), cpurt::cpu_model_name(text));

  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
}

TEST(CpuModelName, TheFirstModelNameLineWithAValue) {
  struct Case {
    const char* what;
    const char* cpuinfo;
    const char* name;
  };
  // The rules shown: the line must begin with "model name", a colon is required, leading blanks
  // are dropped, empty values are skipped, and "CPU" is the fallback. A model-name line with no
  // colon gives the fallback even when a later line has a value.
  const Case cases[] = {
      {"x86 layout",
       "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 9R14 96-Core Processor\n"
       "\nprocessor\t: 1\nmodel name\t: AMD EPYC 9R14 96-Core Processor\n",
       "AMD EPYC 9R14 96-Core Processor"},
      {"first of two names", "model name\t: First\nmodel name\t: Second\n", "First"},
      {"no blank after the colon", "model name:Plain\n", "Plain"},
      {"empty value skipped", "model name\t:  \t\nmodel name\t: Second\n", "Second"},
      {"last line without newline", "cpu MHz\t: 2600\nmodel name\t: Last", "Last"},
      {"no model name line", "processor\t: 0\nBogoMIPS\t: 50.00\n", "CPU"},
      {"empty text", "", "CPU"},
      {"a model name line without a colon", "model name\nmodel name\t: Later\n", "CPU"},
      {"not at the start of the line", "cpu model name\t: X\n", "CPU"},
  };
  for (const Case& c : cases) EXPECT_EQ(cpurt::cpu_model_name(c.cpuinfo), c.name) << c.what;
}

TEST_F(RuntimeDevice, BadDeviceNumbersAreRefusedAndRecorded) {
  cudaDeviceProp prop;
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaSetDevice(-1), cudaErrorInvalidDevice);
  // Both failures carry the same code; the last error holds the most recent one.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reading the last error clears it";
}

TEST_F(RuntimeDevice, TestHooksSimulateMissingDevices) {
  // Device count 0 is reported as such, and device 0 is then refused.
  cpurt::test_hooks::set_device_count(0);
  int count = -1;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cudaSetDevice(0), cudaErrorInvalidDevice);

  cpurt::test_hooks::set_device_count(1);
  // The simulated major version is reported through the properties.
  cpurt::test_hooks::set_device_major(0);
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_EQ(prop.major, 0);
}

TEST_F(RuntimeDevice, InjectedFailureHitsTheChosenCallOnly) {
  // Armed so that two synchronise calls go through and the third is replaced by the failure.
  cpurt::test_hooks::fail_next(Op::synchronize, cudaErrorLaunchFailure, 2);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess) << "another operation is not affected";
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess) << "the failure fires once";
  // The injected failure was recorded as the last error, and the later successful call left it in
  // place.
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
}

// ------------------------------------------------------------------ errors

TEST(RuntimeErrors, CodesAndTextsAreTheGpuRuntimes) {
  struct Case {
    cudaError_t code;
    int value;
    const char* text;
  };
  // The numeric values and texts match the GPU runtime's; a code outside the table gets the
  // fallback text.
  const Case cases[] = {
      {cudaSuccess, 0, "no error"},
      {cudaErrorInvalidValue, 1, "invalid argument"},
      {cudaErrorMemoryAllocation, 2, "out of memory"},
      {cudaErrorInvalidConfiguration, 9, "invalid configuration argument"},
      {cudaErrorInvalidSymbol, 13, "invalid device symbol"},
      {cudaErrorInvalidMemcpyDirection, 21, "invalid copy direction for memcpy"},
      {cudaErrorInvalidDeviceFunction, 98, "invalid device function"},
      {cudaErrorNoDevice, 100, "no CUDA-capable device is detected"},
      {cudaErrorInvalidDevice, 101, "invalid device ordinal"},
      {cudaErrorLaunchFailure, 719, "unspecified launch failure"},
      {static_cast<cudaError_t>(12345), 12345, "unrecognized error code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.code), c.value);
    EXPECT_STREQ(cudaGetErrorString(c.code), c.text) << c.value;
  }
}

// ------------------------------------------------------------------ memory

using RuntimeMemory = RuntimeTest;

TEST_F(RuntimeMemory, AllocationsAreAlignedCountedAndFreedOnce) {
  const cpurt::AllocationStats before = cpurt::allocation_stats();
  void* a = nullptr;
  float* b = nullptr;
  // Internally 1000 is rounded up to a 1024-byte block and 24 to a 256-byte block, but the stats
  // count the requested sizes.
  ASSERT_EQ(cudaMalloc(&a, 1000), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 24), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 256, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 256, 0u);
  cpurt::AllocationStats during = cpurt::allocation_stats();
  EXPECT_EQ(during.count, before.count + 2);
  // 1000 + 24 requested bytes, not the 1280 rounded bytes.
  EXPECT_EQ(during.bytes, before.bytes + 1024);

  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(cudaFree(a), cudaErrorInvalidValue) << "a block is freed once";
  // An interior pointer is refused, because cudaFree looks up the exact base.
  EXPECT_EQ(cudaFree(static_cast<char*>(static_cast<void*>(b)) + 4), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(b), cudaSuccess);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  during = cpurt::allocation_stats();
  EXPECT_EQ(during.count, before.count);
  EXPECT_EQ(during.bytes, before.bytes);

  // Starts as a non-null value so the check can see cudaMalloc overwrite it with null for size 0.
  void* empty = &empty;
  EXPECT_EQ(cudaMalloc(&empty, 0), cudaSuccess);
  EXPECT_EQ(empty, nullptr);
  // SIZE_MAX trips the overflow guard before any allocation is tried.
  EXPECT_EQ(cudaMalloc(&empty, SIZE_MAX), cudaErrorMemoryAllocation);
  EXPECT_STREQ(cudaGetErrorString(cudaGetLastError()), "out of memory");
}

TEST_F(RuntimeMemory, CopiesMustStayInsideOneAllocation) {
  unsigned char* device = nullptr;
  unsigned char* other = nullptr;
  // 256-byte requests have no padding, so the bounds the cases probe are the blocks' exact ends.
  ASSERT_EQ(cudaMalloc(&device, 256), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&other, 256), cudaSuccess);
  std::vector<unsigned char> host(512, 7);
  struct Case {
    const char* what;
    void* dst;
    const void* src;
    std::size_t count;
    cudaMemcpyKind kind;
    cudaError_t expected;
  };
  // "one byte past the end" writes 256 bytes from device + 1, ending one byte beyond the block.
  // "host memory as device" claims a device destination that no allocation covers. "nothing from
  // nowhere" succeeds because a zero count returns before the pointers are checked.
  const Case cases[] = {
      {"whole block in", device, host.data(), 256, cudaMemcpyHostToDevice, cudaSuccess},
      {"last byte in", device + 255, host.data(), 1, cudaMemcpyHostToDevice, cudaSuccess},
      {"one byte past the end", device + 1, host.data(), 256, cudaMemcpyHostToDevice,
       cudaErrorInvalidValue},
      {"more than the block", device, host.data(), 257, cudaMemcpyHostToDevice,
       cudaErrorInvalidValue},
      {"host memory as device", host.data(), host.data() + 256, 16, cudaMemcpyHostToDevice,
       cudaErrorInvalidValue},
      {"tail out", host.data(), device + 128, 128, cudaMemcpyDeviceToHost, cudaSuccess},
      {"tail and beyond out", host.data(), device + 128, 129, cudaMemcpyDeviceToHost,
       cudaErrorInvalidValue},
      {"device to device", other, device, 256, cudaMemcpyDeviceToDevice, cudaSuccess},
      {"nothing from nowhere", nullptr, nullptr, 0, cudaMemcpyHostToDevice, cudaSuccess},
      {"unknown direction", device, host.data(), 1, static_cast<cudaMemcpyKind>(7),
       cudaErrorInvalidMemcpyDirection},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.count, c.kind), c.expected) << c.what;
  }
  // Only the final case's error remains as the last error; each earlier failure was overwritten by
  // the next.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidMemcpyDirection);
  // other was filled by the device-to-device case from device, which had received the host's 7s.
  EXPECT_EQ(other[0], 7);
  EXPECT_EQ(other[255], 7);
  EXPECT_EQ(cudaFree(device), cudaSuccess);
  EXPECT_EQ(cudaFree(other), cudaSuccess);
}

TEST_F(RuntimeMemory, SymbolCopiesStopAtTheRegisteredSize) {
  struct Case {
    std::size_t count;
    std::size_t offset;
    cudaError_t expected;
  };
  // The rule is offset + count <= 64. So 16 bytes at 48 fit exactly and 17 do not, and 0 bytes at
  // 64 succeed while offset 65 fails even for one byte.
  const Case cases[] = {
      {64, 0, cudaSuccess},         {65, 0, cudaErrorInvalidValue}, {16, 48, cudaSuccess},
      {17, 48, cudaErrorInvalidValue}, {0, 64, cudaSuccess},       {1, 64, cudaErrorInvalidValue},
      {1, 65, cudaErrorInvalidValue},
  };
  unsigned char source[80];
  for (const Case& c : cases) {
    // Refilled for each case so that bytes outside the copied range must still read 0xAA.
    std::memset(test_store, 0xAA, sizeof(test_store));
    for (std::size_t i = 0; i < sizeof(source); ++i) source[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(cudaMemcpyToSymbol(test_store, source, c.count, c.offset), c.expected)
        << c.count << " bytes at offset " << c.offset;
    // The symbol's storage is the host object itself.
    for (std::size_t i = 0; i < sizeof(test_store); ++i) {
      // The copied byte i holds source[i - offset], and source[k] is k.
      const bool copied = c.expected == cudaSuccess && i >= c.offset && i < c.offset + c.count;
      const unsigned expected = copied ? static_cast<unsigned>(i - c.offset) : 0xAAu;
      ASSERT_EQ(test_store[i], expected) << "byte " << i << " after " << c.count << " at "
                                         << c.offset;
    }
  }
  EXPECT_EQ(cudaMemcpyToSymbol(unregistered_store, source, 1), cudaErrorInvalidSymbol);
  // Host-to-device and device-to-device are the only directions a symbol copy accepts.
  EXPECT_EQ(cudaMemcpyToSymbol(test_store, source, 1, 0, cudaMemcpyDeviceToHost),
            cudaErrorInvalidMemcpyDirection);
}

TEST_F(RuntimeMemory, UnregisteringAModuleForgetsItsKernelsAndSymbols) {
  // Static, because the registered variable keeps this address.
  static unsigned char store[8];
  cpurt::Module* module = cpurt::register_module("short-lived");
  cpurt::register_kernel(module, short_lived_kernel, "short_lived_kernel");
  cpurt::register_variable(module, store, "store", sizeof(store), true);
  const unsigned char byte = 1;
  EXPECT_EQ(cudaMemcpyToSymbol(store, &byte, 1), cudaSuccess);
  int arg = 0;
  void* args[] = {&arg};
  // short_lived_kernel takes one int, so args holds one pointer; the launch works while its module
  // is registered.
  EXPECT_EQ(cudaLaunchKernel(short_lived_kernel, dim3(1), dim3(1), args), cudaSuccess);

  cpurt::unregister_module(module);
  EXPECT_EQ(cudaMemcpyToSymbol(store, &byte, 1), cudaErrorInvalidSymbol);
  EXPECT_EQ(cudaLaunchKernel(short_lived_kernel, dim3(1), dim3(1), args),
            cudaErrorInvalidDeviceFunction);
  // The test module's symbol is unaffected, since only entries of the removed module are erased.
  EXPECT_EQ(cudaMemcpyToSymbol(test_store, &byte, 1), cudaSuccess) << "other modules stay";
}

// ---------------------------------------------------------------- textures

using RuntimeTexture = RuntimeTest;

// By default four 32-bit unsigned channels, which is one uint4 (16 bytes) per texel.
cudaResourceDesc linear_resource(void* base, std::size_t bytes,
                                 cudaChannelFormatDesc channel = cudaCreateChannelDesc(
                                     32, 32, 32, 32, cudaChannelFormatKindUnsigned)) {
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeLinear;
  res.res.linear.devPtr = base;
  res.res.linear.desc = channel;
  res.res.linear.sizeInBytes = bytes;
  return res;
}

// Point filtering, clamped addressing, element reads and unnormalised coordinates: the only
// descriptor the creation test accepts.
cudaTextureDesc point_clamp() {
  cudaTextureDesc desc{};
  desc.addressMode[0] = cudaAddressModeClamp;
  desc.addressMode[1] = cudaAddressModeClamp;
  desc.filterMode = cudaFilterModePoint;
  desc.readMode = cudaReadModeElementType;
  desc.normalizedCoords = 0;
  return desc;
}

TEST_F(RuntimeTexture, IntegerFetchesAreClampedToTheTexture) {
  uint4* texels = nullptr;
  ASSERT_EQ(cudaMalloc(&texels, 4 * sizeof(uint4)), cudaSuccess);
  // The last texel includes 0xffffffff to check that the full unsigned range comes back.
  const uint4 host[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 0xffffffffu}};
  ASSERT_EQ(cudaMemcpy(texels, host, sizeof(host), cudaMemcpyHostToDevice), cudaSuccess);

  const cudaResourceDesc res = linear_resource(texels, sizeof(host));
  const cudaTextureDesc desc = point_clamp();
  cudaTextureObject_t tex = 0;
  ASSERT_EQ(cudaCreateTextureObject(&tex, &res, &desc, nullptr), cudaSuccess);
  // Handles start at 1, so 0 can serve as "no texture".
  EXPECT_NE(tex, 0u);

  const struct {
    int index;
    int texel;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {1000, 3}, {-1, 0}, {-1000, 0}};
  for (const auto& c : cases) {
    const uint4 t = tex1Dfetch<uint4>(tex, c.index);
    const uint4& e = host[c.texel];
    EXPECT_TRUE(t.x == e.x && t.y == e.y && t.z == e.z && t.w == e.w) << "index " << c.index;
  }
  const cpurt::TextureMemory memory = cpurt::texture_memory(tex);
  EXPECT_EQ(memory.base, texels);
  EXPECT_EQ(memory.bytes, sizeof(host));

  ASSERT_EQ(cudaDestroyTextureObject(tex), cudaSuccess);
  // After destruction the handle maps to no memory.
  EXPECT_EQ(cpurt::texture_memory(tex).base, nullptr);
  EXPECT_EQ(tex1Dfetch<uint4>(tex, 0).x, 0u) << "a destroyed texture reads zeros";
  // A second destroy of the same handle is refused.
  EXPECT_EQ(cudaDestroyTextureObject(tex), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(texels), cudaSuccess);
}

TEST_F(RuntimeTexture, OnlyPointClampedFourChannelUnsignedLinearTexturesAreMade) {
  unsigned char* base = nullptr;
  ASSERT_EQ(cudaMalloc(&base, 1024), cudaSuccess);
  unsigned char host[1024];
  struct Case {
    const char* what;
    cudaResourceDesc res;
    cudaTextureDesc desc;
    cudaError_t expected;
  };
  std::vector<Case> cases;
  cases.push_back({"the sphere texture", linear_resource(base, 1024), point_clamp(), cudaSuccess});
  cases.push_back({"float channels",
                   linear_resource(base, 1024,
                                   cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat)),
                   point_clamp(), cudaErrorInvalidChannelDescriptor});
  cases.push_back({"two channels",
                   linear_resource(base, 1024,
                                   cudaCreateChannelDesc(32, 32, 0, 0, cudaChannelFormatKindUnsigned)),
                   point_clamp(), cudaErrorInvalidChannelDescriptor});
  // Starts 16 bytes into the 1024-byte block, so it ends 16 bytes past the block.
  cases.push_back({"past the allocation", linear_resource(base + 16, 1024), point_clamp(),
                   cudaErrorInvalidValue});
  cases.push_back({"over host memory", linear_resource(host, 1024), point_clamp(),
                   cudaErrorInvalidValue});
  // 1000 bytes is not a whole number of 16-byte texels.
  cases.push_back({"partial texel", linear_resource(base, 1000), point_clamp(),
                   cudaErrorInvalidValue});
  cudaTextureDesc linear = point_clamp();
  linear.filterMode = cudaFilterModeLinear;
  cases.push_back({"linear filtering", linear_resource(base, 1024), linear, cudaErrorInvalidValue});
  cudaTextureDesc normalized = point_clamp();
  normalized.normalizedCoords = 1;
  cases.push_back({"normalised coordinates", linear_resource(base, 1024), normalized,
                   cudaErrorInvalidValue});
  for (const Case& c : cases) {
    cudaTextureObject_t tex = 0;
    // Only the accepted case yields a handle that needs destroying.
    EXPECT_EQ(cudaCreateTextureObject(&tex, &c.res, &c.desc, nullptr), c.expected) << c.what;
    if (c.expected == cudaSuccess) {
      EXPECT_EQ(cudaDestroyTextureObject(tex), cudaSuccess);
    }
  }
  EXPECT_EQ(cudaFree(base), cudaSuccess);
}

// Copies as large as a frame are shared among the launch threads: every
// byte arrives, whatever the size (whole pieces, a ragged last piece, just
// below and above the size that is shared) and the thread count, and a copy
// within one block whose ranges overlap still moves the bytes as memmove
// does.
TEST_F(RuntimeMemory, LargeCopiesArriveWholeOnAnyThreadCount) {
  // A frame's bytes plus 4099: 1,232,899 bytes, which is 19 pieces of 64 KiB with a ragged last
  // piece. The frame size itself, 1,228,800, also ends mid-piece.
  constexpr std::size_t kLargest = (std::size_t{640} * 480 * 4) + 4099;
  unsigned char* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, kLargest), cudaSuccess);
  std::vector<unsigned char> pattern(kLargest);
  // Adding i / 251 breaks the 256-byte period of i * 131, so a piece copied to the wrong offset
  // would not compare equal.
  for (std::size_t i = 0; i < kLargest; ++i) pattern[i] = static_cast<unsigned char>(i * 131 + i / 251);
  // With one thread the shared-copy path falls back to a single memcpy; with two or three the
  // pieces are spread out.
  for (const int threads : {1, 2, 3}) {
    cpurt::set_thread_count(threads);
    // 1 KiB and 256 KiB - 1 stay on the calling thread; 256 KiB is exactly four pieces; the last
    // two end in ragged pieces.
    for (const std::size_t count : {std::size_t{1} << 10, (std::size_t{256} << 10) - 1, std::size_t{256} << 10,
                                    std::size_t{640} * 480 * 4, kLargest}) {
      std::vector<unsigned char> back(count, 0);
      ASSERT_EQ(cudaMemcpy(device, pattern.data(), count, cudaMemcpyHostToDevice), cudaSuccess);
      ASSERT_EQ(cudaMemcpy(back.data(), device, count, cudaMemcpyDeviceToHost), cudaSuccess);
      EXPECT_EQ(std::memcmp(back.data(), pattern.data(), count), 0) << count << " bytes, " << threads << " threads";
    }
  }
  // Within the block, 1000 bytes further on: the ranges overlap.
  const std::size_t moved = (std::size_t{512} << 10) + 3;
  // Fills the first moved + 1000 bytes so that both the source and destination ranges of the next
  // copy hold known data.
  ASSERT_EQ(cudaMemcpy(device, pattern.data(), moved + 1000, cudaMemcpyHostToDevice), cudaSuccess);
  // Source and destination overlap within one block, so copy_bytes takes the memmove path even
  // though the size is above the sharing threshold.
  ASSERT_EQ(cudaMemcpy(device + 1000, device, moved, cudaMemcpyDeviceToDevice), cudaSuccess);
  EXPECT_EQ(std::memcmp(device + 1000, pattern.data(), moved), 0);
  // The first 1000 bytes lie only in the source range and are left unchanged.
  EXPECT_EQ(std::memcmp(device, pattern.data(), 1000), 0);
  // Back to the default arena for later tests.
  cpurt::set_thread_count(0);
  EXPECT_EQ(cudaFree(device), cudaSuccess);
}

// ------------------------------------------------------------------ launch

class LaunchTest : public RuntimeTest {
 protected:
  void TearDown() override {
    // Restores the default arena before the hooks are reset, so no later test inherits a test's
    // thread count.
    cpurt::set_thread_count(0);
    RuntimeTest::TearDown();
  }
};

// Every block sees its launch's values, and the launch's serial number:
// one for all of its blocks, a new one for every launch, and 0 on the
// calling thread once the launch is over.
TEST_F(LaunchTest, EveryBlockRunsOnceWithItsLaunchValues) {
  std::uint64_t previous_launch = 0;
  for (const int threads : {1, 2, 3}) {
    // The arena is rebuilt with exactly this many threads, which thread_count reports back.
    cpurt::set_thread_count(threads);
    EXPECT_EQ(cpurt::thread_count(), threads);
    const dim3 grid(7, 5, 3);
    const dim3 block(8, 4, 2);
    // 105 blocks of 8x4x2 = 64 threads; each block writes one record.
    std::vector<BlockRecord> records(grid.x * grid.y * grid.z, BlockRecord{});
    BlockRecord* out = records.data();
    int tag = 42 + threads;
    // One pointer per kernel parameter, in record_blocks's parameter order.
    void* args[] = {&out, &tag};
    ASSERT_EQ(cudaLaunchKernel(record_blocks, grid, block, args), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    for (unsigned z = 0; z < grid.z; ++z) {
      for (unsigned y = 0; y < grid.y; ++y) {
        for (unsigned x = 0; x < grid.x; ++x) {
          const BlockRecord& r = records[x + grid.x * (y + grid.y * z)];
          ASSERT_EQ(r.runs, 1u) << x << "," << y << "," << z << " on " << threads;
          EXPECT_TRUE(r.index.x == x && r.index.y == y && r.index.z == z);
          EXPECT_TRUE(r.block.x == 8 && r.block.y == 4 && r.block.z == 2);
          EXPECT_TRUE(r.grid.x == 7 && r.grid.y == 5 && r.grid.z == 3);
          EXPECT_EQ(r.tag, tag);
          // Every block of the launch shares the serial of the first record.
          EXPECT_EQ(r.launch, records[0].launch);
        }
      }
    }
    // Serials come from a counter incremented per launch, so each launch's serial is larger than
    // the one before.
    EXPECT_GT(records[0].launch, previous_launch);
    previous_launch = records[0].launch;
    // The calling thread's serial is restored to 0 when the launch ends.
    EXPECT_EQ(cpurt::launch_serial(), 0u);
  }
}

TEST_F(LaunchTest, TheFrameGridOf4800BlocksRunsEachBlockOnce) {
  // 80 x 60 = 4800 blocks.
  const dim3 grid(80, 60, 1);
  std::vector<BlockRecord> records(grid.x * grid.y, BlockRecord{});
  BlockRecord* out = records.data();
  int tag = 0;
  void* args[] = {&out, &tag};
  for (int launch = 1; launch <= 3; ++launch) {
    ASSERT_EQ(cudaLaunchKernel(record_blocks, grid, dim3(8, 8, 1), args), cudaSuccess);
    // Run counts accumulate across launches, so after launch n every block has run exactly n
    // times.
    for (const BlockRecord& r : records) ASSERT_EQ(r.runs, static_cast<unsigned>(launch));
  }
}

TEST_F(LaunchTest, BadShapesFailAndAreReportedByTheLastError) {
  struct Case {
    dim3 grid;
    dim3 block;
  };
  // Each shape breaks one limit: a zero grid or block dimension, block.x 1025 > 1024, 32 * 32 * 2
  // = 2048 threads > 1024, block.z 65 > 64, and grid.y 65536 > 65535.
  const Case cases[] = {
      {dim3(0, 1, 1), dim3(8, 8, 1)},    {dim3(1, 0, 1), dim3(8, 8, 1)},
      {dim3(1, 1, 0), dim3(8, 8, 1)},    {dim3(1, 1, 1), dim3(0, 8, 1)},
      {dim3(1, 1, 1), dim3(1025, 1, 1)}, {dim3(1, 1, 1), dim3(32, 32, 2)},
      {dim3(1, 1, 1), dim3(1, 1, 65)},   {dim3(1, 65536, 1), dim3(8, 8, 1)},
  };
  BlockRecord record{};
  BlockRecord* out = &record;
  int tag = 0;
  void* args[] = {&out, &tag};
  for (const Case& c : cases) {
    (void)cudaLaunchKernel(record_blocks, c.grid, c.block, args);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration)
        << c.grid.x << "x" << c.grid.y << "x" << c.grid.z << " of " << c.block.x << "x"
        << c.block.y << "x" << c.block.z;
  }
  // A refused shape never runs a block.
  EXPECT_EQ(record.runs, 0u);
  // The shape is valid, but record_blocks has two parameters, so null args is refused.
  EXPECT_EQ(cudaLaunchKernel(record_blocks, dim3(1), dim3(1), nullptr), cudaErrorInvalidValue);
  // Any nonzero dynamic shared memory is refused.
  EXPECT_EQ(cudaLaunchKernel(record_blocks, dim3(1), dim3(1), args, 16), cudaErrorInvalidValue);
  EXPECT_EQ(record.runs, 0u);
}

TEST_F(LaunchTest, UnknownKernelsAreInvalidDeviceFunctions) {
  int arg = 0;
  void* args[] = {&arg};
  // short_lived_kernel is not registered here, so the lookup fails before the shape is checked.
  EXPECT_EQ(cudaLaunchKernel(short_lived_kernel, dim3(1), dim3(1), args),
            cudaErrorInvalidDeviceFunction);
  EXPECT_STREQ(cudaGetErrorString(cudaGetLastError()), "invalid device function");
}

TEST_F(LaunchTest, AKernelFailingWhileRunningIsReportedByTheSynchronise) {
  // Null args is accepted because failing_kernel has no parameters. The launch itself succeeds
  // even though every block throws.
  EXPECT_EQ(cudaLaunchKernel(failing_kernel, dim3(4), dim3(1), nullptr), cudaSuccess);
  // A failure while running is not a launch error, so the last error stays clear.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  // The synchronise returns the pending failure, which also becomes the last error.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  EXPECT_STREQ(cudaGetErrorString(cudaGetLastError()), "unspecified launch failure");
  // The pending failure was cleared by the previous synchronise.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

}  // namespace
