/*
 * Splits each frame's time into four parts from its clock readings and writes them, one line per
 * frame, to the file VELMORA_FRAME_SPLIT names; open_frame_split_from_environment must run first,
 * and its buffered stream then takes each write_split_line.
 */
#include "app/frame_split.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

double ms_between(FrameMarks::Clock::time_point from, FrameMarks::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Lines are many and short: a large buffer keeps the writing out of the
// frames it measures.  It is flushed at exit.
constexpr std::size_t kSplitBufferBytes = std::size_t{1} << 16;

}  // namespace

FrameSplit split_of(const FrameMarks& frame, FrameMarks::Clock::time_point next_started) {
  return FrameSplit{ms_between(frame.started, frame.traced), ms_between(frame.traced, frame.drawn),
                    ms_between(frame.drawn, frame.swapped), ms_between(frame.swapped, next_started)};
}

void write_split_line(std::FILE* out, const FrameSplit& split) {
  std::fprintf(out, "%.4f %.4f %.4f %.4f\n", split.trace_ms, split.draw_ms, split.swap_ms, split.rest_ms);
}

std::FILE* open_frame_split_from_environment() {
  const char* path = std::getenv("VELMORA_FRAME_SPLIT");
  if (path == nullptr || *path == '\0') return nullptr;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "velmora: VELMORA_FRAME_SPLIT: cannot open '%s': %s\n", path, std::strerror(errno));
    std::exit(2);
  }
  std::setvbuf(out, nullptr, _IOFBF, kSplitBufferBytes);
  std::fputs(kFrameSplitHeader, out);
  return out;
}
