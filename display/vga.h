#pragma once
// The adapter operations the program uses, each port named once.

#include <cstdint>

#include "pc/pc.h"

namespace rosette {

namespace port {
constexpr std::uint16_t attribute = 0x3C0;  // index and data alternate, by a flip-flop
constexpr std::uint16_t sequencer = 0x3C4;
constexpr std::uint16_t dac_write_index = 0x3C8;
constexpr std::uint16_t dac_data = 0x3C9;
constexpr std::uint16_t input_status_1 = 0x3DA;
}  // namespace port

namespace video_mode {
constexpr std::uint8_t text_80x25 = 0x03;
constexpr std::uint8_t planar_320x200 = 0x0D;
}  // namespace video_mode

template <PcPort P>
void set_video_mode(P& pc, std::uint8_t mode) { pc.bios_set_mode(mode); }

// The read also resets the attribute controller's flip-flop to "expect index".
template <PcPort P>
std::uint8_t read_input_status_1(P& pc) { return pc.in8(port::input_status_1); }
template <PcPort P>
bool in_vertical_retrace(P& pc) { return (read_input_status_1(pc) & 0x08) != 0; }

// Index bit 5 (20h) clear blanks the screen while the palette is loaded.
template <PcPort P>
void write_attribute(P& pc, std::uint8_t index, std::uint8_t value) {
    pc.out8(port::attribute, index);
    pc.out8(port::attribute, value);
}
template <PcPort P>
void enable_attribute_display(P& pc) { pc.out8(port::attribute, 0x20); }

template <PcPort P>
void set_map_mask(P& pc, std::uint8_t planes) {
    pc.out16(port::sequencer, static_cast<std::uint16_t>(planes << 8 | 0x02));  // index 2 = Map Mask
}

template <PcPort P>
void start_dac_load(P& pc, std::uint8_t entry) { pc.out8(port::dac_write_index, entry); }
template <PcPort P>
void write_dac_component(P& pc, std::uint8_t value) { pc.out8(port::dac_data, value); }

}  // namespace rosette
