#include "app/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The folder that holds `path`, opened only to look at it.
int open_folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the file `info`, found in the folder `folder`, is one emptying it
// would harm beyond this log: a file with other names (each would be
// emptied with it), or, in a sticky folder others may write, a file that
// belongs to neither us nor the folder's owner (planted there, as the
// kernel's protected-regular rule sees it).
bool is_someone_elses(const struct stat& info, const struct stat& folder) {
  if (info.st_nlink > 1) return true;
  const bool shared_folder = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return shared_folder && info.st_uid != ::geteuid() && info.st_uid != folder.st_uid;
}

}  // namespace

std::ofstream open_error_log(const char* path) {
  std::ofstream log;
  const std::string text = path;
  const int folder_fd = open_folder_of(text);
  if (folder_fd < 0) return log;
  const std::size_t slash = text.rfind('/');
  const std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
  // O_NOFOLLOW: a planted link is not followed to truncate its target.
  // O_NONBLOCK: a FIFO with no reader fails at once instead of waiting.
  // Opened in the folder examined, so the file checked is the one in it.
  const int fd =
      ::openat(folder_fd, leaf.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info {}, folder {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && ::fstat(folder_fd, &folder) == 0 && S_ISREG(info.st_mode) &&
      !is_someone_elses(info, folder)) {
    // The stream opens the very file checked above, through the descriptor's
    // name, so nothing can be swapped in between; opening it truncates it.
    log.open("/proc/self/fd/" + std::to_string(fd), std::ios::out | std::ios::trunc);
  }
  if (fd >= 0) ::close(fd);
  ::close(folder_fd);
  return log;
}
