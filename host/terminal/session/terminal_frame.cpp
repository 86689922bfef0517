// The terminal display's frame: the layout for the terminal's size and
// cells, and each picture encoded in the mode chosen for it.

#include <algorithm>

#include "host/terminal/encoders/colours.h"
#include "host/terminal/session/terminal_display_state.h"

namespace rosette::terminal {

void TerminalDisplay::relayout() {
    repaint_ = Repaint::whole;
    const winsize ws = window_size();
    const TerminalSize used = size();
    cols_ = used.cols;
    rows_ = used.rows;
    if (place_) {
        const std::optional<int> top_now = resized_ ? picture_top_now() : std::nullopt;
        place_ = place_after_resize(*place_, rows_, top_now);
    }
    resized_ = false;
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
    if (graphics_ == Graphics::braille || graphics_ == Graphics::ascii || graphics_ == Graphics::blocks) {
        const Glyphs glyphs = graphics_ == Graphics::braille ? Glyphs::braille
                              : graphics_ == Graphics::ascii ? Glyphs::ascii
                                                             : Glyphs::blocks;
        cells_.emplace(glyphs, caps_.depth);
        cells_->set_layout(cols_, picture_rows_, shape);
    } else {
        cells_.reset();
    }
    if (hold_ == Hold::taken) set_crash_restore(&*saved_, leave_bytes());
}

void TerminalDisplay::encode_frame() {
    const bool whole = repaint_ != Repaint::changes;
    // The cell and kitty encoders know their last picture themselves; sixel's is kept here.
    const bool kitty = !cells_ && graphics_ == Graphics::kitty, sixel = !cells_ && !kitty;
    if (!whole && sixel && picture_ == sent_) return;  // a picture already there
    clear_output();
    // The picture's rows again, after a resize or a stop; the encoders address them from their corner.
    if (whole && place_ && place_->scroll > 0) {
        // The text scrolls up first, over the whole screen, to leave the picture its rows.
        out_ += seq::whole_screen;
        append_enter_main_screen(out_, *place_, rows_);
        place_->scroll = 0;
    } else if (whole && place_) {
        append_picture_region(out_, *place_, rows_);
    }
    out_ += seq::begin_update;
    if (cells_) {
        if (whole) cells_->invalidate();
        const std::size_t empty = out_.size();
        cells_->encode(lit_, out_);
        if (out_.size() == empty) {  // no cell changed: send nothing at all
            clear_output();
            repaint_ = Repaint::changes;
            return;
        }
    } else {
        if (whole) append_black_screen(out_, cols_, picture_rows_, caps_.depth);
        if (kitty) {
            if (!kitty_.encode(picture_, kitty_area_, out_, whole ? KittyEncoder::Send::always : KittyEncoder::Send::if_changed)) {
                clear_output();  // a picture already there
                repaint_ = Repaint::changes;
                return;
            }
        } else {
            if (whole) sixel_.invalidate();
            sixel_.encode(picture_, pixel_area_, cell_px_, out_);
            const PixelArea& a = pixel_area_;
            append_image_margin(out_, a.left, a.top, static_cast<int>(whole_cells(a.width_px, cell_px_.width)),
                                static_cast<int>(whole_cells(a.height_px, cell_px_.height)), cols_, picture_rows_, caps_.depth);
        }
    }
    out_ += seq::park_cursor;
    out_ += seq::end_update;
    if (pacing_.asking()) {
        out_ += seq::status_query;
        frame_asks_ = true;
    }
    repaint_ = Repaint::changes;
    if (sixel) sent_ = picture_;
}

}  // namespace rosette::terminal
