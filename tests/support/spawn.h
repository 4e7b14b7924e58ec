// Runs a program as a shell user would and collects what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bms::test {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    pid_t pid = 0;
    std::string out;
    std::string err;
};

// Runs argv[0] with this process's environment plus `extra_env` ("NAME=value"), with stdout and
// stderr collected through files in `scratch_dir`; stdout through `stdout_path` instead when
// one is given.
ProgramRun RunProgram(const std::vector<std::string> &argv, const std::string &scratch_dir,
                      const std::vector<std::string> &extra_env = {},
                      const std::string &stdout_path = "");

// A program started and not yet waited for, its output going to the files named here.
struct StartedProgram {
    pid_t pid = 0;  // 0 when it could not be started
    std::string out;
    std::string err;
};

// Starts argv[0] as RunProgram does, without waiting for it.
StartedProgram StartProgram(const std::vector<std::string> &argv, const std::string &scratch_dir,
                            const std::vector<std::string> &extra_env = {},
                            const std::string &stdout_path = "");

// Waits for a started program and collects what it printed.
ProgramRun FinishProgram(const StartedProgram &started);

// StartProgram and RunProgram for a program of this machine (a shell tool), which is started as
// it is in a cross build too.
StartedProgram StartMachineProgram(const std::vector<std::string> &argv,
                                   const std::string &scratch_dir,
                                   const std::vector<std::string> &extra_env = {},
                                   const std::string &stdout_path = "");
ProgramRun RunMachineProgram(const std::vector<std::string> &argv, const std::string &scratch_dir,
                             const std::vector<std::string> &extra_env = {},
                             const std::string &stdout_path = "");

// What starts a program built here: in a cross build the emulator and its options, otherwise
// nothing.
std::vector<std::string> EmulatorWords();

// True in a cross build, where every program started here runs through the emulator: a
// program of this machine (a shell tool, umockdev-run) cannot be started.
bool ProgramsRunThroughEmulator();

// What bmsbed's one line says where it cannot serve its bed through FUSE and makes it of tmpfs
// files.
constexpr char kTmpfsBed[] = "the bed is of tmpfs files";

// `run` without that line, which is bmsbed's and not the outcome a test looks at.
ProgramRun WithoutTmpfsLine(ProgramRun run);

// One line of the default logger as process `pid` writes it.
std::string BriefLine(pid_t pid, char letter, const char *tag, const std::string &text);

}  // namespace bms::test
