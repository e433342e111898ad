#include "outputs/quoting.h"
#include "outputs/temporary.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "outputs/interrupts.h"
#include "outputs/output_error.h"
#include "outputs/path_walk.h"

namespace outputs {
namespace {

// Twelve letters and digits from the kernel's random source: 60 bits, not
// guessable from the process id or the time.
std::string random_letters() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz012345";
  unsigned char bytes[12];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw OutputError(std::string("cannot make a temporary name: ") + std::strerror(errno), errno);
    }
    got += static_cast<std::size_t>(n);
  }
  std::string text;
  for (unsigned char b : bytes) text += kAlphabet[b % 32];
  return text;
}

}  // namespace

std::string unpredictable_hidden_name() {
  std::string name(1, '.');
  name += random_letters();
  name += ".tmp";
  return name;
}

void throw_write_failure(const std::string& name, int error) {
  throw OutputError("cannot write " + in_quotes(name) + ": " + std::strerror(error), error);
}

void write_all_bytes(int fd, std::span<const std::uint8_t> bytes, const std::string& name) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_write_failure(name, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

Folder::Folder(const std::string& path, const std::string& for_name) : path_(path) {
  WalkedName walked = walk_name(AT_FDCWD, "", path + "/.", "cannot write " + in_quotes(for_name));
  fd_ = std::move(walked.folder);
}

Folder::Folder(UniqueFd handle, std::string path) : path_(std::move(path)), fd_(std::move(handle)) {}

void Folder::sync(const std::string& for_name, int file_in_it) const {
  const UniqueFd readable(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable && errno == EACCES && file_in_it >= 0) {
    if (::syncfs(file_in_it) != 0) throw_write_failure(for_name, errno);
    return;
  }
  if (!readable) throw_write_failure(for_name, errno);
  if (::fsync(readable.get()) != 0 && errno != EINVAL) throw_write_failure(for_name, errno);
}

namespace {

// Whether the unnamed file open at `fd` can be given a name later through
// /proc/self/fd, the one way open to every caller.
bool can_be_named_later(int fd) {
  struct stat opened {}, through_proc {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  return ::fstat(fd, &opened) == 0 && ::stat(link.c_str(), &through_proc) == 0 &&
         opened.st_dev == through_proc.st_dev && opened.st_ino == through_proc.st_ino;
}

}  // namespace

Temporary::Temporary(std::shared_ptr<const Folder> folder, std::string for_name, mode_t mode)
    : folder_(std::move(folder)), for_name_(std::move(for_name)) {
  // Unnamed where the file system allows it: nothing is in the folder until
  // the file is put in place, so not even SIGKILL leaves it behind.
  fd_ = UniqueFd(::openat(folder_->fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (fd_ && can_be_named_later(fd_.get())) return;
  // Elsewhere (a file system without unnamed files, or one this method
  // cannot name), a file under a name of its own from the start.  Its
  // failures are the ones a file created there meets.
  fd_.reset();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = unpredictable_hidden_name();
    // Created and remembered as one step, so that an interrupt either sees
    // it to remove or finds nothing made.
    UninterruptedStep step;
    fd_ = UniqueFd(::openat(folder_->fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd_) {
      remember(std::move(name));
      return;
    }
    if (errno != EEXIST) break;
  }
  throw_write_failure(for_name_, errno);
}

void Temporary::remember(std::string name) {
  slot_ = remember_temporary(folder_->fd(), name);
  if (slot_ < 0) {
    const int error = errno;
    ::unlinkat(folder_->fd(), name.c_str(), 0);
    throw_write_failure(for_name_, error);
  }
  name_ = std::move(name);
}

void Temporary::give_name() {
  if (!name_.empty()) return;
  const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = unpredictable_hidden_name();
    UninterruptedStep step;
    // A name that is taken (planted) is never replaced: linkat() fails.
    int linked = ::linkat(AT_FDCWD, link.c_str(), folder_->fd(), name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_.get(), "", folder_->fd(), name.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      remember(std::move(name));
      return;
    }
    if (errno != EEXIST) break;
  }
  throw_write_failure(for_name_, errno);
}

Temporary::~Temporary() {
  fd_.reset();
  if (slot_ < 0) return;
  UninterruptedStep step;
  ::unlinkat(folder_->fd(), name_.c_str(), 0);
  forget_temporary(slot_);
}

void Temporary::release() {
  if (slot_ < 0) return;
  forget_temporary(slot_);
  slot_ = -1;
}

int Temporary::discard() {
  if (slot_ < 0) return 0;
  UninterruptedStep step;
  const int error = ::unlinkat(folder_->fd(), name_.c_str(), 0) == 0 ? 0 : errno;
  forget_temporary(slot_);
  slot_ = -1;
  return error;
}

void Temporary::write(std::span<const std::uint8_t> bytes) { write_all_bytes(fd_.get(), bytes, for_name_); }

void Temporary::take_owner_and_mode(uid_t owner, gid_t group, mode_t mode) {
  // The owner first: changing it clears the set-id bits that the mode then
  // puts back.  Only root may give a file away; anyone may keep a group
  // they belong to.  What cannot be kept is left as the caller's own.
  if (::fchown(fd_.get(), owner, group) != 0) (void)!::fchown(fd_.get(), static_cast<uid_t>(-1), group);
  if (::fchmod(fd_.get(), mode & 07777) != 0) throw_write_failure(for_name_, errno);
}

void Temporary::sync() {
  if (::fsync(fd_.get()) != 0) throw_write_failure(for_name_, errno);
}

}  // namespace outputs
