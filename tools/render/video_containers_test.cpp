#include "tools/render/video_containers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "test_support/scratch_dir.h"
#include "tools/render/frame_formats.h"
#include "tools/render/matroska_fixture.h"
#include "tools/render/mp4_fixture.h"

namespace render_tool {
namespace {


// The whole-file check tells a finished video from one cut short (a full
// disk, a killed encoder), and the count tells one that holds every frame
// from one that holds fewer, or none (empty boxes).
TEST(VideoContainers, WholeMp4FilesAndTheirVideoSamples) {
  using namespace mp4_fixture;
  const std::string ftyp = box("ftyp", "isom");
  const std::string mdat = box("mdat", std::string(12, 'm'));
  struct Case {
    std::string bytes;
    std::optional<std::uint64_t> samples;
    const char* what;
  };
  const Case cases[] = {
      {ftyp + mdat + box("moov", track("vide", 3)), 3, "whole, three frames"},
      {ftyp + box("moov", track("soun", 9) + track("vide", 120)) + mdat, 120, "index first, sound before video"},
      {ftyp + mdat + box("moov", track("vide", 7, "stz2")), 7, "compact sample sizes"},
      {ftyp + mdat + box("moov", ""), 0, "three empty boxes"},
      {ftyp + mdat + box("moov", track("soun", 5)), 0, "no video track"},
      {ftyp + box("mdat", "", 0) + std::string(30, 'm'), std::nullopt, "media to the end, no index"},
      {ftyp + mdat, std::nullopt, "no index"},
      {ftyp + box("mdat", "", 200) + box("moov", ""), std::nullopt, "media cut short"},
      {ftyp + mdat + box("moov", track("vide", 3)).substr(0, 40), std::nullopt, "index cut short"},
      {ftyp + mdat + box("moov", track("vide", 3)) + "xyz", std::nullopt, "trailing bytes"},
      {box("ftyp", "", 4), std::nullopt, "box smaller than its header"},
      {"", std::nullopt, "empty"},
  };
  test_support::ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "v.mp4";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mp4_video_samples(fd), c.samples) << c.what;
    ::close(fd);
  }
}

// The same for Matroska and WebM: a segment whose size the encoder never came
// back to write, or without its cue index, is a file cut short; only the
// video track's blocks count, in simple blocks and block groups alike.
TEST(VideoContainers, WholeMatroskaFilesAndTheirVideoBlocks) {
  using namespace matroska_fixture;
  const std::string video_tracks = tracks(track(1, 1));
  struct Case {
    std::string bytes;
    std::optional<std::uint64_t> samples;
    const char* what;
  };
  const Case cases[] = {
      {header() + segment(video_tracks + cluster(simple_block(1) + simple_block(1)) + cluster(simple_block(1)) + cues()),
       3, "whole, three frames in two clusters"},
      {header() + segment(tracks(track(1, 2) + track(2, 1)) + cluster(simple_block(1) + simple_block(2) + block_group(2)) +
                          cues()),
       2, "sound before video, a block group"},
      {header() + segment(tracks(track(1, 2)) + cluster(simple_block(1)) + cues()), 0, "no video track"},
      {header() + segment(video_tracks + cluster(simple_block(1)) + cues(), kUnknownSize), std::nullopt,
       "segment size never written"},
      {header() + segment(video_tracks + cluster(simple_block(1))), std::nullopt, "no cue index"},
      {header() + segment(cluster(simple_block(1)) + cues()), std::nullopt, "no tracks"},
      {(header() + segment(video_tracks + cluster(simple_block(1)) + cues())).substr(0, 60), std::nullopt,
       "cut short"},
      {header() + segment(video_tracks + cluster(simple_block(1)) + cues()) + "xyz", std::nullopt, "trailing bytes"},
      {segment(video_tracks + cluster(simple_block(1)) + cues()), std::nullopt, "no header"},
      {"", std::nullopt, "empty"},
  };
  test_support::ScratchDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "v.mkv";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(matroska_video_blocks(fd), c.samples) << c.what;
    ::close(fd);
  }
}

// A container follows the name's extension, in any case; a name without one
// is MP4, and an extension no container has is refused.
TEST(VideoContainers, ContainerFollowsTheExtension) {
  const std::pair<std::string, const char*> cases[] = {
      {"v.mp4", "mp4"}, {"dir.mkv/v.MOV", "mov"}, {"v.mkv", "mkv"}, {"v.WebM", "webm"},
      {"-", "mp4"},     {"/dev/null", "mp4"},     {"v.m4v", "mp4"},
  };
  for (const auto& [name, container] : cases) {
    const VideoContainer* found = video_container_of_name(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_STREQ(found->name, container) << name;
  }
  for (const char* refused : {"v.avi", "v.gif", "v.mp4.part", "v."}) {
    EXPECT_EQ(video_container_of_name(refused), nullptr) << refused;
  }
  // So a video is never named as one of the frames it is made of.
  for (const FrameFormat& f : frame_formats()) {
    for (const char* extension : f.extensions) {
      if (extension != nullptr) {
        EXPECT_EQ(video_container_of_name(std::string("frame_0001") + extension), nullptr) << extension;
      }
    }
  }
}

}  // namespace
}  // namespace render_tool
