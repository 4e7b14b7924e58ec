/*
 * Keeps the benchmark's groups and rows in one process-wide registry and registers a Google
 * Benchmark for each row, under a name built from its group's title and its own label. A row joins
 * the group added last, so AddGroup must come before that group's rows.
 */
#include <ctype.h>

#include "bench.h"

namespace bms::bench {
namespace {

// Registration happens before main runs anything else, from one thread.
struct Registry {
    std::vector<Group> groups;
    std::vector<Row> rows;
};

Registry &Get() {
    static Registry registry;
    return registry;
}

// A name that a --benchmark_filter pattern can spell: letters, digits and underscores.
std::string Plain(const std::string &text) {
    // A run of other characters becomes one underscore, with none at either end: "BmsTzGetNo,
    // debug false" gives "BmsTzGetNo_debug_false".
    std::string plain;
    for (const char c : text) {
        if (isalnum(static_cast<unsigned char>(c))) {
            plain += c;
        } else if (!plain.empty() && plain.back() != '_') {
            plain += '_';
        }
    }
    while (!plain.empty() && plain.back() == '_') {
        plain.pop_back();
    }
    return plain;
}

std::string NewRow(const std::string &label, Role role) {
    Registry &registry = Get();
    Row row;
    row.group = static_cast<int>(registry.groups.size()) - 1;
    // Results are collected under this name, so two labels in a group must still differ once Plain
    // has run.
    row.name = Plain(registry.groups.back().title) + "/" + Plain(label);
    row.label = label;
    row.role = role;
    registry.rows.push_back(row);
    return row.name;
}

}  // namespace

void AddGroup(const std::string &title, double budget, bool within_resolution) {
    Get().groups.push_back({title, budget, within_resolution});
}

void AddRow(const std::string &label, Role role, std::function<bool()> body) {
    const std::string name = NewRow(label, role);
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State &state) {
        for (auto _ : state) {
            if (!body()) {
                // SkipWithError does not leave the loop by itself, hence the break.
                state.SkipWithError("the call failed");
                break;
            }
        }
    })->Unit(benchmark::kNanosecond);
}

void AddSkippedRow(const std::string &label, Role role, const std::string &why) {
    const std::string name = NewRow(label, role);
    benchmark::RegisterBenchmark(name.c_str(), [why](benchmark::State &state) {
        // Called before the loop, this makes it run no iterations, and the reason reaches the
        // table as the row's error.
        state.SkipWithError(why.c_str());
        for (auto _ : state) {
        }
    });
}

const std::vector<Group> &Groups() {
    return Get().groups;
}

const std::vector<Row> &Rows() {
    return Get().rows;
}

}  // namespace bms::bench
