// A child process (the video encoder) that an interrupt stops and reaps, and
// that is never waited for without end when a bound is given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outputs/unique_fd.h"

namespace outputs {

class ChildProcess {
 public:
  // Starts argv[0], found on the PATH, with `descriptors` (our descriptor,
  // its number in the child) given to it, and every signal at its default
  // and unblocked.  A standard stream not given is never ours: its input is
  // empty, and its output and error reach our standard error through a pipe
  // we relay, so that the child, in a process group of its own, is never
  // stopped for reading or writing our terminal.  Throws OutputError
  // ("cannot run <program>: <reason>") when it cannot be started.
  ChildProcess(std::vector<std::string> argv, const std::vector<std::pair<int, int>>& descriptors);
  // A child still running (an exception left its waiter) is killed and
  // reaped.  Whenever the child is reaped, its group goes with it, and so
  // does every process it started that is still running elsewhere.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child and returns its wait status.  When an interrupt
  // stopped it, does not return: the interrupt ends the program.
  int wait();
  // As wait(), but after `limit` the child is killed and reaped, and the
  // result is empty.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

 private:
  int reap();
  void stop_relay();

  pid_t pid_ = -1;
  std::vector<pid_t> children_before_;  // ours already, not the child's
  std::thread relay_;                   // copies the child's output to our standard error
  UniqueFd relay_from_, relay_stop_read_, relay_stop_;
};

// "exit status 3" or "killed by signal 9 (Killed)", for messages.
std::string describe_wait_status(int status);

}  // namespace outputs
