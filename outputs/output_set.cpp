#include "outputs/output_set.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "outputs/file_attributes.h"
#include "outputs/interrupts.h"
#include "outputs/output_error.h"
#include "outputs/path_walk.h"
#include "outputs/quoting.h"

namespace outputs {
namespace {

// The file being replaced, opened only to read its attributes: for reading,
// or for writing when it is write-only to the caller (opening changes
// nothing: it is neither truncated nor written).
UniqueFd open_old_file(const Destination& d) {
  constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd(::openat(d.folder->fd(), d.leaf.c_str(), O_RDONLY | kFlags));
  if (!fd && errno == EACCES) fd = UniqueFd(::openat(d.folder->fd(), d.leaf.c_str(), O_WRONLY | kFlags));
  if (!fd) throw_write_failure(d.name, errno);
  return fd;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_change_time(const struct stat& a, const struct stat& b) {
  return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The mode a replacement is given: the old file's, less the set-ID bits a
// write by the caller would take away (the kernel keeps them only for a
// writer that may set them on any file: root).  Set-group-ID without
// group execution marks a file for locking, not a privilege, and stays.
mode_t mode_after_write(mode_t mode) {
  mode &= 07777;
  if (::geteuid() == 0) return mode;
  mode &= ~static_cast<mode_t>(S_ISUID);
  if ((mode & S_IXGRP) != 0) mode &= ~static_cast<mode_t>(S_ISGID);
  return mode;
}

// Gives the temporary the owner, group, mode and extended attributes of the
// file open at `old_fd` (whose fstat is `old`), and syncs it.
void take_attributes_of(Temporary& t, const Destination& d, int old_fd, const struct stat& old) {
  copy_extended_attributes(old_fd, t.fd(), d.name);
  t.take_owner_and_mode(old.st_uid, old.st_gid, mode_after_write(old.st_mode));
  t.sync();
}

// A name for messages: standard output is named as such.
std::string shown_name(const Destination& d) {
  return d.kind == DestinationKind::standard_output && d.name == "-" ? "standard output" : d.name;
}

[[noreturn]] void throw_in_place_failure(const Destination& d, int error) {
  if (error == EPIPE && d.kind == DestinationKind::standard_output) {
    throw ReaderGoneError("cannot write standard output: its reader has gone", EPIPE);
  }
  throw_write_failure(shown_name(d), error);
}

void write_bytes_in_place(int fd, const Destination& d, std::span<const std::uint8_t> bytes) {
  try {
    write_all_bytes(fd, bytes, shown_name(d));
  } catch (const OutputError& e) {
    throw_in_place_failure(d, e.error_number());
  }
}

// The descriptor an in-place destination is written through, and whether it
// is ours to close.
struct InPlaceWriter {
  int fd = -1;
  UniqueFd owned;
};

InPlaceWriter open_in_place(const Destination& d) {
  InPlaceWriter w;
  if (d.kind == DestinationKind::standard_output) {
    if (std::fflush(stdout) != 0) throw_in_place_failure(d, errno);
    w.fd = STDOUT_FILENO;
  } else if (d.opened_device) {
    w.fd = d.opened_device->get();
  } else {
    // A FIFO: opening waits here for its reader.
    w.owned = UniqueFd(::openat(d.folder->fd(), d.leaf.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!w.owned) throw_in_place_failure(d, errno);
    w.fd = w.owned.get();
  }
  return w;
}

void close_in_place(InPlaceWriter& w, const Destination& d) {
  // close() can report a failed delayed write; only a clean close counts.
  if (w.owned && ::close(w.owned.release()) != 0) throw_in_place_failure(d, errno);
}

// How a file was put in place, and so how it is undone.
enum class Step {
  exchanged,     // exchanged with the old entry, now under the temporary's name
  created,       // nothing was there
  linked_aside,  // no exchange here: the old file kept under a second name, then replaced
  replaced,      // no exchange here and the last of the set: replaced for good
};

struct Placed {
  Step step;
  std::string old_name;  // where the old file is kept until the set is complete, or ""
};

std::string kind_of_entry(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a file";
}

[[noreturn]] void throw_became(const Destination& d, mode_t mode) {
  throw OutputError("cannot write " + in_quotes(d.name) + ": it became " + kind_of_entry(mode) +
                        " while the output was made, so it was left as it is",
                    EEXIST);
}

[[noreturn]] void throw_other_file(const Destination& d) {
  throw OutputError("cannot write " + in_quotes(d.name) + ": it was replaced by another file while the output was "
                        "made, so it was left as it is",
                    EEXIST);
}

bool same_birth(const std::optional<struct statx_timestamp>& a, const std::optional<struct statx_timestamp>& b) {
  return a && b && a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

// The file at the destination as it is just before it is replaced, held
// open: what is judged and what gives its attributes is the entry itself,
// and its inode number cannot pass to another file while it is held.
struct EntryNow {
  UniqueFd fd;
  struct stat info {};
  bool judged_again = false;  // it appeared, or changed, since it was examined
};

// The entry at the destination as it is now, judged: empty when there is
// none.  Only a regular file is replaced, and only the one examined: one
// that became something else, or another file, is left and the run fails.
// The file examined, unchanged since, is replaced as prepared.  One changed
// since (its mode, owner, group, access list or attributes: its change time
// says so) is judged again by the same rules, and the replacement is given
// what it has now (see take_attributes_of), so that a `chmod 600` made
// during the render is kept; that it is still the same file, and not one
// made anew under the same inode number, its birth time shows, and where
// the file system keeps none, a file that changed is left.  A file that
// appeared where there was none is judged as an existing file would have
// been: one that another user made in a sticky folder meanwhile is refused.
std::optional<EntryNow> entry_now(const Destination& d) {
  const int folder = d.folder->fd();
  struct stat seen {};
  if (::fstatat(folder, d.leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_write_failure(d.name, errno);
  }
  if (!S_ISREG(seen.st_mode)) throw_became(d, seen.st_mode);
  EntryNow now;
  if (d.kind == DestinationKind::existing_file) {
    if (!same_file(seen, d.existing)) throw_other_file(d);
    now.judged_again = !same_change_time(seen, d.existing);
  } else {
    now.judged_again = true;
  }
  // One that cannot be opened is judged first, by the rules that say why
  // (read-only to the caller, another user's).
  if (now.judged_again) require_replaceable_file(*d.folder, d.leaf, seen, d.name);
  now.fd = open_old_file(d);
  if (::fstat(now.fd.get(), &now.info) != 0) throw_write_failure(d.name, errno);
  if (!S_ISREG(now.info.st_mode)) throw_became(d, now.info.st_mode);
  if (!same_file(now.info, seen)) throw_other_file(d);
  if (d.kind == DestinationKind::existing_file && !same_change_time(now.info, d.existing)) {
    if (!same_birth(birth_time(now.fd.get(), "", AT_EMPTY_PATH), d.existing_birth)) {
      if (d.existing_birth) throw_other_file(d);
      throw OutputError("cannot write " + in_quotes(d.name) + ": it changed while the output was made, and its file "
                            "system cannot tell whether it is still the file examined, so it was left as it is",
                        EEXIST);
    }
    if (!now.judged_again) require_replaceable_file(*d.folder, d.leaf, now.info, d.name);
    now.judged_again = true;
  }
  return now;
}

// Throws when the entry `name` of `folder` is not the file judged (`now`).
void require_judged_entry(int folder, const std::string& name, const struct stat& now, const Destination& d) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throw_write_failure(d.name, errno);
  if (!S_ISREG(info.st_mode)) throw_became(d, info.st_mode);
  if (!same_file(info, now)) throw_other_file(d);
}

// A rename in the destination's folder failed: one refused by the folder
// itself (made unwritable or immutable meanwhile) names it.
[[noreturn]] void throw_put_failure(const Destination& d, int error) {
  if (error == EACCES || error == EPERM) {
    throw OutputError("cannot write " + in_quotes(d.name) + ": the folder " + in_quotes(d.folder->path()) +
                          " no longer lets a file be put in place there (" + std::strerror(error) + ")",
                      error);
  }
  throw_write_failure(d.name, error);
}

// A file system that cannot exchange names (FUSE, for one): the old file is
// first given a second name, so that it can be put back until the whole set
// is in place, and then replaced.  The last file of a set needs no way back.
// `now` is the entry judged, if any.
Placed put_one_without_exchange(PendingFile& file, bool last, const std::optional<EntryNow>& now) {
  Temporary& t = file.temporary();
  const Destination& d = file.destination();
  const int folder = t.folder().fd();
  if (!now) {
    if (::renameat(folder, t.name().c_str(), folder, d.leaf.c_str()) != 0) throw_put_failure(d, errno);
    return {Step::created, ""};
  }
  if (last) {
    if (::renameat(folder, t.name().c_str(), folder, d.leaf.c_str()) != 0) throw_put_failure(d, errno);
    return {Step::replaced, ""};
  }
  const std::string aside = unpredictable_hidden_name();
  if (::linkat(folder, d.leaf.c_str(), folder, aside.c_str(), 0) != 0) {
    const int error = errno;
    throw OutputError("cannot write " + in_quotes(d.name) + ": its folder's file system can neither exchange names "
                          "nor keep the old file under a second name (" + std::strerror(error) +
                          "), so it was left as it was",
                      error);
  }
  // The entry linked is the one judged: a link or a device put there
  // meanwhile could have been linked as well.
  try {
    require_judged_entry(folder, aside, now->info, d);
  } catch (...) {
    ::unlinkat(folder, aside.c_str(), 0);
    throw;
  }
  if (::renameat(folder, t.name().c_str(), folder, d.leaf.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, aside.c_str(), 0);
    throw_put_failure(d, error);
  }
  return {Step::linked_aside, aside};
}

// Puts one temporary in its destination's place, the entry there judged
// just before (see entry_now).
Placed put_one(PendingFile& file, bool last) {
  Temporary& t = file.temporary();
  const Destination& d = file.destination();
  // An unnamed temporary gets its name in the folder now: a folder that no
  // longer takes a new name refuses it here, and leaves nothing behind.
  try {
    t.give_name();
  } catch (const OutputError& e) {
    throw_put_failure(d, e.error_number());
  }
  const int folder = t.folder().fd();
  // An entry that comes and goes while it is looked at is given up on
  // after a few rounds rather than chased.
  for (int round = 0; round < 3; ++round) {
    const std::optional<EntryNow> now = entry_now(d);
    if (!now) {
      if (::renameat2(folder, t.name().c_str(), folder, d.leaf.c_str(), RENAME_NOREPLACE) == 0) {
        return {Step::created, ""};
      }
      if (errno == EINVAL || errno == ENOSYS) return put_one_without_exchange(file, last, now);
      if (errno != EEXIST) throw_put_failure(d, errno);
      continue;  // made meanwhile: judged as it is
    }
    if (now->judged_again) take_attributes_of(t, d, now->fd.get(), now->info);
    if (::renameat2(folder, t.name().c_str(), folder, d.leaf.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno == EINVAL || errno == ENOSYS) return put_one_without_exchange(file, last, now);
      throw_put_failure(d, errno);
    }
    // What now has the temporary's name is what was there: if it is not
    // the file judged (it was swapped for another in the instant between),
    // it goes back.
    try {
      require_judged_entry(folder, t.name(), now->info, d);
    } catch (const OutputError&) {
      if (::renameat2(folder, t.name().c_str(), folder, d.leaf.c_str(), RENAME_EXCHANGE) == 0) throw;
      const int error = errno;
      throw OutputError("cannot write " + in_quotes(d.name) + ": what took its place while the output was made "
                            "could not be put back (" + std::strerror(error) + ") and is now " +
                            in_quotes(joined_path(t.folder().path(), t.name())),
                        error);
    }
    return {Step::exchanged, t.name()};
  }
  throw OutputError("cannot write " + in_quotes(d.name) + ": it kept changing while it was to be replaced, so it was "
                        "left as it is",
                    EEXIST);
}

// Undoes one step; returns 0, or the errno of an undo that failed.
int undo_one(PendingFile& file, const Placed& placed) {
  Temporary& t = file.temporary();
  const int folder = t.folder().fd();
  const char* target = file.destination().leaf.c_str();
  int done = 0;
  switch (placed.step) {
    case Step::exchanged:
      done = ::renameat2(folder, t.name().c_str(), folder, target, RENAME_EXCHANGE);
      break;
    case Step::created:
      done = ::renameat2(folder, target, folder, t.name().c_str(), RENAME_NOREPLACE);
      if (done != 0 && errno == EINVAL) done = ::renameat(folder, target, folder, t.name().c_str());
      break;
    case Step::linked_aside:
      done = ::renameat(folder, placed.old_name.c_str(), folder, target);
      break;
    case Step::replaced:
      break;
  }
  return done == 0 ? 0 : errno;
}

std::string names_in_quotes(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += in_quotes(names[i]);
  }
  return text;
}

// After a failure: the files put in place so far are put back, and the
// message says what became of each of them.
[[noreturn]] void undo_and_throw(std::span<PendingFile* const> files, const std::vector<Placed>& done,
                                 const OutputError& failure) {
  std::vector<std::string> put_back;
  std::string message = failure.what();
  for (std::size_t i = done.size(); i-- > 0;) {
    const Destination& d = files[i]->destination();
    const int error = undo_one(*files[i], done[i]);
    if (error == 0) {
      put_back.insert(put_back.begin(), d.name);
      continue;
    }
    // What the temporary's name holds now (the old file, after an exchange
    // that could not be undone) is no temporary to remove; it is named.
    files[i]->temporary().release();
    message += "; " + in_quotes(d.name) + " was replaced and could not be put back (" + std::strerror(error) + ")";
    if (!done[i].old_name.empty()) {
      message += ", its old file is " + in_quotes(joined_path(files[i]->temporary().folder().path(), done[i].old_name));
    }
  }
  if (!put_back.empty()) {
    message += "; " + names_in_quotes(put_back) + (put_back.size() == 1 ? " was" : " were") + " left as before";
  }
  throw OutputError(message, failure.error_number());
}

[[noreturn]] void throw_not_confirmed(std::span<PendingFile* const> files, const Folder& folder, int error) {
  std::vector<std::string> names;
  for (PendingFile* file : files) names.push_back(file->destination().name);
  throw OutputError("wrote " + names_in_quotes(names) + (files.size() == 1 ? ", which is" : ", which are") +
                        " in place, but cannot confirm that " + (files.size() == 1 ? "it" : "they") +
                        " would survive a crash: syncing the folder " + in_quotes(folder.path()) + " failed (" +
                        std::strerror(error) + ")",
                    error);
}

// Puts every file in place, or undoes what it did and throws.
void put_all_in_place(std::span<PendingFile* const> files) {
  std::vector<Placed> done;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) done.push_back(put_one(*files[i], i + 1 == files.size()));
  } catch (const OutputError& e) {
    undo_and_throw(files, done, e);
  }
  // Every new file is in place; the old ones, kept under other names, go.
  // One that cannot be removed is named, not left unsaid.
  std::string left_behind;
  int left_error = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Temporary& t = files[i]->temporary();
    const std::string& old_name = done[i].old_name;
    if (!old_name.empty() && ::unlinkat(t.folder().fd(), old_name.c_str(), 0) != 0) {
      left_error = errno;
      left_behind += (left_behind.empty() ? "" : "; ") + in_quotes(files[i]->destination().name) +
                     " is in place, but the file it replaced is left as " +
                     in_quotes(joined_path(t.folder().path(), old_name)) + " (" + std::strerror(left_error) + ")";
    }
    t.release();
  }
  // The files are in place whatever the folders' sync says: a failed sync
  // names them as written, and says what is not known.
  std::set<int> synced;
  for (PendingFile* file : files) {
    const Folder& folder = file->temporary().folder();
    if (!synced.insert(folder.fd()).second) continue;
    try {
      folder.sync(file->destination().name, file->temporary().fd());
    } catch (const OutputError& e) {
      throw_not_confirmed(files, folder, e.error_number());
    }
  }
  if (!left_behind.empty()) throw OutputError(left_behind, left_error);
}

}  // namespace

PendingFile::PendingFile(Destination destination) : destination_(std::move(destination)) {
  folder_ = destination_.folder;
  // A new file is created as any would be (the umask and the folder's
  // default permissions apply); a replacement starts private and takes the
  // old file's mode once written.
  const mode_t mode = destination_.kind == DestinationKind::existing_file ? 0600 : 0666;
  temporary_ = std::make_unique<Temporary>(folder_, destination_.name, mode);
  // The old file's extended attributes and access list are kept now, before
  // anything is rendered, so that one that cannot be kept costs nothing.
  if (destination_.kind == DestinationKind::existing_file) {
    copy_extended_attributes(open_old_file(destination_).get(), temporary_->fd(), destination_.name);
  }
}

void finish_temporary(PendingFile& file) {
  const Destination& d = file.destination();
  if (d.kind == DestinationKind::existing_file) {
    file.temporary().take_owner_and_mode(d.existing.st_uid, d.existing.st_gid, mode_after_write(d.existing.st_mode));
  }
  file.temporary().sync();
}

std::string discard_temporaries(std::span<Temporary* const> temporaries) {
  std::string left;
  for (Temporary* t : temporaries) {
    const int error = t->discard();
    if (error == 0) continue;
    left += "; the temporary of " + in_quotes(t->for_name()) + " could not be removed (" + std::strerror(error) +
            ") and is left as " + in_quotes(joined_path(t->folder().path(), t->name()));
  }
  return left;
}

namespace {

// Runs `step`; when it fails, the temporaries of `files` go, and the
// failure's message names any that cannot.
template <typename Step>
void discarding_temporaries_on_failure(std::span<PendingFile* const> files, const Step& step) {
  std::vector<Temporary*> temporaries;
  for (PendingFile* file : files) temporaries.push_back(&file->temporary());
  try {
    step();
  } catch (const ReaderGoneError&) {
    discard_temporaries(temporaries);
    throw;
  } catch (const OutputError& e) {
    const std::string left = discard_temporaries(temporaries);
    if (left.empty()) throw;
    throw OutputError(e.what() + left, e.error_number());
  }
}

}  // namespace

void put_in_place(std::span<PendingFile* const> files, const std::function<void()>& report) {
  {
    // No interrupt cuts the set in two: its cleanup waits for the whole set
    // to be in place and reported, or finds none of it done.
    UninterruptedStep step;
    if (!interrupt_arrived()) {
      discarding_temporaries_on_failure(files, [&] { put_all_in_place(files); });
      if (report) report();
      return;
    }
  }
  // An interrupt came first: nothing is put in place, and the cleanup, free
  // to run now, ends the program.
  wait_for_interrupt_to_end_the_run();
}

void write_in_place(const Destination& d, std::span<const std::uint8_t> bytes) {
  InPlaceWriter w = open_in_place(d);
  write_bytes_in_place(w.fd, d, bytes);
  close_in_place(w, d);
}

void copy_in_place(const Destination& d, int fd) {
  InPlaceWriter w = open_in_place(d);
  std::vector<std::uint8_t> chunk(1 << 20);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw OutputError("cannot read back the temporary of " + in_quotes(d.name) + ": " + std::strerror(errno), errno);
    }
    if (n == 0) break;
    write_bytes_in_place(w.fd, d, std::span(chunk.data(), static_cast<std::size_t>(n)));
    at += n;
  }
  close_in_place(w, d);
}

OutputSet::OutputSet(const std::vector<std::string>& names) : OutputSet([&] {
  std::vector<Destination> examined;
  for (const std::string& name : names) examined.push_back(examine_destination(name));
  return examined;
}()) {}

OutputSet::OutputSet(std::vector<Destination> destinations) : destinations_(std::move(destinations)) {
  refuse_repeated_destinations(destinations_);
  for (const Destination& d : destinations_) {
    if (d.is_replaced()) pending_.push_back(std::make_unique<PendingFile>(d));
  }
}

void OutputSet::write_all(const std::vector<std::vector<std::uint8_t>>& contents, const std::function<void()>& report) {
  std::vector<PendingFile*> files;
  for (auto& p : pending_) files.push_back(p.get());
  discarding_temporaries_on_failure(files, [&] {
    std::size_t next = 0;
    for (std::size_t i = 0; i < destinations_.size(); ++i) {
      if (!destinations_[i].is_replaced()) continue;
      PendingFile& file = *pending_[next++];
      file.temporary().write(contents[i]);
      finish_temporary(file);
    }
    for (std::size_t i = 0; i < destinations_.size(); ++i) {
      if (!destinations_[i].is_replaced()) write_in_place(destinations_[i], contents[i]);
    }
  });
  put_in_place(files, report);
}

bool OutputSet::uses_standard_output() const {
  for (const Destination& d : destinations_) {
    if (d.kind == DestinationKind::standard_output) return true;
  }
  return false;
}

}  // namespace outputs
