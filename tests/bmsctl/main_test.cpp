// bmsctl's command line (main.cpp): the list of commands and each one's help, the options, the
// version, and every word it cannot place or take.
#include <limits.h>
#include <stdlib.h>

#include <plovex_host.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bmsctl/bmsctl_fixture.h"
#include "support/env.h"
#include "support/files.h"

namespace bms::test {
namespace {

// The lines of `text`, without their newlines.
std::vector<std::string> Lines(const std::string &text) {
    // An empty line is kept as "", while a final newline adds no extra element: "a\n\nb\n" gives
    // "a", "" and "b", and an empty text gives no lines at all.
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        // For a last line without a newline, find returns npos and min brings it back to the
        // text's size. The step past the newline below then leaves `at` one beyond the size, which
        // ends the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// `path` made canonical, or "" when it does not resolve.
std::string Canonical(const std::string &path) {
    // realpath writes into a caller's buffer without being told its length, so the buffer must
    // hold PATH_MAX bytes.
    char resolved[PATH_MAX] = {};
    // The string is built from the buffer before the function returns, so nothing points into
    // `resolved` afterwards.
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// A quick sweep over the kinds of bad usage: no command, an unknown one, a missing argument, a
// number that is out of range or no number, and a word too many. Only the status, the word "usage:
// bmsctl" and the empty standard output are checked here; the exact lines are compared in
// WhatCannotBePlacedGetsALineAndAHint and EveryBadArgumentExitsTwoWithALineNamingIt.
TEST_F(BmsctlTest, BadUsageExitsTwoWithTheUsageText) {
    // The file "f" is never made: the words alone must be refused, with status 2, whatever the
    // file system holds.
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

// Looks for the synopses of nine commands with their optional parts in brackets, wherever they
// stand in the text. That the list holds neither more nor fewer commands than it should is checked
// by EachCommandHasItsOwnHelpInBothForms, from kCommandCalls.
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

// Reads the command names back out of the general help and compares them with kCommandCalls, then
// asks for each command's help in four ways and expects the same text each time.
TEST_F(BmsctlTest, EachCommandHasItsOwnHelpInBothForms) {
    const Outcome list = Bmsctl({"help"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(Bmsctl({"--help"}).out, list.out);
    EXPECT_EQ(Bmsctl({"-h"}).out, list.out);
    // The list's command lines: two spaces, the name, its synopsis.
    std::vector<std::string> listed;
    // Exactly two spaces mark a command's line; a deeper indent is skipped as the text that goes
    // with it. A line of two spaces alone is still safe to index, since line[2] is then the
    // string's terminating null.
    for (const std::string &line : Lines(list.out)) {
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // The name runs from column 2 to the next space: in "  read [-n] FILE" that space is
            // at 6, so 4 characters are taken. For a command without a synopsis find gives npos,
            // and substr stops at the end of the line.
            listed.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    std::vector<std::string> names;
    for (const auto &command : kCommandCalls) {
        names.push_back(command.first);
    }
    // Vectors compare in order, so kCommandCalls must follow the order of bmsctl's list: a new
    // command goes into the table at the place where the help shows it.
    EXPECT_EQ(listed, names);

    for (const auto &command : kCommandCalls) {
        SCOPED_TRACE(command.first);
        const Outcome help = Bmsctl({"help", command.first});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        // rfind with position 0 can match only at the start, so this says that the help begins
        // with the usage line.
        EXPECT_EQ(help.out.rfind("usage: bmsctl [--debug] " + command.first, 0), 0u) << help.out;
        // The newline before each heading and the indent after it pin the heading to a line of its
        // own with at least one indented entry under it.
        for (const char *part : {"\nCalls:\n  ", "\nArguments:\n  ", "\nExit status:\n  0 "}) {
            EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;
        }
        EXPECT_NE(help.out.find(command.second), std::string::npos) << help.out;
        // The same text however it is asked for, and nothing run.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{command.first, "--help"},
              std::vector<std::string>{"--debug", command.first, "--help", "extra"},
              std::vector<std::string>{"--help", command.first}}) {
            // The form with "--debug" and "extra" shows that --help wins over a word that would
            // otherwise be refused, and the empty standard error that no debug line is logged.
            const Outcome again = Bmsctl(args);
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(again.out, help.out);
            EXPECT_EQ(again.err, "");
        }
    }
    // Exit statuses beyond the usual ones are in the help of the command that has them.
    EXPECT_NE(Bmsctl({"help", "watch"}).out.find("124 when TIMEOUT_MS passed first"),
              std::string::npos);
    // This command's status 0 has a wording of its own, so the text after the 0 is checked too,
    // not just the heading as in the loop.
    EXPECT_NE(Bmsctl({"help", "modes"}).out.find("Exit status:\n  0 (every query has an answer)"),
              std::string::npos);
}

// Compares standard error whole. A word that stands where a command or option should gets kHint,
// but `help` with a word too many gets its own usage line, as the command is known by then. "Read"
// is refused because command names are matched by case.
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
        // The expected text labels a failure, as the arguments may be empty.
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(BmsctlTest, VersionNamesTheLibraryAndTheFileLoaded) {
    const Outcome run = Bmsctl({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // This has to be an ASSERT: the lines are indexed below, and going on with fewer than two
    // would read past the vector.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "libbms_platform " BMS_VERSION);
    const std::string prefix = "loaded from ";
    // Also an ASSERT, for the substr below throws when the line is shorter than the prefix.
    ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
    // Both sides are resolved first, so a symbolic link or a relative part in either path makes no
    // difference.
    EXPECT_EQ(Canonical(lines[1].substr(prefix.size())), Canonical(BMS_LIBRARY_PATH));
}

// bmsctl's own option goes before the command; after it, "--debug" is a word like any other.
TEST_F(BmsctlTest, DebugIsAnOptionBeforeTheCommandOnly) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "1");
    // `exists` takes one FILE, so the word after it is one too many. It gets the usual line and a
    // second one that tells where the option belongs.
    Outcome run = Bmsctl({"exists", path, "--debug"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "bmsctl: exists: unexpected argument '--debug'\n"
              "bmsctl: exists: --debug is an option of bmsctl: it goes before the command\n"
              "usage: bmsctl [--debug] exists FILE\n");
    // `writestr` has a place for free text, so the same word is plain data here: it lands in the
    // file as it is, and the empty standard error shows that debug logging was not turned on.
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
    // The cases name the files by bare words that begin with a dash, which a full path would not,
    // so the working directory must be the one that holds them until the loop is done.
    const ScopedChdir here(dir_.path());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The newline tells an option from a file name: `read` adds one to the content, so "n file\n"
    // shows that -n after "--" was taken as FILE. In the `readstr` case -n is the option and drops
    // the newline, and "./-n" needs no "--" since it does not begin with a dash.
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

// Every argument bmsctl cannot take: exit 2, nothing on standard output, a line that names the
// argument and then the command's usage, and no call into the library.
TEST_F(BmsctlTest, EveryBadArgumentExitsTwoWithALineNamingIt) {
    // With the spool set to a path that does not exist yet, an event sent in spite of a bad
    // argument would leave a file there, which the check after the loop looks for.
    ScopedEnv spool(PLOVEX_SPOOL_ENV);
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
    // Many numbers lie just past a limit: 1048577, 86400001, and 2147483648, one above the largest
    // int. For floats, -3.5e38 is beyond the largest magnitude of about 3.4e38, and 1e-46 is under
    // half the smallest value above zero, about 1.4e-45, so it would round to 0. The empty CODE
    // given to `dmd` counts as present but not a number, unlike an argument that is missing.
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
        // Every case needs at least the command's name, as args[0] is also used to ask for its
        // help.
        const Outcome run = Bmsctl(c.args);
        // The usage line is the first line of the command's help.
        const std::string help = Bmsctl({"help", c.args[0]}).out;
        // The + 1 keeps the newline, so that `usage` can end the expected text as it is.
        const std::string usage = help.substr(0, help.find('\n') + 1);
        EXPECT_EQ(run.status, 2) << c.line;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "bmsctl: " + c.line + "\n" + usage);
    }
    EXPECT_FALSE(Exists(dir_.Join("spool"))) << "an event was sent";
    // The write commands among the cases all aim at this file, so its first content must still be
    // there after them.
    EXPECT_EQ(ReadFile(f), "1");

    if (kHostPlatform) {
        // The variable is still set from the start of the test, and `spool` would take its FILE
        // from it, so it has to be unset for the argument to count as missing.
        ScopedEnv off(PLOVEX_SPOOL_ENV);
        off.Unset();
        const Outcome run = Bmsctl({"spool"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "bmsctl: spool: FILE is missing and " PLOVEX_SPOOL_ENV
                           " is not set\nusage: bmsctl [--debug] spool [FILE]\n");
    }
}

}  // namespace
}  // namespace bms::test
