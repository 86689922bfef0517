#include "tests/terminal/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <stdexcept>

extern "C" {
#include <vterm.h>
}

namespace rosette::terminal {

namespace {

using Clock = std::chrono::steady_clock;

// The union's boolean is read before the property is known; on_property keeps it only for two
// properties that are booleans.
int output_callback_trampoline(VTermProp prop, VTermValue* val, void* user) {
    static_cast<PtySession*>(user)->on_property(static_cast<int>(prop), val->boolean != 0);
    return 1;
}

// libvterm calls this from inside vterm_input_write, so the answer is only queued here and written
// to the pty later.
void answer_trampoline(const char* s, size_t len, void* user) { static_cast<PtySession*>(user)->on_answer(s, len); }

// Static because libvterm keeps the pointer. Callbacks left null are skipped: the tests read cells
// from the screen when they need them.
const VTermScreenCallbacks screen_callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = output_callback_trampoline;
    return cb;
}();

// The pointers lead into the caller's strings, which must stay alive and unchanged until execve;
// the closing null ends the list for it.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The sanitizers' settings go along, so that an instrumented program reports as its tests expect.
std::vector<std::string> child_environment(const std::vector<std::string>& wanted) {
    std::vector<std::string> env = wanted;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"}) {
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
    return env;
}

[[noreturn]] void exec_program(std::vector<std::string> env, const std::string& program) {
    std::string path = program.empty() ? std::string(ROSETTE_BINARY) : program;
    std::vector<std::string> argv_strings{path};
    auto argv = c_strings(argv_strings);
    auto envp = c_strings(env);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
}

volatile sig_atomic_t shell_foreground_wanted = 0;
void shell_on_usr1(int) { shell_foreground_wanted = 1; }

// A job-control shell in miniature: the program runs as a job in its own
// process group, in the foreground or not; when it stops the shell takes the
// terminal back, and SIGUSR1 asks it to bring the job to the foreground and
// continue it. The job's pid goes to report_fd.
[[noreturn]] void run_shell(std::vector<std::string> env, const std::string& program, bool background, int report_fd) {
    std::signal(SIGTTOU, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = shell_on_usr1;  // no SA_RESTART: the wait below must see it
    sigaction(SIGUSR1, &sa, nullptr);
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (!background) tcsetpgrp(STDIN_FILENO, getpgrp());
        std::signal(SIGTTOU, SIG_DFL);
        std::signal(SIGUSR1, SIG_DFL);
        exec_program(std::move(env), program);
    }
    setpgid(job, job);
    if (!background) tcsetpgrp(STDIN_FILENO, job);
    (void)!write(report_fd, &job, sizeof job);
    int status = 0;
    for (;;) {
        if (shell_foreground_wanted) {
            shell_foreground_wanted = 0;
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
        const pid_t r = waitpid(job, &status, WUNTRACED);
        if (r != job) continue;
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            continue;
        }
        break;
    }
    tcsetpgrp(STDIN_FILENO, getpgrp());
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Relies on a non-blocking descriptor: reading stops at end of file or when nothing is waiting.
// The bytes are consumed, so a second call returns only what came since.
std::string drain_fd(int fd) {
    std::string out;
    if (fd < 0) return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return out;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)),
      cols_(options_.screen_cols > 0 ? options_.screen_cols : options_.cols),
      rows_(options_.screen_rows > 0 ? options_.screen_rows : options_.rows) {
    if (options_.background) options_.shell = true;
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, job_pipe[2] = {-1, -1};
    if (pipe(err_pipe) != 0 || pipe(job_pipe) != 0) throw std::runtime_error("pipe");
    if (options_.stdout_to_pipe && pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env = child_environment(options_.env);

    if (options_.no_terminal) {
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(err_pipe[1], STDERR_FILENO);
            exec_program(std::move(env), options_.program);
        }
    } else {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(options_.cols);
        ws.ws_row = static_cast<unsigned short>(options_.rows);
        ws.ws_ypixel = static_cast<unsigned short>(options_.ypixels);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (options_.stdout_to_pipe) dup2(out_pipe[1], STDOUT_FILENO);
            dup2(err_pipe[1], STDERR_FILENO);
            if (options_.shell) run_shell(std::move(env), options_.program, options_.background, job_pipe[1]);
            exec_program(std::move(env), options_.program);
        }
        if (pid_ < 0) throw std::runtime_error("forkpty");
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK);
        tcgetattr(master_, &initial_);
        set_nonblocking(master_);
    }
    program_pid_ = pid_;
    close(job_pipe[1]);
    if (options_.shell) {
        pid_t job = -1;
        if (read(job_pipe[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job)) program_pid_ = job;
    }
    close(job_pipe[0]);
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    close(err_pipe[1]);
    stdout_pipe_ = out_pipe[0];
    stderr_pipe_ = err_pipe[0];
    if (stdout_pipe_ >= 0) set_nonblocking(stdout_pipe_);
    set_nonblocking(stderr_pipe_);

    vt_ = vterm_new(std::max(rows_, 1), std::max(cols_, 1));  // libvterm needs a cell
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, answer_trampoline, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    // After wait_exit has collected the process its pid may belong to another, so it is signalled
    // only while uncollected.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        if (options_.background) kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, stdout_pipe_, stderr_pipe_}) {
        if (fd >= 0) close(fd);
    }
    if (vt_) vterm_free(vt_);
}

void PtySession::on_answer(const char* bytes, std::size_t len) {
    std::string answer(bytes, len);
    // The first matching prefix wins and the whole answer is replaced, not just the prefix: with
    // "ab" to "z", "abc" becomes "z". An empty replacement is dropped by queue_answer.
    for (const auto& [from, to] : options_.rewritten_answers) {
        if (answer.starts_with(from)) {
            answer = to;
            break;
        }
    }
    queue_answer(std::move(answer));
}

void PtySession::queue_answer(std::string answer) {
    if (!options_.answer_queries || answer.empty()) return;
    const auto due = Clock::now() + std::chrono::milliseconds(options_.answer_delay_ms);
    if (options_.answer_gap_us <= 0) {
        answers_.push_back({due, std::move(answer)});
        return;
    }
    // One line: a piece goes only after the last one queued (and a byte at
    // least a byte's time after it), however long ago that was due.
    const auto gap = std::chrono::microseconds(options_.answer_gap_us);
    const bool bytes_apart = options_.answer_split_after == 0;
    auto at = answers_.empty() ? due : std::max(due, answers_.back().due + (bytes_apart ? gap : Clock::duration{}));
    const std::size_t first = options_.answer_split_after > 0 ? std::min(options_.answer_split_after, answer.size()) : 1;
    answers_.push_back({at, answer.substr(0, first)});
    for (std::size_t i = first; i < answer.size(); i += options_.answer_split_after > 0 ? answer.size() : 1) {
        at += gap;
        answers_.push_back({at, options_.answer_split_after > 0 ? answer.substr(i) : answer.substr(i, 1)});
    }
}

void PtySession::release_answers() {
    // The prefix goes first, so answers falling due later are sent directly. The held ones were
    // already due and go out without further delay.
    held_prefix_.clear();
    for (const std::string& a : held_) send(a);
    held_.clear();
}

void PtySession::on_property(int prop, bool value) {
    if (prop == VTERM_PROP_ALTSCREEN) altscreen_ = value;
    if (prop == VTERM_PROP_CURSORVISIBLE) cursor_visible_ = value;
}

void PtySession::feed_terminal(const char* bytes, std::size_t len) {
    bytes_received_ += len;
    if (keep_) received_.append(bytes, len);
    if (options_.extra_answers.empty()) {
        vterm_input_write(vt_, bytes, len);
        return;
    }
    // Answered in the order of the queries, libvterm's own among them: the
    // bytes go to libvterm up to the end of each query it does not know.
    // A query that ended in the tail kept was answered with the last bytes.
    const std::string text = query_tail_ + std::string(bytes, len);
    std::vector<std::pair<std::size_t, const std::string*>> ends;  // in text
    std::size_t longest = 0;
    for (const auto& [query, answer] : options_.extra_answers) {
        longest = std::max(longest, query.size());
        for (std::size_t at = text.find(query); at != std::string::npos; at = text.find(query, at + 1)) {
            // A query shorter than the longest can lie wholly in the tail; its end is then within
            // the tail's size and it is not answered twice.
            if (at + query.size() > query_tail_.size()) ends.emplace_back(at + query.size(), &answer);
        }
    }
    std::sort(ends.begin(), ends.end());
    std::size_t fed = 0;  // of the new bytes
    for (const auto& [end, answer] : ends) {
        const std::size_t upto = end - query_tail_.size();
        // libvterm queues its own answers during this call, so they come before the answer to the
        // query that ends here.
        vterm_input_write(vt_, bytes + fed, upto - fed);
        fed = upto;
        queue_answer(*answer);
    }
    vterm_input_write(vt_, bytes + fed, len - fed);
    // One byte less than the longest query is enough to complete any query split across reads.
    query_tail_ = text.substr(text.size() - std::min(text.size(), longest - 1));
}

void PtySession::send_due_answers() {
    const auto now = Clock::now();
    for (auto it = answers_.begin(); it != answers_.end();) {
        if (it->due <= now) {
            if (!held_prefix_.empty() && it->bytes.starts_with(held_prefix_)) {
                held_.push_back(it->bytes);
            } else {
                send(it->bytes);
            }
            it = answers_.erase(it);
            if (options_.answer_gap_us > 0) return;  // pieces apart go one a turn, however late the turn
        } else {
            ++it;
        }
    }
}

// A condition that never holds keeps pump_until going to its deadline.
void PtySession::pump(int ms) {
    (void)pump_until([] { return false; }, ms);
}

bool PtySession::pump_until(const std::function<bool()>& done, int max_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    std::vector<char> buf(options_.read_chunk);
    for (;;) {
        if (done()) return true;
        send_due_answers();
        const auto now = Clock::now();
        if (now >= deadline) return false;
        if (master_ < 0) {
            usleep(2000);
            continue;
        }
        pollfd p{master_, POLLIN, 0};
        int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        wait = std::min(wait, 5) + 1;
        if (!answers_.empty()) {
            const auto next = std::chrono::duration_cast<std::chrono::milliseconds>(answers_.front().due - now).count();
            wait = std::clamp(static_cast<int>(next), 0, wait);
        }
        if (poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master_, buf.data(), buf.size());
            if (n > 0) feed_terminal(buf.data(), static_cast<std::size_t>(n));
            if (options_.read_chunk < 4096) usleep(20000);  // a terminal that reads slowly
        } else if (p.revents & (POLLHUP | POLLERR)) {
            usleep(2000);
        }
    }
}

void PtySession::send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // The master is non-blocking, so a write may take only part of the bytes, or none
            // while the input queue is full; the rest is tried again. Any other error drops what
            // remains.
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            usleep(1000);
        } else {
            return;
        }
    }
}

void PtySession::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    // libvterm is resized before the kernel is told, so the program's redraw meets a screen of the
    // new size. From here on the screen follows the reported size, whatever screen_cols and
    // screen_rows were.
    vterm_set_size(vt_, std::max(rows, 1), std::max(cols, 1));
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground job
}

void PtySession::signal(int sig) { kill(program_pid_, sig); }

std::optional<int> PtySession::wait_exit(int max_ms, bool read) {
    // A process can be collected only once, so later calls return the status kept from the first.
    if (exited_) return status_;
    auto exited = [this] {
        int st = 0;
        if (wait4(pid_, &st, WNOHANG, &usage_) == pid_) {
            exited_ = true;
            status_ = st;
        }
        return exited_;
    };
    if (!read) return wait_without_reading(exited, max_ms) ? std::optional<int>(status_) : std::nullopt;
    if (!pump_until(exited, max_ms)) return std::nullopt;
    // The last bytes still in the pty, however slowly the terminal reads.
    const std::uint64_t limit = bytes_received_ + (1u << 20);
    std::uint64_t seen = ~0ull;
    while (seen != bytes_received_ && bytes_received_ < limit) {
        seen = bytes_received_;
        pump(100);
    }
    return status_;
}

// Goes to pid_, which is the shell only in shell sessions; in a direct session the program itself
// would get SIGUSR1.
void PtySession::foreground_job() { kill(pid_, SIGUSR1); }

bool PtySession::wait_job_stopped(int max_ms, bool read) {
    auto stopped = [this] {
        std::ifstream stat("/proc/" + std::to_string(program_pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter follows the command name, which stands in parentheses and may contain
        // some itself, hence the last one: in "42 (a) b) T 1" it is T, stopped. If the process is
        // gone the text is empty and the result false.
        const std::size_t paren = text.rfind(')');
        return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T';
    };
    if (read) return pump_until(stopped, max_ms);
    return wait_without_reading(stopped, max_ms);
}

bool PtySession::wait_output_blocked(int max_ms) {
    return wait_without_reading(
        [this] {
            // The parent's end is the same tty the program writes to, so when poll finds no room
            // here the program's writes have none either.
            pollfd p{slave_, POLLOUT, 0};
            return poll(&p, 1, 0) == 0;
        },
        max_ms);
}

bool PtySession::wait_without_reading(const std::function<bool()>& done, int max_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(max_ms);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        usleep(5000);
    }
    return true;
}

std::string PtySession::stdout_text() { return drain_fd(stdout_pipe_); }
std::string PtySession::stderr_text() { return drain_fd(stderr_pipe_); }

std::string PtySession::leftover_input() {
    if (slave_ < 0) return {};
    // Read as a program would in raw mode: a partial line counts too.
    termios t{};
    tcgetattr(slave_, &t);
    termios raw = t;
    cfmakeraw(&raw);
    // Leaving line mode makes an unfinished line readable. TCSANOW matters, as TCSAFLUSH would
    // discard the very input being looked for; the modes are put back afterwards so that a later
    // comparison is not disturbed.
    tcsetattr(slave_, TCSANOW, &raw);
    std::string out = drain_fd(slave_);
    tcsetattr(slave_, TCSANOW, &t);
    return out;
}

termios PtySession::current_modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

char32_t PtySession::glyph(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    // A cell never written holds 0 and counts as a space. Only the first code point is returned,
    // without combining marks.
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::uint32_t PtySession::foreground_rgb(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    VTermColor c = cell.fg;
    // The colour may be a palette index or the default; converting the copy makes its rgb fields
    // valid. Red 255, green 128, blue 0 gives 0xFF8000.
    vterm_screen_convert_color_to_rgb(screen_, &c);
    return std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
}

std::u32string PtySession::row_text(int row) const {
    std::u32string s;
    for (int c = 0; c < cols_; ++c) s += glyph(row, c);
    return s;
}

int PtySession::lit_cells() const {
    int n = 0;
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) n += glyph(r, c) != U' ';
    }
    return n;
}

namespace {
// For "VmRSS:   5120 kB" strtol skips the blanks and stops at the unit, giving 5120. The result is
// -1 when the process is gone or the field is absent.
long status_kib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return -1;
}
}  // namespace

long PtySession::resident_kib() const { return status_kib(program_pid_, "VmRSS:"); }
long PtySession::peak_resident_kib() const { return status_kib(program_pid_, "VmHWM:"); }

// Compared by field because the struct may hold padding; line speeds take no part.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace rosette::terminal
