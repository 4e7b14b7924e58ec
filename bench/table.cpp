/*
 * Gathers the timings Google Benchmark reports, keyed by row name, and turns them into a table
 * with verdicts on the library's speed. ReportRuns fills measured_ as repetitions finish, in
 * whatever order they run. Print is for after the last of them: it walks the registry group by
 * group, so the table keeps the registration order, and works out each figure from the stored
 * repetitions.
 */
#include "table.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <iomanip>
#include <random>
#include <sstream>
#include <utility>

#include "bench.h"

namespace bms::bench {
namespace {

struct Figure {
    bool ok = false;
    std::vector<double> values;
    double median = 0;
    double spread = 0;  // (max - min) / median
    std::string why;    // when not ok
};

// Takes a copy, so sorting leaves the caller's order alone. The values must not be empty. An even
// count averages the middle two: 3, 1, 2, 10 gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figure FigureOf(const std::vector<double> &values, const std::string &error) {
    Figure figure;
    // One failed repetition is enough to withhold the row's figures, even when others were timed.
    if (!error.empty() || values.empty()) {
        figure.why = error.empty() ? "not run" : error;
        return figure;
    }
    figure.values = values;
    figure.median = Median(values);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // Repetitions of 90, 100 and 120 ns give (120 - 90) / 100 = 0.3. A zero median would divide by
    // zero, so it gets no spread.
    figure.spread = figure.median > 0 ? (*high - *low) / figure.median : 0;
    figure.ok = true;
    return figure;
}

struct Ratio {
    double value = 0;
    double low = 0;  // the 95% interval of the ratio of medians, by bootstrap
    double high = 0;
};

// a's median over b's, and how far that can be trusted: the repetitions of each row are drawn
// again with replacement, the same fixed way every run, and the middle 95% of the ratios kept.
Ratio RatioOf(const Figure &a, const Figure &b) {
    constexpr int kDraws = 2000;
    std::mt19937 random(20240601);
    const auto redraw = [&random](const std::vector<double> &values) {
        // Both bounds are inclusive, hence the - 1, which would wrap around for an empty vector:
        // RatioOf needs figures that are ok.
        std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
        std::vector<double> drawn(values.size());
        for (double &value : drawn) {
            value = values[pick(random)];
        }
        return Median(drawn);
    };
    std::vector<double> ratios;
    for (int draw = 0; draw < kDraws; ++draw) {
        ratios.push_back(redraw(a.values) / redraw(b.values));
    }
    std::sort(ratios.begin(), ratios.end());
    // Of 2000 sorted ratios these are elements 50 and 1950. The value itself comes from the
    // measured medians, not from the draws. With a single repetition on both sides every draw is
    // the same, and the interval shrinks to that value.
    return {a.median / b.median, ratios[kDraws * 25 / 1000], ratios[kDraws * 975 / 1000]};
}

// `value` with `decimals` decimals, right-aligned in `width` characters, with a sign when asked.
std::string Fixed(double value, int decimals, int width = 0, bool sign = false) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << std::setw(width)
         << (sign ? std::showpos : std::noshowpos) << value;
    return text.str();
}

}  // namespace

bool TableReporter::ReportContext(const Context &context) {
    cpus_ = context.cpu_info.num_cpus;
    mhz_ = context.cpu_info.cycles_per_second / 1e6;
    scaling_ = context.cpu_info.scaling == benchmark::CPUInfo::ENABLED;
    // Returning false would tell the library not to run the benchmarks.
    return true;
}

void TableReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        // With repetitions the library also reports aggregates such as the mean; taken as timings,
        // they would distort the median and the repetition count.
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        ++runs_;
        const bool terminal = isatty(progress_fd_) == 1;
        for (const Row &known : Rows()) {
            // function_name is the name given at registration, without the settings the library
            // appends to the full name, so it can equal Row::name.
            if (known.name == run.run_name.function_name) {
                dprintf(progress_fd_, "%sbms_bench: run %d: %s: %s%s", terminal ? "\r\033[K" : "",
                        runs_, Groups()[known.group].title.c_str(), known.label.c_str(),
                        terminal ? "" : "\n");
            }
        }
        // The entry is made even for a run that failed, so the row still appears in the table,
        // with its error.
        Measured &row = measured_[run.run_name.function_name];
        if (run.error_occurred) {
            row.error = run.error_message;
            continue;
        }
        // The adjusted time is per iteration in the run's own unit. Dividing by the unit's
        // multiplier gives seconds: 2.5 us is 2.5 * 1e9 / 1e6 = 2500 ns.
        row.ns.push_back(run.GetAdjustedRealTime() * 1e9 /
                         benchmark::GetTimeUnitMultiplier(run.time_unit));
    }
}

int TableReporter::Print(std::ostream &out) const {
    size_t width = 0;
    size_t repetitions = 0;
    // Taken over all rows, filtered out or not, so the columns line up across groups and the
    // padding below never goes negative.
    for (const Row &row : Rows()) {
        width = std::max(width, row.label.size());
    }
    for (const auto &entry : measured_) {
        repetitions = std::max(repetitions, entry.second.ns.size());
    }
    // On a terminal the last progress line was left without a newline; end it before the table
    // starts.
    if (isatty(progress_fd_) == 1 && runs_ > 0) {
        dprintf(progress_fd_, "\n");
    }
    // A filtered run leaves rows out: the header counts the rows that ran.
    out << "bms_bench: " << measured_.size() << " of " << Rows().size() << " rows, " << repetitions
        << " repetitions each, run in random order; " << cpus_ << " CPUs at " << Fixed(mhz_, 0)
        << " MHz" << (scaling_ ? ", CPU frequency scaling on" : "") << "\n"
        << "median: ns per call over the repetitions; spread: (slowest - fastest) / median;\n"
        << "x floor: median / the floor's median, for the library's call with the 95% interval of\n"
        << "that ratio (bootstrap over the repetitions)\n";

    int failed = 0;
    int checked = 0;
    std::vector<std::string> misses;
    // Counts as well as words the result, so it must be called exactly once per check. A
    // comparison that lacks its other side is passed as not measured and counts as a miss.
    const auto verdict = [&](bool measured, bool held, const std::string &what) {
        ++checked;
        if (!measured || !held) {
            ++failed;
            misses.push_back(what);
        }
        return !measured ? std::string("not measured") : held ? "holds" : "DOES NOT HOLD";
    };

    for (size_t g = 0; g < Groups().size(); ++g) {
        const Group &group = Groups()[g];
        std::vector<const Row *> rows;
        for (const Row &row : Rows()) {
            if (row.group == static_cast<int>(g) && measured_.count(row.name) > 0) {
                rows.push_back(&row);
            }
        }
        if (rows.empty()) {
            continue;  // filtered out
        }
        // Gives a figure that is not ok when the group has no measured row of that role, for
        // instance when a filter left the floor out.
        const auto figure_of = [&](Role role) {
            for (const Row *row : rows) {
                if (row->role == role) {
                    const Measured &m = measured_.at(row->name);
                    return FigureOf(m.ns, m.error);
                }
            }
            return Figure{};
        };
        const Figure floor = figure_of(Role::kFloor);
        const Figure library = figure_of(Role::kLibrary);

        out << "\n" << group.title << "\n";
        out << "  " << std::string(width, ' ') << "   median ns   spread  x floor\n";
        for (const Row *row : rows) {
            const Measured &m = measured_.at(row->name);
            const Figure figure = FigureOf(m.ns, m.error);
            out << "  " << row->label << std::string(width - row->label.size(), ' ');
            if (!figure.ok) {
                out << "   " << figure.why << "\n";
                continue;
            }
            out << "  " << Fixed(figure.median, 1, 10) << "  " << Fixed(figure.spread * 100, 1, 6)
                << "%";
            const Ratio ratio = floor.ok ? RatioOf(figure, floor) : Ratio{};
            // The dash fills the same nine characters as a ratio, two spaces and seven digits'
            // width, to keep the column aligned.
            out << (floor.ok ? "  " + Fixed(ratio.value, 3, 7) : std::string("        -"));
            const std::string what = group.title + ": " + row->label;
            // A budget of zero or less means that the group has none, and its library row gets no
            // verdict.
            if (row->role == Role::kLibrary && group.budget > 0) {
                out << " (" << Fixed(ratio.low, 3) << "-" << Fixed(ratio.high, 3) << ")  budget "
                    << Fixed(group.budget, 2);
                // Within resolution: unless the whole interval lies above the budget.
                const double judged = group.within_resolution ? ratio.low : ratio.value;
                if (group.within_resolution) {
                    out << " within resolution";
                }
                // With a budget of 1.05, a ratio of 1.07 and an interval of 1.04-1.10, the check
                // holds within resolution, judged on 1.04, but not otherwise, judged on 1.07.
                out << ": " << verdict(floor.ok, floor.ok && judged <= group.budget, what);
            } else if (row->role == Role::kCanonical) {
                // This compares the two medians directly, without floor, budget or interval, and a
                // tie does not hold.
                out << "  library faster: "
                    << verdict(library.ok, library.ok && library.median < figure.median, what);
            }
            out << "\n";
        }
    }
    out << "\n";
    if (failed == 0) {
        out << "budgets: all " << checked << " hold\n";
    } else {
        out << "budgets: " << failed << " of " << checked << " do not hold or were not measured:\n";
        for (const std::string &miss : misses) {
            out << "  " << miss << "\n";
        }
    }
    return failed;
}

}  // namespace bms::bench
