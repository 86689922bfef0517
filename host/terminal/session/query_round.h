#pragma once
// The terminal's answers: what the start-up queries ask, whether the
// terminal answers at all (its attributes, the sentinel, come after every
// other answer), and what the answers say it can show and how large its
// cells are.

#include <sys/ioctl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host/terminal/encoders/layout.h"
#include "host/terminal/encoders/main_screen.h"
#include "host/terminal/session/capabilities.h"
#include "host/terminal/session/terminal_input.h"

namespace rosette::terminal {

class QueryRound {
public:
    explicit QueryRound(const Capabilities& caps) : caps_(caps) {}

    const Capabilities& caps() const { return caps_; }
    bool pending() const { return answers_ == Answers::asked || answers_ == Answers::asked_again; }
    bool answers_queries() const { return answers_ == Answers::answered || answers_ == Answers::asked_again; }
    std::int64_t asked_ns() const { return asked_ns_; }

    // The start-up round, once a run, and the cursor again each time the
    // picture is placed anew on the main screen: appended to out.
    void ask_at_take(bool place_anew, std::string& out);
    // Where the cursor is now, and the sentinel after it; false when the
    // terminal does not answer queries (nothing is asked).
    bool ask_cursor(std::string& out);
    std::optional<CursorPosition> cursor() const { return cursor_; }
    // The sentinel once more, at the end, for reports asked and not answered.
    bool ask_last(bool reports_unanswered, std::string& out);
    void end_last(bool asked_last) {
        if (asked_last) answers_ = Answers::answered;  // what did not come was dropped
    }

    // The cell's shape in pixels as the terminal answered it: its own, else
    // its text area over the cells it held then.
    std::optional<CellShape> answered_cell() const { return answered_cell_px_ ? answered_cell_px_ : area_cell_px_; }

    struct Effect {
        bool relayout = false;  // what can be shown changed
        bool sentinel = false;  // the attributes came: every answer asked before has come
        bool status = false;    // a frame's status report came
    };
    Effect take(const TerminalEvent& e, const winsize& ws);

private:
    bool set_shape(std::optional<CellShape>& known, CellShape shape);
    void begin_round();

    Capabilities caps_;
    // The start-up queries, and whether the terminal answers them.
    enum class Answers : std::uint8_t {
        not_asked,
        asked,        // the sentinel has not come yet
        answered,     // it came: the terminal answers queries
        asked_again,  // answered before, asked again, the sentinel not yet back
    };
    Answers answers_ = Answers::not_asked;
    std::int64_t asked_ns_ = 0;                  // when the last round went out
    std::optional<CursorPosition> cursor_;       // CSI 6 n, in the round that asked
    std::optional<CellShape> answered_cell_px_;  // CSI 16 t
    std::optional<CellShape> area_cell_px_;      // CSI 14 t over the cells of the time
};

}  // namespace rosette::terminal
