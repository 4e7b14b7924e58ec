// bmsctl as a shell user runs it: exit statuses, output, and the log lines on standard error.

#include <plovex.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/env.h"
#include "support/files.h"
#include "support/spawn.h"
#include "support/spool.h"

namespace bms::test {
namespace {

using Outcome = ProgramRun;

// Runs the real program as a child process for each command, so state passes from one call to the
// next only through files and the environment. GoogleTest builds a new fixture for each test, so
// each has its own dir_.
class BmsctlTest : public ::testing::Test {
  protected:
    // Takes the arguments by value because the program's path is put in front of them; callers'
    // lists stay unchanged.
    Outcome Bmsctl(std::vector<std::string> args) {
        args.insert(args.begin(), BMSCTL_PATH);
        return RunProgram(args, dir_.path());
    }

    // Builds the expected log line with the process id of `run`. Each command is a process of its
    // own, so a line can only be compared with the run that printed it.
    static std::string Line(const Outcome &run, char letter, const char *tag,
                            const std::string &text) {
        return BriefLine(run.pid, letter, tag, text);
    }

    TempDir dir_;
};

TEST_F(BmsctlTest, BadUsageExitsTwoWithTheUsageText) {
    const std::vector<std::vector<std::string>> cases = {
        {},         {"--debug"},           {"no-such-command"},
        {"exists"}, {"write", "only-one"}, {"read", "f", "-1"},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        // back() on an empty vector is undefined, and the first case has no arguments.
        EXPECT_EQ(run.status, 2) << (args.empty() ? "(no args)" : args.back());
        EXPECT_NE(run.err.find("usage: bmsctl"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(BmsctlTest, HelpListsEveryCommand) {
    // Asked for, the usage goes to standard output with status 0; after a bad command line it goes
    // to standard error with status 2.
    const Outcome run = Bmsctl({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *command :
         {"read FILE [LEN]", "write FILE TEXT", "size FILE", "exists FILE", "delete FILE"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
}

TEST_F(BmsctlTest, LibraryLinesReachStandardErrorInTheBriefForm) {
    const std::string missing = dir_.Join("missing");
    Outcome run = Bmsctl({"exists", missing});
    // Status 1 is also the plain answer "no" here, so a script can test for a file by the exit
    // status alone.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_file", "file " + missing + " is invalid\n"));

    const std::string present = dir_.Join("present");
    WriteFile(present, "1");
    run = Bmsctl({"--debug", "exists", present});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Line(run, 'I', "bms_file", "check file " + present + " exist, ret=1\n"));
}

TEST_F(BmsctlTest, RawFileCommandsDriveTheLibrary) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "100\n");

    // LEN limits the bytes read, and they are printed as they are: "100" and its newline cut to 2
    // gives "10" with no newline added.
    Outcome run = Bmsctl({"read", path, "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "10");

    run = Bmsctl({"write", path, "5"});
    EXPECT_EQ(run.status, 0);
    // The write replaces one byte at the start and leaves the rest, so "100" becomes "500" and not
    // "5".
    EXPECT_EQ(ReadFile(path), "500\n");

    run = Bmsctl({"size", path});
    EXPECT_EQ(run.status, 0);
    // The size counts the newline in the file: three digits and one line end.
    EXPECT_EQ(run.out, "4\n");

    run = Bmsctl({"delete", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(Exists(path));
    // This checks the delete alone, since `run` holds only the last command's output.
    EXPECT_EQ(run.err, "");
}

TEST_F(BmsctlTest, TextValueRecordAndStreamCommands) {
    const std::string path = dir_.Join("attr");
    WriteFile(path, "xxxxxxxxxxxx");
    // One command and what it must leave behind. The cases share one file and run in order, so
    // each `content` builds on the one before; moving or adding a case changes those after it.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string content;  // of the file afterwards
    };
    // Writes overlay the start of the twelve x's. "lvl 3" covers five characters, "on off" then
    // covers six, and "abc" covers only "on " and leaves "off" behind it. In the last case 29
    // letters, a space and "10" make 32 characters, which is refused with status 1 and leaves the
    // file as it was.
    const Case cases[] = {
        {{"writeint", path, "-7"}, 0, "", "-7xxxxxxxxxx"},
        {{"readint", path}, 0, "-7\n", "-7xxxxxxxxxx"},
        {{"writestrint", path, "lvl", "3"}, 0, "", "lvl 3xxxxxxx"},
        {{"writestrstr", path, "on", "off"}, 0, "", "on offxxxxxx"},
        {{"writestr", path, "abc"}, 0, "", "abcoffxxxxxx"},
        {{"readstr", path, "5"}, 0, "abcof", "abcoffxxxxxx"},
        {{"writeint", path, "x"}, 2, "", "abcoffxxxxxx"},
        {{"writestrint", path, std::string(29, 'w'), "10"}, 1, "", "abcoffxxxxxx"},
    };
    for (const Case &c : cases) {
        const Outcome run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
        // Checked after reads and refused commands too, which must not change the file.
        EXPECT_EQ(ReadFile(path), c.content) << c.args[0];
    }

    const std::string records = dir_.Join("records");
    WriteFile(records, "voltage 4200\ncurrent -35\n");
    // The value is found by the name that starts its line, here the second one, and the sign is
    // kept.
    Outcome run = Bmsctl({"readtype", records, "current"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "-35\n");
    // The name must match in case as well.
    run = Bmsctl({"readtype", records, "Current"});
    EXPECT_EQ(run.status, 1);
    run = Bmsctl({"cat", records});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "voltage 4200\ncurrent -35\n");
}

TEST_F(BmsctlTest, SizeTellsAnEmptyFileFromAFailure) {
    const std::string empty = dir_.Join("empty");
    WriteFile(empty, "");
    // An empty file is a valid answer of 0 with status 0. A failure prints nothing, so a caller
    // never takes it for a size.
    Outcome run = Bmsctl({"size", empty});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0\n");

    run = Bmsctl({"size", dir_.Join("missing")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST_F(BmsctlTest, FailedOperationsExitOne) {
    // Three different ways to fail: a file that does not exist, a device that opens but answers
    // each write with "no space left", and a directory given to a command that deletes files.
    const std::vector<std::vector<std::string>> cases = {
        {"read", dir_.Join("missing")},
        {"write", "/dev/full", "1"},
        {"delete", dir_.path()},
    };
    for (const auto &args : cases) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_NE(run.err.find("E/bms_file"), std::string::npos) << run.err;
    }
}

// --- Properties ------------------------------------------------------------------------------

TEST_F(BmsctlTest, SetpropInOneProcessIsSeenByGetpropInTheNext) {
    // The variable is set in the test's own environment, from which both child processes inherit
    // it. The store file is thus the only link between the two.
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    Outcome run = Bmsctl({"setprop", "sys.charge.limit", "80"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, Line(run, 'I', "bms_property", "set property sys.charge.limit=80\n"));

    run = Bmsctl({"getprop", "sys.charge.limit"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "80\n");
    // len is not the length of the value: "80" has two characters.
    EXPECT_EQ(run.err, Line(run, 'I', "bms_property", "get property sys.charge.limit=80 len=92\n"));
    EXPECT_EQ(ReadFile(dir_.Join("build.prop")), "sys.charge.limit=80\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The order matters for ro.serial: the first set succeeds, the second is refused because a
    // name starting with "ro." can be set once, and the get must still give A1. An unset name is a
    // failure only without a default. A value of 92 characters leaves no room for a terminating
    // null in 92 bytes.
    const Case cases[] = {
        {{"getprop", "sys.unset", "fallback"}, 0, "fallback\n"},
        {{"getprop", "sys.unset"}, 1, ""},
        {{"setprop", "ro.serial", "A1"}, 0, ""},
        {{"setprop", "ro.serial", "B2"}, 1, ""},
        {{"getprop", "ro.serial"}, 0, "A1\n"},
        {{"setprop", "bad key", "1"}, 1, ""},
        {{"setprop", "sys.long", std::string(92, 'x')}, 1, ""},
        {{"getprop"}, 2, ""},
    };
    for (const Case &c : cases) {
        run = Bmsctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << " " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args.back();
    }

    run = Bmsctl({"--help"});
    for (const char *command : {"getprop NAME [DEFAULT]", "setprop NAME VALUE", "modes"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    }
}

TEST_F(BmsctlTest, WithoutAStoreFileEachProcessKeepsItsOwnProperties) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    // Removes a store that the test run itself may have inherited, which would make the value
    // last.
    store.Unset();
    // The set succeeds, but the value ends with its process, so the next one finds nothing.
    EXPECT_EQ(Bmsctl({"setprop", "sys.charge.limit", "80"}).status, 0);
    const Outcome run = Bmsctl({"getprop", "sys.charge.limit"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
}

TEST_F(BmsctlTest, ModesAnswersEveryQueryOnALine) {
    ScopedEnv store("BMS_PROPERTY_FILE");
    store.Set(dir_.Join("build.prop"));
    // ORANGE in capitals must still count as unlocked. The file has no ro.debuggable, so root mode
    // is "no".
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
    // Eight answers give four log lines, because a property missing from the file leaves none.
    // ro.runmode appears twice, as it is read again and not kept from the first time.
    EXPECT_EQ(run.err,
              Line(run, 'I', info, "get property ro.runmode=factory len=64\n") +
                  Line(run, 'I', info, "get property ro.runmode=factory len=64\n") +
                  Line(run, 'I', info, "get property oxr.sys.country=demo len=64\n") +
                  Line(run, 'I', info, "get property ro.boot.verifiedbootstate=ORANGE len=64\n"));
}

// --- Telemetry --------------------------------------------------------------------------------

class BmsctlEventTest : public BmsctlTest {
  protected:
    // Only names the spool file and does not create it, so a test can take its absence as proof
    // that nothing was sent.
    void SetUp() override { spool_env_.Set(spool_); }

    // dir_ belongs to the base class and is therefore built before this initializer uses it.
    const std::string spool_ = dir_.Join("spool");
    ScopedEnv spool_env_{PLOVEX_SPOOL_ENV};
};

TEST_F(BmsctlEventTest, EventSendsTypedParametersInOneReport) {
    // Each parameter is NAME=TYPE:VALUE. In "model=s:a=b:c" only the first equals sign and the
    // first colon after it separate, so the value is "a=b:c". "none=a:" is an empty array, which
    // is accepted.
    const Outcome run = Bmsctl({"--debug", "event", "901001", "level=i:80", "volt=l:4200",
                                "temp=f:36.5", "model=s:a=b:c", "cells=a:1,-2,3", "none=a:"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string lines;
    // The array gives one line per element, and the empty one gives no line at all.
    for (const char *text :
         {"plovex create succ, event=901001\n", "plovex write succ, int level:80\n",
          "plovex write succ, long volt:4200\n", "plovex write succ, float temp:36.500000\n",
          "plovex write succ, string model:a=b:c\n", "plovex write succ, array[0] cells:1\n",
          "plovex write succ, array[1] cells:-2\n", "plovex write succ, array[2] cells:3\n",
          "plovex send 1 packets succ\n", "plovex destroy succ\n"}) {
        lines += Line(run, 'I', "bms_bigdata", text);
    }
    EXPECT_EQ(run.err, lines);

    const Spool spool = ReadSpool(spool_);
    EXPECT_EQ(spool.errors, std::vector<std::string>{});
    ASSERT_EQ(spool.events.size(), 1u);
    EXPECT_EQ(spool.events[0].number, 901001u);
    // Integers and longs arrive as the same kind, the elements of `cells` come back as one array,
    // and `none` is absent.
    EXPECT_EQ(spool.events[0].params,
              (SpoolParams{SpoolParam::Integer("level", 80), SpoolParam::Integer("volt", 4200),
                           SpoolParam::Float("temp", 36.5f), SpoolParam::String("model", "a=b:c"),
                           SpoolParam::Array("cells", {1, -2, 3})}));
}

TEST_F(BmsctlEventTest, SpoolPrintsEachEventItReceivedAsJson) {
    // Long enough to need more than one packet, so that the spool reader has to join them again.
    const std::string big(2500, 'x');
    ASSERT_EQ(Bmsctl({"event", "4294967297", "log=s:" + big}).status, 0);
    ASSERT_EQ(Bmsctl({"event", "7"}).status, 0);
    const Spool spool = ReadSpool(spool_);
    ASSERT_EQ(spool.events.size(), 2u);
    EXPECT_GT(spool.events[0].packets, 1u);
    // The event number keeps 32 bits: 4294967297 is 2 to the power 32 plus 1, so 1 is left.
    EXPECT_EQ(spool.events[0].number, 1u);

    // Without a path the command takes the spool from the environment, so both forms must print
    // the same. The inner lists name their type because a range-for cannot deduce it from nested
    // braces.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"spool"}, std::vector<std::string>{"spool", spool_}}) {
        const Outcome run = Bmsctl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, spool.events[0].json + "\n" + spool.events[1].json + "\n");
    }
}

TEST_F(BmsctlEventTest, SpoolReportsWhatIsNotAWholeEvent) {
    // The first line is part 1 of 2 with no second part, the next has no packet header, and the
    // last is whole. The whole one is still printed, although the status is 1.
    WriteFile(spool_, "plovex1 1-1 1/2 {\"event\":\nnot a packet\nplovex1 1-2 1/1 {}\n");
    const Outcome run = Bmsctl({"spool"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{}\n");
    EXPECT_NE(run.err.find("not a packet"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("send 1-1 is incomplete"), std::string::npos) << run.err;

    EXPECT_EQ(Bmsctl({"spool", dir_.Join("missing")}).status, 1);
    ScopedEnv off(PLOVEX_SPOOL_ENV);
    // With neither a path nor the variable there is nothing to read, which is a usage error and
    // not a failed read.
    off.Unset();
    EXPECT_EQ(Bmsctl({"spool"}).status, 2);
}

TEST_F(BmsctlEventTest, EventRefusesMalformedArgumentsBeforeCreatingAnything) {
    // Two cases are about range: 2147483648 is one more than a 32-bit signed integer holds, and
    // the event number of twenty nines does not fit in 64 bits. The others lack a part, name an
    // unknown type or hold text that is not a number.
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
        // No line with the library's tag means that the arguments were refused before an event was
        // begun.
        EXPECT_EQ(run.err.find("bms_bigdata"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(spool_));
}

TEST_F(BmsctlEventTest, EventFailsWhenTheLibraryRefusesOrTheSendFails) {
    // "nan" passes the command's own parsing, or the status would be 2; the library then refuses
    // it. The parameter written before it is not sent either, so no spool file appears.
    Outcome run = Bmsctl({"event", "1", "ok=i:1", "temp=f:nan"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex write failed, float temp:nan\n"));
    EXPECT_FALSE(Exists(spool_));

    ScopedEnv directory(PLOVEX_SPOOL_ENV);
    // A directory cannot be opened for writing, so the event is built but its send fails.
    directory.Set(dir_.path());
    run = Bmsctl({"event", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Line(run, 'E', "bms_bigdata", "plovex send failed\n"));
}

}  // namespace
}  // namespace bms::test
