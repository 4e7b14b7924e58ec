/*
 * Copies the caller's arguments, puts BMSCTL_PATH in front as the program to run, and leaves the
 * rest to RunProgram.
 */
#include "support/bmsctl.h"

namespace bms::test {

ProgramRun RunBmsctl(const std::vector<std::string> &args, const std::string &scratch_dir,
                     const std::vector<std::string> &extra_env) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), BMSCTL_PATH);
    return RunProgram(argv, scratch_dir, extra_env);
}

}  // namespace bms::test
