#pragma once
// An output that is either complete or absent: a regular file is written
// beside its final name and renamed into place only when complete; a
// device or pipe (/dev/null, a FIFO) and standard output are written directly.

#include <cstdio>
#include <string>
#include <string_view>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an output never committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path);  // false with error() set
    bool open_stdout();
    bool write(const void* data, std::size_t size);
    bool commit();  // flush, close, rename into place

    // SIGINT, SIGTERM, SIGHUP and SIGPIPE remove an output being written
    // before the process ends as the signal would have ended it.
    static void remove_on_signals();
    std::FILE* stream() { return file_; }
    const std::string& error() const { return error_; }

private:
    void fail(std::string_view what);

    std::FILE* file_ = nullptr;
    std::string path_, temp_path_;  // temp_path_ empty when writing directly
    std::string target_path_;       // path_, or the file its symbolic link names
    bool is_stdout_ = false;         // flushed at commit, never closed
    std::string error_;
};
