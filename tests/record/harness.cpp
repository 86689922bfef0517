#include "tests/record/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "driver/demo.h"
#include "machine/machine.h"
#include "tests/common/process.h"

namespace rosette::record {

// An unset or empty TMPDIR means /tmp. mkdtemp writes the final name over the X's in place, so the
// path is stored after that call, not before.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string{base && *base ? base : "/tmp"} + "/rosette-record-test-XXXXXX";
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = t;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Sorted because readdir promises no order. Hidden files are listed too; a directory that cannot
// be opened gives an empty list.
std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string, which run_record relies on when standard
// output went elsewhere.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// The tool's path followed by the arguments.
std::vector<std::string> command_line(const std::vector<std::string>& args) {
    std::vector<std::string> words{ROSETTE_RECORD};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Called between fork and exec: an ignored signal stays ignored across exec, and the test process
// keeps its own settings.
void ignore_in_child(const std::vector<int>& ignored) {
    for (const int sig : ignored) std::signal(sig, SIG_IGN);
}

// Standard output and error to /dev/null.
void quiet_in_child() {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
}

}  // namespace

Outcome run_record(const std::vector<std::string>& args, const RunSetup& setup, int limit_seconds) {
    const TempDir capture;
    const std::string out_path = capture.path("stdout"), err_path = capture.path("stderr");
    int gone[2] = {-1, -1};
    if (setup.stdout_reader_gone) {
        if (::pipe(gone) != 0) throw std::runtime_error("pipe failed");
        ::close(gone[0]);
    }
    int terminal = -1;
    std::string terminal_name;
    if (setup.stdout_terminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) throw std::runtime_error("no pty");
        terminal_name = ::ptsname(terminal);
        (void)::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        (void)::fcntl(terminal, F_SETFL, O_NONBLOCK);
    }

    const pid_t pid = tests::start_process(command_line(args), [&] {
        const int out = setup.stdout_reader_gone ? gone[1]
                        : setup.stdout_terminal ? ::open(terminal_name.c_str(), O_WRONLY | O_NOCTTY)
                        : !setup.stdout_path.empty() ? ::open(setup.stdout_path.c_str(), O_WRONLY)
                                                     : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ignore_in_child(setup.ignored);
        if (setup.file_size_bytes != 0) {
            const rlimit r{setup.file_size_bytes, setup.file_size_bytes};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
    });
    if (setup.stdout_reader_gone) ::close(gone[1]);
    Outcome r;
    std::string on_terminal;
    r.status = tests::exit_status(tests::wait_bounded(pid, limit_seconds, "rosette-record", terminal, &on_terminal));
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    if (terminal >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) on_terminal.append(buffer, static_cast<std::size_t>(n));
        r.out = on_terminal;
        ::close(terminal);
    }
    return r;
}

int start_record(const std::vector<std::string>& args, const std::vector<int>& ignored) {
    return tests::start_process(command_line(args), [&] {
        quiet_in_child();
        ignore_in_child(ignored);
    });
}

int start_command(const std::vector<std::string>& argv) { return tests::start_process(argv, quiet_in_child); }

int run_command(const std::vector<std::string>& argv, int limit_seconds) {
    const int pid = start_command(argv);
    if (pid < 0) return -1;
    return tests::exit_status(tests::wait_bounded(pid, limit_seconds, argv[0].c_str()));
}

bool wait_until_writing(int pid, const std::string& directory) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 6000; ++i) {
        // An unnamed file shows as "<directory>/#<inode> (deleted)", a named one by its name.
        std::error_code ec;
        // With `ec` a process that has vanished gives an empty range, not an exception, and
        // `link_ec` does the same for a descriptor closed since the listing.
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code link_ec;
            const auto target = std::filesystem::read_symlink(e.path(), link_ec).string();
            if (!link_ec && target.starts_with(directory + "/")) return true;
        }
        // WNOWAIT leaves an ended child to be reaped, so the caller's wait_bounded still gets its
        // status. waitid also returns 0 when nothing has ended, hence the zeroed info and the
        // si_pid check.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            ADD_FAILURE() << "rosette-record ended before its output was open";
            return false;
        }
        ::usleep(10'000);
    }
    ADD_FAILURE() << "rosette-record had not opened its output in " << directory << " after 60 s";
    return false;
}

std::array<std::uint8_t, 3> Screen::pixel(int x, int y) const {
    const auto i = (static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

unsigned Screen::value(int x, int y) const {
    // A plane has 40 bytes a row and 8 pixels a byte, the leftmost in bit 7: x = 10, y = 1 is byte
    // 41, bit 5. Plane p supplies bit p of the value.
    const auto o = static_cast<std::size_t>(y) * 40 + static_cast<std::size_t>(x) / 8;
    const unsigned bit = 7u - static_cast<unsigned>(x) % 8u;
    unsigned v = 0;
    for (unsigned p = 0; p < 4; ++p) v |= ((unsigned{planes[p][o]} >> bit) & 1u) << p;
    return v;
}

namespace {

struct ReferenceHost final : MachineHost {
    std::uint64_t count = 0;
    std::vector<Screen> frames;
    void key_check(KeyCheck& machine) override {
        // At most one screen is taken per key check, screen n once retraces() exceeds n, so
        // further checks in the same retrace add nothing.
        if (machine.retraces() > frames.size() && frames.size() < count) {
            const Frame frame = machine.screen();
            Screen s;
            s.rgb.resize(screen_rgb_bytes);
            frame.scan_out(std::span<std::uint8_t, screen_rgb_bytes>(s.rgb.data(), s.rgb.size()));
            for (unsigned p = 0; p < 4; ++p) s.planes[p].assign(frame.plane(p).begin(), frame.plane(p).end());
            frames.push_back(std::move(s));
        }
        // With all frames taken, this and later checks type a space; with a count of 0 the first
        // check already does.
        if (frames.size() == count) (void)machine.type_key(' ', 0x39);
    }
};

}  // namespace

std::vector<Screen> reference_frames(std::uint64_t count) {
    // Declared first, so it is destroyed after the machine built on it.
    ReferenceHost host;
    host.count = count;
    Machine m(host);
    Demo demo(m);
    (void)demo.run();
    return std::move(host.frames);
}

}  // namespace rosette::record
