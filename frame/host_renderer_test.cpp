#include "frame/host_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "cpu_runtime/runtime.h"
#include "kernel/host_stores.h"
#include "rtlib/rtlib.h"
#include "scene/built_in_scene.h"
#include "test_support/frame_words.h"

namespace {

using test_support::first_difference;

std::vector<std::uint32_t> rendered(HostLayerRenderer& renderer, const PosedScene& scene) {
  std::vector<std::uint32_t> pixels(renderer.size().pixel_count());
  renderer.render(scene, pixels);
  return pixels;
}

// The kernel's frame `samples` times as wide and as high, each pixel's
// grid averaged: what a renderer of several samples must make.
std::vector<std::uint32_t> averaged_large_frame(const PosedScene& scene, FrameSize size, int samples) {
  std::vector<std::uint32_t> large;
  {
    const HostLayerSession kernel_frame(sample_frame_size(size, samples));
    large = rendered(kernel_frame.renderer(), scene);
  }
  std::vector<std::uint32_t> pixels(size.pixel_count());
  average_samples(large, samples, size.width, pixels);
  return pixels;
}

// The host trace of the frame the renderer should make of `scene`.
std::vector<std::uint32_t> host_trace(const PosedScene& scene, FrameSize size = {}) {
  return trace_frame_scalar(scene, size.width, size.height);
}

// Traced in one piece or strip by strip (strips of one block, of several
// with a shorter last one, of 24 rows for 3 samples), the frame is the
// kernel's frame at the larger size, averaged; so it is after a resize.
TEST(SampledRenderer, StripsGiveTheWordsOfTheWholeLargerFrame) {
  const PosedScene scene = built_in_scene().pose(2.5f);
  struct Case {
    FrameSize size;
    int samples;
    std::size_t strip_bytes;
  };
  const Case cases[] = {
      {{64, 48}, 2, kStripBytesBound},  // one strip
      {{64, 48}, 2, 1},                 // 12 strips of 8 sample rows
      {{64, 48}, 2, 40 * 128 * 4},      // 40, 40 and 16 rows
      {{64, 48}, 3, 1},                 // 6 strips of 24 rows
      {{40, 64}, 4, 3 * 8 * 160 * 4},   // taller than wide: 24-row strips and a last of 16
  };
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> want = averaged_large_frame(scene, c.size, c.samples);
    const HostLayerSession session(c.size, c.samples, c.strip_bytes);
    EXPECT_EQ(first_difference(rendered(session.renderer(), scene), want), -1)
        << c.size.width << "x" << c.size.height << ", " << c.samples << " samples, strips of " << c.strip_bytes;
  }

  // A resize makes the strips of the new size.
  const FrameSize small{32, 16};
  std::vector<std::uint32_t> want = averaged_large_frame(scene, small, 2);
  const HostLayerSession session(FrameSize{64, 48}, 2, 1);
  session.renderer().resize(small);
  EXPECT_EQ(first_difference(rendered(session.renderer(), scene), want), -1);
}

// A sample count the renderer cannot take is refused before the host
// layer is claimed.
TEST(SampledRenderer, SampleCountsOutsideTheRangeAreRefused) {
  for (const int samples : {0, -1, kMaxSamples + 1}) {
    EXPECT_THROW(HostLayerSession(FrameSize{8, 8}, samples), std::invalid_argument) << samples;
  }
  const HostLayerSession after(FrameSize{8, 8}, kMaxSamples);
  EXPECT_EQ(after.renderer().samples(), kMaxSamples);
}

// Strips that the frame buffer cannot hold, that are not whole blocks or
// that reach past the frame launch nothing.
TEST(SampledRenderer, StripsOutsideTheFrameBufferAreRefused) {
  const HostLayerSession session(FrameSize{16, 16});
  upload_scene(built_in_scene().pose(1.0f));
  std::vector<std::uint32_t> pixels(16 * 24, 0x12345678u);
  struct Case {
    int first_row, rows, full_height;
  };
  const Case cases[] = {
      {0, 0, 16}, {0, 12, 16}, {0, 24, 32}, {-8, 8, 16}, {16, 8, 16}, {9, 8, 16}, {0, 8, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_rows_timed(pixels.data(), c.first_row, c.rows, c.full_height, nullptr), -1)
        << c.first_row << " " << c.rows << " " << c.full_height;
  }
  EXPECT_EQ(pixels, std::vector<std::uint32_t>(16 * 24, 0x12345678u));
  EXPECT_EQ(render_rows_timed(pixels.data(), 8, 8, 16, nullptr), 0);
}


// The benchmark's sizes share one host-layer context, made again at each
// switch: every frame after a resize is whole, and lit by the materials.
TEST(HostLayerRenderer, ResizedRendererMakesEachSizeWhole) {
  const PosedScene scene = built_in_scene().pose(1.7f);
  const HostLayerSession host_layer(FrameSize{64, 48});
  HostLayerRenderer& renderer = host_layer.renderer();
  for (const FrameSize size : {FrameSize{128, 96}, FrameSize{64, 48}, FrameSize{64, 48}, FrameSize{8, 16}}) {
    renderer.resize(size);
    ASSERT_EQ(renderer.size(), size);
    std::vector<std::uint32_t> pixels(size.pixel_count());
    renderer.render(scene, pixels);
    EXPECT_EQ(first_difference(pixels, host_trace(scene, size)), -1) << size.width << "x" << size.height;
  }
}

// Resizing makes a new frame buffer and nothing else: after many switches
// the device holds what one context of the last size holds.
TEST(HostLayerRenderer, ResizingKeepsDeviceMemoryToOneContext) {
  const HostLayerSession host_layer(FrameSize{64, 48});
  HostLayerRenderer& renderer = host_layer.renderer();
  const cpurt::AllocationStats one_context = cpurt::allocation_stats();
  for (int i = 0; i < 100; ++i) renderer.resize(i % 2 == 0 ? FrameSize{128, 96} : FrameSize{64, 48});
  const cpurt::AllocationStats after = cpurt::allocation_stats();
  EXPECT_EQ(after.bytes, one_context.bytes);
  EXPECT_EQ(after.count, one_context.count);
}

// The host layer holds one context in its globals, owned by the one
// renderer: opening it again while it is open is refused before the context
// is touched, and it renders on; once closed, it refuses to render and opens
// again at another size.
TEST(HostLayerRenderer, TheOneRendererOpensOnceAtATime) {
  const PosedScene scene = built_in_scene().pose(0.4f);
  const FrameSize size{64, 48};
  std::vector<std::uint32_t> pixels(size.pixel_count());
  {
    const HostLayerSession first(size);
    EXPECT_THROW(HostLayerSession second(FrameSize{8, 8}), std::logic_error);
    EXPECT_THROW(host_layer_renderer().open(FrameSize{8, 8}), std::logic_error);
    EXPECT_EQ(first.renderer().size(), size);
    first.renderer().render(scene, pixels);
    EXPECT_EQ(first_difference(pixels, host_trace(scene, size)), -1);
  }
  EXPECT_FALSE(host_layer_renderer().is_open());
  EXPECT_THROW(host_layer_renderer().render(scene, pixels), std::logic_error);
  const HostLayerSession after_the_first(FrameSize{8, 8});
  EXPECT_EQ(after_the_first.renderer().size(), (FrameSize{8, 8}));
}

}  // namespace
