#pragma once
// The terminal display: show, poll and close put together from its parts,
// the borrowed modes (TtyBorrow), the bytes each way (TerminalLink), the
// answers (QueryRound), the picture (TerminalRenderer) and the pace
// (FramePacing), and who has the terminal when.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host/common/display.h"
#include "host/common/tty_borrow.h"
#include "host/terminal/encoders/main_screen.h"
#include "host/terminal/session/capabilities.h"
#include "host/terminal/session/frame_pacing.h"
#include "host/terminal/session/query_round.h"
#include "host/terminal/session/terminal_link.h"
#include "host/terminal/session/terminal_renderer.h"

namespace rosette::terminal {

class TerminalDisplay final : public Display, private LinkListener {
public:
    TerminalDisplay(int fd, const Capabilities& caps);
    ~TerminalDisplay() override { close(); }
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    void show(const Frame& frame) override;
    void poll(Keyboard& keyboard) override;
    void close() override;
    bool take_resumed() override { return std::exchange(resumed_, false); }
    bool reads_terminal_keys() const override { return true; }

private:
    bool answer_due() const override { return queries_.pending() || pacing_.answer_due(); }
    void answer(const TerminalEvent& e) override;
    void report_sent(std::int64_t now_ns) override { pacing_.sent(now_ns); }

    TerminalSize size() const;
    void handle_signals();
    // Gives the terminal back, within a bound, and ends by the signal.
    [[noreturn]] void die_of_signal(int sig);

    // Taking the terminal (terminal_take.cpp): modes, claim, screen, queries.
    bool take();
    void enter(bool was_on_screen, bool continued);
    void tell_of_claim_wait();
    std::string leave_bytes() const;
    void arm_restore();  // what a dying signal gives back, as the screen is now

    // Giving it back (terminal_give_back.cpp).
    enum class Patience : std::uint8_t { as_writing_would, bounded };
    void give_back(Patience patience);
    void place_for_leaving();
    void wait_for_late_answers(Patience patience, bool asked_last);
    void restore_modes(bool restored);
    void wait_for_answers(std::int64_t wait_ns);
    std::optional<int> picture_top_now();

    void relayout();
    void encode_frame();

    TerminalLink link_;  // first made, last gone: it closes the terminal
    TtyBorrow borrow_;   // held while taken: another rosette on this terminal waits
    QueryRound queries_;
    TerminalRenderer renderer_;
    FramePacing pacing_;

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

    // What the next frame needs: each step includes the ones before it.
    enum class Repaint : std::uint8_t {
        changes,   // what changed since the last frame
        whole,     // the whole picture (after a resize, a stop or a new layout)
        relayout,  // the layout found anew (size, cell shape or mode may have changed), then the whole picture
    };
    Repaint repaint_ = Repaint::relayout;
    void need(Repaint r) { repaint_ = std::max(repaint_, r); }

    bool resumed_ = false;                  // for the host: it re-bases its clock
    bool resized_ = false;                  // since the picture was placed on the main screen
    std::optional<MainScreenPlace> place_;  // no alternate screen: where the picture is
    std::int64_t claim_waiting_since_ns_ = 0;
    bool told_of_claim_wait_ = false;  // said once a run, in one line
};

}  // namespace rosette::terminal
