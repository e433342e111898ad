#include "tools/render/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace render_tool {
namespace {

TEST(ProgressBar, LineShowsTheShareDoneThePaceAndTheTimeLeft) {
  struct Case {
    Progress progress;
    int width;
    std::string line;
  };
  const Case cases[] = {
      {{"frames", 0, 10, 0, 0.0}, 10, "frames [----------]  0/10  0:00 elapsed  -- fps  --:-- left"},
      {{"frames", 5, 10, 0, 2.0}, 10, "frames [#####-----]  5/10  0:02 elapsed  2.5 fps  0:02 left"},
      {{"frames", 10, 10, 0, 4.0}, 10, "frames [##########] 10/10  0:04 elapsed  2.5 fps  0:00 left"},
      {{"frames", 12, 10, 0, 4.0}, 10, "frames [##########] 10/10  0:04 elapsed  2.5 fps  0:00 left"},  // clamped
      // A resumed run's pace counts only the frames it made.
      {{"frames", 60, 100, 50, 5.0}, 4, "frames [##--]  60/100  0:05 elapsed  2.0 fps  0:20 left"},
      {{"frames", 50, 100, 50, 5.0}, 4, "frames [##--]  50/100  0:05 elapsed  -- fps  --:-- left"},
      {{"encoding", 1, 7200, 0, 1.0}, 0, "encoding    1/7200  0:01 elapsed  1.0 fps  1:59:59 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.progress, c.width), c.line);
  EXPECT_EQ(duration_text(59.4), "0:59");
  EXPECT_EQ(duration_text(3600), "1:00:00");
}

// The line never reaches the terminal's last column (where it would wrap
// and every redraw would start a new line), however narrow the terminal and
// however long the run.
TEST(ProgressBar, LineFitsTheTerminal) {
  struct Case {
    int columns, total, width;
  };
  const Case cases[] = {{120, 100, 30}, {80, 100, 16}, {70, 100, 6}, {69, 100, 5},
                        {68, 100, 0},   {10, 100, 0},  {80, 1'000'000, 8}, {200, 5, 30}};
  for (const Case& c : cases) {
    const int width = bar_width_for(c.columns, Progress{"frames", 0, c.total, 0, 0.0});
    EXPECT_EQ(width, c.width) << c.columns << " columns";
    if (width == 0) continue;
    for (const Progress& p : {Progress{"frames", c.total, c.total, 0, 359'999.0},
                              Progress{"frames", 1, c.total, 0, 0.001}, Progress{"frames", 0, c.total, 0, 0.0}}) {
      EXPECT_LT(static_cast<int>(progress_line(p, width).size()), c.columns) << progress_line(p, width);
    }
  }
}

// Not a terminal: nothing at all is written, not even a newline.
TEST(ProgressBar, DisabledBarWritesNothing) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressBar bar(f, "frames", 0, 4, false);
    for (int i = 1; i <= 4; ++i) bar.update(i);
  }
  EXPECT_EQ(std::ftell(f), 0L);
  EXPECT_FALSE(is_terminal(f));
  std::fclose(f);
}

// Each update redraws the one line from its start, and the line ends when
// the bar goes.
TEST(ProgressBar, EnabledBarRedrawsOneLine) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressBar bar(f, "frames", 0, 2, true);
    bar.update(1);
    bar.update(2);
  }
  std::rewind(f);
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  const std::string text(buf, n);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\r'), 2) << text;
  EXPECT_EQ(text.rfind("\rframes [", 0), 0u) << text;
  EXPECT_NE(text.find("] 1/2  0:00 elapsed"), std::string::npos) << text;
  // Not a terminal: 80 columns, and a bar that fits them.
  EXPECT_NE(text.find("\rframes [" + std::string(20, '#') + "] 2/2  0:00 elapsed"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
}  // namespace render_tool
