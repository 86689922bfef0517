#pragma once
// Runs rosette-record as a person would, in a fresh directory, and keeps
// what the program drew on a model of its own as the reference.

#include <cstdint>
#include <string>
#include <vector>

#include "machine/vga.h"

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out, err;
};

// A directory of its own, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> entries() const;  // sorted

private:
    std::string dir_;
};

struct RunLimits {
    std::uint64_t file_size_bytes = 0;  // RLIMIT_FSIZE when not 0: writes beyond it fail with EFBIG
};

Outcome run_record(const std::vector<std::string>& args, const RunLimits& limits = {});

// Starts rosette-record with its output thrown away, for a test to signal.
int start_record(const std::vector<std::string>& args);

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
