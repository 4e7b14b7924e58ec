// What the tests of bmsctl as a shell user runs it share: bmsctl run in a scratch folder of the
// test's own, and whether it was built with the host platform.
#pragma once

#include <unistd.h>

#include <plovex_host.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/spawn.h"

namespace bms::test {

using Outcome = ProgramRun;

// The spool command, event's word on telemetry that is off, and the store file named with the
// reason it cannot be used come from the host platform's transport and store: a bmsctl built
// against an installed platform has none of them.
#ifdef BMSCTL_HOST
constexpr bool kHostPlatform = true;
#else
constexpr bool kHostPlatform = false;
#endif
#define BMS_SKIP_WITHOUT_HOST_PLATFORM()                                                 \
    do {                                                                                 \
        if (!kHostPlatform) {                                                            \
            GTEST_SKIP() << "this bmsctl is built against an installed platform, which " \
                            "has no spool or store file of its own";                     \
        }                                                                                \
    } while (0)

class BmsctlTest : public ::testing::Test {
  protected:
    Outcome Bmsctl(std::vector<std::string> args) {
        args.insert(args.begin(), BMSCTL_PATH);
        return RunProgram(args, dir_.path());
    }

    // bmsctl started and left running, for a test to act while it waits.
    StartedProgram Start(std::vector<std::string> args) {
        args.insert(args.begin(), BMSCTL_PATH);
        return StartProgram(args, dir_.path());
    }

    // Waits up to five seconds for `text` to appear in the file at `path`.
    static bool AwaitText(const std::string &path, const std::string &text) {
        for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
            if (ReadFile(path).find(text) != std::string::npos) {
                return true;
            }
            usleep(10 * 1000);
        }
        return false;
    }

    static std::string Line(const Outcome &run, char letter, const char *tag,
                            const std::string &text) {
        return BriefLine(run.pid, letter, tag, text);
    }

    TempDir dir_;
};

// event and spool with a spool file of the test's own.
class BmsctlEventTest : public BmsctlTest {
  protected:
    void SetUp() override { spool_env_.Set(spool_); }

    const std::string spool_ = dir_.Join("spool");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
};

}  // namespace bms::test
