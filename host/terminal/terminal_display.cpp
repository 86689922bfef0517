#include "host/terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "host/common/terminal_claim.h"
#include "host/common/wall_clock.h"
#include "host/terminal/capabilities.h"
#include "host/terminal/cell_encoder.h"
#include "host/terminal/colours.h"
#include "host/terminal/frame_pacing.h"
#include "host/terminal/kitty_encoder.h"
#include "host/terminal/layout.h"
#include "host/terminal/main_screen.h"
#include "host/terminal/sixel_encoder.h"
#include "host/terminal/terminal_input.h"
#include "host/terminal/terminal_signals.h"
#include "machine/timing.h"

namespace {

// Terminal sequences, kept together.
namespace seq {
constexpr std::string_view enter_alternate = "\x1b[?1049h";
// Cursor hidden, no autowrap (a cell in the last column must not scroll).
constexpr std::string_view modes = "\x1b[?25l\x1b[?7l";
// Attributes, any update in progress ended, autowrap; then the screen; then
// the cursor (leaving the alternate screen may restore a hidden one).
constexpr std::string_view leave_modes = "\x1b[0m\x1b[?2026l\x1b[?7h";
constexpr std::string_view leave_alternate = "\x1b[?1049l";
constexpr std::string_view show_cursor = "\x1b[?25h";
// The queries: kitty graphics (a 1x1 query image), cell and text area size
// in pixels, a 24-bit colour read back (attributes reset after), the cursor,
// and primary device attributes last, which every terminal answers: the sentinel.
constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view cell_size_query = "\x1b[16t";
constexpr std::string_view text_area_query = "\x1b[14t";
constexpr std::string_view truecolor_query = "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
constexpr std::string_view cursor_query = "\x1b[6n";
constexpr std::string_view attributes_query = "\x1b[c";
// After each frame: answered once the terminal has read the frame.
constexpr std::string_view status_query = "\x1b[5n";
constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";
}  // namespace seq

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t answer_wait_ns = 1000 * ms;   // the start-up queries, once
constexpr std::int64_t late_answer_wait_ns = 500 * ms;  // at shut-down, if they are still out: at least this,
constexpr std::int64_t late_answer_bound_ns = 3000 * ms;  // and until this long after they were asked
constexpr std::int64_t status_answer_wait_ns = 1000 * ms;  // frames' reports at shut-down: for the next one,
constexpr std::int64_t status_answers_cap_ns = 3000 * ms;   // and for all, while they keep coming
constexpr std::int64_t last_answer_wait_ns = 5000 * ms;  // the attributes asked after them, by a terminal that answers
constexpr std::int64_t drain_wait_ns = 1000 * ms;    // for the modes and queries
constexpr std::int64_t finish_wait_ns = 500 * ms;    // for the rest of a frame cut off at the end
constexpr std::int64_t restore_wait_ns = 2000 * ms;  // for the bytes that give the terminal back, after a break or a stop
constexpr std::int64_t forever = INT64_MAX;          // a normal end waits for them as writing the sign-off would
// A frame's rest goes out as the terminal takes it, until shortly before the next retrace.
constexpr std::int64_t frame_ns = timing::ticks_to_ns(timing::frame_ticks);
constexpr std::int64_t write_window_ns = frame_ns - 2 * ms;
constexpr std::int64_t escape_wait_ns = 30 * ms;     // a lone Esc is the key after this
constexpr std::size_t max_queued_keys = 64;

class TerminalDisplay final : public Display {
public:
    TerminalDisplay(int fd, const Capabilities& caps) : fd_(fd), caps_(caps) { install_terminal_signals(fd_); }
    ~TerminalDisplay() override {
        close();
        ::close(fd_);
    }
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    void show(const Vga& vga) override;
    void poll(DosConsole& dos) override;
    void close() override;
    bool take_resumed() override {
        const bool r = resumed_;
        resumed_ = false;
        return r;
    }
    bool reads_terminal_keys() const override { return true; }

private:
    bool foreground() const { return tcgetpgrp(fd_) == getpgrp(); }
    winsize window_size() const;
    TerminalSize size() const;
    void handle_signals();
    [[noreturn]] void die_by(int sig);
    bool take();
    enum class Patience : std::uint8_t { as_writing_would, bounded };
    void give_back(Patience patience);
    bool break_waiting() const;
    std::string leave_bytes() const;
    bool cut_off() const { return out_done_ > 0 && out_done_ < out_.size(); }
    void replace_output(std::string bytes);
    bool flush();
    bool drain(std::int64_t deadline_ns);
    void read_input();
    void take_answer(const TerminalEvent& e);
    void set_shape(std::optional<CellShape>& known, CellShape shape);
    void wait_for_answers(std::int64_t wait_ns);
    void relayout();
    void encode_frame();

    int fd_;
    Capabilities caps_;
    termios saved_{};
    bool have_saved_ = false;
    bool taken_ = false;
    bool closed_ = false;
    bool gone_ = false;           // the terminal hung up: nothing more is written or read
    bool queried_ = false;
    bool answers_pending_ = false;  // the attributes answer (the sentinel) has not come yet
    bool resumed_ = false;
    bool relayout_ = true;
    bool on_screen_ = false;     // the screen was taken (alternate or picture rows) and not yet given back
    bool answered_ = false;      // the terminal has answered its attributes: it answers queries
    bool stopped_unseen_ = false;  // continued after a stop not seen coming: a frame may have been cut off

    int cols_ = 0, rows_ = 0;
    std::optional<CellShape> answered_cell_px_;  // CSI 16 t
    std::optional<CellShape> area_cell_px_;      // CSI 14 t over the cells of the time
    std::optional<CursorPosition> cursor_;       // CSI 6 n, in the round that asked
    std::int64_t asked_ns_ = 0;                  // when the start-up queries went out
    std::optional<MainScreenPlace> place_;       // no alternate screen: where the picture is
    Graphics graphics_ = Graphics::braille;
    std::optional<CellEncoder> cells_;
    SixelEncoder sixel_;
    KittyEncoder kitty_;
    PixelArea pixel_area_;
    CellArea kitty_area_;
    CellShape cell_px_{10, 20};
    int picture_rows_ = 0;  // the rows the picture may use
    bool full_ = true;

    FramePacing pacing_;
    bool frame_asks_ = false;  // the output ends with the status query

    TerminalClaim claim_;  // held while taken: another rosette on this terminal waits
    TerminalInput input_;
    std::vector<TerminalEvent> events_;
    std::vector<Keystroke> keys_;  // read since the last key check
    std::int64_t input_pending_since_ns_ = 0;

    std::string out_;
    std::size_t out_done_ = 0;
    Picture picture_{};
    Picture sent_{};
};

void TerminalDisplay::show(const Vga& vga) {
    const std::int64_t write_until = monotonic_ns() + write_window_ns;
    handle_signals();
    if (closed_ || gone_) return;
    if (!taken_ && !take()) return;
    // A frame the terminal cannot take before the next retrace is skipped; the next one is the newest.
    if (!drain(write_until)) {
        if (gone_) die_by(SIGHUP);
        return;
    }
    if (!pacing_.may_send(monotonic_ns())) return;
    if (relayout_) relayout();
    vga.scan_out(picture_);
    encode_frame();
    (void)drain(write_until);
    if (gone_) die_by(SIGHUP);  // EIO: the terminal went away without a hang-up signal
}

void TerminalDisplay::poll(DosConsole& dos) {
    handle_signals();
    if (closed_ || gone_ || !taken_) return;  // a background job may not read the terminal
    read_input();
    if (gone_) die_by(SIGHUP);
    for (const Keystroke& k : keys_) type_keystroke(dos, k);
    keys_.clear();
}

void TerminalDisplay::close() {
    if (closed_) return;
    give_back(Patience::as_writing_would);
    closed_ = true;
    uninstall_terminal_signals();
    // A break that came during the shut-down is still a break.
    for (const Signal s : {Signal::interrupt, Signal::terminate, Signal::hang_up}) {
        if (take_signal(s)) die_by(signal_number(s));
    }
    // The terminal went away before it had the restore: no sign-off, as for a hang-up.
    if (gone_) die_by_signal(SIGHUP);
}

winsize TerminalDisplay::window_size() const {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    return ws;
}

TerminalSize TerminalDisplay::size() const {
    const winsize ws = window_size();
    return usable_size(ws.ws_col, ws.ws_row);
}

bool TerminalDisplay::break_waiting() const {
    return signal_waiting(Signal::interrupt) || signal_waiting(Signal::terminate) || signal_waiting(Signal::hang_up);
}

void TerminalDisplay::handle_signals() {
    if (take_signal(Signal::interrupt)) die_by(SIGINT);
    if (take_signal(Signal::terminate)) die_by(SIGTERM);
    if (take_signal(Signal::hang_up)) {
        gone_ = true;  // nothing can be given back to a terminal that is gone
        die_by(SIGHUP);
    }
    if (take_signal(Signal::stop)) {
        give_back(Patience::bounded);
        stop_now();  // execution continues here on SIGCONT
        mark_signal(Signal::resume);
    }
    if (take_signal(Signal::resume)) {
        // Continued (after our own stop, or a SIGSTOP): the terminal may have
        // been used meanwhile. Take it again, repaint fully, re-base the clock.
        if (taken_) {
            taken_ = false;
            stopped_unseen_ = true;
            set_crash_restore(nullptr);
        }
        resumed_ = true;
        relayout_ = true;
    }
    if (take_signal(Signal::resize)) relayout_ = true;
}

void TerminalDisplay::die_by(int sig) {
    if (!gone_) give_back(Patience::bounded);
    closed_ = true;
    die_by_signal(sig);
}

bool TerminalDisplay::take() {
    if (!foreground()) return false;  // a background job never touches the terminal's modes
    if (!claim_.claim(fd_)) return false;
    if (!have_saved_) {
        if (tcgetattr(fd_, &saved_) != 0) {
            gone_ = true;
            return false;
        }
        have_saved_ = true;
    }
    termios raw = saved_;
    // Signals stay on, so Ctrl+C and Ctrl+Z are still a break and a stop.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    set_crash_restore(&saved_, leave_bytes(), answered_);
    if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
        set_crash_restore(nullptr);
        return false;
    }
    taken_ = true;
    // Continued after a stop we did not see coming (SIGSTOP): a frame may have
    // been cut off (and its rest written since, if the continue came mid-write),
    // and anything written meanwhile went into its sequence: it is ended.
    std::string bytes(cut_off() || stopped_unseen_ ? end_of_sequence : "");
    stopped_unseen_ = false;
    pacing_.forget();
    const bool place_anew = !caps_.alternate_screen && !on_screen_;
    if (caps_.alternate_screen && !on_screen_) bytes += seq::enter_alternate;
    bytes += seq::modes;
    const StartupQueries queries = startup_queries(caps_);
    const bool ask_all = !queried_;
    const bool ask_cursor = queries.cursor && place_anew;  // the shell's text has moved on since the last time
    if (ask_all || ask_cursor) {
        queried_ = true;
        answers_pending_ = true;
        asked_ns_ = monotonic_ns();
        cursor_.reset();
        if (ask_all && queries.kitty) bytes += seq::kitty_query;
        if (ask_all && queries.cell_size) {
            bytes += seq::cell_size_query;
            bytes += seq::text_area_query;
        }
        if (ask_all && queries.truecolor) bytes += seq::truecolor_query;
        if (ask_cursor) bytes += seq::cursor_query;
        bytes += seq::attributes_query;
    }
    replace_output(std::move(bytes));
    if (drain(monotonic_ns() + drain_wait_ns) && answers_pending_) wait_for_answers(answer_wait_ns);
    if (place_anew) {
        const int rows = size().rows;
        place_ = place_on_main_screen(rows, cursor_);
        std::string enter;
        append_enter_main_screen(enter, *place_, rows);
        out_ += enter;  // after whatever is still going out
    }
    on_screen_ = true;
    set_crash_restore(&saved_, leave_bytes(), answered_);
    relayout_ = true;
    full_ = true;
    resumed_ = true;
    return true;
}

void TerminalDisplay::wait_for_answers(std::int64_t wait_ns) {
    const std::int64_t deadline = monotonic_ns() + wait_ns;
    while ((answers_pending_ || pacing_.answers_out()) && !gone_) {
        const std::int64_t left = deadline - monotonic_ns();
        if (left <= 0) return;
        pollfd p{fd_, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left / ms) + 1);
        if (n < 0 && errno != EINTR) return;
        if (break_waiting()) return;
        read_input();
    }
}

std::string TerminalDisplay::leave_bytes() const {
    std::string bytes;
    if (graphics_ == Graphics::kitty) KittyEncoder::append_delete(bytes);
    bytes += seq::leave_modes;
    if (caps_.alternate_screen) {
        bytes += seq::leave_alternate;
    } else if (place_) {
        append_leave_main_screen(bytes, *place_);
    }
    bytes += seq::show_cursor;
    return bytes;
}

void TerminalDisplay::give_back(Patience patience) {
    if (!taken_) return;
    taken_ = false;
    if (gone_ || !foreground()) {
        set_crash_restore(nullptr);
        claim_.release();
        return;
    }
    // A frame cut off is finished while the terminal takes it; if it does not
    // soon, its sequence is ended, so that the restore is not read as part of it.
    if (cut_off()) (void)drain(monotonic_ns() + finish_wait_ns);
    std::string bytes(cut_off() ? end_of_sequence : "");
    // At a normal end a terminal that answers reports is asked its attributes once
    // more: that answer comes after every report still out, once it has read all before it.
    const bool ask_last = patience == Patience::as_writing_would && answered_ && !answers_pending_ && pacing_.asking() &&
                          pacing_.answers_out();
    if (ask_last) {
        bytes += seq::attributes_query;
        answers_pending_ = true;
    }
    bytes += leave_bytes();
    on_screen_ = false;
    place_.reset();
    replace_output(std::move(bytes));
    // Answers still out would reach the shell: wait for the start-up sentinel
    // (until a bound after it was asked), and for frames' reports, which a
    // terminal that reads (and has answered before) sends once it has read that far.
    const bool restored = drain(patience == Patience::as_writing_would ? forever : monotonic_ns() + restore_wait_ns);
    if (restored && ask_last) {
        wait_for_answers(last_answer_wait_ns);
    } else if (restored) {
        if (answers_pending_) wait_for_answers(std::max(late_answer_wait_ns, asked_ns_ + late_answer_bound_ns - monotonic_ns()));
        const std::int64_t cap = monotonic_ns() + status_answers_cap_ns;
        for (std::int64_t left = pacing_.answers_to_come(); left > 0 && monotonic_ns() < cap;) {
            wait_for_answers(std::min(status_answer_wait_ns, cap - monotonic_ns()));
            if (pacing_.answers_to_come() == left) break;  // none came: the terminal has stopped answering
            left = pacing_.answers_to_come();
        }
    }
    // TCSAFLUSH drops any input not read yet, answers included. It waits for
    // the output to be sent, which a terminal that is not reading never lets
    // happen: then the input is dropped and the modes set at once.
    if (restored) {
        (void)tcsetattr(fd_, TCSAFLUSH, &saved_);
    } else {
        (void)tcflush(fd_, TCIFLUSH);
        (void)tcsetattr(fd_, TCSANOW, &saved_);
    }
    if (ask_last) answers_pending_ = false;  // what did not come was dropped
    set_crash_restore(nullptr);
    claim_.release();
    pacing_.forget();
    replace_output({});
}

void TerminalDisplay::replace_output(std::string bytes) {
    out_ = std::move(bytes);
    out_done_ = 0;
    frame_asks_ = false;
}

bool TerminalDisplay::flush() {
    while (out_done_ < out_.size()) {
        const ssize_t n = ::write(fd_, out_.data() + out_done_, out_.size() - out_done_);
        if (n > 0) {
            out_done_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        gone_ = true;  // EIO: the terminal hung up; no busy loop on it
        return false;
    }
    if (frame_asks_) pacing_.sent(monotonic_ns());
    replace_output({});
    return true;
}

bool TerminalDisplay::drain(std::int64_t deadline_ns) {
    while (!flush()) {
        if (gone_) return false;
        // Waiting as long as it takes ends with a break: that waits a bound.
        if (deadline_ns == forever && break_waiting()) deadline_ns = monotonic_ns() + restore_wait_ns;
        const std::int64_t left = deadline_ns - monotonic_ns();
        if (left <= 0) return false;
        // Answers and keys are read meanwhile, so that none is left for the shell.
        pollfd p{fd_, POLLOUT | POLLIN, 0};
        const int timeout = deadline_ns == forever ? -1 : static_cast<int>(std::min<std::int64_t>(left / ms + 1, INT32_MAX));
        if (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN) != 0) read_input();
    }
    return true;
}

void TerminalDisplay::read_input() {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            input_.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), events_);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            pollfd p{fd_, POLLIN, 0};
            if (n < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0)) gone_ = true;
        }
        break;
    }
    const std::int64_t now = monotonic_ns();
    if (!input_.pending()) {
        input_pending_since_ns_ = 0;
    } else if (input_pending_since_ns_ == 0) {
        input_pending_since_ns_ = now;
    } else if (now - input_pending_since_ns_ > escape_wait_ns) {
        input_.finish(events_);  // a lone Esc, or a sequence cut off for good
        input_pending_since_ns_ = 0;
    }
    for (const TerminalEvent& e : events_) {
        if (e.kind != TerminalEvent::Kind::key) {
            take_answer(e);
        } else if (keys_.size() < max_queued_keys) {
            keys_.push_back(e.keystroke);
        }
    }
    events_.clear();
}

void TerminalDisplay::take_answer(const TerminalEvent& e) {
    // An answer that changes what can be shown may come late: the layout follows it.
    switch (e.kind) {
    case TerminalEvent::Kind::key: break;
    case TerminalEvent::Kind::attributes:
        answers_pending_ = false;
        answered_ = true;
        pacing_.all_answered();  // it comes after every report asked before it
        if (caps_.may_query) pacing_.start();
        if (e.sixel && !caps_.sixel) {
            caps_.sixel = true;
            relayout_ = true;
        }
        break;
    case TerminalEvent::Kind::cell_pixels:
        if (e.width > 0 && e.height > 0) set_shape(answered_cell_px_, CellShape{e.width, e.height});
        break;
    case TerminalEvent::Kind::text_area_pixels: {
        // The cell is the area over the cells it holds now, not at the next layout.
        const winsize ws = window_size();
        if (ws.ws_col > 0 && ws.ws_row > 0 && e.width >= ws.ws_col && e.height >= ws.ws_row) {
            set_shape(area_cell_px_, CellShape{e.width / ws.ws_col, e.height / ws.ws_row});
        }
        break;
    }
    case TerminalEvent::Kind::kitty_ok:
        if (!caps_.kitty) {
            caps_.kitty = true;
            relayout_ = true;
        }
        break;
    case TerminalEvent::Kind::truecolor_ok:
        if (caps_.forced.empty() && caps_.depth != ColourDepth::truecolor) {
            caps_.depth = ColourDepth::truecolor;
            relayout_ = true;
        }
        break;
    case TerminalEvent::Kind::status_ok: pacing_.answered(); break;
    case TerminalEvent::Kind::cursor_position:
        if (answers_pending_ && e.row > 0 && e.column > 0) cursor_ = CursorPosition{e.row - 1, e.column - 1};
        break;
    }
}

void TerminalDisplay::set_shape(std::optional<CellShape>& known, CellShape shape) {
    if (known && known->width == shape.width && known->height == shape.height) return;
    known = shape;
    relayout_ = true;
}

void TerminalDisplay::relayout() {
    relayout_ = false;
    full_ = true;
    const winsize ws = window_size();
    const TerminalSize used = size();
    cols_ = used.cols;
    rows_ = used.rows;
    if (place_) place_ = place_after_resize(*place_, rows_);
    picture_rows_ = place_ ? place_->rows : rows_;
    // The cell's shape: from the kernel, else the terminal's answers, else about 1:2.
    CellShape shape{1, 2};
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cell_px_ = CellShape{ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
        shape = cell_px_;
    } else if (answered_cell_px_) {
        cell_px_ = *answered_cell_px_;
        shape = cell_px_;
    } else if (area_cell_px_) {
        cell_px_ = *area_cell_px_;
        shape = cell_px_;
    }
    if (shape.width <= 0 || shape.height <= 0) shape = CellShape{1, 2};
    pixel_area_ = fit_pixels(cols_, picture_rows_, cell_px_);
    kitty_area_ = fit_picture(cols_, picture_rows_, shape);
    graphics_ = choose_graphics(caps_, !kitty_area_.too_small, pixel_area_.scale > 0);
    if (graphics_ == Graphics::braille || graphics_ == Graphics::ascii) {
        const Glyphs glyphs = graphics_ == Graphics::braille ? Glyphs::braille : Glyphs::ascii;
        cells_.emplace(glyphs, caps_.depth);
        cells_->set_layout(cols_, picture_rows_, shape);
    } else {
        cells_.reset();
    }
    if (taken_) set_crash_restore(&saved_, leave_bytes(), answered_);
}

void TerminalDisplay::encode_frame() {
    if (!full_ && !cells_ && picture_ == sent_) return;  // a picture already there
    replace_output({});
    // The picture's rows again, after a resize or a stop; the encoders address them from their corner.
    if (full_ && place_) append_picture_region(out_, *place_, rows_);
    out_ += seq::begin_update;
    if (cells_) {
        if (full_) cells_->invalidate();
        const std::size_t empty = out_.size();
        cells_->encode(picture_, out_);
        if (out_.size() == empty) {  // no cell changed: send nothing at all
            replace_output({});
            full_ = false;
            return;
        }
    } else {
        if (full_) append_black_screen(out_, cols_, picture_rows_, caps_.depth);
        if (graphics_ == Graphics::kitty) {
            kitty_.encode(picture_, kitty_area_, out_);
        } else {
            sixel_.encode(picture_, pixel_area_, cell_px_, out_);
            // Konsole keeps a column and a row of cells more than an image
            // takes and clears them to its own background at every frame.
            const PixelArea& a = pixel_area_;
            const int cols = static_cast<int>(whole_cells(a.width_px, cell_px_.width));
            const int rows = static_cast<int>(whole_cells(a.height_px, cell_px_.height));
            const int right = a.left + cols, below = a.top + rows;
            if (right < cols_) append_black_cells(out_, right, a.top, 1, std::min(rows + 1, picture_rows_ - a.top), caps_.depth);
            if (below < picture_rows_) append_black_cells(out_, a.left, below, std::min(cols, cols_ - a.left), 1, caps_.depth);
        }
    }
    out_ += seq::end_update;
    if (pacing_.asking()) {
        out_ += seq::status_query;
        frame_asks_ = true;
    }
    full_ = false;
    if (!cells_) sent_ = picture_;  // cells keep their own last frame
}

}  // namespace

std::unique_ptr<Display> open_terminal_display(std::string& why_not) {
    const Capabilities caps = from_environment([](const char* name) { return std::getenv(name); });
    if (caps.dumb) {
        why_not = "the terminal cannot show pictures (TERM is unset or dumb)";
        return nullptr;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why_not = "no controlling terminal";
        return nullptr;
    }
    return std::make_unique<TerminalDisplay>(fd, caps);
}
