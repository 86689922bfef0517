// Runs every benchmark, then prints each one's time against its baseline:
// a benchmark named BM_X is compared with BM_XBaseline and BM_XFloor when
// they ran. Unless told otherwise, each runs in repetitions taken in a
// random order among all the others', so that a benchmark and its baseline
// share the machine's moments of load, and the ratios are of the medians of
// this one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median") shown.push_back(run);
                continue;
            }
            times_[name_of(run)].push_back(run.GetAdjustedRealTime());
            if (run.repetitions <= 1) shown.push_back(run);  // repetitions are shown by their aggregates
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> median;
        for (auto& [name, t] : times_) {
            std::sort(t.begin(), t.end());
            const std::size_t n = t.size();
            median[name] = n % 2 != 0 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
        }
        std::printf("\n%-28s %12s %6s\n", "benchmark / baseline", "ratio", "runs");
        for (const auto& [name, t] : median) {
            for (const char* against : {"Baseline", "Floor"}) {
                const auto base = median.find(name + against);
                if (base != median.end() && base->second > 0)
                    std::printf("%-28s %12.2f %6zu\n", (name + " / " + against).c_str(), t / base->second,
                                std::min(times_[name].size(), times_[base->first].size()));
            }
        }
    }

private:
    static std::string name_of(const Run& run) {
        static const std::regex repeats("/repeats:[0-9]+");
        return std::regex_replace(run.benchmark_name(), repeats, "");
    }
    std::map<std::string, std::vector<double>> times_;
};

bool given(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!given(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
    if (!given(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleaving);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
