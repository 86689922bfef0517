#include "machine/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/machine.h"

using namespace rosette;

namespace {

struct VgaFixture : testing::Test {
    MachineHost host;
    Machine m{host};
    VgaFixture() { m.bios_set_mode(0x0D); }
    std::vector<std::uint8_t> image() const {
        std::vector<std::uint8_t> rgb(screen_rgb_bytes);
        m.vga().scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
        return rgb;
    }
    // Any attribute register, the screen blanked for it and on again after.
    void set_attribute(std::uint8_t index, std::uint8_t value) {
        (void)m.in8(0x3DA);
        m.out8(0x3C0, index);
        m.out8(0x3C0, value);
        m.out8(0x3C0, 0x20);
    }
    // Gives DAC entry n a colour of its own, whose red is n's low six bits and
    // whose green its top two, so that shown_entry() can tell it on screen.
    void load_telling_dac() {
        m.out8(0x3C8, 0x00);
        for (unsigned n = 0; n < 256; ++n) {
            m.out8(0x3C9, static_cast<std::uint8_t>(n & 0x3F));
            m.out8(0x3C9, static_cast<std::uint8_t>(n >> 6));
            m.out8(0x3C9, 0x00);
        }
    }
    // The DAC entry a pixel value shows, after load_telling_dac().
    unsigned shown_entry(unsigned value) const {
        const auto c = m.vga().pixel_colours()[value];
        return (unsigned{c[0]} >> 2) | (unsigned{c[1]} >> 2) << 6;  // the six bits widen_dac() put on top
    }
};

}  // namespace

TEST(WidenDac, RepeatsTheTopBits) {
    // Every 6-bit level, the 8-bit one it becomes: the top two bits repeated below.
    constexpr std::array<std::uint8_t, 64> want{
        0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C,
        0x41, 0x45, 0x49, 0x4D, 0x51, 0x55, 0x59, 0x5D, 0x61, 0x65, 0x69, 0x6D, 0x71, 0x75, 0x79, 0x7D,
        0x82, 0x86, 0x8A, 0x8E, 0x92, 0x96, 0x9A, 0x9E, 0xA2, 0xA6, 0xAA, 0xAE, 0xB2, 0xB6, 0xBA, 0xBE,
        0xC3, 0xC7, 0xCB, 0xCF, 0xD3, 0xD7, 0xDB, 0xDF, 0xE3, 0xE7, 0xEB, 0xEF, 0xF3, 0xF7, 0xFB, 0xFF,
    };
    for (unsigned v = 0; v < 64; ++v) {
        EXPECT_EQ(widen_dac(static_cast<std::uint8_t>(v)), want[v]) << v;
        EXPECT_NEAR(want[v], (v * 255 + 31) / 63, 1) << v << ": within one of the nearest 8-bit level";
    }
}

TEST_F(VgaFixture, ModeSetLeavesPowerOnMappingAndColours) {
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(m.vga().palette_register(i), i < 8 ? i : i + 8) << i;
    struct Case {
        unsigned entry;
        std::uint8_t r, g, b;
    };
    for (const auto c : std::to_array<Case>({{0x00, 0, 0, 0}, {0x01, 0, 0, 0x2A}, {0x06, 0x2A, 0x15, 0},
                                              {0x07, 0x2A, 0x2A, 0x2A}, {0x10, 0x15, 0x15, 0x15},
                                              {0x14, 0x3F, 0x15, 0x15}, {0x16, 0x3F, 0x3F, 0x15},
                                              {0x17, 0x3F, 0x3F, 0x3F}})) {
        const Rgb6 e = m.vga().dac_entry(c.entry);
        EXPECT_EQ((std::array{e.r, e.g, e.b}), (std::array{c.r, c.g, c.b})) << "DAC entry " << c.entry;
    }
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(m.vga().plane(p)[4020], 0);
    EXPECT_TRUE(m.vga().display_enabled());
}

TEST_F(VgaFixture, StatusReadAbandonsHalfWrittenPair) {
    m.out8(0x3C0, 0x01);  // index 1 ...
    (void)m.in8(0x3DA);   // ... abandoned by the status read
    m.out8(0x3C0, 0x02);  // so this is an index again
    m.out8(0x3C0, 0x3F);
    EXPECT_EQ(m.vga().palette_register(2), 0x3F);
    EXPECT_EQ(m.vga().palette_register(1), 0x01);
}

TEST_F(VgaFixture, AttributeDataReadsBackEveryIndex) {
    // As the mode set leaves them: palette 00h-07h, 10h-17h, mode control 01h,
    // colour plane enable 0Fh. Indices 15h-1Fh are no registers and read as 0.
    constexpr std::array<std::uint8_t, 0x20> want{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12,
                                                  0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F};
    for (const unsigned display : {0x20u, 0x00u}) {
        for (unsigned index = 0; index < want.size(); ++index) {
            (void)m.in8(0x3DA);
            m.out8(0x3C0, static_cast<std::uint8_t>(display | index));
            EXPECT_EQ(m.in8(0x3C1), want[index]) << std::hex << "index " << index << ", display bit " << display;
        }
    }
    EXPECT_TRUE(m.vga().unhandled().empty());
}

TEST_F(VgaFixture, AttributeIndexAndDataKeepTheirBits) {
    // 3C0h reads back the index with its display bit; reading 3C0h or 3C1h
    // leaves the flip-flop where it is. The index keeps six bits, the
    // register number five, a palette register six and the others all eight.
    struct Case {
        std::uint8_t index, value;
        std::uint8_t index_read;     // 3C0h after the index
        unsigned reg;                // the register that takes the value
        std::uint8_t data_read;      // 3C1h after the value
    };
    for (const Case c : std::to_array<Case>({
             {0x03, 0xFF, 0x03, 0x03, 0x3F},  // a palette register: six bits
             {0xC5, 0x2A, 0x05, 0x05, 0x2A},  // bits 6 and 7 of the index are dropped
             {0x0F, 0xC0, 0x0F, 0x0F, 0x00},
             {0x10, 0xFF, 0x10, 0x10, 0xFF},  // mode control: eight bits
             {0x31, 0xA5, 0x31, 0x11, 0xA5},  // the overscan, display on: bit 5 is not the register's
             {0xF2, 0x5A, 0x32, 0x12, 0x5A},  // colour plane enable
             {0x13, 0x0F, 0x13, 0x13, 0x0F},
             {0x14, 0x0C, 0x14, 0x14, 0x0C},
             {0x35, 0x77, 0x35, 0x15, 0x00},  // 15h-1Fh hold nothing
             {0x1F, 0x77, 0x1F, 0x1F, 0x00},
         })) {
        SCOPED_TRACE(testing::Message() << std::hex << "index " << int{c.index} << ", value " << int{c.value});
        (void)m.in8(0x3DA);
        m.out8(0x3C0, c.index);
        EXPECT_EQ(m.in8(0x3C0), c.index_read);
        EXPECT_EQ(m.in8(0x3C0), c.index_read) << "a read is no write: still expecting data";
        (void)m.in8(0x3C1);
        m.out8(0x3C0, c.value);
        EXPECT_EQ(m.in8(0x3C0), c.index_read) << "the value went to the register, not the index";
        EXPECT_EQ(m.in8(0x3C1), c.data_read);
        if (c.reg < 0x15) {
            EXPECT_EQ(m.vga().palette_register(c.reg), c.data_read);
        }
        m.out8(0x3C0, 0x20);
        EXPECT_EQ(m.in8(0x3C0), 0x20) << "and the next write was an index again";
    }
    EXPECT_TRUE(m.vga().unhandled().empty());
}

TEST_F(VgaFixture, PelMaskAndsEveryDacIndex) {
    // Every mask, every pixel value: the palette register's index, its top bits
    // from colour select, ANDed with the PEL mask, which reads back as written.
    load_telling_dac();
    for (unsigned i = 0; i < 16; ++i) set_attribute(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x3F - i));
    set_attribute(0x14, 0x0C);  // DAC index bits 6 and 7 set
    for (unsigned mask = 0; mask < 256; ++mask) {
        m.out8(0x3C6, static_cast<std::uint8_t>(mask));
        ASSERT_EQ(m.in8(0x3C6), mask);
        for (unsigned v = 0; v < 16; ++v)
            ASSERT_EQ(shown_entry(v), (0xC0u | (0x3Fu - v)) & mask) << "mask " << mask << ", value " << v;
    }
}

TEST_F(VgaFixture, ColourPlaneEnableMasksThePixelValue) {
    // Every value of the register (bits 4 and 5 select the status diagnostics,
    // no plane) and every pixel value: the planes it leaves out read as 0.
    load_telling_dac();
    for (unsigned i = 0; i < 16; ++i) set_attribute(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x20 + i));
    for (unsigned enable = 0; enable < 64; ++enable) {
        set_attribute(0x12, static_cast<std::uint8_t>(enable));
        for (unsigned v = 0; v < 16; ++v)
            ASSERT_EQ(shown_entry(v), 0x20u + (v & enable & 0x0Fu)) << "enable " << enable << ", value " << v;
    }
}

TEST_F(VgaFixture, ColourSelectGivesTheTopDacIndexBits) {
    // Colour select bits 2-3 are DAC index bits 6-7; with P54S (mode control
    // bit 7) its bits 0-1 replace the palette register's bits 4-5.
    struct Case {
        std::uint8_t mode_control, colour_select, palette;
        unsigned entry;
    };
    for (const Case c : std::to_array<Case>({
             {0x01, 0x00, 0x2A, 0x2A}, {0x01, 0x03, 0x2A, 0x2A}, {0x01, 0x04, 0x2A, 0x6A}, {0x01, 0x08, 0x2A, 0xAA},
             {0x01, 0x0C, 0x3F, 0xFF}, {0x01, 0xF0, 0x15, 0x15}, {0x81, 0x00, 0x3A, 0x0A}, {0x81, 0x01, 0x3A, 0x1A},
             {0x81, 0x02, 0x0A, 0x2A}, {0x81, 0x03, 0x00, 0x30}, {0x81, 0x0F, 0x3A, 0xFA}, {0x81, 0x09, 0x25, 0x95},
             {0x80, 0x02, 0x15, 0x25}, {0x7F, 0x03, 0x15, 0x15},
         })) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode control " << int{c.mode_control} << ", colour select "
                                        << int{c.colour_select} << ", palette " << int{c.palette});
        load_telling_dac();
        set_attribute(0x05, c.palette);
        set_attribute(0x10, c.mode_control);
        set_attribute(0x14, c.colour_select);
        EXPECT_EQ(shown_entry(5), c.entry);
    }
}

TEST_F(VgaFixture, PaletteRegistersTakeWritesOnlyWhileBlanked) {
    (void)m.in8(0x3DA);
    m.out8(0x3C0, 0x20 | 0x03);  // display on: the palette is locked
    m.out8(0x3C0, 0x11);
    EXPECT_EQ(m.vga().palette_register(3), 0x03);
    m.out8(0x3C0, 0x03);  // display blanked while loading
    m.out8(0x3C0, 0x11);
    EXPECT_EQ(m.vga().palette_register(3), 0x11);
    EXPECT_FALSE(m.vga().display_enabled());
    m.out8(0x3C0, 0x20);
    EXPECT_TRUE(m.vga().display_enabled());
}

TEST_F(VgaFixture, DacIndexAdvancesAfterEachBlueAndWraps) {
    m.out8(0x3C8, 0xFF);
    for (const int v : {1, 2, 3, 4, 5, 6, 0x7F}) m.out8(0x3C9, static_cast<std::uint8_t>(v));
    EXPECT_EQ(m.vga().dac_entry(0xFF).r, 1);
    EXPECT_EQ(m.vga().dac_entry(0xFF).b, 3);
    EXPECT_EQ(m.vga().dac_entry(0x00).r, 4) << "the index wraps to 0";
    EXPECT_EQ(m.vga().dac_entry(0x00).b, 6);
    m.out8(0x3C8, 0x01);  // a new start index drops the half-written entry
    m.out8(0x3C9, 9);
    m.out8(0x3C9, 9);
    m.out8(0x3C9, 9);
    EXPECT_EQ(m.vga().dac_entry(0x01).g, 9);
    EXPECT_EQ(m.vga().dac_entry(0x01).r, 9);
}

namespace {

std::array<std::uint8_t, 3> read_dac(Machine& m) {
    const std::uint8_t r = m.in8(0x3C9), g = m.in8(0x3C9), b = m.in8(0x3C9);
    return {r, g, b};
}

}  // namespace

TEST_F(VgaFixture, DacReadsBackInThreeStepsAndAdvances) {
    using Rgb = std::array<std::uint8_t, 3>;
    // As the mode set leaves the DAC: written from entry 0 to 3Fh, so in write
    // mode (3C7h reads 0) with the write index at 40h and a read due from 3Fh.
    EXPECT_EQ(m.in8(0x3C7), 0x00);
    EXPECT_EQ(m.in8(0x3C8), 0x40);
    EXPECT_EQ(read_dac(m), (Rgb{0x3F, 0x3F, 0x3F})) << "entry 3Fh";
    EXPECT_EQ(read_dac(m), (Rgb{0x00, 0x00, 0x00})) << "then entry 40h";

    m.out8(0x3C7, 0x06);
    EXPECT_EQ(m.in8(0x3C7), 0x03) << "read mode";
    EXPECT_EQ(m.in8(0x3C8), 0x07) << "the write index beside the read index";
    EXPECT_EQ(read_dac(m), (Rgb{0x2A, 0x15, 0x00})) << "entry 6, brown";
    EXPECT_EQ(read_dac(m), (Rgb{0x2A, 0x2A, 0x2A})) << "the index advanced after the blue";
    EXPECT_EQ(m.in8(0x3C8), 0x07) << "reads leave the write index alone";
    m.out8(0x3C9, 0x21);  // so a write now goes to entry 7
    m.out8(0x3C9, 0x22);
    m.out8(0x3C9, 0x23);
    EXPECT_EQ(m.in8(0x3C8), 0x08);
    EXPECT_EQ(m.in8(0x3C7), 0x03) << "writing data leaves the mode";

    m.out8(0x3C8, 0xFF);
    EXPECT_EQ(m.in8(0x3C7), 0x00) << "write mode";
    for (const int v : {0x31, 0x32, 0x33}) m.out8(0x3C9, static_cast<std::uint8_t>(v));
    EXPECT_EQ(m.in8(0x3C8), 0x00) << "the write index wraps";
    m.out8(0x3C7, 0xFF);
    EXPECT_EQ(m.in8(0x3C8), 0x00);
    EXPECT_EQ(read_dac(m), (Rgb{0x31, 0x32, 0x33}));
    EXPECT_EQ(read_dac(m), (Rgb{0x00, 0x00, 0x00})) << "the read index wraps to entry 0";
    m.out8(0x3C8, 0x08);  // after 3C8h <- n a read comes from n - 1
    EXPECT_EQ(read_dac(m), (Rgb{0x21, 0x22, 0x23}));

    (void)m.in8(0x3C9);  // a read half done ...
    m.out8(0x3C7, 0x07);  // ... is abandoned by a new index
    EXPECT_EQ(read_dac(m), (Rgb{0x21, 0x22, 0x23}));

    m.bios_set_mode(0x0D);  // and the mode set leaves it all as before
    EXPECT_EQ(m.in8(0x3C7), 0x00);
    EXPECT_EQ(m.in8(0x3C8), 0x40);
    EXPECT_EQ(read_dac(m), (Rgb{0x3F, 0x3F, 0x3F}));
    EXPECT_TRUE(m.vga().unhandled().empty());
}

TEST_F(VgaFixture, DacKeepsSixBitsOfEveryValue) {
    // Every byte as each component: the top two bits are dropped, on the way
    // to the screen and on the way back.
    for (unsigned v = 0; v < 256; ++v) {
        const std::array<std::uint8_t, 3> sent{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v ^ 0xC0),
                                               static_cast<std::uint8_t>((v + 0x55) & 0xFF)};
        m.out8(0x3C8, 0x00);
        for (const std::uint8_t c : sent) m.out8(0x3C9, c);
        m.out8(0x3C7, 0x00);
        const auto back = read_dac(m);
        const auto shown = m.vga().pixel_colours()[0];
        for (unsigned k = 0; k < 3; ++k) {
            const auto six = static_cast<std::uint8_t>(sent[k] & 0x3F);
            ASSERT_EQ(back[k], six) << "value " << v << ", component " << k;
            ASSERT_EQ(shown[k], widen_dac(six)) << "value " << v << ", component " << k;
        }
    }
}

TEST_F(VgaFixture, WritesGoToEveryEnabledPlaneReadsComeFromPlaneZero) {
    for (unsigned mask = 0; mask < 16; ++mask) {
        m.bios_set_mode(0x0D);
        m.out16(0x3C4, static_cast<std::uint16_t>(mask << 8 | 0x02));
        m.video_write8(100, 0xA5);
        m.video_write32(200, 0x44332211);
        for (unsigned p = 0; p < 4; ++p) {
            const bool on = (mask >> p) & 1u;
            EXPECT_EQ(m.vga().plane(p)[100], on ? 0xA5 : 0) << "mask " << mask << " plane " << p;
            EXPECT_EQ(m.vga().plane(p)[203], on ? 0x44 : 0) << "lowest address first";
        }
        EXPECT_EQ(m.video_read8(100), (mask & 1u) ? 0xA5 : 0);
    }
}

TEST_F(VgaFixture, AStoreAtThePlanesTopStopsAtItsEnd) {
    // A 32-bit store from FFFCh to FFFFh, through one plane and through several:
    // the bytes up to FFFFh are stored, the rest reach nothing, not even offset 0.
    for (const unsigned mask : {0x1u, 0x8u, 0x6u, 0xFu}) {
        for (const std::uint16_t offset : std::to_array<std::uint16_t>({0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF})) {
            SCOPED_TRACE(testing::Message() << std::hex << "mask " << mask << ", offset " << offset);
            m.bios_set_mode(0x0D);
            m.out16(0x3C4, static_cast<std::uint16_t>(mask << 8 | 0x02));
            m.video_write32(offset, 0x44332211);
            for (unsigned p = 0; p < 4; ++p) {
                const auto plane = m.vga().plane(p);
                const bool on = (mask >> p) & 1u;
                for (unsigned o = 0; o < 0x10000; ++o) {
                    const unsigned want = on && o >= offset ? 0x11u * (o - offset + 1) : 0u;
                    ASSERT_EQ(plane[o], want) << "plane " << p << ", byte " << o;
                }
            }
            EXPECT_EQ(m.vga().map_mask(), mask) << "the model's own state is untouched";
            EXPECT_TRUE(m.vga().graphics());
        }
    }
}

TEST_F(VgaFixture, ScanOutMatchesAPlainReferenceForEveryPixelValue) {
    // Every 4-bit value at every bit position, through a scrambled mapping.
    m.out16(0x3C4, 0x0F02);
    for (std::uint16_t o = 0; o < 8000; ++o) {
        for (unsigned p = 0; p < 4; ++p) {
            m.out16(0x3C4, static_cast<std::uint16_t>((1u << p) << 8 | 0x02));
            m.video_write8(o, static_cast<std::uint8_t>((o * 37u + p * 101u) ^ (o >> 3)));
        }
    }
    (void)m.in8(0x3DA);
    for (std::uint8_t i = 0; i < 16; ++i) {
        m.out8(0x3C0, i);
        m.out8(0x3C0, static_cast<std::uint8_t>((i * 7 + 3) & 0x3F));
    }
    m.out8(0x3C0, 0x20);
    m.out8(0x3C8, 0);
    for (unsigned k = 0; k < 64 * 3; ++k) m.out8(0x3C9, static_cast<std::uint8_t>(k * 5));

    const auto rgb = image();
    const Vga& v = m.vga();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const auto o = static_cast<std::size_t>(y * 40 + x / 8);
            unsigned value = 0;
            for (unsigned p = 0; p < 4; ++p) value |= ((unsigned{v.plane(p)[o]} >> static_cast<unsigned>(7 - x % 8)) & 1u) << p;
            const Rgb6 c = v.dac_entry(v.palette_register(value));
            const auto at = static_cast<std::size_t>(y * 320 + x) * 3;
            ASSERT_EQ(rgb[at], widen_dac(c.r)) << x << "," << y;
            ASSERT_EQ(rgb[at + 1], widen_dac(c.g)) << x << "," << y;
            ASSERT_EQ(rgb[at + 2], widen_dac(c.b)) << x << "," << y;
        }
    }
}

TEST_F(VgaFixture, BlankedOrTextScreenScansOutBlack) {
    m.out16(0x3C4, 0x0F02);
    for (std::uint16_t o = 0; o < 8000; ++o) m.video_write8(o, 0xFF);
    (void)m.in8(0x3DA);
    m.out8(0x3C0, 0x00);  // blank for loading
    auto rgb = image();
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size()));
    m.out8(0x3C0, 0x00);
    m.out8(0x3C0, 0x20);
    rgb = image();
    EXPECT_EQ(rgb[0], 0xFF) << "on again: colour 15 is white";
    m.bios_set_mode(0x03);
    rgb = image();
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size()));
}

TEST_F(VgaFixture, UndecodedPortsAreRecorded) {
    m.out8(0x3CE, 0x05);
    (void)m.in8(0x3CF);
    ASSERT_EQ(m.vga().unhandled().size(), 2u);
    EXPECT_EQ(m.vga().unhandled()[0].port, 0x3CE);
    EXPECT_TRUE(m.vga().unhandled()[0].write);
    EXPECT_FALSE(m.vga().unhandled()[1].write);
}

TEST_F(VgaFixture, SequencerReadsOutsideTheMapMaskAreRecorded) {
    struct Case {
        std::uint8_t index, want;
        bool recorded;
    };
    for (const Case c : std::to_array<Case>({{0x02, 0x0F, false}, {0x00, 0xFF, true}, {0x01, 0xFF, true},
                                             {0x04, 0xFF, true}, {0x07, 0xFF, true}})) {
        SCOPED_TRACE(testing::Message() << "index " << int{c.index});
        const std::size_t before = m.vga().unhandled().size();
        m.out8(0x3C4, c.index);
        EXPECT_EQ(m.in8(0x3C5), c.want);
        ASSERT_EQ(m.vga().unhandled().size(), before + (c.recorded ? 1u : 0u));
        if (c.recorded) {
            EXPECT_EQ(m.vga().unhandled().back().port, 0x3C5);
            EXPECT_FALSE(m.vga().unhandled().back().write);
        }
    }
}

TEST_F(VgaFixture, TextModeLeavesThePlanesAlone) {
    m.out16(0x3C4, 0x0102);
    m.video_write8(7, 0x11);
    m.bios_set_mode(0x03);
    m.video_write8(7, 0x22);
    m.video_write32(8, 0x33333333);
    EXPECT_EQ(m.vga().plane(0)[7], 0x11);
    EXPECT_EQ(m.vga().plane(0)[8], 0x00);
    EXPECT_EQ(m.video_read8(7), 0xFF) << "nothing is mapped at A000h in text mode";
}

TEST(VgaCopy, WritesIntoItsOwnPlanes) {
    for (const std::uint16_t map_mask : std::to_array<std::uint16_t>({0x0202, 0x0302, 0x0F02})) {  // one plane, two, four
        MachineHost host;
        Machine m{host};
        m.bios_set_mode(0x0D);
        m.out16(0x3C4, map_mask);
        m.video_write8(100, 0x11);
        Machine copy = m;
        copy.video_write8(100, 0xAA);
        copy.video_write32(200, 0xAABBCCDDu);
        m.video_write8(300, 0x55);
        EXPECT_EQ(m.vga().plane(1)[100], 0x11) << std::hex << map_mask;
        EXPECT_EQ(m.vga().plane(1)[203], 0x00) << std::hex << map_mask;
        EXPECT_EQ(copy.vga().plane(1)[100], 0xAA) << std::hex << map_mask;
        EXPECT_EQ(copy.vga().plane(1)[203], 0xAA) << std::hex << map_mask;
        EXPECT_EQ(copy.vga().plane(1)[300], 0x00) << std::hex << map_mask;
    }
}
