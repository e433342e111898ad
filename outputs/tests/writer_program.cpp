// Whole-program tests of the output library: the writer program (writer.cpp)
// writes through it as the programs do, and is run as a user would run it,
// as root, as another user, under limits, signals and changes made while it
// writes.  Its statuses, its one line of error and what it leaves in the
// file system are checked against the library's rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <linux/capability.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"
#include "test_support/shell_script.h"

namespace {

using test_support::expect_script_cases;
using test_support::kAwaitTemporary;
using test_support::Launch;
using test_support::Running;
using test_support::ScratchDir;
using test_support::script_of;
using test_support::ScriptCase;
using RunResult = test_support::ProgramRun;

// What the writer puts in every output unless asked otherwise.
constexpr std::size_t kBytes = 4096;

std::string read_text(const std::filesystem::path& path) { return test_support::file_text(path); }

Running start_writer(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const Launch& launch = {}) {
  return test_support::start_program(VELMORA_WRITER_PROGRAM, args, cwd, launch);
}

RunResult finish_writer(const Running& running) { return test_support::finish_program(running); }

// Runs the writer in folder `cwd` with `args` and waits for it.
RunResult run_writer(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const Launch& launch = {}) {
  return test_support::run_program(VELMORA_WRITER_PROGRAM, args, cwd, launch);
}

// Runs `script` with $S the scratch folder and $W the writer (see
// test_support::run_script).
std::map<std::string, std::string> run_script(const ScratchDir& dir, const std::string& script, bool private_mounts) {
  return test_support::run_script(dir, {{"W", VELMORA_WRITER_PROGRAM}}, script, private_mounts);
}

// Whether `text` is what the writer writes: some bytes, each the letter 'w'.
bool is_written(const std::string& text) {
  return !text.empty() && text.find_first_not_of('w') == std::string::npos;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

// Hidden files anywhere under `folder`: what a temporary would leave.
std::vector<std::string> hidden_files_under(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.path().filename().string().rfind('.', 0) == 0) found.push_back(e.path().string());
  }
  return found;
}

std::optional<std::string> installed(const std::string& program) {
  for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string candidate = std::string(folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool wait_for(const std::function<bool()>& ready) {
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether the program `pid` holds a file of `folder` that has no name there
// yet: a temporary, created unnamed.
bool holds_unnamed_file_in(pid_t pid, const std::filesystem::path& folder) {
  const std::string prefix = std::filesystem::canonical(folder).string() + "/#";
  try {
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(e.path(), error).string();
      if (!error && target.rfind(prefix, 0) == 0) return true;
    }
  } catch (const std::filesystem::filesystem_error&) {
  }
  return false;
}

// Whether the program `pid` has a temporary in `folder`: an unnamed one, or
// where the file system has none, a hidden file.
bool has_temporary_in(pid_t pid, const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return false;
  return holds_unnamed_file_in(pid, folder) || !hidden_files_under(folder).empty();
}

struct FileState {
  std::string text;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool link = false;
};

FileState state_of(const std::string& path) {
  FileState s;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) s.link = S_ISLNK(info.st_mode);
  if (::stat(path.c_str(), &info) != 0) return s;
  s.text = read_text(path);
  s.mode = info.st_mode & 07777;
  s.owner = info.st_uid;
  s.group = info.st_gid;
  return s;
}

std::string kind_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISLNK(info.st_mode)) return "link";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  return S_ISREG(info.st_mode) ? "file" : "other";
}

// Shell text that runs the writer with `args` in the background, waits for
// its temporary in `folder`, runs `change` there, and lets the writer go on
// (it holds until $S/logs/go-`key` exists) and waits for it: a change made
// while the output is made.
std::string changed_while_writing(const std::string& key, const std::string& writer, const std::string& folder,
                                  const std::string& change) {
  return writer + " --hold $S/logs/go-" + key + " & pid=$!; await_temporary " + folder + " && " + change +
         "; touch $S/logs/go-" + key + "; wait $pid";
}

// Every signal whose default action ends the program ends it with 128 + its
// number after its cleanup, and SIGKILL, which no program can clean up
// after, finds its temporaries still without a name: either way the
// destinations are as they were, and nothing of the run's is left.
TEST(WriterProgram, EveryEndingSignalLeavesNothingBehind) {
  const int signals[] = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF, SIGIO,
                         SIGPWR,  SIGSTKFLT, SIGXCPU, SIGRTMIN, SIGRTMAX,  SIGKILL};
  for (const int signo : signals) {
    ScratchDir dir;
    const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system of " << dir.path() << " has no unnamed files (O_TMPFILE)";
    ::close(probe);
    test_support::write_text(dir / "keep.png", "old");
    const Running running = start_writer({"--hold", dir / "never", "keep.png", "big.raw"}, dir.path());
    ASSERT_GT(running.pid, 0);
    ASSERT_TRUE(wait_for([&] { return holds_unnamed_file_in(running.pid, dir.path()); })) << strsignal(signo);
    ::kill(running.pid, signo);
    const RunResult run = finish_writer(running);
    EXPECT_EQ(run.exit_code, 128 + signo) << strsignal(signo) << ": " << run.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.png"}) << strsignal(signo);
    EXPECT_EQ(read_text(dir / "keep.png"), "old") << strsignal(signo);
  }
}

// Replacing as the shell's `>` would write, and links as the kernel's
// protected-symlink rule would follow them, whatever this machine's own
// setting: as root, and as nobody (through setpriv), in folders of each
// kind.  Each case reads its result back from the file system.
TEST(WriterProgram, OtherUsersFilesLinksAndSharedFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files for another user and run as nobody";
  ScratchDir dir;
  // nobody runs its own copy of the program (the build folder may be
  // closed to it); $N runs it as nobody.
  const std::string setup =
      "cp $W $S/velmora-output-writer && chmod 755 $S/velmora-output-writer\n"
      "N='setpriv --reuid=65534 --regid=65534 --clear-groups '$S/velmora-output-writer\n"
      "mkdir $S/own $S/shared $S/shared2 $S/nobody && chmod 1777 $S/shared $S/shared2\n"
      // Whatever the umask, nobody may pass through the scratch folder and
      // read the folder of root's files.
      "chmod 755 $S $S/own\n"
      "chown 65534:65534 $S/nobody\n"
      "printf victim > $S/own/victim; printf victim > $S/own/victim2\n";
  const std::vector<ScriptCase> cases = {
      {"planted-link", "ln -s $S/own/victim $S/shared/velmora.png && chown -h 65534 $S/shared/velmora.png",
       "cd $S/shared && $W velmora.png", 1, "it is a link made by another user in the shared folder '.'"},
      {"planted-frame", "ln -s $S/own/victim2 $S/shared2/frame_0000 && chown -h 65534 $S/shared2/frame_0000",
       "$W --frames 2 --into $S/shared2", 1, "link made by another user"},
      {"own-link", "ln -s $S/own/target.png $S/shared/mine.png", "$W $S/shared/mine.png >/dev/null", 0, ""},
      {"nobody-link", "ln -s $S/nobody/t.png $S/shared/n.png && chown -h 65534 $S/shared/n.png",
       "$N $S/shared/n.png >/dev/null", 0, ""},
      {"read-only", "printf keep > $S/nobody/ro.png && chown 65534 $S/nobody/ro.png && chmod 444 $S/nobody/ro.png",
       "$N $S/nobody/ro.png", 1, "Permission denied (it is read-only to you)"},
      {"private", "printf old > $S/nobody/private.png && chown 65534:65534 $S/nobody/private.png && chmod 600 $S/nobody/private.png",
       "$N $S/nobody/private.png >/dev/null", 0, ""},
      {"owner-kept", "printf old > $S/own/theirs.png && chown 65534:65534 $S/own/theirs.png && chmod 640 $S/own/theirs.png",
       "$W $S/own/theirs.png >/dev/null", 0, ""},
      {"theirs-in-shared", "printf keep > $S/shared/theirs.png && chown 65534 $S/shared/theirs.png",
       "$W $S/shared/theirs.png", 1, "it belongs to another user, in the shared folder '$S/shared'"},
      {"roots-in-shared", "printf keep > $S/shared/roots.png && chmod 666 $S/shared/roots.png",
       "$N $S/shared/roots.png", 1, "it belongs to another user"},
      {"closed-folder", "printf keep > $S/own/open.png && chmod 666 $S/own/open.png",
       "$N $S/own/open.png", 1, "the folder '$S/own' is not writable (Permission denied)"},
  };
  auto report = run_script(dir, setup + script_of(cases), false);
  expect_script_cases(dir, cases, report);

  // What was refused is as it was; what was written went through the links
  // it was allowed to follow, and kept its owner and mode.
  EXPECT_TRUE(state_of(dir / "own/victim").text == "victim");
  EXPECT_TRUE(state_of(dir / "own/victim2").text == "victim");
  EXPECT_FALSE(std::filesystem::exists(dir / "shared2/frame_0001"));
  EXPECT_TRUE(state_of(dir / "shared/velmora.png").link);
  EXPECT_TRUE(state_of(dir / "shared/mine.png").link);
  EXPECT_TRUE(is_written(state_of(dir / "own/target.png").text));
  EXPECT_TRUE(is_written(state_of(dir / "nobody/t.png").text));
  const FileState read_only = state_of(dir / "nobody/ro.png");
  EXPECT_TRUE(read_only.text == "keep");
  EXPECT_EQ(read_only.mode, 0444u);
  const FileState private_file = state_of(dir / "nobody/private.png");
  EXPECT_TRUE(is_written(private_file.text));
  EXPECT_EQ(private_file.mode, 0600u);
  EXPECT_EQ(private_file.owner, 65534u);
  const FileState theirs = state_of(dir / "own/theirs.png");
  EXPECT_TRUE(is_written(theirs.text));
  EXPECT_EQ(theirs.mode, 0640u);
  EXPECT_EQ(theirs.owner, 65534u);
  EXPECT_EQ(theirs.group, 65534u);
  for (const char* kept : {"shared/theirs.png", "shared/roots.png", "own/open.png"}) {
    EXPECT_TRUE(state_of(dir / kept).text == "keep") << kept;
  }
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// SIGPIPE and SIGXFSZ end the write that caused them, not the program: a
// closed pipe on standard output is a quiet end with 141, a file past the
// size limit a failure with its reason, and neither leaves a temporary or
// the set's other output.  Each output is larger than a pipe holds, and
// than the limit.
TEST(WriterProgram, ClosedPipesAndFileSizeLimits) {
  ScratchDir dir;
  const std::vector<ScriptCase> cases = {
      {"pipe", "", "bash -c '\"$W\" --bytes 1228800 - \"$S/p.png\" | head -c 10 > \"$S/head.out\"; exit ${PIPESTATUS[0]}'",
       141, ""},
      {"size-limit", "", "ulimit -f 1000; $W --bytes 1228800 $S/big.raw $S/beside.png", 1,
       "cannot write '$S/big.raw': File too large"},
  };
  auto report = run_script(dir, script_of(cases), false);
  expect_script_cases(dir, cases, report);
  EXPECT_EQ(read_text(dir / "logs/pipe.err"), "");
  EXPECT_EQ(std::filesystem::file_size(dir / "head.out"), 10u);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"head.out", "logs"}));
}

// With too few descriptors, the folders a run writes into are either made
// and used, or none of them is left; the one line says what ran out.
TEST(WriterProgram, MadeFoldersGoWhenDescriptorsRunOut) {
  ScratchDir dir;
  std::string script = "mkdir -p $S/logs\n";
  for (int limit = 4; limit <= 16; ++limit) {
    const std::string n = std::to_string(limit);
    script += "(ulimit -n " + n + "; exec $W --frames 2 --into $S/made-" + n + "/a/anim) >$S/logs/made-" + n +
              ".out 2>$S/logs/made-" + n + ".err; echo \"made-" + n + " $?\"\n";
  }
  auto report = run_script(dir, script, false);
  bool failed = false, made = false;
  for (int limit = 4; limit <= 16; ++limit) {
    const std::string key = "made-" + std::to_string(limit);
    const std::string err = read_text(dir / ("logs/" + key + ".err"));
    if (report[key] == "0") {
      made = true;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / key / "a/anim"), {}), 2) << key;
      continue;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / key)) << key << ": " << err;
    // Below some limit (which depends on the descriptors the test runner
    // passes on) the program's libraries cannot even be loaded.
    if (err.find("error while loading shared libraries") != std::string::npos) continue;
    failed = true;
    EXPECT_EQ(report[key], "1") << key << ": " << err;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << key << ": " << err;
    EXPECT_EQ(err.find("durable"), std::string::npos) << key << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << key << ": " << err;
  }
  EXPECT_TRUE(failed && made) << "the limits no longer span failure and success";
}

// One run at a time writes into a folder: a second fails at once, with a
// message, and writes nothing there.
TEST(WriterProgram, OneWriterPerAnimationFolder) {
  ScratchDir dir;
  const Running first = start_writer({"--hold", dir / "go", "--frames", "3", "--into", "anim"}, dir.path());
  ASSERT_TRUE(wait_for([&] { return has_temporary_in(first.pid, dir / "anim"); }));
  const RunResult second = run_writer({"--frames", "3", "--into", "anim", "--bytes", "8"}, dir.path());
  test_support::write_text(dir / "go", "");
  const RunResult first_result = finish_writer(first);
  EXPECT_EQ(first_result.exit_code, 0) << first_result.err;
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err,
            "velmora-output-writer: cannot write into the folder 'anim': another run is writing frames there; wait "
            "for it to end or choose another folder\n");
  // Every file there is the first run's.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "anim"), {}), 3);
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "anim")) {
    EXPECT_EQ(read_text(e.path()), std::string(kBytes, 'w')) << e.path();
  }
}

// Folders: every folder a failed run made is removed, not only the last;
// one it did not make, or a link to a missing one, is never removed; a
// socket or a closed standard output is named as what it is.
TEST(WriterProgram, FoldersSocketsAndClosedStandardOutput) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "a-folder");
  std::filesystem::create_directories(dir.path() / "existing");
  std::filesystem::create_symlink("nowhere", dir / "dangling");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "socket";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::vector<std::string> args;
    bool close_stdout;
    std::string says;
  };
  // The folder's files and then a set written after them: the set's
  // destination fails once the folders are made.
  const Case cases[] = {
      {{"--frames", "2", "--into", "deep/er/anim", "a-folder"}, false, "it is a folder"},
      {{"--frames", "2", "--into", "existing", "a-folder"}, false, "it is a folder"},
      {{"--frames", "2", "--into", "dangling"}, false,
       "cannot create the folder 'dangling': 'dangling' is a link to a folder that does not exist"},
      {{"--frames", "2", "--into", "dangling/anim"}, false, "is a link to a folder that does not exist"},
      {{"socket"}, false, "cannot write 'socket': it is a socket, not a file"},
      {{"/proc/self/fd/1"}, true, "cannot write standard output: it was closed when the program started"},
  };
  for (const Case& c : cases) {
    const RunResult run = run_writer(c.args, dir.path(), Launch{std::nullopt, {}, c.close_stdout, {}});
    EXPECT_EQ(run.exit_code, 1) << joined(c.args);
    EXPECT_TRUE(run.err.starts_with("velmora-output-writer: ")) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << joined(c.args) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a-folder", "dangling", "existing", "socket"}))
        << joined(c.args);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "existing"));
  }
  ::close(sock);
}

// As root, another user's link to a folder planted in a shared sticky
// folder steers nothing, wherever it is in the name: not a file, not a
// folder written into (existing or to be made below it) and not a set
// written after that folder's files, and not when reached through a link of
// root's own.  Links the rule allows are followed in any part of a name; a
// folder of mode 300 (writable, not readable) takes files as the shell's
// `>` would.
TEST(WriterProgram, LinksAnywhereInTheNameAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant another user's link and run as nobody";
  ScratchDir dir;
  const std::string setup =
      "cp $W $S/velmora-output-writer && chmod 755 $S/velmora-output-writer\n"
      "N='setpriv --reuid=65534 --regid=65534 --clear-groups '$S/velmora-output-writer\n"
      "chmod 755 $S\n"
      "mkdir $S/victim $S/shared $S/mine $S/nobody $S/nobody/w300 && chmod 1777 $S/shared\n"
      "printf victim > $S/victim/important.png\n"
      "ln -s $S/victim $S/shared/evil && chown -h 65534 $S/shared/evil\n"
      "ln -s $S/shared/evil $S/roots-link\n"
      "ln -s $S/mine $S/shared/own && ln -s $S/nobody $S/shared/theirs && chown -h 65534 $S/shared/theirs\n"
      "chown -R 65534:65534 $S/nobody && printf old > $S/nobody/w300/old.png && chown 65534:65534 $S/nobody/w300/old.png\n"
      "chmod 300 $S/nobody/w300\n";
  const std::string planted = "it is a link made by another user in the shared folder '$S/shared', which is not followed";
  const std::vector<ScriptCase> cases = {
      {"out", "", "$W $S/shared/evil/important.png", 1, planted},
      {"raw", "", "$W $S/shared/evil/../victim/x.raw", 1, planted},
      {"out-dir", "", "$W --frames 2 --into $S/shared/evil", 1, planted},
      {"out-dir-below", "", "$W --frames 2 --into $S/shared/evil/made/here", 1, planted},
      {"video", "", "$W --frames 1 --into $S/frames $S/shared/evil/v.mp4", 1, planted},
      {"through-own-link", "", "$W $S/roots-link/important.png", 1, planted},
      {"own-link", "", "$W $S/shared/own/a.png >/dev/null", 0, ""},
      {"own-link-frames", "", "$W --frames 1 --into $S/shared/own/anim >/dev/null", 0, ""},
      {"nobody-own-link", "", "$N $S/shared/theirs/n.png >/dev/null", 0, ""},
      {"mode-300-new", "", "$N $S/nobody/w300/new.png >/dev/null", 0, ""},
      {"mode-300-old", "", "$N $S/nobody/w300/old.png >/dev/null", 0, ""},
  };
  auto report = run_script(dir, setup + script_of(cases), false);
  expect_script_cases(dir, cases, report);
  ::chmod((dir / "nobody/w300").c_str(), 0755);

  // The victim's folder holds what it held; nothing was made through the
  // planted link, not even the folder the run wanted below it.
  EXPECT_TRUE(state_of(dir / "victim/important.png").text == "victim");
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path() / "victim")->path().filename(), "important.png");
  EXPECT_FALSE(std::filesystem::exists(dir / "victim/made"));
  EXPECT_FALSE(std::filesystem::exists(dir / "frames"));
  EXPECT_TRUE(is_written(state_of(dir / "mine/a.png").text));
  EXPECT_TRUE(is_written(state_of(dir / "mine/anim/frame_0000").text));
  EXPECT_TRUE(is_written(state_of(dir / "nobody/n.png").text));
  EXPECT_TRUE(is_written(state_of(dir / "nobody/w300/new.png").text));
  const FileState old = state_of(dir / "nobody/w300/old.png");
  EXPECT_EQ(old.text, std::string(kBytes, 'w'));
  EXPECT_EQ(old.owner, 65534u);
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// As root, a folder in a shared sticky folder that belongs to another user
// (neither root nor the shared folder's owner) takes nothing and steers
// nothing, wherever it is in the name: its owner could fill it with links
// at any time.  A file's name in a folder written into is looked up again
// from the held folder just before it is written, under the same rules, so
// a link planted during the run steers nothing either, and a file another
// user makes there during the run is refused as it would have been at the
// start.
TEST(WriterProgram, OtherUsersFoldersInSharedFoldersAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make another user's folders and run as nobody";
  ScratchDir dir;
  const std::string setup =
      kAwaitTemporary +
      "cp $W $S/velmora-output-writer && chmod 755 $S/velmora-output-writer\n"
      "B='setpriv --reuid=65534 --regid=65534 --clear-groups'\n"
      "N=\"$B $S/velmora-output-writer\"\n"
      "chmod 755 $S\n"
      "mkdir $S/mine $S/shared $S/open $S/theirs-sticky && chmod 1777 $S/shared $S/open && chmod 700 $S/mine\n"
      "printf precious > $S/mine/keep\n"
      "$B mkdir -m 777 $S/shared/anim $S/shared/bobdir $S/shared/nobodys\n"
      "$B ln -s $S/mine/keep $S/shared/anim/frame_0001 && $B ln -s $S/mine $S/shared/bobdir/inner\n"
      "mkdir -m 777 $S/shared/roots\n"
      "chown 65534 $S/theirs-sticky && chmod 1777 $S/theirs-sticky && $B mkdir $S/theirs-sticky/owners\n";
  const std::string theirs = "is another user's folder in the shared folder '$S/shared', which is not written into";
  const std::vector<ScriptCase> cases = {
      {"frames-in-theirs", "", "$W --frames 3 --into $S/shared/anim", 1, "'$S/shared/anim' " + theirs},
      {"through-their-link", "", "$W $S/shared/bobdir/inner/y.png", 1, "'$S/shared/bobdir' " + theirs},
      {"made-below-theirs", "", "$W --frames 1 --into $S/shared/bobdir/made", 1, "'$S/shared/bobdir' " + theirs},
      {"roots-own", "", "$W --frames 1 --into $S/shared/roots >/dev/null", 0, ""},
      {"sticky-owners", "", "$W --frames 1 --into $S/theirs-sticky/owners >/dev/null", 0, ""},
      {"nobody-own", "", "$N --frames 1 --into $S/shared/nobodys >/dev/null", 0, ""},
      {"planted-during-run", "",
       changed_while_writing("planted", "$W --frames 4 --into $S/open >/dev/null", "$S/open",
                             "$B ln -s $S/mine/keep $S/open/frame_0003"),
       1, "cannot write '$S/open/frame_0003': it is a link made by another user in the shared folder '$S/open'"},
      {"made-during-render", "",
       changed_while_writing("late", "$W $S/shared/late.png >/dev/null", "$S/shared",
                             "$B sh -c 'printf theirs > $S/shared/late.png'"),
       1, "cannot write '$S/shared/late.png': it belongs to another user, in the shared folder '$S/shared'"},
  };
  auto report = run_script(dir, setup + script_of(cases), false);
  expect_script_cases(dir, cases, report);

  EXPECT_TRUE(state_of(dir / "mine/keep").text == "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "mine"), {}), 1);
  EXPECT_EQ(kind_of(dir / "shared/anim/frame_0001"), "link");
  EXPECT_EQ(kind_of(dir / "shared/anim/frame_0000"), "missing");
  EXPECT_EQ(kind_of(dir / "shared/bobdir/made"), "missing");
  EXPECT_EQ(kind_of(dir / "open/frame_0003"), "link");
  EXPECT_TRUE(is_written(state_of(dir / "open/frame_0002").text));
  EXPECT_TRUE(state_of(dir / "shared/late.png").text == "theirs");
  for (const char* made : {"shared/roots", "theirs-sticky/owners", "shared/nobodys"}) {
    EXPECT_TRUE(is_written(state_of(dir / (std::string(made) + "/frame_0000")).text)) << made;
  }
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// Only the file examined is replaced, and it is replaced as it is at the
// exchange: a mode or an access list changed while the output is made is
// kept; a file deleted and made anew meanwhile (another inode, or the same
// inode number given again) is left, with its content, and the run fails
// with one line; a file that appeared where there was none is judged as an
// existing one and replaced.  A file with other names (hard links) is
// refused before anything is written, since a new file would leave the
// other names with the old content.
TEST(WriterProgram, TheFileReplacedIsTheFileExaminedAsItIsThen) {
  ScratchDir dir;
  const bool have_acl = installed("setfacl").has_value();
  // Where the file system keeps no birth time, a file that changed cannot
  // be told from one made anew under the same inode number, and is left.
  std::ofstream(dir / "probe") << "";
  struct statx probe {};
  const bool keeps_birth = ::statx(AT_FDCWD, (dir / "probe").c_str(), 0, STATX_BTIME, &probe) == 0 &&
                           (probe.stx_mask & STATX_BTIME) != 0;
  std::filesystem::remove(dir / "probe");
  const int changed_exit = keeps_birth ? 0 : 1;
  const std::string changed_says =
      keeps_birth ? "" : "it changed while the output was made, and its file system cannot tell whether it is still "
                         "the file examined, so it was left as it is";
  struct Change {
    std::string key, before, change;
    int exit_code;
    std::string says;
  };
  std::vector<Change> changes = {
      {"chmod", "printf old > $S/chmod/f.png && chmod 644 $S/chmod/f.png", "chmod 600 $S/chmod/f.png", changed_exit,
       changed_says},
      {"recreated", "printf old > $S/recreated/f.png",
       "rm $S/recreated/f.png && printf mine > $S/recreated/f.png && chmod 600 $S/recreated/f.png", 1,
       keeps_birth ? "cannot write '$S/recreated/f.png': it was replaced by another file while the output was made, "
                     "so it was left as it is"
                   : changed_says},
      {"moved-in", "printf old > $S/moved-in/f.png && printf other > $S/moved-in/other",
       "mv $S/moved-in/other $S/moved-in/f.png", 1, "it was replaced by another file while the output was made"},
      {"appeared", "", "printf new > $S/appeared/f.png && chmod 640 $S/appeared/f.png", 0, ""},
  };
  if (have_acl) {
    changes.push_back({"acl", "printf old > $S/acl/f.png && chmod 644 $S/acl/f.png",
                       "setfacl -m u:nobody:--- $S/acl/f.png", changed_exit, changed_says});
  }
  std::vector<ScriptCase> cases;
  for (const Change& c : changes) {
    const std::string folder = "$S/" + c.key;
    cases.push_back({c.key, "mkdir " + folder + "\n" + c.before,
                     changed_while_writing(c.key, "$W " + folder + "/f.png >/dev/null", folder, c.change),
                     c.exit_code, c.says});
  }
  cases.push_back({"hard-links", "printf old > $S/h.png && ln $S/h.png $S/h2.png", "$W $S/h.png", 1,
                   "cannot write '$S/h.png': it has 2 names (hard links), and a new file in its place would leave the "
                   "other names with the old content; it was left as it was"});
  auto report = run_script(dir, kAwaitTemporary + script_of(cases), false);
  expect_script_cases(dir, cases, report);

  const FileState chmodded = state_of(dir / "chmod/f.png");
  EXPECT_EQ(is_written(chmodded.text), keeps_birth);
  EXPECT_EQ(chmodded.mode, 0600u);
  const FileState recreated = state_of(dir / "recreated/f.png");
  EXPECT_TRUE(recreated.text == "mine");
  EXPECT_EQ(recreated.mode, 0600u);
  EXPECT_TRUE(state_of(dir / "moved-in/f.png").text == "other");
  const FileState appeared = state_of(dir / "appeared/f.png");
  EXPECT_TRUE(is_written(appeared.text));
  EXPECT_EQ(appeared.mode, 0640u);
  if (have_acl) {
    EXPECT_EQ(is_written(state_of(dir / "acl/f.png").text), keeps_birth);
    EXPECT_EQ(std::system(("getfacl -cp " + (dir / "acl/f.png") + " 2>/dev/null | grep -qx 'user:nobody:---'").c_str()),
              0);
  }
  EXPECT_TRUE(read_text(dir / "h.png") == "old" && read_text(dir / "h2.png") == "old");
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// Gives the file at `path` a capability (CAP_NET_RAW, effective).
void set_capability(const std::string& path) {
  vfs_cap_data cap{};
  cap.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  cap.data[0].permitted = 1u << CAP_NET_RAW;
  ASSERT_EQ(::setxattr(path.c_str(), "security.capability", &cap, sizeof cap, 0), 0) << strerror(errno);
}

bool has_capability(const std::string& path) {
  return ::getxattr(path.c_str(), "security.capability", nullptr, 0) > 0;
}

// A replacement never has more than the shell's `>` would leave: a group
// the caller cannot give again is refused before anything is written when
// its bits grant anything (and given up when they grant nothing), unless
// the folder gives it to every new file; set-ID bits go as a write by the
// owner takes them away, and stay for root, whose writes keep them; a
// capability goes, and the file is not refused for it.
TEST(WriterProgram, ReplacementsGetNothingWiderNorMorePrivileged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user and run as nobody";
  ScratchDir dir;
  const std::string setup =
      "cp $W $S/velmora-output-writer && chmod 755 $S/velmora-output-writer\n"
      "N='setpriv --reuid=65534 --regid=65534 --clear-groups '$S/velmora-output-writer\n"
      "chmod 755 $S && chown 65534:65534 $S/n\n";
  const auto nobodys = [](const std::string& name, const std::string& group, const std::string& mode) {
    return "printf old > $S/n/" + name + " && chown 65534:" + group + " $S/n/" + name + " && chmod " + mode +
           " $S/n/" + name;
  };
  const std::vector<ScriptCase> cases = {
      {"group-grants", nobodys("group.png", "0", "640"), "$N $S/n/group.png", 1,
       "cannot write '$S/n/group.png': its group 'root' is not one of yours, so a new file in its place could not "
       "keep it"},
      {"group-grants-nothing", nobodys("private.png", "0", "600"), "$N $S/n/private.png >/dev/null", 0, ""},
      // A set-group-ID folder gives its group to every new file in it.
      {"group-of-the-folder",
       "mkdir $S/n/sg && chown 65534:0 $S/n/sg && chmod 2775 $S/n/sg && " + nobodys("sg/f.png", "0", "664"),
       "$N $S/n/sg/f.png >/dev/null", 0, ""},
      {"set-ids", nobodys("setid.png", "65534", "6755"), "$N $S/n/setid.png >/dev/null", 0, ""},
      {"lock-mark", nobodys("lock.png", "65534", "2644"), "$N $S/n/lock.png >/dev/null", 0, ""},
      {"root-set-ids", "printf old > $S/root.png && chmod 4755 $S/root.png", "$W $S/root.png >/dev/null", 0, ""},
      {"capability", "", "$N $S/n/cap.png >/dev/null", 0, ""},
      {"root-capability", "", "$W $S/cap.png >/dev/null", 0, ""},
  };
  // Files with a capability are made here: the shell's tools may lack
  // setcap, and a chown would take the capability away again.
  std::filesystem::create_directories(dir.path() / "n");
  for (const char* capable : {"n/cap.png", "cap.png"}) {
    std::ofstream(dir / capable) << "old";
    ASSERT_EQ(::chmod((dir / capable).c_str(), 0755), 0);
  }
  ASSERT_EQ(::chown((dir / "n/cap.png").c_str(), 65534, 65534), 0);
  for (const char* capable : {"n/cap.png", "cap.png"}) set_capability(dir / capable);
  ASSERT_TRUE(has_capability(dir / "n/cap.png"));
  auto report = run_script(dir, setup + script_of(cases), false);
  expect_script_cases(dir, cases, report);

  EXPECT_TRUE(state_of(dir / "n/group.png").text == "old");
  const FileState given_up = state_of(dir / "n/private.png");
  EXPECT_TRUE(is_written(given_up.text));
  EXPECT_EQ(given_up.mode, 0600u);
  EXPECT_EQ(given_up.group, 65534u);
  struct Mode {
    const char* file;
    mode_t mode;
  };
  EXPECT_EQ(state_of(dir / "n/sg/f.png").group, 0u);
  for (const Mode& m : {Mode{"n/sg/f.png", 0664}, Mode{"n/setid.png", 0755}, Mode{"n/lock.png", 02644}, Mode{"root.png", 04755},
                        Mode{"n/cap.png", 0755}, Mode{"cap.png", 0755}}) {
    const FileState s = state_of(dir / m.file);
    EXPECT_TRUE(is_written(s.text)) << m.file;
    EXPECT_EQ(s.mode, m.mode) << m.file;
  }
  EXPECT_FALSE(has_capability(dir / "n/cap.png"));
  EXPECT_FALSE(has_capability(dir / "cap.png"));
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// The temporaries a message names as left ("... is left as '<path>'").
std::vector<std::string> named_as_left(const std::string& message) {
  std::vector<std::string> paths;
  const std::string marker = "is left as '";
  for (std::size_t at = message.find(marker); at != std::string::npos; at = message.find(marker, at)) {
    at += marker.size();
    paths.push_back(message.substr(at, message.find('\'', at) - at));
  }
  return paths;
}

// Folders that cannot take the file: an append-only folder (chattr +a,
// which takes new entries but lets none be renamed over or removed) is
// refused before anything is written, for a file and for a folder's files.
// A folder made immutable, or unwritable to its user, while the output is
// made fails the run, and every temporary that could not be removed is
// named with where it was left.  As root, in a private mount namespace with
// a tmpfs of its own, whose files keep the flags.
TEST(WriterProgram, FoldersThatCannotTakeTheFileAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to set folder flags on a tmpfs of its own and run as nobody";
  ScratchDir dir;
  if (std::system(("unshare -m --propagation private true 2>" + (dir / "unshare.err")).c_str()) != 0) {
    GTEST_SKIP() << "unshare -m is not available here (no private mount namespace): " << read_text(dir / "unshare.err");
  }
  std::filesystem::remove(dir / "unshare.err");
  const std::string setup =
      kAwaitTemporary +
      "cp $W $S/velmora-output-writer && chmod 755 $S/velmora-output-writer\n"
      "N='setpriv --reuid=65534 --regid=65534 --clear-groups '$S/velmora-output-writer\n"
      "chmod 755 $S && mkdir $S/flags $S/closed && chown 65534 $S/closed\n"
      "mount -t tmpfs -o size=64m tmpfs $S/flags && mkdir $S/flags/append $S/flags/frozen\n"
      "printf old > $S/flags/frozen/a.png\n"
      "flags=no; chattr +a $S/flags/append 2>/dev/null && flags=yes && echo 'flags yes'\n";
  const std::string closed = "no longer lets a file be put in place there";
  std::vector<ScriptCase> cases = {
      {"closed-during-render", "",
       changed_while_writing("closed", "$N $S/closed/c.png >/dev/null", "$S/closed", "chmod 555 $S/closed"), 1,
       "cannot write '$S/closed/c.png': the folder '$S/closed' " + closed + " (Permission denied)"},
  };
  const std::vector<ScriptCase> flag_cases = {
      {"append-file", "", "$W $S/flags/append/x.png", 1,
       "cannot write '$S/flags/append/x.png': the folder '$S/flags/append' is append-only or immutable, so no file "
       "can be put in place there"},
      {"append-frames", "", "$W --frames 2 --into $S/flags/append", 1,
       "cannot write '$S/flags/append/frame_0000': the folder '$S/flags/append' is append-only or immutable"},
      {"frozen-during-render", "",
       changed_while_writing("frozen", "$W $S/flags/frozen/a.png $S/flags/frozen/b.raw >/dev/null", "$S/flags/frozen",
                             "chattr +i $S/flags/frozen"),
       1, "cannot write '$S/flags/frozen/a.png': the folder '$S/flags/frozen' " + closed + " (Operation not permitted)"},
  };
  std::string script = setup + script_of(cases) + "if [ $flags = yes ]; then\n" + script_of(flag_cases) +
                       "echo \"append-left $(LC_ALL=C ls -A $S/flags/append | tr '\\n' ' ')\"\n"
                       "echo \"frozen-left $(LC_ALL=C ls -A $S/flags/frozen | tr '\\n' ' ')\"\n"
                       "echo \"frozen-a $(cat $S/flags/frozen/a.png)\"\n"
                       "chattr -i $S/flags/frozen; chattr -a $S/flags/append\n"
                       "fi\n";
  auto report = run_script(dir, script, true);
  expect_script_cases(dir, cases, report);

  // An unnamed temporary is never given a name there, so nothing is left;
  // where temporaries have names from the start, each one left is where the
  // message says.  Nothing else was left or replaced.
  const std::vector<std::string> left = named_as_left(read_text(dir / "logs/closed-during-render.err"));
  for (const std::string& path : left) EXPECT_EQ(kind_of(path), "file") << path;
  ::chmod((dir / "closed").c_str(), 0755);
  for (const std::string& path : left) std::filesystem::remove(path);
  EXPECT_EQ(kind_of(dir / "closed/c.png"), "missing");
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());

  if (!report.count("flags")) {
    GTEST_SKIP() << "this kernel's tmpfs keeps no append-only flag on a folder";
  }
  expect_script_cases(dir, flag_cases, report);
  EXPECT_EQ(report["append-left"], "");
  EXPECT_EQ(report["frozen-a"], "old");
  const std::vector<std::string> frozen = named_as_left(read_text(dir / "logs/frozen-during-render.err"));
  std::vector<std::string> hidden;
  for (const std::string& path : frozen) hidden.push_back(std::filesystem::path(path).filename().string());
  std::sort(hidden.begin(), hidden.end());
  std::string expected_left;
  for (const std::string& name : hidden) expected_left += name + " ";
  EXPECT_EQ(report["frozen-left"], expected_left + "a.png ");
}

// A name for a descriptor the program was given is written through that
// descriptor, in place: a log opened for appending (`2>>log.txt`) keeps its
// lines and gets the output after them.  A descriptor that is not open, or
// open only for reading, is refused and its file left as it was.
TEST(WriterProgram, DescriptorsNamedAsFilesAreWrittenInPlace) {
  ScratchDir dir;
  const std::vector<ScriptCase> cases = {
      {"stderr", "printf 'line\\n' > $S/stderr.log", "$W /dev/stderr 2>>$S/stderr.log", 0, ""},
      {"dev-fd", "printf 'line\\n' > $S/dev-fd.log", "$W /dev/fd/5 5>>$S/dev-fd.log", 0, ""},
      {"proc-fd", "printf 'line\\n' > $S/proc-fd.log", "$W /proc/self/fd/5 5>>$S/proc-fd.log", 0, ""},
      {"link-to-fd", "printf 'line\\n' > $S/link.log && ln -s /proc/self/fd/6 $S/fd-link", "$W $S/fd-link 6>>$S/link.log",
       0, ""},
      {"at-offset", "printf 'line\\n' > $S/offset.log", "$W /dev/fd/5 5>$S/offset.log", 0, ""},
      {"not-open", "", "$W /dev/fd/7", 1, "cannot write '/dev/fd/7': descriptor 7 is not open"},
      {"read-only", "printf 'line\\n' > $S/read.log", "$W /dev/fd/5 5<$S/read.log", 1,
       "cannot write '/dev/fd/5': descriptor 5 is open only for reading"},
      {"closed-stdin", "", "$W /dev/fd/0 <&-", 1, "cannot write '/dev/fd/0': descriptor 0 is not open (Bad file descriptor)"},
  };
  auto report = run_script(dir, script_of(cases), false);
  // The output goes after the lines already there, as the shell's `>>`
  // would put it, not over them.
  for (const char* log : {"stderr.log", "dev-fd.log", "proc-fd.log", "link.log"}) {
    const std::string text = read_text(dir / log);
    EXPECT_EQ(text.size(), 5u + kBytes) << log;
    EXPECT_EQ(text.substr(0, 5), "line\n") << log;
  }
  EXPECT_EQ(read_text(dir / "offset.log").size(), kBytes);
  EXPECT_EQ(read_text(dir / "read.log"), "line\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "fd-link"));
  expect_script_cases(dir, cases, report);
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// An entry that became something else while the output was made (a
// folder, a link, a FIFO, or a folder where a new file was to be) is not
// what was examined: it is left as it is, with what it holds, the set's
// other file is left as before, and the run fails with one line that says
// so and claims nothing written.
TEST(WriterProgram, EntriesThatChangeKindDuringTheRenderAreLeftAsTheyAre) {
  ScratchDir dir;
  struct Change {
    std::string key, before, change, kind, says;
  };
  const std::vector<Change> changes = {
      {"folder", "printf old > $S/folder/changed", "rm $S/folder/changed && mkdir $S/folder/changed && printf in > $S/folder/changed/in",
       "folder", "it became a folder while the output was made"},
      {"link", "printf old > $S/link/changed", "rm $S/link/changed && ln -s elsewhere $S/link/changed", "link",
       "it became a link while the output was made"},
      {"fifo", "printf old > $S/fifo/changed", "rm $S/fifo/changed && mkfifo $S/fifo/changed", "fifo",
       "it became a FIFO while the output was made"},
      {"new", "", "mkdir $S/new/changed", "folder", "it became a folder while the output was made"},
  };
  std::vector<ScriptCase> cases;
  for (const Change& c : changes) {
    const std::string folder = "$S/" + c.key;
    cases.push_back({c.key, "mkdir " + folder + " && printf 'old first' > " + folder + "/first.png\n" + c.before,
                     changed_while_writing(c.key, "$W " + folder + "/first.png " + folder + "/changed >$S/logs/" + c.key + ".out",
                                           folder, c.change),
                     1, c.says});
  }
  auto report = run_script(dir, kAwaitTemporary + script_of(cases), false);
  expect_script_cases(dir, cases, report);
  for (const Change& c : changes) {
    EXPECT_EQ(kind_of(dir / (c.key + "/changed")), c.kind) << c.key;
    EXPECT_TRUE(read_text(dir / (c.key + "/first.png")) == "old first") << c.key;
    const std::string err = read_text(dir / ("logs/" + c.key + ".err"));
    EXPECT_NE(err.find("; '" + (dir / (c.key + "/first.png")) + "' was left as before"), std::string::npos) << err;
    EXPECT_EQ(read_text(dir / ("logs/" + c.key + ".out")), "") << c.key;
  }
  EXPECT_TRUE(read_text(dir / "folder/changed/in") == "in");
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// A replaced file keeps its extended attributes and its access list: a
// file that denied one user still denies it.  Root replaces it, nobody
// tries to read it.
TEST(WriterProgram, ReplacedFilesKeepTheirAttributesAndAccessList) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read the file back as nobody";
  if (!installed("setfacl")) GTEST_SKIP() << "setfacl is not installed (tools/install-deps.sh installs acl)";
  ScratchDir dir;
  const std::string s = dir / "s.png";
  std::ofstream(s) << "old";
  ASSERT_EQ(::chmod(s.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(std::system(("setfacl -m u:nobody:--- " + s).c_str()), 0);
  if (::setxattr(s.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here: " << strerror(errno);
  // A folder whose default access list lets nobody write new files: a
  // private file without a list of its own is replaced by one without.
  std::filesystem::create_directories(dir.path() / "defaults");
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rw " + (dir / "defaults")).c_str()), 0);
  std::ofstream(dir / "defaults/p.png") << "old";
  ASSERT_EQ(std::system(("setfacl -b " + (dir / "defaults/p.png") + " && chmod 600 " + (dir / "defaults/p.png")).c_str()), 0);
  const RunResult run = run_writer({"s.png", "defaults/p.png"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_text(dir / "defaults/p.png").size(), kBytes);
  EXPECT_EQ(state_of(dir / "defaults/p.png").mode, 0600u);
  EXPECT_NE(std::system(("getfacl -cp " + (dir / "defaults/p.png") + " 2>/dev/null | grep -q nobody").c_str()), 0);
  EXPECT_TRUE(is_written(read_text(s)));
  char note[16] = {};
  EXPECT_EQ(::getxattr(s.c_str(), "user.note", note, sizeof note), 4);
  EXPECT_STREQ(note, "kept");
  EXPECT_EQ(std::system(("getfacl -cp " + s + " 2>/dev/null | grep -qx 'user:nobody:---'").c_str()), 0);
  EXPECT_NE(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups cat " + s + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(state_of(s).mode, 0644u);
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// On a file system that cannot exchange names (bindfs, a FUSE file
// system): a set of files is still put in place whole or not at all, the
// old file kept under a second name until the set is complete; a file
// whose attributes cannot be kept there is refused before anything is
// written.
TEST(WriterProgram, FileSystemsThatCannotExchangeNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount bindfs in a private mount namespace";
  if (!installed("bindfs")) GTEST_SKIP() << "bindfs is not installed (tools/install-deps.sh installs it)";
  if (!installed("setfacl")) GTEST_SKIP() << "setfacl is not installed (tools/install-deps.sh installs acl)";
  if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "FUSE is not available here (no /dev/fuse)";
  ScratchDir dir;
  for (const char* folder : {"src/sub", "mnt", "ro-src", "ro", "logs"}) std::filesystem::create_directories(dir.path() / folder);
  const std::string setup =
      kAwaitTemporary +
      "set -u\n"
      // No cached entries: what changes in $S/src is seen at once in $S/mnt.
      "bindfs -o entry_timeout=0,attr_timeout=0,negative_timeout=0 $S/src $S/mnt 2>$S/logs/bindfs.err "
      "|| { echo 'bindfs failed'; exit 0; }\n"
      "bindfs -o xattr-ro $S/ro-src $S/ro 2>>$S/logs/bindfs.err || { echo 'bindfs failed'; exit 0; }\n"
      "printf 'old a' > $S/src/a.png && printf 'old b' > $S/src/sub/b.raw\n"
      "printf acl > $S/ro-src/acl.png && setfacl -m u:nobody:--- $S/ro-src/acl.png\n";
  const std::vector<ScriptCase> cases = {
      {"whole", "", "$W $S/mnt/a.png $S/mnt/sub/b.raw >/dev/null", 0, ""},
      {"later-fails", "printf 'old a' > $S/src/a.png && printf 'old b' > $S/src/sub/b.raw",
       changed_while_writing("later", "$W $S/mnt/a.png $S/mnt/sub/b.raw", "$S/src/sub",
                             "rm $S/src/sub/b.raw && mkdir $S/src/sub/b.raw"),
       1, "cannot write '$S/mnt/sub/b.raw': it became a folder while the output was made, so it was left as it is; "
          "'$S/mnt/a.png' was left as before"},
      {"attributes", "", "$W $S/ro/acl.png", 1,
       "cannot write '$S/ro/acl.png': its extended attributes (its access list among them) cannot be kept"},
  };
  auto report = run_script(dir, setup + script_of(cases) + "fusermount -u $S/mnt; fusermount -u $S/ro\n", true);
  if (report.count("bindfs")) GTEST_SKIP() << "bindfs cannot mount here: " << read_text(dir / "logs/bindfs.err");
  expect_script_cases(dir, cases, report);
  EXPECT_TRUE(read_text(dir / "src/a.png") == "old a");
  EXPECT_EQ(kind_of(dir / "src/sub/b.raw"), "folder");
  EXPECT_TRUE(read_text(dir / "ro-src/acl.png") == "acl");
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

// Folders made for a run: an interrupt before the first file is in place
// removes every one the run made, and two runs racing to make the same new
// folders end with one writing and the other told so by the lock, never
// "File exists".
TEST(WriterProgram, MadeFoldersUnderInterruptsAndRaces) {
  ScratchDir dir;
  const Running running =
      start_writer({"--hold", dir / "never", "--frames", "3", "--into", "new/nested/anim"}, dir.path());
  ASSERT_TRUE(wait_for([&] { return has_temporary_in(running.pid, dir / "new/nested/anim"); }));
  ::kill(running.pid, SIGINT);
  const RunResult interrupted = finish_writer(running);
  EXPECT_EQ(interrupted.exit_code, 130);
  EXPECT_TRUE(dir.entries().empty());

  for (int round = 0; round < 4; ++round) {
    const std::string out_dir = "race" + std::to_string(round) + "/a/b";
    const std::string go = dir / ("go" + std::to_string(round));
    const Running first = start_writer({"--hold", go, "--frames", "4", "--into", out_dir}, dir.path());
    const Running second = start_writer({"--hold", go, "--frames", "4", "--into", out_dir}, dir.path());
    // Both are under way (or one has already been refused) when the one
    // holding the folder goes on.
    EXPECT_TRUE(wait_for([&] {
      return has_temporary_in(first.pid, dir / out_dir) || has_temporary_in(second.pid, dir / out_dir);
    })) << out_dir;
    test_support::write_text(go, "");
    for (const RunResult& run : {finish_writer(first), finish_writer(second)}) {
      if (run.exit_code == 0) continue;
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_NE(run.err.find("another run is writing frames there"), std::string::npos) << run.err;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / out_dir), {}), 4) << out_dir;
  }
  EXPECT_TRUE(hidden_files_under(dir.path()).empty());
}

}  // namespace
