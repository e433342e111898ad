/*
 * Tests the GPU host layer as built against the CPU runtime. Each frame from render_frame is
 * compared word for word with a scalar host trace of the same posed scene, and each upload is
 * checked against the bytes the kernel's stores and sphere texture then hold. Every checked
 * runtime or timer failure is injected through the two test-hook sets inside a death test that
 * expects one message and exit code 1. The HostLayer fixture resets both hook sets, saves and
 * restores the material and light stores, and releases what init set up, so that each test starts
 * from the same state.
 */
#include "rtlib/rtlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cpu_backend/block_trace.h"
#include "cpu_runtime/test_hooks.h"
#include "cutil/test_hooks.h"
#include "frame/frame_size.h"
#include "kernel/host_stores.h"
#include "kernel/ray_trace.h"
#include "rtlib/check_sites.h"
#include "runtime/backend_controls.h"
#include "scene/built_in_scene.h"

namespace {

using cpurt::test_hooks::Op;
using cutil_test_hooks::TimerOp;

// The frame size the program renders at; the allocation test expects a frame buffer of this size
// to take 1228800 bytes.
constexpr int kWidth = kFrameWidth;
constexpr int kHeight = kFrameHeight;

// The built-in scene, posed at an animation clock when one is given.
struct TestScene {
  // Both the upload and the reference frame read this one posed copy, so the two cannot be of
  // different poses.
  PosedScene records;

  explicit TestScene(std::optional<float> clock) : records(built_in_scene().pose(clock)) {}

  void upload() const { upload_scene(records); }

  // The frame the host computes, one pixel at a time.
  std::vector<std::uint32_t> reference_frame(int width, int height) const {
    // The reference reads the records through HostStores rather than through the device stores, so
    // a wrong upload shows up as a difference instead of being copied into the expected frame.
    const HostStores host(records);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
    // Every pixel is traced here, including those in partial blocks, so tests may compare only the
    // pixels the kernel is meant to cover.
    trace_frame_scalar(host.view(), width, height, frame.data());
    return frame;
  }
};

// Fails with the count of differing words and the first of them, rather
// than one failure per pixel.
::testing::AssertionResult same_frame(const std::vector<std::uint32_t>& got,
                                      const std::vector<std::uint32_t>& want, int width) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The post-increment makes the test true only for the first mismatch, so `first` keeps that
    // index while `differing` goes on counting.
    if (got[i] != want[i] && differing++ == 0) first = i;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // Rows are `width` words, so index 1283 in a 640-wide frame is reported as (3, 2).
  return ::testing::AssertionFailure()
         << differing << " words differ; first at (" << first % width << ", " << first / width
         << "): 0x" << std::hex << got[first] << " instead of 0x" << want[first];
}

// Each test starts from an unfailing runtime and sets up its own frame;
// the kernel's constant stores are given back as the test found them.
class HostLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears injected failures and fill patterns left by an earlier test before anything is
    // allocated.
    cpurt::test_hooks::reset();
    cutil_test_hooks::reset();
    // Saved before the test body can write the stores; TearDown copies them back.
    std::memcpy(saved_materials_, materials_dump, sizeof(saved_materials_));
    std::memcpy(saved_lights_, point_lights_dump, sizeof(saved_lights_));
  }
  void TearDown() override {
    // Released only after a successful init; tests that release on their own call gpu_init again
    // so that this release still pairs with an init.
    if (initialised_) gpu_release();
    cpurt::test_hooks::reset();
    // Back to the simd kernel and thread setting 0, the settings backend_info reports before any
    // change and the setting the thread test uses for all threads.
    set_backend_kernel("simd");
    set_backend_threads(0);
    std::memcpy(materials_dump, saved_materials_, sizeof(saved_materials_));
    std::memcpy(point_lights_dump, saved_lights_, sizeof(saved_lights_));
  }
  void init(int width, int height) {
    // A failing ASSERT returns only from this helper, leaving initialised_ false so TearDown skips
    // the release, while the calling test goes on.
    ASSERT_EQ(gpu_init(width, height), 0);
    initialised_ = true;
  }
  // One frame through render_frame, its console line captured.
  std::vector<std::uint32_t> render(int width, int height, std::uint32_t fill = 0,
                                    std::string* console = nullptr) {
    // The host words start as `fill`, so a test can tell words the copy-back wrote from words it
    // left alone.
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height, fill);
    ::testing::internal::CaptureStdout();
    const int result = render_frame(frame.data());
    // Flushed before the capture ends so that a line still buffered by printf is part of what is
    // captured.
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // An EXPECT rather than an ASSERT, so the frame is still returned for comparison.
    EXPECT_EQ(result, 0);
    if (console != nullptr) *console = out;
    return frame;
  }

 private:
  bool initialised_ = false;
  // Sized by the kernel's own store constants, so each memcpy covers a whole store.
  unsigned char saved_materials_[kMaterialStoreBytes];
  unsigned char saved_lights_[kLightStoreBytes];
};

// ------------------------------------------------------------ whole frames

using RenderFrame = HostLayer;

TEST_F(RenderFrame, EqualsTheHostTraceWordForWord) {
  init(kWidth, kHeight);
  // Each clock's scene is uploaded over the previous one, so this also checks that a new upload
  // fully replaces the stores.
  const std::optional<float> clocks[] = {std::nullopt, 1.0f, Animation{}.step(60.0f),
                                         2.5f, 4.0f, 5.75f};
  for (const std::optional<float>& clock : clocks) {
    const TestScene scene(clock);
    scene.upload();
    const std::vector<std::uint32_t> want = scene.reference_frame(kWidth, kHeight);
    // Every registered kernel must give exactly the same words as the one reference.
    for (const KernelChoice& kernel : backend_kernels()) {
      ASSERT_TRUE(set_backend_kernel(kernel.name));
      EXPECT_TRUE(same_frame(render(kWidth, kHeight), want, kWidth))
          << kernel.name << " kernel, clock " << (clock ? std::to_string(*clock) : "initial");
    }
  }
}

TEST_F(RenderFrame, SameFrameOnOneThreadAndOnAll) {
  init(kWidth, kHeight);
  const TestScene scene(2.0f);
  scene.upload();
  // One thread first, then setting 0; the two frames must agree word for word.
  ASSERT_TRUE(set_backend_threads(1));
  const std::vector<std::uint32_t> one = render(kWidth, kHeight);
  ASSERT_TRUE(set_backend_threads(0));
  EXPECT_TRUE(same_frame(render(kWidth, kHeight), one, kWidth));
}

// Only whole 8 x 8 blocks are launched (80 x 60 of them for 640 x 480):
// the columns and rows past them keep what the device buffer held, and the
// whole buffer is still copied back.
TEST_F(RenderFrame, PartialBlocksAreLeftUntouchedButCopiedBack) {
  // 644 = 80 * 8 + 4 and 484 = 60 * 8 + 4: four columns and four rows past the last whole block.
  constexpr int kW = 644;
  constexpr int kH = 484;
  constexpr std::uint32_t kDevicePattern = 0x5a5a5a5au;
  // Set before init, since the frame buffer is allocated there; untouched device words then read
  // 0x5a5a5a5a.
  cpurt::test_hooks::fill_new_allocations(0x5a);
  init(kW, kH);
  const TestScene scene(std::nullopt);
  scene.upload();
  const std::vector<std::uint32_t> want = scene.reference_frame(kW, kH);
  // The host fill of 0 differs from the device pattern, so seeing the pattern in the partial
  // columns proves those words were copied back.
  const std::vector<std::uint32_t> got = render(kW, kH, /*fill=*/0);
  std::size_t traced = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kW + x;
      // kW / 8 * 8 = 640 and kH / 8 * 8 = 480, the extent of the whole blocks.
      if (x < kW / 8 * 8 && y < kH / 8 * 8) {
        ASSERT_EQ(got[i], want[i]) << "pixel (" << x << ", " << y << ")";
        ++traced;
      } else {
        ASSERT_EQ(got[i], kDevicePattern) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  // 640 * 480 = 307200 pixels traced.
  EXPECT_EQ(traced, 80u * 8 * 60 * 8);
}

TEST_F(RenderFrame, PrintsOneProcessingTimeLinePerFrame) {
  init(64, 48);
  // The temporary is gone after this statement, but the stores keep the bytes it uploaded.
  TestScene(std::nullopt).upload();
  std::vector<std::uint32_t> frame(64 * 48);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(render_frame(frame.data()), 0);
  std::fflush(stdout);
  const std::string console = ::testing::internal::GetCapturedStdout();
  // %f gives six decimals, and a space stands before the newline.
  const std::string line = R"(Processing time: [0-9]+\.[0-9]{6} \(ms\) )" "\n";
  const ::testing::Matcher<const std::string&> three_lines =
      ::testing::MatchesRegex("(" + line + "){3}");
  EXPECT_TRUE(three_lines.Matches(console)) << "[" << console << "]";
}

TEST_F(RenderFrame, TimedFramesReturnTheirTimesInsteadOfPrinting) {
  init(kWidth, kHeight);
  const TestScene scene(std::nullopt);
  scene.upload();
  std::vector<std::uint32_t> timed(static_cast<std::size_t>(kWidth) * kHeight);
  // The -1 starting values show that the call wrote both times.
  LaunchTimes times{-1.0f, -1.0f};
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(render_frame_timed(timed.data(), &times), 0);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The kernel time must be above zero; the read-back time may round to zero.
  EXPECT_GT(times.kernel_ms, 0.0f);
  EXPECT_GE(times.readback_ms, 0.0f);
  EXPECT_TRUE(same_frame(timed, scene.reference_frame(kWidth, kHeight), kWidth));
}

// --------------------------------------------------------- buffers, stores

using Uploads = HostLayer;

TEST_F(Uploads, InitAllocatesBothBuffersAndBindsTheTextureOverTheSpheres) {
  const cpurt::AllocationStats before = cpurt::allocation_stats();
  init(kWidth, kHeight);
  const cpurt::AllocationStats after_init = cpurt::allocation_stats();
  // Exactly two new allocations: the frame buffer (1228800 bytes) and the 1024-byte sphere buffer.
  EXPECT_EQ(after_init.count, before.count + 2);
  EXPECT_EQ(after_init.bytes, before.bytes + 1228800 + 1024);
  const cpurt::TextureMemory spheres = cpurt::texture_memory(spheres_texture);
  ASSERT_NE(spheres.base, nullptr);
  EXPECT_EQ(spheres.bytes, 1024u);

  ASSERT_EQ(gpu_release(), 0);
  const cpurt::AllocationStats after_release = cpurt::allocation_stats();
  // Release frees only the frame buffer, so the count drops by one and the sphere buffer's 1024
  // bytes stay counted.
  EXPECT_EQ(after_release.count, after_init.count - 1) << "the sphere buffer is kept";
  EXPECT_EQ(after_release.bytes, after_init.bytes - 1228800);
  EXPECT_EQ(cpurt::texture_memory(spheres_texture).base, nullptr) << "texture unbound";
  // Re-initialised so that TearDown's release pairs with an init.
  ASSERT_EQ(gpu_init(kWidth, kHeight), 0);  // for TearDown's release
}

// The kernel reads the sphere buffer through the texture that gpu_init
// binds: by integer texel index, each 16-byte texel's four words as they
// are (whatever floats they hold), indices outside the 64 texels clamped.
TEST_F(Uploads, TheTextureFetchesTheSphereBufferTexelByTexel) {
  init(kWidth, kHeight);
  // 1024 bytes of 16-byte texels gives 64 texels.
  constexpr int kTexels = kSphereBufferBytes / sizeof(SphereTexel);
  std::uint32_t words[kTexels * 4];
  // Multiplying i + 1 by an odd constant gives every word of the buffer a different value, so a
  // texel fetched from the wrong index shows.
  for (std::uint32_t i = 0; i < std::size(words); ++i) words[i] = 0x9e3779b9u * (i + 1);
  // Bit patterns a float path could alter; the fetch must return them unchanged.
  words[5] = 0x7fc00001u;  // a NaN with a payload
  words[6] = 0xff800000u;  // minus infinity
  Sphere records[kMaxSpheres];
  // The words become the raw bytes of the records; kMaxSpheres records fill the sphere buffer
  // exactly.
  std::memcpy(static_cast<void*>(records), words, sizeof(words));
  ASSERT_EQ(upload_spheres(records, kMaxSpheres), 0);

  const auto texel = [&](int i) {
    return std::vector<std::uint32_t>(words + 4 * i, words + 4 * i + 4);
  };
  const auto fetch = [](int i) {
    const uint4 t = tex1Dfetch<uint4>(spheres_texture, i);
    return std::vector<std::uint32_t>{t.x, t.y, t.z, t.w};
  };
  for (int i = 0; i < kTexels; ++i) EXPECT_EQ(fetch(i), texel(i)) << "texel " << i;
  // Indices below zero clamp to texel 0 and those past the end to texel 63, however far out they
  // lie.
  EXPECT_EQ(fetch(-1), texel(0));
  EXPECT_EQ(fetch(-1000000), texel(0));
  EXPECT_EQ(fetch(kTexels), texel(kTexels - 1));
  EXPECT_EQ(fetch(1 << 30), texel(kTexels - 1));
}

TEST_F(Uploads, TheModuleIsRegisteredWithItsStoreSizes) {
  struct Case {
    const char* name;
    void* symbol;
    std::size_t bytes;
  };
  // The material store is 1536 bytes, the light store 512, and the texture symbol holds one
  // texture object.
  const Case cases[] = {{"materials_dump", materials_dump, 1536},
                        {"point_lights_dump", point_lights_dump, 512},
                        {"spheres_texture", &spheres_texture, sizeof(cudaTextureObject_t)}};
  // Static, so it is zeroed and long enough for the largest store plus one byte.
  static unsigned char source[2048];
  for (const Case& c : cases) {
    std::vector<unsigned char> saved(static_cast<unsigned char*>(c.symbol),
                                     static_cast<unsigned char*>(c.symbol) + c.bytes);
    // Exactly the registered size is accepted; one byte more is refused with
    // cudaErrorInvalidValue.
    EXPECT_EQ(cudaMemcpyToSymbol(static_cast<const void*>(c.symbol), source, c.bytes), cudaSuccess)
        << c.name;
    EXPECT_EQ(cudaMemcpyToSymbol(static_cast<const void*>(c.symbol), source, c.bytes + 1),
              cudaErrorInvalidValue)
        << c.name;
    // The accepted copy wrote zeros into the symbol, so its bytes are put back directly.
    std::memcpy(c.symbol, saved.data(), c.bytes);
  }
  (void)cudaGetLastError();
}

// Each store takes up to its capacity of records, byte for byte from byte
// 0, and leaves the rest alone; one record more is refused with -1 and
// copies nothing.
TEST_F(Uploads, EachStoreTakesUpToItsCapacityAndRefusesMore) {
  // The sphere buffer, allocated by init, then starts as 0xee like the two stores set below.
  cpurt::test_hooks::fill_new_allocations(0xee);
  init(kWidth, kHeight);
  // Room for 33 records of the largest kind (33 * 64 bytes), enough for the one-too-many step of
  // each store.
  alignas(16) static unsigned char records[33 * 64];
  struct Store {
    const char* name;
    std::size_t store_bytes;
    std::size_t record_bytes;
    int capacity;
    // Function pointers let one loop drive all three stores through the same steps.
    int (*upload)(const void*, int);
    const unsigned char* (*bytes)();
  };
  const Store stores[] = {
      {"spheres", 1024, sizeof(Sphere), 32,
       [](const void* r, int n) { return upload_spheres(static_cast<const Sphere*>(r), n); },
       [] { return static_cast<const unsigned char*>(cpurt::texture_memory(spheres_texture).base); }},
      {"materials", 1536, sizeof(Material), 32,
       [](const void* r, int n) { return upload_materials(static_cast<const Material*>(r), n); },
       [] { return static_cast<const unsigned char*>(materials_dump); }},
      {"lights", 512, sizeof(PointLight), 8,
       [](const void* r, int n) { return upload_lights(static_cast<const PointLight*>(r), n); },
       [] { return static_cast<const unsigned char*>(point_lights_dump); }},
  };
  for (const Store& s : stores) {
    const std::size_t store_bytes = s.store_bytes;
    // A store's size is its capacity times its record size, e.g. 32 * 48 = 1536 for materials.
    ASSERT_EQ(store_bytes, s.record_bytes * static_cast<std::size_t>(s.capacity)) << s.name;
    // The sphere store is the texture's memory; it is reset through a cast so each store starts as
    // all 0xee.
    unsigned char* store = const_cast<unsigned char*>(s.bytes());
    std::memset(store, 0xee, store_bytes);

    struct Step {
      int count;
      int expected;
      unsigned char pattern;
    };
    // 4, then 0, then the capacity, then one too many.
    const Step steps[] = {{4, 0, 0x11}, {0, 0, 0x22}, {s.capacity, 0, 0x33}, {s.capacity + 1, -1, 0x44}};
    // `want` follows the expected contents: an accepted step sets its first count records to its
    // pattern (4 records of 0x11, then nothing, then all 0x33), and the refused step leaves all
    // 0x33.
    std::vector<unsigned char> want(store, store + store_bytes);
    for (const Step& step : steps) {
      std::memset(records, step.pattern, sizeof(records));
      EXPECT_EQ(s.upload(records, step.count), step.expected) << s.name << " x" << step.count;
      if (step.expected == 0) {
        std::memset(want.data(), step.pattern, s.record_bytes * static_cast<std::size_t>(step.count));
      }
      // ASSERT stops this store at the first mismatch rather than piling up reports for later
      // steps.
      ASSERT_EQ(std::memcmp(s.bytes(), want.data(), store_bytes), 0) << s.name << " x" << step.count;
    }
  }
}

// The count store holds the count of the last sphere upload the store
// took, though an upload of an unchanged count does not copy it again;
// after gpu_init the first upload writes it whatever it was.
TEST_F(Uploads, TheSphereCountIsTheLastAcceptedUploads) {
  init(kWidth, kHeight);
  // Static, so zeroed; one record past the capacity lets the refused upload be tried.
  static Sphere records[kMaxSpheres + 1];
  struct Step {
    int count;
    int expected_store;
  };
  // Traced: 4 stores 4, 4 again leaves 4, 0 stores 0, 32 stores 32, 33 is refused and 32 stays, 1
  // stores 1.
  const Step steps[] = {{4, 4}, {4, 4}, {0, 0}, {kMaxSpheres, kMaxSpheres}, {kMaxSpheres + 1, kMaxSpheres}, {1, 1}};
  for (const Step& step : steps) {
    upload_spheres(records, step.count);
    EXPECT_EQ(sphere_count, step.expected_store) << "after an upload of " << step.count;
  }
  ASSERT_EQ(gpu_release(), 0);
  // The last accepted upload also had count 1, so the upload below writes the count only if
  // gpu_init makes the first upload write it whatever count came before.
  sphere_count = 99;
  ASSERT_EQ(gpu_init(kWidth, kHeight), 0);
  ASSERT_EQ(upload_spheres(records, 1), 0);
  EXPECT_EQ(sphere_count, 1) << "the first upload after gpu_init";
}

// A posed scene goes into the stores whole: every record of it byte for
// byte from record 0, and its sphere count, also when it holds fewer
// records than the scene uploaded before it (or none).
TEST_F(Uploads, APosedSceneFillsEveryStoreWithAllItsRecords) {
  init(kWidth, kHeight);
  const auto sphere_bytes = [] { return static_cast<const unsigned char*>(cpurt::texture_memory(spheres_texture).base); };
  Sphere one;
  one.center = Vec4(0.5f, -1.0f, -7.0f);
  one.radius = 2.0f;
  one.radius_sq = 4.0f;
  Material red;
  red.color = Vec4(1.0f, 0.0f, 0.0f);
  red.diffuse = 0.5f;
  PointLight above;
  above.position = Vec4(0.0f, 9.0f, 0.0f);
  // Each scene after the first has fewer records than the one before it, down to none, so a stale
  // store or count would show.
  const PosedScene scenes[] = {
      built_in_scene().pose(2.5f),
      PosedScene({one}, {red}, {above}),
      PosedScene(std::vector<Sphere>(kMaxSpheres, one), std::vector<Material>(kMaxMaterials, red),
                 std::vector<PointLight>(kMaxLights, above)),
      PosedScene({}, {}, {}),
  };
  // Whether `store` begins with the bytes of `records`.
  const auto holds = [](const void* store, auto records) {
    // An empty span skips memcmp; a non-empty one must match from byte 0 over its size_bytes.
    return records.empty() || std::memcmp(store, records.data(), records.size_bytes()) == 0;
  };
  for (const PosedScene& scene : scenes) {
    SCOPED_TRACE(testing::Message() << scene.spheres().size() << " spheres");
    upload_scene(scene);
    // The count must follow the scene, 0 for the empty one.
    EXPECT_EQ(sphere_count, static_cast<int>(scene.spheres().size()));
    EXPECT_TRUE(holds(sphere_bytes(), scene.spheres()));
    EXPECT_TRUE(holds(materials_dump, scene.materials()));
    EXPECT_TRUE(holds(point_lights_dump, scene.lights()));
  }
}

TEST_F(Uploads, BackendControlsReachTheCpuRuntimeAndKernel) {
  // Defaults: the cpu backend, the device name the runtime reports, and the simd kernel at the
  // native pack's width.
  BackendInfo info = backend_info();
  EXPECT_EQ(info.backend, "cpu");
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_EQ(info.device_name, prop.name);
  EXPECT_EQ(info.kernel, "simd");
  EXPECT_EQ(info.lanes, lanes::LaneTypes<lanes::NativePack>::width);

  EXPECT_TRUE(set_backend_threads(1));
  EXPECT_TRUE(set_backend_kernel("scalar"));
  info = backend_info();
  EXPECT_EQ(info.threads, 1);
  EXPECT_EQ(info.kernel, "scalar");
  // The scalar kernel works one lane at a time.
  EXPECT_EQ(info.lanes, 1);

  // Refused settings return false and leave the earlier settings in force.
  EXPECT_FALSE(set_backend_threads(-1));
  EXPECT_FALSE(set_backend_kernel("vector"));
  info = backend_info();
  EXPECT_EQ(info.threads, 1);
  EXPECT_EQ(info.kernel, "scalar");
}

// ---------------------------------------------------------- failure paths

std::string regex_escaped(const std::string& text) {
  // Each of these characters gets a backslash so that the message is matched literally, e.g.
  // "(ms)" becomes "\(ms\)".
  static const std::string special = R"(.[]{}()\*+?^$|)";
  std::string out;
  for (const char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The numbers the messages print are part of their format, one per checked
// statement, whatever line the statement stands on: the table below is the
// host layer's line table, against which the failure cases name the sites.
TEST(CheckSites, PrintTheLineTablesNumbers) {
  // Each site constant paired with the number its messages must print.
  const std::pair<int, int> sites[] = {
      {check_site::kAllocateFrame, 37},     {check_site::kAllocateSpheres, 39},
      {check_site::kBindSphereTexture, 40}, {check_site::kUploadSpheres, 52},
      {check_site::kUploadSphereCount, 53}, {check_site::kUploadMaterials, 62},
      {check_site::kUploadLights, 72},      {check_site::kUnbindSphereTexture, 80},
      {check_site::kFreeFrame, 81},         {check_site::kSelectDevice, 88},
      {check_site::kCreateTimer, 100},      {check_site::kStartTimer, 101},
      {check_site::kLaunch, 111},           {check_site::kReadBack, 114},
      {check_site::kStopTimer, 117},        {check_site::kDeleteTimer, 119},
  };
  for (const auto& [site, line] : sites) EXPECT_EQ(site, line);
  EXPECT_STREQ(kHostLayerSourceName, "rtlib.cu");
}

// A failing runtime call: the file, the site's line and the runtime's error string.
std::string cuda_error(int line, cudaError_t code) {
  return "Cuda error in file 'rtlib.cu' in line " + std::to_string(line) + " : " +
         cudaGetErrorString(code) + ".\n";
}

// Launch failures print their own prefix and always name the launch site.
std::string kernel_error(cudaError_t code) {
  return "Cuda error: Kernel execution failed in file 'rtlib.cu' in line " + std::to_string(check_site::kLaunch) +
         " : " + cudaGetErrorString(code) + ".\n";
}

// Timer failures print no error string.
std::string timer_error(int line) {
  return "Cut error in file 'rtlib.cu' in line " + std::to_string(line) + ".\n";
}

// Which host layer entry point the death-test child calls.
enum class Call { gpu_init, upload_spheres, upload_materials, upload_lights, gpu_release, render_frame };

struct FailureCase {
  const char* name;
  Call call;
  std::optional<Op> op;  // the runtime operation made to fail
  int skip;              // calls of it that succeed first
  cudaError_t code;
  std::optional<TimerOp> timer_op;
  // A device count of 0 gives "There is no device."; a major version of 0 gives "There is no
  // device supporting CUDA."
  int device_count;  // what the runtime reports
  int device_major;
  std::string message;  // the whole of standard error
  bool prints_time;     // the frame's line comes before the failure
  // 64 x 48 is 8 x 6 whole blocks.
  int width = 64;
  int height = 48;
};

// Test names and failure reports show the case's name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

FailureCase runtime_fails(const char* name, Call call, Op op, int skip, cudaError_t code,
                          std::string message) {
  // Runtime failures run with one capable device, no timer failure and no time line.
  return {name, call, op, skip, code, std::nullopt, 1, 1, std::move(message), false};
}

FailureCase timer_fails(const char* name, TimerOp op, int line, bool prints_time = false) {
  // Every timer failure happens inside render_frame.
  return {name, Call::render_frame, std::nullopt, 0, cudaSuccess, op, 1, 1,
          timer_error(line), prints_time};
}

std::vector<FailureCase> failure_cases() {
  using namespace check_site;
  const cudaError_t oom = cudaErrorMemoryAllocation;
  const cudaError_t bad = cudaErrorInvalidValue;
  const cudaError_t lost = cudaErrorLaunchFailure;
  // `skip` counts earlier calls of the same operation in the same entry point: in gpu_init the
  // frame's malloc is the first and the spheres' the second, and the synchronise of each checked
  // statement is the first to fourth in turn; in render_frame the synchronise after device
  // selection, after the launch and after the copy are the first, second and third.
  std::vector<FailureCase> cases = {
      runtime_fails("frame_alloc", Call::gpu_init, Op::malloc, 0, oom, cuda_error(kAllocateFrame, oom)),
      runtime_fails("frame_alloc_sync", Call::gpu_init, Op::synchronize, 0, lost, cuda_error(kAllocateFrame, lost)),
      runtime_fails("sphere_alloc", Call::gpu_init, Op::malloc, 1, oom, cuda_error(kAllocateSpheres, oom)),
      runtime_fails("sphere_alloc_sync", Call::gpu_init, Op::synchronize, 1, lost, cuda_error(kAllocateSpheres, lost)),
      runtime_fails("texture_create", Call::gpu_init, Op::create_texture_object, 0, bad,
                    cuda_error(kBindSphereTexture, bad)),
      runtime_fails("texture_create_sync", Call::gpu_init, Op::synchronize, 2, lost,
                    cuda_error(kBindSphereTexture, lost)),
      runtime_fails("texture_symbol", Call::gpu_init, Op::memcpy_to_symbol, 0, bad,
                    cuda_error(kBindSphereTexture, bad)),
      runtime_fails("texture_symbol_sync", Call::gpu_init, Op::synchronize, 3, lost,
                    cuda_error(kBindSphereTexture, lost)),
      runtime_fails("spheres_copy", Call::upload_spheres, Op::memcpy, 0, bad, cuda_error(kUploadSpheres, bad)),
      runtime_fails("spheres_copy_sync", Call::upload_spheres, Op::synchronize, 0, lost,
                    cuda_error(kUploadSpheres, lost)),
      runtime_fails("materials_copy", Call::upload_materials, Op::memcpy_to_symbol, 0, bad,
                    cuda_error(kUploadMaterials, bad)),
      runtime_fails("materials_copy_sync", Call::upload_materials, Op::synchronize, 0, lost,
                    cuda_error(kUploadMaterials, lost)),
      runtime_fails("lights_copy", Call::upload_lights, Op::memcpy_to_symbol, 0, bad, cuda_error(kUploadLights, bad)),
      runtime_fails("lights_copy_sync", Call::upload_lights, Op::synchronize, 0, lost, cuda_error(kUploadLights, lost)),
      runtime_fails("texture_destroy", Call::gpu_release, Op::destroy_texture_object, 0, bad,
                    cuda_error(kUnbindSphereTexture, bad)),
      runtime_fails("texture_destroy_sync", Call::gpu_release, Op::synchronize, 0, lost,
                    cuda_error(kUnbindSphereTexture, lost)),
      runtime_fails("frame_free", Call::gpu_release, Op::free, 0, bad, cuda_error(kFreeFrame, bad)),
      runtime_fails("frame_free_sync", Call::gpu_release, Op::synchronize, 1, lost, cuda_error(kFreeFrame, lost)),
      runtime_fails("device_count", Call::render_frame, Op::get_device_count, 0, cudaErrorNoDevice,
                    cuda_error(kSelectDevice, cudaErrorNoDevice)),
      runtime_fails("device_properties", Call::render_frame, Op::get_device_properties, 0,
                    cudaErrorInvalidDevice, cuda_error(kSelectDevice, cudaErrorInvalidDevice)),
      runtime_fails("set_device", Call::render_frame, Op::set_device, 0, cudaErrorInvalidDevice,
                    cuda_error(kSelectDevice, cudaErrorInvalidDevice)),
      runtime_fails("set_device_sync", Call::render_frame, Op::synchronize, 0, lost, cuda_error(kSelectDevice, lost)),
      timer_fails("timer_create", TimerOp::create, kCreateTimer),
      timer_fails("timer_start", TimerOp::start, kStartTimer),
      runtime_fails("launch", Call::render_frame, Op::launch, 0, lost, kernel_error(lost)),
      runtime_fails("kernel_sync", Call::render_frame, Op::synchronize, 1, lost, kernel_error(lost)),
      runtime_fails("frame_copy", Call::render_frame, Op::memcpy, 0, bad, cuda_error(114, bad)),
      runtime_fails("frame_copy_sync", Call::render_frame, Op::synchronize, 2, lost, cuda_error(114, lost)),
      timer_fails("timer_stop", TimerOp::stop, kStopTimer),
      timer_fails("timer_delete", TimerOp::destroy, kDeleteTimer, /*prints_time=*/true),
  };
  // No operation is made to fail; the reported device count or major version alone makes
  // render_frame stop.
  FailureCase no_device{"no_device", Call::render_frame, std::nullopt, 0, cudaSuccess,
                        std::nullopt, 0, 1, "There is no device.\n", false};
  FailureCase no_capable{"no_capable_device", Call::render_frame, std::nullopt, 0, cudaSuccess,
                         std::nullopt, 1, 0, "There is no device supporting CUDA.\n", false};
  // Not injected: a frame narrower than one block launches an empty grid,
  // which the runtime refuses.
  FailureCase empty_grid{"empty_grid", Call::render_frame, std::nullopt, 0, cudaSuccess,
                         std::nullopt, 1, 1, kernel_error(cudaErrorInvalidConfiguration), false};
  // 4 x 4 is narrower than one 8 x 8 block, so no whole block fits.
  empty_grid.width = 4;
  empty_grid.height = 4;
  cases.push_back(no_device);
  cases.push_back(no_capable);
  cases.push_back(empty_grid);
  return cases;
}

// Runs in the death test's child: standard output is sent to standard
// error, so that the expected text is the whole of what the child printed
// on either stream.
void run_failing(const FailureCase& c) {
  std::fflush(stdout);  // what the test program printed before this test stays on stdout
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // keep the two streams' lines in order
  // Posed once per child process.
  static const TestScene scene(std::nullopt);
  if (c.call != Call::gpu_init) {
    // The kernel reads the spheres' material bytes as table indices, so the
    // scene is in place before any frame, as the program puts it there.
    gpu_init(c.width, c.height);
    scene.upload();
  }
  // Armed after setup, so `skip` counts from the call below.
  cpurt::test_hooks::set_device_count(c.device_count);
  cpurt::test_hooks::set_device_major(c.device_major);
  if (c.op) cpurt::test_hooks::fail_next(*c.op, c.code, c.skip);
  if (c.timer_op) cutil_test_hooks::fail_next(*c.timer_op);
  std::vector<unsigned int> frame(static_cast<std::size_t>(c.width) * c.height);
  switch (c.call) {
    // Record counts below each store's capacity, so the uploads reach their runtime calls.
    case Call::gpu_init: gpu_init(c.width, c.height); break;
    case Call::upload_spheres: upload_spheres(scene.records.spheres().data(), 4); break;
    case Call::upload_materials: upload_materials(scene.records.materials().data(), 5); break;
    case Call::upload_lights: upload_lights(scene.records.lights().data(), 2); break;
    case Call::gpu_release: gpu_release(); break;
    case Call::render_frame: render_frame(frame.data()); break;
  }
  std::fflush(stdout);
  // Exiting with 0 makes EXPECT_EXIT fail, since it expects code 1.
  std::exit(0);  // the failure did not end the process
}

class HostLayerErrors : public ::testing::TestWithParam<FailureCase> {
 protected:
  // The threadsafe style starts the child by running the test program again for this test alone,
  // so the child does not inherit state from the parent's earlier tests.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(HostLayerErrors, PrintOneLineAndExitWithCode1) {
  const FailureCase& c = GetParam();
  std::string expected = regex_escaped(c.message);
  // The time line comes first when the frame finishes printing before the failing call.
  if (c.prints_time) expected = R"(Processing time: [0-9]+\.[0-9]{6} \(ms\) )" "\n" + expected;
  // The escaped message must match the child's whole standard error, which also carries its
  // standard output.
  EXPECT_EXIT(run_failing(c), ::testing::ExitedWithCode(1), ::testing::MatchesRegex(expected));
}

// Each case's name becomes its test name, so every failure site shows up as a test of its own.
INSTANTIATE_TEST_SUITE_P(LineTable, HostLayerErrors, ::testing::ValuesIn(failure_cases()),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
