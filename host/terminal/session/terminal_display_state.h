#pragma once
// The terminal display's state, shared by the files that carry out its
// parts: taking the terminal and giving it back (terminal_display.cpp), its
// bytes each way (terminal_io.cpp), and each frame (terminal_frame.cpp).

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/display.h"
#include "host/common/keystroke.h"
#include "host/common/terminal_claim.h"
#include "host/terminal/session/capabilities.h"
#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/session/frame_pacing.h"
#include "host/terminal/encoders/kitty_encoder.h"
#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/main_screen.h"
#include "host/terminal/encoders/rgb_picture.h"
#include "host/terminal/encoders/sequences.h"
#include "host/terminal/encoders/sixel_encoder.h"
#include "host/terminal/session/terminal_input.h"
#include "host/terminal/session/terminal_signals.h"

namespace rosette::terminal {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t restore_wait_ns = 2000 * ms;  // for the bytes that give the terminal back, after a break or a stop
constexpr std::int64_t forever = INT64_MAX;          // a normal end waits for them as writing the sign-off would

class TerminalDisplay final : public Display {
public:
    TerminalDisplay(int fd, const Capabilities& caps) : fd_(fd), caps_(caps) { install_terminal_signals(fd_); }
    ~TerminalDisplay() override {
        close();
        ::close(fd_);
    }
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    void show(const Frame& frame) override;
    void poll(Keyboard& keyboard) override;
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
    void tell_of_claim_wait();
    enum class Patience : std::uint8_t { as_writing_would, bounded };
    void give_back(Patience patience);
    bool break_waiting() const;
    std::string leave_bytes() const;
    bool cut_off() const { return out_done_ > 0 && out_done_ < out_.size(); }
    void replace_output(std::string bytes);
    void clear_output();
    bool flush();
    bool drain(std::int64_t deadline_ns);
    void read_input();
    void take_answer(const TerminalEvent& e);
    void set_shape(std::optional<CellShape>& known, CellShape shape);
    void wait_for_answers(std::int64_t wait_ns);
    void relayout();
    std::optional<int> picture_top_now();
    void encode_frame();

    int fd_;
    Capabilities caps_;
    std::optional<termios> saved_;  // the modes as the terminal had them, read once it is first taken

    // Who has the terminal. The screen (alternate, or the picture's rows) is
    // ours from the first take until a give-back that restores it.
    enum class Hold : std::uint8_t {
        released,        // the terminal is as it was: modes and screen
        left_on_screen,  // modes given back, screen not: given back in the background, or gone meanwhile
        continued,       // continued after a stop not seen coming (SIGSTOP): a frame may have been cut off
        taken,           // our modes, our screen, our claim
        closed,          // given back for good
    };
    Hold hold_ = Hold::released;
    bool on_screen() const { return hold_ == Hold::left_on_screen || hold_ == Hold::continued || hold_ == Hold::taken; }

    // The start-up queries, and whether the terminal answers them: the
    // attributes answer (the sentinel) comes after every other.
    enum class Answers : std::uint8_t {
        not_asked,
        asked,        // the sentinel has not come yet
        answered,     // it came: the terminal answers queries
        asked_again,  // answered before, asked again, the sentinel not yet back
    };
    Answers answers_ = Answers::not_asked;
    bool answers_pending() const { return answers_ == Answers::asked || answers_ == Answers::asked_again; }
    bool answers_queries() const { return answers_ == Answers::answered || answers_ == Answers::asked_again; }

    // What the next frame needs: each step includes the ones before it.
    enum class Repaint : std::uint8_t {
        changes,   // what changed since the last frame
        whole,     // the whole picture (after a resize, a stop or a new layout)
        relayout,  // the layout found anew (size, cell shape or mode may have changed), then the whole picture
    };
    Repaint repaint_ = Repaint::relayout;
    void need(Repaint r) { repaint_ = std::max(repaint_, r); }

    bool gone_ = false;     // the terminal hung up: nothing more is written or read
    bool resumed_ = false;  // for the host: it re-bases its clock
    bool resized_ = false;  // since the picture was placed on the main screen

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

    FramePacing pacing_;
    bool frame_asks_ = false;  // the output ends with the status query

    TerminalClaim claim_;  // held while taken: another rosette on this terminal waits
    std::int64_t claim_waiting_since_ns_ = 0;
    bool told_of_claim_wait_ = false;  // said once a run, in one line
    TerminalInput input_;
    std::vector<TerminalEvent> events_;
    std::vector<Keystroke> keys_;  // read since the last key check
    std::int64_t last_input_ns_ = 0;  // when the last byte came

    std::string out_;
    std::size_t out_done_ = 0;
    RgbPicture picture_{};  // the graphics modes' screen
    RgbPicture sent_{};     // the last sixel frame sent
    LitPixels lit_;      // the cell modes'
};

}  // namespace rosette::terminal
