// Test support: shell scripts that run a built program in a scratch folder,
// for what only a shell sets up well (other users, mounts, limits,
// descriptors), and the check of each run's status and its one line of
// error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support/program_run.h"
#include "test_support/scratch_dir.h"

namespace test_support {

// Runs `script` with sh, $S the scratch folder and each of `variables` set
// (the program under test among them), in a private mount namespace when
// `private_mounts`; each line it prints as "key value" becomes an entry of
// the result.
inline std::map<std::string, std::string> run_script(const ScratchDir& dir,
                                                     const std::vector<std::pair<std::string, std::string>>& variables,
                                                     const std::string& script, bool private_mounts) {
  std::ofstream(dir / "script.sh") << script;
  std::string command = "S='" + dir.path().string() + "' ";
  for (const auto& [name, value] : variables) command += name + "='" + value + "' ";
  command += std::string(private_mounts ? "unshare -m --propagation private " : "") + "sh " + (dir / "script.sh") +
             " > " + (dir / "report") + " 2>" + (dir / "script.err");
  EXPECT_EQ(std::system(command.c_str()), 0) << file_text(dir / "script.err");
  std::map<std::string, std::string> report;
  std::istringstream lines(file_text(dir / "report"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  for (const char* name : {"script.sh", "report", "script.err"}) std::filesystem::remove(dir / name);
  return report;
}

// `text` with $S replaced by the scratch folder.
inline std::string with_scratch(std::string text, const ScratchDir& dir) {
  for (std::size_t at; (at = text.find("$S")) != std::string::npos;) text.replace(at, 2, dir.path().string());
  return text;
}

// Shell text that waits (at most 10 s) for a temporary of the program $pid
// in folder $1: the destinations were examined and the output is being
// made.  Where the file system allows, the temporary has no name yet and is
// seen among the program's open files; elsewhere it is a hidden file.
inline const std::string kAwaitTemporary =
    "await_temporary() {\n"
    "  i=0; d=$(cd \"$1\" && pwd -P)\n"
    "  while [ $i -lt 2000 ]; do\n"
    "    for f in \"$1\"/.*.tmp; do [ -e \"$f\" ] && return 0; done\n"
    "    for f in /proc/$pid/fd/*; do case $(readlink \"$f\") in \"$d\"/\\#*) return 0 ;; esac; done\n"
    "    i=$((i + 1)); sleep 0.005\n"
    "  done\n"
    "  return 1\n"
    "}\n";

// The runs of a script, one per case: each prints its status as "key N",
// and its standard error goes to $S/logs/key.err.
struct ScriptCase {
  std::string key, setup, run;  // shell text; $S is the scratch folder
  int exit_code;
  std::string says;  // in its one line of error; empty: nothing on standard error
};

inline void expect_script_cases(const ScratchDir& dir, const std::vector<ScriptCase>& cases,
                                std::map<std::string, std::string>& report) {
  for (const ScriptCase& c : cases) {
    EXPECT_EQ(report[c.key], std::to_string(c.exit_code)) << c.key;
    const std::string err = file_text(dir / ("logs/" + c.key + ".err"));
    if (c.says.empty()) {
      EXPECT_EQ(err, "") << c.key;
      continue;
    }
    EXPECT_NE(err.find(with_scratch(c.says, dir)), std::string::npos) << c.key << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.key << ": " << err;
  }
}

inline std::string script_of(const std::vector<ScriptCase>& cases) {
  std::string script = "set -u\nmkdir -p $S/logs\n";
  for (const ScriptCase& c : cases) {
    script += c.setup + "\n(" + c.run + ") 2>$S/logs/" + c.key + ".err; echo \"" + c.key + " $?\"\n";
  }
  return script;
}

}  // namespace test_support
