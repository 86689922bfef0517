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
// the whole) where a long name would not leave room. Its writer holds an
// exclusive flock on it for as long as the name exists.
std::string partial_name(const std::string& base, unsigned n);
constexpr unsigned partial_names = 1000;  // n is below this

// Takes the lock on `fd`, just created as `name` in directory `dir_fd`, and
// tells whether the name still holds it: a clean-up in another process may
// have judged it in between. Waits while that clean-up holds the lock; where
// the file system has no locks, goes on without one.
bool lock_partial(int dir_fd, const std::string& name, int fd);

// Removes the partial files of `base` in directory `dir_fd` that a recording
// killed outright (SIGKILL) left behind: a regular file of this user's, with
// no other link, a name that a recording could have given it and no lock on
// it. A symbolic link is never followed, whoever's it is.
void remove_stale_partials(int dir_fd, const std::string& base);

}  // namespace rosette::record
