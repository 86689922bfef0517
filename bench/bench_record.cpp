// Recording ten seconds of the program (700 frames) to each format, as
// frames of the program per second, next to recording the same frames as
// raw rgb: how much each encoder costs on top of running the program.
// The output goes to /dev/null, so the disk does not take part. The stream
// formats are also held against running the program with a scan-out a frame.

#include <benchmark/benchmark.h>

#include <string>

#include "host/record/record.h"
#include "driver/demo.h"
#include "machine/machine.h"

using namespace rosette;
using namespace rosette::record;

namespace {

constexpr std::uint64_t frames = 700;
constexpr double modelled_hz = 25'175'000.0 / 359'200.0;

void BM_Record(benchmark::State& state, Format format) {
    Options o;
    o.format = format;
    o.frames = frames;
    o.out = "/dev/null";
    for (auto _ : state) {
        if (const auto recorded = rosette::record::record(o, RecordSettings{}); !recorded) {
            state.SkipWithError(recorded.why().c_str());
            return;
        }
    }
    const double total = static_cast<double>(state.iterations()) * static_cast<double>(frames);
    state.counters["fps"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(total / modelled_hz, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Record, rgb, Format::rgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Record, y4m, Format::y4m)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Record, png_still, Format::png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Record, webp, Format::webp)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Record, gif, Format::gif)->Unit(benchmark::kMillisecond);

// What a written stream frame is held to, within twice this: the same 700
// frames of the program, each scanned out once drawn, and nothing written.
struct ScanoutHost final : MachineHost {
    std::uint64_t scanned = 0;
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(screen_rgb_bytes);
    void key_check(KeyCheck& machine) override {
        if (scanned < frames && machine.retraces() > scanned) {
            machine.screen().scan_out(std::span<std::uint8_t, screen_rgb_bytes>(rgb.data(), rgb.size()));
            benchmark::DoNotOptimize(rgb.data());
            ++scanned;
        }
        if (scanned == frames) (void)machine.type_key(' ', 0x39);
    }
};
void BM_ModelAndScanout(benchmark::State& state) {
    for (auto _ : state) {
        ScanoutHost host;
        Machine machine(host);
        Demo demo(machine);
        (void)demo.run();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// Named as the stream formats' baselines, so that their ratio is printed.
[[maybe_unused]] const auto* const rgb_baseline =
    benchmark::RegisterBenchmark("BM_Record/rgbBaseline", BM_ModelAndScanout)->Unit(benchmark::kMillisecond);
[[maybe_unused]] const auto* const y4m_baseline =
    benchmark::RegisterBenchmark("BM_Record/y4mBaseline", BM_ModelAndScanout)->Unit(benchmark::kMillisecond);

}  // namespace
