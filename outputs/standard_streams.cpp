/*
 * Fills closed standard descriptors at startup and reports, at exit, why standard output could not
 * be written. keep_standard_streams_taken must run before anything else opens a file, so that no
 * later file takes 0, 1 or 2; its record of which were closed is then read by the queries and by
 * close_standard_output.
 */
#include "outputs/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace outputs {
namespace {

bool closed_at_start[3] = {false, false, false};
bool stdout_reader_gone = false;

}  // namespace

void keep_standard_streams_taken() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // Only EBADF counts as closed; any other failure leaves the number alone.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    closed_at_start[fd] = true;
    // A folder opened for reading: it takes the number and refuses writes.
    const int placeholder = ::open("/", O_RDONLY | O_DIRECTORY);
    // Numbers below fd are already taken, so open normally returns fd itself and no dup2 is
    // needed.
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

bool standard_stream_was_closed(int fd) { return fd >= STDIN_FILENO && fd <= STDERR_FILENO && closed_at_start[fd]; }

bool standard_output_was_closed() { return standard_stream_was_closed(STDOUT_FILENO); }
bool standard_input_was_closed() { return standard_stream_was_closed(STDIN_FILENO); }

void buffer_standard_output() {
  if (::isatty(STDOUT_FILENO)) return;
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

std::optional<std::string> close_standard_output() {
  const bool failed_before = std::ferror(stdout) != 0;
  // Cleared so that a failure setting no errno reports "write error".
  errno = 0;
  const bool failed_now = std::fclose(stdout) != 0;
  if (!failed_before && !failed_now) return std::nullopt;
  const int error = errno;
  // Writes into the placeholder folder always fail, so that is the real cause.
  if (standard_output_was_closed()) return std::string("it was closed when the program started");
  if (error == EPIPE) stdout_reader_gone = true;
  return std::string(error ? std::strerror(error) : "write error");
}

bool standard_output_reader_gone() { return stdout_reader_gone; }

}  // namespace outputs
