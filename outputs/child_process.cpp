#include "outputs/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "outputs/interrupts.h"
#include "outputs/output_error.h"

namespace outputs {

namespace {

// The set-up of a spawn, each call checked: a set-up that fails is a child
// that cannot be started as it must be.
class SpawnSetup {
 public:
  explicit SpawnSetup(const std::string& program) : program_(program) {
    check(posix_spawn_file_actions_init(&actions_));
    actions_made_ = true;
    check(posix_spawnattr_init(&attr_));
    attr_made_ = true;
  }
  ~SpawnSetup() {
    if (attr_made_) posix_spawnattr_destroy(&attr_);
    if (actions_made_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void check(int error) const {
    if (error != 0) throw OutputError("cannot run " + program_ + ": " + std::strerror(error), error);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  std::string program_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_made_ = false, attr_made_ = false;
};

// Orphans of the child's group become our children (not init's), so that
// stopping the group can also reap all of it.
void adopt_orphans() {
  static const bool adopted = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)adopted;
}

// A pipe whose ends sit above the numbers a child takes, so that handing
// one end over never overwrites a descriptor still to be handed over.
struct Pipe {
  UniqueFd read, write;
};

Pipe make_pipe(const std::string& program) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw OutputError("cannot run " + program + ": " + std::strerror(errno), errno);
  const UniqueFd low_read(ends[0]), low_write(ends[1]);
  Pipe p{UniqueFd(::fcntl(low_read.get(), F_DUPFD_CLOEXEC, 10)), UniqueFd(::fcntl(low_write.get(), F_DUPFD_CLOEXEC, 10))};
  if (!p.read || !p.write) throw OutputError("cannot run " + program + ": " + std::strerror(errno), errno);
  return p;
}

bool takes(const std::vector<std::pair<int, int>>& descriptors, int number) {
  return std::any_of(descriptors.begin(), descriptors.end(), [&](const auto& d) { return d.second == number; });
}

// Copies one read of `from` to our standard error; returns what read()
// returned.  A standard error that fails is no failure of the child's: what
// it said is then dropped.
ssize_t copy_once(int from) {
  char chunk[4096];
  ssize_t n = 0;
  do {
    n = ::read(from, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  for (ssize_t at = 0; at < n;) {
    const ssize_t w = ::write(STDERR_FILENO, chunk + at, static_cast<std::size_t>(n - at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    at += w;
  }
  return n;
}

// Copies what arrives at `from` to our standard error until every writer
// closed it, or until `stop` becomes readable; then what is still in the
// pipe, without waiting.
void relay_to_standard_error(int from, int stop) {
  for (;;) {
    pollfd watched[2] = {{from, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents != 0) break;
    if (watched[0].revents != 0 && copy_once(from) <= 0) return;
  }
  ::fcntl(from, F_SETFL, O_NONBLOCK);
  while (copy_once(from) > 0) {
  }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::vector<std::pair<int, int>>& descriptors) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  SpawnSetup setup(argv[0]);
  for (const auto& [ours, theirs] : descriptors) {
    setup.check(posix_spawn_file_actions_adddup2(setup.actions(), ours, theirs));
  }
  // Standard input is an empty pipe, so that the child never reads our
  // terminal (from a background group, that would stop it).  Standard output
  // and error go through a pipe that a thread of ours copies to our standard
  // error: the child never writes to a terminal itself, where `stty tostop`
  // would stop it, in its background group, for good.
  std::optional<Pipe> input, output;
  if (!takes(descriptors, STDIN_FILENO)) {
    input = make_pipe(argv[0]);
    input->write.reset();
    setup.check(posix_spawn_file_actions_adddup2(setup.actions(), input->read.get(), STDIN_FILENO));
  }
  if (!takes(descriptors, STDOUT_FILENO) || !takes(descriptors, STDERR_FILENO)) {
    output = make_pipe(argv[0]);
    for (const int number : {STDOUT_FILENO, STDERR_FILENO}) {
      if (!takes(descriptors, number)) {
        setup.check(posix_spawn_file_actions_adddup2(setup.actions(), output->write.get(), number));
      }
    }
    Pipe stop = make_pipe(argv[0]);
    relay_from_ = std::move(output->read);
    relay_stop_read_ = std::move(stop.read);
    relay_stop_ = std::move(stop.write);
  }

  // Our interrupts are blocked (the interrupt thread takes them) and SIGPIPE
  // and SIGXFSZ ignored; the child starts with all of them as usual.  It
  // leads a process group of its own, so that whatever it starts in turn
  // (a wrapper script's real encoder) is stopped with it.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults = interrupt_signals();
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
  setup.check(posix_spawnattr_setsigmask(setup.attr(), &none));
  setup.check(posix_spawnattr_setsigdefault(setup.attr(), &defaults));
  setup.check(posix_spawnattr_setpgroup(setup.attr(), 0));
  setup.check(posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETPGROUP));
  adopt_orphans();
  std::fflush(nullptr);  // nothing of ours is written twice

  int error = 0;
  {
    // Started and remembered as one step: no interrupt falls between the two.
    UninterruptedStep step;
    // Children we had before are not the child's to take with it.
    children_before_ = current_children();
    error = ::posix_spawnp(&pid_, args[0], setup.actions(), setup.attr(), args.data(), environ);
    if (error == 0) remember_child(pid_);
  }
  if (error != 0) pid_ = -1;
  setup.check(error);
  if (!relay_from_) return;
  output->write.reset();  // the child's copy is the only one left
  try {
    relay_ = std::thread(relay_to_standard_error, relay_from_.get(), relay_stop_read_.get());
  } catch (const std::system_error& e) {
    reap();
    throw OutputError("cannot run " + argv[0] + ": " + e.what(), e.code().value());
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ >= 0) reap();
  stop_relay();
}

void ChildProcess::stop_relay() {
  if (!relay_.joinable()) return;
  // Every process that could write into the pipe is gone: the relay copies
  // what is left there and ends.
  const char stop = 0;
  while (::write(relay_stop_.get(), &stop, 1) < 0 && errno == EINTR) {
  }
  relay_.join();
  relay_from_.reset();
  relay_stop_read_.reset();
  relay_stop_.reset();
}

int ChildProcess::reap() {
  // The child is reaped (and its id freed for reuse) only once it is
  // forgotten, under the cleanup's lock, so the cleanup never signals an id
  // that has become another process's.  Its group goes with it: whatever
  // is left there is killed while the child, unreaped, still holds the
  // group's id.
  UninterruptedStep step;
  const int status = stop_process_group(pid_);
  forget_child(pid_);
  pid_ = -1;
  // What it left running in groups or sessions of their own, adopted by us
  // as it ended, goes too.
  stop_adopted_processes(children_before_);
  stop_relay();
  return status;
}

int ChildProcess::wait() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  const int status = reap();
  // An interrupt kills the child before it ends the program; the child's
  // end is then no failure of its own.
  if (interrupt_arrived()) wait_for_interrupt_to_end_the_run();
  return status;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    info.si_pid = 0;
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG);
    if ((r == 0 && info.si_pid != 0) || (r < 0 && errno != EINTR)) return wait();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reap();
  if (interrupt_arrived()) wait_for_interrupt_to_end_the_run();
  return std::nullopt;
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return "wait status " + std::to_string(status);
}

}  // namespace outputs
