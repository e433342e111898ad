// velmora-output-writer: a program for the output library's whole-program
// tests, and for nothing else.  It writes through the library as the
// programs do, so that the tests can judge the library's rules from outside
// a process: its exit status, its one line of error, and what it leaves.
//
//   velmora-output-writer [--bytes N] [--hold PATH] NAME...
//   velmora-output-writer [--bytes N] [--hold PATH] --frames N --into FOLDER [NAME...]
//
// Every output holds N bytes (4096 unless asked otherwise), each the letter
// 'w'.  The NAMEs are one set, written whole or not at all.  With --frames,
// FOLDER is made (with any missing folder above it) and locked, and the
// destinations of its files frame_0000 to frame_N-1, then those of the set,
// are examined before anything is written; the frames are then written one
// after the other, each whole, and the set last.
//
// --hold PATH: once the destinations are examined and the first
// temporaries made, waits (at most a minute) until PATH exists, as a program
// busy making what it writes would, so that a test can change the
// destinations or send a signal meanwhile.
//
// Exit status: 0; 1 when an output cannot be written; 2 for a mistake of
// usage or an output named twice; 141 when standard output's reader has
// gone; 128 + the signal's number when interrupted.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "outputs/destination.h"
#include "outputs/folders.h"
#include "outputs/interrupts.h"
#include "outputs/output_error.h"
#include "outputs/output_set.h"
#include "outputs/quoting.h"
#include "outputs/standard_streams.h"

namespace {

constexpr const char* kProgramName = "velmora-output-writer";
constexpr int kExitOutputFailed = 1;
constexpr int kExitBadUsage = 2;
constexpr int kExitReaderGone = 128 + SIGPIPE;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Request {
  std::size_t bytes = 4096;
  std::string hold;
  int frames = 0;
  std::string into;
  std::vector<std::string> names;
};

void print_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, outputs::terminal_safe(message).c_str());
}

long long number_of(const std::string& option, const std::string& text, long long largest) {
  long long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > largest) {
    throw UsageError(option + " takes a number from 0 to " + std::to_string(largest) + ", not " +
                     outputs::in_quotes(text));
  }
  return value;
}

Request read_request(const std::vector<std::string>& args) {
  Request r;
  bool names_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (names_only || a == "-" || !a.starts_with("--")) {
      r.names.push_back(a);
      continue;
    }
    if (a == "--") {
      names_only = true;
      continue;
    }
    if (i + 1 == args.size()) throw UsageError(a + " needs a value");
    const std::string& value = args[++i];
    if (a == "--bytes") {
      r.bytes = static_cast<std::size_t>(number_of(a, value, 1LL << 30));
    } else if (a == "--hold") {
      r.hold = value;
    } else if (a == "--frames") {
      r.frames = static_cast<int>(number_of(a, value, 9999));
    } else if (a == "--into") {
      r.into = value;
    } else {
      throw UsageError("unknown option " + outputs::in_quotes(a));
    }
  }
  if ((r.frames > 0) != !r.into.empty()) throw UsageError("--frames and --into go together");
  if (r.frames == 0 && r.names.empty()) throw UsageError("nothing to write: name the outputs, or --frames and --into");
  return r;
}

// Waits until `path` exists, for at most a minute.
void hold_until(const std::string& path) {
  if (path.empty()) return;
  for (int i = 0; i < 12000 && ::access(path.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string frame_name(int index) {
  std::string number = std::to_string(index);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return "frame_" + number;
}

// Writes the set, reporting each name once it is in place ("wrote 'a b'"),
// on standard error when the set itself goes to standard output.
void write_set(outputs::OutputSet& set, const std::vector<std::uint8_t>& content) {
  const std::vector<std::vector<std::uint8_t>> contents(set.destinations().size(), content);
  std::FILE* report = set.uses_standard_output() ? stderr : stdout;
  set.write_all(contents, [&] {
    for (const outputs::Destination& d : set.destinations()) {
      std::fprintf(report, "wrote %s\n", outputs::quoted_if_needed(d.name).c_str());
    }
  });
}

int write_outputs(const Request& r) {
  const std::vector<std::uint8_t> content(r.bytes, 'w');
  if (r.frames == 0) {
    outputs::OutputSet set(r.names);
    hold_until(r.hold);
    write_set(set, content);
    outputs::mark_run_complete();
    return 0;
  }

  outputs::MadeFolders folders(r.into);
  const outputs::FolderLock lock(folders, "frames");
  const auto frame_destination = [&](int index) {
    return outputs::examine_destination_in(folders.folder(), frame_name(index), r.into + "/" + frame_name(index));
  };
  for (int i = 0; i < r.frames; ++i) frame_destination(i);
  std::optional<outputs::OutputSet> set;
  if (!r.names.empty()) set.emplace(r.names);
  for (int i = 0; i < r.frames; ++i) {
    // Each frame's name is looked up again just before it is written.
    outputs::OutputSet frame(std::vector<outputs::Destination>{frame_destination(i)});
    if (i == 0) hold_until(r.hold);
    frame.write_all({content}, [&] { folders.keep(); });
  }
  std::printf("wrote %d frames to %s\n", r.frames, outputs::quoted_if_needed(r.into).c_str());
  if (set) write_set(*set, content);
  outputs::mark_run_complete();
  return 0;
}

int run(const std::vector<std::string>& args) {
  try {
    return write_outputs(read_request(args));
  } catch (const UsageError& e) {
    print_error(std::string(e.what()) + "; usage: " + kProgramName +
                " [--bytes N] [--hold PATH] [--frames N --into FOLDER] NAME...");
    return kExitBadUsage;
  } catch (const outputs::ReaderGoneError&) {
    return kExitReaderGone;
  } catch (const outputs::RepeatedOutputError& e) {
    print_error(e.what());
    return kExitBadUsage;
  } catch (const std::exception& e) {
    print_error(e.what());
    return kExitOutputFailed;
  }
}

// A report that never reached standard output is a failure; a reader that
// went away ends the run with 141.
int finish_standard_output(int status) {
  const std::optional<std::string> failure = outputs::close_standard_output();
  if (!failure) return status;
  if (outputs::standard_output_reader_gone()) return status == 0 ? kExitReaderGone : status;
  print_error("cannot write standard output: " + *failure);
  return status == 0 ? kExitOutputFailed : status;
}

}  // namespace

int main(int argc, char** argv) {
  outputs::keep_standard_streams_taken();
  outputs::buffer_standard_output();
  outputs::start_interrupt_thread();
  return finish_standard_output(run(std::vector<std::string>(argv + 1, argv + argc)));
}
