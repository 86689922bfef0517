#pragma once
// The real rosette binary on a pseudo-terminal, read through libvterm: a
// terminal emulator that draws what the program sends and answers its
// queries (at once, or late), as a person's terminal would.

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace rosette::terminal {

struct SessionOptions {
    std::string program;  // the binary run; empty: the one built beside the tests
    int cols = 80, rows = 24;
    // libvterm's own size where the size reported is one no screen has (or
    // none, 0 x 0); 0 takes the reported one.
    int screen_cols = 0, screen_rows = 0;
    int ypixels = 0;  // the height in pixels reported with the size; the Linux console gives its scan lines, and no width
    std::vector<std::string> env{"TERM=xterm-256color", "LANG=C.UTF-8"};
    bool stdout_to_pipe = true;   // else standard output is the terminal too
    bool answer_queries = true;
    int answer_delay_ms = 0;      // the terminal answers this late
    // Its answers come apart, one after another as over a serial line: pieces
    // this far apart (0: whole), each byte on its own, or with answer_split_after
    // set, that many bytes first and then the rest.
    int answer_gap_us = 0;
    std::size_t answer_split_after = 0;
    // libvterm's answer that begins so is sent as this instead (empty: not at all),
    // say the attributes with sixel, or a colour read back without 24 bits.
    std::vector<std::pair<std::string, std::string>> rewritten_answers;
    // Queries libvterm does not answer (CSI 16 t, CSI 14 t), and this terminal's answers.
    std::vector<std::pair<std::string, std::string>> extra_answers;
    bool shell = false;           // run as a job of a small job-control shell, which can stop and continue it
    bool background = false;      // ... started in the background (implies shell)
    bool no_terminal = false;     // setsid without a terminal: pipes only
    std::size_t read_chunk = 65536;  // how much the terminal takes per read
};

class PtySession {
public:
    explicit PtySession(SessionOptions options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Reads what the program sends for this long, answering its queries.
    void pump(int ms);
    // Pumps until the condition holds, at most max_ms; whether it held.
    bool pump_until(const std::function<bool()>& done, int max_ms);
    void send(std::string_view bytes);  // typed on the terminal
    // Answers beginning so are held back from now on, until released (in order).
    void hold_answers(std::string prefix) { held_prefix_ = std::move(prefix); }
    void release_answers();
    void other_output(std::string_view bytes) { feed_terminal(bytes.data(), bytes.size()); }  // as if another program drew
    void resize(int cols, int rows);
    void signal(int sig);               // to the program
    // Pumps until the program exits; its wait status, or nothing after max_ms.
    // A terminal that has stopped reading waits without reading.
    std::optional<int> wait_exit(int max_ms, bool read = true);
    bool running() { return !wait_exit(0, false).has_value(); }
    // The job (shell sessions) is brought to the foreground by its shell and continued.
    void foreground_job();
    // Pumps until the program is stopped, at most max_ms; or waits without reading.
    bool wait_job_stopped(int max_ms, bool read = true);
    // A terminal that has stopped reading: waits, reading nothing, until the
    // program's output fills the pty and it cannot write more, at most max_ms.
    bool wait_output_blocked(int max_ms);
    void idle(int ms) { (void)wait_without_reading([] { return false; }, ms); }  // reads nothing for this long

    std::string stdout_text();          // what reached standard output
    std::string stderr_text();
    // What the next reader of the terminal (the shell) would receive now.
    std::string leftover_input();

    // The screen as libvterm shows it.
    char32_t glyph(int row, int col) const;
    std::uint32_t foreground_rgb(int row, int col) const;
    std::u32string row_text(int row) const;
    int lit_cells() const;  // cells showing anything but a space
    bool alternate_screen() const { return altscreen_; }
    bool cursor_visible() const { return cursor_visible_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }

    termios initial_modes() const { return initial_; }
    termios current_modes() const;
    std::uint64_t bytes_received() const { return bytes_received_; }
    std::string_view received() const { return received_; }  // everything, when kept
    void keep_received(bool keep) { keep_ = keep; }
    pid_t pid() const { return pid_; }
    long resident_kib() const;  // the program's resident memory
    long peak_resident_kib() const;  // the most it has had (VmHWM), while it runs
    const rusage& usage() const { return usage_; }  // the program's, once it has exited (direct sessions)

    // libvterm callbacks.
    void on_answer(const char* bytes, std::size_t len);
    void on_property(int prop, bool value);

private:
    void feed_terminal(const char* bytes, std::size_t len);
    void send_due_answers();
    void queue_answer(std::string answer);
    static bool wait_without_reading(const std::function<bool()>& done, int max_ms);

    SessionOptions options_;
    int master_ = -1;
    int slave_ = -1;  // the parent's own end, for the leftover check
    int stdout_pipe_ = -1, stderr_pipe_ = -1;
    pid_t pid_ = -1;
    pid_t program_pid_ = -1;  // the program itself (the shell's child in the background case)
    bool exited_ = false;
    int status_ = 0;
    rusage usage_{};
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int cols_, rows_;
    bool altscreen_ = false, cursor_visible_ = true;
    termios initial_{};
    std::uint64_t bytes_received_ = 0;
    bool keep_ = false;
    std::string received_;
    struct Answer {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    std::vector<Answer> answers_;  // in the order they are due
    std::string held_prefix_;
    std::vector<std::string> held_;
    std::string query_tail_;  // the end of the last read, for a query split across reads
};

bool same_modes(const termios& a, const termios& b);

}  // namespace rosette::terminal
