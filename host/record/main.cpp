// rosette-record: the program on the modelled PC in virtual time, as fast as
// the host allows, writing the frames it draws as images, an animation or a
// video stream.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "host/common/process_signals.h"
#include "host/common/standard_fds.h"
#include "host/record/options.h"
#include "host/record/output_file.h"
#include "host/record/record.h"
#include "rosette_version.h"

namespace rosette::record {

namespace {
constexpr int exit_ok = 0;

// Whether the recording goes where standard output goes, as with
// --out - or --out /dev/stdout.
bool recording_to_stdout(const Options& o) {
    if (o.to_stdout()) return true;
    struct stat out {}, path {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(o.out.c_str(), &path) == 0 && out.st_dev == path.st_dev &&
           out.st_ino == path.st_ino;
}

int run(int argc, char** argv) {
    reserve_standard_fds();
    // A closed reader and a file-size limit become write errors with a message.
    constexpr std::array<int, 2> write_errors{SIGPIPE, SIGXFSZ};
    install_process_signals(write_errors);
    const auto parsed = parse_options(argc, argv);
    const std::string version = std::string{"rosette-record "} + rosette_version + "\n" + rosette_copyright;
    if (const auto status = answer_command_line({"rosette-record", usage, version}, parsed)) return *status;
    Options options = std::get<Options>(parsed);
    // A name for standard output is standard output: written in place, and
    // the program's own output must not end up in the middle of it.
    if (recording_to_stdout(options)) options.out.assign(1, '-');
    if (options.to_stdout() && ::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "rosette-record: not writing %s to a terminal: give --out a file or a pipe\n",
                     std::string{format_name(options.format)}.c_str());
        return exit_cannot_write;
    }
    (void)add_leave_action(OutputFile::remove_partial);
    const RecordSettings settings{options.quiet ? -1 : options.to_stdout() ? STDERR_FILENO : STDOUT_FILENO,
                                  !options.quiet};
    if (const Status recorded = record(options, settings); !recorded) {
        std::fprintf(stderr, "rosette-record: %s\n", recorded.why().c_str());
        return exit_cannot_write;
    }
    return exit_ok;
}

}  // namespace

}  // namespace rosette::record

int main(int argc, char** argv) { return rosette::record::run(argc, argv); }
