// Whole-program tests of velmora-render --samples: one sample is the frame
// as it always was, word for word; several are the kernel's larger frame
// averaged, in every mode, and pass --verify against the reference
// averaged the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame/clocks.h"
#include "frame/host_renderer.h"
#include "image/png_image.h"
#include "kernel/host_stores.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "tools/render/animation_export.h"
#include "tools/render/scene_file.h"

namespace render_tool {
namespace {

using test_support::ScratchDir;
using test_support::ProgramRun;

ProgramRun run_render(const std::vector<std::string>& args, const ScratchDir& folder) {
  return test_support::run_program(VELMORA_RENDER_PROGRAM, args, folder.path());
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

std::vector<std::uint32_t> raw_words(const std::filesystem::path& path) {
  const std::string bytes = test_support::file_text(path);
  std::vector<std::uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      words[i] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + static_cast<std::size_t>(b)]))
                  << (8 * b);
    }
  }
  return words;
}

// The scalar trace of `scene`: the frame the kernel makes, without the host
// layer.
std::vector<std::uint32_t> scalar_trace(const PosedScene& scene, FrameSize size) {
  const HostStores host(scene);
  std::vector<std::uint32_t> words(size.pixel_count());
  trace_frame_scalar(host.view(), size.width, size.height, words.data());
  return words;
}

// Four spheres of two materials, one of them a mirror, under a light off
// the axis: a scene file's frame that is not the built-in one's.
const char* kSceneFile =
    R"({"spheres": [{"center": [1.0, 0.5, -6.0], "radius": 1.0, "material": 0},
                {"center": [-1.5, -0.2, -7.0], "radius": 1.2, "material": 1},
                {"center": [0.2, 1.4, -9.0], "radius": 0.8, "material": 1},
                {"center": [0.0, -101.0, -6.0], "radius": 100.0, "material": 0}],
 "materials": [{"color": [0, 1, 0, 1], "ambient": 0.05, "diffuse": 0.4, "specular": 0.55,
                "shininess": 80, "reflection": 0.75, "transparency": 0, "refraction_index": -1},
               {"color": [1, 0.3, 0.2, 1], "ambient": 0.1, "diffuse": 0.8, "specular": 0.3,
                "shininess": 20, "reflection": 0, "transparency": 0, "refraction_index": -1}],
 "light": {"position": [-1.5, 2.0, -4.0]}}
)";

// --samples 1 changes nothing: the frame is the kernel's, word for word,
// with and without the option, of the built-in scene and of a scene file.
TEST(RenderSamples, OneSampleIsTheKernelsFrameWordForWord) {
  ScratchDir dir;
  test_support::write_text(dir / "scene.json", kSceneFile);
  const PosedScene from_file = read_scene_file(dir / "scene.json").pose(1.5f);
  struct Case {
    std::vector<std::string> args;
    PosedScene scene;
    FrameSize size;
  };
  const Case cases[] = {
      {{}, built_in_scene().pose(first_viewer_clock()), FrameSize{}},
      {{"--clock", "2.5", "--size", "320x240"}, built_in_scene().pose(2.5f), FrameSize{320, 240}},
      {{"--scene", dir / "scene.json", "--clock", "1.5"}, from_file, FrameSize{}},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> want = scalar_trace(c.scene, c.size);
    for (const bool with_option : {false, true}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--raw", dir / "f.raw"});
      if (with_option) args.insert(args.end(), {"--samples", "1"});
      const ProgramRun run = run_render(args, dir);
      ASSERT_EQ(run.exit_code, 0) << joined(args) << run.err;
      EXPECT_TRUE(raw_words(dir / "f.raw") == want) << joined(args);
    }
  }
}

// Several samples pass --verify at the window's size against the reference
// averaged over the same grid, which the report names.
TEST(RenderSamples, SeveralSamplesMatchTheReferenceOfTheSameGrid) {
  ScratchDir dir;
  for (const std::string samples : {"2", "4"}) {
    const std::vector<std::string> args = {"--verify", "--samples", samples};
    const ProgramRun run = run_render(args, dir);
    EXPECT_EQ(run.exit_code, 0) << joined(args) << run.out << run.err;
    EXPECT_NE(run.out.find("640 x 480, " + samples + " x " + samples + " samples a pixel"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("matches the reference"), std::string::npos) << run.out;
  }
  test_support::write_text(dir / "scene.json", kSceneFile);
  const ProgramRun file = run_render({"--verify", "--samples", "3", "--scene", dir / "scene.json"}, dir);
  EXPECT_EQ(file.exit_code, 0) << file.out << file.err;
}

// One frame and an animation's frames with several samples are the
// renderer's averaged frames (frame/host_renderer_test.cpp shows these are
// the kernel's larger frame averaged); the picture and the raw words agree.
TEST(RenderSamples, FramesAndAnimationsAverageTheirSamples) {
  ScratchDir dir;
  const FrameSize size{64, 48};
  const auto sampled = [&](const PosedScene& scene, int samples) {
    const HostLayerSession session(size, samples);
    std::vector<std::uint32_t> pixels(size.pixel_count());
    session.renderer().render(scene, pixels);
    return pixels;
  };

  const ProgramRun one = run_render(
      {"--clock", "2.5", "--size", "64x48", "--samples", "3", "--raw", dir / "f.raw", "--out", dir / "f.png"}, dir);
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const std::vector<std::uint32_t> want = sampled(built_in_scene().pose(2.5f), 3);
  EXPECT_TRUE(raw_words(dir / "f.raw") == want);
  EXPECT_EQ(image::read_png_file(dir / "f.png"), image::picture_of_frame(want, size.width, size.height));
  EXPECT_FALSE(want == scalar_trace(built_in_scene().pose(2.5f), size)) << "the samples changed no pixel";

  const ProgramRun anim =
      run_render({"--frames", "2", "--out-dir", dir / "anim", "--size", "64x48", "--samples", "2"}, dir);
  ASSERT_EQ(anim.exit_code, 0) << anim.err;
  const std::vector<float> clocks = animation_clocks(2, 60.0f);
  for (std::size_t k = 0; k < clocks.size(); ++k) {
    EXPECT_EQ(image::read_png_file(dir.path() / "anim" / frame_file_name(static_cast<int>(k), 2)),
              image::picture_of_frame(sampled(built_in_scene().pose(clocks[k]), 2), size.width, size.height))
        << "frame " << k;
  }
}

// The benchmark says how many samples a pixel averages, in every report
// form; one sample a pixel is said too.
TEST(RenderSamples, TheBenchmarkReportsSamplesPerPixel) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    int side;  // of the grid
  };
  const Case cases[] = {
      {{"--bench", "--seconds", "0.05", "--size", "64x48", "--samples", "2"}, 2},
      {{"--bench", "--seconds", "0.05", "--size", "64x48"}, 1},
      {{"--bench", "--seconds", "0.05", "--size", "32x16,64x48", "--samples", "3"}, 3},
      {{"--bench", "--compare", "--seconds", "0.05", "--size", "32x16", "--samples", "4"}, 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const ProgramRun text = run_render(args, dir);
    ASSERT_EQ(text.exit_code, 0) << joined(args) << text.err;
    const int per_pixel = c.side * c.side;
    const std::string line = "samples:    " + std::to_string(per_pixel) + " per pixel (" + std::to_string(c.side) +
                             " x " + std::to_string(c.side) + ")\n";
    EXPECT_NE(text.out.find(line), std::string::npos) << joined(args) << text.out;

    args.push_back("--json");
    const ProgramRun json = run_render(args, dir);
    ASSERT_EQ(json.exit_code, 0) << joined(args) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["samples_per_pixel"].get<int>(), per_pixel) << joined(args);
  }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace render_tool
