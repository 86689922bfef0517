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

#include "driver/demo.h"
#include "machine/machine.h"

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

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// The tool's path followed by the arguments, and the exec-style view of it.
std::vector<std::string> command_line(const std::vector<std::string>& args) {
    std::vector<std::string> words{ROSETTE_RECORD};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}
std::vector<char*> c_argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Outcome run_record(const std::vector<std::string>& args, const RunLimits& limits) {
    const TempDir capture;
    const std::string out_path = capture.path("stdout"), err_path = capture.path("stderr");
    std::vector<std::string> words = command_line(args);
    std::vector<char*> argv = c_argv(words);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (limits.file_size_bytes != 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit r{limits.file_size_bytes, limits.file_size_bytes};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

int start_record(const std::vector<std::string>& args) {
    std::vector<std::string> words = command_line(args);
    std::vector<char*> argv = c_argv(words);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::array<std::uint8_t, 3> Screen::pixel(int x, int y) const {
    const auto i = (static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

unsigned Screen::value(int x, int y) const {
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
    void key_check(Machine& m) override {
        if (m.retraces() > frames.size() && frames.size() < count) {
            Screen s;
            s.rgb.resize(screen_rgb_bytes);
            m.vga().scan_out(std::span<std::uint8_t, screen_rgb_bytes>(s.rgb.data(), s.rgb.size()));
            for (unsigned p = 0; p < 4; ++p) s.planes[p].assign(m.vga().plane(p).begin(), m.vga().plane(p).end());
            frames.push_back(std::move(s));
        }
        if (frames.size() == count) (void)m.dos().type_key(' ', 0x39);
    }
};

}  // namespace

std::vector<Screen> reference_frames(std::uint64_t count) {
    ReferenceHost host;
    host.count = count;
    Machine m(host);
    Demo demo(m);
    (void)demo.run();
    return std::move(host.frames);
}
