#include "machine/machine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rosette;

namespace {

struct RetraceLog final : MachineHost {
    std::vector<std::uint64_t> at;
    void vertical_retrace(const Frame& frame) override { at.push_back(frame.ticks()); }
};

}  // namespace

// A frame is 449 lines of 800 dots: 70.086 Hz, 14.268 ms; the retrace lasts two lines.
static_assert(timing::frame_ticks == 359200u);
// In thousandths of a hertz, rounded down by the integer division.
static_assert(timing::ticks_per_second * 1000 / timing::frame_ticks == 70086);
static_assert(timing::retrace_end_ticks - timing::retrace_start_ticks == 2 * timing::dots_per_line);

TEST(Timing, RetraceBitFollowsTheBeam) {
    struct Case {
        std::uint64_t t;
        bool retrace;
    };
    const std::uint64_t s = timing::retrace_start_ticks, e = timing::retrace_end_ticks, f = timing::frame_ticks;
    for (const auto c : std::to_array<Case>({{0, false}, {s - 1, false}, {s, true}, {e - 1, true}, {e, false},
                                              {f + s, true}, {f + e, false}, {f - 1, false}})) {
        EXPECT_EQ(timing::in_vertical_retrace(c.t), c.retrace) << c.t;
        EXPECT_EQ((timing::crt_status(c.t) & 0x08) != 0, c.retrace) << c.t;  // the bit the machine answers
    }
    EXPECT_EQ(timing::next_retrace_start(0), s);
    EXPECT_EQ(timing::next_retrace_start(s), s);
    EXPECT_EQ(timing::next_retrace_start(s + 1), f + s);
}

TEST(Machine, EveryBusAccessCostsTime) {
    MachineHost host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    std::uint64_t t = m.now_ticks();
    m.out8(0x3C8, 0);
    EXPECT_EQ(m.now_ticks() - t, timing::io_access_ticks);
    t = m.now_ticks();
    // A word written to a port pair costs one access, the same as a byte, while a 32-bit video
    // store below costs two memory cycles.
    m.out16(0x3C4, 0x0102);
    EXPECT_EQ(m.now_ticks() - t, timing::io_access_ticks);
    t = m.now_ticks();
    (void)m.video_read8(0);
    m.video_write8(0, 0);
    EXPECT_EQ(m.now_ticks() - t, 2 * timing::memory_cycle_ticks);
    t = m.now_ticks();
    m.video_write32(0, 0);
    EXPECT_EQ(m.now_ticks() - t, 2 * timing::memory_cycle_ticks);
}

TEST(Machine, OneStatusReadIsJustARead) {
    RetraceLog host;
    Machine m(host);
    EXPECT_EQ(m.in8(0x3DA) & 0x08, 0);
    EXPECT_EQ(m.now_ticks(), timing::io_access_ticks);
    EXPECT_TRUE(host.at.empty());
}

TEST(Timing, DisplayInactiveInEveryBlank) {
    struct Case {
        std::uint64_t t;
        bool inactive;
    };
    const std::uint64_t d = timing::display_dots, l = timing::dots_per_line, v = timing::display_lines * l;
    const std::uint64_t s = timing::retrace_start_ticks, e = timing::retrace_end_ticks, f = timing::frame_ticks;
    for (const auto c : std::to_array<Case>({{0, false}, {d - 1, false}, {d, true}, {l - 1, true}, {l, false},
                                              {v - l + d - 1, false}, {v - l + d, true}, {v, true}, {s, true},
                                              {e, true}, {f - 1, true}, {f, false}, {f + d, true}})) {
        EXPECT_EQ(timing::display_inactive(c.t), c.inactive) << c.t;
        EXPECT_EQ((timing::crt_status(c.t) & 0x01) != 0, c.inactive) << c.t;
    }
}

TEST(Timing, NextStatusChangeIsTheNextBlankEdgeOrRetraceEdge) {
    struct Case {
        std::uint64_t t, next;
    };
    const std::uint64_t d = timing::display_dots, l = timing::dots_per_line, v = timing::display_lines * l;
    const std::uint64_t s = timing::retrace_start_ticks, e = timing::retrace_end_ticks, f = timing::frame_ticks;
    // The answer is later than t even when t is itself an edge. From v the line edges no longer
    // count, so the next stops are s, e and f. v is a stop too, although bit 0 is already set by
    // then.
    for (const auto c : std::to_array<Case>({{0, d}, {d - 1, d}, {d, l}, {l - 1, l}, {l, l + d}, {v - l + d, v},
                                              {v, s}, {s - 1, s}, {s, e}, {e - 1, e}, {e, f}, {f - 1, f},
                                              {f, f + d}})) {
        EXPECT_EQ(timing::next_status_change(c.t), c.next) << c.t;
    }
}

TEST(Machine, PollingSkipsToTheNextStatusChange) {
    RetraceLog host;
    Machine m(host);
    const std::uint64_t io = timing::io_access_ticks;
    EXPECT_EQ(m.in8(0x3DA) & 0x09, 0x00);
    // The first read came at tick 0 and cost one access. The second moves the clock to
    // display_dots, takes the status there and then pays its own access, hence display_dots + io.
    EXPECT_EQ(m.in8(0x3DA) & 0x09, 0x01) << "the second read of a poll sees the horizontal blank";
    EXPECT_EQ(m.now_ticks(), timing::display_dots + io);
    EXPECT_EQ(m.in8(0x3DA) & 0x09, 0x00) << "then the next line";
    EXPECT_EQ(m.now_ticks(), timing::dots_per_line + io);
    // Waiting for bit 3, as the frame loop does, ends on the retrace start.
    while ((m.in8(0x3DA) & 0x08) == 0) {
    }
    EXPECT_EQ(m.now_ticks(), timing::retrace_start_ticks + io);
    ASSERT_EQ(host.at.size(), 1u);
    EXPECT_EQ(host.at[0], timing::retrace_start_ticks) << "the host sees the clock on the retrace start";
    // Inside the pulse, the next change is its end.
    EXPECT_EQ(m.in8(0x3DA) & 0x09, 0x01);
    // Bit 3 has dropped at the pulse's end but bit 0 is still set, because the vertical blank goes
    // on: status 01h.
    EXPECT_EQ(m.now_ticks(), timing::retrace_end_ticks + io);
    EXPECT_EQ(m.retraces(), 1u);
}

TEST(Machine, PollingBitZeroSeesEveryLinesBlank) {
    // As on a card, a program pacing itself by bit 0 runs at the line rate,
    // not the frame rate: 400 blanks start in a frame, one per shown line.
    RetraceLog host;
    Machine m(host);
    int starts = 0;
    bool was_inactive = false;
    while (m.now_ticks() < timing::frame_ticks) {
        const bool inactive = (m.in8(0x3DA) & 0x01) != 0;
        // Adds one only when bit 0 goes from clear to set. The last line's blank runs into the
        // vertical blank and so counts once.
        starts += inactive && !was_inactive;
        was_inactive = inactive;
    }
    EXPECT_EQ(starts, 400);
}

TEST(Machine, ReadsWithADosCallBetweenAreNotAPoll) {
    // Each BIOS or DOS call the program makes, between two status reads in the
    // first line's picture: the second read is a read, not a wait for the
    // blank at dot 640, and sees the picture still shown.
    struct Case {
        const char* what;
        void (*call)(Machine&);
    };
    for (const Case c : std::to_array<Case>({
             {"is a key waiting", [](Machine& m) { (void)m.dos_key_waiting(); }},
             {"read a key", [](Machine& m) { EXPECT_EQ(m.dos_read_key(), 'a'); }},
             {"standard output", [](Machine& m) { EXPECT_EQ(m.dos_write("x"), 1); }},
             {"set the mode", [](Machine& m) { m.bios_set_mode(0x0D); }},
         })) {
        SCOPED_TRACE(c.what);
        RetraceLog host;
        Machine m(host);
        (void)m.dos().type_key('a', 0x1E);
        EXPECT_EQ(m.in8(0x3DA), 0x00);
        c.call(m);
        EXPECT_EQ(m.in8(0x3DA), 0x00);
        EXPECT_EQ(m.now_ticks(), 2 * timing::io_access_ticks) << "the clock did not jump";
    }
}

TEST(Machine, StatusBitsChangeOnTheirTick) {
    // Input Status #1 read at each edge of its bits and the tick before: bit 0
    // in every horizontal blank and the whole vertical one, bit 3 in lines 412-413.
    struct Case {
        std::uint64_t t;  // the tick the read ends on
        std::uint8_t bits;
    };
    const std::uint64_t d = timing::display_dots, l = timing::dots_per_line, v = timing::display_lines * l;
    const std::uint64_t s = timing::retrace_start_ticks, e = timing::retrace_end_ticks, f = timing::frame_ticks;
    for (const Case c : std::to_array<Case>({
             {d - 1, 0x00}, {d, 0x01}, {l - 1, 0x01}, {l, 0x00}, {l + d - 1, 0x00}, {l + d, 0x01},
             {v - l + d - 1, 0x00}, {v - l + d, 0x01}, {v - 1, 0x01}, {v, 0x01}, {v + d - 1, 0x01}, {v + l, 0x01},
             {s - 1, 0x01}, {s, 0x09}, {s + d, 0x09}, {e - 1, 0x09}, {e, 0x01}, {f - 1, 0x01}, {f, 0x00},
             {f + d - 1, 0x00}, {f + d, 0x01}, {f + s - 1, 0x01}, {f + s, 0x09}, {f + e, 0x01},
         })) {
        SCOPED_TRACE(testing::Message() << "tick " << c.t);
        MachineHost host;
        Machine m(host);
        // To the read's start by video reads (9 ticks) and PEL mask reads (25),
        // which touch no status and make no poll.
        const std::uint64_t start = c.t - timing::io_access_ticks;
        std::uint64_t io = (start * 4) % 9;  // 25 * io = start (mod 9)
        for (; io > 0; --io) (void)m.in8(0x3C6);
        while (m.now_ticks() < start) (void)m.video_read8(0);
        ASSERT_EQ(m.now_ticks(), start);
        EXPECT_EQ(m.in8(0x3DA), c.bits);
    }
}

TEST(Machine, WorkPastARetraceStartIsAnnouncedAtTheNextPortAccess) {
    RetraceLog host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    // Almost two frames of stores; the division drops less than one store, so the clock still
    // passes the second retrace start.
    const std::uint64_t cycles = 2 * timing::frame_ticks / timing::store32_ticks;
    for (std::uint64_t i = 0; i < cycles; ++i) m.video_write32(0, 0);
    EXPECT_TRUE(host.at.empty());
    m.out8(0x3C8, 0);
    // Both retraces are reported by this one port access, oldest first, each with its own start
    // time and not the time of the access.
    EXPECT_EQ(host.at, (std::vector<std::uint64_t>{timing::retrace_start_ticks,
                                                   timing::retrace_start_ticks + timing::frame_ticks}));
    EXPECT_EQ(m.retraces(), 2u);
}

TEST(Machine, AFramesWorkOutlastsTheRetracePulse) {
    // 2000 32-bit stores and 1000 read-modify-writes, as every frame does.
    const std::uint64_t work = 2000 * timing::store32_ticks + 1000 * 2 * timing::memory_cycle_ticks;
    const std::uint64_t pulse = timing::retrace_end_ticks - timing::retrace_start_ticks;
    EXPECT_GT(work, pulse) << "so the next frame cannot start in the same pulse";
    // The bound is the gap between two pulses, 359200 - 1600 = 357600 ticks. Work that ran longer
    // could miss a pulse, and the demo would lose a frame.
    EXPECT_LT(work, timing::frame_ticks - pulse) << "and it ends before the next pulse";
}
