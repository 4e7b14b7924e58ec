// The bed's first process: it builds the bed, starts the command in it and plays the timeline
// while the command runs.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "bed/description.h"
#include "bed/host/bed.h"
#include "bed/timeline.h"

namespace bms::bed {

// bmsbed's status for its own failures, apart from any the command gives, as env and timeout
// keep 125 for theirs; 126 and 127 are the command's that cannot be run or is not found.
constexpr int kOwnFailure = 125;
constexpr int kCannotRun = 126;
constexpr int kNotFound = 127;

struct Run {
    const Description *description = nullptr;
    const Timeline *timeline = nullptr;
    double speed = 1;
    std::string props;                // BMS_PROPERTY_FILE for the command, when not empty
    std::vector<char *> command;      // null-terminated
    sigset_t mask = {};               // the caller's signal mask, the command's
    bool interrupts_ignored = false;  // SIGINT and SIGQUIT as the caller had them
    Store *store = nullptr;           // what the bed is made of; none: the tmpfs bed
};

// The signals the bed's processes wait for, blocked so that they queue: a child that ended,
// and those passed on to the command (SIGTERM, SIGHUP).
sigset_t AwaitedSignals();

// The shell's way of telling how a process ended: its exit status, or 128 + its signal.
int ExitStatus(int wstatus);

// In the first process of new mount, network and PID namespaces, with AwaitedSignals blocked
// and SIGINT and SIGQUIT ignored: builds the bed, runs the command and plays the timeline. The
// command's exit status, 128 + the signal that ended it, or kOwnFailure when the bed cannot be
// built or a step failed (said on standard error).
int PlayBed(const Run &run);

}  // namespace bms::bed
