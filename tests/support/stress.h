// Many threads calling the library at once: a start line they all cross together, a log buffer
// of each thread's own (so that the test adds no lock between them that could hide a race from
// ThreadSanitizer), and the faults each saw, reported after the join.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace bms::test {

// What one thread saw go wrong. A failed EXPECT from many threads at once would bury the first.
class Faults {
  public:
    void Check(bool holds, int thread, int round, const char *what);
    const std::vector<std::string> &first() const { return first_; }
    int count() const { return count_; }

  private:
    std::vector<std::string> first_;
    int count_ = 0;
};

struct StressRun {
    std::vector<Faults> faults;   // per thread
    std::vector<LogLines> lines;  // per thread, in its order
    int other_lines = 0;          // lines from threads of the library's (started by the calls)
};

// Runs `round(thread, round, faults)` for every round in each of `threads` threads, all started
// together. The log is captured for the run and the default logger is back afterwards.
StressRun RunStress(int threads, int rounds,
                    const std::function<void(int thread, int round, Faults *faults)> &round);

}  // namespace bms::test
