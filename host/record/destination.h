#pragma once
// Where a recording's file goes and the names it is written under meanwhile.

#include <optional>
#include <string>

namespace rosette::record {

// The file `path` names once its symbolic links are followed (a dangling
// link names the file it would point to); nullopt with errno set, ELOOP for
// a loop, when it cannot be found.
std::optional<std::string> follow_links(const std::string& path);

std::string directory_of(const std::string& path);  // "." for a bare name
std::string base_name(const std::string& path);

// The name a recording of `base` by this process is written under before it
// is complete: "<base>.partial-<pid>-<n>", the base cut short (with a hash of
// the whole) where a long name would not leave room.
std::string partial_name(const std::string& base, unsigned n);

// Removes the partial files of `base` in `directory` whose process has gone:
// what a recording killed outright (SIGKILL) leaves behind.
void remove_stale_partials(const std::string& directory, const std::string& base);

}  // namespace rosette::record
