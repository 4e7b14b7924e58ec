// A timeline: what happens to a bed while its command runs, one step a line (docs/bmsbed.md):
//   # comment
//   OFFSET set PATH VALUE
//   OFFSET uevent ACTION DEVPATH [KEY=VALUE ...]
//   OFFSET remove DEVPATH
//   OFFSET add DEVPATH
// Every step is checked against the bed's description before anything runs.
#pragma once

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "bed/description.h"

namespace bms::bed {

enum class Verb { kSet, kUevent, kRemove, kAdd };

struct Step {
    int64_t offset_ns = 0;  // from the start
    Verb verb = Verb::kSet;
    int line = 0;
    // set: the attribute's file in the bed, its device's own path; remove, add: DEVPATH
    std::string path;
    std::string value;               // set: the bytes to write, escapes undone
    std::string payload;             // uevent, remove, add: the event, as UeventPayload lays it out
    const Device *device = nullptr;  // set, remove, add
};

struct Timeline {
    std::string file;
    std::vector<Step> steps;
    std::set<std::string> absent;  // the devices whose first step is add, and those below them
};

// Reads the timeline in `file` against `description`, which must outlive it. False, with
// "FILE:LINE: reason" in `why`, on a line that is not a step, an offset that is bad or goes
// down, a path outside the bed, a device that is not the description's or not in the bed at
// that point, an event the kernel would not take or one that gives SEQNUM.
bool ReadTimeline(const std::string &file, const Description &description, Timeline *timeline,
                  std::string *why);

// `step`'s line, which ReadTimeline reads back as the same step: its offset in seconds to the
// millisecond (what bmsctl record measures), its verb, and its path, value or event, escaped.
std::string WriteStep(const Step &step);

}  // namespace bms::bed
