#include "host/terminal/encoders/kitty_encoder.h"

#include <algorithm>
#include <string_view>

#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

constexpr std::string_view base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string& out, const unsigned char* data, std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* to = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, to += 4) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        to[0] = base64_digits[v >> 18];
        to[1] = base64_digits[(v >> 12) & 0x3F];
        to[2] = base64_digits[(v >> 6) & 0x3F];
        to[3] = base64_digits[v & 0x3F];
    }
    if (i < size) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < size) v |= std::uint32_t{data[i + 1]} << 8;
        to[0] = base64_digits[(v >> 18) & 0x3F];
        to[1] = base64_digits[(v >> 12) & 0x3F];
        to[2] = i + 1 < size ? base64_digits[(v >> 6) & 0x3F] : '=';
        to[3] = '=';
    }
}

// The protocol takes the payload in chunks of at most 4096 base64 bytes,
// which are 3072 bytes before it: each chunk is encoded on its own.
constexpr std::size_t chunk_bytes = 4096 / 4 * 3;

}  // namespace

bool KittyEncoder::send_deflated(const CellArea& area, std::string& out, Send send) {
    if (send == Send::if_changed && deflated_ == last_) return false;
    deflated_.swap(last_);
    const std::vector<std::uint8_t>& deflated = last_;

    append_cursor_to(out, area.top, area.left);
    for (std::size_t at = 0;; at += chunk_bytes) {
        const std::size_t size = std::min(chunk_bytes, deflated.size() - at);
        out += seq::kitty_begin;
        if (at == 0) {
            // Transmit and place image 1 (placement 1) over the area, quietly, without moving the cursor.
            out += "a=T,f=24,o=z,s=320,v=200,i=1,p=1,q=2,C=1,c=";
            append_number(out, area.cols);
            out += ",r=";
            append_number(out, area.rows);
            out += ',';
        }
        const bool more = at + size < deflated.size();
        out += more ? "m=1;" : "m=0;";
        append_base64(out, deflated.data() + at, size);
        out += seq::end_of_sequence;
        if (!more) break;
    }
    return true;
}

bool KittyEncoder::encode(const LitPixels& lit, const CellArea& area, std::string& out, Send send) {
    // The figure is mostly black: the runs of zeros between the lit pixels are not looked at.
    deflater_.deflate_rgb(lit.pixels(), screen_rgb_bytes, deflated_);
    return send_deflated(area, out, send);
}

void KittyEncoder::place(const CellArea& area, int cols, int rows, ColourDepth depth) {
    area_ = area;
    cols_ = cols;
    rows_ = rows;
    depth_ = depth;
}

bool KittyEncoder::encode(const LitPixels& lit, Paint paint, std::string& out) {
    if (paint == Paint::changes) return encode(lit, area_, out, Send::if_changed);
    append_black_screen(out, cols_, rows_, depth_);
    return encode(lit, area_, out, Send::always);
}

void KittyEncoder::append_delete(std::string& out) { out += seq::kitty_delete; }

}  // namespace rosette::terminal
