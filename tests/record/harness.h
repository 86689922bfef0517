#pragma once
// Runs rosette-record as a person would, in a fresh directory, and keeps
// what the program drew on a model of its own as the reference.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/vga.h"
#include "tests/common/process.h"

namespace rosette::record {

using tests::Outcome;

// A directory of its own, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& path() const { return dir_; }
    std::vector<std::string> entries() const;  // sorted

private:
    std::string dir_;
};

struct RunSetup {
    std::uint64_t file_size_bytes = 0;  // RLIMIT_FSIZE when not 0 (SIGXFSZ left at its default)
    bool stdout_reader_gone = false;     // standard output a pipe whose reader has closed it
    bool stdout_terminal = false;        // standard output a pseudo-terminal; what reaches it is Outcome::out
    std::string stdout_path;             // a file to open for standard output instead, e.g. /dev/full
    std::vector<int> ignored;            // signals ignored when it starts, as nohup or `trap ''` leave them
};

// Runs it to its end; a run past `limit_seconds` is killed and fails the test.
Outcome run_record(const std::vector<std::string>& args, const RunSetup& setup = {}, int limit_seconds = 100);

// Starts rosette-record with its output thrown away, for a test to signal.
int start_record(const std::vector<std::string>& args, const std::vector<int>& ignored = {});

// Starts any program (found on PATH), its output thrown away; and runs one
// to its end, its exit status or -1, killed past `limit_seconds`.
int start_command(const std::vector<std::string>& argv);
int run_command(const std::vector<std::string>& argv, int limit_seconds = 60);

// Waits (within a generous bound) until process `pid` has its output open in
// `directory`: by then its signal handling is in place. False, with a
// message, when it never does or has ended.
bool wait_until_writing(int pid, const std::string& directory);

using tests::wait_bounded;

std::string read_file(const std::string& path);

// One frame of the reference run: the screen as scan-out gives it, and the planes.
struct Screen {
    std::vector<std::uint8_t> rgb;  // 320 x 200 x 3
    std::array<std::vector<std::uint8_t>, 4> planes;
    std::array<std::uint8_t, 3> pixel(int x, int y) const;
    unsigned value(int x, int y) const;  // the 4-bit pixel value from the planes
};

// Frames 0 .. count-1 of a run on the model, each taken once it is drawn.
std::vector<Screen> reference_frames(std::uint64_t count);

}  // namespace rosette::record
