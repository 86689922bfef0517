// One frame of the program on the model, against the same arithmetic and
// stores on bare arrays; and the scan-out against a memset of its output and
// against its floor: that memset, a read of every plane byte, and the lit
// pixels written from a list made beforehand.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "driver/demo.h"
#include "driver/spin.h"
#include "figure/fixed.h"
#include "figure/pen.h"
#include "machine/machine.h"
#include "full_ring.h"

using namespace rosette;

namespace {

void BM_Frame(benchmark::State& state) {
    MachineHost host;
    Machine m(host);
    Demo demo(m);
    demo.start_up();
    for (int i = 0; i < 400; ++i) demo.frame();  // a full ring of points
    for (auto _ : state) {
        demo.frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Frame);

// The frame's work with nothing in between: plane clear, 1000 rotations and
// read-modify-writes, spin and pen steps.
void BM_FrameBaseline(benchmark::State& state) {
    static std::array<std::array<std::uint8_t, 0x10000>, 4> planes{};
    const SinTable sin_table = build_sin_table();
    Points points{};
    Pen pen;
    Random random;
    Spin spin;
    unsigned plane = 0;
    constexpr std::array<std::uint8_t, 8> bit_masks{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    auto frame = [&] {
        std::uint8_t* target = planes[plane].data();
        for (std::size_t o = 0; o < 8000; o += 4) std::memset(target + o, 0, 4);
        const std::uint8_t angle = frame_angle(spin);
        const std::int32_t s = sin_table[angle], c = sin_table[angle + 64u];
        for (const Point& p : points) {
            const Fixed xr = wrapping_sub(fixed_mul(p.x, c), fixed_mul(p.y, s));
            const Fixed yr = wrapping_add(fixed_mul(p.y, c), fixed_mul(p.x, s));
            const auto row = static_cast<std::uint16_t>(to_pixel(yr) + 100);
            const auto column = static_cast<std::uint16_t>(to_pixel(xr) + 160);
            const auto offset = static_cast<std::uint16_t>(row * 40 + (column >> 3));
            target[offset] = static_cast<std::uint8_t>(planes[0][offset] | bit_masks[column & 7u]);
        }
        spin_step(spin, random);
        for (int i = 0; i < 3; ++i) pen_step(pen, points, sin_table, random);
        plane = (plane + 1) % 3;
    };
    for (int i = 0; i < 400; ++i) frame();
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameBaseline);

void BM_Scanout(benchmark::State& state) {
    const FullRing ring;
    const Machine& m = ring.m;
    std::vector<std::uint8_t> rgb(screen_rgb_bytes);
    for (auto _ : state) {
        m.vga().scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen_rgb_bytes));
}
BENCHMARK(BM_Scanout);

// The scan-out to four bytes a pixel, as a 2D canvas takes it, against the
// same memset of its larger output.
void BM_ScanoutRgba(benchmark::State& state) {
    const FullRing ring;
    const Machine& m = ring.m;
    std::vector<std::uint8_t> rgba(screen_rgba_bytes);
    for (auto _ : state) {
        m.vga().scan_out_rgba(std::span<std::uint8_t, screen_rgba_bytes>(rgba.data(), rgba.size()));
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen_rgba_bytes));
}
BENCHMARK(BM_ScanoutRgba);

void BM_ScanoutRgbaBaseline(benchmark::State& state) {
    std::vector<std::uint8_t> rgba(screen_rgba_bytes);
    for (auto _ : state) {
        std::memset(rgba.data(), static_cast<int>(state.iterations() & 0xFF), rgba.size());
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen_rgba_bytes));
}
BENCHMARK(BM_ScanoutRgbaBaseline);

void BM_ScanoutBaseline(benchmark::State& state) {
    std::vector<std::uint8_t> rgb(screen_rgb_bytes);
    for (auto _ : state) {
        std::memset(rgb.data(), static_cast<int>(state.iterations() & 0xFF), rgb.size());
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen_rgb_bytes));
}
BENCHMARK(BM_ScanoutBaseline);

// What any scan-out of this screen must do, on the same model state: clear
// the output, read the 4 x 8000 plane bytes, and write each lit pixel's
// colour, here from a list of places and colours found beforehand.
void BM_ScanoutFloor(benchmark::State& state) {
    const FullRing ring;
    const Machine& m = ring.m;
    std::vector<std::uint8_t> rgb(screen_rgb_bytes);
    m.vga().scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
    struct Lit {
        std::uint32_t at;
        std::array<std::uint8_t, 3> colour;
    };
    std::vector<Lit> lit;
    for (std::uint32_t at = 0; at < screen_rgb_bytes; at += 3) {
        if (rgb[at] != 0 || rgb[at + 1] != 0 || rgb[at + 2] != 0) lit.push_back({at, {rgb[at], rgb[at + 1], rgb[at + 2]}});
    }
    for (auto _ : state) {
        std::memset(rgb.data(), 0, rgb.size());
        benchmark::DoNotOptimize(read_every_plane_byte(m.vga()));
        for (const Lit& l : lit) std::memcpy(rgb.data() + l.at, l.colour.data(), 3);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    state.counters["lit"] = static_cast<double>(lit.size());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(screen_rgb_bytes));
}
BENCHMARK(BM_ScanoutFloor);

}  // namespace
