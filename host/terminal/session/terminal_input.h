#pragma once
// What the terminal sends back, byte by byte: keys (a whole escape sequence
// is one key), answers to the start-up queries, and anything else, which is
// swallowed so that none of it reaches the program or, later, the shell.
// Outside input: every length is bounded and no byte sequence is an error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/common/keystroke.h"

namespace rosette::terminal {

struct TerminalEvent {
    enum class Kind : std::uint8_t {
        key,               // keystroke, as the BIOS stores it
        attributes,        // the answer to the primary device attributes query (the sentinel)
        cell_pixels,       // the size of one cell in pixels: width and height
        kitty_ok,          // the terminal answered the kitty graphics query without error
        text_area_pixels,  // the size of the text area in pixels: width and height
        status_ok,         // a device status report: the terminal has read everything before the query
        cursor_position,   // row and column, 1-based
        truecolor_ok,      // the SGR read back (DECRQSS) still holds the 24-bit colour that was set
    };
    Kind kind = Kind::key;
    Keystroke keystroke{};
    bool sixel = false;                   // attributes: the terminal lists sixel graphics (4)
    std::uint16_t width = 0, height = 0;  // cell_pixels, text_area_pixels
    std::uint16_t row = 0, column = 0;    // cursor_position
};

class TerminalInput {
public:
    // Parses the bytes; events are appended to out. A sequence cut off at the
    // end stays pending until more bytes come or finish() is called.
    void feed(std::span<const std::uint8_t> bytes, std::vector<TerminalEvent>& out);
    // Nothing more is coming soon: a lone Esc is the Esc key, and Esc with one
    // byte that could begin a sequence (Alt+[, Alt+O, ...) is that key; a
    // cut-off sequence is dropped.
    void finish(std::vector<TerminalEvent>& out);
    bool pending() const { return state_ != State::ground; }
    // What is pending may be a key by itself, once nothing follows: Esc alone,
    // or Esc and one byte that could begin a sequence. Anything longer is a
    // sequence on its way, which is no key however slowly it comes.
    bool key_pending() const {
        if (state_ == State::escape) return true;
        const bool introduced = state_ == State::csi || state_ == State::ss3 || state_ == State::string;
        return introduced && after_introducer_ == 0 && !linux_function_key_;
    }

private:
    enum class State : std::uint8_t { ground, escape, csi, ss3, string, string_escape, utf8 };
    void byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    // The byte in each state.
    void ground_byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    void utf8_byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    void escape_byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    void ss3_byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    void csi_byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    void string_byte(std::uint8_t c, std::vector<TerminalEvent>& out);
    void end_csi(std::uint8_t final_byte, std::vector<TerminalEvent>& out);
    void end_string(std::vector<TerminalEvent>& out);
    void bare_introducer(std::size_t bytes_after, std::vector<TerminalEvent>& out);
    void reset() {
        state_ = State::ground;
        length_ = 0;
        parameter_count_ = 0;
        private_ = 0;
        intermediate_ = false;
        overflow_ = false;
        parameters_dropped_ = false;
        linux_function_key_ = false;
        after_introducer_ = 0;
    }

    // Terminals list many features in their attributes; the rest of a longer list is dropped.
    static constexpr std::size_t max_parameters = 64;
    static constexpr std::size_t max_string_bytes = 64;  // enough for every answer we read

    State state_ = State::ground;
    std::uint8_t private_ = 0;          // '?', '>', '<' or '=' right after CSI
    bool intermediate_ = false;         // a byte 20h-2Fh before the final one
    bool overflow_ = false;             // not a sequence anyone sends us: it is ignored
    bool parameters_dropped_ = false;   // more parameters than kept: ignored, but for the attributes
    bool linux_function_key_ = false;   // CSI [ came: A to E are F1 to F5
    std::size_t after_introducer_ = 0;  // bytes since the one after Esc
    std::uint8_t string_kind_ = 0;      // '_' (APC), 'P' (DCS), ']' (OSC), '^' (PM), 'X' (SOS)
    std::uint8_t utf8_lead_ = 0, utf8_left_ = 0;
    std::size_t parameter_count_ = 0;
    std::uint32_t parameters_[max_parameters]{};
    std::uint32_t dropped_parameter_ = 0;  // parsed and forgotten
    std::size_t length_ = 0;               // bytes of the string kept
    std::uint8_t string_[max_string_bytes]{};
};

}  // namespace rosette::terminal
