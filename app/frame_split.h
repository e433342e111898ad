// Where the viewer's frames spend their time, when asked for at start-up.
//
// With VELMORA_FRAME_SPLIT naming a file, the display callback writes one
// line per frame there: the milliseconds spent animating, uploading,
// tracing and reading back; drawing the pixels; swapping the buffers; and
// the rest of the frame's period (the frame-rate measure, the title and
// GLUT's own loop up to the next display).  Without it the viewer times
// nothing and its output stays as it is.
#pragma once

#include <chrono>
#include <cstdio>

// The clock readings of one frame, from the start of its display call.
struct FrameMarks {
  using Clock = std::chrono::steady_clock;
  Clock::time_point started;
  Clock::time_point traced;   // the pixels are in the host's frame buffer
  Clock::time_point drawn;    // glDrawPixels has returned
  Clock::time_point swapped;  // the swap has returned
};

// One frame's split in milliseconds; `rest` runs from the end of the swap
// to the start of the next display call.
struct FrameSplit {
  double trace_ms;
  double draw_ms;
  double swap_ms;
  double rest_ms;
};

FrameSplit split_of(const FrameMarks& frame, FrameMarks::Clock::time_point next_started);

// The first line of a split file, naming its columns.
inline constexpr const char* kFrameSplitHeader = "trace_ms draw_ms swap_ms rest_ms\n";

// Writes one frame's line ("%.4f" each, space-separated).
void write_split_line(std::FILE* out, const FrameSplit& split);

// Opens the file VELMORA_FRAME_SPLIT names (created or truncated) and
// writes the header.  Returns null when the variable is unset or empty.
// A file that cannot be opened prints one line on standard error and ends
// the process with exit code 2, before any window is made.
std::FILE* open_frame_split_from_environment();
