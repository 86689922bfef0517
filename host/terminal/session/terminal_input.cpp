#include "host/terminal/session/terminal_input.h"

#include <algorithm>
#include <string_view>

#include "host/common/scan_codes.h"
#include "host/terminal/encoders/sequences.h"

namespace rosette::terminal {

namespace {

constexpr std::uint8_t esc = 0x1B;

TerminalEvent key(std::uint8_t ascii) {
    // Backspace arrives as DEL and Enter may arrive as line feed; DOS knows them as 08h and 0Dh.
    if (ascii == 0x7F) ascii = 0x08;
    if (ascii == 0x0A) ascii = 0x0D;
    TerminalEvent e;
    e.keystroke = Keystroke{ascii, scan_code_for_ascii(ascii)};
    return e;
}

TerminalEvent extended_event(std::uint8_t scan_code) {
    TerminalEvent e;
    e.keystroke = extended_key(scan_code);
    return e;
}

TerminalEvent answer(TerminalEvent::Kind kind) {
    TerminalEvent e;
    e.kind = kind;
    return e;
}

// Numbers are kept below FFFFh as they are parsed.
TerminalEvent pixels(TerminalEvent::Kind kind, std::uint32_t width, std::uint32_t height) {
    TerminalEvent e = answer(kind);
    e.width = static_cast<std::uint16_t>(width);
    e.height = static_cast<std::uint16_t>(height);
    return e;
}

TerminalEvent cursor_position(std::uint32_t row, std::uint32_t column) {
    TerminalEvent e = answer(TerminalEvent::Kind::cursor_position);
    e.row = static_cast<std::uint16_t>(row);
    e.column = static_cast<std::uint16_t>(column);
    return e;
}

// The final letter of CSI or SS3 cursor and function keys (xterm's).
std::uint8_t scan_for_letter(std::uint8_t final_byte) {
    switch (final_byte) {
    case 'A': return extended::up;
    case 'B': return extended::down;
    case 'C': return extended::right;
    case 'D': return extended::left;
    case 'H': return extended::home;
    case 'F': return extended::end;
    case 'P': return extended::function_key(1);
    case 'Q': return extended::function_key(2);
    case 'R': return extended::function_key(3);
    case 'S': return extended::function_key(4);
    case 'Z': return extended::shift_tab;
    default: return 0;
    }
}

// CSI n ~ as xterm, the VT220 and the Linux console number their keys.
std::uint8_t scan_for_tilde(std::uint32_t n) {
    switch (n) {
    case 1:
    case 7: return extended::home;
    case 2: return extended::insert;
    case 3: return extended::del;
    case 4:
    case 8: return extended::end;
    case 5: return extended::page_up;
    case 6: return extended::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return extended::function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return extended::function_key(n - 11);
    case 23: return extended::function_key(11);
    case 24: return extended::function_key(12);
    default: return 0;
    }
}

}  // namespace

void TerminalInput::feed(std::span<const std::uint8_t> bytes, std::vector<TerminalEvent>& out) {
    for (const std::uint8_t c : bytes) byte(c, out);
}

void TerminalInput::finish(std::vector<TerminalEvent>& out) {
    if (state_ == State::escape) out.push_back(key(esc));
    bare_introducer(0, out);
    reset();
}

// Esc and a byte that could begin a sequence, then a pause or another Esc
// (which no sequence has there): Alt and that key, from a terminal that sends
// Alt as an Esc prefix.
void TerminalInput::bare_introducer(std::size_t bytes_after, std::vector<TerminalEvent>& out) {
    if (after_introducer_ != bytes_after || linux_function_key_) return;
    if (state_ == State::csi) out.push_back(key('['));
    if (state_ == State::ss3) out.push_back(key('O'));
    if (state_ == State::string || state_ == State::string_escape) out.push_back(key(string_kind_));
}

void TerminalInput::byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    // CAN and SUB cancel any sequence; ESC starts a new one, except where it may begin ST.
    if ((c == 0x18 || c == 0x1A) && state_ != State::ground) {
        reset();
        return;
    }
    if (state_ == State::csi || state_ == State::ss3 || state_ == State::string) ++after_introducer_;
    switch (state_) {
    case State::ground: ground_byte(c, out); return;
    case State::utf8: utf8_byte(c, out); return;
    case State::escape: escape_byte(c, out); return;
    case State::ss3: ss3_byte(c, out); return;
    case State::csi: csi_byte(c, out); return;
    case State::string: string_byte(c, out); return;
    case State::string_escape:
        if (c == '\\') {
            end_string(out);
            return;
        }
        // Not a string terminator: the string was cut off; this ESC starts anew.
        bare_introducer(1, out);
        reset();
        state_ = State::escape;
        byte(c, out);
        return;
    }
}

void TerminalInput::ground_byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    if (c == esc) {
        state_ = State::escape;
    } else if (c >= 0xC2 && c <= 0xF4) {
        // One character of several bytes is one key once it is whole; DOS
        // cannot show it, so the key keeps the lead byte.
        utf8_lead_ = c;
        utf8_left_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        state_ = State::utf8;
    } else {
        out.push_back(key(c));
    }
}

void TerminalInput::utf8_byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    if (c >= 0x80 && c <= 0xBF) {
        if (--utf8_left_ == 0) {
            out.push_back(key(utf8_lead_));
            reset();
        }
        return;
    }
    reset();
    byte(c, out);
}

void TerminalInput::escape_byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    switch (c) {
    case '[':
        state_ = State::csi;
        parameter_count_ = 1;
        parameters_[0] = 0;
        return;
    case 'O': state_ = State::ss3; return;
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X':
        state_ = State::string;
        string_kind_ = c;
        length_ = 0;
        return;
    case esc:
        out.push_back(key(esc));  // Esc, then whatever this one starts
        return;
    default:
        reset();
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(key(c));  // Alt and a key: the key
        } else {
            out.push_back(key(esc));
            byte(c, out);
        }
        return;
    }
}

void TerminalInput::ss3_byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    if (c >= '0' && c <= '9') return;  // a modifier some terminals put here
    if (c == esc) {
        bare_introducer(1, out);
        reset();
        state_ = State::escape;
        return;
    }
    if (linux_function_key_ && c >= 'A' && c <= 'E') {
        out.push_back(extended_event(extended::function_key(static_cast<unsigned>(c - 'A') + 1)));
    } else if (const std::uint8_t s = scan_for_letter(c); s != 0) {
        out.push_back(extended_event(s));
    }
    reset();
}

void TerminalInput::csi_byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    if (c == esc) {
        bare_introducer(1, out);
        reset();
        state_ = State::escape;
    } else if (c >= '0' && c <= '9') {
        std::uint32_t& p = parameters_dropped_ ? dropped_parameter_ : parameters_[parameter_count_ - 1];
        p = std::min<std::uint32_t>(p * 10 + (c - '0'), 0xFFFF);
    } else if (c == ';' || c == ':') {
        if (parameter_count_ < max_parameters) {
            parameters_[parameter_count_++] = 0;
        } else {
            parameters_dropped_ = true;
            dropped_parameter_ = 0;
        }
    } else if (c >= '<' && c <= '?') {
        if (private_ == 0 && parameter_count_ == 1 && parameters_[0] == 0) {
            private_ = c;
        } else {
            overflow_ = true;  // not a sequence anyone sends us
        }
    } else if (c >= 0x20 && c <= 0x2F) {
        intermediate_ = true;
    } else if (c >= 0x40 && c <= 0x7E) {
        end_csi(c, out);
    }
    // Other control bytes inside a sequence are ignored, as terminals do.
}

void TerminalInput::string_byte(std::uint8_t c, std::vector<TerminalEvent>& out) {
    if (c == esc) {
        state_ = State::string_escape;
    } else if (c == 0x07 && string_kind_ == ']') {
        end_string(out);  // OSC may end with BEL
    } else if (length_ < max_string_bytes) {
        string_[length_++] = c;
    }
}

void TerminalInput::end_csi(std::uint8_t final_byte, std::vector<TerminalEvent>& out) {
    const bool plain = private_ == 0 && !intermediate_ && !overflow_ && !parameters_dropped_;
    const std::uint8_t private_byte = private_;
    const std::size_t count = parameter_count_;
    const std::uint32_t first = parameters_[0];
    if (private_byte == seq::attributes_answer_private && final_byte == seq::attributes_answer_final && !overflow_) {
        TerminalEvent e = answer(TerminalEvent::Kind::attributes);
        e.sixel = std::find(parameters_ + 1, parameters_ + count, seq::attributes_sixel) != parameters_ + count;
        out.push_back(e);
    } else if (plain && final_byte == seq::pixels_answer_final &&
               (first == seq::cell_size_answer || first == seq::text_area_answer) && count >= 3) {
        // Height, then width: of a cell or of the text area.
        const auto kind =
            first == seq::cell_size_answer ? TerminalEvent::Kind::cell_pixels : TerminalEvent::Kind::text_area_pixels;
        out.push_back(pixels(kind, parameters_[2], parameters_[1]));
    } else if (plain && final_byte == seq::status_answer_final && count == 1 && seq::status_answer_ok(first)) {
        out.push_back(answer(TerminalEvent::Kind::status_ok));
    } else if (plain && final_byte == seq::cursor_answer_final && count == 2) {
        out.push_back(cursor_position(parameters_[0], parameters_[1]));
    } else if (plain && final_byte == '~') {
        if (const std::uint8_t s = scan_for_tilde(first); s != 0) out.push_back(extended_event(s));
    } else if (plain && final_byte == 'u') {
        // A key in the progressive keyboard protocol: its code, when it is ASCII.
        if (first > 0 && first < 0x80) out.push_back(key(static_cast<std::uint8_t>(first)));
    } else if (plain && final_byte == '[' && count == 1 && first == 0) {
        // The Linux console's F1-F5: CSI [ A to E. The letter comes next.
        reset();
        state_ = State::ss3;
        linux_function_key_ = true;
        return;
    } else if (plain && (final_byte != 'R' || count == 1)) {
        // CSI R with two numbers is a cursor position report, not F3.
        if (const std::uint8_t s = scan_for_letter(final_byte); s != 0) out.push_back(extended_event(s));
    }
    reset();
}

void TerminalInput::end_string(std::vector<TerminalEvent>& out) {
    const std::string_view text(reinterpret_cast<const char*>(string_), length_);
    if (string_kind_ == '_' && seq::kitty_answer_ok(text)) {
        out.push_back(answer(TerminalEvent::Kind::kitty_ok));
    } else if (string_kind_ == 'P' && seq::truecolor_answer_ok(text)) {
        out.push_back(answer(TerminalEvent::Kind::truecolor_ok));
    }
    reset();
}

}  // namespace rosette::terminal
