// Runs every benchmark, then prints each one's time against its baseline:
// a benchmark named BM_X is compared with BM_XBaseline and BM_XFloor when
// they ran.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Keeps the times as results pass through to the console, and divides them only in Finalize,
// because a baseline may run after its benchmark; main hands the reporter to the library, which
// makes both calls.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates such as means are skipped, and a repeated run overwrites the earlier one.
        // Times are in each run's own unit, so a benchmark and its baseline must share one.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) time_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %12s\n", "benchmark / baseline", "ratio");
        for (const auto& [name, t] : time_) {
            for (const char* against : {"Baseline", "Floor"}) {
                // BM_Record/rgb finds BM_Record/rgbBaseline; a name without a partner prints
                // nothing.
                const auto base = time_.find(name + against);
                if (base != time_.end() && base->second > 0)
                    std::printf("%-28s %12.2f\n", (name + " / " + against).c_str(), t / base->second);
            }
        }
    }

private:
    std::map<std::string, double> time_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
