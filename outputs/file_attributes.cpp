#include "outputs/file_attributes.h"

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "outputs/output_error.h"
#include "outputs/quoting.h"

namespace outputs {
namespace {

// libattr reports each failure through this; the first errno is kept.
struct FirstError {
  error_context context;
  int error = 0;
};

void note_error(error_context* context, const char* /*format*/, ...) {
  auto* first = reinterpret_cast<FirstError*>(context);
  if (first->error == 0) first->error = errno;
}

// Everything but what the table marks as one file system's own, and the
// file's capabilities, which the kernel takes away from a file whenever it
// is written: new content is never given the old content's privileges.
// The access list is copied with the rest, as an attribute.
int is_copied(const char* name, error_context* context) {
  if (std::strcmp(name, "security.capability") == 0) return 0;
  return attr_copy_action(name, context) == ATTR_ACTION_SKIP ? 0 : 1;
}

// The names of the extended attributes of the file open at `fd`.
std::vector<std::string> attribute_names(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (got <= 0) return {};
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
}

}  // namespace

void copy_extended_attributes(int from_fd, int to_fd, const std::string& for_name) {
  // What the replacement already holds of what is copied goes first: a new
  // file takes its folder's default access list, and one given the old
  // file's attributes before may be given them again as they are now.
  // The file it replaces may have had none, and then neither has the
  // replacement.
  FirstError ignored{{note_error, nullptr, nullptr}, 0};
  for (const std::string& name : attribute_names(to_fd)) {
    if (!is_copied(name.c_str(), &ignored.context)) continue;
    if (::fremovexattr(to_fd, name.c_str()) == 0 || errno == ENODATA) continue;
    const int error = errno;
    throw OutputError("cannot write " + in_quotes(for_name) + ": " +
                          (name == "system.posix_acl_access" ? std::string("the access list its folder gives new files")
                                                             : "the attribute " + in_quotes(name) + " of the new file") +
                          " cannot be taken off (" + std::strerror(error) + "), so it was left as it was",
                      error);
  }
  FirstError first{{note_error, nullptr, nullptr}, 0};
  errno = 0;
  if (attr_copy_fd(for_name.c_str(), from_fd, for_name.c_str(), to_fd, is_copied, &first.context) == 0) return;
  const int error = first.error != 0 ? first.error : (errno != 0 ? errno : EIO);
  throw OutputError("cannot write " + in_quotes(for_name) +
                        ": its extended attributes (its access list among them) cannot be kept (" +
                        std::strerror(error) + "), so it was left as it was",
                    error);
}

}  // namespace outputs
