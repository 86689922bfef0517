// The cell encoder on a run of the program's frames at 640 x 200 cells (about
// a pixel a cell, the most cells it draws): braille in 256 colours, and half
// blocks in the Linux console's 16; each against a copy of the same bytes
// from frames encoded beforehand. And the lit pixels read from the planes,
// against a read of every plane byte.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "host/terminal/encoders/cell_encoder.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "machine/machine.h"
#include "full_ring.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

constexpr int run_frames = 64;

// The lit pixels of frames 400 to 463, a full ring of points on the screen.
const std::vector<LitPixels>& frame_run() {
    static const std::vector<LitPixels> run = [] {
        MachineHost host;
        Machine m(host);
        Demo demo(m);
        demo.start_up();
        for (int i = 0; i < 400; ++i) demo.frame();
        std::vector<LitPixels> frames(run_frames);
        for (LitPixels& f : frames) {
            demo.frame();
            f.take(m.screen());
        }
        return frames;
    }();
    return run;
}

CellEncoder encoder_640x200(Glyphs glyphs) {
    CellEncoder e(glyphs, glyphs == Glyphs::blocks ? ColourDepth::palette16 : ColourDepth::palette256);
    e.set_layout(640, 200, CellShape{1, 2});
    return e;
}

template <Glyphs glyphs>
void BM_CellFrame(benchmark::State& state) {
    const std::vector<LitPixels>& run = frame_run();
    CellEncoder encoder = encoder_640x200(glyphs);
    std::string out;
    encoder.encode(run.back(), out);
    std::size_t f = 0, bytes = 0;
    for (auto _ : state) {
        out.clear();
        encoder.encode(run[f], out);
        bytes += out.size();
        f = (f + 1) % run.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CellFrame<Glyphs::braille>)->Name("BM_CellFrame");
BENCHMARK(BM_CellFrame<Glyphs::blocks>)->Name("BM_CellFrameBlocks");

// What any encoder of these frames must at least do: put their bytes in the output.
template <Glyphs glyphs>
void BM_CellFrameBaseline(benchmark::State& state) {
    const std::vector<LitPixels>& run = frame_run();
    CellEncoder encoder = encoder_640x200(glyphs);
    std::vector<std::string> encoded(run.size());
    std::string last;
    encoder.encode(run.back(), last);
    for (std::size_t f = 0; f < run.size(); ++f) encoder.encode(run[f], encoded[f]);
    std::string out;
    std::size_t f = 0;
    for (auto _ : state) {
        out.clear();
        out.append(encoded[f]);
        f = (f + 1) % run.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CellFrameBaseline<Glyphs::braille>)->Name("BM_CellFrameBaseline");
BENCHMARK(BM_CellFrameBaseline<Glyphs::blocks>)->Name("BM_CellFrameBlocksBaseline");

void BM_LitPixels(benchmark::State& state) {
    const FullRing ring;
    const Machine& m = ring.m;
    LitPixels lit;
    for (auto _ : state) {
        lit.take(m.screen());
        benchmark::DoNotOptimize(lit.pixels().data());
        benchmark::ClobberMemory();
    }
    state.counters["lit"] = static_cast<double>(lit.pixels().size());
}
BENCHMARK(BM_LitPixels);

// Reading every byte of the four planes' screen, as any reader of the planes must.
void BM_LitPixelsFloor(benchmark::State& state) {
    const FullRing ring;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_every_plane_byte(ring.m.vga()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LitPixelsFloor);

}  // namespace
