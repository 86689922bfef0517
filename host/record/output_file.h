#pragma once
// An output that is either complete or absent, changed only as a shell's `>`
// would change it. A regular file is written unnamed (O_TMPFILE) or under a
// partial name beside the file its links name, and takes its name only when
// complete, with the mode and owner of the file it then replaces, never
// wider; a file with other hard links is refused, since a new file would part
// them. The directory is resolved once, when the output is opened: whatever
// is renamed or linked in its place later is not followed. A device, a FIFO
// and standard output are written directly.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rosette::record {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output never committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    [[nodiscard]] bool open(const std::string& path);  // false with error() set
    [[nodiscard]] bool open_stdout();
    [[nodiscard]] bool write(const void* data, std::size_t size);
    [[nodiscard]] bool commit();  // flush, close, put into place

    // Whether bytes already written can be overwritten before commit: a file
    // of our own, or standard output on a regular file (`> out`, not `>>`);
    // not a device, a FIFO or a pipe. The offset counts from our first byte.
    bool can_patch() const { return file_ && patch_fd_ >= 0; }
    [[nodiscard]] bool patch(std::uint64_t offset, const void* data, std::size_t size);

    // Removes the named partial file being written, if any: for a signal
    // handler, async-signal-safe.
    static void remove_partial();
    const std::string& error() const { return error_; }

private:
    void fail(std::string_view what);
    bool open_directly(const std::string& path);
    bool open_beside(const std::string& target);
    bool create_partial();
    bool put_into_place(int fd);
    bool set_owner_and_mode(int fd, bool replacing, const struct ::stat& replaced);
    bool link_as_partial(int fd);

    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::string path_;          // as given, for messages
    int dir_fd_ = -1;           // the directory the file goes into, once resolved
    std::string dir_;           // its path, for messages
    std::string base_;          // the file's name in it
    std::string partial_name_;  // the name in it that it is written under, when not unnamed
    bool unnamed_ = false;      // O_TMPFILE: no name until complete
    bool is_stdout_ = false;    // flushed at commit, never closed
    int patch_fd_ = -1;         // where can_patch() holds
    off_t patch_base_ = 0;      // the offset of our first byte in it
    std::string error_;
};

}  // namespace rosette::record
