#include "host/terminal/session/terminal_renderer.h"

#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

Glyphs glyphs_for(Graphics graphics) {
    return graphics == Graphics::braille ? Glyphs::braille : graphics == Graphics::ascii ? Glyphs::ascii : Glyphs::blocks;
}

}  // namespace

void TerminalRenderer::lay_out(const winsize& ws, TerminalSize used, int picture_rows, const Capabilities& caps,
                               std::optional<CellShape> answered_cell) {
    cols_ = used.cols;
    rows_ = used.rows;
    picture_rows_ = picture_rows;
    CellShape shape{1, 2};
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cell_px_ = CellShape{ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
        shape = cell_px_;
    } else if (answered_cell) {
        cell_px_ = *answered_cell;
        shape = cell_px_;
    }
    if (shape.width <= 0 || shape.height <= 0) shape = CellShape{1, 2};
    pixel_area_ = fit_pixels(cols_, picture_rows_, cell_px_);
    kitty_area_ = fit_picture(cols_, picture_rows_, shape);
    graphics_ = choose_graphics(caps, !kitty_area_.too_small, pixel_area_.scale > 0);
    cells_.reset();
    switch (graphics_) {
    case Graphics::kitty:
        kitty_.place(kitty_area_, cols_, picture_rows_, caps.depth);
        encoder_ = &kitty_;
        break;
    case Graphics::sixel:
        sixel_.place(pixel_area_, cell_px_, cols_, picture_rows_, caps.depth);
        encoder_ = &sixel_;
        break;
    case Graphics::braille:
    case Graphics::ascii:
    case Graphics::blocks:
        cells_.emplace(glyphs_for(graphics_), caps.depth);
        cells_->set_layout(cols_, picture_rows_, shape);
        encoder_ = &*cells_;
        break;
    }
    // Nothing is read where the terminal is too small to show the picture.
    reads_pixels_ = !cells_ || !cells_->area().too_small;
}

void TerminalRenderer::take(const Frame& frame) {
    // Every mode reads only the lit pixels, straight from the planes.
    if (reads_pixels_) lit_.take(frame);
}

bool TerminalRenderer::encode(bool whole, std::optional<MainScreenPlace>& place, std::string& out) {
    // The picture's rows again, after a resize or a stop; the encoders address them from their corner.
    if (whole && place && place->scroll > 0) {
        // The text scrolls up first, over the whole screen, to leave the picture its rows.
        out += seq::whole_screen;
        append_enter_main_screen(out, *place, rows_);
        place->scroll = 0;
    } else if (whole && place) {
        append_picture_region(out, *place, rows_);
    }
    out += seq::begin_update;
    // Each encoder knows the last picture it sent, and sends nothing where it is still there.
    if (!encoder_->encode(lit_, whole ? Paint::whole : Paint::changes, out)) return false;
    out += seq::park_cursor;
    out += seq::end_update;
    return true;
}

}  // namespace rosette::terminal
