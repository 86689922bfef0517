#include "driver/demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>
#include <vector>

#include "harness.h"

using namespace rosette;

namespace {

// A byte store into video memory, as the program made it.
struct Store {
    std::uint16_t offset;
    std::uint8_t value;
};

// Counts over the plane's whole 64 KiB, not just the 8000 bytes shown, so a stray store outside
// the picture is seen too.
int plane_bits(const Machine& m, unsigned plane) {
    int n = 0;
    for (std::size_t o = 0; o < 0x10000; ++o) n += std::popcount(m.vga().plane(plane)[o]);
    return n;
}

}  // namespace

// A key is looked for before the first frame, so one already waiting ends the run with no retrace.
// The second key, left over, shows how many were read.
TEST(WholeRun, KeyWaitingBeforeTheFirstFrameDrawsNothing) {
    ScriptedHost host;
    Machine m(host);
    (void)m.dos().type_key('x', 0x2D);
    (void)m.dos().type_key('y', 0x15);
    Demo demo(m);
    EXPECT_EQ(demo.run(), 10);
    EXPECT_EQ(m.retraces(), 0u);
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(plane_bits(m, p), 0) << "plane " << p;
    EXPECT_EQ(m.dos().read_key(), 'y') << "exactly one character consumed";
    EXPECT_EQ(host.events, (std::vector<std::string>{"graphics", "text", "write"}));
    EXPECT_EQ(host.stdout_text, sign_off);
    EXPECT_EQ(m.video_mode(), 0x03);
}

TEST(WholeRun, SignOffIsOneLineThenABlankLine) {
    ASSERT_GE(sign_off.size(), 3u);
    EXPECT_EQ(sign_off.substr(sign_off.size() - 2), "\n\n");
    EXPECT_EQ(std::count(sign_off.begin(), sign_off.end(), '\n'), 2);
}

TEST(WholeRun, FirstFrame) {
    ScriptedHost host;
    host.on_key_check = key_after(1);
    Machine m(host);
    Demo demo(m);
    EXPECT_EQ(demo.run(), 10);
    EXPECT_EQ(m.retraces(), 1u);
    EXPECT_EQ(demo.last_angle(), 128);
    EXPECT_EQ(demo.spin().spin_speed, 1);
    EXPECT_EQ(demo.spin().spin_accel, 1);
    Random two_draws;  // 346 and 130: limits 76 and -52
    (void)two_draws.next_random();
    (void)two_draws.next_random();
    EXPECT_EQ(demo.random().state(), two_draws.state());
    // 4020 is 100 * 40 + 20: row 100, byte 20, whose bit 7 is column 160. All the points fall on
    // it, hence the single lit bit.
    EXPECT_EQ(m.vga().plane(0)[4020], 0x80) << "the whole ring at the centre";
    EXPECT_EQ(plane_bits(m, 0), 1);
}

TEST(WholeRun, ExtendedKeyLeavesItsScanCodeBuffered) {
    ScriptedHost host;
    // With ASCII code 0 the console hands out 0 first and the scan code next. The run ends on the
    // 0, so 3Bh is still there afterwards.
    host.on_key_check = [pressed = false](KeyCheck& machine, std::uint64_t drawn) mutable {
        if (!pressed && drawn == 2) pressed = machine.type_key(0, 0x3B);  // F1
    };
    Machine m(host);
    Demo demo(m);
    EXPECT_EQ(demo.run(), 10);
    EXPECT_EQ(m.retraces(), 2u);
    ASSERT_TRUE(m.dos().key_waiting());
    EXPECT_EQ(m.dos().read_key(), 0x3B);
}

TEST(WholeRun, TouchesNoPortTheModelDoesNotDecode) {
    // A write to a port the model leaves alone (3C7h for 3C8h, say) would be
    // lost here and seen on a real card: the record of such accesses stays empty.
    ScriptedHost host;
    host.on_key_check = key_after(4);
    Machine m(host);
    Demo demo(m);
    EXPECT_EQ(demo.run(), 10);
    EXPECT_EQ(m.retraces(), 4u);
    EXPECT_TRUE(m.vga().unhandled().empty()) << "first: port " << std::hex
                                             << (m.vga().unhandled().empty() ? 0 : m.vga().unhandled()[0].port);
}

TEST(WholeRun, MapMaskWordsOverFourFrames) {
    ScriptedHost host;
    host.on_key_check = key_after(4);
    Machine m(host);
    Tap tap(m);
    std::vector<std::uint16_t> words;
    // The low byte is the sequencer index (02h, Map Mask), the high byte the mask: 0402h enables
    // plane 2 alone. The frames go through planes 0, 1, 2 and back to 0.
    tap.on_out16 = [&](std::uint16_t port, std::uint16_t value) {
        if (port == 0x3C4) words.push_back(value);
    };
    Demo demo(tap);
    (void)demo.run();
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x0102, 0x0202, 0x0402, 0x0102}));
}

TEST(WholeRun, ExitStatusIsTheResultOfTheSignOff) {
    struct Case {
        int write_result;
        int want;
    };
    // -2 makes the host report the real count, which gives 10. A failure (-1) or a count other
    // than the text's length (0, 5) gives -1, whose low byte is 255.
    for (const auto c : std::to_array<Case>({{-2, 10}, {-1, -1}, {0, -1}, {5, -1}})) {
        ScriptedHost host;
        host.write_result = c.write_result;
        host.on_key_check = key_after(3);
        Machine m(host);
        Demo demo(m);
        const int status = demo.run();
        EXPECT_EQ(status, c.want) << "write returned " << c.write_result;
        EXPECT_EQ(status & 0xFF, c.want == 10 ? 10 : 255) << "as the process exit status";
        EXPECT_EQ(host.events.back(), "write") << "the sign-off comes after text mode";
    }
}

TEST(WholeRun, OneFramePerRetraceInVirtualTime) {
    ScriptedHost host;
    std::vector<std::uint64_t> checks;
    host.on_key_check = [&](KeyCheck& machine, std::uint64_t drawn) {
        checks.push_back(machine.now_ticks());
        if (drawn == 50) (void)machine.type_key(' ', 0x39);
    };
    Machine m(host);
    Demo demo(m);
    (void)demo.run();
    EXPECT_EQ(m.retraces(), 50u);
    ASSERT_EQ(checks.size(), 51u);
    // There is a check before each of the 50 frames and one that finds the key. The step from
    // check 0 to check 1 is skipped: it starts at start-up, not on a retrace.
    for (std::size_t i = 2; i < checks.size(); ++i)
        EXPECT_EQ(checks[i] - checks[i - 1], timing::frame_ticks) << "frame " << i - 1;
}

TEST(WholeRun, EveryPlotOfALongRunStaysOnScreen) {
    // Ten pen cycles: rows 0..199, columns 60..259 (bytes 7..32 of a row).
    ScriptedHost host;
    host.on_key_check = key_after(3334);
    Machine m(host);
    Tap tap(m);
    bool drawing = false;
    std::size_t plots = 0, off_screen = 0;
    // Counting begins at the first word sent to a port, which leaves out earlier start-up
    // accesses. The Tap does not report 32-bit stores, so what remains is a read and a write for
    // each point.
    tap.on_out16 = [&](std::uint16_t, std::uint16_t) { drawing = true; };
    tap.on_video_access = [&](std::uint16_t offset) {
        if (!drawing) return;
        ++plots;
        // Tested by byte, not by pixel: byte 7 holds columns 56..63 and byte 32 columns 256..263.
        // 8000 is 200 rows of 40 bytes.
        if (offset >= 8000 || offset % 40 < 7 || offset % 40 > 32) ++off_screen;
    };
    Demo demo(tap);
    (void)demo.run();
    EXPECT_EQ(plots, 3334u * 1000 * 2);
    EXPECT_EQ(off_screen, 0u);
}

TEST(WholeRun, ReadPathShapesPlanesOneAndTwo) {
    // Frames drawn into planes 1 and 2 read plane 0 (the read map the mode set
    // leaves) and store it with the point's bit: every byte stored is plane 0's
    // with at most one bit more, the plane keeps the last store at each byte,
    // and every other byte is zero.
    ScriptedHost host;
    Machine m(host);
    Tap tap(m);
    std::vector<Store> stores;
    tap.on_video_write8 = [&](std::uint16_t offset, std::uint8_t value) { stores.push_back({offset, value}); };
    Demo demo(tap);
    demo.start_up();
    std::vector<std::vector<Store>> frames;
    for (int frame = 0; frame < 400; ++frame) {
        const unsigned plane = static_cast<unsigned>(frame % 3);
        // Copied because plane() is a view. The copy still matches what the frame reads, since
        // these frames write to another plane.
        const std::vector<std::uint8_t> plane0(m.vga().plane(0).begin(), m.vga().plane(0).end());
        stores.clear();
        demo.frame();
        frames.push_back(stores);
        if (plane == 0) continue;
        ASSERT_EQ(stores.size(), 1000u) << "frame " << frame << ": a store a point";
        std::array<std::uint8_t, 8000> want{};
        for (const Store& st : stores) {
            ASSERT_LT(st.offset, want.size()) << "frame " << frame;
            // The bits added to what was read: none if plane 0 already has the point's pixel lit.
            // F7h in the table below has seven bits, so at least six came from plane 0.
            const auto more = static_cast<std::uint8_t>(st.value & ~plane0[st.offset]);
            ASSERT_EQ(st.value & plane0[st.offset], plane0[st.offset]) << "frame " << frame << " byte " << st.offset;
            ASSERT_LE(std::popcount(more), 1) << "frame " << frame << " byte " << st.offset;
            want[st.offset] = st.value;
        }
        ASSERT_TRUE(std::equal(want.begin(), want.end(), m.vga().plane(plane).begin())) << "frame " << frame;
    }
    // Where some of the points land, from a run of this program: the first
    // frames' points start at the centre; by frame 397 the pen has spread them.
    struct Case {
        std::size_t frame, point;
        std::uint16_t offset;
        std::uint8_t value;
    };
    for (const Case c : std::to_array<Case>({
             {1, 0, 4020, 0x80}, {1, 1, 3979, 0x01}, {2, 999, 4020, 0x80}, {4, 0, 4020, 0xC0},
             {397, 0, 4020, 0xF7}, {397, 250, 1225, 0x02}, {397, 500, 3740, 0x10}, {397, 750, 3181, 0x10},
             {397, 999, 3465, 0x40}, {398, 250, 1386, 0x10}, {398, 500, 3780, 0x7B}, {398, 750, 3181, 0x04},
             {398, 999, 3585, 0x20}})) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", point " << c.point);
        EXPECT_EQ(frames[c.frame][c.point].offset, c.offset);
        EXPECT_EQ(frames[c.frame][c.point].value, c.value);
    }
}
