// The file family on real files: resolution, the raw reads and writes, size, existence, removal.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <bms/file.h>

#include <string>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/file_fixture.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace bms::test {
namespace {

// --- BmsFileReadBuffer -----------------------------------------------------------------------

TEST_F(FileTest, ReadBuffer_ReadsAtMostLenBytesAndLeavesTheRestOfBuf) {
    const std::string path = File("attr", "hello world\n");
    char buf[16];
    // A filler other than NUL makes every byte the call stores visible, including a terminator it
    // might add.
    memset(buf, '#', sizeof(buf));
    ASSERT_TRUE(BmsFileReadBuffer(path.c_str(), buf, 5));
    // 5 bytes read and 11 fillers left make up the 16: the read adds no terminator, so a caller
    // who wants a string must provide one.
    EXPECT_EQ(std::string(buf, sizeof(buf)), "hello###########");
    EXPECT_EQ(log_.Take(), LogLines{});
}

TEST_F(FileTest, ReadBuffer_ShortAndEmptyReadsSucceed) {
    char buf[16] = {};
    // Asking for 15 bytes of a 3-byte file is no error. The buffer was zeroed and its last byte is
    // never requested, so it is still a C string afterwards.
    ASSERT_TRUE(BmsFileReadBuffer(File("short", "42\n").c_str(), buf, 15));
    EXPECT_STREQ(buf, "42\n");
    char untouched[4] = {'x', 'y', 'z', '\0'};
    // End of file at once counts as success and stores nothing, so the caller cannot tell an empty
    // file from the result alone.
    ASSERT_TRUE(BmsFileReadBuffer(File("empty", "").c_str(), untouched, 3));
    EXPECT_STREQ(untouched, "xyz");
    EXPECT_EQ(log_.Take(), LogLines{});
}

// Descriptor 0 is a descriptor like any other: with standard input closed, the file a raw read
// or write opens is given it, and the call closes it again.
TEST_F(FileTest, ReadAndWriteBuffer_CloseTheirFileWhenItOpensAsDescriptorZero) {
    const std::string path = File("attr", "hello");
    // Done in a child so that the test process keeps its own standard input.
    const int status = RunInChild([&path] {
        // open returns the lowest free descriptor, so the next file opened gets 0. Code that took
        // 0 for "no descriptor" would fail or leak here.
        close(STDIN_FILENO);
        char buf[8] = {};
        if (!BmsFileReadBuffer(path.c_str(), buf, 5) || strcmp(buf, "hello") != 0) {
            return 1;
        }
        // F_GETFD fails with EBADF only on a descriptor that is not open. Descriptor 0 must be
        // free again here, or the write below would be given another number and test nothing.
        if (fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) {
            return 2;  // the read left its descriptor open
        }
        if (!BmsFileWriteBuffer(path.c_str(), "HELLO", 5)) {
            return 3;
        }
        return fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "1, 3: the call failed; 2, 4: it left descriptor 0 open";
    EXPECT_EQ(ReadFile(path), "HELLO");
}

TEST_F(FileTest, ReadBuffer_FollowsSymbolicLinks) {
    const std::string target = File("target", "77");
    const std::string link = dir_.Join("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    char buf[8] = {};
    ASSERT_TRUE(BmsFileReadBuffer(link.c_str(), buf, 7));
    EXPECT_STREQ(buf, "77");
}

TEST_F(FileTest, ReadBuffer_OnADirectoryFailsAtReadWithTheResolvedPath) {
    ASSERT_EQ(mkdir(dir_.Join("sub").c_str(), 0755), 0);
    // The path below is relative, so the result depends on the working directory; the guard limits
    // the change to this test.
    ScopedChdir cwd(dir_.path());
    char buf[8] = {};
    EXPECT_FALSE(BmsFileReadBuffer("./sub/../sub", buf, 7));
    // Linux lets a directory be opened for reading and refuses only the read, so the failure shows
    // up one step later than for the socket below. The path in the line has lost its "./" and
    // "..".
    EXPECT_EQ(log_.Take(), LogLines{FileError("file " + dir_.Join("sub") + " read failed\n")});
}

TEST_F(FileTest, ReadBuffer_OnASocketFailsAtOpenWithTheResolvedPath) {
    const std::string path = dir_.Join("sock");
    ASSERT_TRUE(MakeSocketFile(path));
    char buf[8] = {};
    // A socket file has a path that resolves, but open refuses it, so the error names the open and
    // not the path.
    EXPECT_FALSE(BmsFileReadBuffer(path.c_str(), buf, 7));
    EXPECT_EQ(log_.Take(), LogLines{FileError("file " + path + " open failed\n")});
}

// --- BmsFileWriteBuffer ----------------------------------------------------------------------

TEST_F(FileTest, WriteBuffer_OverwritesInPlaceFromOffsetZero) {
    const std::string path = File("attr", "100");
    ASSERT_TRUE(BmsFileWriteBuffer(path.c_str(), "5", 1));
    // The file is not truncated: "5" replaces only the first byte of "100" and the old "00" stays.
    // A shorter value therefore does not replace a longer one completely.
    EXPECT_EQ(ReadFile(path), "500");
    // The length decides, not the terminator: 2 of the 6 characters are written, giving "ab" and
    // the old third byte "0".
    ASSERT_TRUE(BmsFileWriteBuffer(path.c_str(), "abcdef", 2));
    EXPECT_EQ(ReadFile(path), "ab0");
    EXPECT_EQ(log_.Take(), LogLines{});
}

TEST_F(FileTest, WriteBuffer_ThroughALinkWritesTheTarget) {
    const std::string target = File("target", "old");
    const std::string link = dir_.Join("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(BmsFileWriteBuffer(link.c_str(), "new", 3));
    EXPECT_EQ(ReadFile(target), "new");
}

TEST_F(FileTest, WriteBuffer_NeverCreatesAFile) {
    const std::string path = dir_.Join("absent");
    EXPECT_FALSE(BmsFileWriteBuffer(path.c_str(), "1", 1));
    EXPECT_FALSE(Exists(path));
    // The line is that of a failed resolution, not of a failed open: a missing file is turned away
    // before anything could create it.
    EXPECT_EQ(log_.Take(), LogLines{FileError("file " + path + " is invalid\n")});
}

TEST_F(FileTest, WriteBuffer_FailuresOfTheOperationNameTheResolvedPath) {
    // /dev/full opens and refuses every write with ENOSPC.
    EXPECT_FALSE(BmsFileWriteBuffer("/dev/../dev/full", "1", 1));
    EXPECT_EQ(log_.Take(), LogLines{FileError("file /dev/full write failed\n")});
    // A directory cannot be opened for writing.
    EXPECT_FALSE(BmsFileWriteBuffer((dir_.path() + "/.").c_str(), "1", 1));
    // Opening for writing fails on a directory, whereas the read test above gets as far as the
    // read. The trailing "/." is gone from the logged path.
    EXPECT_EQ(log_.Take(), LogLines{FileError("file " + dir_.path() + " open failed\n")});
}

// --- Arguments shared by the raw read and write ------------------------------------------------

TEST_F(FileTest, ReadAndWriteBuffer_RefuseNullsAndNegativeLengthsWithoutTouchingAnything) {
    const std::string path = File("attr", "abc");
    // Seven characters and a terminator fill the array, so the comparison at the end would notice
    // a read that stored anything.
    char buf[8] = "zzzzzzz";
    struct Case {
        const char *file;
        bool null_buf;
        int len;
        std::string line;
    };
    // The order of the checks shows in the rows with two faults: a null together with length -1
    // reports the null, and a bad length together with a missing path reports the length.
    const Case cases[] = {
        {nullptr, false, 1, "file or buf is null\n"},
        {path.c_str(), true, 1, "file or buf is null\n"},
        {nullptr, true, -1, "file or buf is null\n"},
        {path.c_str(), false, -1, "len -1 is invalid\n"},
        {path.c_str(), false, INT32_MIN, "len -2147483648 is invalid\n"},
        // The length is checked before the path: nothing is resolved for a refused call.
        {"/no/such/file", false, -5, "len -5 is invalid\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line + " len=" + std::to_string(c.len));
        // The read and the write must give the same line for the same bad arguments, so one table
        // serves both.
        EXPECT_FALSE(BmsFileReadBuffer(c.file, c.null_buf ? nullptr : buf, c.len));
        EXPECT_EQ(log_.Take(), LogLines{FileError(c.line)});
        EXPECT_FALSE(BmsFileWriteBuffer(c.file, c.null_buf ? nullptr : buf, c.len));
        EXPECT_EQ(log_.Take(), LogLines{FileError(c.line)});
    }
    EXPECT_STREQ(buf, "zzzzzzz");
    EXPECT_EQ(ReadFile(path), "abc");
}

TEST_F(FileTest, ZeroLengthReadAndWriteSucceedAndChangeNothing) {
    const std::string path = File("attr", "abc");
    char buf[4] = "zzz";
    // Zero is the lowest length accepted. Both calls succeed, and since the write does not
    // truncate, the file keeps its content.
    EXPECT_TRUE(BmsFileReadBuffer(path.c_str(), buf, 0));
    EXPECT_TRUE(BmsFileWriteBuffer(path.c_str(), "x", 0));
    EXPECT_STREQ(buf, "zzz");
    EXPECT_EQ(ReadFile(path), "abc");
    EXPECT_EQ(log_.Take(), LogLines{});
}

// --- Path resolution ---------------------------------------------------------------------------

TEST_F(FileTest, PathLimit_4096CharactersResolveAnd4097AreRefusedUnresolved) {
    const std::string target = File("attr", "9");
    // PaddedPath lengthens the spelling of the path without changing the file it leads to, so the
    // two paths differ only in length, on either side of the limit.
    const std::string at_limit = PaddedPath(target, 4096);
    const std::string over_limit = PaddedPath(target, 4097);
    ASSERT_EQ(at_limit.size(), 4096u);
    ASSERT_EQ(over_limit.size(), 4097u);

    char buf[4] = {};
    EXPECT_TRUE(BmsFileReadBuffer(at_limit.c_str(), buf, 3));
    EXPECT_STREQ(buf, "9");
    EXPECT_EQ(BmsFileGetSize(at_limit.c_str()), 1);
    EXPECT_EQ(log_.Take(), LogLines{});

    // The longer path would resolve to the same file: only the length test refuses it. The log
    // cuts the line at its 4068-byte payload.
    const std::string line = "file " + over_limit + " is invalid\n";
    EXPECT_FALSE(BmsFileReadBuffer(over_limit.c_str(), buf, 3));
    EXPECT_FALSE(BmsFileWriteBuffer(over_limit.c_str(), "1", 1));
    EXPECT_EQ(BmsFileGetSize(over_limit.c_str()), 0);
    EXPECT_FALSE(BmsFileCheckExist(false, over_limit.c_str()));
    EXPECT_FALSE(BmsFileDelete(false, over_limit.c_str()));
    // Each of the five calls logs the same single line. 4067 characters and a terminator fill the
    // 4068 bytes, so after "file " only 4062 characters of the path remain, and the rest of the
    // line, with its newline, is lost.
    EXPECT_EQ(log_.Take(), LogLines(5, FileError(line.substr(0, 4067))));
    EXPECT_EQ(ReadFile(target), "9");
}

TEST_F(FileTest, RelativePaths_LinesAfterResolutionShowTheAbsolutePath) {
    ASSERT_EQ(mkdir(dir_.Join("d").c_str(), 0755), 0);
    ScopedChdir cwd(dir_.path());
    // Resolution failed: the caller's text.
    EXPECT_FALSE(BmsFileCheckExist(true, "d/../missing"));
    // The debug summary follows the error and repeats the caller's path; with no resolved path to
    // show, both lines carry the same text.
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file d/../missing is invalid\n"),
                                     FileInfo("check file d/../missing exist, ret=0\n")}));
    // The operation failed: the resolved path in the ERROR line, the caller's in the summary.
    EXPECT_FALSE(BmsFileDelete(true, "./d/."));
    // unlink refuses a directory, which makes the operation fail after "./d/." has been resolved.
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file " + dir_.Join("d") + " unlink failed\n"),
                                     FileInfo("delete file ./d/., ret=0\n")}));
}

// --- BmsFileGetSize ----------------------------------------------------------------------------

TEST_F(FileTest, GetSize_ReportsBytesAndZeroForEmptyAndMissingAlike) {
    EXPECT_EQ(BmsFileGetSize(File("eleven", "hello world").c_str()), 11);
    EXPECT_EQ(BmsFileGetSize(File("empty", "").c_str()), 0);
    EXPECT_EQ(log_.Take(), LogLines{});

    const std::string missing = dir_.Join("missing");
    EXPECT_EQ(BmsFileGetSize(missing.c_str()), 0);
    EXPECT_EQ(BmsFileGetSize(nullptr), 0);
    // Both calls return 0, as for the empty file above, so the ERROR line is the only thing that
    // tells a failure from a size of zero.
    EXPECT_EQ(log_.Take(), (LogLines{FileError("file " + missing + " is invalid\n"),
                                     FileError("file is null\n")}));
}

// Checks that cannot fail on a path that just resolved, made to fail with seccomp in a child.
TEST_F(FileTest, GetSizeAndCheckExist_ReportFailuresAfterResolutionWithTheResolvedPath) {
    const std::string path = File("attr", "12345");
    ScopedChdir cwd(dir_.path());
    // A seccomp filter cannot be removed once installed, so it has to live and die with a child
    // process.
    const int status = RunInChild([&] {
        // Which system call lies behind stat and access depends on the C library and the
        // architecture, so all candidates are failed. The two older ones are guarded because some
        // architectures do not define them. Resolution has to go on working under this filter: the
        // expected lines are those of the later steps.
        if (!FailSyscalls(
                {
                    SYS_newfstatat,
                    SYS_statx,
                    SYS_faccessat,
                    SYS_faccessat2,
#ifdef SYS_access
                    SYS_access,
                    SYS_stat,
#endif
                },
                EIO)) {
            // A status of its own keeps "the filter could not be installed" apart from a count of
            // mismatches, so the parent can skip instead of fail.
            return kSkippedStatus;
        }
        int mismatches = 0;
        // Each wrong result adds 1. The size must be 0 and the existence check false, so the
        // comparison and the bare bool both count as 1 when wrong.
        mismatches += BmsFileGetSize("attr") != 0;
        mismatches += BmsFileCheckExist(true, "./attr");
        const LogLines expected = {FileError("file " + path + " stat failed\n"),
                                   FileError("file " + path + " is not exist\n"),
                                   FileInfo("check file ./attr exist, ret=0\n")};
        const LogLines lines = log_.Take();
        EXPECT_EQ(lines, expected);
        // A failed expectation in the child only prints there; the parent learns of it through the
        // returned count, so the comparison is made a second time.
        mismatches += lines != expected;
        return mismatches;
    });
    if (status == kSkippedStatus) {
        GTEST_SKIP() << "a seccomp filter cannot be installed here, so stat and access cannot be "
                        "made to fail";
    }
    EXPECT_EQ(status, 0) << "results or lines differ (see above)";
}

TEST_F(FileTest, GetSize_OfALinkIsTheSizeOfItsTarget) {
    const std::string target = File("target", std::string(1000, 'x'));
    const std::string link = dir_.Join("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The size of the link itself would be the length of the path it holds; 1000 shows that the
    // target was measured.
    EXPECT_EQ(BmsFileGetSize(link.c_str()), 1000);
}

// --- BmsFileCheckExist and BmsFileDelete ---------------------------------------------------

// Each outcome of the two single-path calls, with and without debug: the result, the ERROR line
// and, with debug only, the summary with the caller's path on every outcome.
TEST_F(FileTest, CheckExistAndDelete_LinesOnEveryOutcome) {
    // Made once for all cases: the only call that tries to remove it is expected to fail.
    ASSERT_EQ(mkdir(dir_.Join("dir").c_str(), 0755), 0);
    // The kind of path handed to the call; the switch in the loop turns it into a real path just
    // before each call.
    enum Target { kRegular, kMissing, kNull, kDirectory };
    // The ERROR line expected, if any. It is kept apart from the result so that the table states
    // both for each row.
    enum Failure { kNone, kInvalid, kNullFile, kUnlinkFailed };
    using Summary = std::string (*)(const std::string &file, int ret);
    // Captures nothing, so it converts to the plain function pointer that Summary is.
    const Summary check = [](const std::string &file, int ret) {
        return "check file " + file + " exist, ret=" + std::to_string(ret) + "\n";
    };
    const Summary remove = [](const std::string &file, int ret) {
        return "delete file " + file + ", ret=" + std::to_string(ret) + "\n";
    };
    struct Case {
        bool (*call)(bool, const char *);
        Summary summary;
        Target target;
        bool result;
        Failure error;
    };
    // A directory is where the two calls part: it exists, so the check succeeds, but the delete
    // fails at unlink. For a missing path and for null they agree.
    const Case cases[] = {
        {BmsFileCheckExist, check, kRegular, true, kNone},
        {BmsFileCheckExist, check, kMissing, false, kInvalid},
        {BmsFileCheckExist, check, kNull, false, kNullFile},
        {BmsFileCheckExist, check, kDirectory, true, kNone},
        {BmsFileDelete, remove, kRegular, true, kNone},
        {BmsFileDelete, remove, kMissing, false, kInvalid},
        {BmsFileDelete, remove, kNull, false, kNullFile},
        {BmsFileDelete, remove, kDirectory, false, kUnlinkFailed},
    };
    for (const Case &c : cases) {
        for (const bool debug : {false, true}) {
            std::string path;
            switch (c.target) {
                case kRegular:
                    // Created anew on every pass, because a successful delete in the pass before
                    // has removed it.
                    path = File("regular", "x");
                    break;
                case kMissing:
                    path = dir_.Join("missing");
                    break;
                case kNull:
                    break;
                case kDirectory:
                    path = dir_.Join("dir");
                    break;
            }
            SCOPED_TRACE(c.summary("", c.result) + " on " + (path.empty() ? "null" : path) +
                         (debug ? " with debug" : ""));
            // For kNull the path string stays empty, but the call must get a real null pointer: an
            // empty string would be a different argument.
            EXPECT_EQ(c.call(debug, c.target == kNull ? nullptr : path.c_str()), c.result);
            LogLines expected;
            switch (c.error) {
                case kNone:
                    break;
                case kInvalid:
                    expected.push_back(FileError("file " + path + " is invalid\n"));
                    break;
                case kNullFile:
                    expected.push_back(FileError("file is null\n"));
                    break;
                case kUnlinkFailed:
                    expected.push_back(FileError("file " + path + " unlink failed\n"));
                    break;
            }
            // Added after the error because the summary is the last line of a call, written on
            // success and failure alike.
            if (debug) {
                expected.push_back(
                    FileInfo(c.summary(c.target == kNull ? "(null)" : path, c.result)));
            }
            EXPECT_EQ(log_.Take(), expected);
        }
    }
}

// Existence, not access rights: a file of mode 0000 exists for a caller who may neither read
// nor write it. Root may open anything, so a root test drops to an unprivileged user in the
// child first.
TEST_F(FileTest, CheckExist_AFileOfModeZeroExistsForAnUnprivilegedCaller) {
    const std::string path = File("locked", "x");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // The user of the child must reach the file.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const int status = RunInChild([&] {
        // Privileges are dropped in the child only, so the parent keeps the rights it started
        // with.
        if (!DropPrivileges()) {
            return 3;
        }
        // Checked apart from the file: if the directory cannot be searched, the file is out of
        // reach for a reason that has nothing to do with its mode, and the parent skips.
        if (access(dir_.path().c_str(), X_OK) != 0) {
            return 4;
        }
        // Confirms the premise of the test. A caller who could still read or write the file would
        // see it exist whatever kind of access the check asked for, so a pass would prove nothing.
        if (access(path.c_str(), R_OK) == 0 || access(path.c_str(), W_OK) == 0) {
            return 5;
        }
        int mismatches = BmsFileCheckExist(true, path.c_str()) ? 0 : 1;
        const LogLines expected = {FileInfo("check file " + path + " exist, ret=1\n")};
        const LogLines lines = log_.Take();
        EXPECT_EQ(lines, expected);
        // As in the seccomp test, the count carries a difference in the lines to the parent.
        mismatches += lines != expected;
        return mismatches;
    });
    if (status == 4) {
        GTEST_SKIP() << "an unprivileged user cannot reach the test directory " << dir_.path()
                     << " (set TMPDIR to a directory every user may search)";
    }
    EXPECT_EQ(status, 0) << "3: cannot drop root to an unprivileged user; 5: the file is still "
                            "readable or writable, so the caller is still privileged; otherwise "
                            "the result or lines differ (see above)";
}

TEST_F(FileTest, Delete_RemovesTheFileAndALinksTargetButNotTheLink) {
    const std::string plain = File("plain", "1");
    EXPECT_TRUE(BmsFileDelete(false, plain.c_str()));
    EXPECT_FALSE(Exists(plain));

    const std::string target = File("target", "1");
    const std::string link = dir_.Join("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The path is resolved before the unlink, so the call removes what the link points to. A
    // caller cannot remove a link this way.
    EXPECT_TRUE(BmsFileDelete(false, link.c_str()));
    EXPECT_FALSE(Exists(target));
    // The target is already gone, so this holds only because Exists looks at the link itself and
    // does not follow it.
    EXPECT_TRUE(Exists(link)) << "the link itself must stay";
    // The link now dangles, so it no longer resolves.
    EXPECT_FALSE(BmsFileCheckExist(false, link.c_str()));
    EXPECT_EQ(log_.Take(), LogLines{FileError("file " + link + " is invalid\n")});
}

}  // namespace
}  // namespace bms::test
