#include "RatioReporter.h"

#include <cstdio>
#include <numeric>

namespace cofferlane::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
        const std::string name = run.benchmark_name();
        const auto a = name.find('/');
        const auto b = name.find('/', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string comparison = name.substr(0, a), side = name.substr(a + 1, b - a - 1);
        const auto it = run.counters.find("bytes_per_second");
        if (it == run.counters.end()) continue;
        if (m_rates.find(comparison) == m_rates.end()) m_order.push_back(comparison);
        m_rates[comparison][side].push_back(it->second.value / 1e6);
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
