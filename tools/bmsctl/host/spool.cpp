// bmsctl spool: the events the host telemetry library sent, read back from its spool, and what
// event says when that library sends nowhere (platform.h).
#include <plovex_host.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "command.h"
#include "platform.h"

namespace bmsctl {
namespace {

// clang-format off
constexpr Usage kSpoolUsage = {
    "spool [FILE]",
    "print, as JSON, each event FILE (default $" PLOVEX_SPOOL_ENV ") received",
    "Calls:\n"
    "  none: it reads the host telemetry library's spool file, whose packets it joins\n"
    "Arguments:\n"
    "  FILE  the spool (default $" PLOVEX_SPOOL_ENV ")\n"
    "Exit status:\n"
    "  0 with one JSON line per event; 1 when FILE cannot be read, a line is not a packet\n"
    "  or a send lacks packets; 2 when there is neither FILE nor " PLOVEX_SPOOL_ENV "\n"};
// clang-format on

struct Reading {
    const char *command;
    // Starts as a success and is only ever set to failed, so an event read well after a bad line
    // does not undo the failure.
    Outcome outcome;
};

void NotAPacket(void *cookie, const char *line, size_t) {
    auto *reading = static_cast<Reading *>(cookie);
    // Quotes at most 60 characters of the line, which keeps the note short whatever the file
    // holds.
    Note(reading->command, "not a packet: %.60s", line);
    reading->outcome = Outcome::kFailed;
}

void Send(void *cookie, const char *id, const char *json, size_t length) {
    auto *reading = static_cast<Reading *>(cookie);
    if (json == nullptr) {
        Note(reading->command, "send %s is incomplete", id);
        reading->outcome = Outcome::kFailed;
        return;
    }
    // Written by length, without relying on a terminator. The result is not looked at here:
    // RunChecked finds a failed write through the stream's error flag.
    fwrite(json, 1, length, stdout);
    fputc('\n', stdout);
}

Outcome Spool(const Call &call) {
    // A FILE that is given wins even when empty: spool "" ends as bad usage and does not fall back
    // to the environment.
    const char *path = call.count > 0 ? call.args[0] : getenv(PLOVEX_SPOOL_ENV);
    if (path == nullptr || *path == '\0') {
        Note(call.command, "FILE is missing and %s is not set", PLOVEX_SPOOL_ENV);
        return Outcome::kBadUsage;
    }
    Reading reading = {call.command, Outcome::kSucceeded};
    const plovex_host_spool_reader reader = {NotAPacket, Send, &reading};
    // A nonzero result is a negated errno value, hence the sign change for strerror. Zero says
    // only that the file was read; what the callbacks found in it is in reading.outcome.
    if (const int error = plovex_host_read_spool(path, &reader)) {
        Note(call.command, "cannot read %s: %s", path, strerror(-error));
        return Outcome::kFailed;
    }
    return reading.outcome;
}

}  // namespace

// An empty variable counts as unset. This only warns and leaves the exit status to the caller, but
// its line goes through Note, so RunChecked adds no "failed" of its own if the command then fails.
void NoteIfTelemetryOff(const char *command) {
    const char *spool = getenv(PLOVEX_SPOOL_ENV);
    if (spool == nullptr || *spool == '\0') {
        Note(command, "telemetry is off, so nothing was recorded: set %s to a spool file",
             PLOVEX_SPOOL_ENV);
    }
}

// clang-format off
const char kEventExits[] =
    "Exit status:\n"
    "  0 when the event was reported, also with telemetry off (" PLOVEX_SPOOL_ENV " unset:\n"
    "  then a warning says nothing was recorded); 1 when the library refused a parameter or\n"
    "  the send failed; 2 on a malformed argument, before anything is created\n";
// clang-format on

const Command kSpool = {"spool", &kSpoolUsage, {}, 1, 0, Spool};

}  // namespace bmsctl
