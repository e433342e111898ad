#include "app/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support/scratch_dir.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ErrorLog, RegularFileIsCreatedOrEmptied) {
  test_support::ScratchDir dir;
  const std::string log = dir / "Err.txt";
  {
    std::ofstream stream = open_error_log(log.c_str());
    EXPECT_TRUE(stream.is_open());
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(log));
  std::ofstream(log) << "left by an earlier run";
  std::ofstream stream = open_error_log(log.c_str());
  EXPECT_TRUE(stream.is_open());
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

// A link is not followed (its target is neither created nor emptied), and a
// FIFO does not make start-up wait for a reader: both count as "cannot
// open", which leaves the stream closed.
TEST(ErrorLog, LinksAndFifosCountAsCannotOpen) {
  test_support::ScratchDir dir;
  std::ofstream(dir / "precious") << "keep me";
  std::filesystem::create_symlink(dir / "precious", dir / "to-file");
  std::filesystem::create_symlink(dir / "absent", dir / "to-nothing");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_directories(dir.path() / "folder");
  for (const char* name : {"to-file", "to-nothing", "fifo", "folder"}) {
    std::ofstream stream = open_error_log((dir / name).c_str());
    EXPECT_FALSE(stream.is_open()) << name;
  }
  EXPECT_EQ(read_text(dir / "precious"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "folder", "precious", "to-file", "to-nothing"}));
}

// A file with other names is left as it is: emptying it would empty them.
TEST(ErrorLog, FileWithOtherHardLinksCountsAsCannotOpen) {
  test_support::ScratchDir dir;
  std::ofstream(dir / "precious") << "keep me";
  std::filesystem::create_hard_link(dir / "precious", dir / "Err.txt");
  std::ofstream stream = open_error_log((dir / "Err.txt").c_str());
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(read_text(dir / "precious"), "keep me");
  EXPECT_EQ(read_text(dir / "Err.txt"), "keep me");
}

// In a sticky folder that others may write, a file of a user who is neither
// the caller nor the folder's owner is left as it is, even by root; the
// caller's own file, or the folder owner's, is emptied as anywhere.
TEST(ErrorLog, AnotherUsersFileInAStickyFolderCountsAsCannotOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file and the folder to other users";
  constexpr uid_t kNobody = 65534, kOther = 65533;
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner, file_owner;
    bool emptied;
  };
  const Case cases[] = {
      {"another user's, world-writable", 01777, 0, kNobody, false},
      {"another user's, group-writable", 01770, kOther, kNobody, false},
      {"the folder owner's", 01777, kNobody, kNobody, true},
      {"the caller's own", 01777, kNobody, 0, true},
      {"another user's, not sticky", 0777, 0, kNobody, true},
      {"another user's, sticky but private", 01755, kOther, kNobody, true},
  };
  for (const Case& c : cases) {
    test_support::ScratchDir dir;
    const std::filesystem::path shared = dir.path() / "shared";
    std::filesystem::create_directories(shared);
    const std::string log = shared / "Err.txt";
    std::ofstream(log) << "theirs";
    ASSERT_EQ(::chown(log.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    std::ofstream stream = open_error_log(log.c_str());
    EXPECT_EQ(stream.is_open(), c.emptied) << c.what;
    EXPECT_EQ(read_text(log), c.emptied ? "" : "theirs") << c.what;
  }
}

}  // namespace
