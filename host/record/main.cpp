// rosette-record: the program on the modelled PC in virtual time, as fast as
// the host allows, writing the frames it draws as images, an animation or a
// video stream.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>

#include "host/record/options.h"
#include "host/record/output_file.h"
#include "host/record/record.h"

namespace {
constexpr int exit_ok = 0;
constexpr int exit_cannot_write = 1;
constexpr int exit_usage = 2;

// Whether the recording goes where standard output goes, as with
// --out - or --out /dev/stdout.
bool recording_to_stdout(const Options& o) {
    if (o.to_stdout()) return true;
    struct stat out {}, path {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(o.out.c_str(), &path) == 0 && out.st_dev == path.st_dev &&
           out.st_ino == path.st_ino;
}
}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse_options(argc, argv);
    if (std::holds_alternative<HelpWanted>(parsed)) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return exit_ok;
    }
    if (const auto* complaint = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "rosette-record: %s (try --help)\n", complaint->c_str());
        return exit_usage;
    }
    Options options = std::get<Options>(parsed);
    // A name for standard output is standard output: written in place, and
    // the program's own output must not end up in the middle of it.
    if (recording_to_stdout(options)) options.out.assign(1, '-');
    OutputFile::remove_on_signals();
    const RecordSettings settings{options.to_stdout() ? STDERR_FILENO : STDOUT_FILENO, true};
    std::string error;
    if (!record(options, settings, error)) {
        std::fprintf(stderr, "rosette-record: %s\n", error.c_str());
        return exit_cannot_write;
    }
    return exit_ok;
}
