// bmsctl as a shell user runs it: exit statuses, output, and the log lines on standard error.
#include <errno.h>
#include <limits.h>
#include <linux/netlink.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <plovex_host.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bed/host/uevent.h"
#include "support/child.h"
#include "support/env.h"
#include "support/files.h"
#include "support/json.h"
#include "support/spawn.h"
#include "support/spool.h"
#include "support/uevent.h"

namespace bms::test {
namespace {

using Outcome = ProgramRun;

// The spool command, event's word on telemetry that is off, and the store file named with the
// reason it cannot be used come from the host platform's transport and store: a bmsctl built
// against an installed platform has none of them.
#ifdef BMSCTL_HOST
constexpr bool kHostPlatform = true;
#else
// A constant rather than an #ifdef at each use: both arms of an expression such as kHostPlatform ?
// a : b are compiled in either build, so neither can stop compiling unnoticed.
constexpr bool kHostPlatform = false;
#endif
// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of the work to be skipped; in a helper it would leave only the helper. The do/while makes
// the macro one statement that takes a semicolon.
#define BMS_SKIP_WITHOUT_HOST_PLATFORM()                                                 \
    do {                                                                                 \
        if (!kHostPlatform) {                                                            \
            GTEST_SKIP() << "this bmsctl is built against an installed platform, which " \
                            "has no spool or store file of its own";                     \
        }                                                                                \
    } while (0)

// Each test gets a fixture object, and so a scratch folder, of its own. Bmsctl runs a command to
// its end and gives its exit status, output and pid; Start hands back a running one, which the
// test passes to FinishProgram for the same result. Expected log lines come from Line, which needs
// that pid and so can be built only after the run.
class BmsctlTest : public ::testing::Test {
  protected:
    // `args` is taken by value because the program's path is put in front of it; the case tables
    // that callers loop over stay as they were, and still serve for failure messages afterwards.
    Outcome Bmsctl(std::vector<std::string> args) {
        args.insert(args.begin(), BMSCTL_PATH);
        return RunProgram(args, dir_.path());
    }

    // bmsctl started and left running, for a test to act while it waits.
    StartedProgram Start(std::vector<std::string> args) {
        // As in Bmsctl, the program's path becomes argument 0, so callers list only the words a
        // user would type after "bmsctl".
        args.insert(args.begin(), BMSCTL_PATH);
        return StartProgram(args, dir_.path());
    }

    // Waits up to five seconds for `text` to appear in the file at `path`.
    static bool AwaitText(const std::string &path, const std::string &text) {
        // Only the sleeps are counted, 500 of them at 10 ms, so the real wait is five seconds plus
        // the time the reads take.
        for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
            // The whole file is read again on each pass, so text that was only half written at one
            // look is found at a later one.
            if (ReadFile(path).find(text) != std::string::npos) {
                return true;
            }
            usleep(10 * 1000);
        }
        // The caller decides what a timeout means: one test turns it into an exit code of its
        // child process, another into a failed expectation with the file's content.
        return false;
    }

    static std::string Line(const Outcome &run, char letter, const char *tag,
                            const std::string &text) {
        // The pid is part of every log line, so the expected text is made from the run it is
        // compared with; a line from one run never matches another run's.
        return BriefLine(run.pid, letter, tag, text);
    }

    // As a member of the base class it is constructed before the members of derived fixtures,
    // which may therefore build paths from it in their initialisers.
    TempDir dir_;
};

// The lines of `text`, without their newlines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        // The last line may lack a newline: find then gives npos, and min cuts it to the end of
        // the text. "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a", since the step past the
        // newline already reaches the end.
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// `path` made canonical, or "" when it does not resolve.
std::string Canonical(const std::string &path) {
    // realpath writes into a buffer given by the caller, which must hold PATH_MAX bytes; nothing
    // is allocated that would have to be freed.
    char resolved[PATH_MAX] = {};
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// Covers the kinds of misuse side by side: no command, an unknown one, missing, surplus and
// out-of-range arguments. Only the start of the usage text is looked for here; the exact lines are
// compared in the tests of bad arguments further down.
TEST_F(BmsctlTest, BadUsageExitsTwoWithTheUsageText) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--debug"},
        {"no-such-command"},
        {"exists"},
        {"write", "only-one"},
        {"read", "f", "-1"},
        {"ioctl"},
        {"watch", "f", "0"},
        {"watch", "f", "1", "-5"},
        {"uevent", "1", "2", "3"},
        {"uevent", "x"},
        {"thread", "extra"},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "(no args)" : args.back());
        EXPECT_NE(run.err.find("usage: bmsctl"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The commands are looked for with their synopsis, so a changed argument list in the help text has
// to be changed here as well.
TEST_F(BmsctlTest, HelpListsEveryCommand) {
    const Outcome run = Bmsctl({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *command :
         {"read [-n] FILE [LEN]", "write FILE TEXT", "size FILE", "exists FILE", "delete FILE",
          "ioctl FILE", "watch FILE [COUNT] [TIMEOUT_MS]", "uevent [COUNT] [TIMEOUT_MS]",
          "thread"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
}

// --- Help, options and what bmsctl says -------------------------------------------------------

// "usage: ...; 'bmsctl help' lists the commands, ..." after a word bmsctl cannot place.
const char kHint[] =
    "usage: bmsctl [--debug] COMMAND [ARGS...]; 'bmsctl help' lists the commands, 'bmsctl help "
    "COMMAND' describes one\n";

// Every command and a library call its help must name; the list of commands must hold exactly
// these, so a command added without help fails here.
const std::vector<std::pair<std::string, std::string>> kCommandCalls = {
    {"status", "BmsTzGetNo"},
    {"battery", "BmsFileReadStr"},
    {"read", "BmsFileReadBuffer"},
    {"write", "BmsFileWriteBuffer"},
    {"size", "BmsFileGetSize"},
    {"exists", "BmsFileCheckExist"},
    {"delete", "BmsFileDelete"},
    {"readstr", "BmsFileReadStr"},
    {"readint", "BmsFileReadInt"},
    {"writestr", "BmsFileWriteStr"},
    {"writeint", "BmsFileWriteInt"},
    {"writestrint", "BmsFileWriteStrInt"},
    {"writestrstr", "BmsFileWriteStrStr"},
    {"readtype", "BmsFileReadTypeInt"},
    {"cat", "BmsFileOpenRoStream"},
    {"tzno", "BmsTzGetNo"},
    {"tztemp", "BmsTzGetTemp"},
    {"tzlist", "BmsTzGetTemp"},
    {"dmd", "BmsDmdWriteInfo"},
    {"dmdstr", "BmsDmdWriteStr"},
    {"getprop", "BmsPropertyGetValue"},
    {"setprop", "BmsPropertySetValue"},
    {"modes", "BmsPropertyIsDeviceUnLocked"},
    {"event", "BmsBigDataReport"},
#ifdef BMSCTL_HOST
    {"spool", "spool file"},
#endif
    {"ioctl", "BmsIoctlOpen"},
    {"watch", "BmsPollOpen"},
    {"uevent", "BmsSocketOpen"},
    {"thread", "BmsThreadCreate"},
    {"snapshot", "BmsFileCheckExist"},
    {"record", "uevent_kernel_multicast_recv"},
};

// Takes the list of commands as `help` prints it, compares the names with kCommandCalls, then asks
// for the help of each command in turn. Both the names and their order must agree, so a new
// command goes into the table at the place where the list shows it.
TEST_F(BmsctlTest, EachCommandHasItsOwnHelpInBothForms) {
    const Outcome list = Bmsctl({"help"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(Bmsctl({"--help"}).out, list.out);
    EXPECT_EQ(Bmsctl({"-h"}).out, list.out);
    // The list's command lines: two spaces, the name, its synopsis.
    std::vector<std::string> listed;
    for (const std::string &line : Lines(list.out)) {
        // A command line is indented by exactly two spaces; deeper lines are continuations and are
        // passed over. Reading line[2] is defined even when the line is just two spaces long, as
        // it then gives the terminating null.
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // For "  read [-n] FILE" the next space is at 6, so 6 - 2 = 4 characters give "read".
            // A command without arguments has no further space: find gives npos, and substr cuts
            // the huge length down to the end of the line.
            listed.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    std::vector<std::string> names;
    for (const auto &command : kCommandCalls) {
        names.push_back(command.first);
    }
    // Comparing whole vectors catches a command missing on either side, a doubled one and a
    // changed order at once.
    EXPECT_EQ(listed, names);

    for (const auto &command : kCommandCalls) {
        SCOPED_TRACE(command.first);
        const Outcome help = Bmsctl({"help", command.first});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        // rfind with position 0 can match only at the start, so a result of 0 means that the text
        // begins with this prefix.
        EXPECT_EQ(help.out.rfind("usage: bmsctl [--debug] " + command.first, 0), 0u) << help.out;
        // Each heading is looked for together with the newline before it and the indented line
        // after it, so the word must be a heading with something under it and not a mention in
        // running text.
        for (const char *part : {"\nCalls:\n  ", "\nArguments:\n  ", "\nExit status:\n  0 "}) {
            EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;
        }
        EXPECT_NE(help.out.find(command.second), std::string::npos) << help.out;
        // The same text however it is asked for, and nothing run.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{command.first, "--help"},
              std::vector<std::string>{"--debug", command.first, "--help", "extra"},
              std::vector<std::string>{"--help", command.first}}) {
            // The second form puts "extra" after --help: once help is asked for, the remaining
            // words are not checked, so the status is 0 and not 2.
            const Outcome again = Bmsctl(args);
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(again.out, help.out);
            EXPECT_EQ(again.err, "");
        }
    }
    // Exit statuses beyond the usual ones are in the help of the command that has them.
    EXPECT_NE(Bmsctl({"help", "watch"}).out.find("124 when TIMEOUT_MS passed first"),
              std::string::npos);
    // The usual "0" line is pinned with its explanation, because for modes an exit status of 0
    // says that the questions were answered, not that an answer was yes.
    EXPECT_NE(Bmsctl({"help", "modes"}).out.find("Exit status:\n  0 (every query has an answer)"),
              std::string::npos);
}

// Standard error is compared whole, so both the line that names the problem and the hint after it
// are fixed. "Read" is refused although "read" exists: command names are case-sensitive. A surplus
// word after `help read` gets the usage of help itself instead of the general hint.
TEST_F(BmsctlTest, WhatCannotBePlacedGetsALineAndAHint) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{}, "bmsctl: no command given\n" + std::string(kHint)},
        {{"--debug"}, "bmsctl: no command given\n" + std::string(kHint)},
        {{"frobnicate", "x"}, "bmsctl: unknown command 'frobnicate'\n" + std::string(kHint)},
        {{"--debug", "Read"}, "bmsctl: unknown command 'Read'\n" + std::string(kHint)},
        {{"help", "frobnicate"}, "bmsctl: unknown command 'frobnicate'\n" + std::string(kHint)},
        {{"--frob", "read"}, "bmsctl: unknown option '--frob'\n" + std::string(kHint)},
        {{"help", "read", "write"},
         "bmsctl: help: unexpected argument 'write'\nusage: bmsctl help [COMMAND]\n"},
        {{"--version", "x"}, "bmsctl: --version takes no arguments\n" + std::string(kHint)},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        // The expected text serves as the message because the arguments may be empty and would
        // then tell nothing about the case that failed.
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// Expects two lines, the version and then the path of the library that was really loaded, which
// shows that the tests run against the library just built and not another one on the machine.
TEST_F(BmsctlTest, VersionNamesTheLibraryAndTheFileLoaded) {
    const Outcome run = Bmsctl({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // An ASSERT, since the lines are indexed below and must exist.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "libbms_platform " BMS_VERSION);
    const std::string prefix = "loaded from ";
    ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
    // Both paths are resolved first because the loader and the build may name the same file
    // differently, for example through a symbolic link with a version in its name.
    EXPECT_EQ(Canonical(lines[1].substr(prefix.size())), Canonical(BMS_LIBRARY_PATH));
}

// bmsctl's own option goes before the command; after it, "--debug" is a word like any other.
TEST_F(BmsctlTest, DebugIsAnOptionBeforeTheCommandOnly) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "1");
    // After the command the word counts as a surplus argument, so the error is the ordinary one
    // with a second line on where the option belongs.
    Outcome run = Bmsctl({"exists", path, "--debug"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "bmsctl: exists: unexpected argument '--debug'\n"
              "bmsctl: exists: --debug is an option of bmsctl: it goes before the command\n"
              "usage: bmsctl [--debug] exists FILE\n");
    // Here the same word is a valid TEXT and is written as it stands. Its seven bytes cover the
    // one byte the file held, so nothing of the old content is left.
    run = Bmsctl({"writestr", path, "--debug"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(path), "--debug");
}

// "--" right after the command makes every word after it an argument: a file may be named
// --help or -n.
TEST_F(BmsctlTest, DoubleDashEndsHelpAndOptions) {
    WriteFile(dir_.Join("--help"), "help file");
    WriteFile(dir_.Join("-n"), "n file");
    // The file names in the cases are bare, so they must be found from the working directory,
    // which a started bmsctl takes over from the test process.
    const ScopedChdir here(dir_.path());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // read adds a newline to what it prints and cat does not, hence the different endings. In the
    // readstr case the first -n is the option, and "./-n" names the file in a way that cannot be
    // taken for one.
    const Case cases[] = {
        {{"read", "--", "--help"}, "help file\n"},
        {{"read", "--", "-n"}, "n file\n"},
        {{"readstr", "-n", "./-n"}, "n file"},
        {{"cat", "--", "--help"}, "help file"},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, 0) << c.args.back() << ": " << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// A failure is logged without any option, while the information line about a successful check is
// asked for with --debug.
TEST_F(BmsctlTest, LibraryLinesReachStandardErrorInTheBriefForm) {
    const std::string missing = dir_.Join("missing");
    Outcome run = Bmsctl({"exists", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_file", "file " + missing + " is invalid\n"));

    const std::string present = dir_.Join("present");
    WriteFile(present, "1");
    run = Bmsctl({"--debug", "exists", present});
    EXPECT_EQ(run.status, 0);
    // ret=1 is the library's yes; the exit status turns it round, since 0 is what a shell takes
    // for true.
    EXPECT_EQ(run.err, Line(run, 'I', "bms_file", "check file " + present + " exist, ret=1\n"));
}

// The steps build on one another through one file: 2 of its 4 bytes are read, one byte is
// overwritten, the size is taken, and the file is deleted last.
TEST_F(BmsctlTest, RawFileCommandsDriveTheLibrary) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "100\n");

    Outcome run = Bmsctl({"read", path, "2"});
    EXPECT_EQ(run.status, 0);
    // LEN stops the reading at "10", so the newline in the output is the command's own; with -n
    // below it is missing.
    EXPECT_EQ(run.out, "10\n");
    EXPECT_EQ(run.err, "");
    run = Bmsctl({"read", "-n", path, "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "10");

    run = Bmsctl({"write", path, "5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // A write replaces bytes from the start and does not shorten the file: "5" over "100\n" leaves
    // "500\n", and the size that follows is still 4.
    EXPECT_EQ(ReadFile(path), "500\n");

    run = Bmsctl({"size", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "4\n");
    EXPECT_EQ(run.err, "");

    run = Bmsctl({"delete", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(run.err, "");
}

// One file goes through all the cases, so each expected content starts from the one before it, and
// a case added or moved changes those after it.
TEST_F(BmsctlTest, TextValueRecordAndStreamCommands) {
    const std::string path = dir_.Join("attr");
    // Twelve filler bytes, longer than anything written below, make it visible that a write leaves
    // the tail in place: "-7" gives "-7" and ten x, "lvl 3" gives five new bytes and seven x.
    WriteFile(path, "xxxxxxxxxxxx");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string content;  // of the file afterwards
        std::string err;      // the first line on standard error, if any
    };
    // "abc" over "on offxxxxxx" replaces only "on ", which gives "abcoffxxxxxx", and readstr with
    // LEN 5 then gives "abcof". In the last case 29 letters, a space and "10" make 32 characters,
    // which the library refuses; the file keeps its content.
    const Case cases[] = {
        {{"writeint", path, "-7"}, 0, "", "-7xxxxxxxxxx", ""},
        {{"readint", path}, 0, "-7\n", "-7xxxxxxxxxx", ""},
        {{"writestrint", path, "lvl", "3"}, 0, "", "lvl 3xxxxxxx", ""},
        {{"writestrstr", path, "on", "off"}, 0, "", "on offxxxxxx", ""},
        {{"writestr", path, "abc"}, 0, "", "abcoffxxxxxx", ""},
        {{"readstr", path, "5"}, 0, "abcof\n", "abcoffxxxxxx", ""},
        {{"readstr", path, "5", "-n"}, 0, "abcof", "abcoffxxxxxx", ""},
        {{"writeint", path, "x"},
         2,
         "",
         "abcoffxxxxxx",
         "bmsctl: writeint: N must be a whole number from -2147483648 to 2147483647, not 'x'\n"},
        {{"writestrint", path, std::string(29, 'w'), "10"}, 1, "", "abcoffxxxxxx", "E/bms_file"},
    };
    // The file is read after each command, also after those that only read or that fail, to show
    // that they changed nothing.
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(ReadFile(path), c.content) << c.args[0];
        // Only the beginning is compared, because a library line goes on with a pid that the table
        // cannot know.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.args[0];
        // An empty expected text matches any output in the comparison above, so this check is what
        // makes it mean that nothing was said.
        EXPECT_EQ(run.err.empty(), c.err.empty()) << run.err;
    }

    const std::string records = dir_.Join("records");
    WriteFile(records, "voltage 4200\ncurrent -35\n");
    // readtype finds the line by its first word and prints the number after it, here from the
    // second line. The match is case-sensitive, as the failing "Current" below shows.
    Outcome run = Bmsctl({"readtype", records, "current"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "-35\n");
    EXPECT_EQ(run.err, "");
    run = Bmsctl({"readtype", records, "Current"});
    EXPECT_EQ(run.status, 1);
    run = Bmsctl({"cat", records});
    EXPECT_EQ(run.status, 0);
    // cat passes the content through unchanged; unlike read and readstr it adds no newline of its
    // own.
    EXPECT_EQ(run.out, "voltage 4200\ncurrent -35\n");
    EXPECT_EQ(run.err, "");
}

// An empty file has a size, 0, and a missing one has none: the first prints "0" with status 0, the
// second prints nothing with status 1, so a script can tell them apart by either.
TEST_F(BmsctlTest, SizeTellsAnEmptyFileFromAFailure) {
    const std::string empty = dir_.Join("empty");
    WriteFile(empty, "");
    Outcome run = Bmsctl({"size", empty});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0\n");

    run = Bmsctl({"size", dir_.Join("missing")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST_F(BmsctlTest, FailedOperationsExitOne) {
    // /dev/full can be opened for writing but fails each write for lack of space, which reaches
    // the error path of the write itself and not that of the open. The last case asks to delete a
    // folder.
    const std::vector<std::vector<std::string>> cases = {
        {"read", dir_.Join("missing")},
        {"write", "/dev/full", "1"},
        {"delete", dir_.path()},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 1) << args[0];
        // In these cases the explanation comes from the library, so its tag is what is looked for.
        EXPECT_NE(run.err.find("E/bms_file"), std::string::npos) << run.err;
    }
}

// read and readstr end what they print with a newline, as getprop does, unless -n is given.
TEST_F(BmsctlTest, ReadsEndInANewlineUnlessAskedNotTo) {
    const std::string path = dir_.Join("attr");
    struct Case {
        std::string content;
        // The word "FILE" marks the place of the path, so that the table can show -n before and
        // after the file.
        std::vector<std::string> args;  // after the command name; FILE is the test's file
        std::string out;
    };
    // "abc\n" still ends in a single newline. Without -n an empty reading, from an empty file or
    // LEN 0, prints just the newline. Content is taken as text up to the first null byte, so
    // "a\0b" prints "a"; that string is built with its length, as it would otherwise end at the
    // null before it reached the file.
    const Case cases[] = {
        {"abc", {"FILE"}, "abc\n"},
        {"abc", {"-n", "FILE"}, "abc"},
        {"abc", {"FILE", "-n"}, "abc"},
        {"abc", {"FILE", "2", "-n"}, "ab"},
        {"abc", {"FILE", "2"}, "ab\n"},
        {"abc\n", {"FILE"}, "abc\n"},
        {"abc\n", {"-n", "FILE"}, "abc\n"},
        {"", {"FILE"}, "\n"},
        {"", {"-n", "FILE"}, ""},
        {"abc", {"FILE", "0"}, "\n"},
        {std::string("a\0b", 3), {"FILE"}, "a\n"},
        {"two\nlines", {"FILE"}, "two\nlines\n"},
    };
    for (const char *command : {"read", "readstr"}) {
        for (const Case &c : cases) {
            // Written anew for each run, since the content differs from case to case.
            WriteFile(path, c.content);
            std::vector<std::string> args = {command};
            for (const std::string &arg : c.args) {
                // Only an argument that is exactly "FILE" is replaced; the option and the length
                // pass through as they are.
                args.push_back(arg == "FILE" ? path : arg);
            }
            const Outcome run = Bmsctl(args);
            SCOPED_TRACE(std::string(command) + " of \"" + c.content + "\" with " +
                         std::to_string(c.args.size()) + " arguments");
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, "");
        }
    }
}

// Every argument bmsctl cannot take: exit 2, nothing on standard output, a line that names the
// argument and then the command's usage, and no call into the library.
TEST_F(BmsctlTest, EveryBadArgumentExitsTwoWithALineNamingIt) {
    ScopedEnv spool(PLOVEX_SPOOL_ENV);
    // A spool file is named so that an event sent by mistake would leave a trace; with telemetry
    // off the check at the end would prove nothing.
    spool.Set(dir_.Join("spool"));
    const std::string f = dir_.Join("attr");
    WriteFile(f, "1");
    const std::string ints = "from -2147483648 to 2147483647";
    const std::string longs = "from -9223372036854775808 to 9223372036854775807";
    const std::string item =
        "not NAME=T:VALUE with T one of i (int), l (long), f (float), s (string), a (ints, "
        "comma-separated)";
    struct Case {
        std::vector<std::string> args;
        std::string line;  // what bmsctl says, before the usage line
    };
    // The numbers lie just outside the limits, such as 1048577 for a LEN of at most 1048576. For
    // floats, 1e-46 is less than half the smallest subnormal, about 1.4e-45, and rounds to 0;
    // -3.5e38 is beyond the largest finite value, about 3.4e38. Surplus arguments are named one at
    // a time: in the getprop case it is "c", the first that does not fit.
    const Case cases[] = {
        {{"read", f, "-1"}, "read: LEN must be a whole number from 0 to 1048576, not '-1'"},
        {{"read", f, "1048577"},
         "read: LEN must be a whole number from 0 to 1048576, not '1048577'"},
        {{"readstr", f, "4k"}, "readstr: LEN must be a whole number from 0 to 1048576, not '4k'"},
        {{"writeint", f, "2147483648"},
         "writeint: N must be a whole number " + ints + ", not '2147483648'"},
        {{"writeint", f, "x"}, "writeint: N must be a whole number " + ints + ", not 'x'"},
        {{"writestrint", f, "lvl", "1.5"},
         "writestrint: N must be a whole number " + ints + ", not '1.5'"},
        {{"tztemp", "zone0"}, "tztemp: ZONE must be a whole number " + ints + ", not 'zone0'"},
        {{"dmd", "battery", "", "info"}, "dmd: CODE must be a whole number " + ints + ", not ''"},
        {{"watch", f, "0"}, "watch: COUNT must be a whole number from 1 to 1000000, not '0'"},
        {{"watch", f, "1", "-5"},
         "watch: TIMEOUT_MS must be a whole number from 0 to 86400000, not '-5'"},
        {{"uevent", "x"}, "uevent: COUNT must be a whole number from 1 to 1000000, not 'x'"},
        {{"uevent", "1", "86400001"},
         "uevent: TIMEOUT_MS must be a whole number from 0 to 86400000, not '86400001'"},
        {{"event", "x"}, "event: NUMBER must be a whole number " + longs + ", not 'x'"},
        {{"event", "99999999999999999999"},
         "event: NUMBER must be a whole number " + longs + ", not '99999999999999999999'"},
        {{"event", "1", "level"}, "event: 'level': " + item},
        {{"event", "1", "level=i80"}, "event: 'level=i80': " + item},
        {{"event", "1", "level=q:1"}, "event: 'level=q:1': " + item},
        {{"event", "1", "level=i:2147483648"},
         "event: 'level=i:2147483648': the value is not a whole number " + ints},
        {{"event", "1", "level=i:"}, "event: 'level=i:': the value is not a whole number " + ints},
        {{"event", "1", "volt=l:9223372036854775808"},
         "event: 'volt=l:9223372036854775808': the value is not a whole number " + longs},
        {{"event", "1", "temp=f:1e999"}, "event: 'temp=f:1e999': the value overflows a float"},
        {{"event", "1", "temp=f:-3.5e38"}, "event: 'temp=f:-3.5e38': the value overflows a float"},
        {{"event", "1", "temp=f:1e-999"},
         "event: 'temp=f:1e-999': the value underflows a float to 0"},
        {{"event", "1", "temp=f:1e-46"},
         "event: 'temp=f:1e-46': the value underflows a float to 0"},
        {{"event", "1", "temp=f:-0.000001e-50"},
         "event: 'temp=f:-0.000001e-50': the value underflows a float to 0"},
        {{"event", "1", "temp=f:0x1p-200"},
         "event: 'temp=f:0x1p-200': the value underflows a float to 0"},
        {{"event", "1", "temp=f:3x"}, "event: 'temp=f:3x': the value is not a float"},
        {{"event", "1", "temp=f:"}, "event: 'temp=f:': the value is not a float"},
        {{"event", "1", "cells=a:1,,2"},
         "event: 'cells=a:1,,2': the value is not a list of whole numbers " + ints},
        {{"exists"}, "exists: FILE is missing"},
        {{"write", f}, "write: TEXT is missing"},
        {{"writestrstr", f, "on"}, "writestrstr: W2 is missing"},
        {{"dmd", "battery", "7"}, "dmd: INFO is missing"},
        {{"setprop", "sys.a"}, "setprop: VALUE is missing"},
        {{"event"}, "event: NUMBER is missing"},
        {{"read", "-n"}, "read: FILE is missing"},
        {{"thread", "x"}, "thread: unexpected argument 'x'"},
        {{"status", "--jsn"}, "status: unexpected argument '--jsn'"},
        {{"modes", "-n"}, "modes: unexpected argument '-n'"},
        {{"battery", "--json", "battery"}, "battery: unexpected argument 'battery'"},
        {{"getprop", "a", "b", "c"}, "getprop: unexpected argument 'c'"},
        {{"uevent", "1", "2", "3"}, "uevent: unexpected argument '3'"},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        // The usage line is the first line of the command's help.
        const std::string help = Bmsctl({"help", c.args[0]}).out;
        // The usage is cut from the command's own help, with its newline, so this table need not
        // change when a synopsis does.
        const std::string usage = help.substr(0, help.find('\n') + 1);
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "bmsctl: " + c.line + "\n" + usage);
    }
    // Together with the unchanged "1" below, this is the proof that the arguments were refused
    // before any work.
    EXPECT_FALSE(Exists(dir_.Join("spool"))) << "an event was sent";
    EXPECT_EQ(ReadFile(f), "1");

    // An if and not a skip, because everything above holds for either build; only the spool
    // command depends on the host platform.
    if (kHostPlatform) {
        ScopedEnv off(PLOVEX_SPOOL_ENV);
        // Without the variable and without an argument there is no file to read, which counts as
        // wrong usage and gives 2, not 1.
        off.Unset();
        const Outcome run = Bmsctl({"spool"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "bmsctl: spool: FILE is missing and " PLOVEX_SPOOL_ENV
                           " is not set\nusage: bmsctl [--debug] spool [FILE]\n");
    }
}

// What the library reports by its result alone gets a line of bmsctl's own: exit 1, never
// silent. Where the library has said why, bmsctl adds nothing.
TEST_F(BmsctlTest, FailuresTheLibraryKeepsQuietGetALine) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    // The store already holds ro.serial, so that setting it again is refused.
    WriteFile(dir_.Join("build.prop"), "ro.serial=A1\n");
    const std::string records = dir_.Join("records");
    WriteFile(records, "voltage 4200\ncurrent -35\n");
    const std::string malformed = dir_.Join("malformed");
    WriteFile(malformed, "voltage x\ncurrent -35\n");
    const std::string refused =
        "refused by the property store (a ro. name already set, a name it does not take, or a "
        "value over 91 characters or with a newline)";
    struct Case {
        std::vector<std::string> args;
        std::string err;  // "E/tag:text" for a library line
    };
    // The four refusals are a read-only name that is already set, a name with a space, a value of
    // 92 characters where 91 are allowed, and a value with a newline. For `malformed` the record
    // asked for is sound, but the line before it has no number, and the parsing fails there first.
    const Case cases[] = {
        {{"setprop", "ro.serial", "B2"}, "bmsctl: setprop: property 'ro.serial' " + refused},
        {{"setprop", "bad key", "1"}, "bmsctl: setprop: property 'bad key' " + refused},
        {{"setprop", "sys.long", std::string(92, 'x')},
         "bmsctl: setprop: property 'sys.long' " + refused},
        {{"setprop", "sys.newline", "a\nb"}, "bmsctl: setprop: property 'sys.newline' " + refused},
        {{"getprop", "sys.unset"},
         "bmsctl: getprop: property 'sys.unset' is not set (or is empty)"},
        {{"readtype", records, "Current"},
         "bmsctl: readtype: no line for Current in the first 256 bytes of " + records},
        {{"readtype", malformed, "current"}, "E/bms_file:parse failed"},
        {{"cat", dir_.path()}, "bmsctl: cat: reading " + dir_.path() + " failed"},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.out, "");
        const bool library = c.err.rfind("E/", 0) == 0;
        // For "E/bms_file:parse failed" the colon is at 10, so the tag is the 10 - 2 = 8
        // characters from position 2, and the text starts at 11.
        EXPECT_EQ(run.err, library ? Line(run, 'E', c.err.substr(2, c.err.find(':') - 2).c_str(),
                                          c.err.substr(c.err.find(':') + 1) + "\n")
                                   : c.err + "\n");
    }
    // The refused calls must leave the store as it was, not merely report an error.
    EXPECT_EQ(ReadFile(dir_.Join("build.prop")), "ro.serial=A1\n");
}

// --- Properties ------------------------------------------------------------------------------

TEST_F(BmsctlTest, SetpropInOneProcessIsSeenByGetpropInTheNext) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    Outcome run = Bmsctl({"setprop", "sys.charge.limit", "80"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Line(run, 'I', "bms_property", "set property sys.charge.limit=80\n"));

    run = Bmsctl({"getprop", "sys.charge.limit"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "80\n");
    // The value has 2 characters; len=92 is the room offered for it, one more than the 91 a value
    // may have.
    EXPECT_EQ(run.err, Line(run, 'I', "bms_property", "get property sys.charge.limit=80 len=92\n"));
    EXPECT_EQ(ReadFile(dir_.Join("build.prop")), "sys.charge.limit=80\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // These run in order against one store: ro.serial is set once, the second attempt fails, and
    // the reading after it still gives "A1". The listing near the end therefore shows just the two
    // properties that were accepted, sorted by name.
    const Case cases[] = {
        {{"getprop", "sys.unset", "fallback"}, 0, "fallback\n"},
        {{"getprop", "sys.unset"}, 1, ""},
        {{"setprop", "ro.serial", "A1"}, 0, ""},
        {{"setprop", "ro.serial", "B2"}, 1, ""},
        {{"getprop", "ro.serial"}, 0, "A1\n"},
        {{"setprop", "bad key", "1"}, 1, ""},
        {{"setprop", "sys.long", std::string(92, 'x')}, 1, ""},
        {{"getprop"}, 0, "[ro.serial]: [A1]\n[sys.charge.limit]: [80]\n"},
        {{"getprop", "a", "b", "c"}, 2, ""},
    };
    for (const Case &c : cases) {
        run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }

    run = Bmsctl({"--help"});
    for (const char *command : {"getprop [NAME [DEFAULT]]", "setprop NAME VALUE", "modes"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
}

// A store file that cannot be read or written is no answer about the name or the value: bmsctl
// names the file and the system's reason, and prints no value, DEFAULT or not.
TEST_F(BmsctlTest, StoreFileThatCannotBeUsedIsNamedWithItsReason) {
    // The file name and the system's reason in these messages come from the host platform's store,
    // so the test has nothing to compare without it.
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    ScopedEnv store("BMS_PROPERTY_FILE");
    // The folder itself is absent, not only the file, so a write cannot create the store there.
    const std::string missing = dir_.Join("missing/build.prop");
    struct Case {
        std::string store;
        std::vector<std::string> args;
        std::string err;  // bmsctl's own line
    };
    // Reading and writing are tried with a folder in place of the file, and getprop also with a
    // DEFAULT, which must not be printed: it would look like an answer from the store.
    const Case cases[] = {
        {dir_.path(), {"getprop", "sys.a"}, "cannot be read: Is a directory"},
        {dir_.path(), {"getprop", "sys.a", "fallback"}, "cannot be read: Is a directory"},
        {dir_.path(), {"setprop", "sys.a", "1"}, "cannot be written: Is a directory"},
        {dir_.path(), {"getprop"}, "cannot be read: Is a directory"},
        {missing, {"setprop", "sys.a", "1"}, "cannot be written: No such file or directory"},
    };
    for (const Case &c : cases) {
        // The variable is changed before the run, as each bmsctl takes its environment from the
        // test process when it starts.
        store.Set(c.store);
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << " " << run.err;
        EXPECT_EQ(run.out, "") << c.args[0];
        // The library's own line says what it did: it gave the default.
        const std::string library =
            c.args.size() == 3 && c.args[0] == "getprop"
                ? Line(run, 'I', "bms_property", "get property sys.a=fallback len=92\n")
                : "";
        // The library's line comes first and is expected only for getprop with a DEFAULT. The
        // command name is tested as well as the number of words, because setprop with its two
        // arguments also makes three.
        EXPECT_EQ(run.err, library + "bmsctl: " + c.args[0] + ": the property store " + c.store +
                               " " + c.err + "\n");
    }
    // A missing file is an empty store: the name is not set there.
    store.Set(missing);
    // The same path that failed for setprop is fine for getprop: the failure is then about the
    // name, and the store file is not mentioned.
    const Outcome run = Bmsctl({"getprop", "sys.a"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmsctl: getprop: property 'sys.a' is not set (or is empty)\n");
}

// Setting the property succeeds, but the value ends with the process that set it, so the next one
// does not find it.
TEST_F(BmsctlTest, WithoutAStoreFileEachProcessKeepsItsOwnProperties) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    // The variable may be set in the environment the tests were started from, so it is taken out
    // explicitly.
    store.Unset();
    EXPECT_EQ(Bmsctl({"setprop", "sys.charge.limit", "80"}).status, 0);
    const Outcome run = Bmsctl({"getprop", "sys.charge.limit"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// getprop without a name lists the store as the device's getprop does: "[name]: [value]",
// sorted by name, each property once.
TEST_F(BmsctlTest, GetpropWithoutANameListsEveryPropertySorted) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    WriteFile(dir_.Join("build.prop"),
              "# the demo phone\n"
              "sys.b=2\n"
              "ro.product.model=demo phone\n"
              "sys.a=1\n"
              "sys.a=shadowed\n"
              "persist.sys.empty=\n"
              "not an entry\n"
              "Sys.Upper=u\n");
    Outcome run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 0);
    // Sorting is by byte, so the capital S comes before the small letters. Of the two sys.a lines
    // the first counts, and "shadowed" is not shown. The entry without a value is listed with
    // empty brackets.
    EXPECT_EQ(run.out,
              "[Sys.Upper]: [u]\n"
              "[persist.sys.empty]: []\n"
              "[ro.product.model]: [demo phone]\n"
              "[sys.a]: [1]\n"
              "[sys.b]: [2]\n");
    EXPECT_EQ(run.err, "");

    // A store that cannot be read is a failure with its line; a missing one is empty.
    store.Set(dir_.path());
    run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Either build must say that the store could not be read; only the host platform can add which
    // file and why.
    EXPECT_EQ(run.err, kHostPlatform ? "bmsctl: getprop: the property store " + dir_.path() +
                                           " cannot be read: Is a directory\n"
                                     : "bmsctl: getprop: the property store could not be read\n");
    store.Set(dir_.Join("missing.prop"));
    run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Without a store file, each process starts from a private store of its own: empty.
    store.Unset();
    run = Bmsctl({"getprop"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

// Of the three properties set here, factory mode rules out normal mode, ORANGE makes the device
// unlocked and the country makes it a demo version. The remaining queries have no property to go
// by and answer no.
TEST_F(BmsctlTest, ModesAnswersEveryQueryOnALine) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    WriteFile(dir_.Join("build.prop"),
              "ro.runmode=factory\nro.boot.verifiedbootstate=ORANGE\noxr.sys.country=demo\n");
    const Outcome run = Bmsctl({"modes"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "normal mode: no\n"
              "factory mode: yes\n"
              "charger mode: no\n"
              "recovery mode: no\n"
              "root mode: no\n"
              "commercial version: no\n"
              "demo version: yes\n"
              "device unlocked: yes\n");
    const char *info = "bms_property";
    // The sequence of log lines is compared as a whole, so a change in the order in which the
    // modes are asked for shows up here even if the answers stay the same. ro.runmode is read
    // again for a second query, hence the repeated line.
    EXPECT_EQ(run.err,
              Line(run, 'I', info, "get property ro.runmode=factory len=64\n") +
                  Line(run, 'I', info, "get property ro.runmode=factory len=64\n") +
                  Line(run, 'I', info, "get property oxr.sys.country=demo len=64\n") +
                  Line(run, 'I', info, "get property ro.boot.verifiedbootstate=ORANGE len=64\n"));
}

// The output is compared as text, which fixes names and order for scripts, and is then parsed,
// which shows that it is valid JSON. With no boot state in this store the device counts as locked.
TEST_F(BmsctlTest, ModesAsJsonIsOneObjectOfBooleans) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    WriteFile(dir_.Join("build.prop"), "ro.runmode=factory\noxr.sys.country=demo\n");
    const Outcome run = Bmsctl({"modes", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{\"normal_mode\":false,\"factory_mode\":true,\"charger_mode\":false,"
              "\"recovery_mode\":false,\"root_mode\":false,\"commercial_version\":false,"
              "\"demo_version\":true,\"device_unlocked\":false}\n");
    Json json;
    std::string error;
    // The parser's error goes into the message, and the checks below need a parsed object, so the
    // test stops here when parsing fails.
    ASSERT_TRUE(ParseJson(run.out, &json, &error)) << error;
    ASSERT_EQ(json.kind, Json::Kind::kObject);
    EXPECT_EQ(json.members.size(), 8u);
    for (const auto &member : json.members) {
        EXPECT_EQ(member.second.kind, Json::Kind::kBool) << member.first;
    }
    EXPECT_TRUE(json.Find("factory_mode")->boolean);
}

// --- Telemetry --------------------------------------------------------------------------------

class BmsctlEventTest : public BmsctlTest {
  protected:
    // Only the variable is set; the file does not exist until an event is sent. Tests rely on this
    // when they take a missing spool file as proof that nothing was sent.
    void SetUp() override { spool_env_.Set(spool_); }

    // dir_ belongs to the base class and is already constructed when this initialiser uses it.
    const std::string spool_ = dir_.Join("spool");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
};

// Follows one event from its arguments to the spool file: the library's log shows each value as it
// was written, and the spool shows what arrived.
TEST_F(BmsctlEventTest, EventSendsTypedParametersInOneReport) {
    // The name ends at the first "=" and the type letter at the colon after it; the rest is the
    // value, so "model=s:a=b:c" sends "a=b:c". An array is logged per element. "none=a:" is an
    // accepted empty list that writes nothing, so it appears neither in the log nor in the event.
    const Outcome run = Bmsctl({"--debug", "event", "901001", "level=i:80", "volt=l:4200",
                                "temp=f:36.5", "model=s:a=b:c", "cells=a:1,-2,3", "none=a:"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string lines;
    for (const char *text :
         {"plovex create succ, event=901001\n", "plovex write succ, int level:80\n",
          "plovex write succ, long volt:4200\n", "plovex write succ, float temp:36.500000\n",
          "plovex write succ, string model:a=b:c\n", "plovex write succ, array[0] cells:1\n",
          "plovex write succ, array[1] cells:-2\n", "plovex write succ, array[2] cells:3\n",
          "plovex send 1 packets succ\n", "plovex destroy succ\n"}) {
        // All the lines belong to one process, so one run's pid serves for the entire expected
        // log.
        lines += Line(run, 'I', "bms_bigdata", text);
    }
    EXPECT_EQ(run.err, lines);

    const Spool spool = ReadSpool(spool_);
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 1u);
    EXPECT_EQ(spool.events[0].number, 901001u);
    // The order of the parameters counts too. Both i and l arrive as integers, and 36.5 has an
    // exact float form, so it can be compared directly. The outer parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(spool.events[0].params,
              (SpoolParams{SpoolParam::Integer("level", 80), SpoolParam::Integer("volt", 4200),
                           SpoolParam::Float("temp", 36.5f), SpoolParam::String("model", "a=b:c"),
                           SpoolParam::Array("cells", {1, -2, 3})}));
}

// What the command prints is compared with what the test's own reader finds in the same file, one
// JSON object per line, in the order of sending.
TEST_F(BmsctlEventTest, SpoolPrintsEachEventItReceivedAsJson) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    // Long enough that the event does not fit in one packet, so the command has to put it together
    // again; the check on `packets` below makes sure of this.
    const std::string big(2500, 'x');
    ASSERT_EQ(Bmsctl({"event", "4294967297", "log=s:" + big}).status, 0);
    ASSERT_EQ(Bmsctl({"event", "7"}).status, 0);
    const Spool spool = ReadSpool(spool_);
    ASSERT_EQ(spool.events.size(), 2u);
    EXPECT_GT(spool.events[0].packets, 1u);
    // 4294967297 is 2^32 + 1: the event number keeps its low 32 bits, which are 1.
    EXPECT_EQ(spool.events[0].number, 1u);

    // Without an argument the file comes from the environment variable, with one from the
    // argument; both must read the same events.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"spool"}, std::vector<std::string>{"spool", spool_}}) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, spool.events[0].json + "\n" + spool.events[1].json + "\n");
        EXPECT_EQ(run.err, "");
    }
}

// The command goes on past what it cannot use: the whole event is still printed, while the rest is
// reported on standard error and makes the status 1.
TEST_F(BmsctlEventTest, SpoolReportsWhatIsNotAWholeEvent) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    const std::string a(32, 'a');
    const std::string b(32, 'b');
    // The first line is packet 1 of 2 with no second one, the next is no packet, and the last is a
    // complete event of one packet. The two ids differ, so the lines belong to separate sends.
    WriteFile(spool_,
              "plovex1 " + a + " 1/2 {\"event\":\nnot a packet\nplovex1 " + b + " 1/1 {}\n");
    const Outcome run = Bmsctl({"spool"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{}\n");
    EXPECT_NE(run.err.find("not a packet"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("send " + a + " is incomplete"), std::string::npos) << run.err;

    // A named file that is missing is a failure, 1; naming no file at all, as in the last check,
    // is wrong usage, 2.
    EXPECT_EQ(Bmsctl({"spool", dir_.Join("missing")}).status, 1);
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    off.Unset();
    EXPECT_EQ(Bmsctl({"spool"}).status, 2);
}

// A sender killed mid-payload leaves a torn packet, which the next send's packets follow on a
// line of their own: the torn one reads as a whole line, but its event is cut.
TEST_F(BmsctlEventTest, SpoolReportsAPacketCutMidPayloadAndFails) {
    BMS_SKIP_WITHOUT_HOST_PLATFORM();
    ASSERT_EQ(Bmsctl({"event", "5", "a=s:whole"}).status, 0);
    const std::string whole = ReadFile(spool_);
    // The JSON payload starts at the first brace, after the packet's header.
    const size_t payload = whole.find('{');
    ASSERT_NE(payload, std::string::npos);
    // Keeps the header and ten characters of the payload, without the newline that would end the
    // packet.
    const std::string torn = whole.substr(0, payload + 10);
    WriteFile(spool_, torn);
    ASSERT_EQ(Bmsctl({"event", "6"}).status, 0);
    // The second send finds no newline at the end of the file and puts one in before its own
    // packet. Without it the two would run together on one line and the new event would be lost as
    // well.
    ASSERT_EQ(ReadFile(spool_).compare(0, torn.size() + 1, torn + "\n"), 0);

    const Outcome run = Bmsctl({"spool"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"event\":6,\"params\":[]}\n");
    // "plovex1 " is 8 characters long, and the 32 after it are the id of the send.
    EXPECT_EQ(run.err, "bmsctl: spool: send " + torn.substr(8, 32) + " is incomplete\n");

    // Cut before its last newline, the last send is torn too, though its line reads whole.
    const std::string spooled = ReadFile(spool_);
    // Removes just the final newline of the second event, so its JSON is still complete to the
    // eye.
    WriteFile(spool_, spooled.substr(0, spooled.size() - 1));
    const Outcome cut = Bmsctl({"spool"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    // Finds the start of the last line; the + 1 steps over the newline that was part of the
    // search, so that the id is again at position 8.
    const std::string last = spooled.substr(spooled.rfind("\nplovex1 ") + 1);
    // Neither event counts as whole now, so both are reported in file order and nothing is
    // printed.
    EXPECT_EQ(cut.err, "bmsctl: spool: send " + torn.substr(8, 32) + " is incomplete\n" +
                           "bmsctl: spool: send " + last.substr(8, 32) + " is incomplete\n");
}

// The arguments are all checked before the library is called, so not even the creation of an event
// may be logged, and no spool file appears.
TEST_F(BmsctlEventTest, EventRefusesMalformedArgumentsBeforeCreatingAnything) {
    const std::vector<std::vector<std::string>> cases = {
        {"event"},
        {"event", "x"},
        {"event", "99999999999999999999"},
        {"event", "1", "level"},
        {"event", "1", "level=i80"},
        {"event", "1", "level=q:1"},
        {"event", "1", "level=i:2147483648"},
        {"event", "1", "level=i:"},
        {"event", "1", "temp=f:3x"},
        {"event", "1", "cells=a:1,,2"},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.err.find("bms_bigdata"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(spool_));
}

TEST_F(BmsctlEventTest, EventFailsWhenTheLibraryRefusesOrTheSendFails) {
    // nan is a float as far as the arguments go, so it passes bmsctl's check and is refused by the
    // library: status 1, not 2. The parameter before it was accepted, yet nothing is sent, for an
    // event goes out whole or not at all.
    Outcome run = Bmsctl({"event", "1", "ok=i:1", "temp=f:nan"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex write failed, float temp:nan\n"));
    EXPECT_FALSE(Exists(spool_));

    ScopedEnv directory(PLOVEX_SPOOL_ENV);
    // A folder cannot be opened as a spool file, so here the event is built without trouble and
    // the sending is what fails.
    directory.Set(dir_.path());
    run = Bmsctl({"event", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex send failed\n"));
}

// Telemetry off is not a failure: the report succeeds, and bmsctl (over the host platform, which
// knows its transport) says that it went nowhere and what turns it on. Its arguments are checked
// all the same.
TEST_F(BmsctlEventTest, WithTelemetryOffTheEventIsCheckedAndTheUserWarned) {
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    // The two passes turn telemetry off in two ways and must look the same to the user.
    for (const bool empty : {false, true}) {
        if (empty) {
            off.Set("");
        } else {
            off.Unset();
        }
        Outcome run = Bmsctl({"event", "901001", "level=i:80"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, kHostPlatform ? "bmsctl: event: telemetry is off, so nothing was "
                                           "recorded: set " PLOVEX_SPOOL_ENV " to a spool file\n"
                                         : "");
        // A bad argument is still an error, and then the note on telemetry is left out, as it
        // would hide the real cause.
        run = Bmsctl({"event", "901001", "level=i:x"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.find("telemetry is off"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(spool_));
}

// What strtof can read without losing it to an infinity or to 0 is sent, a subnormal included;
// a written infinity is the library's to refuse.
TEST_F(BmsctlEventTest, FloatsAreSentUnlessTheyOverflowOrUnderflow) {
    // 1e-40 is below the smallest normal float, about 1.2e-38, but still a subnormal. 0x1p-3 is
    // 2^-3 = 0.125. In -0.0e-999 and 0x0.0p-999 the digits themselves are zero, so nothing is lost
    // however small the exponent. The blank in " 0" is skipped by strtof. 3.4028234e38 is at the
    // top of the range without passing it.
    Outcome run = Bmsctl({"event", "7", "small=f:1e-40", "hex=f:0x1p-3", "zero=f:-0.0e-999",
                          "spaced=f: 0", "hexzero=f:0x0.0p-999", "max=f:3.4028234e38"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Spool spool = ReadSpool(spool_);
    ASSERT_EQ(spool.events.size(), 1u);
    EXPECT_EQ(
        spool.events[0].params,
        (SpoolParams{SpoolParam::Float("small", 1e-40f), SpoolParam::Float("hex", 0.125f),
                     SpoolParam::Float("zero", -0.0f), SpoolParam::Float("spaced", 0.0f),
                     SpoolParam::Float("hexzero", 0.0f), SpoolParam::Float("max", 3.4028234e38f)}));

    run = Bmsctl({"event", "7", "temp=f:inf"});
    // A written "inf" is not an overflow in reading the number, so it reaches the library, which
    // refuses it with status 1; 1e999 is stopped earlier with status 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex write failed, float temp:inf\n"));
}

// --- Kernel handles and threads ---------------------------------------------------------------

size_t CountOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping occurrences count
    // separately: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The decimal number that follows the first `marker` in `text`; "?" when there is none.
std::string NumberAfter(const std::string &text, const std::string &marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        // "?" is put into the expected line in place of the number, so a missing marker shows up
        // as a readable difference and not as a crash.
        return "?";
    }
    const size_t begin = at + marker.size();
    const size_t end = text.find_first_not_of("0123456789", begin);
    // With no digit after the marker, end equals begin and the result is "?". Digits that run to
    // the end of the text make end npos, which is greater than begin, and substr stops at the end.
    return end > begin ? text.substr(begin, end - begin) : "?";
}

// The lines of `text` that contain `part`, each with its newline.
std::string LinesWith(const std::string &text, const std::string &part) {
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        // Steps past the newline so that the line keeps it. Without a last newline, size() - 1 + 1
        // is the end of the text: "ab\ncd" gives "ab\n" and "cd". The loop does not run for an
        // empty text, so size() - 1 cannot wrap.
        const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) {
            lines += line;
        }
        at = end;
    }
    return lines;
}

TEST_F(BmsctlTest, IoctlOpensAndClosesANodeReadWrite) {
    const std::string path = dir_.Join("node");
    WriteFile(path, "");
    Outcome run = Bmsctl({"--debug", "ioctl", path});
    EXPECT_EQ(run.status, 0);
    // The descriptor's number cannot be known beforehand, so it is taken from the log; both lines
    // must then carry it, which shows that the descriptor opened is the one closed.
    const std::string fd = NumberAfter(run.err, "open ioctl fd ");
    EXPECT_EQ(run.err, Line(run, 'I', "bms_ioctl", "open ioctl fd " + fd + "\n") +
                           Line(run, 'I', "bms_ioctl", "close ioctl fd " + fd + "\n"));

    // A folder cannot be opened for reading and writing, even by root, so this fails wherever the
    // tests run.
    run = Bmsctl({"ioctl", dir_.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_ioctl", "file " + dir_.path() + " open failed\n"));
}

TEST_F(BmsctlTest, WatchPrintsTheContentAndEndsAtTheTimeoutWhenNothingChanges) {
    // A regular file never wakes a POLLPRI waiter.
    const std::string path = dir_.Join("attr");
    WriteFile(path, "75");
    // The first reading is printed at once and is not counted as a change, hence "0 of 1" beside
    // an output of "75". The status 124 sets a timeout apart from a failure, which is 1 for the
    // missing file below.
    Outcome run = Bmsctl({"watch", path, "1", "100"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(run.out, "75\n");
    EXPECT_EQ(run.err, "bmsctl: watch: timed out after 0 of 1 changes\n");

    run = Bmsctl({"watch", dir_.Join("missing"), "1", "100"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

// The mount table wakes its readers with POLLPRI | POLLERR as sysfs attributes do. Mounting in
// a mount namespace of the test's own leaves the machine's table alone.
TEST_F(BmsctlTest, WatchPrintsTheContentAgainAfterEachChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may mount, which is the change watched here";
    }
    const std::string mountpoint = dir_.Join("mnt");
    ASSERT_EQ(mkdir(mountpoint.c_str(), 0700), 0);
    const std::string expected_path = dir_.Join("expected");
    // The namespace is made in a child process, since unshare changes the process that calls it
    // and the later tests should not run in it. The child reports each failed step by an exit code
    // of its own, which the parent turns into a skip or a message.
    const int status = RunInChild([&] {
        // A new mount namespace starts as a copy whose mounts may still be shared with the old
        // one. Making everything under "/" private stops the mount below from spreading back to
        // the machine.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return 3;
        }
        // Read before the watch starts and inside the new namespace, because this is the table
        // that bmsctl, started from here, will see.
        const std::string unmounted = ReadFile("/proc/self/mounts");
        const StartedProgram running = Start({"watch", "/proc/self/mounts", "2", "5000"});
        // The mount must wait until the first reading is out. If it came earlier, bmsctl could
        // start with the changed table and would wait for a change that had already happened.
        if (!AwaitText(running.out, unmounted)) {
            return 4;
        }
        if (mount("bms_watch_test", mountpoint.c_str(), "tmpfs", 0, nullptr) != 0) {
            return 5;
        }
        const std::string mounted = ReadFile("/proc/self/mounts");
        // The second reading must see the mount before it goes again.
        const bool seen = AwaitText(running.out, unmounted + mounted);
        // This is the second of the two changes asked for, so the watch ends by itself with status
        // 0.
        umount(mountpoint.c_str());
        const Outcome run = FinishProgram(running);
        // The expected output goes through a file, as the child's variables are gone when it ends.
        WriteFile(expected_path, unmounted + mounted + unmounted);
        // The missing reading is reported ahead of bmsctl's status, since it is the earlier step.
        return !seen ? 6 : run.status != 0 ? 7 : 0;
    });
    if (status == 3) {
        GTEST_SKIP() << "no mount namespace of our own can be made here";
    }
    EXPECT_EQ(status, 0) << "4, 6: a reading did not appear; 5: mount failed; 7: bmsctl failed";
    // The output of a program that was started is kept in the scratch folder, so the parent can
    // read it after the child has ended.
    const std::string out = ReadFile(dir_.Join(".stdout"));
    EXPECT_EQ(out, ReadFile(expected_path));
    // The comparison above would also hold if the mount had never shown in the table; exactly one
    // mention proves that it was there in the middle reading only.
    EXPECT_EQ(CountOf(out, "bms_watch_test " + mountpoint + " tmpfs"), 1u);
}

// bmsctl uevent in the test's run in a network namespace of its own (BMS_IN_OWN_NETWORK, which
// each test names first), where only the events the test injects arrive: the null device's
// change, as the kernel announces it, with the kernel's SEQNUM.
class BmsctlUeventTest : public BmsctlTest {
  protected:
    // Gives 0 or an error number, which the callers pass to strerror.
    static int Announce() {
        return InjectUevent(
            bed::UeventPayload("change", "/devices/virtual/mem/null", {"SUBSYSTEM=mem"}));
    }

    // A uevent command that is listening: its socket is open and non-blocking.
    StartedProgram StartListening(std::vector<std::string> args) {
        // Both words go in front of the test's own arguments, --debug first as it must stand
        // before the command. It is needed here: the line awaited below is an information line of
        // the library.
        args.insert(args.begin(), {"--debug", "uevent"});
        const StartedProgram running = Start(std::move(args));
        // An event sent before the socket listens is lost, so tests may announce one only after
        // this. It is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value; the handle still goes back, so the test can finish the process.
        EXPECT_TRUE(AwaitText(running.err, " nonblock\n")) << ReadFile(running.err);
        return running;
    }
};

TEST_F(BmsctlUeventTest, EndsAtTheTimeoutWithoutEnoughEvents) {
    BMS_IN_OWN_NETWORK();
    // So many events cannot arrive in 50 ms, and none is announced, so only the timeout can end
    // the command.
    const Outcome run = Bmsctl({"uevent", "1000000", "50"});
    EXPECT_EQ(run.status, 124);
    EXPECT_EQ(run.err, "bmsctl: uevent: timed out after 0 of 1000000 events\n");
}

TEST_F(BmsctlUeventTest, PrintsEachEventsHeaderAndFields) {
    BMS_IN_OWN_NETWORK();
    const StartedProgram running = StartListening({"1", "5000"});
    ASSERT_EQ(Announce(), 0);
    const Outcome run = FinishProgram(running);
    EXPECT_EQ(run.status, 0);
    // Only the beginning is compared: after the announced fields the kernel adds its own, whose
    // values differ from run to run.
    EXPECT_EQ(run.out.rfind(std::string(kNullDeviceChange) +
                                "\nACTION=change\nDEVPATH=/devices/virtual/mem/null\n"
                                "SUBSYSTEM=mem\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n") << "an empty line ends an event";
    // The sequence number is the kernel's and cannot be foretold, so only its form is checked.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nSEQNUM=[0-9]+\n"))) << run.out;
    const std::string fd = NumberAfter(run.err, "open socket fd ");
    // Other tests' forgeries may add lines of bmsctl's own.
    EXPECT_EQ(LinesWith(run.err, "/bms_socket("),
              Line(run, 'I', "bms_socket", "open socket fd " + fd + "\n") +
                  Line(run, 'I', "bms_socket", "set socket fd " + fd + " close-on-exec\n") +
                  Line(run, 'I', "bms_socket", "set socket fd " + fd + " nonblock\n") +
                  Line(run, 'I', "bms_socket", "close socket fd " + fd + "\n"));
}

// Stops the command so that it cannot empty its buffer, sends until events are lost, and lets it
// go on. The overrun must be reported and must not end the command.
TEST_F(BmsctlUeventTest, ReportsAnOverrunAndGoesOn) {
    BMS_IN_OWN_NETWORK();
    const StartedProgram running = StartListening({"20", "10000"});
    // While the command is stopped, far more events than its 64 KiB buffer holds.
    ASSERT_EQ(kill(running.pid, SIGSTOP), 0);
    int error = 0;
    // Stops at the first failure and only remembers it: the command is still suspended here and
    // has to be continued before the test may end.
    for (int i = 0; i < 1000 && error == 0; ++i) {
        error = Announce();
    }
    ASSERT_EQ(kill(running.pid, SIGCONT), 0);
    const Outcome run = FinishProgram(running);
    // Checked only after the command has been continued and finished, so that a failure leaves no
    // stopped process behind.
    ASSERT_EQ(error, 0) << strerror(error);
    EXPECT_EQ(run.status, 0);
    // The loss is reported once for the whole overrun, not for each event that was dropped.
    EXPECT_EQ(CountOf(run.err, "bmsctl: uevent: receive buffer overrun, events were lost\n"), 1u)
        << run.err;
    // The events the buffer did hold are all read after the overrun.
    EXPECT_EQ(CountOf(run.out, std::string(kNullDeviceChange) + "\n"), 20u);
    EXPECT_EQ(run.err.find("timed out"), std::string::npos) << run.err;
}

// A privileged process can broadcast on the kernel's event group; the command must not take
// such a message for the kernel's. The forgery names a device of its own.
TEST_F(BmsctlUeventTest, IgnoresMessagesNotSentByTheKernel) {
    BMS_IN_OWN_NETWORK();
    // The large COUNT keeps the command listening for the whole second, so that accepting the
    // forgery could not end it early.
    const StartedProgram running = StartListening({"1000000", "1000"});
    const int sender = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    ASSERT_GE(sender, 0) << strerror(errno);
    const std::string forged_header = "change@/devices/virtual/bms_forged";
    // Built like a kernel message, with a header and fields that each end in a null byte. The
    // nulls are added as characters, since one inside a literal would end the string there.
    const std::string forged = forged_header + '\0' + "ACTION=change" + '\0' +
                               "DEVPATH=/devices/virtual/bms_forged" + '\0' + "SUBSYSTEM=mem" +
                               '\0';
    // nl_groups is a bit mask, and bit 0 is the group on which the kernel announces its events.
    // The port stays 0, so the message is meant for the group.
    sockaddr_nl group = {};
    group.nl_family = AF_NETLINK;
    group.nl_groups = 1;
    const ssize_t sent = sendto(sender, forged.data(), forged.size(), 0,
                                reinterpret_cast<sockaddr *>(&group), sizeof(group));
    // Saved at once, because close may change errno before the message is made.
    const int send_error = errno;
    close(sender);
    const int trigger_error = Announce();
    // The command is finished before any skip or assertion, so it is not left running whichever
    // way the test ends.
    const Outcome run = FinishProgram(running);
    // Sending to this group takes a privilege. Without it no forgery was sent and there is nothing
    // to judge.
    if (sent < 0) {
        GTEST_SKIP() << "this process may not broadcast on the event group: "
                     << strerror(send_error);
    }
    ASSERT_EQ(trigger_error, 0) << strerror(trigger_error);
    // It listens for more events than come, so the timeout ends it.
    EXPECT_EQ(run.status, 124);
    // The forgery is reported and not just dropped; this line also proves that it arrived, without
    // which its absence from the output would mean little.
    EXPECT_NE(run.err.find("bmsctl: uevent: ignored a message not sent by the kernel\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(std::string(kNullDeviceChange) + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(forged_header), std::string::npos) << run.out;
}

TEST_F(BmsctlTest, ThreadLogsTheIdentitiesOfTheMainThreadAndAWorker) {
    const Outcome run = Bmsctl({"thread"});
    EXPECT_EQ(run.status, 0);
    const std::string pid = std::to_string(run.pid);
    // The logger's prefix holds parentheses, which a pattern would take for a group.
    const auto line = [&](const std::string &label) {
        // Escapes the parentheses of the finished line; "$&" in the replacement stands for the
        // character matched. The group for the thread id is added afterwards, as its own
        // parentheses must keep their meaning.
        return std::regex_replace(Line(run, 'I', "bms_thread", label + ": pid=" + pid + ", tid=0x"),
                                  std::regex(R"([()])"), R"(\$&)") +
               "([0-9a-f]{1,8})\n";
    };
    std::smatch match;
    // regex_match must cover the whole of standard error, so exactly these two lines are allowed,
    // the main thread's first. Both carry the pid of the run, and only the thread ids are
    // captured.
    ASSERT_TRUE(std::regex_match(run.err, match, std::regex(line("main") + line("worker"))))
        << run.err;
    EXPECT_NE(match[1], match[2]) << "the worker is a thread of its own";
}

}  // namespace
}  // namespace bms::test
