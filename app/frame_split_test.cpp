#include "app/frame_split.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "test_support/scratch_dir.h"

namespace {

using Clock = FrameMarks::Clock;
using std::chrono::microseconds;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each part runs from one reading to the next, and the rest from the end of
// the swap to the next frame's start: the four add up to the frame's period.
TEST(FrameSplit, PartsRunBetweenConsecutiveReadingsAndSumToThePeriod) {
  const Clock::time_point t0{};
  const FrameMarks marks{t0, t0 + microseconds(1500), t0 + microseconds(1750), t0 + microseconds(2750)};
  const FrameSplit split = split_of(marks, t0 + microseconds(2800));
  EXPECT_DOUBLE_EQ(split.trace_ms, 1.5);
  EXPECT_DOUBLE_EQ(split.draw_ms, 0.25);
  EXPECT_DOUBLE_EQ(split.swap_ms, 1.0);
  EXPECT_DOUBLE_EQ(split.rest_ms, 0.05);
  EXPECT_DOUBLE_EQ(split.trace_ms + split.draw_ms + split.swap_ms + split.rest_ms, 2.8);
}

class FrameSplitFile : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("VELMORA_FRAME_SPLIT"); }
  test_support::ScratchDir dir_;
};

// Unset or empty, nothing is opened and nothing is written.
TEST_F(FrameSplitFile, IsOnlyOpenedWhenNamed) {
  unsetenv("VELMORA_FRAME_SPLIT");
  EXPECT_EQ(open_frame_split_from_environment(), nullptr);
  setenv("VELMORA_FRAME_SPLIT", "", 1);
  EXPECT_EQ(open_frame_split_from_environment(), nullptr);
}

// A named file is emptied, starts with the column names and gets a line per
// frame in the order of the columns.
TEST_F(FrameSplitFile, HoldsTheHeaderThenALinePerFrame) {
  const std::string path = dir_ / "split.txt";
  std::ofstream(path) << "left by an earlier run\n";
  setenv("VELMORA_FRAME_SPLIT", path.c_str(), 1);
  std::FILE* out = open_frame_split_from_environment();
  ASSERT_NE(out, nullptr);
  write_split_line(out, FrameSplit{1.25, 0.5, 2.0, 0.0625});
  std::fclose(out);
  EXPECT_EQ(read_text(path), "trace_ms draw_ms swap_ms rest_ms\n1.2500 0.5000 2.0000 0.0625\n");
}

// A file that cannot be made stops the program with one line and code 2.
TEST_F(FrameSplitFile, ThatCannotBeOpenedEndsTheProgram) {
  const std::string path = dir_ / "missing-folder/split.txt";
  setenv("VELMORA_FRAME_SPLIT", path.c_str(), 1);
  EXPECT_EXIT(open_frame_split_from_environment(), ::testing::ExitedWithCode(2),
              "^velmora: VELMORA_FRAME_SPLIT: cannot open '.*missing-folder/split.txt': No such file or directory\n$");
}

}  // namespace
