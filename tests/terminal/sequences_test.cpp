// The builders against the bytes a terminal takes, written out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <string>

#include "host/terminal/encoders/sequences.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

// Runs each builder on a string and compares the result with the exact bytes. The cases sit where
// the output changes form: the ends of the integer ranges, cursor positions that count from 0 in
// the call but from 1 in the sequence, a move by 0 that writes nothing, and the 16 colours, where
// 0 to 7 start at 30 and 8 to 15 at 90, with 10 more for a background.
TEST(Sequences, BuildersWriteTheBytesATerminalTakes) {
    const struct {
        // One signature for builders with different parameters: each lambda binds its own
        // arguments.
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
        // A builder that cleared or assigned the string would lose the x and fail.
        std::string out = "x";  // appended after what is there
        c.build(out);
        EXPECT_EQ(out, "x" + c.bytes);
    }
}

// The builders into a buffer, which the cell encoder's hot path uses.
TEST(Sequences, BufferBuildersWriteTheBytesATerminalTakes) {
    const struct {
        std::function<char*(char*)> build;
        std::string bytes;
    } cases[] = {
        {[](char* p) { return put_number(p, 0); }, "0"},
        {[](char* p) { return put_number(p, 9999); }, "9999"},
        {[](char* p) { return put_number(p, 10000); }, "10000"},  // past the table
        {[](char* p) { return put_number(p, UINT_MAX); }, "4294967295"},
        {[](char* p) { return put_small_number(p, 1280); }, "1280"},
        {[](char* p) { return put_cursor_to(p, 0, 0); }, "\x1b[1H"},  // the first column left out
        {[](char* p) { return put_cursor_to(p, 799, 1279); }, "\x1b[800;1280H"},
        {[](char* p) { return put_cursor_to(p, 4, 1); }, "\x1b[5;2H"},
        {[](char* p) { return put_cursor_relative(p, 1, 'A'); }, "\x1b[A"},  // 1 is the default
        {[](char* p) { return put_cursor_relative(p, 12, 'D'); }, "\x1b[12D"},
        {[](char* p) { return put_cursor_column(p, 0); }, "\x1b[1G"},
        {[](char* p) { return put_cursor_column(p, 99); }, "\x1b[100G"},
        {[](char* p) { return put(p, seq::back_and_down); }, "\b\x1b[B"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const char* end = c.build(buffer);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(end - buffer)), c.bytes);
        EXPECT_EQ(buffer[c.bytes.size() + 4], '#') << "at most 4 bytes stored past the end";
    }
    for (const unsigned n : {0u, 8u, 9u, 10u, 98u, 99u, 100u, 1279u, 9998u}) {  // n + 1 still in the table
        char buffer[16];
        EXPECT_EQ(decimal_size(n), put_small_number(buffer, n) - buffer) << n;
        EXPECT_EQ(cursor_relative_bytes(n + 1), put_cursor_relative(buffer, n + 1, 'C') - buffer) << n;
        EXPECT_EQ(cursor_to_bytes(n, n), put_cursor_to(buffer, n, n) - buffer) << n;
        EXPECT_EQ(cursor_column_bytes(n), put_cursor_column(buffer, n) - buffer) << n;
    }
}

// Each query's answer as the terminal sends it, known by the matcher beside it.
TEST(Sequences, AnswersAreKnownBesideTheirQueries) {
    const struct {
        std::string bytes;
        int ends_at;  // the byte the sentinel ends at, or -1
    } streams[] = {
        {"\x1b[?62;4;22c", 10}, {"\x1b[0n\x1b[?1;2c", 10},  // a status report first
        {"\x1b[>1;95;0c", -1},                              // secondary attributes: not the sentinel
        {"\x1b[1;2c", -1},                                  // no private byte
        {"\x1b[?6x\x1b[?c", 8},                             // a sequence that is none, then the answer
        {"\x1b\x1b[?64c", 6},                               // an Esc alone before it
    };
    for (const auto& c : streams) {
        seq::AttributesAnswerMatcher matcher;
        int ended = -1;
        for (std::size_t i = 0; i < c.bytes.size() && ended < 0; ++i) {
            if (matcher.feed(c.bytes[i])) ended = static_cast<int>(i);
        }
        EXPECT_EQ(ended, c.ends_at) << testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(seq::kitty_answer_ok("Gi=31;OK"));
    EXPECT_FALSE(seq::kitty_answer_ok("Gi=31;ENOENT:no such image"));
    EXPECT_FALSE(seq::kitty_answer_ok(";OK"));
    for (const char* body : {"1$r48:2::1:2:3m", "1$r0;48:2:1:2:3m", "1$r48;2;1;2;3m"})
        EXPECT_TRUE(seq::truecolor_answer_ok(body)) << body;
    for (const char* body : {"0$r48;2;1;2;3m", "1$r48;5;16m", "1$r48;2;1;2;3", ""})
        EXPECT_FALSE(seq::truecolor_answer_ok(body)) << body;
    EXPECT_TRUE(seq::status_answer_ok(0));
    EXPECT_TRUE(seq::status_answer_ok(3));
    EXPECT_FALSE(seq::status_answer_ok(5));
}

}  // namespace
