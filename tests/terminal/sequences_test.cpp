// The builders against the bytes a terminal takes, written out by hand.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "host/terminal/encoders/sequences.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

TEST(Sequences, BuildersWriteTheBytesATerminalTakes) {
    const struct {
        std::function<void(std::string&)> build;
        std::string bytes;
    } cases[] = {
        {[](std::string& o) { append_number(o, 0u); }, "0"},
        {[](std::string& o) { append_number(o, UINT_MAX); }, "4294967295"},
        {[](std::string& o) { append_number(o, INT_MIN); }, "-2147483648"},
        {[](std::string& o) { append_cursor_to(o, 0, 0); }, "\x1b[1;1H"},
        {[](std::string& o) { append_cursor_to(o, 49, 159); }, "\x1b[50;160H"},
        {[](std::string& o) { append_cursor_forward(o, 0); }, ""},
        {[](std::string& o) { append_cursor_forward(o, 1); }, "\x1b[C"},  // 1 is the default
        {[](std::string& o) { append_cursor_forward(o, 12); }, "\x1b[12C"},
        {[](std::string& o) { append_scroll_region(o, 13, 24); }, "\x1b[13;24r"},
        {[](std::string& o) { append_sgr_rgb(o, 0x0102FF, false); }, "\x1b[38;2;1;2;255m"},
        {[](std::string& o) { append_sgr_rgb(o, 0, true); }, "\x1b[48;2;0;0;0m"},
        {[](std::string& o) { append_sgr_256(o, 231, false); }, "\x1b[38;5;231m"},
        {[](std::string& o) { append_sgr_256(o, 16, true); }, "\x1b[48;5;16m"},
        {[](std::string& o) { append_sgr_16(o, 0, false); }, "\x1b[30m"},
        {[](std::string& o) { append_sgr_16(o, 7, true); }, "\x1b[47m"},
        {[](std::string& o) { append_sgr_16(o, 8, false); }, "\x1b[90m"},
        {[](std::string& o) { append_sgr_16(o, 15, true); }, "\x1b[107m"},
    };
    for (const auto& c : cases) {
        std::string out = "x";  // appended after what is there
        c.build(out);
        EXPECT_EQ(out, "x" + c.bytes);
    }
}

}  // namespace
