// A one-line progress bar redrawn in place with a carriage return: how many
// frames are done, how long it has taken, at what pace, and how long is
// left.
//
// A few lines of our own rather than a progress-bar library: one bar, one
// stream, no colours or spinners, and it is drawn only when standard error is
// a terminal, so logs and pipes get no control characters at all.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace render_tool {

// What one line shows: `done` of `total` frames, of which those after
// `start` were made by this run in `elapsed_s` seconds (a resumed run
// starts with frames already done, which say nothing of its pace).
struct Progress {
  const char* label = "";  // "frames", "encoding"
  int done = 0;
  int total = 0;
  int start = 0;
  double elapsed_s = 0.0;
};

// "m:ss", or "h:mm:ss" from an hour on.
std::string duration_text(double seconds);

// "frames [#####-----]  45/100  0:12 elapsed  3.7 fps  0:15 left" with a bar
// of `bar_width` cells; with no cells, the line without the bar.  Before
// this run's first frame the pace and the time left are not known ("--").
std::string progress_line(const Progress& progress, int bar_width);

// The widest bar (at most 30 cells) with which a line of `progress`'s label
// and total fits in `columns` without touching the last column, where a
// terminal would wrap, whatever its counts and times (up to 99:59:59 and
// 99999.9 fps); 0 when not even a few cells fit.  The bar keeps its width
// while the numbers beside it grow.
int bar_width_for(int columns, const Progress& progress);

class ProgressBar {
 public:
  // Draws on `stream` only when `enabled`; otherwise every call does nothing.
  // The clock starts now.
  ProgressBar(std::FILE* stream, const char* label, int start, int total, bool enabled);
  ~ProgressBar();  // ends the line if anything was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(int done);
  // Ends the line now, if anything was drawn, so that what follows starts
  // on a line of its own; later updates draw nothing.
  void end_line();

 private:
  std::FILE* stream_;
  Progress progress_;
  int bar_width_;
  bool enabled_;
  std::chrono::steady_clock::time_point started_;
  std::size_t drawn_length_ = 0;  // of the last line drawn, to blank what a shorter one leaves
  bool drawn_ = false;
};

// Whether `stream` is a terminal.
bool is_terminal(std::FILE* stream);

// The width of the terminal `stream` writes to, or 80 when it cannot tell.
int terminal_columns(std::FILE* stream);

}  // namespace render_tool
