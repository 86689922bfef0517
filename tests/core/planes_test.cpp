#include "display/planes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/machine.h"

using namespace rosette;

TEST(MakePalette, GreyScaleByPlaneCount) {
    const DacPalette p = make_palette(63, 63, 63);
    const std::array<std::uint8_t, 8> level{0, 21, 21, 42, 21, 42, 42, 63};
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(p[i * 3 + k], level[i & 7]) << "entry " << i;
}

TEST(MakePalette, EachComponentTruncatesSeparately) {
    const DacPalette p = make_palette(62, 31, 0);
    struct Case {
        unsigned entry;
        std::array<std::uint8_t, 3> want;
    };
    for (const auto c : std::to_array<Case>({{1, {20, 10, 0}}, {3, {41, 20, 0}}, {7, {62, 31, 0}}, {15, {62, 31, 0}}})) {
        EXPECT_EQ((std::array{p[c.entry * 3], p[c.entry * 3 + 1], p[c.entry * 3 + 2]}), c.want) << c.entry;
    }
}

TEST(NextPlane, CyclesPlanesZeroOneTwo) {
    MachineHost host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    std::uint16_t plane_select = first_plane_select;
    std::vector<std::uint8_t> masks;
    std::vector<std::uint16_t> selects;
    for (int frame = 0; frame < 4; ++frame) {
        next_plane(m, plane_select);
        masks.push_back(m.vga().map_mask());
        selects.push_back(plane_select);
    }
    EXPECT_EQ(masks, (std::vector<std::uint8_t>{0x01, 0x02, 0x04, 0x01}));
    EXPECT_EQ(selects, (std::vector<std::uint16_t>{0x0200, 0x0400, 0x0100, 0x0200}));
}

TEST(ClearPlane, ClearsOnlyTheEnabledPlane) {
    MachineHost host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    for (std::uint16_t o = 0; o < 8000; ++o) m.video_write8(o, 0xFF);  // all four planes enabled
    std::uint16_t plane_select = 0x0200;
    next_plane(m, plane_select);
    clear_plane(m);
    for (unsigned p = 0; p < 4; ++p) {
        int set = 0;
        for (std::size_t o = 0; o < 8000; ++o) set += m.vga().plane(p)[o] == 0xFF;
        EXPECT_EQ(set, p == 1 ? 0 : 8000) << "plane " << p;
    }
}

TEST(MapAttributesIdentity, MapsEveryIndexToItselfAndTurnsTheDisplayOn) {
    MachineHost host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    m.out8(0x3C0, 0x05);  // a half-written pair must not disturb the loading
    map_attributes_identity(m);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(m.vga().palette_register(i), i);
    EXPECT_TRUE(m.vga().display_enabled());
}

TEST(LoadPalette, FillsDacEntriesZeroToFifteen) {
    MachineHost host;
    Machine m(host);
    m.bios_set_mode(0x0D);
    load_palette(m, make_palette(62, 31, 0));
    EXPECT_EQ(m.vga().dac_entry(3).r, 41);
    EXPECT_EQ(m.vga().dac_entry(3).g, 20);
    EXPECT_EQ(m.vga().dac_entry(15).r, 62);
    EXPECT_EQ(m.vga().dac_entry(16).b, 0x15) << "entry 16 keeps its power-on colour";
}
