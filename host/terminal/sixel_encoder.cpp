#include "host/terminal/sixel_encoder.h"

#include <algorithm>

#include "host/terminal/sequences.h"

namespace rosette::terminal {

namespace {

// A run of the same sixel: "!n" pays for itself from four repeats on.
void append_run(std::string& out, std::uint8_t sixel, unsigned n) {
    const char c = static_cast<char>('?' + sixel);
    if (n >= 4) {
        out += '!';
        append_number(out, n);
        out += c;
    } else {
        out.append(n, c);
    }
}

// Registers take percentages.
void append_register(std::string& out, unsigned reg, std::uint32_t rgb) {
    out += '#';
    append_number(out, reg);
    out += ";2;";
    append_number(out, ((rgb >> 16) * 100 + 127) / 255);
    out += ';';
    append_number(out, (((rgb >> 8) & 0xFF) * 100 + 127) / 255);
    out += ';';
    append_number(out, ((rgb & 0xFF) * 100 + 127) / 255);
}

constexpr std::size_t max_registers = 255;

}  // namespace

void SixelEncoder::encode(const Picture& picture, const PixelArea& area, CellShape cell_px, std::string& out) {
    if (area.scale <= 0) return;
    const unsigned scale = static_cast<unsigned>(area.scale);
    const unsigned width = 320 * scale, height = 240 * scale;
    // The image fills its last column and row of cells with black as well: a
    // terminal pads an image to whole cells, and some show the padding grey.
    auto padded = [](unsigned px, int cell) { return cell > 0 ? static_cast<unsigned>(whole_cells(px, cell) * cell) : px; };
    const Size size{scale, width, height, padded(width, cell_px.width), padded(height, cell_px.height)};

    find_colours(picture);
    append_cursor_to(out, area.top, area.left);
    append_header(size, out);
    band_.assign((colours_.size() + 1) * screen_width, 0);
    std::vector<bool> used(colours_.size() + 1);
    for (unsigned top = 0; top < size.image_height; top += 6) {
        append_band(size, top, used, out);
        if (top + 6 < size.image_height) out += '-';
    }
    out += seq::end_of_sequence;
}

// Registers for the colours present, in the order they appear.
void SixelEncoder::find_colours(const Picture& picture) {
    colours_.clear();
    index_.assign(std::size_t{screen_width} * screen_height, 0);
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const std::uint32_t rgb = pixel_at(picture, x, y);
            if (rgb == 0) continue;
            auto it = std::find(colours_.begin(), colours_.end(), rgb);
            if (it == colours_.end()) {
                // More colours than registers never happens on this screen; keep the pixel visible.
                if (colours_.size() < max_registers) colours_.push_back(rgb);
                it = colours_.end() - 1;
            }
            index_[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(it - colours_.begin() + 1);
        }
    }
}

// The whole size, and the registers. Black is painted as register 0 as well,
// since some terminals leave unpainted pixels transparent whatever P2 says.
void SixelEncoder::append_header(const Size& size, std::string& out) const {
    out += seq::sixel_begin;
    append_number(out, size.image_width);
    out += ';';
    append_number(out, size.image_height);
    append_register(out, 0, 0);
    for (std::size_t i = 0; i < colours_.size(); ++i) append_register(out, static_cast<unsigned>(i + 1), colours_[i]);
}

// A band is painted black whole, then each colour over it: a later sixel
// paints over an earlier one, so the frame is opaque for a few bytes a band.
// Every band starts with a register selected and sixels after it: some
// terminals drop a colour definition or selection that a '-' or '$' directly follows.
void SixelEncoder::append_band(const Size& size, unsigned top, std::vector<bool>& used, std::string& out) {
    std::fill(band_.begin(), band_.end(), std::uint8_t{0});
    std::fill(used.begin(), used.end(), false);
    for (unsigned bit = 0; bit < 6 && top + bit < size.height; ++bit) {
        const unsigned source_row = (top + bit) * 200 / size.height;
        const std::uint8_t* row = &index_[std::size_t{source_row} * screen_width];
        for (unsigned x = 0; x < screen_width; ++x) {
            if (row[x] == 0) continue;
            band_[std::size_t{row[x]} * screen_width + x] |= static_cast<std::uint8_t>(1u << bit);
            used[row[x]] = true;
        }
    }
    // Not a pixel below the declared height: some terminals would grow the image into the next row.
    const unsigned rows = std::min(6u, size.image_height - top);
    out += "#0";
    append_run(out, static_cast<std::uint8_t>((1u << rows) - 1), size.image_width);
    for (std::size_t reg = 1; reg < used.size(); ++reg) {
        if (!used[reg]) continue;
        out += "$#";  // back to the band's start for the next colour
        append_number(out, static_cast<unsigned>(reg));
        const std::uint8_t* sixels = &band_[reg * screen_width];
        unsigned last = screen_width;
        while (last > 0 && sixels[last - 1] == 0) --last;  // trailing blanks need not be sent
        for (unsigned x = 0; x < last;) {
            unsigned run = 1;
            while (x + run < last && sixels[x + run] == sixels[x]) ++run;
            append_run(out, sixels[x], run * size.scale);
            x += run;
        }
    }
}

}  // namespace rosette::terminal
