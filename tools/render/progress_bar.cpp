/*
 * Builds and draws the progress line. counts_and_times and duration_text make the text after the
 * bar, progress_line puts the label and bar in front, and bar_width_for picks a bar width that
 * fits the widest that text can ever get. ProgressBar fixes that width once at construction, then
 * each update stores the count and elapsed time in its Progress and rewrites the line after a
 * carriage return. end_line, also run by the destructor, closes the line only if something was
 * drawn, and turns off all later drawing.
 */
#include "tools/render/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace render_tool {
namespace {

constexpr int kWidest = 30;
constexpr int kNarrowest = 5;

// The line's parts after the bar: " 45/100  0:12 elapsed  3.7 fps  0:15 left".
std::string counts_and_times(const Progress& p) {
  // A negative total counts as 0, and done is clamped to [0, total], so 12 of 10 shows as 10/10.
  const int total = std::max(p.total, 0);
  const int done = std::clamp(p.done, 0, total);
  const std::string count = std::to_string(total);
  std::string done_text = std::to_string(done);
  // Right-aligns done to the width of total, so 5 of 100 gives "  5/100"; the min keeps the
  // unsigned pad count from going below zero.
  done_text.insert(0, count.size() - std::min(count.size(), done_text.size()), ' ');
  std::string text = done_text + "/" + count + "  " + duration_text(p.elapsed_s) + " elapsed";
  // Only frames made by this run set the pace: done 60, start 50, 5 s gives 10 / 5 = 2.0 fps and
  // 40 / 2.0 = 20 s, "0:20 left".
  const int made = done - p.start;
  // With no frames made or no time passed there is no pace, and this avoids dividing by zero.
  if (made <= 0 || p.elapsed_s <= 0.0) return text + "  -- fps  --:-- left";
  const double pace = made / p.elapsed_s;
  char pace_text[32];
  std::snprintf(pace_text, sizeof pace_text, "  %.1f fps  ", pace);
  return text + pace_text + duration_text((total - done) / pace) + " left";
}

}  // namespace

std::string duration_text(double seconds) {
  // Rounded to whole seconds, negatives as 0: 59.4 gives "0:59", 3600 gives "1:00:00", and minutes
  // below an hour get no leading zero.
  const long whole = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string progress_line(const Progress& p, int bar_width) {
  if (bar_width <= 0) return std::string(p.label) + " " + counts_and_times(p);
  const int total = std::max(p.total, 0);
  const int done = std::clamp(p.done, 0, total);
  // Rounds down, multiplying in long long so that large counts cannot overflow: 5 of 10 in 10
  // cells fills 5; a total of 0 shows a full bar.
  const int filled = total > 0 ? static_cast<int>(static_cast<long long>(done) * bar_width / total) : bar_width;
  std::string line = std::string(p.label) + " [";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar_width - filled), '-');
  return line + "] " + counts_and_times(p);
}

int bar_width_for(int columns, const Progress& progress) {
  const std::string count = std::to_string(std::max(progress.total, 0));
  // The widest the counts and times can get: total over total, with both durations and the pace at
  // their largest.
  const std::string widest_rest = count + "/" + count + "  99:59:59 elapsed  99999.9 fps  99:59:59 left";
  // One column is kept free so the terminal does not wrap, and 4 is taken for " [" and "] ": 80
  // columns, "frames" (6) and a 53-character rest leave 16.
  const int room = columns - 1 - static_cast<int>(std::strlen(progress.label) + widest_rest.size()) - 4;  // " [", "] "
  // Below 5 cells no bar is drawn: 69 columns give 5, 68 give 0.
  if (room < kNarrowest) return 0;
  return std::min(room, kWidest);
}

// progress_ starts with done equal to start and no time elapsed; bar_width_ reads progress_, which
// is declared, and so initialized, before it.
ProgressBar::ProgressBar(std::FILE* stream, const char* label, int start, int total, bool enabled)
    : stream_(stream),
      progress_{label, start, total, start, 0.0},
      bar_width_(enabled ? bar_width_for(terminal_columns(stream), progress_) : 0),
      enabled_(enabled),
      started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { end_line(); }

// Closing the line only when drawn_ is set keeps a disabled bar from writing even a newline.
void ProgressBar::end_line() {
  if (drawn_) {
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }
  drawn_ = false;
  enabled_ = false;
}

void ProgressBar::update(int done) {
  if (!enabled_) return;
  progress_.done = done;
  progress_.elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::string line = progress_line(progress_, bar_width_);
  const std::size_t length = line.size();
  // Spaces blank what a longer previous line left, but the stored length is the unpadded one.
  if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
  // The carriage return puts each redraw at the start of the same line.
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
  drawn_length_ = length;
  drawn_ = true;
}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int terminal_columns(std::FILE* stream) {
  struct winsize size {};
  // TIOCGWINSZ fails when the stream is not a terminal, a temporary file for one, so such streams
  // get 80 columns.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace render_tool
