#include "host/terminal/session/query_round.h"

#include "host/common/wall_clock.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

void QueryRound::begin_round() {
    answers_ = answers_queries() ? Answers::asked_again : Answers::asked;
    asked_ns_ = monotonic_ns();
    cursor_.reset();
}

void QueryRound::ask_at_take(bool place_anew, std::string& out) {
    const StartupQueries queries = startup_queries(caps_);
    const bool ask_all = answers_ == Answers::not_asked;
    const bool ask_cursor = queries.cursor && place_anew;  // the shell's text has moved on since the last time
    if (!ask_all && !ask_cursor) return;
    begin_round();
    if (ask_all && queries.kitty) out += seq::kitty_query;
    if (ask_all && queries.cell_size) {
        out += seq::cell_size_query;
        out += seq::text_area_query;
    }
    if (ask_all && queries.truecolor) out += seq::truecolor_query;
    if (ask_cursor) out += seq::cursor_query;
    out += seq::attributes_query;
}

bool QueryRound::ask_cursor(std::string& out) {
    if (!answers_queries()) return false;
    begin_round();
    out += seq::cursor_query;
    out += seq::attributes_query;
    return true;
}

bool QueryRound::ask_last(bool reports_unanswered, std::string& out) {
    if (answers_ != Answers::answered || !reports_unanswered) return false;
    out += seq::attributes_query;
    answers_ = Answers::asked_again;
    return true;
}

QueryRound::Effect QueryRound::take(const TerminalEvent& e, const winsize& ws) {
    // An answer that changes what can be shown may come late: the layout follows it.
    Effect effect;
    switch (e.kind) {
    case TerminalEvent::Kind::key: break;
    case TerminalEvent::Kind::attributes:
        answers_ = Answers::answered;
        effect.sentinel = true;
        if (e.sixel && !caps_.sixel) effect.relayout = caps_.sixel = true;
        break;
    case TerminalEvent::Kind::cell_pixels:
        if (e.width > 0 && e.height > 0) effect.relayout = set_shape(answered_cell_px_, CellShape{e.width, e.height});
        break;
    case TerminalEvent::Kind::text_area_pixels:
        // The cell is the area over the cells it holds now, not at the next layout.
        if (ws.ws_col > 0 && ws.ws_row > 0 && e.width >= ws.ws_col && e.height >= ws.ws_row)
            effect.relayout = set_shape(area_cell_px_, CellShape{e.width / ws.ws_col, e.height / ws.ws_row});
        break;
    case TerminalEvent::Kind::kitty_ok:
        if (!caps_.kitty) effect.relayout = caps_.kitty = true;
        break;
    case TerminalEvent::Kind::truecolor_ok:
        if (!caps_.forced && caps_.depth != ColourDepth::truecolor) {
            caps_.depth = ColourDepth::truecolor;
            effect.relayout = true;
        }
        break;
    case TerminalEvent::Kind::status_ok: effect.status = true; break;
    case TerminalEvent::Kind::cursor_position:
        if (pending() && e.row > 0 && e.column > 0) cursor_ = CursorPosition{e.row - 1, e.column - 1};
        break;
    }
    return effect;
}

bool QueryRound::set_shape(std::optional<CellShape>& known, CellShape shape) {
    if (known && known->width == shape.width && known->height == shape.height) return false;
    known = shape;
    return true;
}

}  // namespace rosette::terminal
