#pragma once
// An output that is either complete or absent, changed only as a shell's `>`
// would change it. A regular file is written unnamed (O_TMPFILE) or under a
// partial name beside the file its links name, and takes its name only when
// complete, with the mode and owner of the file it replaces; a file with
// other hard links is refused, since a new file would part them. A device,
// a FIFO and standard output are written directly.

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

    bool open(const std::string& path);  // false with error() set
    bool open_stdout();
    bool write(const void* data, std::size_t size);
    bool commit();  // flush, close, put into place

    // Whether bytes already written can be overwritten before commit: a file
    // of our own, not standard output, a device or a FIFO.
    bool can_patch() const { return file_ && !is_stdout_ && owned_; }
    bool patch(std::uint64_t offset, const void* data, std::size_t size);

    // Removes the named partial file being written, if any: for a signal
    // handler, async-signal-safe.
    static void remove_partial();
    const std::string& error() const { return error_; }

private:
    void fail(std::string_view what);
    bool open_directly(const std::string& path);
    bool open_beside(const std::string& target);
    bool open_partial();
    bool link_into_place();

    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::string path_;         // as given, for messages
    std::string target_path_;  // the file path_'s links name
    std::string partial_path_;  // the name it is written under, when not unnamed
    bool unnamed_ = false;      // O_TMPFILE: no name until complete
    bool target_exists_ = false;
    bool is_stdout_ = false;  // flushed at commit, never closed
    bool owned_ = false;      // a new file of ours, not yet in place
    std::string error_;
};

}  // namespace rosette::record
