/*
 * Prints a plain table of runs to stdout and collects MB/s per comparison and side for the closing
 * ratio lines. ReportRuns files each iteration run under the comparison and side parsed from its
 * name and keeps first-seen order in m_order; PrintRatios then averages each side over its sizes
 * and divides by the ref side's mean.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <numeric>

namespace cofferlane::bench {

bool RatioReporter::ReportContext(const Context& context) {
    // Machine context goes to the error stream, so stdout holds only the table and the ratio
    // lines.
    PrintBasicContext(&GetErrorStream(), context);
    std::printf("%-40s %14s %12s %12s\n", "Benchmark", "CPU ns/iter", "Iterations", "MB/s");
    return true;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const std::string name = run.benchmark_name();
        if (run.error_occurred) {
            std::printf("%-40s ERROR: %s\n", name.c_str(), run.error_message.c_str());
            continue;
        }
        // Aggregate rows, such as means over repetitions, are neither printed nor counted in the
        // ratios.
        if (run.run_type != Run::RT_Iteration) continue;
        const auto rate = run.counters.find("bytes_per_second");
        std::printf("%-40s %14.0f %12lld %12.1f\n", name.c_str(), run.GetAdjustedCPUTime(),
                    static_cast<long long>(run.iterations),
                    rate == run.counters.end() ? 0.0 : rate->second.value / 1e6);
        const auto a = name.find('/');
        const auto b = name.find('/', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        // For "bf-cbc-enc/ours/16384", a is 10 and b is 15, giving comparison "bf-cbc-enc" and
        // side "ours".
        const std::string comparison = name.substr(0, a), side = name.substr(a + 1, b - a - 1);
        if (rate == run.counters.end()) continue;
        if (m_rates.find(comparison) == m_rates.end()) m_order.push_back(comparison);
        m_rates[comparison][side].push_back(rate->second.value / 1e6);
    }
}

void RatioReporter::PrintRatios() const {
    auto mean = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    };
    std::fflush(stdout);
    for (const auto& comparison : m_order) {
        const auto& sides = m_rates.at(comparison);
        const auto ref = sides.find("ref");
        // A comparison with no ref side prints nothing; one with both ours and portable prints a
        // line for each.
        if (ref == sides.end()) continue;
        const double refRate = mean(ref->second);
        for (const auto& [side, rates] : sides) {
            if (side == "ref") continue;
            const std::string label = side == "ours" ? comparison : comparison + "-" + side;
            const double ours = mean(rates);
            std::printf("ratio %s ours=%.1f ref=%.1f x=%.2f\n", label.c_str(), ours, refRate,
                        refRate > 0 ? ours / refRate : 0.0);
        }
    }
    std::fflush(stdout);
}

}  // namespace cofferlane::bench
