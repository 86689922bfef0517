#pragma once
// Whole writes to a file descriptor: EINTR and partial writes are retried.

#include <string_view>

namespace rosette {

// The count written (all of it), or -1 on an error.
int write_all(int fd, std::string_view bytes);

}  // namespace rosette
