#include "outputs/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace outputs {
namespace {

// Every signal whose default action ends the process, less the synchronous
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS: they
// are sent to the thread that caused them, and cannot wait), SIGKILL, and
// SIGPIPE and SIGXFSZ, which are ignored instead.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU};

// The signals the interrupt thread receives: fixed once it starts.
sigset_t received_signals;

struct Temporary {
  int folder_fd;
  std::string name;
  int unlink_flags;  // AT_REMOVEDIR for a folder the run made
};

// Everything the cleanup needs, behind one lock that a step which must not
// be cut in two holds for its whole length.
struct Registry {
  std::recursive_mutex lock;
  std::map<int, Temporary> temporaries;
  int next_slot = 0;
  std::vector<pid_t> children;
  std::string note;
  bool run_complete = false;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: the interrupt thread may use it during exit
  return *r;
}

std::atomic<int> arrived_signal{0};

// Whether `signo` is free to be taken: at its default action, or ignored as
// INT, TERM and HUP may be when inherited.  One that something else in the
// program handles (a profiler's SIGPROF, for one) is left to it.
bool free_to_take(int signo) {
  struct sigaction current {};
  if (::sigaction(signo, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN);
}

// The signals to take: every ending one above, and the real-time signals
// the C library leaves to programs, as far as each is free.
sigset_t signals_to_take() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) {
    if (free_to_take(s)) sigaddset(&set, s);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    if (free_to_take(s)) sigaddset(&set, s);
  }
  return set;
}

// Stops every child and removes every temporary still remembered, and
// forgets them; the caller holds the registry's lock.
void clean_up(Registry& r) {
  // Children first, so that none is still writing into a temporary when it
  // is removed.
  for (pid_t pid : r.children) stop_process_group(pid);
  r.children.clear();
  // Whatever they left in groups or sessions of their own came to us.
  stop_adopted_processes({});
  // Newest first: a folder the run made goes after what was made in it.
  for (auto it = r.temporaries.rbegin(); it != r.temporaries.rend(); ++it) {
    ::unlinkat(it->second.folder_fd, it->second.name.c_str(), it->second.unlink_flags);
    ::close(it->second.folder_fd);
  }
  r.temporaries.clear();
}

[[noreturn]] void clean_up_and_exit(int signo) {
  clean_up(registry());
  const std::string& note = registry().note;
  for (std::size_t at = 0; at < note.size();) {
    const ssize_t n = ::write(STDERR_FILENO, note.data() + at, note.size() - at);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) at += static_cast<std::size_t>(n);
  }
  ::_exit(128 + signo);
}

// A program that ends through exit() with steps under way (the host
// layer's failed checks end it so, from wherever they are) leaves nothing
// of its own either.
void clean_up_at_exit() {
  std::lock_guard held(registry().lock);
  clean_up(registry());
}

void receive_interrupts() {
  for (;;) {
    int signo = 0;
    if (::sigwait(&received_signals, &signo) != 0) continue;
    arrived_signal.store(signo);
    std::unique_lock held(registry().lock);  // waits for any step under way
    if (registry().run_complete) continue;
    clean_up_and_exit(signo);
  }
}

}  // namespace

void start_interrupt_thread() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  received_signals = signals_to_take();
  ::pthread_sigmask(SIG_BLOCK, &received_signals, nullptr);
  std::thread(receive_interrupts).detach();
  std::atexit(clean_up_at_exit);
}

namespace {

int remember_entry(int folder_fd, const std::string& name, int unlink_flags) {
  Registry& r = registry();
  std::lock_guard held(r.lock);
  // Without a descriptor of its own the cleanup could not find the folder:
  // the caller is told, and removes the temporary itself.
  const int kept_folder_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 3);
  if (kept_folder_fd < 0) return -1;
  const int slot = r.next_slot++;
  r.temporaries.emplace(slot, Temporary{kept_folder_fd, name, unlink_flags});
  return slot;
}

}  // namespace

int remember_temporary(int folder_fd, const std::string& name) { return remember_entry(folder_fd, name, 0); }

int remember_made_folder(int parent_fd, const std::string& name) {
  return remember_entry(parent_fd, name, AT_REMOVEDIR);
}

void forget_temporary(int slot) {
  Registry& r = registry();
  std::lock_guard held(r.lock);
  const auto it = r.temporaries.find(slot);
  if (it == r.temporaries.end()) return;
  ::close(it->second.folder_fd);
  r.temporaries.erase(it);
}

int stop_process_group(pid_t leader) {
  ::kill(-leader, SIGKILL);
  int status = 0;
  while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
  }
  // The rest of the group: the leader's own children, ours now that it is
  // gone (we adopt orphans), until none is left.
  while (::waitpid(-leader, nullptr, 0) >= 0 || errno == EINTR) {
  }
  return status;
}

std::vector<pid_t> current_children() {
  std::vector<pid_t> children;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return children;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid = 0; list >> pid;) children.push_back(pid);
  }
  ::closedir(tasks);
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return children;
}

void stop_adopted_processes(const std::vector<pid_t>& spared) {
  std::lock_guard held(registry().lock);
  // Only our own children are signalled, never a process further down:
  // an unreaped child's id cannot have passed to another process.  Each
  // round's grandchildren are the next round's children.
  for (;;) {
    std::vector<pid_t> left;
    for (pid_t pid : current_children()) {
      if (std::find(spared.begin(), spared.end(), pid) != spared.end()) continue;
      if (std::find(registry().children.begin(), registry().children.end(), pid) != registry().children.end()) continue;
      left.push_back(pid);
    }
    if (left.empty()) return;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    for (pid_t pid : left) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

void remember_child(pid_t pid) {
  std::lock_guard held(registry().lock);
  registry().children.push_back(pid);
}

void forget_child(pid_t pid) {
  std::lock_guard held(registry().lock);
  std::erase(registry().children, pid);
}

UninterruptedStep::UninterruptedStep() : lock_(registry().lock) {}
UninterruptedStep::~UninterruptedStep() = default;

bool interrupt_arrived() {
  if (arrived_signal.load() != 0) return true;
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (sigismember(&received_signals, s) == 1 && sigismember(&pending, s) == 1) return true;
  }
  return false;
}

sigset_t interrupt_signals() { return received_signals; }

void wait_for_interrupt_to_end_the_run() {
  for (;;) ::pause();
}

void set_interrupt_note(std::string line) {
  std::lock_guard held(registry().lock);
  registry().note = std::move(line);
}

void mark_run_complete() {
  std::lock_guard held(registry().lock);
  registry().run_complete = true;
}

}  // namespace outputs
