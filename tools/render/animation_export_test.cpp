#include "tools/render/animation_export.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "image/png_image.h"
#include "frame/clocks.h"
#include "scene/built_in_scene.h"
#include "outputs/output_error.h"
#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace render_tool {
namespace {

using test_support::ScratchDir;

// Remembers the scenes it was given and fills each frame with one colour
// that tells the frames apart.
class RecordingRenderer : public FrameRenderer {
 public:
  FrameTiming render(const PosedScene& scene, std::span<std::uint32_t> pixels) override {
    scenes.push_back(scene);
    const std::uint32_t shade = static_cast<std::uint32_t>(scenes.size()) * 40u;
    std::fill(pixels.begin(), pixels.end(), 0xff000000u | shade);
    return {};
  }
  std::vector<PosedScene> scenes;
};

std::uint8_t first_red_of_png(const std::string& path) { return image::read_png_file(path).rgb.at(0); }

TEST(AnimationExport, FileNamesSortInFrameOrder) {
  struct Case {
    int index, frames;
    std::string name;
  };
  const Case cases[] = {
      {0, 1, "frame_0000.png"},      {7, 10, "frame_0007.png"},         {9999, 10000, "frame_9999.png"},
      {5, 10001, "frame_00005.png"}, {10000, 10001, "frame_10000.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_file_name(c.index, c.frames), c.name);
  EXPECT_EQ(frame_file_pattern(60), "frame_%04d.png");
  EXPECT_EQ(frame_file_pattern(123456), "frame_%06d.png");
}

TEST(AnimationExport, WritesOneFileperFrameAtTheAnimationClocks) {
  ScratchDir dir;
  RecordingRenderer renderer;
  std::vector<int> progress;
  const std::string out = dir / "frames";
  std::filesystem::create_directories(out);
  export_animation(renderer, FrameRun{3, 0, 30.0f}, std::make_shared<const outputs::Folder>(out, out),
                   [&](int done, const std::string&) { progress.push_back(done); });

  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  const std::vector<float> clocks = animation_clocks(3, 30.0f);
  for (int i = 0; i < 3; ++i) {
    const Sphere& moving = renderer.scenes[static_cast<std::size_t>(i)].spheres()[1];
    EXPECT_EQ(moving.center.x, built_in_scene().pose(clocks[static_cast<std::size_t>(i)]).spheres()[1].center.x);
    EXPECT_EQ(first_red_of_png(frame_path(out, i, 3)), 40 * (i + 1));
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png"}));
}

// Every frame's destination is examined before the first is rendered: a
// frame name taken by a folder, or by a file that may not be replaced,
// costs nothing.
TEST(AnimationExport, FramesThatCannotBeWrittenAreFoundFirst) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "frames/frame_0002.png");
  const auto frames = std::make_shared<const outputs::Folder>(dir / "frames", dir / "frames");
  EXPECT_NO_THROW(check_frame_destinations(frames, FrameRun{2}));
  EXPECT_THROW(check_frame_destinations(frames, FrameRun{3}), outputs::OutputError);
  // A run that goes on from frame 3 does not write frame 2.
  EXPECT_NO_THROW(check_frame_destinations(frames, FrameRun{5, 3}));
}

// The real encoder reports its progress while it encodes, up to every
// frame, and the video it leaves holds them all; without a progress
// callback it is not asked to report.
TEST(AnimationExport, EncoderProgressCountsTheFramesEncoded) {
  if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps.sh installs it)";
  ScratchDir dir;
  RecordingRenderer renderer;
  const std::string out = dir / "frames";
  std::filesystem::create_directories(out);
  const auto folder = std::make_shared<const outputs::Folder>(out, out);
  const FrameRun run{12, 0, 30.0f};
  export_animation(renderer, run, folder, {});
  for (const bool follow : {true, false}) {
    const std::string name = dir / (follow ? "followed.mkv" : "quiet.mkv");
    const auto video = prepare_video(name, *video_container_of_name(name), folder);
    std::vector<int> encoded;
    bool reported = false;
    encode_video(folder, run, *video, follow ? std::function<void(int)>([&](int n) { encoded.push_back(n); }) : nullptr,
                 [&] { reported = true; });
    EXPECT_TRUE(reported);
    if (follow) {
      ASSERT_FALSE(encoded.empty());
      EXPECT_EQ(encoded.back(), 12);
      EXPECT_TRUE(std::is_sorted(encoded.begin(), encoded.end()));
    }
    const int fd = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(matroska_video_blocks(fd), 12u);
    ::close(fd);
  }
  // The same frames make the same video, whether followed or not.
  EXPECT_TRUE(test_support::file_text(dir / "followed.mkv") == test_support::file_text(dir / "quiet.mkv"));
}

}  // namespace
}  // namespace render_tool
