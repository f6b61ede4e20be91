#pragma once
// Plain console reporter (one row per run, no colour codes) that also collects throughput
// per comparison and, at the end, prints one line per comparison:
//   ratio <name> ours=<MB/s> ref=<MB/s> x=<ours/ref>
// Benchmarks are named "<comparison>/<side>/<size>" with side "ours" or "ref" (or another
// word, e.g. "portable", which is compared against "ref" as "<comparison>-<side>").
// A side's figure is the mean throughput over all sizes run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace cofferlane::bench {

class RatioReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the ratio lines to stdout.
    void PrintRatios() const;

  private:
    // comparison -> side -> MB/s per size
    std::map<std::string, std::map<std::string, std::vector<double>>> m_rates;
    std::vector<std::string> m_order;
};

}  // namespace cofferlane::bench
