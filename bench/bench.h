// What every benchmark file shares: the rows of the table, grouped with the floor they are
// compared with, and the loop that measures one call.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bms::bench {

// What a row is to its group's floor.
enum class Role {
    kLibrary,    // the library's call: held to the group's budget
    kFloor,      // the same required steps written by hand: the figure the budget is against
    kCanonical,  // another way to write it that also canonicalizes: the library must be faster
    kReference,  // shown for scale only (no canonical path, or a piece of the sequence)
};

struct Group {
    std::string title;
    // The library row may cost at most this many times the floor; 0 when the group has no
    // budget of its own.
    double budget = 0;
    // A budget of exactly the floor's cost (1.00) leaves nothing for the noise of the
    // measurement: it holds unless the ratio's whole 95% interval lies above it.
    bool within_resolution = false;
};

struct Row {
    int group = 0;
    std::string name;  // the benchmark's name, unique
    std::string label;
    Role role = Role::kReference;
};

// Starts a group; rows added after it belong to it.
void AddGroup(const std::string &title, double budget, bool within_resolution = false);

// Registers one benchmark in the current group. `body` measures one call per iteration and
// returns false when the call failed, which ends the row with an error instead of a figure.
void AddRow(const std::string &label, Role role, std::function<bool()> body);

// A row whose setup failed: it is reported with `why` instead of a figure.
void AddSkippedRow(const std::string &label, Role role, const std::string &why);

const std::vector<Group> &Groups();
const std::vector<Row> &Rows();

// Each benchmark file registers its rows.
// The file calls on paths of several depths under `tmpfs_dir`, a directory on a tmpfs.
void RegisterFileRows(const std::string &tmpfs_dir);
void RegisterZoneRows(const std::string &unavailable);
// The store files listed are written under `tmpfs_dir` too.
void RegisterPlatformRows(const std::string &tmpfs_dir);

// Puts ten emulated thermal zones under /sys/devices/virtual/thermal in a mount namespace of
// this process. False, with the reason in `why`, when the namespace cannot be had.
bool EmulateZones(std::string *why);

}  // namespace bms::bench
