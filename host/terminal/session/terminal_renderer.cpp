#include "host/terminal/session/terminal_renderer.h"

#include "host/terminal/encoders/colours.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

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
    if (graphics_ == Graphics::braille || graphics_ == Graphics::ascii || graphics_ == Graphics::blocks) {
        const Glyphs glyphs = graphics_ == Graphics::braille ? Glyphs::braille
                              : graphics_ == Graphics::ascii ? Glyphs::ascii
                                                             : Glyphs::blocks;
        cells_.emplace(glyphs, caps.depth);
        cells_->set_layout(cols_, picture_rows_, shape);
    } else {
        cells_.reset();
    }
}

void TerminalRenderer::take(const Frame& frame) {
    // Every mode reads only the lit pixels, straight from the planes, and the
    // cells nothing where the terminal is too small to show the picture.
    if (!cells_ || !cells_->area().too_small) lit_.take(frame);
}

bool TerminalRenderer::encode(bool whole, std::optional<MainScreenPlace>& place, ColourDepth depth, std::string& out) {
    // Each encoder knows the last picture it sent.
    const bool sixel = !cells_ && graphics_ != Graphics::kitty;
    if (!whole && sixel && sixel_.shows(lit_)) return false;  // a picture already there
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
    bool any = true;
    if (cells_) {
        if (whole) cells_->invalidate();
        const std::size_t empty = out.size();
        cells_->encode(lit_, out);
        any = out.size() != empty;  // no cell changed: nothing at all is sent
    } else {
        encode_graphics(whole, depth, out, any);
    }
    if (!any) return false;
    out += seq::park_cursor;
    out += seq::end_update;
    return true;
}

void TerminalRenderer::encode_graphics(bool whole, ColourDepth depth, std::string& out, bool& any) {
    if (whole) append_black_screen(out, cols_, picture_rows_, depth);
    if (graphics_ == Graphics::kitty) {
        // Nothing when the picture is already there.
        any = kitty_.encode(lit_, kitty_area_, out, whole ? KittyEncoder::Send::always : KittyEncoder::Send::if_changed);
        return;
    }
    if (whole) sixel_.invalidate();
    sixel_.encode(lit_, pixel_area_, cell_px_, out);
    const PixelArea& a = pixel_area_;
    append_image_margin(out, a.left, a.top, static_cast<int>(whole_cells(a.width_px, cell_px_.width)),
                        static_cast<int>(whole_cells(a.height_px, cell_px_.height)), cols_, picture_rows_, depth);
}

}  // namespace rosette::terminal
