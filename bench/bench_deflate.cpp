// The terminal's deflate writer on a run of the program's frames, as the
// kitty mode sends them (320 x 200 RGB, mostly black), against zlib's
// fastest level, and zlib's run-length strategy at that level: each frame
// to a whole zlib stream, its size a counter. Each reads the frames as it
// takes them, made beforehand: ours their lit pixels, zlib their bytes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "driver/demo.h"
#include "host/terminal/deflate/sparse_deflate.h"
#include "host/terminal/encoders/lit_pixels.h"
#include "host/terminal/encoders/rgb_picture.h"
#include "machine/machine.h"

using namespace rosette;
using namespace rosette::terminal;

namespace {

constexpr int run_frames = 64;

// The pictures of frames 400 to 463, a full ring of points on the screen.
const std::vector<RgbPicture>& picture_run() {
    static const std::vector<RgbPicture> run = [] {
        MachineHost host;
        Machine m(host);
        Demo demo(m);
        demo.start_up();
        for (int i = 0; i < 400; ++i) demo.frame();
        std::vector<RgbPicture> pictures(run_frames);
        for (RgbPicture& p : pictures) {
            demo.frame();
            m.screen().scan_out(p);
        }
        return pictures;
    }();
    return run;
}

// The frames' streams from their lit pixels, as the kitty mode gives them.
void BM_Deflate(benchmark::State& state) {
    std::vector<LitPixels> lit(picture_run().size());
    for (std::size_t i = 0; i < lit.size(); ++i) lit[i].take(picture_run()[i]);
    SparseDeflater deflater;
    std::vector<std::uint8_t> out;
    std::size_t f = 0, bytes = 0;
    for (auto _ : state) {
        deflater.deflate_rgb(lit[f].pixels(), screen_rgb_bytes, out);
        bytes += out.size();
        f = (f + 1) % lit.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Deflate);

// zlib at level 1, with a strategy: one stream made once and reset for each frame.
void zlib_frames(benchmark::State& state, int strategy) {
    const std::vector<RgbPicture>& run = picture_run();
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, strategy) != Z_OK) {
        state.SkipWithError("deflateInit2 failed");
        return;
    }
    std::vector<std::uint8_t> out(deflateBound(&z, screen_rgb_bytes));
    std::size_t f = 0, bytes = 0;
    for (auto _ : state) {
        (void)deflateReset(&z);
        z.next_in = const_cast<Bytef*>(run[f].data());
        z.avail_in = static_cast<uInt>(run[f].size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
            state.SkipWithError("deflate did not finish");
            break;
        }
        bytes += out.size() - z.avail_out;
        f = (f + 1) % run.size();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    (void)deflateEnd(&z);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_DeflateBaseline(benchmark::State& state) { zlib_frames(state, Z_DEFAULT_STRATEGY); }
BENCHMARK(BM_DeflateBaseline);
void BM_DeflateZlibRle(benchmark::State& state) { zlib_frames(state, Z_RLE); }
BENCHMARK(BM_DeflateZlibRle);

}  // namespace
