// Runs the build's bmsctl as a shell user would, for the tests of the tool: only they link this
// piece, and only they wait for bmsctl to be built.
#pragma once

#include <string>
#include <vector>

#include "support/spawn.h"

namespace bms::test {

// bmsctl with `args` (through the emulator in a cross build), on whatever /sys and /dev the
// test sees: a test bed's mounts are inherited. Collected as RunProgram collects.
ProgramRun RunBmsctl(const std::vector<std::string> &args, const std::string &scratch_dir,
                     const std::vector<std::string> &extra_env = {});

}  // namespace bms::test
