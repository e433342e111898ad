#include "outputs/interrupts.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "outputs/child_process.h"
#include "outputs/output_set.h"
#include "test_support/scratch_dir.h"

namespace outputs {
namespace {

using test_support::ScratchDir;

// Runs `body` in a child process that has started the interrupt thread,
// sends it `signo` once `ready` (a file the body makes) exists, and returns
// its wait status.
int interrupted_child(int signo, const std::string& ready, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    start_interrupt_thread();
    body();
    ::_exit(0);
  }
  for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, signo);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// An interrupt removes the run's temporaries, stops its child, and ends the
// run with 128 + the signal, whichever thread it was sent to: every signal
// whose default action would end the program is one.
TEST(Interrupts, CleanUpAndEndWithTheSignalsStatus) {
  const int ending[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,  SIGVTALRM,
                        SIGPROF, SIGIO,   SIGPWR, SIGSTKFLT, SIGXCPU, SIGRTMIN, SIGRTMAX};
  for (const int signo : ending) {
    ScratchDir dir;
    const std::string ready = dir / "ready";
    const int status = interrupted_child(signo, ready, [&] {
      OutputSet set({dir / "frame.png"});
      // A temporary given its name, as right before it is put in place.
      Temporary named(std::make_shared<const Folder>(dir.path().string(), "named"), "named", 0600);
      named.give_name();
      ChildProcess child({"sleep", "30"}, {});
      // A worker thread, as the renderer's are, is not where it lands.
      std::thread worker([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
      ::close(::creat(ready.c_str(), 0644));
      child.wait();
      worker.join();
    });
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signo);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"ready"}) << strsignal(signo);
  }
}

// A signal that something else in the program handles is left to it.
TEST(Interrupts, SignalsHandledElsewhereAreLeftToTheirHandler) {
  ScratchDir dir;
  const std::string ready = dir / "ready";
  static std::atomic<bool> handled{false};
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction own {};
    own.sa_handler = [](int) { handled = true; };
    sigemptyset(&own.sa_mask);
    ::sigaction(SIGUSR1, &own, nullptr);
    start_interrupt_thread();
    ::close(::creat(ready.c_str(), 0644));
    while (!handled) ::usleep(1000);
    ::_exit(7);
  }
  for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) ::usleep(5000);
  ::kill(pid, SIGUSR1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// While a set of files is put in place the interrupt waits; the set is then
// whole and reported, and a run that marked itself complete ends with its
// own status.
TEST(Interrupts, SetBeingPutInPlaceIsFinishedAndReported) {
  ScratchDir dir;
  const std::string ready = dir / "ready";
  const int status = interrupted_child(SIGTERM, ready, [&] {
    OutputSet set({dir / "a.png", dir / "b.raw"});
    set.write_all({{1}, {2}}, [&] {
      ::close(::creat(ready.c_str(), 0644));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::close(::creat((dir / "reported").c_str(), 0644));
      mark_run_complete();
    });
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.raw", "ready", "reported"}));
}

}  // namespace
}  // namespace outputs
