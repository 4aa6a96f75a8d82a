#pragma once
// The console reporter of our benchmarks, which also keeps each run's time so that main() can print
// the ratio of a measured road against its peer in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// benchmark::Initialize with the repetitions of every benchmark run interleaved, so that a slow spell
/// on the machine falls on the roads a ratio compares alike.
inline void initializeInterleaved(int argc, char **argv)
{
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    /// Real time of each plain run, by its full name ("BM_X/iterations:3").
    std::map<std::string, double> times;
    /// Median real and CPU time of each repeated benchmark, by its function name.
    std::map<std::string, std::pair<double, double>> medians;

    /// The median real time of `measured` over that of its `peer`, when both ran.
    std::optional<double> ratio(const std::string &measured, const std::string &peer) const
    {
        const auto m = medians.find(measured);
        const auto p = medians.find(peer);
        if (m != medians.end() && p != medians.end() && p->second.first > 0)
            return m->second.first / p->second.first;
        return std::nullopt;
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
