// What the terminal sends back: keys whole, answers recognised, the rest swallowed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/session/terminal_input.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

std::vector<TerminalEvent> parse(std::string_view bytes, bool finish = true) {
    TerminalInput input;
    std::vector<TerminalEvent> out;
    input.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
    if (finish) input.finish(out);
    return out;
}

struct Key {
    std::uint8_t ascii, scan_code;
};

std::vector<Key> keys_of(const std::vector<TerminalEvent>& events) {
    std::vector<Key> keys;
    for (const auto& e : events) {
        if (e.kind == TerminalEvent::Kind::key) keys.push_back({e.keystroke.ascii, e.keystroke.scan_code});
    }
    return keys;
}

TEST(TerminalInput, KeysReachDosAsDosWouldHaveThem) {
    struct Case {
        std::string_view bytes;
        std::vector<Key> want;
    };
    const Case cases[] = {
        {"q", {{'q', 0x10}}},
        {"Q", {{'Q', 0x10}}},
        {" ", {{' ', 0x39}}},
        {"\r", {{0x0D, 0x1C}}},
        {"\n", {{0x0D, 0x1C}}},          // Enter as line feed
        {"\x7f", {{0x08, 0x0E}}},        // Backspace as DEL
        {"\x1b", {{0x1B, 0x01}}},        // a lone Esc, once nothing more comes
        {"\x1b[A", {{0, 0x48}}},         // arrows: extended keys
        {"\x1b[B", {{0, 0x50}}},
        {"\x1b[C", {{0, 0x4D}}},
        {"\x1b[D", {{0, 0x4B}}},
        {"\x1bOA", {{0, 0x48}}},         // application cursor mode
        {"\x1b[1;5A", {{0, 0x48}}},      // with Ctrl: still the arrow
        {"\x1bOP", {{0, 0x3B}}},         // F1 to F4
        {"\x1bOS", {{0, 0x3E}}},
        {"\x1b[15~", {{0, 0x3F}}},       // F5
        {"\x1b[21~", {{0, 0x44}}},       // F10
        {"\x1b[23~", {{0, 0x85}}},       // F11
        {"\x1b[24~", {{0, 0x86}}},       // F12
        {"\x1b[2~", {{0, 0x52}}},        // Insert, Delete, Home, End, Page Up, Page Down
        {"\x1b[3~", {{0, 0x53}}},
        {"\x1b[H", {{0, 0x47}}},
        {"\x1b[4~", {{0, 0x4F}}},
        {"\x1b[5~", {{0, 0x49}}},
        {"\x1b[6;3~", {{0, 0x51}}},
        {"\x1b[[A", {{0, 0x3B}}},        // the Linux console's F1
        {"\x1b[[E", {{0, 0x3F}}},
        {"\x1b[Z", {{0, 0x0F}}},         // Shift+Tab
        {"\x1bx", {{'x', 0x2D}}},        // Alt+x: the key
        {"\x1b[", {{'[', 0x1A}}},        // Alt and a key that could begin a sequence, then nothing
        {"\x1bO", {{'O', 0x18}}},
        {"\x1bP", {{'P', 0x19}}},
        {"\x1b]", {{']', 0x1B}}},
        {"\x1b_", {{'_', 0x0C}}},
        {"\x1b^", {{'^', 0x07}}},
        {"\x1bX", {{'X', 0x2D}}},
        {"\x1b[\x1b[0n", {{'[', 0x1A}}},  // ... then at once a terminal's report
        {"\x1bO\x1b[A", {{'O', 0x18}, {0, 0x48}}},
        {"\x1b_\x1b[0n", {{'_', 0x0C}}},
        {"\x1bP\x1b\\", {}},           // an empty string is no key
        {"\x1b\x1b[A", {{0x1B, 0x01}, {0, 0x48}}},
        {"\xc3\xa9", {{0xC3, 0}}},       // one character of two bytes: one key
        {"\xe2\x82\xac!", {{0xE2, 0}, {'!', 0x02}}},
        {"\x1b[99~", {}},                // unknown keys are swallowed whole
        {"\x1b[12;40R", {}},             // a cursor position report is no key
        {"\x1b]11;rgb:0000/0000/0000\x07", {}},  // colour answer, BEL-ended
        {"\x1bP1$r0m\x1b\\", {}},        // DCS answer
        {"\x1b[?1;2c", {}},              // the attributes answer
        {"\x1b[6;20;10t", {}},
        {"\x1b_Gi=31;OK\x1b\\", {}},
        {"\x1b[1;2\x18q", {{'q', 0x10}}},  // CAN cancels a sequence
        {"\x1b[1;\x1b[B", {{0, 0x50}}},  // a sequence cut off by another
        {"\x1b[\x1b[B", {{'[', 0x1A}, {0, 0x50}}},  // Alt+[, then an arrow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const auto got = keys_of(parse(c.bytes));
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].ascii, c.want[i].ascii);
            EXPECT_EQ(got[i].scan_code, c.want[i].scan_code);
        }
    }
}

TEST(TerminalInput, RecognisesTheAnswersToItsQueries) {
    const auto da1 = parse("\x1b[?62;4;9;22c");
    ASSERT_EQ(da1.size(), 1u);
    EXPECT_EQ(da1[0].kind, TerminalEvent::Kind::attributes);
    EXPECT_TRUE(da1[0].sixel);

    const auto no_sixel = parse("\x1b[?1;2c");
    ASSERT_EQ(no_sixel.size(), 1u);
    EXPECT_FALSE(no_sixel[0].sixel);
    EXPECT_FALSE(parse("\x1b[?4c")[0].sixel);  // 4 as the class, not as a feature

    const auto cell = parse("\x1b[6;20;10t");
    ASSERT_EQ(cell.size(), 1u);
    EXPECT_EQ(cell[0].kind, TerminalEvent::Kind::cell_pixels);
    EXPECT_EQ(cell[0].width, 10);
    EXPECT_EQ(cell[0].height, 20);

    EXPECT_EQ(parse("\x1b_Gi=31;OK\x1b\\").at(0).kind, TerminalEvent::Kind::kitty_ok);
    EXPECT_TRUE(parse("\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\").empty());

    using Kind = TerminalEvent::Kind;
    struct Case {
        std::string_view bytes;
        std::vector<Kind> kinds;
        std::uint16_t first = 0, second = 0;  // of the first: width and height, or row and column
    };
    const Case cases[] = {
        {"\x1b[4;456;800t", {Kind::text_area_pixels}, 800, 456},  // the text area: height, then width
        {"\x1b[0n", {Kind::status_ok}},
        {"\x1b[3n", {Kind::status_ok}},
        {"\x1b[13;1R", {Kind::cursor_position}, 13, 1},
        // The colour read back, as xterm, kitty and libvterm write it, with the attributes before it or not.
        {"\x1bP1$r0;48:2::1:2:3m\x1b\\", {Kind::truecolor_ok}},
        {"\x1bP1$r48:2:1:2:3m\x1b\\", {Kind::truecolor_ok}},
        {"\x1bP1$r48;2;1;2;3m\x1b\\", {Kind::truecolor_ok}},
        {"\x1bP1$r0;48;5;16m\x1b\\", {}},  // mapped to a palette colour: no 24 bits
        {"\x1bP0$r\x1b\\", {}},              // not understood
        {"\x1bP>|tmux 3.3a\x1b\\", {}},
        // One round's answers in a row, the sentinel last.
        {"\x1b[6;20;10t\x1b[4;480;800t\x1bP1$r48:2:1:2:3m\x1b\\\x1b[2;1R\x1b[?1;2c",
         {Kind::cell_pixels, Kind::text_area_pixels, Kind::truecolor_ok, Kind::cursor_position, Kind::attributes}, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const auto got = parse(c.bytes);
        ASSERT_EQ(got.size(), c.kinds.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].kind, c.kinds[i]);
        if (!got.empty()) {
            const bool cursor = got[0].kind == Kind::cursor_position;
            EXPECT_EQ(cursor ? got[0].row : got[0].width, c.first);
            EXPECT_EQ(cursor ? got[0].column : got[0].height, c.second);
        }
    }
}

// Some terminals list many features in their attributes: a long list is still the sentinel.
TEST(TerminalInput, AttributesWithManyParametersAreStillTheAnswer) {
    auto list = [](int count, int sixel_at) {
        std::string s = "\x1b[?65";
        for (int i = 1; i < count; ++i) s += ";" + std::to_string(i == sixel_at ? 4 : 100 + i);
        return s + "c";
    };
    struct Case {
        std::string bytes;
        bool sixel;
    };
    const Case cases[] = {
        {list(17, 16), true},    // one more than a short list would keep
        {list(64, 63), true},    // sixel as the last feature kept
        {list(64, 0), false},
        {list(300, 2), true},    // far more than are kept: the rest is read and forgotten
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        const auto got = parse(c.bytes + "q");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, TerminalEvent::Kind::attributes);
        EXPECT_EQ(got[0].sixel, c.sixel);
        EXPECT_EQ(got[1].keystroke.ascii, 'q');  // and nothing of it is a key
    }
    // Other sequences with too many parameters are no answer and no key.
    EXPECT_TRUE(parse("\x1b[" + std::string(100, ';') + "0n").empty());
}

TEST(TerminalInput, HoldsACutOffSequenceUntilTheRestComes) {
    TerminalInput input;
    std::vector<TerminalEvent> out;
    const std::string_view first = "\x1b[1", second = "5~";
    input.feed(std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()), out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(input.pending());
    input.feed(std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size()), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].keystroke, extended_key(0x3F));
    EXPECT_FALSE(input.pending());
}

TEST(TerminalInput, OnlyEscAndOneByteMayStillBeAKeyByThemselves) {
    struct Case {
        std::string_view bytes;
        bool key_pending;
    };
    const Case cases[] = {
        {"\x1b", true}, {"\x1b[", true}, {"\x1bO", true}, {"\x1bP", true},
        {"\x1b[1", false}, {"\x1b[?", false}, {"\x1b[6;", false}, {"\x1b[[", false}, {"\x1bPq", false}, {"\xe2\x82", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        TerminalInput input;
        std::vector<TerminalEvent> out;
        input.feed(std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), out);
        EXPECT_TRUE(input.pending());
        EXPECT_EQ(input.key_pending(), c.key_pending);
    }
}

TEST(TerminalInput, ACutOffSequenceAtTheEndIsDroppedNotTyped) {
    // Esc and one byte alone is Alt and that key; anything after it begins a sequence.
    for (const std::string_view bytes : {"\x1b[1", "\x1b[12;", "\x1b[[", "\x1bO5", "\x1b]52;c;abc", "\x1bPq#", "\x1b_\x1b", "\xe2\x82"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        EXPECT_TRUE(keys_of(parse(bytes)).empty());
    }
}

TEST(TerminalInput, AFloodStaysBoundedAndKeysAfterItComeThrough) {
    // A string that never ends, a sequence of endless parameters, then a real key.
    std::string flood = "\x1b_G" + std::string(1 << 20, 'x') + "\x1b\\";
    flood += "\x1b[" + std::string(100000, ';') + "A";
    flood += "\x1b[" + std::string(100000, '9') + "~";
    flood += "k";
    const auto keys = keys_of(parse(flood));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ascii, 'k');
}

}  // namespace
