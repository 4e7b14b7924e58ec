// Collects every repetition of every row and prints the table: median, spread, the ratio to the
// group's floor and whether each budget holds. While it collects, it says on `progress_fd` which
// group and row each finished run was: one line each, or one line rewritten on a terminal.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bms::bench {

class TableReporter : public benchmark::BenchmarkReporter {
  public:
    explicit TableReporter(int progress_fd) : progress_fd_(progress_fd) {}

    bool ReportContext(const Context &context) override;
    void ReportRuns(const std::vector<Run> &runs) override;

    // Prints the table; returns the number of budgets that did not hold or were not measured.
    int Print(std::ostream &out) const;

  private:
    struct Measured {
        std::vector<double> ns;  // one per repetition, per call
        std::string error;
    };
    std::map<std::string, Measured> measured_;
    int progress_fd_;
    int runs_ = 0;
    int cpus_ = 0;
    double mhz_ = 0;
    bool scaling_ = false;
};

}  // namespace bms::bench
