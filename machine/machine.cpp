#include "machine/machine.h"

namespace rosette {

void Machine::announce_passed_retraces() {
    // Every retrace start passed is announced, in order, stamped with its own tick.
    while (now_ticks_ >= next_retrace_ticks_) {
        const std::uint64_t start = next_retrace_ticks_;
        next_retrace_ticks_ += timing::frame_ticks;
        ++retraces_;
        host_.vertical_retrace(Frame(vga_, start, retraces_));
    }
}

void Machine::begin_service_call() {
    // A BIOS or DOS call lies between any two status reads around it, so
    // they are not a poll; retrace starts passed before it are announced first.
    announce_retraces();
    poll_ticks_ = ~std::uint64_t{0};
}

std::uint8_t Machine::in8(std::uint16_t port) {
    announce_retraces();
    if (port == 0x3DA && now_ticks_ == poll_ticks_) {
        // Two status reads in a row: the program is only waiting for the
        // status to change, so the reads it would repeat until then, all
        // alike, are skipped; the host's wall time catches up at a retrace start.
        now_ticks_ = timing::next_status_change(now_ticks_);
    }
    advance(timing::io_access_ticks);
    poll_ticks_ = port == 0x3DA ? now_ticks_ : ~std::uint64_t{0};
    return vga_.read_port(port, timing::crt_status(now_ticks_));
}

void Machine::out8(std::uint16_t port, std::uint8_t value) {
    advance(timing::io_access_ticks);
    vga_.write_port(port, value);
}

void Machine::out16(std::uint16_t port, std::uint16_t value) {
    // One 16-bit I/O cycle on a 16-bit card: index, then data.
    advance(timing::io_access_ticks);
    vga_.write_port(port, static_cast<std::uint8_t>(value));
    vga_.write_port(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Machine::bios_set_mode(std::uint8_t mode) {
    begin_service_call();
    // Only the two modes the program uses are modelled; any other leaves the screen as text.
    if (mode == 0x0D) vga_.set_mode_0d();
    else vga_.set_text_mode();
    video_mode_ = mode;
    host_.screen_mode_set(screen().mode());
}

bool Machine::dos_key_waiting() {
    begin_service_call();
    host_.key_check(*this);
    return dos_.key_waiting();
}

std::uint8_t Machine::dos_read_key() {
    begin_service_call();
    // Function 07h waits for a key: time passes a frame at a time, so a
    // real-time host sleeps and keeps feeding keys meanwhile.
    while (!dos_.key_waiting()) {
        advance(timing::frame_ticks);
        host_.key_check(*this);
    }
    return dos_.read_key();
}

int Machine::dos_write(std::string_view text) {
    begin_service_call();
    return host_.write_stdout(text);
}

}  // namespace rosette
