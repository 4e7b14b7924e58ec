/*
 * Starts programs with their output sent to files, then waits and reads those files back into a
 * ProgramRun. StartProgram puts the emulator's words in front of the command and
 * StartMachineProgram does not; both end in Start, and the Run functions pass its result straight
 * to FinishProgram. A pid of 0 carries a failed start from one half to the other. Standard error
 * goes to a fixed name in the scratch directory, so programs that overlap need directories of
 * their own.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "support/files.h"

extern char **environ;

namespace bms::test {

namespace {

// Takes `args` by value because posix_spawn wants writable char pointers; they point into these
// strings, which must not change or move until the spawn. An empty `args` makes at(0) throw.
StartedProgram Start(std::vector<std::string> args, const std::string &scratch_dir,
                     const std::vector<std::string> &extra_env, const std::string &stdout_path) {
    const std::string program = args.at(0);
    std::vector<char *> arg_pointers;
    for (std::string &arg : args) {
        arg_pointers.push_back(arg.data());
    }
    arg_pointers.push_back(nullptr);
    // The extra entries go ahead of the inherited ones and duplicates stay, so getenv, which takes
    // the first match, sees "A=1" from here before an inherited "A=2".
    std::vector<std::string> env = extra_env;
    std::vector<char *> env_pointers;
    for (std::string &entry : env) {
        env_pointers.push_back(entry.data());
    }
    for (char **entry = environ; *entry != nullptr; ++entry) {
        env_pointers.push_back(*entry);
    }
    env_pointers.push_back(nullptr);

    StartedProgram started;
    started.out = stdout_path.empty() ? scratch_dir + "/.stdout" : stdout_path;
    started.err = scratch_dir + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // No PATH search is made, so the first word must be a path. The error comes back as the
    // result.
    const int spawned = posix_spawn(&started.pid, arg_pointers[0], &actions, nullptr,
                                    arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << program;
    if (spawned != 0) {
        // After a failed spawn the pid is unspecified; 0 tells FinishProgram that there is no
        // child.
        started.pid = 0;
    }
    return started;
}

}  // namespace

std::vector<std::string> EmulatorWords() {
    std::vector<std::string> emulator;
#ifdef BMS_TEST_EMULATOR
    std::string word;
    // The closing NUL is handled as a separator too, so the last word is kept; empty words are
    // dropped, and "a;;b" gives "a" and "b".
    for (const char *c = BMS_TEST_EMULATOR;; ++c) {
        if (*c == ';' || *c == '\0') {
            if (!word.empty()) {
                emulator.push_back(word);
            }
            word.clear();
            if (*c == '\0') {
                break;
            }
        } else {
            word += *c;
        }
    }
#endif
    return emulator;
}

StartedProgram StartProgram(const std::vector<std::string> &argv, const std::string &scratch_dir,
                            const std::vector<std::string> &extra_env,
                            const std::string &stdout_path) {
    // Built for another machine, the program runs through the same emulator as the tests, since
    // nothing here makes the kernel hand it to the emulator by itself.
    std::vector<std::string> args = EmulatorWords();
    args.insert(args.end(), argv.begin(), argv.end());
    return Start(args, scratch_dir, extra_env, stdout_path);
}

StartedProgram StartMachineProgram(const std::vector<std::string> &argv,
                                   const std::string &scratch_dir,
                                   const std::vector<std::string> &extra_env,
                                   const std::string &stdout_path) {
    return Start(argv, scratch_dir, extra_env, stdout_path);
}

ProgramRun RunMachineProgram(const std::vector<std::string> &argv, const std::string &scratch_dir,
                             const std::vector<std::string> &extra_env,
                             const std::string &stdout_path) {
    return FinishProgram(StartMachineProgram(argv, scratch_dir, extra_env, stdout_path));
}

bool ProgramsRunThroughEmulator() {
#ifdef BMS_TEST_EMULATOR
    return true;
#else
    return false;
#endif
}

ProgramRun FinishProgram(const StartedProgram &started) {
    ProgramRun run;
    run.pid = started.pid;
    // waitpid with 0 would wait for any child in the process group.
    if (started.pid == 0) {
        return run;
    }
    int wstatus = 0;
    // The files are complete only once the program has ended, so the wait precedes the reads. Call
    // this once for each start: the first wait reaps the child.
    waitpid(started.pid, &wstatus, 0);
    // A program killed by a signal has no exit status and gives -1.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = ReadFile(started.out);
    run.err = ReadFile(started.err);
    return run;
}

ProgramRun RunProgram(const std::vector<std::string> &argv, const std::string &scratch_dir,
                      const std::vector<std::string> &extra_env, const std::string &stdout_path) {
    return FinishProgram(StartProgram(argv, scratch_dir, extra_env, stdout_path));
}

std::string BriefLine(pid_t pid, char letter, const char *tag, const std::string &text) {
    char prefix[64];
    // The tag is padded to eight columns and the pid to five: 'I', "bms" and 42 give "I/bms     (
    // 42): ". A prefix beyond 63 characters is cut.
    snprintf(prefix, sizeof(prefix), "%c/%-8s(%5d): ", letter, tag, static_cast<int>(pid));
    return prefix + text;
}

ProgramRun WithoutTmpfsLine(ProgramRun run) {
    std::string kept;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(kTmpfsBed) == std::string::npos) {
            // getline strips the newline, so it is put back; a last line that had none gains one.
            kept += line + "\n";
        }
    }
    run.err = kept;
    return run;
}

}  // namespace bms::test
