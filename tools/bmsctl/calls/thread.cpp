// Thread commands: a worker started and joined through the library, both identities logged.
#include <stdio.h>
#include <string.h>

#include <bms/bms.h>

#include "command.h"

namespace bmsctl {
namespace {

// Runs on the started thread and returns null, since Thread looks at the join's own result and not
// at what the worker hands back.
void *Worker(void *) {
    BmsThreadPrintIds("worker");
    return nullptr;
}

// clang-format off
constexpr Usage kThreadUsage = {
    "thread",
    "log the identity of this thread and of a worker started and joined",
    "Calls:\n"
    "  BmsThreadPrintIds(\"main\"), BmsThreadCreate of a worker that calls\n"
    "  BmsThreadPrintIds(\"worker\"), BmsThreadJoin\n"
    "Arguments:\n"
    "  none\n"
    BMSCTL_USUAL_EXITS};
// clang-format on

Outcome Thread(const Call &call) {
    BmsThreadPrintIds("main");
    pthread_t tid = {};
    // A failed create returns before the join, because tid then names no thread to wait for.
    if (BmsThreadCreate(&tid, Worker) != 0) {
        return Outcome::kFailed;
    }
    const int joined = BmsThreadJoin(tid);
    // The join returns its error number, so strerror takes joined and not errno.
    if (joined != 0) {
        Note(call.command, "join failed: %s", strerror(joined));
        return Outcome::kFailed;
    }
    return Outcome::kSucceeded;
}

}  // namespace

const Command kThread = {"thread", &kThreadUsage, {}, 0, 0, Thread};

}  // namespace bmsctl
