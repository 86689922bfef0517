// Recording ten seconds of the program (700 frames) to each format, as
// frames of the program per second, next to recording the same frames as
// raw rgb: how much each encoder costs on top of running the program.
// The output goes to /dev/null, so the disk does not take part.

#include <benchmark/benchmark.h>

#include <string>

#include "host/record/record.h"

namespace {

constexpr std::uint64_t frames = 700;
constexpr double modelled_hz = 25'175'000.0 / 359'200.0;

void BM_Record(benchmark::State& state, Format format) {
    Options o;
    o.format = format;
    o.frames = frames;
    o.out = "/dev/null";
    std::string error;
    for (auto _ : state) {
        if (!record(o, RecordSettings{}, error)) {
            state.SkipWithError(error.c_str());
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

}  // namespace
