/*
 * Works out where a recording really lands and names the temporary file it is built under.
 * follow_links turns a path into the file behind its symbolic links, while directory_of and
 * base_name split a path at its last slash. partial_name and remove_stale_partials share one
 * prefix builder, so a later run recognises what an earlier one left for the same base.
 */
#include "host/record/destination.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <vector>

namespace rosette::record {

namespace {

// As many links as the kernel follows before it says ELOOP.
constexpr int max_links = 40;
// Room for ".partial-<pid>-<n>" and a hash within the usual 255-byte name.
constexpr std::size_t max_kept_base = 200;

// The longest result is 200 + 1 + 8 + 9 = 218 bytes, which leaves 37 of 255 for the pid, the dash
// and the number.
std::string partial_prefix(const std::string& base) {
    if (base.size() <= max_kept_base) return base + ".partial-";
    std::uint32_t hash = 2'166'136'261u;  // FNV-1a: tells apart long names that share a beginning
    for (const char c : base) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16'777'619u;
    char hex[9] = {};
    const auto end = std::to_chars(hex, hex + 8, hash, 16).ptr;
    return base.substr(0, max_kept_base) + "." + std::string(hex, end) + ".partial-";
}

}  // namespace

std::optional<std::string> follow_links(const std::string& path) {
    std::string p = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            // A missing file is an answer, not a failure: it may be about to be created.
            if (errno == ENOENT) return p;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) return p;
        if (links == max_links) {
            errno = ELOOP;
            return std::nullopt;
        }
        // One byte more than the reported length, so a full buffer shows that the target grew; a
        // link whose size is reported as 0 gets 255.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) == target.size()) {  // it changed while read
            errno = EAGAIN;
            return std::nullopt;
        }
        const std::string to(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's own directory: /a/l pointing to b/c becomes
        // /a/b/c.
        p = to.starts_with('/') ? to : directory_of(p) + "/" + to;
    }
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string partial_name(const std::string& base, unsigned n) {
    return partial_prefix(base) + std::to_string(::getpid()) + "-" + std::to_string(n);
}

// An owner is gone when kill with signal 0 fails with ESRCH; a live process of another user gives
// EPERM, so its file stays.
void remove_stale_partials(const std::string& directory, const std::string& base) {
    const std::string prefix = partial_prefix(base);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;  // then nothing can be removed there either
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        const std::string_view rest = name.substr(prefix.size());
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc{} || end == rest.data() + rest.size() || *end != '-') continue;
        const std::string_view n = rest.substr(static_cast<std::size_t>(end - rest.data()) + 1);
        if (n.empty() || n.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // Our own number can only be an earlier process's: this one has written nothing yet.
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) stale.emplace_back(name);
    }
    ::closedir(dir);
    // Unlinked only after the scan, so the directory does not change under readdir.
    for (const auto& name : stale) (void)::unlink((directory + "/" + name).c_str());
}

}  // namespace rosette::record
