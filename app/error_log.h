// The program's error log, Err.txt in the current folder: created empty (or
// emptied) at every start and never written.  It is opened without
// following a symbolic link and without waiting: a link, a FIFO or anything
// else that is not a regular file counts as a file that cannot be opened,
// and the stream is then left closed, as for any other failure.  So does a
// file that emptying would harm beyond the log: one with other hard links,
// or another user's file in a sticky folder that others may write (one
// that belongs to neither the caller nor the folder's owner).  Such a file
// is left as it is.
#pragma once

#include <fstream>

std::ofstream open_error_log(const char* path);
