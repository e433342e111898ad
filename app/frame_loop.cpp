#include "app/frame_loop.h"

#include <GL/freeglut.h>

#include <optional>

#include "app/frame_split.h"
#include "app/frame_step.h"
#include "app/viewer_state.h"

namespace {

std::int32_t glut_elapsed_ms() { return glutGet(GLUT_ELAPSED_TIME); }

// Where the frames' split goes, when it was asked for at start-up, and the
// readings of the frame being made and of the one before it.
std::FILE* split_file = nullptr;
FrameMarks current_marks;
std::optional<FrameMarks> previous_marks;

FrameMarks::Clock::time_point now() { return FrameMarks::Clock::now(); }

// No raster position, viewport or clear is ever set: the picture's
// lower-left corner sits at the window's, row 0 at the bottom.
void draw_and_swap(const unsigned int* pixels) {
  glDrawPixels(kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glutSwapBuffers();
}

void timed_draw_and_swap(const unsigned int* pixels) {
  current_marks.traced = now();
  glDrawPixels(kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  current_marks.drawn = now();
  glutSwapBuffers();
  current_marks.swapped = now();
}

void set_title(const char* title) { glutSetWindowTitle(title); }

constexpr FrameWindow kGlutWindow = {glut_elapsed_ms, draw_and_swap, set_title};
constexpr FrameWindow kTimedGlutWindow = {glut_elapsed_ms, timed_draw_and_swap, set_title};

FrameRateWindow rate_window;

// A frame's line is written when the next frame starts, which ends its rest.
void timed_display() {
  const FrameMarks::Clock::time_point started = now();
  if (previous_marks) write_split_line(split_file, split_of(*previous_marks, started));
  current_marks = FrameMarks{};
  current_marks.started = started;
  run_frame(rate_window, kTimedGlutWindow);
  previous_marks = current_marks;
}

}  // namespace

void start_frame_split() { split_file = open_frame_split_from_environment(); }

void display() {
  if (split_file != nullptr) {
    timed_display();
    return;
  }
  run_frame(rate_window, kGlutWindow);
}

void idle() { glutPostRedisplay(); }
